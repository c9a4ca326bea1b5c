/*
 * Drives the global race state through its free functions and checks what gets through:
 * stopwatches advance by the frame time, and setters for music, arcade and challenge results are
 * accepted or refused by the current mode and phase. An accepted result has side effects, since it
 * moves the race phase to decided and, in arcade mode, starts a stopwatch. The state outlives a
 * single test, so the order of calls inside a test matters, above all where a reset clears what a
 * later line relies on.
 */
#include "game/base/GameGlobals.h"

#include "engine/core/FrameTimer.h"
#include "game/base/Timers.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

namespace {

// The guard is a member, so it is built before SetUp and destroyed after TearDown, spanning the
// changes a test makes to the globals.
class GlobalsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTimers(); }
    gametest::GameStateGuard guard;
};

TEST_F(GlobalsTest, RunningStopwatchesAdvanceByTheFrameAndStoppedOnesHold)
{
    StartTimer(3);
    StartTimer(26);
    // The frame time is in milliseconds and the stopwatches read in seconds, so 16 becomes 0.016.
    // Stopwatch 26 runs through both advances and reads 0.032, while 3 is stopped after the first.
    SetFrameTime(16);
    AdvanceTimers();
    EXPECT_FLOAT_EQ(GetTimerSeconds(3), 0.016f);
    EXPECT_EQ(IsTimerStopped(3), 0);
    EXPECT_EQ(StopTimer(3), 3);
    AdvanceTimers();
    EXPECT_FLOAT_EQ(GetTimerSeconds(3), 0.016f) << "a stopped stopwatch keeps its value";
    EXPECT_FLOAT_EQ(GetTimerSeconds(26), 0.032f);
    // Stopwatch 4 was never started: it reads 0 and counts as stopped.
    EXPECT_EQ(GetTimerSeconds(4), 0.0f);
    EXPECT_EQ(IsTimerStopped(4), 1);
    StartTimer(3);
    EXPECT_EQ(GetTimerSeconds(3), 0.0f) << "a start begins from 0";

    // Stopwatches 3 and 26 are both running here. The advance after the reset would move one that
    // was cleared but not stopped.
    ResetTimers();
    AdvanceTimers();
    for (int i = 0; i < kTimerCount; ++i) {
        EXPECT_EQ(GetTimerSeconds(i), 0.0f) << i;
        EXPECT_EQ(IsTimerStopped(i), 1) << i;
    }
}

TEST_F(GlobalsTest, StopwatchIndicesOutsideTheRangeAreHarmless)
{
    // One index below the range and two above it. StopTimer hands back its argument even for
    // these, so its return value does not tell whether the stopwatch exists.
    for (int i : {-1, 100, 1 << 30}) {
        StartTimer(i);
        EXPECT_EQ(StopTimer(i), i);
        EXPECT_EQ(IsTimerStopped(i), 1);
        EXPECT_EQ(GetTimerSeconds(i), 0.0f);
    }
}

TEST_F(GlobalsTest, KeepMusicIsIgnoredOnceTheRaceIsDecided)
{
    // Starts from 0 so that the refused 1 below is visible.
    SetKeepBgm(0);
    SetRacePhase(RACE_PHASE_DECIDED);
    SetKeepBgm(1);
    EXPECT_EQ(GetKeepBgm(), 0);
    // The refusal follows the current phase: once the phase is racing again the setter works.
    SetRacePhase(RACE_PHASE_RACING);
    SetKeepBgm(1);
    EXPECT_EQ(GetKeepBgm(), 1);
    SetRacePhase(RACE_PHASE_DECIDED);
    SetKeepBgm(0);
    EXPECT_EQ(GetKeepBgm(), 1) << "nor cleared";
}

TEST_F(GlobalsTest, ArcadeResultsOnlyCountInArcadeMode)
{
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    SetRacePhase(RACE_PHASE_RACING);
    // Outside arcade mode the call returns the current mode and leaves the result, the phase and
    // the stopwatch as they were.
    EXPECT_EQ(SetArcadeResult(ARCADE_CLEARED), GAME_MODE_LOCAL_VERSUS);
    EXPECT_EQ(GetArcadeResult(), ARCADE_RUNNING);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_RACING);
    EXPECT_EQ(IsTimerStopped(kTimerArcadeDecided), 1);

    SetGameMode(GAME_MODE_ARCADE);
    // Storing the running result is no decision, so the phase stays at racing. The failure that
    // follows decides the race and starts the stopwatch.
    EXPECT_EQ(SetArcadeResult(ARCADE_RUNNING), 0);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_RACING);
    EXPECT_EQ(SetArcadeResult(ARCADE_FAILED), 2);
    EXPECT_EQ(GetArcadeResult(), ARCADE_FAILED);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_DECIDED);
    EXPECT_EQ(IsTimerStopped(kTimerArcadeDecided), 0);
}

TEST_F(GlobalsTest, TheRuleDecidesTheArcadeStage)
{
    // The return value is 1 for a cleared stage alone. Rules 1, 3 and 4 store a failure yet return
    // 0, the same as rules 6 and 7, which decide nothing, so callers must read the result to tell
    // these apart.
    const struct {
        int rule;
        int decided;
        int result;
    } cases[] = {{0, 1, ARCADE_CLEARED}, {1, 0, ARCADE_FAILED}, {2, 1, ARCADE_CLEARED}, {3, 0, ARCADE_FAILED},
                 {4, 0, ARCADE_FAILED},  {5, 1, ARCADE_CLEARED}, {6, 0, ARCADE_RUNNING}, {7, 0, ARCADE_RUNNING}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ResetTimers();
        SetGameMode(GAME_MODE_ARCADE);
        // This reset puts the rule back to 0, so the rule of the case has to be set after it.
        ResetGameGlobals();
        SetRaceRule(c.rule);
        // A stopwatch 27 left over from an earlier stage.
        StartTimer(kTimerArcadeDecided);
        // Leaves 0.016 on the stopped stopwatch, which tells a restart from 0 apart from a
        // stopwatch that was not touched.
        SetFrameTime(16);
        AdvanceTimers();
        StopTimer(kTimerArcadeDecided);
        EXPECT_EQ(DecideArcadeResultByRule(), c.decided);
        EXPECT_EQ(GetArcadeResult(), c.result);
        const bool set = c.result != ARCADE_RUNNING;
        EXPECT_EQ(GetRacePhase(), set ? RACE_PHASE_DECIDED : RACE_PHASE_NOT_RACING);
        EXPECT_EQ(IsTimerStopped(kTimerArcadeDecided), set ? 0 : 1);
        EXPECT_FLOAT_EQ(GetTimerSeconds(kTimerArcadeDecided), set ? 0.0f : 0.016f) << "a decision starts it from 0";
        // Rules 6 and 7 also give 0 here, because the second call again finds nothing to decide.
        EXPECT_EQ(DecideArcadeResultByRule(), 0) << "a result already set is kept";
        EXPECT_EQ(GetArcadeResult(), c.result);
    }
}

TEST_F(GlobalsTest, ChallengeResultsOnlyCountInChallengeMode)
{
    SetGameMode(GAME_MODE_ARCADE);
    SetChallengeResult(CHALLENGE_FINISHED);
    EXPECT_EQ(GetChallengeResult(), CHALLENGE_RUNNING);
    SetGameMode(GAME_MODE_CHALLENGE);
    SetRacePhase(RACE_PHASE_RACING);
    // This result is stored without ending the race. The finished result can still replace it
    // afterwards, and that one moves the phase to decided.
    SetChallengeResult(CHALLENGE_RECORD_ENTERED);
    EXPECT_EQ(GetChallengeResult(), CHALLENGE_RECORD_ENTERED);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_RACING) << "2 leaves the phase alone";
    SetChallengeResult(CHALLENGE_FINISHED);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_DECIDED);
}

TEST_F(GlobalsTest, ResetsClearWhatTheirScenesNeed)
{
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    SetRacePhase(RACE_PHASE_DECIDED);
    SetRaceRule(3);
    SetArcadeStage(4);
    SetGoalReached(1);
    ResetRaceGlobals();
    EXPECT_EQ(GetRacePhase(), 0);
    EXPECT_EQ(GetRaceRule(), RACE_RULE_PLAIN);
    EXPECT_EQ(GetArcadeStage(), 0);
    EXPECT_EQ(IsGoalReached(), 0);

    // In arcade mode the same reset leaves rule and stage alone, where local versus cleared both.
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(3);
    SetArcadeStage(4);
    ResetRaceGlobals();
    EXPECT_EQ(GetRaceRule(), 3) << "an arcade race keeps its stage rule";
    EXPECT_EQ(GetArcadeStage(), 4);

    SetRacePhase(RACE_PHASE_DECIDED);
    // The mode is still arcade, so the result is really stored and the reset below has something
    // to clear. ResetGameGlobals clears rule and stage even in this mode.
    SetArcadeResult(ARCADE_CLEARED);
    ResetGameGlobals();
    EXPECT_EQ(GetRacePhase(), 0);
    EXPECT_EQ(GetRaceRule(), 0);
    EXPECT_EQ(GetArcadeResult(), 0);
    EXPECT_EQ(GetArcadeStage(), 0);
}

TEST_F(GlobalsTest, ScreenScalesAtEveryScreenSize)
{
    // The scale is the window width over 1024: 640 gives 0.625, 800 gives 0.78125 and 1280 gives
    // 1.25. Indices outside 0 to 3 fall back to 1. These values are exact in binary, so plain
    // equality works.
    const struct {
        int index;
        float scale;
    } cases[] = {{0, 0.625f}, {1, 0.78125f}, {2, 1.0f}, {3, 1.25f}, {9, 1.0f}, {-3, 1.0f}};
    for (const auto& c : cases) {
        SetScreenScaleForSizeIndex(c.index);
        EXPECT_EQ(g_ScreenScaleX, c.scale) << c.index;
        EXPECT_EQ(g_ScreenScaleY, c.scale) << c.index;
    }
}

TEST_F(GlobalsTest, SoundsAreFoundByIndexOnlyInsideTheList)
{
    SetSoundList(nullptr);
    EXPECT_EQ(GetSound(0), nullptr);
    CList<CSoundHandle*> list;
    // Just a distinct non-null address to compare with; the test never reads through it.
    auto* marker = reinterpret_cast<CSoundHandle*>(&list);
    // A null entry takes index 0, so the marker sits at the last index, 1, and index 2 is the
    // first one past the end.
    list.Add(nullptr);
    list.Add(marker);
    SetSoundList(&list);
    EXPECT_EQ(GetSound(1), marker);
    EXPECT_EQ(GetSound(2), nullptr);
    EXPECT_EQ(GetSound(-1), nullptr);
}

} // namespace
