// Four machines exchanging a lock-step's traffic, one frame's message from
// each at 60 frames a second of game time, while one guest is killed and
// another stalls. The game clock runs faster than real time (the pacing is
// a parameter) so that a minute of match takes a few seconds.
#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "net/PeerTransport.h"
#include "net/PeerTransportTesting.h"
#include "support/LoopbackPair.h"
#include "support/ThreadCount.h"
#include "tests/net/PeerTestSession.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qentest::RecordingSession;
using qentest::WaitUntil;

// With 16 ms of game time per 1 ms of real time, 3600 frames play 57.6 s in about 3.6 s. The stall
// leaves 1600 frames, or 25.6 s of game time, for the keep-alive to notice it; moving stallAt
// later or cutting frames shortens that.
struct LoadPlan {
    int frames = 3600;         // 60 s at 60 frames a second
    std::uint32_t frameMs = 16; // game time per frame
    std::chrono::microseconds realFrame{1000};
    int killAt = 1200;  // guest 3 is killed
    int stallAt = 2000; // guest 2 stops reading, sending and answering
};

constexpr int kMachines = 4; // 0 the host, 1 live, 2 stalled, 3 killed
constexpr int kStalled = 2;
constexpr int kKilled = 3;
constexpr std::uint16_t kFrameCommand = 8;

// A frame's message: sender, frame number, send time; 16 bytes, about a
// lock-step input's size.
struct FrameBody {
    std::uint32_t sender;
    std::uint32_t frame;
    std::int64_t sentNs;
};
// The struct is sent as raw memory and the receiver compares the length with its size, so padding
// would change the message: 4 + 4 + 8 = 16.
static_assert(sizeof(FrameBody) == 16);

// Send and receive times can be subtracted because all the machines run in one process and read
// the same steady clock.
std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// What one machine received, per sender and frame.
struct Receipts {
    std::mutex mutex;
    // One byte per frame, 0 or 1, so that a range can be counted by adding it up.
    std::array<std::vector<std::uint8_t>, kMachines> seen;
    int duplicated = 0;
    int malformed = 0;
    std::int64_t longestWaitNs[kMachines] = {};

    explicit Receipts(int frames)
    {
        for (auto& s : seen)
            s.assign(static_cast<std::size_t>(frames), 0);
    }
    // Runs for each message a session receives and takes the lock, as Count may be reading the
    // same marks from the test thread.
    void Take(const std::uint8_t* body, int command, int length)
    {
        FrameBody f{};
        std::lock_guard<std::mutex> lock(mutex);
        // What arrives is checked against what this side holds.
        if (command != kFrameCommand || length != static_cast<int>(sizeof f)) {
            ++malformed;
            return;
        }
        // Copied out instead of cast, because the body need not be aligned for a 64-bit field.
        std::memcpy(&f, body, sizeof f);
        // Both values come from the message and are used as indexes below. They are unsigned, so
        // the upper bound is enough, and the sender must be checked first because it selects the
        // vector.
        if (f.sender >= kMachines || f.frame >= seen[f.sender].size()) {
            ++malformed;
            return;
        }
        std::uint8_t& mark = seen[f.sender][f.frame];
        if (mark != 0)
            ++duplicated;
        // A repeat leaves the mark at 1, so Count gives the number of different frames and repeats
        // show only in duplicated.
        mark = 1;
        longestWaitNs[f.sender] = std::max(longestWaitNs[f.sender], NowNs() - f.sentNs);
    }
    // Counts frames from fromFrame up to but not including toFrame: 0 and 1200 cover frames 0 to
    // 1199.
    int Count(int sender, int fromFrame, int toFrame)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (int i = fromFrame; i < toFrame; ++i)
            n += seen[static_cast<std::size_t>(sender)][static_cast<std::size_t>(i)];
        return n;
    }
};

TEST(PeerTransportLoad, FourPeersAtSixtyFramesASecondWithOneKilledAndOneStalled)
{
    const int threadsBefore = qentest::ThreadBaseline();
    const LoadPlan plan;
    qentest::DefaultSigpipe sigpipe;
    FrameTimerKeeper frameTimer;
    SetFrameTime(plan.frameMs);

    // Declared before the machines, so that on an early return from a failed ASSERT the sessions
    // and receipts are destroyed after the transports that call into them.
    std::array<RecordingSession, kMachines> sessions;
    std::vector<std::unique_ptr<Receipts>> receipts;
    for (int m = 0; m < kMachines; ++m) {
        receipts.push_back(std::make_unique<Receipts>(plan.frames));
        // The raw pointer stays valid while the vector grows, because each Receipts has its own
        // allocation.
        Receipts* r = receipts.back().get();
        sessions[m].onMessage = [r](CNetPeer*, const std::uint8_t* body, int command, int length) {
            r->Take(body, command, length);
        };
    }
    std::array<std::unique_ptr<CPeerTransport>, kMachines> machines;
    for (int m = 0; m < kMachines; ++m) {
        machines[m] = std::make_unique<CPeerTransport>();
        qentest::MakeMachine(*machines[m], 1 + m);
    }
    ASSERT_TRUE(qentest::Host(*machines[0], sessions[0]));
    const std::uint16_t port = machines[0]->GetListenPort();
    for (int m = 1; m < kMachines; ++m)
        ASSERT_TRUE(qentest::Join(*machines[m], sessions[m], port));
    // All three guests must be known to the host before frame 0, or their first frames could go
    // missing and spoil the counts.
    ASSERT_TRUE(WaitUntil([&] { return sessions[0].Joins().size() == kMachines - 1; }));

    std::array<bool, kMachines> running{};
    running.fill(true);
    std::array<int, kMachines> framesSent{};
    // -1 means not yet reported lost; otherwise the frame in which the host's report was first
    // noticed.
    int lostSeenAt[kMachines] = {-1, -1, -1, -1};
    std::int64_t longestSendNs = 0;
    auto next = Clock::now();
    for (int frame = 0; frame < plan.frames; ++frame) {
        // The fault comes before this frame's sends, so guest 3 has sent exactly frames 0 to 1199,
        // which is why killAt is also the count expected from it.
        if (frame == plan.killAt) {
            ResetPeerConnections(*machines[kKilled]);
            running[kKilled] = false;
        }
        if (frame == plan.stallAt) {
            sessions[kStalled].Stall();
            running[kStalled] = false;
        }
        for (int m = 0; m < kMachines; ++m) {
            if (!running[m])
                continue;
            const FrameBody body{static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(frame), NowNs()};
            const auto before = Clock::now();
            machines[m]->SendToAll(kFrameCommand, 1, &body, sizeof body);
            machines[m]->Poll();
            // Measures sending and polling together, to show whether a dead or stalled peer holds
            // up the others.
            longestSendNs = std::max<std::int64_t>(
                longestSendNs, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count());
            framesSent[m] = frame + 1;
        }
        for (int m : {kStalled, kKilled})
            if (lostSeenAt[m] < 0 && sessions[0].LostCount(qentest::LoopbackText(1 + m)) > 0)
                lostSeenAt[m] = frame;
        // The target moves on by a fixed step, not from the current time, so a late frame is made
        // up by shorter sleeps after it.
        next += plan.realFrame;
        std::this_thread::sleep_until(next);
    }

    // The live pair: everything sent arrives, once.
    ASSERT_TRUE(WaitUntil([&] {
        // The last frames may still be under way when the loop ends, so the counts are awaited
        // before they are compared.
        return receipts[0]->Count(1, 0, plan.frames) == framesSent[1] &&
               receipts[1]->Count(0, 0, plan.frames) == framesSent[0];
    }));
    const int sentLive = framesSent[0] + framesSent[1];
    const int deliveredLive = receipts[0]->Count(1, 0, plan.frames) + receipts[1]->Count(0, 0, plan.frames);
    // Until its fault, each faulty guest exchanged with the host as well.
    const int deliveredFaulty = receipts[0]->Count(kKilled, 0, plan.killAt) + receipts[0]->Count(kStalled, 0, plan.stallAt);
    const int duplicated = receipts[0]->duplicated + receipts[1]->duplicated;
    const double longestWaitMs =
        static_cast<double>(std::max(receipts[0]->longestWaitNs[1], receipts[1]->longestWaitNs[0])) / 1e6;

    EXPECT_EQ(deliveredLive, sentLive);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(receipts[0]->malformed + receipts[1]->malformed, 0);
    EXPECT_EQ(receipts[0]->Count(kKilled, 0, plan.killAt), plan.killAt);
    // Both faulty guests were reported lost, once each, while the match ran:
    // the killed one by its reset, the stalled one by the keep-alive.
    EXPECT_EQ(sessions[0].LostCount("127.0.0.4"), 1);
    EXPECT_EQ(sessions[0].LostCount("127.0.0.3"), 1);
    EXPECT_GE(lostSeenAt[kKilled], plan.killAt);
    EXPECT_GE(lostSeenAt[kStalled], plan.stallAt);
    // The live guest must not report anyone lost, so the faults of the other guests stay away from
    // its session.
    EXPECT_TRUE(sessions[1].Lost().empty());

    // Comes before the machines are destroyed, so that nothing is still held in the stall when
    // their threads have to end.
    sessions[kStalled].Unstall();
    for (auto& m : machines)
        m.reset();
    const bool joined = qentest::ThreadsBackTo(threadsBefore);
    const int threadsLeft = std::max(0, qentest::ThreadCount() - threadsBefore);
    EXPECT_TRUE(joined);

    const int lostLive = sentLive - deliveredLive;
    // If the loss was never noticed during the loop this is negative (-1 - 2000), and the check on
    // lostSeenAt above has already failed.
    const int stallFramesToDrop = lostSeenAt[kStalled] - plan.stallAt;
    ::testing::Test::RecordProperty("delivered_live", deliveredLive);
    ::testing::Test::RecordProperty("delivered_before_fault", deliveredFaulty);
    ::testing::Test::RecordProperty("lost_live", lostLive);
    ::testing::Test::RecordProperty("duplicated", duplicated);
    ::testing::Test::RecordProperty("longest_wait_us", static_cast<int>(longestWaitMs * 1000));
    ::testing::Test::RecordProperty("longest_send_us", static_cast<int>(longestSendNs / 1000));
    ::testing::Test::RecordProperty("threads_left", threadsLeft);
    // The EXPECT checks do not return, so this summary is printed even when one of them has
    // failed.
    std::printf("peer load: %d frames; live pair delivered %d of %d (lost %d, duplicated %d); "
                "faulty guests delivered %d before their faults; killed guest lost after %d frames, "
                "stalled guest after %d frames (%.1f s of game time); longest wait of a live frame %.2f ms; "
                "longest send-and-poll %.2f ms; threads left %d\n",
                plan.frames, deliveredLive, sentLive, lostLive, duplicated, deliveredFaulty,
                lostSeenAt[kKilled] - plan.killAt, stallFramesToDrop,
                stallFramesToDrop * static_cast<double>(plan.frameMs) / 1000.0, longestWaitMs,
                static_cast<double>(longestSendNs) / 1e6, threadsLeft);
}

} // namespace
