#include "platform/win32/Time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const auto s_start = std::chrono::steady_clock::now();
// The offset makes the first reading a small positive number, like a machine
// that has been up a while; it is arbitrary.
constexpr std::uint64_t kBootOffsetMs = 1000;

std::atomic<bool> s_testActive{false};
std::atomic<bool> s_sleepAdvances{true};
std::atomic<DWORD> s_testNow{0};

} // namespace

DWORD timeGetTime()
{
    if (s_testActive.load(std::memory_order_acquire))
        return s_testNow.load(std::memory_order_acquire);
    const auto elapsed = std::chrono::steady_clock::now() - s_start;
    const auto ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return static_cast<DWORD>(ms + kBootOffsetMs);
}

UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

void Sleep(DWORD ms)
{
    if (s_testActive.load(std::memory_order_acquire) && s_sleepAdvances.load()) {
        // Sleep(0) only yields; it must not move the clock.
        s_testNow.fetch_add(ms);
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
    s_testNow.store(nowMs);
    s_sleepAdvances.store(sleepAdvances);
    s_testActive.store(true, std::memory_order_release);
}

void AdvanceTestClock(DWORD ms) { s_testNow.fetch_add(ms); }

void ClearTestClock() { s_testActive.store(false, std::memory_order_release); }

bool TestClockActive() { return s_testActive.load(); }

} // namespace qplat
