// How many threads the test process has now, to check that code under test
// joins every thread it starts.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

namespace qentest {

inline int ThreadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// The count to come back to at the end of a test. A sanitizer's runtime
// starts its own helper thread with the first thread of the process: that
// happens here, before the first count.
inline int ThreadBaseline()
{
    static const bool warm = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warm;
    return ThreadCount();
}

// True once the process has no more threads than `before`, within `limit`.
// A thread just joined can stay listed for a moment, on either side of the
// count: one taken while an earlier thread was still listed may be one too
// high, so fewer threads than that is fine too.
inline bool ThreadsBackTo(int before, std::chrono::milliseconds limit = std::chrono::seconds(3))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ThreadCount() > before) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace qentest
