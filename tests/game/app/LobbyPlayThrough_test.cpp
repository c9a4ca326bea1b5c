// The play-through extended through the lobby: two whole games, each in a
// process of its own with its own saves, played from their keyboards
// against the test lobby server — the title, the online menu, the login
// typed with the password masked, a lobby chat line each (one of them
// typed through the input method), the host making a room with a typed
// name and the guest entering it from the lobby's list, a room chat line,
// the host's start, the online character select and setup, the race to its
// goal on both machines alike, the result, and both back in the room where
// the guest speaks once more.
#include "fakes/TestLobbyServer.h"
#include "game/online/LobbyFormat.h"
#include "game/online/LobbyRecords.h"
#include "game/online/LobbyTestSupport.h"
#include "platform/win32/CodePage.h"
#include "tools/racerig/PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

struct Player : racerig::RaceHashRun {
    bool Saw(const std::string& line) const { return text.find("lobby " + line + "\n") != std::string::npos; }
};

Player Play(const std::string& prefix, const std::string& arguments)
{
    return {racerig::RunRaceHash(QUORVANE_RACEHASH, QUORVANE_SAMPLE_DATA, arguments, prefix)};
}

std::string Text(const std::vector<std::uint8_t>& body, std::size_t at)
{
    if (at >= body.size())
        return {};
    const char* p = reinterpret_cast<const char*>(body.data() + at);
    return std::string(p, strnlen(p, body.size() - at));
}

TEST(LobbyPlayThrough, TwoGamesLogInChatMeetInARoomRaceToTheResultAndComeBackToTheRoom)
{
    qentest::LobbyServerOptions options;
    options.accounts = qentest::TestAccounts(); // "tester" / "pass1" hosts, "guest" / "pass2" joins
    options.lifetimeMs = 15 * 60 * 1000;        // beyond every wait of the players
    qentest::CTestLobbyServer server(options);
    ASSERT_TRUE(server.Start());

    const std::string hostChat = "hello from the host";
    const std::string guestChat = "やあ from the guest"; // typed through the input method
    const std::string room = "Sky Race";
    const std::string common = " --lobby-port " + std::to_string(server.Port()) + " --room '" + room +
                               "' --stage 5 --frames 100000 --timeout 120 --key-response 4";
    // The passwords never on a command line: the host's from the
    // environment, the guest's on standard input.
    const std::string host = "--lobby host --login tester --size 1024x768 --port " +
                             std::to_string(racerig::FreePort("127.0.0.1")) + " --chat '" + hostChat +
                             "' --other-chat '" + guestChat + "'" + common;
    const std::string guest = "--lobby guest --login guest --size 640x480 --port " +
                              std::to_string(racerig::FreePort("127.0.0.1")) + " --chat '" + guestChat +
                              "' --other-chat '" + hostChat + "'" + common;
    const Player onTheLine = Play("", host + " --password pass1 2>&1");
    EXPECT_EQ(onTheLine.status, 2 << 8) << onTheLine.text;
    EXPECT_NE(onTheLine.text.find("no password on the command line"), std::string::npos) << onTheLine.text;
    auto hostRun = std::async(std::launch::async, Play, "RACEHASH_PASSWORD=pass1 ", host);
    auto guestRun = std::async(std::launch::async, Play, "printf 'pass2\\n' | ", guest);
    const Player h = hostRun.get();
    const Player g = guestRun.get();

    // What each game saw on the way.
    for (const Player* p : {&h, &g}) {
        SCOPED_TRACE(p == &h ? "host" : "guest");
        EXPECT_EQ(p->status, 0) << p->text.substr(0, 2000);
        EXPECT_TRUE(p->Saw("chat lobby テスター: " + hostChat)) << "the host's lobby line, under its lobby name";
        EXPECT_TRUE(p->Saw("chat lobby Guest: " + guestChat));
        EXPECT_TRUE(p->Saw("chat room Guest: " + guestChat + " in the room"));
        EXPECT_TRUE(p->Saw("chat room Guest: " + guestChat + " after the match"));
        EXPECT_TRUE(p->Saw("back in the room"));
    }
    EXPECT_TRUE(h.Saw("logged in as tester"));
    EXPECT_TRUE(g.Saw("logged in as guest"));
    EXPECT_TRUE(h.Saw("room made: " + room));
    EXPECT_TRUE(g.Saw("room entered: " + room));
    EXPECT_TRUE(h.Saw("match started"));

    // The race: the same on both machines, frame by frame, to its goal
    // (each stops when the host's result reaches it, a block or two apart).
    ASSERT_TRUE(h.lines.wellFormed);
    ASSERT_TRUE(g.lines.wellFormed);
    const std::size_t shared = std::min(h.lines.frames.size(), g.lines.frames.size());
    ASSERT_GE(shared, 600u);
    EXPECT_LE(std::max(h.lines.frames.size(), g.lines.frames.size()) - shared, 8u);
    for (std::size_t f = 0; f < shared; ++f)
        ASSERT_EQ(h.lines.frames[f], g.lines.frames[f]) << "frame " << f;
    EXPECT_NE(h.lines.frames.front(), h.lines.frames[shared - 1]);

    // What the lobby heard: the typed logins, the typed chat, the typed room
    // name, the entry, the match and both results.
    std::vector<std::string> logins;
    std::vector<std::string> chat;
    std::vector<std::string> roomsMade;
    int entered = 0;
    std::vector<std::uint32_t> inMatch;
    int results = 0;
    for (const qentest::LobbyReceived& r : server.Received()) {
        if (r.command == LOBBY_LOGIN)
            logins.push_back(Text(r.body, 0) + "/" + Text(r.body, 33));
        else if (r.command == LOBBY_CHAT)
            chat.push_back(qplat::Cp932ToUtf8(Text(r.body, sizeof(ChatLine::name))));
        else if (r.command == LOBBY_CREATE_ROOM)
            roomsMade.push_back(Text(r.body, 0)); // the name leads the body
        else if (r.command == LOBBY_ENTER_ROOM)
            ++entered;
        else if (r.command == LOBBY_ROOM_IN_MATCH && r.body.size() == 4)
            inMatch.push_back(LoadLe32(r.body.data()));
        else if (r.command == LOBBY_MATCH_RESULT)
            ++results;
    }
    std::sort(logins.begin(), logins.end());
    EXPECT_EQ(logins, (std::vector<std::string>{"guest/pass2", "tester/pass1"}));
    std::sort(chat.begin(), chat.end());
    EXPECT_EQ(chat, (std::vector<std::string>{hostChat, guestChat}));
    EXPECT_EQ(roomsMade, std::vector<std::string>{room});
    EXPECT_GE(entered, 1) << "an early entry before the host listens is tried again";
    EXPECT_EQ(inMatch, (std::vector<std::uint32_t>{1, 0})) << "in a match, then back in the room";
    EXPECT_EQ(results, 2) << "each player's result";
}

} // namespace
