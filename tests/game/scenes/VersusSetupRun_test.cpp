// The versus setup in the booted game on the sample data set: the preview
// race behind it, its restart on a new stage, start into the local race on
// the chosen stage, and cancel back to the four-player select.
#include "../app/GameBootFixture.h"
#include "engine/input/InputManager.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/race/CourseController.h"
#include "game/scenes/VersusSetupScene.h"

namespace {

using boottest::GameBoot;

class VersusSetupRun : public GameBoot {
protected:
    void ToSetup()
    {
        Start();
        director = g_GameApp->GetDirector();
        ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag(); },
                             120.0))
            << "the title within two minutes";
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        director->ChangeScene(SCENE_VERSUS_SETUP);
        setup = director->GetSceneSet()->GetVersusSetupScene();
    }
    // The setup's first draw done: its updates run from here.
    bool RunToFirstDraw()
    {
        return RunUntil([&] { return !director->GetSkipFlag(); }, 30.0);
    }
    void Press(int button)
    {
        PadState pad{};
        pad.pressed[button] = 1;
        setup->Update(nullptr, &pad, 0);
    }
    bool RunFrames(int n)
    {
        int frames = 0;
        return RunUntil([&] { return ++frames == n; }, 60.0);
    }
    float Travelled() const { return director->GetCourse()->GetTravelled(); }

    CSceneDirector* director = nullptr;
    CVersusSetupScene* setup = nullptr;
};

TEST_F(VersusSetupRun, ThePreviewRacesBehindTheSetupAndStartRacesTheChosenStage)
{
    ToSetup();
    ASSERT_TRUE(setup->IsLoaded());
    // The preview flies at once, without a countdown.
    EXPECT_EQ(GetRaceRule(), RACE_RULE_PREVIEW);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_RACING);
    ASSERT_NE(director->GetCourse(), nullptr);
    EXPECT_EQ(director->GetCourse()->GetStageNumber(), 0);
    float start = Travelled();
    ASSERT_TRUE(RunFrames(60));
    EXPECT_GT(Travelled(), start);
    EXPECT_EQ(director->GetSceneIndex(), SCENE_VERSUS_SETUP);

    // A new stage (the sample data's other one, 5): the window closes, the
    // preview starts again there, the window opens.
    Press(kButtonDown);
    ASSERT_EQ(setup->GetRow(), CVersusSetupScene::ROW_STAGE);
    Press(kButtonLeft);
    ASSERT_TRUE(RunUntil([&] { return setup->GetWindowSpeed() == 0.0f; }, 30.0));
    ASSERT_NE(director->GetCourse(), nullptr);
    EXPECT_EQ(director->GetCourse()->GetStageNumber(), 5);
    EXPECT_EQ(GetRaceRule(), RACE_RULE_PREVIEW);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_RACING);
    start = Travelled();
    ASSERT_TRUE(RunFrames(30));
    EXPECT_GT(Travelled(), start);

    // Start: the local race on that stage, with its countdown.
    Press(kButtonDown);
    Press(kButtonDown);
    ASSERT_EQ(setup->GetRow(), CVersusSetupScene::ROW_START);
    Press(kButtonConfirm);
    EXPECT_FALSE(setup->HasPreview());
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_LOCAL_RACE; }, 10.0));
    EXPECT_EQ(director->GetSceneSet()->GetVersusChoices()->stage, 5);
    ASSERT_NE(director->GetCourse(), nullptr);
    EXPECT_EQ(director->GetCourse()->GetStageNumber(), 5);
    EXPECT_EQ(GetRaceRule(), RACE_RULE_PLAIN);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_NOT_RACING);
    CloseAndEnd();
}

TEST_F(VersusSetupRun, CancelGoesBackToTheFourPlayerSelect)
{
    ToSetup();
    ASSERT_TRUE(RunToFirstDraw());
    // Pressed on pad 0 of the game's input, as the director reads it.
    g_GameApp->GetInputManager()->GetPadState(0)->pressed[kButtonCancel] = 1;
    director->Update();
    g_GameApp->GetInputManager()->GetPadState(0)->pressed[kButtonCancel] = 0;
    EXPECT_EQ(director->GetSceneIndex(), SCENE_CHAR_SELECT_FOUR);
    EXPECT_FALSE(setup->HasPreview());
    ASSERT_TRUE(RunFrames(10));
    EXPECT_EQ(director->GetSceneIndex(), SCENE_CHAR_SELECT_FOUR);
    CloseAndEnd();
}

} // namespace
