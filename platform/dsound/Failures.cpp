// Injected failures: the test seam that the device and buffer calls consult.
#include "platform/dsound/Internal.h"

#include <array>

namespace qplat::dsound {

namespace {

std::array<std::atomic<HRESULT>, static_cast<std::size_t>(DsFailure::Count)> s_failures{};

} // namespace

HRESULT Injected(DsFailure call)
{
    return s_failures[static_cast<std::size_t>(call)].load(std::memory_order_relaxed);
}

} // namespace qplat::dsound

namespace qplat {

void InjectDirectSoundFailure(DsFailure call, HRESULT result)
{
    if (call < DsFailure::Count)
        dsound::s_failures[static_cast<std::size_t>(call)].store(result);
}

void ClearDirectSoundFailures()
{
    for (auto& f : dsound::s_failures)
        f.store(S_OK);
}

} // namespace qplat
