// The cursor in a window's client coordinates, as GetCursorPos followed by
// ScreenToClient gives it: also outside the window, so it can be negative.
#pragma once

#include "platform/win32/Types.h"

namespace qplat {

// The window handle is opaque here: the game has one window, and the
// position is taken relative to the SDL window that has the mouse or the
// keyboard (or to the screen when there is none). False when SDL cannot say.
bool GetCursorClientPos(HWND window, LONG* x, LONG* y);

} // namespace qplat
