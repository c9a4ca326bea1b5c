// The game's 100 stopwatches, in seconds, advanced once a frame by the
// frame time. Main thread only.
//
// Index map: racer n uses n + 0 (hit blink), n + 8 (barrier start),
// n + 12 (time score), n + 16 (invincibility), n + 20 (attack follow-up);
// 24 item spawning, 25 mushroom wave, 26 race countdown, 27 arcade decision.
#pragma once

constexpr int kTimerCount = 100;
constexpr int kTimerItemSpawn = 24;
constexpr int kTimerMushroomWave = 25;
constexpr int kTimerCountdown = 26;
constexpr int kTimerArcadeDecided = 27;

// Indices outside 0..99 are ignored (a read gives 0 seconds and "stopped").
void StartTimer(int i);
int StopTimer(int i);
int IsTimerStopped(int i);
float GetTimerSeconds(int i);
// Every value 0, every stopwatch stopped.
void ResetTimers();
// Adds g_FrameSeconds to every running stopwatch.
void AdvanceTimers();
// The stopwatches live for the whole program: this only resets them, so a
// late reader finds stopped zeros rather than freed memory.
void FreeTimers();
