/*
 * Measures the qen trigonometric functions against the long double C library and pins their
 * special values, their symmetry and their compile-time results. For accuracy, sampled floats go
 * through a qen function and its long double counterpart, UlpError turns the difference into units
 * in the last place, and Worst keeps the largest, which must not pass kMaxUlp. The other tests
 * compare bit patterns, because there a single differing bit counts as a failure. The samples are
 * fixed or come from a CRandom with its default seeds, so a failure repeats on the next run.
 */
#include "engine/math/Trig.h"

#include "engine/math/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Double internals rounded once: the nearest float except where the exact
// value lies within about 2^-40 of a half-way point.
constexpr double kMaxUlp = 0.5005;

// Comparing bits tells -0 from +0, which == on floats does not.
std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }
// Adding 1 to the pattern of a positive finite float gives the next larger one, so the sampling
// loops below can walk floats by counting integers.
float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

// |got - exact| in units in the last place of a float at exact.
double UlpError(float got, long double exact)
{
    // Where the exact result is NaN there is no distance to measure: a NaN counts as exact and
    // anything else as infinitely wrong, which fails the bound.
    if (std::isnan(exact))
        return std::isnan(got) ? 0.0 : std::numeric_limits<double>::infinity();
    int e = 0;
    std::frexp(exact, &e);
    // frexp gives exact = m * 2^e with m in [0.5, 1), and a float has 24 significant bits, so one
    // unit is 2^(e-24). For exact = 1, e is 1 and the unit 2^-23. The floor of -149 is the spacing
    // of the subnormal floats, which gets no finer however small the value.
    const long double ulp = std::ldexp(1.0L, std::max(e - 24, -149));
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

// Running maximum of the errors and the arguments that gave it. For Atan2, x holds the first
// argument, which is its y, and y holds the second.
struct Worst {
    double ulp = 0.0;
    float x = 0.0f;
    float y = 0.0f;
    std::size_t notNearest = 0; // results more than half an ulp off
    void Take(double e, float at, float at2 = 0.0f)
    {
        if (e > 0.5)
            ++notNearest;
        // Strictly greater, so among equal errors the first argument seen is the one reported.
        if (e > ulp) {
            ulp = e;
            x = at;
            y = at2;
        }
    }
};

// Every 1021st float from 0 to the largest, both signs, and the floats
// around multiples of pi/2, where the reduction loses most.
std::vector<float> WholeRange()
{
    std::vector<float> xs;
    // 0x7F800000 is the pattern of infinity, so the loop stays on finite floats. Its first step,
    // 0, adds both zeros.
    for (std::uint32_t b = 0; b < 0x7F800000u; b += 1021) {
        xs.push_back(FromBits(b));
        xs.push_back(-FromBits(b));
    }
    for (int k = 1; k <= 4000; ++k) {
        const float near = static_cast<float>(k * 1.57079632679489661923L);
        // A negative d becomes a huge unsigned number, but the addition wraps modulo 2^32 and
        // still lands two or one patterns lower.
        for (int d = -2; d <= 2; ++d)
            xs.push_back(FromBits(Bits(near) + static_cast<std::uint32_t>(d)));
    }
    return xs;
}

// Every 1021st float of -1..1.
std::vector<float> UnitRange()
{
    std::vector<float> xs;
    for (std::uint32_t b = 0; b <= 0x3F800000u; b += 1021) {
        xs.push_back(FromBits(b));
        xs.push_back(-FromBits(b));
    }
    // The steps of 1021 miss the ends: the last one is 976 patterns short of 0x3F800000, which is
    // 1.0. The ends are added by hand because Asin and Acos have their steepest slope there.
    xs.push_back(1.0f);
    xs.push_back(-1.0f);
    return xs;
}

// One row of the accuracy test. The range must stay inside the function's domain to measure
// anything, hence UnitRange for Asin and Acos, which give NaN beyond -1..1.
struct OneArgument {
    const char* name;
    std::function<float(float)> own;
    std::function<long double(long double)> exact;
    std::vector<float> (*range)();
};

TEST(TrigTest, EachFunctionIsWithinHalfAnUlpOfLongDoubleOverItsRange)
{
    const OneArgument cases[] = {
        {"Sin", qen::Sin, [](long double x) { return std::sin(x); }, WholeRange},
        {"Cos", qen::Cos, [](long double x) { return std::cos(x); }, WholeRange},
        {"Tan", qen::Tan, [](long double x) { return std::tan(x); }, WholeRange},
        {"Atan", qen::Atan, [](long double x) { return std::atan(x); }, WholeRange},
        {"Asin", qen::Asin, [](long double x) { return std::asin(x); }, UnitRange},
        {"Acos", qen::Acos, [](long double x) { return std::acos(x); }, UnitRange},
    };
    for (const OneArgument& c : cases) {
        Worst worst;
        const std::vector<float> xs = c.range();
        for (float x : xs)
            worst.Take(UlpError(c.own(x), c.exact(static_cast<long double>(x))), x);
        // %a prints the argument in hexadecimal without rounding, so the worst case can be entered
        // again bit for bit.
        std::printf("%s: largest error %.6f ulp at %a over %zu arguments, %zu not the nearest float\n", c.name,
                    worst.ulp, static_cast<double>(worst.x), xs.size(), worst.notNearest);
        EXPECT_LE(worst.ulp, kMaxUlp) << c.name << " at " << worst.x;
    }
}

TEST(TrigTest, Atan2IsWithinHalfAnUlpOfLongDoubleInEveryQuadrant)
{
    // A generator of its own, started from its default seeds, gives the same pairs each run and
    // leaves the global stream alone.
    CRandom random;
    Worst worst;
    std::size_t count = 0;
    const auto check = [&](float y, float x) {
        worst.Take(UlpError(qen::Atan2(y, x), std::atan2(static_cast<long double>(y), static_cast<long double>(x))), y,
                   x);
        ++count;
    };
    for (int i = 0; i < 400000; ++i) {
        // Any two finite floats, and two of nearly the same size (near the
        // diagonals and the axes), each in all four quadrants.
        const float x = FromBits(random.NextBelow(0x7F800000u));
        // Drawing the bit pattern rather than the value spreads the samples evenly over the
        // exponents, from subnormals to the largest float.
        const float y = FromBits(random.NextBelow(0x7F800000u));
        // The offset runs from -2^24 to 2^24 - 1. An exponent spans 2^23 patterns, so for normal
        // floats near lies between about a quarter of x and four times x. The sum is 64-bit so
        // that it can go below 0, and the clamp then brings it back to 0 or the largest finite
        // float.
        const std::int64_t nb = std::int64_t{Bits(x)} + random.NextBelow(1u << 25) - (1 << 24);
        const float near = FromBits(static_cast<std::uint32_t>(std::clamp<std::int64_t>(nb, 0, 0x7F7FFFFF)));
        for (const float sx : {1.0f, -1.0f})
            for (const float sy : {1.0f, -1.0f}) {
                check(sy * y, sx * x);
                check(sy * near, sx * x);
            }
    }
    std::printf("Atan2: largest error %.6f ulp at (%a, %a) over %zu pairs, %zu not the nearest float\n", worst.ulp,
                static_cast<double>(worst.x), static_cast<double>(worst.y), count, worst.notNearest);
    // worst.x is the y argument here, since check passes y first.
    EXPECT_LE(worst.ulp, kMaxUlp) << "at y = " << worst.x << ", x = " << worst.y;
}

TEST(TrigTest, ZerosInfinitiesAndNansGiveTheCLibrarysResults)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // This and the next three are the floats nearest to the multiples of pi, and the results must
    // match them to the bit.
    constexpr float pi = 3.14159274f;
    constexpr float halfPi = 1.57079637f;
    constexpr float quarterPi = 0.785398185f;
    constexpr float threeQuarterPi = 2.35619450f;
    struct Case {
        const char* what;
        float got;
        float expected;
    };
    // 1.00000012f is the first float above 1, so the domain checks are tried at their very edge.
    // 1e-45f is the smallest subnormal: divided by 3e38 it is far below half of that and must
    // round to +0, while the last case lies so little above pi/2 that it rounds to halfPi.
    const Case cases[] = {
        {"sin +0", qen::Sin(0.0f), 0.0f},
        {"sin -0", qen::Sin(-0.0f), -0.0f},
        {"cos -0", qen::Cos(-0.0f), 1.0f},
        {"tan -0", qen::Tan(-0.0f), -0.0f},
        {"sin inf", qen::Sin(inf), nan},
        {"cos -inf", qen::Cos(-inf), nan},
        {"tan inf", qen::Tan(inf), nan},
        {"sin nan", qen::Sin(nan), nan},
        {"atan -0", qen::Atan(-0.0f), -0.0f},
        {"atan inf", qen::Atan(inf), halfPi},
        {"atan -inf", qen::Atan(-inf), -halfPi},
        {"atan nan", qen::Atan(nan), nan},
        {"asin -0", qen::Asin(-0.0f), -0.0f},
        {"asin 1", qen::Asin(1.0f), halfPi},
        {"asin -1", qen::Asin(-1.0f), -halfPi},
        {"asin above 1", qen::Asin(1.00000012f), nan},
        {"asin -inf", qen::Asin(-inf), nan},
        {"acos 1", qen::Acos(1.0f), 0.0f},
        {"acos -1", qen::Acos(-1.0f), pi},
        {"acos 0", qen::Acos(0.0f), halfPi},
        {"acos below -1", qen::Acos(-1.00000012f), nan},
        {"acos nan", qen::Acos(nan), nan},
        {"atan2 +0 +0", qen::Atan2(0.0f, 0.0f), 0.0f},
        {"atan2 -0 +0", qen::Atan2(-0.0f, 0.0f), -0.0f},
        {"atan2 +0 -0", qen::Atan2(0.0f, -0.0f), pi},
        {"atan2 -0 -0", qen::Atan2(-0.0f, -0.0f), -pi},
        {"atan2 +0 -1", qen::Atan2(0.0f, -1.0f), pi},
        {"atan2 -0 2", qen::Atan2(-0.0f, 2.0f), -0.0f},
        {"atan2 1 +0", qen::Atan2(1.0f, 0.0f), halfPi},
        {"atan2 -1 -0", qen::Atan2(-1.0f, -0.0f), -halfPi},
        {"atan2 inf inf", qen::Atan2(inf, inf), quarterPi},
        {"atan2 -inf inf", qen::Atan2(-inf, inf), -quarterPi},
        {"atan2 inf -inf", qen::Atan2(inf, -inf), threeQuarterPi},
        {"atan2 -inf -inf", qen::Atan2(-inf, -inf), -threeQuarterPi},
        {"atan2 inf 5", qen::Atan2(inf, 5.0f), halfPi},
        {"atan2 -3 inf", qen::Atan2(-3.0f, inf), -0.0f},
        {"atan2 3 -inf", qen::Atan2(3.0f, -inf), pi},
        {"atan2 -3 -inf", qen::Atan2(-3.0f, -inf), -pi},
        {"atan2 nan 1", qen::Atan2(nan, 1.0f), nan},
        {"atan2 1 nan", qen::Atan2(1.0f, nan), nan},
        {"atan2 tiny huge", qen::Atan2(1e-45f, 3e38f), 0.0f},
        {"atan2 huge tiny", qen::Atan2(3e38f, -1e-45f), halfPi},
    };
    for (const Case& c : cases) {
        // A NaN has many bit patterns, so only its being NaN is checked. The other results are
        // compared by bits, which makes the sign of a zero count.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(c.got)) << c.what << " gave " << c.got;
        else
            EXPECT_EQ(Bits(c.got), Bits(c.expected)) << c.what << " gave " << c.got;
    }
}

// The accuracy bound alone would not ensure this: near a half-way point either neighbouring float
// is within 0.5005 ulp, so x and -x could round differently.
TEST(TrigTest, OddAndEvenFunctionsAreExactlySymmetric)
{
    for (std::uint32_t b = 0; b < 0x7F800000u; b += 4099) {
        const float x = FromBits(b);
        EXPECT_EQ(Bits(qen::Sin(-x)), Bits(-qen::Sin(x))) << x;
        EXPECT_EQ(Bits(qen::Cos(-x)), Bits(qen::Cos(x))) << x;
        EXPECT_EQ(Bits(qen::Tan(-x)), Bits(-qen::Tan(x))) << x;
        EXPECT_EQ(Bits(qen::Atan(-x)), Bits(-qen::Atan(x))) << x;
    }
}

// The fault these functions mend: a constant argument folded by the compiler
// must give the bits the program computes at run time.
constexpr std::array<float, 10> kArgs = {0.5235988f,   -0.5235988f, 1.0e-20f, 0.7853982f, 2.5f,
                                         -100.123f,    12345.678f,  3.0e9f,   -1.0e30f,   3.4e38f};

// Calls f on each argument paired with the next, the last one with the first, so that Atan2 gets
// two different values. One-argument functions ignore the second.
template <typename F>
constexpr std::array<float, kArgs.size()> FoldAll(F f)
{
    std::array<float, kArgs.size()> out{};
    for (std::size_t i = 0; i < kArgs.size(); ++i)
        out[i] = f(kArgs[i], kArgs[(i + 1) % kArgs.size()]);
    return out;
}

TEST(TrigTest, AConstantFoldedAtCompileTimeEqualsTheRunTimeResult)
{
    static_assert(qen::Tan(0.5235988f) == qen::kTanSixthPi);
    // constexpr forces the evaluation into the compiler; a function that could not be evaluated
    // there would fail to build.
    constexpr auto sin = FoldAll([](float x, float) { return qen::Sin(x); });
    constexpr auto cos = FoldAll([](float x, float) { return qen::Cos(x); });
    constexpr auto tan = FoldAll([](float x, float) { return qen::Tan(x); });
    constexpr auto atan = FoldAll([](float x, float) { return qen::Atan(x); });
    constexpr auto atan2 = FoldAll([](float y, float x) { return qen::Atan2(y, x); });
    for (std::size_t i = 0; i < kArgs.size(); ++i) {
        // Through a volatile, so that the optimiser cannot fold these too.
        volatile float vx = kArgs[i];
        volatile float vy = kArgs[(i + 1) % kArgs.size()];
        const float x = vx;
        const float y = vy;
        EXPECT_EQ(Bits(qen::Sin(x)), Bits(sin[i])) << "sin " << x;
        EXPECT_EQ(Bits(qen::Cos(x)), Bits(cos[i])) << "cos " << x;
        EXPECT_EQ(Bits(qen::Tan(x)), Bits(tan[i])) << "tan " << x;
        EXPECT_EQ(Bits(qen::Atan(x)), Bits(atan[i])) << "atan " << x;
        // x is passed first, as Atan2's y, in the same order as FoldAll passed the pair.
        EXPECT_EQ(Bits(qen::Atan2(x, y)), Bits(atan2[i])) << "atan2 " << x << ", " << y;
    }
    // The race's constant: tan of the float nearest pi/6 lies 0.4998 ulp above
    // 0.577350259f and 0.5002 ulp below the next float.
    volatile float sixth = 0.5235988f;
    EXPECT_EQ(Bits(qen::Tan(sixth)), Bits(0.577350259f));
    // Below 0.5 means the constant is the nearest float, a stricter demand than kMaxUlp, which
    // would also let the next float up pass at 0.5002.
    EXPECT_LT(UlpError(qen::kTanSixthPi, std::tan(static_cast<long double>(0.5235988f))), 0.5);
    EXPECT_EQ(Bits(3.14159265358979f / 6.0f), Bits(0.5235988f)) << "the race's other spelling of pi/6";
}

} // namespace
