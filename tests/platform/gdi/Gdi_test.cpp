/*
 * Runs the GDI text calls against installed fonts and checks face matching, metrics, glyph
 * bitmaps, handle lifetimes and use from several threads. The usual path is to create a font,
 * select it into a context, measure or draw through that context, and let go of the context's hold
 * before deleting the font. Bitmaps are fetched in two calls, the first for the size and the
 * second for the data. Character codes are Shift-JIS, with the lead byte of a two-byte character
 * in the high half. Expected family names and pixel results depend on the IPA Gothic fonts being
 * present.
 */
#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// "ＭＳ ゴシック" in Shift-JIS.
const char kGothicName[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// Each pair is a FIXED with the fraction first and the whole part second, so {0, 1} is 1.0.
constexpr MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The font of the engine's atlas: bold, fixed pitch, Shift-JIS, 24 high.
HFONT MakeEngineFont(int height = 24)
{
    // The sign of height chooses its meaning: positive is the whole cell, negative the em alone.
    // The caller owns the handle and has to delete it.
    return CreateFontA(height, 0, 0, 0, 900, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, kGothicName);
}

// Result of one glyph fetch. result stays GDI_ERROR and bits stays empty if the size query fails;
// otherwise bits holds one byte more than the announced size.
struct Glyph {
    DWORD result = GDI_ERROR;
    GLYPHMETRICS gm{};
    std::vector<unsigned char> bits;
};

// Fetches a glyph with one byte per pixel. The caller must check result before it reads bits, and
// has to work out the row pitch from gm.
Glyph Gray8(HDC dc, UINT code)
{
    Glyph g;
    const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &g.gm, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR)
        return g;
    // A guard byte past the end catches a write beyond the announced size.
    g.bits.assign(size + 1, 0xEE);
    // The size passed leaves out the guard byte, so the last element must still be 0xEE
    // afterwards.
    g.result = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &g.gm, size, g.bits.data(), &kIdentity);
    return g;
}

// Keeps the engine font selected into a screen context for the whole test, with its metrics
// already read into tm.
class GdiFont : public ::testing::Test {
protected:
    void SetUp() override
    {
        font = MakeEngineFont();
        ASSERT_NE(font, nullptr);
        dc = GetDC(nullptr);
        ASSERT_NE(dc, nullptr);
        previous = SelectObject(dc, font);
        ASSERT_NE(previous, nullptr);
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    }
    void TearDown() override
    {
        // Putting the old font back first means the test font is no longer selected when it is
        // deleted.
        SelectObject(dc, previous);
        EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
        EXPECT_TRUE(DeleteObject(font));
    }
    HFONT font = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
    TEXTMETRICA tm{};
};

TEST(GdiFontMatch, WindowsGothicNameResolvesToTheInstalledJapaneseGothic)
{
    const qplat::ResolvedFont r = qplat::ResolveFontFace(kGothicName);
    ASSERT_FALSE(r.file.empty());
    // Compares file identity and not path text, so a link to the same font file also passes.
    EXPECT_TRUE(std::filesystem::equivalent(r.file, "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) << r.file;
    EXPECT_EQ(r.family, "IPAGothic");
    // The same face written in Latin letters, and the proportional one.
    EXPECT_EQ(qplat::ResolveFontFace("MS Gothic").family, "IPAGothic");
    EXPECT_EQ(qplat::ResolveFontFace("\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e",
                                     VARIABLE_PITCH | FF_MODERN)
                  .family,
              "IPAPGothic");
}

TEST(GdiFontMatch, InstalledFamiliesResolveToThemselvesAndUnknownNamesToAGothic)
{
    const qplat::ResolvedFont ipa = qplat::ResolveFontFace("IPAPGothic", VARIABLE_PITCH);
    EXPECT_TRUE(ipa.exact);
    EXPECT_EQ(ipa.family, "IPAPGothic");

    for (const char* name : {"No Such Face 123", "", "\x82\xa0\x82\xa2"}) {
        const qplat::ResolvedFont r = qplat::ResolveFontFace(name);
        EXPECT_FALSE(r.exact) << name;
        EXPECT_EQ(r.family, "IPAGothic") << name;
    }
    // Pitch steers the fallback: unknown names with the default pitch gave the fixed face above,
    // and variable pitch gives the proportional one.
    EXPECT_EQ(qplat::ResolveFontFace("No Such Face", VARIABLE_PITCH | FF_SWISS).family, "IPAPGothic");
    // A Latin-only font cannot stand in when Japanese is asked for.
    EXPECT_EQ(qplat::ResolveFontFace("DejaVu Sans", VARIABLE_PITCH, SHIFTJIS_CHARSET).family, "IPAPGothic");
    // Same name and pitch as the line before, so the charset alone decides whether the face is
    // kept.
    EXPECT_EQ(qplat::ResolveFontFace("DejaVu Sans", VARIABLE_PITCH, ANSI_CHARSET).family, "DejaVu Sans");
    // A Mincho that is not installed is shown in the Gothic.
    EXPECT_NE(qplat::ResolveFontFace("\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9").family.find("Gothic"),
              std::string::npos);
}

TEST_F(GdiFont, PositiveHeightIsTheCellAndAscentPlusDescentFillIt)
{
    EXPECT_EQ(tm.tmHeight, 24);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_GT(tm.tmAscent, tm.tmDescent);
    EXPECT_GT(tm.tmInternalLeading, 0); // the em is smaller than the cell
    EXPECT_EQ(tm.tmWeight, FW_BOLD);    // the installed Gothic has no bold face
    EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0); // clear means fixed pitch
    EXPECT_NE(tm.tmPitchAndFamily & TMPF_TRUETYPE, 0);
    // A full-width character is about two average ones wide. The 2 leaves room for rounding: an
    // average of 12 needs a maximum of at least 22.
    EXPECT_GE(tm.tmMaxCharWidth, 2 * tm.tmAveCharWidth - 2);
}

TEST(GdiFontSize, NegativeHeightIsTheEmAndTheCellGrowsBeyondIt)
{
    HFONT f = MakeEngineFont(-24);
    ASSERT_NE(f, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    SelectObject(dc, f);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    // Cell height less internal leading is the em. Here the em is 24 and the cell larger, while a
    // height of +24 gives a cell of 24 and a smaller em.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 24);
    EXPECT_GT(tm.tmHeight, 24);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    // The font is still selected, so the context goes first and the font is free when it is
    // deleted.
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(f));
}

TEST_F(GdiFont, GrayBitmapsFitTheCellUseSixtyFiveLevelsAndPadRows)
{
    // 'A', 'i', 'g', 'あ', 'ア', '漢', half-width 'ｱ'.
    for (UINT code : {0x41u, 0x69u, 0x67u, 0x82A0u, 0x8341u, 0x8ABFu, 0xB1u}) {
        SCOPED_TRACE(code);
        const Glyph g = Gray8(dc, code);
        ASSERT_NE(g.result, GDI_ERROR);
        // Rows are padded to a multiple of 4 bytes: a box 13 wide gives (13 + 3) & ~3 = 16.
        const UINT pitch = (g.gm.gmBlackBoxX + 3) & ~3u;
        EXPECT_EQ(g.result, pitch * g.gm.gmBlackBoxY);
        EXPECT_EQ(g.bits.back(), 0xEE) << "wrote past the announced size";
        // The black box lies inside the cell: from the ascent down to the descent.
        EXPECT_LE(g.gm.gmptGlyphOrigin.y, tm.tmAscent + 1);
        // The origin's y is the box's top, measured upward from the baseline, so top minus height
        // is the bottom. A top of 18 and a height of 20 end at -2, two rows below the baseline.
        // The cast keeps the subtraction signed, and one pixel of slack is allowed on each side.
        EXPECT_GE(g.gm.gmptGlyphOrigin.y - static_cast<LONG>(g.gm.gmBlackBoxY), -tm.tmDescent - 1);
        EXPECT_GE(g.gm.gmptGlyphOrigin.x, -1);
        EXPECT_LE(g.gm.gmptGlyphOrigin.x + static_cast<LONG>(g.gm.gmBlackBoxX), g.gm.gmCellIncX + 1);
        EXPECT_EQ(g.gm.gmCellIncY, 0);
        unsigned char top = 0;
        bool padClear = true;
        for (UINT y = 0; y < g.gm.gmBlackBoxY; ++y) {
            for (UINT x = 0; x < pitch; ++x) {
                const unsigned char v = g.bits[y * pitch + x];
                EXPECT_LE(v, 64);
                top = std::max(top, v);
                // Columns from the box width up to the pitch are padding and must be zero.
                if (x >= g.gm.gmBlackBoxX && v != 0)
                    padClear = false;
            }
        }
        EXPECT_EQ(top, 64) << "a solid stroke reaches full coverage";
        EXPECT_TRUE(padClear);
    }
}

TEST_F(GdiFont, EveryLatinAndKanaGlyphLiesInsideTheCell)
{
    // The atlas places a glyph's top row tmAscent - gmptGlyphOrigin.y below
    // the line's top, and gives the line tmHeight rows.
    std::vector<UINT> codes;
    for (UINT c = 0x21; c < 0x7F; ++c)
        codes.push_back(c);
    for (UINT c = 0xA1; c <= 0xDF; ++c) // half-width katakana
        codes.push_back(c);
    for (UINT c = 0x829F; c <= 0x82F1; ++c) // hiragana
        codes.push_back(c);
    // 0x7F is not a valid trail byte in Shift-JIS, so the katakana range has a hole at 0x837F.
    for (UINT c = 0x8340; c <= 0x8396; ++c) // katakana
        if (c != 0x837F)
            codes.push_back(c);
    for (UINT c : {0x8ABFu, 0x8E9Au, 0x93FAu, 0x967Bu, 0x8175u, 0x8176u, 0x8142u})
        codes.push_back(c);
    for (UINT code : codes) {
        GLYPHMETRICS gm{};
        // GGO_METRICS fills gm without a bitmap, so no buffer is needed.
        ASSERT_NE(GetGlyphOutlineA(dc, code, GGO_METRICS, &gm, 0, nullptr, &kIdentity), GDI_ERROR) << code;
        // With an ascent of 20 and an origin at 18 the glyph starts in row 2, and a height of 20
        // ends it at row 22 of 24. No slack is given here, because a glyph outside these rows
        // would spill out of its line in the atlas.
        const LONG top = tm.tmAscent - gm.gmptGlyphOrigin.y;
        EXPECT_GE(top, 0) << code;
        EXPECT_LE(top + static_cast<LONG>(gm.gmBlackBoxY), tm.tmHeight) << code;
        EXPECT_GE(gm.gmptGlyphOrigin.x, 0) << code;
        EXPECT_LE(gm.gmptGlyphOrigin.x + static_cast<LONG>(gm.gmBlackBoxX), gm.gmCellIncX) << code;
        EXPECT_LE(gm.gmCellIncX, tm.tmMaxCharWidth) << code;
    }
}

TEST_F(GdiFont, FullWidthKanaIsWiderThanLatinAndAdvancesMatchTheExtent)
{
    GLYPHMETRICS kana{};
    GLYPHMETRICS latin{};
    ASSERT_NE(GetGlyphOutlineA(dc, 0x82A0, GGO_METRICS, &kana, 0, nullptr, &kIdentity), GDI_ERROR);
    ASSERT_NE(GetGlyphOutlineA(dc, 'i', GGO_METRICS, &latin, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_GT(kana.gmBlackBoxX, latin.gmBlackBoxX);
    EXPECT_GT(kana.gmCellIncX, latin.gmCellIncX);

    // "iあ" measures the sum of its advances, one cell high.
    SIZE size{};
    // The length counts bytes, not characters: one for the Latin letter and two for the kana.
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "i\x82\xa0", 3, &size));
    EXPECT_EQ(size.cx, kana.gmCellIncX + latin.gmCellIncX);
    EXPECT_EQ(size.cy, tm.tmHeight);
    // Line breaks take no room, and a lone lead byte at the end shows nothing.
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "i\r\n\x82\xa0\x82", 6, &size));
    // The six bytes hold the same two visible characters, so the width must not change.
    EXPECT_EQ(size.cx, kana.gmCellIncX + latin.gmCellIncX);
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "", 0, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "i", -1, &size));
}

TEST_F(GdiFont, BadCodesFailCleanly)
{
    GLYPHMETRICS gm{};
    unsigned char buf[4096];
    // A lone lead byte, a lead with a bad trail, an undefined pair, a code past 16 bits.
    for (UINT code : {0x82u, 0x8200u, 0x827Fu, 0x8220u, 0x85A0u, 0xFCFDu, 0x10041u}) {
        SCOPED_TRACE(code);
        // The size query and the data call are both tried, since a caller may rely on either to
        // reject a code. 0x10041 has 0x41 in its low 16 bits, so cutting it short would yield 'A'
        // instead of an error.
        EXPECT_EQ(GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
        EXPECT_EQ(GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, sizeof buf, buf, &kIdentity), GDI_ERROR);
    }
    // Missing matrix or metrics, unsupported formats, a buffer too small.
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, nullptr, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_NATIVE, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    const DWORD size = GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(size, GDI_ERROR);
    // Above 1, so that size - 1 is not zero. A zero buffer size would turn the next call into a
    // size query, which succeeds.
    ASSERT_GT(size, 1u);
    std::vector<unsigned char> small(size - 1, 0xEE);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, &gm, size - 1, small.data(), &kIdentity), GDI_ERROR);
    // A refused call must leave the buffer untouched, with no partial glyph in it.
    for (unsigned char v : small)
        ASSERT_EQ(v, 0xEE);
    // Dead handles.
    EXPECT_EQ(GetGlyphOutlineA(reinterpret_cast<HDC>(buf), 'A', GGO_METRICS, &gm, 0, nullptr, &kIdentity),
              GDI_ERROR);
    // The address of a local array was never handed out as a handle, so it must be rejected
    // without being used as an object.
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(buf)), nullptr);
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(buf)));
}

TEST_F(GdiFont, EmptyGlyphsReportABoxOfOneAndNoData)
{
    // The ideographic space and the Latin space.
    for (UINT code : {0x8140u, 0x20u}) {
        GLYPHMETRICS gm{};
        // Zero bytes is a success and differs from GDI_ERROR: there is nothing to copy, but the
        // pen still moves on by gmCellIncX.
        EXPECT_EQ(GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity), 0u);
        EXPECT_EQ(gm.gmBlackBoxX, 1u);
        EXPECT_EQ(gm.gmBlackBoxY, 1u);
        EXPECT_GT(gm.gmCellIncX, 0);
    }
}

TEST_F(GdiFont, OtherBitmapFormatsAgreeWithTheGrayOne)
{
    const Glyph g8 = Gray8(dc, 0x8ABF);
    ASSERT_NE(g8.result, GDI_ERROR);
    GLYPHMETRICS gm{};
    const DWORD monoSize = GetGlyphOutlineA(dc, 0x8ABF, GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
    // One bit per pixel, with rows padded to 32 bits: a width of 22 takes 4 bytes a row, a width
    // of 33 takes 8.
    EXPECT_EQ(monoSize, (g8.gm.gmBlackBoxX + 31) / 32 * 4 * g8.gm.gmBlackBoxY);
    std::vector<unsigned char> mono(monoSize);
    ASSERT_EQ(GetGlyphOutlineA(dc, 0x8ABF, GGO_BITMAP, &gm, monoSize, mono.data(), &kIdentity), monoSize);
    EXPECT_EQ(gm.gmBlackBoxX, g8.gm.gmBlackBoxX);
    const UINT pitch8 = (g8.gm.gmBlackBoxX + 3) & ~3u;
    const UINT pitch1 = (g8.gm.gmBlackBoxX + 31) / 32 * 4;
    for (UINT y = 0; y < gm.gmBlackBoxY; ++y)
        for (UINT x = 0; x < gm.gmBlackBoxX; ++x) {
            // The leftmost pixel is the highest bit. For x = 10 this reads byte 1 with the mask
            // 0x80 >> 2 = 0x20.
            const bool on = (mono[y * pitch1 + x / 8] & (0x80 >> (x % 8))) != 0;
            const unsigned char v = g8.bits[y * pitch8 + x];
            // Only full and zero coverage are compared. A partly covered pixel may fall either way
            // in the one-bit picture.
            if (v == 64) {
                EXPECT_TRUE(on) << x << "," << y;
            }
            if (v == 0) {
                EXPECT_FALSE(on) << x << "," << y;
            }
        }
    std::vector<unsigned char> g4(g8.result);
    // GGO_GRAY4_BITMAP also uses one byte per pixel, so it needs the same buffer size. Only the
    // range differs, 0 to 16 instead of 0 to 64.
    ASSERT_EQ(GetGlyphOutlineA(dc, 0x8ABF, GGO_GRAY4_BITMAP, &gm, g8.result, g4.data(), &kIdentity), g8.result);
    for (unsigned char v : g4)
        EXPECT_LE(v, 16);
}

TEST_F(GdiFont, MatrixScalesTheGlyph)
{
    GLYPHMETRICS plain{};
    GLYPHMETRICS twice{};
    const MAT2 doubled{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    ASSERT_NE(GetGlyphOutlineA(dc, 0x82A0, GGO_METRICS, &plain, 0, nullptr, &kIdentity), GDI_ERROR);
    ASSERT_NE(GetGlyphOutlineA(dc, 0x82A0, GGO_METRICS, &twice, 0, nullptr, &doubled), GDI_ERROR);
    // Box edges land on whole pixels at each scale, so doubling is only approximate: a plain width
    // of 20 allows 38 to 42. The advance below must double exactly.
    EXPECT_NEAR(static_cast<double>(twice.gmBlackBoxX), 2.0 * plain.gmBlackBoxX, 2.0);
    EXPECT_NEAR(static_cast<double>(twice.gmBlackBoxY), 2.0 * plain.gmBlackBoxY, 2.0);
    EXPECT_EQ(twice.gmCellIncX, 2 * plain.gmCellIncX);

    // A quarter turn left: the box turns over and the pen moves up (y down on screen).
    GLYPHMETRICS turned{};
    // The whole parts are 0, 1, -1, 0, which swaps the axes and flips one of them.
    const MAT2 quarter{{0, 0}, {0, 1}, {0, -1}, {0, 0}};
    ASSERT_NE(GetGlyphOutlineA(dc, 0x82A0, GGO_METRICS, &turned, 0, nullptr, &quarter), GDI_ERROR);
    EXPECT_EQ(turned.gmBlackBoxX, plain.gmBlackBoxY);
    EXPECT_EQ(turned.gmBlackBoxY, plain.gmBlackBoxX);
    EXPECT_EQ(turned.gmCellIncX, 0);
    // An advance of 24 to the right becomes -24 in y, and nothing is left in x.
    EXPECT_EQ(turned.gmCellIncY, -plain.gmCellIncX);
}

TEST(GdiObjects, ContextsAndFontsAreFreedAndAFontDeletedWhileSelectedLivesOn)
{
    // Live objects are compared with this starting count, so objects that already exist do not
    // matter.
    const int before = qplat::LiveGdiObjects();
    HFONT f = MakeEngineFont();
    ASSERT_NE(f, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // A new memory context starts with the stock system font, and the first selection hands that
    // back.
    HGDIOBJ stock = SelectObject(dc, f);
    EXPECT_EQ(stock, GetStockObject(SYSTEM_FONT));
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_FALSE(DeleteObject(f)); // the handle is dead at once
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm)); // the context still draws with it
    EXPECT_EQ(tm.tmHeight, 24);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0); // not a window's context
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    // Checked after DeleteDC because the context was the last thing keeping the deleted font
    // alive.
    EXPECT_EQ(qplat::LiveGdiObjects(), before);

    LOGFONTA lf{};
    lf.lfHeight = 12;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    std::strcpy(lf.lfFaceName, kGothicName);
    HFONT g = CreateFontIndirectA(&lf);
    ASSERT_NE(g, nullptr);
    LOGFONTA back{};
    // GetObjectA returns the number of bytes it stored, so a full LOGFONTA means the whole
    // structure came back.
    EXPECT_EQ(GetObjectA(g, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_STREQ(back.lfFaceName, kGothicName);
    EXPECT_TRUE(DeleteObject(g));
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
    EXPECT_EQ(qplat::LiveGdiObjects(), before);
}

TEST(GdiObjects, LongFaceNamesAreCutOnACharacterBoundary)
{
    // 15 two-byte characters and one more lead: 31 bytes fit, the pair at 30 does not.
    std::string name;
    for (int i = 0; i < 16; ++i)
        name += "\x83\x53";
    // The name is 32 bytes long, and lfFaceName has 32 bytes including the terminator, so it
    // cannot fit whole.
    HFONT f = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, name.c_str());
    ASSERT_NE(f, nullptr);
    LOGFONTA lf{};
    ASSERT_EQ(GetObjectA(f, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(std::strlen(lf.lfFaceName), 30u);
    EXPECT_TRUE(DeleteObject(f));
}

// What each LOGFONTA field changes in the metrics, against a plain 24-cell font.
TEST(GdiFontSize, WidthWeightAndStyleFieldsShowInTheMetrics)
{
    struct Case {
        const char* what;
        LONG width;
        LONG weight;
        BYTE italic;
        BYTE underline;
    };
    // Builds a font from the case, reads its metrics and one kana's, then frees both objects.
    // Results go out through references because ASSERT macros need a function that returns void; a
    // failed one leaves only this lambda.
    auto metricsOf = [](const Case& c, TEXTMETRICA& tm, GLYPHMETRICS& kana) {
        LOGFONTA lf{};
        lf.lfHeight = 24;
        lf.lfWidth = c.width;
        lf.lfWeight = c.weight;
        lf.lfItalic = c.italic;
        lf.lfUnderline = c.underline;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        std::strcpy(lf.lfFaceName, kGothicName);
        HFONT f = CreateFontIndirectA(&lf);
        ASSERT_NE(f, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, f);
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
        ASSERT_NE(GetGlyphOutlineA(dc, 0x82A0, GGO_METRICS, &kana, 0, nullptr, &kIdentity), GDI_ERROR);
        DeleteDC(dc);
        DeleteObject(f);
    };
    const Case plainCase{"plain", 0, FW_NORMAL, 0, 0};
    TEXTMETRICA plain{};
    GLYPHMETRICS plainKana{};
    metricsOf(plainCase, plain, plainKana);
    EXPECT_EQ(plain.tmWeight, FW_NORMAL);
    EXPECT_EQ(plain.tmItalic, 0);

    TEXTMETRICA tm{};
    GLYPHMETRICS kana{};
    // lfWidth asks for an average character width. Twice the plain average stretches glyphs
    // sideways and leaves the height alone.
    metricsOf({"wide", 2 * plain.tmAveCharWidth, FW_NORMAL, 0, 0}, tm, kana);
    EXPECT_EQ(tm.tmHeight, plain.tmHeight);
    EXPECT_NEAR(tm.tmAveCharWidth, 2 * plain.tmAveCharWidth, 1);
    EXPECT_NEAR(kana.gmCellIncX, 2 * plainKana.gmCellIncX, 2);

    metricsOf({"bold", 0, FW_BOLD, 0, 0}, tm, kana);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    // Bold is expected to add exactly one pixel to the advances: an average of 12 becomes 13, and
    // a kana advance of 24 becomes 25. Layout code that reuses the plain widths would be off by
    // one per character.
    EXPECT_EQ(tm.tmAveCharWidth, plain.tmAveCharWidth + 1);
    EXPECT_EQ(kana.gmCellIncX, plainKana.gmCellIncX + 1);
    EXPECT_GE(kana.gmBlackBoxX, plainKana.gmBlackBoxX + 1);

    metricsOf({"italic underlined", 0, FW_NORMAL, 1, 1}, tm, kana);
    EXPECT_NE(tm.tmItalic, 0);
    EXPECT_NE(tm.tmUnderlined, 0);
    // The slant widens the box but not the advance, so italic text keeps the plain spacing and a
    // glyph may lean over its neighbour.
    EXPECT_EQ(kana.gmCellIncX, plainKana.gmCellIncX);
    EXPECT_GT(kana.gmBlackBoxX, plainKana.gmBlackBoxX); // slanted
}

TEST(GdiObjects, AFontMadeOnOneThreadDrawsOnAnother)
{
    HFONT f = nullptr;
    // The join comes before f is read, so the write in the other thread is complete and visible.
    std::thread([&] { f = MakeEngineFont(); }).join();
    ASSERT_NE(f, nullptr);
    HDC dc = GetDC(nullptr);
    SelectObject(dc, f);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is not resized meanwhile, so no lock
    // is needed. The context and font are shared by all four.
    std::vector<DWORD> sizes(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            GLYPHMETRICS gm{};
            std::vector<unsigned char> buf(4096);
            // Each pass overwrites the size, so what remains is the one for the last code, 0x82A0
            // + 19 = 0x82B3. It is the same code in each thread, which is why the sizes can be
            // compared.
            for (int k = 0; k < 20; ++k)
                sizes[i] = GetGlyphOutlineA(dc, 0x82A0 + static_cast<UINT>(k), GGO_GRAY8_BITMAP, &gm,
                                            static_cast<DWORD>(buf.size()), buf.data(), &kIdentity);
        });
    // The threads must finish before sizes is read and before the context and font they use are
    // freed.
    for (auto& t : threads)
        t.join();
    for (DWORD s : sizes) {
        EXPECT_NE(s, GDI_ERROR);
        EXPECT_EQ(s, sizes[0]);
    }
    EXPECT_EQ(GetStockObject(0), nullptr); // a brush, not offered
    ReleaseDC(nullptr, dc);
    DeleteObject(f);
}

} // namespace
