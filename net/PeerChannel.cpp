/*
 * Runs one stream connection from creation to destruction. The receive thread waits on a socket
 * event, reads bytes, cuts them into messages under the queue lock, then answers pings itself and
 * passes other commands to the callback. Other threads end it by marking the socket unused under
 * the state lock and waking that thread, and the owner is told after the lock is released. The
 * descriptor is closed only after the join, so the receive thread can keep using its own copy of
 * it. Where both locks are held, the queue lock is taken first.
 */
#include "net/PeerChannel.h"

#include "net/PeerMessage.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

namespace {

constexpr std::size_t kSendPiece = 1400;
constexpr int kSendTries = 300;
// Upper bound on one wait, so the loop rechecks the channel's state about once a second even when
// no event arrives.
constexpr DWORD kReceiveWaitMs = 1000;
// Failed waits and failed reads share one counter, and the 200th ends the loop. Only a read of at
// least a full header resets it.
constexpr int kReadErrors = 200;
constexpr int kReceiveBuffer = 4096;

// A snapshot only: the lock is released on return, so the socket may be shut down before the
// caller acts on the answer.
bool SocketOpen(PeerChannel* channel)
{
    qplat::CriticalSectionLock lock(channel->stateLock);
    return channel->socket != INVALID_SOCKET;
}

// Marks the socket unused and shuts it down; true when this call did it.
bool ShutdownLocked(PeerChannel* channel)
{
    if (channel->socket == INVALID_SOCKET)
        return false;
    ::shutdown(channel->socket, SD_BOTH);
    channel->socket = INVALID_SOCKET;
    // The event exists only while the receive thread is in its loop. Before that, the thread finds
    // the socket already invalid and never enters the loop.
    if (channel->wakeEvent != WSA_INVALID_EVENT)
        WSASetEvent(channel->wakeEvent);
    return true;
}

// Reads what the socket holds and hands it on. With a close pending, reads
// on until the far end's last byte (recv gives 0), so messages sent just
// before the close are still delivered. False leaves the receive loop.
bool ReadAvailable(PeerChannel* channel, SOCKET s, std::uint8_t* buffer, bool closing, int& readErrors)
{
    char* const bytes = reinterpret_cast<char*>(buffer);
    for (;;) {
        int got = recv(s, bytes, kReceiveBuffer, 0);
        if (got == 0)
            return false;
        // An empty non-blocking socket also lands here. While closing, that ends the drain;
        // otherwise it costs one count and the loop goes on.
        if (got < 0)
            return !closing && ++readErrors < kReadErrors;
        // A fragment shorter than the header gets one immediate second read, appended behind it:
        // after 3 bytes, up to 4093 more. Failure of that read is ignored, since the fragment
        // alone can still be queued.
        if (got < static_cast<int>(kPeerHeaderSize)) {
            const int more = recv(s, bytes + got, kReceiveBuffer - got, 0);
            if (more > 0)
                got += more;
        } else {
            readErrors = 0;
        }
        {
            qplat::CriticalSectionLock lock(channel->queueLock);
            if (!Reassemble(channel, buffer, static_cast<std::size_t>(got)) || !DispatchQueued(channel))
                return false;
        }
        // One read is enough here, because Winsock signals FD_READ again after a recv that leaves
        // data behind. FD_CLOSE is not repeated, so a closing socket has to be drained in this
        // call.
        if (!closing)
            return true;
    }
}

} // namespace

PeerChannel::PeerChannel(SOCKET s, PeerChannelOwner* peer)
    : socket(s), ownedSocket(s), cutter(kPeerHeaderSize, PeerHeaderBodyLength, nullptr, kMaxPeerBodyLength),
      owner(peer)
{
    InitializeCriticalSection(&queueLock);
    InitializeCriticalSection(&stateLock);
}

PeerChannel::~PeerChannel()
{
    DeleteCriticalSection(&queueLock);
    DeleteCriticalSection(&stateLock);
}

// Blocks the calling thread until everything is handed to the socket or the tries run out. A
// length of 3000 goes out as 1400, 1400 and 200 bytes if each send takes its whole piece; a
// partial send just moves the offset.
bool SendAllBytes(const void* bytes, std::size_t length, SOCKET socket)
{
    if (socket == INVALID_SOCKET)
        return true;
    const char* const data = static_cast<const char*>(bytes);
    std::size_t sent = 0;
    int failed = 0;
    while (sent < length) {
        const int piece = static_cast<int>(std::min(kSendPiece, length - sent));
        const int r = send(socket, data + sent, piece, 0);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            // Progress restarts the count, so the limit applies to a stalled connection and not to
            // a long message.
            failed = 0;
            continue;
        }
        // A full buffer is worth waiting for; a reset or closed connection
        // will never take the bytes.
        if (r < 0 && qplat::IsHardSocketError(WSAGetLastError()))
            return false;
        ++failed;
        // Tested before the sleep, so a complete stall sleeps 99 times, after tries 3 to 297, and
        // fails on try 300.
        if (failed >= kSendTries)
            return false;
        if (failed % 3 == 0)
            Sleep(1);
    }
    return true;
}

bool CreatePeerChannel(PeerChannel** slot, SOCKET socket, PeerMessageCallback onMessage,
                       PeerChannelThreadRoutine routine, void* messageUser, PeerClosedCallback onClosed,
                       void* closedUser, PeerChannelOwner* owner)
{
    if (slot == nullptr || owner == nullptr)
        return false;
    auto* channel = new (std::nothrow) PeerChannel(socket, owner);
    if (channel == nullptr)
        return false;
    // The callbacks are set before the thread starts, because it may use them at once. It may also
    // run before the slot is filled.
    channel->onMessage = onMessage;
    channel->messageUser = messageUser;
    channel->onClosed = onClosed;
    channel->closedUser = closedUser;
    if (routine != nullptr && !StartPeerChannel(channel, routine)) {
        channel->ownedSocket = INVALID_SOCKET; // stays the caller's
        delete channel;
        return false;
    }
    *slot = channel;
    return true;
}

void ShutdownPeerChannelSocket(PeerChannel* channel)
{
    if (channel == nullptr)
        return;
    bool marked;
    {
        qplat::CriticalSectionLock lock(channel->stateLock);
        marked = ShutdownLocked(channel);
    }
    // Called after the state lock is released, as the owner takes its own lock here. Only the call
    // that actually marked the socket reports it, so the owner hears of it once per channel.
    if (marked)
        channel->owner->ChannelSocketClosed(channel);
}

namespace {

// Stops and frees the channel. An orderly stop shuts the socket down (the
// far end sees its last bytes, then a close); a reset leaves the socket as
// it is, wakes the thread by its event and closes with SO_LINGER 0.
void StopPeerChannel(PeerChannel* channel, bool reset)
{
    if (channel == nullptr)
        return;
    if (channel->receiveThread.joinable() && channel->receiveThread.get_id() == std::this_thread::get_id()) {
        // Joining itself would hang, and freeing would pull the channel from
        // under the running thread.
        std::fprintf(stderr, "DestroyPeerChannel called on the channel's own receive thread\n");
        std::abort();
    }
    bool marked;
    {
        qplat::CriticalSectionLock lock(channel->stateLock);
        // Set before the wake-up, so the thread finds the request at its next check. A thread that
        // has not begun yet keeps this state, since it only replaces Created.
        channel->state = PeerChannelState::StopAsked;
        if (reset) {
            // No shutdown here: it would send an orderly close ahead of the reset.
            marked = channel->socket != INVALID_SOCKET;
            channel->socket = INVALID_SOCKET;
            if (channel->wakeEvent != WSA_INVALID_EVENT)
                WSASetEvent(channel->wakeEvent);
        } else {
            marked = ShutdownLocked(channel);
        }
    }
    if (marked)
        channel->owner->ChannelSocketClosed(channel);
    // The thread may be inside a message or closed callback, so the caller must hold no lock that
    // those callbacks take.
    if (channel->receiveThread.joinable())
        channel->receiveThread.join();
    if (channel->ownedSocket != INVALID_SOCKET) {
        if (reset) {
            const linger abortive{1, 0};
            setsockopt(channel->ownedSocket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        closesocket(channel->ownedSocket);
    }
    delete channel;
}

} // namespace

void DestroyPeerChannel(PeerChannel* channel)
{
    StopPeerChannel(channel, false);
}

void AbortPeerChannel(PeerChannel* channel)
{
    StopPeerChannel(channel, true);
}

bool StartPeerChannel(PeerChannel* channel, PeerChannelThreadRoutine routine)
{
    // A finished thread stays joinable until it is joined, so a channel cannot be started a second
    // time.
    if (channel == nullptr || routine == nullptr || channel->receiveThread.joinable())
        return false;
    try {
        channel->receiveThread = std::thread(routine, channel);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// A channel whose thread was never started is still Created and therefore does not count as ended.
bool PeerChannelEnded(PeerChannel* channel)
{
    if (channel == nullptr)
        return false;
    qplat::CriticalSectionLock lock(channel->stateLock);
    return channel->state == PeerChannelState::Ended;
}

void PeerChannelReceiveThread(PeerChannel* channel)
{
    WSAEVENT event = WSACreateEvent();
    SOCKET s;
    bool ready;
    {
        qplat::CriticalSectionLock lock(channel->stateLock);
        s = channel->socket;
        // Selecting and publishing the event happen under one lock, so a stop comes either before,
        // leaving the socket invalid, or after, with an event to set.
        ready = event != WSA_INVALID_EVENT && s != INVALID_SOCKET && WSAEventSelect(s, event, FD_READ | FD_CLOSE) == 0;
        if (ready)
            channel->wakeEvent = event;
        if (channel->state == PeerChannelState::Created)
            channel->state = PeerChannelState::Running;
    }
    // s stays a valid descriptor until this thread has been joined, even
    // after the channel's socket is marked closed.
    std::uint8_t buffer[kReceiveBuffer];
    int readErrors = 0;
    while (ready) {
        {
            qplat::CriticalSectionLock lock(channel->stateLock);
            if (channel->state == PeerChannelState::StopAsked || channel->socket == INVALID_SOCKET)
                break;
        }
        const DWORD w = WSAWaitForMultipleEvents(1, &event, FALSE, kReceiveWaitMs, FALSE);
        if (w == WSA_WAIT_TIMEOUT)
            continue;
        WSANETWORKEVENTS events{};
        // Enumerating also resets the event, without which the next wait would return immediately.
        if (w == WSA_WAIT_FAILED || WSAEnumNetworkEvents(s, event, &events) != 0) {
            if (++readErrors >= kReadErrors)
                break;
            Sleep(1);
            continue;
        }
        if ((events.lNetworkEvents & (FD_READ | FD_CLOSE)) == 0)
            continue; // woken to stop, or nothing selected happened
        if (!ReadAvailable(channel, s, buffer, (events.lNetworkEvents & FD_CLOSE) != 0, readErrors))
            break;
    }
    {
        qplat::CriticalSectionLock lock(channel->stateLock);
        // Withdrawn under the lock before it is closed, so no stopping thread can set a closed
        // handle.
        channel->wakeEvent = WSA_INVALID_EVENT;
    }
    if (event != WSA_INVALID_EVENT)
        WSACloseEvent(event);
    if (channel->onClosed != nullptr)
        channel->onClosed(channel->closedUser, channel->owner);
    qplat::CriticalSectionLock lock(channel->stateLock);
    // Set after the closed callback has returned, so whoever sees Ended knows that callback is
    // over.
    channel->state = PeerChannelState::Ended;
}

bool Reassemble(PeerChannel* channel, const std::uint8_t* bytes, std::size_t count)
{
    return channel->cutter.Feed(channel->received, bytes, count);
}

// Runs with the queue lock held, callbacks included. A zero from the callback stops at once and
// leaves later messages queued.
bool DispatchQueued(PeerChannel* channel)
{
    while (std::unique_ptr<ByteQueueNode> message = channel->received.TakeCompleteHead()) {
        const PeerMessageHeader header = DecodePeerHeader(message->buffer.get());
        // Commands are handed on as signed 16-bit values: 0xFFFF arrives as -1.
        const int command = static_cast<std::int16_t>(header.command);
        if (command == PEER_PING) {
            if (SocketOpen(channel))
                channel->owner->SendHeader(PEER_PONG, 1);
        } else if (command == PEER_PONG) {
            // Clears the mark left by the last keep-alive sweep; if it were still set at the next
            // one, the connection would be shut down.
            if (SocketOpen(channel))
                channel->owner->missedPing.store(0, std::memory_order_release);
        } else if (channel->onMessage != nullptr &&
                   channel->onMessage(channel->messageUser, channel->owner, message->buffer.get() + kPeerHeaderSize,
                                      command, static_cast<int>(message->total - kPeerHeaderSize)) == 0) {
            return false;
        }
    }
    return true;
}
