// Window classes, creating and destroying windows, their style, placement
// and size, the system metrics and the cursor.
#include "platform/win32/Window.h"
#include "platform/win32/WindowInternal.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/Display.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/WindowTesting.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qplat::window_detail {

std::recursive_mutex g_mutex;
std::deque<MSG> g_queue;

namespace {

constexpr int kCaptionHeight = 19;
constexpr int kDlgFrame = 3;

std::map<std::string, WNDCLASSEXA> s_classes;
std::vector<std::unique_ptr<HWND__>> s_windows;
bool s_useOpenGl = true;
int s_cursorCount = 0;
bool s_videoHeld = false;
// A desktop size set by a test (0: the driver's).
int s_testDesktopWidth = 0;
int s_testDesktopHeight = 0;
// Nodes keep their address: a handle is a pointer to one.
std::map<WORD, HICON__> s_icons;

} // namespace

HWND Find(HWND w)
{
    for (auto& p : s_windows)
        if (p.get() == w && p->alive)
            return w;
    return nullptr;
}

HWND FindBySdlId(Uint32 id)
{
    for (auto& p : s_windows)
        if (p->alive && p->sdlId == id)
            return p.get();
    return nullptr;
}

HWND FirstWindow()
{
    for (auto& p : s_windows)
        if (p->alive)
            return p.get();
    return nullptr;
}

} // namespace qplat::window_detail

struct HICON__ {
    WORD id = 0;
    int size = 0;
    const std::uint32_t* argb = nullptr;
};

using namespace qplat::window_detail;

namespace {

// Windows end with the process; SDL's video driver is shut down then, so
// that its own allocations are returned.
void ShutDownVideo()
{
    // SDL would wait on a dead connection for ever.
    if (qplat::DisplayLost())
        return;
    std::lock_guard lock(g_mutex);
    for (auto& w : s_windows) {
        if (w->alive && w->sdl != nullptr)
            SDL_DestroyWindow(w->sdl);
        w->alive = false;
        w->sdl = nullptr;
    }
    if (s_videoHeld) {
        s_videoHeld = false;
        qplat::ReleaseSdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
}

bool EnsureVideo()
{
    std::lock_guard lock(g_mutex);
    if (!s_videoHeld) {
        // SDL unloads the GL library when video shuts down; Mesa's own
        // allocations would then look leaked. Keep it mapped for the process.
        for (const char* lib : {"libEGL.so.1", "libGLX.so.0", "libglapi.so.0", "libgbm.so.1",
                                "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            (void)::dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        s_videoHeld = qplat::AcquireSdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        // Told once: without a display nothing would ever show.
        static bool told = false;
        if (!s_videoHeld && !told) {
            const std::string why = qplat::VideoRefusal();
            if (!why.empty()) {
                told = true;
                MessageBoxA(nullptr, why.c_str(), program_invocation_short_name, MB_OK | MB_ICONERROR);
            }
        }
        static bool registered = false;
        if (s_videoHeld && !registered) {
            registered = true;
            std::atexit(ShutDownVideo);
        }
    }
    return s_videoHeld;
}

// The class's icon on the SDL window (which copies the pixels).
void SetIcon(SDL_Window* window, HICON icon)
{
    if (icon == nullptr || icon->argb == nullptr || icon->size <= 0)
        return;
    // SDL only reads the pixels it is given.
    void* pixels = const_cast<std::uint32_t*>(icon->argb);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, icon->size, icon->size, 32, icon->size * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr)
        return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

void FrameOf(DWORD style, int& dx, int& dy)
{
    if ((style & WS_CAPTION) == WS_CAPTION) {
        dx = 2 * kDlgFrame;
        dy = kCaptionHeight + 2 * kDlgFrame;
    } else {
        dx = dy = 0;
    }
}

} // namespace

HINSTANCE GetModuleHandleA(LPCSTR)
{
    // One module; any non-null value serves as its handle.
    static char module;
    return reinterpret_cast<HINSTANCE>(&module);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    if (wc == nullptr || wc->lpszClassName == nullptr)
        return 0;
    std::lock_guard lock(g_mutex);
    s_classes[wc->lpszClassName] = *wc;
    return static_cast<ATOM>(s_classes.size());
}

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
    // The program's own icons are found by id; the system's named ones are
    // the desktop's business.
    if (name == nullptr || !IS_INTRESOURCE(name))
        return nullptr;
    const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    std::lock_guard lock(g_mutex);
    auto it = s_icons.find(id);
    return it != s_icons.end() ? &it->second : nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR)
{
    return nullptr;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND, HMENU, HINSTANCE, LPVOID)
{
    // Classes are looked up by name; an atom is not one of ours.
    if (className == nullptr || IS_INTRESOURCE(className))
        return nullptr;
    WNDPROC proc = nullptr;
    HICON icon = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto it = s_classes.find(className);
        if (it == s_classes.end())
            return nullptr;
        proc = it->second.lpfnWndProc;
        icon = it->second.hIcon;
    }
    if (!EnsureVideo())
        return nullptr;
    EnsureListener();

    int dx = 0, dy = 0;
    FrameOf(style, dx, dy);
    const int cw = width == CW_USEDEFAULT ? 640 : std::max(1, width - dx);
    const int ch = height == CW_USEDEFAULT ? 480 : std::max(1, height - dy);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (s_useOpenGl)
        flags |= SDL_WINDOW_OPENGL;
    if ((style & WS_CAPTION) != WS_CAPTION)
        flags |= SDL_WINDOW_BORDERLESS;
    const int sx = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x + dx / 2;
    const int sy = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y + dy - dx / 2;
    const std::string utf8 = qplat::Cp932ToUtf8(title != nullptr ? title : "");
    SDL_Window* sdl = SDL_CreateWindow(utf8.c_str(), sx, sy, cw, ch, flags);
    if (sdl == nullptr)
        return nullptr;
    // A game keeps the screen saver off while it runs.
    SDL_DisableScreenSaver();
    SetIcon(sdl, icon);

    auto w = std::make_unique<HWND__>();
    w->sdl = sdl;
    w->sdlId = SDL_GetWindowID(sdl);
    w->proc = proc;
    w->style = style;
    w->x = x == CW_USEDEFAULT ? 0 : x;
    w->y = y == CW_USEDEFAULT ? 0 : y;
    w->clientWidth = cw;
    w->clientHeight = ch;
    w->alive = true;
    HWND h = w.get();
    {
        std::lock_guard lock(g_mutex);
        s_windows.push_back(std::move(w));
    }
    if ((style & WS_VISIBLE) != 0)
        SDL_ShowWindow(sdl);
    if (proc != nullptr)
        proc(h, WM_CREATE, 0, 0);
    return h;
}

BOOL DestroyWindow(HWND window)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(g_mutex);
        if (Find(window) == nullptr)
            return FALSE;
        proc = window->proc;
    }
    if (proc != nullptr)
        proc(window, WM_DESTROY, 0, 0);
    std::lock_guard lock(g_mutex);
    if (window->alive) {
        window->alive = false;
        SDL_DestroyWindow(window->sdl);
        window->sdl = nullptr;
        std::erase_if(g_queue, [window](const MSG& m) { return m.hwnd == window; });
    }
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    std::lock_guard lock(g_mutex);
    return Find(window) != nullptr ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command)
{
    std::lock_guard lock(g_mutex);
    if (Find(window) == nullptr)
        return FALSE;
    const bool wasVisible = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
    if (command == SW_HIDE) {
        SDL_HideWindow(window->sdl);
        window->style &= ~WS_VISIBLE;
    } else {
        SDL_ShowWindow(window->sdl);
        window->style |= WS_VISIBLE;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window)
{
    return IsWindow(window);
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    std::lock_guard lock(g_mutex);
    if (Find(window) == nullptr)
        return FALSE;
    int dx = 0, dy = 0;
    FrameOf(window->style, dx, dy);
    // A full-screen window keeps covering the desktop; the client size is
    // the picture's.
    if ((flags & SWP_NOSIZE) == 0) {
        window->clientWidth = std::max(1, cx - dx);
        window->clientHeight = std::max(1, cy - dy);
        if (!window->fullScreen)
            SDL_SetWindowSize(window->sdl, window->clientWidth, window->clientHeight);
    }
    if ((flags & SWP_NOMOVE) == 0) {
        window->x = x;
        window->y = y;
        if (!window->fullScreen)
            SDL_SetWindowPosition(window->sdl, x + dx / 2, y + dy - dx / 2);
    }
    if ((flags & SWP_NOZORDER) == 0) {
        if (insertAfter == HWND_TOPMOST)
            SDL_SetWindowAlwaysOnTop(window->sdl, SDL_TRUE);
        else if (insertAfter == HWND_NOTOPMOST)
            SDL_SetWindowAlwaysOnTop(window->sdl, SDL_FALSE);
        else if (insertAfter == HWND_TOP)
            SDL_RaiseWindow(window->sdl);
    }
    if ((flags & SWP_SHOWWINDOW) != 0) {
        SDL_ShowWindow(window->sdl);
        window->style |= WS_VISIBLE;
    } else if ((flags & SWP_HIDEWINDOW) != 0) {
        SDL_HideWindow(window->sdl);
        window->style &= ~WS_VISIBLE;
    }
    return TRUE;
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    std::lock_guard lock(g_mutex);
    if (Find(window) == nullptr || index != GWL_STYLE)
        return 0;
    const LONG old = static_cast<LONG>(window->style);
    window->style = static_cast<DWORD>(value);
    // A full-screen window stays without a border until it leaves full screen.
    if (!window->fullScreen)
        SDL_SetWindowBordered(window->sdl, (window->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    if ((window->style & WS_VISIBLE) != 0)
        SDL_ShowWindow(window->sdl);
    return old;
}

LONG GetWindowLongA(HWND window, int index)
{
    std::lock_guard lock(g_mutex);
    if (Find(window) == nullptr || index != GWL_STYLE)
        return 0;
    return static_cast<LONG>(window->style);
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    std::lock_guard lock(g_mutex);
    if (Find(window) == nullptr || rect == nullptr)
        return FALSE;
    *rect = RECT{0, 0, window->clientWidth, window->clientHeight};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    std::lock_guard lock(g_mutex);
    if (Find(window) == nullptr || rect == nullptr)
        return FALSE;
    int dx = 0, dy = 0;
    FrameOf(window->style, dx, dy);
    *rect = RECT{window->x, window->y, window->x + window->clientWidth + dx, window->y + window->clientHeight + dy};
    return TRUE;
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        int w = 0, h = 0;
        qplat::GetDesktopSize(&w, &h);
        return index == SM_CXSCREEN ? w : h;
    }
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDlgFrame;
    default: return 0;
    }
}

int ShowCursor(BOOL show)
{
    std::lock_guard lock(g_mutex);
    s_cursorCount += show ? 1 : -1;
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) != 0)
        SDL_ShowCursor(s_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return s_cursorCount;
}

namespace qplat {

SDL_Window* GetSdlWindow(HWND window)
{
    std::lock_guard lock(g_mutex);
    return Find(window) != nullptr ? window->sdl : nullptr;
}

namespace {

// The desktop's size; the caller holds g_mutex.
void DesktopSizeLocked(int& w, int& h)
{
    w = 1024;
    h = 768;
    if (s_testDesktopWidth > 0 && s_testDesktopHeight > 0) {
        w = s_testDesktopWidth;
        h = s_testDesktopHeight;
    } else if (SDL_DisplayMode mode{}; EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 &&
                                       mode.h > 0) {
        w = mode.w;
        h = mode.h;
    }
}

} // namespace

void GetDesktopSize(int* width, int* height)
{
    int w = 0, h = 0;
    {
        std::lock_guard lock(g_mutex);
        DesktopSizeLocked(w, h);
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

void SetDesktopSizeForTesting(int width, int height)
{
    std::lock_guard lock(g_mutex);
    s_testDesktopWidth = std::max(0, width);
    s_testDesktopHeight = std::max(0, height);
}

void SetWindowFullScreen(HWND window, bool on)
{
    std::lock_guard lock(g_mutex);
    if (Find(window) == nullptr || window->fullScreen == on)
        return;
    window->fullScreen = on;
    // A desktop size set by a test is one the driver does not have: the
    // window covers it by itself alone.
    const bool driverDesktop = s_testDesktopWidth <= 0 || s_testDesktopHeight <= 0;
    if (on) {
        // The window covers the desktop itself first: an X server without a
        // window manager ignores the request for the desktop's full screen.
        int w = 0, h = 0;
        DesktopSizeLocked(w, h);
        SDL_SetWindowBordered(window->sdl, SDL_FALSE);
        SDL_SetWindowPosition(window->sdl, 0, 0);
        SDL_SetWindowSize(window->sdl, w, h);
        if (driverDesktop)
            SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (driverDesktop)
        SDL_SetWindowFullscreen(window->sdl, 0);
    // Back in a window: the size and place it was given meanwhile.
    int dx = 0, dy = 0;
    FrameOf(window->style, dx, dy);
    SDL_SetWindowBordered(window->sdl, (window->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(window->sdl, window->clientWidth, window->clientHeight);
    SDL_SetWindowPosition(window->sdl, window->x + dx / 2, window->y + dy - dx / 2);
}

RECT PictureRect(int width, int height, int areaWidth, int areaHeight)
{
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return RECT{0, 0, std::max(0, areaWidth), std::max(0, areaHeight)};
    // The side that fits first decides the scale; 64-bit products, no rounding drift.
    const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
    const auto aw = static_cast<std::int64_t>(areaWidth), ah = static_cast<std::int64_t>(areaHeight);
    std::int64_t dw = aw, dh = ah;
    if (aw * h > ah * w)
        dw = (w * ah + h / 2) / h;
    else
        dh = (h * aw + w / 2) / w;
    const auto left = static_cast<LONG>((aw - dw) / 2);
    const auto top = static_cast<LONG>((ah - dh) / 2);
    return RECT{left, top, left + static_cast<LONG>(dw), top + static_cast<LONG>(dh)};
}

void SdlPointToClient(SDL_Window* sdl, LONG* x, LONG* y)
{
    if (sdl == nullptr || x == nullptr || y == nullptr)
        return;
    std::lock_guard lock(g_mutex);
    HWND window = FindBySdlId(SDL_GetWindowID(sdl));
    if (window == nullptr || !window->fullScreen)
        return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(sdl, &ww, &wh);
    const RECT r = PictureRect(window->clientWidth, window->clientHeight, ww, wh);
    const LONG dw = r.right - r.left, dh = r.bottom - r.top;
    if (dw <= 0 || dh <= 0)
        return;
    // Outside the picture (on a bar) the point lies outside the client area,
    // as a cursor beside a window does.
    const auto map = [](LONG v, LONG origin, LONG shown, int size) {
        const std::int64_t num = static_cast<std::int64_t>(v - origin) * size;
        return static_cast<LONG>(num >= 0 ? num / shown : -((-num + shown - 1) / shown));
    };
    *x = map(*x, r.left, dw, window->clientWidth);
    *y = map(*y, r.top, dh, window->clientHeight);
}

void AddIconResource(WORD id, int size, const std::uint32_t* argb)
{
    std::lock_guard lock(g_mutex);
    s_icons[id] = HICON__{id, size, argb};
}

void SetWindowsUseOpenGL(bool on)
{
    std::lock_guard lock(g_mutex);
    s_useOpenGl = on;
}

int CursorDisplayCount()
{
    std::lock_guard lock(g_mutex);
    return s_cursorCount;
}

} // namespace qplat
