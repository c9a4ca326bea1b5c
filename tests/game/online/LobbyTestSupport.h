// A lobby client wired to the test lobby server, with a game session of
// the test's own: it admits every guest, and carries the room chat and the
// host's lobby state into the client as the game's session does.
#pragma once

#include "fakes/TestLobbyServer.h"
#include "game/online/LobbyClient.h"
#include "game/online/PeerProtocol.h"
#include "net/PeerSession.h"
#include "net/PeerTestSession.h" // WaitUntil
#include "platform/win32/CodePage.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace qentest {

class LobbyTestSession : public CPeerSession {
public:
    CLobbyClient* client = nullptr;
    std::atomic<int> joins{0};
    std::atomic<int> messages{0};
    std::atomic<int> lost{0};
    std::atomic<bool> hosts{false};

    int OnJoinRequest(CNetPeer*) override
    {
        ++joins;
        return 1;
    }
    int OnPeerMessage(CNetPeer*, const std::uint8_t* body, int command, int bodyLength) override
    {
        ++messages;
        if (command == PEER_ROOM_CHAT) {
            qplat::CriticalSectionLock lock(client->LobbyLock());
            client->AddRoomChatLine(body, bodyLength, hosts ? 1 : 0);
        } else if (command == PEER_LOBBY_STATE && bodyLength >= 4) {
            qplat::CriticalSectionLock lock(client->LobbyLock());
            client->SetState(static_cast<int>(LoadLe32(body)));
        }
        return 1;
    }
    int OnPeerLost(CNetPeer*) override
    {
        ++lost;
        return 1;
    }
};

// A port no one listens on now, for a host's peer listener.
inline std::uint16_t FreePort()
{
    const SOCKET s = qplat::ListenStream(qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0), 1);
    const std::uint16_t port = BoundPort(s);
    closesocket(s);
    return port;
}

inline std::vector<LobbyAccount> TestAccounts()
{
    return {{"tester", "pass1", "テスター", 42, "よろしく"}, {"guest", "pass2", "Guest", 7, "hello"}};
}

struct LobbyUser {
    LobbyTestSession session;
    CLobbyClient client;

    LobbyUser(std::uint16_t serverPort, const char* loginId, std::uint8_t key = kLobbyBuiltInConnectionKey)
    {
        session.client = &client;
        client.Create(nullptr, "ZRKBeta", "ZRK", nullptr, nullptr, nullptr, key);
        client.CreateRoomTemplate(4, 0, nullptr);
        client.CreateOwnRoom(4, 0, nullptr);
        client.SetServer("127.0.0.1", serverPort);
        client.SetLocalPort(FreePort(), 0);
        client.SetLineTestPort(0);
        client.SetPeerSession(&session);
        client.SetLoginId(loginId);
    }

    // Frames of 1/60 s until the state is reached or the deadline passes.
    bool RunUntil(int state, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return RunWhile([&] { return client.GetState() != state; }, limit);
    }
    template <typename Pred>
    bool RunWhile(Pred keepGoing, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (keepGoing()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            client.Update(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // From the start to the login screen.
    bool Connect()
    {
        if (!RunUntil(LOBBY_NOTICE))
            return false;
        client.SetState(LOBBY_CONNECT); // any input on the notice
        return RunUntil(LOBBY_LOGIN_SCREEN);
    }
    bool LogIn(const char* password)
    {
        return Connect() && client.SendLogin(password) == 1 && RunUntil(LOBBY_LOBBY);
    }
    // Under the lobby lock.
    template <typename F>
    auto Locked(F f)
    {
        qplat::CriticalSectionLock lock(client.LobbyLock());
        return f(client);
    }
};

} // namespace qentest
