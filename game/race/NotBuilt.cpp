/*
 * Reports a given operation name to stderr the first time it is seen, with a mutex guarding the
 * set shared between threads.
 */
#include "game/race/NotBuilt.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace race {

bool NotBuilt(const char* operation)
{
    static std::mutex lock;
    static std::set<std::string> said;
    const std::lock_guard<std::mutex> guard(lock);
    if (said.insert(operation != nullptr ? operation : "?").second)
        std::fprintf(stderr, "%s: not built\n", operation != nullptr ? operation : "?");
    return false;
}

} // namespace race
