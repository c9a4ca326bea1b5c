// The title: the logo's timeline, the opening film (the sample film, ended
// by a button or by its end, and the film-less road when it is off or does
// not open), the menu's cursor rules and what each item starts.
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsFixture.h"
#include "engine/input/InputManager.h"
#include "game/app/GameApp.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/race/Racer.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/TitleScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "platform/win32/Com.h"
#include "platform/win32/File.h"
#include "platform/win32/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives one CTitleScene by hand, one Update per frame, with the real device, a fake input and a
// private event queue. Enter loads and initialises the scene, LogoFrames runs it on to the menu,
// and Press gives it one frame with a button down. Results are read from the scene's getters, from
// the scene changes in the queue and, for quitting, from the thread's message queue. The config
// must be set before Enter.
class TitleSceneTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        headless = true;
        // COM stays up for the whole test. TearDown ends it last, after the scene has let go of
        // its film.
        CoInitialize(nullptr);
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        MakeDefaultConfig(*save.GetConfig());
        SetSaveData(&save);
        // The list holds bare pointers and `sprites` owns the pictures, so both must outlive the
        // scene's use of them.
        for (int i = 0; i < 2; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        g_EventQueue = &queue;
        // The working directory belongs to the whole process. It is kept before the change below
        // so that TearDown can put it back.
        char here[1024] = {};
        ASSERT_NE(GetCurrentDirectoryA(sizeof here, here), 0u);
        caller = here;
        // The film is looked for where the game looks, in the data folder.
        ASSERT_TRUE(SetCurrentDirectoryA(QUORVANE_SAMPLE_DATA));
        altAssets = g_AltAssets;
    }
    void TearDown() override
    {
        // The scene goes first, while the device, the queue and COM it may still use are there.
        scene.Release();
        g_AltAssets = altAssets;
        g_EventQueue = nullptr;
        SetCurrentDirectoryA(caller.c_str());
        MSG msg{};
        // Window messages belong to the thread, not to the test. A WM_QUIT left here would be met
        // by the next test.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        GraphicsTest::TearDown();
        CoUninitialize();
    }
    void Enter()
    {
        // Load's result is not looked at here. The test of a film that does not open calls Load
        // itself to check its 0.
        scene.Load(nullptr, &images, nullptr, nullptr);
        scene.Init(racers);
    }
    // Frames of the logo until the menu (at most `limit`).
    int LogoFrames(int limit = 1000)
    {
        // Counting from 1 makes the result the number of updates made. -1 means the logo was still
        // up after `limit`, which callers catch with ASSERT_GT(..., 0).
        for (int f = 1; f <= limit; ++f) {
            scene.Update(&input);
            if (!scene.InLogoPhase())
                return f;
        }
        return -1;
    }
    void Press(int button)
    {
        // The button is down for exactly one update, so a press never carries over into the next
        // frame.
        input.Press(button);
        scene.Update(&input);
        input.Clear();
    }
    std::vector<int> TakeScenes() { return gametest::TakeSceneChanges(queue); }

    // Declared first, so it is destroyed last, after every other member of the fixture.
    gametest::GameStateGuard guard;
    CSaveData save;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CEventQueue queue;
    gametest::MenuInput input;
    CRacer racers[4];
    CTitleScene scene;
    std::string caller;
    int altAssets = 0;
};

TEST_F(TitleSceneTest, TheLogoFadesInHoldsAndFadesOutOnTheFirstEntryOnly)
{
    save.GetConfig()->movieOff = 1;
    Enter();
    EXPECT_TRUE(scene.InLogoPhase());
    int in = 0;
    // The bound of 100 makes a fade that never ends fail the check below instead of hanging.
    while (scene.GetLogoAlpha() < 1.0f && in < 100) {
        scene.Update(&input);
        ++in;
    }
    // Fifty steps of 0.02 in floats: the fiftieth or the fifty-first.
    EXPECT_NEAR(in, 50, 1);
    int hold = 0;
    while (scene.GetLogoHold() < CTitleScene::kLogoHoldTime && hold < 300) {
        scene.Update(&input);
        ++hold;
    }
    EXPECT_NEAR(hold, 150, 1);
    // What is left is the fade out alone, so the whole logo takes about 50 + 150 + 50 = 250
    // updates.
    EXPECT_NEAR(LogoFrames(), 50, 1);
    EXPECT_FALSE(scene.IsMoviePlaying()) << "the film is off: straight to the menu";
    EXPECT_EQ(scene.Draw(), 1);

    // Any later entry starts in the menu.
    scene.Release();
    Enter();
    EXPECT_FALSE(scene.InLogoPhase());
    EXPECT_EQ(scene.GetPulse(), 0.0f);
}

TEST_F(TitleSceneTest, TheFilmPlaysAfterTheLogoAndAButtonButNotADirectionEndsIt)
{
    Enter();
    ASSERT_TRUE(scene.HasMovie()) << "the sample film opens";
    ASSERT_GT(LogoFrames(), 0);
    ASSERT_TRUE(scene.IsMoviePlaying());
    Press(kButtonDown);
    EXPECT_TRUE(scene.IsMoviePlaying()) << "directions do not count";
    EXPECT_EQ(scene.Draw(), 1);
    // This one update both ends the film and carries the confirm key. If the menu also read it,
    // the item under the cursor would start.
    Press(kButtonConfirm);
    EXPECT_FALSE(scene.IsMoviePlaying());
    EXPECT_TRUE(TakeScenes().empty()) << "the key that ends the film chooses nothing";
}

TEST_F(TitleSceneTest, TheFilmEndsByItselfAtItsStopTime)
{
    Enter();
    ASSERT_GT(LogoFrames(), 0);
    ASSERT_TRUE(scene.IsMoviePlaying());
    // The wait goes by the clock, not by a frame count. The limit only stops a stuck film from
    // hanging the run, and the check after the loop tells the two ways out apart.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (scene.IsMoviePlaying() && std::chrono::steady_clock::now() < end) {
        scene.Update(&input);
        scene.Draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(scene.IsMoviePlaying()) << "the three-second sample film ends";
}

TEST_F(TitleSceneTest, AFilmThatDoesNotOpenTakesTheFilmlessRoad)
{
    ASSERT_TRUE(SetCurrentDirectoryA(caller.c_str())); // no Movie folder here
    // A 0 from Load is not fatal: Init follows as usual and the scene still runs its logo and
    // menu.
    EXPECT_EQ(scene.Load(nullptr, &images, nullptr, nullptr), 0);
    scene.Init(racers);
    EXPECT_FALSE(scene.HasMovie());
    ASSERT_GT(LogoFrames(), 0);
    EXPECT_FALSE(scene.IsMoviePlaying());
    EXPECT_EQ(scene.Draw(), 1);
    scene.Update(&input);
    EXPECT_GT(scene.GetPulse(), 0.0f) << "the menu runs";
}

TEST_F(TitleSceneTest, TheCursorWrapsAndSkipsTheOnlineItemWithTheOtherAssets)
{
    save.GetConfig()->movieOff = 1;
    Enter();
    LogoFrames();
    // One step up from the entry position reaches the last item, and one step down from there the
    // first, so both ends wrap.
    Press(kButtonUp);
    EXPECT_EQ(scene.GetCursor(), TITLE_QUIT);
    Press(kButtonDownAlt);
    EXPECT_EQ(scene.GetCursor(), TITLE_ARCADE);

    // Set while the menu is already open, so the rule has to be looked up at the key press and not
    // at Load.
    g_AltAssets = 1;
    Press(kButtonDown);
    EXPECT_EQ(scene.GetCursor(), TITLE_LOCAL_VERSUS);
    Press(kButtonDown);
    EXPECT_EQ(scene.GetCursor(), TITLE_CHALLENGE);
    Press(kButtonUpAlt);
    EXPECT_EQ(scene.GetCursor(), TITLE_LOCAL_VERSUS);
}

TEST_F(TitleSceneTest, EachItemSetsItsModeAndChangesToItsScene)
{
    struct Case {
        std::uint32_t item;
        int mode; // -1: left as it was
        int scene;
    };
    const Case cases[] = {
        {TITLE_ARCADE, GAME_MODE_ARCADE, SCENE_ARCADE_STORY},
        {TITLE_LOCAL_VERSUS, GAME_MODE_LOCAL_VERSUS, SCENE_CHAR_SELECT_FOUR},
        {TITLE_ONLINE, GAME_MODE_ONLINE, SCENE_ROOM},
        {TITLE_CHALLENGE, GAME_MODE_CHALLENGE, SCENE_CHAR_SELECT_CHALLENGE},
        {TITLE_RECORDS, -1, SCENE_RECORDS},
        {TITLE_OPTIONS, -1, SCENE_OPTIONS},
    };
    save.GetConfig()->movieOff = 1;
    Enter();
    LogoFrames();
    for (const Case& c : cases) {
        SCOPED_TRACE("item " + std::to_string(c.item));
        // Choosing an item releases the title, so each case enters anew. The logo was used up by
        // the first entry, so the menu is there at once.
        scene.Release();
        Enter();
        while (scene.GetCursor() != c.item)
            Press(kButtonDown);
        // 99 is none of the modes in the table, so finding it afterwards proves that the item left
        // the mode alone. The stage of 3 likewise makes the reset to 0 visible.
        SetGameMode(99);
        g_ArcadeStage = 3;
        Press(kButtonConfirm);
        EXPECT_EQ(GetGameMode(), c.mode < 0 ? 99 : c.mode);
        EXPECT_EQ(TakeScenes(), std::vector<int>{c.scene});
        EXPECT_EQ(scene.GetAtlas(), nullptr) << "leaving releases the title";
        if (c.item == TITLE_ARCADE) {
            EXPECT_EQ(GetArcadeStage(), 0) << "a new arcade run";
        }
    }

    scene.Release();
    Enter();
    while (scene.GetCursor() != TITLE_QUIT)
        Press(kButtonDown);
    Press(kButtonConfirm);
    MSG msg{};
    bool quit = false;
    // The queue is read until it is empty, since WM_QUIT comes only after the other posted
    // messages.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        quit = quit || msg.message == WM_QUIT;
    EXPECT_TRUE(quit);
    EXPECT_TRUE(TakeScenes().empty());
}

TEST_F(TitleSceneTest, TheMenuClocksRunAndDrawingNeedsThePictures)
{
    save.GetConfig()->movieOff = 1;
    Enter();
    LogoFrames();
    for (int f = 0; f < 72; ++f)
        scene.Update(&input);
    // 72 * 5 = 360 wraps to exactly 0. The update that ended the logo must not have moved the
    // clock, or it would stand at 5 degrees.
    EXPECT_EQ(scene.GetPulse(), 0.0f) << "72 frames of 5 degrees come round";
    EXPECT_NEAR(scene.GetScroll(), 72 * 0.08f, 1e-3f);
    // A flyer was due after 50 frames (none without racer models here).
    EXPECT_NEAR(scene.GetFlyerTimer(), 22 * 0.02f, 0.03f);
    // Never loaded, so it has no pictures, and Draw reports 0 instead of drawing.
    CTitleScene bare;
    EXPECT_EQ(bare.Draw(), 0);
}

} // namespace
