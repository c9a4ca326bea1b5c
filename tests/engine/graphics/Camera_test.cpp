// The camera's maths on devices of several sizes, its device calls, and the
// current-camera slots.
#include "SceneFixture.h"

#include <cmath>
#include <memory>
#include <ostream>

namespace {

using namespace gfxtest;

// The device size each CameraOnDevice test runs with.
struct Size {
    int width;
    int height;
};
// GoogleTest finds this through the argument's namespace, so it must stay beside Size. Without it
// a failure would print the parameter as raw bytes.
void PrintTo(const Size& s, std::ostream* os)
{
    *os << s.width << "x" << s.height;
}

class CameraOnDevice : public SceneTest, public ::testing::WithParamInterface<Size> {
protected:
    // GoogleTest sets the parameter before it builds the fixture, so GetParam can already be used
    // here to size the device.
    CameraOnDevice() : SceneTest(true, GetParam().width, GetParam().height) {}
    float W() const { return static_cast<float>(width); }
    float H() const { return static_cast<float>(height); }
};

INSTANTIATE_TEST_SUITE_P(Sizes, CameraOnDevice, ::testing::Values(Size{1024, 768}, Size{640, 480}, Size{1280, 720}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ from one another, hence names such as 1024x768.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_P(CameraOnDevice, ZeroViewportSizesAndANegativeAspectTakeTheDevicesSize)
{
    CCamera camera;
    camera.SetViewport(0, 0, 0, 0);
    EXPECT_EQ(camera.GetProjection()->viewportWidth, static_cast<std::uint32_t>(width));
    EXPECT_EQ(camera.GetProjection()->viewportHeight, static_cast<std::uint32_t>(height));
    // Width and height are decided separately: the 0 takes the device's width while the height of
    // 100 stays as given.
    camera.SetViewport(10, 20, 0, 100);
    EXPECT_EQ(camera.GetProjection()->viewportX, 10u);
    EXPECT_EQ(camera.GetProjection()->viewportY, 20u);
    EXPECT_EQ(camera.GetProjection()->viewportWidth, static_cast<std::uint32_t>(width));
    EXPECT_EQ(camera.GetProjection()->viewportHeight, 100u);

    camera.SetPerspective(60, -1.0f, 0.1f, 1500.0f);
    const CameraProjection& p = *camera.GetProjection();
    const float aspect = W() / H();
    EXPECT_FLOAT_EQ(p.aspect, aspect);
    // At this size the aspect is pinned to the exact float nearest 4 / 3, while the other sizes
    // allow a small rounding difference.
    if (width == 1024 && height == 768) {
        EXPECT_EQ(p.aspect, 1.3333334f);
    }
    EXPECT_FLOAT_EQ(p.fov, 60.0f);
    const Matrix4& m = p.projection;
    EXPECT_FLOAT_EQ(m.Get(1, 1), 1.7320508f); // 1 / tan 30 degrees
    // The field of view is vertical, so the aspect narrows x alone: at 4 to 3 the x scale is about
    // 1.299.
    EXPECT_FLOAT_EQ(m.Get(0, 0), 1.7320508f / aspect);
    // Together with element (3, 2) this maps depth to 0 at the near plane and 1 at the far plane:
    // at z = 0.1 the two terms cancel, and at 1500 the sum equals z, which the division by w turns
    // into 1.
    EXPECT_FLOAT_EQ(m.Get(2, 2), 1500.0f / (1500.0f - 0.1f));
    EXPECT_FLOAT_EQ(m.Get(2, 3), 1.0f);
    EXPECT_FLOAT_EQ(m.Get(3, 2), 0.1f * 1500.0f / (0.1f - 1500.0f));
    EXPECT_EQ(m.Get(3, 3), 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if ((r != c || r == 3) && !(r == 2 && c == 3) && !(r == 3 && c == 2)) {
                EXPECT_EQ(m.Get(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c)), 0.0f) << r << c;
            }
}

// The target lands on the viewport's centre and every screen point's ray
// points back at what was projected there, for the whole screen and for
// either half of a two-player split.
TEST_P(CameraOnDevice, WorldToScreenAndScreenToRayAreInversesInEveryViewport)
{
    const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    struct Viewport {
        std::uint32_t x, y, w, h;
    };
    // The whole screen, the right half, the left half, and an inset with both origins off zero,
    // which at 1024x768 is 512x384 at (256, 256). An origin that is dropped or added twice shows
    // up in the second and last.
    const Viewport viewports[] = {{0, 0, w, h}, {w / 2, 0, w / 2, h}, {0, 0, w / 2, h}, {w / 4, h / 3, w / 2, h / 2}};
    const Vec3 eye(3.0f, 4.0f, -10.0f), target(1.0f, 2.0f, 5.0f);
    // All of these lie in front of the eye. A point behind it would project mirrored, and its ray
    // would not lead back to it.
    const Vec3 points[] = {target, Vec3(0, 0, 0), Vec3(-4, 3, 8), Vec3(6, -2, 20), Vec3(2.5f, 3.5f, -6.0f)};
    for (const Viewport& v : viewports) {
        SCOPED_TRACE(::testing::Message() << "viewport " << v.x << ", " << v.y << ", " << v.w << ", " << v.h);
        CCamera camera;
        Aim(camera, eye, target, v.x, v.y, v.w, v.h);
        // Depth starts outside the range checked below, so a value that was not written would
        // fail.
        float sx = 0, sy = 0, sz = -1;
        camera.WorldToScreen(&target, &sx, &sy, &sz);
        // The centre includes the viewport's origin: for the right half of a 1024 wide screen it's
        // 512 + 256 = 768.
        EXPECT_NEAR(sx, v.x + v.w / 2.0f, 1e-3f);
        EXPECT_NEAR(sy, v.y + v.h / 2.0f, 1e-3f);
        EXPECT_GT(sz, 0.0f);
        EXPECT_LT(sz, 1.0f);
        Vec3 ray;
        camera.ScreenToRay(v.x + v.w / 2.0f, v.y + v.h / 2.0f, &ray);
        EXPECT_TRUE(VecNear(ray, camera.GetDirectionNormalized()));
        EXPECT_NEAR(ray.Length(), 1.0f, 1e-6f);
        for (const Vec3& p : points) {
            camera.WorldToScreen(&p, &sx, &sy, nullptr);
            Vec3 back;
            camera.ScreenToWorldRay(sx, sy, &back);
            // A screen position fixes a direction but no distance, so the ray is compared with the
            // unit vector from the eye to the point.
            EXPECT_TRUE(VecNear(back, p.Sub(eye).Normalized(), 1e-4f)) << "point " << p.x << ", " << p.y << ", " << p.z;
        }
    }
}

TEST_P(CameraOnDevice, OrthographicProjectionMapsViewUnitsToPixels)
{
    CCamera camera;
    camera.SetViewport(0, 0, 0, 0);
    // Covering as many view units as the device has pixels makes the scale one to one: 2 / width
    // takes half the width to 1, the edge of clip space.
    camera.SetOrtho(W(), H(), 0.1f, 1500.0f);
    const Matrix4& m = camera.GetProjection()->projection;
    EXPECT_FLOAT_EQ(m.Get(0, 0), 2.0f / W());
    EXPECT_FLOAT_EQ(m.Get(1, 1), 2.0f / H());
    EXPECT_FLOAT_EQ(m.Get(2, 2), 1.0f / (1500.0f - 0.1f));
    EXPECT_FLOAT_EQ(m.Get(3, 2), 0.1f / (0.1f - 1500.0f));
    // These two keep w at 1, so there is no perspective division and size doesn't depend on
    // distance.
    EXPECT_EQ(m.Get(2, 3), 0.0f);
    EXPECT_EQ(m.Get(3, 3), 1.0f);
    const Vec3 eye(0, 0, -100), at(0, 0, 0), up(0, 1, 0);
    camera.LookAt(&eye, &at, &up);
    // One view unit is one pixel; +y is up on the screen.
    const Vec3 p(100.0f, 50.0f, 0.0f);
    float sx = 0, sy = 0, sz = 0;
    camera.WorldToScreen(&p, &sx, &sy, &sz);
    // At 1024x768 the point lands at x = 612 and y = 334. Height is subtracted because screen y
    // runs downwards.
    EXPECT_FLOAT_EQ(sx, W() / 2 + 100.0f);
    EXPECT_FLOAT_EQ(sy, H() / 2 - 50.0f);
    // Depth is linear here: 100 units from the eye gives 99.9 / 1499.9, about 0.067.
    EXPECT_NEAR(sz, (100.0f - 0.1f) / (1500.0f - 0.1f), 1e-6f);
}

class CameraTest : public SceneTest {};

TEST_F(CameraTest, ANewCameraIsAllZeroNotIdentity)
{
    CCamera camera;
    // A default Matrix4 is the identity, as the billboard checks further down rely on, so the
    // zeros have to be spelled out.
    const Matrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(*camera.GetView(), zero);
    EXPECT_EQ(*camera.GetBillboard(), zero);
    EXPECT_EQ(camera.GetProjection()->projection, zero);
    EXPECT_EQ(camera.GetProjection()->viewportWidth, 0u);
    EXPECT_EQ(camera.GetDistance(), 0.0f);
    EXPECT_STREQ(camera.GetClassName(), "CCamera");
}

// LookAt's view, angles (pitch from |x| + |z|, yaw + 180), distance and billboard.
TEST_F(CameraTest, LookAtBuildsTheViewAnglesDistanceAndBillboard)
{
    struct Case {
        Vec3 eye;
        Vec3 at;
        float pitch;
        float yaw;
    };
    // The eye stands at (3, 4, 3) from its target, giving about 33.7 degrees. The true horizontal
    // distance would give about 43.3, so this case tells the two formulas apart.
    const float p34 = std::atan2(4.0f, 6.0f) * 180.0f / 3.1415927f; // |x| + |z| = 6, not sqrt(18)
    // Yaw is atan2(x, z) of eye minus target, plus 180: an eye at +x gives 90 + 180 = 270. It
    // isn't wrapped, so an eye straight behind on -z gives 360, not 0.
    const Case cases[] = {
        {Vec3(0, 0, -4), Vec3(0, 0, 0), 0.0f, 360.0f},
        {Vec3(4, 0, 0), Vec3(0, 0, 0), 0.0f, 270.0f},
        {Vec3(-4, 0, 0), Vec3(0, 0, 0), 0.0f, 90.0f},
        {Vec3(0, 0, 4), Vec3(0, 0, 0), 0.0f, 180.0f},
        {Vec3(0, 4, -4), Vec3(0, 0, 0), 45.0f, 360.0f},
        {Vec3(4, 7, 3), Vec3(1, 3, 0), p34, std::atan2(3.0f, 3.0f) * 180.0f / 3.1415927f + 180.0f},
    };
    const Vec3 up(0, 1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "eye " << c.eye.x << ", " << c.eye.y << ", " << c.eye.z);
        CCamera camera;
        camera.LookAt(&c.eye, &c.at, &up);
        EXPECT_NEAR(camera.GetAngles().x, c.pitch, 1e-4f);
        EXPECT_NEAR(camera.GetAngles().y, c.yaw, 1e-4f);
        EXPECT_EQ(camera.GetAngles().z, 0.0f);
        const float length = c.at.Sub(c.eye).Length();
        // The distance is stored negated, so code that uses it has to expect a value of 0 or less.
        EXPECT_FLOAT_EQ(camera.GetDistance(), -length);
        // The eye goes to the origin and the target straight ahead.
        EXPECT_TRUE(VecNear(c.eye.TransformedCoord(*camera.GetView()), Vec3(0, 0, 0), 1e-5f));
        EXPECT_TRUE(VecNear(c.at.TransformedCoord(*camera.GetView()), Vec3(0, 0, length), 1e-5f));
        // The billboard turns view axes into world axes: +z to the view
        // direction, +y to the side of up, and it undoes the view's rotation.
        Vec3 forward, upward;
        Vec3(0, 0, 1).TransformNormal(*camera.GetBillboard(), &forward);
        Vec3(0, 1, 0).TransformNormal(*camera.GetBillboard(), &upward);
        EXPECT_TRUE(VecNear(forward, camera.GetDirectionNormalized()));
        // The sign is enough here: a pitched camera tilts its up axis, so it can't be compared
        // with world up itself.
        EXPECT_GT(upward.y, 0.0f);
        EXPECT_NEAR(upward.Dot(forward), 0.0f, 1e-6f);
        // The billboard is the inverse of the view's rotation, so the product must be the
        // identity. The translation is left out because a billboard turns things without moving
        // them.
        const Matrix4 product = camera.GetBillboard()->Multiply(camera.GetView()->GetRotation());
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], Matrix4().m[i], 1e-5f) << "element " << i;
        EXPECT_EQ(camera.GetBillboard()->Get(3, 0), 0.0f);
        EXPECT_EQ(camera.GetBillboard()->Get(3, 3), 1.0f);
    }
}

TEST_F(CameraTest, LookingAlongZFromFourUnitsBackIsAPureTranslation)
{
    CCamera camera;
    const Vec3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    camera.LookAt(&eye, &at, &up);
    // The view moves the world opposite to the eye: an eye at z = -4 shifts everything by +4, the
    // last row of this row-vector matrix.
    const Matrix4 translation(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(camera.GetView()->m[i], translation.m[i]) << "view element " << i;
        EXPECT_FLOAT_EQ(camera.GetBillboard()->m[i], Matrix4().m[i]) << "billboard element " << i;
    }
    EXPECT_FLOAT_EQ(camera.GetAngles().x, 0.0f);
    EXPECT_FLOAT_EQ(camera.GetAngles().y, 360.0f);
    EXPECT_FLOAT_EQ(camera.GetDistance(), -4.0f);
}

// An eye on its target, or an up along the view, has no orientation: the
// camera stays finite instead of filling its matrices with NaN.
TEST_F(CameraTest, DegenerateLookAtsStayFinite)
{
    const Vec3 origin(0, 0, 0), up(0, 1, 0), above(0, 5, 0);
    struct Case {
        const Vec3* eye;
        const Vec3* at;
    };
    // The first case has no view direction at all. In the second the view runs straight down,
    // parallel to up, so their cross product is zero and gives no right axis.
    for (const Case& c : {Case{&origin, &origin}, Case{&above, &origin}}) {
        CCamera camera;
        camera.SetViewport(0, 0, 0, 0);
        camera.SetPerspective(60, -1, 0.1f, 1500.0f);
        camera.LookAt(c.eye, c.at, &up);
        for (float e : camera.GetView()->m)
            EXPECT_TRUE(std::isfinite(e));
        for (float e : camera.GetBillboard()->m)
            EXPECT_TRUE(std::isfinite(e));
        EXPECT_TRUE(std::isfinite(camera.GetAngles().x) && std::isfinite(camera.GetAngles().y));
        // Outputs start as NaN so that a call returning without writing them fails too, instead of
        // passing on a harmless initial value.
        float sx = NAN, sy = NAN;
        const Vec3 p(1, 2, 3);
        camera.WorldToScreen(&p, &sx, &sy, nullptr);
        EXPECT_TRUE(std::isfinite(sx) && std::isfinite(sy));
        Vec3 ray(NAN, NAN, NAN);
        camera.ScreenToRay(100, 100, &ray);
        EXPECT_TRUE(std::isfinite(ray.x) && std::isfinite(ray.y) && std::isfinite(ray.z));
    }
}

// A point in the eye plane has w = 0: it comes out finite and far off the
// screen, on its own side; points behind the eye come out mirrored.
TEST_F(CameraTest, PointsInTheEyePlaneProjectFarOffScreen)
{
    CCamera camera;
    Aim(camera, Vec3(0, 0, -10), Vec3(0, 0, 0));
    struct Case {
        Vec3 p;
        int side; // sign of x - centre
    };
    // The third point lies about one float step behind the eye plane: w is tiny but negative, so a
    // point to the right comes out on the left, just like points further behind.
    for (const Case& c : {Case{Vec3(3, 0, -10), 1}, Case{Vec3(-3, 1, -10), -1}, Case{Vec3(0.5f, 0, -10.000001f), -1}}) {
        float sx = 0, sy = 0, sz = 0;
        camera.WorldToScreen(&c.p, &sx, &sy, &sz);
        EXPECT_TRUE(std::isfinite(sx) && std::isfinite(sy) && std::isfinite(sz));
        // 512 is the centre of a screen 1024 wide. The distance shows the point was really thrown
        // far out and not placed at some fallback near the middle.
        EXPECT_GT(std::fabs(sx - 512.0f), 1e6f);
        EXPECT_EQ(sx > 512.0f ? 1 : -1, c.side);
    }
    float frontX = 0, behindX = 0, y = 0;
    // One point is 10 units in front of the eye and the other 10 behind, both at x = 2. Dividing
    // by the negative w puts the second on the other side of the centre.
    const Vec3 front(2, 0, 0), behind(2, 0, -20);
    camera.WorldToScreen(&front, &frontX, &y, nullptr);
    camera.WorldToScreen(&behind, &behindX, &y, nullptr);
    EXPECT_GT(frontX, 512.0f);
    EXPECT_LT(behindX, 512.0f);
}

TEST_F(CameraTest, NullArgumentsChangeNothing)
{
    CCamera camera;
    Aim(camera, Vec3(1, 2, -3), Vec3(0, 0, 0));
    // Taken as a copy, because GetView points at the camera's own matrix and would change along
    // with it.
    const Matrix4 view = *camera.GetView();
    const Vec3 p(1, 1, 1), up(0, 1, 0);
    camera.LookAt(nullptr, &p, &up);
    camera.LookAt(&p, nullptr, &up);
    camera.LookAt(&p, &p, nullptr);
    EXPECT_EQ(*camera.GetView(), view);
    float x = 7, y = 8, z = 9;
    // Each call leaves out one required argument. The outputs that were passed must keep their
    // values as well, so nothing is half written. Depth alone is optional, as other tests pass
    // null for it.
    camera.WorldToScreen(nullptr, &x, &y, &z);
    camera.WorldToScreen(&p, nullptr, &y, &z);
    camera.WorldToScreen(&p, &x, nullptr, &z);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(z, 9);
    camera.ScreenToRay(1, 2, nullptr);
    EXPECT_EQ(camera.GetViewProjection(nullptr), nullptr);
    Matrix4 vp;
    EXPECT_EQ(camera.GetViewProjection(&vp), &vp);
    // View comes first, then projection, as row vectors need: a point is multiplied from the left.
    EXPECT_EQ(vp, camera.GetView()->Multiply(camera.GetProjection()->projection));
}

// Apply hands the viewport and both transforms to the device and becomes its
// current camera, whose origin the 2D draws then add.
TEST_F(CameraTest, ApplySetsTheViewportTransformsAndCurrentCamera)
{
    CCamera camera;
    Aim(camera, Vec3(3, 4, -10), Vec3(1, 2, 5), 512, 0, 512, 768);
    // Tracing starts after the camera is set up, so the calls counted are those of Apply.
    Trace(true);
    ASSERT_EQ(camera.Apply(), 1);
    EXPECT_EQ(Calls("SetViewport", 512), 1);
    EXPECT_EQ(Calls("SetTransform", D3DTS_VIEW), 1);
    EXPECT_EQ(Calls("SetTransform", D3DTS_PROJECTION), 1);
    // Read back from the device, so the check covers what it holds and not just that calls were
    // made.
    D3DVIEWPORT9 vp{};
    ASSERT_EQ(D3D()->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.X, 512u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, 512u);
    EXPECT_EQ(vp.Height, 768u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    D3DMATRIX view{}, projection{};
    D3D()->GetTransform(D3DTS_VIEW, &view);
    D3D()->GetTransform(D3DTS_PROJECTION, &projection);
    // Sixteen floats, 64 bytes, must match exactly: the camera's matrices have the device's layout
    // and are handed over without transposing.
    EXPECT_EQ(std::memcmp(&view, camera.GetView()->m, 64), 0);
    EXPECT_EQ(std::memcmp(&projection, camera.GetProjection()->projection.m, 64), 0);
    EXPECT_EQ(device.GetCamera(), &camera);
    float ox = -1, oy = -1;
    device.GetViewportOrigin(&ox, &oy);
    EXPECT_EQ(ox, 512.0f);
    EXPECT_EQ(oy, 0.0f);
}

// A viewport the device refuses (here, past the back buffer's edge) fails
// Apply and leaves the device as it was.
TEST_F(CameraTest, ARefusedViewportFailsApplyAndSetsNothingElse)
{
    CCamera good, bad;
    Aim(good, Vec3(0, 0, -5), Vec3(0, 0, 0));
    ASSERT_EQ(good.Apply(), 1);
    // 600 + 512 = 1112, past the 1024 pixels of the back buffer.
    Aim(bad, Vec3(0, 0, -5), Vec3(0, 0, 0), 600, 0, 512, 768);
    Trace(true);
    EXPECT_EQ(bad.Apply(), 0);
    // The viewport must be set before the transforms, and a refusal must return at once. With the
    // transforms first, the device would be left with the new matrices and the old camera.
    EXPECT_EQ(Calls("SetTransform"), 0);
    EXPECT_EQ(device.GetCamera(), &good);
}

TEST_F(CameraTest, ApplyFailsWhenTheViewportCallFails)
{
    qplat::D3D9Faults f{};
    // The viewport itself is valid here, so the injected failure is what Apply reports. No camera
    // was current before, and the slot must stay empty.
    f.failSetViewport = true;
    qplat::SetD3D9Faults(f);
    CCamera camera;
    Aim(camera, Vec3(0, 0, -5), Vec3(0, 0, 0));
    EXPECT_EQ(camera.Apply(), 0);
    EXPECT_EQ(device.GetCamera(), nullptr);
}

// Destroying a camera never leaves either current-camera slot on it.
TEST_F(CameraTest, DestroyingTheCurrentCameraClearsBothSlots)
{
    // Never made current, so its end further down must not touch the slots. A destructor that
    // cleared them without comparing would fail there.
    auto other = std::make_unique<CCamera>();
    {
        CCamera camera;
        Aim(camera, Vec3(0, 0, -5), Vec3(0, 0, 0));
        ASSERT_EQ(camera.Apply(), 1);
        // The slots are filled in separate ways, the device's by Apply and the global one by this
        // call, so the destructor has to check both.
        SetCurrentCamera(&camera);
        EXPECT_EQ(GetCurrentCamera(), &camera);
    }
    EXPECT_EQ(device.GetCamera(), nullptr);
    EXPECT_EQ(GetCurrentCamera(), nullptr);
    // Another camera going away leaves them alone.
    CCamera kept;
    Aim(kept, Vec3(0, 0, -5), Vec3(0, 0, 0));
    ASSERT_EQ(kept.Apply(), 1);
    SetCurrentCamera(&kept);
    other.reset();
    EXPECT_EQ(device.GetCamera(), &kept);
    EXPECT_EQ(GetCurrentCamera(), &kept);
}

// Without a device the sizes that would come from it stay as given.
class CameraWithoutDevice : public GraphicsTest {};

TEST_F(CameraWithoutDevice, KeepsZeroSizesAndNegativeAspectAndCannotApply)
{
    // Stated as a precondition: a device left over from elsewhere would fill in the sizes and make
    // the checks below meaningless.
    ASSERT_EQ(CCamera::s_Device, nullptr);
    CCamera camera;
    camera.SetViewport(0, 0, 0, 0);
    EXPECT_EQ(camera.GetProjection()->viewportWidth, 0u);
    EXPECT_EQ(camera.GetProjection()->viewportHeight, 0u);
    camera.SetPerspective(60, -1.0f, 0.1f, 1500.0f);
    // With no device to take a ratio from, the -1 is stored as it is. Sizes and aspect are filled
    // in when they are set, so a camera prepared before the device exists needs them set again.
    EXPECT_EQ(camera.GetProjection()->aspect, -1.0f);
    EXPECT_EQ(camera.Apply(), 0);
    // A camera without a viewport still gives a finite ray.
    Vec3 ray(NAN, NAN, NAN);
    // The viewport is 0 by 0, so turning a pixel into clip space would divide by zero unless that
    // is caught.
    camera.ScreenToRay(10, 10, &ray);
    EXPECT_TRUE(std::isfinite(ray.x) && std::isfinite(ray.y) && std::isfinite(ray.z));
}

} // namespace
