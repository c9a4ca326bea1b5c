// The message loop over Qt's event loop: Qt delivers the window system's
// events (and with them the dialog procedures' messages); posted messages
// and the quit request wait in a queue of this layer's own.
#include "platform/dialogs/Internal.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <deque>

namespace qdlg::detail {
namespace {

struct Queue {
    std::deque<MSG> posted;
    bool quit = false;
    int exitCode = 0;
};

Queue& TheQueue()
{
    static Queue q;
    return q;
}

bool Waiting()
{
    const Queue& q = TheQueue();
    return q.quit || !q.posted.empty();
}

} // namespace
} // namespace qdlg::detail

namespace qdlg {

using namespace detail;

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags)
{
    EnsureApplication();
    FreeDeadWidgets();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside a running event loop Qt leaves deferred deletes alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Queue& q = TheQueue();
    if (msg == nullptr)
        return FALSE;
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    if (!q.posted.empty()) {
        *msg = q.posted.front();
        if (remove)
            q.posted.pop_front();
        return TRUE;
    }
    if (q.quit) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(q.exitCode);
        if (remove)
            q.quit = false;
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr)
        return 0;
    Window* w = Find(msg->hwnd);
    return w != nullptr ? qdlg::SendMessageA(w->handle, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window != nullptr && Find(window) == nullptr)
        return FALSE;
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    TheQueue().posted.push_back(m);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    Queue& q = TheQueue();
    q.quit = true;
    q.exitCode = exitCode;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD)
{
    EnsureApplication();
    if (count != 0)
        return WAIT_FAILED; // only the windows can be waited for here
    if (Waiting())
        return WAIT_OBJECT_0;
    if (milliseconds == 0)
        return WAIT_TIMEOUT;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&timedOut] { timedOut = true; });
    if (milliseconds != INFINITE)
        timer.start(static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF)));
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        return WAIT_FAILED;
    // Whatever arrives is handled here already; the next PeekMessageA finds
    // what it posted. Events of the toolkit's own that post nothing (timers,
    // deferred deletes) are no reason to wake the caller before its time.
    while (!Waiting() && !timedOut)
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return Waiting() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

} // namespace qdlg
