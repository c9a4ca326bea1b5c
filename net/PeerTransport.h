// The direct connections of one online match. The host listens on its port
// and every guest connects to it: the host holds one peer per guest, a guest
// one peer, the host. The transport owns the listener and its accept
// thread, the peers with their connections and receive threads, and the
// keep-alive that drops a peer which stopped answering.
//
// Locks, outermost first: a connection's queue lock (held around each
// message callback), the game's lock, the transport lock, a connection's
// state lock, a peer's send lock. No thread waits for another thread, and
// no send waits for a reader, while it holds the transport lock: accepted
// callbacks run outside it, and channels are taken out under it and
// stopped after it was left.
#pragma once

#include "engine/core/List.h"
#include "net/NetPeer.h"
#include "net/PeerChannel.h"
#include "platform/win32/Sync.h"
#include "platform/winsock/NetworkEvent.h"
#include "platform/winsock/WinSock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

struct PeerTransportSettings {
    // Kept for the transport's lifetime; nothing reads them.
    std::string game;
    std::string version;
    std::string protocolVersion;
    std::uint32_t keepAlive = 1;
    std::uint32_t keepAliveIntervalMs = 10000;
    std::uint32_t keepAliveAccumulatorMs = 0; // frame time since the last ping
    void* context = nullptr;
    // How long a connect may take before it counts as failed.
    std::uint32_t connectTimeoutMs = 5000;
    // The local address to listen on and to connect from; any address when
    // 0 (network order).
    std::uint32_t localAddress = 0;
};

enum class PeerListenerState : std::uint32_t {
    NotRunning = 0, // made, or the accept thread ended
    Running = 1,
    StopAsked = 2,
};

class CPeerTransport;

struct PeerListener {
    PeerListenerState runState = PeerListenerState::NotRunning; // under lock
    std::uint16_t port = 0;                                     // host order; 0 picks a free one
    std::uint32_t kind = PEER_KIND_STREAM;
    std::thread acceptThread;
    SOCKET socket = INVALID_SOCKET; // under lock
    WSAEVENT wakeEvent = WSA_INVALID_EVENT;
    sockaddr_in endpoint{};
    CRITICAL_SECTION lock;
    PeerAcceptedCallback onAccepted = nullptr;
    void* acceptedUser = nullptr;
    PeerMessageCallback onMessage = nullptr;
    void* messageUser = nullptr;
    PeerClosedCallback onClosed = nullptr;
    void* closedUser = nullptr;
    CPeerTransport* transport = nullptr;
};

class CPeerTransport {
public:
    CPeerTransport();
    ~CPeerTransport();
    CPeerTransport(const CPeerTransport&) = delete;
    CPeerTransport& operator=(const CPeerTransport&) = delete;

    // Once, right after construction; false without a context.
    bool Configure(void* context, const char* game, const char* version, const char* protocolVersion);
    // Where to listen and connect from (network order, 0 any), and how long
    // a connect may take. Before Listen and Connect.
    void SetLocalAddress(std::uint32_t addressNetworkOrder);
    void SetConnectTimeout(std::uint32_t ms);

    // The listener of a host; false when it cannot be made (or one exists).
    bool ConfigureListener(std::uint16_t port, PeerAcceptedCallback onAccepted, void* acceptedUser,
                           PeerMessageCallback onMessage, void* messageUser, PeerClosedCallback onClosed,
                           void* closedUser);
    // Opens the listening socket and starts the accept thread; true at once
    // when already listening.
    bool Listen();
    // Stops the accept thread and closes the listening socket. Never with a
    // lock held that the accepted callback takes.
    bool StopListen();
    // The port listened on (the one picked, for port 0); 0 when not
    // listening.
    std::uint16_t GetListenPort();

    // A guest's connection to a host by dotted text or host name. The
    // connect happens outside the transport lock and is bounded by the
    // connect time-out. False for no text, a failed lookup or connect.
    bool Connect(const char* host, std::uint16_t port, std::uint32_t kind, PeerMessageCallback onMessage,
                 void* messageUser, PeerClosedCallback onClosed, void* closedUser);
    bool ConnectAddress(const std::uint32_t* addressNetworkOrder, std::uint16_t port, std::uint32_t kind,
                        PeerMessageCallback onMessage, void* messageUser, PeerClosedCallback onClosed,
                        void* closedUser);

    // One message to every peer in list order; a peer whose send fails is
    // dropped, the others still get it. Always 1.
    int SendToAll(std::uint16_t command, std::uint16_t type, const void* body, std::size_t length,
                  std::uint32_t kind = PEER_KIND_STREAM);
    // The same, for code inside a peer callback. The transport lock is
    // re-entrant and never held while waiting, so this takes it too: the
    // walk never meets a peer being freed.
    int SendToAllUnlocked(std::uint16_t command, std::uint16_t type, const void* body, std::size_t length,
                          std::uint32_t kind = PEER_KIND_STREAM);
    int SendHeaderToAll(std::uint16_t command, std::uint16_t type, std::uint32_t kind = PEER_KIND_STREAM);

    // Once per frame on the main thread: sends what waits in the peers'
    // queues, frees peers whose connections ended, and runs the keep-alive
    // on the frame time.
    int Poll();

    // Stops the listener, then stops and frees every peer. The transport
    // stays configured. Never with a lock held that a callback takes.
    void CloseAll();
    void Teardown();

    // Under the transport lock (or with no other thread running): the peers.
    CPeerList* GetPeerList() { return &m_peers; }
    CRITICAL_SECTION& TransportLock() { return m_lock; }
    std::size_t PeerCount();
    const PeerTransportSettings* GetSettings() const { return m_configured ? &m_settings : nullptr; }

private:
    friend void PeerAcceptThread(PeerListener* listener);
    friend void ResetPeerConnections(CPeerTransport& transport);

    // Under the transport lock: the peer of that text, made and added when
    // there is none (null when it cannot be made).
    CNetPeer* FindOrAddPeer(const char* address);
    void Admit(PeerListener& listener, SOCKET s, const char* address);
    void CloseAllPeers(bool reset);
    void FreeListener();
    CNetPeer* PeerAt(std::uint32_t index) { return static_cast<CNetPeer*>(m_peers.GetAt(index)); }

    PeerTransportSettings m_settings;
    bool m_configured = false;
    PeerListener* m_listener = nullptr;
    CRITICAL_SECTION m_lock;
    bool m_lockMade = false;
    CPeerList m_peers;
};

// The listener's accept thread.
void PeerAcceptThread(PeerListener* listener);
