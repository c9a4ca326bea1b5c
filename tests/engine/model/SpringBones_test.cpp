// Spring bones: the figure's two-bone chain of hair under gravity, the push,
// the body's moves and collisions, and a zero-scale world.
#include "ModelFixture.h"

#include "engine/core/FrameTimer.h"

#include <cmath>

namespace mdltest {
namespace {

class Springs : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        SetFrameTime(16);
        mesh = Load(FigureBytes());
        ASSERT_NE(mesh, nullptr);
        controller = mesh->CreateAnimationController();
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override
    {
        controller->Destroy();
        ModelTest::TearDown();
    }
    AnimBone& Bone(std::uint32_t i) { return *controller->GetBoneList().GetPtr(i); }
    // Another figure in place of the default one.
    void Use(const FigureOptions& options)
    {
        controller->Destroy();
        mesh = Load(FigureBytes(options));
        ASSERT_NE(mesh, nullptr);
        controller = mesh->CreateAnimationController();
    }
    // Runs n world builds with the root translated by (x, y, 0).
    void Frames(int n, float x = 0.0f, float y = 0.0f, float scale = 1.0f)
    {
        Matrix4 root;
        root.m[0] = root.m[5] = root.m[10] = scale;
        root.m[12] = x;
        root.m[13] = y;
        for (int i = 0; i < n; ++i)
            controller->UpdateWorld(&root);
    }
    // Hair2's skin with the root's translation taken out.
    Matrix4 TipPose(float x = 0.0f)
    {
        Matrix4 s = controller->GetPalette()[kHair2];
        s.m[12] -= x;
        return s;
    }
    bool AllFinite()
    {
        for (std::uint32_t b = 0; b < controller->GetBoneCount(); ++b)
            for (float f : controller->GetPalette()[b].m)
                if (!std::isfinite(f))
                    return false;
        return true;
    }
    static float Apart(const Matrix4& a, const Matrix4& b)
    {
        float d = 0.0f;
        for (int i = 0; i < 16; ++i)
            d = std::fmax(d, std::fabs(a.m[i] - b.m[i]));
        return d;
    }

    CMesh* mesh = nullptr;
    CAnimationController* controller = nullptr;
};

TEST_F(Springs, WithoutFrameTimeAStillChainStaysExactlyInItsRestPose)
{
    SetFrameTime(0);
    Frames(100);
    EXPECT_TRUE(Bone(kHair1).bend == Matrix4());
    EXPECT_TRUE(Bone(kHair2).bend == Matrix4());
    EXPECT_EQ(Bone(kHair1).springOffset.LengthSq(), 0.0f);
    // Hair2's skin is what an ordinary bone's would be: its offset cancels
    // its rest world.
    EXPECT_LT(Apart(controller->GetPalette()[kHair2], Matrix4()), 1e-5f);
}

TEST_F(Springs, AHangingChainFeelsNoGravityOnlyThePush)
{
    Frames(1);
    // Straight down: gravity's share is 1 - |dir . up| = 0. The push (0, 0, 1)
    // acts in full, over the damping of 2: (0, 0, 0.5) x 0.016 s.
    const Vec3 o = Bone(kHair1).springOffset;
    EXPECT_EQ(o.y, 0.0f);
    EXPECT_EQ(o.x, 0.0f);
    EXPECT_NEAR(o.z, 0.5f * 0.016f, 1e-6f);
}

TEST_F(Springs, ASidewaysChainFeelsGravityInFull)
{
    // The whole figure turned 90 degrees: the hair points along +x.
    Matrix4 root;
    root.SetRotationZ(90.0f);
    controller->UpdateWorld(&root);
    const Vec3 change = Bone(kHair1).springOffsetChange;
    // (0, -9.8, 0) + push (0, 0, 0.5), into the bone's rest space (turned
    // back by 90 degrees), times 0.016 s.
    const Vec3 world(0.0f, -9.8f * 0.016f, 0.5f * 0.016f);
    const Vec3 back = world.TransformedCoord(root.Inverse());
    EXPECT_NEAR(change.x, back.x, 1e-5f);
    EXPECT_NEAR(change.y, back.y, 1e-5f);
    EXPECT_NEAR(change.z, back.z, 1e-5f);
    // And the chain droops: its tip sinks below the line it points along,
    // and towards the push (+z).
    for (int i = 0; i < 60; ++i)
        controller->UpdateWorld(&root);
    const Vec3 tip = Vec3(0.0f, kHairTop - 12, 0.0f).TransformedCoord(controller->GetPalette()[kHair2]);
    EXPECT_GT(tip.x, 10.0f);
    EXPECT_LT(tip.y, -1.0f);
    EXPECT_GT(tip.z, 0.0f);
}

TEST_F(Springs, DampingTakesItsShareEachFrame)
{
    Frames(1);
    // Damping 2 at 0.016 s keeps 0.968 of the offset, before this frame's push.
    Bone(kHair1).springOffset = Vec3(1.0f, 0.0f, 0.0f);
    Frames(1);
    EXPECT_NEAR(Bone(kHair1).springOffset.x, 0.968f, 1e-5f);
    // Without frame time, no damping (and no push).
    SetFrameTime(0);
    Bone(kHair1).springOffset = Vec3(1.0f, 0.0f, 0.0f);
    Frames(1);
    EXPECT_EQ(Bone(kHair1).springOffset.x, 1.0f);
}

TEST_F(Springs, AStillChainSettlesAndStaysWhereItSettled)
{
    // The push adds less each frame than the snap to zero (0.016 s x 2)
    // takes: the offset stays at one frame's push.
    Frames(400);
    const Matrix4 settled = TipPose();
    Frames(1);
    EXPECT_LT(Apart(TipPose(), settled), 1e-5f);
    // Bent towards +z by the push, not at all along x.
    EXPECT_GT(Bone(kHair1).springOffset.z, 0.0f);
    EXPECT_EQ(Bone(kHair1).springOffset.x, 0.0f);
    EXPECT_TRUE(AllFinite());
}

TEST_F(Springs, AChainWhoseRootMovesSwingsAndSettlesBack)
{
    // Damping 5: the push alone never lifts the offset past the snap to zero
    // (0.016 s x 5), so the chain has one place to settle in.
    Use({.hairDamping = 5.0f});
    Frames(100);
    const Matrix4 settled = TipPose();
    // The body jumps 3 to the right: the hair lags behind it.
    Frames(1, 3.0f);
    const Matrix4 swung = TipPose(3.0f);
    EXPECT_GT(Apart(swung, settled), 0.01f);
    const Vec3 tip = Vec3(0.0f, kHairTop - 12, 0.0f).TransformedCoord(swung);
    EXPECT_LT(tip.x, -0.1f); // left of where it hung, relative to the body
    // Held still there, it swings back to where it hung before.
    Frames(200, 3.0f);
    EXPECT_LT(Apart(TipPose(3.0f), settled), 1e-4f);
}

TEST_F(Springs, WithoutFrameTimeTheParentsMoveStillActs)
{
    SetFrameTime(0);
    Frames(1);
    Frames(1, 2.0f);
    EXPECT_LT(Bone(kHair1).springOffset.x, 0.0f);
}

TEST_F(Springs, ObstaclesPushSpringsOutOfTheirSpheres)
{
    struct Case {
        const char* what;
        float bodyFactor;
        float hair1Factor;
        bool hair1Pushed;
        bool hair2Pushed;
    } cases[] = {
        {"no obstacle", 0.0f, 0.0f, false, false},
        // The body's sphere (centre 0, factor 8) reaches Hair1's centre at 7.
        {"the body is an obstacle", 8.0f, 0.0f, true, false},
        // Hair1 is no obstacle for itself, but is one for Hair2 below it.
        {"hair 1 is an obstacle", 0.0f, 8.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame(*mesh, kBody)->m_spring.radiusFactor = c.bodyFactor;
        Frame(*mesh, kHair1)->m_spring.radiusFactor = c.hair1Factor;
        SetFrameTime(0); // only the collisions act
        CAnimationController* fresh = mesh->CreateAnimationController();
        fresh->UpdateWorld(nullptr);
        const AnimBone& h1 = *fresh->GetBoneList().GetPtr(kHair1);
        const AnimBone& h2 = *fresh->GetBoneList().GetPtr(kHair2);
        EXPECT_EQ(h1.springOffset.LengthSq() > 0.0f, c.hair1Pushed);
        EXPECT_EQ(h2.springOffset.LengthSq() > 0.0f, c.hair2Pushed);
        if (c.hair1Pushed) {
            // Out along the line from the body's centre, by the overlap of 1
            // (twice: once pushed, once through the offset change).
            EXPECT_NEAR(h1.springOffset.y, -2.0f, 1e-4f);
            EXPECT_NEAR(h1.springOffset.x, 0.0f, 1e-6f);
        }
        fresh->Destroy();
    }
}

TEST_F(Springs, AZeroScaleFrameLeavesEveryLaterFrameFinite)
{
    Frames(50);
    const Matrix4 settled = TipPose();
    // A model drawn at scale 0 for a frame (a particle shrunk away, an actor
    // popping in).
    Frames(1, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(AllFinite());
    for (int i = 0; i < 400; ++i) {
        Frames(1);
        ASSERT_TRUE(AllFinite()) << "frame " << i;
    }
    EXPECT_LT(Apart(TipPose(), settled), 1e-2f);
    // Worlds that are not finite at all leave the springs' state usable.
    for (int element : {0, 12}) {
        SCOPED_TRACE(element);
        for (float value : {std::nanf(""), INFINITY}) {
            Matrix4 bad;
            bad.m[element] = value;
            controller->UpdateWorld(&bad);
            Frames(3);
            EXPECT_TRUE(AllFinite());
        }
    }
    // However a spring's state stopped being finite, the next frame starts it
    // again from rest.
    Bone(kHair1).bend.m[5] = std::nanf("");
    Bone(kHair2).springOffset.x = INFINITY;
    Frames(1);
    EXPECT_TRUE(AllFinite());
}

TEST_F(Springs, ANewControllerDrawnFarFromTheOriginDoesNotKickItsHair)
{
    // The first world build has no earlier one: the parent did not move.
    SetFrameTime(0);
    Frames(1, 1000.0f, -500.0f);
    EXPECT_EQ(Bone(kHair1).springOffset.LengthSq(), 0.0f);
    EXPECT_EQ(Bone(kHair2).springOffset.LengthSq(), 0.0f);
}

} // namespace
} // namespace mdltest
