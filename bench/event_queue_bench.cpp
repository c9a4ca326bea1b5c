// Posts and drains per second of the game event queue (a CList that
// reallocates on every change, under the re-entrant network lock) with four
// producer threads and the main thread draining, beside the plain form: a
// mutex-guarded std::deque.
#include "bench/PairedRatio.h"
#include "game/base/EventQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kProducers = 4;

class PlainQueue {
public:
    void Post(std::int32_t type, std::intptr_t argument)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(GameEvent{type, argument});
    }
    GameEvent Pop()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_events.empty())
            return GameEvent{EVENT_NONE, 0};
        const GameEvent e = m_events.front();
        m_events.pop_front();
        return e;
    }

private:
    std::mutex m_mutex;
    std::deque<GameEvent> m_events;
};

// Each producer posts `each` events; the calling thread pops until it has them all.
template <typename Queue>
void Run(Queue& queue, int each)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    producers.reserve(kProducers);
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, &go, each, p] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int i = 0; i < each; ++i)
                queue.Post(100 + p, i);
        });
    go.store(true, std::memory_order_release);
    int received = 0;
    while (received < kProducers * each) {
        const GameEvent e = queue.Pop();
        if (e.type == EVENT_NONE) {
            std::this_thread::yield();
            continue;
        }
        benchmark::DoNotOptimize(e.argument);
        ++received;
    }
    for (auto& t : producers)
        t.join();
}

void BM_GameEventQueue(benchmark::State& state)
{
    const int each = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CEventQueue queue;
        Run(queue, each);
    }
    state.SetItemsProcessed(state.iterations() * kProducers * each);
}
BENCHMARK(BM_GameEventQueue)->Arg(16)->Arg(1000)->UseRealTime();

void BM_MutexDeque(benchmark::State& state)
{
    const int each = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PlainQueue queue;
        Run(queue, each);
    }
    state.SetItemsProcessed(state.iterations() * kProducers * each);
}
BENCHMARK(BM_MutexDeque)->Arg(16)->Arg(1000)->UseRealTime();

// The two side by side: each iteration runs both, in turns (the game's
// queue first, then the deque first), so that both meet the same load of a
// shared machine. The counters are the game queue's time over the deque's,
// for the totals and as the median of the pairs.
void BM_GameEventQueueBesideDeque(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int each = static_cast<int>(state.range(0));
    const auto timed = [each](auto& queue) {
        const auto t0 = Clock::now();
        Run(queue, each);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    bench::PairedRatio ratio;
    bool gameFirst = true;
    for (auto _ : state) {
        CEventQueue game;
        PlainQueue plain;
        double g = 0;
        double p = 0;
        if (gameFirst) {
            g = timed(game);
            p = timed(plain);
        } else {
            p = timed(plain);
            g = timed(game);
        }
        ratio.Add(g, p);
        gameFirst = !gameFirst;
    }
    ratio.Report(state, "game_vs_deque");
}
BENCHMARK(BM_GameEventQueueBesideDeque)->Arg(16)->Arg(1000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
