/*
 * Expands one seed into the global generator's four words and reduces raw draws to ranges by
 * remainder.
 */
#include "engine/math/Random.h"

RandomState g_RandomState = {123456789u, 362436069u, 521288629u, 88675123u};

namespace {

constexpr std::uint32_t SeedStep(std::uint32_t v) { return (v ^ (v >> 30)) * 1812433253u + 1u; }

} // namespace

void SeedRandom(std::uint32_t seed)
{
    g_RandomState.w = SeedStep(seed);
    // Each word hashes the one before; since SeedStep(0) is 1, no seed yields the all-zero state,
    // which xorshift could never leave.
    g_RandomState.x = SeedStep(g_RandomState.w);
    g_RandomState.y = SeedStep(g_RandomState.x);
    g_RandomState.z = SeedStep(g_RandomState.y);
}

std::uint32_t RandomBelow(std::uint32_t n)
{
    // Drawn before n is tested, so the number of draws never depends on n.
    const std::uint32_t r = RandomNext();
    return n != 0 ? r % n : 0u;
}

std::uint32_t RandomRange(std::uint32_t a, std::uint32_t b)
{
    // Unsigned wrap lets bounds straddle zero: a = 0xFFFFFFFE (-2), b = 3 give 5.
    const std::uint32_t span = b - a;
    const std::uint32_t r = RandomNext();
    return span != 0 ? a + r % span : a;
}

std::uint32_t CRandom::NextBelow(std::uint32_t n)
{
    const std::uint32_t r = Next();
    return n != 0 ? r % n : 0u;
}
