// The whole game booted in the test process on a headless device with the
// sound sink and the sample data set (the data set beside the test program,
// as the game's own folder has it), run frame by frame like the entry's loop.
#pragma once

#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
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
#include <string>
#include <vector>

namespace boottest {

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
    // The entry's own loop pass, paced like it, until `done` or the
    // quit message (or the time limit). False when the loop ended without
    // `done`.
    template <typename Done>
    bool RunUntil(Done done, double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (!m_loop.Pass()) {
                m_quit = true;
                return done();
            }
            if (done())
                return true;
        }
        return false;
    }
    void Start()
    {
        g_GameApp = new CGameApp();
        m_loop = CGameLoop();
        ASSERT_EQ(g_GameApp->Init(GetModuleHandleA(nullptr), GameWindowProc), 1);
        ASSERT_NE(g_GameApp->GetDirector(), nullptr);
    }
    // Started and run to the title with its first frames drawn, within two
    // minutes.
    bool ReachTitle()
    {
        Start();
        CSceneDirector* director = g_GameApp != nullptr ? g_GameApp->GetDirector() : nullptr;
        return director != nullptr &&
               RunUntil([director] { return director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag(); },
                        120.0);
    }
    void Close() { PostMessageA(g_GameApp->GetAppWindow()->GetWindow(), WM_CLOSE, 0, 0); }
    // No message shown, then the window's close ends the game with every
    // thread it started gone.
    void CloseAndEnd()
    {
        EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes.front());
        Close();
        RunUntil([] { return false; }, 10.0);
        EXPECT_TRUE(m_quit);
        End();
        EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore));
    }
    void End()
    {
        delete g_GameApp;
        g_GameApp = nullptr;
        // The window's destruction posts one more quit, as on Windows; the
        // next game of this process must not find it.
        DispatchWaitingMessages();
    }
    // Local versus from the versus setup: entered, player 1's up wraps to the
    // start row and confirm asks for the race.
    static void StartLocalRaceFromSetup(CSceneDirector* director)
    {
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        director->ChangeScene(SCENE_VERSUS_SETUP);
        CVersusSetupScene* setup = director->GetSceneSet()->GetVersusSetupScene();
        PadState pad{};
        pad.pressed[kButtonUp] = 1;
        setup->Update(nullptr, &pad, 0);
        ASSERT_EQ(setup->GetRow(), CVersusSetupScene::ROW_START);
        pad = PadState{};
        pad.pressed[kButtonConfirm] = 1;
        setup->Update(nullptr, &pad, 0);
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
    CGameLoop m_loop;
};

} // namespace boottest
