/*
 * Keeps the value and the stopped flag of each stopwatch in two parallel arrays, which
 * AdvanceTimers reads together once a frame; a bad index reaches neither.
 */
#include "game/base/Timers.h"

#include "engine/core/FrameTimer.h"

#include <array>

namespace {

// Value-initialised flags would be 0, which means running, so each is set to 1.
constexpr std::array<int, kTimerCount> AllStopped()
{
    std::array<int, kTimerCount> a{};
    for (int& s : a)
        s = 1;
    return a;
}

// Zero and stopped from program start, so a frame before ResetTimers
// advances nothing.
std::array<float, kTimerCount> g_TimerValues{};
std::array<int, kTimerCount> g_TimerStopped = AllStopped();

bool Valid(int i)
{
    return i >= 0 && i < kTimerCount;
}

} // namespace

void StartTimer(int i)
{
    if (!Valid(i))
        return;
    // Restarts from zero even when already running; there is no resume.
    g_TimerValues[i] = 0.0f;
    g_TimerStopped[i] = 0;
}

// The value stays readable after the stop.
int StopTimer(int i)
{
    if (Valid(i))
        g_TimerStopped[i] = 1;
    return i;
}

int IsTimerStopped(int i)
{
    return Valid(i) ? g_TimerStopped[i] : 1;
}

float GetTimerSeconds(int i)
{
    return Valid(i) ? g_TimerValues[i] : 0.0f;
}

void ResetTimers()
{
    g_TimerValues.fill(0.0f);
    g_TimerStopped.fill(1);
}

void AdvanceTimers()
{
    const float dt = g_FrameSeconds;
    for (int i = 0; i < kTimerCount; ++i)
        if (g_TimerStopped[i] == 0)
            g_TimerValues[i] += dt;
}

void FreeTimers()
{
    ResetTimers();
}
