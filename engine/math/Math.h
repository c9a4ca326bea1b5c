// The engine's 3-D math: vectors, quaternions and 4x4 matrices.
//
// Conventions shared by everything that builds a transform:
// - row vectors: a point p becomes (p.x, p.y, p.z, 1) * M; in A * B the
//   transform A applies first; the translation is row 3 (m[12..14]);
// - matrices are row-major, element (r, c) at m[4 * r + c], and go to the
//   device as they are;
// - every angle is in degrees.
//
// Online races need every peer to compute the same floats, so the order of
// every sum and product below is part of the behaviour: do not reorder,
// contract or "simplify" these expressions.
//
// All operations are pure, except RandomInBox, which draws from the global
// generator (Random.h) and so must run on the main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct Matrix4;

// Degrees to radians and back, in single precision.
constexpr float kDegToRad = 0.017453292f;
inline float RadToDeg(float radians) { return radians * 180.0f / 3.1415927f; }

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vec3& Set(float x_, float y_, float z_)
    {
        x = x_;
        y = y_;
        z = z_;
        return *this;
    }
    Vec3& SetZero() { return Set(0.0f, 0.0f, 0.0f); }
    Vec3& Zero() { return Set(0.0f, 0.0f, 0.0f); }
    Vec3& Assign(const Vec3& v) { return *this = v; }
    void Copy(const Vec3& v) { *this = v; }
    Vec3& CopyFromPtr(const Vec3* v)
    {
        if (v != nullptr)
            *this = *v;
        return *this;
    }

    Vec3 Add(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    Vec3 Sub(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    Vec3 MulScalar(float s) const { return Vec3(x * s, y * s, z * s); }
    Vec3 MulComponents(const Vec3& v) const { return Vec3(x * v.x, y * v.y, z * v.z); }
    // A copy of this when s is 0.
    Vec3 DivScalar(float s) const { return s == 0.0f ? *this : Vec3(x / s, y / s, z / s); }
    // A zero component of d divides by 1.
    Vec3 DivComponents(const Vec3& d) const
    {
        return Vec3(d.x == 0.0f ? x : x / d.x, d.y == 0.0f ? y : y / d.y, d.z == 0.0f ? z : z / d.z);
    }
    Vec3& AddAssign(const Vec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vec3& SubAssign(const Vec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vec3& MulAssign(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vec3 Negate() const { return Vec3(-x, -y, -z); }

    float Dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    float DotSafe(const Vec3* v) const { return v != nullptr ? Dot(*v) : 0.0f; }
    // this x b; zero for a null b.
    Vec3 Cross(const Vec3* b) const
    {
        if (b == nullptr)
            return Vec3();
        return Vec3(y * b->z - z * b->y, z * b->x - x * b->z, x * b->y - y * b->x);
    }
    // Writes this x b into out (which may be this or b).
    Vec3& CrossInto(const Vec3* b, Vec3* out)
    {
        if (b != nullptr && out != nullptr)
            *out = Cross(b);
        return *this;
    }

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float LengthSq() const { return x * x + y * y + z * z; }
    float MaxAbs() const;
    void MaxAssign(const Vec3* v);
    void MinAssign(const Vec3* v);

    // this * (1 / length); zero when the length is not greater than 0.
    Vec3 Normalized() const
    {
        // The square is tested in place of the length (the same outcome for
        // every input), so the test does not wait for the root.
        const float sq = x * x + y * y + z * z;
        if (!(sq > 0.0f))
            return Vec3();
        const float inv = 1.0f / std::sqrt(sq);
        return Vec3(x * inv, y * inv, z * inv);
    }
    // The same into out, which may be this; returns out (null for null).
    Vec3* NormalizeTo(Vec3* out) const;
    // Angle to v in degrees; 0 for a null or zero vector.
    float AngleDeg(const Vec3* v) const;

    // this = first three components of (x, y, z, 1) * m; no division by w.
    Vec3& TransformCoord(const Matrix4& m);
    Vec3 TransformedCoord(const Matrix4& m) const;
    // out = (x, y, z) * upper-left 3x3 of m.
    void TransformNormal(const Matrix4& m, Vec3* out) const;

    // A point in the box of half extents this, in steps of 1/resolution,
    // drawn from the global generator in the order z, y, x (an axis with
    // extent 0 draws nothing). Main thread only.
    Vec3 RandomInBox(std::int32_t resolution) const;

    // Two unit vectors perpendicular to this unit vector. p is written when
    // not null, q only when both are not null.
    void PerpendicularBasis(Vec3* p, Vec3* q) const;
};

struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    Vec4& Set(float x_, float y_, float z_, float w_)
    {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
        return *this;
    }
    Vec4& Copy(const Vec4& v) { return *this = v; }
    Vec4& Clear() { return Set(0.0f, 0.0f, 0.0f, 0.0f); }

    Vec4 Add(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
    Vec4 Sub(const Vec4& v) const { return Vec4(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vec4 MulScalar(float s) const { return Vec4(x * s, y * s, z * s, w * s); }
    // Colour modulation.
    Vec4& MulComponentsAssign(const Vec4& v)
    {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        w *= v.w;
        return *this;
    }

    // this = (x, y, z, w) * m.
    Vec4& Transform(const Matrix4& m);
    // Four-dimensional cross product of this, b and c into out.
    void Cross(const Vec4* b, const Vec4* c, Vec4* out) const;
    // r, g, b, a (x, y, z, w) packed as A8R8G8B8, each channel saturated.
    std::uint32_t ToArgb() const;
    // As Vec3::RandomInBox, visiting w, z, y, x. Main thread only.
    Vec4 RandomInBox(std::int32_t resolution) const;
};

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f; // scalar part; (0, 0, 0, 1) is the identity

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    // (0, 0, 0, 0), which is not the identity.
    Quaternion& Clear()
    {
        x = y = z = w = 0.0f;
        return *this;
    }
    Quaternion Add(const Quaternion& q) const { return Quaternion(x + q.x, y + q.y, z + q.z, w + q.w); }
    Quaternion Sub(const Quaternion& q) const { return Quaternion(x - q.x, y - q.y, z - q.z, w - q.w); }
    Quaternion MulScalar(float s) const { return Quaternion(x * s, y * s, z * s, w * s); }

    // The rotation matrix of this quaternion, not normalised first. It is the
    // transpose of the common row-vector convention: animation data and
    // particles are authored against this form, so keep it.
    Matrix4& ToMatrix(Matrix4& out) const;
    // this = spherical blend of a and b at t (not normalised); unchanged when
    // either is null. a and b may be this.
    void Slerp(const Quaternion* a, const Quaternion* b, float t);
    // The shortest rotation from direction a to direction b; the identity
    // when either is null.
    Quaternion& FromArc(const Vec3* a, const Vec3* b);
};

struct Matrix4 {
    float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    constexpr Matrix4() = default;
    constexpr Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                      float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}
    {
    }

    Matrix4& SetIdentity()
    {
        *this = Matrix4();
        return *this;
    }
    Matrix4& CopyFrom(const Matrix4& o) { return *this = o; }
    Matrix4& AssignFromPtr(const Matrix4* o)
    {
        if (o != nullptr)
            *this = *o;
        return *this;
    }

    // 0 when an index is outside 0..3.
    float Get(std::uint8_t row, std::uint8_t column) const
    {
        return row < 4 && column < 4 ? m[4 * row + column] : 0.0f;
    }
    // Nothing when an index is outside 0..3.
    void Set(std::uint8_t row, std::uint8_t column, float value)
    {
        if (row < 4 && column < 4)
            m[4 * row + column] = value;
    }

    // this * b.
    Matrix4 Multiply(const Matrix4& b) const
    {
        Matrix4 r;
        MultiplyRows(m, b.m, r.m);
        return r;
    }
    Matrix4& MultiplyInPlace(const Matrix4& b)
    {
        MultiplyRows(m, b.m, m);
        return *this;
    }
    // out = a * b, element (i, j) summed as ((a_i0 b_0j + a_i1 b_1j) + a_i2 b_2j)
    // + a_i3 b_3j; out may alias a or b.
    static void MultiplyRows(const float* a, const float* b, float* out)
    {
#if defined(__SSE2__)
        const __m128 b0 = _mm_loadu_ps(b);
        const __m128 b1 = _mm_loadu_ps(b + 4);
        const __m128 b2 = _mm_loadu_ps(b + 8);
        const __m128 b3 = _mm_loadu_ps(b + 12);
        // A row of a is loaded once and its elements spread by shuffles, not
        // loaded one by one.
        const auto row = [&](int i) {
            const __m128 ai = _mm_loadu_ps(a + 4 * i);
            __m128 r = _mm_mul_ps(_mm_shuffle_ps(ai, ai, 0x00), b0);
            r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, 0x55), b1));
            r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, 0xAA), b2));
            return _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, 0xFF), b3));
        };
        // Every row is computed before any is stored, for the aliasing case.
        const __m128 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        _mm_storeu_ps(out, r0);
        _mm_storeu_ps(out + 4, r1);
        _mm_storeu_ps(out + 8, r2);
        _mm_storeu_ps(out + 12, r3);
#else
        float r[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r[4 * i + j] =
                    a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
        std::memcpy(out, r, sizeof r);
#endif
    }

    float Determinant() const;
    // out untouched when the determinant is 0 (out may be this).
    void InverseTo(Matrix4& out) const;
    // The identity when the determinant is 0.
    Matrix4 Inverse() const;

    // Bit patterns compared: -0 differs from +0, and a NaN equals itself.
    bool operator==(const Matrix4& o) const;
    bool operator!=(const Matrix4& o) const { return !(*this == o); }

    Matrix4& SetRotationX(float degrees);
    Matrix4& SetRotationY(float degrees);
    Matrix4& SetRotationZ(float degrees);
    // Products of the three rotations in the order of the name, leftmost
    // applied first (ZYX = Rz * Ry * Rx); unchanged for null.
    Matrix4& SetRotationZYX(const Vec3* degrees);
    Matrix4& SetRotationYXZ(const Vec3* degrees);
    Matrix4& SetRotationXZY(const Vec3* degrees);
    Matrix4& SetRotationYZX(const Vec3* degrees);
    Matrix4& SetRotationXYZ(const Vec3* degrees);
    Matrix4& SetRotationZXY(const Vec3* degrees);
    Matrix4& SetRotationZXY(float x, float y, float z);
    // The engine's default order, Rz * Rx * Ry.
    Matrix4& SetRotation(const Vec3* degrees) { return SetRotationZXY(degrees); }
    // Diagonal (x, y, z, 1); unchanged for null.
    Matrix4& SetScaling(const Vec3* v);

    // m = S(v) * m: rows 0..2 times v.x, v.y, v.z. Null when either is null.
    static Matrix4* ScaleRowsBy(const Vec3* v, Matrix4* m);
    // m = m * S(v): columns 0..2 times v.x, v.y, v.z. Null when either is null.
    static Matrix4* ScaleColumnsBy(Matrix4* m, const Vec3* v);
    // m = m * T(v). Null when either is null.
    static Matrix4* TranslateBy(Matrix4* m, const Vec3* v);

    void GetTranslation(Vec3* out) const;
    Matrix4 GetTranslationMatrix() const;
    // Lengths of rows 0..2 (first three elements each).
    void GetScaleTo(Vec3* out) const;
    Vec3 GetScale() const;
    // Rows 0..2 normalised (a zero row stays zero), row 3 (0, 0, 0, 1).
    void GetRotationTo(Matrix4* out) const;
    Matrix4 GetRotation() const;
};

static_assert(sizeof(Vec3) == 12 && sizeof(Vec4) == 16 && sizeof(Quaternion) == 16 && sizeof(Matrix4) == 64);
