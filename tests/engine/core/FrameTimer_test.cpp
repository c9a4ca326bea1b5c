#include "engine/core/FileName.h"
#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"

#include "platform/win32/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct TestClock {
    explicit TestClock(DWORD start) { qplat::SetTestClock(start); }
    ~TestClock() { qplat::ClearTestClock(); }
};

TEST(FrameTimer, SixtyFpsWaitsSixteenMilliseconds)
{
    FrameTimerKeeper keep;
    TestClock clock(1000);
    FrameTimerInit(60);
    EXPECT_EQ(GetFramePeriodMs(), 16u);
    qplat::AdvanceTestClock(3);
    FrameTimerWait(); // sleeps (moving the test clock) until 16 ms have passed
    EXPECT_EQ(GetFrameTimeMs(), 16u);
    EXPECT_EQ(timeGetTime(), 1016u);
    EXPECT_EQ(GetFrameSeconds(), 0.016f);

    qplat::AdvanceTestClock(40); // a late frame does not wait
    FrameTimerWait();
    EXPECT_EQ(GetFrameTimeMs(), 40u);
    EXPECT_EQ(timeGetTime(), 1056u);
    FrameTimerShutdown();
}

TEST(FrameTimer, ZeroFpsNeverWaits)
{
    FrameTimerKeeper keep;
    TestClock clock(500);
    FrameTimerInit(0);
    EXPECT_EQ(GetFramePeriodMs(), 0u);
    FrameTimerWait();
    EXPECT_EQ(GetFrameTimeMs(), 0u);
    EXPECT_EQ(timeGetTime(), 500u);
    qplat::AdvanceTestClock(7);
    FrameTimerWait();
    EXPECT_EQ(GetFrameTimeMs(), 7u);
}

TEST(FrameTimer, ClockWrapBetweenMarksGivesTheTrueTime)
{
    FrameTimerKeeper keep;
    TestClock clock(0xFFFFFFFAu);
    FrameTimerInit(60);
    qplat::AdvanceTestClock(20); // wraps past 2^32
    FrameTimerTick();
    EXPECT_EQ(GetFrameTimeMs(), 20u);
    qplat::AdvanceTestClock(2);
    FrameTimerWait();
    EXPECT_EQ(GetFrameTimeMs(), 16u);
}

TEST(FrameTimer, SecondsUseTheWidenedFloatScale)
{
    FrameTimerKeeper keep;
    // 5 ms is one unit in the last place above the float nearest 0.005;
    // 16 ms is exactly the float nearest 0.016.
    SetFrameTime(5);
    EXPECT_EQ(GetFrameTimeMs(), 5u);
    EXPECT_EQ(GetFrameSeconds(), std::nextafter(0.005f, 1.0f));
    SetFrameTime(16);
    EXPECT_EQ(GetFrameSeconds(), 0.016f);
    SetFrameTime(0);
    EXPECT_EQ(GetFrameSeconds(), 0.0f);
}

TEST(PathGetFileName, TakesThePartAfterTheLastBackslash)
{
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"Texture\\a.dds", "a.dds"},
        {"a.dds", "a.dds"},
        {"\\a.dds", "\\a.dds"}, // a backslash at position 0 does not count
        {"x\\y\\", ""},
        {"Dir\\\x95\x5C.png", "\x95\x5C.png"}, // the trail byte 0x5C is no separator
    };
    for (const auto& c : cases) {
        char out[64] = {};
        EXPECT_EQ(PathGetFileName(c.path, out), 1);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    char out[8];
    EXPECT_EQ(PathGetFileName(nullptr, out), 0);
    EXPECT_EQ(PathGetFileName("a", nullptr), 0);
}

} // namespace
