// The arcade played to its endings, as a person plays it: the game started
// through its own start-up, driven from the keys, read back from the frames
// it presented and from its mix.
//   - every stage's story read page by page: each page wipes in as a new
//     picture, each balloon shows where its page puts it on one confirm,
//     the stage's music heard;
//   - every race flown by the pilot from what it sees, keys only, and
//     decided as its rule decides it: the goal (stages 0 and 2, the latter
//     under the shooters), thirty mushrooms flown to (stage 1), three
//     computer racers knocked out (stage 4); a stage the pilot clears
//     (Raced in kStagePlays) is tried again from the continue menu when
//     lost, keeping to another column;
//   - a stage the pilot does not clear yet is flown once under its rule,
//     given up, and the arcade taken on past it from the first stage's
//     clear with the story's own stage counter set where it would stand;
//   - a race left for the title and raced again plays as it played first;
//   - with the sixth character locked (the best challenge record in
//     Record.dat just under the unlock score), the short ending after the
//     fifth race; unlocked (a record at the unlock score), the sixth
//     character's stage after the fifth and the long ending after the sixth;
//   - each ending through its story, final picture, dim, staff roll with the
//     maker logo and last picture, back to the title.
#include "Pilot.h"
#include "support/Loudness.h"
#include "support/PlayHarness.h"

#include "engine/input/InputManager.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/base/GameObject.h"
#include "game/base/NetState.h"
#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/race/Item.h"
#include "game/race/Racer.h"
#include "game/race/StageMap.h"
#include "game/save/SaveData.h"
#include "game/scenes/ArcadeRaceScene.h"
#include "game/scenes/ArcadeStoryScene.h"
#include "game/scenes/ArcadeStoryTables.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/TitleScene.h"
#include "platform/dinput/InputScript.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/dsound/DSoundTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace playtest {
namespace {

constexpr BYTE kConfirm = DIK_Z;
constexpr int kFramesPerSecond = 60;
constexpr std::uint32_t kUnlockScore = 50000;
// Logical buttons: the guard and the pause.
constexpr int kGuardButton = 25;
constexpr int kPauseButton = 31;
// The shooters' shots come from beyond the screen's edges.
constexpr float kForesight = 200.0f;
// The columns a player keeps to on each try at a stage.
constexpr int kAttempts = 4;
constexpr float kColumns[kAttempts] = {300.0f, 400.0f, 220.0f, 500.0f};

// The pilot as a player flies each stage: heeding the shots from beyond the
// screen's edges with the guard ready, and what the stage's rule asks on
// top of that.
void FlyWatchfully(CPilot& pilot)
{
    pilot.Foresee(kForesight);
    pilot.GuardWith(KeyOf(kGuardButton));
}
void FlyForMushrooms(CPilot& pilot)
{
    SetUpForArcadeStage(pilot, 1);
}
void FlyToTenKnockOffs(CPilot& pilot)
{
    SetUpForArcadeStage(pilot, 3);
}
void FlyUntouched(CPilot& pilot)
{
    SetUpForArcadeStage(pilot, 5);
}
void FlyToKnockOut(CPilot& pilot)
{
    SetUpForArcadeStage(pilot, 4);
}

// How the test goes past each arcade stage.
enum class Past {
    // Its race cleared by the pilot (one of kAttempts tries).
    Raced,
    // Raced once; lost, it is given up and the arcade taken on from the
    // state the game keeps: the first stage cleared again, and while its
    // clear's banner is up the story's stage counter set to this stage.
    FromState,
};
struct StagePlay {
    Past past;
    void (*setUp)(CPilot&);
};
// A stage is Raced once the pilot clears it on its data; until then it is
// flown once as set up here and the arcade taken on from the game's state.
constexpr StagePlay kStagePlays[kArcadeFirstEnding] = {
    {Past::Raced, FlyWatchfully},       // the goal clears
    {Past::Raced, FlyForMushrooms},     // thirty mushrooms taken
    {Past::FromState, FlyWatchfully},   // the goal under the shooters
    {Past::FromState, FlyToTenKnockOffs}, // ten enemies knocked off
    {Past::Raced, FlyToKnockOut},       // three racers knocked out
    {Past::Raced, FlyUntouched},        // the goal untouched
};

// A challenge run's record as the name entry stores it.
void AddChallengeRecord(CSaveData& save, std::uint32_t score)
{
    NameRecord record{};
    const std::uint8_t name[5] = {1, 2, 3, 127, 127};
    std::copy(std::begin(name), std::end(name), record.name);
    record.score = score;
    save.InsertNameRecord(&record, 0);
}

long Luma(D3DCOLOR c)
{
    return static_cast<long>((c >> 16) & 255) + static_cast<long>((c >> 8) & 255) + static_cast<long>(c & 255);
}

bool Differs(D3DCOLOR a, D3DCOLOR b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > 24)
            return true;
    return false;
}

// A rectangle of the 1024x768 layout.
struct Area {
    float left, top, right, bottom;
};

// How two frames of the window differ inside and outside a layout area.
struct Change {
    long inside = 0;
    long outside = 0;
    long insideArea = 0;
};

class ArcadeThrough : public ::testing::Test {
protected:
    void Boot(std::uint32_t bestChallenge)
    {
        BootOptions options;
        options.records = [bestChallenge](CSaveData& save) { AddChallengeRecord(save, bestChallenge); };
        std::string why;
        ASSERT_TRUE(game.Boot(options, &why)) << why;
        director = game.Director();
        story = director->GetSceneSet()->GetArcadeStoryScene();
        started = std::chrono::steady_clock::now();
    }
    void TearDown() override
    {
        EXPECT_TRUE(game.Messages().empty()) << (game.Messages().empty() ? "" : game.Messages().front());
        game.End();
        std::printf("[ time     ] %zu frames in %.1f s\n", game.Frames().size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    Change Compare(const std::vector<D3DCOLOR>& a, const std::vector<D3DCOLOR>& b, const Area& area) const
    {
        Change c;
        const int w = game.Width();
        const int h = game.Height();
        if (a.size() != b.size() || a.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
            return c;
        const float sx = static_cast<float>(w) / 1024.0f;
        const float sy = static_cast<float>(h) / 768.0f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float lx = (static_cast<float>(x) + 0.5f) / sx;
                const float ly = (static_cast<float>(y) + 0.5f) / sy;
                const bool in = lx >= area.left && lx < area.right && ly >= area.top && ly < area.bottom;
                c.insideArea += in ? 1 : 0;
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x;
                if (Differs(a[i], b[i]))
                    (in ? c.inside : c.outside) += 1;
            }
        return c;
    }
    static double MeanLuma(const std::vector<D3DCOLOR>& frame)
    {
        if (frame.empty())
            return 0.0;
        double sum = 0.0;
        for (D3DCOLOR c : frame)
            sum += static_cast<double>(Luma(c));
        return sum / static_cast<double>(frame.size());
    }
    // The frame of the scene as it stands now (one more frame run and drawn).
    std::vector<D3DCOLOR> Look()
    {
        game.Frame();
        return game.Pixels();
    }

    // What a player hears over a stretch: the music there, clean.
    void ExpectHeard(std::size_t from, const std::string& what)
    {
        const std::vector<std::int16_t>& mix = game.Mix();
        constexpr int kRate = static_cast<int>(qplat::kMixRate);
        ASSERT_GT(mix.size(), from + 2 * kRate) << what << ": under a second heard";
        const std::size_t frames = (mix.size() - from) / 2;
        const qtest::LoudnessMeasure m = qtest::MeasureLoudness(mix.data() + from, frames, 2, kRate);
        std::printf("[ mix      ] %s: %.1f s, %.1f LUFS, true peak %.2f dBTP\n", what.c_str(),
                    double(frames) / kRate, m.integratedLufs, m.truePeakDbtp);
        EXPECT_GT(m.integratedLufs, -32.0) << what << ": the music is not heard";
        EXPECT_LT(m.truePeakDbtp, -1.0) << what << ": true peak";
    }

    // A story read from its first page to its last: every page comes in as
    // a new picture over the last, every balloon shows on one confirm where
    // the page puts it, and nothing else changes with it.
    void ReadStory(int stage)
    {
        ASSERT_TRUE(game.At(SCENE_ARCADE_STORY, 10 * kFramesPerSecond)) << "no story before stage " << stage;
        ASSERT_EQ(story->GetStage(), stage);
        ASSERT_TRUE(story->IsLoaded()) << "stage " << stage << ": the story's pictures did not load";
        const ArcadeStageData& data = *FindArcadeStage(stage);
        const std::size_t heard = game.Mix().size();
        std::vector<D3DCOLOR> last;
        for (std::uint32_t page = 0; page < data.pageCount; ++page) {
            ASSERT_TRUE(game.Until([&] { return story->GetWipe() >= CArcadeStoryScene::kWipeEnd; }, 60));
            std::vector<D3DCOLOR> shown = Look();
            ASSERT_EQ(story->GetPage(), page) << "stage " << stage;
            ASSERT_FALSE(shown.empty()) << "stage " << stage << " page " << page << " not drawn";
            if (!last.empty()) {
                const Change c = Compare(last, shown, {0, 0, 1024, 768});
                EXPECT_GT(c.inside, c.insideArea / 5) << "stage " << stage << ": page " << page << " is no new picture";
            }
            for (std::uint32_t b = 0; b < ArcadePageBalloonCount(data, page); ++b) {
                game.Press(kConfirm);
                EXPECT_EQ(story->GetBalloons(), b + 1) << "stage " << stage << " page " << page;
                const std::vector<D3DCOLOR> with = Look();
                const ArcadeBalloon& balloon = *ArcadePageBalloon(data, page, b);
                const Area at{balloon.x, balloon.y, balloon.x + (balloon.source.right - balloon.source.left),
                              balloon.y + (balloon.source.bottom - balloon.source.top)};
                const Change c = Compare(shown, with, at);
                EXPECT_GT(c.inside, c.insideArea / 100)
                    << "stage " << stage << " page " << page << ": balloon " << b << " does not show";
                EXPECT_EQ(c.outside, 0) << "stage " << stage << " page " << page << ": balloon " << b
                                        << " changes the screen outside its place";
                shown = with;
            }
            last = shown;
            game.Press(kConfirm);
        }
        ExpectHeard(heard, "story of stage " + std::to_string(stage));
    }

    // A stage's race from its countdown until the rule decides it, flown by
    // the pilot, up to `tries` times: whether it was cleared.
    bool RaceStage(int stage, int tries = kAttempts)
    {
        EXPECT_TRUE(game.At(SCENE_ARCADE_RACE, 10 * kFramesPerSecond)) << "no race of stage " << stage;
        if (game.Scene() != SCENE_ARCADE_RACE)
            return false;
        const ArcadeStageData& data = *FindArcadeStage(stage);
        EXPECT_EQ(GetArcadeStage(), stage);
        EXPECT_EQ(GetRaceRule(), stage) << "stage " << stage << " races under another rule";
        EXPECT_NE(director->GetCourse(), nullptr);
        if (director->GetCourse() == nullptr)
            return false;
        EXPECT_EQ(director->GetCourse()->GetStageNumber(), data.course) << "stage " << stage;
        const int local = g_LocalPlayerIndex;
        for (int i = 0; i < kArcadeSlots; ++i) {
            const CRacer& r = *director->GetRacer(i);
            EXPECT_EQ(r.GetControlState(), data.racers[i].control) << "stage " << stage << " slot " << i;
            if (data.racers[i].control != RACER_ABSENT) {
                EXPECT_EQ(r.GetCharacter(), data.racers[i].character) << "stage " << stage << " slot " << i;
            }
        }
        // A stage lost is tried again from the continue menu, keeping to
        // another column of the screen, as a player tries another way.
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (attempt > 0) {
                Continue(stage);
                if (HasFatalFailure())
                    return false;
            }
            if (FlyStage(stage, local, kColumns[attempt]))
                return true;
            if (HasFatalFailure())
                return false;
            EXPECT_EQ(GetArcadeResult(), ARCADE_FAILED) << "stage " << stage;
        }
        return false;
    }
    // One try at a stage's race, until the rule decides it: whether it was
    // cleared (a loss is the rule's too: it shows the game over and the
    // continue menu).
    bool FlyStage(int stage, int local, float column)
    {
        CPilot pilot(game);
        pilot.KeepTo(column);
        kStagePlays[stage].setUp(pilot);
        int racing = 0;
        int seen = 0;
        int looks = 0;
        const bool decided = game.Until(
            [&] {
                if (game.Scene() != SCENE_ARCADE_RACE)
                    return true;
                CRacer& me = *director->GetRacer(local);
                if (sightings != nullptr && GetRacePhase() == RACE_PHASE_RACING)
                    sightings->push_back(Sight(me));
                pilot.Fly(me);
                if (GetRacePhase() == RACE_PHASE_RACING && GetArcadeResult() == ARCADE_RUNNING) {
                    ++racing;
                    // Now and then: the own racer shows where the camera puts it.
                    const Vec3 p = RacerOnScreen(me);
                    if (racing % 120 == 0 && p.z > 0.0f && p.x > 80.0f && p.x < 944.0f && p.y > 80.0f &&
                        p.y < 688.0f && me.GetAction() != ACTION_OUT) {
                        ++looks;
                        seen += game.VisiblePixels(me.GetBody(), p.x, p.y, 70.0f, 60.0f) >= 300 ? 1 : 0;
                    }
                }
                return GetArcadeResult() != ARCADE_RUNNING;
            },
            150 * kFramesPerSecond);
        game.ReleaseAll();
        EXPECT_TRUE(decided) << "stage " << stage << " is never decided";
        if (!decided)
            return false;
        CRacer& me = *director->GetRacer(local);
        std::printf("[ race     ] stage %d, rule %d, keeping to x %.0f: %s after %.1f s, %d mushrooms, %d enemies, "
                    "travelled %.0f of %.0f\n",
                    stage, GetRaceRule(), double(column), GetArcadeResult() == ARCADE_CLEARED ? "cleared" : "lost",
                    double(racing) / kFramesPerSecond, me.GetMushrooms(), me.GetEnemies(),
                    double(director->GetCourse()->GetTravelled()),
                    double(director->GetCourse()->GetStageMap()->GetParams().courseLength));
        EXPECT_GE(seen * 10, looks * 9) << "stage " << stage << ": the own racer seen in " << seen << " of " << looks;
        return GetArcadeResult() == ARCADE_CLEARED;
    }
    // After a lost race: the game over banner falls, the continue menu
    // opens on "continue", and confirm starts the stage's race again.
    void Continue(int stage)
    {
        EXPECT_EQ(GetArcadeResult(), ARCADE_FAILED);
        CArcadeRaceScene* race = director->GetSceneSet()->GetArcadeRaceScene();
        CPauseMenu* menu = race->GetContinueMenu();
        ASSERT_TRUE(game.Until([&] { return menu->IsOpen(); }, 5 * kFramesPerSecond))
            << "stage " << stage << ": no continue menu";
        EXPECT_GT(race->GetBannerY(), 0.0f) << "the game over banner is not on the screen";
        ASSERT_EQ(menu->GetHighlighted(), PAUSE_ITEM_CONTINUE);
        game.Press(kConfirm);
        ASSERT_TRUE(game.Until([&] { return GetArcadeResult() == ARCADE_RUNNING && GetRacePhase() != RACE_PHASE_DECIDED; },
                               5 * kFramesPerSecond));
        ASSERT_TRUE(game.At(SCENE_ARCADE_RACE, 5 * kFramesPerSecond));
        EXPECT_EQ(GetArcadeStage(), stage) << "continue goes on at another stage";
    }

    // After a lost race: give up, yes, and the title.
    void GiveUp()
    {
        CPauseMenu* menu = director->GetSceneSet()->GetArcadeRaceScene()->GetContinueMenu();
        ASSERT_TRUE(game.Until([&] { return menu->IsOpen(); }, 5 * kFramesPerSecond)) << "no continue menu";
        game.Press(DIK_DOWN);
        ASSERT_EQ(menu->GetHighlighted(), PAUSE_ITEM_GIVE_UP);
        game.Press(kConfirm);
        ASSERT_EQ(menu->GetHighlighted(), PAUSE_ITEM_YES) << "giving up is not asked";
        game.Press(kConfirm);
        ASSERT_TRUE(game.At(SCENE_TITLE, 5 * kFramesPerSecond)) << "giving up does not lead to the title";
    }

    // In a race: the pause menu, back to the title, yes, and the title.
    void LeaveForTheTitle()
    {
        CPauseMenu* menu = director->GetSceneSet()->GetArcadeRaceScene()->GetContinueMenu();
        game.Press(KeyOf(kPauseButton));
        ASSERT_TRUE(menu->IsOpen()) << "the pause key opens no menu";
        for (int i = 0; i < 4 && menu->GetHighlighted() != PAUSE_ITEM_TITLE; ++i)
            game.Press(DIK_DOWN);
        ASSERT_EQ(menu->GetHighlighted(), PAUSE_ITEM_TITLE);
        game.Press(kConfirm);
        if (menu->GetHighlighted() == PAUSE_ITEM_NO)
            game.Press(DIK_UP);
        if (menu->GetHighlighted() == PAUSE_ITEM_YES)
            game.Press(kConfirm);
        ASSERT_TRUE(game.At(SCENE_TITLE, 5 * kFramesPerSecond)) << "the pause menu does not lead to the title";
    }

    // The arcade from its first stage through `last`, each stage's story
    // and race, and past it as its play in kStagePlays says. Without
    // `flyEach` the stages the pilot does not clear are passed over from the
    // last clear by the story's stage counter (another test flies them),
    // all but `last`, which the ending follows.
    void PlayStages(int last, bool flyEach)
    {
        int stage = 0;
        while (stage <= last) {
            ReadStory(stage);
            ASSERT_FALSE(HasFatalFailure());
            if (kStagePlays[stage].past == Past::Raced) {
                ASSERT_TRUE(RaceStage(stage)) << "stage " << stage << " not cleared";
            } else if (!RaceStage(stage, 1)) {
                OnFromAClear(stage);
                ASSERT_FALSE(HasFatalFailure());
            }
            // A clear's banner is up.
            int next = stage + 1;
            while (!flyEach && next < last && kStagePlays[next].past == Past::FromState)
                ++next;
            if (next != stage + 1)
                SetArcadeStage(next - 1);
            stage = next;
        }
    }

    // After a stage given up: the arcade again from the title, the first
    // stage cleared, and while its clear's banner is up the story's stage
    // counter set to `counter`: the story after it takes the stage on from there.
    void OnFromAClear(int counter)
    {
        ASSERT_FALSE(HasFatalFailure());
        GiveUp();
        ASSERT_FALSE(HasFatalFailure());
        ChooseArcade();
        ReadStory(0);
        ASSERT_TRUE(RaceStage(0)) << "stage 0 not cleared";
        SetArcadeStage(counter);
    }

    // An ending: its story, then the final picture, the dim and the staff
    // roll over it (confirm held runs it eleven times as fast), the maker
    // logo, the last picture, and the title.
    void WatchEnding(int stage)
    {
        ReadStory(stage);
        ASSERT_TRUE(story->IsEnding()) << "stage " << stage << " is no ending";
        EXPECT_EQ(game.Scene(), SCENE_ARCADE_STORY);
        const std::size_t heard = game.Mix().size();
        const std::vector<D3DCOLOR> lastPage = game.Pixels();
        ASSERT_TRUE(game.Until([&] { return story->GetEndAlpha() >= 1.0f; }, 3 * kFramesPerSecond));
        const std::vector<D3DCOLOR> finalPicture = Look();
        const Change toFinal = Compare(lastPage, finalPicture, {0, 0, 1024, 768});
        EXPECT_GT(toFinal.inside, toFinal.insideArea / 5) << "ending " << stage << ": no final picture";

        // Held, the clock runs eleven times as fast; let go, at its pace.
        const auto clockRate = [&](bool held, int frames) {
            game.Hold(kConfirm, held);
            game.Frame();
            const float from = story->GetEndClock();
            for (int f = 0; f < frames; ++f)
                game.Frame();
            return (story->GetEndClock() - from) / (static_cast<float>(frames) * CPlayHarness::kFrameMs / 1000.0f);
        };
        EXPECT_NEAR(clockRate(true, 10), 11.0f, 0.05f) << "ending " << stage << ": confirm held";
        EXPECT_NEAR(clockRate(false, 10), 1.0f, 0.05f) << "ending " << stage << ": confirm let go";
        const auto runTo = [&](float clock) {
            game.Hold(kConfirm, story->GetEndClock() < clock - 0.3f);
            return game.Until(
                [&] {
                    game.Hold(kConfirm, story->GetEndClock() < clock - 0.3f);
                    return story->GetEndClock() >= clock;
                },
                60 * kFramesPerSecond);
        };
        // Just after the dim is full: the roll's first row is still under the screen.
        ASSERT_TRUE(runTo(5.02f));
        const std::vector<D3DCOLOR> dimmed = Look();
        const double dim = MeanLuma(dimmed) / std::max(MeanLuma(finalPicture), 1.0);
        EXPECT_NEAR(dim, 0.5, 0.1) << "ending " << stage << ": the final picture is not dimmed by half";
        // The roll's rows run in the left part of the screen; the right stays the dimmed picture.
        ASSERT_TRUE(runTo(30.0f));
        const Change roll = Compare(dimmed, Look(), {0, 0, 800, 768});
        EXPECT_GT(roll.inside, roll.insideArea / 50) << "ending " << stage << ": no roll";
        EXPECT_EQ(roll.outside, 0) << "ending " << stage << ": the roll reaches past its column";
        // The roll stands still with the maker logo in the middle (and the
        // last row under it at the bottom).
        ASSERT_TRUE(runTo(83.0f));
        const std::vector<D3DCOLOR> logo = Look();
        const float logoW = kArcadeLogoSource.right - kArcadeLogoSource.left;
        const float logoH = kArcadeLogoSource.bottom - kArcadeLogoSource.top;
        const float logoY = kArcadeRollRows[kArcadeRollRowCount - 2].y - 3850.0f;
        const Change atLogo = Compare(dimmed, logo, {512.0f - logoW / 2, logoY - logoH / 2, 1024.0f, 768.0f});
        EXPECT_GT(atLogo.inside, atLogo.insideArea / 50) << "ending " << stage << ": no maker logo";
        EXPECT_EQ(atLogo.outside, 0) << "ending " << stage << ": more than the logo and the last row";
        // Then the last picture over everything.
        ASSERT_TRUE(runTo(88.0f));
        const Change toLast = Compare(logo, Look(), {0, 0, 1024, 768});
        EXPECT_GT(toLast.inside, toLast.insideArea / 5) << "ending " << stage << ": no last picture";
        ExpectHeard(heard, "ending " + std::to_string(stage));
        // And the title at the end of the clock.
        game.Hold(kConfirm, false);
        ASSERT_TRUE(game.At(SCENE_TITLE, 10 * kFramesPerSecond)) << "ending " << stage << " does not end in the title";
        EXPECT_FALSE(game.Pixels().empty());
        EXPECT_GE(story->GetEndClock(), CArcadeStoryScene::kEndingLength);
    }

    // From the title's menu into the arcade.
    void ChooseArcade()
    {
        ASSERT_TRUE(game.Choose(TITLE_ARCADE));
        ASSERT_EQ(GetGameMode(), GAME_MODE_ARCADE);
    }

    // What the player sees of a frame: the own racer and every hazard, in
    // whole logic pixels.
    struct Sighting {
        std::vector<int> at;
        bool operator==(const Sighting&) const = default;
    };
    Sighting Sight(CRacer& me) const
    {
        Sighting s;
        const Vec3 p = RacerOnScreen(me);
        s.at = {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
        for (const Circle& h : Hazards(director, &me)) {
            s.at.push_back(static_cast<int>(std::lround(h.x)));
            s.at.push_back(static_cast<int>(std::lround(h.y)));
            s.at.push_back(static_cast<int>(std::lround(h.r)));
        }
        return s;
    }
    // Where FlyStage notes what the player sees on each racing frame (null: nowhere).
    std::vector<Sighting>* sightings = nullptr;
    CPlayHarness game;
    CSceneDirector* director = nullptr;
    CArcadeStoryScene* story = nullptr;
    std::chrono::steady_clock::time_point started;
};

// Unlocked by a challenge record at the unlock score: the sixth
// character's stage after the fifth (the stages the pilot does not clear
// passed over; the locked run flies them), and the long ending after the
// sixth.
TEST_F(ArcadeThrough, UnlockedTheSixthRaceLeadsToTheLongEnding)
{
    Boot(kUnlockScore);
    ASSERT_TRUE(GetSaveData()->IsExtraUnlocked()) << "the record at the unlock score does not unlock";
    ChooseArcade();
    PlayStages(kArcadeSkippedStage, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(game.At(SCENE_ARCADE_STORY, 10 * kFramesPerSecond));
    EXPECT_EQ(story->GetStage(), kArcadeFirstEnding + 1) << "after six races";
    WatchEnding(kArcadeFirstEnding + 1);
}

// Locked (the best record a point under the unlock score): every stage to
// the fifth flown, and after the fifth race the short ending.
TEST_F(ArcadeThrough, LockedTheFifthRaceLeadsToTheShortEnding)
{
    Boot(kUnlockScore - 1);
    ASSERT_FALSE(GetSaveData()->IsExtraUnlocked()) << "a record under the unlock score unlocks";
    ChooseArcade();
    PlayStages(kArcadeSkippedStage - 1, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(game.At(SCENE_ARCADE_STORY, 10 * kFramesPerSecond));
    EXPECT_EQ(story->GetStage(), kArcadeFirstEnding) << "the sixth character's stage raced while locked";
    WatchEnding(kArcadeFirstEnding);
}

// Nothing of a race lives on into the next: the first stage raced, the
// next stage's race left from its pause menu for the title a few seconds
// in, and the first stage raced again from the title plays as it played
// the first time, frame by frame, to the same end.
TEST_F(ArcadeThrough, ARaceLeftForTheTitlePlaysAgainAsItFirstPlayed)
{
    Boot(kUnlockScore - 1);
    ChooseArcade();
    std::vector<Sighting> first;
    ReadStory(0);
    ASSERT_FALSE(HasFatalFailure());
    sightings = &first;
    ASSERT_TRUE(RaceStage(0, 1)) << "stage 0 not cleared";
    ReadStory(1);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(game.At(SCENE_ARCADE_RACE, 10 * kFramesPerSecond));
    ASSERT_TRUE(game.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 10 * kFramesPerSecond));
    CPilot pilot(game);
    for (int f = 0; f < 5 * kFramesPerSecond; ++f) {
        pilot.Fly(*director->GetRacer(g_LocalPlayerIndex));
        game.Frame();
    }
    game.ReleaseAll();
    LeaveForTheTitle();
    ASSERT_FALSE(HasFatalFailure());
    ChooseArcade();
    ReadStory(0);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Sighting> again;
    sightings = &again;
    EXPECT_TRUE(RaceStage(0, 1)) << "stage 0 raced again is lost";
    sightings = nullptr;
    const std::size_t n = std::min(first.size(), again.size());
    std::size_t same = 0;
    while (same < n && first[same] == again[same])
        ++same;
    EXPECT_EQ(same, first.size()) << "the race played again goes apart from the first at racing frame " << same
                                  << " (of " << first.size() << " and " << again.size() << ")";
    EXPECT_EQ(first.size(), again.size());
}

} // namespace
} // namespace playtest
