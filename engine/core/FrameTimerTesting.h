// Test seam of the frame timer: its state saved and put back, so that a test
// leaves the clock as it found it.
#pragma once

#include <cstdint>

struct FrameTimerState {
    std::uint32_t period = 0;
    std::uint32_t mark = 0;
    std::uint32_t frameMs = 0;
    float frameSeconds = 0.0f;
};

FrameTimerState SaveFrameTimer();
void RestoreFrameTimer(const FrameTimerState& state);

// Saves on construction, restores on destruction.
class FrameTimerKeeper {
public:
    FrameTimerKeeper() : m_saved(SaveFrameTimer()) {}
    ~FrameTimerKeeper() { RestoreFrameTimer(m_saved); }
    FrameTimerKeeper(const FrameTimerKeeper&) = delete;
    FrameTimerKeeper& operator=(const FrameTimerKeeper&) = delete;

private:
    FrameTimerState m_saved;
};
