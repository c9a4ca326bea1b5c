/*
 * Computes rotations, transforms, inverses, quaternion blends and random points for the vector and
 * matrix types. A matrix is 16 floats row by row and a vector is a row multiplied from the left,
 * so the translation sits in elements 12 to 14. Cross4 is the common core of Vec4::Cross, the
 * determinant and the inverse, and the inverse runs it on four SSE lanes where SSE2 is available.
 * The random points draw from one shared sequence, so the number and order of the draws are part
 * of their result.
 */
#include "engine/math/Math.h"

#include "engine/math/Numeric.h"
#include "engine/math/Random.h"
#include "engine/math/Trig.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
// Where this stays undefined, #if reads it as 0 and the scalar path is compiled instead.
#define QEN_MATH_SSE 1
#endif

namespace {

// The 4-D cross product, written once for plain floats and for four lanes at
// a time, so that the vectorised inverse rounds exactly as Vec4::Cross does.
template <typename T>
inline void Cross4(T ax, T ay, T az, T aw, T bx, T by, T bz, T bw, T cx, T cy, T cz, T cw, T& ox, T& oy, T& oz,
                   T& ow)
{
    // Each output is a 3x3 determinant of the other three components, with alternating sign. The
    // first three unit vectors give (0, 0, 0, -1). Regrouping the terms would change the rounding
    // in all callers.
    ox = ay * (bz * cw - cz * bw) - az * (by * cw - cy * bw) + aw * (by * cz - bz * cy);
    oy = -(ax * (bz * cw - cz * bw) - az * (bx * cw - cx * bw) + aw * (bx * cz - cx * bz));
    oz = ax * (by * cw - cy * bw) - ay * (bx * cw - cx * bw) + aw * (bx * cy - cx * by);
    ow = -(ax * (by * cz - cy * bz) - ay * (bx * cz - cx * bz) + az * (bx * cy - cx * by));
}

#if QEN_MATH_SSE
// Four independent single-precision lanes; each operator is one IEEE
// operation per lane, the same as the scalar code.
struct F4 {
    __m128 v;
};
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
// Flips the sign bit as scalar negation does; 0 - a would turn +0 into +0 instead of -0.
inline F4 operator-(F4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
#endif

// Column i of the inverse is the 4-D cross product of the three rows other
// than row i (in ascending order), times (-1)^i, divided by d. out may alias m.
inline void InverseWithDeterminant(const float* m, float d, float* out)
{
#if QEN_MATH_SSE
    // Unaligned loads, so m needs no special alignment. All 16 values are in registers before the
    // first store, which is what lets out be m.
    __m128 x = _mm_loadu_ps(m);
    __m128 y = _mm_loadu_ps(m + 4);
    __m128 z = _mm_loadu_ps(m + 8);
    __m128 w = _mm_loadu_ps(m + 12);
    _MM_TRANSPOSE4_PS(x, y, z, w); // x = the x of rows 0..3, and so on
    // Lane i works on the rows other than i: a = (1, 0, 0, 0),
    // b = (2, 2, 1, 1), c = (3, 3, 3, 2).
    const auto pick = [](__m128 v, F4& a, F4& b, F4& c) {
        // _MM_SHUFFLE names the lanes from the highest down: (0, 0, 0, 1) puts element 1 in lane 0
        // and element 0 in the others.
        a.v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 1));
        b.v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 2, 2));
        c.v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 3, 3));
    };
    F4 ax, ay, az, aw, bx, by, bz, bw, cx, cy, cz, cw;
    pick(x, ax, bx, cx);
    pick(y, ay, by, cy);
    pick(z, az, bz, cz);
    pick(w, aw, bw, cw);
    F4 ox, oy, oz, ow;
    Cross4(ax, ay, az, aw, bx, by, bz, bw, cx, cy, cz, cw, ox, oy, oz, ow);
    const __m128 sign = _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f);
    const __m128 dv = _mm_set1_ps(d);
    // ox holds the x of all four cross products, which is row 0 of the inverse, so no transpose
    // back is needed. The sign is applied before the division, in the scalar path's order.
    _mm_storeu_ps(out, _mm_div_ps(_mm_mul_ps(sign, ox.v), dv));
    _mm_storeu_ps(out + 4, _mm_div_ps(_mm_mul_ps(sign, oy.v), dv));
    _mm_storeu_ps(out + 8, _mm_div_ps(_mm_mul_ps(sign, oz.v), dv));
    _mm_storeu_ps(out + 12, _mm_div_ps(_mm_mul_ps(sign, ow.v), dv));
#else
    static constexpr int kOthers[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    // Collected here first, since writing to out directly would spoil rows still to be read when
    // it is m.
    float r[16];
    for (int i = 0; i < 4; ++i) {
        const float* a = m + 4 * kOthers[i][0];
        const float* b = m + 4 * kOthers[i][1];
        const float* c = m + 4 * kOthers[i][2];
        float vx, vy, vz, vw;
        Cross4(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1], c[2], c[3], vx, vy, vz, vw);
        const float s = (i & 1) ? -1.0f : 1.0f;
        r[i] = s * vx / d;
        r[4 + i] = s * vy / d;
        r[8 + i] = s * vz / d;
        r[12 + i] = s * vw / d;
    }
    std::memcpy(out, r, sizeof r);
#endif
}

Matrix4 RotationX(float degrees)
{
    const float a = degrees * kDegToRad;
    const float c = qen::Cos(a);
    const float s = qen::Sin(a);
    // Rows 1 and 2 are where the y and z axes go: at 90 degrees y goes to +z and z to -y.
    return Matrix4(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

Matrix4 RotationY(float degrees)
{
    const float a = degrees * kDegToRad;
    const float c = qen::Cos(a);
    const float s = qen::Sin(a);
    // The minus is in row 0 here because the turn runs from z to x: 90 degrees takes z to +x and x
    // to -z.
    return Matrix4(c, 0.0f, -s, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, s, 0.0f, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

Matrix4 RotationZ(float degrees)
{
    const float a = degrees * kDegToRad;
    const float c = qen::Cos(a);
    const float s = qen::Sin(a);
    // At 90 degrees x goes to +y and y to -x.
    return Matrix4(c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

// (first * second) * third.
Matrix4 Product(const Matrix4& first, const Matrix4& second, const Matrix4& third)
{
    // The grouping matters for the last bits, as float multiplication is not associative.
    return first.Multiply(second).Multiply(third);
}

// One axis of RandomInBox. The modulus is taken from |e| so that a negative
// extent still gives a point of the box [-|e|, |e|) (its bit pattern as an
// unsigned modulus would give values up to 4e9 / n), and a modulus that
// truncates to 0 gives -|e| instead of dividing by zero; both still draw one
// number, so the sequence stays in step.
float RandomAxis(float e, std::int32_t n)
{
    // A zero extent draws nothing, so the numbers used per point depend on how many axes are not
    // zero.
    if (e == 0.0f)
        return 0.0f;
    const std::uint32_t r = RandomNext();
    const float half = std::fabs(e);
    // The number of steps of 1/n across the box: e = 2 and n = 10 give 40, so k is 0 to 39 and the
    // result runs from -2 to 1.9.
    const std::uint32_t m = static_cast<std::uint32_t>(TruncToInt32(static_cast<float>(n) * half * 2.0f));
    if (m == 0)
        return -half;
    const std::uint32_t k = r % m;
    return static_cast<float>(k) / static_cast<float>(n) - half;
}

} // namespace

// --- Vec3 ---

float Vec3::MaxAbs() const
{
    float r = std::fabs(x);
    const float ay = std::fabs(y);
    const float az = std::fabs(z);
    if (ay > r)
        r = ay;
    if (az > r)
        r = az;
    return r;
}

void Vec3::MaxAssign(const Vec3* v)
{
    if (v == nullptr)
        return;
    // A NaN in v compares false and leaves the component as it was; MinAssign does the same.
    if (v->x > x)
        x = v->x;
    if (v->y > y)
        y = v->y;
    if (v->z > z)
        z = v->z;
}

void Vec3::MinAssign(const Vec3* v)
{
    if (v == nullptr)
        return;
    if (v->x < x)
        x = v->x;
    if (v->y < y)
        y = v->y;
    if (v->z < z)
        z = v->z;
}

Vec3* Vec3::NormalizeTo(Vec3* out) const
{
    if (out != nullptr)
        *out = Normalized();
    return out;
}

float Vec3::AngleDeg(const Vec3* v) const
{
    if (v == nullptr)
        return 0.0f;
    const float len = v->Length() * Length();
    // Catches a zero vector and a NaN length, either of which would spoil the division.
    if (!(len > 0.0f))
        return 0.0f;
    float c = Dot(*v) / len;
    // Rounding can push the cosine of parallel vectors just past 1 or -1, outside the domain of
    // the arc cosine.
    if (c < -1.0f)
        c = -1.0f;
    if (c > 1.0f)
        c = 1.0f;
    return RadToDeg(qen::Acos(c));
}

Vec3& Vec3::TransformCoord(const Matrix4& m)
{
    *this = TransformedCoord(m);
    return *this;
}

Vec3 Vec3::TransformedCoord(const Matrix4& m) const
{
    // Takes w as 1, so the translation is added. Column 3 is not read and there is no division by
    // w.
    const float* e = m.m;
    return Vec3(x * e[0] + y * e[4] + z * e[8] + e[12], x * e[1] + y * e[5] + z * e[9] + e[13],
                x * e[2] + y * e[6] + z * e[10] + e[14]);
}

void Vec3::TransformNormal(const Matrix4& m, Vec3* out) const
{
    if (out == nullptr)
        return;
    // Takes w as 0, so the translation drops out. The result is not normalised: a scale in m shows
    // in its length.
    const float* e = m.m;
    *out = Vec3(x * e[0] + y * e[4] + z * e[8], x * e[1] + y * e[5] + z * e[9], x * e[2] + y * e[6] + z * e[10]);
}

Vec3 Vec3::RandomInBox(std::int32_t resolution) const
{
    Vec3 r;
    // z is drawn first and x last; another order would give other points from the same sequence.
    r.z = RandomAxis(z, resolution);
    r.y = RandomAxis(y, resolution);
    r.x = RandomAxis(x, resolution);
    return r;
}

void Vec3::PerpendicularBasis(Vec3* p, Vec3* q) const
{
    if (p == nullptr)
        return;
    Vec3 pp;
    Vec3 qq;
    // Expects a unit vector. The limit is 1 / sqrt(2), so the branch taken has a sum of squares of
    // about one half or more and the root is never near 0. q is the cross product of this vector
    // and p: (0, 0, 1) gives p = (0, -1, 0) and q = (1, 0, 0).
    if (std::fabs(z) > 0.7071067811865476) {
        const float a = y * y + z * z;
        const float k = 1.0f / std::sqrt(a);
        pp = Vec3(0.0f, -z * k, y * k);
        qq = Vec3(a * k, -x * pp.z, x * pp.y);
    } else {
        const float a = x * x + y * y;
        const float k = 1.0f / std::sqrt(a);
        pp = Vec3(-y * k, x * k, 0.0f);
        qq = Vec3(-z * pp.y, z * pp.x, a * k);
    }
    *p = pp;
    if (q != nullptr)
        *q = qq;
}

// --- Vec4 ---

Vec4& Vec4::Transform(const Matrix4& m)
{
    // The full product with w; the result is not divided by the new w.
    const float* e = m.m;
    *this = Vec4(x * e[0] + y * e[4] + z * e[8] + w * e[12], x * e[1] + y * e[5] + z * e[9] + w * e[13],
                 x * e[2] + y * e[6] + z * e[10] + w * e[14], x * e[3] + y * e[7] + z * e[11] + w * e[15]);
    return *this;
}

void Vec4::Cross(const Vec4* b, const Vec4* c, Vec4* out) const
{
    if (b == nullptr || c == nullptr || out == nullptr)
        return;
    Vec4 r;
    Cross4(x, y, z, w, b->x, b->y, b->z, b->w, c->x, c->y, c->z, c->w, r.x, r.y, r.z, r.w);
    *out = r;
}

std::uint32_t Vec4::ToArgb() const { return PackArgb(x, y, z, w); }

Vec4 Vec4::RandomInBox(std::int32_t resolution) const
{
    Vec4 r;
    // Drawn from w down to x, so a Vec4 with w = 0 uses the sequence just as a Vec3 does.
    r.w = RandomAxis(w, resolution);
    r.z = RandomAxis(z, resolution);
    r.y = RandomAxis(y, resolution);
    r.x = RandomAxis(x, resolution);
    return r;
}

// --- Quaternion ---

Matrix4& Quaternion::ToMatrix(Matrix4& out) const
{
    // A rotation only for a unit quaternion. For (0, 0, 0.7071, 0.7071) row 0 is about (0, -1, 0),
    // so a row vector along x goes to -y; this is the transpose of RotationZ(90), which matters
    // when the two are mixed.
    out = Matrix4(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w), 0.0f,
                  2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w), 0.0f,
                  2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f, 0.0f, 0.0f,
                  0.0f, 1.0f);
    return out;
}

void Quaternion::Slerp(const Quaternion* a, const Quaternion* b, float t)
{
    if (a == nullptr || b == nullptr)
        return;
    float c = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative cosine is handled by negating b, which takes
    // the shorter way round.
    if (c < 0.0f) {
        sign = -1.0f;
        c = -c;
    }
    float wa = 1.0f - t;
    float wb = t;
    // Close to parallel, below about 0.045 radians, sin(theta) is too small to divide by and the
    // linear weights stay. Otherwise, at a quarter turn and t = 0.5, both weights are 0.7071.
    if (1.0f - c > 0.001f) {
        const float theta = qen::Acos(c);
        const float s = qen::Sin(theta);
        wa = qen::Sin(wa * theta) / s;
        wb = qen::Sin(t * theta) / s;
    }
    const float sb = sign * wb;
    *this = Quaternion(wa * a->x + sb * b->x, wa * a->y + sb * b->y, wa * a->z + sb * b->z, wa * a->w + sb * b->w);
}

Quaternion& Quaternion::FromArc(const Vec3* a, const Vec3* b)
{
    // Null gives the identity here, where Slerp leaves the quaternion unchanged.
    if (a == nullptr || b == nullptr) {
        *this = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
        return *this;
    }
    const Vec3 na = a->Normalized();
    const Vec3 nb = b->Normalized();
    const Vec3 c = na.Cross(&nb);
    float d = na.Dot(nb);
    // Rounding can put opposite unit vectors a hair below -1, whose root
    // would be NaN; they are opposite.
    if (d < -1.0f)
        d = -1.0f;
    // Twice the cosine of half the angle, so c / s has the length of the half angle's sine. From x
    // to y: c = (0, 0, 1), d = 0, s = 1.414, giving (0, 0, 0.7071, 0.7071). At s = 0 the cross
    // product vanishes and names no axis.
    const float s = std::sqrt((d + 1.0f) * 2.0f);
    if (s != 0.0f) {
        *this = Quaternion(c.x / s, c.y / s, c.z / s, s * 0.5f);
    } else {
        Vec3 p;
        a->PerpendicularBasis(&p, nullptr);
        *this = Quaternion(p.x, p.y, p.z, 0.0f);
    }
    return *this;
}

// --- Matrix4 ---

float Matrix4::Determinant() const
{
    // Columns 0, 1 and 2 as 4-vectors.
    float vx, vy, vz, vw;
    Cross4(m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14], vx, vy, vz, vw);
    // Column 3 dotted with the cross product of the others. The minus undoes Cross4's sign: for
    // the identity the product is (0, 0, 0, -1) and the result 1.
    return -(m[3] * vx + m[7] * vy + m[11] * vz + m[15] * vw);
}

void Matrix4::InverseTo(Matrix4& out) const
{
    const float d = Determinant();
    // A singular matrix leaves out untouched, so the caller sees no sign of failure. Only an exact
    // 0 counts; a tiny determinant goes through and gives huge values.
    if (d == 0.0f)
        return;
    InverseWithDeterminant(m, d, out.m);
}

Matrix4 Matrix4::Inverse() const
{
    Matrix4 r;
    const float d = Determinant();
    // Unlike InverseTo, a singular matrix yields a default-constructed one.
    if (d != 0.0f)
        InverseWithDeterminant(m, d, r.m);
    return r;
}

// The raw bit patterns: a zero's sign counts, and a matrix equals its copy
// even when it holds a NaN.
bool Matrix4::operator==(const Matrix4& o) const
{
    return std::memcmp(m, o.m, sizeof m) == 0; // NOLINT(bugprone-suspicious-memory-comparison)
}

Matrix4& Matrix4::SetRotationX(float degrees) { return *this = RotationX(degrees); }
Matrix4& Matrix4::SetRotationY(float degrees) { return *this = RotationY(degrees); }
Matrix4& Matrix4::SetRotationZ(float degrees) { return *this = RotationZ(degrees); }

Matrix4& Matrix4::SetRotationZYX(const Vec3* degrees)
{
    // The letters name the factors from left to right, so Z acts first on a row vector. In this
    // and the other five orders null leaves the matrix as it is.
    if (degrees != nullptr)
        *this = Product(RotationZ(degrees->z), RotationY(degrees->y), RotationX(degrees->x));
    return *this;
}

Matrix4& Matrix4::SetRotationYXZ(const Vec3* degrees)
{
    if (degrees != nullptr)
        *this = Product(RotationY(degrees->y), RotationX(degrees->x), RotationZ(degrees->z));
    return *this;
}

Matrix4& Matrix4::SetRotationXZY(const Vec3* degrees)
{
    if (degrees != nullptr)
        *this = Product(RotationX(degrees->x), RotationZ(degrees->z), RotationY(degrees->y));
    return *this;
}

Matrix4& Matrix4::SetRotationYZX(const Vec3* degrees)
{
    if (degrees != nullptr)
        *this = Product(RotationY(degrees->y), RotationZ(degrees->z), RotationX(degrees->x));
    return *this;
}

Matrix4& Matrix4::SetRotationXYZ(const Vec3* degrees)
{
    if (degrees != nullptr)
        *this = Product(RotationX(degrees->x), RotationY(degrees->y), RotationZ(degrees->z));
    return *this;
}

Matrix4& Matrix4::SetRotationZXY(const Vec3* degrees)
{
    if (degrees != nullptr)
        SetRotationZXY(degrees->x, degrees->y, degrees->z);
    return *this;
}

Matrix4& Matrix4::SetRotationZXY(float x, float y, float z)
{
    // The arguments stay in x, y, z order although the factors do not.
    return *this = Product(RotationZ(z), RotationX(x), RotationY(y));
}

Matrix4& Matrix4::SetScaling(const Vec3* v)
{
    // Replaces the whole matrix, translation included, where ScaleRowsBy and ScaleColumnsBy
    // multiply what is there.
    if (v != nullptr)
        *this = Matrix4(v->x, 0.0f, 0.0f, 0.0f, 0.0f, v->y, 0.0f, 0.0f, 0.0f, 0.0f, v->z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return *this;
}

Matrix4* Matrix4::ScaleRowsBy(const Vec3* v, Matrix4* m)
{
    if (v == nullptr || m == nullptr)
        return nullptr;
    const float s[3] = {v->x, v->y, v->z};
    // The same as a scaling multiplied from the left, applied before m; row 3, the translation, is
    // not touched.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m->m[4 * r + c] *= s[r];
    return m;
}

Matrix4* Matrix4::ScaleColumnsBy(Matrix4* m, const Vec3* v)
{
    if (v == nullptr || m == nullptr)
        return nullptr;
    const float s[3] = {v->x, v->y, v->z};
    // The same as a scaling multiplied from the right, applied after m, so row 3 is scaled too: a
    // translation of 5 with scale 2 becomes 10.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m->m[4 * r + c] *= s[c];
    return m;
}

Matrix4* Matrix4::TranslateBy(Matrix4* m, const Vec3* v)
{
    if (v == nullptr || m == nullptr)
        return nullptr;
    // A translation multiplied from the right. With a last column of 0, 0, 0, 1 only row 3
    // changes, by exactly v; other values of row[3] carry v into their rows as well.
    for (int r = 0; r < 4; ++r) {
        float* row = m->m + 4 * r;
        row[0] += row[3] * v->x;
        row[1] += row[3] * v->y;
        row[2] += row[3] * v->z;
    }
    return m;
}

void Matrix4::GetTranslation(Vec3* out) const
{
    if (out != nullptr)
        out->Set(m[12], m[13], m[14]);
}

Matrix4 Matrix4::GetTranslationMatrix() const
{
    Matrix4 r;
    r.m[12] = m[12];
    r.m[13] = m[13];
    r.m[14] = m[14];
    return r;
}

void Matrix4::GetScaleTo(Vec3* out) const
{
    if (out != nullptr)
        *out = GetScale();
}

Vec3 Matrix4::GetScale() const
{
    // Lengths of the first three rows, so a mirrored axis loses its sign: a row (0, -3, 0) gives
    // 3.
    return Vec3(Vec3(m[0], m[1], m[2]).Length(), Vec3(m[4], m[5], m[6]).Length(), Vec3(m[8], m[9], m[10]).Length());
}

void Matrix4::GetRotationTo(Matrix4* out) const
{
    if (out != nullptr)
        *out = GetRotation();
}

Matrix4 Matrix4::GetRotation() const
{
    Matrix4 r;
    for (int i = 0; i < 3; ++i) {
        // Dividing each row by its length removes the scale but keeps a mirroring, and rows that
        // are not perpendicular stay so. The translation is not copied.
        const Vec3 n = Vec3(m[4 * i], m[4 * i + 1], m[4 * i + 2]).Normalized();
        r.m[4 * i] = n.x;
        r.m[4 * i + 1] = n.y;
        r.m[4 * i + 2] = n.z;
        r.m[4 * i + 3] = 0.0f;
    }
    return r;
}
