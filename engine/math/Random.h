// The engine's random numbers: one global xorshift128 generator that every
// random decision of the simulation draws from, and CRandom for a stream of
// its own.
//
// The global generator has no lock and serves the main thread only: every
// peer of an online race reseeds it with the shared race seed and must then
// draw the same numbers in the same order, so drawing code, per-peer code and
// other threads must not touch it (use a CRandom instead).
#pragma once

#include <cstdint>

struct RandomState {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t z;
    std::uint32_t w;
};

// Starts from the published xorshift128 seeds 123456789, 362436069,
// 521288629 and 88675123.
extern RandomState g_RandomState;

// One xorshift128 step of state; returns the new w.
inline std::uint32_t XorShift128Step(RandomState& s)
{
    const std::uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

void SeedRandom(std::uint32_t seed);
inline std::uint32_t RandomNext() { return XorShift128Step(g_RandomState); }
// RandomNext() % n. For n = 0 the state still advances and the result is 0.
std::uint32_t RandomBelow(std::uint32_t n);
// a + RandomNext() % (b - a), unsigned; a value in [a, b) for a < b. For
// a = b the state still advances and the result is a.
std::uint32_t RandomRange(std::uint32_t a, std::uint32_t b);

// A private stream. Every object starts from the published seeds, so two
// objects constructed alike give the same numbers, on every machine: do not
// use it for anything that must differ between machines.
class CRandom {
public:
    CRandom() : m_state{123456789u, 362436069u, 521288629u, 88675123u} {}
    virtual ~CRandom() = default;

    std::uint32_t Next() { return XorShift128Step(m_state); }
    // Next() % n; 0 for n = 0 (the state still advances).
    std::uint32_t NextBelow(std::uint32_t n);

private:
    RandomState m_state;
};
