/*
 * Checks the state a new CObjectBase starts in and the order in which its world matrix is
 * composed. The tests go through a small subclass, set the transform fields directly, call
 * UpdateWorldMatrix and compare m_world with a matrix written out by hand or multiplied step by
 * step.
 */
#include "engine/core/ObjectBase.h"

#include <gtest/gtest.h>

namespace {

// The stubs return 1 and touch nothing, so the tests see only what the base class does.
struct TestObject : CObjectBase {
    int Init(std::int32_t) override { return 1; }
    int Update(std::int32_t) override { return 1; }
    int Draw(CRenderList*) override { return 1; }
};

TEST(ObjectBase, StartsWithItsDefaults)
{
    auto* o = new TestObject;
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->GetClassName(), "CObjectBase");
    EXPECT_EQ(o->m_scale.x, 1.0f);
    EXPECT_EQ(o->m_scale.z, 1.0f);
    EXPECT_EQ(o->m_colour.w, 1.0f);
    EXPECT_EQ(o->m_blendMode, 1);
    EXPECT_EQ(o->m_drawPriority, 0);
    EXPECT_EQ(o->m_world, Matrix4());
    EXPECT_EQ(o->m_depthSort, 0);
    EXPECT_EQ(o->m_drawArg, nullptr);
    o->Release(0);
    delete o;
}

TEST(ObjectBase, WorldMatrixScalesRotatesThenTranslates)
{
    TestObject o;
    o.m_position = Vec3(1, 2, 3);
    o.m_scale = Vec3(2, 2, 2);
    o.UpdateWorldMatrix();
    // Translation sits in elements 12 to 14 and stays (1, 2, 3) because it is applied after the
    // scaling; applied before it, the row would read 2, 4, 6.
    EXPECT_EQ(o.m_world, Matrix4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1));

    // With a rotation: compare with the explicit product S * Rz * Rx * Ry * T.
    o.m_rotation = Vec3(30, 45, 60);
    o.m_scale = Vec3(1, 2, 3);
    o.UpdateWorldMatrix();
    Matrix4 s, rz, rx, ry, t;
    s.SetScaling(&o.m_scale);
    // Three different angles and three different scales make a swapped axis or factor change the
    // product.
    rz.SetRotationZ(60);
    rx.SetRotationX(30);
    ry.SetRotationY(45);
    t.m[12] = 1;
    t.m[13] = 2;
    t.m[14] = 3;
    const Matrix4 expected = s.Multiply(rz).Multiply(rx).Multiply(ry).Multiply(t);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(o.m_world.m[i], expected.m[i], 1e-5f) << i;

    // A point on the x axis lands where the row-vector product puts it.
    Vec3 p(1, 0, 0);
    p.TransformCoord(o.m_world);
    Vec3 q(1, 0, 0);
    q.TransformCoord(expected);
    EXPECT_NEAR(p.x, q.x, 1e-5f);
    EXPECT_NEAR(p.y, q.y, 1e-5f);
    EXPECT_NEAR(p.z, q.z, 1e-5f);
}

} // namespace
