/*
 * Draws flat rectangles through the replaceable DrawRect2D hook and reads pixels back to check
 * position, extent and blending. The fixture installs DrawRect2DDefault before each of its tests
 * and puts the former hook back afterwards, so a test may swap the hook freely. The last test uses
 * no fixture, because it needs the graphics device to be absent.
 */
#include "TextureFixture.h"

#include "engine/math/Geometry.h"
#include "engine/graphics/DrawRect2D.h"

namespace {

using namespace gfxtest;

float s_ox = 0, s_oy = 0;
// Only its address is used, as a non-null camera pointer; Origin ignores the camera and answers
// from s_ox and s_oy.
int s_fakeCamera = 0;
void Origin(const CCamera*, float* x, float* y)
{
    *x = s_ox;
    *y = s_oy;
}

// Takes left, top, right, bottom, whereas FRect's own constructor takes left, right, top, bottom.
FRect Ltrb(float l, float t, float r, float b)
{
    FRect f;
    f.left = l;
    f.top = t;
    f.right = r;
    f.bottom = b;
    return f;
}

class DrawRect2DTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        previous = SetDrawRect2DHook(DrawRect2DDefault);
    }
    void TearDown() override
    {
        SetDrawRect2DHook(previous);
        SpriteTest::TearDown();
    }
    DrawRect2DHook previous = nullptr;
};

TEST_F(DrawRect2DTest, FillsTheRectangleMovedByTheViewportOrigin)
{
    CGraphicsDevice::s_ViewportOriginOf = Origin;
    device.SetCamera(reinterpret_cast<CCamera*>(&s_fakeCamera));
    s_ox = 5;
    s_oy = 7;
    Begin();
    const FRect r = Ltrb(10, 20, 50, 60);
    DrawRect2D(&r, kRed);
    End();
    // Left 10 + 5 = 15 and top 20 + 7 = 27; right 55 and bottom 67 are exclusive, so the last
    // filled pixel is (54, 66).
    EXPECT_TRUE(Covers(15, 27, 55, 67));
    // All four corners are filled: the fan's vertices run round the rectangle.
    EXPECT_EQ(Pixel(15, 27), kRed);
    EXPECT_EQ(Pixel(54, 27), kRed);
    EXPECT_EQ(Pixel(15, 66), kRed);
    EXPECT_EQ(Pixel(54, 66), kRed);
}

TEST_F(DrawRect2DTest, NullRectangleFillsTheClientArea)
{
    Begin();
    DrawRect2D(nullptr, kBlue);
    End();
    EXPECT_EQ(Pixel(0, 0), kBlue);
    EXPECT_EQ(Pixel(639, 0), kBlue);
    EXPECT_EQ(Pixel(0, 479), kBlue);
    EXPECT_EQ(Pixel(639, 479), kBlue);
}

TEST_F(DrawRect2DTest, UnbindsTheTextureAndKeepsTheBlendState)
{
    Begin();
    device.SetBlendMode(1);
    quad.Draw(0, 0); // leaves the sprite bound
    const FRect r = Ltrb(100, 100, 140, 140);
    DrawRect2D(&r, 0x80FFFFFF);
    End();
    EXPECT_EQ(device.GetStateCache().texture, nullptr);
    EXPECT_EQ(device.GetStateCache().fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    EXPECT_EQ(device.GetBlendMode(), 1u);
    // Half white over black, not the sprite's texels.
    const D3DCOLOR got = Pixel(120, 120);
    // Alpha 0x80 is 128/255, so white's 255 becomes 128 over black; the tolerance of 2 allows for
    // rounding.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Channel(got, c), 128, 2) << std::hex << got;
}

TEST_F(DrawRect2DTest, TheHookIsWhatRuns)
{
    // Static because a lambda passed as a plain function pointer cannot capture locals.
    static int calls;
    static FRect seen;
    static D3DCOLOR seenColour;
    calls = 0;
    auto counting = [](const FRect* r, D3DCOLOR c) {
        ++calls;
        seen = r != nullptr ? *r : FRect{};
        seenColour = c;
    };
    EXPECT_EQ(SetDrawRect2DHook(counting), &DrawRect2DDefault);
    const FRect r = Ltrb(1, 2, 3, 4);
    DrawRect2D(&r, 0x12345678);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.right, 3.0f);
    EXPECT_EQ(seenColour, 0x12345678u);

    // With none installed nothing is drawn.
    SetDrawRect2DHook(nullptr);
    Begin();
    DrawRect2D(nullptr, kRed);
    End();
    EXPECT_EQ(Pixel(320, 240), kBlack);
}

TEST(DrawRect2DNoDevice, DoesNothingWithoutAGraphicsDevice)
{
    // The premise of the test: a device left alive by another test would make the call below draw.
    ASSERT_EQ(GetGraphicsDevice(), nullptr);
    DrawRect2DDefault(nullptr, 0xFFFFFFFF);
    SUCCEED();
}

} // namespace
