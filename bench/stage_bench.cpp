// A whole sample stage with four racers on scripted pads, as the race runs
// it: the frame's update (racers, stage push, status, course with its
// objects, effects, obstacle warning), then the stage, racers and effects
// submitted to the device at 1024x768 and finished there.
//
// BM_StageFrame/stage:0|5   the day and the night stage on GL (llvmpipe):
//                           update_ms and submit_ms are the CPU time per
//                           frame of the update and of the draw calls up
//                           to the end of the scene; the GPU's finish is
//                           outside both. gl_calls and upload_kb are
//                           the GL calls and the kilobytes sent to GL
//                           (vertices, indices, texels, uniforms) per
//                           frame; stream_vb_kb, stream_ib_kb, buffer_kb,
//                           texel_kb and uniform_kb split upload_kb by
//                           kind (D3D9Stats).
// BM_StageUpdate/stage:0|5  the update alone on a headless device.
// BM_ComputerRace/stage:0|5 the update alone, headless, with four computer
//                           racers (levels 0, 2, 4, 5) flying the race.
//
// The race runs on from where the last iteration left it; after the goal
// it starts again, so every frame measured is a racing frame.
#include "tools/racerig/RaceRig.h"

#include "game/base/GameGlobals.h"
#include "platform/d3d9/D3D9Testing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

racerig::RigOptions Options(int stage, bool headless, bool computers)
{
    racerig::RigOptions o;
    o.computers = computers;
    o.dataFolder = QUORVANE_SAMPLE_DATA;
    o.stage = stage;
    o.headless = headless;
    return o;
}

// What the frames sent to GL, over every device the benchmark opened.
struct GlWork {
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
    std::uint64_t draws = 0;
    std::uint64_t streamVertex = 0;
    std::uint64_t streamIndex = 0;
    std::uint64_t buffer = 0;
    std::uint64_t texel = 0;
    std::uint64_t uniform = 0;
    void Add(racerig::CRaceRig& rig)
    {
        const qplat::D3D9Stats s = qplat::D3D9GetStats(rig.Device().GetD3DDevice());
        calls += s.glCalls;
        bytes += s.uploadBytes;
        draws += s.glDraws;
        streamVertex += s.streamVertexBytes;
        streamIndex += s.streamIndexBytes;
        buffer += s.bufferBytes;
        texel += s.texelBytes;
        uniform += s.uniformBytes;
    }
};

void Run(benchmark::State& state, bool headless, bool computers = false)
{
    racerig::CRaceRig rig;
    std::string error;
    const racerig::RigOptions options = Options(static_cast<int>(state.range(0)), headless, computers);
    if (!rig.Open(options, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    racerig::CScriptedPads pads(options.seed);
    PadState frame[4] = {};
    double update = 0;
    double submit = 0;
    std::uint64_t frames = 0;
    GlWork gl;
    if (!headless) {
        pads.Next(frame);
        rig.Update(frame);
        rig.Draw(true); // uploads and programs
        qplat::D3D9ResetStats(rig.Device().GetD3DDevice());
    }
    for (auto _ : state) {
        if (GetRacePhase() == RACE_PHASE_DECIDED) {
            state.PauseTiming();
            if (!headless)
                gl.Add(rig);
            rig.Close();
            if (!rig.Open(options, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            state.ResumeTiming();
        }
        pads.Next(frame);
        const auto t0 = Clock::now();
        rig.Update(frame);
        const auto t1 = Clock::now();
        update += std::chrono::duration<double>(t1 - t0).count();
        if (!headless) {
            rig.Draw(false);
            submit += std::chrono::duration<double>(Clock::now() - t1).count();
            qplat::D3D9Flush(rig.Device().GetD3DDevice());
        }
        ++frames;
    }
    const double n = frames != 0 ? static_cast<double>(frames) : 1.0;
    state.counters["update_ms"] = update * 1e3 / n;
    if (!headless) {
        state.counters["submit_ms"] = submit * 1e3 / n;
        state.counters["update_and_submit_ms"] = (update + submit) * 1e3 / n;
        gl.Add(rig);
        state.counters["gl_calls"] = static_cast<double>(gl.calls) / n;
        const auto kb = [n](std::uint64_t b) { return static_cast<double>(b) / 1024.0 / n; };
        state.counters["upload_kb"] = kb(gl.bytes);
        state.counters["stream_vb_kb"] = kb(gl.streamVertex);
        state.counters["stream_ib_kb"] = kb(gl.streamIndex);
        state.counters["buffer_kb"] = kb(gl.buffer);
        state.counters["texel_kb"] = kb(gl.texel);
        state.counters["uniform_kb"] = kb(gl.uniform);
        state.counters["gl_draws"] = static_cast<double>(gl.draws) / n;
    }
}

void BM_StageFrame(benchmark::State& state) { Run(state, false); }
void BM_StageUpdate(benchmark::State& state) { Run(state, true); }
void BM_ComputerRace(benchmark::State& state) { Run(state, true, true); }

BENCHMARK(BM_StageFrame)->ArgName("stage")->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_StageUpdate)->ArgName("stage")->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_ComputerRace)->ArgName("stage")->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond)->Iterations(3000);

} // namespace
BENCHMARK_MAIN();
