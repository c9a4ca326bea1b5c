// The input manager: keyboard, mouse, joysticks and XInput pads turned into
// 16 uniform pad state blocks of 56 logical buttons with edges, hold and idle
// times, two sticks, the wheel, the mouse movement and vibration.
//
// Logical buttons: 0..7 mouse buttons (through the mouse map), 8..31 the 24
// actions (keys on pad 0, pad buttons through the button maps), 32..43 F1 to
// F12, 44/45 wheel up/down, 46..55 the digit keys 1..9, 0. Main thread only.
#pragma once

#include "engine/input/InputDevices.h"
#include "engine/input/XInputPad.h"

#include <cstdint>
#include <type_traits>

constexpr int INPUT_PAD_COUNT = 16;
constexpr int INPUT_LOGICAL_BUTTONS = 56;
constexpr int INPUT_ACTIONS = 24;
constexpr int INPUT_MOUSE_BUTTONS = 8;
constexpr int INPUT_XINPUT_PADS = 4;

// Copied whole by the racers, so it stays a plain block.
struct PadState {
    float stick1Angle; // degrees in [0, 360): 0 up, 90 right
    float stick1Length;
    float stick1X; // -1..1, right positive
    float stick1Y; // -1..1, down positive
    float stick2Angle;
    float stick2Length;
    float stick2X;
    float stick2Y;
    float wheel; // wheel movement of this poll x 0.1
    float mouseDeltaX;
    float mouseDeltaY;
    float mouseAnchorX;
    float mouseAnchorY;
    float lastCursorX;
    float lastCursorY;
    std::uint16_t vibrationLeft; // 0..65535, fading by itself
    std::uint16_t vibrationRight;
    std::int32_t xinputEnabled;
    std::int32_t analogueAvailable;
    std::int32_t previous[INPUT_LOGICAL_BUTTONS];
    std::int32_t current[INPUT_LOGICAL_BUTTONS];
    std::int32_t pressed[INPUT_LOGICAL_BUTTONS];
    std::int32_t released[INPUT_LOGICAL_BUTTONS];
    std::int32_t held[INPUT_LOGICAL_BUTTONS];
    std::int32_t holdTime[INPUT_LOGICAL_BUTTONS]; // ms
    std::int32_t up[INPUT_LOGICAL_BUTTONS];
    std::int32_t idleTime[INPUT_LOGICAL_BUTTONS]; // ms
    std::int32_t keyMap[INPUT_ACTIONS]; // key code per action; pad 0 only
    std::int32_t mouseMap[INPUT_MOUSE_BUTTONS];
    std::int32_t diButtonMap[INPUT_ACTIONS]; // pad button per action, joystick
    std::int32_t xiButtonMap[INPUT_ACTIONS]; // pad button per action, XInput pad
    float mouseDeadZone; // pixels
    std::uint16_t vibrationFadeRate; // strength per second
    std::int32_t swapSticks;
    std::int32_t invertStick2Vertical;
    std::int32_t invertStick2Horizontal;
    std::uint8_t joystickNumber;
};
static_assert(std::is_trivially_copyable_v<PadState>);

class CInputManager : public CInputDevices {
public:
    CInputManager();
    ~CInputManager() override;

    int Init(HWND window);
    void Update();
    void Release();

    // Null for a pad outside 0..15.
    PadState* GetPadState(int pad);
    int WasPressed(int pad, int button);
    int IsHeld(int pad, int button);
    int IsDown(int pad, int button) { return IsHeld(pad, button); }
    // A newly pressed button other than the directions (logical 8..15, 17..20).
    int AnyButtonDown(int pad);
    int AnyButtonPressed(int pad) { return AnyButtonDown(pad); }
    static int WasPressedIn(const PadState* block, int button);
    static int IsHeldIn(const PadState* block, int button);
    static int GetIdleMsIn(const PadState* block, int button);
    // The last two steps of a pad's update; a null block does nothing.
    static void ComputeStick(PadState* block);
    static void UpdateTimers(PadState* block);

    // Key codes outside 0..255 read as up.
    int GetKeyState(int code) const;
    int IsKeyDown(int code) const { return GetKeyState(code); }
    int WasKeyPressed(int code) const;
    std::uint8_t GetJoystickCount() const { return m_joystickCount; }
    const DIMOUSESTATE2* GetMouseState() const { return &m_mouseState; }
    // Client coordinates of the main window; a null out writes nothing.
    void GetCursorPos(float* out) const;
    const DIJOYSTATE2* GetJoystickState(unsigned n) const;
    const DIJOYSTATE2* GetPreviousJoystickState(unsigned n) const;
    int GetJoystickButton(unsigned n, unsigned b) const;
    void MapJoystickButtons(unsigned n, std::int32_t out[INPUT_PAD_BUTTONS], int swap, int invertVertical,
                            int invertHorizontal);

    CXInputPad* GetXInputPad(int i) { return i >= 0 && i < INPUT_PAD_COUNT ? &m_xinputPads[i] : nullptr; }

private:
    void UpdatePad(int p);
    void UpdateMouseDelta(int p);

    CXInputPad m_xinputPads[INPUT_PAD_COUNT];
    PadState m_pads[INPUT_PAD_COUNT] = {};
    // The first poll takes the cursor as it is, instead of as a jump from (0, 0).
    bool m_cursorSeeded[INPUT_PAD_COUNT] = {};
};
