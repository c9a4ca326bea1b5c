// Racer flight: the per-frame steering and flap tables, the weight, the
// screen bounds with the knock-out and the return, and one scripted flight
// that ends in the same state at three window sizes.
#include "RacerFixture.h"

#include "engine/math/Random.h"
#include "game/base/EventQueue.h"

#include <vector>

namespace racetest {
namespace {

// vx is the speed before a single Move and expected the speed after it; the flags say which
// buttons are held and what slows the racer.
struct MoveCase {
    const char* what;
    float vx;
    bool right, left, barrier, challenge;
    float expected;
};

TEST_F(RacerTest, MoveTable)
{
    // Drag takes 0.00125 towards zero before the steering step is added. The step is 0.0075 from
    // rest or along the motion and a quarter of that, 0.001875, against it. A barrier quarters the
    // step again, and challenge mode halves both drag and step.
    const MoveCase cases[] = {
        {"from rest right", 0.0f, true, false, false, false, 0.0075f},
        {"from rest left", 0.0f, false, true, false, false, -0.0075f},
        {"right against a left drift", -0.05f, true, false, false, false, -0.05f + 0.00125f + 0.001875f},
        {"right against a left drift, challenge", -0.05f, true, false, false, true,
         -0.05f + 0.000625f + 0.0009375f},
        {"along the motion", 0.05f, true, false, false, false, 0.05f - 0.00125f + 0.0075f},
        {"barrier from rest", 0.0f, true, false, true, false, 0.0075f * 0.25f},
        {"both with a barrier, drifting left", -0.05f, true, true, true, false,
         -0.05f + 0.00125f + 0.001875f * 0.25f - 0.001875f * 0.25f * 0.25f},
        {"drag only", 0.05f, false, false, false, false, 0.05f - 0.00125f},
        {"drag stops at zero", 0.001f, false, false, false, false, 0.0f},
        {"soft limit cut", 0.105f, true, false, false, false, 0.1f},
        {"soft limit step", 0.2f, false, false, false, false, 0.2f - 0.00125f - 0.015f},
    };
    Join(1);
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetGameMode(c.challenge ? GAME_MODE_CHALLENGE : GAME_MODE_LOCAL_VERSUS);
        Free(racer[0], 0.0f, 0.0f);
        if (c.barrier)
            racer[0].StartBarrier(0.0f);
        // Set after Free, which clears the speed.
        racer[0].SetVelocity(Vec3(c.vx, 0.0f, 0.0f));
        ClearInput(racer[0]);
        // Steering reads the held state, so no press is needed: button 11 is right, 14 is left.
        if (c.right)
            Hold(racer[0], 11);
        if (c.left)
            Hold(racer[0], 14);
        racer[0].Move();
        // The soft limit is 0.1. From 0.105 the sum is 0.11125, near enough to be cut to 0.1 at
        // once; from 0.2 the speed comes down by 0.015 per frame, here to 0.18375.
        EXPECT_FLOAT_EQ(racer[0].GetVx(), c.expected);
        // A barrier left running would slow the next row.
        racer[0].CancelBarrier();
    }
}

TEST_F(RacerTest, TheSpeedLimitGrowsWithTheSpeedLevel)
{
    Join(1);
    Free(racer[0], 0.0f, 0.0f);
    // Otherwise the soft limit would act on the speed as well, and the limit that belongs to level
    // 5 could not be seen on its own.
    racer[0].SetAction(ACTION_TOUCHED); // no soft limit while touched
    racer[0].SetSpeedLevel(5);
    racer[0].SetVelocity(Vec3(5.0f, 0.0f, 0.0f));
    racer[0].Move();
    EXPECT_FLOAT_EQ(racer[0].GetVx(), 0.8f);
}

// vy is the vertical speed before one Flap, action the state the racer is in, and expected the
// speed afterwards.
struct FlapCase {
    const char* what;
    float vy;
    bool press, barrier;
    int action;
    float expected;
};

TEST_F(RacerTest, FlapTable)
{
    // A flap turns a fall into a climb and adds 0.02, so both 0.01 and -0.01 end at 0.03. A climb
    // of 0.07 is cut to 0.06, while 0.12 is above 0.11 and loses 0.05. Gravity is 0.00125, doubled
    // under a barrier or when held, five times as much when frozen. A struck racer has no fall
    // limit.
    const FlapCase cases[] = {
        {"flap rising", 0.01f, true, false, ACTION_FREE, 0.03f},
        {"flap falling", -0.01f, true, false, ACTION_FREE, 0.03f},
        {"no gravity on a flap frame", 0.0f, true, false, ACTION_FREE, 0.02f},
        {"cut back to 0.06", 0.05f, true, false, ACTION_FREE, 0.06f},
        {"stepped down above 0.11", 0.1f, true, false, ACTION_FREE, 0.12f - 0.05f},
        {"barrier flap", 0.0f, true, true, ACTION_FREE, 0.005f},
        {"gravity", 0.0f, false, false, ACTION_FREE, -0.00125f},
        {"barrier gravity", 0.0f, false, true, ACTION_FREE, -0.0025f},
        {"held gravity", 0.0f, false, false, ACTION_HELD, -0.0025f},
        {"frozen gravity", 0.0f, false, false, ACTION_FROZEN, -0.00625f},
        {"fall limit", -0.08f, false, false, ACTION_FREE, -0.07f},
        {"fall step below -0.12", -0.15f, false, false, ACTION_FREE, -0.15f - 0.00125f + 0.05f},
        {"knocked down keeps falling", -0.2f, false, false, ACTION_STRUCK, -0.2f - 0.00125f},
        {"struck cannot flap", -0.2f, true, false, ACTION_STRUCK, -0.2f},
    };
    Join(1);
    for (const FlapCase& c : cases) {
        SCOPED_TRACE(c.what);
        Free(racer[0], 0.0f, 0.0f);
        if (c.barrier)
            racer[0].StartBarrier(0.0f);
        // Freezing goes through Freeze instead of a bare change of action, so the racer is frozen
        // the way the race does it.
        if (c.action == ACTION_FROZEN)
            racer[0].Freeze();
        else if (c.action != ACTION_FREE)
            racer[0].SetAction(c.action);
        if (c.action == ACTION_HELD || c.action == ACTION_STRUCK)
            racer[0].UpdateAction(); // lock stays, but these are tests of the fall
        // The speed is set last, because the state changes above may alter it and Flap has to
        // start from the row's value.
        racer[0].SetVelocity(Vec3(0.0f, c.vy, 0.0f));
        ClearInput(racer[0]);
        if (c.press)
            Press(racer[0], 22);
        racer[0].Flap();
        EXPECT_FLOAT_EQ(racer[0].GetVy(), c.expected);
        racer[0].CancelBarrier();
    }
}

// The up motion is armed by a flag. Starting it clears the flag, and only a real fall sets it
// again, so repeated flaps in one climb do not restart the animation.
TEST_F(RacerTest, TheUpMotionStartsOncePerClimb)
{
    Join(1);
    Free(racer[0], 0.0f, 0.0f);
    racer[0].SetVelocity(Vec3(0.0f, 0.03f, 0.0f));
    Press(racer[0], 22);
    racer[0].Flap();
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_UP);
    EXPECT_EQ(racer[0].GetUpReady(), 0);
    racer[0].SetMotionState(MOTION_MOVE);
    // The press is still in the input block, so this is a second flap while still rising.
    racer[0].Flap();
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_MOVE) << "not again in the same climb";
    racer[0].SetVelocity(Vec3(0.0f, -0.06f, 0.0f));
    ClearInput(racer[0]);
    racer[0].Flap();
    EXPECT_EQ(racer[0].GetUpReady(), 1) << "re-armed below -0.0525";
}

// level is the speed level, guard the gauge from 0 to 1, and expected the resulting factor.
struct WeightCase {
    int level;
    float guard;
    float expected;
};

TEST_F(RacerTest, SpeedFactorTable)
{
    // The factor is 1 plus half the level, raised by up to half of itself as the guard empties.
    // Level 5 gives 3.5, and half a guard adds a quarter of that: 4.375.
    const WeightCase cases[] = {{0, 1.0f, 1.0f}, {0, 0.0f, 1.5f}, {2, 1.0f, 2.0f}, {5, 0.5f, 3.5f + 3.5f * 0.25f}};
    for (const WeightCase& c : cases) {
        racer[0].SetSpeedLevel(static_cast<std::uint8_t>(c.level));
        racer[0].SetGuardGauge(c.guard);
        EXPECT_FLOAT_EQ(racer[0].GetSpeedFactor(), c.expected) << c.level << " " << c.guard;
    }
}

// x and y are where the racer is put, angle the z rotation expected for the side it left by.
struct ExitCase {
    const char* what;
    float x, y;
    float angle;
};

TEST_F(RacerTest, LeavingTheScreenKnocksOutWithTheDirectionOfTheLastTest)
{
    Join(1);
    SetRacePhase(RACE_PHASE_RACING);
    float w = 0.0f;
    float h = 0.0f;
    camera.GetViewSize(&w, &h);
    // In the corner both the top and the left test apply. The expected -90 belongs to the left
    // side, so the later test overwrites the angle of the earlier one.
    const ExitCase cases[] = {
        {"bottom", 0.0f, -h, 0.0f},   {"top", 0.0f, h, 180.0f},
        {"right", w, 0.0f, 90.0f},    {"left", -w, 0.0f, -90.0f},
        {"top left corner", -w, h, -90.0f},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Free(racer[0], 0.0f, 0.0f);
        // An odd score shows the rounding: half of 1001 is kept as 500. Power is halved too, while
        // the guard is lost completely.
        racer[0].SetScore(1001);
        racer[0].SetPowerGauge(0.5f);
        racer[0].SetGuardGauge(0.75f);
        // A first check in the middle of the screen must change nothing, so the losses below come
        // from the exit alone.
        racer[0].CheckScreenBounds();
        EXPECT_EQ(racer[0].GetAction(), ACTION_FREE) << "still on the screen";
        racer[0].SetBodyPosition(c.x, c.y, 0.0f);
        racer[0].CheckScreenBounds();
        EXPECT_EQ(racer[0].GetAction(), ACTION_OUT);
        EXPECT_EQ(racer[0].GetKnockOut(), 1);
        EXPECT_EQ(racer[0].GetOutRotation().z, c.angle);
        EXPECT_EQ(racer[0].GetOutPosition().x, c.x);
        EXPECT_EQ(racer[0].GetVx(), 0.25f);
        EXPECT_EQ(racer[0].GetScore(), 500);
        EXPECT_EQ(racer[0].GetPowerGauge(), 0.25f);
        EXPECT_EQ(racer[0].GetGuardGauge(), 0.0f);
        EXPECT_TRUE(racer[0].IsIconFading());
    }
    EXPECT_EQ(racer[0].GetKnockOuts(), 5);

    // After the goal a racer still goes out, but the score, the guard and the knock-out count stay
    // as they were.
    SetGoalReached(1);
    Free(racer[0], 0.0f, 0.0f);
    racer[0].SetScore(1001);
    racer[0].SetGuardGauge(0.75f);
    racer[0].SetBodyPosition(w, 0.0f, 0.0f);
    racer[0].CheckScreenBounds();
    EXPECT_EQ(racer[0].GetAction(), ACTION_OUT);
    EXPECT_EQ(racer[0].GetScore(), 1001) << "after the goal nothing is lost";
    EXPECT_EQ(racer[0].GetGuardGauge(), 0.75f);
    EXPECT_EQ(racer[0].GetKnockOuts(), 5);
}

TEST_F(RacerTest, TwoRacersOutComeBackAtTwoHeightsAndTheFreedSlotIsReused)
{
    Join(3);
    // A joined racer begins in ACTION_OUT, so its first update starts the return: it takes the
    // lowest free slot, and the slot sets the height.
    racer[0].UpdateAction();
    racer[1].UpdateAction();
    EXPECT_EQ(racer[0].GetReturnSlot(), 0);
    EXPECT_EQ(racer[1].GetReturnSlot(), 1);
    EXPECT_FLOAT_EQ(racer[0].GetPosition().y, 1.25f);
    EXPECT_FLOAT_EQ(racer[1].GetPosition().y, 0.25f);
    // 1 means just knocked out, 2 on the way back, and 0 in play again.
    EXPECT_EQ(racer[0].GetKnockOut(), 2);
    // Racer 0 returns; racer 2 then takes its height.
    Free(racer[0], 0.0f, 0.0f);
    racer[2].UpdateAction();
    EXPECT_EQ(racer[2].GetReturnSlot(), 0);
}

TEST_F(RacerTest, TheReturnFliesInDriftsBackAndReleasesWithInvincibility)
{
    Join(1);
    SetRacePhase(RACE_PHASE_RACING);
    float w = 0.0f;
    float h = 0.0f;
    camera.GetViewSize(&w, &h);
    int frames = 0;
    float maxX = -1000.0f;
    // The frame cap turns a return that does not end into a failed test instead of a hang.
    while (racer[0].GetAction() == ACTION_OUT && frames < 1000) {
        racer[0].UpdateAction();
        racer[0].ApplyVelocity();
        AdvanceTimers();
        maxX = std::max(maxX, racer[0].GetPosition().x);
        ++frames;
    }
    ASSERT_EQ(racer[0].GetAction(), ACTION_FREE);
    // The release point lies left of -0.4 of the view width, and so does the start. The largest x
    // therefore has to be recorded to show that the racer went past that line and drifted back.
    EXPECT_LT(racer[0].GetPosition().x, -0.4f * w);
    EXPECT_GT(maxX, -0.4f * w) << "it flew in first";
    EXPECT_EQ(racer[0].GetKnockOut(), 0);
    EXPECT_TRUE(racer[0].IsInvincible());
    // 61 frames are just over one second, the time the invincibility lasts.
    for (int f = 0; f < 61; ++f)
        AdvanceTimers();
    EXPECT_FALSE(racer[0].IsInvincible());
}

TEST_F(RacerTest, InArcadeTheLocalKnockOutFailsTheStageAndComputersStayOut)
{
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(0);
    Join(2);
    SetRacePhase(RACE_PHASE_RACING);
    // The other racer goes first, to show that its knock-out leaves the stage result alone.
    racer[1].UpdateAction();
    EXPECT_EQ(racer[1].GetVx(), 0.0f) << "a computer of the arcade does not come back";
    EXPECT_EQ(GetArcadeResult(), 0);
    racer[0].UpdateAction();
    EXPECT_EQ(GetArcadeResult(), ARCADE_FAILED);
}

TEST_F(RacerTest, ChallengeTouchedFallsOutAtTheBottomAndEndsTheRunOnce)
{
    CEventQueue queue;
    // The scene change is sent through this global pointer, so it must point to a queue before the
    // run can end, and it is cleared again before the local queue goes away.
    g_EventQueue = &queue;
    SetGameMode(GAME_MODE_CHALLENGE);
    Join(1);
    SetRacePhase(RACE_PHASE_RACING);
    Free(racer[0], 0.0f, 0.0f);
    racer[0].SetScore(777);
    racer[0].SetVelocity(Vec3(0.05f, 0.0f, 0.0f));
    racer[0].SetAction(ACTION_TOUCHED);
    int frames = 0;
    while (GetChallengeResult() == CHALLENGE_RUNNING && frames < 2000) {
        racer[0].Update();
        racer[0].ApplyVelocity();
        AdvanceTimers();
        // The racer started with a sideways speed of 0.05; once touched it drops straight down.
        EXPECT_EQ(racer[0].GetVx(), 0.0f);
        ++frames;
    }
    EXPECT_EQ(GetChallengeResult(), CHALLENGE_FINISHED);
    EXPECT_EQ(GetChallengeScore(), 777);
    // One more update after the end must not send the scene change a second time.
    racer[0].Update();
    EXPECT_EQ(queue.GetCount(), 1u) << "one scene change";
    GameEvent e = queue.Pop();
    EXPECT_EQ(e.type, EVENT_CHANGE_SCENE);
    EXPECT_EQ(e.argument, 15);
    g_EventQueue = nullptr;
    queue.Release();
}

TEST_F(RacerTest, ChallengeCeilingThrowsBackAndSidesHoldTheRacer)
{
    SetGameMode(GAME_MODE_CHALLENGE);
    Join(1);
    float w = 0.0f;
    float h = 0.0f;
    camera.GetViewSize(&w, &h);
    // In challenge mode the edges do not knock out: the ceiling reverses the climb and adds a
    // small push downwards, and the sides just stop the racer.
    Free(racer[0], 0.0f, h);
    racer[0].SetVelocity(Vec3(0.0f, 0.05f, 0.0f));
    racer[0].CheckScreenBounds();
    EXPECT_FLOAT_EQ(racer[0].GetVy(), -0.05f - 0.00375f);
    Free(racer[0], w, 0.0f);
    racer[0].SetVelocity(Vec3(0.05f, 0.0f, 0.0f));
    racer[0].CheckScreenBounds();
    EXPECT_EQ(racer[0].GetVx(), 0.0f);
    EXPECT_EQ(racer[0].GetAction(), ACTION_FREE);
    FRect r;
    racer[0].GetScreenRect(&r);
    // The racer is moved back until its left edge lies between 992 and 994, so at least 30 pixels
    // of the 1024 wide view remain to the right of that edge.
    EXPECT_LT(r.left, 1024.0f - 30.0f) << "back with a pixel inside";
    EXPECT_GT(r.left, 1024.0f - 30.0f - 2.0f);
}

// One scripted race of two racers; the state of every frame.
std::vector<float> FlyScript(CRacer* racer, int frames)
{
    // Each frame runs in the same steps: the input of both racers, then both updates, then both
    // moves, then the timers. Mixing the steps would let racer 1 react to a racer 0 that has
    // already moved.
    std::vector<float> trace;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 2; ++i) {
            PadState& p = racer[i].GetInputBlock();
            p = PadState{};
            // Racer 0 flaps every 9 frames and racer 1 every 13, so their heights drift apart.
            if (f % (9 + i * 4) == 0)
                p.pressed[22] = p.held[22] = 1;
            // From frame 121 to 399 racer 0 steers right and racer 1 left.
            p.held[i == 0 ? 11 : 14] = f > 120 && f < 400 ? 1 : 0;
            if (i == 1 && f == 300)
                p.pressed[23] = p.held[23] = 1;
        }
        for (int i = 0; i < 2; ++i)
            racer[i].Update();
        for (int i = 0; i < 2; ++i) {
            racer[i].ApplyVelocity();
            const Vec3 p = racer[i].GetPosition();
            // Six numbers per racer and frame, so 900 frames give 10800 values. Action and motion
            // are included so that a change of state shows even where the positions agree.
            trace.insert(trace.end(), {p.x, p.y, racer[i].GetVx(), racer[i].GetVy(),
                                       static_cast<float>(racer[i].GetAction()),
                                       static_cast<float>(racer[i].GetMotionState())});
        }
        AdvanceTimers();
    }
    return trace;
}

// The flight is computed in world units, so the window size must not leak into it through the
// contact or bounds tests, which work with the camera.
TEST_F(RacerTest, AScriptedFlightEndsTheSameAtThreeWindowSizes)
{
    const std::uint32_t sizes[3][2] = {{640, 480}, {1024, 768}, {1280, 960}};
    std::vector<float> traces[3];
    int knockOuts[3] = {};
    for (int s = 0; s < 3; ++s) {
        CGameCamera view;
        view.SetViewport(0, 0, sizes[s][0], sizes[s][1]);
        view.SetPreset(8);
        for (CRacer& r : racer)
            r.SetCamera(&view);
        // Timers and random numbers start alike for each size; otherwise the runs could differ for
        // reasons other than the window.
        ResetTimers();
        SeedRandom(12345);
        Join(2);
        SetRacePhase(RACE_PHASE_RACING);
        // The status part keeps its counters across resets until it is built.
        const int before = racer[0].GetKnockOuts() + racer[1].GetKnockOuts();
        traces[s] = FlyScript(racer, 900);
        knockOuts[s] = racer[0].GetKnockOuts() + racer[1].GetKnockOuts() - before;
        // The bodies are let go before this pass's camera goes out of scope; the next Join copies
        // new ones from the model.
        for (CRacer& r : racer)
            r.SetBody(nullptr);
    }
    // Without a knock-out the comparison would not cover leaving the screen and returning.
    EXPECT_GT(knockOuts[1], 0) << "the script leaves the screen";
    // The traces are compared exactly, without tolerance: a single differing bit would grow over
    // the following frames.
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_EQ(traces[2], traces[1]);
    EXPECT_EQ(knockOuts[0], knockOuts[1]);
}

} // namespace
} // namespace racetest
