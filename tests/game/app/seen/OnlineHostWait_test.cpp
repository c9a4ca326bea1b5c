// A guest whose host stops sending records, read back from its real frames:
// past about a second of waiting the race stays on the screen with a band
// saying what the game waits for, and at the guest's limit the host is given
// up. The host is a machine on 127.0.0.2 that speaks the protocol's bytes.
#include "SeenGame.h"

#include "game/app/OnlineRaceTesting.h"
#include "game/app/SceneDirectorSessionTesting.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/NetState.h"
#include "game/online/PeerProtocol.h"
#include "game/race/RaceTypes.h"
#include "game/save/SaveData.h"
#include "game/scenes/RoomScene.h"
#include "game/support/PeerAdmission.h"
#include "net/PeerTransport.h"
#include "platform/win32/Time.h"
#include "tests/net/PeerTestSession.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using seentest::SeenGame;

// The host's machine: it admits the guest into slot 1, answers its race
// ready, sends the first record and then falls silent.
class SilentHost final : public CPeerSession {
public:
    SilentHost()
    {
        qentest::MakeMachine(m_transport, 2);
        m_ok = m_transport.ConfigureListener(0, PeerSessionAccepted, this, PeerSessionMessage, this,
                                             PeerSessionClosed, this) &&
               m_transport.Listen();
    }
    ~SilentHost() { m_transport.Teardown(); }
    std::uint16_t Port() { return m_ok ? m_transport.GetListenPort() : 0; }

    int OnJoinRequest(CNetPeer* peer) override
    {
        JoinReply reply = gametest::HostReply(1);
        reply.rows[1] = {1, 0, 1, RACER_HUMAN, 1};
        gametest::SendJoinReply(peer, reply);
        gametest::SendMemberTable(m_transport, "Hosty", 1, 3);
        return 1;
    }
    int OnPeerMessage(CNetPeer*, const std::uint8_t*, int command, int) override
    {
        if (command == PEER_PLAYER)
            joined = true;
        else if (command == PEER_RACE_READY)
            SendValue(PEER_RACE_READY, 0);
        return 1;
    }
    int OnPeerLost(CNetPeer*) override
    {
        ++lost;
        return 1;
    }
    void SendValue(std::uint16_t command, std::uint32_t value)
    {
        std::uint8_t body[kPeerValueSize];
        EncodePeerValue(value, body);
        m_transport.SendToAll(command, kPeerMessageType, body, sizeof body);
    }

    std::atomic<bool> joined{false};
    std::atomic<int> lost{0};

private:
    CPeerTransport m_transport;
    bool m_ok = false;
};

// Mean luma of the rows of a 1024x768 frame between two logical rows.
double BandLuma(const std::vector<D3DCOLOR>& frame, int top, int bottom)
{
    if (frame.size() != 1024u * 768u)
        return -1.0;
    double sum = 0.0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 1024; ++x) {
            const D3DCOLOR c = frame[static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)];
            sum += 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
        }
    return sum / (255.0 * 1024.0 * (bottom - top));
}

// Pixels of the band that are near white: the notice's letters.
int WhitePixels(const std::vector<D3DCOLOR>& frame, int top, int bottom)
{
    int n = 0;
    if (frame.size() != 1024u * 768u)
        return 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 1024; ++x) {
            const D3DCOLOR c = frame[static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)];
            n += ((c >> 16) & 0xFF) > 230 && ((c >> 8) & 0xFF) > 230 && (c & 0xFF) > 230 ? 1 : 0;
        }
    return n;
}

// Moves the game's clock on by `extraPerMs` for every millisecond of real
// time, beside the frames' own steps: the game then sees each of its sleeps
// take several times what it asked for, as on a loaded machine.
class LoadedClock {
public:
    explicit LoadedClock(std::uint32_t extraPerMs)
        : m_thread([this, extraPerMs] {
              const auto start = std::chrono::steady_clock::now();
              std::uint64_t added = 0;
              while (!m_stop.load()) {
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
                  const auto real = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
                  const std::uint64_t due = static_cast<std::uint64_t>(real) * extraPerMs / 1000;
                  if (due > added) {
                      qplat::AdvanceTestClock(static_cast<DWORD>(due - added));
                      added = due;
                  }
              }
          })
    {
    }
    ~LoadedClock()
    {
        m_stop.store(true);
        m_thread.join();
    }
    LoadedClock(const LoadedClock&) = delete;
    LoadedClock& operator=(const LoadedClock&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class OnlineHostWait : public SeenGame {
protected:
    void TearDown() override
    {
        SetSessionLocalAddressForTesting(0);
        SetOnlineWaitLimitsForTesting(0, 0);
    }
    // Booted with the host's block wait at `blockSpins`, joined to a silent
    // host, and one frame into the race it started: the start's own records
    // carried that block, and no record follows.
    void RaceAgainstSilentHost(int blockSpins)
    {
        Boot();
        SetOnlineWaitLimitsForTesting(0, blockSpins);
        host = std::make_unique<SilentHost>();
        ASSERT_NE(host->Port(), 0);
        SetGameMode(GAME_MODE_ONLINE);
        SetSessionLocalAddressForTesting(qentest::LoopbackMachine(1));
        director->GetSaveData()->GetConfig()->ownPort = host->Port();
        g_IsHost = 0;
        director->ChangeScene(SCENE_ROOM);
        g_EventQueue->PostPointer(EVENT_START_SESSION, CopyEventText(qentest::LoopbackText(2).c_str()));
        ASSERT_TRUE(game.Until([&] { return host->joined.load(); }, 600));
        host->SendValue(PEER_SCENE, SCENE_ONLINE_RACE);
        ASSERT_TRUE(game.At(SCENE_ONLINE_RACE, 600));
        game.Frame();
        ASSERT_FALSE(director->IsWaitingForHost());
    }

    std::unique_ptr<SilentHost> host;
};

TEST_F(OnlineHostWait, AGuestShowsItWaitsForTheHostAndGivesItUpAtItsLimit)
{
    // The host's limit about half a second: the guest's, four times it, is
    // past the second after which the wait shows.
    RaceAgainstSilentHost(5000);
    if (HasFatalFailure())
        return;
    const std::vector<D3DCOLOR> racing = game.Pixels();
    ASSERT_FALSE(racing.empty());

    // No record: the guest's first wait ends without one, and the frames
    // after it show the race under the notice.
    ASSERT_TRUE(game.Until([&] { return director->IsWaitingForHost(); }, 60));
    game.Frame();
    ASSERT_TRUE(director->IsWaitingForHost());
    const std::vector<D3DCOLOR> waiting = game.Pixels();
    ASSERT_FALSE(waiting.empty()) << "the waiting frame is drawn";
    EXPECT_LT(BandLuma(waiting, 344, 424), BandLuma(racing, 344, 424) * 0.7) << "the band darkens the race";
    EXPECT_GT(WhitePixels(waiting, 344, 424), 200) << "and carries the notice's letters";
    EXPECT_NEAR(BandLuma(waiting, 0, 300), BandLuma(racing, 0, 300), 0.05) << "the race stays on the screen";

    // At the guest's limit the host is given up; the room's menu says so
    // until a button is pressed, which does nothing else.
    ASSERT_TRUE(game.Until([&] { return Scene() == SCENE_ROOM; }, 2000));
    EXPECT_FALSE(director->IsWaitingForHost());
    EXPECT_TRUE(qentest::WaitUntil([&] { return host->lost.load() == 1; })) << "the guest closed its connection";
    CRoomScene* room = director->GetSceneSet()->GetRoomScene();
    EXPECT_TRUE(room->ShowsHostGone());
    for (int i = 0; i < 60; ++i)
        game.Frame();
    const std::vector<D3DCOLOR> told = game.Pixels();
    EXPECT_GT(WhitePixels(told, 560, 640), 200) << "the notice's letters";
    game.Press(DIK_Z);
    EXPECT_FALSE(room->ShowsHostGone());
    for (int i = 0; i < 30; ++i)
        game.Frame();
    EXPECT_EQ(room->GetPage(), ROOM_PAGE_MENU);
    EXPECT_FALSE(room->IsFading()) << "the press only dismissed the notice";
    EXPECT_LT(BandLuma(told, 560, 640), BandLuma(game.Pixels(), 560, 640) * 0.8) << "the band is gone";
    host.reset();
    CloseAndEnd();
}

// Sleeps that take four times what they ask for: the band still shows about
// a second into the wait and the host is given up at four times the host's
// limit, both by the game's clock, not after as many sleeps. (This clock
// moves in steps from a thread of its own: a sleep it did not see move
// counts as the millisecond asked for, so on a busy machine the game's count
// runs ahead of it, and only the late side is held tight.)
TEST_F(OnlineHostWait, OnASlowMachineTheBandAndTheGiveUpKeepToTheClock)
{
    // The host's limit 2 s, the guest's 8 s.
    RaceAgainstSilentHost(20000);
    if (HasFatalFailure())
        return;
    auto loaded = std::make_unique<LoadedClock>(3);

    // The block the start carried runs out within a few frames; the frame
    // whose update holds the first wait is the one after which the band is up.
    DWORD bandAfterMs = 0;
    const auto realStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 30 && bandAfterMs == 0; ++i) {
        const DWORD before = timeGetTime();
        game.Frame();
        if (director->IsWaitingForHost())
            bandAfterMs = timeGetTime() - before;
    }
    ASSERT_NE(bandAfterMs, 0u) << "the band came up";
    EXPECT_GE(bandAfterMs, 500u);
    EXPECT_LT(bandAfterMs, 2500u) << "about a second of the game's clock, not a thousand slow sleeps";
    const DWORD waitStart = timeGetTime() - bandAfterMs;
    // On the screen: the next frame drawn carries the notice.
    for (int i = 0; i < 10 && !game.Presented(); ++i)
        game.Frame();
    ASSERT_TRUE(director->IsWaitingForHost());
    EXPECT_GT(WhitePixels(game.Pixels(), 344, 424), 200) << "the band's letters";

    ASSERT_TRUE(game.Until([&] { return Scene() == SCENE_ROOM; }, 5000));
    const DWORD gaveUpAfterMs = timeGetTime() - waitStart;
    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    std::printf("band after %u ms, host given up after %u ms of the game's clock (%.1f s real)\n",
                static_cast<unsigned>(bandAfterMs), static_cast<unsigned>(gaveUpAfterMs), realSeconds);
    EXPECT_GE(gaveUpAfterMs, 4000u);
    EXPECT_LT(gaveUpAfterMs, 12000u) << "four times the host's limit, the frames between the slices counted";
    EXPECT_TRUE(qentest::WaitUntil([&] { return host->lost.load() == 1; })) << "the guest closed its connection";
    loaded.reset();
    host.reset();
    CloseAndEnd();
}

} // namespace
