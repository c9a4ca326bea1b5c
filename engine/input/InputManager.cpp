/*
 * Turns the raw device states into one uniform state block per pad. Update polls the devices first
 * and then builds each pad in turn: raw input is mapped to pad buttons, these to actions through
 * the pad's maps, and the sticks and timers are worked out last. The mapping step also edits the
 * stick axes in place, so the analogue values must be read after it. Edges come from comparing a
 * pad's current buttons with those of the previous update, so Update should run once per frame,
 * after Init.
 */
#include "engine/input/InputManager.h"

#include "engine/core/FrameTimer.h"
#include "engine/math/Numeric.h"
#include "platform/dinput/Cursor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by action; the logical button is the index plus 8. DIK_Z at index 14 therefore drives
// logical button 22.
constexpr std::int32_t kDefaultKeyMap[INPUT_ACTIONS] = {
    DIK_UP,     DIK_DOWN,  DIK_LEFT, DIK_RIGHT, DIK_W,        DIK_S, DIK_A, DIK_D,
    DIK_T,      DIK_NUMPAD2, DIK_NUMPAD8, DIK_NUMPAD4, DIK_NUMPAD6, DIK_LCONTROL, DIK_Z, DIK_X,
    DIK_C,      DIK_V,     DIK_Q,    DIK_E,     DIK_LSHIFT,   DIK_R, DIK_TAB, DIK_RETURN,
};

constexpr BYTE kFunctionKeys[12] = {DIK_F1, DIK_F2, DIK_F3, DIK_F4, DIK_F5,  DIK_F6,
                                    DIK_F7, DIK_F8, DIK_F9, DIK_F10, DIK_F11, DIK_F12};
constexpr BYTE kDigitKeys[10] = {DIK_1, DIK_2, DIK_3, DIK_4, DIK_5, DIK_6, DIK_7, DIK_8, DIK_9, DIK_0};

// In units of the -1000..1000 axis range: 501 is the first value that counts as a direction, and
// values below 100 in size become 0.
constexpr int kJoyThreshold = 501;
constexpr int kJoyDeadZone = 100;

// Map entries come from the settings file: anything outside the table is
// simply unmapped.
std::int32_t PadButton(const std::int32_t buttons[INPUT_PAD_BUTTONS], std::int32_t index)
{
    // The unsigned cast turns a negative index into a huge one, so a single comparison rejects
    // both ends.
    return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(INPUT_PAD_BUTTONS) ? buttons[index] : 0;
}

// Widened first, because the size of the lowest 32-bit value does not fit in 32 bits.
std::int64_t Abs64(LONG v) { return std::llabs(static_cast<long long>(v)); }

// Negating the lowest value would overflow, so it becomes the highest one.
LONG NegateAxis(LONG v) { return v == INT32_MIN ? INT32_MAX : -v; }

// Adds in 64 bits and stays at INT32_MAX, so a button left alone for weeks does not wrap to a
// negative time.
std::int32_t AddMs(std::int32_t t, std::uint32_t ms)
{
    const std::int64_t sum = static_cast<std::int64_t>(t) + ms;
    return sum > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(sum);
}

// Cuts to hundredths towards zero, then clamps: 0.567 gives 0.56, and -0.009 gives 0.
float Quantise(float v)
{
    const float q = static_cast<float>(TruncToInt32(static_cast<double>(v * 100.0f))) * 0.01f;
    return std::clamp(q, -1.0f, 1.0f);
}

// atan2 counts from the right, and y grows downwards, so adding 90 puts 0 at the top. Up (0, -1)
// gives -90 + 90 = 0; up-left (-1, -1) gives -135 + 90 = -45, wrapped to 315. A centred stick
// yields 90 with length 0, so check the length before using the angle. The length is not limited
// to 1: a full diagonal gives about 1.41.
void StickFromAxes(float x, float y, float& angle, float& length)
{
    length = std::sqrt(x * x + y * y);
    float a = std::atan2(y, x) * 180.0f / 3.1415927f + 90.0f;
    if (a >= 360.0f)
        a -= 360.0f;
    else if (a < 0.0f)
        a += 360.0f;
    angle = a;
}

// The rate is per second: 16 ms at 20000 takes off 320, so 1000 becomes 680. A strength of 320 or
// less ends at 0; the test before the subtraction keeps the unsigned result from wrapping.
std::uint16_t Fade(std::uint16_t s, std::uint32_t ms, std::uint16_t rate)
{
    if (s == 0)
        return 0;
    const double d = static_cast<double>(ms) * rate * 0.001;
    if (s <= d)
        return 0;
    return static_cast<std::uint16_t>(TruncToInt32(s - d));
}

} // namespace

CInputManager::CInputManager() = default;

CInputManager::~CInputManager() { Release(); }

// Sets every pad to its defaults: button maps that lead each index to itself, and joystick i for
// pad i. The blocks are cleared first, so maps and settings changed earlier are lost when this
// runs again.
int CInputManager::Init(HWND window)
{
    if (window == nullptr || CInputDevices::Init(window) == 0)
        return 0;
    std::memset(m_pads, 0, sizeof m_pads);
    for (int i = 0; i < INPUT_PAD_COUNT; ++i) {
        PadState& s = m_pads[i];
        s.analogueAvailable = m_joysticks[i] != nullptr ? 1 : 0;
        for (int k = 0; k < INPUT_MOUSE_BUTTONS; ++k)
            s.mouseMap[k] = k;
        for (int q = 0; q < INPUT_ACTIONS; ++q) {
            s.diButtonMap[q] = q;
            s.xiButtonMap[q] = q;
            s.keyMap[q] = kDefaultKeyMap[q];
        }
        s.mouseDeadZone = 5.0f;
        s.vibrationFadeRate = 20000;
        s.joystickNumber = static_cast<std::uint8_t>(i);
        m_cursorSeeded[i] = false;
    }
    // Marks the first four pads as worth polling, whether or not a controller is connected; the
    // result of Poll decides that on each update.
    for (int i = 0; i < INPUT_XINPUT_PADS; ++i)
        m_pads[i].xinputEnabled = m_xinputPads[i].Init(static_cast<DWORD>(i));
    return 1;
}

// The DirectInput pointer tells whether there is anything to let go, so a second call does not
// touch the motors again.
void CInputManager::Release()
{
    // A pad must not keep rumbling once the program has let it go.
    if (m_directInput != nullptr) {
        for (int i = 0; i < INPUT_XINPUT_PADS; ++i) {
            if (m_pads[i].xinputEnabled != 0)
                m_xinputPads[i].StopVibration();
        }
    }
    ReleaseDevices();
}

void CInputManager::Update()
{
    // All devices are polled before the first pad is built, since the pads share the keyboard and
    // mouse states.
    PollJoysticks();
    PollKeyboard();
    PollMouse();
    for (int p = 0; p < INPUT_PAD_COUNT; ++p)
        UpdatePad(p);
}

// The anchor trails the cursor by one poll, and movement counts only beyond the dead zone around
// it. With dead zone 5 and anchor 100, a cursor at 103 gives 0. At 108 it is 8 away, so the anchor
// moves to the last position, 103, and the delta is 5.
void CInputManager::UpdateMouseDelta(int p)
{
    PadState& s = m_pads[p];
    float cursor[2] = {0.0f, 0.0f};
    GetCursorPos(cursor);
    if (!m_cursorSeeded[p]) {
        s.mouseAnchorX = s.lastCursorX = cursor[0];
        s.mouseAnchorY = s.lastCursorY = cursor[1];
        m_cursorSeeded[p] = true;
    }
    if (std::fabs(cursor[0] - s.mouseAnchorX) > s.mouseDeadZone ||
        std::fabs(cursor[1] - s.mouseAnchorY) > s.mouseDeadZone) {
        s.mouseAnchorX = s.lastCursorX;
        s.mouseAnchorY = s.lastCursorY;
        s.mouseDeltaX = static_cast<float>(TruncToInt32(cursor[0] - s.mouseAnchorX));
        s.mouseDeltaY = static_cast<float>(TruncToInt32(cursor[1] - s.mouseAnchorY));
    } else {
        s.mouseDeltaX = 0.0f;
        s.mouseDeltaY = 0.0f;
    }
    s.lastCursorX = cursor[0];
    s.lastCursorY = cursor[1];
}

// Builds one pad's block. An XInput pad that answers is preferred; otherwise the joystick named by
// joystickNumber is used.
void CInputManager::UpdatePad(int p)
{
    PadState& s = m_pads[p];
    // Must come before the clearing below, as UpdateTimers finds presses and releases from the
    // difference.
    std::memcpy(s.previous, s.current, sizeof s.current);
    std::memset(s.current, 0, sizeof s.current);
    // Starts at zero because MapJoystickButtons only sets the direction entries and writes nothing
    // for an absent joystick.
    std::int32_t buttons[INPUT_PAD_BUTTONS] = {};

    for (int i = 0; i < INPUT_MOUSE_BUTTONS; ++i) {
        const std::int32_t m = s.mouseMap[i];
        s.current[i] = static_cast<std::uint32_t>(m) < static_cast<std::uint32_t>(INPUT_MOUSE_BUTTONS)
                           ? m_mouseState.rgbButtons[m]
                           : 0;
    }
    // A usual wheel notch of 120 gives 12, far past the 0.6 that counts as a wheel button.
    s.wheel = static_cast<float>(m_mouseState.lZ) * 0.1f;
    s.current[44] = s.wheel >= 0.6f ? 1 : 0;
    s.current[45] = s.wheel <= -0.6f ? 1 : 0;
    UpdateMouseDelta(p);

    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    bool fromXInput = false;
    const unsigned joy = s.joystickNumber;
    const bool joyExists = joy < INPUT_MAX_JOYSTICKS && m_joysticks[joy] != nullptr;
    if (p < INPUT_XINPUT_PADS && s.xinputEnabled != 0 && m_xinputPads[p].Poll() != 0) {
        CXInputPad& pad = m_xinputPads[p];
        // Applies dead zone, swap and inversion to the pad's own state, so the thumb values are
        // read only afterwards.
        pad.MapButtons(buttons, s.swapSticks, s.invertStick2Vertical, s.invertStick2Horizontal);
        // Sent on every update, so the motors follow the strength that UpdateTimers fades and stop
        // when it reaches 0.
        if (s.vibrationLeft > 0 || s.vibrationRight > 0)
            pad.SetVibration(s.vibrationLeft, s.vibrationRight);
        else
            pad.StopVibration();
        const XINPUT_GAMEPAD& g = pad.GetState().Gamepad;
        // XInput counts up as positive while the block counts down as positive, hence the minus on
        // both y values. -32768 lands just beyond -1 and is clamped by Quantise.
        x1 = static_cast<float>(g.sThumbLX) / 32767.0f;
        y1 = -static_cast<float>(g.sThumbLY) / 32767.0f;
        x2 = static_cast<float>(g.sThumbRX) / 32767.0f;
        y2 = -static_cast<float>(g.sThumbRY) / 32767.0f;
        s.analogueAvailable = 1;
        fromXInput = true;
    } else {
        MapJoystickButtons(joy, buttons, s.swapSticks, s.invertStick2Vertical, s.invertStick2Horizontal);
        // Once cleared, the flag stays 0 until an XInput poll succeeds or Init runs, even if a
        // joystick is present.
        if (s.analogueAvailable == 1 && joyExists) {
            const DIJOYSTATE2& j = m_currentJoystick[joy];
            x1 = static_cast<float>(j.lX) * 0.001f;
            y1 = static_cast<float>(j.lY) * 0.001f;
            x2 = static_cast<float>(j.lZ) * 0.001f;
            y2 = static_cast<float>(j.lRz) * 0.001f;
        } else {
            s.analogueAvailable = 0;
        }
    }

    if (p == 0) {
        for (int q = 0; q < INPUT_ACTIONS; ++q) {
            // Actions 4 to 7 are the first stick's directions; they come from the pad alone,
            // whatever keyMap holds for them.
            if (q >= 4 && q <= 7)
                continue;
            s.current[8 + q] = GetKeyState(s.keyMap[q]);
        }
    }

    // Only keys have reached the action bits yet, so only pad 0 drives the
    // second stick from the keyboard.
    const bool analogue = s.analogueAvailable != 0;
    // A key gives full deflection and wins over the analogue value; with both opposite keys held,
    // the negative direction wins.
    s.stick2X = s.current[19] != 0 ? -1.0f : s.current[20] != 0 ? 1.0f : analogue ? x2 : 0.0f;
    s.stick2Y = s.current[17] != 0 ? -1.0f : s.current[18] != 0 ? 1.0f : analogue ? y2 : 0.0f;
    s.stick1X = analogue ? x1 : 0.0f;
    s.stick1Y = analogue ? y1 : 0.0f;

    // Pad buttons are merged after the stick lines above. Entries 9 to 12 are themselves made from
    // the second stick, so merging them earlier would turn a half push into a full one. The OR
    // keeps keys and pad usable together on pad 0.
    for (int q = 0; q < INPUT_ACTIONS; ++q) {
        if (fromXInput)
            s.current[8 + q] |= PadButton(buttons, s.xiButtonMap[q]);
        else if (joyExists)
            s.current[8 + q] |= PadButton(buttons, s.diButtonMap[q]);
    }

    // Unlike the actions, function and digit keys reach every pad.
    for (int k = 0; k < 12; ++k)
        s.current[32 + k] = GetKeyState(kFunctionKeys[k]);
    for (int k = 0; k < 10; ++k)
        s.current[46 + k] = GetKeyState(kDigitKeys[k]);

    ComputeStick(&s);
    // Comes last, because it needs the finished set of current buttons.
    UpdateTimers(&s);
}

PadState* CInputManager::GetPadState(int pad)
{
    return pad >= 0 && pad < INPUT_PAD_COUNT ? &m_pads[pad] : nullptr;
}

int CInputManager::WasPressed(int pad, int button) { return WasPressedIn(GetPadState(pad), button); }

int CInputManager::IsHeld(int pad, int button) { return IsHeldIn(GetPadState(pad), button); }

int CInputManager::AnyButtonDown(int pad)
{
    const PadState* s = GetPadState(pad);
    if (s == nullptr)
        return 0;
    // The skipped ranges are actions 0 to 7 and 9 to 12, which hold the direction pad and both
    // sticks, so pushing a stick does not count as a button. Mouse buttons, wheel and keys do.
    for (int i = 0; i < INPUT_LOGICAL_BUTTONS; ++i) {
        if ((i >= 8 && i <= 15) || (i >= 17 && i <= 20))
            continue;
        if (s->pressed[i] != 0)
            return 1;
    }
    return 0;
}

int CInputManager::WasPressedIn(const PadState* block, int button)
{
    if (block == nullptr || button < 0 || button >= INPUT_LOGICAL_BUTTONS)
        return 0;
    return block->pressed[button];
}

int CInputManager::IsHeldIn(const PadState* block, int button)
{
    if (block == nullptr || button < 0 || button >= INPUT_LOGICAL_BUTTONS)
        return 0;
    return block->held[button];
}

int CInputManager::GetIdleMsIn(const PadState* block, int button)
{
    if (block == nullptr || button < 0 || button >= INPUT_LOGICAL_BUTTONS)
        return 0;
    return block->idleTime[button];
}

void CInputManager::ComputeStick(PadState* block)
{
    if (block == nullptr)
        return;
    // Rounded before angle and length are taken, so those agree with the stored axes.
    block->stick1X = Quantise(block->stick1X);
    block->stick1Y = Quantise(block->stick1Y);
    block->stick2X = Quantise(block->stick2X);
    block->stick2Y = Quantise(block->stick2Y);
    StickFromAxes(block->stick1X, block->stick1Y, block->stick1Angle, block->stick1Length);
    StickFromAxes(block->stick2X, block->stick2Y, block->stick2Angle, block->stick2Length);
}

// Follows each button through four phases. With 16 ms frames, the first update down sets pressed
// with holdTime 0, and the next makes holdTime 16. The first update up sets released with idleTime
// 0, and the next makes idleTime 16. pressed and released thus last one update.
void CInputManager::UpdateTimers(PadState* block)
{
    if (block == nullptr)
        return;
    const std::uint32_t ms = GetFrameTimeMs();
    block->vibrationLeft = Fade(block->vibrationLeft, ms, block->vibrationFadeRate);
    block->vibrationRight = Fade(block->vibrationRight, ms, block->vibrationFadeRate);
    for (int i = 0; i < INPUT_LOGICAL_BUTTONS; ++i) {
        block->pressed[i] = 0;
        block->released[i] = 0;
        if (block->current[i] != 0) {
            block->held[i] = 1;
            block->up[i] = 0;
            block->idleTime[i] = 0;
            if (block->previous[i] != 0)
                block->holdTime[i] = AddMs(block->holdTime[i], ms);
            else
                block->pressed[i] = 1;
        } else {
            block->held[i] = 0;
            block->up[i] = 1;
            // Already 0 while released is set, so the length of a press has to be read before its
            // release.
            block->holdTime[i] = 0;
            if (block->previous[i] != 0)
                block->released[i] = 1;
            else
                block->idleTime[i] = AddMs(block->idleTime[i], ms);
        }
    }
}

int CInputManager::GetKeyState(int code) const
{
    return static_cast<unsigned>(code) < 256u ? m_currentKeyboard[code] : 0;
}

// Compares the last two keyboard polls directly and does not depend on any pad or key map.
int CInputManager::WasKeyPressed(int code) const
{
    if (static_cast<unsigned>(code) >= 256u)
        return 0;
    return m_currentKeyboard[code] != 0 && m_previousKeyboard[code] == 0 ? 1 : 0;
}

void CInputManager::GetCursorPos(float* out) const
{
    if (out == nullptr)
        return;
    LONG x = 0;
    LONG y = 0;
    qplat::GetCursorClientPos(m_window, &x, &y);
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
}

// Points at the live state, whose axes the mapping step may have changed and which the next poll
// overwrites.
const DIJOYSTATE2* CInputManager::GetJoystickState(unsigned n) const
{
    return n < INPUT_MAX_JOYSTICKS && m_joysticks[n] != nullptr ? &m_currentJoystick[n] : nullptr;
}

const DIJOYSTATE2* CInputManager::GetPreviousJoystickState(unsigned n) const
{
    return n < INPUT_MAX_JOYSTICKS && m_joysticks[n] != nullptr ? &m_previousJoystick[n] : nullptr;
}

int CInputManager::GetJoystickButton(unsigned n, unsigned b) const
{
    if (n >= INPUT_MAX_JOYSTICKS || m_joysticks[n] == nullptr || b >= 32)
        return 0;
    return m_currentJoystick[n].rgbButtons[b];
}

// Expects out zeroed, since directions are only ever set here. It also changes the joystick's
// current axes, so a second call on the same poll would swap and invert them again.
void CInputManager::MapJoystickButtons(unsigned n, std::int32_t out[INPUT_PAD_BUTTONS], int swap, int invertVertical,
                                       int invertHorizontal)
{
    if (n >= INPUT_MAX_JOYSTICKS || m_joysticks[n] == nullptr)
        return;
    DIJOYSTATE2& j = m_currentJoystick[n];
    // Only the first 32 buttons are normalised; the rest read as up.
    const auto button = [&j](int b) -> std::int32_t { return b < 32 ? (j.rgbButtons[b] != 0 ? 1 : 0) : 0; };
    for (int b = 0; b < 4; ++b)
        out[14 + b] = button(b);
    // Matches the XInput layout, where 18 and 20 are the shoulder buttons and 19 and 21 the
    // triggers.
    out[18] = button(6);
    out[20] = button(7);
    out[19] = button(4);
    out[21] = button(5);
    out[8] = button(10);
    out[13] = button(11);
    out[22] = button(8);
    out[23] = button(9);
    for (int i = 24; i < INPUT_PAD_BUTTONS; ++i)
        out[i] = button(i - 12);

    const DWORD pov = j.rgdwPOV[0];
    // The hat angle is in hundredths of a degree clockwise from up, and a low word of 0xFFFF means
    // centred. The limits overlap, so 4500 sets up and right together, while 9000 sets right only.
    if (pov < 0xFFFF) {
        if (pov <= 4500 || pov >= 31500)
            out[0] = 1;
        if (pov >= 4500 && pov <= 13500)
            out[3] = 1;
        if (pov >= 13500 && pov <= 22500)
            out[1] = 1;
        if (pov >= 22500 && pov <= 31500)
            out[2] = 1;
    }

    // Sets a direction bit from 501 on and zeroes the axis itself below 100. Values between, such
    // as 300, set no bit but stay as analogue input.
    const auto axis = [](LONG& v, std::int32_t* out, int low, int high) {
        if (v <= -kJoyThreshold)
            out[low] = 1;
        else if (v >= kJoyThreshold)
            out[high] = 1;
        else if (Abs64(v) < kJoyDeadZone)
            v = 0;
    };
    axis(j.lY, out, 4, 5);
    axis(j.lX, out, 6, 7);

    // Some controllers report the second stick on the rotation axes.
    if (Abs64(j.lRz) < Abs64(j.lRy))
        j.lRz = j.lRy;
    // The stronger of the two axes is taken, so an idle one does not hide the one in use.
    if (Abs64(j.lZ) < Abs64(j.lRx))
        j.lZ = j.lRx;
    // Swapped before the inversions, which therefore apply to the direction an axis has after the
    // swap.
    if (swap != 0)
        std::swap(j.lRz, j.lZ);
    if (invertVertical != 0)
        j.lRz = NegateAxis(j.lRz);
    if (invertHorizontal != 0)
        j.lZ = NegateAxis(j.lZ);
    axis(j.lRz, out, 9, 10);
    axis(j.lZ, out, 11, 12);
}
