#include "platform/winsock/NetStartup.h"

#include <atomic>
#include <csignal>
#include <mutex>

namespace {

std::atomic<int> s_startups{0};
std::once_flag s_signalsSet;

} // namespace

bool NetStartup()
{
    // A peer that goes away mid-send must give the sender an error, as on
    // Windows, not end the whole game with SIGPIPE.
    std::call_once(s_signalsSet, [] { std::signal(SIGPIPE, SIG_IGN); });
    s_startups.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void NetCleanup()
{
    int count = s_startups.load(std::memory_order_acquire);
    while (count > 0 && !s_startups.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
        ;
}

namespace qplat {

int NetStartupCount() { return s_startups.load(std::memory_order_acquire); }

} // namespace qplat
