// The game's boot on the sample data set, headless with the sound sink:
// from the application's creation to the first drawn frame of the title,
// beside reading the same files whole with plain reads (the loading picture
// and scene packs, the sound packs, the six racers' packs and colour sets,
// their voices and the effect list with its packs).
//
// BM_BootToTitle    seconds to the first title frame (the loading thread's
//                   decoding included), then the teardown outside the time
// BM_PlainReads     the same files read whole into memory
// The ratio is boot / plain reads.
#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/race/RaceTypes.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> BootFiles()
{
    const fs::path data = QUORVANE_SAMPLE_DATA;
    std::vector<fs::path> files;
    auto all = [&](const fs::path& folder) {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file())
                files.push_back(e.path());
    };
    all(data / "Console");
    all(data / "Sound" / "Bgm");
    all(data / "Sound" / "SE");
    all(data / "Sound" / "Voice" / "Title");
    all(data / "Effect");
    for (int c = 0; c < kCharacterCount; ++c) {
        all(data / "Character" / "Player" / kCharacterFolders[c]);
        all(data / "Sound" / "Voice" / kCharacterFolders[c]);
    }
    return files;
}

void BM_BootToTitle(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::string home = (fs::temp_directory_path() / "quorvane-boot-bench").string();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    qplat::SetD3D9Headless(true);
    qplat::SetSoundOutput(qplat::SoundOutput::Sink);
    qplat::SetMessageBoxSink([](const qplat::MessageBoxRecord&) { return IDOK; });
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        g_GameApp = new CGameApp();
        bool reached = g_GameApp->Init(GetModuleHandleA(nullptr), GameWindowProc) == 1;
        CSceneDirector* director = g_GameApp->GetDirector();
        while (reached && DispatchWaitingMessages()) {
            FrameTimerTick();
            g_GameApp->Update();
            g_GameApp->Draw();
            if (director->GetSceneIndex() == SCENE_TITLE && !director->GetSkipFlag())
                break;
            if (director->HasLoadingFailed())
                reached = false;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        state.PauseTiming();
        delete g_GameApp;
        g_GameApp = nullptr;
        state.ResumeTiming();
        if (!reached) {
            state.SkipWithError("the boot did not reach the title");
            break;
        }
    }
    qplat::ClearMessageBoxSink();
    std::error_code ec;
    fs::remove_all(home, ec);
}
BENCHMARK(BM_BootToTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainReads(benchmark::State& state)
{
    const std::vector<fs::path> files = BootFiles();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        for (const fs::path& f : files) {
            std::ifstream in(f, std::ios::binary | std::ios::ate);
            std::string all(static_cast<std::size_t>(in.tellg()), '\0');
            in.seekg(0);
            in.read(all.data(), static_cast<std::streamsize>(all.size()));
            bytes += all.size();
            benchmark::DoNotOptimize(all.data());
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
