/*
 * Scales segments and rectangles and tests rectangles, circles and a segment against a triangle
 * for contact. Nothing is kept between calls, except that a caller can carry the nearest distance
 * from one triangle to the next. The tests count the boundary as inside and answer 0 when a
 * required pointer is null.
 */
#include "engine/math/Geometry.h"

Segment& Segment::Set(const Vec3* a_, const Vec3* b_)
{
    // Zeroed before the copies, so an argument that points into this segment is read as zero.
    a.SetZero();
    b.SetZero();
    a.CopyFromPtr(a_);
    b.CopyFromPtr(b_);
    return *this;
}

Segment Segment::ScaleLength(float t) const
{
    const Vec3 d = b.Sub(a);
    return Segment(a, a.Add(d.Normalized().MulScalar(d.Length()).MulScalar(t)));
}

int FRect::Intersects(const FRect* o) const
{
    if (o == nullptr)
        return 0;
    return o->left <= right && o->right >= left && o->top <= bottom && o->bottom >= top ? 1 : 0;
}

int FRect::Contains(const float* point) const
{
    if (point == nullptr)
        return 0;
    return left <= point[0] && point[0] <= right && top <= point[1] && point[1] <= bottom ? 1 : 0;
}

FRect FRect::ScaledAboutCentre(float s) const
{
    const float cx = (left + right) * 0.5f;
    const float cy = (top + bottom) * 0.5f;
    const float hx = (right - left) * 0.5f * s;
    const float hy = (bottom - top) * 0.5f * s;
    // Constructor order, not storage order. Edges 0 and 10 with s = 2 have centre 5 and half
    // extent 10, giving -5 and 15.
    return FRect(cx - hx, cx + hx, cy - hy, cy + hy);
}

FRect FRect::ShrunkAboutCentre(float s) const
{
    const float cx = (left + right) * 0.5f;
    const float cy = (top + bottom) * 0.5f;
    const float hx = (right - left) * 0.5f / s;
    const float hy = (bottom - top) * 0.5f / s;
    return FRect(cx - hx, cx + hx, cy - hy, cy + hy);
}

FRect FRect::Add(const FRect& o) const
{
    return FRect(left + o.left, right + o.right, top + o.top, bottom + o.bottom);
}

FRect FRect::Sub(const FRect& o) const
{
    return FRect(left - o.left, right - o.right, top - o.top, bottom - o.bottom);
}

int CirclesOverlap(const Vec3* a, const Vec3* b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    const float dx = a->x - b->x;
    const float dy = a->y - b->y;
    // z holds the radius. Comparing squares needs no root: radii 3 and 2 with centres 3 and 4
    // apart give 25 <= 25, a touch.
    const float r = a->z + b->z;
    return dx * dx + dy * dy <= r * r ? 1 : 0;
}

int IntersectSegmentTriangle(const Vec3* a, const Vec3* b, const Vec3* p0, const Vec3* p1, const Vec3* p2, int mode,
                             Vec3* hit, Vec3* normal, float* nearest)
{
    if (a == nullptr || b == nullptr || p0 == nullptr || p1 == nullptr || p2 == nullptr)
        return 0;
    const Vec3 e0 = p1->Sub(*p0);
    const Vec3 e1 = p2->Sub(*p1);
    const Vec3 e2 = p0->Sub(*p2);
    // A degenerate triangle gets a zero normal and never reports a crossing.
    const Vec3 n = e0.Cross(&e1).Normalized();

    // Points from b to a, so t below is 0 at b and 1 at a, and h is positive when a lies on the
    // normal's side. With the triangle in z = 0, normal +z, a at z = 3 and b at z = -1: h = 4, db
    // = -1, t = 0.25.
    const Vec3 ab = a->Sub(*b);
    const float h = n.Dot(ab);
    const float db = n.Dot(b->Sub(*p0));
    switch (mode) {
    case SEGMENT_HITS_FRONT_FACES:
        // Written as a negation so that NaN is refused too; h = 0, a parallel segment, never
        // reaches the division.
        if (!(h > 0.0f))
            return 0;
        break;
    case SEGMENT_HITS_BACK_FACES:
        if (!(h < 0.0f))
            return 0;
        break;
    default:
        if (!(h != 0.0f))
            return 0;
        break;
    }
    const float t = -db / h;
    if (!(t >= 0.0f && t <= 1.0f))
        return 0;
    const Vec3 p = b->Add(ab.MulScalar(t));

    const Vec3* edges[3] = {&e0, &e1, &e2};
    const Vec3* corners[3] = {p0, p1, p2};
    // Each edge starts at the corner of the same index. A negative value puts p outside that edge,
    // 0 puts it on the edge.
    for (int i = 0; i < 3; ++i) {
        const Vec3 toP = p.Sub(*corners[i]);
        if (edges[i]->Cross(&toP).Dot(n) < 0.0f)
            return 0;
    }
    // Comes before hit and normal are written, so a crossing that is not nearer leaves all outputs
    // as they were. The caller must set *nearest before the first triangle.
    if (nearest != nullptr) {
        const float d = p.Sub(*a).LengthSq();
        if (!(d < *nearest))
            return 0;
        *nearest = d;
    }
    if (hit != nullptr)
        *hit = p;
    if (normal != nullptr)
        *normal = n;
    return 1;
}
