// The racers' side of the lock-step exchange: the byte a pad block packs
// into and the block a record unpacks into, what a guest and the host send
// at a block's first frame, when the host's record is complete, and the
// frame time it carries.
#include "game/race/RacerFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "game/app/SceneDirector.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/race/Racer.h"
#include "game/support/GameStateGuard.h"
#include "game/support/RecordingPeerLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kNetButtons[8] = {10, 11, 14, 15, 22, 23, 24, 25};

// The lock-step state of a race start with the given slots in use and block
// length, the test link installed.
class LockStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPeerLink(&link);
        Start({1, 0, 0, 0}, 3);
    }
    void TearDown() override { SetPeerLink(nullptr); }
    void Start(std::vector<int> inUse, int k)
    {
        g_KeyResponse = k;
        g_LocalPlayerIndex = 0;
        for (int s = 0; s < 4; ++s)
            g_SlotInUse[s] = inUse[s];
        g_NetInputFrame = NetInputFrame{{0, 0, 0, 0}, 17, static_cast<std::uint8_t>(k)};
        g_NetFrameMs = 17;
        g_NetOwnInputStored = 0;
        for (int s = 1; s < 4; ++s)
            g_NetInputArrived[s] = inUse[s] == 0 ? 1 : 0;
        g_NetInputArrived[0] = 0;
        g_NetFrameRecords[0] = g_NetFrameRecords[1] = NetInputFrame{{0, 0, 0, 0}, 17, static_cast<std::uint8_t>(k)};
        g_NetRecordIndex = 0;
        link.sent.clear();
        for (int i = 0; i < 4; ++i)
            racers[i].BindRacers(nullptr, i);
    }
    // One frame of a block on the racer of `slot` with a measured frame
    // time, as the race runs it: a block whose record was not ready runs no
    // frame until it is; at a block's end the next record goes into use
    // once it is ready. False when no frame ran.
    bool Frame(int slot, const PadState* pad, std::uint32_t measuredMs = 16)
    {
        if (g_NetInputFrame.blockLength == 0 && !CSceneDirector::TakeNextRecord())
            return false;
        SetFrameTime(measuredMs);
        racers[slot].SubmitNetInput(pad);
        if (--g_NetInputFrame.blockLength == 0)
            CSceneDirector::TakeNextRecord();
        return true;
    }
    std::vector<gametest::RecordingPeerLink::Sent> SentOf(std::uint8_t command) const
    {
        std::vector<gametest::RecordingPeerLink::Sent> out;
        for (const auto& s : link.sent)
            if (s.command == command)
                out.push_back(s);
        return out;
    }
    static PadState Down(std::initializer_list<int> buttons)
    {
        PadState pad{};
        for (int b : buttons)
            pad.current[b] = 1;
        return pad;
    }

    gametest::GameStateGuard guard;
    FrameTimerKeeper timer;
    gametest::RecordingPeerLink link;
    CRacer racers[4];
};

TEST_F(LockStep, EachRaceButtonHasItsBitAndNoOtherButtonCrosses)
{
    for (int bit = 0; bit < 8; ++bit) {
        const PadState pad = Down({kNetButtons[bit]});
        EXPECT_EQ(CRacer::PackNetInput(&pad), 0x80 >> bit) << "button " << kNetButtons[bit];
    }
    // Up and down, the other logical buttons and the sticks stay home.
    PadState others{};
    for (int b = 0; b < INPUT_LOGICAL_BUTTONS; ++b)
        others.current[b] = 1;
    for (int b : kNetButtons)
        others.current[b] = 0;
    others.stick1X = 1.0f;
    EXPECT_EQ(CRacer::PackNetInput(&others), 0);
    EXPECT_EQ(CRacer::PackNetInput(nullptr), 0) << "no block: every button up";

    // A record's byte comes back as exactly those buttons of that slot, the
    // stick from left and right alone, whatever the block held before.
    CRacer& r = racers[2];
    r.GetInputBlock() = others;
    r.GetInputBlock().stick2Y = 1.0f;
    NetInputFrame record{{0xFF, 0x00, 0xA4, 0xFF}, 17, 3}; // 10, 14, 23 down for slot 2
    r.UnpackNetInput(record);
    const PadState& b = r.GetInputBlock();
    for (int button = 0; button < INPUT_LOGICAL_BUTTONS; ++button) {
        const bool down = button == 10 || button == 14 || button == 23;
        EXPECT_EQ(b.current[button], down ? 1 : 0) << button;
    }
    for (int button : {8, 9, 12, 13})
        EXPECT_EQ(b.held[button], 0) << button;
    EXPECT_EQ(b.stick1X, -1.0f) << "left from button 14";
    EXPECT_EQ(b.stick2Y, 0.0f) << "no local stick on an online racer";
    EXPECT_EQ(b.pressed[14], 1);
    // Held on: no new press; let go: released.
    r.UnpackNetInput(record);
    EXPECT_EQ(r.GetInputBlock().pressed[14], 0);
    EXPECT_EQ(r.GetInputBlock().held[14], 1);
    record.input[2] = 0x10; // right only
    r.UnpackNetInput(record);
    EXPECT_EQ(r.GetInputBlock().released[14], 1);
    EXPECT_EQ(r.GetInputBlock().stick1X, 1.0f);
}

TEST_F(LockStep, AHostAloneCompletesEveryRecordAtItsBlocksFirstFrame)
{
    const PadState flap = Down({22});
    for (int block = 0; block < 4; ++block) {
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE(Frame(0, block % 2 == 0 ? &flap : nullptr)) << "block " << block << " frame " << f;
            EXPECT_EQ(SentOf(9).size(), static_cast<std::size_t>(block + 1)) << "one record per block, at its start";
        }
        const auto records = SentOf(9);
        ASSERT_EQ(records.back().body.size(), kNetInputFrameSize);
        EXPECT_EQ(records.back().body[0], block % 2 == 0 ? 0x08 : 0x00);
        EXPECT_EQ(records.back().body[5], 3) << "the block length";
        // The record sent is the one now in use.
        EXPECT_EQ(g_NetFrameRecords[g_NetRecordIndex].input[0], records.back().body[0]);
    }
    EXPECT_TRUE(SentOf(8).empty()) << "the host sends no input message";
}

TEST_F(LockStep, ALateGuestHoldsTheRecordUntilItsInputIsStored)
{
    Start({1, 0, 1, 0}, 4);
    ASSERT_TRUE(Frame(0, nullptr));
    ASSERT_TRUE(Frame(0, nullptr));
    EXPECT_TRUE(SentOf(9).empty()) << "slot 2 has not sent its input";
    const std::uint8_t input[3] = {2, 0, 0x41};
    ASSERT_TRUE(StoreNetInputMessage(2, input, sizeof input));
    ASSERT_TRUE(Frame(0, nullptr));
    const auto records = SentOf(9);
    ASSERT_EQ(records.size(), 1u) << "out on the frame after the input was stored";
    EXPECT_EQ(records[0].body[2], 0x41);
    EXPECT_EQ(g_NetInputArrived[2], 0) << "the next record waits for slot 2 again";
    EXPECT_EQ(g_NetInputArrived[1], 1) << "a free slot never holds a record";
    EXPECT_EQ(g_NetInputArrived[3], 1);
    // Not again while that record is not in use.
    ASSERT_TRUE(StoreNetInputMessage(2, input, sizeof input));
    EXPECT_FALSE(CRacer::SendNetFrameIfComplete());
    EXPECT_EQ(SentOf(9).size(), 1u);
}

TEST_F(LockStep, TheFrameByteIsTheHostsAverageOverItsPreviousBlockClamped)
{
    struct Case {
        std::vector<std::uint32_t> measured; // frames 2..K of a block, then frame 1 of the next
        int frameByte;
    };
    const Case cases[] = {
        {{16, 17, 18}, 17},
        {{16, 16, 18}, 16},       // 50 / 3, truncated
        {{16, 16, 16, 16, 20}, 16}, // K = 5
        {{16, 16, 1000}, 255},    // a stall: the longest a byte holds, not 1032 mod 256
        {{0xFFFFFFFFu, 0xFFFFFFFFu, 16}, 255},
    };
    for (const Case& c : cases) {
        const int k = static_cast<int>(c.measured.size());
        Start({1, 0, 0, 0}, k);
        // The first frame of a block, then the measured ones.
        ASSERT_TRUE(Frame(0, nullptr));
        for (std::uint32_t ms : c.measured)
            ASSERT_TRUE(Frame(0, nullptr, ms));
        const auto records = SentOf(9);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].body[4], c.frameByte) << "K " << k;
        EXPECT_EQ(g_NetFrameMs, 0) << "summed again from the next frame";
    }
}

TEST_F(LockStep, AGuestSendsItsByteOncePerBlockAndNoRecord)
{
    Start({1, 0, 1, 0}, 3);
    g_LocalPlayerIndex = 2;
    const PadState pad = Down({11, 25});
    for (int f = 0; f < 3; ++f)
        Frame(2, &pad);
    auto inputs = SentOf(8);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].body, (std::vector<std::uint8_t>{2, 0, 0x41}));
    EXPECT_TRUE(SentOf(9).empty());
    // Without its record the next block does not start; once the record is
    // in, it goes into use and that block's byte goes out at its start,
    // every button up while the pause menu is open (no block).
    EXPECT_FALSE(Frame(2, &pad));
    EXPECT_EQ(g_NetInputFrame.blockLength, 0) << "no frame ran on the old record";
    NetInputFrame record{{0, 0, 0x41, 0}, 17, 3};
    ASSERT_TRUE(StoreNetFrameRecord(&record, sizeof record));
    ASSERT_TRUE(Frame(2, nullptr));
    EXPECT_EQ(g_NetRecordIndex, 1);
    inputs = SentOf(8);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].body[2], 0);
}

// Racers with bodies: in online play the update reads the record in use.
class OnlineRacerUpdate : public racetest::RacerTest {};

TEST_F(OnlineRacerUpdate, AHumanRacerTakesItsByteOfTheRecordInUse)
{
    Join(2);
    gametest::GameStateGuard state;
    SetGameMode(GAME_MODE_ONLINE);
    g_NetFrameRecords[0] = NetInputFrame{{0x00, 0x20, 0, 0}, 17, 3};
    g_NetFrameRecords[1] = NetInputFrame{{0x08, 0x00, 0, 0}, 17, 3};
    g_NetRecordIndex = 0;
    CInputManager input;
    racer[1].SetInputManager(&input);
    input.GetPadState(1)->current[22] = 1; // a local pad never reaches it
    racer[1].Update();
    EXPECT_EQ(racer[1].GetInputBlock().current[14], 1);
    EXPECT_EQ(racer[1].GetInputBlock().current[22], 0);
    g_NetRecordIndex = 1;
    racer[0].Update();
    racer[1].Update();
    EXPECT_EQ(racer[0].GetInputBlock().current[22], 1);
    EXPECT_EQ(racer[1].GetInputBlock().current[14], 0);
    EXPECT_EQ(racer[1].GetInputBlock().released[14], 1);
    // A computer racer's block is its controller's.
    racer[1].SetControlState(RACER_COMPUTER);
    racer[1].GetInputBlock().current[25] = 1;
    racer[1].Update();
    EXPECT_EQ(racer[1].GetInputBlock().current[25], 1);
}

} // namespace
