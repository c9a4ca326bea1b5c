// SDL's events as window messages: closing, focus, and keys as virtual
// keys with Windows' key flags.
#include "platform/win32/Window.h"
#include "platform/win32/WindowInternal.h"

#include "platform/win32/Sdl.h"

#include <SDL.h>

#include <mutex>

namespace qplat::window_detail {

namespace {

// Id handed back by AddSdlEventListener, with 0 standing for not yet registered; read and written
// under g_mutex.
int s_listener = 0;

// Letters, digits, F1 to F12 and keypad 1 to 9 form unbroken runs in both numberings, so an offset
// from the start of the run converts them: SDLK_c gives 'A' + 2, which is 'C'. The rest go through
// the switch, and 0 means the key has no mapping.
int ToVirtualKey(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9)
        return '0' + (k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return VK_F1 + (k - SDLK_F1);
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return VK_NUMPAD1 + (k - SDLK_KP_1);
    switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    // Keypad 0 follows 9 in SDL's order but precedes 1 in Windows', so the range above cannot take
    // it.
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    default: return 0;
    }
}

void OnSdlEvent(const SDL_Event& e)
{
    // Held for the whole call, because the window lookups and the walk over the queue both need
    // it.
    std::lock_guard lock(g_mutex);
    switch (e.type) {
    case SDL_QUIT: {
        // SDL also reports the close of the last window; one WM_CLOSE is enough.
        for (const MSG& m : g_queue)
            if (m.message == WM_CLOSE)
                return;
        if (HWND w = FirstWindow())
            Post(w, WM_CLOSE, 0, 0);
        break;
    }
    case SDL_WINDOWEVENT: {
        HWND w = FindBySdlId(e.window.windowID);
        // Events can still arrive for a window that has been destroyed; they are dropped.
        if (w == nullptr)
            break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            Post(w, WM_CLOSE, 0, 0);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            Post(w, WM_ACTIVATEAPP, TRUE, 0);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            Post(w, WM_ACTIVATEAPP, FALSE, 0);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HWND w = FindBySdlId(e.key.windowID);
        // A key whose window id matches no live window goes to the first window instead of being
        // lost.
        if (w == nullptr)
            w = FirstWindow();
        if (w == nullptr)
            break;
        const int vk = ToVirtualKey(e.key.keysym.sym);
        if (vk == 0)
            break;
        const bool down = e.type == SDL_KEYDOWN;
        // The second test covers Alt itself, whose own release can arrive with the modifier
        // already cleared.
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
        // As on Windows: Alt combinations and F10 are system keys.
        const bool sys = alt || vk == VK_F10;
        // A repeat count of 1 and the scan code; the key flags are its high word.
        LPARAM lp = 1 | (static_cast<LPARAM>(e.key.keysym.scancode & 0xFF) << 16);
        if (alt)
            lp |= LPARAM(KF_ALTDOWN) << 16;
        // Bit 30 says the key was down before and bit 31 that it is being released, so a release
        // sets both, a held key's repeat sets bit 30 and a first press neither. Releasing A, SDL
        // scancode 4, without Alt gives 0xC0040001.
        if (!down)
            lp |= LPARAM(KF_REPEAT | KF_UP) << 16;
        else if (e.key.repeat != 0)
            lp |= LPARAM(KF_REPEAT) << 16;
        const UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        Post(w, msg, static_cast<WPARAM>(vk), lp);
        break;
    }
    default:
        break;
    }
}

} // namespace

void EnsureListener()
{
    // Keeps two threads from both seeing 0 and registering twice, which would post every message
    // double.
    std::lock_guard lock(g_mutex);
    if (s_listener == 0)
        s_listener = qplat::AddSdlEventListener(OnSdlEvent);
}

} // namespace qplat::window_detail
