/*
 * Publishes the time between successive marks of the system millisecond clock, as an integer and
 * as seconds. FrameTimerWait and FrameTimerTick share one mark and move it to the reading they
 * measured with, so no time falls between frames. FrameTimerInit sets the first mark and must come
 * before either.
 */
#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"

#include "platform/win32/Time.h"

#include <cstdlib>

std::uint32_t g_FrameMs = 0;
float g_FrameSeconds = 0.0f;

namespace {

std::uint32_t s_framePeriod = 0;
std::uint32_t s_frameMark = 0;

// The single-precision 0.001 widened to double, multiplied in double and
// stored as a float: every peer must get the same bits.
float MsToSeconds(std::uint32_t ms)
{
    constexpr double kScale = static_cast<double>(0.001f);
    return static_cast<float>(static_cast<double>(ms) * kScale);
}

} // namespace

void FrameTimerInit(int fps)
{
    // Sleep(1) can otherwise last a whole default system tick, far past a 16 ms period.
    // FrameTimerShutdown undoes this request.
    timeBeginPeriod(1);
    // Whole milliseconds, rounded down: 60 gives 16, and above 1000 gives 0, which never waits.
    s_framePeriod = fps > 0 ? static_cast<std::uint32_t>(1000 / fps) : 0;
    s_frameMark = timeGetTime();
    std::srand(timeGetTime());
}

void FrameTimerWait()
{
    DWORD now = timeGetTime();
    std::uint32_t elapsed = now - s_frameMark; // unsigned: a clock wrap is harmless
    g_FrameMs = elapsed;
    while (elapsed < s_framePeriod) {
        Sleep(1);
        now = timeGetTime();
        elapsed = now - s_frameMark;
        g_FrameMs = elapsed;
    }
    // The real reading, not mark plus period: an 18 ms frame is not made up by a shorter next one.
    s_frameMark = now;
    g_FrameSeconds = MsToSeconds(elapsed);
}

void FrameTimerTick()
{
    const DWORD now = timeGetTime();
    g_FrameMs = now - s_frameMark;
    s_frameMark = now;
    g_FrameSeconds = MsToSeconds(g_FrameMs);
}

void FrameTimerShutdown() { timeEndPeriod(1); }

std::uint32_t GetFrameTimeMs() { return g_FrameMs; }
float GetFrameSeconds() { return g_FrameSeconds; }

void SetFrameTime(std::uint32_t ms)
{
    // The mark stays put, so the next measurement is unaffected.
    g_FrameMs = ms;
    g_FrameSeconds = MsToSeconds(ms);
}

std::uint32_t GetFramePeriodMs() { return s_framePeriod; }

FrameTimerState SaveFrameTimer() { return {s_framePeriod, s_frameMark, g_FrameMs, g_FrameSeconds}; }

void RestoreFrameTimer(const FrameTimerState& state)
{
    s_framePeriod = state.period;
    s_frameMark = state.mark;
    g_FrameMs = state.frameMs;
    g_FrameSeconds = state.frameSeconds;
}
