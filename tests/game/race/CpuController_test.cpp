// The computer opponents: the thinking cadence by level and frame time, the
// buttons held between thoughts, the knocked-down racer's flaps (and what
// the racer makes of them), steering back into the safe area, the arcade's
// chase, the spell icon rule, the goal, the list's order, and the dice:
// the same seed gives the same decisions, drawn in a fixed order.
#include "RacerFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/math/Random.h"
#include "game/race/CourseController.h"
#include "game/race/CpuController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace racetest {
namespace {

// Fixture with two computer racers facing each other across the middle, at x = -2 and x = 2, in a
// running race with no buttons held. Tests bind their own controllers and often call a single
// decision step instead of Update.
class CpuTest : public RacerTest {
protected:
    void SetUp() override
    {
        RacerTest::SetUp();
        Join(2);
        SetRacePhase(RACE_PHASE_RACING);
        for (int i = 0; i < 2; ++i) {
            Free(racer[i], -2.0f + 4.0f * static_cast<float>(i), 0.0f);
            racer[i].SetControlState(RACER_COMPUTER);
            ClearInput(racer[i]);
        }
    }
    void TearDown() override
    {
        // Some tests run at 17 ms and the frame time is shared, so the usual 16 is put back here.
        SetFrameTime(16);
        RacerTest::TearDown();
    }
    // The frames (from 1) on which the controller thought.
    static std::vector<int> Thoughts(CCpuController& cpu, int frames)
    {
        std::vector<int> at;
        // A thought sets the timer back to exactly 0, and between thoughts it holds the time added
        // so far. Reading 0 after an update therefore marks a frame on which the controller
        // thought.
        for (int f = 1; f <= frames; ++f) {
            cpu.Update();
            if (cpu.GetTimer() == 0.0f)
                at.push_back(f);
        }
        return at;
    }
};

TEST_F(CpuTest, ThinksEveryFourthFrameAboveLevelZeroAndEveryEighthAtIt)
{
    // A thought comes on the first frame that fills the interval. At 16 ms, 4 frames make 0.064
    // against 0.06 and 8 make 0.128 against 0.12; at 17 ms, 3 frames make just 0.051, so it is
    // still the fourth. The surplus is dropped, which keeps the spacing even.
    const struct {
        int level;
        std::uint32_t ms;
        std::vector<int> thoughts;
    } cases[] = {
        {0, 16, {8, 16, 24}},
        {1, 16, {4, 8, 12, 16, 20, 24}},
        {5, 16, {4, 8, 12, 16, 20, 24}},
        {3, 17, {4, 8, 12, 16, 20, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.ms) + " ms");
        SetFrameTime(c.ms);
        racer[0].SetCpuLevel(c.level);
        // A new controller starts with an empty timer, so the frames count from 1 in each case.
        // The level is set before Bind, and the interval is checked straight after it.
        CCpuController cpu;
        cpu.Bind(&racer[0]);
        EXPECT_FLOAT_EQ(cpu.GetThinkEvery(), c.level == 0 ? 0.12f : 0.06f);
        EXPECT_EQ(Thoughts(cpu, 24), c.thoughts);
    }
}

TEST_F(CpuTest, AKnockedDownRacerFlapsAtEveryOtherThoughtAndRecoversOnlyOnQuickPresses)
{
    // At 16 ms the three frames between a release and a press are 48 ms of
    // idle time: the presses count as quick ones and the third lifts it. At
    // 17 ms (51 ms) or at level 0 the count starts again at every press.
    const struct {
        int level;
        std::uint32_t ms;
        bool recovers;
    } cases[] = {{1, 16, true}, {5, 16, true}, {1, 17, false}, {0, 16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.ms) + " ms");
        SetFrameTime(c.ms);
        Free(racer[0], 0.0f, 2.0f);
        racer[0].SetMotionState(MOTION_MOVE);
        racer[0].SetAction(ACTION_STRUCK);
        racer[0].SetCpuLevel(c.level);
        ClearInput(racer[0]);
        CCpuController cpu;
        cpu.Bind(&racer[0]);
        int presses = 0;
        int recoveredAt = -1;
        // Long enough for the slowest case: level 0 thinks every 8 frames and presses at every
        // other thought, so 60 frames hold at least three presses.
        for (int f = 1; f <= 60 && recoveredAt < 0; ++f) {
            cpu.Update();
            // WasPressed is true on the frame a button goes down, so a flap held until the next
            // thought counts once. The controller writes the buttons first and the racer reads
            // them afterwards in the same frame.
            presses += racer[0].WasPressed(CCpuController::kFlap) ? 1 : 0;
            racer[0].UpdateKnockedDown();
            if (racer[0].GetAction() == ACTION_FREE)
                recoveredAt = presses;
        }
        if (c.recovers)
            EXPECT_EQ(recoveredAt, 3);
        else
            EXPECT_EQ(recoveredAt, -1);
        EXPECT_GT(presses, 2) << "it keeps flapping";
    }
}

TEST_F(CpuTest, ButtonsSetAtAThoughtStayHeldUntilTheNext)
{
    racer[0].SetCpuLevel(1);
    CCpuController cpu;
    cpu.Bind(&racer[0]);
    // Far below the other racer in versus: it dodges and flaps.
    for (int f = 0; f < 4; ++f)
        cpu.Update();
    // A copy, because the block goes on changing under the controller. It is taken on frame 4,
    // where level 1 has its first thought; the three frames below end just before the second on
    // frame 8.
    const PadState thought = racer[0].GetInputBlock();
    for (int f = 0; f < 3; ++f) {
        cpu.Update();
        const PadState& now = racer[0].GetInputBlock();
        for (int b : {CCpuController::kLeft, CCpuController::kRight, CCpuController::kFlap})
            EXPECT_EQ(now.current[b], thought.current[b]) << "button " << b << " frame " << f;
    }
}

TEST_F(CpuTest, OutsideTheSafeAreaItHeadsBackAgainstItsDrift)
{
    racer[0].SetCpuLevel(1);
    CCpuController cpu;
    cpu.Bind(&racer[0]);
    float vw = 0.0f;
    float vh = 0.0f;
    camera.GetViewSize(&vw, &vh);
    // Near the right edge and drifting right: it steers left.
    Free(racer[0], vw * 0.5f - 0.2f, 0.0f);
    racer[0].SetVelocity(Vec3(0.05f, 0.0f, 0.0f));
    ASSERT_TRUE(cpu.IsOutsideSafeArea(racer[0].GetWorldCenter()));
    // The target lies far to the right, so a press of left can come only from the rule about the
    // edge and not from the target.
    cpu.MoveToward(Vec3(100.0f, 0.0f, 0.0f));
    EXPECT_EQ(racer[0].GetInputBlock().current[CCpuController::kLeft], 1);
    EXPECT_EQ(racer[0].GetInputBlock().current[CCpuController::kRight], 0);
    EXPECT_FALSE(cpu.IsOutsideSafeArea(Vec3()));
}

TEST_F(CpuTest, InArcadeItGoesAtARacerWithinReachAndElsewhereDodgesIt)
{
    for (int mode : {GAME_MODE_ARCADE, GAME_MODE_LOCAL_VERSUS}) {
        SCOPED_TRACE(mode);
        SetGameMode(mode);
        Free(racer[0], 0.0f, 0.0f);
        Free(racer[1], 1.5f, 0.5f);
        CCpuController cpu;
        cpu.Bind(&racer[0]);
        // The order is in place before the first Plan, so the game mode has to be set before the
        // controller is made and bound.
        EXPECT_EQ(cpu.GetOrder(0), mode == GAME_MODE_ARCADE ? CPU_RACER : CPU_DODGE_SHOT);
        cpu.Plan();
        const Vec3 at = cpu.GetWaypoint(CPU_RACER);
        const Vec3 theirs = racer[1].GetWorldCenter();
        // In the arcade the waypoint is the other racer's centre itself. Elsewhere it has to be
        // more than about 0.32 away from it, the square root of 0.1.
        if (mode == GAME_MODE_ARCADE) {
            EXPECT_EQ(cpu.GetLastChoice(), CPU_RACER);
            EXPECT_FLOAT_EQ(at.x, theirs.x);
            EXPECT_FLOAT_EQ(at.y, theirs.y);
        } else {
            EXPECT_GT(at.Sub(theirs).LengthSq(), 0.1f) << "a dodge point, away from the racer";
        }
    }
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(CpuTest, TheSpellIsPressedOnlyWithTheSecondSpellIcon)
{
    Free(racer[0], -2.0f, 0.0f);
    Free(racer[1], 2.0f, 0.0f); // ahead on a course that flows left
    // No course controller runs here to publish a direction, so the test sets it and clears it
    // again at the end.
    SetCourseDirection(Vec3(-1.0f, 0.0f, 0.0f));
    for (std::int32_t icon : {ITEM_SPELL_1, ITEM_SPELL_2}) {
        SCOPED_TRACE(icon);
        // The qualified name runs the Reset of the status part of the racer, so the icon of the
        // round before doesn't stay.
        racer[0].CPlayerStatus::Reset();
        ASSERT_TRUE(racer[0].SetIcon(icon));
        ClearInput(racer[0]);
        CCpuController cpu;
        cpu.Bind(&racer[0]);
        cpu.DecideSpell();
        EXPECT_EQ(racer[0].GetInputBlock().current[CCpuController::kSpell], icon == ITEM_SPELL_2 ? 1 : 0);
    }
    SetCourseDirection(Vec3());
}

TEST_F(CpuTest, TheDiceOfEachLevel)
{
    // Level 5 alone changes the dice: the appeal 1 in 2 instead of 1 in 12,
    // the second spell press 1 in 5 instead of 1 in 10. Each roll is one
    // draw, replayed here from the same seed.
    Free(racer[0], -2.0f, 0.0f);
    Free(racer[1], 2.0f, 0.0f);
    SetCourseDirection(Vec3(-1.0f, 0.0f, 0.0f));
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(level);
        const std::uint32_t appeal = level == 5 ? 2u : 12u;
        const std::uint32_t second = level == 5 ? 5u : 10u;
        racer[0].SetCpuLevel(level);
        CCpuController cpu;
        cpu.Bind(&racer[0]);
        int appeals = 0;
        int seconds = 0;
        // Sixty seeds make even the 1 in 12 roll likely to succeed about five times. The counts
        // after the loop rely on that: without a success, rolls that never come true would match
        // nearly as well.
        for (std::uint32_t seed = 1; seed <= 60; ++seed) {
            SeedRandom(seed);
            // Copied after seeding and before the controller draws. Stepping the copy leaves the
            // real generator alone and gives the number the controller should get first, so an
            // extra draw ahead of the roll would break the match.
            RandomState replay = g_RandomState;
            ClearInput(racer[0]);
            racer[0].SetAction(ACTION_STRIKER);
            cpu.DecideActions();
            const bool pressed = racer[0].GetInputBlock().current[CCpuController::kAttack] != 0;
            EXPECT_EQ(pressed, XorShift128Step(replay) % appeal == 0) << "seed " << seed;
            appeals += pressed ? 1 : 0;

            // Seeded afresh so that the spell's roll is again the first draw, however many the
            // action step used.
            SeedRandom(seed);
            replay = g_RandomState;
            racer[0].SetAction(ACTION_FREE);
            racer[0].CPlayerStatus::Reset();
            ASSERT_TRUE(racer[0].SetIcon(ITEM_SPELL_2));
            cpu.DecideSpell();
            EXPECT_EQ(cpu.GetSecondSpellPress(), XorShift128Step(replay) % second == 0) << "seed " << seed;
            seconds += cpu.GetSecondSpellPress() ? 1 : 0;
        }
        EXPECT_GT(appeals, 0);
        EXPECT_GT(seconds, 0);
    }
    SetCourseDirection(Vec3());
}

TEST_F(CpuTest, AfterTheGoalTheBlockIsLeftAlone)
{
    CCpuController cpu;
    cpu.Bind(&racer[0]);
    // Pressed by hand before the goal, so a controller that still wrote to the block would release
    // it or move it on. The previous state staying 0 shows that the press isn't even carried over
    // from current.
    racer[0].GetInputBlock().current[CCpuController::kFlap] = 1;
    SetGoalReached(1);
    for (int f = 0; f < 10; ++f)
        cpu.Update();
    EXPECT_EQ(racer[0].GetInputBlock().current[CCpuController::kFlap], 1);
    EXPECT_EQ(racer[0].GetInputBlock().previous[CCpuController::kFlap], 0);
    SetGoalReached(0);
}

TEST_F(CpuTest, TheArcadeIdlePointDrawsXYAndTheirSignsInThatOrder)
{
    SetGameMode(GAME_MODE_ARCADE);
    racer[1].SetControlState(RACER_ABSENT); // nothing else to scan, so nothing else draws
    CCpuController cpu;
    cpu.Bind(&racer[0]);
    SeedRandom(12345);
    // Taken after Bind, so the comparison covers what Plan draws and nothing before it.
    RandomState expect = g_RandomState;
    const auto draw = [&](std::uint32_t n) { return XorShift128Step(expect) % n; };
    // One draw per statement keeps the order fixed; as operands of one expression the calls could
    // run in another order. The ranges are 0 to 4.9 for x and 0 to 3.4 for y.
    const float x = static_cast<float>(draw(50)) * 0.1f;
    const float y = static_cast<float>(draw(35)) * 0.1f;
    const float sx = draw(2) == 0 ? -1.0f : 1.0f;
    const float sy = draw(2) == 0 ? -1.0f : 1.0f;
    cpu.Plan();
    EXPECT_EQ(cpu.GetLastChoice(), CPU_IDLE);
    // Scales the point to the view: the tangent of 30 degrees over that of half the view angle,
    // which is 60 degrees divided by the zoom. Zoom 1 gives 1; zoom 2 gives tan 30 / tan 15, about
    // 2.15, and pulls the point in by as much.
    const float fit = std::tan(3.14159265f / 6.0f) / std::tan(60.0f / camera.GetZoom() * 3.14159265f / 360.0f);
    EXPECT_FLOAT_EQ(cpu.GetWaypoint(CPU_IDLE).x, sx * x / fit);
    EXPECT_FLOAT_EQ(cpu.GetWaypoint(CPU_IDLE).y, sy * y / fit);
    // Comparing the whole state catches a draw too many or too few, even where the point comes out
    // right.
    EXPECT_EQ(std::memcmp(&expect, &g_RandomState, sizeof expect), 0) << "four draws, no more";
    // The next idle thought draws nothing and widens the search.
    const RandomState before = g_RandomState;
    const float search = cpu.GetSearch();
    cpu.Plan();
    EXPECT_EQ(cpu.GetLastChoice(), CPU_IDLE);
    EXPECT_EQ(std::memcmp(&before, &g_RandomState, sizeof before), 0);
    EXPECT_FLOAT_EQ(cpu.GetSearch(), search + 0.1f);
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(CpuTest, TheSameSeedGivesTheSameDecisionsAtEveryLevel)
{
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(level);
        std::vector<int> runs[2];
        // Both runs build everything anew, from the seed and the racers to the list, so nothing
        // left by the first can reach the second.
        for (auto& run : runs) {
            SeedRandom(12345);
            Join(2);
            SetRacePhase(RACE_PHASE_RACING);
            CCpuControllerList list;
            for (int i = 0; i < 2; ++i) {
                Free(racer[i], -1.0f + 2.0f * static_cast<float>(i), 1.0f - 2.0f * static_cast<float>(i));
                racer[i].SetControlState(RACER_COMPUTER);
                racer[i].SetCpuLevel(level);
                auto* cpu = new CCpuController();
                cpu->Bind(&racer[i]);
                list.Add(cpu);
            }
            // The racer added last is updated first and so draws first. Changing that order would
            // change the decisions a seed gives.
            ASSERT_EQ(list.GetAt(0)->GetRacer(), &racer[1]) << "added at the front";
            for (int f = 0; f < 240; ++f) {
                // All controllers decide, then both racers update, and only then do they move, so
                // neither racer is updated against a place the other has already moved to.
                list.UpdateAll();
                for (int i = 0; i < 2; ++i) {
                    racer[i].Update();
                    const PadState& p = racer[i].GetInputBlock();
                    // Packs five buttons into one number per racer and frame, with button 22 in
                    // bit 2. The test for 4 at the end looks at that bit.
                    run.push_back(p.current[14] | p.current[15] << 1 | p.current[22] << 2 | p.current[23] << 3 |
                                  p.current[25] << 4);
                }
                for (int i = 0; i < 2; ++i)
                    racer[i].ApplyVelocity();
            }
        }
        EXPECT_EQ(runs[0], runs[1]);
        // Gathers the buttons of both racers over the whole run, so one flap by either is enough.
        // It guards against two runs that agree because nothing happened.
        int pressed = 0;
        for (int v : runs[0])
            pressed |= v;
        EXPECT_NE(pressed & 4, 0) << "it flies: flap was pressed";
    }
}

} // namespace
} // namespace racetest
