// The animation controller: modes, blending, IsFinished, slerped rotation
// keys, and the palette of the figure against matrices computed here.
#include "ModelFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/WriteMesh.h"

#include <cmath>

#include <pthread.h>

namespace mdltest {
namespace {

// --- independent math, in double, row vectors (p * M) ---

struct M4 {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

M4 Mul(const M4& a, const M4& b)
{
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[4 * i + k] * b.m[4 * k + j];
            r.m[4 * i + j] = s;
        }
    return r;
}

M4 T(double x, double y, double z)
{
    M4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

M4 S(double x, double y, double z)
{
    M4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// The engine's quaternion matrix (the transpose of the common row-vector
// form) of a turn of `degrees` about z.
M4 QuatZ(double degrees)
{
    const double h = degrees * 3.14159265358979323846 / 360.0;
    const double z = std::sin(h);
    const double w = std::cos(h);
    M4 r;
    r.m[0] = 1 - 2 * z * z;
    r.m[1] = 2 * (-z * w);
    r.m[4] = 2 * (z * w);
    r.m[5] = 1 - 2 * z * z;
    return r;
}

M4 From(const Matrix4& m)
{
    M4 r;
    for (int i = 0; i < 16; ++i)
        r.m[i] = m.m[i];
    return r;
}

::testing::AssertionResult Near(const Matrix4& got, const M4& want, double tolerance = 1e-4)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(got.m[i] - want.m[i]) > tolerance)
            return ::testing::AssertionFailure() << "element " << i << " is " << got.m[i] << ", want " << want.m[i];
    return ::testing::AssertionSuccess();
}

class Animating : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        SetFrameTime(0); // the springs stay still unless a test moves them
        mesh = Load(FigureBytes());
        ASSERT_NE(mesh, nullptr);
        controller = mesh->CreateAnimationController();
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override
    {
        if (controller != nullptr)
            controller->Destroy();
        ModelTest::TearDown();
    }
    AnimBone& Bone(std::uint32_t i) { return *controller->GetBoneList().GetPtr(i); }
    const AnimationEntry* EntryOf(std::uint32_t animation, std::uint32_t k)
    {
        return Animation(*mesh, animation)->m_entries.GetItem(k);
    }

    CMesh* mesh = nullptr;
    CAnimationController* controller = nullptr;
};

constexpr std::uint32_t kWave = 0;
constexpr std::uint32_t kStretch = 1;

TEST_F(Animating, PaletteOfTheFigureMatchesMatricesComputedApart)
{
    ASSERT_EQ(controller->Play(kWave, 0.0f, 0, ANIM_START_UNLESS_HELD), 1);
    ASSERT_EQ(controller->Advance(0.5f), 1); // 2400 ticks: halfway through the turn
    // A root with scale, turn and translation.
    Matrix4 root;
    root.SetRotationZ(20.0f);
    const Vec3 scale(2.0f, 2.0f, 2.0f);
    Matrix4::ScaleRowsBy(&scale, &root);
    root.m[12] = 10.0f;
    root.m[13] = 5.0f;
    root.m[14] = 3.0f;
    controller->UpdateWorld(&root);

    const M4 w = From(root);
    const M4 body = w;                                             // identity local under the root
    const M4 arm = Mul(Mul(QuatZ(kWaveDegrees / 2), T(kShoulderX, 0, 0)), body); // turned at the shoulder
    const M4 hair1 = Mul(T(0, kHairTop, 0), body);
    const M4 hair2 = Mul(T(0, -6, 0), hair1);
    const Matrix4* palette = controller->GetPalette();
    EXPECT_TRUE(Near(palette[kRoot], w));
    EXPECT_TRUE(Near(palette[kBody], body));
    // Skin = offset (the inverse of the rest world) x world.
    EXPECT_TRUE(Near(palette[kArm], Mul(T(-kShoulderX, 0, 0), arm)));
    EXPECT_TRUE(Near(palette[kHair1], Mul(T(0, -kHairTop, 0), hair1)));
    EXPECT_TRUE(Near(palette[kHair2], Mul(T(0, -(kHairTop - 6), 0), hair2)));
    EXPECT_TRUE(Near(Bone(kArm).world, arm));
    // A point of the arm's tip moves where the turn puts it.
    const Vec3 tip = Vec3(kArmEnd, 0.0f, 0.0f).TransformedCoord(palette[kArm]);
    const M4 expect = Mul(T(kArmEnd, 0, 0), Mul(T(-kShoulderX, 0, 0), arm));
    EXPECT_NEAR(tip.x, expect.m[12], 1e-3);
    EXPECT_NEAR(tip.y, expect.m[13], 1e-3);
}

TEST_F(Animating, RotationKeysBlendAlongTheShortArcWithTheirEase)
{
    // The arm's keys with an ease of 0.5 at the first: f = 0.5 t + 0.5 t^2.
    CModelAnimation& wave = *Animation(*mesh, kWave);
    wave.m_entries.GetPtr(0)->rotation->GetPtr(0)->ease = 0.5f;
    controller->Play(kWave, 0.0f, 0, ANIM_START_UNLESS_HELD);
    controller->Advance(0.5f);
    const double f = 0.5 * 0.5 + 0.5 * 0.25;
    // Both keys turn about z: the blend is a turn of f of the way.
    const M4 want = Mul(QuatZ(kWaveDegrees * f), T(kShoulderX, 0, 0));
    EXPECT_TRUE(Near(Bone(kArm).local, want));
    // The second key stored as -q (the same turn): still the short way.
    Quaternion& q = wave.m_entries.GetPtr(0)->rotation->GetPtr(1)->value;
    q = Quaternion(-q.x, -q.y, -q.z, -q.w);
    controller->Play(kWave, 0.0f, 0, ANIM_START_RELEASE_HOLD);
    controller->Advance(0.5f);
    EXPECT_TRUE(Near(Bone(kArm).local, want));
}

TEST_F(Animating, ModesHoldAndReleaseBones)
{
    struct Step {
        std::uint32_t animation;
        std::int32_t mode;
        std::uint32_t armPlays; // the animation the arm is on after the step
        std::int32_t armHold;
        std::uint32_t bodyPlays; // 9: none
    };
    const Step steps[] = {
        {kWave, ANIM_START_UNLESS_HELD, kWave, 0, 9},
        {kStretch, ANIM_START_UNLESS_HELD, kStretch, 0, kStretch},
        {kWave, ANIM_START_UNLESS_HELD_THEN_HOLD, kWave, 1, kStretch}, // only the arm: the body layers on
        {kStretch, ANIM_START_UNLESS_HELD, kWave, 1, kStretch},        // held: the arm stays
        {kStretch, ANIM_START_UNLESS_HELD_THEN_HOLD, kWave, 1, kStretch},
        {kStretch, ANIM_START_RELEASE_HOLD, kStretch, 0, kStretch}, // taken, the hold cleared
        {kWave, ANIM_START_AND_HOLD, kWave, 1, kStretch},
        {kStretch, ANIM_START_AND_HOLD, kStretch, 1, kStretch},
        {kWave, ANIM_START_UNLESS_HELD, kStretch, 1, kStretch},
    };
    const AnimationEntry* waveArm = EntryOf(kWave, 0);
    const AnimationEntry* stretchArm = EntryOf(kStretch, 0);
    const AnimationEntry* stretchBody = EntryOf(kStretch, 1);
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        ASSERT_EQ(controller->Play(s.animation, 0.0f, 1, s.mode), 1);
        EXPECT_EQ(Bone(kArm).entry, s.armPlays == kWave ? waveArm : stretchArm);
        EXPECT_EQ(Bone(kArm).hold, s.armHold);
        EXPECT_EQ(Bone(kBody).entry, s.bodyPlays == kStretch ? stretchBody : nullptr);
    }
    // Out of range: 0 and nothing changes.
    EXPECT_EQ(controller->SetAnimation(2, 0.0f, 0.0f, 0, ANIM_START_RELEASE_HOLD), 0);
    EXPECT_EQ(Bone(kArm).entry, stretchArm);
}

TEST_F(Animating, PlayWithoutBlendAppliesTheFirstKeysAtOnce)
{
    ASSERT_EQ(controller->Play(kStretch, 0.0f, 0, ANIM_START_UNLESS_HELD), 1);
    // No Advance: the keys at time 0 are in place.
    EXPECT_TRUE(Near(Bone(kArm).local, T(kShoulderX, 0, 0)));
    controller->Advance(1.0f);
    EXPECT_TRUE(Near(Bone(kArm).local, Mul(S(2, 1, 1), T(kShoulderX, 4, 0))));
    EXPECT_TRUE(Near(Bone(kBody).local, QuatZ(kStretchBodyDegrees)));
    // Without a position track the rest translation stays (the Wave's arm).
    controller->Play(kWave, 0.0f, 0, ANIM_START_RELEASE_HOLD);
    controller->Advance(1.0f);
    EXPECT_TRUE(Near(Bone(kArm).local, Mul(QuatZ(kWaveDegrees), T(kShoulderX, 0, 0))));
}

TEST_F(Animating, BlendMovesFromThePoseInForceOverTheBlendTime)
{
    controller->Play(kWave, 0.0f, 0, ANIM_START_UNLESS_HELD);
    controller->Advance(1.0f); // the arm turned 90 degrees
    // 0.25 s is 1200 ticks; 600 ticks in, halfway.
    ASSERT_EQ(controller->SetAnimation(kStretch, 0.0f, 0.25f, 0, ANIM_START_RELEASE_HOLD), 1);
    EXPECT_EQ(Bone(kArm).blendDuration, 1200.0f);
    controller->Advance(600.0f / 4800.0f);
    // The Stretch at 600 ticks (1/8 through): arm scale 1.125, position (4, 0.5, 0).
    // Halfway from the rest scale and position (the Wave had neither track).
    EXPECT_TRUE(Near(Bone(kArm).local, Mul(S(1.0625, 1, 1), T(kShoulderX, 0.25, 0))));
    // The body played nothing: it blends from its rest turn (none) to the
    // Stretch's 3.75 degrees, by the engine's slerp at 0.5.
    EXPECT_TRUE(Near(Bone(kBody).local, QuatZ(kStretchBodyDegrees / 8 / 2)));
    // Past the blend time the animation alone.
    controller->Advance(700.0f / 4800.0f);
    EXPECT_EQ(Bone(kArm).blendDuration, 0.0f);
    const double t = 1300.0 / 4800.0;
    EXPECT_TRUE(Near(Bone(kArm).local, Mul(S(1 + t, 1, 1), T(kShoulderX, 4 * t, 0))));
}

TEST_F(Animating, BlendIntoAFirstAnimationStartsFromTheRestPoseNotZero)
{
    // A new controller's bones have played nothing.
    controller->SetAnimation(kStretch, 0.0f, 0.25f, 0, ANIM_START_UNLESS_HELD);
    controller->Advance(0.0f);
    EXPECT_TRUE(Near(Bone(kArm).local, T(kShoulderX, 0, 0)));
}

TEST_F(Animating, IsFinishedCountsTheMarginInTicks)
{
    struct Case {
        float seconds;
        float margin;
        int finished;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0}, {1.0f, 0.0f, 0}, {1.001f, 0.0f, 1}, {0.89f, 480.0f, 0}, {0.9f, 480.0f, 0}, {0.91f, 480.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, margin " + std::to_string(c.margin));
        controller->Play(kWave, 0.0f, 0, ANIM_START_RELEASE_HOLD);
        controller->Advance(c.seconds);
        EXPECT_EQ(controller->IsFinished(c.margin), c.finished);
    }
    // A looping animation keeps counting: finished once past the end.
    controller->Play(kWave, 0.0f, 1, ANIM_START_RELEASE_HOLD);
    controller->Advance(1.5f);
    EXPECT_EQ(controller->IsFinished(0.0f), 1);
    EXPECT_TRUE(Near(Bone(kArm).local, Mul(QuatZ(kWaveDegrees / 2), T(kShoulderX, 0, 0))));
}

TEST_F(Animating, NothingPlaysASpringBone)
{
    // A track for a spring bone, ending later than the arm's.
    CMesh* built = BuildFigure();
    CModelAnimation& wave = *static_cast<CModelAnimation*>(built->GetAnimationList()->GetAt(kWave));
    auto* bone = static_cast<CModelBone*>(built->GetFrameList()->GetAt(kHair1));
    AnimationEntry e{};
    e.bone = bone;
    e.name = bone->GetName();
    e.rotation = new CKeyFrameList<Quaternion>("Rotation", 2);
    e.rotation->GetPtr(0)->value = TurnZ(0);
    *e.rotation->GetPtr(1) = KeyFrame<Quaternion>{9600.0f, 0.0f, TurnZ(45)};
    wave.m_entries.Add(e);
    std::string bytes;
    ASSERT_TRUE(CWriteMesh::Encode(*built, bytes));
    delete built;
    CMesh* m = Load(bytes);
    ASSERT_NE(m, nullptr);
    CAnimationController* c = m->CreateAnimationController();
    c->Play(kWave, 0.0f, 0, ANIM_START_UNLESS_HELD);
    EXPECT_EQ(c->GetBoneList().GetPtr(kHair1)->entry, nullptr);
    c->Advance(1.1f);
    EXPECT_EQ(c->IsFinished(0.0f), 1); // the arm is done; the hair never plays
    c->Destroy();
}

TEST_F(Animating, ABoneWhoseParentIsUnknownHangsUnderTheRoot)
{
    MdlBytes b;
    b.Raw(TriangleBytes());
    b.Open(MDL_CHUNK_BONE).Str("Orphan").Str("nobody").Translation(1, 2, 3).Identity();
    b.I32(1).U16(0).I32(0).F32(1.0f).I32(0).F32(0).F32(0).Close();
    CMesh* m = Load(b.str());
    ASSERT_NE(m, nullptr);
    CAnimationController* c = m->CreateAnimationController();
    const Matrix4 root = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1);
    c->UpdateWorld(&root);
    // Built like any bone under the root matrix (not left as the zero
    // matrix), its offset computed by the rest pose like any other's: its
    // vertices stay where the rest pose has them, moved by the root.
    EXPECT_TRUE(Near(c->GetBoneList().GetPtr(1)->world, Mul(T(1, 2, 3), From(root))));
    EXPECT_TRUE(Near(c->GetPalette()[1], From(root)));
    c->Destroy();
}

TEST_F(Animating, ADeepChainNeedsNoDeepStack)
{
    // 50000 bones, each one unit above its parent.
    constexpr int kDepth = 50000;
    MdlBytes b;
    b.Raw(TriangleBytes());
    std::string parent = "root";
    for (int i = 0; i < kDepth; ++i) {
        const std::string name = "b" + std::to_string(i);
        b.Open(MDL_CHUNK_BONE).Str(name.c_str()).Str(parent.c_str()).Translation(0, 1, 0).Translation(0, 0, 0);
        b.I32(0).I32(0).F32(0).F32(0).Close();
        parent = name;
    }
    CMesh* m = Load(b.str());
    ASSERT_NE(m, nullptr);
    CAnimationController* c = m->CreateAnimationController();
    // On a thread with a small stack, as a loading thread might have: a
    // walk that recursed once per bone would overflow it.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      static_cast<CAnimationController*>(p)->UpdateWorld(nullptr);
                      return nullptr;
                  },
                  c),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(c->GetBoneList().GetPtr(kDepth)->world.m[13], static_cast<float>(kDepth));
    c->Destroy();
}

TEST_F(Animating, RestPoseComputesTheOffsetsAFileLeavesAsTheIdentity)
{
    CMesh* m = Load(FigureBytes({.identityOffsets = true}));
    ASSERT_NE(m, nullptr);
    // Computed: the inverse of the rest world, and the rest position.
    EXPECT_TRUE(Near(Frame(*m, kArm)->m_offset, T(-kShoulderX, 0, 0)));
    EXPECT_FLOAT_EQ(Frame(*m, kArm)->m_restPosition.x, kShoulderX);
    EXPECT_TRUE(Near(Frame(*m, kHair2)->m_offset, T(0, -(kHairTop - 6), 0)));
    EXPECT_FLOAT_EQ(Frame(*m, kHair2)->m_restPosition.y, kHairTop - 6);
    // An identity local keeps the identity offset and a zero rest position.
    EXPECT_TRUE(Frame(*m, kBody)->m_offset == Matrix4());
    EXPECT_EQ(Frame(*m, kBody)->m_restPosition.LengthSq(), 0.0f);
}

TEST_F(Animating, WithoutAnEffectThePaletteGoesToTheDeviceWorldMatrices)
{
    controller->UpdateWorld(nullptr);
    Trace(true);
    controller->UploadPalette("g_WorldMatrixArray", nullptr);
    for (std::uint32_t i = 0; i < kFigureFrames; ++i)
        EXPECT_EQ(Calls("SetTransform", D3DTS_WORLDMATRIX(i)), 1) << i;
    EXPECT_EQ(Calls("SetTransform"), static_cast<int>(kFigureFrames));
    // Direct3D has 256 of them: a larger skeleton sends those.
    CMesh* big = Load(FigureBytes({.extraBones = 300}));
    ASSERT_NE(big, nullptr);
    CAnimationController* c = big->CreateAnimationController();
    c->UpdateWorld(nullptr);
    Trace(true);
    c->UploadPalette("g_WorldMatrixArray", nullptr);
    EXPECT_EQ(Calls("SetTransform"), 256);
    c->Destroy();
}

TEST_F(Animating, AControllerWithoutListsDoesNothing)
{
    CAnimationController* c = new CAnimationController(nullptr, nullptr);
    EXPECT_STREQ(c->GetClassName(), "CAnimationController");
    EXPECT_EQ(c->GetBoneCount(), 0u);
    EXPECT_EQ(c->GetPalette(), nullptr);
    EXPECT_EQ(c->Play(0, 0.0f, 0, 0), 0);
    EXPECT_EQ(c->Advance(1.0f), 1);
    EXPECT_EQ(c->IsFinished(0.0f), 1);
    c->UpdateWorld(nullptr);
    c->UploadPalette("g_WorldMatrixArray", nullptr);
    c->Destroy();
    // Ticks, gravity and push as built.
    EXPECT_EQ(CAnimationController::kTicksPerSecond, 4800.0f);
    EXPECT_EQ(controller->GetGravity(), -9.8f);
    EXPECT_EQ(controller->GetPushDirection().z, 1.0f);
    EXPECT_EQ(controller->GetSpringRoots().GetCount(), 1u); // Hair1; Hair2 hangs below it
}

} // namespace
} // namespace mdltest
