// The challenge race scene on sprites without pictures, against a save-data
// fixture of twenty local records: the live rank of the shown score with its
// flash at every change and the out-of-table mark below all twenty, what the
// HUD's four rows show, and what the init sets up.
#include "game/scenes/ChallengeRaceScene.h"

#include "SceneTesting.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/race/Enemy.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

namespace {

// A racer whose shown score the test sets.
class ScoredRacer : public CRacer {
public:
    void Show(int score) { m_scoreData.shownScore = score; }
};

class ChallengeSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scene.Load(nullptr, &images.list, nullptr), 1);
        // Local records 2000, 1900, ... 100 (rank r holds 2000 - 100 r);
        // the online ranking's best is 98765.
        save.SetRecordDefaults();
        for (int r = 0; r < kNameRanks; ++r)
            save.GetRecord()->local[r].score = static_cast<std::uint32_t>(2000 - 100 * r);
        save.GetRecord()->online[0].score = 98765;
        SetSaveData(&save);
        SetGameMode(GAME_MODE_CHALLENGE);
        g_LocalPlayerIndex = 0;
        for (CRacer& r : racers)
            r.SetControlState(RACER_HUMAN);
        ASSERT_EQ(scene.Init(racers), 1);
    }
    ScoredRacer& Local() { return racers[0]; }

    gametest::GameStateGuard state;
    scenetest::BlankImages images;
    CSaveData save;
    CChallengeRaceScene scene;
    ScoredRacer racers[4];
};

TEST_F(ChallengeSceneTest, TheInitLeavesTheLocalRacerAloneAndTheRunUndecided)
{
    SetChallengeResult(CHALLENGE_FINISHED);
    ASSERT_EQ(scene.Init(racers), 1);
    EXPECT_EQ(racers[0].GetControlState(), RACER_HUMAN);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(racers[i].GetControlState(), RACER_ABSENT) << i;
    EXPECT_EQ(GetChallengeResult(), CHALLENGE_RUNNING);
    EXPECT_EQ(GetRacePhase(), RACE_PHASE_NOT_RACING);
    EXPECT_EQ(GetRaceRule(), RACE_RULE_PLAIN);
    EXPECT_EQ(scene.GetLiveRank(), -1);
}

TEST_F(ChallengeSceneTest, TheRankIsWhereTheScoreWouldEnterAndFlashesWhenItChanges)
{
    const struct {
        int score;
        int rank;
    } ranks[] = {
        {0, -1},    {99, -1},  // below all twenty: the out-of-table mark
        {100, 20},  {150, 20}, // reaching the last record
        {1000, 11}, {1999, 2}, {2000, 1}, {50000, 1},
    };
    int lastRank = scene.GetLiveRank();
    for (const auto& c : ranks) {
        SCOPED_TRACE(c.score);
        Local().Show(c.score);
        scene.UpdateRecordRank();
        EXPECT_EQ(scene.GetLiveRank(), c.rank);
        if (c.rank != lastRank) {
            EXPECT_EQ(scene.GetRankFlash(), 1.0f) << "a new rank flashes";
            // The flash fades over 48 frames while the rank holds.
            int frames = 0;
            while (scene.GetRankFlash() > 0.0f && frames < 100) {
                scene.UpdateRecordRank();
                ++frames;
            }
            EXPECT_NEAR(frames, 48, 1);
        } else {
            EXPECT_EQ(scene.GetRankFlash(), 0.0f) << "the same rank does not flash";
        }
        lastRank = c.rank;
    }
    // Without save data there is no table to enter.
    SetSaveData(nullptr);
    scene.UpdateRecordRank();
    EXPECT_EQ(scene.GetLiveRank(), -1);
}

TEST_F(ChallengeSceneTest, TheRowsShowScoreRankOnlineTopAndTheBestLocalRecord)
{
    const struct {
        int score;
        ChallengeHudRows rows;
    } cases[] = {
        {50, {50, -1, 98765, 2000}},
        {1550, {1550, 6, 98765, 2000}},
        // Leading the table, the run's own score is the best record.
        {2345, {2345, 1, 98765, 2345}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        Local().Show(c.score);
        scene.UpdateRecordRank();
        const ChallengeHudRows rows = scene.GetHudRows();
        EXPECT_EQ(rows.score, c.rows.score);
        EXPECT_EQ(rows.rank, c.rows.rank);
        EXPECT_EQ(rows.onlineTop, c.rows.onlineTop);
        EXPECT_EQ(rows.localTop, c.rows.localTop);
    }
    // A record file's score past the drawn range still reads as a number.
    save.GetRecord()->online[0].score = 0xFFFFFFF0u;
    EXPECT_EQ(scene.GetHudRows().onlineTop, 2147483647);
}

TEST_F(ChallengeSceneTest, SetupEnemiesMakesTurretsInChallengeModeOnly)
{
    for (int mode : {GAME_MODE_CHALLENGE, GAME_MODE_ARCADE, GAME_MODE_LOCAL_VERSUS}) {
        StageEnemyList enemies;
        enemies.push_back(std::make_unique<CEnemy>());
        SetGameMode(mode);
        CChallengeRaceScene::SetupEnemies(&enemies);
        EXPECT_EQ(enemies[0]->GetTurretMode(), mode == GAME_MODE_CHALLENGE ? 1 : 0) << mode;
    }
}

} // namespace
