// A key the dialog layer reported, as the DirectInput key code the game
// stores. The physical key goes through SDL's scancode, so the game's own
// table (platform/dinput/KeyCodes) decides the code, and the game maps the
// code back to the scancode SDL reports for the same key.
#pragma once

#include "platform/dialogs/Dialogs.h"
#include "platform/win32/Types.h"

#include <SDL.h>

// The scancode SDL gives a Linux input (evdev) key code, as SDL's own Linux
// mapping does; SDL_SCANCODE_UNKNOWN for others.
SDL_Scancode ScancodeFromEvdev(UINT evdevCode);
// The evdev code of a scancode (the first that gives it); 0 for none.
UINT EvdevFromScancode(SDL_Scancode scancode);
// For keys without an evdev code: the scancode of a virtual key at its US
// layout position.
SDL_Scancode ScancodeFromVirtualKey(int virtualKey, bool keypad);
// 0 when the key has no DirectInput code.
BYTE DikFromKeyEvent(const qdlg::KeyEvent& key);
