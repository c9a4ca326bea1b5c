#include "platform/win32/Time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const auto g_start = std::chrono::steady_clock::now();
// The offset makes the first reading a small positive number, like a machine
// that has been up a while; it is arbitrary.
constexpr std::uint64_t kBootOffsetMs = 1000;

std::atomic<bool> g_testActive{false};
std::atomic<bool> g_sleepAdvances{true};
std::atomic<DWORD> g_testNow{0};

} // namespace

DWORD timeGetTime()
{
    if (g_testActive.load(std::memory_order_acquire))
        return g_testNow.load(std::memory_order_acquire);
    const auto elapsed = std::chrono::steady_clock::now() - g_start;
    const auto ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return static_cast<DWORD>(ms + kBootOffsetMs);
}

UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

void Sleep(DWORD ms)
{
    if (g_testActive.load(std::memory_order_acquire) && g_sleepAdvances.load()) {
        // Sleep(0) only yields; it must not move the clock.
        g_testNow.fetch_add(ms);
        std::this_thread::yield();
        return;
    }
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace qplat {

void SetTestClock(DWORD nowMs, bool sleepAdvances)
{
    g_testNow.store(nowMs);
    g_sleepAdvances.store(sleepAdvances);
    g_testActive.store(true, std::memory_order_release);
}

void AdvanceTestClock(DWORD ms) { g_testNow.fetch_add(ms); }

void ClearTestClock() { g_testActive.store(false, std::memory_order_release); }

bool TestClockActive() { return g_testActive.load(); }

} // namespace qplat
