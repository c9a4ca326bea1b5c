// The arcade story: the stage step on a clear with the locked sixth
// character's skip, the racers each stage sets up, balloons and pages on
// confirm (during a wipe too), the race posted after the last page, the
// ending's fades, roll and clock (eleven times as fast while confirm is
// held) up to the title, and the road on when the pictures do not load.
// Pictures come from the sample data set's Arcade pack, loaded headless.
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsFixture.h"
#include "engine/graphics/Texture.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundBuffer.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/SoundHandle.h"
#include "game/race/ActorModel.h"
#include "game/race/RaceTypes.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/ArcadeStoryScene.h"
#include "game/scenes/ArcadeStoryTables.h"
#include "game/scenes/SceneAssets.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One update at 60 frames a second; the frame counts in these tests are converted to seconds on
// this basis.
constexpr float kFrame = 1.0f / 60.0f;
// Seven templates serve six characters: the seventh, model 6, is a second one for character 1.
constexpr int kModelCount = 7;

// Runs the story scene on a headless device, with the sample data as current folder. Enter()
// starts a stage, Confirm() and ReadToTheEnd() turn its pages, and Draws(), TakeScenes() and
// DrawCount() show what came of it: the planned draws, the posted scene changes and the draws that
// reached the device.
class ArcadeStorySceneTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp runs, so that it is already in force when the graphics are
        // prepared.
        headless = true;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        MakeDefaultConfig(*save.GetConfig());
        MakeDefaultRecord(*save.GetRecord(), 2024, 5, 17);
        save.GetRecord()->local[0].score = 0; // the sixth character locked
        SetSaveData(&save);
        SetGameMode(GAME_MODE_ARCADE);
        g_EventQueue = &queue;
        g_FrameSeconds = kFrame;
        // Templates told apart by their body's scale: model m has scale m + 1.
        ASSERT_EQ(g_RacerModels.GetCount(), 0u);
        // The scale marks which template a racer's body came from; ModelOf() reads it back. The
        // list must start empty, otherwise the indexes would not match the model numbers.
        for (int m = 0; m < kModelCount; ++m) {
            models[m].SetBody(new CActorModel());
            models[m].GetBody()->SetScale(static_cast<float>(m + 1), 1.0f, 1.0f);
            models[m].SetCharacter(m == 6 ? 1 : m);
            g_RacerModels.Add(&models[m]);
        }
        for (CRacer& r : racers) {
            r.SetControlState(RACER_COMPUTER);
            r.SetCpuLevel(0);
        }
        const std::string here = CurrentFolder();
        ASSERT_FALSE(here.empty());
        // Kept for TearDown, because the current folder belongs to the whole process and would
        // otherwise carry over into later tests.
        caller = here;
        ASSERT_TRUE(SetCurrentDirectoryA(QUORVANE_SAMPLE_DATA));
        // The scene set's image 1, for the maker logo.
        CqenPackFile console;
        ASSERT_TRUE(console.OpenKeyed("Console/Data.gpk", Crc32String(kConsolePackTag), kGameKeyByte));
        ASSERT_TRUE(titleImage.LoadFromPack(&console, "image_title.dds"));
        // Added twice so that index 1 exists; index 0 is filled with the same sprite.
        images.Add(&titleImage);
        images.Add(&titleImage);
    }
    void TearDown() override
    {
        // The scene goes first, while the models, the queue and the device it was set up with
        // still exist. The global model list and the queue pointer refer to members of this
        // fixture, so both are cleared before those members are destroyed.
        scene.Release();
        g_RacerModels.Release();
        g_EventQueue = nullptr;
        SetCurrentDirectoryA(caller.c_str());
        GraphicsTest::TearDown();
    }
    static std::string CurrentFolder()
    {
        char buffer[4096] = {};
        return GetCurrentDirectoryA(sizeof buffer, buffer) > 0 ? buffer : "";
    }
    // Enters the story as the scene set does, at `stage` with `result`.
    int Enter(int stage, int result)
    {
        // Stage and result are set before Init, which steps the stage from them: with the sixth
        // character unlocked, stage 4 with a clear becomes stage 5. The result of Load is not
        // checked here; Init returns 1 when the story is ready and 0 when its pictures are
        // missing.
        g_ArcadeStage = stage;
        g_ArcadeResult = result;
        scene.Load(nullptr, &images, nullptr, nullptr);
        return scene.Init(racers);
    }
    void Press() { gametest::PressFrame(scene, input, kButtonConfirm); }
    void Idle(int frames) { gametest::IdleFrames(scene, input, frames); }
    // `n` confirms, each once the wipe has run out.
    void Confirm(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The wipe moves 40 pixels a frame, so it crosses the 1024-pixel page in 26 frames; 30
            // are enough.
            Idle(30);
            Press();
        }
    }
    // Confirms until the story leaves its pages (at most `limit`); the
    // number of confirms.
    int ReadToTheEnd(int limit = 200)
    {
        // The count includes the confirm that leaves the last page. A story stage is finished when
        // it posts a scene change, an ending when its closing sequence begins. -1 means that
        // neither happened within the limit.
        for (int n = 1; n <= limit; ++n) {
            Confirm(1);
            if (scene.IsEnding() || queue.GetCount() != 0)
                return n;
        }
        return -1;
    }
    std::vector<ArcadeStoryDraw> Draws() const
    {
        // Collects the list of planned draws without touching the device, so layers, positions and
        // source rectangles can be compared as plain values.
        std::vector<ArcadeStoryDraw> d;
        scene.CollectDraws(d);
        return d;
    }
    std::vector<int> TakeScenes() { return gametest::TakeSceneChanges(queue); }
    // Device draws of one scene draw.
    std::uint64_t DrawCount()
    {
        // The statistics are reset right before the scene draws, so the figure covers this one
        // draw and nothing earlier.
        qplat::D3D9ResetStats(D3D());
        D3D()->BeginScene();
        EXPECT_EQ(scene.Draw(), 1);
        D3D()->EndScene();
        return qplat::D3D9GetStats(D3D()).draws;
    }
    // Frames until a scene change is posted (at most `limit`), with the input as set.
    int RunUntilPosted(std::vector<int>& posted, int limit = 10000)
    {
        // The returned count includes the frame that posted. If the limit is reached first,
        // `posted` stays empty, and the caller's comparison fails.
        posted.clear();
        int frames = 0;
        while (posted.empty() && frames < limit) {
            scene.Update(&input);
            ++frames;
            posted = TakeScenes();
        }
        return frames;
    }
    std::string PictureName(std::uint32_t i) const
    {
        // An empty name stands both for a missing picture and for one whose texture has been let
        // go.
        const CImageSprite* p = scene.GetPicture(i);
        return p != nullptr && p->GetTexture() != nullptr ? p->GetTexture()->GetName() : "";
    }
    int ModelOf(const CRacer& r) const
    {
        // Reverses the marking from SetUp: a scale of 7 is model 6. A racer without a body gives
        // -1.
        return r.GetBody() != nullptr ? static_cast<int>(r.GetBody()->GetScale()->x) - 1 : -1;
    }

    gametest::GameStateGuard guard;
    CSaveData save;
    CEventQueue queue;
    gametest::MenuInput input;
    CRacer models[kModelCount];
    CRacer racers[4];
    CImageSprite titleImage;
    CList<CImageSprite*> images;
    CArcadeStoryScene scene;
    std::string caller;
};

// What one racer slot must look like after Init.
struct RacerCase {
    int control, character, model, cpuLevel;
};
// The stage that is entered, the course it must choose and the four racer slots it must fill.
struct StageCase {
    int stage;
    int course;
    RacerCase slots[4];
};

TEST_F(ArcadeStorySceneTest, EachStorySetsUpItsRacersAndCourse)
{
    // The -1 values are placeholders: for an absent racer the loop below checks the control state
    // and skips the rest.
    const RacerCase absent = {RACER_ABSENT, -1, -1, -1};
    // Stage and character numbers do not run in step: stage 3 is raced with character 4 and stage
    // 4 with character 3, and stage 1 puts character 1 on model 6. Computer opponents appear from
    // stage 4 on, at level 3.
    const StageCase cases[] = {
        {0, 0, {{RACER_HUMAN, 0, 0, 0}, absent, absent, absent}},
        {1, 0, {{RACER_HUMAN, 1, 6, 0}, absent, absent, absent}},
        {2, 0, {{RACER_HUMAN, 2, 2, 0}, absent, absent, absent}},
        {3, 2, {{RACER_HUMAN, 4, 4, 0}, absent, absent, absent}},
        {4, 5, {{RACER_HUMAN, 3, 3, 0}, {RACER_COMPUTER, 3, 3, 3}, {RACER_COMPUTER, 3, 3, 3}, {RACER_COMPUTER, 3, 3, 3}}},
        {5, 2, {{RACER_HUMAN, 5, 5, 0}, {RACER_COMPUTER, 4, 4, 3}, absent, absent}},
    };
    // Enough to unlock the sixth character; with it locked, clearing stage 4 would skip stage 5.
    save.GetRecord()->local[0].score = 50000;
    for (const StageCase& c : cases) {
        SCOPED_TRACE("stage " + std::to_string(c.stage));
        // The racers are put into a wrong state first, so a correct value afterwards can only come
        // from this stage's Init and not from the previous round.
        for (CRacer& r : racers) {
            r.SetBody(nullptr);
            r.SetControlState(RACER_COMPUTER);
            r.SetCharacter(-1);
            r.SetCpuLevel(0);
        }
        // Reached by clearing the stage before, as the arcade race returns.
        ASSERT_EQ(c.stage == 0 ? Enter(0, ARCADE_RUNNING) : Enter(c.stage - 1, ARCADE_CLEARED), 1);
        // Stage 0 is entered without a clear, so no step sets the race rule and there is nothing
        // to compare.
        if (c.stage > 0) {
            EXPECT_EQ(g_RaceRule, c.stage);
        }
        EXPECT_EQ(g_ArcadeStage, c.stage);
        EXPECT_EQ(scene.GetCourse(), c.course);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("slot " + std::to_string(i));
            const RacerCase& want = c.slots[i];
            EXPECT_EQ(racers[i].GetControlState(), want.control);
            if (want.control == RACER_ABSENT)
                continue;
            EXPECT_EQ(racers[i].GetCharacter(), want.character);
            EXPECT_EQ(ModelOf(racers[i]), want.model);
            EXPECT_EQ(racers[i].GetCpuLevel(), want.cpuLevel);
        }
    }
}

TEST_F(ArcadeStorySceneTest, TheLockedSixthCharacterIsSkippedIntoTheShortEnding)
{
    // A value that the ending would change if it set up racers like a story stage does.
    racers[0].SetCharacter(3);
    ASSERT_EQ(Enter(4, ARCADE_CLEARED), 1);
    EXPECT_EQ(g_ArcadeStage, 6);
    // The rule follows the stage that was cleared, 4 + 1 = 5, although the story itself jumps on
    // to stage 6.
    EXPECT_EQ(g_RaceRule, 5);
    EXPECT_EQ(scene.GetStage(), 6);
    // Eleven pages, the atlas, the roll, the final picture and the last one.
    ASSERT_EQ(scene.GetPictureCount(), 11u + 4u);
    // Indexes count from zero: pages 0 to 10, the balloon atlas at 11, the roll at 12, the final
    // picture at 13 and the last one at 14.
    EXPECT_EQ(PictureName(10), "arcade_end_11.dds");
    EXPECT_EQ(PictureName(13), "arcade_end_final_01.dds");
    EXPECT_EQ(racers[0].GetCharacter(), 3) << "an ending sets up no racers";
    // Each balloon takes one confirm to appear and each page one to be left, which gives 22.
    EXPECT_EQ(ReadToTheEnd(), 11 + 11) << "eleven pages and eleven balloons";
    EXPECT_TRUE(scene.IsEnding());
    EXPECT_TRUE(TakeScenes().empty());
}

TEST_F(ArcadeStorySceneTest, UnlockedTheSixthStageIsRacedAndTheLongEndingFollows)
{
    save.GetRecord()->local[0].score = 50000;
    ASSERT_EQ(Enter(4, ARCADE_CLEARED), 1);
    EXPECT_EQ(g_ArcadeStage, 5);
    // A story stage has only the balloon atlas after its pages, here at index 6. The roll and the
    // two closing pictures belong to the endings.
    EXPECT_EQ(scene.GetPictureCount(), 6u + 1u);
    EXPECT_EQ(PictureName(0), "arcade_ilde_01.dds");
    EXPECT_EQ(PictureName(5), "arcade_exp_ilde.dds");

    // The second clear leads from stage 5 to stage 7, past stage 6, which is the short ending for
    // a locked sixth character.
    ASSERT_EQ(Enter(5, ARCADE_CLEARED), 1);
    EXPECT_EQ(g_ArcadeStage, 7);
    EXPECT_EQ(g_RaceRule, 6);
    ASSERT_EQ(scene.GetPictureCount(), 16u + 4u);
    EXPECT_EQ(PictureName(15), "arcade_end_16.dds");
    EXPECT_EQ(PictureName(16), "arcade_end_hukidasi.dds");
    EXPECT_EQ(PictureName(17), "image_arcade_endroll.dds");
    EXPECT_EQ(PictureName(18), "arcade_end_final_02.dds");
    EXPECT_EQ(PictureName(19), "arcade_end_final_last.dds");
    // Sixteen pages and fourteen balloons take 30 confirms.
    EXPECT_EQ(ReadToTheEnd(), 16 + 14);
}

TEST_F(ArcadeStorySceneTest, BalloonsComeBeforeThePageTurnsAndEachStoryEndsInItsRace)
{
    for (int stage = 0; stage < kArcadeFirstEnding; ++stage) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        save.GetRecord()->local[0].score = 50000;
        ASSERT_EQ(Enter(stage, ARCADE_RUNNING), 1);
        const ArcadeStageData& data = *FindArcadeStage(stage);
        // The expected number of confirms is added up from the stage's own table, so a change to
        // its pages or balloons does not break this test.
        std::uint32_t balloons = 0;
        for (std::uint32_t p = 0; p < data.pageCount; ++p)
            balloons += ArcadePageBalloonCount(data, p);
        // A leftover clear must be gone when the race is posted; otherwise the new race would
        // start out as already decided.
        g_ArcadeResult = ARCADE_CLEARED; // as the race left it
        EXPECT_EQ(ReadToTheEnd(), static_cast<int>(data.pageCount + balloons));
        EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_ARCADE_RACE});
        EXPECT_EQ(g_ArcadeResult, ARCADE_RUNNING);
        // Nothing more is posted, however often confirm comes.
        Press();
        Idle(60);
        Press();
        EXPECT_TRUE(TakeScenes().empty());
        EXPECT_EQ(scene.Draw(), 1);
    }
}

// A page the story has passed lets its picture go; every page still drawn
// (the one shown, the one the wipe covers, the last under the ending) has
// its picture.
TEST_F(ArcadeStorySceneTest, PassedPagesLetTheirPicturesGoAndDrawnOnesKeepThem)
{
    // Stage 3 opens with a page that has a balloon and stage 0 with one that has none, so the
    // pages are followed both with and without a balloon at the start.
    for (const int stage : {0, 3}) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        save.GetRecord()->local[0].score = 50000;
        ASSERT_EQ(Enter(stage, ARCADE_RUNNING), 1);
        const std::uint32_t pages = FindArcadeStage(stage)->pageCount;
        // With three pages at least one is neither shown nor covered by the last wipe, so there is
        // one that must have been let go.
        ASSERT_GE(pages, 3u);
        // The ASSERT leaves only the lambda, not the test: after a failure the loop goes on and
        // may report further pages.
        const auto look = [&] {
            for (const ArcadeStoryDraw& d : Draws())
                if (d.layer == STORY_LAYER_PAGE)
                    ASSERT_NE(scene.GetPicture(static_cast<std::uint32_t>(d.index))->GetTexture(), nullptr)
                        << "page " << d.index << " drawn without its picture";
        };
        g_ArcadeResult = ARCADE_CLEARED; // as the race left it
        for (int n = 0; n < 200 && queue.GetCount() == 0; ++n) {
            // Steps one frame at a time instead of idling for 30, because a picture released too
            // early would be missing only while the wipe still covers its page.
            for (int f = 0; f < 30; ++f) {
                Idle(1);
                look();
            }
            Press();
            look();
        }
        ASSERT_EQ(TakeScenes(), std::vector<int>{SCENE_ARCADE_RACE});
        // Past the last page only that page is drawn, and only it is held.
        std::string held;
        // Lists the pages that still hold a texture. With six pages the text must be " 5", so one
        // page too many or too few shows up by its number.
        for (std::uint32_t p = 0; p < pages; ++p)
            if (scene.GetPicture(p)->GetTexture() != nullptr)
                held += " " + std::to_string(p);
        EXPECT_EQ(held, " " + std::to_string(pages - 1));
        for (std::uint32_t p = pages; p < scene.GetPictureCount(); ++p)
            EXPECT_NE(scene.GetPicture(p)->GetTexture(), nullptr) << "picture " << p << " after the pages";
        EXPECT_EQ(scene.Draw(), 1);
    }
}

TEST_F(ArcadeStorySceneTest, TwoBalloonsNeedTwoConfirmsAndTheThirdTurnsThePage)
{
    ASSERT_EQ(Enter(1, ARCADE_RUNNING), 1);
    // Page 0 has one balloon; pages 1 and 2 none.
    Confirm(3);
    // The first confirm shows the balloon of page 0, the second turns to page 1 and the third to
    // page 2.
    EXPECT_EQ(scene.GetPage(), 2u);
    Confirm(1);
    ASSERT_EQ(scene.GetPage(), 3u);
    // Confirm() waits until the wipe onto page 3 is over, then its press brings up the first
    // balloon. The plain presses after it need no waiting, because no page turns until the third.
    Confirm(1);
    EXPECT_EQ(scene.GetBalloons(), 1u);
    Press();
    EXPECT_EQ(scene.GetBalloons(), 2u);
    EXPECT_EQ(scene.GetPage(), 3u);
    const std::vector<ArcadeStoryDraw> shown = Draws();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].layer, STORY_LAYER_PAGE);
    EXPECT_EQ(shown[0].index, 3);
    EXPECT_EQ(shown[1].layer, STORY_LAYER_BALLOON);
    // The first balloon stays on screen when the second appears: the page is drawn first, then
    // balloons 2 and 3 in the order they came.
    EXPECT_EQ(shown[1].index, 2);
    EXPECT_EQ(shown[1].x, 712.0f);
    EXPECT_EQ(shown[1].y, 212.0f);
    EXPECT_EQ(shown[1].source.left, 185.0f);
    EXPECT_EQ(shown[1].source.bottom, 330.0f);
    EXPECT_EQ(shown[2].index, 3);
    Press();
    EXPECT_EQ(scene.GetPage(), 4u);
    // Turning the page sets the balloon count back to zero, so the next page starts without any.
    EXPECT_EQ(scene.GetBalloons(), 0u);
}

TEST_F(ArcadeStorySceneTest, AConfirmDuringTheWipeCountsForTheNewPage)
{
    ASSERT_EQ(Enter(1, ARCADE_RUNNING), 1);
    // One confirm for the balloon on page 0 and three page turns lead to page 3, with the wipe
    // only just started.
    Confirm(4);
    ASSERT_EQ(scene.GetPage(), 3u);
    Idle(2);
    // Two frames at 40 pixels each.
    EXPECT_EQ(scene.GetWipe(), 80.0f);
    Press(); // the wipe is still running
    EXPECT_EQ(scene.GetPage(), 3u);
    // The press is not lost and does not turn another page: it already counts as the first balloon
    // of page 3, although the wipe has reached only 120 pixels.
    EXPECT_EQ(scene.GetBalloons(), 1u);
    // While it wipes: the old page whole with its balloons (none), the new
    // page's strip up to the wipe and the edge centred on it.
    const std::vector<ArcadeStoryDraw> wiping = Draws();
    // The new balloon is counted but not yet drawn; it appears in the plan once the wipe has
    // finished, as the last checks show.
    ASSERT_EQ(wiping.size(), 3u);
    EXPECT_EQ(wiping[0].index, 2);
    EXPECT_EQ(wiping[0].source.right, 1024.0f);
    EXPECT_EQ(wiping[1].index, 3);
    EXPECT_EQ(wiping[1].source.right, 120.0f);
    EXPECT_EQ(wiping[2].layer, STORY_LAYER_WIPE_EDGE);
    // The edge picture is 256 wide and centred on the wipe, so it starts at 120 - 128 = -8, partly
    // off the left side of the screen.
    EXPECT_EQ(wiping[2].x, 120.0f - 128.0f);
    EXPECT_EQ(wiping[2].source.right, 256.0f);
    Idle(30);
    // The wipe stops at the page width instead of running on, after which the old page and the
    // edge drop out of the plan.
    EXPECT_EQ(scene.GetWipe(), 1024.0f);
    const std::vector<ArcadeStoryDraw> shown = Draws();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].layer, STORY_LAYER_BALLOON);
    EXPECT_EQ(shown[1].index, 2);
}

TEST_F(ArcadeStorySceneTest, TheEndingFadesRunsTheRollAndPostsTheTitleAfterNinetyTwoSeconds)
{
    // Entering at stage 6 without a clear leads to stage 7, so this test reads the long ending.
    ASSERT_EQ(Enter(6, ARCADE_RUNNING), 1);
    ASSERT_EQ(g_ArcadeStage, 7);
    ASSERT_GT(ReadToTheEnd(), 0);
    ASSERT_TRUE(scene.IsEnding());
    // The last page, not the atlas behind it, with all its balloons.
    std::vector<ArcadeStoryDraw> d = Draws();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].layer, STORY_LAYER_PAGE);
    // Index 15 is the last of sixteen pages; index 16 is the balloon atlas, which directly follows
    // the pages in the picture list.
    EXPECT_EQ(d[0].index, 15);

    int fade = 0;
    // The two fades run one after the other, a second each: first the page goes, then the ending's
    // picture comes. The limits on `fade` keep the loops from running forever.
    while (scene.GetPageAlpha() > 0.0f && fade < 200) {
        scene.Update(&input);
        ++fade;
    }
    EXPECT_NEAR(fade, 60, 1);
    while (scene.GetEndAlpha() < 1.0f && fade < 400) {
        scene.Update(&input);
        ++fade;
    }
    EXPECT_NEAR(fade, 120, 2);
    // The clock does not start until both fades are over, so the 92 seconds do not include them.
    EXPECT_EQ(scene.GetEndClock(), 0.0f);

    // Forty seconds in: the roll has scrolled 35 s x 50 and every row drawn
    // lies on the screen.
    while (scene.GetEndClock() < 40.0f)
        scene.Update(&input);
    // Uses the clock as it stands, because the loop stops at the first frame at or past 40
    // seconds; at exactly 40 the scroll would be 1750.
    const float r = (scene.GetEndClock() - 5.0f) * 50.0f;
    d = Draws();
    int rows = 0;
    for (const ArcadeStoryDraw& x : d) {
        if (x.layer != STORY_LAYER_ROLL)
            continue;
        ++rows;
        bool found = false;
        // The positions are compared exactly, without a tolerance, so `r` has to be worked out the
        // same way as in the scene; a different order of operations could change the last bits.
        for (const ArcadeRollRow& row : kArcadeRollRows)
            found = found || (row.picture == x.index && row.x == x.x && row.y - r == x.y);
        EXPECT_TRUE(found) << "roll picture " << x.index << " at " << x.y;
        EXPECT_LT(x.y, 768.0f);
    }
    EXPECT_GT(rows, 3);
    // The order matters: the final picture lies at the bottom, the dim covers it and the roll is
    // drawn on top of both.
    EXPECT_EQ(d[0].layer, STORY_LAYER_FINAL);
    EXPECT_EQ(d[1].layer, STORY_LAYER_DIM);
    EXPECT_EQ(d[1].alpha, 1.0f);

    std::vector<int> posted;
    // From 40 to 92 seconds there are 52 seconds left, about 3120 frames; the limit of 10000
    // leaves ample room.
    const int frames = RunUntilPosted(posted);
    EXPECT_EQ(posted, std::vector<int>{SCENE_TITLE});
    EXPECT_NEAR(static_cast<float>(frames), (92.0f - 40.0f) * 60.0f, 3.0f);
    EXPECT_GE(scene.GetEndClock(), 92.0f);
    Idle(10);
    EXPECT_TRUE(TakeScenes().empty()) << "the title is asked for once";
}

TEST_F(ArcadeStorySceneTest, HoldingConfirmRunsTheEndingClockElevenTimesAsFast)
{
    // With the sixth character still locked this is the short ending, so the shared closing
    // sequence is tested on stage 6 as well.
    ASSERT_EQ(Enter(4, ARCADE_CLEARED), 1);
    ASSERT_GT(ReadToTheEnd(), 0);
    Idle(130); // both fades
    ASSERT_EQ(scene.GetEndAlpha(), 1.0f);
    // The 130 idle frames are a little more than the two fades need, so the clock has already
    // started; measuring from here takes that out.
    const float start = scene.GetEndClock();
    input.Set({}, {kButtonConfirm});
    for (int i = 0; i < 60; ++i)
        scene.Update(&input);
    const float held = scene.GetEndClock() - start;
    // 60 frames at 11/60 of a second each add 11 seconds to the clock.
    EXPECT_NEAR(held, 11.0f, 0.01f);
    input.Clear();
    for (int i = 0; i < 60; ++i)
        scene.Update(&input);
    // After the release, the same 60 frames add only one second.
    EXPECT_NEAR(scene.GetEndClock() - start - held, 1.0f, 0.01f) << "released: normal speed";

    input.Set({}, {kButtonConfirm});
    std::vector<int> posted;
    // Confirm is held again with the clock at a little over 12 seconds, so about 436 frames
    // remain.
    const int frames = RunUntilPosted(posted);
    EXPECT_EQ(posted, std::vector<int>{SCENE_TITLE});
    // About 80 seconds left at 11/60 a frame.
    EXPECT_NEAR(static_cast<float>(frames), (92.0f - 12.0f) * 60.0f / 11.0f, 2.0f);
}

TEST(ArcadeEndingFades, TheTimelineOfTheFinalPictureDimRollAndLastPicture)
{
    // The expected values at one moment of the ending's clock. A rollAlpha of -1 means that no
    // roll is shown.
    struct Case {
        float clock, finalFactor, dim, rollScroll, rollAlpha, lastAlpha;
    };
    // The dim comes in between 4 and 5 seconds. The roll then moves 50 pixels a second, 2000 at 45
    // seconds, and stands still at 3850, which it reaches at 82. The final picture and the roll
    // fade out from 85 to 86, so 85.5 gives one half. The last picture comes in from 86 to 87 and
    // goes out from 91 to 92, which leaves 0.25 at 91.75.
    const Case cases[] = {
        {0.0f, 1, 0, 0, -1, 0},       {4.5f, 1, 0.5f, 0, -1, 0},     {5.0f, 1, 1, 0, 1, 0},
        {45.0f, 1, 1, 2000, 1, 0},    {83.0f, 1, 1, 3850, 1, 0},     {85.5f, 0.5f, 1, 3850, 0.5f, 0},
        {86.0f, 0, 0, 0, -1, 0},      {86.5f, 0, 0, 0, -1, 0.5f},    {89.0f, 0, 0, 0, -1, 1},
        {91.75f, 0, 0, 0, -1, 0.25f}, {92.0f, 0, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        const ArcadeEndingFades f = ArcadeEndingFadesAt(c.clock);
        EXPECT_FLOAT_EQ(f.finalFactor, c.finalFactor);
        EXPECT_FLOAT_EQ(f.dim, c.dim);
        EXPECT_FLOAT_EQ(f.rollAlpha, c.rollAlpha);
        // While no roll is shown its scroll value has no meaning, so it is not compared.
        if (c.rollAlpha >= 0.0f) {
            EXPECT_FLOAT_EQ(f.rollScroll, c.rollScroll);
        }
        EXPECT_FLOAT_EQ(f.lastAlpha, c.lastAlpha);
    }
}

TEST_F(ArcadeStorySceneTest, TheMakerLogoIsCentredOnItsRowAtTheEndOfTheRoll)
{
    ASSERT_EQ(Enter(6, ARCADE_RUNNING), 1);
    ASSERT_GT(ReadToTheEnd(), 0);
    // Holding confirm shortens the wait. A step is 11/60 of a second, so the clock cannot jump
    // over the span from 83 to 85, where the roll stands still and has not begun to fade.
    input.Set({}, {kButtonConfirm});
    while (scene.GetEndClock() < 83.0f)
        scene.Update(&input);
    ASSERT_LT(scene.GetEndClock(), 85.0f);
    // Both pointers refer to elements of `d`, so the vector must not change while they are in use.
    const ArcadeStoryDraw* logo = nullptr;
    const ArcadeStoryDraw* last = nullptr;
    std::vector<ArcadeStoryDraw> d = Draws();
    for (const ArcadeStoryDraw& x : d) {
        if (x.layer == STORY_LAYER_LOGO)
            logo = &x;
        if (x.layer == STORY_LAYER_ROLL && x.index == 37)
            last = &x;
    }
    ASSERT_NE(logo, nullptr);
    // The logo is 450 wide and centred on the 1024-pixel screen, so it starts at 287. Its row at
    // 4248 lies at 398 after the scroll, and half the height of 240 puts the top at 278.
    EXPECT_EQ(logo->x, 512.0f - 225.0f);
    EXPECT_EQ(logo->y, 4248.0f - 3850.0f - 120.0f);
    EXPECT_EQ(logo->source.top, 560.0f);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->x, 320.0f);
    // The last roll picture ends up at y = 718, still above the bottom edge at 768.
    EXPECT_EQ(last->y, 4568.0f - 3850.0f);

    // Every draw of the plan reaches the device (the dim goes to the
    // rectangle fill, which no test hook draws here).
    int pictures = 0;
    for (const ArcadeStoryDraw& x : d)
        pictures += x.layer != STORY_LAYER_DIM ? 1 : 0;
    EXPECT_EQ(DrawCount(), static_cast<std::uint64_t>(pictures));
}

// With the game's sounds: the stage's music and the page-turn sound.
class ArcadeStorySoundTest : public ArcadeStorySceneTest {
protected:
    // The base comes first, because it prepares the device and the scene. The sink has to be
    // chosen before the sound system starts, so that no real sound device is opened.
    void SetUp() override
    {
        ArcadeStorySceneTest::SetUp();
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        static int window;
        // No window exists here; the address of a static int is passed instead, so it may serve as
        // a pointer value but not be used as a real window.
        ASSERT_EQ(sound.Init(reinterpret_cast<CAppWindow*>(&window)), 1);
        g_SoundInFront = 1;
        const std::string tone = qtest::MakeWave(2, 44100, 16, qtest::Pcm16(qtest::Signal(2, 44100)));
        // Runs up to and including kSoundPage, so that the page sound has a handle at its own
        // index. The same tone serves for all of them, since the test tells sounds apart by their
        // buffers.
        for (int i = 0; i <= kSoundPage; ++i) {
            auto* h = new CSoundHandle();
            ASSERT_TRUE(h->LoadFromMemory(tone.data(), "tone.wav", static_cast<DWORD>(tone.size()), 1, 2));
            sounds.Add(h);
        }
    }
    void TearDown() override
    {
        // The scene lets go of its sounds before the handles are deleted. The list holds plain
        // pointers, so the fixture deletes the handles itself, and does so while the sound system
        // is still running. The base TearDown releases the scene a second time, which Release must
        // allow.
        scene.Release();
        for (std::uint32_t i = 0; i < sounds.GetCount(); ++i)
            delete sounds.GetAt(i);
        sounds.Release();
        sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        ArcadeStorySceneTest::TearDown();
    }
    bool Playing(int index) { return sounds.GetAt(static_cast<std::uint32_t>(index))->GetBuffer()->IsPlaying(0) != 0; }

    CSound sound;
    CList<CSoundHandle*> sounds;
};

TEST_F(ArcadeStorySoundTest, EachStagePlaysItsMusicAndATurnPlaysThePageSound)
{
    // The music index for each stage; the two endings share number 14.
    const int music[kArcadeStageCount] = {2, 3, 4, 6, 5, 7, 14, 14};
    save.GetRecord()->local[0].score = 50000;
    for (int stage : {0, 3, 5, 7}) {
        SCOPED_TRACE(stage);
        // Silences the previous round, so that a sound found playing below was started by this
        // stage.
        for (std::uint32_t i = 0; i < sounds.GetCount(); ++i)
            sounds.GetAt(i)->Stop();
        // Stage 7 is reached by entering at 6, as in the ending tests.
        g_ArcadeStage = stage == 7 ? 6 : stage;
        g_ArcadeResult = ARCADE_RUNNING;
        // Called directly instead of through Enter(), which passes no sounds.
        scene.Load(nullptr, &images, &sounds, nullptr);
        ASSERT_EQ(scene.Init(racers), 1);
        ASSERT_NE(scene.GetStageBgm(), nullptr);
        EXPECT_EQ(scene.GetStageBgm()->GetBuffer(), sounds.GetAt(static_cast<std::uint32_t>(music[stage]))->GetBuffer());
        EXPECT_TRUE(Playing(music[stage]));
        EXPECT_FALSE(Playing(kSoundPage));
        // The first page of stages 3 and 7 has a balloon; of 0 and 5 none.
        Press();
        // The first press only shows the balloon there, and the second turns the page. No wipe is
        // running yet, so the presses need no pause between them.
        if (stage == 3 || stage == 7)
            Press();
        EXPECT_EQ(scene.GetPage(), 1u);
        EXPECT_TRUE(Playing(kSoundPage));
    }
}

// Without its pictures the story has nothing to show and goes on at once:
// a story stage to its race (set up all the same), an ending to the title.
TEST_F(ArcadeStorySceneTest, WithoutThePackAStoryGoesOnToItsRaceAndAnEndingToTheTitle)
{
    // An empty folder as current folder, so the Arcade pack cannot be found.
    qtest::TempDir empty;
    ASSERT_TRUE(SetCurrentDirectoryA(empty.path().c_str()));
    struct Case {
        int stage, result, scene;
    };
    // Clearing stage 2 leads to story stage 3, whose race must still get its character and course;
    // stage 6 leads to the long ending.
    for (const Case& c : {Case{2, ARCADE_CLEARED, SCENE_ARCADE_RACE}, Case{6, ARCADE_RUNNING, SCENE_TITLE}}) {
        SCOPED_TRACE(c.stage);
        boxes.clear();
        // The folder is compared before and after, because a load that fails half-way must still
        // leave the current folder as it found it.
        const std::string before = CurrentFolder();
        EXPECT_EQ(Enter(c.stage, c.result), 0);
        EXPECT_EQ(CurrentFolder(), before);
        EXPECT_FALSE(scene.IsLoaded());
        EXPECT_EQ(scene.GetPictureCount(), 0u);
        EXPECT_EQ(boxes.size(), 1u) << "the missing pack is reported";
        EXPECT_EQ(DrawCount(), 0u);
        EXPECT_TRUE(Draws().empty());
        // One frame without any press is enough: the scene moves on by itself, so the player is
        // not left in front of an empty screen.
        Idle(1);
        EXPECT_EQ(TakeScenes(), std::vector<int>{c.scene});
        Press();
        Idle(5);
        EXPECT_TRUE(TakeScenes().empty());
        if (c.scene == SCENE_ARCADE_RACE) {
            EXPECT_EQ(g_ArcadeResult, ARCADE_RUNNING);
            EXPECT_EQ(racers[0].GetCharacter(), 4) << "the stage-3 race is set up all the same";
            EXPECT_EQ(scene.GetCourse(), 2);
        }
    }
    // A stage past the endings has no table to read: nothing is loaded, on to the title.
    boxes.clear();
    // A clear at stage 7 steps on to 8, for which there is no stage data. No message box appears,
    // in contrast to the missing pack above, because no pack is opened.
    EXPECT_EQ(Enter(7, ARCADE_CLEARED), 0);
    EXPECT_EQ(g_ArcadeStage, 8);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Draws().empty());
    Idle(1);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_TITLE});
}

TEST_F(ArcadeStorySceneTest, APackMissingAPictureLoadsNothingAndPutsTheFolderBack)
{
    // The ending's pack without its last picture.
    qtest::TempDir dir;
    ASSERT_TRUE(CreateDirectoryA(dir.file("Arcade").c_str(), nullptr));
    CqenPackFile sample;
    ASSERT_TRUE(sample.OpenKeyed((std::string(QUORVANE_SAMPLE_DATA) + "/Arcade/Data.gpk").c_str(),
                                 Crc32String(kArcadePackTag), kGameKeyByte));
    std::vector<std::string> names;
    // The eleven pages of stage 6, then the pictures an ending shares. kArcadeLastPicture is left
    // out on purpose; it is the one the scene must miss.
    for (int p = 0; p < 11; ++p)
        names.push_back(ArcadePageName(6, static_cast<std::uint32_t>(p)));
    for (const char* n : {"arcade_end_hukidasi.dds", kArcadeWipeEdgePicture, kArcadeRollAtlas, "arcade_end_final_01.dds"})
        names.emplace_back(n);
    std::vector<qen::PackSource> sources;
    // Each picture is copied byte for byte from the sample pack into a file, because the pack
    // writer takes its input from paths.
    for (const std::string& n : names) {
        const PackEntryData bytes = sample.ReadEntryData(n.c_str());
        ASSERT_TRUE(bytes) << n;
        dir.write(n, std::string(static_cast<const char*>(static_cast<const void*>(bytes.bytes)), bytes.size));
    }
    for (const std::string& n : names)
        sources.push_back({n.c_str(), nullptr});
    // The sources keep raw pointers into `names` and `paths`. Both lists are therefore complete
    // before a pointer to their strings is taken; adding to them later could move the strings and
    // leave the pointers dangling.
    std::vector<std::string> paths;
    for (const std::string& n : names)
        paths.push_back(dir.file(n));
    for (std::size_t i = 0; i < names.size(); ++i)
        sources[i].path = paths[i].c_str();
    qen::PackWriteOptions options;
    // The pack is written with the tag the scene opens it with, so the load gets past opening and
    // fails on the missing picture instead.
    options.keyed = true;
    options.tag = Crc32String(kArcadePackTag);
    std::string error;
    ASSERT_TRUE(qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), options,
                               dir.file("Arcade/Data.gpk").c_str(), &error))
        << error;
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));

    const std::string before = CurrentFolder();
    EXPECT_EQ(Enter(4, ARCADE_CLEARED), 0);
    EXPECT_EQ(CurrentFolder(), before);
    // The pictures that did load must be dropped again: a half-filled list would leave pages
    // without their closing pictures.
    EXPECT_EQ(scene.GetPictureCount(), 0u);
    EXPECT_FALSE(scene.IsLoaded());
    ASSERT_EQ(boxes.size(), 1u);
    // The message has to name the missing picture, so the cause can be found from the box alone.
    EXPECT_NE(boxes[0].text.find(kArcadeLastPicture), std::string::npos);
    EXPECT_EQ(scene.Draw(), 1);
    Idle(1);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_TITLE});

    // The sample pack then loads whole: nothing of the failure stays behind.
    ASSERT_TRUE(SetCurrentDirectoryA(QUORVANE_SAMPLE_DATA));
    // Uses the same scene object again, so anything left over from the failed load would show
    // here.
    EXPECT_EQ(Enter(6, ARCADE_RUNNING), 1);
    EXPECT_TRUE(scene.IsLoaded());
}

} // namespace
