/*
 * Checks the helpers that turn colours, vectors and layout positions into values for the screen,
 * most of them plain functions of their arguments. Points are projected to a fixed 1024 by 768
 * logic screen, and the off-screen tests work against its edges, so the outcome is the same in
 * windows of different sizes. Layout rectangles go the other way, from that screen to window
 * pixels, through the global screen scale. Tests that change the scale or the slot flags hold a
 * guard while they run.
 */
#include "game/base/ScreenHelpers.h"

#include "engine/graphics/Camera.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Rgb {
    int r, g, b;
};

// Leaves out the alpha byte, which the test checks separately.
Rgb Channels(std::uint32_t argb)
{
    return {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF), static_cast<int>(argb & 0xFF)};
}

TEST(HsvToArgb, HuesSaturationsAndValues)
{
    // Channels are cut, not rounded: 0.5 * 255 gives 127. For hue 90 with s and v at 0.5, the hue
    // is half-way through its sector, so red is 0.5 * (1 - 0.5 * 0.5) = 0.375 or 95, green is 0.5
    // or 127, and blue is 0.25 or 63. Adding 360 to -1e-6 rounds to exactly 360 in a float, so the
    // wrapped hue needs to count as 0 once more. NaN and infinity are treated as hue 0.
    const struct {
        float h, s, v;
        Rgb want;
    } cases[] = {
        {0, 1, 1, {255, 0, 0}},      {120, 1, 1, {0, 255, 0}},   {240, 1, 1, {0, 0, 255}},
        {0, 0, 1, {255, 255, 255}},  {360, 1, 1, {255, 0, 0}},   {30, 1, 1, {255, 127, 0}},
        {60, 1, 1, {255, 255, 0}},   {180, 1, 1, {0, 255, 255}}, {300, 1, 1, {255, 0, 255}},
        {90, 0.5f, 0.5f, {95, 127, 63}},
        // Negative hues wrap like positive ones instead of falling outside every sector.
        {-120, 1, 1, {0, 0, 255}},   {-360, 1, 1, {255, 0, 0}},  {-30, 1, 1, {255, 0, 127}},
        {-1e-6f, 1, 1, {255, 0, 0}}, {720, 1, 1, {255, 0, 0}},
        {std::numeric_limits<float>::quiet_NaN(), 1, 1, {255, 0, 0}},
        {std::numeric_limits<float>::infinity(), 1, 1, {255, 0, 0}},
        // Channels saturate instead of wrapping in their low 8 bits.
        {0, 0, 1.5f, {255, 255, 255}}, {0, 0, -0.5f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::uint32_t argb = HsvToArgb(c.h, c.s, c.v);
        const Rgb got = Channels(argb);
        // The colour is opaque for all inputs, the invalid hues included.
        EXPECT_EQ(argb >> 24, 0xFFu) << c.h;
        EXPECT_EQ(got.r, c.want.r) << "hue " << c.h << " s " << c.s << " v " << c.v;
        EXPECT_EQ(got.g, c.want.g) << "hue " << c.h << " s " << c.s << " v " << c.v;
        EXPECT_EQ(got.b, c.want.b) << "hue " << c.h << " s " << c.s << " v " << c.v;
    }
}

TEST(ComputePushOut, TheLongerKeepsItsDirectionLessHalfTheShorter)
{
    // With p = b * factor, the longer of a and p is shortened by half the other's length, and the
    // shorter is then added whole. In the first row p is 4 long and a is 1, so p shrinks to 3.5
    // and the sum is (1, 3.5, 0). With two zero vectors there is no direction to keep, and the
    // result is zero rather than NaN.
    const struct {
        Vec3 a, b;
        float factor;
        Vec3 want;
    } cases[] = {
        {{1, 0, 0}, {0, 4, 0}, 1, {1, 3.5f, 0}},
        {{0, 4, 0}, {1, 0, 0}, 1, {1, 3.5f, 0}},    // a is the longer
        {{0, 0, 2}, {1, 0, 0}, 4, {3, 0, 2}},       // p = (4, 0, 0): 4 - 1 = 3
        {{2, 0, 0}, {0, 2, 0}, 1, {2, 1, 0}},       // equal: p is taken as the longer
        {{0, 0, 0}, {0, 0, 0}, 1, {0, 0, 0}},
        {{3, 0, 0}, {0, 1, 0}, 0, {3, 0, 0}},       // factor 0: p is zero
    };
    for (const auto& c : cases) {
        Vec3 out;
        // The output pointer is also the return value; with null pointers the call returns null.
        ASSERT_EQ(ComputePushOut(&out, &c.a, &c.b, c.factor), &out);
        EXPECT_FLOAT_EQ(out.x, c.want.x);
        EXPECT_FLOAT_EQ(out.y, c.want.y);
        EXPECT_FLOAT_EQ(out.z, c.want.z);
    }
    EXPECT_EQ(ComputePushOut(nullptr, nullptr, nullptr, 1), nullptr);
}

TEST(ScreenTests, PointsAndRectanglesAgainstTheLogicScreen)
{
    // The edges belong to the screen: (0, 0) and (1024, 768) are inside, and a hundredth of a
    // pixel beyond is outside.
    const struct {
        float x, y;
        bool outside;
    } points[] = {{0, 0, false}, {1024, 768, false}, {512, 384, false}, {1024.01f, 0, true},
                  {-0.01f, 5, true}, {5, 768.5f, true}};
    for (const auto& p : points) {
        const Vec3 v(p.x, p.y, 0);
        EXPECT_EQ(IsScreenPointOutside(&v), p.outside) << p.x << "," << p.y;
    }
    // A missing point counts as outside.
    EXPECT_TRUE(IsScreenPointOutside(nullptr));

    // A rectangle that shares just an edge with the screen is still on it, so left = -50 with
    // right = 0 is not off, while right = -1 is. Where a rectangle is beyond two edges, left or
    // right is reported in preference to top or bottom.
    const struct {
        const char* what;
        FRect rect; // left, right, top, bottom
        bool off;
        int edge;
    } rects[] = {
        {"inside", FRect(10, 20, 10, 20), false, -1},
        {"touching the left edge from outside", FRect(-50, 0, 100, 200), false, -1},
        {"touching the bottom edge from outside", FRect(10, 20, 768, 800), false, -1},
        {"left", FRect(-50, -1, 100, 200), true, SCREEN_EDGE_LEFT},
        {"right", FRect(1025, 1100, 100, 200), true, SCREEN_EDGE_RIGHT},
        {"above", FRect(10, 20, -40, -1), true, SCREEN_EDGE_TOP},
        {"below", FRect(10, 20, 769, 800), true, SCREEN_EDGE_BOTTOM},
        {"beyond right and bottom: the later test wins", FRect(1100, 1200, 800, 900), true, SCREEN_EDGE_RIGHT},
        {"above and to the left", FRect(-90, -10, -90, -10), true, SCREEN_EDGE_LEFT},
        {"above and to the right", FRect(1100, 1200, -90, -10), true, SCREEN_EDGE_RIGHT},
    };
    for (const auto& r : rects) {
        // Set beforehand because a rectangle on the screen leaves the edge variable as it was; the
        // table expects -1 for those.
        int edge = -1;
        EXPECT_EQ(IsRectOffScreen(&r.rect, &edge), r.off) << r.what;
        EXPECT_EQ(edge, r.edge) << r.what;
        // The edge is optional: null gives the same answer.
        EXPECT_EQ(IsRectOffScreen(&r.rect, nullptr), r.off) << r.what;
    }
}

TEST(Layout, GaugesAndScaledRectanglesAtEveryScreenSize)
{
    gametest::GameStateGuard guard;
    FRect r;
    // The right edge is fixed and the left one moves with the fill: 300 - 0.25 * 200 = 250. A full
    // gauge reaches back to 100.
    MakeGaugeRect(&r, 100, 10, 300, 30, 0);
    EXPECT_EQ(r.left, 300.0f) << "empty at the right edge";
    MakeGaugeRect(&r, 100, 10, 300, 30, 1);
    EXPECT_EQ(r.left, 100.0f);
    MakeGaugeRect(&r, 100, 10, 300, 30, 0.25f);
    EXPECT_EQ(r.left, 250.0f);
    EXPECT_EQ(r.top, 10.0f);
    EXPECT_EQ(r.right, 300.0f);
    EXPECT_EQ(r.bottom, 30.0f);

    // The unscaled rectangle is the origin (100, 20) plus the offset (10, 10), with a size of 20
    // by 10: 110 to 130 across and 30 to 40 down. Both edges are then multiplied by the scale, so
    // size 0 gives 110 * 0.625 = 68.75 and 130 * 0.625 = 81.25.
    const struct {
        int size;
        FRect want;
    } cases[] = {
        {0, FRect(68.75f, 81.25f, 18.75f, 25.0f)},
        {1, FRect(85.9375f, 101.5625f, 23.4375f, 31.25f)},
        {2, FRect(110, 130, 30, 40)},
        {3, FRect(137.5f, 162.5f, 37.5f, 50)},
    };
    for (const auto& c : cases) {
        SetScreenScaleForSizeIndex(c.size);
        ASSERT_EQ(ScaleLayoutRect(&r, 100, 20, 10, 10, 20, 10), &r);
        EXPECT_FLOAT_EQ(r.left, c.want.left) << c.size;
        EXPECT_FLOAT_EQ(r.top, c.want.top) << c.size;
        EXPECT_FLOAT_EQ(r.right, c.want.right) << c.size;
        EXPECT_FLOAT_EQ(r.bottom, c.want.bottom) << c.size;
    }
}

TEST(SlotFlags, OthersAndAll)
{
    gametest::GameStateGuard guard;
    // The count includes slot 0, so a count of 3 looks at slots 1 and 2, and a count of 4 also
    // meets the 0 in slot 3.
    const int flags[4] = {0, 1, 1, 0};
    EXPECT_TRUE(AllOthersSet(flags, 1));
    EXPECT_TRUE(AllOthersSet(flags, 3)) << "slot 0 is not looked at";
    EXPECT_FALSE(AllOthersSet(flags, 4));
    EXPECT_FALSE(AllOthersSet(nullptr, 2));
    // With a count of 1 there are no other slots, so the answer is true and the null array does
    // not matter.
    EXPECT_TRUE(AllOthersSet(nullptr, 1));
    for (int& d : g_SlotDone)
        d = 1;
    EXPECT_TRUE(AllSlotsReady());
    // A single slot that is not done is enough to hold all of them back.
    g_SlotDone[2] = 0;
    EXPECT_FALSE(AllSlotsReady());
}

TEST(Geometry, Distance)
{
    // The differences are 3, 4 and 0, so the distance is 5. A missing point gives 0, which a
    // caller cannot tell from two points in the same place.
    const Vec3 a(1, 2, 3), b(4, 6, 3);
    EXPECT_FLOAT_EQ(Vec3Distance(&a, &b), 5.0f);
    EXPECT_EQ(Vec3Distance(&a, nullptr), 0.0f);
    EXPECT_EQ(Vec3Distance(nullptr, &b), 0.0f);
}

// A perspective camera as the select screens set it, with its viewport the
// window: eye (0, 0, -7) looking at the origin.
void AimCamera(CCamera& camera, std::uint32_t width, std::uint32_t height)
{
    camera.SetViewport(0, 0, width, height);
    // The aspect ratio is fixed instead of being taken from the window, which keeps the projection
    // itself the same for all sizes.
    camera.SetPerspective(60, 4.0f / 3.0f, 0.1f, 1500.0f);
    const Vec3 eye(0, 0, -7), at(0, 0, 0), up(0, 1, 0);
    camera.LookAt(&eye, &at, &up);
}

TEST(LogicScreen, ProjectionIsTheSameForEveryWindowSize)
{
    const Vec3 points[] = {{0, 0, 0}, {1.5f, -0.75f, 2}, {-3, 2, 0.5f}};
    for (const Vec3& p : points) {
        // Holds the result of the first window size, which the other three are compared with.
        float x0 = 0, y0 = 0, z0 = 0;
        bool first = true;
        for (const auto& size : {std::pair(640u, 480u), std::pair(800u, 600u), std::pair(1024u, 768u),
                                 std::pair(1280u, 960u)}) {
            CCamera camera;
            AimCamera(camera, size.first, size.second);
            float x = 0, y = 0, z = 0;
            // The camera's viewport is the window, yet the result is in logic pixels.
            // WorldToScreen below gives window pixels for the same point, half-way being 320 in
            // one and 512 in the other for a width of 640.
            ProjectToLogicScreen(&camera, &p, &x, &y, &z);
            float dx = 0, dy = 0;
            camera.WorldToScreen(&p, &dx, &dy, nullptr);
            // The window's pixels are the logic screen scaled.
            EXPECT_NEAR(dx, x * static_cast<float>(size.first) / 1024.0f, 1e-3f);
            EXPECT_NEAR(dy, y * static_cast<float>(size.second) / 768.0f, 1e-3f);
            if (first) {
                x0 = x, y0 = y, z0 = z;
                first = false;
            }
            // Bit for bit: peers with different windows agree.
            EXPECT_EQ(x, x0);
            EXPECT_EQ(y, y0);
            EXPECT_EQ(z, z0);
        }
    }
    CCamera camera;
    AimCamera(camera, 640, 480);
    const Vec3 centre(0, 0, 0);
    float x = 0, y = 0;
    // The camera looks straight at the origin, so it lands in the middle of the logic screen even
    // in a 640 by 480 window. The depth output may be null.
    ProjectToLogicScreen(&camera, &centre, &x, &y, nullptr);
    EXPECT_FLOAT_EQ(x, 512.0f);
    EXPECT_FLOAT_EQ(y, 384.0f);

    // At a depth of 7, an x of 1000 lies far past the side of the view.
    const Vec3 far(1000, 0, 0);
    EXPECT_TRUE(IsPointOffScreen(&far, &camera));
    EXPECT_FALSE(IsPointOffScreen(&centre, &camera));
    // Without a camera even the centre point counts as off the screen.
    EXPECT_TRUE(IsPointOffScreen(&centre, nullptr));
}

} // namespace
