// One XInput pad: its last state, the vibration last sent, and the mapping of
// its buttons and sticks onto the 48 pad buttons.
#pragma once

#include "platform/dinput/XInput.h"
#include "platform/win32/Types.h"

#include <cstdint>

constexpr int INPUT_PAD_BUTTONS = 48;

class CXInputPad {
public:
    CXInputPad() = default;

    int Init(DWORD index);
    // 1 when the pad answered; its state is then this poll's.
    int Poll();
    int SetVibration(WORD left, WORD right);
    int StopVibration();
    // Fills entries 0..47 and leaves the second stick of the stored state
    // with its dead zone, swap and inversion applied.
    void MapButtons(std::int32_t out[INPUT_PAD_BUTTONS], int swap, int invertVertical, int invertHorizontal);

    DWORD GetUserIndex() const { return m_userIndex; }
    XINPUT_STATE& GetState() { return m_state; }
    const XINPUT_VIBRATION& GetVibration() const { return m_vibration; }
    std::int32_t IsEnabled() const { return m_enabled; }

private:
    DWORD m_userIndex = 0;
    XINPUT_STATE m_state = {};
    XINPUT_VIBRATION m_vibration = {};
    std::int32_t m_enabled = 1;
};
