// The message queue: posting, peeking, translating and dispatching
// messages, the quit request, and the default window procedure.
#include "platform/win32/Window.h"
#include "platform/win32/WindowInternal.h"

#include "platform/win32/MessageBox.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Time.h"

#include <atomic>
#include <mutex>

namespace qplat::window_detail {

// Takes g_mutex itself, so callers must have let go of it first; that is why the functions below
// look windows up in a closed scope before posting.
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

} // namespace qplat::window_detail

using namespace qplat::window_detail;

namespace {

// Both are guarded by g_mutex. The quit request is a flag rather than a queue entry, so several
// PostQuitMessage calls give one WM_QUIT carrying the latest code.
bool s_quitPosted = false;
int s_quitCode = 0;
std::atomic<qplat::DefaultMessageHook> s_defaultHook{nullptr};

// A null window accepts messages for any window, and 0 to 0 means no range. Otherwise both ends
// count: lo = hi = 0x0100 lets through 0x0100 alone.
bool Matches(const MSG& m, HWND w, UINT lo, UINT hi)
{
    if (w != nullptr && m.hwnd != w)
        return false;
    if (lo == 0 && hi == 0)
        return true;
    return m.message >= lo && m.message <= hi;
}

} // namespace

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (msg == nullptr)
        return FALSE;
    // Both calls come before the lock, because SDL listeners may post messages and Post takes
    // g_mutex.
    qplat::PumpSdlEvents();
    qplat::ShowPendingMessageBoxes();
    std::lock_guard lock(g_mutex);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax))
            continue;
        *msg = *it;
        // Without PM_REMOVE the message stays queued, and the next matching peek finds it again.
        if ((removeFlags & PM_REMOVE) != 0)
            g_queue.erase(it);
        return TRUE;
    }
    // The quit request comes after every posted message.
    if (s_quitPosted && ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(s_quitCode);
        msg->time = timeGetTime();
        if ((removeFlags & PM_REMOVE) != 0)
            s_quitPosted = false;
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
        // On these four keys the virtual-key code equals the control character (VK_RETURN is 13,
        // as is carriage return), so wParam passes unchanged. The WM_CHAR joins the end of the
        // queue, behind messages already waiting.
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
        // Find runs before hwnd is dereferenced, since the window may have been destroyed while
        // its message waited. The lock ends before the procedure is called, because that procedure
        // may post or send messages itself.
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

// Bypasses the queue: the procedure runs at once on the calling thread, and its result is
// returned.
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
    s_quitPosted = true;
    s_quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // The key flags sit in the high word of lParam: 0x20000000 gives 0x2000, the Alt bit.
        // WM_CLOSE goes through the window's own procedure, so the program can handle it before
        // the default destroys the window.
        if (wParam == static_cast<WPARAM>(VK_F4) && (HIWORD(static_cast<DWORD_PTR>(lParam)) & KF_ALTDOWN) != 0)
            SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The layer never starts a screen saver or a system menu.
        return 0;
    default: {
        const qplat::DefaultMessageHook hook = s_defaultHook.load();
        return hook != nullptr ? hook(window, message, wParam, lParam) : 0;
    }
    }
}

namespace qplat {

// An id of 0, or one that matches no window, falls back to the first window. With no window at all
// the message is dropped.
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

void SetDefaultMessageHook(DefaultMessageHook hook) { s_defaultHook.store(hook); }

// A pending quit counts as one message: three queued messages plus a quit give 4.
int PendingMessageCount()
{
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_queue.size()) + (s_quitPosted ? 1 : 0);
}

void ClearMessageQueue()
{
    std::lock_guard lock(g_mutex);
    g_queue.clear();
    s_quitPosted = false;
    s_quitCode = 0;
}

} // namespace qplat
