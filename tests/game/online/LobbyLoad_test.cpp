// The lobby chat under a flood: 200 lines a second for 30 seconds of test
// time. The test's clock runs fast: each frame stands for 1/60 s, and the
// server sends the lines that fall due in that time before the frame, so
// the 6000 lines arrive in a few seconds of real time, faster than the
// real rate. The frame's wait for the lobby lock is measured and reported
// (not asserted: that is what bench/ is for).
#include "LobbyTestSupport.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace qentest;

TEST(LobbyLoad, AChatFloodReachesTheLogInOrderWhileFramesGoOn)
{
    constexpr int kLinesPerSecond = 200;
    constexpr int kSeconds = 30;
    constexpr int kFramesPerSecond = 60;
    constexpr int kLines = kLinesPerSecond * kSeconds;
    const int threadsBefore = ThreadBaseline();
    LobbyServerOptions options;
    options.accounts = TestAccounts();
    options.lifetimeMs = 300000;
    auto server = std::make_unique<CTestLobbyServer>(options);
    ASSERT_TRUE(server->Start());
    {
        LobbyUser u(server->Port(), "tester");
        ASSERT_TRUE(u.LogIn("pass1"));
        int sent = 0;
        for (int frame = 1; frame <= kSeconds * kFramesPerSecond; ++frame) {
            const int due = kLinesPerSecond * frame / kFramesPerSecond;
            if (due > sent) {
                ASSERT_TRUE(server->SendChatLines(0, due - sent, "flood", "line ", sent));
                sent = due;
            }
            // A keep-alive now and then, answered in the middle of it all.
            if (frame % 600 == 0) {
                ASSERT_TRUE(server->Send(0, LOBBY_KEEP_ALIVE, 1, nullptr, 0));
            }
            ASSERT_EQ(u.client.Update(1.0f / kFramesPerSecond), 1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_EQ(sent, kLines);
        const std::string last = "line " + std::to_string(kLines - 1);
        ASSERT_TRUE(u.RunWhile([&] {
            return u.Locked([&](CLobbyClient& c) { return last != c.GetStateBlock()->lobbyChat.lines[kLobbyChatLines - 1].text; });
        }));
        u.Locked([&](CLobbyClient& c) {
            const ChatLog& log = c.GetStateBlock()->lobbyChat;
            EXPECT_EQ(log.count, kLobbyChatLines);
            // The last 60 lines, in the order sent.
            for (int i = 0; i < kLobbyChatLines; ++i)
                EXPECT_EQ(std::string(log.lines[i].text), "line " + std::to_string(kLines - kLobbyChatLines + i));
            return 0;
        });
        EXPECT_EQ(u.client.GetState(), LOBBY_LOBBY);
        EXPECT_TRUE(WaitUntil([&] { return server->CountReceived(LOBBY_KEEP_ALIVE) == 3; }));
        const double longest = u.client.LongestLockWaitMs();
        std::printf("lobby chat flood: %d lines, longest wait of a frame for the lobby lock %.3f ms\n", kLines, longest);
        ::testing::Test::RecordProperty("longest_lock_wait_us", static_cast<int>(longest * 1000.0));
    }
    server.reset();
    EXPECT_TRUE(ThreadsBackTo(threadsBefore));
}

} // namespace
