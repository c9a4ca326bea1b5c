/*
 * Answers Win32 modifier-key queries from SDL's modifier state, which follows the events SDL has
 * processed.
 */
#include "platform/win32/KeyState.h"

#include "platform/win32/Window.h"

#include <SDL.h>

SHORT GetKeyState(int virtualKey)
{
    const SDL_Keymod mod = SDL_GetModState();
    bool down = false;
    switch (virtualKey) {
    case VK_SHIFT:
        down = (mod & KMOD_SHIFT) != 0;
        break;
    case VK_LSHIFT:
        down = (mod & KMOD_LSHIFT) != 0;
        break;
    case VK_RSHIFT:
        down = (mod & KMOD_RSHIFT) != 0;
        break;
    case VK_CONTROL:
        down = (mod & KMOD_CTRL) != 0;
        break;
    case VK_MENU:
        down = (mod & KMOD_ALT) != 0;
        break;
    default:
        break;
    }
    // The value is negative as a SHORT, so a sign test and a mask with 0x8000 both see the key
    // down.
    return down ? static_cast<SHORT>(0xFF80) : 0;
}
