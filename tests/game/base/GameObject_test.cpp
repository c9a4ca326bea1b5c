/*
 * Checks how game objects and sprites turn their position, scale and camera into matrices, screen
 * positions, circles and rectangles. Placement runs from a layout point through the screen scale
 * and the camera to a world position, and the tests follow it back by projecting that position
 * again. Results on the 1024 by 768 logic screen must not depend on the window, so several tests
 * repeat over four window sizes. The screen scale and the game camera lens are global: the scale
 * has to be set before a placement that uses it, and a lens stays in force until it is replaced.
 */
#include "game/base/GameObject.h"

#include "engine/graphics/Camera.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/ScreenHelpers.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

// All four are 4:3, like the aspect ratio AimCamera sets, so the horizontal and vertical screen
// scales are equal: 0.625, 0.78125, 1 and 1.25.
constexpr std::pair<std::uint32_t, std::uint32_t> kWindowSizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}};

// The eye sits on the z axis and looks at the origin, so a point at z has the view depth z - eyeZ
// for a negative eyeZ. An eyeZ of 0 would put the eye on its target and leave no view direction.
void AimCamera(CCamera& camera, std::uint32_t width, std::uint32_t height, float eyeZ = -7.0f)
{
    camera.SetViewport(0, 0, width, height);
    camera.SetPerspective(60, 4.0f / 3.0f, 0.1f, 1500.0f);
    const Vec3 eye(0, 0, eyeZ), at(0, 0, 0), up(0, 1, 0);
    camera.LookAt(&eye, &at, &up);
}

class GameObjectTest : public ::testing::Test {
protected:
    // Clears the lens here as well as in the tests, because TearDown still runs when a fatal
    // assertion ends a test early.
    void TearDown() override { SetGameCameraLens({}); }
    gametest::GameStateGuard guard;
};

TEST_F(GameObjectTest, DefaultsAndCopies)
{
    CGameObject a;
    EXPECT_EQ(a.GetMass(), 1.0f);
    EXPECT_EQ(a.GetScreenSizeBase(), 250.0f);
    EXPECT_EQ(a.GetAlpha(), 1.0f);
    EXPECT_EQ(a.GetScale()->x, 1.0f);
    a.SetPosition(1, 2, 3);
    a.SetRotation(10, 20, 30);
    a.SetScale(2, 3, 4);
    a.SetMoveVectorXYZ(5, 6, 7);
    const Vec3 offset(100, 0, 0);
    a.SetCenterOffset(&offset);
    a.SetAlpha(0.25f);
    // The third argument comes back as the screen size base, 300, and the fourth as the mass, 5.
    a.SetCollisionParams(&offset, 2, 300, 5, 6);
    // The centre is 1 + 100 / 100 * 2 = 3 on x. The rotation set above does not turn the offset,
    // or x would come out smaller.
    const Vec3 centre = a.GetWorldCenter();
    EXPECT_FLOAT_EQ(centre.x, 3.0f) << "offset in hundredths of the scale";

    // Copies a copy, so a value dropped on either pass shows up. The move vector is the one that
    // is meant to be lost: x was 5 and reads 0.
    const CGameObject b(a);
    CGameObject c(b);
    EXPECT_EQ(c.GetPosition()->z, 3.0f);
    EXPECT_EQ(c.GetRotation()->y, 20.0f);
    EXPECT_EQ(c.GetScale()->z, 4.0f);
    EXPECT_EQ(c.GetAlpha(), 0.25f);
    EXPECT_EQ(c.GetMass(), 5.0f);
    EXPECT_EQ(c.GetScreenSizeBase(), 300.0f);
    EXPECT_EQ(c.GetCenterOffset()->x, 100.0f);
    EXPECT_EQ(c.GetMoveVector()->x, 0.0f) << "a copy does not move";

    // The getters hand out a cache: writing it does not move the object.
    a.GetPosition()->x = 99;
    EXPECT_EQ(a.GetPosition()->x, 1.0f);
}

TEST_F(GameObjectTest, WorldMatrixIsRotationThenScaleThenTranslation)
{
    CGameObject o;
    o.SetRotation(0, 0, 90);
    o.SetScale(2, 1, 1);
    o.SetPosition(10, 20, 30);
    Matrix4 world;
    o.BuildWorldMatrix(&world);
    // The turned point lies along y with its length doubled, so y is 20 + 2 = 22. Stretching along
    // the world's x axis after the turn would give 21 instead.
    const Vec3 p = Vec3(1, 0, 0).TransformedCoord(world);
    // (1, 0, 0) turned 90 degrees about z, scaled along the turned x row.
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 22.0f, 1e-5f);
    EXPECT_NEAR(p.z, 30.0f, 1e-5f);
    EXPECT_TRUE(world == o.GetWorldMatrix());
}

TEST_F(GameObjectTest, BlinkOverOnePeriod)
{
    CGameObject o;
    // A period of 1 second is 60 calls over half a sine wave, 3 degrees a call, and alpha is 1
    // minus that sine. The constant below turns degrees into radians.
    o.Blink(1.0f);
    EXPECT_NEAR(o.GetAlpha(), 1.0f - std::sin(3.0f * 0.017453292f), 1e-6f);
    // Counts from 1 because one call was made above: 30 calls reach 90 degrees, where the sine is
    // 1 and alpha 0.
    for (int i = 1; i < 30; ++i)
        o.Blink(1.0f);
    EXPECT_NEAR(o.GetAlpha(), 0.0f, 1e-6f) << "transparent half-way";
    for (int i = 30; i < 60; ++i)
        o.Blink(1.0f);
    EXPECT_EQ(o.GetAlpha(), 1.0f) << "opaque again after 60 frames";
    o.Blink(0.0f);
    EXPECT_EQ(o.GetAlpha(), 1.0f) << "a period of 0 does not blink";
}

TEST_F(GameObjectTest, PlacingAtALayoutPointThroughTheCameraAtEveryScreenSize)
{
    for (const auto& [w, h] : kWindowSizes) {
        SCOPED_TRACE(w);
        CCamera camera;
        AimCamera(camera, w, h, -4.0f);
        // Sets the two global scales that the placement below is given. In the 640 by 480 window
        // the layout point (434, 180) becomes the pixel (271.25, 112.5).
        SetScreenScale(static_cast<int>(w), static_cast<int>(h));
        CGameObject o;
        o.SetCamera(&camera);
        o.PlaceAtScreen(434, 180, 8, g_ScreenScaleX, g_ScreenScaleY);
        const Vec3 p = *o.GetPosition();
        // Here 8 is the straight distance from the eye to the object, not its depth along the view
        // axis.
        EXPECT_NEAR(Vec3Distance(&p, &camera.GetEye()), 8.0f, 1e-4f);
        float x = 0, y = 0;
        camera.WorldToScreen(&p, &x, &y, nullptr);
        EXPECT_NEAR(x, 434 * g_ScreenScaleX, 1e-2f);
        EXPECT_NEAR(y, 180 * g_ScreenScaleY, 1e-2f);
        // Projecting onto the logic screen gives the layout point back without the window's scale.
        o.UpdateProjection();
        EXPECT_NEAR(o.GetScreenX(), 434.0f, 1e-2f) << "the logic screen is the layout screen";
        EXPECT_NEAR(o.GetScreenY(), 180.0f, 1e-2f);

        // This variant measures along the view axis: with the eye at z = -4, a depth of 4.5 puts
        // the object at z = 0.5 wherever it lies on the screen.
        o.PlaceAtScreenDepth(290, 340, 4.5f, g_ScreenScaleX, g_ScreenScaleY);
        EXPECT_NEAR(o.GetPosition()->z - camera.GetEye().z, 4.5f, 1e-5f);
        const Vec3 q = *o.GetPosition();
        camera.WorldToScreen(&q, &x, &y, nullptr);
        EXPECT_NEAR(x, 290 * g_ScreenScaleX, 1e-2f);
        EXPECT_NEAR(y, 340 * g_ScreenScaleY, 1e-2f);
    }
    CGameObject o;
    o.PlaceAtScreen(1, 2, 3, 1, 1);
    EXPECT_EQ(o.GetPosition()->x, 0.0f) << "without a camera nothing moves";
}

TEST_F(GameObjectTest, ScreenCirclesAreOnTheLogicScreenAtEveryScreenSize)
{
    // The circle from the first window size is the reference; the others must equal it exactly,
    // not just closely.
    Vec3 first;
    bool haveFirst = false;
    for (const auto& [w, h] : kWindowSizes) {
        SCOPED_TRACE(w);
        CCamera camera;
        AimCamera(camera, w, h);
        SetScreenScale(static_cast<int>(w), static_cast<int>(h));
        CGameObject o;
        o.SetCamera(&camera);
        o.SetPosition(1.0f, 0.5f, 0.0f);
        const Vec3 c = o.GetScreenCircle();
        // The radius is the screen size base over the view depth, 250 / 7 or about 35.7. The
        // straight distance to this off-centre object is about 7.09 and would give a smaller
        // circle.
        EXPECT_FLOAT_EQ(c.z, 250.0f / 7.0f);
        if (!haveFirst) {
            first = c;
            haveFirst = true;
        }
        EXPECT_EQ(c.x, first.x);
        EXPECT_EQ(c.y, first.y);
        EXPECT_EQ(c.z, first.z);
        // In window pixels that is the circle scaled by the larger screen scale.
        float x = 0, y = 0;
        const Vec3 centre = o.GetWorldCenter();
        camera.WorldToScreen(&centre, &x, &y, nullptr);
        EXPECT_NEAR(x, c.x * g_ScreenScaleX, 1e-3f);
        EXPECT_NEAR(y, c.y * g_ScreenScaleY, 1e-3f);
    }
}

TEST_F(GameObjectTest, AScreenCircleUsesTheGameCamerasZoomAndStaysFiniteAtTheEye)
{
    CCamera camera;
    AimCamera(camera, 1024, 768);
    CGameObject o;
    o.SetCamera(&camera);
    o.SetPosition(0, 0, 0);
    GameCameraLens lens;
    // The lens zoom multiplies the radius: about 35.7 becomes about 30.4.
    lens.zoom = [](const CCamera*) { return 0.85f; };
    SetGameCameraLens(lens);
    EXPECT_FLOAT_EQ(o.GetScreenCircle().z, 250.0f / 7.0f * 0.85f);
    SetGameCameraLens({});

    // The eye is at z = -7 and the near plane at 0.1, so the depths are 0, 0.05 and -0.05.
    // Dividing by them would give an infinite, a huge or a negative radius; the result is 0
    // instead.
    for (float z : {-7.0f, -6.95f, -7.05f}) {
        o.SetPosition(0, 0, z); // in the eye plane or nearer than the near plane
        const Vec3 c = o.GetScreenCircle();
        EXPECT_TRUE(std::isfinite(c.z)) << z;
        EXPECT_EQ(c.z, 0.0f) << z;
    }
    // A depth of 1, beyond the near plane, gives 250 / 1 again.
    o.SetPosition(0, 0, -6.0f);
    EXPECT_FLOAT_EQ(o.GetScreenCircle().z, 250.0f);
}

TEST_F(GameObjectTest, SpritesFitTheCamerasViewAndKnowTheirScreenRectangle)
{
    CCamera camera;
    AimCamera(camera, 800, 600);
    // Replaces the perspective projection that AimCamera has just set.
    camera.SetOrtho(16.0f, 12.0f, 0.1f, 1500.0f); // the view size of a plain camera
    CImageSprite s;
    s.SetCamera(&camera);
    s.SetSourceRect(0, 0, 256, 96);
    s.FitScaleToView();
    // 256 / (1024 / 16) = 4; 96 / (768 / 12) = 1.5.
    EXPECT_FLOAT_EQ(s.GetScale()->x, 4.0f);
    // The height takes the width's ratio of 4, not its own 1.5.
    EXPECT_FLOAT_EQ(s.GetScale()->y, 4.0f);
    EXPECT_EQ(s.GetScale()->z, 0.0f);

    GameCameraLens lens;
    // A view size from the lens takes the place of the camera's own: 256 / (1024 / 32) = 8, and 8
    // is again more than the height's ratio of 0.75.
    lens.viewSize = [](const CCamera*, float* w, float* h) {
        *w = 32.0f;
        *h = 6.0f;
    };
    SetGameCameraLens(lens);
    s.FitScaleToView();
    EXPECT_FLOAT_EQ(s.GetScale()->x, 8.0f);

    // Orthographic: the rectangle is the quad's extent on the logic screen.
    s.SetScale(4, 2, 0);
    s.SetPosition(0, 0, 0);
    // One world unit is 64 logic pixels on both axes, so the 4 by 2 quad covers 384 to 640 across
    // and 320 to 448 down. The lens still reports 32 by 6, which shows that the rectangle comes
    // from the camera's projection alone.
    FRect r;
    s.GetScreenRect(&r);
    EXPECT_NEAR(r.left, 512 - 2 * 1024 / 16.0f, 1e-3f);
    EXPECT_NEAR(r.right, 512 + 2 * 1024 / 16.0f, 1e-3f);
    EXPECT_NEAR(r.top, 384 - 1 * 768 / 12.0f, 1e-3f);
    EXPECT_NEAR(r.bottom, 384 + 1 * 768 / 12.0f, 1e-3f);
}

TEST_F(GameObjectTest, SourceRectanglesAndTheAlphaOfColours)
{
    CImageSprite s;
    EXPECT_EQ(s.GetSourceRect(), nullptr);
    s.SetSourceRect(0, 0, 0, 0);
    EXPECT_EQ(s.GetSourceRect(), nullptr) << "all zero is the whole texture";
    // One non-zero edge is enough to make it a real rectangle.
    ASSERT_NE(s.SetSourceRect(0, 0, 0, 1), nullptr);
    ASSERT_NE(s.GetSourceRect(), nullptr);
    EXPECT_EQ(s.GetSourceRect()->bottom, 1.0f);

    // Alpha is clamped to 0..1, multiplied by 255 and cut to a whole number: 0.5 gives 127, or
    // 0x7F. Unclamped, 1.5 would give 382, whose low byte is 0x7E. The red, green and blue bytes
    // pass through unchanged.
    const struct {
        float alpha;
        std::uint32_t colour, want;
    } cases[] = {
        {1.0f, 0xFF102030, 0xFF102030}, {0.5f, 0xFF102030, 0x7F102030}, {0.0f, 0xFFFFFFFF, 0x00FFFFFF},
        {1.5f, 0xFF102030, 0xFF102030}, // clamped, not wrapped
        {-1.0f, 0xFF102030, 0x00102030},
        {0.5f, 0x80FFFFFF, 0x00FFFFFF}, // the AND of 0x80 and 0x7F
    };
    for (const auto& c : cases) {
        s.SetAlpha(c.alpha);
        EXPECT_EQ(s.WithAlpha(c.colour), c.want) << c.alpha << " " << std::hex << c.colour;
    }
}

} // namespace
