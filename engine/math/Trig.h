// Sine, cosine, tangent and their inverses for everything an online race
// computes (docs/math.md): the same bits on every peer, at every
// optimisation level and whatever maths library the machine has. A C library
// may round its sinf or tanf either way in the last place, and the compiler
// folds a call with a constant argument by its own rules; these work in
// double precision with nothing but IEEE additions, subtractions,
// multiplications and divisions (and square roots for Asin and Acos), each
// correctly rounded by the hardware and by constant folding alike, and round
// once to float at the end. The results are within one unit in the last
// place of the exact value, nearly always the nearest float
// (tests/engine/math/Trig_test.cpp measures them).
//
// Sin, Cos, Tan, Atan and Atan2 are constexpr, so a constant argument may
// also be folded: folding gives the run-time bits.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// Excess precision (x87 arithmetic) would round differently from SSE2 and
// from every other machine; fused multiply-adds are kept out by the build's
// -ffp-contract=off.
static_assert(FLT_EVAL_METHOD == 0, "the race's floats need plain IEEE single and double arithmetic");

namespace qen {

// tan(0.5235988f), 0.5235988f being the float nearest pi/6 (half the
// default 60-degree view), rounded to the nearest float. It lies almost
// exactly between two floats, which is why a library's tanf may give the
// other one.
inline constexpr float kTanSixthPi = 0.577350259f;

namespace trig_detail {

inline constexpr double kPiOver2 = 1.5707963267948966;
inline constexpr double kPiOver4 = 0.7853981633974483;
inline constexpr double kThreePiOver4 = 2.356194490192345;
inline constexpr double kPi = 3.141592653589793;

// The first 256 bits of 2/pi after the binary point, most significant first,
// behind a word of zeros: the window of a small argument starts before the
// point, and that of the largest float ends in the last word.
inline constexpr std::uint32_t kTwoOverPi[9] = {
    0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0,
    0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
};

// atan(k / 8) for k = 0..8.
inline constexpr double kAtanEighths[9] = {
    0.0,
    0.12435499454676144,
    0.24497866312686414,
    0.35877067027057225,
    0.4636476090008061,
    0.5585993153435624,
    0.6435011087932844,
    0.7188299996216245,
    0.7853981633974483,
};

constexpr std::uint32_t FloatBits(float x) { return std::bit_cast<std::uint32_t>(x); }

// 32 bits of kTwoOverPi from bit q on (bit 0 is the top of word 0).
constexpr std::uint32_t TwoOverPiBits(int q)
{
    const int w = q >> 5;
    const int s = q & 31;
    if (s == 0)
        return kTwoOverPi[w];
    return (kTwoOverPi[w] << s) | (kTwoOverPi[w + 1] >> (32 - s));
}

struct Reduced {
    double r = 0.0;   // |r| <= pi/4
    int quadrant = 0; // 0..3
};

// A finite float ax >= pi/4 as quadrant * pi/2 + r, modulo 2 pi (used from
// 2^19 on). ax is m * 2^e with m an integer of 24 bits, and ax * 2/pi modulo
// 4 is (m * W modulo 2^128) / 2^126, W being the 128 bits of 2/pi from the
// bit of weight 2^(1 - e) on: earlier bits only add multiples of 4. That
// leaves 126 bits of the quarter turn, exact for every float however large.
constexpr Reduced ReduceQuarterTurns(float ax)
{
    const std::uint32_t bits = FloatBits(ax);
    const int e = static_cast<int>(bits >> 23) - 150;
    const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int first = e + 30; // that bit's index in kTwoOverPi (its zero word included)
    std::uint32_t product[4] = {};
    std::uint64_t carry = 0;
    for (int k = 3; k >= 0; --k) {
        const std::uint64_t t = m * TwoOverPiBits(first + 32 * k) + carry;
        product[k] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    std::uint64_t hi = static_cast<std::uint64_t>(product[0]) << 32 | product[1];
    std::uint64_t lo = static_cast<std::uint64_t>(product[2]) << 32 | product[3];
    Reduced out;
    out.quadrant = static_cast<int>(hi >> 62);
    constexpr std::uint64_t kFraction = 0x3FFFFFFFFFFFFFFFu;
    hi &= kFraction;
    bool negative = false;
    if ((hi >> 61) != 0) {
        // Half a quarter turn or more: the next quarter turn, less 2^126 - f.
        lo = ~lo + 1;
        hi = (~hi + (lo == 0 ? 1u : 0u)) & kFraction;
        out.quadrant = (out.quadrant + 1) & 3;
        negative = true;
    }
    if (hi == 0 && lo == 0)
        return out;
    // The fraction's top 53 bits, exactly, and their weight.
    const int z = hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
    const std::uint64_t top = z < 64 ? hi << z | lo >> (64 - z) : lo << (z - 64);
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 - 51 - z) << 52);
    const double f = static_cast<double>(top >> 11) * scale;
    out.r = negative ? -(f * kPiOver2) : f * kPiOver2;
    return out;
}

// pi/2 in three parts, the first two of 33 bits: k times either is exact
// for k below 2^20.
inline constexpr double kPiOver2Part1 = 1.5707963267341256;
inline constexpr double kPiOver2Part2 = 6.077100506303966e-11;
inline constexpr double kPiOver2Part3 = 2.0222662487959506e-21;
inline constexpr double kTwoOverPiD = 0.6366197723675814;

// |x| modulo 2 pi as a quadrant and a rest, for a finite float.
constexpr Reduced Reduce(float ax)
{
    const std::uint32_t bits = FloatBits(ax);
    // 0x3F490FDB is pi/4 rounded up; the polynomials hold a little beyond.
    if (bits < 0x3F490FDBu)
        return Reduced{static_cast<double>(ax), 0};
    if (bits < 0x49000000u) {
        // Below 2^19 the quarter turns k are below 2^19: ax - k p1 is exact
        // (the two are within a factor of 2), and so is the next step when
        // the rest is small, so r keeps 52 bits however near ax is to k pi/2.
        // ax is not negative, so the cast rounds to the nearest k.
        const int k = static_cast<int>(static_cast<double>(ax) * kTwoOverPiD + 0.5); // NOLINT(bugprone-incorrect-roundings)
        const double kd = k;
        const double r = static_cast<double>(ax) - kd * kPiOver2Part1 - kd * kPiOver2Part2 - kd * kPiOver2Part3;
        return Reduced{r, k & 3};
    }
    return ReduceQuarterTurns(ax);
}

// c[0] + z (c[1] + z (c[2] + ...)), innermost first.
template <std::size_t N>
constexpr double Horner(double z, const double (&c)[N])
{
    double p = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;)
        p = c[i] + z * p;
    return p;
}

// sin r and cos r for |r| <= pi/4: their Taylor series, cut where the next
// term is below 2^-53 of the value.
inline constexpr double kSinSeries[7] = {
    -0.16666666666666666,
    0.008333333333333333,
    -0.0001984126984126984,
    2.7557319223985893e-06,
    -2.505210838544172e-08,
    1.6059043836821613e-10,
    -7.647163731819816e-13,
};
inline constexpr double kCosSeries[8] = {
    -0.5,
    0.041666666666666664,
    -0.001388888888888889,
    2.48015873015873e-05,
    -2.755731922398589e-07,
    2.08767569878681e-09,
    -1.1470745597729725e-11,
    4.779477332387385e-14,
};

constexpr double SinKernel(double r)
{
    const double z = r * r;
    return r + r * z * Horner(z, kSinSeries);
}

constexpr double CosKernel(double r) { return 1.0 + r * r * Horner(r * r, kCosSeries); }

// atan u = u - u^3/3 + u^5/5 - ..., for |u| <= 1/16.
inline constexpr double kAtanSeries[6] = {
    -0.3333333333333333, 0.2, -0.14285714285714285, 0.1111111111111111, -0.09090909090909091, 0.07692307692307693};

// atan a for a >= 0, infinity included: a above 1 as pi/2 - atan(1/a), then
// atan(c) + atan((a - c) / (1 + a c)) about the nearest eighth c, which leaves
// a rest below 1/16 for the series.
constexpr double AtanOfNonNegative(double a)
{
    const bool inverted = a > 1.0;
    const double t = inverted ? 1.0 / a : a;
    const int k = static_cast<int>(t * 8.0 + 0.5); // NOLINT(bugprone-incorrect-roundings): t is not negative
    const double c = k * 0.125;
    const double u = (t - c) / (1.0 + t * c);
    const double z = u * u;
    const double v = kAtanEighths[k] + (u + u * z * Horner(z, kAtanSeries));
    return inverted ? kPiOver2 - v : v;
}

constexpr bool IsNan(float x) { return (FloatBits(x) & 0x7FFFFFFFu) > 0x7F800000u; }
constexpr bool IsInfinite(float x) { return (FloatBits(x) & 0x7FFFFFFFu) == 0x7F800000u; }
constexpr bool SignBit(float x) { return (FloatBits(x) >> 31) != 0; }
constexpr float Abs(float x) { return std::bit_cast<float>(FloatBits(x) & 0x7FFFFFFFu); }
// v with the sign of x, rounded to float.
constexpr float WithSignOf(float x, double v) { return static_cast<float>(SignBit(x) ? -v : v); }

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

} // namespace trig_detail

namespace trig_detail {

enum class Circular { kSin, kCos, kTan };

// sin, cos or tan of x from x's rest and quarter turns; NaN for an infinity
// or NaN.
template <Circular kWhich>
constexpr float OfAngle(float x)
{
    if (IsNan(x) || IsInfinite(x))
        return IsNan(x) ? x : kNan;
    const Reduced q = Reduce(Abs(x));
    const bool odd = (q.quadrant & 1) != 0;
    if constexpr (kWhich == Circular::kTan) {
        const double s = SinKernel(q.r);
        const double c = CosKernel(q.r);
        return WithSignOf(x, odd ? -c / s : s / c);
    } else if constexpr (kWhich == Circular::kSin) {
        const double v = odd ? CosKernel(q.r) : SinKernel(q.r);
        return WithSignOf(x, q.quadrant >= 2 ? -v : v);
    } else {
        const double v = odd ? SinKernel(q.r) : CosKernel(q.r);
        return static_cast<float>(q.quadrant == 1 || q.quadrant == 2 ? -v : v);
    }
}

} // namespace trig_detail

// Radians in; NaN for an infinity or NaN.
constexpr float Sin(float x) { return trig_detail::OfAngle<trig_detail::Circular::kSin>(x); }
constexpr float Cos(float x) { return trig_detail::OfAngle<trig_detail::Circular::kCos>(x); }
constexpr float Tan(float x) { return trig_detail::OfAngle<trig_detail::Circular::kTan>(x); }

// In -pi/2..pi/2.
constexpr float Atan(float x)
{
    using namespace trig_detail;
    if (IsNan(x))
        return x;
    return WithSignOf(x, AtanOfNonNegative(static_cast<double>(Abs(x))));
}

// The angle of (x, y) in -pi..pi, with the C library's results for zeros
// and infinities: atan2(+-0, x) is +-0 for x > 0 or +0, +-pi for x < 0 or -0.
constexpr float Atan2(float y, float x)
{
    using namespace trig_detail;
    if (IsNan(y) || IsNan(x))
        return IsNan(y) ? y : x;
    const bool left = SignBit(x);
    if (y == 0.0f)
        return left ? WithSignOf(y, kPi) : y;
    if (x == 0.0f)
        return WithSignOf(y, kPiOver2);
    if (IsInfinite(y) && IsInfinite(x))
        return WithSignOf(y, left ? kThreePiOver4 : kPiOver4);
    // |y| / |x| is finite and above 0 or an infinity: no float quotient
    // overflows or vanishes in double.
    const double a = AtanOfNonNegative(static_cast<double>(Abs(y)) / static_cast<double>(Abs(x)));
    return WithSignOf(y, left ? kPi - a : a);
}

// In -pi/2..pi/2; NaN outside -1..1.
inline float Asin(float x)
{
    using namespace trig_detail;
    if (IsNan(x))
        return x;
    const double a = static_cast<double>(Abs(x));
    if (a > 1.0)
        return kNan;
    if (a == 1.0)
        return WithSignOf(x, kPiOver2);
    return WithSignOf(x, AtanOfNonNegative(a / std::sqrt((1.0 - a) * (1.0 + a))));
}

// In 0..pi; NaN outside -1..1. 2 atan(sqrt((1 - x) / (1 + x))), which keeps
// its precision at both ends.
inline float Acos(float x)
{
    using namespace trig_detail;
    if (IsNan(x))
        return x;
    const double d = static_cast<double>(x);
    if (d > 1.0 || d < -1.0)
        return kNan;
    if (d == -1.0)
        return static_cast<float>(kPi);
    return static_cast<float>(2.0 * AtanOfNonNegative(std::sqrt((1.0 - d) / (1.0 + d))));
}

} // namespace qen
