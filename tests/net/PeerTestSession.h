// A recording game side for the peer transport's tests: what it was told,
// by whom, with the admission decision and an optional stall as settings.
#pragma once

#include "net/PeerSession.h"
#include "net/PeerTransport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qentest {

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct PeerEvent {
    std::string from; // the peer's address text
    int command = 0;
    std::string body;
};

class RecordingSession : public CPeerSession {
public:
    std::atomic<int> admit{1};
    // Runs inside OnJoinRequest (sends from the callback).
    std::function<void(CNetPeer*)> onJoin;
    // Runs inside OnPeerMessage, for load tests that count instead of keep.
    std::function<void(CNetPeer*, const std::uint8_t*, int, int)> onMessage;

    int OnJoinRequest(CNetPeer* peer) override
    {
        if (onJoin)
            onJoin(peer);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_joins.emplace_back(peer->GetAddress());
        return admit.load();
    }
    int OnPeerMessage(CNetPeer* peer, const std::uint8_t* body, int command, int bodyLength) override
    {
        WaitWhileStalled();
        if (onMessage) {
            onMessage(peer, body, command, bodyLength);
            return 1;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({peer->GetAddress(), command,
                              std::string(reinterpret_cast<const char*>(body), static_cast<std::size_t>(bodyLength))});
        return 1;
    }
    int OnPeerLost(CNetPeer* peer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lost.emplace_back(peer->GetAddress());
        return 1;
    }

    // A stalled session blocks its receive threads in the message callback:
    // the connection stops reading and stops answering pings.
    void Stall()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stalled = true;
    }
    void Unstall()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stalled = false;
        }
        m_wake.notify_all();
    }

    std::vector<std::string> Joins() { return Copy(m_joins); }
    std::vector<std::string> Lost() { return Copy(m_lost); }
    std::vector<PeerEvent> Messages() { return Copy(m_messages); }
    int LostCount(const std::string& address)
    {
        int n = 0;
        for (const std::string& a : Lost())
            n += a == address ? 1 : 0;
        return n;
    }
    std::vector<PeerEvent> MessagesFrom(const std::string& address)
    {
        std::vector<PeerEvent> out;
        for (const PeerEvent& e : Messages())
            if (e.from == address)
                out.push_back(e);
        return out;
    }

private:
    template <typename T>
    std::vector<T> Copy(const std::vector<T>& v)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return v;
    }
    void WaitWhileStalled()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_stalled; });
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stalled = false;
    std::vector<std::string> m_joins;
    std::vector<std::string> m_lost;
    std::vector<PeerEvent> m_messages;
};

// 127.0.0.n in network order: one "machine" of a loopback test.
inline std::uint32_t LoopbackMachine(int n)
{
    return htonl(0x7F000000u | static_cast<std::uint32_t>(n));
}

inline std::string LoopbackText(int n)
{
    return "127.0.0." + std::to_string(n);
}

// A configured transport on machine n.
inline void MakeMachine(CPeerTransport& transport, int n)
{
    static int context = 0;
    transport.Configure(&context, "game", "1", "1");
    transport.SetLocalAddress(LoopbackMachine(n));
}

inline bool Host(CPeerTransport& host, RecordingSession& session, std::uint16_t port = 0)
{
    return host.ConfigureListener(port, PeerSessionAccepted, &session, PeerSessionMessage, &session,
                                  PeerSessionClosed, &session) &&
           host.Listen();
}

inline bool Join(CPeerTransport& guest, RecordingSession& session, std::uint16_t port, const char* host = "127.0.0.1")
{
    return guest.Connect(host, port, PEER_KIND_STREAM, PeerSessionMessage, &session, PeerSessionClosed, &session);
}

} // namespace qentest
