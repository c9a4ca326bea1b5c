// XInput get and set state on SDL game controllers: up to four pads, numbered
// in the order they were plugged in.
#pragma once

#include "platform/win32/Types.h"

constexpr DWORD XUSER_MAX_COUNT = 4;

constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

constexpr WORD XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr WORD XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr WORD XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr WORD XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr WORD XINPUT_GAMEPAD_START = 0x0010;
constexpr WORD XINPUT_GAMEPAD_BACK = 0x0020;
constexpr WORD XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr WORD XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr WORD XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr WORD XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr WORD XINPUT_GAMEPAD_A = 0x1000;
constexpr WORD XINPUT_GAMEPAD_B = 0x2000;
constexpr WORD XINPUT_GAMEPAD_X = 0x4000;
constexpr WORD XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
    WORD wButtons;
    BYTE bLeftTrigger; // 0..255
    BYTE bRightTrigger;
    SHORT sThumbLX; // right positive
    SHORT sThumbLY; // up positive
    SHORT sThumbRX;
    SHORT sThumbRY;
};
static_assert(sizeof(XINPUT_GAMEPAD) == 12);

struct XINPUT_STATE {
    DWORD dwPacketNumber; // changes whenever the state does
    XINPUT_GAMEPAD Gamepad;
};
static_assert(sizeof(XINPUT_STATE) == 16);

struct XINPUT_VIBRATION {
    WORD wLeftMotorSpeed; // the low-frequency motor
    WORD wRightMotorSpeed; // the high-frequency motor
};

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
// The speeds last until they are set again.
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);
