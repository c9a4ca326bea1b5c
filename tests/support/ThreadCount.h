// How many threads the test process has now, to check that code under test
// joins every thread it starts.
#pragma once

#include <filesystem>

namespace qentest {

inline int ThreadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace qentest
