// What the game's 2D primitives, stencil presets and sprites put on the
// screen, read back from an offscreen GL device.
#include "engine/graphics/TextureFixture.h"

#include "engine/graphics/Camera.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/ScreenHelpers.h"
#include "game/support/GameStateGuard.h"
#include "support/TempDir.h"

#include <cmath>
#include <fstream>

namespace {

using namespace gfxtest;

FRect Ltrb(float l, float t, float r, float b)
{
    FRect f;
    f.left = l;
    f.top = t;
    f.right = r;
    f.bottom = b;
    return f;
}

// Writes two pictures to a temporary folder before each test and loads the small one into the
// sprite. The larger one is there for tests that need a source beyond 32 x 16 or a second,
// different texture. Tests draw between Begin and End and read pixels back afterwards.
class GameDrawTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        // A 32 x 16 picture in four quadrants: red, blue / white, yellow.
        const auto file = qimg::EncodeDds(D3DFMT_A8R8G8B8, 32, 16, Quadrants(32, 16).data());
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before LoadFromFile opens it.
        std::ofstream(dir.file("quad.dds"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        const auto big = qimg::EncodeDds(D3DFMT_A8R8G8B8, 128, 64, Quadrants(128, 64).data());
        std::ofstream(dir.file("big.dds"), std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
        ASSERT_TRUE(sprite.LoadFromFile(dir.file("quad.dds").c_str()));
    }
    void TearDown() override
    {
        // Cameras are locals of the tests and are gone by now, so the global must not keep
        // pointing at one.
        SetCurrentCamera(nullptr);
        // The sprite is a member and outlives this call, so its texture is given up before the
        // base class's TearDown.
        sprite.ReleaseTexture();
        SpriteTest::TearDown();
    }

    // Within a pixel of the rectangle: the pixels a pixel inside each edge
    // are drawn, those two pixels outside are not.
    ::testing::AssertionResult CoversAbout(const FRect& r)
    {
        // For edges 7.8125 and 85.9375, columns 9 and 83 must be lit and columns 5 and 87 dark,
        // which leaves room for rounding on either side. The rectangle needs a few pixels each
        // way: a height of 5, from 100 to 105, still gives the rows 101 and 103.
        const int l = static_cast<int>(std::ceil(r.left)) + 1, rr = static_cast<int>(std::floor(r.right)) - 2;
        const int t = static_cast<int>(std::ceil(r.top)) + 1, b = static_cast<int>(std::floor(r.bottom)) - 2;
        const int ol = static_cast<int>(std::floor(r.left)) - 2, orr = static_cast<int>(std::ceil(r.right)) + 1;
        const int ot = static_cast<int>(std::floor(r.top)) - 2, ob = static_cast<int>(std::ceil(r.bottom)) + 1;
        // Columns are probed on the middle row and rows on the middle column, so this checks a
        // cross through the shape and not its whole area.
        const int my = (t + b) / 2, mx = (l + rr) / 2;
        if (!Lit(l, my) || !Lit(rr, my) || Lit(ol, my) || Lit(orr, my))
            return ::testing::AssertionFailure() << "columns around " << r.left << ".." << r.right << ": "
                                                 << Lit(ol, my) << Lit(l, my) << Lit(rr, my) << Lit(orr, my);
        if (!Lit(mx, t) || !Lit(mx, b) || Lit(mx, ot) || Lit(mx, ob))
            return ::testing::AssertionFailure() << "rows around " << r.top << ".." << r.bottom << ": "
                                                 << Lit(mx, ot) << Lit(mx, t) << Lit(mx, b) << Lit(mx, ob);
        return ::testing::AssertionSuccess();
    }

    gametest::GameStateGuard guard;
    qtest::TempDir dir;
    CImageSprite sprite;
};

// The viewport origin (30, 20) is added to the rectangle (10, 20)-(50, 60), which gives (40,
// 40)-(80, 80).
TEST_F(GameDrawTest, TheGamesFillIsMovedByTheViewportOrigin)
{
    CCamera camera;
    camera.SetViewport(30, 20, 200, 100);
    // The device gets a camera's viewport origin through this static hook.
    CGraphicsDevice::s_ViewportOriginOf = CCamera::ViewportOriginOf;
    device.SetCamera(&camera);
    Begin();
    const FRect r = Ltrb(10, 20, 50, 60);
    GameDrawRect2D(&r, kRed);
    End();
    EXPECT_TRUE(Covers(40, 40, 80, 80));
    EXPECT_EQ(device.GetStateCache().texture, nullptr);
    // XYZRHW vertices are already in screen pixels and skip the transforms, so the fill itself has
    // to add the origin. It also leaves no texture bound, as its colour comes from the vertices
    // alone.
    EXPECT_EQ(device.GetStateCache().fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));

    device.SetCamera(nullptr);
    Begin();
    GameDrawRect2D(nullptr, kBlue);
    End();
    EXPECT_EQ(Pixel(0, 0), kBlue) << "null: the whole back buffer";
    EXPECT_EQ(Pixel(639, 479), kBlue);
}

TEST_F(GameDrawTest, AStencilMaskKeepsWhatIsDrawnInsideThePanel)
{
    Begin();
    // From here to StencilEndMask, draws write the value 1 into the stencil buffer and leave the
    // colours alone.
    StencilBeginMask(1);
    const FRect panel = Ltrb(100, 100, 200, 150);
    GameDrawRect2D(&panel, kWhite);
    StencilEndMask();
    End();
    EXPECT_EQ(Pixel(150, 125), kBlack) << "the mask writes no colour";

    // Opened straight on the device, since the stencil values written by the first scene must
    // still be there for the test below.
    D3D()->BeginScene();
    const FRect inPanel = Ltrb(300, 300, 320, 320);
    GameDrawRect2D(&inPanel, kYellow); // colour writes are back on
    StencilTestEqual(1);
    // Covers the whole back buffer, but only pixels with stencil value 1 accept it. The yellow
    // square lies outside the panel and therefore keeps its colour.
    GameDrawRect2D(nullptr, kRed);
    StencilOff();
    const FRect after = Ltrb(400, 10, 420, 30);
    GameDrawRect2D(&after, kBlue);
    End();
    EXPECT_TRUE(Covers(100, 100, 200, 150)) << "red only inside the panel";
    EXPECT_EQ(Pixel(150, 125), kRed);
    EXPECT_EQ(Pixel(99, 125), kBlack);
    EXPECT_EQ(Pixel(310, 310), kYellow);
    EXPECT_EQ(Pixel(410, 20), kBlue) << "no stencil test after StencilOff";
    DWORD value = 1;
    D3D()->GetRenderState(D3DRS_STENCILENABLE, &value);
    EXPECT_EQ(value, 0u);
    D3D()->GetRenderState(D3DRS_COLORWRITEENABLE, &value);
    // All four channel bits: red 1, green 2, blue 4 and alpha 8. A mask left at 0 would hide every
    // later draw.
    EXPECT_EQ(value, 15u);
}

TEST_F(GameDrawTest, CirclesAreFansWithTheirOwnCentreAndRimDepths)
{
    Begin();
    device.SetZEnable(TRUE);
    device.SetZWriteEnable(TRUE);
    // The strict comparison makes the second circle show only where it is really nearer than the
    // first.
    D3D()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // The centre is in x and y, the radius in z.
    const Vec3 circle(320, 240, 60);
    DrawCircle2D(&circle, 0.5f, 0.5f, kRed);
    // A cone from near at the centre to far at the rim wins only near the centre.
    DrawCircle2D(&circle, 0.1f, 0.9f, kBlue);
    End();
    EXPECT_EQ(Pixel(320, 240), kBlue);
    EXPECT_EQ(Pixel(335, 240), kBlue);
    EXPECT_EQ(Pixel(370, 240), kRed) << "beyond the middle the cone is behind";
    EXPECT_EQ(Pixel(320, 295), kRed);
    // Each offset is below 60, but the distance is about 63.6. A square drawn in place of the
    // circle would be caught here.
    EXPECT_EQ(Pixel(320 + 45, 240 + 45), kBlack) << "outside the rim";
    EXPECT_EQ(Pixel(385, 240), kBlack);
    EXPECT_EQ(Pixel(320, 240 - 56), kRed);
    DrawCircle2D(nullptr, 0, 0, kRed); // nothing, no crash
}

// A plain TEST without the fixture, so no device is created for it. The assertion also checks that
// earlier tests left none behind.
TEST(GameDrawNoDevice, NothingIsDrawnWithoutADevice)
{
    ASSERT_EQ(GetGraphicsDevice(), nullptr);
    const Vec3 circle(1, 2, 3);
    DrawCircle2D(&circle, 0, 0, 0xFFFF0000);
    GameDrawRect2D(nullptr, 0xFFFF0000);
    StencilBeginMask(1);
    StencilEndMask();
    StencilTestEqual(1);
    StencilOff();
    SUCCEED() << "none of them reached for a device";
}

TEST_F(GameDrawTest, StretchedDrawsScaleLayoutToTheWindow)
{
    CImageSprite big;
    ASSERT_TRUE(big.LoadFromFile(dir.file("big.dds").c_str()));
    // The 800 x 600 example: a 100 x 50 source at (10, 20).
    SetScreenScale(800, 600);
    // 800 / 1024 and 600 / 768 are both 0.78125. The left edge becomes 10 * 0.78125 = 7.8125 and
    // the right one 110 * 0.78125 = 85.9375; the top and bottom, 20 and 70, become 15.625 and
    // 54.6875.
    const FRect source = Ltrb(0, 0, 100, 50);
    Begin();
    ASSERT_EQ(big.DrawStretched(10, 20, &source, kWhite), D3D_OK);
    End();
    EXPECT_TRUE(CoversAbout(Ltrb(7.8125f, 15.625f, 85.9375f, 54.6875f)));

    // The scale is now 0.625, which puts (64, 32) at (40, 20) and shrinks 32 x 16 to 20 x 10.
    // These edges are whole pixels, so the exact check can be used. A null source means the whole
    // picture.
    SetScreenScale(640, 480);
    Begin();
    ASSERT_EQ(sprite.DrawStretchedAt(64, 32, nullptr, kWhite), D3D_OK);
    End();
    EXPECT_TRUE(Covers(40, 20, 60, 30));
    const D3DCOLOR quarters[4] = {kRed, kBlue, kWhite, kYellow};
    EXPECT_TRUE(Shows(40, 20, 60, 30, quarters, 8));

    // The sprite's alpha goes into the colour.
    sprite.SetAlpha(0.0f);
    Begin();
    // An alpha of 0 only hides the sprite while blending is on.
    device.SetBlendMode(1);
    sprite.DrawStretched(64, 32, nullptr, kWhite);
    End();
    EXPECT_EQ(Pixel(50, 25), kBlack);
}

TEST_F(GameDrawTest, GradientsRunFromTheTopColourToTheBottomOne)
{
    // At scale 1 the quarter covers exactly eight rows, 100 to 107.
    SetScreenScale(1024, 768);
    const FRect white = Ltrb(16, 8, 32, 16); // the yellow quarter is (16, 8)-(32, 16)
    Begin();
    ASSERT_EQ(sprite.DrawGradientAt(100, 100, &white, kWhite, kBlack), D3D_OK);
    End();
    // Yellow has full red, so the red channel shows the gradient alone: about 239 at the middle of
    // the first row and about 16 in the last.
    EXPECT_GT(Channel(Pixel(108, 100), 0), 200) << "top row near the top colour";
    EXPECT_LT(Channel(Pixel(108, 107), 0), 60) << "bottom row near the bottom colour";
}

// Where the layout puts a sprite of layout size w x h drawn at (x, y) at
// scale s: centred on the point, or the scaled sprite aligned by its own
// edge, or (scaled about the centre) about the middle of the box the
// unscaled sprite fills at that alignment.
float LayoutStart(float x, float size, float s, int align, int centreBit, int farBit, bool aboutCentre)
{
    const bool far = (align & farBit) != 0;
    // The centre bit is tested first and gives the same place in both modes, since scaling about
    // the centre doesn't move a centred sprite.
    if ((align & centreBit) != 0)
        return x - size * s / 2;
    if (!aboutCentre)
        return far ? x - size * s : x;
    const float box = far ? x - size : x;
    // For x 240, size 32, scale 2 and far alignment, the unscaled box starts at 208 and has its
    // middle at 224, so the sprite starts at 192. Aligned by its own edge it would start at 240 -
    // 64 = 176.
    return box + size / 2 - size * s / 2;
}

TEST_F(GameDrawTest, AlignedDrawsLandWhereTheLayoutPutsThemAtEveryScreenScale)
{
    // The low hex digit aligns horizontally and the high one vertically: 1 for the near edge, 2
    // for the centre, 4 for the far edge. These are all nine pairs.
    const int aligns[] = {0x11, 0x12, 0x14, 0x21, 0x22, 0x24, 0x41, 0x42, 0x44};
    for (float gs : {0.625f, 1.0f, 1.25f}) {
        for (float s : {0.5f, 2.0f}) {
            for (int align : aligns) {
                for (int about : {0, 1}) {
                    SCOPED_TRACE(::testing::Message() << "screen scale " << gs << " scale " << s << " align 0x"
                                                      << std::hex << align << " about centre " << about);
                    g_ScreenScaleX = gs;
                    g_ScreenScaleY = gs;
                    sprite.SetScale(s, s, 1);
                    const float x = 240, y = 180;
                    const float l = LayoutStart(x, 32, s, align, 0x02, 0x04, about != 0);
                    const float t = LayoutStart(y, 16, s, align, 0x20, 0x40, about != 0);
                    Begin();
                    ASSERT_EQ(sprite.Draw(x, y, nullptr, kWhite, 0, about, align), D3D_OK);
                    End();
                    // Alignment and sprite scale are worked out in layout units, and the screen
                    // scale is applied last. Edges can fall between pixels, as y 180 at 0.625 is
                    // 112.5, hence the tolerant check.
                    EXPECT_TRUE(CoversAbout(Ltrb(l * gs, t * gs, (l + 32 * s) * gs, (t + 16 * s) * gs)));
                }
            }
        }
    }
}

TEST_F(GameDrawTest, DrawStoresItsSourceRectangle)
{
    const FRect source = Ltrb(0, 0, 16, 8);
    Begin();
    sprite.Draw(10, 10, &source, kWhite, 0, 0, 0x11);
    End();
    ASSERT_NE(sprite.GetSourceRect(), nullptr);
    EXPECT_EQ(sprite.GetSourceRect()->right, 16.0f);
    // The drawn rectangle leaves out the draw position: its bottom is 8, while the picture ends at
    // y 18 on the screen.
    EXPECT_EQ(sprite.GetDrawnRect().bottom, 8.0f);
    EXPECT_TRUE(Covers(10, 10, 26, 18));
    const D3DCOLOR red[4] = {kRed, kRed, kRed, kRed};
    EXPECT_TRUE(Shows(10, 10, 26, 18, red));
}

TEST_F(GameDrawTest, TurnedDrawsAreCentredOnTheirPoint)
{
    SetScreenScale(1280, 960); // 1.25
    sprite.SetAlpha(0.0f);     // not applied to turned draws
    // The point (200, 160) lands at (250, 200) in the window and the picture grows to 40 x 20.
    // Corner 4 swaps width and height at angle 0 just as a turn of 90 degrees does at corner 0.
    const struct {
        float angle;
        int corner;
        float w, h; // window pixels
    } cases[] = {{0, 0, 40, 20}, {90, 0, 20, 40}, {0, 4, 20, 40}, {180, 0, 40, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        Begin();
        ASSERT_EQ(sprite.DrawRotated(200, 160, nullptr, c.angle, kWhite, c.corner), D3D_OK);
        End();
        EXPECT_TRUE(CoversAbout(Ltrb(250 - c.w / 2, 200 - c.h / 2, 250 + c.w / 2, 200 + c.h / 2)));
    }
    // Half a turn puts the red quarter at the bottom right.
    Begin();
    sprite.DrawRotated(200, 160, nullptr, 180, kWhite, 0);
    End();
    const D3DCOLOR turned[4] = {kYellow, kWhite, kBlue, kRed};
    EXPECT_TRUE(Shows(230, 190, 270, 210, turned, 8));
}

TEST_F(GameDrawTest, RectangleDrawsAreInWindowPixelsWithTheSpritesAlpha)
{
    SetScreenScale(640, 480); // ignored by this draw
    sprite.SetAlpha(0.5f);
    // Position and size both come from this rectangle: the 16 x 8 source is stretched fourfold to
    // 64 x 32 and no screen scale is applied.
    const FRect destination = Ltrb(100, 100, 164, 132);
    const FRect red = Ltrb(0, 0, 16, 8);
    Begin();
    device.SetBlendMode(1);
    // The colour's own alpha byte does not add to the sprite's.
    ASSERT_EQ(sprite.DrawRect(&destination, &red, 0xFFFFFFFF), D3D_OK);
    End();
    EXPECT_TRUE(Covers(100, 100, 164, 132));
    // Half of 255 over black is about 127; the margin allows for rounding in the blend.
    EXPECT_NEAR(Channel(Pixel(130, 115), 0), 127, 3);
    EXPECT_EQ(Channel(Pixel(130, 115), 2), 0);
    EXPECT_EQ(sprite.GetSourceRect()->right, 16.0f);
}

TEST_F(GameDrawTest, WorldQuadsFaceTheCameraAtTheSpritesPosition)
{
    CCamera camera;
    camera.SetViewport(0, 0, 0, 0);
    camera.SetOrtho(8.0f, 6.0f, 0.1f, 1500.0f); // the view size the game camera keeps
    // Set after the orthographic size, so the scene is drawn in perspective while the view width
    // of 8 still serves to size the sprite.
    camera.SetPerspective(60, -1.0f, 0.1f, 1500.0f);
    const Vec3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    camera.LookAt(&eye, &at, &up);
    sprite.SetCamera(&camera);
    sprite.SetPosition(0, 0, 0);
    Begin();
    // Must come before the draw, as the quad relies on the camera's view and projection.
    ASSERT_EQ(camera.Apply(), 1);
    ASSERT_EQ(sprite.DrawInWorld(kWhite, nullptr), D3D_OK);
    End();
    // 32 / (1024 / 8) = 0.25 units wide at 4 units: about 26 pixels.
    EXPECT_FLOAT_EQ(sprite.GetScale()->x, 0.25f);
    // At distance 4 a unit is about 104 pixels, so the quad is about 26 x 13. Offsets of 8 and 3
    // are inside its half sizes, 20 and 12 outside.
    EXPECT_TRUE(Lit(320 - 8, 240 - 3));
    EXPECT_TRUE(Lit(320 + 8, 240 + 3));
    EXPECT_FALSE(Lit(320 - 20, 240));
    EXPECT_FALSE(Lit(320, 240 - 12));

    const Vec3 twice(2, 2, 1);
    Begin();
    ASSERT_EQ(camera.Apply(), 1);
    ASSERT_EQ(sprite.DrawInWorld(kWhite, &twice), D3D_OK);
    End();
    // The stored scale includes the factor passed in. The quad is now about 52 pixels wide, so the
    // point 20 to the left, dark before, is lit.
    EXPECT_FLOAT_EQ(sprite.GetScale()->x, 0.5f);
    EXPECT_TRUE(Lit(320 - 20, 240));
}

// The references a texture's device object holds, seen from outside.
ULONG References(IDirect3DTexture9* t)
{
    // The interface can't be asked for its count, but AddRef returns the new one. Release puts it
    // back at once, and the 1 taken off is this function's own reference.
    const ULONG n = t->AddRef();
    t->Release();
    return n - 1;
}

TEST_F(GameDrawTest, ClonesShareTheTextureUntilTheLastIsGone)
{
    IDirect3DTexture9* texture = sprite.GetTexture()->GetTexture();
    // Without this reference the pointer would dangle once the last clone is deleted, and the
    // count could not be read then.
    texture->AddRef(); // ours, to watch it
    const ULONG held = References(texture);
    CImageSprite* a = sprite.Clone();
    auto* b = new CImageSprite(*a);
    CImageSprite* c = b->Clone();
    EXPECT_EQ(sprite.GetShareCount(), 4);
    EXPECT_EQ(c->GetTexture(), sprite.GetTexture());
    // The sprite that loaded the picture leaves first; it has no special standing among the four
    // owners.
    sprite.ReleaseTexture();
    delete a;
    delete b;
    // Clones share one texture object and add no references of their own to the device's texture,
    // so the count hasn't moved.
    EXPECT_EQ(References(texture), held) << "two of three clones gone: the texture lives";
    Begin();
    EXPECT_EQ(c->DrawStretched(0, 0, nullptr, kWhite), D3D_OK);
    End();
    EXPECT_TRUE(Lit(5, 5));
    device.SetTexture(nullptr); // the device holds what is bound
    delete c;
    EXPECT_EQ(References(texture), held - 1) << "the last clone deleted the texture";
    texture->Release();
    EXPECT_EQ(sprite.DrawStretched(0, 0, nullptr, kWhite), D3DERR_INVALIDCALL) << "nothing left to draw";
}

TEST_F(GameDrawTest, AFailedLoadKeepsTheTextureAndItsClones)
{
    CImageSprite* clone = sprite.Clone();
    CTexture* had = sprite.GetTexture();
    EXPECT_FALSE(sprite.LoadFromFile(dir.file("missing.dds").c_str()));
    EXPECT_EQ(sprite.GetTexture(), had);
    EXPECT_EQ(sprite.GetShareCount(), 2);
    // A new picture of its own leaves the clone with the old one.
    ASSERT_TRUE(sprite.LoadFromFile(dir.file("big.dds").c_str()));
    // Loading over a shared texture takes the sprite out of the group instead of changing the
    // picture for everyone: both share counts drop to 1.
    EXPECT_NE(sprite.GetTexture(), had);
    EXPECT_EQ(clone->GetTexture(), had);
    EXPECT_EQ(clone->GetShareCount(), 1);
    EXPECT_EQ(sprite.GetShareCount(), 1);
    // The clone is now the only owner of the old texture, so it has to go while the device still
    // exists.
    delete clone;
}

} // namespace
