/*
 * Checks the millisecond clock and Sleep, first against real time and then with a settable test
 * clock.
 */
#include "platform/win32/Time.h"

#include <gtest/gtest.h>

namespace {

struct ClockGuard {
    // The test clock is global, so it is cleared even when a test leaves early.
    ~ClockGuard() { qplat::ClearTestClock(); }
};

TEST(Clock, RealClockAdvancesWithSleep)
{
    const DWORD a = timeGetTime();
    Sleep(15);
    const DWORD b = timeGetTime();
    EXPECT_GE(static_cast<DWORD>(b - a), 14u);
}

TEST(Clock, TestClockIsSettableAndWraps)
{
    ClockGuard g;
    qplat::SetTestClock(0xFFFFFFF0u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 passes 32 bits and leaves 0x10.
    qplat::AdvanceTestClock(0x20);
    EXPECT_EQ(timeGetTime(), 0x10u);
    // Differences across the wrap stay right in unsigned arithmetic.
    EXPECT_EQ(static_cast<DWORD>(timeGetTime() - 0xFFFFFFF0u), 0x20u);
}

TEST(Clock, SleepMovesTheTestClockInsteadOfBlocking)
{
    ClockGuard g;
    qplat::SetTestClock(100);
    for (int i = 0; i < 1000; ++i)
        Sleep(16);
    EXPECT_EQ(timeGetTime(), 100u + 16000u);
    Sleep(0);
    EXPECT_EQ(timeGetTime(), 16100u);

    // With false as the second argument, Sleep leaves the clock where it is.
    qplat::SetTestClock(5, false);
    Sleep(1);
    EXPECT_EQ(timeGetTime(), 5u);
}

TEST(Clock, PeriodCallsSucceed)
{
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

} // namespace
