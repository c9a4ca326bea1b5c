// The game played as a person plays it, on a real GL device and the
// in-memory mix: started through its own start-up, driven from the keyboard
// by a pilot that looks only at the screen (its own racer's place and what
// comes at it), and read back from the frames it presented.
//   - arcade stage 1 flown to the goal;
//   - the challenge flown for a minute;
//   - a local versus race with three computer opponents from its countdown
//     to its result, the pause menu opened and closed once on the way;
//   - at every size the settings tool offers for it (640x480, 1024x768,
//     1280x960): every racer's body and every stage obstacle on the screen
//     covers a few hundred pixels (at 1024x768, in proportion at the others)
//     where the camera puts it, and the stage's backdrop fills the window.
// Each run keeps its frames' views (time, device counters, the frame's mix)
// for the checks made on them here and for the ones to come.
#include "support/Loudness.h"
#include "support/PlayHarness.h"
#include "BootedGame.h"
#include "Pilot.h"

#include "engine/app/ResourceController.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/ActorModel.h"
#include "game/race/CourseController.h"
#include "game/race/EffectManager.h"
#include "game/race/Enemy.h"
#include "game/race/Racer.h"
#include "game/race/Shot.h"
#include "game/race/StageMap.h"
#include "game/race/StageObject.h"
#include "game/scenes/ArcadeRaceScene.h"
#include "game/scenes/CharSelectScene.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/SceneAssets.h"
#include "game/scenes/ResultScene.h"
#include "game/scenes/TitleScene.h"
#include "game/scenes/VersusSetupScene.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/dsound/DSoundTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace playtest {
namespace {

// The default keys: the arrows move the cursors, Z confirms, Return pauses
// (the pilot flies with the arrows and Z).
constexpr BYTE kUp = DIK_UP;
constexpr BYTE kConfirm = DIK_Z;
constexpr BYTE kPause = DIK_RETURN;

constexpr int kFramesPerSecond = 60;

// How much of a racer or an obstacle the window shows where the camera puts
// it, at 1024x768 and in proportion at the other sizes.
struct Sighting {
    std::string what;
    int pixels = 0;
    int needed = 0;
};

class PlayThrough : public BootedGame {
protected:
    // Where the mix of a stretch of play begins: what a player hears from
    // here on, and the limiter's count of frames it turned down.
    struct Listening {
        std::size_t from;
        std::uint64_t limited;
    };
    Listening StartListening() const { return {game.Mix().size(), qplat::LimitedSoundFrames()}; }
    // The mix since `l` as a player hears it at the default volumes: near
    // -16 LUFS, its true peaks below -1 dBTP, and the limiter engaged under
    // 1% of the time (it is a guard, not the levelling).
    void ExpectHeardAtItsLevel(const Listening& l, const char* what)
    {
        const std::vector<std::int16_t>& mix = game.Mix();
        constexpr int kRate = static_cast<int>(qplat::kMixRate);
        ASSERT_GT(mix.size(), l.from + 2 * kRate) << what << ": under a second heard";
        const std::size_t frames = (mix.size() - l.from) / 2;
        const qtest::LoudnessMeasure m = qtest::MeasureLoudness(mix.data() + l.from, frames, 2, kRate);
        const double limited = double(qplat::LimitedSoundFrames() - l.limited) / double(frames);
        std::printf("[ mix      ] %s: %.1f s, %.1f LUFS, true peak %.2f dBTP, sample peak %.2f dBFS, "
                    "limiter %.2f%% of the time\n",
                    what, double(frames) / kRate, m.integratedLufs, m.truePeakDbtp, m.samplePeakDbfs,
                    100.0 * limited);
        EXPECT_NEAR(m.integratedLufs, -16.0, 2.0) << what << ": integrated loudness";
        EXPECT_LT(m.truePeakDbtp, -1.0) << what << ": true peak";
        EXPECT_LT(limited, 0.01) << what << ": share of the time the limiter held the mix down";
    }
    // From the title's menu to one of its items.
    void Choose(std::uint32_t item) { ASSERT_TRUE(game.Choose(item)) << "title item " << item; }
    void IntoArcadeRace()
    {
        Choose(TITLE_ARCADE);
        ASSERT_TRUE(game.At(SCENE_ARCADE_STORY, 2000));
        for (int i = 0; i < 400 && game.Scene() == SCENE_ARCADE_STORY; ++i)
            game.Press(kConfirm);
        ASSERT_TRUE(game.At(SCENE_ARCADE_RACE, 2000));
    }
    void IntoChallengeRace()
    {
        Choose(TITLE_CHALLENGE);
        ASSERT_TRUE(game.At(SCENE_CHAR_SELECT_CHALLENGE, 2000));
        game.Press(kConfirm); // ready
        game.Press(kConfirm); // start
        ASSERT_TRUE(game.At(SCENE_CHALLENGE_RACE, 2000));
    }
    void IntoLocalRace() { IntoLocalRace(game); }
    static void IntoLocalRace(CPlayHarness& g)
    {
        ASSERT_TRUE(g.Choose(TITLE_LOCAL_VERSUS));
        ASSERT_TRUE(g.At(SCENE_CHAR_SELECT_FOUR, 2000));
        g.Press(kConfirm); // ready; the other three are the computer's
        g.Press(kConfirm); // start
        ASSERT_TRUE(g.At(SCENE_VERSUS_SETUP, 2000));
        g.Press(kUp); // the start row is above the first
        g.Press(kConfirm);
        ASSERT_TRUE(g.At(SCENE_LOCAL_RACE, 2000));
    }
    // The race's frame checked as a person would see it: every body and
    // obstacle on the screen shows, and the backdrop reaches every edge.
    void LookAtTheRace()
    {
        const float scale = static_cast<float>(game.Width()) / 1024.0f;
        const int needed = static_cast<int>(300.0f * scale * scale);
        for (int i = 0; i < 4; ++i) {
            CRacer& r = *director->GetRacer(i);
            const Vec3 p = RacerOnScreen(r);
            // Out of play or blinking back in, a racer may rightly not show.
            if (p.z <= 0.0f || r.GetAction() == ACTION_OUT || r.GetBody()->GetAlpha() < 0.9f)
                continue;
            if (p.x < 60.0f || p.x > 964.0f || p.y < 60.0f || p.y > 708.0f)
                continue;
            sightings.push_back({"racer " + std::to_string(i),
                                 game.VisiblePixels(r.GetBody(), p.x, p.y, 70.0f, 60.0f), needed});
        }
        CStageMap* map = director->GetCourse()->GetStageMap();
        for (auto& m : map->GetModelList()) {
            Vec3 p;
            float depth = 0.0f;
            ProjectToLogicScreen(m->GetCamera(), m->GetPositionPtr(), &p.x, &p.y, &depth);
            if (m->GetModel() == nullptr || p.x < 80.0f || p.x > 944.0f || p.y < 80.0f || p.y > 688.0f)
                continue;
            sightings.push_back({"obstacle at " + std::to_string(static_cast<int>(p.x)) + "," +
                                     std::to_string(static_cast<int>(p.y)),
                                 game.VisiblePixels(m->GetModel(), p.x, p.y, 60.0f, 60.0f), needed});
        }
        // QUORVANE_PLAY_FRAMES names a folder to keep the frames looked at.
        if (const char* keep = std::getenv("QUORVANE_PLAY_FRAMES"))
            game.SaveFrame(std::string(keep) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "-" + std::to_string(game.Frames().size()) + ".png");
        // Nothing of the window is left the clear colour (black): the sky is
        // drawn over all of it, the right edge included.
        const std::vector<D3DCOLOR>& frame = game.Pixels();
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(game.Width()) * static_cast<std::size_t>(game.Height()));
        int black = 0;
        const int column = game.Width() - 2;
        for (int y = 0; y < game.Height(); ++y)
            black += (frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(game.Width()) + column] &
                      0x00FFFFFFu) == 0
                         ? 1
                         : 0;
        blackAtRightEdge = std::max(blackAtRightEdge, black);
    }
    // Nearly every look saw each kind: what is drawn over a body now and then
    // (an effect, a name tag, a panel) may rightly hide it in one frame, but
    // a body that is not drawn is never seen.
    void ExpectEverythingShowed()
    {
        EXPECT_FALSE(sightings.empty()) << "nothing on the screen was looked at";
        for (const char* kind : {"racer", "obstacle"}) {
            int looks = 0;
            int seen = 0;
            std::string missed;
            for (const Sighting& s : sightings) {
                if (s.what.rfind(kind, 0) != 0)
                    continue;
                ++looks;
                if (s.pixels >= s.needed)
                    ++seen;
                else if (missed.size() < 400)
                    missed += "\n  " + s.what + ": " + std::to_string(s.pixels) + " of " + std::to_string(s.needed);
            }
            EXPECT_GT(looks, 0) << "no " << kind << " was on the screen";
            EXPECT_GE(seen * 10, looks * 9) << kind << "s seen in " << seen << " of " << looks << " looks:" << missed;
        }
        EXPECT_EQ(blackAtRightEdge, 0) << "rows of the window's right edge left black";
    }
    // Every few frames a look at the race (while it runs).
    void LookEvery(int frames, int scene)
    {
        game.Observe([this, frames, scene](const FrameView& v) {
            if (v.scene == scene && v.index % frames == 0 && !director->GetSkipFlag() &&
                director->GetCourse() != nullptr && GetRacePhase() == RACE_PHASE_RACING)
                LookAtTheRace();
        });
    }
    // The race frames in which the GL driver compiled code, after the frame
    // that entered the race (its loading: the course is read and warmed
    // there). The driver compiles at the first draw of each new combination
    // of program and draw state, a 20-40 ms stop of the main thread, so a
    // race that draws a body under a state the loading never drew it with
    // stops there.
    struct CompileWatch {
        std::vector<int> frames; // race frames that compiled
        int raceFrames = 0;      // race frames watched
    };
    std::shared_ptr<CompileWatch> WatchDriverCompiles(int scene)
    {
        auto watch = std::make_shared<CompileWatch>();
        game.Observe([watch, scene, last = game.Scene()](const FrameView& v) mutable {
            const bool entering = last != scene;
            last = v.scene;
            if (v.scene != scene || entering)
                return;
            if (v.driverCompiles != 0)
                watch->frames.push_back(watch->raceFrames);
            ++watch->raceFrames;
        });
        return watch;
    }
    static void ExpectNoDriverCompiles(const CompileWatch& watch)
    {
        // A driver that compiles nothing (another GL) proves nothing here.
        ASSERT_TRUE(playtest::DriverCompilesSeen()) << "the driver's compiles are not counted";
        EXPECT_GT(watch.raceFrames, 0);
        std::string listed;
        for (std::size_t i = 0; i < watch.frames.size() && i < 20; ++i)
            listed += " " + std::to_string(watch.frames[i]);
        EXPECT_TRUE(watch.frames.empty()) << watch.frames.size() << " race frames compiled driver code:" << listed;
    }
    // The worst and the median time of a frame of the race, in ms.
    void ReportFrameTimes(int scene, const char* what) const
    {
        std::vector<double> ms;
        for (const FrameView& v : game.Frames())
            if (v.scene == scene)
                ms.push_back(v.milliseconds);
        if (ms.empty())
            return;
        std::sort(ms.begin(), ms.end());
        std::printf("%s: %zu frames, median %.2f ms, worst %.2f ms\n", what, ms.size(), ms[ms.size() / 2],
                    ms.back());
    }

    std::vector<Sighting> sightings;
    int blackAtRightEdge = 0;
};

// A texture first drawn in a race goes to the driver in that frame, and a
// software driver then builds code for it there: a hitch seconds into the
// race. Once the boot's loading is over, every texture an effect shows is
// on the driver already.
TEST_F(PlayThrough, EveryEffectTextureIsOnTheDriverWhenTheLoadingEnds)
{
    Boot();
    ASSERT_NE(g_EffectManager, nullptr);
    CGraphicsDevice* device = g_GameApp->GetGraphicsDevice();
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    CResourceList* containers = g_EffectManager->GetResources()->GetEffectContainerList();
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    qplat::D3D9ResetStats(d3d);
    const std::uint64_t builds = qplat::D3D9ProgramBuilds();
    int drawn = 0;
    const Matrix4 world;
    for (std::uint32_t c = 0; c < containers->GetCount(); ++c) {
        const auto* container = static_cast<const CEffectContainer*>(containers->GetAt(c));
        for (std::uint32_t o = 0; container != nullptr && o < container->GetObjectCount(); ++o) {
            const CEffectObject* object = container->GetObject(o);
            CResourceBase* r = object != nullptr ? object->GetResource() : nullptr;
            if (r == nullptr || object->Params().kind != EFFECT_KIND_TEXTURE || r->GetType() != RESOURCE_TEXTURE)
                continue;
            device->SetBlendMode(static_cast<DWORD>(object->Params().blendMode));
            static_cast<CTexture*>(r)->DrawBillboard3D(&world, nullptr, 0x80FFFFFFu);
            ++drawn;
        }
    }
    qplat::D3D9Flush(d3d);
    const qplat::D3D9Stats stats = qplat::D3D9GetStats(d3d);
    d3d->EndScene();
    EXPECT_GT(drawn, 10);
    EXPECT_GT(stats.glDraws, 0u);
    EXPECT_EQ(stats.texelBytes, 0u);
    EXPECT_EQ(qplat::D3D9ProgramBuilds(), builds);
}

TEST_F(PlayThrough, ArcadeStageOneFlownToTheGoalShowsEveryBodyAndObstacle)
{
    Boot();
    IntoArcadeRace();
    CPilot pilot(game);
    LookEvery(45, SCENE_ARCADE_RACE);
    const auto compiles = WatchDriverCompiles(SCENE_ARCADE_RACE);
    const int local = g_LocalPlayerIndex;
    // The stage is about a minute long; a decided stage ends the race.
    const bool decided = game.Until(
        [&] {
            if (game.Scene() == SCENE_ARCADE_RACE)
                pilot.Fly(*director->GetRacer(local));
            return GetArcadeResult() != ARCADE_RUNNING;
        },
        120 * kFramesPerSecond);
    game.ReleaseAll();
    ASSERT_TRUE(decided) << "the stage never ends";
    EXPECT_EQ(GetArcadeResult(), ARCADE_CLEARED) << "failed at " << director->GetCourse()->GetTravelled()
                                                 << " of " << director->GetCourse()->GetStageMap()->GetParams().courseLength;
    EXPECT_TRUE(game.At(SCENE_ARCADE_STORY, 10 * kFramesPerSecond)) << "on to the next stage's story";
    ExpectEverythingShowed();
    ExpectNoDriverCompiles(*compiles);
    ReportFrameTimes(SCENE_ARCADE_RACE, "arcade stage 1");
}

TEST_F(PlayThrough, TheChallengeIsFlownForAMinute)
{
    Boot();
    IntoChallengeRace();
    CPilot pilot(game);
    LookEvery(60, SCENE_CHALLENGE_RACE);
    const Listening heard = StartListening();
    // A minute from the end of the countdown.
    int flown = 0;
    game.Until(
        [&] {
            if (game.Scene() != SCENE_CHALLENGE_RACE || GetChallengeResult() != CHALLENGE_RUNNING)
                return true;
            pilot.Fly(*director->GetRacer(g_LocalPlayerIndex));
            flown += GetRacePhase() == RACE_PHASE_RACING ? 1 : 0;
            return flown > 60 * kFramesPerSecond;
        },
        80 * kFramesPerSecond);
    game.ReleaseAll();
    EXPECT_GT(flown, 60 * kFramesPerSecond) << "the run ended after " << flown / kFramesPerSecond << " s";
    EXPECT_EQ(GetChallengeResult(), CHALLENGE_RUNNING);
    ExpectHeardAtItsLevel(heard, "the challenge");
    ExpectEverythingShowed();
}

TEST_F(PlayThrough, ALocalVersusRaceRunsFromItsCountdownToItsResultWithAPause)
{
    Boot();
    // On the way, the racer that now and then flies across the title.
    CTitleScene* title = director->GetSceneSet()->GetTitleScene();
    Vec3 flying;
    ASSERT_TRUE(game.Until(
        [&] {
            CRacer* flyer = title->GetFlyer();
            flying = flyer != nullptr ? RacerOnScreen(*flyer) : Vec3();
            return flying.z > 0.0f && flying.x > 200.0f && flying.x < 824.0f;
        },
        30 * kFramesPerSecond))
        << "no racer flies across the title";
    EXPECT_GE(game.VisiblePixels(title->GetFlyer()->GetBody(), flying.x, flying.y, 80.0f, 60.0f), 300)
        << "the title's flying racer is not seen";
    IntoLocalRace();
    CPilot pilot(game);
    LookEvery(60, SCENE_LOCAL_RACE);
    const auto compiles = WatchDriverCompiles(SCENE_LOCAL_RACE);
    CPauseMenu* menu = director->GetSceneSet()->GetPauseMenu();
    // What a player hears from the countdown to the result, and the frames of
    // the race that stopped to build a shader program.
    const Listening heard = StartListening();
    std::uint64_t builds = qplat::D3D9ProgramBuilds();
    int buildingFrames = 0;
    game.Observe([&](const FrameView& v) {
        const std::uint64_t now = qplat::D3D9ProgramBuilds();
        if (v.scene == SCENE_LOCAL_RACE && now != builds)
            ++buildingFrames;
        builds = now;
    });
    // Frames in a row in which a racer's contact count rose.
    int longestTouch[4] = {};
    int last[4] = {};
    int run[4] = {};
    game.Observe([&](const FrameView& v) {
        if (v.scene != SCENE_LOCAL_RACE)
            return;
        for (int i = 0; i < 4; ++i) {
            const int contacts = director->GetRacer(i)->GetContacts();
            run[i] = contacts > last[i] ? run[i] + 1 : 0;
            last[i] = contacts;
            longestTouch[i] = std::max(longestTouch[i], run[i]);
        }
    });
    ASSERT_TRUE(game.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 10 * kFramesPerSecond));
    // Ten seconds in, the pause: the race stands still under the menu, and
    // the menu's back item goes on with it.
    for (int f = 0; f < 10 * kFramesPerSecond; ++f) {
        pilot.Fly(*director->GetRacer(0));
        game.Frame();
    }
    game.ReleaseAll();
    const std::vector<D3DCOLOR> racing = game.Pixels();
    game.Press(kPause);
    ASSERT_TRUE(menu->IsOpen());
    // The menu dims the race behind it: the left edge, clear of the menu's
    // words, is darker than it was while racing.
    {
        const std::vector<D3DCOLOR>& paused = game.Pixels();
        const int w = game.Width(), h = game.Height();
        ASSERT_EQ(racing.size(), static_cast<std::size_t>(w) * h) << "the race's frame was not drawn";
        ASSERT_EQ(paused.size(), racing.size()) << "the paused frame was not drawn";
        long before = 0, after = 0;
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w / 10; x += 2) {
                const auto luma = [](D3DCOLOR c) {
                    return static_cast<long>((c >> 16) & 255) + static_cast<long>((c >> 8) & 255) +
                           static_cast<long>(c & 255);
                };
                before += luma(racing[static_cast<std::size_t>(y) * w + x]);
                after += luma(paused[static_cast<std::size_t>(y) * w + x]);
            }
        EXPECT_LT(after, before * 3 / 4) << "the pause does not dim the race (" << after << " of " << before << ")";
    }
    const float travelled = director->GetCourse()->GetTravelled();
    for (int f = 0; f < kFramesPerSecond; ++f)
        game.Frame();
    EXPECT_EQ(director->GetCourse()->GetTravelled(), travelled) << "the race stands still while paused";
    ASSERT_EQ(menu->GetHighlighted(), PAUSE_ITEM_BACK);
    game.Press(kConfirm);
    ASSERT_FALSE(menu->IsOpen());
    const int start = static_cast<int>(game.Frames().size());
    const bool result = game.Until(
        [&] {
            if (game.Scene() == SCENE_LOCAL_RACE)
                pilot.Fly(*director->GetRacer(0));
            return game.Scene() == SCENE_RESULT && !director->GetSkipFlag();
        },
        150 * kFramesPerSecond);
    game.ReleaseAll();
    ASSERT_TRUE(result) << "no result after " << (static_cast<int>(game.Frames().size()) - start) / kFramesPerSecond
                        << " s";
    // Racers bounce off each other: none counted a contact frame after frame
    // for long, as racers stuck together do while their guards wear down (a
    // computer racer that steers into another presses on for a few frames).
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(longestTouch[i], 30) << "racer " << i << " stayed in touch";
    EXPECT_EQ(buildingFrames, 0) << "race frames stopped to build a shader program";
    ExpectNoDriverCompiles(*compiles);
    ExpectHeardAtItsLevel(heard, "a whole versus race");
    ExpectEverythingShowed();
    ReportFrameTimes(SCENE_LOCAL_RACE, "local versus");
}

// The menus' pictures go while a race runs (the driver would hold their
// texels through it) and come back when the menus do: the four-player select
// looks after a race as it did before it.
TEST_F(PlayThrough, TheMenusPicturesGoForTheRaceAndComeBackWithTheMenus)
{
    Boot();
    CSceneSet* set = director->GetSceneSet();
    const auto loaded = [&](std::initializer_list<int> images) {
        std::string missing;
        for (const int i : images)
            if (!set->IsImageLoaded(i))
                missing += " " + std::to_string(i);
        return missing;
    };
    const auto released = [&](std::initializer_list<int> images) {
        std::string held;
        for (const int i : images)
            if (set->IsImageLoaded(i))
                held += " " + std::to_string(i);
        return held;
    };
    EXPECT_EQ(loaded({kTitleBackImage, kTitleAtlasImage}), "");
    ASSERT_TRUE(game.Choose(TITLE_LOCAL_VERSUS));
    ASSERT_TRUE(game.At(SCENE_CHAR_SELECT_FOUR, 2000));
    const auto selectFrame = [&] {
        for (int f = 0; f < kFramesPerSecond; ++f)
            game.Frame();
        return game.Pixels();
    };
    const std::vector<D3DCOLOR> before = selectFrame();
    EXPECT_EQ(loaded({3, 4, 5, 14}), "");
    EXPECT_EQ(released({kTitleBackImage, kTitleAtlasImage}), "") << "the title's pictures are held in the select";

    game.Press(kConfirm);
    game.Press(kConfirm);
    ASSERT_TRUE(game.At(SCENE_VERSUS_SETUP, 2000));
    EXPECT_EQ(loaded({kSelectBackImage, 14, 22, 23, 24}), "");
    EXPECT_EQ(released({kTitleBackImage, kTitleAtlasImage, 3, 4, 5}), "") << "held in the setup";
    game.Press(kUp);
    game.Press(kConfirm);
    ASSERT_TRUE(game.At(SCENE_LOCAL_RACE, 2000));
    std::string held;
    for (const int i : kMenuOnlyImages)
        if (set->IsImageLoaded(i))
            held += " " + std::to_string(i);
    EXPECT_EQ(held, "") << "menu pictures held in the race";
    // What the race draws stays: the HUD, the pause menu, the cut-ins.
    EXPECT_EQ(loaded({13, 14, 15, 16, 17, 18, 19, 20, 21, 31}), "");

    // Back to the select through the pause menu.
    ASSERT_TRUE(game.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 10 * kFramesPerSecond));
    CPauseMenu* menu = set->GetPauseMenu();
    game.Press(kPause);
    ASSERT_TRUE(menu->IsOpen());
    for (int i = 0; i < 10 && menu->GetHighlighted() != PAUSE_ITEM_CHAR_SELECT; ++i)
        game.Press(DIK_DOWN);
    ASSERT_EQ(menu->GetHighlighted(), PAUSE_ITEM_CHAR_SELECT);
    game.Press(kConfirm);
    game.Press(kConfirm); // yes
    ASSERT_TRUE(game.At(SCENE_CHAR_SELECT_FOUR, 2000));
    const std::vector<D3DCOLOR> after = selectFrame();
    EXPECT_EQ(loaded({3, 4, 5, 14}), "");
    ASSERT_EQ(after.size(), before.size());
    ASSERT_FALSE(before.empty());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        differing += before[i] != after[i] ? 1 : 0;
    EXPECT_LT(differing, before.size() / 100) << differing << " of " << before.size() << " pixels differ";
}

// The same keys on the stepped clock play the same game, however fast this
// machine loads the data set: two games booted one after the other start
// their versus race on the same frame with the same seed, and the racers
// fly and sound alike through its first seconds.
TEST_F(PlayThrough, TwoGamesGivenTheSameKeysStartTheSameVersusRace)
{
    struct Run {
        std::size_t frames = 0;
        std::uint32_t seed = 0;
        std::vector<float> heights;
        std::vector<std::int16_t> mix;
    };
    const auto play = [](CPlayHarness& g, Run& run) {
        std::string why;
        ASSERT_TRUE(g.Boot(1024, 768, &why)) << why;
        IntoLocalRace(g);
        run.frames = g.Frames().size();
        run.seed = g.Director()->GetSceneSet()->GetVersusChoices()->raceSeed;
        const std::size_t from = g.Mix().size();
        for (int f = 0; f < 8 * kFramesPerSecond; ++f) {
            g.Frame();
            for (int i = 0; i < 4; ++i)
                run.heights.push_back(g.Director()->GetRacer(i)->GetWorldCenter().y);
        }
        run.mix.assign(g.Mix().begin() + static_cast<std::ptrdiff_t>(from), g.Mix().end());
        EXPECT_TRUE(g.Messages().empty());
        g.End();
    };
    Run first;
    Run second;
    {
        CPlayHarness one;
        play(one, first);
    }
    {
        CPlayHarness two;
        play(two, second);
    }
    ASSERT_FALSE(first.mix.empty());
    EXPECT_EQ(first.frames, second.frames) << "the race began on another frame";
    EXPECT_EQ(first.seed, second.seed) << "the race was seeded otherwise";
    EXPECT_TRUE(first.heights == second.heights) << "the racers flew otherwise";
    EXPECT_TRUE(first.mix == second.mix) << "the race sounded otherwise";
}

// The other window sizes: a race of the versus looked at for a while.
class PlayThroughSize : public PlayThrough, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(PlayThroughSize, EveryBodyAndObstacleShowsInProportion)
{
    Boot(GetParam().first, GetParam().second);
    IntoLocalRace();
    LookEvery(30, SCENE_LOCAL_RACE);
    game.Until([] { return false; }, 30 * kFramesPerSecond);
    ExpectEverythingShowed();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlayThroughSize,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(1280, 960)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

} // namespace
} // namespace playtest
