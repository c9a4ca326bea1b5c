// The millisecond clock and sleeping, with a settable clock for tests.
#pragma once

#include "platform/win32/Types.h"

// Milliseconds since the process started, wrapping at 2^32 like the system clock.
DWORD timeGetTime();
UINT timeBeginPeriod(UINT periodMs);
UINT timeEndPeriod(UINT periodMs);
void Sleep(DWORD ms);

constexpr UINT TIMERR_NOERROR = 0;

namespace qplat {

// Test seam: while set, timeGetTime() returns the settable value. With
// sleepAdvances, Sleep() moves the clock forward instead of blocking, so
// paced loops run at full speed under test.
void SetTestClock(DWORD nowMs, bool sleepAdvances = true);
void AdvanceTestClock(DWORD ms);
void ClearTestClock();
bool TestClockActive();

} // namespace qplat
