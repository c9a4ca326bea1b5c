// Stage objects headless on the race camera: backdrops scrolling and
// panning, scattered sprites, model obstacles from the sample racer's pack
// and effect objects playing made effects, with their random draws.
#include "RaceFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/effect/Effect.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/EffectObject.h"
#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/StageObject.h"
#include "game/support/GameStateGuard.h"
#include "support/TempDir.h"
#include "tools/imagelib/ImageWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace racetest {
namespace {

// Left, top, right, bottom (the constructor takes left, right, top, bottom).
FRect Ltrb(float l, float t, float r, float b) { return FRect(l, r, t, b); }

// Compares exactly and counts a null rectangle as different, so a picture without a source
// rectangle fails the expectation instead of crashing the test.
bool SameRect(const FRect* a, const FRect& b)
{
    return a != nullptr && a->left == b.left && a->top == b.top && a->right == b.right && a->bottom == b.bottom;
}

// One billboard emitter; lifetime 0 plays until released.
CEffectContainer* MakeEffect(const char* name, float lifetime)
{
    auto* container = new CEffectContainer();
    container->SetName(name);
    auto* emitter = new CEffectObject();
    emitter->SetName("e");
    emitter->Params().lifetime = lifetime;
    emitter->Particles().particleLifetime = 1.0f;
    emitter->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, 1});
    container->AddObject(emitter);
    return container;
}

class StageObjectTest : public HeadlessTest {
protected:
    // Prepares what the object tests share: a fixed frame time, the race camera with its view
    // size, and a small picture on disk. The random state is saved first because several tests
    // seed it.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        saved = g_RandomState;
        SetFrameTime(16);
        camera.SetPreset(8);
        camera.GetViewSize(&vw, &vh);
        // The tests divide by the view width and express positions in it, so a width of zero must
        // stop them here.
        ASSERT_GT(vw, 0.0f);
        const std::vector<D3DCOLOR> px(64 * 32, 0xFF808080);
        const auto dds = qimg::EncodeDds(D3DFMT_A8R8G8B8, 64, 32, px.data());
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete before a test loads it.
        std::ofstream(dir.file("pic.dds"), std::ios::binary)
            .write(reinterpret_cast<const char*>(dds.data()), static_cast<std::streamsize>(dds.size()));
        picture = dir.file("pic.dds");
    }
    // The global pointer is turned away from the test's manager before the manager is destroyed,
    // so it never points at a dead one. The manager was loaded with the fixture's device and
    // therefore goes before the base tear-down.
    void TearDown() override
    {
        g_EffectManager = previousManager;
        manager.reset();
        g_RandomState = saved;
        HeadlessTest::TearDown();
    }
    // "loop" plays until released, "short" finishes within a few frames.
    void StartEffects()
    {
        // Effects are opt-in: a test that skips this helper has no manager from the fixture. The
        // global is set after the load succeeded, so a failed load leaves the previous pointer in
        // place.
        manager = std::make_unique<CEffectManager>();
        CResourceList list;
        list.Add(MakeEffect("loop", 0.0f));
        list.Add(MakeEffect("short", 0.05f));
        ASSERT_TRUE(manager->LoadContainers(&list, &device, 64, 256));
        g_EffectManager = manager.get();
    }
    // Reads the pool of the fixture's own manager, so StartEffects must have run before.
    std::int32_t LiveEffects() const { return manager->GetController()->GetEffectPool().GetLiveCount(); }
    void LoadModel(CStageModelObject& m)
    {
        // An obstacle of the day stage, made in world units.
        CqenPackFile pack;
        // The pack is a local and is gone when this helper returns, so the tests also rely on a
        // loaded model not needing its pack any more.
        ASSERT_TRUE(pack.OpenKeyed(SampleData("Map/Forest/Data.gpk").c_str(), Crc32String("Map"), kGameKeyByte))
            << pack.GetErrorText();
        m.SetCamera(&camera);
        ASSERT_TRUE(m.LoadFromPack(&pack, "forest_rock.mdl"));
    }

    gametest::GameStateGuard guard;
    FrameTimerKeeper timer;
    RandomState saved{};
    CGameCamera camera;
    float vw = 0.0f;
    float vh = 0.0f;
    qtest::TempDir dir;
    std::string picture;
    // Taken when the fixture is constructed, before StartEffects can replace the global, so that
    // TearDown has the right value to put back.
    CEffectManager* previousManager = g_EffectManager;
    std::unique_ptr<CEffectManager> manager; // outlives every effect object of a test
};

// The base position is given in fractions of the view, and Place turns x and y into world units
// while z passes unchanged.
TEST_F(StageObjectTest, BackdropPlacesInViewUnitsAndRaisesAShortPictureToTheTop)
{
    // A source 384 high covers half of the 768 logic lines. Raising it by half of the missing
    // part, a quarter view, brings a picture centred in the view up against the top edge.
    const struct {
        std::int32_t fill;
        float sourceHeight, wantY; // y in view heights
    } cases[] = {
        {0, 384.0f, 0.25f + 0.25f}, // half the screen tall: raised a quarter view
        {0, 768.0f, 0.25f},         // full height: as given
        {1, 384.0f, 0.25f},         // filling the view: never raised
    };
    for (const auto& c : cases) {
        CStageBackdrop b;
        b.SetCamera(&camera);
        ASSERT_TRUE(b.Load(picture.c_str()));
        b.SetFill(c.fill);
        // The height of the source rectangle counts here, not that of the texture, which is only
        // 32 high.
        b.SetSourceRect(Ltrb(0, 0, 64, c.sourceHeight));
        b.SetBasePosition(Vec3(0.5f, 0.25f, 3.0f));
        b.Place();
        const Vec3 p = *b.GetPicture()->GetPosition();
        EXPECT_FLOAT_EQ(p.x, 0.5f * vw) << c.fill << " " << c.sourceHeight;
        EXPECT_FLOAT_EQ(p.y, c.wantY * vh) << c.fill << " " << c.sourceHeight;
        EXPECT_EQ(p.z, 3.0f);
        EXPECT_EQ(b.GetPicture()->GetCamera(), &camera);
    }
    EXPECT_FALSE(CStageBackdrop().Load(dir.file("missing.dds").c_str()));
}

// Start is 0.3 right of the wrap point at -vw. One step of 0.25 leaves 0.05 to go, and the second
// ends at -vw - 0.2 and wraps. With count 1 the picture lands at -0.25, with count 2 at vw - 0.3.
TEST_F(StageObjectTest, ScrollingBackdropWrapsRightByTheWrapCountOnceAViewWidthOffTheLeft)
{
    for (std::uint32_t count : {1u, 2u}) {
        CStageBackdrop b;
        b.SetCamera(&camera);
        ASSERT_TRUE(b.Load(picture.c_str()));
        b.SetFill(1);
        b.SetWrapCount(count);
        b.SetFlow(Vec3(-0.5f, 0.0f, 0.0f));
        b.SetSpeedFactor(0.5f); // steps of 0.25
        // Place multiplies the base by the view width, so the wanted world position is divided by
        // it first.
        b.SetBasePosition(Vec3((-vw + 0.3f) / vw, 0.0f, 0.0f));
        b.Place();
        const float start = b.GetPicture()->GetPosition()->x;
        b.Update();
        EXPECT_FLOAT_EQ(b.GetPicture()->GetPosition()->x, start - 0.25f) << "still short of a view width";
        b.Update();
        const float before = start - 0.5f;
        // Makes sure the second step really crossed the wrap point, without which the next
        // expectation would mean nothing.
        ASSERT_LE(before, -vw);
        // Each counted view width is 0.05 short, so the jump is slightly less than whole views.
        EXPECT_NEAR(b.GetPicture()->GetPosition()->x, before + static_cast<float>(count) * (vw - 0.05f), 1e-4f)
            << count;
    }
}

// The pan advances by the length of the flow vector, here 0.5 a frame, so a pan length of 100
// takes 200 frames. The source rectangle moves between start and end in proportion.
TEST_F(StageObjectTest, PanningBackdropReachesItsEndAfterItsLengthAndAZeroLengthIsAtTheEnd)
{
    const FRect start = Ltrb(0, 0, 100, 100);
    const FRect end = Ltrb(100, 50, 300, 150);
    CStageBackdrop b;
    b.SetCamera(&camera);
    ASSERT_TRUE(b.Load(picture.c_str()));
    b.SetPanMode(0x101); // the low byte: non-zero
    b.SetPanStart(&start);
    b.SetPanEnd(&end);
    // A null start is ignored and the one set before stays, as the values at the halfway point
    // show.
    b.SetPanStart(nullptr);
    b.SetPanLength(100.0f);
    b.SetFlow(Vec3(0.3f, 0.4f, 0.0f)); // length 0.5
    const Vec3 placed = *b.GetPicture()->GetPosition();
    for (int i = 0; i < 100; ++i)
        b.Update();
    const FRect* half = b.GetPicture()->GetSourceRect();
    ASSERT_NE(half, nullptr);
    // After 100 frames the pan is half done: left goes from 0 to 100 and stands at 50, bottom goes
    // from 100 to 150 and stands at 125.
    EXPECT_NEAR(half->left, 50.0f, 1e-3f);
    EXPECT_NEAR(half->bottom, 125.0f, 1e-3f);
    for (int i = 0; i < 99; ++i)
        b.Update();
    // Frame 199 has panned 99.5, so the end is reached with the next frame and not earlier.
    EXPECT_LT(b.GetPanned(), 100.0f);
    b.Update();
    EXPECT_NEAR(b.GetPicture()->GetSourceRect()->right, 300.0f, 1e-3f) << "200 frames";
    for (int i = 0; i < 50; ++i)
        b.Update();
    // The exact comparison shows that the distance is held at the length and does not keep
    // growing. The rectangle would otherwise run past its end.
    EXPECT_EQ(b.GetPanned(), 100.0f) << "stays at the end";
    EXPECT_TRUE(SameRect(b.GetPicture()->GetSourceRect(), end));
    EXPECT_EQ(b.GetPicture()->GetPosition()->x, placed.x) << "a pan does not move the picture";

    // A length of 0 or less (a scroll record with the pan flag): at the end at once, no NaN.
    for (float length : {0.0f, -5.0f}) {
        CStageBackdrop z;
        ASSERT_TRUE(z.Load(picture.c_str()));
        z.SetPanMode(1);
        z.SetPanStart(&start);
        z.SetPanEnd(&end);
        z.SetPanLength(length);
        z.SetFlow(Vec3(0.5f, 0.0f, 0.0f));
        z.Update();
        EXPECT_TRUE(SameRect(z.GetPicture()->GetSourceRect(), end)) << length;
    }
}

TEST_F(StageObjectTest, BackdropOutsideItsSegmentsStaysAndAFillOfAnEmptySourceKeepsAFiniteScale)
{
    CStageBackdrop b;
    b.SetCamera(&camera);
    ASSERT_TRUE(b.Load(picture.c_str()));
    b.SetFlow(Vec3(-1.0f, 0.0f, 0.0f));
    b.SetFirstSegment(2);
    b.SetEndSegment(4);
    // The backdrop moves from its first segment up to, but not including, its end segment. With 2
    // and 4, segment 4 is already outside, while segment 3 below moves it by one flow step.
    for (std::uint32_t s : {0u, 1u, 4u, 5u}) {
        b.SetCurrentSegment(s);
        b.Update();
        EXPECT_EQ(b.GetPicture()->GetPosition()->x, 0.0f) << s;
    }
    b.SetCurrentSegment(3);
    b.Update();
    EXPECT_EQ(b.GetPicture()->GetPosition()->x, -1.0f);

    b.SetFill(1);
    b.SetSourceRect(Ltrb(0, 0, 256, 192));
    // Draw works out the scale, so it has to run before the scale is read, even though there is no
    // device to draw with.
    b.Draw(nullptr);
    // The view-fitted scale (vw / 4 for a quarter of the screen) times 1024 / 256.
    EXPECT_NEAR(b.GetPicture()->GetScale()->x, vw, 1e-4f);
    // Covers no size at all, no width alone, and no height with a width of 30. Fitting such a
    // source to the view would divide by zero on at least one axis.
    for (const FRect& empty : {Ltrb(0, 0, 0, 0), Ltrb(0, 0, 0, 64), Ltrb(10, 5, 40, 5)}) {
        b.SetSourceRect(empty);
        b.Draw(nullptr);
        EXPECT_TRUE(std::isfinite(b.GetPicture()->GetScale()->x)) << empty.right;
        EXPECT_TRUE(std::isfinite(b.GetPicture()->GetScale()->y)) << empty.bottom;
    }
}

// A clone has its own sprite, so it can move by itself, but shares the texture through a count.
// The inner scope ends the clone's life, and the count must fall from 2 back to 1.
TEST_F(StageObjectTest, ClonesShareThePictureAndKeepTheirSettings)
{
    CStageBackdrop b;
    b.SetCamera(&camera);
    ASSERT_TRUE(b.Load(picture.c_str()));
    b.SetWrapCount(2);
    b.SetFlags(STAGE_FLAG_NO_WARNING);
    b.SetFirstSegment(3);
    {
        // The caller owns what Clone returns, so the pointer is wrapped at once.
        std::unique_ptr<CStageObject> copy(b.Clone());
        auto* c = dynamic_cast<CStageBackdrop*>(copy.get());
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c->GetPicture(), b.GetPicture());
        EXPECT_EQ(c->GetPicture()->GetTexture(), b.GetPicture()->GetTexture());
        EXPECT_EQ(b.GetPicture()->GetShareCount(), 2);
        EXPECT_EQ(c->GetFlags(), STAGE_FLAG_NO_WARNING);
        EXPECT_EQ(c->GetFirstSegment(), 3u);
        EXPECT_EQ(c->GetCamera(), &camera);
    }
    EXPECT_EQ(b.GetPicture()->GetShareCount(), 1);

    CStageSpriteObject s;
    ASSERT_TRUE(s.Load(picture.c_str()));
    s.SetCamera(&camera);
    // The backdrop above got its camera before its picture. Here the order is reversed, and the
    // camera must still arrive.
    EXPECT_EQ(s.GetPicture()->GetCamera(), &camera) << "the camera reaches a picture loaded before it";
    std::unique_ptr<CStageObject> sc(s.Clone());
    EXPECT_EQ(dynamic_cast<CStageSpriteObject*>(sc.get())->GetPicture()->GetTexture(), s.GetPicture()->GetTexture());
    EXPECT_EQ(s.GetPicture()->GetShareCount(), 2);
    sc.reset();
    EXPECT_EQ(s.GetPicture()->GetShareCount(), 1);
}

// Placing consumes the shared random sequence, so the number and order of draws affect whatever
// draws next. The test replays the draws from the saved state and compares the whole generator
// state as well as the positions.
TEST_F(StageObjectTest, SpritePlaceDrawsOnePerScatterAxisInTheOrderZYX)
{
    CStageSpriteObject s;
    ASSERT_TRUE(s.Load(picture.c_str()));
    s.SetBasePosition(Vec3(10.0f, 20.0f, 30.0f));
    s.SetScatter(Vec3(0.5f, 0.0f, 2.0f));
    SeedRandom(77);
    const RandomState before = g_RandomState;
    s.Place();
    const RandomState after = g_RandomState;
    const Vec3 p = *s.GetPicture()->GetPosition();

    // The same draws one axis at a time: z first, then x; y draws nothing.
    g_RandomState = before;
    // An axis without scatter draws nothing, so a box with one extent stands for exactly one draw.
    // Taking x before z would give each axis the other's number.
    const float z = Vec3(0.0f, 0.0f, 2.0f).RandomInBox(1000).z;
    const float x = Vec3(0.5f, 0.0f, 0.0f).RandomInBox(1000).x;
    EXPECT_EQ(std::memcmp(&g_RandomState, &after, sizeof after), 0) << "two draws, no more";
    EXPECT_FLOAT_EQ(p.z, 30.0f + z);
    EXPECT_FLOAT_EQ(p.x, 10.0f + x);
    EXPECT_EQ(p.y, 20.0f);
    EXPECT_LE(std::fabs(p.z - 30.0f), 2.0f);

    // No scatter draws nothing; an ended sprite neither draws nor moves.
    CStageSpriteObject still;
    still.SetBasePosition(Vec3(1.0f, 1.0f, 1.0f));
    const RandomState calm = g_RandomState;
    still.Place();
    EXPECT_EQ(std::memcmp(&g_RandomState, &calm, sizeof calm), 0);
    // With current and end segment equal the sprite has ended. The new base of zero would show in
    // x if Place still acted on it.
    s.SetEndSegment(2);
    s.SetCurrentSegment(2);
    s.SetBasePosition(Vec3());
    s.Place();
    EXPECT_EQ(std::memcmp(&g_RandomState, &calm, sizeof calm), 0);
    EXPECT_EQ(s.GetPicture()->GetPosition()->x, p.x);
}

TEST_F(StageObjectTest, SpriteLeavingByTheLeftIsPlacedAgainOnlyInAnEdgeMode)
{
    // The first step of one view width takes the sprite from 0 to -vw and out of view. Mode 0
    // leaves it there, while modes 1 and 2 both return a sprite to its base at 0.
    for (std::uint32_t mode : {0u, 1u, 2u}) {
        CStageSpriteObject s;
        s.SetCamera(&camera);
        ASSERT_TRUE(s.Load(picture.c_str()));
        s.SetEdgeMode(mode);
        s.SetFlow(Vec3(-vw, 0.0f, 0.0f));
        s.Place();
        s.Update();
        EXPECT_EQ(s.GetPicture()->GetPosition()->x, mode == 0 ? -vw : 0.0f) << mode;
        // Off by the right is not a way out.
        s.SetFlow(Vec3(3.0f * vw, 0.0f, 0.0f));
        // Mode 0 goes from -vw to 2 vw and the others from 0 to 3 vw. All end beyond the right
        // side and must stay there.
        s.Update();
        EXPECT_GT(s.GetPicture()->GetPosition()->x, vw) << mode;
    }
}

TEST_F(StageObjectTest, TurnTowardTheCameraIsFiniteOnTheViewAxisAndSignedOffIt)
{
    EXPECT_EQ(StageTurnTowardCamera(nullptr, Vec3(1, 0, 0), 1.0f), 0.0f);
    // x = 1 beside the eye at z = -7: d x v = (0, -dx, 0), a = acos(7 / sqrt 50).
    const float dx = 1.0f / std::sqrt(50.0f);
    const float a = std::acos(7.0f / std::sqrt(50.0f));
    // The sideways offset times the angle gives about 0.0201. Halved, turned into degrees by
    // 57.29578, and multiplied by 0.25 and the factor 2, it comes to about -0.29 degrees.
    const float want = -dx * a * 0.5f * 57.29578f * 0.25f * 2.0f;
    EXPECT_NEAR(StageTurnTowardCamera(&camera, Vec3(1.0f, 0.0f, 0.0f), 2.0f), want, 1e-4f);
    // The mirrored point must turn by the same amount the other way.
    EXPECT_NEAR(StageTurnTowardCamera(&camera, Vec3(-1.0f, 0.0f, 0.0f), 2.0f), -want, 1e-4f);

    // Along a slanted view some points give a dot a hair above 1.
    CGameCamera slanted;
    const Vec3 eye(0.3f, 0.7f, -7.0f), target(-0.2f, 0.1f, 0.0f), up(0.0f, 1.0f, 0.0f);
    slanted.LookAt(&eye, &target, &up);
    const Vec3 v = slanted.GetDirectionNormalized();
    // The arc cosine of a number above 1 is NaN, so the dot product has to be clamped. This counts
    // the points whose rounding really goes above 1, since without such points the loop would not
    // test the clamp.
    int aboveOne = 0;
    for (int k = 1; k <= 400; ++k) {
        // The points lie on the view axis itself, up to 14.8 units from the eye, so the true turn
        // is zero for each of them.
        const Vec3 p = eye.Add(v.MulScalar(0.037f * static_cast<float>(k)));
        if (p.Sub(eye).Normalized().Dot(v) > 1.0f)
            ++aboveOne;
        const float r = StageTurnTowardCamera(&slanted, p, 1.0f);
        ASSERT_TRUE(std::isfinite(r)) << k;
        EXPECT_NEAR(r, 0.0f, 1e-2f) << k;
    }
    EXPECT_GT(aboveOne, 0) << "the fixture no longer reaches the clamp";
}

TEST_F(StageObjectTest, ModelScreenRectIsOnTheLogicScreenAtThisWindowSize)
{
    CStageModelObject m;
    LoadModel(m);
    m.SetBasePosition(Vec3(1.0f, -0.5f, 0.0f));
    m.Place();
    Segment box;
    m.GetModel()->GetWorldBox(&box);
    FRect r;
    m.GetModel()->GetScreenRect(&r);
    // The race view is orthographic: vw world units across 1024 logic pixels.
    EXPECT_NEAR(r.left, 512.0f + box.a.x / vw * 1024.0f, 0.01f);
    EXPECT_NEAR(r.right, 512.0f + box.b.x / vw * 1024.0f, 0.01f);
    EXPECT_NEAR(r.top, 384.0f - box.a.y / vh * 768.0f, 0.01f);
    EXPECT_NEAR(r.bottom, 384.0f - box.b.y / vh * 768.0f, 0.01f);
}

// A model waiting for its segment is still part of the picture, so drawing must not depend on the
// range that moving and turning depend on.
TEST_F(StageObjectTest, ModelBeforeItsFirstSegmentNeitherMovesNorTurnsButIsDrawn)
{
    CStageModelObject m;
    LoadModel(m);
    m.SetFirstSegment(3);
    m.SetTurnFactor(4.0f);
    m.SetFlow(Vec3(-0.1f, 0.0f, 0.0f));
    // The model stands off the view axis, so its turn toward the camera cannot be zero once it
    // starts turning.
    m.SetBasePosition(Vec3(2.0f, 1.0f, 0.0f));
    m.Place();
    for (std::uint32_t s = 0; s < 3; ++s) {
        m.SetCurrentSegment(s);
        m.Update();
        m.Draw(nullptr);
        EXPECT_EQ(m.GetPosition().x, 2.0f) << s;
        // The matrix keeps its translation in elements 12 and 13, x and y.
        EXPECT_EQ(m.GetModel()->GetRotation()->y, 0.0f) << s;
        // The draw built the world matrix at the placed position.
        EXPECT_EQ(m.GetModel()->GetWorldMatrix().m[12], 2.0f) << s;
        EXPECT_EQ(m.GetModel()->GetWorldMatrix().m[13], 1.0f) << s;
    }
    m.SetCurrentSegment(3);
    m.Update();
    // The first update in segment 3 applies one flow step, from 2 to 1.9, and the first turn.
    EXPECT_FLOAT_EQ(m.GetPosition().x, 1.9f);
    EXPECT_NE(m.GetModel()->GetRotation()->y, 0.0f);
    EXPECT_TRUE(std::isfinite(m.GetModel()->GetRotation()->y));
    EXPECT_EQ(m.GetPositionPtr(), m.GetModel()->GetPositionPtr());
    EXPECT_EQ(m.GetPositionPtr()->x, m.GetPosition().x) << "the perch follows the model";
}

TEST_F(StageObjectTest, ModelLeavingByTheLeftWrapsOrIsPlacedUnlessItsLastSegmentIsReached)
{
    const struct {
        std::uint32_t mode, segment;
        float wantFromBase; // x after one frame, less the base
    } cases[] = {
        {0, 1, -0.5f},        // no edge mode
        {1, 1, 0.0f},         // placed back
        {2, 1, -0.5f + 40.0f}, // wrapped
        {2, 4, -0.5f},        // the end segment reached: left alone
        {1, 4, -0.5f},
    };
    for (const auto& c : cases) {
        CStageModelObject m;
        LoadModel(m);
        m.SetEdgeMode(c.mode);
        m.SetEndSegment(4);
        m.SetCurrentSegment(c.segment);
        m.SetWrapOffset(Vec3(40.0f, 0.0f, 0.0f));
        m.SetFlow(Vec3(-0.5f, 0.0f, 0.0f));
        // Three view widths to the left puts the model out of view from its first frame, so the
        // edge mode applies at once. Placing it again returns it to this base, out of view as it
        // is, for a difference of 0.
        const float base = -3.0f * vw;
        m.SetBasePosition(Vec3(base, 0.0f, 0.0f));
        m.Place();
        m.Update();
        EXPECT_NEAR(m.GetPosition().x - base, c.wantFromBase, 1e-3f) << c.mode << " " << c.segment;
    }
}

// A model drawn last clears the depth buffer first, which is wasted work when nothing of it shows.
// The device's clear counter tells whether it happened.
TEST_F(StageObjectTest, DrawLastModelClearsTheDepthOnlyInRangeAndOnScreen)
{
    const struct {
        std::uint32_t flags, segment;
        float x; // in view widths
        std::uint64_t clears;
    } cases[] = {
        {STAGE_FLAG_DRAW_LAST, 1, 0.0f, 1},
        {STAGE_FLAG_DRAW_LAST, 1, -3.0f, 0}, // off the screen
        {STAGE_FLAG_DRAW_LAST, 5, 0.0f, 0},  // past its end segment
        {STAGE_FLAG_PERCH, 1, 0.0f, 0},
    };
    for (const auto& c : cases) {
        CStageModelObject m;
        LoadModel(m);
        m.SetFlags(c.flags);
        m.SetEndSegment(5);
        m.SetCurrentSegment(c.segment);
        m.SetBasePosition(Vec3(c.x * vw, 0.0f, 0.0f));
        m.Place();
        // Resetting right before the draw leaves the clears of this one call in the counter.
        qplat::D3D9ResetStats(D3D());
        m.Draw(nullptr);
        EXPECT_EQ(qplat::D3D9GetStats(D3D()).clears, c.clears) << c.flags << " " << c.segment << " " << c.x;
    }
    CStageModelObject m;
    LoadModel(m);
    m.SetFlags(STAGE_FLAG_DRAW_LAST);
    // The global device is taken away for one call and put back at once, since later steps of the
    // fixture still use it. Coming through the draw is the whole check.
    CGraphicsDevice* const was = g_GraphicsDevice;
    g_GraphicsDevice = nullptr;
    m.Draw(nullptr); // no device: nothing to clear
    g_GraphicsDevice = was;
}

TEST_F(StageObjectTest, ModelSpheresOutOfRangeAreZeroAndClonesCopyThem)
{
    CStageModelObject m;
    // A model object without a model answers with zeros and must not reach through a null pointer.
    EXPECT_EQ(m.GetPosition().x, 0.0f) << "no model";
    EXPECT_FALSE(m.LoadFromPack(nullptr, "kaelin.mdl"));
    LoadModel(m);
    CqenPackFile pack;
    ASSERT_TRUE(OpenCharacterPack(pack, "Kaelin"));
    CStageModelObject missing;
    EXPECT_FALSE(missing.LoadFromPack(&pack, "nothing.mdl"));
    EXPECT_FALSE(missing.LoadFromPack(&pack, "Textures.col")) << "not a model";

    // Two spheres have the indices 0 and 1. Index 0 is left untouched so that its zero start can
    // be checked.
    m.CreateSpheres(2);
    StageSphere s;
    s.offset = MapVec3{1.0f, 2.0f, 0.0f};
    s.radius = 0.5f;
    s.push = 3.0f;
    m.SetSphere(s, 1);
    m.SetSphere(s, 2); // beyond the count: ignored
    m.SetBasePosition(Vec3(1.0f, 0.0f, 0.0f));
    m.Place();
    ASSERT_EQ(m.GetSphereCount(), 2u);
    EXPECT_EQ(m.GetSphere(0)->radius, 0.0f) << "created zero";
    EXPECT_EQ(m.GetSphere(2), nullptr);
    // The sphere's centre is the model's position plus its offset: (1, 0) + (1, 2) = (2, 2).
    const Sphere world = m.GetSphereWorld(1);
    EXPECT_EQ(world.centre.x, 2.0f);
    EXPECT_EQ(world.centre.y, 2.0f);
    EXPECT_EQ(world.radius, 0.5f);
    const Sphere none = m.GetSphereWorld(2);
    EXPECT_EQ(none.centre.x, 0.0f);
    EXPECT_EQ(none.radius, 0.0f);
    const Vec3 screen = m.GetSphereScreen(1);
    EXPECT_NEAR(screen.x, 512.0f + 2.0f / vw * 1024.0f, 0.01f);
    EXPECT_NEAR(screen.y, 384.0f - 2.0f / vh * 768.0f, 0.01f);
    // The screen form carries the radius in z, scaled from world units to logic pixels like a
    // horizontal distance.
    EXPECT_FLOAT_EQ(screen.z, 1024.0f / vw * 0.5f);
    const Vec3 off = m.GetSphereScreen(7);
    EXPECT_EQ(off.x + off.y + off.z, 0.0f);

    // The clone shares the mesh by count but copies the spheres. Writing a zero sphere into the
    // clone below must leave the original's sphere as it was.
    std::unique_ptr<CStageObject> copy(m.Clone());
    auto* c = dynamic_cast<CStageModelObject*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetModel()->GetMesh(), m.GetModel()->GetMesh());
    EXPECT_EQ(m.GetModel()->GetShareCount(), 2);
    ASSERT_EQ(c->GetSphereCount(), 2u);
    EXPECT_NE(c->GetSphere(1), m.GetSphere(1)) << "an array of its own";
    EXPECT_EQ(*c->GetSphere(1), s);
    c->SetSphere(StageSphere{}, 1);
    EXPECT_EQ(*m.GetSphere(1), s);
    copy.reset();
    EXPECT_EQ(m.GetModel()->GetShareCount(), 1);
    // Creating zero spheres drops the existing array, so even index 0 is out of range afterwards.
    m.CreateSpheres(0);
    EXPECT_EQ(m.GetSphere(0), nullptr);
}

TEST_F(StageObjectTest, EffectPlaceDrawsOneNumberForItsDropThreshold)
{
    CStageEffectObject e;
    e.SetBasePosition(Vec3(4.0f, 5.0f, 6.0f));
    SeedRandom(9);
    const RandomState before = g_RandomState;
    e.Place();
    const RandomState after = g_RandomState;
    g_RandomState = before;
    // RandomBelow(100) gives 0 to 99, so the threshold runs from -5 for 0 to 4.9 for 99 in steps
    // of 0.1. The draws 0 to 49 give a negative one, and such an effect does not drop.
    const float want = (static_cast<float>(RandomBelow(100)) * 0.01f - 0.5f) * 10.0f;
    EXPECT_EQ(std::memcmp(&g_RandomState, &after, sizeof after), 0) << "one draw";
    EXPECT_FLOAT_EQ(e.GetDropThreshold(), want);
    EXPECT_GE(e.GetDropThreshold(), -5.0f);
    EXPECT_LE(e.GetDropThreshold(), 4.9f + 1e-5f);
    EXPECT_EQ(e.GetPosition().y, 5.0f);

    // Segment 1 equals the end segment, so the object has ended. Neither the random state nor the
    // position may change, although the base is now zero.
    e.SetEndSegment(1);
    e.SetCurrentSegment(1);
    e.SetBasePosition(Vec3());
    e.Place();
    EXPECT_EQ(std::memcmp(&g_RandomState, &after, sizeof after), 0) << "an ended object draws nothing";
    EXPECT_EQ(e.GetPosition().x, 4.0f);
}

// The threshold is compared after the frame's movement and includes equality: at x = 2.5 nothing
// happens, at x = 2 the first 0.3 is taken off y, and each later frame takes another 0.3.
TEST_F(StageObjectTest, EffectDropsPastItsThresholdAndNeverWithANegativeOne)
{
    const struct {
        std::uint32_t flags;
        float threshold;
        float wantY[4]; // after each frame, from x = 3 in steps of -0.5
    } cases[] = {
        {STAGE_FLAG_DROP, 2.0f, {0.0f, -0.3f, -0.6f, -0.9f}}, // x 2.5, 2, 1.5, 1
        {STAGE_FLAG_DROP, -1.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {0, 2.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        CStageEffectObject e;
        ASSERT_TRUE(e.Load("loop")) << "no manager: true, nothing played";
        EXPECT_EQ(e.GetEffect(), nullptr);
        e.SetFlags(c.flags);
        e.SetBasePosition(Vec3(3.0f, 0.0f, 0.0f));
        e.Place();
        // Place draws a random threshold, so the wanted one has to be set after it.
        e.SetDropThreshold(c.threshold);
        e.SetFlow(Vec3(-0.5f, 0.0f, 0.0f));
        for (int f = 0; f < 4; ++f) {
            e.Update();
            EXPECT_NEAR(e.GetPosition().y, c.wantY[f], 1e-5f) << c.flags << " " << c.threshold << " " << f;
        }
        // After 24 frames x is at -9, far past the threshold of -1. The height must still be 0, so
        // the sign of the threshold switches dropping off.
        for (int f = 0; f < 20; ++f)
            e.Update();
        if (c.threshold < 0.0f) {
            EXPECT_EQ(e.GetPosition().y, 0.0f) << "x is far below it now";
        }
    }
}

// Follows the pool's live count through load, clone, finish and destruction. An instance that is
// not given back shows at once as a count that is too high.
TEST_F(StageObjectTest, EffectPlaysItsOwnInstanceReleasesItAndBoundsItsName)
{
    StartEffects();
    ASSERT_EQ(LiveEffects(), 0);
    {
        CStageEffectObject e;
        e.SetCamera(&camera);
        EXPECT_TRUE(e.Load("missing"));
        EXPECT_EQ(e.GetEffect(), nullptr) << "an unknown name plays nothing";
        // Updating and drawing must cope with an object that has no effect, because loading an
        // unknown name counts as success.
        e.Update();
        e.Draw(nullptr);

        ASSERT_TRUE(e.Load("loop"));
        ASSERT_NE(e.GetEffect(), nullptr);
        EXPECT_EQ(LiveEffects(), 1) << "the unknown name left nothing behind";
        e.CreateSpheres(1);
        StageSphere s;
        s.radius = 2.0f;
        e.SetSphere(s, 0);
        e.SetScale(Vec3(2.0f, 2.0f, 2.0f));
        e.SetTurnFactor(1.5f);
        // An effect has its own running state, so a clone starts a second instance by name instead
        // of sharing one. The spheres are copied into a separate array.
        std::unique_ptr<CStageObject> copy(e.Clone());
        auto* c = dynamic_cast<CStageEffectObject*>(copy.get());
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c->GetEffect(), nullptr);
        EXPECT_NE(c->GetEffect(), e.GetEffect()) << "each clone plays its own";
        EXPECT_EQ(LiveEffects(), 2);
        EXPECT_STREQ(c->GetName(), "loop");
        ASSERT_EQ(c->GetSphereCount(), 1u);
        EXPECT_NE(c->GetSphere(0), e.GetSphere(0));
        EXPECT_EQ(c->GetSphereWorld(0).radius, 2.0f);
        EXPECT_EQ(c->GetSphere(1), nullptr);
        EXPECT_EQ(c->GetSphereWorld(1).radius, 0.0f);
        EXPECT_EQ(c->GetSphereScreen(1).z, 0.0f);
        copy.reset();
        EXPECT_EQ(LiveEffects(), 1) << "back to the pool";

        // A finished instance is released after its update and forgotten.
        CStageEffectObject brief;
        ASSERT_TRUE(brief.Load("short"));
        ASSERT_NE(brief.GetEffect(), nullptr);
        EXPECT_EQ(LiveEffects(), 2);
        // The limit of 60 frames turns an effect that does not finish into a failed expectation
        // instead of an endless loop.
        for (int f = 0; f < 60 && brief.GetEffect() != nullptr; ++f)
            brief.Update();
        EXPECT_EQ(brief.GetEffect(), nullptr);
        EXPECT_EQ(LiveEffects(), 1);
        // The object has dropped its pointer by now, so this draw must not touch the instance that
        // went back to the pool.
        brief.Draw(nullptr);
    }
    // Leaving the scope destroyed the last object, and its destructor gave the looping effect
    // back.
    EXPECT_EQ(LiveEffects(), 0);

    const std::string longName(300, 'n');
    CStageEffectObject named;
    EXPECT_TRUE(named.Load(longName.c_str()));
    // A name of 300 characters is cut to fit the fixed buffer, with one place kept for the
    // terminating zero. A null name below is stored as an empty one.
    EXPECT_EQ(std::strlen(named.GetName()), CStageEffectObject::kNameSize - 1);
    EXPECT_EQ(named.GetEffect(), nullptr);
    EXPECT_TRUE(named.Load(nullptr));
    EXPECT_STREQ(named.GetName(), "");
}

// The decided phase stops movement inside the effect object itself, while its update still
// advances the effect. Position and elapsed time are therefore checked separately.
TEST_F(StageObjectTest, AfterTheGoalEffectsStopMovingButKeepAnimating)
{
    StartEffects();
    CStageEffectObject e;
    e.SetCamera(&camera);
    ASSERT_TRUE(e.Load("loop"));
    ASSERT_NE(e.GetEffect(), nullptr);
    e.SetFlow(Vec3(-0.1f, 0.0f, 0.0f));
    e.SetTurnFactor(2.0f);
    e.SetBasePosition(Vec3(1.0f, 0.0f, 0.0f));
    e.Place();
    SetRacePhase(RACE_PHASE_RACING);
    e.Update();
    EXPECT_FLOAT_EQ(e.GetPosition().x, 0.9f);
    EXPECT_NE(e.GetRotation().y, 0.0f) << "turned toward the camera";
    SetRacePhase(RACE_PHASE_DECIDED);
    // Taken after the racing frame, so any growth comes from the five frames after the goal.
    const float clock = e.GetEffect()->m_elapsed;
    for (int f = 0; f < 5; ++f)
        e.Update();
    EXPECT_FLOAT_EQ(e.GetPosition().x, 0.9f);
    EXPECT_GT(e.GetEffect()->m_elapsed, clock);
}

// An effect has no picture size to test, so a box as large as the screen stands in for it. Its
// right side leaves the view once the centre is more than one view width to the left.
TEST_F(StageObjectTest, EffectIsPlacedAgainOnceAScreenSizedBoxAboutItHasLeftByTheLeft)
{
    StartEffects();
    for (std::uint32_t mode : {0u, 1u}) {
        CStageEffectObject e;
        e.SetCamera(&camera);
        ASSERT_TRUE(e.Load("loop"));
        e.SetEdgeMode(mode);
        // The first frame puts the centre at -0.6 views, where the box still reaches to -0.1 and
        // overlaps the view. The second puts it at -1.2, where the box ends at -0.7, left of the
        // view's edge at -0.5.
        e.SetFlow(Vec3(-0.6f * vw, 0.0f, 0.0f));
        e.Place();
        e.Update();
        EXPECT_NEAR(e.GetPosition().x, -0.6f * vw, 1e-4f) << "its centre is off, the box is not";
        e.Update();
        EXPECT_NEAR(e.GetPosition().x, mode == 0 ? -1.2f * vw : 0.0f, 1e-4f) << mode;
    }
}

} // namespace
} // namespace racetest
