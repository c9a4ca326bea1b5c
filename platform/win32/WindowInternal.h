// What the window files share: the window record, the lock that guards it
// and the message queue, and posting a message.
#pragma once

#include "platform/win32/Window.h"

#include <SDL.h>

#include <deque>
#include <mutex>

struct HWND__ {
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    int x = 0; // outer position
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    // Full screen: the SDL window covers the desktop and shows the client
    // area's picture scaled to fit; the client size stays the game's.
    bool fullScreen = false;
    bool alive = false;
};

namespace qplat::window_detail {

// Guards all of the layer's window state: the classes, the windows, the
// message queue, the quit request and the settings.
extern std::recursive_mutex g_mutex;
extern std::deque<MSG> g_queue;

// Live windows only; null for one destroyed or never made. Under g_mutex.
HWND Find(HWND w);
HWND FindBySdlId(Uint32 id);
HWND FirstWindow();

void Post(HWND w, UINT m, WPARAM wp, LPARAM lp);

// SDL's events reach the queue once a window exists.
void EnsureListener();

} // namespace qplat::window_detail
