// D3DXQuaternionSlerp: the ends, the shorter arc, constant speed along it,
// and the near-equal case, against turns computed in double here.
#include "platform/d3d9/D3DX9Math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A turn of `degrees` about the unit axis (x, y, z).
D3DXQUATERNION Turn(double degrees, double x, double y, double z)
{
    const double h = degrees * kPi / 360.0;
    const double s = std::sin(h);
    return D3DXQUATERNION{static_cast<float>(x * s), static_cast<float>(y * s), static_cast<float>(z * s),
                          static_cast<float>(std::cos(h))};
}

D3DXQUATERNION Negated(const D3DXQUATERNION& q)
{
    return D3DXQUATERNION{-q.x, -q.y, -q.z, -q.w};
}

// The same rotation: q or -q, within the tolerance.
::testing::AssertionResult SameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b, double tolerance = 1e-5)
{
    const double d = std::fabs(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w);
    if (std::fabs(d - 1.0) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") is not ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

TEST(QuaternionSlerp, EndsAreTheInputsAndTheResultStaysUnit)
{
    const D3DXQUATERNION a = Turn(30, 0, 0, 1);
    const D3DXQUATERNION b = Turn(120, 0.6, 0.8, 0);
    D3DXQUATERNION r{};
    ASSERT_EQ(D3DXQuaternionSlerp(&r, &a, &b, 0.0f), &r);
    EXPECT_TRUE(SameRotation(r, a));
    D3DXQuaternionSlerp(&r, &a, &b, 1.0f);
    EXPECT_TRUE(SameRotation(r, b));
    for (float t : {0.1f, 0.37f, 0.5f, 0.9f}) {
        D3DXQuaternionSlerp(&r, &a, &b, t);
        const double len = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z + double(r.w) * r.w);
        EXPECT_NEAR(len, 1.0, 1e-5) << t;
    }
}

TEST(QuaternionSlerp, TakesTheShorterArcWhateverSignTheSecondKeyHas)
{
    // From no turn to 90 degrees about z, stored as q or as -q: both blend
    // through 45 degrees, never the long way through 225.
    const D3DXQUATERNION a = Turn(0, 0, 0, 1);
    const D3DXQUATERNION b = Turn(90, 0, 0, 1);
    struct Case {
        const char* what;
        D3DXQUATERNION second;
    } cases[] = {{"q", b}, {"-q", Negated(b)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (double t : {0.25, 0.5, 0.75}) {
            D3DXQUATERNION r{};
            D3DXQuaternionSlerp(&r, &a, &c.second, static_cast<float>(t));
            EXPECT_TRUE(SameRotation(r, Turn(90 * t, 0, 0, 1))) << "t " << t;
        }
    }
    // Turns of 170 and 190 degrees lie 20 degrees apart: halfway is 180,
    // not the way round through 0.
    const D3DXQUATERNION p = Turn(170, 1, 0, 0);
    const D3DXQUATERNION q = Negated(Turn(-170, 1, 0, 0)); // 190 degrees: 10 past p
    D3DXQUATERNION mid{};
    D3DXQuaternionSlerp(&mid, &p, &q, 0.5f);
    EXPECT_TRUE(SameRotation(mid, Turn(180, 1, 0, 0)));
}

TEST(QuaternionSlerp, SpeedIsConstantAlongTheArc)
{
    const D3DXQUATERNION a = Turn(10, 0, 1, 0);
    const D3DXQUATERNION b = Turn(150, 0, 1, 0);
    for (double t = 0.0; t <= 1.0; t += 0.125) {
        D3DXQUATERNION r{};
        D3DXQuaternionSlerp(&r, &a, &b, static_cast<float>(t));
        EXPECT_TRUE(SameRotation(r, Turn(10 + 140 * t, 0, 1, 0))) << t;
    }
}

TEST(QuaternionSlerp, NearlyEqualInputsBlendWithoutDividingByZero)
{
    const D3DXQUATERNION a = Turn(40, 0, 0, 1);
    const D3DXQUATERNION b = Turn(40.0001, 0, 0, 1);
    D3DXQUATERNION r{};
    D3DXQuaternionSlerp(&r, &a, &b, 0.5f);
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.w));
    EXPECT_TRUE(SameRotation(r, a));
    D3DXQuaternionSlerp(&r, &a, &a, 0.5f);
    EXPECT_TRUE(SameRotation(r, a));
}

TEST(QuaternionSlerp, OutMayBeAnInputAndNullsGiveNull)
{
    D3DXQUATERNION a = Turn(0, 0, 0, 1);
    const D3DXQUATERNION b = Turn(60, 0, 0, 1);
    EXPECT_EQ(D3DXQuaternionSlerp(&a, &a, &b, 0.5f), &a);
    EXPECT_TRUE(SameRotation(a, Turn(30, 0, 0, 1)));
    EXPECT_EQ(D3DXQuaternionSlerp(nullptr, &a, &b, 0.5f), nullptr);
    EXPECT_EQ(D3DXQuaternionSlerp(&a, nullptr, &b, 0.5f), nullptr);
    EXPECT_EQ(D3DXQuaternionSlerp(&a, &a, nullptr, 0.5f), nullptr);
}

} // namespace
