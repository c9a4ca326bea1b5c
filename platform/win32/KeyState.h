// The state of a modifier key as the message being handled sees it.
#pragma once

#include "platform/win32/Types.h"

// VK_SHIFT, VK_CONTROL and VK_MENU (and their left/right forms): bit 0x8000
// (and 0x80, as the value is sign-extended from a byte on Windows) while the
// key is down, from SDL's modifier state. Other keys read as up.
SHORT GetKeyState(int virtualKey);
