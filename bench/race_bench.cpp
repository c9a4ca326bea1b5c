// A whole local versus race through the booted game on the offscreen GL
// driver, as a person starts it: the title, four racers (three of them the
// computer's), the stage chosen on the setup screen, then 3,600 race frames
// (a minute) on the harness's fixed 16 ms frames.
//
// BM_WholeRace/stage:0  the forest; /stage:5 the night forest
// BM_DrivenRace         the forest with the player in slot 0 flying it
//                       (the flap key tapped as a person keeps a racer up)
// BM_ArcadeStage1       the arcade from the title: the first story read
//                       through with confirm, then its race, flown so
// BM_BootToTitleOnGl    the boot to the title's menu alone
// BM_MenuReturn         the four-player select entered from the title and
//                       again from a race through the pause menu
//
// Counters: the median and the worst race frame (ms of the loop pass), their
// ratio, the race frame that was worst, the frames over 2.5 times the median,
// the same of the main thread's processor time of the pass (what a loaded
// machine's other work leaves out),
// the shader programs built during the race, the functions the GL driver
// compiled during it and the frames it did so in (llvmpipe compiles at the
// first draw of a new state combination, not at a program's link), the frames that uploaded texels
// and their bytes (RACE_BENCH_LIST_UPLOADS=1 lists them, the frames that took
// over 15 ms of the main thread, and the race's start
// and end on the monotonic clock, the one `perf record -k CLOCK_MONOTONIC`
// stamps its samples with), and the process's peak resident
// size (MB) at the end of the race: run one stage a process
// (--benchmark_filter) for a peak of that race alone. The harness keeps
// no more than a frame of the mix here, so the peak is the game's own.
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/TitleScene.h"
#include "game/scenes/VersusSetupScene.h"
#include "platform/dinput/KeyCodes.h"
#include "support/PlayHarness.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRaceFrames = 3600;
// A frame that takes this much of the main thread is listed (with the
// uploads): a driver's compile took 30-50 ms.
constexpr double kListedCpuMs = 15.0;

bool IntoLocalRace(playtest::CPlayHarness& game, int stage, std::string* why)
{
    if (!game.Choose(TITLE_LOCAL_VERSUS) || !game.At(SCENE_CHAR_SELECT_FOUR, 2000)) {
        *why = "no character select";
        return false;
    }
    game.Press(DIK_Z); // ready; the other three are the computer's
    game.Press(DIK_Z); // start
    if (!game.At(SCENE_VERSUS_SETUP, 2000)) {
        *why = "no versus setup";
        return false;
    }
    CVersusSetupScene* setup = game.Director()->GetSceneSet()->GetVersusSetupScene();
    const auto toRow = [&](int row) {
        for (int tries = 0; tries < 10 && setup->GetRow() != row; ++tries)
            game.Press(DIK_DOWN);
        return setup->GetRow() == row;
    };
    if (!toRow(CVersusSetupScene::ROW_STAGE)) {
        *why = "no stage row";
        return false;
    }
    for (int tries = 0; tries < 12 && setup->GetStage() != stage; ++tries) {
        // The stages wrap round: the later ones are nearer leftwards.
        game.Press(stage > CVersusSetupScene::kStages / 2 ? DIK_LEFT : DIK_RIGHT);
        for (int i = 0; i < 90; ++i) // the stage window slides
            game.Frame();
    }
    if (setup->GetStage() != stage) {
        *why = "stage " + std::to_string(stage) + " not chosen (at " + std::to_string(setup->GetStage()) + ")";
        return false;
    }
    if (!toRow(CVersusSetupScene::ROW_START)) {
        *why = "no start row";
        return false;
    }
    game.Press(DIK_Z);
    if (!game.At(SCENE_LOCAL_RACE, 2000)) {
        *why = "no local race";
        return false;
    }
    return true;
}

// The calling thread's processor time: unlike the wall time, a loaded
// machine's other work does not show in it, a compile on this thread does.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double MonotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The resident size now (MB), from the kernel's page counts.
double ResidentMb()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long long pages = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &pages, &resident);
    std::fclose(f);
    return read == 2 ? static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0) : 0;
}

double PeakResidentMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// From the title into the arcade's first race: the story read through.
bool IntoArcadeRace(playtest::CPlayHarness& game, std::string* why)
{
    if (!game.Choose(TITLE_ARCADE)) {
        *why = "no arcade";
        return false;
    }
    for (int presses = 0; presses < 200 && game.Scene() != SCENE_ARCADE_RACE; ++presses) {
        if (game.Scene() == SCENE_ARCADE_STORY)
            game.Press(DIK_Z);
        for (int i = 0; i < 20 && game.Scene() != SCENE_ARCADE_RACE; ++i)
            game.Frame();
    }
    if (game.Scene() != SCENE_ARCADE_RACE) {
        *why = "no arcade race";
        return false;
    }
    return true;
}

enum class Entry { Versus, DrivenVersus, Arcade };

// Boots the game, enters a race as the entry says and measures it.
void MeasureRace(benchmark::State& state, Entry entry, int stage)
{
    const int raceScene = entry == Entry::Arcade ? SCENE_ARCADE_RACE : SCENE_LOCAL_RACE;
    const bool driven = entry != Entry::Versus;
    for (auto _ : state) {
        playtest::CPlayHarness game;
        std::string why;
        playtest::BootOptions options;
        options.keepMix = false;
        // RACE_BENCH_RSS_TRACE=1 lists the frames where the resident size
        // moved by a megabyte or the scene changed, from the boot on: where
        // the peak is reached and what the scene was.
        if (std::getenv("RACE_BENCH_RSS_TRACE") != nullptr) {
            game.Observe([last = 0.0, scene = -1](const playtest::FrameView& v) mutable {
                const double now = ResidentMb();
                if (v.scene == scene && now < last + 1.0 && now > last - 1.0)
                    return;
                std::fprintf(stderr, "frame %d scene %d: %.1f MB resident, peak %.1f MB\n", v.index, v.scene, now,
                             PeakResidentMb());
                last = now;
                scene = v.scene;
            });
        }
        const bool in = game.Boot(options, &why) &&
                        (entry == Entry::Arcade ? IntoArcadeRace(game, &why) : IntoLocalRace(game, stage, &why));
        if (!in) {
            state.SkipWithError(why.c_str());
            game.End();
            return;
        }
        std::vector<double> ms;
        std::vector<double> cpu;
        ms.reserve(kRaceFrames);
        cpu.reserve(kRaceFrames);
        const bool listUploads = std::getenv("RACE_BENCH_LIST_UPLOADS") != nullptr;
        std::uint64_t builds = qplat::D3D9ProgramBuilds();
        const std::uint64_t buildsAtStart = builds;
        int buildingFrames = 0;
        int texelFrames = 0;
        std::uint64_t compiles = 0;
        int compilingFrames = 0;
        std::uint64_t texelBytes = 0;
        game.Observe([&](const playtest::FrameView& v) {
            if (v.scene != raceScene)
                return;
            // The pass alone, as the wall time: the harness's keeping of the
            // whole mix and every frame's view grows its vectors now and then,
            // work the game does not do.
            const double cpuFrame = v.cpuMilliseconds;
            cpu.push_back(cpuFrame);
            if (listUploads && cpuFrame > kListedCpuMs)
                std::fprintf(stderr, "race frame %zu: %.2f ms of main-thread processor time\n", cpu.size() - 1,
                             cpuFrame);
            // A texture first drawn in the race is uploaded in its frame, and
            // its first draw may make the driver build a sampler variant.
            if (v.stats.texelBytes != 0) {
                ++texelFrames;
                texelBytes += v.stats.texelBytes;
                if (listUploads)
                    std::fprintf(stderr, "race frame %zu: %llu texel bytes, %.2f ms\n", ms.size(),
                                 static_cast<unsigned long long>(v.stats.texelBytes), v.milliseconds);
            }
            if (v.driverCompiles != 0) {
                compiles += v.driverCompiles;
                ++compilingFrames;
                if (listUploads)
                    std::fprintf(stderr, "race frame %zu: the driver compiled %llu functions\n", ms.size(),
                                 static_cast<unsigned long long>(v.driverCompiles));
            }
            ms.push_back(v.milliseconds);
            const std::uint64_t now = qplat::D3D9ProgramBuilds();
            if (now != builds)
                ++buildingFrames;
            builds = now;
        });
        const double raceStart = MonotonicSeconds();
        for (int i = 0; i < kRaceFrames && game.Scene() == raceScene; ++i) {
            // A person keeps the racer up with taps of the flap key.
            if (driven)
                game.Hold(DIK_Z, i % 24 < 6);
            game.Frame();
        }
        if (listUploads)
            std::fprintf(stderr, "race from %.6f to %.6f s (monotonic)\n", raceStart, MonotonicSeconds());
        const double peak = PeakResidentMb();
        game.End();
        if (ms.size() < 2) {
            state.SkipWithError("the race drew no frames");
            return;
        }
        const auto medianOf = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double median = medianOf(ms);
        const auto worst = std::max_element(ms.begin(), ms.end());
        const double cpuMedian = medianOf(cpu);
        const auto cpuWorst = std::max_element(cpu.begin(), cpu.end());
        state.counters["median_cpu_ms"] = cpuMedian;
        state.counters["worst_cpu_ms"] = *cpuWorst;
        state.counters["worst_cpu_vs_median"] = cpuMedian > 0 ? *cpuWorst / cpuMedian : 0;
        state.counters["worst_cpu_frame"] = static_cast<double>(cpuWorst - cpu.begin());
        state.counters["race_frames"] = static_cast<double>(ms.size());
        state.counters["median_ms"] = median;
        state.counters["worst_ms"] = *worst;
        state.counters["worst_vs_median"] = median > 0 ? *worst / median : 0;
        state.counters["worst_frame"] = static_cast<double>(worst - ms.begin());
        state.counters["over_2_5x"] = static_cast<double>(
            std::count_if(ms.begin(), ms.end(), [&](double m) { return m > 2.5 * median; }));
        state.counters["program_builds"] = static_cast<double>(builds - buildsAtStart);
        state.counters["building_frames"] = buildingFrames;
        state.counters["driver_compiles"] = static_cast<double>(compiles);
        state.counters["compiling_frames"] = compilingFrames;
        state.counters["texel_upload_frames"] = texelFrames;
        state.counters["race_texel_bytes"] = static_cast<double>(texelBytes);
        state.counters["peak_rss_mb"] = peak;
    }
}

void BM_WholeRace(benchmark::State& state)
{
    MeasureRace(state, Entry::Versus, static_cast<int>(state.range(0)));
}

void BM_DrivenRace(benchmark::State& state)
{
    MeasureRace(state, Entry::DrivenVersus, 0);
}

void BM_ArcadeStage1(benchmark::State& state)
{
    MeasureRace(state, Entry::Arcade, 0);
}
// BM_MenuReturn: the four-player select entered from the title, then again
// from a local race through the pause menu (the menus' pictures were let go
// for the race and come back at the select's load). Counters: the main
// thread's processor ms of the entering frame and the next ten (the load,
// the first draws' uploads) of each entry, and their ratio.
// The processor ms of the first `frames` frames of each visit to `scene`.
std::vector<double> VisitCpuMs(const std::vector<std::pair<int, double>>& frames, int scene, int count)
{
    std::vector<double> visits;
    int inVisit = 0;
    for (const auto& [at, cpu] : frames) {
        if (at != scene) {
            inVisit = 0;
            continue;
        }
        if (inVisit == 0)
            visits.push_back(0);
        if (inVisit++ < count)
            visits.back() += cpu;
    }
    return visits;
}

void BM_MenuReturn(benchmark::State& state)
{
    for (auto _ : state) {
        playtest::CPlayHarness game;
        std::string why;
        playtest::BootOptions options;
        options.keepMix = false;
        std::vector<std::pair<int, double>> frames;
        game.Observe([&](const playtest::FrameView& v) { frames.emplace_back(v.scene, v.cpuMilliseconds); });
        bool back = game.Boot(options, &why) && game.Choose(TITLE_LOCAL_VERSUS) &&
                    game.At(SCENE_CHAR_SELECT_FOUR, 2000);
        for (int i = 0; back && i < 30; ++i)
            game.Frame();
        game.Press(DIK_Z);
        game.Press(DIK_Z);
        back = back && game.At(SCENE_VERSUS_SETUP, 2000);
        game.Press(DIK_UP);
        game.Press(DIK_Z);
        back = back && game.At(SCENE_LOCAL_RACE, 2000);
        for (int i = 0; back && i < 300; ++i)
            game.Frame();
        CPauseMenu* menu = back ? game.Director()->GetSceneSet()->GetPauseMenu() : nullptr;
        if (menu != nullptr) {
            game.Press(DIK_RETURN);
            for (int i = 0; i < 10 && menu->GetHighlighted() != PAUSE_ITEM_CHAR_SELECT; ++i)
                game.Press(DIK_DOWN);
            game.Press(DIK_Z);
            game.Press(DIK_Z);
        }
        back = menu != nullptr && game.At(SCENE_CHAR_SELECT_FOUR, 2000);
        for (int i = 0; back && i < 30; ++i)
            game.Frame();
        game.End();
        // The entering frame (its load) and the next ten (the first draws).
        const std::vector<double> visits = VisitCpuMs(frames, SCENE_CHAR_SELECT_FOUR, 11);
        if (!back || visits.size() < 2) {
            state.SkipWithError(why.empty() ? "no way back to the select" : why.c_str());
            return;
        }
        state.counters["first_entry_cpu_ms"] = visits[0];
        state.counters["return_cpu_ms"] = visits[1];
        state.counters["return_vs_first"] = visits[0] > 0 ? visits[1] / visits[0] : 0;
    }
}
BENCHMARK(BM_MenuReturn)->Iterations(1)->Unit(benchmark::kSecond);

// The boot alone, on the same GL driver: from the game's creation to the
// title's menu (logo and film passed), as Boot runs it. Counters: the main
// thread's processor seconds of it (the loading thread's decoding left out).
void BM_BootToTitleOnGl(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    double cpuSeconds = 0;
    for (auto _ : state) {
        playtest::CPlayHarness game;
        std::string why;
        const double cpu0 = ThreadCpuMs();
        const auto t0 = Clock::now();
        const bool booted = game.Boot(1024, 768, &why);
        const auto t1 = Clock::now();
        cpuSeconds += (ThreadCpuMs() - cpu0) / 1e3;
        game.End();
        if (!booted) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["main_cpu_s"] = benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BootToTitleOnGl)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK(BM_WholeRace)->ArgName("stage")->Arg(0)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DrivenRace)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ArcadeStage1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
