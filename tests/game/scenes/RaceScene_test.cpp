// The race HUD's timeline and counters, on sprites without pictures: the
// countdown that starts the race, the goal banner and the wait before the
// result, the milestone pop-up and the digit counts.
#include "engine/core/FrameTimer.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/Timers.h"
#include "game/race/Racer.h"
#include "game/scenes/LocalRaceScene.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class RaceSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 15; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        ASSERT_EQ(scene.Load(nullptr, &images, nullptr), 1);
        for (CRacer& r : racers)
            r.SetControlState(RACER_COMPUTER);
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        ResetTimers();
        g_FrameSeconds = 1.0f / 60.0f;
        g_LocalPlayerIndex = 0;
        ASSERT_EQ(scene.Init(racers), 1);
        g_EventQueue = &queue;
    }
    void TearDown() override
    {
        g_EventQueue = nullptr;
        scene.Release();
    }
    // Frames until the step changes (at most `limit`).
    int FramesOfStep(int limit = 400)
    {
        const int step = scene.GetCountdownStep();
        for (int f = 1; f <= limit; ++f) {
            scene.UpdateCountdown();
            if (scene.GetCountdownStep() != step)
                return f;
        }
        return -1;
    }

    gametest::GameStateGuard state;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CLocalRaceScene scene;
    CRacer racers[4];
    CEventQueue queue;
};

TEST_F(RaceSceneTest, CountdownDigitsThenGoThenTheRaceRuns)
{
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_NOT_RACING);
    // Each digit slides in for 32 frames and fades for 42; the frame it
    // lands on is its first of fading.
    for (int digit = 0; digit < 3; ++digit) {
        EXPECT_EQ(FramesOfStep(), 32 + 42 - 1) << "digit " << digit;
        EXPECT_EQ(GetRacePhase(), RACE_PHASE_NOT_RACING);
    }
    // GO: in place, held 0.3 s, then 30 frames of fading; the race starts
    // exactly when it has faded.
    EXPECT_EQ(scene.GetCountdownStep(), COUNTDOWN_GO);
    int frames = 0;
    while (GetRacePhase() == RACE_PHASE_NOT_RACING && frames < 200) {
        scene.UpdateCountdown();
        ++frames;
    }
    // 0.3 s is reached on frame 18, which is the first of 30 fading frames.
    EXPECT_EQ(frames, 18 + 30 - 1);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_RACING);
    EXPECT_EQ(scene.GetCountdownStep(), COUNTDOWN_GOAL);
    // Nothing more happens during the race.
    for (int f = 0; f < 300; ++f)
        scene.UpdateCountdown();
    EXPECT_EQ(scene.GetCountdownStep(), COUNTDOWN_GOAL);
    EXPECT_TRUE(IsTimerStopped(kTimerCountdown));
}

TEST_F(RaceSceneTest, GoalBannerWaitsForARacerPastTheLineThenTheResultFollowsAfterThreeSeconds)
{
    for (int f = 0; f < 600 && GetRacePhase() == RACE_PHASE_NOT_RACING; ++f)
        scene.UpdateCountdown();
    ASSERT_EQ(GetRacePhase(), RACE_PHASE_RACING);
    SetGoalReached(1);
    for (int f = 0; f < 100; ++f)
        scene.UpdateCountdown();
    EXPECT_EQ(scene.GetCountdownStep(), COUNTDOWN_GOAL) << "no racer has crossed the line yet";
    racers[2].SetFlowMode(1);
    // The banner appears in place and fades for 30 frames.
    EXPECT_EQ(FramesOfStep(), 30);
    EXPECT_EQ(scene.GetCountdownStep(), COUNTDOWN_DONE);
    EXPECT_FALSE(IsTimerStopped(kTimerCountdown));
    for (int f = 0; f < 10; ++f) {
        AdvanceTimers();
        scene.UpdateCountdown();
    }
    EXPECT_EQ(queue.GetCount(), 0u) << "not before three seconds";
    for (int f = 0; f < 400 && GetTimerSeconds(kTimerCountdown) <= CRaceScene::kResultWait; ++f) {
        EXPECT_EQ(queue.GetCount(), 0u);
        AdvanceTimers();
        scene.UpdateCountdown();
    }
    ASSERT_EQ(queue.GetCount(), 1u);
    const GameEvent event = queue.Pop();
    EXPECT_EQ(event.type, EVENT_CHANGE_SCENE);
    EXPECT_EQ(event.argument, SCENE_RESULT);
}

TEST_F(RaceSceneTest, AGuestNeverPostsTheResultAndOtherRulesNeverEndThere)
{
    struct Case {
        int localIndex;
        int rule;
    } cases[] = {{1, RACE_RULE_PLAIN}, {0, RACE_RULE_PREVIEW}, {0, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(scene.Init(racers), 1);
        g_LocalPlayerIndex = c.localIndex;
        SetRacePhase(RACE_PHASE_RACING);
        SetRaceRule(c.rule);
        SetGoalReached(1);
        racers[0].SetFlowMode(1);
        ResetTimers();
        for (int f = 0; f < 600; ++f) {
            AdvanceTimers();
            scene.UpdateCountdown();
        }
        EXPECT_EQ(scene.GetCountdownStep(), COUNTDOWN_DONE);
        EXPECT_EQ(queue.GetCount(), 0u) << "local " << c.localIndex << " rule " << c.rule;
        racers[0].SetFlowMode(0);
    }
}

TEST_F(RaceSceneTest, MilestonePopUpOfThePassedThousandLastsFortyEightFrames)
{
    SetMilestoneFlag(0);
    scene.UpdateMilestone(2500.0f);
    EXPECT_EQ(scene.GetShownMilestone(), 2000.0f);
    EXPECT_EQ(scene.GetMilestonePopup(), 0.0f);
    scene.UpdateMilestone(2000.5f);
    EXPECT_EQ(GetMilestoneFlag(), 0);
    // Below the thousand: the pop-up starts and shows 2000 while it counts on.
    float remaining = 1999.0f;
    scene.UpdateMilestone(remaining);
    EXPECT_EQ(GetMilestoneFlag(), 1);
    int frames = 1;
    while (scene.GetMilestonePopup() > 0.0f && frames < 100) {
        EXPECT_EQ(scene.GetShownMilestone(), 2000.0f);
        remaining -= 1.0f;
        scene.UpdateMilestone(remaining);
        ++frames;
    }
    EXPECT_NEAR(frames, 48, 1);
    EXPECT_EQ(scene.GetShownMilestone(), 1000.0f);
    EXPECT_EQ(GetMilestoneFlag(), 0);
    // Between 1000 and 500 the milestone is 500, below 500 it is 0.
    for (float r = remaining; r > 400.0f; r -= 5.0f)
        scene.UpdateMilestone(r);
    EXPECT_EQ(scene.GetShownMilestone(), 500.0f);
}

TEST_F(RaceSceneTest, DigitsAreCountedInIntegersAtPowersOfTen)
{
    const struct {
        int value;
        int digits;
    } cases[] = {{-5, 1}, {0, 1}, {9, 1}, {10, 2}, {999, 3}, {1000, 4}, {100000, 6}, {1000000, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(CRaceScene::DigitCount(c.value), c.digits) << c.value;
    // The sprite has no picture: the draw still reports the digits it laid out.
    CImageSprite sprite;
    FRect digits[10];
    EXPECT_EQ(scene.DrawNumber(0.0f, 0.0f, 1000, &sprite, digits), 4);
    EXPECT_EQ(scene.DrawNumber(0.0f, 0.0f, -3, &sprite, digits), 1);
}

TEST_F(RaceSceneTest, GoalMarkerSitsOnTheProjectedPointAtEveryWindowWidth)
{
    for (int width : {1024, 640, 1600}) {
        SetScreenScale(width, width * 3 / 4);
        // The window's centre is the layout's centre.
        EXPECT_FLOAT_EQ(CRaceScene::GoalMarkerX(static_cast<float>(width) / 2.0f), 512.0f) << width;
        EXPECT_FLOAT_EQ(CRaceScene::GoalMarkerX(0.0f), 0.0f);
    }
    SetScreenScale(1024, 768);
}

} // namespace
