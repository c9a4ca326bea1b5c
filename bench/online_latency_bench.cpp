// The guest's input-to-simulation delay of an online race: a host and a
// guest game process (racehash --online) on loopback with the test relay
// between them holding every byte 30 ms each way, frames paced to real time
// as the game's loop paces them. The guest sends a new input byte every
// frame and reports, for each byte sampled at a block's first frame, the
// real time until the frame whose record carries it. Beside it the floor
// of a block and a round trip one after the other, and the bound when the
// round trip overlaps the block (the record of a block's inputs is used by
// the next block): the longer of the two.
#include "DelayRelay.h"
#include "tools/racerig/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kDelayMs = 30;
constexpr int kFrames = 900;
constexpr double kFrameMs = 1000.0 / 60.0;
// The game's loop paces 60 frames a second in whole milliseconds.
constexpr double kLoopFrameMs = 16.0;

racerig::ProcessOutput RaceHash(const std::string& arguments)
{
    return racerig::RunCommand(std::string("'") + QUORVANE_RACEHASH + "' --data '" + QUORVANE_SAMPLE_DATA + "' " +
                               arguments);
}

void BM_OnlineInputDelay(benchmark::State& state)
{
    const int k = static_cast<int>(state.range(0));
    const char* host = "127.0.0.61";
    const char* relayAddress = "127.0.0.62";
    const std::uint16_t hostPort = racerig::FreePort(host);
    std::vector<double> delays;
    std::vector<double> frameCounts;
    for (auto _ : state) {
        qentest::CDelayRelay relay;
        if (!relay.Start(relayAddress, 0, host, hostPort, kDelayMs, 600000)) {
            state.SkipWithError("the relay does not listen");
            return;
        }
        const std::string common = "--stage 0 --realtime --timeout 120 --frames " + std::to_string(kFrames);
        auto hosting = std::async(std::launch::async, RaceHash,
                                  common + " --online host --players 2 --key-response " + std::to_string(k) +
                                      " --address " + host + " --port " + std::to_string(hostPort));
        const racerig::ProcessOutput guest =
            RaceHash(common + " --online guest --latency --address 127.0.0.63 --host-address " + relayAddress +
                     " --port " + std::to_string(relay.Port()));
        const racerig::ProcessOutput hosted = hosting.get();
        relay.Stop();
        if (guest.status != 0 || hosted.status != 0) {
            state.SkipWithError("a peer did not race to the end");
            return;
        }
        std::istringstream lines(guest.text);
        std::string word;
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            double ms = 0.0;
            double frames = 0.0;
            if (words >> word && word == "delay" && words >> ms >> frames) {
                delays.push_back(ms);
                frameCounts.push_back(frames);
            }
        }
        state.SetIterationTime(1.0);
    }
    if (delays.empty()) {
        state.SkipWithError("the guest reported no delay");
        return;
    }
    // The start-up blocks run before the relay's latency has settled in.
    const std::size_t skip = std::min<std::size_t>(delays.size() / 10, 20);
    std::vector<double> steady(delays.begin() + static_cast<std::ptrdiff_t>(skip), delays.end());
    std::sort(steady.begin(), steady.end());
    const double mean = std::accumulate(steady.begin(), steady.end(), 0.0) / static_cast<double>(steady.size());
    state.counters["delay_ms"] = mean;
    state.counters["p50_ms"] = steady[steady.size() / 2];
    state.counters["p95_ms"] = steady[steady.size() * 95 / 100];
    state.counters["max_ms"] = steady.back();
    state.counters["frames"] =
        std::accumulate(frameCounts.begin(), frameCounts.end(), 0.0) / static_cast<double>(frameCounts.size());
    state.counters["floor_ms"] = k * kFrameMs + 2 * kDelayMs;
    state.counters["overlap_ms"] = std::max(k * kLoopFrameMs, 2.0 * kDelayMs);
    state.counters["blocks"] = static_cast<double>(steady.size());
}

BENCHMARK(BM_OnlineInputDelay)->DenseRange(3, 6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
