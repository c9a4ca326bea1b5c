// The arcade race scene on sprites without pictures: the clear and game-over
// banners, the stage counter, what the scene does once the stage is decided
// (the local racer flies off; two seconds later the story or the continue
// menu), the continue menu's two ways out, and the music a retry keeps.
#include "game/scenes/ArcadeRaceScene.h"

#include "SceneTesting.h"
#include "engine/core/FrameTimer.h"
#include "engine/input/InputManager.h"
#include "engine/sound/SoundBuffer.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"
#include "game/race/Enemy.h"
#include "game/race/RaceFixture.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/support/GameStateGuard.h"
#include "support/SoundFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using scenetest::PadPresses;

// Base for the scene tests: racer 0 is the local human, the other three are computer racers, and
// scene changes land in `queue`, which the tests read back through Posted(). `state` is declared
// first and therefore destroyed last, after the scene, the racers and the queue.
class ArcadeSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The images are loaded once, before Init. Init can then be called again within a test to
        // start a fresh stage on the same images.
        ASSERT_EQ(scene.Load(nullptr, &images.list, nullptr), 1);
        racers[0].SetControlState(RACER_HUMAN);
        for (int i = 1; i < 4; ++i)
            racers[i].SetControlState(RACER_COMPUTER);
        SetGameMode(GAME_MODE_ARCADE);
        ResetGameGlobals();
        ResetTimers();
        // A fixed frame time makes frame counts readable as time: 60 frames are one second and 120
        // are two.
        g_FrameSeconds = 1.0f / 60.0f;
        g_LocalPlayerIndex = 0;
        g_EventQueue = &queue;
        ASSERT_EQ(scene.Init(racers), 1);
    }
    void TearDown() override { scene.Release(); }
    // One frame of the scene with the stopwatches moving.
    void Frame(CInputManager* input = nullptr)
    {
        // The stopwatches move before the update, so the scene sees the time of the current frame
        // already counted.
        AdvanceTimers();
        scene.Update(input != nullptr ? input : &noInput);
    }
    // Empties the queue while reading it, so a second call returns only what was posted since the
    // first. The tests use this to show that a scene change is posted once.
    std::vector<int> Posted()
    {
        std::vector<int> scenes;
        while (queue.GetCount() > 0)
            scenes.push_back(static_cast<int>(queue.Pop().argument));
        return scenes;
    }

    gametest::GameStateGuard state;
    FrameTimerKeeper timer;
    scenetest::BlankImages images;
    CArcadeRaceScene scene;
    CRacer racers[4];
    CEventQueue queue;
    PadPresses noInput;
};

TEST_F(ArcadeSceneTest, TheClearBannerGrowsWhileItFadesOverASecond)
{
    CImageSprite* banner = scene.GetBannerSprite();
    ASSERT_EQ(banner->GetAlpha(), 1.0f);
    SetArcadeResult(ARCADE_CLEARED);
    float lastScale = 1.0f;
    // Alpha loses 1/60 a frame, so it is 0.75 after 15 frames and 0 after 60, while the scale
    // climbs from 1 to 1.75.
    for (int f = 1; f <= 60; ++f) {
        scene.UpdateBanner();
        EXPECT_NEAR(banner->GetAlpha(), 1.0f - f / 60.0f, 1e-4f) << f;
        EXPECT_GT(banner->GetScale()->x, lastScale) << f;
        lastScale = banner->GetScale()->x;
    }
    EXPECT_NEAR(lastScale, 1.75f, 1e-4f);
    // A 61st step goes past the end of the animation: alpha must stop at 0 and the scale at 1.75.
    scene.UpdateBanner();
    EXPECT_EQ(banner->GetAlpha(), 0.0f) << "not below 0";
    EXPECT_NEAR(banner->GetScale()->y, 1.75f, 1e-4f);
    EXPECT_EQ(scene.GetBannerY(), CArcadeRaceScene::kBannerStartY) << "the game-over banner stays up";
}

TEST_F(ArcadeSceneTest, TheGameOverBannerFallsAndBouncesThreeTimesLowerEachTimeThenStays)
{
    EXPECT_EQ(scene.GetBannerY(), -160.0f);
    // Without a result the banner has to hold its start position, however often it is updated.
    for (int f = 0; f < 10; ++f)
        scene.UpdateBanner();
    EXPECT_EQ(scene.GetBannerY(), -160.0f) << "nothing moves while the stage runs";
    SetArcadeResult(ARCADE_FAILED);
    // The highest point after each bounce (smallest y).
    std::vector<float> peaks;
    float y = scene.GetBannerY();
    bool rising = false;
    int frames = 0;
    // The bound of 600 frames ends the loop even if the banner never settles; the bounce check
    // after it then fails instead of the test hanging.
    for (; frames < 600 && scene.GetBannerBounces() < CArcadeRaceScene::kBannerBounces; ++frames) {
        scene.UpdateBanner();
        const float now = scene.GetBannerY();
        // Screen y grows downwards, so a smaller y means the banner is rising. The first frame
        // that no longer rises makes the previous y a peak: for 100, 90, 85, 88 the recorded peak
        // is 85. Without `rising`, each frame of the first fall would count as a peak.
        if (now < y)
            rising = true;
        else if (rising && now >= y) {
            peaks.push_back(y);
            rising = false;
        }
        y = now;
    }
    // The counter includes the first landing, so four contacts with the floor enclose three peaks.
    // Rising y values from peak to peak mean lower bounces.
    ASSERT_EQ(scene.GetBannerBounces(), 4) << "it lands, then bounces three times";
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_LT(peaks[0], peaks[1]);
    EXPECT_LT(peaks[1], peaks[2]);
    EXPECT_LT(peaks[2], CArcadeRaceScene::kBannerFloorY);
    // The fall from -160 accelerates: about 30 frames to the floor.
    EXPECT_GT(frames, 60);
    // The banner comes to rest where the last step carried it, which may be a little below the
    // floor line; up to 10 pixels are accepted. The 100 further updates must not move it.
    const float rest = scene.GetBannerY();
    EXPECT_GT(rest, CArcadeRaceScene::kBannerFloorY);
    EXPECT_LT(rest, CArcadeRaceScene::kBannerFloorY + 10.0f);
    for (int f = 0; f < 100; ++f)
        scene.UpdateBanner();
    EXPECT_EQ(scene.GetBannerY(), rest);
}

TEST_F(ArcadeSceneTest, TheCounterIsTheRulesCountPaddedToItsTarget)
{
    // The value is padded to the number of digits of its target: 5 of 30 gives "05/30", but 2 of 3
    // stays "2/3". A value longer than the target is not cut, and a negative one is shown as zero.
    const struct {
        int value, target;
        const char* text;
    } texts[] = {{0, 30, "00/30"}, {5, 30, "05/30"}, {30, 30, "30/30"}, {9, 10, "09/10"},
                 {2, 3, "2/3"},    {123, 30, "123/30"}, {-1, 30, "00/30"}};
    for (const auto& t : texts)
        EXPECT_EQ(CArcadeRaceScene::CounterText(t.value, t.target), t.text) << t.value << " of " << t.target;

    // Rule 1 counts items, 3 enemies knocked off, 4 other racers out; the
    // other rules show no counter.
    ArcadeCounter counter;
    // The three counts passed in are all different (7, 8 and 2), so the value that comes back
    // shows which one the rule picked.
    ASSERT_TRUE(CArcadeRaceScene::CounterOfRule(1, 7, 8, 2, &counter));
    EXPECT_EQ(counter.value, 7);
    EXPECT_EQ(counter.target, 30);
    const FRect itemIcon = counter.icon;
    ASSERT_TRUE(CArcadeRaceScene::CounterOfRule(3, 7, 8, 2, &counter));
    EXPECT_EQ(counter.value, 8);
    EXPECT_EQ(counter.target, 10);
    // Rule 1 has its own icon row, while rules 3 and 4 share one, as the comparison with knockIcon
    // below shows.
    EXPECT_NE(counter.icon.top, itemIcon.top);
    const FRect knockIcon = counter.icon;
    ASSERT_TRUE(CArcadeRaceScene::CounterOfRule(4, 7, 8, 2, &counter));
    EXPECT_EQ(counter.value, 2);
    EXPECT_EQ(counter.target, 3);
    EXPECT_EQ(counter.icon.top, knockIcon.top);
    for (int rule : {0, 2, 5, static_cast<int>(RACE_RULE_PLAIN)})
        EXPECT_FALSE(CArcadeRaceScene::CounterOfRule(rule, 7, 8, 2, &counter)) << rule;

    // A fresh rule-1 stage starts at 00/30 and counts what is collected.
    SetRaceRule(1);
    racers[0].Reset();
    ASSERT_TRUE(CArcadeRaceScene::CounterOfRule(GetRaceRule(), racers[0].GetMushrooms(), racers[0].GetEnemies(), 0,
                                                &counter));
    EXPECT_EQ(CArcadeRaceScene::CounterText(counter.value, counter.target), "00/30");
    for (int i = 0; i < 5; ++i)
        racers[0].CountMushroom();
    CArcadeRaceScene::CounterOfRule(GetRaceRule(), racers[0].GetMushrooms(), 0, 0, &counter);
    EXPECT_EQ(CArcadeRaceScene::CounterText(counter.value, counter.target), "05/30");
    // The icon, two digits, the slash and two digits.
    CImageSprite sprite;
    FRect digits[10];
    // "05/30" has five characters, which with the icon makes six draws. Without a sprite nothing
    // is drawn and the count is 0.
    EXPECT_EQ(scene.DrawCounter(1000, 30, 5, 30, 0xFFFFFFFFu, &sprite, digits, counter.icon), 6);
    EXPECT_EQ(scene.DrawCounter(1000, 30, 5, 30, 0xFFFFFFFFu, nullptr, digits, counter.icon), 0);
}

TEST_F(ArcadeSceneTest, OnceDecidedTheLocalRacerFliesOffAndTwoSecondsLaterTheStoryFollows)
{
    // Racer 1 starts from a known flow mode, so the later check can show that only the local racer
    // was changed.
    racers[1].SetFlowMode(0);
    for (int f = 0; f < 30; ++f)
        Frame();
    EXPECT_EQ(racers[0].GetFlowMode(), 0) << "nothing while the stage runs";
    EXPECT_TRUE(Posted().empty());

    SetArcadeResult(ARCADE_CLEARED);
    Frame();
    EXPECT_EQ(racers[0].GetFlowMode(), 2) << "the local racer flies off";
    EXPECT_EQ(racers[1].GetFlowMode(), 0) << "the others stay";
    // Starts at 1 because one frame has already run since the stage was decided.
    int frames = 1;
    while (queue.GetCount() == 0 && frames < 400) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Posted(), std::vector<int>{SCENE_ARCADE_STORY});
    EXPECT_NEAR(frames, 120, 3) << "two seconds";
    // The stopped timer is what keeps the story from being posted again during the 200 frames that
    // follow.
    EXPECT_TRUE(IsTimerStopped(kTimerArcadeDecided));
    for (int f = 0; f < 200; ++f)
        Frame();
    EXPECT_TRUE(Posted().empty()) << "once";
    EXPECT_FALSE(scene.IsMenuOpen());
}

TEST_F(ArcadeSceneTest, AFailedStageOpensTheContinueMenuAfterTwoSecondsToContinueOrGiveUp)
{
    PadPresses pad;
    // Continue acts at once; giving up asks first, with yes preselected.
    const struct {
        const char* name;
        // Each inner list holds the buttons pressed in one frame. Giving up takes three frames:
        // down to the second item, confirm to open the question, confirm to accept the preselected
        // yes.
        std::vector<std::vector<int>> presses;
        int scene;
    } ways[] = {
        {"continue", {{kButtonConfirm}}, SCENE_ARCADE_RACE},
        {"give up", {{kButtonDown}, {kButtonConfirm}, {kButtonConfirm}}, SCENE_TITLE},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The second way needs a fresh start: Init, the timers, the phase and the result are set
        // again, because the first way has already used them up.
        ASSERT_EQ(scene.Init(racers), 1);
        ResetTimers();
        SetRacePhase(RACE_PHASE_RACING);
        SetArcadeResult(ARCADE_FAILED);
        int frames = 0;
        while (!scene.IsMenuOpen() && frames < 400) {
            Frame();
            ++frames;
        }
        ASSERT_TRUE(scene.IsMenuOpen());
        EXPECT_NEAR(frames, 120, 3);
        CPauseMenu* menu = scene.GetContinueMenu();
        EXPECT_EQ(menu->GetOwner(), 0);
        ASSERT_EQ(menu->GetItemCount(), 2u);
        EXPECT_EQ(menu->GetItem(0), PAUSE_ITEM_CONTINUE);
        EXPECT_EQ(menu->GetItem(1), PAUSE_ITEM_GIVE_UP);
        // The menu cannot be closed: the player must choose.
        pad.Press(0, {kButtonPause});
        Frame(&pad);
        EXPECT_TRUE(scene.IsMenuOpen());
        // One press per frame, since the menu has to react to the first press before the next one
        // makes sense.
        for (const std::vector<int>& press : way.presses) {
            pad.Press(0, press);
            Frame(&pad);
        }
        // Checked only after the last press. Posted() returns everything queued so far, so a scene
        // change sent too early or twice would show up here as well.
        EXPECT_EQ(Posted(), std::vector<int>{way.scene});
        EXPECT_EQ(GetArcadeResult(), ARCADE_RUNNING) << "the retried or next stage starts undecided";
    }
}

TEST_F(ArcadeSceneTest, SetupEnemiesMakesTurretsInRulesZeroAndTwoOnly)
{
    // Runs through rules 0 to 6. The null entry at the end of the list, and the null list after
    // the loop, must both be passed over without a crash.
    for (int rule = 0; rule <= 6; ++rule) {
        StageEnemyList enemies;
        enemies.push_back(std::make_unique<CEnemy>());
        enemies.push_back(std::make_unique<CEnemy>());
        enemies.push_back(nullptr);
        SetRaceRule(rule);
        CArcadeRaceScene::SetupEnemies(&enemies);
        const int expected = rule == 0 || rule == 2 ? 1 : 0;
        EXPECT_EQ(enemies[0]->GetTurretMode(), expected) << rule;
        EXPECT_EQ(enemies[1]->GetTurretMode(), expected) << rule;
    }
    CArcadeRaceScene::SetupEnemies(nullptr);
}

// The stage music as a real sound on the memory sink: whether the init
// starts it or lets what plays run on.
class ArcadeMusicTest : public ArcadeSceneTest {
protected:
    // The sound output and the save data are set up before the base class loads and starts the
    // scene. The base's Init runs without stage music; the handle is attached afterwards, so the
    // music does not start until a test calls Init again.
    void SetUp() override
    {
        ASSERT_TRUE(sink.Init());
        save.SetConfigDefaults();
        SetSaveData(&save);
        g_SoundInFront = 1;
        const std::vector<std::int16_t> samples(44100 * 2, 8000);
        const std::string tone = qtest::MakeWave(2, 44100, 16, qtest::Pcm16(samples));
        auto* music = new CSoundHandle();
        ASSERT_TRUE(music->LoadFromMemory(tone.data(), "music.wav", static_cast<DWORD>(tone.size()), 1, 2));
        ArcadeSceneTest::SetUp();
        scene.SetStageBgm(music, 3);
    }
    // The scene is released while the sink still exists, because its music plays through it.
    void TearDown() override
    {
        ArcadeSceneTest::TearDown();
        sink.Release();
    }
    // Asks the sound buffer itself, so the answer is what really plays and not what the scene
    // believes.
    bool Playing() const { return scene.GetStageBgm()->GetBuffer()->IsPlaying(0) != 0; }

    racetest::SinkSound sink;
    CSaveData save;
};

TEST_F(ArcadeMusicTest, ARetryKeepsTheMusicAndTheInitConsumesTheKeepFlag)
{
    // The first Init with music attached and no keep flag: it has to start the music.
    ASSERT_EQ(scene.Init(racers), 1);
    EXPECT_TRUE(Playing()) << "a new stage starts its music";
    // Stopped here so that a restart would show.
    scene.GetStageBgm()->Stop();
    SetRacePhase(RACE_PHASE_RACING);
    SetKeepBgm(1); // the pause menu's retry
    ASSERT_EQ(scene.Init(racers), 1);
    // The music was stopped by hand, so silence here proves that Init did not restart it. Had it
    // still been playing, a restart could not be told from a kept track.
    EXPECT_FALSE(Playing()) << "kept: the init leaves the music as it is";
    EXPECT_EQ(GetKeepBgm(), 0) << "consumed";
    ASSERT_EQ(scene.Init(racers), 1);
    EXPECT_TRUE(Playing()) << "the next init without the flag plays it again";
}

} // namespace
