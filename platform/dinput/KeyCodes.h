// SDL scancodes and DirectInput key codes, both ways. The key codes are a
// stored format (the settings file keeps them), so the table must not drift.
#pragma once

#include "platform/win32/Types.h"

#include <SDL.h>

namespace qplat {

// 0 for a scancode that has no DirectInput key.
BYTE DikFromScancode(SDL_Scancode scancode);
// SDL_SCANCODE_UNKNOWN for a code that no SDL key produces (the keys of
// keyboards SDL does not know, such as the NEC PC-98 ones).
SDL_Scancode ScancodeFromDik(BYTE dik);

} // namespace qplat
