/*
 * Wraps one XInput controller: its last polled state, its motors and its translation into the pad
 * button numbering shared with the joysticks. Init sets the user index that the other calls use.
 * Poll fetches a fresh state, and MapButtons then derives the buttons from it and rewrites its
 * thumb axes, so it should run once after each successful Poll.
 */
#include "engine/input/XInputPad.h"

#include <cstdlib>

namespace {

// On the 16-bit axis range, 16383 is half a push. A value of 6000 still becomes 0, while 6001 is
// kept unchanged.
constexpr int kDeadZone = 6000;
constexpr int kThreshold = 16383;

// -(-32768) does not fit in 16 bits; the far end stays the far end.
SHORT Negate(SHORT v) { return v == -32768 ? static_cast<SHORT>(32767) : static_cast<SHORT>(-v); }

void ApplyDeadZone(SHORT& v)
{
    if (std::abs(static_cast<int>(v)) <= kDeadZone)
        v = 0;
}

} // namespace

int CXInputPad::Init(DWORD index)
{
    m_userIndex = index;
    m_enabled = 1;
    m_state = XINPUT_STATE{};
    m_vibration = XINPUT_VIBRATION{};
    return 1;
}

// Success overwrites the whole state, including the thumb axes MapButtons changed.
int CXInputPad::Poll() { return XInputGetState(m_userIndex, &m_state) == ERROR_SUCCESS ? 1 : 0; }

int CXInputPad::SetVibration(WORD left, WORD right)
{
    if (m_enabled == 0)
        return 0;
    m_vibration.wLeftMotorSpeed = left;
    m_vibration.wRightMotorSpeed = right;
    XInputSetState(m_userIndex, &m_vibration);
    return 1;
}

// Works even when m_enabled is 0, unlike SetVibration.
int CXInputPad::StopVibration()
{
    m_vibration.wLeftMotorSpeed = 0;
    m_vibration.wRightMotorSpeed = 0;
    XInputSetState(m_userIndex, &m_vibration);
    return 1;
}

void CXInputPad::MapButtons(std::int32_t out[INPUT_PAD_BUTTONS], int swap, int invertVertical, int invertHorizontal)
{
    XINPUT_GAMEPAD& g = m_state.Gamepad;
    const auto bit = [&g](WORD mask) { return (g.wButtons & mask) != 0 ? 1 : 0; };
    out[0] = bit(XINPUT_GAMEPAD_DPAD_UP);
    out[1] = bit(XINPUT_GAMEPAD_DPAD_DOWN);
    out[2] = bit(XINPUT_GAMEPAD_DPAD_LEFT);
    out[3] = bit(XINPUT_GAMEPAD_DPAD_RIGHT);
    out[22] = bit(XINPUT_GAMEPAD_START);
    out[23] = bit(XINPUT_GAMEPAD_BACK);
    out[8] = bit(XINPUT_GAMEPAD_LEFT_THUMB);
    out[13] = bit(XINPUT_GAMEPAD_RIGHT_THUMB);
    out[18] = bit(XINPUT_GAMEPAD_LEFT_SHOULDER);
    out[20] = bit(XINPUT_GAMEPAD_RIGHT_SHOULDER);
    out[14] = bit(XINPUT_GAMEPAD_A);
    out[15] = bit(XINPUT_GAMEPAD_B);
    out[16] = bit(XINPUT_GAMEPAD_X);
    out[17] = bit(XINPUT_GAMEPAD_Y);
    // Triggers run from 0 to 255, so they count as pressed from about half way.
    out[19] = g.bLeftTrigger >= 128 ? 1 : 0;
    out[21] = g.bRightTrigger >= 128 ? 1 : 0;

    ApplyDeadZone(g.sThumbLY);
    out[4] = g.sThumbLY >= kThreshold ? 1 : 0;
    out[5] = g.sThumbLY <= -kThreshold ? 1 : 0;
    ApplyDeadZone(g.sThumbLX);
    out[6] = g.sThumbLX <= -kThreshold ? 1 : 0;
    out[7] = g.sThumbLX >= kThreshold ? 1 : 0;

    // Swap precedes inversion, and the direction bits below use the result of both.
    if (swap != 0) {
        const SHORT t = g.sThumbRX;
        g.sThumbRX = g.sThumbRY;
        g.sThumbRY = t;
    }
    if (invertVertical != 0)
        g.sThumbRY = Negate(g.sThumbRY);
    if (invertHorizontal != 0)
        g.sThumbRX = Negate(g.sThumbRX);

    ApplyDeadZone(g.sThumbRY);
    out[9] = g.sThumbRY <= -kThreshold ? 1 : 0;
    out[10] = g.sThumbRY >= kThreshold ? 1 : 0;
    ApplyDeadZone(g.sThumbRX);
    out[11] = g.sThumbRX <= -kThreshold ? 1 : 0;
    out[12] = g.sThumbRX >= kThreshold ? 1 : 0;

    // These entries have no XInput source; clearing them leaves no old value in out.
    for (int i = 24; i < INPUT_PAD_BUTTONS; ++i)
        out[i] = 0;
}
