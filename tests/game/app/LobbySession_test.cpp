// Lobby play through the game's session control: the whole game booted on
// the sample data set, its lobby client (driven through the client's own
// calls, as the lobby screens will) against the test lobby server on
// loopback, and a second lobby user of the test's own at the far end of the
// room. Each frame also updates both clients, as the room scene will.
#include "SessionFrames.h"

#include "engine/app/Application.h"
#include "engine/graphics/TextInput.h"
#include "fakes/TestLobbyServer.h"
#include "game/app/SceneDirectorSessionTesting.h"
#include "game/base/EventQueue.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/online/LobbyClient.h"
#include "game/online/LobbySessionHook.h"
#include "game/online/LobbyTestSupport.h"
#include "game/online/PeerProtocol.h"
#include "game/online/TransportPeerLink.h"
#include "game/race/RaceTypes.h"
#include "game/support/PeerAdmission.h"
#include "net/PeerTransport.h"
#include "net/PeerTransportTesting.h"
#include "platform/win32/CodePage.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using qentest::LobbyUser;

Bytes Value(std::uint32_t v)
{
    Bytes b(kPeerValueSize);
    EncodePeerValue(v, b.data());
    return b;
}

// The far user's side of the match: as host it admits every guest with a
// join reply of the given lobby flag and the member table; everything it
// receives is kept.
class FarSession final : public qentest::LobbyTestSession {
public:
    std::atomic<int> replyLobbyFlag{1};

    int OnJoinRequest(CNetPeer* peer) override
    {
        LobbyTestSession::OnJoinRequest(peer);
        // The host in slot 0, the newcomer in slot 1, nobody else.
        gametest::SendJoinReply(peer, gametest::HostReply(1, static_cast<std::uint16_t>(replyLobbyFlag.load())));
        gametest::SendMemberTable(*client->GetTransport(), "Far", 1, 4);
        return 1;
    }
    int OnPeerMessage(CNetPeer* peer, const std::uint8_t* body, int command, int bodyLength) override
    {
        m_log.Add(command, body, bodyLength);
        return LobbyTestSession::OnPeerMessage(peer, body, command, bodyLength);
    }
    std::vector<Bytes> Bodies(std::uint16_t command) { return m_log.Bodies(command); }

private:
    boottest::PeerMessageLog m_log;
};

class LobbySessionTest : public boottest::FramedGame {
protected:
    void SetUp() override
    {
        GameBoot::SetUp();
        m_threadsBefore = qentest::ThreadBaseline();
        qentest::LobbyServerOptions options;
        options.accounts = qentest::TestAccounts();
        server = std::make_unique<qentest::CTestLobbyServer>(options);
        ASSERT_TRUE(server->Start());
        UseLobbyPort(server->Port());
        StartOnline();
        if (HasFatalFailure())
            return;
        ConfigBlock* config = Director()->GetSaveData()->GetConfig();
        std::snprintf(config->loginId, sizeof config->loginId, "%s", "tester");
        config->ownPort = qentest::FreePort();
        config->upnp = 0;
        config->keyResponse = 5;
        Director()->ChangeScene(SCENE_ROOM);
    }
    void TearDown() override
    {
        SetLobbyClientCreateFailsForTesting(false);
        EndGame();
        EXPECT_EQ(g_LobbyClient, nullptr) << "the program's end ended the lobby client";
        EXPECT_EQ(GetLobbySessionHook(), nullptr);
        far.reset();
        server.reset();
        unsetenv("QUORVANE_LOBBY_HOST");
        unsetenv("QUORVANE_LOBBY_PORT");
        EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore, std::chrono::seconds(20)))
            << "every thread of the lobby and the match was joined";
        GameBoot::TearDown();
    }

    static void UseLobbyPort(std::uint16_t port)
    {
        setenv("QUORVANE_LOBBY_HOST", "127.0.0.1", 1);
        setenv("QUORVANE_LOBBY_PORT", std::to_string(port).c_str(), 1);
    }

    CLobbyClient& Lobby() { return *g_LobbyClient; }

    // Both lobby clients' updates after each frame, as the room scene's.
    void AfterFrame() override
    {
        if (g_LobbyClient != nullptr)
            g_LobbyClient->Update(1.0f / 60.0f);
        if (far != nullptr)
            far->client.Update(1.0f / 60.0f);
    }
    bool LobbyReaches(int state)
    {
        return FramesUntil([&] { return Lobby().GetState() == state; }, 30.0);
    }
    template <typename F>
    auto InLobby(F f)
    {
        const qplat::CriticalSectionLock lock(Lobby().LobbyLock());
        return f(Lobby());
    }
    int RoomChatCount(CLobbyClient& c)
    {
        const qplat::CriticalSectionLock lock(c.LobbyLock());
        return c.GetStateBlock()->roomChat.count;
    }
    std::string RoomChatText(CLobbyClient& c, int line)
    {
        const qplat::CriticalSectionLock lock(c.LobbyLock());
        return c.GetStateBlock()->roomChat.lines[line].text;
    }
    static void SayInRoom(CLobbyClient& c, const char* text)
    {
        const qplat::CriticalSectionLock lock(c.LobbyLock());
        c.GetTextInput()->SetText(text);
        c.SendRoomChat();
    }

    // The room scene's lobby entry, then the director's client from its
    // notice to the lobby, logged in as "tester".
    void StartAndLogIn()
    {
        g_EventQueue->Post(EVENT_START_LOBBY);
        Frame();
        ASSERT_NE(g_LobbyClient, nullptr);
        ASSERT_TRUE(LobbyReaches(LOBBY_NOTICE));
        Lobby().SetState(LOBBY_CONNECT); // any input on the notice
        ASSERT_TRUE(LobbyReaches(LOBBY_LOGIN_SCREEN));
        ASSERT_EQ(InLobby([](CLobbyClient& c) { return c.SendLogin("pass1"); }), 1);
        ASSERT_TRUE(LobbyReaches(LOBBY_LOBBY));
    }
    // The far user, logged in as "guest".
    void FarLogsIn()
    {
        far = std::make_unique<LobbyUser>(server->Port(), "guest");
        far->client.SetPeerSession(&farSession);
        farSession.client = &far->client;
        ASSERT_TRUE(far->LogIn("pass2"));
    }
    // A user of the lobby makes "Room 1" and is in it.
    static void MakeRoom(CLobbyClient& c)
    {
        const qplat::CriticalSectionLock lock(c.LobbyLock());
        c.GetStateBlock()->currentRoom->SetName("Room 1");
        c.SendCreateRoom(c.GetStateBlock()->currentRoom.get());
    }
    // The other user sees the room and enters it.
    bool EnterRoom(CLobbyClient& c)
    {
        std::uint32_t roomId = 0;
        const bool listed = FramesUntil([&] {
            const qplat::CriticalSectionLock lock(c.LobbyLock());
            roomId = c.RoomCount() > 0 ? c.RoomAt(0)->GetId() : 0;
            return roomId != 0;
        });
        const qplat::CriticalSectionLock lock(c.LobbyLock());
        return listed && c.SendEnterRoom(roomId) == 1;
    }
    // A lobby packet's u32 body as the server received it.
    std::vector<std::uint32_t> ServerValues(std::uint16_t command)
    {
        std::vector<std::uint32_t> out;
        for (const qentest::LobbyReceived& r : server->Received())
            if (r.command == command && r.body.size() == 4)
                out.push_back(LoadLe32(r.body.data()));
        return out;
    }

    std::unique_ptr<qentest::CTestLobbyServer> server;
    FarSession farSession;
    std::unique_ptr<LobbyUser> far;
};

TEST_F(LobbySessionTest, TheGameHostsALobbyRoomItsGuestJoinsWithTheLobbyFlagAndTheyTalkBothWays)
{
    // Under the lobby the allow and deny lists do not apply: this one
    // would refuse everybody in direct play.
    IpEntry everyone{};
    for (auto& octet : everyone.octet)
        std::snprintf(octet, sizeof octet, "*");
    Director()->GetSaveData()->AddAddress(ADDRESS_LIST_DENY, &everyone);

    StartAndLogIn();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Locked<CPeerTransport*>([] { return g_Session; }), Lobby().GetTransport());
    EXPECT_EQ(Locked<int>([] { return g_IsHost; }), 0);
    EXPECT_EQ(Director()->GetApplication()->GetTextInput(), Lobby().GetTextInput());
    EXPECT_TRUE(GetPeerLink()->HasLobbyClient());
    EXPECT_EQ(Scene(), SCENE_ROOM);

    MakeRoom(Lobby());
    ASSERT_TRUE(FramesUntil([&] { return Lobby().GetState() >= LOBBY_ENTER_OWN_ROOM; }));
    Director()->TakeHostSlot(); // what the room scene does for the room's maker
    ASSERT_TRUE(LobbyReaches(LOBBY_ROOM));
    EXPECT_EQ(Locked<std::string>([] { return std::string(g_PlayerNames[0]); }), qplat::Utf8ToCp932("テスター"))
        << "the host's slot carries its lobby name";

    FarLogsIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(EnterRoom(far->client));
    ASSERT_TRUE(FramesUntil([&] { return far->client.GetState() == LOBBY_ROOM && !farSession.Bodies(PEER_MEMBERS).empty(); }));
    const std::vector<Bytes> replies = farSession.Bodies(PEER_JOIN_ACCEPT);
    ASSERT_EQ(replies.size(), 1u);
    JoinReply reply{};
    ASSERT_TRUE(ParseJoinReply(replies[0].data(), replies[0].size(), &reply));
    EXPECT_EQ(reply.lobbyFlag, 1);
    EXPECT_EQ(reply.slot, 1);
    EXPECT_EQ(Locked<int>([] { return g_PeerCount; }), 2);

    // The guest's line: logged by the host and relayed back to the guest.
    SayInRoom(far->client, "gg");
    ASSERT_TRUE(FramesUntil([&] { return RoomChatCount(Lobby()) == 1 && RoomChatCount(far->client) == 1; }));
    EXPECT_EQ(RoomChatText(Lobby(), 0), "gg");
    EXPECT_EQ(RoomChatText(far->client, 0), "gg");
    // The host's line: its own log at once, the guest's through the peers.
    SayInRoom(Lobby(), "hi");
    ASSERT_TRUE(FramesUntil([&] { return RoomChatCount(far->client) == 2; }));
    EXPECT_EQ(RoomChatText(far->client, 1), "hi");
    EXPECT_EQ(RoomChatCount(Lobby()), 2);

    // A guest cannot set the host's lobby state; the chat line after it
    // shows that it arrived.
    const Bytes finished = Value(LOBBY_FINISHED);
    far->client.GetTransport()->SendToAll(PEER_LOBBY_STATE, kPeerMessageType, finished.data(), finished.size());
    SayInRoom(far->client, "after");
    ASSERT_TRUE(FramesUntil([&] { return RoomChatCount(Lobby()) == 3; }));
    EXPECT_EQ(Lobby().GetState(), LOBBY_ROOM);

    // The result scene's report and the pause menu's leaving reach the
    // lobby through the scenes' link.
    GetPeerLink()->SendMatchResult(1);
    GetPeerLink()->LeaveLobbyRoom();
    EXPECT_EQ(Lobby().GetState(), LOBBY_LOBBY);
    ASSERT_TRUE(FramesUntil([&] { return server->CountReceived(LOBBY_LEAVE_ROOM) == 1; }));
    EXPECT_EQ(ServerValues(LOBBY_MATCH_RESULT), std::vector<std::uint32_t>{1});
    // The game ends with its lobby client connected and in a room: the
    // fixture counts every thread back.
}

TEST_F(LobbySessionTest, AsGuestTheGameTakesTheHostsChatAndStateAndReturnsToTheLobbyWhenTheHostIsLost)
{
    StartAndLogIn();
    ASSERT_FALSE(HasFatalFailure());
    FarLogsIn();
    ASSERT_FALSE(HasFatalFailure());
    farSession.hosts = true;
    MakeRoom(far->client);
    ASSERT_TRUE(FramesUntil([&] { return far->client.GetState() == LOBBY_ROOM; }));

    ASSERT_TRUE(EnterRoom(Lobby()));
    ASSERT_TRUE(LobbyReaches(LOBBY_ROOM));
    // The host's reply had the lobby flag: the game took its slot and told
    // the host its lobby name.
    ASSERT_TRUE(FramesUntil([&] { return !farSession.Bodies(PEER_PLAYER).empty(); }));
    PlayerEntry entry{};
    const Bytes sent = farSession.Bodies(PEER_PLAYER)[0];
    ASSERT_TRUE(ParsePlayerEntry(sent.data(), sent.size(), &entry));
    EXPECT_EQ(entry.slot, 1);
    EXPECT_EQ(std::string(entry.name), qplat::Utf8ToCp932("テスター"));
    EXPECT_EQ(Locked<int>([] { return g_LocalPlayerIndex; }), 1);
    EXPECT_EQ(Locked<int>([] { return g_SlotInUse[0]; }), 1);

    // The host's line is logged and not sent back: the host relays what it
    // gets, so a guest's relay would echo for ever.
    SayInRoom(far->client, "yo");
    ASSERT_TRUE(FramesUntil([&] { return RoomChatCount(Lobby()) == 1; }));
    EXPECT_EQ(RoomChatText(Lobby(), 0), "yo");
    SayInRoom(Lobby(), "back");
    ASSERT_TRUE(FramesUntil([&] { return RoomChatCount(Lobby()) == 2 && RoomChatCount(far->client) == 2; }));
    EXPECT_EQ(RoomChatText(far->client, 1), "back");
    EXPECT_EQ(farSession.Bodies(PEER_ROOM_CHAT).size(), 1u) << "only the guest's own line reached the host";

    // A state the lobby does not have is ignored; the host's start is taken.
    const Bytes unknown = Value(99);
    far->client.GetTransport()->SendToAll(PEER_LOBBY_STATE, kPeerMessageType, unknown.data(), unknown.size());
    SayInRoom(far->client, "sync");
    ASSERT_TRUE(FramesUntil([&] { return RoomChatCount(Lobby()) == 3; }));
    EXPECT_EQ(Lobby().GetState(), LOBBY_ROOM);
    far->client.BroadcastState(LOBBY_MATCH_STARTING);
    ASSERT_TRUE(FramesUntil([&] { return Lobby().GetState() == LOBBY_ROOM_MATCH; }));

    // The host's machine dies mid-match: the game leaves the lobby's room
    // (1007) and, back in the room scene, says the host is gone; any key
    // then shows the lobby.
    EXPECT_EQ(server->CountReceived(LOBBY_LEAVE_ROOM), 0);
    ResetPeerConnections(*far->client.GetTransport());
    ASSERT_TRUE(FramesUntil([&] { return Lobby().GetState() == LOBBY_HOST_LOST; }));
    ASSERT_TRUE(FramesUntil([&] { return server->CountReceived(LOBBY_LEAVE_ROOM) == 1; }));
    EXPECT_EQ(Locked<int>([] { return g_PeerCount; }), 0);
    EXPECT_EQ(Scene(), SCENE_ROOM);
    // What the server says of the room left meanwhile leaves the notice up.
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(Lobby().GetState(), LOBBY_HOST_LOST);
    InLobby([](CLobbyClient& c) { return c.HandleInput(LOBBY_INPUT_OK); });
    EXPECT_EQ(Lobby().GetState(), LOBBY_LOBBY);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(server->CountReceived(LOBBY_LEAVE_ROOM), 1) << "the room was left once";
    EXPECT_EQ(Locked<CPeerTransport*>([] { return g_Session; }), Lobby().GetTransport());
}

TEST_F(LobbySessionTest, TheHostThatLosesTheLobbyAsItStartsTheMatchLetsItsGuestGo)
{
    StartAndLogIn();
    ASSERT_FALSE(HasFatalFailure());
    MakeRoom(Lobby());
    ASSERT_TRUE(FramesUntil([&] { return Lobby().GetState() >= LOBBY_ENTER_OWN_ROOM; }));
    Director()->TakeHostSlot();
    ASSERT_TRUE(LobbyReaches(LOBBY_ROOM));
    FarLogsIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(EnterRoom(far->client));
    ASSERT_TRUE(FramesUntil(
        [&] { return far->client.GetState() == LOBBY_ROOM && !farSession.Bodies(PEER_MEMBERS).empty(); }));

    // The host starts; the server closes it right after the room's 1008,
    // and tells nobody that its room is gone.
    server->KeepRoomsOfLostHosts(true);
    InLobby([](CLobbyClient& c) {
        c.SetState(LOBBY_CONFIRM_START);
        return c.HandleInput(LOBBY_INPUT_OK);
    });
    ASSERT_TRUE(FramesUntil([&] { return server->CountReceived(LOBBY_ROOM_IN_MATCH) >= 1; }));
    EXPECT_EQ(farSession.lost.load(), 0);
    server->Drop(0);
    ASSERT_TRUE(LobbyReaches(LOBBY_CONNECTION_LOST));

    // The guest does not follow a host that has no room into a match.
    ASSERT_TRUE(FramesUntil([&] { return farSession.lost.load() == 1; }, 10.0))
        << "the guest's connection to the host ended";
    EXPECT_EQ(Locked<int>([] { return g_PeerCount; }), 1);
}

TEST_F(LobbySessionTest, AReplyWithoutTheLobbyFlagEndsTheMatchButTheLobbyStaysUntilTheTitle)
{
    const int beforeLobby = qentest::ThreadCount();
    StartAndLogIn();
    ASSERT_FALSE(HasFatalFailure());
    FarLogsIn();
    ASSERT_FALSE(HasFatalFailure());
    farSession.hosts = true;
    farSession.replyLobbyFlag = 0; // a host of a direct match
    MakeRoom(far->client);
    ASSERT_TRUE(FramesUntil([&] { return far->client.GetState() == LOBBY_ROOM; }));
    ASSERT_TRUE(EnterRoom(Lobby()));

    // The match ends at once; the lobby client keeps its transport (no
    // double free), closes the match's connection and leaves the room.
    ASSERT_TRUE(FramesUntil([&] { return server->CountReceived(LOBBY_LEAVE_ROOM) == 1; }));
    ASSERT_TRUE(FramesUntil([&] { return farSession.lost.load() == 1; }));
    EXPECT_TRUE(farSession.Bodies(PEER_PLAYER).empty()) << "the reply was not taken";
    ASSERT_NE(g_LobbyClient, nullptr);
    EXPECT_EQ(Lobby().GetState(), LOBBY_LOBBY);
    EXPECT_EQ(Locked<CPeerTransport*>([] { return g_Session; }), Lobby().GetTransport());
    EXPECT_EQ(Lobby().GetTransport()->PeerCount(), 0u);
    EXPECT_TRUE(GetPeerLink()->HasLobbyClient());
    EXPECT_EQ(Scene(), SCENE_ROOM);

    // The title ends the lobby: every thread of the client joined, nothing
    // left pointing at it.
    far->client.Destroy();
    Director()->ChangeScene(SCENE_TITLE);
    ASSERT_TRUE(FramesUntil([] { return g_LobbyClient == nullptr; }));
    EXPECT_EQ(Locked<CPeerTransport*>([] { return g_Session; }), nullptr);
    EXPECT_EQ(GetLobbySessionHook(), nullptr);
    EXPECT_FALSE(GetPeerLink()->HasLobbyClient());
    EXPECT_EQ(Director()->GetApplication()->GetTextInput(), nullptr);
    EXPECT_TRUE(qentest::ThreadsBackTo(beforeLobby, std::chrono::seconds(10)))
        << "the client's threads and those of its match were joined";
    EXPECT_EQ(Scene(), SCENE_TITLE);
}

TEST_F(LobbySessionTest, ALobbyThatCannotBeMadeLeavesTheRoomAndAnUnreachableServerIsShownInIt)
{
    SetLobbyClientCreateFailsForTesting(true);
    EXPECT_FALSE(Director()->StartLobbyClient());
    EXPECT_EQ(g_LobbyClient, nullptr);
    EXPECT_EQ(Locked<CPeerTransport*>([] { return g_Session; }), nullptr);
    EXPECT_FALSE(GetPeerLink()->HasLobbyClient());
    Frame();
    EXPECT_EQ(Scene(), SCENE_ROOM);

    // No server on the port: the client is made and says so itself.
    SetLobbyClientCreateFailsForTesting(false);
    UseLobbyPort(qentest::FreePort());
    ASSERT_TRUE(Director()->StartLobbyClient());
    ASSERT_TRUE(LobbyReaches(LOBBY_NOTICE));
    Lobby().SetState(LOBBY_CONNECT);
    ASSERT_TRUE(LobbyReaches(LOBBY_UNREACHABLE));
    EXPECT_EQ(Scene(), SCENE_ROOM);

    // A second start replaces the client, never leaving the old one's
    // transport in g_Session.
    ASSERT_TRUE(Director()->StartLobbyClient());
    ASSERT_NE(g_LobbyClient, nullptr);
    EXPECT_EQ(Locked<CPeerTransport*>([] { return g_Session; }), Lobby().GetTransport());
    EXPECT_EQ(Lobby().GetState(), LOBBY_START);
    Director()->EndLobbyClient();
    EXPECT_EQ(g_LobbyClient, nullptr);
    EXPECT_EQ(Locked<CPeerTransport*>([] { return g_Session; }), nullptr);
}

} // namespace
