// Arcade and challenge races run through the director in the booted game on
// the sample data set, from the title's way in to the scene after: what each
// race start sets up, what moves once an arcade stage is decided, the cleared
// and failed stages with the continue menu's two ways out, a challenge run
// that ends when the racer leaves the screen, and stages that cannot race.
#include "../app/GameBootFixture.h"
#include "SceneTesting.h"
#include "engine/math/Random.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/scenes/SceneSlots.h"
#include "platform/dinput/InputScript.h"
#include "platform/dinput/KeyCodes.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using boottest::GameBoot;
using scenetest::PadPresses;

class RaceRuns : public GameBoot {
protected:
    // Booted to the title with its first frames drawn.
    void ToTitle()
    {
        ASSERT_TRUE(ReachTitle()) << "the title within two minutes";
        director = g_GameApp->GetDirector();
    }
    // What the story's last page does, on the first course with slot 0
    // human and three computer racers.
    bool StartArcadeRace()
    {
        if (!SetupRacerSlots(director->GetRacers(), g_RacerModels, SLOT_SETUP_FOUR_SELECT, nullptr, 0, 1))
            return false;
        SetGameMode(GAME_MODE_ARCADE);
        ResetGameGlobals();
        g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_ARCADE_RACE);
        return true;
    }
    // What the title's challenge item and the challenge select's start do.
    bool StartChallengeRace()
    {
        if (!SetupRacerSlots(director->GetRacers(), g_RacerModels, SLOT_SETUP_CHALLENGE_SELECT, nullptr, 0, 1))
            return false;
        SetGameMode(GAME_MODE_CHALLENGE);
        SetRaceRule(RACE_RULE_PLAIN);
        g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_CHALLENGE_RACE);
        return true;
    }
    // Frames until the scene is `id` and has drawn once.
    bool RunToScene(int id, double seconds = 30.0)
    {
        return RunUntil([&] { return director->GetSceneIndex() == id && !director->GetSkipFlag(); }, seconds);
    }
    bool RunToRacing() { return RunUntil([] { return GetRacePhase() == RACE_PHASE_RACING; }, 30.0); }
    bool RunFrames(int n)
    {
        int frames = 0;
        return RunUntil([&] { return ++frames == n; }, 60.0);
    }
    // The arcade race of `rule` on the first stage, from the title.
    void StartArcade(int rule)
    {
        ASSERT_TRUE(StartArcadeRace());
        SetRaceRule(rule); // as the arcade story would set it
        ASSERT_TRUE(RunToScene(SCENE_ARCADE_RACE));
        ASSERT_NE(director->GetCourse(), nullptr);
    }
    CArcadeRaceScene* Arcade() { return director->GetSceneSet()->GetArcadeRaceScene(); }
    CRacer& Racer(int i) { return director->GetRacers()[i]; }
    StageEnemyList& Enemies() { return director->GetCourse()->GetStageMap()->GetEnemyList(); }
    // Presses on the continue menu, one a frame.
    void Choose(const std::vector<std::vector<int>>& presses)
    {
        for (const std::vector<int>& press : presses) {
            pad.Press(0, press);
            Arcade()->GetContinueMenu()->Update(&pad);
            RunFrames(1);
        }
    }

    CSceneDirector* director = nullptr;
    PadPresses pad;
};

TEST_F(RaceRuns, EachRaceStartsFromTheSeedOnItsStageWithItsRacersAndEnemies)
{
    ToTitle();
    // Arcade: the story's stage and rule; turrets only where the rule says.
    CPauseMenu* shared = director->GetSceneSet()->GetPauseMenu();
    for (int rule : {0, 1}) {
        SCOPED_TRACE(rule);
        shared->Init(director->GetRacers(), SCENE_RESULT);
        StartArcade(rule);
        EXPECT_EQ(GetGameMode(), GAME_MODE_ARCADE);
        EXPECT_EQ(GetRaceRule(), rule) << "the rule stays as the story set it";
        EXPECT_EQ(director->GetCourse()->GetStageNumber(), 0);
        EXPECT_EQ(GetRacePhase(), RACE_PHASE_NOT_RACING);
        ASSERT_FALSE(Enemies().empty());
        for (const auto& enemy : Enemies())
            EXPECT_EQ(enemy->GetTurretMode(), rule == 0 ? 1 : 0);
        EXPECT_EQ(Racer(0).GetControlState(), RACER_HUMAN);
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(Racer(i).GetControlState(), RACER_COMPUTER) << i;
        EXPECT_EQ(director->GetCpuList()->GetCount(), 3u);
        EXPECT_EQ(shared->GetSceneId(), SCENE_RESULT) << "the shared pause menu is left alone";
        EXPECT_EQ(Arcade()->GetContinueMenu()->GetSceneId(), SCENE_ARCADE_RACE);
        // Every start of a seed draws the same numbers; another seed others.
        director->ChangeScene(SCENE_ARCADE_RACE);
        const RandomState first = g_RandomState;
        director->ChangeScene(SCENE_ARCADE_RACE);
        EXPECT_EQ(std::memcmp(&first, &g_RandomState, sizeof first), 0);
        director->GetSceneSet()->GetVersusChoices()->raceSeed += 1;
        director->ChangeScene(SCENE_ARCADE_RACE);
        EXPECT_NE(std::memcmp(&first, &g_RandomState, sizeof first), 0);
        director->ChangeScene(SCENE_TITLE);
        ASSERT_TRUE(RunToScene(SCENE_TITLE));
    }
    // Challenge: the challenge stage, the racer alone, every enemy a turret.
    ASSERT_TRUE(StartChallengeRace());
    ASSERT_TRUE(RunToScene(SCENE_CHALLENGE_RACE));
    ASSERT_NE(director->GetCourse(), nullptr);
    EXPECT_EQ(GetRaceRule(), RACE_RULE_PLAIN);
    EXPECT_EQ(director->GetCourse()->GetStageNumber(), 6);
    EXPECT_EQ(Racer(0).GetControlState(), RACER_HUMAN);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(Racer(i).GetControlState(), RACER_ABSENT) << i;
    EXPECT_EQ(director->GetCpuList()->GetCount(), 0u);
    ASSERT_FALSE(Enemies().empty());
    for (const auto& enemy : Enemies())
        EXPECT_EQ(enemy->GetTurretMode(), 1);
    EXPECT_EQ(shared->GetSceneId(), SCENE_CHALLENGE_RACE);
    CloseAndEnd();
}

TEST_F(RaceRuns, OnceAnArcadeStageIsDecidedOnlyTheLocalRacerMovesOn)
{
    ToTitle();
    ASSERT_TRUE(StartArcadeRace()); // rule 0, stage 0
    ASSERT_TRUE(RunToScene(SCENE_ARCADE_RACE, 10.0));
    EXPECT_EQ(GetGameMode(), GAME_MODE_ARCADE);
    EXPECT_EQ(GetRaceRule(), 0);
    ASSERT_TRUE(RunToRacing());
    ASSERT_TRUE(RunFrames(30));
    const float travelled = director->GetCourse()->GetTravelled();
    ASSERT_TRUE(RunFrames(2));
    EXPECT_GT(director->GetCourse()->GetTravelled(), travelled) << "the course runs while the stage does";
    // As if the stage had been failed.
    SetArcadeResult(ARCADE_FAILED);
    const float decidedAt = director->GetCourse()->GetTravelled();
    Vec3 before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = Racer(i).GetPosition();
    ASSERT_TRUE(RunFrames(40));
    EXPECT_EQ(director->GetCourse()->GetTravelled(), decidedAt) << "the course stops";
    for (int i = 1; i < 4; ++i) {
        const Vec3 now = Racer(i).GetPosition();
        EXPECT_TRUE(now.x == before[i].x && now.y == before[i].y) << "racer " << i << " stops";
    }
    EXPECT_EQ(Racer(0).GetFlowMode(), 2) << "the local racer flies off";
    const Vec3 local = Racer(0).GetPosition();
    EXPECT_FALSE(local.x == before[0].x && local.y == before[0].y);
    CloseAndEnd();
}

TEST_F(RaceRuns, ACollectedStageGoesToTheStoryAndAFailedOneToTheContinueMenu)
{
    ToTitle();
    StartArcade(1);
    ASSERT_TRUE(RunToRacing());
    // The counter of the rule-1 stage, as the panel draws it.
    ArcadeCounter counter;
    ASSERT_TRUE(CArcadeRaceScene::CounterOfRule(GetRaceRule(), Racer(0).GetMushrooms(), 0, 0, &counter));
    EXPECT_EQ(CArcadeRaceScene::CounterText(counter.value, counter.target), "00/30");
    for (int i = 0; i < 30; ++i)
        Racer(0).CountMushroom();
    EXPECT_EQ(GetArcadeResult(), ARCADE_CLEARED);
    ASSERT_TRUE(RunToScene(SCENE_ARCADE_STORY, 30.0)) << "two seconds after the clear";

    // A failed stage: the continue menu, then continue starts it again.
    director->ChangeScene(SCENE_TITLE);
    ASSERT_TRUE(RunToScene(SCENE_TITLE));
    StartArcade(1);
    ASSERT_TRUE(RunToRacing());
    SetArcadeResult(ARCADE_FAILED);
    ASSERT_TRUE(RunUntil([&] { return Arcade()->IsMenuOpen(); }, 30.0));
    EXPECT_EQ(Arcade()->GetContinueMenu()->GetItem(0), PAUSE_ITEM_CONTINUE);
    Choose({{kButtonConfirm}});
    ASSERT_TRUE(RunUntil([&] { return !director->GetSkipFlag() && !Arcade()->IsMenuOpen(); }, 10.0));
    EXPECT_EQ(director->GetSceneIndex(), SCENE_ARCADE_RACE);
    EXPECT_EQ(GetArcadeResult(), ARCADE_RUNNING);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_NOT_RACING) << "the stage starts again from its countdown";
    EXPECT_EQ(Arcade()->GetCountdownStep(), COUNTDOWN_THREE);

    // Failed again: giving up asks, yes goes to the title.
    ASSERT_TRUE(RunToRacing());
    SetArcadeResult(ARCADE_FAILED);
    ASSERT_TRUE(RunUntil([&] { return Arcade()->IsMenuOpen(); }, 30.0));
    Choose({{kButtonDown}, {kButtonConfirm}, {kButtonConfirm}});
    ASSERT_TRUE(RunToScene(SCENE_TITLE, 10.0));
    CloseAndEnd();
}

TEST_F(RaceRuns, AChallengeRunEndsWhenTheRacerLeavesTheScreen)
{
    ToTitle();
    ASSERT_TRUE(StartChallengeRace());
    ASSERT_TRUE(RunToScene(SCENE_CHALLENGE_RACE));
    // The player flaps (the flap key, Z, every tenth frame) through the
    // countdown and a second of the run, then lets the racer sink out.
    qplat::ScriptFocus(true);
    int frame = 0;
    int racing = 0;
    const bool flew = RunUntil(
        [&] {
            qplat::ScriptKey(DIK_Z, ++frame % 10 == 0);
            racing += GetRacePhase() == RACE_PHASE_RACING ? 1 : 0;
            return racing > 60 || director->GetSceneIndex() != SCENE_CHALLENGE_RACE;
        },
        30.0);
    qplat::ScriptKey(DIK_Z, false);
    ASSERT_TRUE(flew);
    ASSERT_EQ(director->GetSceneIndex(), SCENE_CHALLENGE_RACE) << "still in the run while it flaps";
    EXPECT_EQ(GetChallengeResult(), CHALLENGE_RUNNING);
    ASSERT_TRUE(RunToScene(SCENE_NAME_ENTRY, 60.0));
    EXPECT_EQ(GetChallengeResult(), CHALLENGE_FINISHED);
    EXPECT_GE(GetChallengeScore(), 0);
    CloseAndEnd();
}

// The sample data set with one stage's map folder left out. Folders are
// made anew and only files are links: the game steps back out of a folder
// with "..", which from a linked folder would lead into the real data set.
std::string DataWithoutStage(const std::string& root, const char* stage)
{
    namespace fs = std::filesystem;
    const fs::path real = fs::canonical("/proc/self/exe").parent_path() / "Data";
    const fs::path copy = fs::path(root) / "DataWithout";
    const fs::path left = fs::path("Map") / stage;
    for (auto it = fs::recursive_directory_iterator(real); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), real);
        if (rel == left) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            fs::create_directories(copy / rel);
        else
            fs::create_symlink(it->path(), copy / rel);
    }
    return copy.string();
}

TEST_F(RaceRuns, AnArcadeStageWhoseCourseCannotLoadGoesBackToTheTitleAfterItsMessage)
{
    const std::string data = DataWithoutStage(m_home.path(), "Passage");
    setenv("QUORVANE_DATA", data.c_str(), 1);
    ToTitle();
    unsetenv("QUORVANE_DATA");
    // The story of the fourth stage races on the course this data set lacks.
    SetGameMode(GAME_MODE_ARCADE);
    ResetGameGlobals();
    SetArcadeStage(3);
    director->ChangeScene(SCENE_ARCADE_STORY);
    ASSERT_EQ(director->GetSceneSet()->GetArcadeStoryScene()->GetCourse(), 2);
    m_boxes.clear();
    g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_ARCADE_RACE); // as its last page does
    // The race's init asks for the title, which follows in the same frame.
    ASSERT_TRUE(RunUntil([&] { return !m_boxes.empty(); }, 10.0));
    EXPECT_EQ(director->GetSceneIndex(), SCENE_TITLE);
    EXPECT_EQ(director->GetCourse(), nullptr) << "no race on a stage that is not there";
    ASSERT_TRUE(RunToScene(SCENE_TITLE, 10.0));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].rfind("Map\\Passage", 0), 0u) << m_boxes[0];
    m_boxes.clear();
    CloseAndEnd();
}

} // namespace
