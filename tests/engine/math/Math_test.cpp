/*
 * Checks matrices, vectors, quaternions, float-to-integer truncation and random points in a box.
 * Vectors are rows multiplied from the left, so in a product the left factor acts first. Many
 * results are compared exactly, which fixes the order of the arithmetic as well as its meaning;
 * tolerances appear where only the geometry matters. The random tests share the global
 * g_RandomState: they seed it, copy it before a call and replay the draws on the copy to predict
 * the result.
 */
#include "engine/math/Math.h"

#include "engine/math/Numeric.h"
#include "engine/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

// An absolute tolerance, suited to entries of roughly unit size. Checks that pile up more rounding
// pass a wider one, such as 1e-4.
constexpr float kEps = 1e-5f;

// Compares representations, so 0 and -0 differ and a NaN equals an identical NaN, unlike with ==.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The checks are non-fatal, so one run reports every element that is off, by its flat index.
void ExpectNear(const Matrix4& a, const Matrix4& b, float eps, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], eps) << what << " element " << i;
}

void ExpectNear(const Vec3& a, const Vec3& b, float eps, const std::string& what = "")
{
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

Matrix4 Rx(float d) { return Matrix4().SetRotationX(d); }
Matrix4 Ry(float d) { return Matrix4().SetRotationY(d); }
Matrix4 Rz(float d) { return Matrix4().SetRotationZ(d); }

// A dense, well-conditioned matrix: scale, rotation and translation.
Matrix4 SampleMatrix(float a, float b, float c)
{
    Matrix4 m;
    const Vec3 s(1.5f, 0.75f, 2.0f);
    const Vec3 r(a, b, c);
    const Vec3 t(3.0f, -4.0f, 5.5f);
    m.SetScaling(&s);
    // MultiplyInPlace puts the new factor on the right, so a row vector is scaled first and
    // rotated afterwards.
    m.MultiplyInPlace(Matrix4().SetRotation(&r));
    // Translation comes before m[3] is set. With a non-zero w entry in row 0, m * T would also add
    // a share of t to that row.
    Matrix4::TranslateBy(&m, &t);
    m.m[3] = 0.125f; // not affine, so every cofactor matters
    return m;
}

TEST(Matrix4, BasicRotationsHaveTheRowVectorLayout)
{
    const Matrix4 z = Rz(90.0f);
    // The point (1, 0, 0) picks out the first row, which for 90 degrees is (cos, sin, 0) = (0, 1,
    // 0).
    const Vec3 p = Vec3(1.0f, 0.0f, 0.0f).TransformedCoord(z);
    ExpectNear(p, Vec3(0.0f, 1.0f, 0.0f), kEps, "Rz(90) takes x to y");
    // Rx: y goes to z; Ry: z goes to x.
    ExpectNear(Vec3(0, 1, 0).TransformedCoord(Rx(90.0f)), Vec3(0, 0, 1), kEps, "Rx(90)");
    ExpectNear(Vec3(0, 0, 1).TransformedCoord(Ry(90.0f)), Vec3(1, 0, 0), kEps, "Ry(90)");
    // Degrees go through the single-precision constant.
    const float a = 30.0f * 0.017453292f;
    // Compared by bits because the angle must be converted and the sine and cosine taken in single
    // precision; going through double could change the last bit.
    EXPECT_TRUE(SameBits(Rz(30.0f).m[0], std::cos(a)));
    EXPECT_TRUE(SameBits(Rz(30.0f).m[1], std::sin(a)));
    EXPECT_TRUE(SameBits(Rz(30.0f).m[4], -std::sin(a)));
    // Every element is written.
    Matrix4 junk(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    // A skipped element would still hold 9. The zero tolerance also accepts -0, which a negated
    // sine of 0 produces and which the bitwise matrix comparison would reject.
    ExpectNear(junk.SetRotationY(0.0f), Matrix4(), 0.0f, "every element");
}

TEST(Matrix4, SixEulerOrdersAreProductsInTheOrderOfTheirNames)
{
    using Setter = Matrix4& (Matrix4::*)(const Vec3*);
    // Each name gives the factors from left to right, which is also the order in which a row
    // vector is turned: ZYX turns about z first and x last.
    struct Case {
        const char* name;
        // The pointer type selects the overload taking a Vec3 pointer, since SetRotationZXY also
        // has one taking three floats.
        Setter set;
        std::function<Matrix4(const Vec3&)> product;
    };
    const Case cases[] = {
        {"ZYX", &Matrix4::SetRotationZYX, [](const Vec3& v) { return Rz(v.z).Multiply(Ry(v.y)).Multiply(Rx(v.x)); }},
        {"YXZ", &Matrix4::SetRotationYXZ, [](const Vec3& v) { return Ry(v.y).Multiply(Rx(v.x)).Multiply(Rz(v.z)); }},
        {"XZY", &Matrix4::SetRotationXZY, [](const Vec3& v) { return Rx(v.x).Multiply(Rz(v.z)).Multiply(Ry(v.y)); }},
        {"YZX", &Matrix4::SetRotationYZX, [](const Vec3& v) { return Ry(v.y).Multiply(Rz(v.z)).Multiply(Rx(v.x)); }},
        {"XYZ", &Matrix4::SetRotationXYZ, [](const Vec3& v) { return Rx(v.x).Multiply(Ry(v.y)).Multiply(Rz(v.z)); }},
        {"ZXY", &Matrix4::SetRotationZXY, [](const Vec3& v) { return Rz(v.z).Multiply(Rx(v.x)).Multiply(Ry(v.y)); }},
    };
    // Includes angles beyond a full turn and negative ones: the setters must treat them just as
    // the single-axis rotations do, without a wrap that would round differently.
    const Vec3 angles[] = {{10, 20, 30}, {90, 0, 0}, {-45, 120, 200}, {0, 0, 0}, {370, -720.5f, 33}};
    for (const Case& c : cases) {
        for (const Vec3& v : angles) {
            Matrix4 m;
            (m.*c.set)(&v);
            // Matrix equality is bitwise, so a setter has to round like the two chained
            // multiplications. A closed form that is equal on paper could differ in the last bit.
            EXPECT_EQ(m, c.product(v)) << c.name << " " << v.x << "," << v.y << "," << v.z;
        }
        // Null leaves the matrix as it was.
        Matrix4 keep(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
        const Matrix4 before = keep;
        (keep.*c.set)(nullptr);
        EXPECT_EQ(keep, before) << c.name;
    }
    // The orders really differ (a mix-up of two orders would not pass above
    // only if they coincided).
    const Vec3 v(10, 20, 30);
    EXPECT_NE(Matrix4().SetRotationZXY(&v), Matrix4().SetRotationXYZ(&v));
}

TEST(Matrix4, DefaultOrderIsYawPitchRoll)
{
    const Vec3 v(10.0f, 20.0f, 30.0f);
    // The default order is roll about z, then pitch about x, then yaw about y. Both forms take the
    // angles as x, y, z whatever the order of turning.
    EXPECT_EQ(Matrix4().SetRotation(&v), Matrix4().SetRotationZXY(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(Matrix4().SetRotationZXY(90.0f, 0.0f, 0.0f), Rx(90.0f));

    // The closed form of yaw y, pitch x, roll z, computed in double.
    const double d = 3.14159265358979 / 180.0;
    const double cp = std::cos(v.x * d), sp = std::sin(v.x * d);
    const double cy = std::cos(v.y * d), sy = std::sin(v.y * d);
    const double cr = std::cos(v.z * d), sr = std::sin(v.z * d);
    // For example, m[9] is -sin(pitch), about -0.174 for 10 degrees. Working in double keeps the
    // reference independent of the float rounding under test.
    const Matrix4 ypr(float(cr * cy + sr * sp * sy), float(sr * cp), float(sr * sp * cy - cr * sy), 0,
                      float(cr * sp * sy - sr * cy), float(cr * cp), float(sr * sy + cr * sp * cy), 0,
                      float(cp * sy), float(-sp), float(cp * cy), 0, 0, 0, 0, 1);
    ExpectNear(Matrix4().SetRotation(&v), ypr, kEps, "yaw-pitch-roll");
}

TEST(Matrix4, MultiplySumsInRowOrder)
{
    const Matrix4 a = SampleMatrix(10, 20, 30);
    const Matrix4 b = SampleMatrix(-70, 5, 100);
    Matrix4 ref;
    // The four products are added from left to right. Float addition is not associative, so
    // another grouping could fail the exact comparison below.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            ref.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j] +
                               a.m[4 * i + 3] * b.m[12 + j];
    EXPECT_EQ(a.Multiply(b), ref);
    Matrix4 c = a;
    EXPECT_EQ(c.MultiplyInPlace(b), ref);
    // Aliasing: the matrix times itself.
    Matrix4 sq = a;
    // The argument is the matrix being written, so results must not be stored over elements that
    // are still to be read.
    sq.MultiplyInPlace(sq);
    EXPECT_EQ(sq, a.Multiply(a));
    // A is applied first.
    const Matrix4 t = Matrix4().SetIdentity();
    Matrix4 move;
    move.m[12] = 1.0f;
    // Rotating first gives (0, 1, 0) and moving then gives (1, 1, 0). In the opposite order the
    // point would end at (0, 2, 0).
    const Vec3 p = Vec3(1, 0, 0).TransformedCoord(Rz(90.0f).Multiply(move));
    ExpectNear(p, Vec3(1, 1, 0), kEps, "rotate, then move");
    EXPECT_EQ(a.Multiply(t), a);
}

// The inverse exactly as the algorithm states it: 4-D cross products of the
// other rows, signed, divided by the determinant.
Matrix4 ReferenceInverse(const Matrix4& m, float d)
{
    Matrix4 r;
    const int others[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    // Leaving out row i of m yields column i of the inverse, so the transposition of the cofactors
    // is already part of the indexing below.
    for (int i = 0; i < 4; ++i) {
        auto row = [&](int k) { return Vec4(m.m[4 * k], m.m[4 * k + 1], m.m[4 * k + 2], m.m[4 * k + 3]); };
        const Vec4 a = row(others[i][0]), b = row(others[i][1]), c = row(others[i][2]);
        Vec4 v;
        a.Cross(&b, &c, &v);
        // This sign completes the signs inside Cross. For the identity and i = 3, the cross
        // product of x, y and z has w = -1, and the factor -1 turns it into the required 1.
        const float s = (i % 2) ? -1.0f : 1.0f;
        // Each element is divided by d. Multiplying by a precomputed 1 / d would round twice and
        // could break the exact match.
        r.m[i] = s * v.x / d;
        r.m[4 + i] = s * v.y / d;
        r.m[8 + i] = s * v.z / d;
        r.m[12 + i] = s * v.w / d;
    }
    return r;
}

TEST(Matrix4, DeterminantAndInverse)
{
    EXPECT_EQ(Matrix4().Determinant(), 1.0f);
    // Only the diagonal counts, 2 * 3 * 4 = 24; the translation row 7, 8, 9 meets zeros in the
    // last column.
    EXPECT_EQ(Matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1).Determinant(), 24.0f);
    // Swapping two rows flips the sign.
    EXPECT_EQ(Matrix4(0, 3, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1).Determinant(), -24.0f);
    const Matrix4 ints(2, -1, 0, 3, 1, 4, -2, 0, 0, 5, 1, -1, 3, 0, 2, 1);
    // Along the first row this is 44 + 9 + 0 - 156 = -103. The integers are small enough to be
    // exact in float.
    EXPECT_EQ(ints.Determinant(), -103.0f); // by cofactor expansion

    const Matrix4 samples[] = {SampleMatrix(10, 20, 30), SampleMatrix(-170, 45, 89), SampleMatrix(0, 0, 0), ints};
    for (const Matrix4& m : samples) {
        const Matrix4 inv = m.Inverse();
        ExpectNear(m.Multiply(inv), Matrix4(), 1e-4f, "m * inverse");
        EXPECT_EQ(inv, ReferenceInverse(m, m.Determinant())) << "rounds as the algorithm states";
        // The sevens reveal any element that InverseTo fails to write.
        Matrix4 out(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
        m.InverseTo(out);
        EXPECT_EQ(out, inv);
        // With the output being the source, later cofactors would read overwritten rows unless the
        // result is kept apart until it is complete.
        Matrix4 self = m; // in place
        self.InverseTo(self);
        EXPECT_EQ(self, inv);
    }
}

TEST(Matrix4, SingularInverse)
{
    Matrix4 zeroRow = SampleMatrix(10, 20, 30);
    // With a whole row of zeros each product in the determinant has a zero factor, so the result
    // is exactly 0 and no threshold is involved.
    zeroRow.m[4] = zeroRow.m[5] = zeroRow.m[6] = zeroRow.m[7] = 0.0f;
    EXPECT_EQ(zeroRow.Determinant(), 0.0f);
    // The two forms differ for a singular matrix: Inverse returns the identity, while InverseTo
    // leaves the caller's matrix as it was. An identity result alone therefore doesn't prove that
    // an inverse existed.
    EXPECT_EQ(zeroRow.Inverse(), Matrix4());
    const Matrix4 marker(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Matrix4 out = marker;
    zeroRow.InverseTo(out);
    EXPECT_EQ(out, marker);
}

TEST(Matrix4, AccessGuardsAndBitwiseEquality)
{
    Matrix4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Row 1, column 2 is element 4 * 1 + 2 = 6, which holds 7.
    EXPECT_EQ(m.Get(1, 2), 7.0f);
    EXPECT_EQ(m.Get(4, 0), 0.0f);
    EXPECT_EQ(m.Get(0, 255), 0.0f);
    const Matrix4 before = m;
    // Row and column need separate checks: (0, 4) would map to flat index 4, which is inside the
    // array but belongs to row 1.
    m.Set(0, 4, 99.0f);
    m.Set(4, 0, 99.0f);
    EXPECT_EQ(m, before);
    m.Set(3, 3, -1.0f);
    EXPECT_EQ(m.m[15], -1.0f);

    Matrix4 negZero;
    // Numerically equal to 0 but different in its sign bit, so the matrices count as different. By
    // the same rule a matrix holding a NaN equals itself.
    negZero.m[1] = -0.0f;
    EXPECT_TRUE(negZero != Matrix4());
    EXPECT_FALSE(negZero == Matrix4());
    Matrix4 nan;
    nan.m[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(nan == nan);
    // A null source leaves the target alone, here the identity of a new matrix.
    EXPECT_EQ(Matrix4().AssignFromPtr(nullptr), Matrix4());
    EXPECT_EQ(Matrix4().AssignFromPtr(&before), before);
}

TEST(Matrix4, ScaleTranslateAndDecompose)
{
    const Vec3 s(2.0f, 3.0f, 4.0f);
    const Vec3 t(5.0f, -6.0f, 7.0f);
    const Matrix4 base = SampleMatrix(15, 25, 35);
    Matrix4 scale;
    scale.SetScaling(&s);
    Matrix4 move;
    move.m[12] = t.x;
    move.m[13] = t.y;
    move.m[14] = t.z;

    Matrix4 rows = base;
    EXPECT_EQ(Matrix4::ScaleRowsBy(&s, &rows), &rows);
    // Scaling from the left multiplies row i by component i; scaling from the right, checked next,
    // multiplies the columns instead.
    ExpectNear(rows, scale.Multiply(base), kEps, "S * m");
    Matrix4 cols = base;
    EXPECT_EQ(Matrix4::ScaleColumnsBy(&cols, &s), &cols);
    ExpectNear(cols, base.Multiply(scale), kEps, "m * S");
    Matrix4 tr = base;
    EXPECT_EQ(Matrix4::TranslateBy(&tr, &t), &tr);
    // The w entry of 0.125 in row 0 matters here: m[0] must gain 0.125 * 5 = 0.625. Code that
    // changed only the last row would fail.
    ExpectNear(tr, base.Multiply(move), 1e-4f, "m * T");
    EXPECT_EQ(Matrix4::ScaleRowsBy(nullptr, &rows), nullptr);
    EXPECT_EQ(Matrix4::ScaleColumnsBy(nullptr, &s), nullptr);
    EXPECT_EQ(Matrix4::TranslateBy(&tr, nullptr), nullptr);

    // world = S * R * T comes apart again.
    const Vec3 r(10, 20, 30);
    const Matrix4 world = scale.Multiply(Matrix4().SetRotation(&r)).Multiply(move);
    // The rows of R have length 1, so the row lengths of S * R are the scale factors themselves.
    // This relies on S being the left factor.
    ExpectNear(world.GetScale(), s, 1e-5f, "scale");
    Vec3 got;
    world.GetTranslation(&got);
    EXPECT_EQ(got.x, t.x);
    EXPECT_EQ(got.z, t.z);
    const Matrix4 tm = world.GetTranslationMatrix();
    EXPECT_EQ(tm.m[13], t.y);
    EXPECT_EQ(tm.m[0], 1.0f);
    EXPECT_EQ(tm.m[15], 1.0f);
    ExpectNear(world.GetRotation(), Matrix4().SetRotation(&r), 1e-5f, "rotation");
    // A zero row stays zero.
    Matrix4 flat = world;
    // The row length is now 0, and dividing by it would give NaN; the row has to stay zero
    // instead.
    flat.m[4] = flat.m[5] = flat.m[6] = 0.0f;
    Matrix4 rot;
    flat.GetRotationTo(&rot);
    EXPECT_EQ(rot.m[4], 0.0f);
    EXPECT_EQ(rot.m[5], 0.0f);
    EXPECT_EQ(rot.m[15], 1.0f);
    EXPECT_EQ(rot.m[12], 0.0f);
    // These calls have nothing to compare: they only need to return without writing through the
    // null pointer.
    flat.GetRotationTo(nullptr);
    flat.GetScaleTo(nullptr);
    flat.GetTranslation(nullptr);
}

TEST(Vec3, Operations)
{
    const Vec3 v(1.0f, -2.0f, 4.0f);
    EXPECT_EQ(v.DivScalar(0.0f).y, -2.0f);
    // A zero divisor leaves its own component unchanged while the others are still divided: 3
    // stays, 8 / 2 = 4, 5 stays.
    const Vec3 d = Vec3(3.0f, 8.0f, 5.0f).DivComponents(Vec3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(d.x, 3.0f);
    EXPECT_EQ(d.y, 4.0f);
    EXPECT_EQ(d.z, 5.0f);
    EXPECT_EQ(v.MaxAbs(), 4.0f);
    EXPECT_EQ(Vec3(-7, 2, 3).MaxAbs(), 7.0f);
    EXPECT_EQ(v.DotSafe(nullptr), 0.0f);
    EXPECT_EQ(v.DotSafe(&v), 21.0f);
    const Vec3 x(1, 0, 0), y(0, 1, 0);
    ExpectNear(x.Cross(&y), Vec3(0, 0, 1), 0.0f, "x cross y");
    ExpectNear(x.Cross(nullptr), Vec3(), 0.0f, "null cross");
    Vec3 out(9, 9, 9);
    Vec3 self = x;
    // All three components must be computed before any is stored. Writing x = 0 first would turn z
    // = 1 * 1 - 0 * 0 into 0.
    self.CrossInto(&y, &self); // out may be this
    ExpectNear(self, Vec3(0, 0, 1), 0.0f, "cross into this");
    x.Cross(nullptr);
    // With a null operand CrossInto leaves the output alone, whereas Cross returns the zero
    // vector.
    Vec3(x).CrossInto(nullptr, &out);
    EXPECT_EQ(out.x, 9.0f);

    Vec3 mx(1, 5, -3);
    // Works per component: the larger of (1, 5, -3) and (1, -2, 4) is (1, 5, 4), a mix of both
    // vectors.
    mx.MaxAssign(&v);
    ExpectNear(mx, Vec3(1, 5, 4), 0.0f, "max");
    mx.MinAssign(&v);
    ExpectNear(mx, Vec3(1, -2, 4), 0.0f, "min");
    mx.MinAssign(nullptr);

    ExpectNear(Vec3().Normalized(), Vec3(), 0.0f, "normalised zero");
    ExpectNear(Vec3(3, 0, 4).Normalized(), Vec3(0.6f, 0, 0.8f), 1e-7f, "normalised");
    Vec3 n(0, 0, 5);
    // The result may go to the vector itself, and the returned pointer is the output, or null when
    // there is none.
    EXPECT_EQ(n.NormalizeTo(&n), &n);
    EXPECT_EQ(n.z, 1.0f);
    EXPECT_EQ(n.NormalizeTo(nullptr), nullptr);

    // A missing or zero vector has no direction, and the angle is defined as 0 instead of a
    // division by a zero length.
    EXPECT_EQ(x.AngleDeg(nullptr), 0.0f);
    const Vec3 zero;
    EXPECT_EQ(x.AngleDeg(&zero), 0.0f);
    EXPECT_EQ(zero.AngleDeg(&x), 0.0f);
    const Vec3 minusX(-1, 0, 0);
    EXPECT_NEAR(x.AngleDeg(&minusX), 180.0f, 1e-4f);
    EXPECT_NEAR(x.AngleDeg(&y), 90.0f, 1e-4f);
    // Parallel vectors whose cosine rounds above 1 still give 0, not NaN.
    const Vec3 slanted(0.1f, 0.2f, 0.3f);
    // The tolerance is wide because the arc cosine is steep near 1: a cosine that is off by 1e-7
    // already gives about 0.026 degrees.
    EXPECT_NEAR(slanted.AngleDeg(&slanted), 0.0f, 0.05f);
}

TEST(Vec3, TransformsIgnoreWAndNormalsIgnoreTranslation)
{
    Matrix4 m = Rz(90.0f);
    m.m[12] = 10.0f;
    m.m[3] = 5.0f; // a w column that must not divide
    Vec3 p(1, 0, 0);
    p.TransformCoord(m);
    // The turn gives (0, 1, 0) and the translation adds 10 to x. The w result would be 5 + 1 = 6,
    // and dividing by it would shrink x to about 1.67.
    ExpectNear(p, Vec3(10, 1, 0), kEps, "coord");
    Vec3 n;
    Vec3(1, 0, 0).TransformNormal(m, &n);
    ExpectNear(n, Vec3(0, 1, 0), kEps, "normal");
    Vec3(1, 0, 0).TransformNormal(m, nullptr);

    Vec4 h(1, 0, 0, 2);
    h.Transform(m);
    // Here w scales the translation: x = 0 + 2 * 10 = 20.
    EXPECT_NEAR(h.x, 20.0f, kEps);
    EXPECT_NEAR(h.y, 1.0f, kEps);
    EXPECT_NEAR(h.w, 7.0f, kEps); // 1 * m03 + 2 * m33
}

TEST(Vec3, PerpendicularBasisIsOrthonormal)
{
    // The directions are unit length and include both ends of the z axis, where a construction
    // based on a fixed helper axis tends to break down.
    const Vec3 dirs[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, Vec3(1, 2, 3).Normalized(),
                         Vec3(-0.3f, 0.1f, 0.9f).Normalized(), Vec3(0.7f, -0.7f, 0.1f).Normalized()};
    for (const Vec3& d : dirs) {
        Vec3 p, q;
        d.PerpendicularBasis(&p, &q);
        EXPECT_NEAR(p.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(p.Dot(d), 0.0f, 1e-6f);
        EXPECT_NEAR(q.Dot(d), 0.0f, 1e-6f);
        EXPECT_NEAR(p.Dot(q), 0.0f, 1e-6f);
    }
    // q needs p.
    Vec3 q(9, 9, 9);
    // Without a place for p the call writes nothing, not even q. The reverse, p without q, does
    // work.
    Vec3(0, 0, 1).PerpendicularBasis(nullptr, &q);
    EXPECT_EQ(q.x, 9.0f);
    Vec3 p;
    Vec3(0, 1, 0).PerpendicularBasis(&p, nullptr);
    // The exact axis matters, not just that it is perpendicular: it equals the half-turn axis
    // expected of FromArc for y to -y.
    ExpectNear(p, Vec3(-1, 0, 0), 0.0f, "basis of y");
}

TEST(Vec4, CrossIsPerpendicularToAllThree)
{
    const Vec4 a(1, 2, 3, 4), b(-2, 0.5f, 1, 3), c(0, 1, -1, 2);
    Vec4 o;
    a.Cross(&b, &c, &o);
    auto dot = [](const Vec4& u, const Vec4& v) { return u.x * v.x + u.y * v.y + u.z * v.z + u.w * v.w; };
    EXPECT_NEAR(dot(o, a), 0.0f, 1e-4f);
    EXPECT_NEAR(dot(o, b), 0.0f, 1e-4f);
    EXPECT_NEAR(dot(o, c), 0.0f, 1e-4f);
    // The unit vectors x, y, z give -w (the formula's handedness).
    Vec4 e;
    const Vec4 ex(1, 0, 0, 0), ey(0, 1, 0, 0), ez(0, 0, 1, 0);
    ex.Cross(&ey, &ez, &e);
    EXPECT_EQ(e.w, -1.0f);
    // None of the three calls below may write: a missing operand leaves the output as it was, and
    // a missing output is ignored.
    Vec4 keep(5, 5, 5, 5);
    a.Cross(nullptr, &c, &keep);
    a.Cross(&b, nullptr, &keep);
    a.Cross(&b, &c, nullptr);
    EXPECT_EQ(keep.x, 5.0f);
}

TEST(Numeric, TruncationHasOneResultForEveryInput)
{
    struct Case {
        double in;
        // NaN and values that don't fit after truncation all give INT32_MIN. C++ leaves such a
        // cast undefined, so the range has to be tested first. The limit applies to the truncated
        // value: 2147483647.9 still fits. INT32_MIN can also be a genuine result.
        std::int32_t out;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {1.99, 1},
        {-1.99, -1},
        {2147483520.0, 2147483520}, // the largest float below 2^31
        {2147483647.9, 2147483647},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e20, INT32_MIN},
        {-1e20, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TruncToInt32(c.in), c.out) << c.in;
    EXPECT_EQ(TruncToInt32(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
    // The largest 32-bit integer becomes 2^31 when converted to float, so an upper check that
    // allows equality with that float would let this value through.
    EXPECT_EQ(TruncToInt32(2147483648.0f), INT32_MIN);
}

TEST(Vec4, ToArgbTruncatesAndSaturates)
{
    // The bytes are alpha, red, green, blue from the top, taken from w, x, y, z. Green is 0.5 *
    // 255 = 127.5, cut to 127 = 7F.
    EXPECT_EQ(Vec4(1.0f, 0.5f, 0.0f, 1.0f).ToArgb(), 0xFFFF7F00u);
    EXPECT_EQ(Vec4(0.0f, 0.0f, 0.0f, 0.0f).ToArgb(), 0x00000000u);
    EXPECT_EQ(Vec4(1.0f, 1.0f, 1.0f, 1.0f).ToArgb(), 0xFFFFFFFFu);
    // Over-bright and negative channels saturate instead of wrapping (1.004
    // would otherwise become 0 and -0.1 become 231).
    EXPECT_EQ(Vec4(1.004f, -0.1f, 2.0f, 0.999f).ToArgb(), 0xFEFF00FFu);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN becomes 0 and the infinities go to the two ends of the range, so no channel can spill
    // into its neighbour. Alpha is 0.2 * 255 = 51 = 33 in hex.
    EXPECT_EQ(Vec4(nan, inf, -inf, 0.2f).ToArgb(), 0x3300FF00u);
}

TEST(Quaternion, ToMatrixIsTheTransposedForm)
{
    // A turn about z by 40 degrees gives Rz(-40): this form is relied upon by
    // animation data, so it must not be "corrected".
    const float h = 20.0f * 0.017453292f;
    const Quaternion q(0.0f, 0.0f, std::sin(h), std::cos(h));
    Matrix4 m;
    EXPECT_EQ(&q.ToMatrix(m), &m);
    ExpectNear(m, Rz(-40.0f), 1e-6f, "transpose pin");
    // The squared length is 0.95, so scaling to unit length would move m[1] from -0.5 to about
    // -0.526 and break the exact checks.
    const Quaternion general(0.1f, 0.2f, 0.3f, 0.9f);
    general.ToMatrix(m);
    EXPECT_EQ(m.m[1], 2.0f * (0.1f * 0.2f - 0.3f * 0.9f));
    EXPECT_EQ(m.m[4], 2.0f * (0.1f * 0.2f + 0.3f * 0.9f));
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[12], 0.0f);
    // Not normalised first.
    Quaternion().ToMatrix(m);
    EXPECT_EQ(m, Matrix4());
}

TEST(Quaternion, SlerpEndsSignAndLinearFallback)
{
    const float h = 45.0f * 0.017453292f;
    const Quaternion a(0.0f, 0.0f, 0.0f, 1.0f);
    const Quaternion b(0.0f, 0.0f, std::sin(h), std::cos(h)); // 90 degrees about z
    // Negating all four components describes the same rotation but makes the dot product with a
    // negative, about -0.707.
    const Quaternion nb(-b.x, -b.y, -b.z, -b.w);
    struct Case {
        const char* name;
        Quaternion from, to;
        float t;
        Quaternion expect;
    };
    const Case exact[] = {
        {"t 0", a, b, 0.0f, a},
        {"t 1", a, b, 1.0f, b},
        {"t 1, opposite sign", a, nb, 1.0f, b},
        {"t 0, opposite sign", a, nb, 0.0f, a},
    };
    for (const Case& c : exact) {
        Quaternion r;
        r.Slerp(&c.from, &c.to, c.t);
        EXPECT_EQ(r.x, c.expect.x) << c.name;
        EXPECT_EQ(r.y, c.expect.y) << c.name;
        EXPECT_EQ(r.z, c.expect.z) << c.name;
        EXPECT_EQ(r.w, c.expect.w) << c.name;
    }
    // Halfway is 45 degrees about z.
    Quaternion mid;
    mid.Slerp(&a, &b, 0.5f);
    // A quaternion holds half the angle, so 45 degrees appears as the sine and cosine of 22.5.
    EXPECT_NEAR(mid.z, std::sin(22.5f * 0.017453292f), 1e-6f);
    EXPECT_NEAR(mid.w, std::cos(22.5f * 0.017453292f), 1e-6f);
    // Within 0.001 in cosine the blend is linear.
    const Quaternion near(0.0f, 0.0f, 0.02f, 0.9998f);
    Quaternion lin;
    lin.Slerp(&a, &near, 0.25f);
    EXPECT_EQ(lin.z, 0.75f * 0.0f + 0.25f * 0.02f);
    EXPECT_EQ(lin.w, 0.75f * 1.0f + 0.25f * 0.9998f);
    // Inputs may be the output; null leaves it.
    Quaternion self = a;
    self.Slerp(&self, &b, 1.0f);
    EXPECT_EQ(self.z, b.z);
    self.Slerp(nullptr, &b, 0.5f);
    self.Slerp(&a, nullptr, 0.5f);
    EXPECT_EQ(self.z, b.z);
}

TEST(Quaternion, FromArc)
{
    struct Case {
        Vec3 a, b;
        Quaternion expect;
    };
    // The sine and cosine of 45 degrees, half of the quarter turn from x to y in the last case.
    const float r = std::sqrt(0.5f);
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}},
        {{0, 3, 0}, {0, 3, 0}, {0, 0, 0, 1}},
        {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0, 0}},  // half turn about -x
        {{0, 0, 2}, {0, 0, -5}, {0, -1, 0, 0}},  // the other branch of the basis
        {{1, 0, 0}, {0, 1, 0}, {0, 0, r, r}},
    };
    for (const Case& c : cases) {
        Quaternion q;
        // The vectors need not have unit length, as the cases with 3, 2 and -5 show.
        q.FromArc(&c.a, &c.b);
        EXPECT_NEAR(q.x, c.expect.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expect.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expect.z, 1e-6f);
        EXPECT_NEAR(q.w, c.expect.w, 1e-6f);
    }
    Quaternion q(5, 5, 5, 5);
    q.FromArc(nullptr, &cases[0].a);
    // Unlike Slerp, a null input here replaces the old contents with the identity.
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);

    // Opposite directions whose dot product rounds below -1 still give a
    // half turn, not NaN.
    int opposite = 0;
    for (int i = 1; i < 2000; ++i) {
        const Vec3 a(0.001f * i, 1.0f - 0.0003f * i, 0.37f);
        const Vec3 b = a.Negate();
        Quaternion h;
        h.FromArc(&a, &b);
        ASSERT_FALSE(std::isnan(h.x) || std::isnan(h.y) || std::isnan(h.z) || std::isnan(h.w)) << i;
        const Vec3 na = a.Normalized();
        // Repeats the normalisation to find the samples whose dot product rounds past -1. There 1
        // + dot is negative, and a square root of it would be NaN.
        if (na.Dot(na.Negate()) < -1.0f) {
            ++opposite;
            EXPECT_EQ(h.w, 0.0f);
            EXPECT_NEAR(Vec3(h.x, h.y, h.z).Length(), 1.0f, 1e-5f);
        }
    }
    EXPECT_GT(opposite, 0) << "the sample should include dot products below -1";

    // In row-vector use the matrix of FromArc(a, b) takes b onto a.
    const Vec3 a(1, 0, 0), b(0, 1, 0);
    // The direction follows from the transposed form of ToMatrix: the arc itself turns a to b, and
    // its matrix applied to a row vector undoes that turn.
    Quaternion arc;
    arc.FromArc(&a, &b);
    Matrix4 m;
    arc.ToMatrix(m);
    ExpectNear(b.TransformedCoord(m), a, 1e-6f, "b onto a");
}

TEST(RandomInBox, DrawsPerAxisInTheOrderZYX)
{
    SeedRandom(777);
    // The copy has to be taken before the call, because RandomInBox advances the global state.
    RandomState copy = g_RandomState;
    const Vec3 one = Vec3(0, 0, 2).RandomInBox(100);
    const std::uint32_t r = XorShift128Step(copy);
    EXPECT_EQ(one.x, 0.0f);
    EXPECT_EQ(one.y, 0.0f);
    // The modulus is 2 * 2 * 100 = 400, which gives steps of 0.01 from -2 to 1.99. The axes with
    // extent 0 use no draw, as the state comparison confirms.
    EXPECT_EQ(one.z, static_cast<float>(r % 400) / 100.0f - 2.0f);
    EXPECT_EQ(std::memcmp(&copy, &g_RandomState, sizeof copy), 0) << "exactly one draw";

    // All three axes: z first, x last.
    copy = g_RandomState;
    const Vec3 e(1.5f, 0.25f, 3.0f);
    const Vec3 p = e.RandomInBox(1000);
    // Declarators in one statement are evaluated from left to right, so the replay takes z, y and
    // x in that order. Swapping them would pair draws with the wrong axes.
    const std::uint32_t rz = XorShift128Step(copy), ry = XorShift128Step(copy), rx = XorShift128Step(copy);
    EXPECT_EQ(p.z, static_cast<float>(rz % 6000) / 1000.0f - 3.0f);
    EXPECT_EQ(p.y, static_cast<float>(ry % 500) / 1000.0f - 0.25f);
    EXPECT_EQ(p.x, static_cast<float>(rx % 3000) / 1000.0f - 1.5f);

    // Vec4: w first.
    copy = g_RandomState;
    const Vec4 q = Vec4(1, 2, 3, 4).RandomInBox(100);
    const std::uint32_t qw = XorShift128Step(copy), qz = XorShift128Step(copy);
    // The y draw is discarded but still has to happen, or qx would receive the wrong number.
    XorShift128Step(copy);
    const std::uint32_t qx = XorShift128Step(copy);
    EXPECT_EQ(q.w, static_cast<float>(qw % 800) / 100.0f - 4.0f);
    EXPECT_EQ(q.z, static_cast<float>(qz % 600) / 100.0f - 3.0f);
    EXPECT_EQ(q.x, static_cast<float>(qx % 200) / 100.0f - 1.0f);
    EXPECT_EQ(std::memcmp(&copy, &g_RandomState, sizeof copy), 0);
}

TEST(RandomInBox, StaysInTheBoxForAnyExtent)
{
    SeedRandom(1);
    for (int i = 0; i < 2000; ++i) {
        const Vec3 p = Vec3(2.0f, -0.5f, 0.0f).RandomInBox(100);
        ASSERT_GE(p.x, -2.0f);
        // The upper edge is excluded: the largest offset is 399 steps of 0.01, giving 1.99.
        ASSERT_LT(p.x, 2.0f);
        // A negative extent is a box of the same size, not a huge value.
        ASSERT_GE(p.y, -0.5f);
        ASSERT_LT(p.y, 0.5f);
        ASSERT_EQ(p.z, 0.0f);
    }
    // An extent below half a step has no modulus: -e, still one draw.
    RandomState copy = g_RandomState;
    // 2 * 0.001 * 100 = 0.2 truncates to 0, and a remainder by 0 is undefined, so the axis falls
    // back to -0.001. Unlike an extent of exactly 0, it still uses up one draw.
    const Vec3 tiny = Vec3(0.001f, 0.0f, 0.0f).RandomInBox(100);
    XorShift128Step(copy);
    EXPECT_EQ(tiny.x, -0.001f);
    EXPECT_EQ(std::memcmp(&copy, &g_RandomState, sizeof copy), 0);
    // A resolution of 0 also leaves no modulus and takes the same way out, without dividing by the
    // resolution.
    EXPECT_EQ(Vec3(1.0f, 0.0f, 0.0f).RandomInBox(0).x, -1.0f);
}

} // namespace
