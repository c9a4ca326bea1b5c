// Every stage of the sample data set played as a person plays it, through
// the game's own start-up and from its keys:
//   - a local versus race on each stage of the setup's stage row, from the
//     setup's preview (which shows that stage's own wall) to the result;
//   - the night forest raced under its arcade rule (three computer racers
//     knocked out) by a pilot that keeps clear of its trees and lanterns;
//   - the forest raced under the rule of thirty mushrooms, flown to among
//     its trunks, rocks and falling whirls of leaves;
//   - the passage raced under both arcade rules it hosts, each by a pilot
//     that flies it as a player of middle skill would: knocking enemies off
//     from above for the stage that clears on ten of them, and keeping clear
//     of every enemy, shot and racer for the stage that fails on a touch
//     (the first left out of the runs until the pilot clears it: see below).
#include "BootedGame.h"
#include "Pilot.h"
#include "support/PlayHarness.h"

#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/race/MapDataFile.h"
#include "game/race/Racer.h"
#include "game/race/StageMap.h"
#include "game/save/SaveData.h"
#include "game/scenes/ArcadeStoryTables.h"
#include "game/scenes/VersusSetupScene.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace playtest {
namespace {

constexpr BYTE kUp = DIK_UP;
constexpr BYTE kDown = DIK_DOWN;
constexpr BYTE kRight = DIK_RIGHT;
constexpr BYTE kConfirm = DIK_Z;
constexpr int kFramesPerSecond = 60;

// The stage row of the versus setup: stage numbers 0-5 and their folders.
constexpr const char* kSetupStages[] = {"Forest", "LargeLibrary", "Passage", "House", "Stairs", "NightForest"};
constexpr int kSetupStageCount = sizeof kSetupStages / sizeof kSetupStages[0];

// How much of a picture falls in each of 4 x 4 x 4 boxes of colour, as a
// share of it: pictures of one place share their colours.
using Colours = std::array<double, 64>;

void Count(Colours& h, std::uint32_t c)
{
    h[((c >> 22) & 3) * 16 + ((c >> 14) & 3) * 4 + ((c >> 6) & 3)] += 1;
}

void Share(Colours& h)
{
    double n = 0;
    for (double v : h)
        n += v;
    for (double& v : h)
        v /= n > 0 ? n : 1;
}

// What two pictures have in common, 0 to 1.
double Common(const Colours& a, const Colours& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::min(a[i], b[i]);
    return sum;
}

// The colours of the left half of a stage's wall (or sky): the picture its
// first backdrop pans over, which begins at its left half.
Colours WallColours(const char* folder)
{
    const std::string dir = std::string(QUORVANE_SAMPLE_DATA) + "/Map/" + folder;
    std::string bytes;
    MapDataFile map;
    std::string why;
    if (!qplat::ReadWholeFile((dir + "/MapData.map").c_str(), bytes, kMapFileMax) ||
        !ParseMapDataFile(bytes.data(), bytes.size(), map, &why) || map.backdrops.empty()) {
        ADD_FAILURE() << folder << ": no map " << why;
        return {};
    }
    CqenPackFile pack;
    if (!pack.OpenKeyed((dir + "/Data.gpk").c_str(), Crc32String("Map"), kGameKeyByte)) {
        ADD_FAILURE() << folder << ": no pack";
        return {};
    }
    const std::string& name = map.backdrops.front().picture;
    const PackEntry* entry = pack.FindEntry(name.c_str());
    std::uint8_t* data = pack.ReadEntry(name.c_str());
    if (entry == nullptr || data == nullptr) {
        ADD_FAILURE() << folder << ": no " << name;
        return {};
    }
    // "DDS " and its 124-byte header, then A8R8G8B8 rows; width at byte 16.
    constexpr std::size_t kHeader = 128;
    const auto u32 = [data](std::size_t at) {
        return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                          static_cast<std::uint32_t>(data[at + 3]) << 24);
    };
    const std::uint32_t height = u32(12), width = u32(16);
    Colours h{};
    const bool whole = entry->size >= kHeader + std::size_t(width) * height * 4;
    for (std::uint32_t y = 0; whole && y < height; ++y)
        for (std::uint32_t x = 0; x < width / 2; ++x)
            Count(h, u32(kHeader + (std::size_t(y) * width + x) * 4));
    AlignedFree(data);
    EXPECT_TRUE(whole) << folder << ": " << name << " is not a picture of its size";
    Share(h);
    return h;
}

// The map loader's error box ("...が開けません") fails any of these.
class StagePlay : public BootedGame {
protected:
    // The colours of the setup's preview window as the last frame shows it.
    Colours PreviewColours()
    {
        const std::vector<D3DCOLOR>& frame = game.Pixels();
        const int w = game.Width();
        const double k = w / 1024.0;
        Colours h{};
        // The window's inside on the 1024x768 layout, clear of its frame.
        for (int y = static_cast<int>(190 * k); y < static_cast<int>(380 * k); ++y)
            for (int x = static_cast<int>(640 * k); x < static_cast<int>(892 * k); ++x)
                Count(h, frame[static_cast<std::size_t>(y) * w + x]);
        Share(h);
        return h;
    }
    // A race flown by the pilot until `done` (at most `seconds`).
    bool FlyUntil(CPilot& pilot, int scene, const std::function<bool()>& done, int seconds)
    {
        const bool held = game.Until(
            [&] {
                if (game.Scene() == scene)
                    pilot.Fly(*director->GetRacer(g_LocalPlayerIndex));
                return done();
            },
            seconds * kFramesPerSecond);
        game.ReleaseAll();
        return held;
    }
};

// ---- versus on every stage of the setup ----

class VersusStage : public StagePlay, public ::testing::WithParamInterface<int> {};

TEST_P(VersusStage, ThePreviewShowsTheStageAndARaceOnItRunsToItsResult)
{
    const int stage = GetParam();
    Boot(640, 480); // the smallest size the settings offer: six whole races
    ASSERT_EQ(game.Width(), 640);
    ASSERT_TRUE(game.Choose(TITLE_LOCAL_VERSUS));
    ASSERT_TRUE(game.At(SCENE_CHAR_SELECT_FOUR, 2000));
    game.Press(kConfirm); // ready; the other three are the computer's
    game.Press(kConfirm); // start
    ASSERT_TRUE(game.At(SCENE_VERSUS_SETUP, 2000));
    CVersusSetupScene* setup = director->GetSceneSet()->GetVersusSetupScene();
    game.Press(kDown); // the stage row (the player's own slot has no computer level)
    ASSERT_EQ(setup->GetRow(), CVersusSetupScene::ROW_STAGE);
    for (int i = 0; i < kSetupStageCount && setup->GetStage() != stage; ++i) {
        game.Press(kRight);
        // The window closes, the preview starts again on the new stage and
        // the window opens.
        game.Until([] { return false; }, 90);
    }
    ASSERT_EQ(setup->GetStage(), stage);
    ASSERT_TRUE(game.Until(
        [&] {
            CCourseController* course = director->GetCourse();
            return course != nullptr && course->GetStageNumber() == stage;
        },
        300))
        << "the preview never raced the stage";
    game.Until([] { return false; }, 60);
    ASSERT_FALSE(game.Pixels().empty());
    // The preview shows this stage's own wall: of the six stages' walls it
    // has the most colours in common with this one's.
    const Colours seen = PreviewColours();
    int nearest = -1;
    double best = -1;
    std::string shares;
    for (int s = 0; s < kSetupStageCount; ++s) {
        const double common = Common(seen, WallColours(kSetupStages[s]));
        shares += " " + std::to_string(static_cast<int>(common * 100.0));
        if (common > best) {
            best = common;
            nearest = s;
        }
    }
    std::printf("[ preview  ] %s: colours in common with each wall (%%):%s\n", kSetupStages[stage], shares.c_str());
    EXPECT_EQ(nearest, stage) << "the preview looks like " << (nearest >= 0 ? kSetupStages[nearest] : "nothing");

    game.Press(kUp); // the speed row
    game.Press(kUp); // the start row, above the first
    game.Press(kConfirm);
    ASSERT_TRUE(game.At(SCENE_LOCAL_RACE, 2000));
    CCourseController* course = director->GetCourse();
    ASSERT_NE(course, nullptr);
    EXPECT_EQ(course->GetStageNumber(), stage);
    ASSERT_NE(course->GetStageMap(), nullptr);
    EXPECT_FALSE(course->GetStageMap()->GetBackdropList().empty()) << "the stage's map did not load";
    CPilot pilot(game);
    const bool result = FlyUntil(
        pilot, SCENE_LOCAL_RACE, [&] { return game.Scene() == SCENE_RESULT && !director->GetSkipFlag(); }, 150);
    EXPECT_TRUE(result) << "no result; " << course->GetTravelled() << " of "
                        << course->GetStageMap()->GetParams().courseLength << " flown";
}

INSTANTIATE_TEST_SUITE_P(SetupStages, VersusStage, ::testing::Range(0, kSetupStageCount),
                         [](const auto& info) { return std::string(kSetupStages[info.param]); });

// ---- the arcade stages on the passage ----

struct ArcadeCase {
    int stage; // the arcade stage, which is also its rule
    const char* name;
    float column = 0.0f; // the column the player keeps to (0: the stage's own)
};

class ArcadeOnItsCourse : public StagePlay, public ::testing::WithParamInterface<ArcadeCase> {};

// A player who has come this far: the stage before it cleared, and for the
// sixth character's stage the challenge record that unlocks it.
TEST_P(ArcadeOnItsCourse, APlayerOfMiddleSkillClearsIt)
{
    const ArcadeCase c = GetParam();
    const ArcadeStageData* data = FindArcadeStage(c.stage);
    ASSERT_NE(data, nullptr);
    Boot();
    director->GetSaveData()->GetRecord()->local[0].score = 50000;
    ASSERT_TRUE(game.Choose(TITLE_ARCADE));
    ASSERT_TRUE(game.At(SCENE_ARCADE_STORY, 2000));
    SetArcadeStage(c.stage - 1);
    SetArcadeResult(ARCADE_CLEARED);
    g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_ARCADE_STORY);
    ASSERT_TRUE(game.Until([&] { return GetArcadeStage() == c.stage; }, 600));
    for (int i = 0; i < 400 && game.Scene() != SCENE_ARCADE_RACE; ++i)
        game.Press(kConfirm);
    ASSERT_TRUE(game.At(SCENE_ARCADE_RACE, 2000));
    ASSERT_EQ(GetRaceRule(), c.stage);
    CCourseController* course = director->GetCourse();
    ASSERT_NE(course, nullptr);
    ASSERT_EQ(course->GetStageNumber(), data->course);
    CPilot pilot(game);
    SetUpForArcadeStage(pilot, c.stage);
    if (c.column > 0.0f)
        pilot.KeepTo(c.column);
    CRacer* me = director->GetRacer(g_LocalPlayerIndex);
    const bool decided =
        FlyUntil(pilot, SCENE_ARCADE_RACE, [] { return GetArcadeResult() != ARCADE_RUNNING; }, 120);
    int respawns = 0;
    for (auto& enemy : course->GetStageMap()->GetEnemyList())
        respawns += enemy->GetRespawnCount();
    int racersOut = 0;
    for (int i = 0; i < 4; ++i) {
        const CRacer* r = director->GetRacer(i);
        racersOut += r != me && (r->GetControlState() == RACER_ABSENT || r->IsKnockedOut()) ? 1 : 0;
    }
    std::printf("[ arcade   ] stage %d (rule %d) on stage %d: %s after %.0f of %.0f, %d enemies knocked off, "
                "%d come round, %d other racers out\n",
                c.stage + 1, c.stage, data->course,
                GetArcadeResult() == ARCADE_CLEARED ? "cleared" : decided ? "failed" : "undecided",
                course->GetTravelled(), course->GetStageMap()->GetParams().courseLength, me->GetEnemies(), respawns,
                racersOut);
    ASSERT_TRUE(decided) << "the stage never ends";
    EXPECT_EQ(GetArcadeResult(), ARCADE_CLEARED);
}

const auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Forest, ArcadeOnItsCourse, ::testing::Values(ArcadeCase{1, "Stage2ThirtyMushrooms"}),
                         kCaseName);
// Not yet run: the pilot reaches 0.86 of the course (484 of 566). The
// turrets' knives come from the left edge at any height, one or two at a
// time, and one hit ends the stage; two at once leave the racer a band
// under the hanging trunks that its flaps do not hold. Run it with
// --gtest_also_run_disabled_tests to see how far it gets.
INSTANTIATE_TEST_SUITE_P(DISABLED_ForestKnives, ArcadeOnItsCourse,
                         ::testing::Values(ArcadeCase{2, "Stage3TheGoalUnderTheKnives"}), kCaseName);
INSTANTIATE_TEST_SUITE_P(Passage, ArcadeOnItsCourse, ::testing::Values(ArcadeCase{5, "Stage6NoTouchToTheGoal"}),
                         kCaseName);

// The three computer racers chase the player: it keeps between the dead
// trees and the lanterns and lets them run into the trees or off the screen.
INSTANTIATE_TEST_SUITE_P(NightForest, ArcadeOnItsCourse,
                         ::testing::Values(ArcadeCase{4, "Stage5ThreeRacersKnockedOutFromTheLeft", 300.0f},
                                           ArcadeCase{4, "Stage5ThreeRacersKnockedOutFromTheMiddle", 500.0f}),
                         kCaseName);

// Not yet run: the pilot's dives knock off nine of the ten by the goal. The
// sample racers' attack winds up for a whole second and a touch in the drop
// carries the racer off the bottom, so it dives only where nothing else
// comes across the drop. Run it with --gtest_also_run_disabled_tests to see
// how far it gets.
INSTANTIATE_TEST_SUITE_P(DISABLED_PassageHunt, ArcadeOnItsCourse,
                         ::testing::Values(ArcadeCase{3, "Stage4TenEnemiesKnockedOff"}), kCaseName);

} // namespace
} // namespace playtest
