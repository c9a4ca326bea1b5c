/*
 * Counts each MessageBoxA call, writes it to stderr, then gives it to the sink if one is set, or
 * else to a window. The main thread shows its box at once; another thread's box is queued until
 * the main thread calls ShowPendingMessageBoxes, and its caller gets IDOK immediately. Once a quit
 * is seen, s_quitAsked stays set and boxes that would have been shown are answered as closed.
 * s_mutex guards the sink, the presenter and the queue.
 */
#include "platform/win32/MessageBox.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Sync.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

std::mutex s_mutex;
qplat::MessageBoxSink s_sink;
std::deque<qplat::MessageBoxRecord> s_pending;
qplat::MessageBoxPresenter s_presenter = nullptr;
std::atomic<std::uint32_t> s_asked{0};
std::atomic<bool> s_quitAsked{false};

// What ends the program while a box is up: SDL's quit (SIGTERM, SIGINT, the
// last window closed) or the close box of one of its windows.
bool AsksToEnd(const SDL_Event& e)
{
    return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

bool CanShow()
{
    // The variable's presence is enough, even with an empty value.
    if (std::getenv("QUORVANE_NO_MESSAGE_BOX") != nullptr)
        return false;
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0;
}

int Show(const qplat::MessageBoxRecord& r)
{
    // The program is ending: stderr has the box already.
    if (qplat::QuitAskedUnderBox())
        return qplat::ClosedBoxAnswer(r.type);
    // Copied out so the call runs unlocked: a presenter that came back into this code would
    // deadlock on s_mutex, which is not recursive. The sink is handled the same way.
    qplat::MessageBoxPresenter presenter;
    {
        std::lock_guard lock(s_mutex);
        presenter = s_presenter;
    }
    if (presenter != nullptr)
        return presenter(r);
    // Win32 icon values share bits, so the masked field is compared whole.
    const UINT icon = r.type & MB_ICONMASK;
    const Uint32 flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                         : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
    // This box has a single button, so without a presenter even a yes/no question returns IDOK.
    SDL_ShowSimpleMessageBox(flags, r.caption.c_str(), r.text.c_str(), nullptr);
    return IDOK;
}

} // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    qplat::MessageBoxRecord r;
    r.text = qplat::Cp932ToUtf8(text != nullptr ? text : "");
    r.caption = qplat::Cp932ToUtf8(caption != nullptr ? caption : "Error");
    r.type = type;
    s_asked.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), r.text.c_str());

    qplat::MessageBoxSink sink;
    {
        std::lock_guard lock(s_mutex);
        sink = s_sink;
    }
    if (sink)
        return sink(r);
    if (!CanShow())
        return IDOK;
    if (qplat::IsMainThread())
        return Show(r);
    if (s_quitAsked.load())
        return qplat::ClosedBoxAnswer(type);
    {
        // Windows would show it from this thread; we hand it to the main
        // thread's pump and go on, as an OK answer.
        std::lock_guard lock(s_mutex);
        s_pending.push_back(std::move(r));
    }
    return IDOK;
}

namespace qplat {

void SetMessageBoxSink(MessageBoxSink sink)
{
    std::lock_guard lock(s_mutex);
    s_sink = std::move(sink);
}

void ClearMessageBoxSink()
{
    std::lock_guard lock(s_mutex);
    s_sink = nullptr;
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    std::lock_guard lock(s_mutex);
    s_presenter = presenter;
}

MessageBoxPresenter GetMessageBoxPresenter()
{
    std::lock_guard lock(s_mutex);
    return s_presenter;
}

bool QuitAskedUnderBox()
{
    if (s_quitAsked.load())
        return true;
    // SDL's events are the main thread's to pump.
    if (!IsMainThread())
        return false;
    // The listener lives for this one pump and records a quit that arrives among the pumped
    // events.
    const int listener = AddSdlEventListener([](const SDL_Event& e) {
        if (AsksToEnd(e))
            s_quitAsked.store(true);
    });
    PumpSdlEvents();
    RemoveSdlEventListener(listener);
    return s_quitAsked.load();
}

int ClosedBoxAnswer(UINT type)
{
    // The mask drops the icon bits, so MB_YESNO with an error icon still answers IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

std::uint32_t MessageBoxesAskedFor() { return s_asked.load(std::memory_order_relaxed); }

void ShowPendingMessageBoxes()
{
    if (!IsMainThread())
        return;
    for (;;) {
        MessageBoxRecord r;
        {
            std::lock_guard lock(s_mutex);
            if (s_pending.empty())
                return;
            // Taken out under the lock and shown after it is released, so other threads can queue
            // more meanwhile; this loop shows those too, oldest first. The answer is dropped
            // because the asker has already moved on.
            r = std::move(s_pending.front());
            s_pending.pop_front();
        }
        Show(r);
    }
}

} // namespace qplat
