// The versus setup screen of the booted game on the offscreen GL driver:
// its preview race drawn, captured into the preview target and shown in the
// window, under the setup's own pictures. The last argument is the settings'
// screen-size index: 0 640x480, 2 1024x768, 3 1280x960.
//
// BM_VersusSetupFrame/6/0/s  one frame (update, draw, present, and the wait
//                             for the GPU's work), after a second of
//                             warm-up; 300 frames of one boot
// BM_VersusSetupFrame/8/0/s  the same of the local race that the setup
//                             starts, for comparison: the setup draws that
//                             race too
// BM_VersusSetupFrame/6/1/3  300 passes of the entry's paced loop (16 ms
//                             frames, frame skips) on the setup; "fps" counts
//                             the frames put on the window each second
// "all_cpu_ms": the CPU time of every thread of the process (the software
// rasteriser's too) per frame.
#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/base/BaseTesting.h"
#include "game/base/GameGlobals.h"
#include "game/save/SaveData.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool Frame(std::vector<std::int16_t>& mix)
{
    if (!DispatchWaitingMessages())
        return false;
    SetFrameTime(16);
    g_GameApp->Update();
    // Every frame drawn: the skip rule would leave out the slow ones.
    g_FrameAccumMs = 0;
    g_SkippedDraws = 0;
    g_GameApp->Draw();
    qplat::PullSoundSink(mix.data(), mix.size() / 2);
    return true;
}

// One idle pass of the entry's loop, paced like it (the frame timer's wait
// after a drawn frame, none after a skipped one).
void PacedFrame(std::vector<std::int16_t>& mix, CGameLoop& loop)
{
    loop.Pass();
    qplat::PullSoundSink(mix.data(), mix.size() / 2);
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
        CSaveData save;
        save.ReadConfig();
        save.GetConfig()->screenSize = static_cast<std::int8_t>(state.range(2));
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
    int wantWidth = 0;
    int wantHeight = 0;
    ScreenSizeOfIndex(static_cast<int>(state.range(2)), &wantWidth, &wantHeight);
    UINT width = 0;
    if (device != nullptr) {
        std::vector<D3DCOLOR> pixels;
        UINT height = 0;
        qplat::D3D9ReadBackBuffer(device, pixels, width, height);
        state.counters["height"] = static_cast<double>(height);
    }
    state.counters["width"] = static_cast<double>(width);
    if (!ok || device == nullptr || width != static_cast<UINT>(wantWidth)) {
        state.SkipWithError("the game did not reach the title in a window of the asked size on GL");
    } else {
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        director->ChangeScene(SCENE_VERSUS_SETUP);
        if (state.range(0) == SCENE_LOCAL_RACE)
            director->ChangeScene(SCENE_LOCAL_RACE);
        for (int i = 0; i < 60; ++i)
            Frame(mix);
        const bool paced = state.range(1) != 0;
        CGameLoop loop;
        const std::uint64_t presents = qplat::D3D9GetStats(device).presents;
        const double cpu0 = ProcessCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        for (auto _ : state) {
            if (paced) {
                PacedFrame(mix, loop);
                continue;
            }
            Frame(mix);
            benchmark::DoNotOptimize(qplat::D3D9ReadPixel(device, 0, 0));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["fps"] = static_cast<double>(qplat::D3D9GetStats(device).presents - presents) / seconds;
        // The work of every thread (the software rasteriser's too) per
        // frame: less bent by other programs on the machine than the time.
        state.counters["all_cpu_ms"] = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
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
BENCHMARK(BM_VersusSetupFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->Args({SCENE_VERSUS_SETUP, 0, 0})
    ->Args({SCENE_VERSUS_SETUP, 0, 2})
    ->Args({SCENE_VERSUS_SETUP, 0, 3})
    ->Args({SCENE_LOCAL_RACE, 0, 0})
    ->Args({SCENE_LOCAL_RACE, 0, 2})
    ->Args({SCENE_LOCAL_RACE, 0, 3})
    ->Args({SCENE_VERSUS_SETUP, 1, 3});

} // namespace

BENCHMARK_MAIN();
