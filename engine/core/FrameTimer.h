// The per-frame clock: paces the main loop and gives the engine the time of
// the last frame. Main thread only.
#pragma once

#include <cstdint>

extern std::uint32_t g_FrameMs;
extern float g_FrameSeconds;

void FrameTimerInit(int fps);
// Waits until a frame period has passed since the last mark.
void FrameTimerWait();
// Measures the time since the last mark without waiting.
void FrameTimerTick();
void FrameTimerShutdown();

std::uint32_t GetFrameTimeMs();
float GetFrameSeconds();
// Overwrites the frame time (online races use the host's).
void SetFrameTime(std::uint32_t ms);

// The frame period in milliseconds (16 at 60 fps; 0 for fps 0).
std::uint32_t GetFramePeriodMs();
