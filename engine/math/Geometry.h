// Small geometric value types and tests shared by the engine and the game.
#pragma once

#include "engine/math/Math.h"

// Two points, a then b. In position tracks b is the key's point and a the
// control point of the curve leaving it; model bounds use it as centre and
// half extent.
struct Segment {
    Vec3 a;
    Vec3 b;

    constexpr Segment() = default;
    constexpr Segment(const Vec3& a_, const Vec3& b_) : a(a_), b(b_) {}

    // Zeroes both points, then copies each one given.
    Segment& Set(const Vec3* a_, const Vec3* b_);
    Segment operator+(const Segment& o) const { return Segment(a.Add(o.a), b.Add(o.b)); }
    Segment operator-(const Segment& o) const { return Segment(a.Sub(o.a), b.Sub(o.b)); }
    // a stays; b moves along a->b to t times the length (a zero-length
    // segment stays (a, a)).
    Segment ScaleLength(float t) const;
};

// Stored left, top, right, bottom (y grows downwards). The four-value
// constructor takes (left, right, top, bottom), the order in which files
// hold a rectangle.
struct FRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    constexpr FRect() = default;
    constexpr FRect(float left_, float right_, float top_, float bottom_)
        : left(left_), top(top_), right(right_), bottom(bottom_)
    {
    }

    FRect& Assign(const FRect& o) { return *this = o; }
    // Touching edges count; 0 for null.
    int Intersects(const FRect* o) const;
    // point[0] = x, point[1] = y; edges count; 0 for null.
    int Contains(const float* point) const;
    int Contains(const Vec3* point) const { return point != nullptr ? Contains(&point->x) : 0; }
    // Same centre, half extents times s.
    FRect ScaledAboutCentre(float s) const;
    // Same centre, half extents divided by s (s = 0 gives infinities).
    FRect ShrunkAboutCentre(float s) const;
    FRect Add(const FRect& o) const;
    FRect Sub(const FRect& o) const;
};

struct Sphere {
    Vec3 centre;
    float radius = 0.0f;

    constexpr Sphere() = default;
    constexpr Sphere(const Vec3& c, float r) : centre(c), radius(r) {}
    Sphere& Assign(const Sphere& o) { return *this = o; }
};

static_assert(sizeof(Segment) == 24 && sizeof(FRect) == 16 && sizeof(Sphere) == 16);

// Circles as (x, y, radius): 1 when they overlap or touch; 0 for null.
int CirclesOverlap(const Vec3* a, const Vec3* b);

// The faces IntersectSegmentTriangle counts (its mode).
enum : int {
    SEGMENT_HITS_FRONT_FACES = 0,
    SEGMENT_HITS_BOTH_FACES = 1,
    SEGMENT_HITS_BACK_FACES = 2,
};

// Whether the closed segment a-b crosses the triangle p0, p1, p2 (edges
// included). mode: 0 front faces only, 1 both, 2 back faces only. hit and
// normal, when given, receive the crossing point and the unit normal. nearest,
// when given, is a squared distance from a: only a strictly nearer crossing
// counts, and it is then stored there.
int IntersectSegmentTriangle(const Vec3* a, const Vec3* b, const Vec3* p0, const Vec3* p1, const Vec3* p2, int mode,
                             Vec3* hit, Vec3* normal, float* nearest);
