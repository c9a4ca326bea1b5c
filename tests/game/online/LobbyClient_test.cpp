// The lobby client against the test lobby server on loopback: logging in,
// the lists, both chats, rooms and the hand-over of a room to the peer
// transport, the server-driven states, and a server that misbehaves.
#include "LobbyScreensSupport.h"
#include "LobbyTestSupport.h"
#include "fakes/GatewayEndpoints.h"
#include "engine/graphics/TextInput.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <cstring>

#include <poll.h>

namespace {

using namespace qentest;
using namespace std::chrono_literals;

class LobbyClientTest : public ::testing::Test {
protected:
    void SetUp() override { threadsBefore = ThreadBaseline(); }
    void StartServer(LobbyServerMode mode = LobbyServerMode::Normal)
    {
        LobbyServerOptions options;
        options.mode = mode;
        options.accounts = TestAccounts();
        server = std::make_unique<CTestLobbyServer>(options);
        ASSERT_TRUE(server->Start());
    }
    // Every thread the clients and the server started is gone.
    void ExpectThreadsJoined()
    {
        server.reset();
        EXPECT_TRUE(ThreadsBackTo(threadsBefore)) << ThreadCount() << " threads, " << threadsBefore << " before";
    }
    std::unique_ptr<CTestLobbyServer> server;
    int threadsBefore = 0;
};

std::string Cp932(const char* utf8) { return qplat::Utf8ToCp932(utf8); }

TEST_F(LobbyClientTest, LogsInKeepsThePlayerListAndChatsBothWays)
{
    StartServer();
    {
        LobbyUser a(server->Port(), "tester");
        ASSERT_TRUE(a.LogIn("pass1"));
        EXPECT_EQ(std::string(a.client.GetOwnRecord()->GetName()), Cp932("テスター"));
        EXPECT_EQ(a.client.GetOwnRecord()->GetRank(), 42);
        // The password went out once and is not kept.
        const auto login = server->Received();
        ASSERT_FALSE(login.empty());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(login[0].body.data()) + 33), "pass1");
        EXPECT_EQ(a.client.GetOwnRecord()->GetLoginBlock()[33], 0);

        {
            LobbyUser b(server->Port(), "guest");
            ASSERT_TRUE(b.LogIn("pass2"));
            ASSERT_TRUE(a.RunWhile([&] { return a.Locked([](CLobbyClient& c) { return c.PlayerCount(); }) < 2; }));
            ASSERT_TRUE(b.RunWhile([&] { return b.Locked([](CLobbyClient& c) { return c.PlayerCount(); }) < 2; }));

            const std::string japanese = Cp932("こんにちは、レース！");
            ASSERT_EQ(a.client.SendLobbyChat(japanese.c_str()), 1);
            ASSERT_EQ(b.client.SendLobbyChat("hello there"), 1);
            for (LobbyUser* u : {&a, &b}) {
                ASSERT_TRUE(u->RunWhile([&] { return u->Locked([](CLobbyClient& c) { return c.GetStateBlock()->lobbyChat.count; }) < 2; }));
                u->Locked([&](CLobbyClient& c) {
                    const ChatLog& log = c.GetStateBlock()->lobbyChat;
                    // The server relays in order of arrival; both lines arrive once.
                    std::vector<std::string> texts = {log.lines[0].text, log.lines[1].text};
                    std::sort(texts.begin(), texts.end());
                    std::vector<std::string> expected = {japanese, "hello there"};
                    std::sort(expected.begin(), expected.end());
                    EXPECT_EQ(texts, expected);
                    for (int i = 0; i < 2; ++i) {
                        const std::string name = log.lines[i].name;
                        EXPECT_EQ(name, std::string(log.lines[i].text) == japanese ? Cp932("テスター") : "Guest");
                    }
                    return 0;
                });
            }
            b.client.Destroy();
        }
        // The guest's leaving reaches the other player.
        ASSERT_TRUE(a.RunWhile([&] { return a.Locked([](CLobbyClient& c) { return c.PlayerCount(); }) > 1; }));
    }
    ExpectThreadsJoined();
}

TEST_F(LobbyClientTest, ARoomIsMadeEnteredAndHandedToThePeerTransport)
{
    StartServer();
    {
        LobbyUser host(server->Port(), "tester");
        LobbyUser guest(server->Port(), "guest");
        ASSERT_TRUE(host.LogIn("pass1"));
        ASSERT_TRUE(guest.LogIn("pass2"));
        host.session.hosts = true;

        host.Locked([](CLobbyClient& c) {
            c.GetStateBlock()->currentRoom->SetName("Room 1");
            return c.SendCreateRoom(c.GetStateBlock()->currentRoom.get());
        });
        ASSERT_TRUE(host.RunUntil(LOBBY_ROOM));
        EXPECT_NE(host.client.GetTransport()->GetListenPort(), 0);

        std::uint32_t roomId = 0;
        ASSERT_TRUE(guest.RunWhile([&] {
            return guest.Locked([&](CLobbyClient& c) {
                roomId = c.RoomCount() > 0 ? c.RoomAt(0)->GetId() : 0;
                return roomId == 0;
            });
        }));
        EXPECT_STREQ(guest.Locked([](CLobbyClient& c) { return c.RoomAt(0)->GetName(); }), "Room 1");
        guest.Locked([&](CLobbyClient& c) { return c.SendEnterRoom(roomId); });
        ASSERT_TRUE(guest.RunUntil(LOBBY_ROOM));
        // Both transports are connected and the host's session admitted the guest.
        ASSERT_TRUE(WaitUntil([&] { return host.client.GetTransport()->PeerCount() == 1; }));
        EXPECT_EQ(guest.client.GetTransport()->PeerCount(), 1u);
        EXPECT_EQ(host.session.joins.load(), 1);
        ASSERT_TRUE(host.RunWhile([&] { return host.Locked([](CLobbyClient& c) { return c.GetStateBlock()->currentRoom->GetMemberCount(); }) < 2; }));

        // Room chat: the guest's line goes to the host, who logs it and
        // relays it back.
        guest.Locked([](CLobbyClient& c) {
            c.GetTextInput()->SetText("gg");
            return c.SendRoomChat();
        });
        for (LobbyUser* u : {&host, &guest})
            ASSERT_TRUE(u->RunWhile([&] { return u->Locked([](CLobbyClient& c) { return c.GetStateBlock()->roomChat.count; }) < 1; }));
        EXPECT_STREQ(guest.Locked([](CLobbyClient& c) { return c.GetStateBlock()->roomChat.lines[0].text; }), "gg");

        // The host starts the match: both fade out to the running match.
        host.Locked([](CLobbyClient& c) {
            c.SendRoomInMatch(1);
            return c.BroadcastState(LOBBY_MATCH_STARTING);
        });
        ASSERT_TRUE(guest.RunUntil(LOBBY_ROOM_MATCH));
        ASSERT_TRUE(host.RunUntil(LOBBY_ROOM_MATCH));
        EXPECT_EQ(host.client.GetTransport()->GetListenPort(), 0); // no more guests
        EXPECT_EQ(host.client.GetTransport()->PeerCount(), 1u);   // the match's peers stay

        // Back from the match, the guest leaves and the host closes.
        guest.client.SetState(LOBBY_LEAVING_ROOM);
        ASSERT_TRUE(guest.RunUntil(LOBBY_LOBBY));
        EXPECT_EQ(guest.client.GetTransport()->PeerCount(), 0u);
        host.client.SetState(LOBBY_LEAVING_ROOM);
        ASSERT_TRUE(host.RunUntil(LOBBY_LOBBY));
        ASSERT_TRUE(WaitUntil([&] { return server->RoomCount() == 0; }));
        ASSERT_TRUE(guest.RunWhile([&] { return guest.Locked([](CLobbyClient& c) { return c.RoomCount(); }) > 0; }));
    }
    ExpectThreadsJoined();
}

// A user's first listed room, once the list has one.
std::uint32_t FirstRoomId(LobbyUser& u)
{
    std::uint32_t id = 0;
    u.RunWhile([&] {
        return u.Locked([&](CLobbyClient& c) {
            id = c.RoomCount() > 0 ? c.RoomAt(0)->GetId() : 0;
            return id == 0;
        });
    });
    return id;
}

// The host makes a room of this name and key and is in it.
bool MakeRoom(LobbyUser& host, const char* name, const char* key)
{
    host.session.hosts = true;
    host.Locked([&](CLobbyClient& c) {
        c.GetStateBlock()->currentRoom->SetName(name);
        c.GetStateBlock()->currentRoom->SetKey(key);
        return c.SendCreateRoom(c.GetStateBlock()->currentRoom.get());
    });
    return host.RunUntil(LOBBY_ROOM);
}

// A keyed room through the client's key entry: a wrong key and an entry
// without the key are refused, the key itself is shown to nobody but the
// host, and the right key leads to the room's details and in.
TEST_F(LobbyClientTest, AKeyedRoomTakesOnlyThePlayerWhoGivesItsKey)
{
    StartServer();
    {
        LobbyUser host(server->Port(), "tester");
        LobbyUser guest(server->Port(), "guest");
        ASSERT_TRUE(host.LogIn("pass1"));
        ASSERT_TRUE(guest.LogIn("pass2"));
        ASSERT_TRUE(MakeRoom(host, "Locked", "sesame"));
        const std::uint32_t roomId = FirstRoomId(guest);
        ASSERT_NE(roomId, 0u);
        const auto typeKey = [&](const char* key) {
            guest.client.SetState(LOBBY_LOBBY);
            guest.Locked([&](CLobbyClient& c) { return c.SelectRoom(c.FindRoom(roomId)); });
            EXPECT_EQ(guest.client.GetState(), LOBBY_KEY_ENTRY) << "the room is listed with its key flag";
            guest.client.GetTextInput()->SetText(key);
            guest.client.HandleInput(LOBBY_INPUT_TEXT);
        };
        typeKey("wrong");
        EXPECT_TRUE(guest.RunUntil(LOBBY_WRONG_KEY)) << "state " << guest.client.GetState();
        guest.client.SetState(LOBBY_LOBBY);
        guest.Locked([&](CLobbyClient& c) { return c.SendEnterRoom(roomId); });
        EXPECT_TRUE(guest.RunUntil(LOBBY_ENTER_FAILED)) << "no entry without the key";
        typeKey("sesame");
        ASSERT_TRUE(guest.RunUntil(LOBBY_ROOM_INFO)) << "state " << guest.client.GetState();
        EXPECT_STREQ(guest.Locked([&](CLobbyClient& c) { return c.FindRoom(roomId)->GetKey(); }), "")
            << "the key stays with the host";
        guest.Locked([&](CLobbyClient& c) { return c.SendEnterRoom(roomId); });
        ASSERT_TRUE(guest.RunUntil(LOBBY_ROOM)) << "state " << guest.client.GetState();
        ASSERT_TRUE(WaitUntil([&] { return host.client.GetTransport()->PeerCount() == 1; }));

        // The host opens the room through its settings: the change is
        // answered, and the lobby's list shows the room without a key.
        host.Locked([](CLobbyClient& c) {
            c.GetStateBlock()->currentRoom->SetKey("");
            return c.SendRoomSettings(c.GetStateBlock()->currentRoom.get());
        });
        // The server may answer before this thread looks again: the wait
        // shows in what the server received, not in a state seen in passing.
        EXPECT_TRUE(host.RunUntil(LOBBY_ROOM)) << "state " << host.client.GetState();
        EXPECT_TRUE(WaitUntil([&] { return server->CountReceived(LOBBY_ROOM_SETTINGS) == 1; }));
        EXPECT_TRUE(guest.RunWhile([&] { return guest.Locked([&](CLobbyClient& c) { return c.FindRoom(roomId)->HasKey(); }); }));
        guest.client.Destroy();
        host.client.Destroy();
    }
    ExpectThreadsJoined();
}

// The host's yes to the start, and a player admitted in that very moment:
// the room stops taking players before the word of the start goes out, so
// whoever got in before is told like everyone else.
TEST_F(LobbyClientTest, APlayerAdmittedAsTheHostSaysYesToTheStartIsToldTheMatchStarts)
{
    StartServer();
    {
        LobbyUser host(server->Port(), "tester");
        ASSERT_TRUE(host.LogIn("pass1"));
        ASSERT_TRUE(MakeRoom(host, "Start", ""));
        const std::uint16_t port = host.client.GetTransport()->GetListenPort();
        ASSERT_NE(port, 0);
        host.Locked([](CLobbyClient& c) {
            c.GetStateBlock()->yesNo = 0;
            c.SetState(LOBBY_CONFIRM_START);
            return 0;
        });
        host.client.HandleInput(LOBBY_INPUT_OK);
        EXPECT_EQ(host.client.GetState(), LOBBY_MATCH_STARTING);
        // A player knocking right then, before the host's next frame.
        static int context = 0;
        CPeerTransport late;
        late.Configure(&context, "ZRKBeta", "ZRKBeta", "ZRK");
        RecordingSession heard;
        const bool connected = Join(late, heard, port);
        if (connected) {
            ASSERT_TRUE(WaitUntil([&] { return host.client.GetTransport()->PeerCount() == 1; }));
        }
        host.RunWhile([] { return true; }, 200ms);
        if (connected) {
            EXPECT_TRUE(WaitUntil([&] {
                for (const PeerEvent& e : heard.Messages())
                    if (e.command == PEER_LOBBY_STATE && e.body.size() == 4 &&
                        LoadLe32(reinterpret_cast<const std::uint8_t*>(e.body.data())) == LOBBY_MATCH_STARTING)
                        return true;
                return false;
            })) << "admitted, and never told the match starts";
        }
        EXPECT_EQ(host.client.GetTransport()->GetListenPort(), 0) << "no more players once the start is out";
        late.Teardown();
        host.client.Destroy();
    }
    ExpectThreadsJoined();
}

// Random matching through the server: two players asking are paired, the
// first hosting (its listener open, the other connected to it); a player
// left alone is told the match failed. Results count only from a match.
TEST_F(LobbyClientTest, RandomMatchingPairsTwoPlayersAndTheOneLeftAloneFails)
{
    LobbyServerOptions options;
    options.accounts = TestAccounts();
    options.randomMatchWaitMs = 500;
    server = std::make_unique<CTestLobbyServer>(options);
    ASSERT_TRUE(server->Start());
    {
        LobbyUser a(server->Port(), "tester");
        LobbyUser b(server->Port(), "guest");
        ASSERT_TRUE(a.LogIn("pass1"));
        ASSERT_TRUE(b.LogIn("pass2"));
        a.client.SendMatchResult(0);
        EXPECT_TRUE(WaitUntil([&] { return server->CountReceived(LOBBY_MATCH_RESULT) == 1; }));
        EXPECT_EQ(server->ResultsOf("tester"), 0) << "no result outside a match";

        // Alone: the wait runs out.
        a.Locked([](CLobbyClient& c) { return c.SendRandomMatch(c.GetStateBlock()->ownRoom.get()); });
        EXPECT_EQ(a.client.GetState(), LOBBY_RANDOM_WAIT);
        EXPECT_TRUE(a.RunUntil(LOBBY_RANDOM_FAILED, 10s)) << "state " << a.client.GetState();

        // Two: paired, the first one asked hosting.
        a.client.SetState(LOBBY_LOBBY);
        a.Locked([](CLobbyClient& c) { return c.SendRandomMatch(c.GetStateBlock()->ownRoom.get()); });
        // Two connections: the server must have a's request first for a to host.
        ASSERT_TRUE(WaitUntil([&] { return server->CountReceived(LOBBY_RANDOM_MATCH) == 2; }));
        b.Locked([](CLobbyClient& c) { return c.SendRandomMatch(c.GetStateBlock()->ownRoom.get()); });
        ASSERT_TRUE(a.RunUntil(LOBBY_RANDOM_RUNNING, 10s)) << "state " << a.client.GetState();
        ASSERT_TRUE(b.RunUntil(LOBBY_RANDOM_RUNNING, 10s)) << "state " << b.client.GetState();
        EXPECT_EQ(server->CountReceived(LOBBY_HOST_READY), 1) << "the host's listener opened";
        ASSERT_TRUE(WaitUntil([&] { return a.client.GetTransport()->PeerCount() == 1; }));
        // The transport counts the peer before the session hears of it.
        EXPECT_TRUE(WaitUntil([&] { return a.session.joins.load() == 1; })) << "the partner joined the host";
        EXPECT_EQ(b.client.GetTransport()->PeerCount(), 1u);
        a.client.SendMatchResult(0);
        b.client.SendMatchResult(1);
        EXPECT_TRUE(WaitUntil([&] { return server->ResultsOf("tester") == 1 && server->ResultsOf("guest") == 1; }));
        b.client.Destroy();
        a.client.Destroy();
    }
    ExpectThreadsJoined();
}

// The line test of a room's host, asked through the server: the answer
// names the host's address, and the test runs against it.
TEST_F(LobbyClientTest, ALineTestOfARoomsHostRunsAgainstTheAddressTheServerNames)
{
    StartServer();
    {
        LobbyUser host(server->Port(), "tester");
        LobbyUser guest(server->Port(), "guest");
        // Both ends of a line test use one port; on one machine the
        // guest's own service answers at the host's 127.0.0.1.
        guest.client.SetLineTestPort(FreePort());
        ASSERT_TRUE(host.LogIn("pass1"));
        ASSERT_TRUE(guest.LogIn("pass2"));
        ASSERT_TRUE(MakeRoom(host, "Open", ""));
        const std::uint32_t roomId = FirstRoomId(guest);
        ASSERT_NE(roomId, 0u);
        guest.Locked([&](CLobbyClient& c) {
            c.GetStateBlock()->selectedId = roomId;
            c.GetStateBlock()->panelCursor = 2;
            c.SetState(LOBBY_ROOM_INFO);
            return 0;
        });
        const auto asked = std::chrono::steady_clock::now();
        guest.client.HandleInput(LOBBY_INPUT_OK);
        EXPECT_EQ(guest.client.GetState(), LOBBY_LINE_TEST_WAIT);
        ASSERT_TRUE(guest.RunUntil(LOBBY_LINE_TEST_RESULT, 30s));
        // A refusal shows the result at once; the test itself paces a TCP
        // burst of 100 blocks 16 ms apart, whatever the machine's load.
        EXPECT_GE(std::chrono::steady_clock::now() - asked, 1500ms) << "the test ran";
        const LineTestResult result = guest.Locked([](CLobbyClient& c) { return c.GetStateBlock()->lineTest; });
        EXPECT_TRUE(result.tcpSendMs != 0 || result.tcpReturnMs != 0 || result.udpExchangeMs != 0 ||
                    result.datagramsReceived != 0 || result.datagramsDelivered != 0)
            << "something was measured";
        guest.client.Destroy();
        host.client.Destroy();
    }
    ExpectThreadsJoined();
}

// Any number of connections over the server's life, at most eight at once.
TEST_F(LobbyClientTest, TheServerTakesConnectionAfterConnectionOverItsLife)
{
    StartServer();
    for (int i = 0; i < 6; ++i) {
        LobbyUser u(server->Port(), "tester");
        ASSERT_TRUE(u.Connect()) << "connection " << i;
        u.client.Destroy();
    }
    {
        LobbyUser u(server->Port(), "guest");
        EXPECT_TRUE(u.LogIn("pass2"));
        // A room needs a name.
        u.Locked([](CLobbyClient& c) {
            c.GetStateBlock()->currentRoom->SetName("");
            return c.SendCreateRoom(c.GetStateBlock()->currentRoom.get());
        });
        EXPECT_TRUE(u.RunUntil(LOBBY_OPEN_ROOM_FAILED));
        EXPECT_EQ(server->RoomCount(), 0);
    }
    ExpectThreadsJoined();
}

// What the server says, and the state it leads to from the one before.
struct ServerDriven {
    const char* what;
    int before;
    std::uint16_t command;
    std::uint16_t type;
    std::vector<std::uint8_t> body;
    int after;
};

std::vector<std::uint8_t> PlayerRecord(std::uint32_t id, std::uint32_t imageSize, std::size_t imageBytes)
{
    std::vector<std::uint8_t> r(kLobbyPlayerRecordSize + imageBytes, 0x5A);
    StoreLe32(r.data(), id);
    r[lobbyplayer::kName] = 'P';
    r[lobbyplayer::kName + 1] = 0;
    StoreLe32(r.data() + lobbyplayer::kImageSize, imageSize);
    return r;
}

TEST_F(LobbyClientTest, TheServerDrivesTheStatesItAnswers)
{
    StartServer();
    LobbyUser u(server->Port(), "tester");
    ASSERT_TRUE(u.LogIn("pass1"));
    const std::uint32_t ownId = u.client.GetOwnRecord()->GetId();
    const std::vector<ServerDriven> cases = {
        {"random match made", LOBBY_RANDOM_WAIT, LOBBY_RANDOM_MATCH, 1, {}, LOBBY_RANDOM_MADE},
        {"random match of type 0", LOBBY_RANDOM_WAIT, LOBBY_RANDOM_MATCH, 0, {}, LOBBY_RANDOM_FAILED},
        {"random match refused", LOBBY_RANDOM_WAIT, LOBBY_RANDOM_MATCH, 2, {}, LOBBY_RANDOM_FAILED},
        {"line test refused", LOBBY_LINE_TEST_WAIT, LOBBY_LINE_TEST, 2, {0}, LOBBY_LINE_TEST_RESULT},
        {"line test without a service", LOBBY_LINE_TEST_WAIT, LOBBY_LINE_TEST, 1, {127, 0, 0, 1}, LOBBY_LINE_TEST_RESULT},
        {"details of a player not listed", LOBBY_PLAYER_INFO_WAIT, LOBBY_PLAYER_DETAILS, 1, PlayerRecord(999, 0, 0), LOBBY_PLAYER_INFO_FAILED},
        {"details of a listed player", LOBBY_PLAYER_INFO_WAIT, LOBBY_PLAYER_DETAILS, 1, PlayerRecord(ownId, 4, 4), LOBBY_PLAYER_INFO},
        {"an image larger than the body", LOBBY_MEMBER_INFO_WAIT, LOBBY_PLAYER_DETAILS, 1, PlayerRecord(ownId, 5, 4), LOBBY_MEMBER_INFO_FAILED},
        {"details refused", LOBBY_MEMBER_INFO_WAIT, LOBBY_PLAYER_DETAILS, 2, {0}, LOBBY_MEMBER_INFO_FAILED},
        {"room details refused", LOBBY_ROOM_INFO_WAIT, LOBBY_ROOM_DETAILS, 2, {0}, LOBBY_ROOM_INFO_FAILED},
        {"wrong room key", LOBBY_KEY_WAIT, LOBBY_ROOM_KEY, 2, {0}, LOBBY_WRONG_KEY},
        {"a short room record", LOBBY_SETTINGS_WAIT, LOBBY_ROOM_SETTINGS, 1, std::vector<std::uint8_t>(100), LOBBY_SETTINGS_FAILED},
        {"entering refused", LOBBY_ENTER_WAIT, LOBBY_ENTER_ROOM, 2, {0}, LOBBY_ENTER_FAILED},
        {"a room creation refused", LOBBY_CREATE_WAIT, LOBBY_CREATE_ROOM, 2, {0}, LOBBY_OPEN_ROOM_FAILED},
    };
    for (const ServerDriven& c : cases) {
        u.Locked([&](CLobbyClient& cl) {
            cl.SetState(c.before);
            return 0;
        });
        ASSERT_TRUE(server->Send(0, c.command, c.type, c.body.data(), c.body.size())) << c.what;
        EXPECT_TRUE(u.RunUntil(c.after, 10s)) << c.what << ": state " << u.client.GetState();
    }
    u.Locked([](CLobbyClient& c) {
        EXPECT_EQ(c.GetStateBlock()->lineTest.tcpSendMs, 0);
        EXPECT_EQ(c.PlayerAt(0)->GetImageData().size(), 4u); // from the listed player's details
        return 0;
    });

    // Lists: an entry with an empty name is skipped, a room entry is taken
    // whatever it holds.
    std::uint8_t entries[2 * kLobbyEntrySize] = {};
    StoreLe32(entries, 77);
    StoreLe32(entries + kLobbyEntrySize, 78);
    entries[kLobbyEntrySize + lobbyplayer::kName] = 'Q';
    const int playersBefore = u.Locked([](CLobbyClient& c) { return c.PlayerCount(); });
    ASSERT_TRUE(server->Send(0, LOBBY_PLAYER_JOINED, 1, entries, sizeof entries));
    ASSERT_TRUE(server->Send(0, LOBBY_ROOM_LIST, 1, entries, sizeof entries));
    ASSERT_TRUE(u.RunWhile([&] { return u.Locked([](CLobbyClient& c) { return c.RoomCount(); }) < 2; }));
    u.Locked([&](CLobbyClient& c) {
        EXPECT_EQ(c.PlayerCount(), playersBefore + 1);
        EXPECT_EQ(c.FindPlayer(77), nullptr);
        EXPECT_NE(c.FindPlayer(78), nullptr);
        EXPECT_NE(c.FindRoom(77), nullptr);
        return 0;
    });

    // Keep-alives are answered in any state, a panel's included.
    const int answered = server->CountReceived(LOBBY_KEEP_ALIVE);
    u.client.SetState(LOBBY_PLAYER_INFO_FAILED);
    ASSERT_TRUE(server->Send(0, LOBBY_KEEP_ALIVE, 1, nullptr, 0));
    ASSERT_TRUE(server->Send(0, LOBBY_KEEP_ALIVE, 1, nullptr, 0));
    EXPECT_TRUE(WaitUntil([&] { return server->CountReceived(LOBBY_KEEP_ALIVE) == answered + 2; }));

    // Losing the connection replaces whatever state was current.
    u.client.SetState(LOBBY_PLAYER_INFO);
    server->Drop(0);
    EXPECT_TRUE(u.RunUntil(LOBBY_CONNECTION_LOST));
}

// A room record of that id, with the address and port of a host after it
// (the body of 1005 and 1019).
std::vector<std::uint8_t> RecordWithHost(std::uint32_t roomId, std::uint32_t hostId, std::uint16_t port)
{
    std::vector<std::uint8_t> b(kLobbyRoomRecordSize + 6, 0);
    StoreLe32(b.data(), roomId);
    b[4] = 'R';
    StoreLe16(b.data() + kLobbyMemberBlockOffset, 1);
    StoreLe32(b.data() + kLobbyMemberBlockOffset + 2, hostId);
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(b.data() + kLobbyRoomRecordSize, &loopback, 4);
    StoreLe16(b.data() + kLobbyRoomRecordSize + 4, port);
    return b;
}

// Whether anyone knocked on the listener since it opened.
bool Knocked(SOCKET listener)
{
    pollfd p{};
    p.fd = listener;
    p.events = POLLIN;
    return ::poll(&p, 1, 0) > 0;
}

// What a client did not ask for changes nothing: no state, no connection,
// no line test. Each reply is followed by a keep-alive; once that is
// answered the reply before it was handled.
TEST_F(LobbyClientTest, RepliesTheClientDidNotAskForLeaveItWhereItWas)
{
    StartServer();
    LobbyUser u(server->Port(), "tester");
    ASSERT_TRUE(u.LogIn("pass1"));
    const std::uint32_t ownId = u.client.GetOwnRecord()->GetId();
    // A listed room whose host listens here: a client that follows an
    // unasked entry reply would connect to it.
    const SOCKET listener = qplat::ListenStream(qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0), 4);
    ASSERT_NE(listener, INVALID_SOCKET);
    const std::uint16_t hostPort = BoundPort(listener);
    std::uint8_t listed[kLobbyEntrySize] = {};
    StoreLe32(listed, 600);
    listed[4] = 'R';
    ASSERT_TRUE(server->Send(0, LOBBY_ROOM_LIST, 1, listed, sizeof listed));
    ASSERT_TRUE(u.RunWhile([&] { return u.Locked([](CLobbyClient& c) { return c.FindRoom(600) == nullptr; }); }));

    const std::vector<std::uint8_t> memberBlock = LobbyClientTestAccess::MemberBlock(900, {900});
    const std::uint8_t lineTestAddress[4] = {127, 0, 0, 1};
    const std::vector<std::uint8_t> withHost = RecordWithHost(600, 900, hostPort);
    struct Unasked {
        const char* what;
        std::uint16_t command;
        std::uint16_t type;
        std::vector<std::uint8_t> body;
    };
    const Unasked cases[] = {
        {"a random match made", LOBBY_RANDOM_MATCH, 1, {}},
        {"a random match failed", LOBBY_RANDOM_MATCH, 2, {0}},
        {"a kick", LOBBY_KICK, 1, memberBlock},
        {"a room update without the player", LOBBY_LEAVE_ROOM, 1, memberBlock},
        {"a line test", LOBBY_LINE_TEST, 1, {lineTestAddress, lineTestAddress + 4}},
        {"a line test refused", LOBBY_LINE_TEST, 2, {0}},
        {"an entry naming a listed room", LOBBY_ENTER_ROOM, 1, withHost},
        {"a malformed entry", LOBBY_ENTER_ROOM, 1, {1, 2, 3}},
        {"a host request", LOBBY_HOST_REQUEST, 1, {withHost.begin(), withHost.begin() + kLobbyRoomRecordSize}},
        {"a host ready", LOBBY_HOST_READY, 1, withHost},
        {"room details refused", LOBBY_ROOM_DETAILS, 2, {0}},
        {"a room key refused", LOBBY_ROOM_KEY, 2, {0}},
        {"settings refused", LOBBY_ROOM_SETTINGS, 2, {0}},
        {"a room creation refused", LOBBY_CREATE_ROOM, 2, {0}},
        {"player details", LOBBY_PLAYER_DETAILS, 1, PlayerRecord(ownId, 0, 0)},
        {"player details refused", LOBBY_PLAYER_DETAILS, 2, {0}},
        {"a second greeting", LOBBY_HELLO, 1, {'l', 0x11}},
        {"a refused greeting", LOBBY_HELLO, 2, {0}},
        {"a second login reply", LOBBY_LOGIN, 2, {0}},
    };
    testing::internal::CaptureStderr();
    for (const Unasked& c : cases) {
        u.client.SetState(LOBBY_LOBBY);
        const int answered = server->CountReceived(LOBBY_KEEP_ALIVE);
        ASSERT_TRUE(server->Send(0, c.command, c.type, c.body.data(), c.body.size())) << c.what;
        ASSERT_TRUE(server->Send(0, LOBBY_KEEP_ALIVE, 1, nullptr, 0)) << c.what;
        ASSERT_TRUE(u.RunWhile([&] { return server->CountReceived(LOBBY_KEEP_ALIVE) == answered; })) << c.what;
        for (int i = 0; i < 10; ++i)
            u.client.Update(1.0f / 60.0f);
        EXPECT_EQ(u.client.GetState(), LOBBY_LOBBY) << c.what;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("not asked for"), std::string::npos) << log;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Knocked(listener)) << "no connection to a host nobody chose";
    closesocket(listener);
    // Nothing went to the server but the keep-alives' answers: no leave, no
    // host-ready, no close.
    EXPECT_EQ(server->CountReceived(LOBBY_LEAVE_ROOM) + server->CountReceived(LOBBY_HOST_READY) +
                  server->CountReceived(LOBBY_CLOSE_ROOM),
              0);
    u.Locked([](CLobbyClient& c) {
        EXPECT_EQ(c.GetStateBlock()->connectionKey.load(), 0x5D) << "the greeting's key stands";
        return 0;
    });

    // The same replies are still taken when asked for.
    u.client.SetState(LOBBY_RANDOM_WAIT);
    ASSERT_TRUE(server->Send(0, LOBBY_RANDOM_MATCH, 2, nullptr, 0));
    EXPECT_TRUE(u.RunUntil(LOBBY_RANDOM_FAILED, 10s));
}

TEST_F(LobbyClientTest, AServerThatMisbehavesLeavesAClearStateAndNoThread)
{
    struct {
        LobbyServerMode mode;
        int state;
    } const cases[] = {
        {LobbyServerMode::Refuse, LOBBY_UNREACHABLE},
        {LobbyServerMode::WrongVersion, LOBBY_WRONG_VERSION},
        {LobbyServerMode::Silent, LOBBY_UNREACHABLE},
        {LobbyServerMode::Garbage, LOBBY_CONNECTION_LOST},
        {LobbyServerMode::StopMidMessage, LOBBY_CONNECTION_LOST},
    };
    for (const auto& c : cases) {
        StartServer(c.mode);
        {
            LobbyUser u(server->Port(), "tester");
            u.client.SetGreetingTimeout(1.0f); // a second of frames
            ASSERT_TRUE(u.RunUntil(LOBBY_NOTICE));
            u.client.SetState(LOBBY_CONNECT);
            EXPECT_TRUE(u.RunUntil(c.state)) << static_cast<int>(c.mode) << ": state " << u.client.GetState();
        }
        ExpectThreadsJoined();
    }
    // No server at all; and a wrong password.
    {
        const std::uint16_t nobody = FreePort();
        LobbyUser u(nobody, "tester");
        ASSERT_TRUE(u.RunUntil(LOBBY_NOTICE));
        u.client.SetState(LOBBY_CONNECT);
        EXPECT_TRUE(u.RunUntil(LOBBY_UNREACHABLE));
    }
    StartServer();
    {
        LobbyUser u(server->Port(), "tester");
        ASSERT_TRUE(u.Connect());
        ASSERT_EQ(u.client.SendLogin("wrong"), 1);
        EXPECT_TRUE(u.RunUntil(LOBBY_LOGIN_REFUSED));
    }
    ExpectThreadsJoined();
}

// The lobby's port mapping against the test router on loopback: the
// router sees this machine at 127.0.0.1 while its first address is another
// interface's. The mapping and the check name the same address, so a
// second connect finds the port mapped and asks for nothing.
TEST_F(LobbyClientTest, TheLobbyMapsItsPortToTheAddressItChecksAndOnlyOnce)
{
    qentest::CTestGateway gateway(qentest::GatewayOptions{});
    ASSERT_TRUE(gateway.Start());
    const UPnPEndpoints endpoints = GatewayEndpoints(gateway);
    const auto adds = [&gateway] {
        int n = 0;
        for (const std::string& line : gateway.Log())
            n += line.find("AddPortMapping") != std::string::npos ? 1 : 0;
        return n;
    };
    {
        LobbyUser u(FreePort(), "tester");
        u.client.SetUPnPEndpoints(endpoints);
        EXPECT_EQ(LobbyClientTestAccess::MapLobbyPort(u.client, 16124), 1);
        ASSERT_EQ(gateway.Mappings().size(), 1u);
        EXPECT_EQ(gateway.Mappings()[0].port, 16124);
        EXPECT_EQ(gateway.Mappings()[0].client, "127.0.0.1") << "the address the router sees, as the check wants";
        EXPECT_EQ(LobbyClientTestAccess::MapLobbyPort(u.client, 16124), 1);
        EXPECT_EQ(adds(), 1) << "mapped once, found mapped the second time";
        u.client.Destroy();
    }
    EXPECT_TRUE(gateway.Mappings().empty()) << "the mapping goes with the client";
    // A client of another run finds the mapping of this machine in place.
    gateway.AddMapping({"IP", 16125, "TCP", "127.0.0.1"});
    {
        LobbyUser u(FreePort(), "tester");
        u.client.SetUPnPEndpoints(endpoints);
        EXPECT_EQ(LobbyClientTestAccess::MapLobbyPort(u.client, 16125), 1);
        EXPECT_EQ(adds(), 1);
        u.client.Destroy();
    }
}

// The failed login's screen tells of a server that did not answer.
bool SaysNoAnswer(LobbyUser& u)
{
    lobbytest::RecordingCanvas canvas;
    u.Locked([&](CLobbyClient& c) { return c.DrawOn(canvas, 1024.0f, 768.0f); });
    const std::vector<std::string> texts = canvas.Texts();
    return std::find(texts.begin(), texts.end(),
                     Cp932("サーバーから応答がありません。\n時間をおいて再度ログインしてください。")) != texts.end();
}

// A login reply that never comes whole, from a server that keeps the
// connection: the wait ends in the failed login with its own word, and any
// input goes back to the login screen; a late reply is passed over.
TEST_F(LobbyClientTest, ALoginReplyThatNeverComesWholeEndsTheWaitBackToTheLogin)
{
    for (const LobbyServerMode mode : {LobbyServerMode::SilentLogin, LobbyServerMode::HalfLoginReply}) {
        SCOPED_TRACE(static_cast<int>(mode));
        StartServer(mode);
        {
            LobbyUser u(server->Port(), "tester");
            u.client.SetLoginTimeout(1.0f); // a second of frames
            ASSERT_TRUE(u.Connect());
            ASSERT_EQ(u.client.SendLogin("pass1"), 1);
            EXPECT_EQ(u.client.GetState(), LOBBY_LOGIN_WAIT);
            ASSERT_TRUE(u.RunUntil(LOBBY_LOGIN_REFUSED, 10s)) << "state " << u.client.GetState();
            EXPECT_FALSE(server->ClientGone(0)) << "the server held the connection all along";
            EXPECT_TRUE(SaysNoAnswer(u));
            // A reply after the wait gave up logs nobody in.
            std::uint8_t record[kLobbyPlayerRecordSize] = {};
            StoreLe32(record, 321);
            if (mode == LobbyServerMode::SilentLogin) {
                ASSERT_TRUE(server->Send(0, LOBBY_LOGIN, 1, record, sizeof record));
                u.RunWhile([] { return true; }, 300ms);
                EXPECT_EQ(u.client.GetState(), LOBBY_LOGIN_REFUSED);
                EXPECT_NE(u.client.GetOwnRecord()->GetId(), 321u);
            }
            u.client.HandleInput(LOBBY_INPUT_OK);
            EXPECT_EQ(u.client.GetState(), LOBBY_LOGIN_SCREEN);
            u.client.Destroy();
        }
        ExpectThreadsJoined();
    }
    // A refusal keeps its own word.
    StartServer();
    {
        LobbyUser u(server->Port(), "tester");
        ASSERT_TRUE(u.Connect());
        ASSERT_EQ(u.client.SendLogin("wrong"), 1);
        ASSERT_TRUE(u.RunUntil(LOBBY_LOGIN_REFUSED));
        EXPECT_FALSE(SaysNoAnswer(u));
    }
    ExpectThreadsJoined();
}

TEST_F(LobbyClientTest, DestroyWhileConnectingJoinsTheConnectThread)
{
    StartServer(LobbyServerMode::Silent);
    for (int i = 0; i < 3; ++i) {
        LobbyUser u(server->Port(), "tester");
        ASSERT_TRUE(u.RunUntil(LOBBY_NOTICE));
        u.client.SetState(LOBBY_CONNECT);
        u.client.Update(0.0f); // the connect thread starts
        u.client.Destroy();
        EXPECT_EQ(u.client.GetState(), -1);
        EXPECT_EQ(u.client.Update(0.0f), 0);
    }
    ExpectThreadsJoined();
}

} // namespace
