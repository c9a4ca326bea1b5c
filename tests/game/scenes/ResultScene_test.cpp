// The result's tally on racers without bodies: the count-up, the bonuses of
// the highest and lowest (to present racers only), the poses by the totals,
// the commit of the local result into the save data, the online report
// through the peer link and when the menu may open.
#include "../save/SaveFixture.h"

#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/race/CourseController.h"
#include "game/race/Racer.h"
#include "game/scenes/ResultScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The tally values of one racer, in category order 0..4.
struct RacerValues {
    // Absent by default, so an empty {} in the tables below stands for an unused slot with all
    // values at zero.
    int control = RACER_ABSENT;
    std::int32_t score = 0, knockOuts = 0, flaps = 0, contacts = 0, selfKnockOuts = 0;
};

// Writes each message as one string into a single list, so a test can compare both the content and
// the order of different kinds of calls. DropSlot leaves no entry.
class RecordingLink : public IPeerLink {
public:
    void SendToAll(PeerCommand command, std::uint32_t value) override
    {
        calls.push_back("send " + std::to_string(command) + " " + std::to_string(value));
    }
    void SendBodyToAll(PeerCommand command, const void* /*body*/, std::size_t length) override
    {
        calls.push_back("body " + std::to_string(command) + " " + std::to_string(length));
    }
    bool HasLobbyClient() const override { return lobby; }
    void LeaveLobbyRoom() override { calls.emplace_back("leave"); }
    void SendMatchResult(int outcome) override { calls.push_back("result " + std::to_string(outcome)); }
    void DropSlot(int /*slot*/) override {}

    bool lobby = false;
    std::vector<std::string> calls;
};

// Runs the scene on four racers whose score data the tests write directly. The slot flags start
// cleared, because they are globals that an earlier test may have left set.
class ResultSceneTest : public savetest::SaveTest {
protected:
    void SetUp() override
    {
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        g_LocalPlayerIndex = 0;
        std::memset(g_SlotDone, 0, sizeof g_SlotDone);
        std::memset(g_SlotInUse, 0, sizeof g_SlotInUse);
        g_EventQueue = &queue;
        save.SetRecordDefaults();
        SetSaveData(&save);
        // The stage number picks the column of the record table, so results in these tests land in
        // stage[rank][2].
        course.SetStageNumber(2);
        SetCourseController(&course);
    }
    void TearDown() override
    {
        // A test's link is a local object, so its pointer must not stay in the global after the
        // test.
        SetPeerLink(nullptr);
        SetCourseController(nullptr);
    }
    // Writes into the racer's live score data, so it also works between updates, after Init has
    // run.
    void Set(int slot, const RacerValues& v)
    {
        CRacer& r = racers[slot];
        r.SetControlState(v.control);
        PlayerScoreData* data = r.GetScoreData();
        data->score = v.score;
        data->knockOuts = v.knockOuts;
        data->flaps = v.flaps;
        data->contacts = v.contacts;
        data->selfKnockOuts = v.selfKnockOuts;
    }
    void SetAll(const RacerValues (&values)[4])
    {
        for (int i = 0; i < 4; ++i)
            Set(i, values[i]);
    }
    // Frames until the tally is done and the result committed (at most `limit`).
    int RunToCommit(CInputManager* in = nullptr, int limit = 2000)
    {
        // Frames count from 1 and a timeout gives -1, so callers can test for success with a plain
        // greater than 0. Init has to come before each run, or a scene already committed would
        // return at once.
        for (int f = 1; f <= limit; ++f) {
            scene.Update(in);
            if (scene.IsCommitted())
                return f;
        }
        return -1;
    }

    gametest::GameStateGuard state;
    CEventQueue queue;
    CSaveData save;
    CCourseController course;
    CRacer racers[4];
    CResultScene scene;
    gametest::MenuInput input;
};

TEST_F(ResultSceneTest, BonusesGoToTheHighestAndLowestPresentRacersAndTheTotalsDecideThePoses)
{
    constexpr int H = RACER_HUMAN, C = RACER_COMPUTER, A = RACER_ABSENT;
    // The highest share 5000 for knock-outs, 4000 for flaps, 3000 for contacts and -3000 for self
    // knock-outs. The lowest share 5000, -4000, 5000 and 0. A racer can be both: with contacts of
    // 0 and 0, each gets 3000 / 2 + 5000 / 2 = 4000. Each share is divided in integers before
    // adding, so three tied on knock-outs get 1666 + 1666 = 3332 and not 3333.
    struct Case {
        const char* name;
        RacerValues racers[4];
        std::int32_t bonus[4][5]; // categories 0..4
        // The score plus the bonuses; the raw counts are not added. Racer 0 of the first case has
        // 1000 + 5000 + 2000 + 1000 - 3000 = 6000.
        std::int32_t total[4];
        // A single highest total wins and a shared one is a draw for those who share it. The rest
        // lose, absent slots included.
        int motion[4];
    } cases[] = {
        {"four present",
         {{H, 1000, 3, 10, 2, 1}, {C, 1000, 1, 10, 2, 0}, {C, 1000, 1, 5, 2, 0}, {C, 1000, 0, 2, 0, 0}},
         {{0, 5000, 2000, 1000, -3000}, {0, 0, 2000, 1000, 0}, {0, 0, 0, 1000, 0}, {0, 5000, -4000, 5000, 0}},
         {6000, 4000, 2000, 7000},
         {MOTION_LOSE, MOTION_LOSE, MOTION_LOSE, MOTION_WIN}},
        // Two absent slots: their zeros would otherwise take every bonus of the lowest.
        {"two absent",
         {{H, 0, 1, 4, 0, 0}, {C, 0, 1, 0, 0, 0}, {A, 0, 0, 0, 0, 0}, {A, 0, 0, 0, 0, 0}},
         {{0, 5000, 4000, 4000, -1500}, {0, 5000, -4000, 4000, -1500}, {}, {}},
         {11500, 3500, 0, 0},
         {MOTION_WIN, MOTION_LOSE, MOTION_LOSE, MOTION_LOSE}},
        // Three share everything: 5000 / 3 each, and a draw at the top.
        {"three tied",
         {{H, 300, 2, 1, 1, 1}, {C, 300, 2, 1, 1, 1}, {C, 300, 2, 1, 1, 1}, {A, 0, 0, 0, 0, 0}},
         {{0, 3332, 0, 2666, -1000}, {0, 3332, 0, 2666, -1000}, {0, 3332, 0, 2666, -1000}, {}},
         {5298, 5298, 5298, 0},
         {MOTION_DRAW, MOTION_DRAW, MOTION_DRAW, MOTION_LOSE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetAll(c.racers);
        // The same scene is used for each case, so Init also has to clear the bonuses and totals
        // of the case before.
        ASSERT_EQ(scene.Init(racers), 1);
        ASSERT_GT(RunToCommit(), 0);
        EXPECT_EQ(scene.GetCategory(), RESULT_DONE);
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(scene.GetBonus(i, k), c.bonus[i][k]) << "racer " << i << " category " << k;
            EXPECT_EQ(scene.GetShown(i, RESULT_TOTAL), c.total[i]) << "racer " << i;
            EXPECT_EQ(racers[i].GetMotionState(), c.motion[i]) << "racer " << i;
            if (c.racers[i].control != A) {
                EXPECT_EQ(scene.GetShown(i, RESULT_FLAPS), c.racers[i].flaps) << "racer " << i;
            }
        }
    }
}

TEST_F(ResultSceneTest, NumbersCountUpAStepAFrameAndDecideJumpsTheCategoryToItsTargets)
{
    SetAll({{RACER_HUMAN, 1000, 0, 0, 0, 0},
            {RACER_COMPUTER, 550, 0, 0, 0, 0},
            {},
            {}});
    ASSERT_EQ(scene.Init(racers), 1);
    // 100 frames of waiting.
    int waiting = 0;
    // Stops on the first frame that shows a score: 99 updates leave it at 0 and the 100th makes
    // the first step of 100.
    while (scene.GetShown(0, RESULT_SCORE) == 0 && waiting < 200) {
        scene.Update(nullptr);
        ++waiting;
    }
    EXPECT_EQ(waiting, 100);
    EXPECT_EQ(scene.GetShown(0, RESULT_SCORE), 100);
    EXPECT_EQ(scene.GetShown(1, RESULT_SCORE), 100);
    // Four more steps of 100 take racer 0 from 100 to 500.
    for (int f = 0; f < 4; ++f)
        scene.Update(nullptr);
    EXPECT_EQ(scene.GetShown(0, RESULT_SCORE), 500);
    // Racer 1 has only 50 left of its 550, so this step is cut short while racer 0 goes on to 600.
    scene.Update(nullptr);
    EXPECT_EQ(scene.GetShown(1, RESULT_SCORE), 550) << "the last step stops at the target";
    EXPECT_EQ(scene.GetCategory(), RESULT_SCORE);
    // Racer 0 is at 600 of 1000 here. The press fills in the rest and moves to the next category
    // within the same update.
    input.Press(0, kButtonConfirm);
    scene.Update(&input);
    EXPECT_EQ(scene.GetShown(0, RESULT_SCORE), 1000);
    EXPECT_EQ(scene.GetCategory(), RESULT_KNOCK_OUTS) << "the category is complete at once";
    input.Press(1, kButtonConfirm);
    // Gives the new category a target of 7 after Init. An ordinary step shows 1, while a skip by
    // pad 1 would show 7 at once.
    Set(0, {RACER_HUMAN, 1000, 7, 0, 0, 0});
    scene.Update(&input);
    EXPECT_EQ(scene.GetShown(0, RESULT_KNOCK_OUTS), 1) << "only pad 0 skips";
}

TEST_F(ResultSceneTest, TheLocalResultIsStoredOnceWithItsTallyAndAStageOutsideTheTableStoresNothing)
{
    SetAll({{RACER_HUMAN, 12000, 1, 30, 2, 1},
            {RACER_COMPUTER, 100, 0, 5, 0, 0},
            {},
            {}});
    const std::uint32_t flapsBefore = save.GetRecord()->flapTotal;
    ASSERT_EQ(scene.Init(racers), 1);
    ASSERT_GT(RunToCommit(), 0);
    const std::int32_t total = scene.GetShown(0, RESULT_TOTAL);
    // 12000 + 5000 + 4000 + 3000 - 3000 = 21000. It also has to beat the stage's first score of
    // 10000, or the entry would not go in at the top.
    ASSERT_GT(total, 12000);
    // The first index is the rank and the second the stage.
    const StageRecord& top = save.GetRecord()->stage[0][2];
    EXPECT_EQ(top.score, static_cast<std::uint32_t>(total));
    // Knock-outs, flaps, contacts and self knock-outs as raced, without the bonuses they earned.
    const std::uint32_t tally[4] = {1, 30, 2, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(top.tally[k], tally[k]) << k;
    EXPECT_EQ(top.year, 2024);
    EXPECT_EQ(top.month, 5);
    EXPECT_EQ(top.day, 17);
    EXPECT_EQ(save.GetRecord()->stage[1][2].score, 10000u) << "the old first moved down one";
    // Only the local racer's 30 flaps are added, not the computer's 5.
    EXPECT_EQ(save.GetRecord()->flapTotal, flapsBefore + 30);
    // The scene goes on updating after the commit, so a store made on each frame would push the
    // old first down again.
    for (int f = 0; f < 100; ++f)
        scene.Update(nullptr);
    EXPECT_EQ(save.GetRecord()->stage[1][2].score, 10000u) << "stored once";
    EXPECT_EQ(save.GetRecord()->flapTotal, flapsBefore + 30) << "counted once";
    for (int done : g_SlotDone)
        EXPECT_EQ(done, 1);

    // A stage number past the table (a peer's value, say) is refused; the
    // result is still committed.
    for (int stage : {6, 255, -1}) {
        course.SetStageNumber(stage);
        // A copy of the whole block: after the expected 30 flaps are added to it, any other
        // changed byte fails the comparison.
        RecordBlock before = *save.GetRecord();
        ASSERT_EQ(scene.Init(racers), 1);
        ASSERT_GT(RunToCommit(), 0) << stage;
        before.flapTotal += 30;
        EXPECT_EQ(std::memcmp(&before, save.GetRecord(), sizeof before), 0) << "stage " << stage;
    }
}

TEST_F(ResultSceneTest, ATotalOfZeroOrLessStoresNoRecordButIsStillCommittedAndReported)
{
    SetGameMode(GAME_MODE_ONLINE);
    RecordingLink link;
    SetPeerLink(&link);
    g_SlotInUse[0] = g_SlotInUse[1] = 1;
    // The bonuses add 5000 + 4000 + 4000 - 1500 = 11500, so the local total is -28500 and stays
    // below zero.
    SetAll({{RACER_HUMAN, -40000, 0, 3, 0, 0},
            {RACER_HUMAN, 100, 0, 0, 0, 0},
            {},
            {}});
    const RecordBlock before = *save.GetRecord();
    ASSERT_EQ(scene.Init(racers), 1);
    ASSERT_GT(RunToCommit(), 0);
    EXPECT_LT(scene.GetShown(0, RESULT_TOTAL), 0);
    EXPECT_EQ(std::memcmp(before.stage, save.GetRecord()->stage, sizeof before.stage), 0);
    EXPECT_EQ(save.GetRecord()->flapTotal, before.flapTotal + 3);
    // The done message still goes out, carrying the local slot 0. Without a lobby client there is
    // no match result before it.
    EXPECT_EQ(link.calls, std::vector<std::string>{"send 11 0"});
}

TEST_F(ResultSceneTest, OnlineTheMatchResultGoesBeforeTheDoneMessageAndOfflineNothingIsSent)
{
    // The outcome is 0 when the local player has won and 1 when not. The number after "send 11" is
    // the local slot.
    struct Case {
        int mode;
        bool lobby;
        int local;
        std::vector<std::string> calls;
    } cases[] = {
        {GAME_MODE_ONLINE, true, 1, {"result 0", "send 11 1"}},
        {GAME_MODE_ONLINE, true, 0, {"result 1", "send 11 0"}},
        {GAME_MODE_ONLINE, false, 1, {"send 11 1"}},
        {GAME_MODE_LOCAL_VERSUS, true, 0, {}},
    };
    for (const Case& c : cases) {
        RecordingLink link;
        link.lobby = c.lobby;
        SetPeerLink(&link);
        SetGameMode(c.mode);
        g_LocalPlayerIndex = c.local;
        // The case before left its own slot marked done, which would make the check on g_SlotDone
        // pass without a commit.
        std::memset(g_SlotDone, 0, sizeof g_SlotDone);
        g_SlotInUse[0] = g_SlotInUse[1] = 1;
        // Slot 1 wins.
        SetAll({{RACER_HUMAN, 100, 0, 0, 0, 0},
                {RACER_HUMAN, 9000, 0, 0, 0, 0},
                {},
                {}});
        ASSERT_EQ(scene.Init(racers), 1);
        ASSERT_GT(RunToCommit(), 0);
        // More frames after the commit, to show that neither message is sent a second time.
        for (int f = 0; f < 30; ++f)
            scene.Update(nullptr);
        EXPECT_EQ(link.calls, c.calls) << "mode " << c.mode << " lobby " << c.lobby << " local " << c.local;
        EXPECT_EQ(g_SlotDone[c.local], 1);
        // The link ends with this pass of the loop, so the global must let go of it first.
        SetPeerLink(nullptr);
    }
}

TEST_F(ResultSceneTest, TheMenuOpensOnceEverySlotHasSeenItsResultAndALeftGuestDoesNotBlockTheHost)
{
    // Local versus: as soon as the result is committed.
    SetAll({{RACER_HUMAN, 100, 0, 0, 0, 0},
            {RACER_HUMAN, 200, 0, 0, 0, 0},
            {RACER_COMPUTER, 300, 0, 0, 0, 0},
            {}});
    ASSERT_EQ(scene.Init(racers), 1);
    // 100 frames reach the start of the score count, where confirm skips the category instead of
    // opening the menu.
    for (int f = 0; f < 100; ++f)
        scene.Update(nullptr);
    input.Press(0, kButtonConfirm);
    scene.Update(&input);
    EXPECT_FALSE(scene.GetMenu()->IsOpen()) << "not during the tally";
    ASSERT_GT(RunToCommit(), 0);
    input.Press(0, kButtonConfirm);
    scene.Update(&input);
    EXPECT_TRUE(scene.GetMenu()->IsOpen());
    // Cancel closes it again.
    input.Press(0, kButtonCancel);
    scene.Update(&input);
    EXPECT_FALSE(scene.GetMenu()->IsOpen());

    // Online host: the guest of slot 1 must report first.
    SetGameMode(GAME_MODE_ONLINE);
    RecordingLink link;
    SetPeerLink(&link);
    // The local versus run above marked the slots done, which would open the host's menu without
    // any report.
    std::memset(g_SlotDone, 0, sizeof g_SlotDone);
    g_SlotInUse[0] = g_SlotInUse[1] = g_SlotInUse[2] = 1;
    Set(2, {RACER_HUMAN, 300, 0, 0, 0, 0});
    ASSERT_EQ(scene.Init(racers), 1);
    ASSERT_GT(RunToCommit(), 0);
    // Pressed on five frames in a row, so the menu is shown to stay shut and not just to open
    // late.
    for (int f = 0; f < 5; ++f) {
        input.Press(0, kButtonConfirm);
        scene.Update(&input);
    }
    EXPECT_FALSE(scene.GetMenu()->IsOpen()) << "slots 1 and 2 have not reported";
    {
        // Both flags change under one hold of the lock, which ends with this block before the
        // scene updates again.
        const qplat::CriticalSectionLock lock(g_NetLock);
        g_SlotDone[1] = 1; // message 11 from slot 1
        g_SlotInUse[2] = 0; // the player of slot 2 left during the tally
    }
    input.Press(0, kButtonConfirm);
    scene.Update(&input);
    input.Press(0, kButtonConfirm);
    scene.Update(&input);
    EXPECT_TRUE(scene.GetMenu()->IsOpen()) << "a departed guest does not block the host";

    // A guest never opens it.
    g_LocalPlayerIndex = 1;
    ASSERT_EQ(scene.Init(racers), 1);
    ASSERT_GT(RunToCommit(), 0);
    // With every slot reported, only the local index of 1 is left to keep the menu closed.
    for (int& done : g_SlotDone)
        done = 1;
    input.Press(0, kButtonConfirm);
    scene.Update(&input);
    EXPECT_FALSE(scene.GetMenu()->IsOpen());
}

TEST_F(ResultSceneTest, TheYawToTheEyeIsInDegrees)
{
    // The angle runs from +z towards +x, as atan2(x, z) gives it. The signs of both parts count: x
    // = 1, z = -1 is 135 degrees, where a plain x / z would lead to -45. The height of 5 in the
    // third line changes nothing.
    EXPECT_FLOAT_EQ(CResultScene::FaceYawDegrees(Vec3(1.0f, 0.0f, 1.0f)), 45.0f);
    EXPECT_FLOAT_EQ(CResultScene::FaceYawDegrees(Vec3(1.0f, 0.0f, -1.0f)), 135.0f);
    EXPECT_FLOAT_EQ(CResultScene::FaceYawDegrees(Vec3(-1.0f, 5.0f, 1.0f)), -45.0f);
    EXPECT_FLOAT_EQ(CResultScene::FaceYawDegrees(Vec3(0.0f, 0.0f, 3.0f)), 0.0f);
}

} // namespace
