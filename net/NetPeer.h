// One remote machine of a match: its address text (its identity in the
// transport's peer list), its stream connection and what waits to be sent
// on it, and the game's pointer for it.
#pragma once

#include "engine/core/ResourceBase.h"
#include "net/PeerChannel.h"
#include "net/PeerSendQueue.h"
#include "platform/win32/Sync.h"
#include "platform/winsock/WinSock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// kind arguments: 1 the stream connection; 2 a datagram one (none is ever
// made); any other value counts as 1.
constexpr std::uint32_t PEER_KIND_STREAM = 1;
constexpr std::uint32_t PEER_KIND_DATAGRAM = 2;

class CNetPeer : public CResourceBase, public PeerChannelOwner {
public:
    // The address text becomes the peer's name, which the peer list
    // searches.
    explicit CNetPeer(const char* address);
    ~CNetPeer() override;
    CNetPeer(const CNetPeer&) = delete;
    CNetPeer& operator=(const CNetPeer&) = delete;

    // Destroys the channel (joining its receive thread), then the name.
    // Never with a lock held that a peer callback may take.
    int Release(int unused = 0) override;

    // The peer a channel callback was given.
    static CNetPeer* FromOwner(PeerChannelOwner* owner) { return static_cast<CNetPeer*>(owner); }

    const char* GetAddress() const { return GetName() != nullptr ? GetName() : ""; }
    bool NameEquals(const char* text) const;

    // How a new connection's receive thread starts: at once, or only after
    // the owner admitted it (StartReceiving).
    enum class Start { Now, AfterAdmission };
    // Under the transport lock. Makes the socket (non-blocking, owned from
    // here on) the peer's stream socket with a new channel. The channel it
    // replaces is handed back in `replaced`, for the caller to destroy once
    // it has left the lock. False (the socket still the caller's) when the
    // channel cannot be made or the kind is a datagram one.
    bool AttachSocket(SOCKET s, std::uint16_t port, std::uint32_t kind, PeerMessageCallback onMessage,
                      void* messageUser, PeerClosedCallback onClosed, void* closedUser, Start start,
                      PeerChannel** replaced);
    // Under the transport lock, once the owner decided on the connection
    // attached as `generation`. Admitted, its receive thread starts (true);
    // refused, or its thread cannot start, the channel is taken out into
    // `refused` for the caller to destroy outside the lock (false). When
    // that connection was replaced meanwhile, nothing changes (false).
    bool FinishAdmission(std::uint32_t generation, bool admitted, PeerChannel** refused);
    // Under the transport lock, after FinishAdmission and whatever the
    // refusal still does with the peer: from here on it may be freed.
    void EndAdmission()
    {
        if (m_admitting > 0)
            --m_admitting;
    }
    // Under the transport lock: takes the channel of that kind out of its
    // slot (null when none) for the caller to destroy outside the lock.
    PeerChannel* DetachChannel(std::uint32_t kind);
    // Detaches and destroys: never with the transport lock held.
    void CloseChannel(std::uint32_t kind);
    // Under the transport lock: no channel, or every channel's thread ended.
    // A connection still waiting to be admitted has not ended.
    bool AllChannelsEnded();
    // Under the transport lock: the current stream connection's number,
    // changed by every attach and detach.
    std::uint32_t StreamGeneration() const { return m_generation; }
    PeerChannel* StreamChannel() const { return m_stream; }
    // Under the transport lock: one keep-alive check. A peer that missed the
    // last ping has its connection shut down (true); else it is marked as
    // owing an answer to the next one.
    bool SweepKeepAlive();

    // One message (8-byte header, then the body). Never waits for the
    // reader: what the socket cannot take yet is queued. A broken
    // connection or a reader too far behind has the socket shut down (the
    // receive thread then ends and the closed callback runs) and gives
    // false; a peer whose socket is already shut down counts as sent.
    bool Send(std::uint16_t command, std::uint16_t type, const void* body, std::size_t length,
              std::uint32_t kind = PEER_KIND_STREAM);
    bool SendHeader(std::uint16_t command, std::uint16_t type, std::uint32_t kind);
    bool SendHeader(std::uint16_t command, std::uint16_t type) override;
    // A ready message, as built by the transport's send-to-all.
    bool SendRaw(const void* bytes, std::size_t length, std::uint32_t kind = PEER_KIND_STREAM);
    // Sends what waits in the queue; false when that dropped the peer.
    bool FlushSends();
    // Whether the stream socket is still in use (not shut down).
    bool Connected();
    std::size_t PendingSendBytes();

    void SetRacer(void* racer) { m_racer.store(racer, std::memory_order_release); }
    void* GetRacer() const { return m_racer.load(std::memory_order_acquire); }

private:
    void ChannelSocketClosed(PeerChannel* channel) override;
    // Under the send lock: the socket is shut down, marked unused and its
    // queue emptied.
    void DropLocked();

    CRITICAL_SECTION m_sendLock; // the innermost lock: stream socket and queue
    SOCKET m_streamSocket = INVALID_SOCKET;
    PeerSendQueue m_outgoing;
    // Under the transport lock.
    PeerChannel* m_stream = nullptr;
    std::uint32_t m_generation = 0;
    std::uint32_t m_admitting = 0; // connections whose admission is running
    std::atomic<void*> m_racer{nullptr};
};
