// The game camera at two window sizes: presets, zoom, the fixed-size view
// and the conversions between the logical screen, the device and the world.
#include "RaceFixture.h"

#include "game/race/GameCamera.h"

#include <cmath>
#include <limits>

namespace racetest {
namespace {

// Checks the camera's presets, zoom, viewport, coordinate conversions and screen rays against
// values worked out by hand. Every test runs once for each window size listed at the end, with a
// headless device created at that size, so a result that should not depend on the window is shown
// to hold at both. Preset 8, the fixed-size view, uses a logical screen of 1024 by 768 that is
// stretched over the real back buffer, and most conversions go between those two and the world
// plane at z = 0.
struct Window {
    int width, height;
};

class GameCameraTest : public HeadlessTest, public ::testing::WithParamInterface<Window> {
protected:
    void SetUp() override
    {
        // Turns off Mesa's shader cache on disk. The final 0 keeps a value already present in the
        // environment, and the call must come before the device is created to have an effect.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        headless = true;
        width = GetParam().width;
        height = GetParam().height;
        // Called on GraphicsTest by name, which skips any SetUp in HeadlessTest; the size and the
        // headless flag are therefore set by hand just above.
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
    }
    float W() const { return static_cast<float>(width); }
    float H() const { return static_cast<float>(height); }
};

float RaceViewHeight(float fov)
{
    // The constant turns degrees into half the angle in radians, and 7 is the distance from the
    // eye to the plane. At 60 degrees the height is 14 * tan(30 degrees), about 8.08.
    return std::tan(fov * 0.008726646f) * 7.0f * 2.0f;
}

TEST_P(GameCameraTest, StartsAtZoomOneInPerspectiveOverTheWholeBackBuffer)
{
    CGameCamera camera;
    EXPECT_EQ(camera.GetZoom(), 1.0f);
    EXPECT_EQ(camera.GetMode(), CAMERA_PERSPECTIVE);
    EXPECT_EQ(camera.GetProjection()->fov, 60.0f);
    FRect r;
    camera.GetScreenRect(&r);
    EXPECT_EQ(r.right, W());
    EXPECT_EQ(r.bottom, H());
    // Starting from -1 proves that GetViewSize writes zeros, which is what it reports until a
    // fixed-size view has been set.
    float vw = -1, vh = -1;
    camera.GetViewSize(&vw, &vh);
    EXPECT_EQ(vw, 0.0f);
    EXPECT_EQ(vh, 0.0f);
}

TEST_P(GameCameraTest, TheRacePresetShowsTheSamePlaneAtEveryWindowSize)
{
    CGameCamera camera;
    camera.SetPreset(8);
    EXPECT_EQ(camera.GetMode(), CAMERA_FIXED_SIZE);
    Vec3 eye;
    camera.GetEye(&eye);
    EXPECT_EQ(eye.z, -7.0f);
    float vw = 0, vh = 0;
    camera.GetViewSize(&vw, &vh);
    EXPECT_FLOAT_EQ(vh, RaceViewHeight(60.0f));
    // The width follows the logical 4:3 screen and not the window: about 8.08 * 1024 / 768 =
    // 10.78.
    EXPECT_FLOAT_EQ(vw, vh * 1024.0f / 768.0f);

    Vec3 p;
    camera.ScreenToView(512.0f, 384.0f, &p);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    camera.ScreenToView(0.0f, 0.0f, &p);
    // The logical origin is the top left corner while world y points up, hence a negative x and a
    // positive y.
    EXPECT_FLOAT_EQ(p.x, -vw / 2);
    EXPECT_FLOAT_EQ(p.y, vh / 2);
    // Logical points land on the same fraction of the window, whatever its size.
    for (const auto& [lx, ly] : {std::pair{256.0f, 192.0f}, {1000.0f, 700.0f}, {0.0f, 768.0f}}) {
        // A logical point goes to the world and back to device pixels. For (256, 192) that is
        // (160, 120) in a 640 by 480 window and (320, 240) in the larger one.
        camera.ScreenToView(lx, ly, &p);
        float sx = 0, sy = 0;
        camera.WorldToScreen(&p, &sx, &sy, nullptr);
        EXPECT_NEAR(sx, lx * W() / 1024.0f, 0.01f);
        EXPECT_NEAR(sy, ly * H() / 768.0f, 0.01f);
    }
    // p still holds the last point of the loop, and 49 is the square of the eye's distance of 7
    // from the plane.
    EXPECT_FLOAT_EQ(camera.GetEyeDistance(&p), std::sqrt(p.x * p.x + p.y * p.y + 49.0f));
}

TEST_P(GameCameraTest, ZoomSetsTheFieldOfViewWholeInPerspectiveAndExactInTheFixedView)
{
    CGameCamera camera;
    camera.SetPreset(8);
    camera.SetZoom(0.85f);
    EXPECT_EQ(camera.GetZoom(), 0.85f);
    // The fixed view keeps the exact quotient, about 70.59 degrees, while the perspective preset
    // below drops the fraction and gives 70.
    EXPECT_FLOAT_EQ(camera.GetProjection()->fov, 60.0f / 0.85f);
    float vw = 0, vh = 0;
    camera.GetViewSize(&vw, &vh);
    EXPECT_FLOAT_EQ(vh, RaceViewHeight(60.0f / 0.85f));

    camera.SetPreset(3);
    EXPECT_EQ(camera.GetZoom(), 1.0f);
    camera.SetZoom(0.85f);
    EXPECT_EQ(camera.GetProjection()->fov, 70.0f);
    EXPECT_FLOAT_EQ(camera.GetProjection()->aspect, W() / H());
    // The perspective projection leaves the view size of the last fixed view.
    float pw = 0, ph = 0;
    // These compare with the sizes read under preset 8, so a view size read after switching to
    // perspective is a leftover and does not describe the current projection.
    camera.GetViewSize(&pw, &ph);
    EXPECT_EQ(pw, vw);
    EXPECT_EQ(ph, vh);
}

TEST_P(GameCameraTest, AZoomThatWouldDivideByZeroOrFoldTheViewIsIgnored)
{
    CGameCamera camera;
    camera.SetPreset(8);
    // A zoom other than 1 is set first, so that an ignored call can be told from one that resets
    // the camera.
    camera.SetZoom(1.25f);
    float vw = 0, vh = 0;
    camera.GetViewSize(&vw, &vh);
    // The field of view is 60 / zoom. Zero has no quotient, infinity would give 0 degrees, and 0.3
    // would give 200, where the half angle passes 90 and the tangent turns negative. Each must
    // leave the zoom at 1.25 and the angle at 48.
    for (float z : {0.0f, -0.0f, -1.0f, 0.3f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        camera.SetZoom(z);
        EXPECT_EQ(camera.GetZoom(), 1.25f) << z;
        EXPECT_FLOAT_EQ(camera.GetProjection()->fov, 48.0f) << z;
        float w = 0, h = 0;
        camera.GetViewSize(&w, &h);
        EXPECT_EQ(w, vw) << z;
        EXPECT_TRUE(std::isfinite(h)) << z;
    }
    camera.SetZoom(60.0f / 178.0f); // just below the limit still works
    EXPECT_NEAR(camera.GetProjection()->fov, 178.0f, 1e-3f);
}

TEST_P(GameCameraTest, OtherPresetsOnlyReaimReprojectAndApply)
{
    CGameCamera camera;
    camera.SetPreset(7);
    // Zoomed after the preset, so that a kind which resets the zoom would be noticed. Preset 6 at
    // the end does reset it.
    camera.SetZoom(2.0f);
    // These kinds, including ones out of range, keep the eye, mode and zoom of the preset before
    // them.
    for (int kind : {5, 0, 15, -1, 99}) {
        camera.SetPreset(kind);
        Vec3 eye;
        camera.GetEye(&eye);
        EXPECT_EQ(eye.z, -7.0f) << kind;
        EXPECT_EQ(camera.GetMode(), CAMERA_FIXED_SIZE) << kind;
        EXPECT_EQ(camera.GetZoom(), 2.0f) << kind;
    }
    EXPECT_EQ(device.GetCamera(), &camera) << "applied";
    camera.SetPreset(6);
    Vec3 eye;
    camera.GetEye(&eye);
    EXPECT_EQ(eye.z, -4.0f);
    EXPECT_EQ(camera.GetMode(), CAMERA_PERSPECTIVE);
    EXPECT_EQ(camera.GetZoom(), 1.0f);
}

TEST_P(GameCameraTest, TheViewportSetsTheScreenRectangle)
{
    CGameCamera camera;
    camera.SetViewport(0, 0, 320, 200);
    FRect r;
    camera.GetScreenRect(&r);
    EXPECT_EQ(r.right, 320.0f);
    EXPECT_EQ(r.bottom, 200.0f);
    // A size of zero stands for the whole back buffer, which undoes the smaller viewport set
    // before.
    camera.SetViewport(0, 0, 0, 0);
    camera.GetScreenRect(&r);
    EXPECT_EQ(r.right, W());
    EXPECT_EQ(r.bottom, H());
}

TEST_P(GameCameraTest, ScreenRaysRunAlongTheViewInTheFixedViewAndFromTheEyeInPerspective)
{
    CGameCamera camera;
    camera.SetPreset(8);
    Vec3 origin, direction;
    // Device pixels, unlike the logical coordinates of ScreenToView. A quarter across and three
    // quarters down is (256, 576) on the logical screen at either size.
    const float x = W() * 0.25f, y = H() * 0.75f;
    camera.ScreenToRayFrom(x, y, &origin, &direction);
    EXPECT_NEAR(direction.z, 1.0f, 1e-6f);
    EXPECT_NEAR(origin.z, -7.0f, 1e-5f);
    // The ray starts at z = -7 and runs parallel to the view, so 7 units along it reach the plane
    // z = 0.
    const Vec3 onPlane = origin.Add(direction.MulScalar(7.0f));
    Vec3 expected;
    camera.ScreenToView(256.0f, 576.0f, &expected);
    EXPECT_NEAR(onPlane.x, expected.x, 1e-4f);
    EXPECT_NEAR(onPlane.y, expected.y, 1e-4f);
    float sx = 0, sy = 0;
    camera.WorldToScreen(&onPlane, &sx, &sy, nullptr);
    EXPECT_NEAR(sx, x, 0.01f);
    EXPECT_NEAR(sy, y, 0.01f);
    // The engine camera's ray is the perspective one: from the eye, not along the view.
    Vec3 engineRay;
    camera.ScreenToRay(x, y, &engineRay);
    EXPECT_GT(std::fabs(engineRay.x), 0.01f);

    camera.SetPreset(3);
    camera.ScreenToRayFrom(x, y, &origin, &direction);
    EXPECT_EQ(origin.z, -4.0f);
    // Perspective rays are slanted, so the length is divided by direction.z to stop exactly at z =
    // 0, four units in front of the eye.
    const Vec3 hit = origin.Add(direction.MulScalar(4.0f / direction.z));
    camera.WorldToScreen(&hit, &sx, &sy, nullptr);
    EXPECT_NEAR(sx, x, 0.05f);
    EXPECT_NEAR(sy, y, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Windows, GameCameraTest, ::testing::Values(Window{640, 480}, Window{1280, 960}),
                         [](const ::testing::TestParamInfo<Window>& i) {
                             // Names each run after its size, such as 640x480, so a failure shows
                             // which window it came from.
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

} // namespace
} // namespace racetest
