// The online race's two waits, run by the director on the main thread while
// another thread plays the peer's receive side: the start handshake and the
// lock-step state it leaves, the end-of-block wait over many blocks on both
// sides (no record skipped or used twice), and what each side does when the
// other never answers.
#include "game/app/GameApp.h"
#include "game/app/OnlineRaceTesting.h"
#include "game/app/SceneDirector.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/race/Racer.h"
#include "game/support/GameStateGuard.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A link the main thread sends through while a test thread watches it.
class WatchedLink final : public IPeerLink {
public:
    struct Sent {
        PeerCommand command;
        std::vector<std::uint8_t> body;
    };
    void SendToAll(PeerCommand command, std::uint32_t value) override
    {
        {
            const std::lock_guard lock(m_mutex);
            values.push_back({command, value});
        }
        if (onValue)
            onValue(command, value);
    }
    void SendBodyToAll(PeerCommand command, const void* body, std::size_t length) override
    {
        const auto* b = static_cast<const std::uint8_t*>(body);
        const std::lock_guard lock(m_mutex);
        sent.push_back({command, std::vector<std::uint8_t>(b, b + length)});
        m_changed.notify_all();
    }
    bool HasLobbyClient() const override { return false; }
    void LeaveLobbyRoom() override {}
    void SendMatchResult(int /*outcome*/) override {}
    void DropSlot(int slot) override
    {
        const std::lock_guard lock(m_mutex);
        dropped.push_back(slot);
    }
    // Waits (generously) until `n` messages of the command went out.
    bool WaitFor(PeerCommand command, std::size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return CountLocked(command) >= n || stop; });
    }
    std::size_t Count(PeerCommand command)
    {
        const std::lock_guard lock(m_mutex);
        return CountLocked(command);
    }
    void Stop()
    {
        const std::lock_guard lock(m_mutex);
        stop = true;
        m_changed.notify_all();
    }

    std::vector<Sent> sent;
    std::vector<std::pair<PeerCommand, std::uint32_t>> values;
    std::vector<int> dropped;
    std::function<void(PeerCommand, std::uint32_t)> onValue;
    bool stop = false;

private:
    std::size_t CountLocked(PeerCommand command) const
    {
        std::size_t n = 0;
        for (const Sent& s : sent)
            n += s.command == command ? 1 : 0;
        return n;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class OnlineLockStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPeerLink(&link);
        g_Session = nullptr;
        std::memset(g_RaceStartReady, 0, sizeof g_RaceStartReady);
        g_ExcludedMs = 0;
    }
    void TearDown() override
    {
        SetPeerLink(nullptr);
        SetOnlineWaitLimitsForTesting(0, 0);
        g_ExcludedMs = 0;
        qplat::ClearTestClock();
    }
    void Match(std::vector<int> inUse, int local, int k)
    {
        for (int s = 0; s < 4; ++s)
            g_SlotInUse[s] = inUse[s];
        g_LocalPlayerIndex = local;
        g_KeyResponse = k;
        for (int i = 0; i < 4; ++i)
            director.GetRacer(i)->BindRacers(nullptr, i);
    }
    // The local racer's frames of one block, then the director's wait.
    bool RunBlock()
    {
        CRacer* local = director.GetRacer(g_LocalPlayerIndex);
        while (g_NetInputFrame.blockLength != 0) {
            local->SubmitNetInput(nullptr);
            --g_NetInputFrame.blockLength;
        }
        return director.WaitForNextRecord();
    }

    gametest::GameStateGuard guard;
    WatchedLink link;
    CSceneDirector director;
};

TEST_F(OnlineLockStep, TheHandshakeEndsWhenEveryoneIsReadyAndStartsTheLockStepAlike)
{
    struct Case {
        const char* name;
        std::vector<int> inUse;
        int local;
        int readyLater; // the slot whose ready arrives from the other thread, or -1
        bool done;
        std::vector<std::pair<PeerCommand, std::uint32_t>> sent;
    };
    const Case cases[] = {
        {"host alone", {1, 0, 0, 0}, 0, -1, true, {{PEER_RACE_READY, 0}}},
        {"host and a guest", {1, 0, 1, 0}, 0, 2, true, {{PEER_RACE_READY, 0}}},
        {"guest", {1, 1, 1, 0}, 2, 0, true, {{PEER_RACE_READY, 2}}},
        {"host, guest never ready", {1, 1, 0, 0}, 0, -1, false, {}},
        {"guest, host never ready", {1, 1, 0, 0}, 1, -1, false, {{PEER_RACE_READY, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A wait that ends early keeps the game's own limit, so a slow
        // machine cannot make it give up.
        SetOnlineWaitLimitsForTesting(c.done ? 0 : 500, 0);
        link.values.clear();
        Match(c.inUse, c.local, 5);
        g_NetInputFrame = NetInputFrame{{9, 9, 9, 9}, 99, 0};
        g_NetFrameRecords[0] = g_NetFrameRecords[1] = NetInputFrame{{9, 9, 9, 9}, 99, 1};
        g_NetRecordIndex = 1;
        g_NetInputArrived[0] = 1;
        for (int s = 1; s < 4; ++s)
            g_SlotDone[s] = 1;
        std::thread peer;
        if (c.readyLater >= 0)
            peer = std::thread([slot = c.readyLater] {
                std::this_thread::sleep_for(5ms);
                const qplat::CriticalSectionLock lock(g_NetLock);
                g_RaceStartReady[slot] = 1;
            });
        EXPECT_EQ(director.WaitForRaceStart(), c.done);
        if (peer.joinable())
            peer.join();
        EXPECT_EQ(link.values, c.sent);
        // The same start on every machine: no input, 17 ms, K frames.
        for (const NetInputFrame& r : {g_NetFrameRecords[0], g_NetFrameRecords[1]}) {
            EXPECT_EQ(r.input[0] | r.input[1] | r.input[2] | r.input[3], 0);
            EXPECT_EQ(r.frameMs, 17);
            EXPECT_EQ(r.blockLength, 5);
        }
        EXPECT_EQ(g_NetRecordIndex, 0);
        EXPECT_EQ(g_NetInputFrame.blockLength, 5);
        EXPECT_EQ(g_NetInputFrame.frameMs, 17);
        EXPECT_EQ(g_NetFrameMs, 17);
        EXPECT_EQ(g_NetInputArrived[0], 0);
        for (int s = 1; s < 4; ++s) {
            EXPECT_EQ(g_NetInputFrame.input[s], 0) << s;
            EXPECT_EQ(g_NetInputArrived[s], c.inUse[s] == 0 ? 1 : 0) << s;
            EXPECT_EQ(g_SlotDone[s], 0) << s;
        }
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(g_RaceStartReady[s], 0) << s;
    }
}

TEST_F(OnlineLockStep, AGuestInputArrivingRightAfterTheHostsReadyIsKept)
{
    // The guest answers the host's ready at once with its first input: the
    // lock-step start must not wipe it.
    Match({1, 1, 0, 0}, 0, 3);
    g_RaceStartReady[1] = 1;
    link.onValue = [](PeerCommand command, std::uint32_t) {
        const std::uint8_t input[3] = {1, 0, 0x55};
        if (command == 7)
            StoreNetInputMessage(1, input, sizeof input);
    };
    ASSERT_TRUE(director.WaitForRaceStart());
    EXPECT_EQ(g_NetInputArrived[1], 1);
    EXPECT_EQ(g_NetInputFrame.input[1], 0x55);
}

TEST_F(OnlineLockStep, AHostTakesEveryRecordOnceWhileAGuestThreadFeedsIt)
{
    constexpr int kBlocks = 300;
    Match({1, 1, 0, 0}, 0, 3);
    g_RaceStartReady[1] = 1;
    ASSERT_TRUE(director.WaitForRaceStart());
    // The guest's receive side: its input n once record n - 1 went out.
    std::thread guest([&] {
        for (int n = 1; n <= kBlocks; ++n) {
            if (!link.WaitFor(PEER_FRAME, static_cast<std::size_t>(n - 1)))
                return;
            const std::uint8_t input[3] = {1, 0, static_cast<std::uint8_t>(n)};
            StoreNetInputMessage(1, input, sizeof input);
        }
    });
    std::vector<int> used;
    for (int b = 0; b < kBlocks && !HasFailure(); ++b) {
        ASSERT_TRUE(RunBlock()) << "block " << b;
        used.push_back(g_NetFrameRecords[g_NetRecordIndex].input[1]);
    }
    link.Stop();
    guest.join();
    ASSERT_EQ(used.size(), static_cast<std::size_t>(kBlocks));
    for (int b = 0; b < kBlocks; ++b)
        ASSERT_EQ(used[b], (b + 1) & 0xFF) << "block " << b;
    EXPECT_TRUE(link.dropped.empty());
}

TEST_F(OnlineLockStep, AGuestTakesEveryRecordOnceWhileAHostThreadFeedsIt)
{
    constexpr int kBlocks = 300;
    Match({1, 1, 1, 0}, 2, 4);
    g_RaceStartReady[0] = 1;
    ASSERT_TRUE(director.WaitForRaceStart());
    // The host's receive side: record n once the guest's input n went out.
    std::thread host([&] {
        for (int n = 1; n <= kBlocks; ++n) {
            if (!link.WaitFor(PEER_INPUT, static_cast<std::size_t>(n)))
                return;
            const NetInputFrame record{{static_cast<std::uint8_t>(n), 0, 0, 0}, 16, 4};
            StoreNetFrameRecord(&record, sizeof record);
        }
    });
    std::vector<int> used;
    for (int b = 0; b < kBlocks && !HasFailure(); ++b) {
        ASSERT_TRUE(RunBlock()) << "block " << b;
        used.push_back(g_NetFrameRecords[g_NetRecordIndex].input[0]);
    }
    link.Stop();
    host.join();
    for (int b = 0; b < static_cast<int>(used.size()); ++b)
        ASSERT_EQ(used[b], (b + 1) & 0xFF) << "block " << b;
    EXPECT_EQ(used.size(), static_cast<std::size_t>(kBlocks));
}

TEST_F(OnlineLockStep, AtTheLimitTheHostDropsTheLateGuestAndRacesOnWithoutIt)
{
    SetOnlineWaitLimitsForTesting(0, 200);
    // Each sleep moves the clock on by what it asked for.
    qplat::SetTestClock(5000, true);
    Match({1, 1, 1, 0}, 0, 3);
    g_RaceStartReady[1] = g_RaceStartReady[2] = 1;
    ASSERT_TRUE(director.WaitForRaceStart());
    // Slot 2 answers, slot 1 last sent 0x30 and then falls silent.
    g_NetInputFrame.input[1] = 0x30;
    const std::uint8_t input[3] = {2, 0, 0x0C};
    ASSERT_TRUE(StoreNetInputMessage(2, input, sizeof input));
    ASSERT_TRUE(RunBlock()) << "the record goes out without slot 1";
    EXPECT_EQ(link.dropped, (std::vector<int>{1}));
    EXPECT_EQ(director.GetRacer(1)->GetPeerLost(), 1);
    EXPECT_EQ(director.GetRacer(2)->GetPeerLost(), 0);
    const NetInputFrame& inUse = g_NetFrameRecords[g_NetRecordIndex];
    EXPECT_EQ(g_NetRecordIndex, 1);
    EXPECT_EQ(inUse.input[1], 0x30) << "its last buttons held";
    EXPECT_EQ(inUse.input[2], 0x0C);
    EXPECT_EQ(link.Count(PEER_FRAME), 1u);
    EXPECT_EQ(g_ExcludedMs, 20u) << "the sleeps' milliseconds left out of the pacing";
}

// The host waits as long for a silent guest as every guest waits for the
// host's record: a guest that gave up there would leave a race the host is
// about to run on without the silent one. A guest outwaits the host's limit.
TEST_F(OnlineLockStep, AGuestOutwaitsTheHostsLimitAndTakesTheRecordThatComesAfterIt)
{
    constexpr int kSpins = 1000; // the host's limit: 100 sleeps of 1 ms
    SetOnlineWaitLimitsForTesting(0, kSpins);
    Match({1, 1, 1, 0}, 1, 3);
    g_RaceStartReady[0] = 1;
    ASSERT_TRUE(director.WaitForRaceStart());
    // The record comes once the host's own wait would have ended (the host
    // dropped another, silent guest at its limit and sent the record).
    std::thread host([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const qplat::CriticalSectionLock lock(g_NetLock);
        g_NetFrameRecords[1] = NetInputFrame{{0, 0x11, 0, 0}, 17, 3};
        g_NetInputArrived[0] = 1;
    });
    const bool ran = RunBlock();
    host.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(link.dropped.empty()) << "the host was never dropped";
    EXPECT_EQ(g_NetRecordIndex, 1);
    EXPECT_GT(g_ExcludedMs, static_cast<unsigned>(kSpins / 10)) << "waited past the host's limit";
}

TEST_F(OnlineLockStep, AtItsLongerLimitAGuestDropsTheHostAndNeverRacesOnAStaleRecord)
{
    SetOnlineWaitLimitsForTesting(0, 200);
    Match({1, 1, 0, 0}, 1, 3);
    g_RaceStartReady[0] = 1;
    ASSERT_TRUE(director.WaitForRaceStart());
    EXPECT_FALSE(RunBlock());
    EXPECT_EQ(link.dropped, (std::vector<int>{0}));
    EXPECT_EQ(g_NetRecordIndex, 0) << "no flip without a new record";
    EXPECT_EQ(g_NetInputFrame.blockLength, 0);
    EXPECT_FALSE(CSceneDirector::TakeNextRecord());
    // A record (or the host's scene message) still releases it.
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        g_NetInputArrived[0] = 1;
    }
    EXPECT_TRUE(CSceneDirector::TakeNextRecord());
    EXPECT_EQ(g_NetRecordIndex, 1);
    EXPECT_EQ(g_NetInputFrame.blockLength, 3);
}

} // namespace
