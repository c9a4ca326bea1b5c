/*
 * Checks rectangles, circles, segments and the segment-triangle crossing against values worked out
 * by hand. Touching counts as contact in the overlap, containment and crossing cases, while a null
 * shape or point in those queries gives 0. Exact comparisons are used where the inputs and results
 * are simple binary fractions, and tolerances where a length or a division may round. The triangle
 * tests share a fixture that holds one fixed triangle and forwards a segment, a mode and optional
 * outputs to the function under test.
 */
#include "engine/math/Geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(FRect, ConstructorOrderAndCentreScaling)
{
    const FRect r(0.0f, 10.0f, 0.0f, 20.0f); // left, right, top, bottom
    EXPECT_EQ(r.left, 0.0f);
    EXPECT_EQ(r.top, 0.0f);
    EXPECT_EQ(r.right, 10.0f);
    EXPECT_EQ(r.bottom, 20.0f);
    // The centre is (5, 10) and the half-sizes 5 and 10 become 2.5 and 5, so left is 5 - 2.5 and
    // bottom is 10 + 5.
    const FRect s = r.ScaledAboutCentre(0.5f);
    EXPECT_EQ(s.left, 2.5f);
    EXPECT_EQ(s.top, 5.0f);
    EXPECT_EQ(s.right, 7.5f);
    EXPECT_EQ(s.bottom, 15.0f);
    // The factor divides here, so 0.5 doubles the rectangle: the half-sizes become 10 and 20,
    // giving left 5 - 10 = -5 and bottom 10 + 20 = 30.
    const FRect g = r.ShrunkAboutCentre(0.5f);
    EXPECT_EQ(g.left, -5.0f);
    EXPECT_EQ(g.bottom, 30.0f);
    // Add works edge by edge and is not a union: right is 10 + 7.5 = 17.5, where a union would
    // stay at 10. Sub follows the same pattern.
    const FRect sum = r.Add(s);
    EXPECT_EQ(sum.right, 17.5f);
    EXPECT_EQ(sum.top, 5.0f);
    const FRect diff = r.Sub(s);
    EXPECT_EQ(diff.bottom, 5.0f);
    EXPECT_EQ(diff.left, -2.5f);
    FRect copy;
    EXPECT_EQ(copy.Assign(r).right, 10.0f);
}

TEST(FRect, IntersectsAndContainsIncludeEdges)
{
    const FRect a(0, 10, 0, 10);
    struct Case {
        FRect other;
        int expect;
    };
    const Case cases[] = {
        {FRect(10, 20, 0, 10), 1},   // shares the right edge
        {FRect(-5, 0, -5, 0), 1},    // shares a corner
        {FRect(2, 3, 2, 3), 1},      // inside
        {FRect(-5, 15, -5, 15), 1},  // around
        {FRect(10.5f, 20, 0, 10), 0},
        {FRect(0, 10, 11, 12), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.Intersects(&c.other), c.expect) << c.other.left << "," << c.other.top;
        // Asked in both directions, because overlap must not depend on which rectangle is the
        // receiver.
        EXPECT_EQ(c.other.Intersects(&a), c.expect);
    }
    EXPECT_EQ(a.Intersects(nullptr), 0);

    const float corner[2] = {10.0f, 0.0f};
    const float outside[2] = {10.001f, 5.0f};
    EXPECT_EQ(a.Contains(corner), 1);
    EXPECT_EQ(a.Contains(outside), 0);
    // The Vec3 overload looks at x and y only. The y of 10 lies on the bottom edge and the z of 99
    // plays no part.
    const Vec3 p(5.0f, 10.0f, 99.0f);
    EXPECT_EQ(a.Contains(&p), 1);
    // The casts choose the overload; a bare nullptr would be ambiguous between the two pointer
    // types.
    EXPECT_EQ(a.Contains(static_cast<const float*>(nullptr)), 0);
    EXPECT_EQ(a.Contains(static_cast<const Vec3*>(nullptr)), 0);
}

TEST(Circles, OverlapComparesXYOnly)
{
    // The third component is the radius, so these circles touch when the xy distance equals the
    // sum of the z values: 2 = 1 + 1 passes, 2.01 does not.
    const Vec3 a(0, 0, 1);
    const Vec3 touch(2, 0, 1);
    const Vec3 apart(2.01f, 0, 1);
    const Vec3 diagonal(3, 4, 4); // distance 5 = 1 + 4
    EXPECT_EQ(CirclesOverlap(&a, &touch), 1);
    EXPECT_EQ(CirclesOverlap(&a, &apart), 0);
    EXPECT_EQ(CirclesOverlap(&a, &diagonal), 1);
    EXPECT_EQ(CirclesOverlap(&a, nullptr), 0);
    EXPECT_EQ(CirclesOverlap(nullptr, &a), 0);
}

TEST(Segment, SetAddAndScaleLength)
{
    const Vec3 p(1, 2, 3), q(4, 6, 3);
    Segment s(Vec3(9, 9, 9), Vec3(9, 9, 9));
    // A null end is stored as the origin instead of keeping the old 9, and the other end is still
    // taken.
    s.Set(nullptr, &q);
    EXPECT_EQ(s.a.x, 0.0f);
    EXPECT_EQ(s.b.y, 6.0f);
    s.Set(&p, &q);
    // ScaleLength holds a fixed and moves b along the segment, so factor 0 must bring b exactly
    // onto a.
    const Segment zero = s.ScaleLength(0.0f);
    EXPECT_EQ(zero.b.x, p.x);
    EXPECT_EQ(zero.b.y, p.y);
    const Segment one = s.ScaleLength(1.0f);
    EXPECT_NEAR(one.b.x, q.x, 1e-6f);
    EXPECT_NEAR(one.b.y, q.y, 1e-6f);
    const Segment twice = s.ScaleLength(2.0f); // length 5 becomes 10
    EXPECT_NEAR(twice.b.x, 7.0f, 1e-5f);
    EXPECT_NEAR(twice.b.y, 10.0f, 1e-5f);
    // A segment of zero length has no direction. It has to stay a point, not turn into NaN through
    // a division by its length.
    const Segment point(p, p);
    EXPECT_EQ(point.ScaleLength(3.0f).b.z, p.z);
    const Segment sum = s + s;
    EXPECT_EQ(sum.a.x, 2.0f);
    EXPECT_EQ(sum.b.y, 12.0f);
    EXPECT_EQ((s - s).b.x, 0.0f);
    Sphere sp(Vec3(1, 2, 3), 4.0f);
    Sphere other;
    EXPECT_EQ(other.Assign(sp).radius, 4.0f);
    EXPECT_EQ(other.centre.y, 2.0f);
}

// The triangle (0,0,0), (1,0,0), (0,1,0) has its normal along +z.
class SegmentTriangle : public ::testing::Test {
protected:
    // The segment ends are taken by value so that the tests can pass brace lists. The outputs
    // default to null, which the function accepts as "not wanted".
    int Hit(Vec3 a, Vec3 b, int mode, Vec3* hit = nullptr, Vec3* normal = nullptr, float* nearest = nullptr)
    {
        return IntersectSegmentTriangle(&a, &b, &p0, &p1, &p2, mode, hit, normal, nearest);
    }
    Vec3 p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0};
};

TEST_F(SegmentTriangle, FaceModes)
{
    struct Case {
        const char* name;
        Vec3 a, b;
        // A downward segment runs against the +z normal and counts in modes 0 and 1; an upward one
        // runs along it and counts in modes 1 and 2. A segment lying in the plane counts in none.
        int front, both, back; // results for modes 0, 1, 2
    };
    const Case cases[] = {
        {"down through the front", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 1, 1, 0},
        {"up through the back", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, 0, 1, 1},
        {"in the plane", {-1, 0.25f, 0}, {2, 0.25f, 0}, 0, 0, 0},
        {"ends on the triangle (t = 1)", {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, 1, 1, 0},
        {"starts on the triangle (t = 0)", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, 1, 1, 0},
        {"stops short", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.01f}, 0, 0, 0},
        {"beside the triangle", {0.75f, 0.75f, 1}, {0.75f, 0.75f, -1}, 0, 0, 0},
        {"on the long edge", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 1, 1, 0},
        {"through a corner", {1, 0, 1}, {1, 0, -1}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hit(c.a, c.b, 0), c.front) << c.name;
        EXPECT_EQ(Hit(c.a, c.b, 1), c.both) << c.name;
        EXPECT_EQ(Hit(c.a, c.b, 2), c.back) << c.name;
    }
}

TEST_F(SegmentTriangle, OutputsNearestAndBadInput)
{
    Vec3 hit, normal;
    ASSERT_EQ(Hit({0.2f, 0.3f, 2}, {0.2f, 0.3f, -2}, 1, &hit, &normal), 1);
    EXPECT_NEAR(hit.x, 0.2f, 1e-6f);
    EXPECT_NEAR(hit.y, 0.3f, 1e-6f);
    EXPECT_NEAR(hit.z, 0.0f, 1e-6f);
    EXPECT_EQ(normal.z, 1.0f);

    // The crossing is 4 away (squared) from a.
    float nearest = 4.0f;
    // The sevens show that a rejected crossing leaves the hit output alone as well as the stored
    // distance.
    Vec3 untouched(7, 7, 7);
    EXPECT_EQ(Hit({0.25f, 0.25f, 2}, {0.25f, 0.25f, -2}, 0, &untouched, nullptr, &nearest), 0)
        << "exactly the stored distance does not count";
    EXPECT_EQ(nearest, 4.0f);
    EXPECT_EQ(untouched.x, 7.0f);
    // Now 4 < 4.5, so the crossing counts and nearest drops to 4. Passing the same variable for
    // several triangles therefore keeps the closest crossing, with the largest float as the
    // starting value.
    nearest = 4.5f;
    EXPECT_EQ(Hit({0.25f, 0.25f, 2}, {0.25f, 0.25f, -2}, 0, nullptr, nullptr, &nearest), 1);
    EXPECT_EQ(nearest, 4.0f);
    nearest = std::numeric_limits<float>::max();
    EXPECT_EQ(Hit({0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 0, nullptr, nullptr, &nearest), 1);
    EXPECT_EQ(nearest, 1.0f);

    // A degenerate triangle never reports a crossing.
    const Vec3 a(0.5f, 0, 1), b(0.5f, 0, -1), q0(0, 0, 0), q1(1, 0, 0), q2(2, 0, 0);
    // The corners lie on one line, so the edges (1,0,0) and (2,0,0) have a zero cross product and
    // there is no normal, although the segment does pass through that line at x = 0.5.
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_EQ(IntersectSegmentTriangle(&a, &b, &q0, &q1, &q2, mode, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(IntersectSegmentTriangle(nullptr, &b, &p0, &p1, &p2, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(IntersectSegmentTriangle(&a, &b, &p0, nullptr, &p2, 1, nullptr, nullptr, nullptr), 0);
    // NaN input gives no crossing rather than a NaN hit.
    const Vec3 bad(std::numeric_limits<float>::quiet_NaN(), 0, 1);
    EXPECT_EQ(IntersectSegmentTriangle(&bad, &b, &p0, &p1, &p2, 1, &hit, nullptr, nullptr), 0);
}

} // namespace
