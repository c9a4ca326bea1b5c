#include "platform/win32/Window.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Time.h"

#include <SDL.h>

#include <atomic>
#include <dlfcn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

extern char** environ;

struct HWND__ {
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    int x = 0; // outer position
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    bool alive = false;
};

namespace {

constexpr int kCaptionHeight = 19;
constexpr int kDlgFrame = 3;

std::recursive_mutex g_mutex;
std::map<std::string, WNDCLASSEXA> g_classes;
std::vector<std::unique_ptr<HWND__>> g_windows;
std::deque<MSG> g_queue;
bool g_quitPosted = false;
int g_quitCode = 0;
int g_listener = 0;
bool g_useOpenGl = true;
int g_cursorCount = 0;
bool g_videoHeld = false;
qplat::SaveFileDialogProvider g_dialog;
std::atomic<qplat::DefaultMessageHook> g_defaultHook{nullptr};

HWND Find(HWND w)
{
    for (auto& p : g_windows)
        if (p.get() == w && p->alive)
            return w;
    return nullptr;
}

HWND FindBySdlId(Uint32 id)
{
    for (auto& p : g_windows)
        if (p->alive && p->sdlId == id)
            return p.get();
    return nullptr;
}

HWND FirstWindow()
{
    for (auto& p : g_windows)
        if (p->alive)
            return p.get();
    return nullptr;
}

// Windows end with the process; SDL's video driver is shut down then, so
// that its own allocations are returned.
void ShutDownVideo()
{
    std::lock_guard lock(g_mutex);
    for (auto& w : g_windows) {
        if (w->alive && w->sdl != nullptr)
            SDL_DestroyWindow(w->sdl);
        w->alive = false;
        w->sdl = nullptr;
    }
    if (g_videoHeld) {
        g_videoHeld = false;
        qplat::ReleaseSdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
}

bool EnsureVideo()
{
    std::lock_guard lock(g_mutex);
    if (!g_videoHeld) {
        // SDL unloads the GL library when video shuts down; Mesa's own
        // allocations would then look leaked. Keep it mapped for the process.
        for (const char* lib : {"libEGL.so.1", "libGLX.so.0", "libglapi.so.0", "libgbm.so.1",
                                "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            (void)::dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        g_videoHeld = qplat::AcquireSdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        static bool registered = false;
        if (g_videoHeld && !registered) {
            registered = true;
            std::atexit(ShutDownVideo);
        }
    }
    return g_videoHeld;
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

void Post(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    MSG msg{};
    msg.hwnd = w;
    msg.message = m;
    msg.wParam = wp;
    msg.lParam = lp;
    msg.time = timeGetTime();
    std::lock_guard lock(g_mutex);
    g_queue.push_back(msg);
}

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
        if (w == nullptr)
            w = FirstWindow();
        if (w == nullptr)
            break;
        const int vk = ToVirtualKey(e.key.keysym.sym);
        if (vk == 0)
            break;
        const bool down = e.type == SDL_KEYDOWN;
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
        // As on Windows: Alt combinations and F10 are system keys.
        const bool sys = alt || vk == VK_F10;
        // A repeat count of 1 and the scan code; the key flags are its high word.
        LPARAM lp = 1 | (static_cast<LPARAM>(e.key.keysym.scancode & 0xFF) << 16);
        if (alt)
            lp |= LPARAM(KF_ALTDOWN) << 16;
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

void EnsureListener()
{
    std::lock_guard lock(g_mutex);
    if (g_listener == 0)
        g_listener = qplat::AddSdlEventListener(OnSdlEvent);
}

bool Matches(const MSG& m, HWND w, UINT lo, UINT hi)
{
    if (w != nullptr && m.hwnd != w)
        return false;
    if (lo == 0 && hi == 0)
        return true;
    return m.message >= lo && m.message <= hi;
}

// The default dialog: a desktop's own file chooser, run without a shell.
bool RunProgram(const std::vector<std::string>& args, std::string& out, int& status)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return true;
}

bool InPath(const char* name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string p = path;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string file = p.substr(start, end - start) + "/" + name;
        if (::access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool DesktopDialog(const qplat::SaveFileRequest& r, std::string& chosen)
{
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        return false;
    std::vector<std::string> args;
    if (InPath("zenity")) {
        args = {"zenity", "--file-selection", "--save", "--title=" + r.title};
        if (r.overwritePrompt)
            args.push_back("--confirm-overwrite");
        if (!r.initialName.empty())
            args.push_back("--filename=" + r.initialName);
        for (const auto& [desc, pattern] : r.filters)
            args.push_back("--file-filter=" + desc + " | " + pattern);
    } else if (InPath("kdialog")) {
        std::string filter;
        for (const auto& [desc, pattern] : r.filters)
            filter += (filter.empty() ? "" : "\n") + pattern + "|" + desc;
        args = {"kdialog", "--title", r.title, "--getsavefilename",
                r.initialName.empty() ? std::string(".") : r.initialName, filter};
    } else {
        return false;
    }
    std::string out;
    int status = -1;
    if (!RunProgram(args, out, status) || status != 0)
        return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out.empty())
        return false;
    chosen = out;
    return true;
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
    g_classes[wc->lpszClassName] = *wc;
    return static_cast<ATOM>(g_classes.size());
}

HICON LoadIconA(HINSTANCE, LPCSTR)
{
    // The window shows the desktop's default icon.
    return nullptr;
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
    {
        std::lock_guard lock(g_mutex);
        auto it = g_classes.find(className);
        if (it == g_classes.end())
            return nullptr;
        proc = it->second.lpfnWndProc;
    }
    if (!EnsureVideo())
        return nullptr;
    EnsureListener();

    int dx = 0, dy = 0;
    FrameOf(style, dx, dy);
    const int cw = width == CW_USEDEFAULT ? 640 : std::max(1, width - dx);
    const int ch = height == CW_USEDEFAULT ? 480 : std::max(1, height - dy);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (g_useOpenGl)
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
        g_windows.push_back(std::move(w));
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
    if ((flags & SWP_NOSIZE) == 0) {
        window->clientWidth = std::max(1, cx - dx);
        window->clientHeight = std::max(1, cy - dy);
        SDL_SetWindowSize(window->sdl, window->clientWidth, window->clientHeight);
    }
    if ((flags & SWP_NOMOVE) == 0) {
        window->x = x;
        window->y = y;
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
        SDL_DisplayMode mode{};
        if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
            return index == SM_CXSCREEN ? 1024 : 768;
        return index == SM_CXSCREEN ? mode.w : mode.h;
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
    g_cursorCount += show ? 1 : -1;
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) != 0)
        SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_cursorCount;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (msg == nullptr)
        return FALSE;
    qplat::PumpSdlEvents();
    qplat::ShowPendingMessageBoxes();
    std::lock_guard lock(g_mutex);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax))
            continue;
        *msg = *it;
        if ((removeFlags & PM_REMOVE) != 0)
            g_queue.erase(it);
        return TRUE;
    }
    // The quit request comes after every posted message.
    if (g_quitPosted && ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(g_quitCode);
        msg->time = timeGetTime();
        if ((removeFlags & PM_REMOVE) != 0)
            g_quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (msg == nullptr || msg->message != WM_KEYDOWN)
        return FALSE;
    // Text arrives as text input; the control characters come from here.
    switch (msg->wParam) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
        Post(msg->hwnd, WM_CHAR, msg->wParam, msg->lParam);
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr || msg->hwnd == nullptr)
        return 0;
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(g_mutex);
        if (Find(msg->hwnd) == nullptr)
            return 0;
        proc = msg->hwnd->proc;
    }
    return proc != nullptr ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard lock(g_mutex);
        if (window != nullptr && Find(window) == nullptr)
            return FALSE;
    }
    Post(window, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(g_mutex);
        if (Find(window) == nullptr)
            return 0;
        proc = window->proc;
    }
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode)
{
    std::lock_guard lock(g_mutex);
    g_quitPosted = true;
    g_quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_F4) && (HIWORD(static_cast<DWORD_PTR>(lParam)) & KF_ALTDOWN) != 0)
            SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The layer never starts a screen saver or a system menu.
        return 0;
    default: {
        const qplat::DefaultMessageHook hook = g_defaultHook.load();
        return hook != nullptr ? hook(window, message, wParam, lParam) : 0;
    }
    }
}

BOOL GetSaveFileNameA(OPENFILENAMEA* ofn)
{
    if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0)
        return FALSE;
    qplat::SaveFileRequest r;
    r.title = qplat::Cp932ToUtf8(ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "");
    r.initialName = qplat::MapPath(std::string_view(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)));
    if (ofn->lpstrFilter != nullptr) {
        // Pairs of NUL-terminated texts, ended by an empty one.
        const char* p = ofn->lpstrFilter;
        for (int guard = 0; *p != 0 && guard < 64; ++guard) {
            std::string desc = p;
            p += desc.size() + 1;
            if (*p == 0)
                break;
            std::string pattern = p;
            p += pattern.size() + 1;
            r.filters.emplace_back(qplat::Cp932ToUtf8(desc), qplat::Cp932ToUtf8(pattern));
        }
    }
    r.defaultExtension = ofn->lpstrDefExt != nullptr ? ofn->lpstrDefExt : "";
    r.overwritePrompt = (ofn->Flags & OFN_OVERWRITEPROMPT) != 0;

    qplat::SaveFileDialogProvider provider;
    {
        std::lock_guard lock(g_mutex);
        provider = g_dialog;
    }
    std::string chosen;
    const bool ok = provider ? provider(r, chosen) : DesktopDialog(r, chosen);
    if (!ok || chosen.empty())
        return FALSE;
    // The default extension is added to a name that has none.
    const std::size_t slash = chosen.find_last_of('/');
    const std::size_t dot = chosen.find_last_of('.');
    if (!r.defaultExtension.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
        chosen += "." + r.defaultExtension;
    const std::string engine = qplat::ToEnginePath(chosen);
    if (engine.size() + 1 > ofn->nMaxFile)
        return FALSE; // does not fit: refused rather than cut short
    std::memcpy(ofn->lpstrFile, engine.c_str(), engine.size() + 1);
    const std::size_t bs = engine.find_last_of('\\');
    ofn->nFileOffset = static_cast<WORD>(bs == std::string::npos ? 0 : bs + 1);
    const std::size_t edot = engine.find_last_of('.');
    ofn->nFileExtension = static_cast<WORD>(edot == std::string::npos || edot < ofn->nFileOffset ? 0 : edot + 1);
    return TRUE;
}

namespace qplat {

SDL_Window* GetSdlWindow(HWND window)
{
    std::lock_guard lock(g_mutex);
    return Find(window) != nullptr ? window->sdl : nullptr;
}

void SetWindowsUseOpenGL(bool on)
{
    std::lock_guard lock(g_mutex);
    g_useOpenGl = on;
}

int CursorDisplayCount()
{
    std::lock_guard lock(g_mutex);
    return g_cursorCount;
}

void SetSaveFileDialogProvider(SaveFileDialogProvider provider)
{
    std::lock_guard lock(g_mutex);
    g_dialog = std::move(provider);
}

void PostToSdlWindow(std::uint32_t sdlWindowId, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND w = nullptr;
    {
        std::lock_guard lock(g_mutex);
        w = sdlWindowId != 0 ? FindBySdlId(sdlWindowId) : nullptr;
        if (w == nullptr)
            w = FirstWindow();
    }
    if (w != nullptr)
        Post(w, message, wParam, lParam);
}

void SetDefaultMessageHook(DefaultMessageHook hook) { g_defaultHook.store(hook); }

int PendingMessageCount()
{
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_queue.size()) + (g_quitPosted ? 1 : 0);
}

void ClearMessageQueue()
{
    std::lock_guard lock(g_mutex);
    g_queue.clear();
    g_quitPosted = false;
    g_quitCode = 0;
}

} // namespace qplat
