// The whole game booted in the test process on a headless device with the
// sound sink and the sample data set: it reaches the title, and a close of
// the window ends it cleanly, after loading and while the loading thread
// is still at work, with every thread it started gone and the saves written.
#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "game/app/GameApp.h"
#include "game/app/GameGlobals.h"
#include "game/app/MenuButtons.h"
#include "game/app/PlaceholderScene.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/race/CourseController.h"
#include "game/scenes/PauseMenu.h"
#include "engine/input/InputManager.h"
#include "game/save/SaveData.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Window.h"
#include "support/TempDir.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class GameBoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg != nullptr)
            m_oldXdg = xdg;
        setenv("XDG_DATA_HOME", m_home.path().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        qplat::SetD3D9Headless(true);
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        qplat::SetMessageBoxSink([this](const qplat::MessageBoxRecord& r) {
            m_boxes.push_back(r.text);
            return IDOK;
        });
        m_threadsBefore = qentest::ThreadCount();
    }
    void TearDown() override
    {
        End();
        qplat::ClearMessageBoxSink();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        qplat::SetD3D9Headless(false);
        if (m_oldXdg.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", m_oldXdg.c_str(), 1);
    }
    // The entry's loop, frame by frame and paced like it, until `done` or the
    // quit message (or the time limit). False when the loop ended without
    // `done`.
    template <typename Done>
    bool RunUntil(Done done, double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (!DispatchWaitingMessages()) {
                m_quit = true;
                return done();
            }
            if (m_lastDraw != 0)
                FrameTimerWait();
            else
                FrameTimerTick();
            g_GameApp->Update();
            m_lastDraw = g_GameApp->Draw();
            if (done())
                return true;
        }
        return false;
    }
    void Start()
    {
        g_GameApp = new CGameApp();
        ASSERT_EQ(g_GameApp->Init(GetModuleHandleA(nullptr), GameWindowProc), 1);
        ASSERT_NE(g_GameApp->GetDirector(), nullptr);
    }
    static PadState* GetPadStateOfApp(int pad) { return g_GameApp->GetInputManager()->GetPadState(pad); }
    void Close() { PostMessageA(g_GameApp->GetAppWindow()->GetWindow(), WM_CLOSE, 0, 0); }
    void End()
    {
        delete g_GameApp;
        g_GameApp = nullptr;
        // The window's destruction posts one more quit, as on Windows; the
        // next game of this process must not find it.
        DispatchWaitingMessages();
    }
    std::string SaveFile(const char* name) const
    {
        return m_home.path() + "/" + kSaveMakerFolder + "/" + kSaveProductFolder + "/" + name;
    }

    qtest::TempDir m_home;
    std::string m_oldXdg;
    std::vector<std::string> m_boxes;
    int m_threadsBefore = 0;
    bool m_quit = false;
    int m_lastDraw = 1;
};

TEST_F(GameBoot, ReachesTheTitleAndAWindowCloseEndsItCleanly)
{
    Start();
    CSceneDirector* director = g_GameApp->GetDirector();
    EXPECT_EQ(director->GetSceneIndex(), SCENE_BOOT);
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag(); }, 120.0))
        << "the title within two minutes";
    EXPECT_TRUE(director->IsLoadingDone());
    EXPECT_FALSE(director->HasLoadingFailed());
    EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes.front());
    // A few frames of the title, then the window's close.
    int frames = 0;
    RunUntil([&] { return ++frames == 30; }, 10.0);
    Close();
    EXPECT_TRUE(RunUntil([] { return false; }, 10.0) || m_quit) << "the close posts the quit";
    EXPECT_TRUE(m_quit);
    End();
    EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore)) << "every thread it started is gone";
    EXPECT_TRUE(fs::exists(SaveFile("Config.dat")));
    EXPECT_TRUE(fs::exists(SaveFile("Record.dat")));
}

TEST_F(GameBoot, TheTitlesConfirmStartsALocalRaceThatRunsToItsCourse)
{
    Start();
    CSceneDirector* director = g_GameApp->GetDirector();
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag(); }, 120.0));
    CPlaceholderScene* title = director->GetSceneSet()->GetPlaceholder(SCENE_TITLE);
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->StartLocalRace());
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_LOCAL_RACE; }, 10.0));
    ASSERT_NE(director->GetCourse(), nullptr);
    // The countdown, then the race: the course scrolls on.
    ASSERT_TRUE(RunUntil([] { return GetRacePhase() == RACE_PHASE_RACING; }, 30.0));
    const float start = director->GetCourse()->GetTravelled();
    int frames = 0;
    ASSERT_TRUE(RunUntil([&] { return ++frames == 120; }, 30.0));
    EXPECT_GT(director->GetCourse()->GetTravelled(), start);
    EXPECT_EQ(director->GetRacers()[0].GetControlState(), RACER_HUMAN);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(director->GetRacers()[i].GetControlState(), RACER_COMPUTER);
    EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes.front());
    Close();
    RunUntil([] { return false; }, 10.0);
    EXPECT_TRUE(m_quit);
    End();
    EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore));
}

TEST_F(GameBoot, ThePauseMenuHoldsTheLocalRaceUntilItClosesAndItsTitleChoiceLeavesIt)
{
    Start();
    CSceneDirector* director = g_GameApp->GetDirector();
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag(); }, 120.0));
    ASSERT_TRUE(director->GetSceneSet()->GetPlaceholder(SCENE_TITLE)->StartLocalRace());
    ASSERT_TRUE(RunUntil([] { return GetRacePhase() == RACE_PHASE_RACING; }, 30.0));
    CPauseMenu* menu = director->GetSceneSet()->GetPauseMenu();
    EXPECT_EQ(menu->GetSceneId(), SCENE_LOCAL_RACE);
    ASSERT_EQ(menu->Open(0), 1);
    const float held = director->GetCourse()->GetTravelled();
    const Vec3 racer = director->GetRacers()[1].GetPosition();
    int frames = 0;
    ASSERT_TRUE(RunUntil([&] { return ++frames == 60; }, 30.0));
    EXPECT_EQ(director->GetCourse()->GetTravelled(), held);
    EXPECT_EQ(director->GetRacers()[1].GetPosition().x, racer.x);
    EXPECT_TRUE(menu->IsOpen());

    ASSERT_EQ(menu->Close(0), 1);
    frames = 0;
    ASSERT_TRUE(RunUntil([&] { return ++frames == 30; }, 30.0));
    EXPECT_GT(director->GetCourse()->GetTravelled(), held);

    // Title, then yes: the race is left through the event queue.
    menu->Open(0);
    for (int i = 0; i < 6 && menu->GetHighlighted() != PAUSE_ITEM_TITLE; ++i) {
        GetPadStateOfApp(0)->pressed[kButtonDown] = 1;
        menu->Update(g_GameApp->GetInputManager());
        GetPadStateOfApp(0)->pressed[kButtonDown] = 0;
    }
    ASSERT_EQ(menu->GetHighlighted(), PAUSE_ITEM_TITLE);
    for (int press = 0; press < 2; ++press) {
        GetPadStateOfApp(0)->pressed[kButtonConfirm] = 1;
        menu->Update(g_GameApp->GetInputManager());
        GetPadStateOfApp(0)->pressed[kButtonConfirm] = 0;
    }
    EXPECT_FALSE(menu->IsOpen());
    ASSERT_TRUE(RunUntil([&] { return director->GetSceneIndex() == SCENE_TITLE; }, 10.0));
    Close();
    RunUntil([] { return false; }, 10.0);
    End();
    EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore));
}

TEST_F(GameBoot, AWindowCloseWhileLoadingWaitsForTheLoaderAndEndsCleanly)
{
    Start();
    CSceneDirector* director = g_GameApp->GetDirector();
    const bool stillLoading = !director->IsLoadingDone();
    Close();
    RunUntil([] { return false; }, 60.0);
    EXPECT_TRUE(m_quit);
    End();
    EXPECT_TRUE(stillLoading) << "the close came while the loading thread was at work";
    EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore));
    EXPECT_TRUE(fs::exists(SaveFile("Config.dat")));
    EXPECT_TRUE(m_boxes.empty());
}

} // namespace
