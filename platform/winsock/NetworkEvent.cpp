/*
 * Builds Winsock-style events from an eventfd for manual wake-ups and one watched socket with its
 * selected conditions. WSAEventSelect stores the selection in the event, a wait turns each event
 * into two poll entries, and WSAEnumNetworkEvents then asks the socket itself what is ready and
 * clears the wake-up. Socket readiness is not recorded between calls, so a condition that still
 * holds wakes the next wait again.
 */
#include "platform/winsock/NetworkEvent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>

struct WsaEventObject {
    // Set at creation and unchanged until close, so it is used without the mutex.
    int wakeFd = -1;
    std::mutex mutex; // guards the selection below
    SOCKET socket = INVALID_SOCKET;
    long selected = 0;
};

namespace {

short PollEventsFor(long selected)
{
    short events = 0;
    if ((selected & (FD_READ | FD_ACCEPT)) != 0)
        events |= POLLIN;
    if ((selected & FD_WRITE) != 0)
        events |= POLLOUT;
    // Hang-ups and errors need no bit here, as poll reports them unasked.
    if ((selected & FD_CLOSE) != 0)
        events |= POLLRDHUP;
    return events;
}

// Reading an eventfd returns its count and sets it to zero, so one read clears three sets. The
// next read then fails with EAGAIN and ends the loop, which relies on the descriptor being
// non-blocking.
void Drain(int fd)
{
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) == sizeof count)
        ;
}

} // namespace

WSAEVENT WSACreateEvent()
{
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return WSA_INVALID_EVENT;
    auto* event = new WsaEventObject;
    event->wakeFd = fd;
    return event;
}

// No thread may still be waiting on the event or setting it, as the object is deleted. The watched
// socket stays open.
BOOL WSACloseEvent(WSAEVENT event)
{
    if (event == WSA_INVALID_EVENT) {
        errno = EINVAL;
        return FALSE;
    }
    ::close(event->wakeFd);
    delete event;
    return TRUE;
}

BOOL WSASetEvent(WSAEVENT event)
{
    if (event == WSA_INVALID_EVENT) {
        errno = EINVAL;
        return FALSE;
    }
    const std::uint64_t one = 1;
    // EAGAIN means the counter is full: the event is set either way.
    return ::write(event->wakeFd, &one, sizeof one) == sizeof one || errno == EAGAIN ? TRUE : FALSE;
}

BOOL WSAResetEvent(WSAEVENT event)
{
    if (event == WSA_INVALID_EVENT) {
        errno = EINVAL;
        return FALSE;
    }
    Drain(event->wakeFd);
    return TRUE;
}

// Replaces the event's earlier selection. The socket is left non-blocking even when networkEvents
// is 0.
int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents)
{
    if (event == WSA_INVALID_EVENT || s < 0) {
        errno = s < 0 ? ENOTSOCK : EINVAL;
        return SOCKET_ERROR;
    }
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0))
        return SOCKET_ERROR;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->socket = networkEvents != 0 ? s : INVALID_SOCKET;
    event->selected = networkEvents;
    return 0;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs, BOOL)
{
    if (count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || events == nullptr || waitAll != FALSE) {
        errno = EINVAL;
        return WSA_WAIT_FAILED;
    }
    // Two slots per event: its wake descriptor, then its socket (or -1, which
    // poll skips).
    pollfd fds[2 * WSA_MAXIMUM_WAIT_EVENTS];
    for (DWORD i = 0; i < count; ++i) {
        if (events[i] == WSA_INVALID_EVENT) {
            errno = EINVAL;
            return WSA_WAIT_FAILED;
        }
        // The selection is copied once, before the wait, so a later WSAEventSelect does not change
        // a wait already running.
        std::lock_guard<std::mutex> lock(events[i]->mutex);
        fds[2 * i] = {events[i]->wakeFd, POLLIN, 0};
        fds[2 * i + 1] = {events[i]->socket, PollEventsFor(events[i]->selected), 0};
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs != WSA_INFINITE) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int r = ::poll(fds, 2 * count, wait);
        // After a signal the poll starts again with the time left, not the full timeout.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return WSA_WAIT_FAILED;
        if (r == 0)
            return WSA_WAIT_TIMEOUT;
        // The event is not reset here, so one that stays ready keeps hiding those at higher
        // indexes until it is dealt with.
        for (DWORD i = 0; i < count; ++i)
            if (fds[2 * i].revents != 0 || fds[2 * i + 1].revents != 0)
                return WSA_WAIT_EVENT_0 + i;
        return WSA_WAIT_TIMEOUT;
    }
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS networkEvents)
{
    if (networkEvents == nullptr || s < 0) {
        errno = s < 0 ? ENOTSOCK : EINVAL;
        return SOCKET_ERROR;
    }
    *networkEvents = {};
    long selected = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;
    if (event != WSA_INVALID_EVENT) {
        // Cleared before the socket is polled, so a WSASetEvent that comes during the check stays
        // pending for the next wait.
        Drain(event->wakeFd);
        std::lock_guard<std::mutex> lock(event->mutex);
        // The stored selection counts if the event watches this very socket; otherwise all four
        // conditions are looked for.
        if (event->socket == s)
            selected = event->selected;
    }
    pollfd p{s, static_cast<short>(PollEventsFor(selected) | POLLRDHUP), 0};
    int r;
    do
        r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return SOCKET_ERROR;
    if ((p.revents & POLLNVAL) != 0) {
        errno = ENOTSOCK;
        return SOCKET_ERROR;
    }
    const bool closed = (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    if ((p.revents & POLLIN) != 0) {
        // A listener's readiness is a connection to accept, not data.
        networkEvents->lNetworkEvents |= selected & (FD_READ | FD_ACCEPT);
    }
    if ((p.revents & POLLOUT) != 0)
        networkEvents->lNetworkEvents |= selected & FD_WRITE;
    // When the far end closes with data unread, both bits come in one call, FD_READ 1 and FD_CLOSE
    // 32 giving 33, so the caller has to read the rest before closing if it wants that data.
    if (closed && (selected & FD_CLOSE) != 0) {
        networkEvents->lNetworkEvents |= FD_CLOSE;
        networkEvents->iErrorCode[FD_CLOSE_BIT] = (p.revents & POLLERR) != 0 ? WSAECONNRESET : 0;
    }
    return 0;
}
