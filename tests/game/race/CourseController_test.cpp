// The course controller headless: load and its failures, race begin and
// what it publishes, the distance and segments, the goal, obstacle contact,
// the wind, the obstacle warning and the challenge bonus.
#include "RacerFixture.h"
#include "StageFolder.h"

#include "game/base/ScreenHelpers.h"
#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/race/Item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace racetest {
namespace {

// Fixture for tests that load a course from a stage folder written on the spot. Begin covers the
// usual path of write, load, join and begin. Tests about loading itself call LoadCourse directly
// and look at the folders it recorded.
class CourseTest : public RacerTest {
protected:
    void TearDown() override
    {
        // The controller was given the fixture's camera and racers, so it is destroyed before the
        // base teardown runs.
        course.reset();
        RacerTest::TearDown();
    }
    // Map\Forest from the map; the course loaded (stage 0) with the race
    // camera and begun with four racers in the race's start state.
    void Begin(const MapDataFile& map, int racers = 4)
    {
        // An ASSERT here returns from Begin alone, not from the test that called it. The stage has
        // to be on disk before LoadCourse, which reads it from there.
        ASSERT_TRUE(stage.Write(kStageFolders[0], map));
        ASSERT_TRUE(LoadCourse(0));
        Join(racers);
        // Join takes the first racers; the places left over are marked absent because the course
        // is still begun with the whole ptrs array. With the default of four this loop does
        // nothing.
        for (int i = racers; i < 4; ++i)
            racer[i].SetControlState(RACER_ABSENT);
        ASSERT_TRUE(course->Begin(ptrs));
        SetRacePhase(RACE_PHASE_RACING);
    }
    // Loads with the stage root as the current folder, since the course looks for Map\... relative
    // to it. Failure comes back as the result, so tests that expect one can call this too.
    bool LoadCourse(int number)
    {
        const std::string here = CurrentFolder();
        SetCurrentDirectoryA(stage.Root().c_str());
        // Read back from the system instead of taken from stage.Root(), so that it compares with
        // loadFolder as the same spelling of the path.
        startFolder = CurrentFolder();
        // The new controller is built before the assignment destroys the old one. Tests that begin
        // several courses call course.reset() between rounds, so the old one is gone first.
        course = std::make_unique<CCourseController>();
        course->SetStageNumber(number);
        const bool ok = course->Load(&camera);
        // Taken before the test's own folder is put back; after that line it would say nothing
        // about what Load left behind.
        loadFolder = CurrentFolder();
        SetCurrentDirectoryA(here.c_str());
        return ok;
    }
    // A model obstacle group of one sphere (radius r, push p) at a place.
    static MapModelGroup Obstacle(Vec3 at, float radius, float push, std::uint32_t flags = 0)
    {
        MapModelGroup g;
        g.model = kTestModel;
        // The sphere sits at the model's origin, so the instance's base is also its centre in the
        // course. The scale of 1 below keeps the radius as given.
        g.spheres = {{{0, 0, 0}, radius, push}};
        MapModelInstance in;
        in.base = {at.x, at.y, at.z};
        in.speedFactor = 1.0f;
        in.scale = {1, 1, 1};
        in.flags = flags;
        g.instances = {in};
        return g;
    }

    StageFolder stage;
    std::unique_ptr<CCourseController> course;
    // The current folder just before and just after Load. They are equal when Load returned to
    // where it started, on success or failure.
    std::string startFolder;
    std::string loadFolder;
};

TEST_F(CourseTest, LoadFailuresShowTheGameMessageAndLeaveTheFolderAlone)
{
    struct Case {
        const char* what;
        int number;
        bool writeStage;
        const char* text;
    };
    // The order matters: the first case needs an empty stage root, and the folder written for the
    // second stays for the rest. Stage 0 is named by its folder, Forest, while 7 and -1 have no
    // entry in the table and appear in the message as the bare number.
    const Case cases[] = {
        {"no stage folder", 0, false, "Map\\Forestが開けません"},
        {"a stage number past the table", 7, true, "Map\\7が開けません"},
        {"a negative stage number", -1, true, "Map\\-1が開けません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.writeStage) {
            ASSERT_TRUE(stage.Write(kStageFolders[0], PlainCourse()));
        }
        // Emptied for each case, so the one box counted below belongs to this load.
        boxes.clear();
        EXPECT_FALSE(LoadCourse(c.number));
        EXPECT_EQ(loadFolder, startFolder);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_FALSE(course->Begin(ptrs)) << "a course that did not load never begins";
        EXPECT_EQ(g_CourseController, nullptr);
    }
    // The map file itself missing: the map's own message.
    ASSERT_TRUE(stage.Write(kStageFolders[0], PlainCourse()));
    // The folder stays and only the file goes, so the load gets past the folder check. The message
    // then names the file without its folder.
    std::filesystem::remove(std::filesystem::path(stage.Root()) / "Map" / "Forest" / "MapData.map");
    boxes.clear();
    EXPECT_FALSE(LoadCourse(0));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "MapData.mapが開けません");
    EXPECT_EQ(loadFolder, startFolder) << "back where the load started";
}

TEST_F(CourseTest, BeginPublishesTheCourseAndItGoesWithTheController)
{
    MapDataFile map = PlainCourse();
    map.params.zoom = 1.25f;
    map.params.flow = {0.0f, 2.4f, 0.0f}; // the stage moves down
    Begin(map);
    EXPECT_EQ(g_CourseController, course.get());
    EXPECT_EQ(g_StageMap, course->GetStageMap());
    EXPECT_EQ(g_ItemManager, course->GetItemManager());
    EXPECT_EQ(g_EnemyList, &course->GetStageMap()->GetEnemyList());
    EXPECT_EQ(camera.GetZoom(), 1.25f);
    // The direction is the flow turned round and brought to length 1: a flow of 2.4 in y gives -1.
    const Vec3 d = GetCourseDirection();
    EXPECT_EQ(d.y, -1.0f);
    // Facing against the flow: atan2(1, 0) = 90 degrees.
    for (CRacer& r : racer) {
        EXPECT_FLOAT_EQ(r.GetHeading().z, 90.0f);
        EXPECT_FLOAT_EQ(r.GetBodyRotation().z, 90.0f);
    }
    // The globals are plain pointers to the controller and what it owns, so one left set would
    // dangle into the next test. The direction falls back to zero with them.
    course.reset();
    EXPECT_EQ(g_CourseController, nullptr);
    EXPECT_EQ(g_StageMap, nullptr);
    EXPECT_EQ(g_ItemManager, nullptr);
    EXPECT_EQ(g_EnemyList, nullptr);
    EXPECT_EQ(GetCourseDirection().LengthSq(), 0.0f);
}

TEST_F(CourseTest, ArcadeStagesOfRules025AreShortened)
{
    // The shortened length is 0.65 of the map's: 900 * 0.65 = 585. The last two rows change one
    // thing each, the rule or the mode, and both keep the full 900.
    const struct {
        int mode, rule;
        float length;
    } cases[] = {{GAME_MODE_ARCADE, 0, 585.0f}, {GAME_MODE_ARCADE, 2, 585.0f}, {GAME_MODE_ARCADE, 5, 585.0f},
                 {GAME_MODE_ARCADE, 1, 900.0f}, {GAME_MODE_LOCAL_VERSUS, 0, 900.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.rule));
        // Mode and rule are set before Begin, because the length is already cut when Begin
        // returns: the remaining distance starts at the shortened value.
        SetGameMode(c.mode);
        g_RaceRule = c.rule;
        Begin(PlainCourse(900.0f));
        EXPECT_FLOAT_EQ(course->GetStageMap()->GetParams().courseLength, c.length);
        EXPECT_FLOAT_EQ(course->GetRemainingDistance(), c.length);
        course.reset();
    }
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(CourseTest, EnemiesFaceAgainstTheFlowAndRuleThreeFailsAtThirtyFiveRespawns)
{
    // The enemies' models are looked up beside Map under the stage root. The copy stays outside
    // the loop, since copying again onto existing files without an overwrite option would throw.
    std::filesystem::create_directories(std::filesystem::path(stage.Root()) / "Character");
    std::filesystem::copy(SampleData("Character/Enemy"),
                          std::filesystem::path(stage.Root()) / "Character" / "Enemy",
                          std::filesystem::copy_options::recursive);
    for (const std::uint32_t count : {34u, 35u}) {
        SCOPED_TRACE(count);
        SetGameMode(GAME_MODE_ARCADE);
        SetRaceRule(3);
        // Set back in each round, so that the result read below comes from this round's count.
        g_ArcadeResult = ARCADE_RUNNING;
        MapDataFile map = PlainCourse();
        map.params.flow = {2.4f, 2.4f, 0.0f}; // down and to the left: 45 degrees
        // The count is split over two kinds, 33 + 1 and then 34 + 1, so the limit of 35 is reached
        // by the total and not by one kind alone.
        map.enemies = {{"orvinel.mdl", count - 1}, {"yurei.mdl", 1}};
        Begin(map);
        ASSERT_EQ(course->GetStageMap()->GetEnemyList().size(), count);
        // Equal x and y in the flow give atan2(2.4, 2.4) = 45 degrees. An enemy's body takes that
        // angle in z and is also turned 90 degrees about y.
        for (const auto& e : course->GetStageMap()->GetEnemyList()) {
            EXPECT_FLOAT_EQ(e->GetHeading().z, 45.0f);
            EXPECT_FLOAT_EQ(e->GetBodyRotation().y, 90.0f);
            EXPECT_FLOAT_EQ(e->GetBodyRotation().z, 45.0f);
        }
        course->CountEnemies();
        EXPECT_EQ(GetArcadeResult(), count >= 35 ? ARCADE_FAILED : ARCADE_RUNNING);
        course.reset();
    }
    g_ArcadeResult = ARCADE_RUNNING;
    SetRaceRule(RACE_RULE_PLAIN);
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(CourseTest, SegmentsSwitchOncePerLengthAndCarryTheRest)
{
    Begin(PlainCourse(100000.0f));
    int switchedAt = -1;
    // At 0.3 per frame, 333 frames make 99.9 and the 334th makes 100.2, so the segment switches
    // there and keeps 0.2. The loop stops on that frame so the rest is read before more is added;
    // the tolerances below absorb the rounding of repeated float sums.
    for (int frame = 1; frame <= 340 && switchedAt < 0; ++frame) {
        course->Update();
        if (course->GetSegment() == 1)
            switchedAt = frame;
    }
    EXPECT_EQ(switchedAt, 334);
    EXPECT_NEAR(course->GetSegmentProgress(), 0.2f, 1e-3f);
    EXPECT_NEAR(course->GetTravelled(), 100.2f, 1e-2f);
}

TEST_F(CourseTest, TheGoalLineMarksFinishersAndTheRaceIsDecidedPastIt)
{
    // The length puts both limits between two frames, where rounding can't move them. The line at
    // 3.1 lies between 3.0 and 3.3, and 3.1 + 7.5 = 10.6 lies between 10.5 and 10.8.
    Begin(PlainCourse(3.1f), 2);
    int goalAt = -1;
    int decidedAt = -1;
    for (int frame = 1; frame <= 60 && decidedAt < 0; ++frame) {
        course->Update();
        if (goalAt < 0 && IsGoalReached() != 0)
            goalAt = frame;
        if (GetRacePhase() == RACE_PHASE_DECIDED)
            decidedAt = frame;
    }
    // 0.3 per frame: the line is passed after 11 frames and seen on the 12th;
    // 7.5 past it after 36, seen on the 37th.
    EXPECT_EQ(goalAt, 12);
    EXPECT_EQ(decidedAt, 37);
    EXPECT_LE(course->GetRemainingDistance(), CCourseController::kDecidedPastGoal + 0.3f);
    const float travelled = course->GetTravelled();
    // The comparison can be exact because a decided race adds nothing to the distance.
    course->Update();
    EXPECT_EQ(course->GetTravelled(), travelled) << "a decided race no longer scrolls";
    // The first goal frame gave every racer flow mode 2 (or 3 past the line).
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(racer[i].GetFlowMode(), 0);
}

TEST_F(CourseTest, ThePreviewAndChallengeCoursesHaveNoGoal)
{
    // Each round changes either the rule or the mode and puts both back at its end, so either one
    // alone has to take the goal away.
    for (int variant = 0; variant < 2; ++variant) {
        if (variant == 0)
            SetRaceRule(RACE_RULE_PREVIEW);
        else
            SetGameMode(GAME_MODE_CHALLENGE);
        Begin(PlainCourse(3.0f), 1);
        // 100 frames run 30 units, well past the line at 3 and past the point 7.5 beyond it where
        // a race with a goal would be decided.
        for (int frame = 0; frame < 100; ++frame)
            course->Update();
        EXPECT_EQ(IsGoalReached(), 0);
        EXPECT_EQ(GetRacePhase(), RACE_PHASE_RACING);
        course.reset();
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        SetRaceRule(RACE_RULE_PLAIN);
    }
}

TEST_F(CourseTest, AnObstacleTouchPushesTheRacerAndFailsArcadeRuleZero)
{
    SetGameMode(GAME_MODE_ARCADE);
    g_RaceRule = 0;
    MapDataFile map = PlainCourse(100000.0f);
    map.models = {Obstacle({0.0f, 0.0f, 0.0f}, 1.0f, 2.0f)};
    Begin(map, 1);
    // Racer and obstacle share one centre, so they overlap whatever the racer's own size.
    Free(racer[0], 0.0f, 0.0f);
    racer[0].GetBody()->SetMoveVectorXYZ(0.05f, 0.0f, 0.0f);
    // Called directly instead of through Update, so the course doesn't scroll between placing the
    // racer and testing it.
    course->CollideRacer(&racer[0]);
    EXPECT_EQ(racer[0].GetAction(), ACTION_TOUCHED);
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_DAMAGE_UP);
    EXPECT_EQ(GetArcadeResult(), ARCADE_FAILED);
    // Pushed against the flow's direction scaled by the push strength.
    Vec3 want;
    const Vec3 move(0.05f, 0.0f, 0.0f);
    const Vec3 flow = course->GetStageMap()->GetFlow();
    // The expected velocity comes from the same helper with the obstacle's push of 2 times the
    // racer's speed factor. It checks which values the contact passes on, not the helper's
    // arithmetic.
    ComputePushOut(&want, &move, &flow, 2.0f * racer[0].GetSpeedFactor());
    EXPECT_FLOAT_EQ(racer[0].GetVx(), want.x);
    EXPECT_FLOAT_EQ(racer[0].GetVy(), want.y);
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(CourseTest, GuardAndActionsKeepARacerOffObstaclesUnlessTheyAlwaysHit)
{
    MapDataFile map = PlainCourse(100000.0f);
    map.models = {Obstacle({0.0f, 0.0f, 0.0f}, 1.0f, 2.0f)};
    Begin(map, 1);
    struct Case {
        const char* what;
        std::int32_t action;
        bool goal;
        bool touched;
    };
    // The overlap is the same throughout and only the action or the goal differs. The first row
    // proves that the place does lead to a touch, without which the other three would show
    // nothing.
    const Case cases[] = {
        {"free", ACTION_FREE, false, true},
        {"held by an enemy", ACTION_HELD, false, false},
        {"out of play", ACTION_OUT, false, false},
        {"after the goal", ACTION_FREE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Free(racer[0], 0.0f, 0.0f);
        racer[0].SetAction(c.action);
        SetGoalReached(c.goal ? 1 : 0);
        course->CollideRacer(&racer[0]);
        EXPECT_EQ(racer[0].GetMotionState() == MOTION_DAMAGE_UP, c.touched);
        // Clears the damage motion left by a touch, which the next case would otherwise read as
        // its own.
        racer[0].SetMotionState(MOTION_MOVE);
    }
    SetGoalReached(0);
}

TEST_F(CourseTest, WindPushesOnTheFirstFrameThenCalmsAndGustsInTurn)
{
    MapDataFile map = PlainCourse(1000000.0f);
    map.params.wind = 1;
    Begin(map, 1);
    // A gust is blowing on a frame whose update ran the push branch.
    std::vector<int> gustFrames;
    // 1700 frames hold the opening push, a calm of 750, a gust of 75, a second calm and the start
    // of a second gust near frame 1576.
    for (int frame = 0; frame < 1700; ++frame) {
        // Read before the update, which moves the counter on and may already start the next calm.
        const bool blowing = course->GetNextGust() <= 0.0f;
        course->UpdateWind();
        if (blowing)
            gustFrames.push_back(frame);
    }
    ASSERT_FALSE(gustFrames.empty());
    EXPECT_EQ(gustFrames[0], 0) << "the first frame pushes";
    ASSERT_GT(gustFrames.size(), 2u);
    // Entry 0 is the lone push of the first frame, so entry 1 is where the first calm ended.
    const int calmEnd = gustFrames[1];
    EXPECT_NEAR(calmEnd, 751, 2) << "then about 750 frames of calm";
    int gustLength = 0;
    // Counts consecutive frames from calmEnd: 751, 752 and so on. It stops at the first gap, which
    // keeps the second gust out of the length.
    while (gustLength + 1 < static_cast<int>(gustFrames.size()) &&
           gustFrames[gustLength + 1] == calmEnd + gustLength)
        ++gustLength;
    EXPECT_NEAR(gustLength, 75, 1) << "and a gust of about 75 frames";
}

TEST_F(CourseTest, TheWarningWatchesTheRightEdgeAndSkipsWhatIsBelowOrFlagged)
{
    float vw = 0.0f;
    float vh = 0.0f;
    camera.GetViewSize(&vw, &vh);
    const float ahead = vw * 0.5f + 20.0f; // 20 beyond the right edge
    struct Case {
        const char* what;
        float x, y;
        std::uint32_t flags;
        std::int32_t want;
    };
    // 20 beyond the edge lies inside the watched band, while 2 and 80 fall outside it on either
    // side. The second and third rows keep that distance and change only the height or the flag.
    const Case cases[] = {
        {"ahead", ahead, 1.0f, 0, WARNING_OBSTACLE},
        {"below 0", ahead, -1.0f, 0, WARNING_NONE},
        {"flagged quiet", ahead, 1.0f, STAGE_FLAG_NO_WARNING, WARNING_NONE},
        {"too far", vw * 0.5f + 80.0f, 1.0f, 0, WARNING_NONE},
        {"too near", vw * 0.5f + 2.0f, 1.0f, 0, WARNING_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapDataFile map = PlainCourse(100000.0f);
        map.models = {Obstacle({c.x, c.y, 0.0f}, 0.5f, 1.0f, c.flags)};
        Begin(map, 1);
        EXPECT_EQ(course->UpdateObstacleWarning(), c.want);
        // The same obstacle is still in place, so a warning that was given a moment ago has to
        // vanish with the phase alone.
        SetRacePhase(RACE_PHASE_NOT_RACING);
        EXPECT_EQ(course->UpdateObstacleWarning(), WARNING_NONE) << "only while racing";
        course.reset();
    }
}

TEST_F(CourseTest, ChallengeGivesABonusPointPerUnitRunInTheChallengeMotion)
{
    SetGameMode(GAME_MODE_CHALLENGE);
    Begin(PlainCourse(100000.0f), 1);
    racer[0].SetMotionState(MOTION_C_MOVE);
    const int before = racer[0].GetScore();
    // 0.3 per frame: a point on every fourth frame (the surplus is dropped).
    for (int frame = 0; frame < 40; ++frame)
        course->UpdateDistanceBonus();
    EXPECT_EQ(racer[0].GetScore() - before, 10);
    racer[0].SetMotionState(MOTION_MOVE);
    const int after = racer[0].GetScore();
    course->UpdateDistanceBonus();
    EXPECT_EQ(racer[0].GetScore(), after) << "nothing outside the challenge motion";
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

} // namespace
} // namespace racetest
