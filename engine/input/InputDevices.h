// The device part of the input manager: the keyboard, the mouse and up to 16
// joysticks, created once and polled once per frame. Main thread only.
#pragma once

#include "platform/dinput/DInput.h"
#include "platform/win32/Types.h"

#include <cstdint>

constexpr int INPUT_MAX_JOYSTICKS = 16;

class CInputDevices {
public:
    CInputDevices() = default;
    virtual ~CInputDevices();
    CInputDevices(const CInputDevices&) = delete;
    CInputDevices& operator=(const CInputDevices&) = delete;

    // The window handle goes to the devices' cooperative level; null fails.
    int Init(HWND window);
    void PollJoysticks();
    void PollKeyboard();
    void PollMouse();
    void ReleaseDevices();

protected:
    IDirectInput8A* m_directInput = nullptr;
    IDirectInputDevice8A* m_keyboard = nullptr;
    IDirectInputDevice8A* m_mouse = nullptr;
    IDirectInputDevice8A* m_joysticks[INPUT_MAX_JOYSTICKS] = {};
    std::uint8_t m_joystickCount = 0;
    BYTE m_previousKeyboard[256] = {};
    BYTE m_currentKeyboard[256] = {};
    DIMOUSESTATE2 m_mouseState = {};
    DIJOYSTATE2 m_previousJoystick[INPUT_MAX_JOYSTICKS] = {};
    DIJOYSTATE2 m_currentJoystick[INPUT_MAX_JOYSTICKS] = {};
    DIDEVICEINSTANCEA m_joystickInfo[INPUT_MAX_JOYSTICKS] = {};
    HWND m_window = nullptr;

private:
    static BOOL EnumJoystickCallback(const DIDEVICEINSTANCEA* instance, LPVOID ref);
    static BOOL EnumAxisCallback(const DIDEVICEOBJECTINSTANCEA* object, LPVOID ref);
    void SetUpJoystick(int n);

    // The last state each joystick delivered. The mapping step edits the
    // current state in place; a failed read starts again from this, so the
    // stick swap and inversion are not applied twice.
    DIJOYSTATE2 m_lastReadJoystick[INPUT_MAX_JOYSTICKS] = {};
};
