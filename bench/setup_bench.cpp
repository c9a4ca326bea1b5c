// The versus setup screen of the booted game on the offscreen GL driver at
// 1280x960: its preview race drawn, captured into the preview target and
// shown in the window, under the setup's own pictures.
//
// BM_VersusSetupFrame/6  one frame (update, draw, present, and the wait for
//                         the GPU's work), after a second of warm-up; 300
//                         frames of one boot
// BM_VersusSetupFrame/8  the same of the local race that the setup starts,
//                         for comparison: the setup draws that race too
#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "game/app/AppTesting.h"
#include "game/app/GameApp.h"
#include "game/app/GameGlobals.h"
#include "game/app/SceneDirector.h"
#include "game/save/SaveData.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool Frame(std::vector<std::int16_t>& mix)
{
    if (!DispatchWaitingMessages())
        return false;
    SetFrameTime(16);
    g_GameApp->Update();
    g_GameApp->Draw();
    qplat::PullSoundSink(mix.data(), mix.size() / 2);
    return true;
}

void BM_VersusSetupFrame(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    const std::string home = (fs::temp_directory_path() / "quorvane-setup-bench").string();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    qplat::SetD3D9Headless(false);
    qplat::SetSoundOutput(qplat::SoundOutput::Sink);
    qplat::SetMessageBoxSink([](const qplat::MessageBoxRecord&) { return IDOK; });
    SetWindowInFrontForTesting(true);
    {
        // The largest window of the settings.
        CSaveData save;
        save.ReadConfig();
        save.GetConfig()->screenSize = 3;
        save.WriteConfig();
    }
    std::vector<std::int16_t> mix(2 * 706);
    g_GameApp = new CGameApp();
    CSceneDirector* director = nullptr;
    bool ok = g_GameApp->Init(GetModuleHandleA(nullptr), GameWindowProc) == 1;
    if (ok) {
        director = g_GameApp->GetDirector();
        while (ok && !(director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag()))
            ok = Frame(mix) && !director->HasLoadingFailed();
    }
    IDirect3DDevice9* device = ok ? g_GameApp->GetGraphicsDevice()->GetD3DDevice() : nullptr;
    UINT width = 0;
    if (device != nullptr) {
        std::vector<D3DCOLOR> pixels;
        UINT height = 0;
        qplat::D3D9ReadBackBuffer(device, pixels, width, height);
        state.counters["height"] = static_cast<double>(height);
    }
    state.counters["width"] = static_cast<double>(width);
    if (!ok || device == nullptr || width != 1280) {
        state.SkipWithError("the game did not reach the title in a 1280x960 window on GL");
    } else {
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        director->ChangeScene(SCENE_VERSUS_SETUP);
        if (state.range(0) == SCENE_LOCAL_RACE)
            director->ChangeScene(SCENE_LOCAL_RACE);
        for (int i = 0; i < 60; ++i)
            Frame(mix);
        for (auto _ : state) {
            Frame(mix);
            benchmark::DoNotOptimize(qplat::D3D9ReadPixel(device, 0, 0));
        }
        if (director->GetSceneIndex() != state.range(0))
            state.SkipWithError("the scene was left");
    }
    delete g_GameApp;
    g_GameApp = nullptr;
    // The window's destruction posts one more quit; the next boot must not
    // find it.
    DispatchWaitingMessages();
    ClearWindowInFrontForTesting();
    qplat::ClearMessageBoxSink();
    std::error_code ec;
    fs::remove_all(home, ec);
}
// One boot: a fixed count of frames, so the game starts once.
BENCHMARK(BM_VersusSetupFrame)->Unit(benchmark::kMillisecond)->Iterations(300)->Arg(SCENE_VERSUS_SETUP)->Arg(SCENE_LOCAL_RACE);

} // namespace

BENCHMARK_MAIN();
