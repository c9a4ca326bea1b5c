// The whole game booted through its own start-up on the offscreen GL driver
// and the sound sink, run one 16 ms frame at a time with the sink pulled for
// each frame's time, so that a test reads back what a player would see and
// hear: the real frame and the real mix.
#pragma once

#include "../PlayedGame.h"

#include "engine/graphics/GraphicsDevice.h"
#include "game/base/BaseTesting.h"
#include "game/base/GameGlobals.h"
#include "game/support/GameStateGuard.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dinput/KeyCodes.h"

#include <cstdint>
#include <vector>

namespace seentest {

class SeenGame : public boottest::PlayedGame {
protected:
    void SetUp() override
    {
        PlayedGame::SetUp();
        qplat::SetD3D9Headless(false);
        // The offscreen window never has the focus; a player's is in front.
        SetWindowInFrontForTesting(true);
    }
    void TearDown() override
    {
        PlayedGame::TearDown();
        ClearWindowInFrontForTesting();
    }
    // One frame of the entry's loop at 16 ms, and 16 ms of the mix. False once
    // the game quit.
    bool Frame() override
    {
        if (!PlayedGame::Frame())
            return false;
        m_mixClock += 16 * 44100;
        const auto frames = static_cast<std::size_t>(m_mixClock / 1000);
        m_mixClock %= 1000;
        std::vector<std::int16_t> mix(2 * frames);
        const std::size_t got = qplat::PullSoundSink(mix.data(), frames);
        mix.resize(2 * got);
        if (m_recording)
            m_mix.insert(m_mix.end(), mix.begin(), mix.end());
        if (m_onFrame)
            m_onFrame();
        return true;
    }
    void Boot()
    {
        Start();
        director = g_GameApp->GetDirector();
        ASSERT_TRUE(RunUntil([&] { return Scene() == SCENE_TITLE && !director->GetSkipFlag(); }, 120.0));
        ASSERT_TRUE(qplat::D3D9HasGl(Device()));
    }
    // Local versus from the four-player select: player 1 ready, start.
    void EnterVersusSetup()
    {
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        director->ChangeScene(SCENE_CHAR_SELECT_FOUR);
        ASSERT_TRUE(At(SCENE_CHAR_SELECT_FOUR));
        Press(DIK_Z); // ready
        Press(DIK_Z); // start
        ASSERT_TRUE(At(SCENE_VERSUS_SETUP));
    }
    IDirect3DDevice9* Device() const { return g_GameApp->GetGraphicsDevice()->GetD3DDevice(); }
    // The last frame put on the window.
    std::vector<D3DCOLOR> Shot(UINT& width, UINT& height) const
    {
        std::vector<D3DCOLOR> pixels;
        EXPECT_TRUE(qplat::D3D9ReadBackBuffer(Device(), pixels, width, height));
        return pixels;
    }

    gametest::GameStateGuard state;
    std::function<void()> m_onFrame;
    bool m_recording = false;
    std::vector<std::int16_t> m_mix;
    std::uint64_t m_mixClock = 0;
};

} // namespace seentest
