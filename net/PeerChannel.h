// One connection to a peer: its socket, a receive thread that cuts the
// incoming stream into whole messages and hands them over one at a time, and
// the two locks that guard it. The transport that owns the channels comes
// later; a channel sees its peer only through PeerChannelOwner.
#pragma once

#include "net/ByteQueue.h"
#include "net/StreamCutter.h"
#include "platform/win32/Sync.h"
#include "platform/winsock/NetworkEvent.h"
#include "platform/winsock/WinSock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

struct PeerChannel;

// What a channel needs of the peer it belongs to.
class PeerChannelOwner {
public:
    // Set by the keep-alive sweep, cleared by an arriving PEER_PONG on the
    // receive thread, hence atomic.
    std::atomic<std::uint32_t> missedPing{0};

    // Sends a header-only message on the peer's stream socket; its failure
    // handling (closing that socket) is the peer's.
    virtual bool SendHeader(std::uint16_t command, std::uint16_t type) = 0;
    // The channel no longer uses the socket (shut down, to be closed when
    // the channel is destroyed): the peer's record of it becomes -1 too.
    // Called without any channel lock held.
    virtual void ChannelSocketClosed(PeerChannel* channel) = 0;

protected:
    ~PeerChannelOwner() = default;
};

// Nonzero accepts the new connection, 0 refuses it.
using PeerAcceptedCallback = int (*)(void* user, PeerChannelOwner* peer);
// One whole message; the body is valid during the call only. Nonzero goes on
// receiving, 0 ends the connection.
using PeerMessageCallback = int (*)(void* user, PeerChannelOwner* peer, const std::uint8_t* body, int command,
                                    int bodyLength);
// The connection's receive thread is ending.
using PeerClosedCallback = void (*)(void* user, PeerChannelOwner* peer);
using PeerChannelThreadRoutine = void (*)(PeerChannel* channel);

enum class PeerChannelState : std::uint32_t {
    Ended = 0,     // the receive thread has finished
    Running = 1,   // the receive thread has started
    StopAsked = 2, // DestroyPeerChannel is stopping it
    Created = 3,   // made; a datagram channel stays here
};

struct PeerChannel {
    PeerChannel(SOCKET s, PeerChannelOwner* peer);
    ~PeerChannel();
    PeerChannel(const PeerChannel&) = delete;
    PeerChannel& operator=(const PeerChannel&) = delete;

    PeerChannelState state = PeerChannelState::Created; // under stateLock
    std::thread receiveThread;
    // The socket in use, under stateLock; INVALID_SOCKET once shut down. The
    // descriptor itself stays open (ownedSocket) until the receive thread
    // has been joined, so its number cannot be reused under that thread.
    SOCKET socket;
    SOCKET ownedSocket;
    CRITICAL_SECTION queueLock; // reassembly and dispatch, every message callback
    CRITICAL_SECTION stateLock; // state, socket, wakeEvent
    ByteQueue received;
    StreamCutter cutter;
    PeerMessageCallback onMessage = nullptr;
    void* messageUser = nullptr;
    PeerClosedCallback onClosed = nullptr;
    void* closedUser = nullptr;
    PeerChannelOwner* owner;
    WSAEVENT wakeEvent = WSA_INVALID_EVENT; // the receive thread's, while it waits
};

// Sends the whole message in pieces of at most 1400 bytes. A full send
// buffer is retried (a 1 ms sleep after every third try, 300 tries in a row
// at most); a broken connection fails at once. INVALID_SOCKET (a peer whose
// socket was already closed) counts as sent.
bool SendAllBytes(const void* bytes, std::size_t length, SOCKET socket);

// Makes a channel on the socket (which it then owns and closes when it is
// destroyed) and stores it in the slot; starts the routine on it when one is
// given. False (the slot and the socket untouched) when it cannot be made.
bool CreatePeerChannel(PeerChannel** slot, SOCKET socket, PeerMessageCallback onMessage,
                       PeerChannelThreadRoutine routine, void* messageUser, PeerClosedCallback onClosed,
                       void* closedUser, PeerChannelOwner* owner);
// Stops the receive thread (shutting the socket down wakes it), joins it,
// then closes the socket and frees the channel. Null does nothing. Never
// from the channel's own receive thread. The caller clears the slot.
void DestroyPeerChannel(PeerChannel* channel);
// Starts the routine on a channel made without one (a connection waiting to
// be admitted). False when the thread cannot be started or one was already.
bool StartPeerChannel(PeerChannel* channel, PeerChannelThreadRoutine routine);
// As DestroyPeerChannel, but the connection is reset (SO_LINGER 0) instead
// of closed in order: what the far end sees when this process dies.
void AbortPeerChannel(PeerChannel* channel);
// True once the receive thread has finished.
bool PeerChannelEnded(PeerChannel* channel);
// Closing the channel's connection from another thread (keep-alive sweep,
// failed send): the socket is shut down, which wakes and ends the receive
// thread, and marked INVALID_SOCKET; DestroyPeerChannel closes it later.
void ShutdownPeerChannelSocket(PeerChannel* channel);

// The receive thread of a stream channel.
void PeerChannelReceiveThread(PeerChannel* channel);

// The receive path's two steps, on the receive thread under the queue lock:
// cut received bytes into messages, then hand over every whole one (PEER_PING
// answered, PEER_PONG noted, the rest to the message callback). False ends
// the connection.
bool Reassemble(PeerChannel* channel, const std::uint8_t* bytes, std::size_t count);
bool DispatchQueued(PeerChannel* channel);
