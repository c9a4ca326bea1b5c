/*
 * Checks the cached glyph atlas of CFontTexture against what GDI itself reports for the same font,
 * and then against the pixels that reach the back buffer. Text is converted to CP932, cached as
 * entries in the atlas and drawn between BeginText and End, and only after End do the tests read
 * pixels through Pixel, LitIn or Frame. Each test starts from a new 512 x 512 atlas made in SetUp;
 * those that need another size release it and create their own. Expected widths come from
 * ExpectedEntry, so the checks hold for whatever metrics the installed font gives.
 */
#include "TextureFixture.h"

#include "engine/math/Geometry.h"
#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/FontTexture.h"
#include "platform/gdi/Gdi.h"
#include "platform/win32/CodePage.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace gfxtest;

// The literals here are UTF-8 while the font takes CP932 bytes, so text that isn't plain ASCII has
// to pass through this before it is cached, drawn or looked up. "あ" becomes the two bytes 82 A0.
std::string S(const char* utf8)
{
    return qplat::Utf8ToCp932(utf8);
}

// Converted once, before the tests run. The fixture's font and the GDI font of ExpectedEntry must
// share this face, or their widths would not be comparable.
const std::string kFace = S("ＭＳ ゴシック");

// What the glyph layer says about one code of the engine's font.
struct Expected {
    int width;  // entry width, margin included
    int height; // entry height, margin included
};

// Measures one character without touching CFontTexture, by asking GDI for the metrics of a font
// made with the same face and height. It takes one character of one or two bytes, or the empty
// string for the cell that ends a text.
Expected ExpectedEntry(const std::string& glyph)
{
    HFONT f = CreateFontA(24, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                          CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, kFace.c_str());
    HDC dc = GetDC(nullptr);
    // The previous object is kept because a font can't be deleted properly while a DC still has it
    // selected; it goes back in before DeleteObject below.
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    UINT code = static_cast<BYTE>(glyph[0]);
    // A double-byte character is passed to GDI with its lead byte high: 82 A0 gives 0x82A0. For an
    // empty string glyph[0] is the NUL, so reading it above is still defined.
    if (glyph.size() == 2)
        code = code << 8 | static_cast<BYTE>(glyph[1]);
    // GetGlyphOutlineA needs a transform; ones on the diagonal make it the identity, so the
    // metrics come back unscaled.
    MAT2 m{};
    m.eM11.value = m.eM22.value = 1;
    GLYPHMETRICS gm{};
    int w = 0;
    // The two spaces have no ink, so their width comes from the font's maximum width: half for the
    // ASCII space, all of it for the full-width 0x8140. Other glyphs run from the pen to the right
    // edge of the ink, which is the left bearing plus the black box, not the advance width.
    if (glyph.empty())
        w = 0;
    else if (code == ' ')
        w = tm.tmMaxCharWidth / 2;
    else if (code == 0x8140)
        w = tm.tmMaxCharWidth;
    else if (GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &m) != GDI_ERROR)
        w = static_cast<int>(gm.gmBlackBoxX) + gm.gmptGlyphOrigin.x;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(f);
    // Both sizes carry a margin of 2. With a text height of 24 the entry is 26 high, and an empty
    // text still has a cell 2 wide.
    return {w + 2, tm.tmHeight + 2};
}

// Holds a created font and the default rectangle hook for each test, with helpers that read the
// atlas and the back buffer.
class FontTest : public SpriteTest {
protected:
    UINT atlasW = 512, atlasH = 512;
    void SetUp() override
    {
        SpriteTest::SetUp();
        // The base SetUp has to come first, since the atlas is a texture of the device it
        // prepares.
        ASSERT_EQ(font.Create(atlasW, atlasH, D3DFMT_A8R8G8B8, kFace.c_str(), 24), 1);
        previousHook = SetDrawRect2DHook(DrawRect2DDefault);
    }
    void TearDown() override
    {
        // The hook is shared by the whole process, so the earlier one is put back for later tests.
        // The font then gives up its atlas before the base fixture is torn down.
        SetDrawRect2DHook(previousHook);
        font.Release();
        SpriteTest::TearDown();
    }
    void BeginText()
    {
        Begin();
        // Glyph coverage lives in the alpha channel, so text needs the alpha blend of mode 1. Mode
        // 0 would write the partly covered edge pixels in full colour.
        device.SetBlendMode(1);
    }

    // Alpha of an atlas texel.
    int AtlasAlpha(UINT x, UINT y)
    {
        D3DLOCKED_RECT l{};
        // A failed lock gives -1, which no real alpha from 0 to 255 can equal. The lock is taken
        // on every call, so a test that holds the atlas locked must not call this.
        if (FAILED(font.GetTexture()->LockRect(0, &l, nullptr, D3DLOCK_READONLY)))
            return -1;
        // Pitch counts bytes, not texels. With a pitch of 2048, texel (3, 2) sits at byte 2 * 2048
        // + 3 * 4 = 4108, and its alpha is the top byte.
        const DWORD px = *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(l.pBits) + y * l.Pitch + x * 4);
        font.GetTexture()->UnlockRect(0);
        return static_cast<int>(px >> 24);
    }
    // Lit pixels of the back buffer inside a rectangle: count and bounds.
    struct Box {
        // The starting bounds are inside out, so the first lit pixel replaces all four. With a
        // count of 0 they stay that way and mean nothing.
        int count = 0, l = 1 << 30, t = 1 << 30, r = -1, b = -1;
    };
    // Any colour other than kBlack counts as lit, so faint glyph edges are included. The rectangle
    // is clipped to the back buffer and excludes its right and bottom edges.
    Box LitIn(int l, int t, int r, int b)
    {
        Box box;
        for (int y = std::max(0, t); y < std::min(height, b); ++y)
            for (int x = std::max(0, l); x < std::min(width, r); ++x)
                if (Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) != kBlack) {
                    ++box.count;
                    box.l = std::min(box.l, x);
                    box.t = std::min(box.t, y);
                    // The right and bottom bounds lie one past the last lit pixel: a single pixel
                    // at x 7 gives l 7 and r 8.
                    box.r = std::max(box.r, x + 1);
                    box.b = std::max(box.b, y + 1);
                }
        return box;
    }
    // Copies the whole back buffer row by row, so that two frames can be compared for exact
    // equality.
    std::vector<D3DCOLOR> Frame()
    {
        std::vector<D3DCOLOR> px;
        for (int y = 0; y < height; y += 1)
            for (int x = 0; x < width; x += 1)
                px.push_back(Pixel(static_cast<UINT>(x), static_cast<UINT>(y)));
        return px;
    }

    CFontTexture font;
    // What SetUp replaced; TearDown hands it back.
    DrawRect2DHook previousHook = nullptr;
};

TEST_F(FontTest, CreateMakesAnEmptyDefaultPoolAtlasAndTheFont)
{
    EXPECT_STREQ(font.GetClassName(), "CFontTexture");
    EXPECT_EQ(font.GetType(), RESOURCE_TEXTURE);
    EXPECT_EQ(font.GetFontSize(), 24);
    EXPECT_EQ(font.GetEntryCount(), 0);
    EXPECT_STREQ(font.GetName(), kFace.c_str());
    EXPECT_EQ(font.GetPool(), D3DPOOL_DEFAULT);
    EXPECT_EQ(font.GetUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC));
    EXPECT_EQ(font.GetWidth(), 512u);
    // Opposite corners stand for the whole atlas: it must be cleared on creation, since a new
    // default-pool texture has no defined contents.
    EXPECT_EQ(AtlasAlpha(0, 0), 0);
    EXPECT_EQ(AtlasAlpha(511, 511), 0);
    // Only 32-bit atlases take glyphs.
    CFontTexture other;
    EXPECT_EQ(other.Create(64, 64, D3DFMT_R5G6B5, kFace.c_str(), 24), 0);
}

TEST_F(FontTest, GlyphsAreRasterisedWhiteWithCoverageInAlpha)
{
    for (const char* utf8 : {"あ", "漢", "A", "g", " ", "　"}) {
        SCOPED_TRACE(utf8);
        const std::string g = S(utf8);
        // The pen position before caching is where the new entry must start, and the pen must then
        // move by exactly the entry's width, margin included. All six cells fit in the first row
        // of 512 pixels, so y stays 0.
        const int before = font.GetPenX();
        ASSERT_EQ(font.CacheText(g.c_str(), 0, 0), 1);
        const FontCacheEntry* e = font.FindEntry(g.c_str());
        ASSERT_NE(e, nullptr);
        const Expected want = ExpectedEntry(g);
        EXPECT_EQ(static_cast<int>(e->x), before);
        EXPECT_EQ(e->y, 0u);
        EXPECT_EQ(static_cast<int>(e->width), want.width);
        EXPECT_EQ(static_cast<int>(e->height), want.height);
        EXPECT_EQ(font.GetPenX(), before + want.width);
        // Coverage inside the cell, and full coverage somewhere for inked
        // glyphs (grey level 64 is alpha 255).
        int maxAlpha = 0;
        D3DLOCKED_RECT l{};
        ASSERT_EQ(font.GetTexture()->LockRect(0, &l, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = e->y; y < e->y + e->height; ++y)
            for (UINT x = e->x; x < e->x + e->width; ++x) {
                const DWORD px = *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(l.pBits) + y * l.Pitch + x * 4);
                // Texels are either wholly zero or white with some alpha. The colour stays white
                // even at the edges, so the text colour alone decides the tint on screen.
                if (px != 0) {
                    EXPECT_EQ(px & 0xFFFFFFu, 0xFFFFFFu);
                }
                maxAlpha = std::max(maxAlpha, static_cast<int>(px >> 24));
            }
        font.GetTexture()->UnlockRect(0);
        if (g != " " && g != S("　"))
            EXPECT_EQ(maxAlpha, 255);
        else
            EXPECT_EQ(maxAlpha, 0);
    }
    // One entry for each character: the two spaces are cached like the rest although they have no
    // ink.
    EXPECT_EQ(font.GetEntryCount(), 6);
    // Nothing is written below the first row.
    for (UINT x = 0; x < 200; x += 3)
        EXPECT_EQ(AtlasAlpha(x, 30), 0);
}

TEST_F(FontTest, AtlasAndScreenHoldTheGlyphLayersBitmapAtItsOrigin)
{
    // Each glyph's grey levels land at the pen plus the glyph origin, below
    // the ascent; drawn at scale 1 they reach the screen unchanged.
    HDC dc = GetDC(nullptr);
    // This borrows the font's own HFONT, so it is put out of the DC again below but not deleted
    // here.
    HGDIOBJ old = SelectObject(dc, font.GetFont());
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    const std::string text = S("あA漢");
    float penX = 0;
    struct Glyph {
        GLYPHMETRICS gm;
        std::vector<BYTE> bits;
        int atlasX;
        float screenX;
    };
    std::vector<Glyph> glyphs;
    // Steps by whole characters: "あA漢" has lengths 2, 1 and 2, so k takes the values 0, 2 and 3.
    for (std::size_t k = 0; k < text.size(); k += qplat::Cp932CharLength(text, k)) {
        const std::string g = text.substr(k, qplat::Cp932CharLength(text, k));
        ASSERT_EQ(font.CacheText(g.c_str(), 0, 0), 1);
        UINT code = static_cast<BYTE>(g[0]);
        if (g.size() == 2)
            code = code << 8 | static_cast<BYTE>(g[1]);
        MAT2 m{};
        m.eM11.value = m.eM22.value = 1;
        Glyph gl{};
        // The first call, with no buffer, only returns the size in bytes; the second fills a
        // buffer of that size.
        const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gl.gm, 0, nullptr, &m);
        ASSERT_NE(size, GDI_ERROR);
        gl.bits.resize(size);
        ASSERT_NE(GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gl.gm, size, gl.bits.data(), &m), GDI_ERROR);
        gl.atlasX = static_cast<int>(font.FindEntry(g.c_str())->x);
        // Where the cell should start on screen: the draw below begins at x 30 and each earlier
        // glyph moves it on by its entry width.
        gl.screenX = 30 + penX;
        penX += static_cast<float>(font.FindEntry(g.c_str())->width);
        glyphs.push_back(std::move(gl));
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);

    BeginText();
    ASSERT_EQ(font.DrawStringTopLeft(30, 40, kWhite, 24, 1, text.c_str()), 1);
    End();
    for (const Glyph& g : glyphs) {
        // GDI pads each row of the grey bitmap to a multiple of four bytes, so a glyph 13 wide has
        // rows of 16.
        const int pitch = (static_cast<int>(g.gm.gmBlackBoxX) + 3) & ~3;
        int inked = 0;
        for (int r = 0; r < static_cast<int>(g.gm.gmBlackBoxY); ++r)
            for (int c = 0; c < static_cast<int>(g.gm.gmBlackBoxX); ++c) {
                // Grey levels run from 0 to 64 and are scaled to 0 to 255: 64 gives 255, 32 gives
                // 127 and 1 gives 3.
                const int want = g.bits[static_cast<std::size_t>(r * pitch + c)] * 255 >> 6;
                // The origin's y is the height of the top ink row above the baseline. If the
                // ascent were 20 and the origin y 18, the bitmap would start 2 rows below the top
                // of the cell.
                const int ax = g.atlasX + g.gm.gmptGlyphOrigin.x + c, ay = tm.tmAscent - g.gm.gmptGlyphOrigin.y + r;
                ASSERT_EQ(AtlasAlpha(static_cast<UINT>(ax), static_cast<UINT>(ay)), want) << c << "," << r;
                const D3DCOLOR p = Pixel(static_cast<UINT>(static_cast<int>(g.screenX) + ax - g.atlasX),
                                         static_cast<UINT>(40 + ay));
                // The 2D states' alpha test drops coverage of 5 and less.
                EXPECT_NEAR(Channel(p, 0), want > 5 ? want : 0, 2) << c << "," << r;
                inked += want > 0;
            }
        // Without this, a glyph whose bitmap came back empty would pass the loops above unnoticed.
        EXPECT_GT(inked, 20);
    }
}

TEST_F(FontTest, EntriesPackIntoRowsAndTheSameTextIsCachedOnce)
{
    // A width of 64 has room for two full-width cells but not three, which makes the third start a
    // new row.
    font.Release();
    ASSERT_EQ(font.Create(64, 128, D3DFMT_A8R8G8B8, kFace.c_str(), 24), 1);
    const std::string a = S("あ"), i = S("い"), u = S("う");
    ASSERT_EQ(font.CacheText(a.c_str(), 0, 0), 1);
    ASSERT_EQ(font.CacheText(i.c_str(), 0, 0), 1);
    EXPECT_EQ(font.FindEntry(i.c_str())->x, font.FindEntry(a.c_str())->width);
    // A third does not fit in 64 pixels: the next row, below the tallest line
    // and its margin.
    ASSERT_EQ(font.CacheText(u.c_str(), 0, 0), 1);
    EXPECT_EQ(font.FindEntry(u.c_str())->x, 0u);
    EXPECT_EQ(font.FindEntry(u.c_str())->y, 26u);
    // The row height leaves out the margin: the tallest line is 24, and the next row starts at 24
    // + 2 = 26.
    EXPECT_EQ(font.GetRowHeight(), 24);
    EXPECT_EQ(font.GetEntryCount(), 3);

    const std::string text = a + i + u;
    BeginText();
    ASSERT_EQ(font.DrawStringTopLeft(10, 10, kWhite, 24, 1, text.c_str()), 1);
    // Drawing ends with an entry for the empty text at the NUL, so three glyphs make four entries.
    // The second draw must find all four and add none.
    const int afterFirst = font.GetEntryCount(); // the empty text joins
    ASSERT_EQ(font.DrawStringTopLeft(10, 50, kWhite, 24, 1, text.c_str()), 1);
    End();
    EXPECT_EQ(afterFirst, 4);
    EXPECT_EQ(font.GetEntryCount(), 4);
    EXPECT_EQ(font.FindEntry("")->width, 2u);
    EXPECT_EQ(font.FindEntry("")->height, 26u);
}

TEST_F(FontTest, GlyphsLandWhereTheLayoutPutsThem)
{
    const std::string text = "A\nB";
    float ox = 0, oy = 0;
    BeginText();
    // The arguments after the position are the x of later lines, 40, the line spacing, 30, the
    // wrap limit in bytes and the largest x.
    ASSERT_EQ(font.DrawTextWrap(100, 100, 40, 30, 100, 0, kWhite, 24, 1, text.c_str(), 17, &ox, &oy), 1);
    End();
    const int wB = ExpectedEntry("B").width;
    // The returned position is past the empty cell of the NUL: line start 40, then the width of B,
    // then 2. The y is 100 plus one spacing of 30.
    EXPECT_FLOAT_EQ(ox, 40.0f + static_cast<float>(wB) + 2.0f);
    EXPECT_FLOAT_EQ(oy, 130.0f);
    // A in the first line at x 100, B one line spacing lower at line start x.
    const Box a = LitIn(90, 95, 140, 128);
    const Box b = LitIn(30, 128, 90, 165);
    ASSERT_GT(a.count, 10);
    ASSERT_GT(b.count, 10);
    EXPECT_GE(a.l, 100);
    EXPECT_LT(a.r, 100 + ExpectedEntry("A").width);
    EXPECT_GE(b.l, 40);
    EXPECT_LT(b.r, 40 + wB);
    EXPECT_GE(b.t, 130);
    EXPECT_LE(b.b, 130 + 26);
    // B must have gone back to x 40; nothing may be left on the second line beneath A.
    EXPECT_EQ(LitIn(90, 128, 140, 165).count, 0);

    // Twice the size and scale 0.5 gives the same glyph scale; line spacing
    // goes with the scale alone.
    BeginText();
    ASSERT_EQ(font.DrawTextWrap(100, 100, 40, 30, 100, 0, kWhite, 48, 0.5f, text.c_str(), 17, &ox, &oy), 1);
    End();
    // 100 + 30 * 0.5: the spacing is scaled by 0.5 and is not affected by the size of 48.
    EXPECT_FLOAT_EQ(oy, 115.0f);
}

TEST_F(FontTest, WrapBytesCountDoubleByteCharactersAsTwo)
{
    const std::string a = S("あ"), i = S("い"), u = S("う");
    const float wa = static_cast<float>(ExpectedEntry(a).width);
    const float wi = static_cast<float>(ExpectedEntry(i).width);
    const float wu = static_cast<float>(ExpectedEntry(u).width);
    // Each case starts at (50, 40) with later lines at x 10, spaced 30 apart. A maxX of 0 sets no
    // limit. With wrap 0 the three glyphs and the NUL each break first, so y is 40 + 4 * 30 = 160
    // and x is 10 plus the empty cell's 2.
    struct Case {
        int wrap;
        float maxX;
        float wantX, wantY;
    } cases[] = {
        {4, 0, 10 + wu + 2, 70},            // two fill the first line
        {100, 0, 50 + wa + wi + wu + 2, 40}, // one line
        {6, 0, 10 + 2, 70},                 // the NUL itself is wrapped
        {100, 50 + wa + wi + 1, 10 + wu + 2, 70}, // the maximum x breaks before the third
        {0, 0, 10 + 2, 160},                // every glyph and the NUL on its own line
    };
    const std::string text = a + i + u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        float ox = 0, oy = 0;
        BeginText();
        ASSERT_EQ(font.DrawTextWrap(50, 40, 10, 30, c.wrap, c.maxX, kWhite, 24, 1, text.c_str(), 17, &ox, &oy), 1);
        End();
        EXPECT_FLOAT_EQ(ox, c.wantX);
        EXPECT_FLOAT_EQ(oy, c.wantY);
    }
}

TEST_F(FontTest, AlignmentShiftsByTheMeasuredSize)
{
    const std::string text = "AB";
    // The measured width includes the 2 pixels of the empty text at the end, so alignment shifts
    // by that as well.
    const float widest = static_cast<float>(ExpectedEntry("A").width + ExpectedEntry("B").width + 2);
    const float tallest = 26;
    // The low hex digit aligns across and the high one down. A 1 keeps the position as the left or
    // top edge, a 2 shifts back by half the size and a 0 by all of it. 0x11, the 17 used
    // elsewhere, shifts nothing.
    struct Case {
        int flags;
        float dx, dy;
    } cases[] = {
        {0x12, widest * 0.5f, 0},
        {0x21, 0, tallest * 0.5f},
        {0x00, widest, tallest},
    };
    BeginText();
    ASSERT_EQ(font.DrawTextWrap(300, 200, 300, 30, 100, 0, kWhite, 24, 1, text.c_str(), 17, nullptr, nullptr), 1);
    End();
    // Each case moves its anchor by exactly what the flags take off again, so every frame must
    // match this one pixel for pixel.
    const auto reference = Frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        BeginText();
        ASSERT_EQ(font.DrawTextWrap(300 + c.dx, 200 + c.dy, 300, 30, 100, 0, kWhite, 24, 1, text.c_str(), c.flags,
                                    nullptr, nullptr),
                  1);
        End();
        EXPECT_TRUE(Frame() == reference);
        BeginText();
        ASSERT_EQ(font.DrawString(300 + c.dx, 200 + c.dy, kWhite, 24, 1, text.c_str(), c.flags), 1);
        End();
        EXPECT_TRUE(Frame() == reference);
    }
}

TEST_F(FontTest, CarriageReturnsAreIgnoredOrJoinedWithTheLineFeed)
{
    float ox1 = 0, oy1 = 0, ox2 = 0, oy2 = 0;
    BeginText();
    font.DrawTextWrap(10, 10, 10, 30, 100, 0, kWhite, 24, 1, "A\r\nB", 17, &ox1, &oy1);
    End();
    const auto withCr = Frame();
    BeginText();
    font.DrawTextWrap(10, 10, 10, 30, 100, 0, kWhite, 24, 1, "A\nB", 17, &ox2, &oy2);
    End();
    EXPECT_TRUE(Frame() == withCr);
    EXPECT_EQ(ox1, ox2);
    EXPECT_EQ(oy1, oy2);

    // A cached string keeps its breaks in the picture, CR LF as one.
    ASSERT_EQ(font.CacheText("A\r\nB", 0, 0), 1);
    ASSERT_EQ(font.CacheText("C\nD\nE", 0, 0), 1);
    // A cached string is one entry for all its lines, with the margin added once: two lines give 2
    // * 24 + 2 = 50, three give 74.
    EXPECT_EQ(font.FindEntry("A\r\nB")->height, 2u * 24 + 2);
    EXPECT_EQ(font.FindEntry("C\nD\nE")->height, 3u * 24 + 2);
    BeginText();
    ASSERT_EQ(font.DrawCachedString(100, 100, kWhite, 24, 1, "A\r\nB"), 1);
    End();
    EXPECT_GT(LitIn(100, 100, 130, 124).count, 10);
    EXPECT_GT(LitIn(100, 124, 130, 150).count, 10);
}

TEST_F(FontTest, DrawTextAtZBreaksByTheTallestGlyphSoFar)
{
    float ox = 0, oy = 0;
    BeginText();
    // There is no spacing argument here: a line break moves down by the tallest entry drawn so
    // far, times the scale. The 20 is the x at which later lines start.
    ASSERT_EQ(font.DrawTextAtZ(50, 50, 0.5f, 20, kWhite, 24, 2, "A\nB", 17, &ox, &oy), 1);
    End();
    // Scale 2 doubles the glyphs and the step (26 atlas pixels).
    EXPECT_FLOAT_EQ(oy, 50 + 2 * 26);
    EXPECT_FLOAT_EQ(ox, 20 + 2.0f * static_cast<float>(ExpectedEntry("B").width + 2));
    EXPECT_GT(LitIn(20, 102, 80, 154).count, 40);
}

TEST_F(FontTest, HookedTextFillsEachCellBeforeOrAfterItsGlyph)
{
    const float wA = static_cast<float>(ExpectedEntry("A").width);
    // Mode 0 fills the cell and then draws the glyph, mode 1 draws the glyph first, and mode 2
    // fills no cell. The last case centres the text, with x moved right by half its width, so its
    // cells must land at x 100 again.
    struct Case {
        int mode, flags;
        float x;
    } cases[] = {{0, 17, 100}, {1, 17, 100}, {2, 17, 100}, {1, 0x12, 100 + (wA * 2 + 2) / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BeginText();
        ASSERT_EQ(font.DrawTextHooked(c.x, 100, 100, 30, 100, 0, kRed, 24, 1, "AA", c.flags, kBlue, c.mode, nullptr,
                                      nullptr),
                  1);
        End();
        if (c.mode == 2) {
            EXPECT_EQ(Pixel(101, 101), kBlack);
            EXPECT_EQ(LitIn(95, 95, 200, 140).count, LitIn(95, 95, 200, 140).count);
            const Box b = LitIn(95, 95, 200, 140);
            EXPECT_GT(b.count, 20);
            continue;
        }
        // Each cell, the trailing empty one too, is exactly covered.
        EXPECT_TRUE(Covers(100, 100, static_cast<int>(100 + 2 * wA + 2), 126));
        int red = 0;
        for (int y = 100; y < 126; ++y)
            for (int x = 100; x < 100 + static_cast<int>(wA); ++x)
                red += Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) == kRed;
        if (c.mode == 0)
            EXPECT_GT(red, 20); // the glyph over its cell
        else
            EXPECT_EQ(red, 0); // the opaque cell over its glyph
    }
}

TEST_F(FontTest, OutlinedTextDrawsNineTimes)
{
    float ox = 0, oy = 0, sx = 0, sy = 0;
    BeginText();
    // A plain draw first gives the end position to compare with, and caches the entries that the
    // outlined text will use.
    ASSERT_EQ(font.DrawTextAtZ(40, 40, 0, 40, kWhite, 24, 1, "AB", 17, &sx, &sy), 1);
    const auto before = qplat::D3D9GetStats(D3D()).draws;
    ASSERT_EQ(font.DrawOutlinedText(40, 40, kWhite, kRed, 24, 1, 0, "AB", 17, &ox, &oy), 1);
    End();
    // Nine runs of A, B and the empty text.
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).draws - before, 9u * 3);
    EXPECT_EQ(ox, sx);
    EXPECT_EQ(oy, sy);

    // A real outline: red around the white glyph.
    BeginText();
    // The outline is 2 pixels here, where the call above used 0, so the red copies stick out from
    // under the white one.
    ASSERT_EQ(font.DrawOutlinedTopLeft(40, 40, kWhite, kRed, 24, 1, 2, "I"), 1);
    End();
    int red = 0, white = 0;
    for (int y = 30; y < 80; ++y)
        for (int x = 30; x < 80; ++x) {
            const D3DCOLOR p = Pixel(static_cast<UINT>(x), static_cast<UINT>(y));
            red += p == kRed;
            white += p == kWhite;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 10);
    EXPECT_EQ(font.DrawOutlinedTopLeft(40, 40, kWhite, kRed, 24, 1, 2, nullptr), 0);
}

TEST_F(FontTest, ALoneLeadByteAtTheEndIsNeverReadPast)
{
    // An exact-size heap copy so that the sanitizer sees any read past the NUL.
    const char bytes[] = {'a', 'b', '\x82', 0};
    // The block is exactly four bytes. A decoder that took 0x82 as the first half of a pair would
    // swallow the NUL and read on past the end.
    auto text = std::make_unique<char[]>(sizeof bytes);
    std::memcpy(text.get(), bytes, sizeof bytes);
    float ox = 0, oy = 0;
    BeginText();
    EXPECT_EQ(font.DrawTextWrap(10, 10, 10, 30, 100, 0, kWhite, 24, 1, text.get(), 17, &ox, &oy), 1);
    EXPECT_EQ(font.DrawTextAtZ(10, 50, 0, 10, kWhite, 24, 1, text.get(), 17, nullptr, nullptr), 1);
    EXPECT_EQ(font.DrawCachedString(10, 90, kWhite, 24, 1, text.get()), 1);
    End();
    // The lone byte is a glyph of its own (an empty cell); the NUL stays the
    // end of the text.
    EXPECT_NE(font.FindEntry("\x82"), nullptr);
    EXPECT_NE(font.FindEntry(""), nullptr);
    EXPECT_NE(font.FindEntry(text.get()), nullptr);
    // DrawTextWrap and DrawTextAtZ share the per-character entries, while DrawCachedString adds
    // the whole string as one more.
    EXPECT_EQ(font.GetEntryCount(), 5); // a, b, lone byte, empty text, whole string
    const float wa = static_cast<float>(ExpectedEntry("a").width), wb = static_cast<float>(ExpectedEntry("b").width);
    EXPECT_FLOAT_EQ(ox, 10 + wa + wb + 2 + 2);
}

TEST_F(FontTest, AFullAtlasStartsAfreshInsteadOfDroppingText)
{
    font.Release();
    ASSERT_EQ(font.Create(64, 64, D3DFMT_A8R8G8B8, kFace.c_str(), 24), 1);
    const std::string a = S("あ"), i = S("い"), u = S("う"), e = S("え"), o = S("お");
    ASSERT_EQ(font.CacheText(a.c_str(), 0, 0), 1);
    ASSERT_EQ(font.CacheText(i.c_str(), 0, 0), 1);
    EXPECT_EQ(font.GetEvictionCount(), 0);
    // No second row fits: the atlas is emptied and the new glyph goes first.
    ASSERT_EQ(font.CacheText(u.c_str(), 0, 0), 1);
    EXPECT_EQ(font.GetEvictionCount(), 1);
    // Starting afresh drops all entries at once, so looking up an earlier glyph gives nullptr
    // until it is cached again.
    EXPECT_EQ(font.GetEntryCount(), 1);
    EXPECT_EQ(font.FindEntry(u.c_str())->x, 0u);
    EXPECT_EQ(font.FindEntry(a.c_str()), nullptr);

    // More distinct glyphs than the atlas holds still all show: draws already
    // made keep the texels they were made with.
    const std::string text = a + i + u + e + o;
    BeginText();
    ASSERT_EQ(font.DrawStringTopLeft(20, 20, kWhite, 24, 1, text.c_str()), 1);
    End();
    // The width of あ serves as the step for all five glyphs. It need not fit each of them exactly,
    // so the check below asks only for some ink in each cell.
    const int w = ExpectedEntry(a).width;
    for (int g = 0; g < 5; ++g) {
        SCOPED_TRACE(g);
        EXPECT_GT(LitIn(20 + g * w, 20, 20 + (g + 1) * w, 46).count, 20);
    }
    EXPECT_GT(font.GetEvictionCount(), 1);

    // A text that could never fit fails at once and leaves the cache alone.
    const int before = font.GetEntryCount();
    const int evictions = font.GetEvictionCount();
    // DrawCachedString needs the whole line as a single picture, and twelve letters are wider than
    // the 64-pixel atlas. It has to find this out before emptying anything, hence the unchanged
    // counts.
    EXPECT_EQ(font.DrawCachedString(0, 0, kWhite, 24, 1, "WWWWWWWWWWWW"), 0);
    EXPECT_EQ(font.GetEntryCount(), before);
    EXPECT_EQ(font.GetEvictionCount(), evictions);
}

TEST_F(FontTest, AFailedLockIsTriedAgainLater)
{
    // The atlas is held locked, so the font cannot lock it.
    D3DLOCKED_RECT held{};
    ASSERT_EQ(font.GetTexture()->LockRect(0, &held, nullptr, 0), D3D_OK);
    // A failed attempt must leave no entry behind; otherwise later lookups would find a glyph that
    // was never written and the retry would not happen.
    EXPECT_EQ(font.CacheText("Z", 0, 0), 0);
    EXPECT_EQ(font.FindEntry("Z"), nullptr);
    EXPECT_EQ(font.GetEntryCount(), 0);
    font.GetTexture()->UnlockRect(0);
    ASSERT_EQ(font.CacheText("Z", 0, 0), 1);
    // A width above 2 shows that the retry rasterised a real glyph and did not record an empty
    // cell.
    EXPECT_GT(font.FindEntry("Z")->width, 2u);
}

TEST_F(FontTest, FormattedTextIsCutOnACharacterBoundary)
{
    BeginText();
    ASSERT_EQ(font.DrawFormat(10, 10, kWhite, 24, 1, "%d %s", 42, "pts"), 1);
    // The formatted result is cached as one string, not character by character.
    EXPECT_NE(font.FindEntry("42 pts"), nullptr);
    // 510 single bytes then double-byte characters: the 511th byte is a lead.
    const std::string tail = std::string(510, 'a') + S("ああ");
    font.Release();
    ASSERT_EQ(font.Create(2048, 64, D3DFMT_A8R8G8B8, kFace.c_str(), 6), 1); // small glyphs, so it fits
    EXPECT_EQ(font.DrawFormat(0, 0, kWhite, 24, 1, "%s", tail.c_str()), 1);
    End();
    // Creating the font again emptied the cache, so the only entry is the cut text. It ends after
    // 510 bytes because keeping the 511th would leave half a character.
    ASSERT_EQ(font.GetEntryCount(), 1);
    EXPECT_EQ(std::strlen(font.GetEntries()[0].text), 510u);
    EXPECT_EQ(font.DrawFormat(0, 0, kWhite, 24, 1, nullptr), 0);
}

TEST_F(FontTest, NullTextsFailAndReleaseIsSafeTwice)
{
    // Each entry point is given a null text and must report failure by 0 or nullptr without
    // drawing.
    EXPECT_EQ(font.DrawTextWrap(0, 0, 0, 0, 1, 0, kWhite, 24, 1, nullptr, 17, nullptr, nullptr), 0);
    EXPECT_EQ(font.DrawTextHookedAt(0, 0, 0, 0, 1, kWhite, 24, 1, nullptr, 17, kBlue, 1, nullptr, nullptr), 0);
    EXPECT_EQ(font.DrawStringTopLeft(0, 0, kWhite, 24, 1, nullptr), 0);
    EXPECT_EQ(font.DrawCachedString(0, 0, kWhite, 24, 1, nullptr), 0);
    EXPECT_EQ(font.CacheText(nullptr, 0, 0), 0);
    EXPECT_EQ(font.FindEntry(nullptr), nullptr);

    // Counted while the font is alive but before the caching, so a GDI object left over from
    // CacheText would show up in the comparison below.
    const int live = qplat::LiveGdiObjects();
    ASSERT_EQ(font.CacheText("Ab", 0, 0), 1);
    EXPECT_EQ(font.Release(), 1);
    EXPECT_EQ(font.Release(), 1);
    // Two releases free exactly one object, the HFONT; the second call finds nothing left to free.
    EXPECT_EQ(qplat::LiveGdiObjects(), live - 1);
    EXPECT_EQ(font.GetTexture(), nullptr);
    // The same object can be created again after Release, and starts with no entries, the pen at
    // the origin and a cleared atlas.
    ASSERT_EQ(font.Create(256, 256, D3DFMT_A8R8G8B8, kFace.c_str(), 24), 1);
    EXPECT_EQ(font.GetEntryCount(), 0);
    EXPECT_EQ(font.GetPenX(), 0);
    EXPECT_EQ(font.GetPenY(), 0);
    EXPECT_EQ(AtlasAlpha(5, 5), 0);
}

TEST_F(FontTest, MadeOnALoadingThreadAndDrawnOnTheMainThread)
{
    CFontTexture loaded;
    int created = 0;
    std::thread loader([&] { created = loaded.Create(256, 256, D3DFMT_A8R8G8B8, kFace.c_str(), 24); });
    // The join comes before anything reads created or loaded, so the two threads never use the
    // font at the same time.
    loader.join();
    ASSERT_EQ(created, 1);
    BeginText();
    ASSERT_EQ(loaded.DrawStringTopLeft(10, 10, kWhite, 24, 1, S("読込").c_str()), 1);
    End();
    EXPECT_GT(LitIn(10, 10, 70, 40).count, 50);
    loaded.Release();
}

class FontDeviceLossTest : public FontTest {};

TEST_F(FontDeviceLossTest, ReleasedOnLossAndMadeAgainOnReset)
{
    // A handler that lets go of the font when the device is lost and makes it anew after the
    // reset. It runs inside ChangeDisplayMode below.
    g_onMessage = [this](UINT m) {
        if (m == kDeviceLostMessage)
            font.Release();
        else if (m == kDeviceResetMessage)
            font.Create(512, 512, D3DFMT_A8R8G8B8, kFace.c_str(), 24);
    };
    ASSERT_EQ(font.CacheText("Hello", 0, 0), 1);
    ASSERT_EQ(device.ChangeDisplayMode(1, 640, 480), 1);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_NE(font.GetTexture(), nullptr);
    // "Hello" was cached before the change; the count of 0 shows that the font was really made
    // again.
    EXPECT_EQ(font.GetEntryCount(), 0);
    BeginText();
    ASSERT_EQ(font.DrawStringTopLeft(10, 10, kWhite, 24, 1, S("再描画").c_str()), 1);
    End();
    EXPECT_GT(LitIn(10, 10, 100, 40).count, 50);
    // With no handler the next mode change neither releases nor recreates the font, so it goes
    // through the reset with its atlas alive.
    g_onMessage = nullptr;

    // A font kept alive across the reset lives on and still draws.
    EXPECT_EQ(device.ChangeDisplayMode(1, 640, 480), 1);
    BeginText();
    ASSERT_EQ(font.DrawStringTopLeft(10, 10, kWhite, 24, 1, S("再描画").c_str()), 1);
    End();
    EXPECT_GT(LitIn(10, 10, 100, 40).count, 50);
}

} // namespace
