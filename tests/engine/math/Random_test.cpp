/*
 * Pins the random generator to known numbers, so that a seed gives the same sequence on each
 * machine. The free functions draw from the one shared g_RandomState, so a test seeds it before
 * drawing, while CRandom objects carry a state of their own. XorShift128Step on a copy of the
 * state serves as the model: stepped once per expected draw, the copy must end equal to the global
 * state.
 */
#include "engine/math/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Taken before main, so it shows the state every program starts with, in
// whatever order the tests run.
const RandomState kAtStart = g_RandomState;

// Compares raw bytes, which matches comparing the fields only while RandomState has no padding.
bool SameState(const RandomState& a, const RandomState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Random, ReferenceValues)
{
    EXPECT_EQ(kAtStart.x, 123456789u);
    EXPECT_EQ(kAtStart.y, 362436069u);
    EXPECT_EQ(kAtStart.z, 521288629u);
    EXPECT_EQ(kAtStart.w, 88675123u);
    RandomState s = kAtStart;
    const std::uint32_t unseeded[] = {3701687786u, 458299110u, 2500872618u, 3633119408u, 516391518u};
    for (std::uint32_t v : unseeded)
        EXPECT_EQ(XorShift128Step(s), v);

    SeedRandom(0);
    // Seed 0 must not leave all four words zero: xorshift maps the zero state to itself and would
    // return 0 for ever.
    EXPECT_EQ(g_RandomState.w, 1u);
    EXPECT_EQ(g_RandomState.x, 1812433254u);
    EXPECT_EQ(g_RandomState.y, 3713160356u);
    EXPECT_EQ(g_RandomState.z, 626640100u);

    // The race seed: the same numbers on every machine and build.
    SeedRandom(12345);
    EXPECT_EQ(g_RandomState.x, 2690739228u);
    EXPECT_EQ(g_RandomState.w, 2003863422u);
    const std::uint32_t race[] = {3705275392u, 931307841u, 2243904521u, 1980197047u, 2062653555u, 1482405573u};
    for (std::uint32_t v : race)
        EXPECT_EQ(RandomNext(), v);
}

TEST(Random, ReseedingRepeatsTheSequence)
{
    SeedRandom(99);
    std::vector<std::uint32_t> first;
    for (int i = 0; i < 100; ++i)
        first.push_back(RandomNext());
    SeedRandom(99);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(RandomNext(), first[i]) << i;
    SeedRandom(100);
    EXPECT_NE(RandomNext(), first[0]);
}

TEST(Random, BelowAndRange)
{
    SeedRandom(5);
    RandomState copy = g_RandomState;
    EXPECT_EQ(RandomBelow(1), 0u);
    XorShift128Step(copy);
    EXPECT_TRUE(SameState(copy, g_RandomState)) << "RandomBelow(1) still draws";

    // The copy is level with the global state here, so both make the same draw and the result is
    // its plain remainder.
    const std::uint32_t r = XorShift128Step(copy);
    EXPECT_EQ(RandomBelow(255), r % 255);

    bool low = false, high = false;
    for (int i = 0; i < 5000; ++i) {
        // The upper bound is exclusive, so 99 is the largest result. The fixed seed makes the 5000
        // draws the same on each run.
        const std::uint32_t v = RandomRange(1, 100);
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, 99u);
        low |= v == 1;
        high |= v == 99;
    }
    EXPECT_TRUE(low && high);

    // The degenerate cases still advance once and give a defined value.
    copy = g_RandomState;
    EXPECT_EQ(RandomBelow(0), 0u);
    EXPECT_EQ(RandomRange(7, 7), 7u);
    XorShift128Step(copy);
    XorShift128Step(copy);
    EXPECT_TRUE(SameState(copy, g_RandomState));
}

TEST(CRandom, OwnStreamFromThePublishedSeeds)
{
    SeedRandom(4242);
    const RandomState global = g_RandomState;
    CRandom a;
    CRandom b;
    EXPECT_EQ(a.Next(), 3701687786u);
    EXPECT_EQ(a.Next(), 458299110u);
    EXPECT_EQ(b.Next(), 3701687786u);
    // b's second draw, 458299110, comes out as 110.
    EXPECT_EQ(b.NextBelow(1000), 458299110u % 1000);
    EXPECT_EQ(b.NextBelow(0), 0u);
    EXPECT_EQ(a.Next(), 2500872618u) << "b's draws did not advance a";
    EXPECT_TRUE(SameState(global, g_RandomState)) << "the global stream is untouched";
}

} // namespace
