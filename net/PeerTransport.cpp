/*
 * Opens, admits, serves and ends the stream connections of a match. A host calls Configure,
 * ConfigureListener and Listen, after which the accept thread hands accepted IPv4 sockets to
 * Admit; a guest calls Configure and Connect. Both paths attach the socket to a peer found by its
 * address text in m_peers, the list that sends and Poll walk under m_lock. Poll is needed every
 * frame, as it flushes waiting bytes, frees ended peers and drives the pings. Shutdown ends the
 * listener before the peers, so that its thread cannot add a peer to a list already emptied.
 */
#include "net/PeerTransport.h"

#include "engine/core/FrameTimer.h"
#include "net/PeerMessage.h"
#include "net/PeerTransportTesting.h"
#include "platform/win32/Time.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

namespace {

constexpr DWORD kAcceptWaitMs = 1000;
// listen() clamps it to the system's largest backlog.
constexpr int kListenBacklog = 0x7fffffff;

} // namespace

CPeerTransport::CPeerTransport()
{
    InitializeCriticalSection(&m_lock);
}

CPeerTransport::~CPeerTransport()
{
    // Must come before the lock is deleted, because closing the peers still takes it.
    Teardown();
    DeleteCriticalSection(&m_lock);
}

bool CPeerTransport::Configure(void* context, const char* game, const char* version, const char* protocolVersion)
{
    if (context == nullptr)
        return false;
    // Everything goes back to its default first, so an address or time-out set before this call is
    // lost.
    m_settings = PeerTransportSettings{};
    m_settings.game = game != nullptr ? game : "";
    m_settings.version = version != nullptr ? version : "";
    m_settings.protocolVersion = protocolVersion != nullptr ? protocolVersion : "";
    m_settings.context = context;
    m_configured = true;
    return true;
}

void CPeerTransport::SetLocalAddress(std::uint32_t addressNetworkOrder)
{
    m_settings.localAddress = addressNetworkOrder;
}

void CPeerTransport::SetConnectTimeout(std::uint32_t ms)
{
    m_settings.connectTimeoutMs = ms;
}

bool CPeerTransport::ConfigureListener(std::uint16_t port, PeerAcceptedCallback onAccepted, void* acceptedUser,
                                       PeerMessageCallback onMessage, void* messageUser, PeerClosedCallback onClosed,
                                       void* closedUser)
{
    // A second listener would orphan the first one's thread.
    if (!m_configured || m_listener != nullptr)
        return false;
    auto* listener = new (std::nothrow) PeerListener;
    if (listener == nullptr)
        return false;
    InitializeCriticalSection(&listener->lock);
    listener->port = port;
    // The local address is copied here, so SetLocalAddress has to come before this call to affect
    // the listener; a later change reaches only Connect.
    listener->endpoint = qplat::MakeIpv4Address(m_settings.localAddress, port);
    listener->onAccepted = onAccepted;
    listener->acceptedUser = acceptedUser;
    listener->onMessage = onMessage;
    listener->messageUser = messageUser;
    listener->onClosed = onClosed;
    listener->closedUser = closedUser;
    listener->transport = this;
    m_listener = listener;
    return true;
}

bool CPeerTransport::Listen()
{
    PeerListener* const listener = m_listener;
    if (listener == nullptr)
        return false;
    {
        qplat::CriticalSectionLock lock(listener->lock);
        if (listener->runState == PeerListenerState::Running)
            return true; // no second socket
    }
    // An accept thread that ended by itself is joined and its socket closed
    // before a new one opens.
    if (listener->acceptThread.joinable())
        StopListen();
    qplat::CriticalSectionLock lock(listener->lock);
    const SOCKET s = qplat::ListenStream(listener->endpoint, kListenBacklog);
    if (s == INVALID_SOCKET)
        return false;
    const WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT || WSAEventSelect(s, event, FD_ACCEPT) != 0) {
        if (event != WSA_INVALID_EVENT)
            WSACloseEvent(event);
        closesocket(s);
        return false;
    }
    listener->socket = s;
    listener->wakeEvent = event;
    // Running from here, not from the thread's start: a second Listen
    // before the thread runs must not open another socket.
    listener->runState = PeerListenerState::Running;
    try {
        // The thread's first step is to take listener->lock, which is held here until the return,
        // so it finds the socket and event already in place.
        listener->acceptThread = std::thread(PeerAcceptThread, listener);
    } catch (const std::system_error&) {
        // Without a thread the listener must look stopped again: a state left at Running would
        // make the next Listen return true with nobody accepting.
        listener->runState = PeerListenerState::NotRunning;
        listener->socket = INVALID_SOCKET;
        listener->wakeEvent = WSA_INVALID_EVENT;
        WSACloseEvent(event);
        closesocket(s);
        return false;
    }
    return true;
}

// Asks and wakes under the lock, joins without it, then closes and resets under it again. The join
// must not hold listener->lock, because the accept thread takes that lock on each pass and once
// more as it ends. It must not be called from the accept thread, which cannot join itself. A
// listener that was never started has nothing to join or close, and the result is still true.
bool CPeerTransport::StopListen()
{
    PeerListener* const listener = m_listener;
    if (listener == nullptr)
        return false;
    {
        qplat::CriticalSectionLock lock(listener->lock);
        if (listener->runState == PeerListenerState::Running)
            listener->runState = PeerListenerState::StopAsked;
        // Shutting the socket down wakes a blocked accept; the event wakes
        // the wait. The descriptor is closed only after the join.
        if (listener->socket != INVALID_SOCKET)
            ::shutdown(listener->socket, SD_BOTH);
        if (listener->wakeEvent != WSA_INVALID_EVENT)
            WSASetEvent(listener->wakeEvent);
    }
    if (listener->acceptThread.joinable())
        listener->acceptThread.join();
    qplat::CriticalSectionLock lock(listener->lock);
    if (listener->socket != INVALID_SOCKET)
        closesocket(listener->socket);
    if (listener->wakeEvent != WSA_INVALID_EVENT)
        WSACloseEvent(listener->wakeEvent);
    listener->socket = INVALID_SOCKET;
    listener->wakeEvent = WSA_INVALID_EVENT;
    listener->runState = PeerListenerState::NotRunning;
    return true;
}

std::uint16_t CPeerTransport::GetListenPort()
{
    PeerListener* const listener = m_listener;
    if (listener == nullptr)
        return 0;
    qplat::CriticalSectionLock lock(listener->lock);
    sockaddr_in at{};
    socklen_t length = sizeof at;
    if (listener->socket == INVALID_SOCKET ||
        getsockname(listener->socket, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        return 0;
    return ntohs(at.sin_port);
}

void PeerAcceptThread(PeerListener* listener)
{
    SOCKET s;
    WSAEVENT event;
    {
        qplat::CriticalSectionLock lock(listener->lock);
        s = listener->socket;
        event = listener->wakeEvent;
    }
    for (;;) {
        {
            qplat::CriticalSectionLock lock(listener->lock);
            if (listener->runState != PeerListenerState::Running)
                break;
        }
        const DWORD w = WSAWaitForMultipleEvents(1, &event, FALSE, kAcceptWaitMs, FALSE);
        if (w == WSA_WAIT_TIMEOUT)
            continue;
        WSANETWORKEVENTS events{};
        // This call also resets the event, so the next wait blocks again. Which events it reports
        // is not looked at: the accept below finds out whether a connection is there.
        if (w == WSA_WAIT_FAILED || WSAEnumNetworkEvents(s, event, &events) != 0) {
            Sleep(1);
            continue;
        }
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const SOCKET c = ::accept4(s, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (c < 0) {
            const int error = errno;
            // None of these means the listening socket is finished: no connection was waiting, a
            // signal came in, or the caller hung up first. The loop goes back to check runState.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                Sleep(10); // out of descriptors: let some close rather than spin
                continue;
            }
            break; // the socket was shut down
        }
        char address[INET_ADDRSTRLEN] = {};
        if (from.sin_family != AF_INET || inet_ntop(AF_INET, &from.sin_addr, address, sizeof address) == nullptr) {
            closesocket(c);
            continue;
        }
        listener->transport->Admit(*listener, c, address);
    }
    qplat::CriticalSectionLock lock(listener->lock);
    // A StopAsked state is left for StopListen, which sets NotRunning itself once the socket is
    // closed. When the loop ended by itself, NotRunning lets the next Listen get past its early
    // return and join this thread.
    if (listener->runState != PeerListenerState::StopAsked)
        listener->runState = PeerListenerState::NotRunning;
}

// Takes an accepted socket from the attach to either a started connection or an ended one, on the
// accept thread. The transport lock is held three times, for the attach, for the decision and for
// EndAdmission, and left in between for work that may wait: ending a replaced channel, the owner's
// callback and ending a refused one.
void CPeerTransport::Admit(PeerListener& listener, SOCKET s, const char* address)
{
    CNetPeer* peer;
    PeerChannel* replaced = nullptr;
    std::uint32_t generation = 0;
    bool attached;
    {
        qplat::CriticalSectionLock lock(m_lock);
        peer = FindOrAddPeer(address);
        attached = peer != nullptr &&
                   peer->AttachSocket(s, listener.port, listener.kind, listener.onMessage, listener.messageUser,
                                      listener.onClosed, listener.closedUser, CNetPeer::Start::AfterAdmission,
                                      &replaced);
        // Read under the same lock as the attach, so the number belongs to this socket.
        // FinishAdmission gets it back because the lock is free during the callback and the peer's
        // stream may change meanwhile.
        if (attached)
            generation = peer->StreamGeneration();
    }
    if (!attached) {
        closesocket(s);
        return;
    }
    // A second connection from the same address replaces the first: that
    // one ends (and its closed callback runs) before the new one is
    // offered to the owner.
    DestroyPeerChannel(replaced);

    // Outside the transport lock: the game's callback takes its own lock,
    // which comes first. The receive thread starts only once the peer was
    // admitted, so no closed callback can overtake the admission.
    const bool admitted = listener.onAccepted == nullptr || listener.onAccepted(listener.acceptedUser, peer) != 0;
    PeerChannel* refused = nullptr;
    bool started;
    {
        qplat::CriticalSectionLock lock(m_lock);
        started = peer->FinishAdmission(generation, admitted, &refused);
    }
    // Only a channel handed back here is destroyed and reported as closed. When FinishAdmission
    // neither starts nor returns one, this function has nothing left to end and makes no closed
    // callback.
    if (!started && refused != nullptr) {
        peer->FlushSends(); // the refusal's answer, if it still waits
        DestroyPeerChannel(refused);
        // A refused connection ends like any other: one closed callback.
        if (listener.onClosed != nullptr)
            listener.onClosed(listener.closedUser, peer);
    }
    qplat::CriticalSectionLock lock(m_lock);
    peer->EndAdmission();
}

CNetPeer* CPeerTransport::FindOrAddPeer(const char* address)
{
    if (auto* found = static_cast<CNetPeer*>(m_peers.FindByName(address)); found != nullptr)
        return found;
    auto* peer = new (std::nothrow) CNetPeer(address);
    if (peer == nullptr)
        return nullptr;
    if (m_peers.Add(peer) == 0) {
        delete peer;
        return nullptr;
    }
    return peer;
}

bool CPeerTransport::Connect(const char* host, std::uint16_t port, std::uint32_t kind, PeerMessageCallback onMessage,
                             void* messageUser, PeerClosedCallback onClosed, void* closedUser)
{
    if (host == nullptr || !m_configured)
        return false;
    if (kind == PEER_KIND_DATAGRAM) {
        std::fprintf(stderr, "peer transport: datagram connections are not built\n");
        return false;
    }
    in_addr address{};
    if (!qplat::LookupIpv4Address(host, &address))
        return false;
    // The connect is slow when the host does not answer: not under the
    // transport lock, and bounded.
    const sockaddr_in to = qplat::MakeIpv4Address(address.s_addr, port);
    const sockaddr_in from = qplat::MakeIpv4Address(m_settings.localAddress, 0);
    const SOCKET s =
        qplat::ConnectStream(to, m_settings.connectTimeoutMs, m_settings.localAddress != 0 ? &from : nullptr);
    if (s == INVALID_SOCKET)
        return false;
    PeerChannel* replaced = nullptr;
    bool attached;
    {
        qplat::CriticalSectionLock lock(m_lock);
        CNetPeer* peer = FindOrAddPeer(host);
        attached = peer != nullptr && peer->AttachSocket(s, port, kind, onMessage, messageUser, onClosed, closedUser,
                                                         CNetPeer::Start::Now, &replaced);
    }
    if (!attached)
        closesocket(s);
    // An earlier connection under the same host text ends here, only after the new one took its
    // place.
    DestroyPeerChannel(replaced);
    return attached;
}

bool CPeerTransport::ConnectAddress(const std::uint32_t* addressNetworkOrder, std::uint16_t port, std::uint32_t kind,
                                    PeerMessageCallback onMessage, void* messageUser, PeerClosedCallback onClosed,
                                    void* closedUser)
{
    if (addressNetworkOrder == nullptr)
        return false;
    in_addr a{};
    a.s_addr = *addressNetworkOrder;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &a, text, sizeof text) == nullptr)
        return false;
    return Connect(text, port, kind, onMessage, messageUser, onClosed, closedUser);
}

int CPeerTransport::SendToAll(std::uint16_t command, std::uint16_t type, const void* body, std::size_t length,
                              std::uint32_t kind)
{
    // A body the receivers would refuse is not sent at all.
    if (length > kMaxPeerBodyLength || (body == nullptr && length != 0))
        return 1;
    // Built once, ahead of the lock, and the same bytes go to every peer. The limit is inclusive:
    // a body of 65536 bytes goes out, one of 65537 is dropped, and the result is 1 either way.
    const std::vector<std::uint8_t> message = BuildPeerMessage(command, type, body, length);
    qplat::CriticalSectionLock lock(m_lock);
    for (std::uint32_t i = 0; i < m_peers.GetCount(); ++i)
        PeerAt(i)->SendRaw(message.data(), message.size(), kind);
    return 1;
}

int CPeerTransport::SendToAllUnlocked(std::uint16_t command, std::uint16_t type, const void* body, std::size_t length,
                                      std::uint32_t kind)
{
    return SendToAll(command, type, body, length, kind);
}

int CPeerTransport::SendHeaderToAll(std::uint16_t command, std::uint16_t type, std::uint32_t kind)
{
    return SendToAll(command, type, nullptr, 0, kind);
}

std::size_t CPeerTransport::PeerCount()
{
    qplat::CriticalSectionLock lock(m_lock);
    return m_peers.GetCount();
}

int CPeerTransport::Poll()
{
    // Ended peers are only collected under the lock; the list is then replaced by the kept ones,
    // in the same order, before anything is freed. A pointer still in the list is therefore never
    // a deleted one.
    std::vector<CNetPeer*> ended;
    {
        qplat::CriticalSectionLock lock(m_lock);
        std::vector<CResourceBase*> kept;
        for (std::uint32_t i = 0; i < m_peers.GetCount(); ++i) {
            CNetPeer* peer = PeerAt(i);
            peer->FlushSends();
            if (peer->AllChannelsEnded())
                ended.push_back(peer);
            else
                kept.push_back(peer);
        }
        // With no memory for the shorter list, the ended peers wait for the
        // next frame.
        if (!ended.empty() && m_peers.Set(kept.data(), static_cast<std::uint32_t>(kept.size())) == 0)
            ended.clear();
    }
    // Their threads have ended; freeing them joins no running thread, and
    // happens outside the lock all the same.
    for (CNetPeer* peer : ended)
        delete peer;

    if (!m_configured || m_settings.keepAlive == 0)
        return 1;
    // With the default 10000 ms interval and 16 ms frames, the ping falls due on frame 625, since
    // 625 * 16 = 10000 is no longer below the interval. The reset to 0 drops any excess: a sum of
    // 10020 does not carry 20 over.
    m_settings.keepAliveAccumulatorMs += GetFrameTimeMs();
    if (m_settings.keepAliveAccumulatorMs < m_settings.keepAliveIntervalMs)
        return 1;
    {
        qplat::CriticalSectionLock lock(m_lock);
        // The sweep comes before the new ping, so that a peer has had the time since the last ping
        // to answer it.
        for (std::uint32_t i = 0; i < m_peers.GetCount(); ++i)
            PeerAt(i)->SweepKeepAlive();
    }
    SendHeaderToAll(PEER_PING, 1, PEER_KIND_STREAM);
    m_settings.keepAliveAccumulatorMs = 0;
    return 1;
}

void CPeerTransport::CloseAllPeers(bool reset)
{
    std::vector<CNetPeer*> peers;
    {
        qplat::CriticalSectionLock lock(m_lock);
        for (std::uint32_t i = 0; i < m_peers.GetCount(); ++i)
            peers.push_back(PeerAt(i));
        m_peers.Resize(0);
    }
    // Out of the list, nobody else reaches them: their receive threads are
    // stopped and joined with no lock held, so a callback that still runs
    // can take whatever it needs.
    for (CNetPeer* peer : peers) {
        if (reset) {
            // The channel is detached under the lock and aborted after it, so the delete that
            // follows no longer finds this stream in the peer.
            PeerChannel* channel;
            {
                qplat::CriticalSectionLock lock(m_lock);
                channel = peer->DetachChannel(PEER_KIND_STREAM);
            }
            AbortPeerChannel(channel);
        }
        delete peer;
    }
}

void CPeerTransport::FreeListener()
{
    if (PeerListener* listener = m_listener; listener != nullptr) {
        // The accept thread uses both the listener and its lock, so it has to be joined before
        // either goes.
        StopListen();
        DeleteCriticalSection(&listener->lock);
        delete listener;
        m_listener = nullptr;
    }
}

void CPeerTransport::CloseAll()
{
    FreeListener();
    CloseAllPeers(false);
}

void ResetPeerConnections(CPeerTransport& transport)
{
    // Like CloseAll, but each peer's stream is aborted before the peer is freed. The settings
    // stay, so a new listener can be configured straight away.
    transport.FreeListener();
    transport.CloseAllPeers(true);
}

void CPeerTransport::Teardown()
{
    // A second call finds no listener and no peers, so the destructor may follow an explicit
    // Teardown. Configure is needed before the transport can listen or connect again.
    CloseAll();
    m_settings = PeerTransportSettings{};
    m_configured = false;
}
