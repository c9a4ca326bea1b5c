/*
 * Serves a subset of the GDI font calls from FreeType outlines. Handles are the addresses of heap
 * objects and count as live only while they are in s_fonts or s_dcs, or name the stock font, so an
 * unknown handle makes a call fail without being dereferenced. Creating a font resolves its name
 * to a file, opens a face and fixes its size and metrics once; later calls go from context to font
 * to glyph. The exported functions that touch this state take s_mutex, and the helpers expect it
 * to be held already. The mutex is not recursive, so no exported function may be called from under
 * it.
 */
#include "platform/gdi/Gdi.h"

#include "platform/win32/CodePage.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_BBOX_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Heights beyond this are clamped: bitmaps of larger glyphs only cost memory.
constexpr LONG kMaxHeight = 4096;
// The cell height of a font asked for with height 0, and of the stock font.
constexpr LONG kDefaultCellHeight = 16;

// Counts Font and Dc objects through their constructors and destructors. It is atomic because
// LiveGdiObjects reads it without taking s_mutex.
std::atomic<int> s_liveObjects{0};

// A face opened at one fixed size, with everything derived from its LOGFONTA. Each Font owns its
// own FT_Face, so two sizes of one file never disturb each other's pixel size. The destructor
// calls into FreeType, so the last reference has to be dropped while s_mutex is held.
struct Font {
    LOGFONTA lf{};
    qplat::ResolvedFont source;
    // Owned. It stays null until FT_New_Face succeeds, which lets the destructor clean up a font
    // that was only half built.
    FT_Face face = nullptr;
    TEXTMETRICA tm{};
    int ppemX = 0;
    int ppemY = 0;
    bool fakeBold = false;
    bool fakeItalic = false;
    bool stock = false;
    std::unordered_map<UINT, int> advances; // code -> gmCellIncX

    Font() { ++s_liveObjects; }
    ~Font()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        --s_liveObjects;
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
};

// A context shares ownership of its font, so the font outlives its entry in s_fonts for as long as
// it is selected here.
struct Dc {
    std::shared_ptr<Font> font;
    // The handle that SelectObject hands back as the previous one. After DeleteObject it can name
    // a font that is no longer in s_fonts, although the context still draws with it.
    HGDIOBJ fontHandle = nullptr;
    bool common = false; // from GetDC, freed by ReleaseDC

    Dc() { ++s_liveObjects; }
    ~Dc() { --s_liveObjects; }
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;
};

// One lock for the FreeType library, the faces and the handle tables: faces
// are not thread-safe, and fonts are made on one thread and used on another.
std::mutex s_mutex;
// Created by the first EnsureLibrary that succeeds. A failed attempt leaves it null, so the next
// call tries again.
FT_Library s_library = nullptr;
std::map<HGDIOBJ, std::shared_ptr<Font>> s_fonts;
std::map<HDC, std::unique_ptr<Dc>> s_dcs;
std::shared_ptr<Font> s_stockFont;

HGDIOBJ HandleOf(const Font* f) { return reinterpret_cast<HGDIOBJ>(const_cast<Font*>(f)); }

// Divides and rounds to the nearest integer, with halves going away from zero: 5 / 2 gives 3 and
// -5 / 2 gives -3. Callers widen the product to long long first, so that it cannot overflow where
// long has 32 bits. A zero divisor gives 0.
long RoundDiv(long long num, long long den)
{
    if (den == 0)
        return 0;
    if ((num < 0) != (den < 0))
        return static_cast<long>(-((-num + den / 2) / den));
    return static_cast<long>((num + den / 2) / den);
}

bool EnsureLibrary()
{
    if (s_library == nullptr && FT_Init_FreeType(&s_library) != 0) {
        s_library = nullptr;
        return false;
    }
    return true;
}

// Unscaled advance of a character, or -1 when the font lacks it.
long UnscaledAdvance(FT_Face face, FT_ULong cp)
{
    // Index 0 is the missing glyph. Its advance would say nothing about the character, so it
    // counts as a failure here.
    const FT_UInt gi = FT_Get_Char_Index(face, cp);
    FT_Fixed adv = 0;
    if (gi == 0 || FT_Get_Advance(face, gi, FT_LOAD_NO_SCALE, &adv) != 0)
        return -1;
    return static_cast<long>(adv);
}

// Sizes and metrics as Windows derives them from the font's tables: a
// positive height is the cell (ascent + descent), a negative one the em.
void ComputeMetrics(Font& f)
{
    FT_Face face = f.face;
    const long upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // The Windows ascent and descent come from the OS/2 table. FreeType's descender is negative
    // below the baseline, hence the sign change in the fallback.
    long winA = os2 != nullptr ? os2->usWinAscent : face->ascender;
    long winD = os2 != nullptr ? os2->usWinDescent : -face->descender;
    if (winA + winD <= 0) {
        winA = face->ascender;
        winD = -face->descender;
    }
    // Last resort for a font without usable vertical metrics: four fifths of the em above the
    // baseline and the rest below. It also keeps winSum positive for the divisions that follow.
    if (winA + winD <= 0) {
        winA = upem * 4 / 5;
        winD = upem - winA;
    }
    const long winSum = winA + winD;

    LONG h = f.lf.lfHeight;
    if (h == 0)
        h = kDefaultCellHeight;
    h = std::clamp<LONG>(h, -kMaxHeight, kMaxHeight);
    long ascent = 0;
    long descent = 0;
    long ppem = 0;
    // With 2048 units per em, winA 1900 and winD 500, a height of 16 gives ppem 16 * 2048 / 2400 =
    // 14, ascent 13 and descent 3. A height of -16 gives ppem 16, ascent 15 and descent 4, a cell
    // of 19.
    if (h > 0) {
        ppem = std::max<long>(1, RoundDiv(static_cast<long long>(h) * upem, winSum));
        ascent = RoundDiv(static_cast<long long>(winA) * h, winSum);
        // Taken as the remainder rather than rounded by itself, so that ascent and descent add up
        // to exactly the height asked for.
        descent = h - ascent;
    } else {
        ppem = -h;
        ascent = RoundDiv(static_cast<long long>(winA) * ppem, upem);
        descent = RoundDiv(static_cast<long long>(winD) * ppem, upem);
    }
    const long cell = ascent + descent;

    const long avgUnits = os2 != nullptr && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    long ppemX = ppem;
    // A requested width is the average character width, so the horizontal size is scaled until the
    // font's average matches it. If the average is 8 pixels at ppem 16, a width of 6 gives ppemX =
    // 16 * 6 / 8 = 12. A width of 0 keeps the natural proportions, and a negative one counts by
    // its absolute value.
    if (f.lf.lfWidth != 0) {
        const long avgAtPpem = std::max<long>(1, RoundDiv(static_cast<long long>(avgUnits) * ppem, upem));
        ppemX = std::clamp<long>(RoundDiv(static_cast<long long>(ppem) * std::abs(f.lf.lfWidth), avgAtPpem), 1,
                                 kMaxHeight);
    }
    f.ppemX = static_cast<int>(ppemX);
    f.ppemY = static_cast<int>(ppem);
    // LoadGlyph sets no size of its own and relies on this one staying in force for the life of
    // the face.
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(ppemX), static_cast<FT_UInt>(ppem));

    const long faceWeight = os2 != nullptr && os2->usWeightClass > 0 ? os2->usWeightClass : FW_NORMAL;
    // Bold is simulated only when the face is lighter than semibold itself. A request for 900 on a
    // face of weight 400 is simulated and reports FW_BOLD; on a face of weight 700 nothing is
    // added and 700 is reported.
    f.fakeBold = f.lf.lfWeight >= FW_SEMIBOLD && faceWeight < FW_SEMIBOLD;
    f.fakeItalic = f.lf.lfItalic != 0 && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    // Matches the 64 units, one pixel in 26.6, by which LoadGlyph widens the advance of a
    // simulated bold glyph.
    const long boldExtra = f.fakeBold ? 1 : 0;

    TEXTMETRICA& tm = f.tm;
    tm = TEXTMETRICA{};
    tm.tmHeight = static_cast<LONG>(cell);
    tm.tmAscent = static_cast<LONG>(ascent);
    tm.tmDescent = static_cast<LONG>(descent);
    // The part of the cell that exceeds the em. It is cut off at 0 for fonts whose cell is smaller
    // than their em.
    tm.tmInternalLeading = static_cast<LONG>(std::max<long>(0, cell - ppem));
    if (hhea != nullptr) {
        // Descender is negative, so subtracting it adds its depth. Only what the hhea line spacing
        // has beyond the Windows cell becomes external leading: 2600 units against 2400 at ppem 14
        // and 2048 units per em gives 1 pixel.
        const long hheaSum = hhea->Ascender - hhea->Descender + hhea->Line_Gap;
        tm.tmExternalLeading =
            static_cast<LONG>(std::max<long>(0, RoundDiv(static_cast<long long>(hheaSum - winSum) * ppem, upem)));
    }
    tm.tmAveCharWidth = static_cast<LONG>(RoundDiv(static_cast<long long>(avgUnits) * ppemX, upem) + boldExtra);
    const long maxUnits = hhea != nullptr && hhea->advance_Width_Max > 0 ? hhea->advance_Width_Max : upem;
    tm.tmMaxCharWidth = static_cast<LONG>(RoundDiv(static_cast<long long>(maxUnits) * ppemX, upem) + boldExtra);
    tm.tmWeight = f.fakeBold ? FW_BOLD : static_cast<LONG>(faceWeight);
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = f.lf.lfItalic != 0 ? 0xFF : 0;
    tm.tmUnderlined = f.lf.lfUnderline != 0 ? 0xFF : 0;
    tm.tmStruckOut = f.lf.lfStrikeOut != 0 ? 0xFF : 0;
    // Fixed pitch when the narrow and the wide Latin letters advance alike.
    const long advI = UnscaledAdvance(face, 'i');
    const long advW = UnscaledAdvance(face, 'W');
    // Some fonts advance evenly without setting the fixed-width flag, so the measured letters
    // decide as well. The test for a positive advance keeps two missing letters, both -1, from
    // passing as equal.
    const bool fixed = FT_IS_FIXED_WIDTH(face) || (advI > 0 && advI == advW);
    // The low four bits hold the pitch request. They are dropped because the pitch reported is
    // that of the face actually opened.
    BYTE family = f.lf.lfPitchAndFamily & 0xF0;
    if (family == FF_DONTCARE)
        family = fixed ? FF_MODERN : FF_SWISS;
    tm.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH));
    tm.tmCharSet = f.lf.lfCharSet == DEFAULT_CHARSET ? SHIFTJIS_CHARSET : f.lf.lfCharSet;
}

// Returns null when no file is found, the file cannot be opened or the face has no scalable
// outlines. The caller must hold s_mutex and registers the result itself.
std::shared_ptr<Font> MakeFont(const LOGFONTA& lf)
{
    if (!EnsureLibrary())
        return nullptr;
    auto f = std::make_shared<Font>();
    f->lf = lf;
    // The caller's array may be filled to the last byte, and ResolveFontFace is given it as a C
    // string.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->source = qplat::ResolveFontFace(f->lf.lfFaceName, f->lf.lfPitchAndFamily, f->lf.lfCharSet);
    if (f->source.file.empty())
        return nullptr;
    if (FT_New_Face(s_library, f->source.file.c_str(), f->source.index, &f->face) != 0) {
        f->face = nullptr;
        return nullptr;
    }
    if (!FT_IS_SCALABLE(f->face))
        return nullptr;
    // Must come before ComputeMetrics, which looks up 'i' and 'W' by character. LoadGlyph later
    // passes Unicode values through the same charmap.
    FT_Select_Charmap(f->face, FT_ENCODING_UNICODE);
    ComputeMetrics(*f);
    return f;
}

// Creates the stock font on first use and returns that same object from then on. A failure is not
// remembered, so a later call tries again.
std::shared_ptr<Font> StockFontLocked()
{
    if (s_stockFont == nullptr) {
        LOGFONTA lf{};
        lf.lfHeight = kDefaultCellHeight;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        s_stockFont = MakeFont(lf);
        if (s_stockFont != nullptr) {
            s_stockFont->stock = true;
            --s_liveObjects; // lives for the process, not counted as a leak
        }
    }
    return s_stockFont;
}

// Turns a handle into a shared reference, or null when it is unknown. The stock font is compared
// separately because it is not kept in s_fonts.
std::shared_ptr<Font> FindFontLocked(HGDIOBJ h)
{
    if (h == nullptr)
        return nullptr;
    if (s_stockFont != nullptr && HandleOf(s_stockFont.get()) == h)
        return s_stockFont;
    auto it = s_fonts.find(h);
    return it != s_fonts.end() ? it->second : nullptr;
}

Dc* FindDcLocked(HDC dc)
{
    auto it = s_dcs.find(dc);
    return it != s_dcs.end() ? it->second.get() : nullptr;
}

// A new context starts with the stock font selected. If that font cannot be made, the context
// still exists but holds none, and measuring or drawing fails until a font is selected.
HDC NewDcLocked(bool common)
{
    auto dc = std::make_unique<Dc>();
    dc->common = common;
    dc->font = StockFontLocked();
    dc->fontHandle = dc->font != nullptr ? HandleOf(dc->font.get()) : nullptr;
    // The handle is the object's address and must be taken before ownership moves into the table.
    HDC h = reinterpret_cast<HDC>(dc.get());
    s_dcs.emplace(h, std::move(dc));
    return h;
}

// Decodes the first character only and returns 0 for an empty string, an invalid first byte or a
// sequence cut short. For E3 81 82 the length is 3, the first byte contributes 3, and two shifts
// by six bits give 0x3042.
std::uint32_t DecodeUtf8(const std::string& s)
{
    if (s.empty())
        return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80)
        return c;
    std::size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || s.size() < n)
        return 0;
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}

// A code of the engine (one byte, or lead << 8 | trail) as Unicode; false
// for a lone lead byte, a bad trail byte or a code CP932 does not define.
bool CodeToUnicode(UINT code, std::uint32_t& cp)
{
    char bytes[2];
    std::size_t n = 0;
    if (code <= 0xFF) {
        if (IsDBCSLeadByte(static_cast<BYTE>(code)))
            return false;
        bytes[n++] = static_cast<char>(code);
    } else if (code <= 0xFFFF) {
        const auto lead = static_cast<BYTE>(code >> 8);
        const auto trail = static_cast<BYTE>(code & 0xFF);
        // Valid trail bytes are 0x40 to 0xFC except 0x7F. Code 0x82A0 splits into lead 0x82 and
        // trail 0xA0 and passes; 0x827F is refused.
        if (!IsDBCSLeadByte(lead) || trail < 0x40 || trail == 0x7F || trail > 0xFC)
            return false;
        bytes[n++] = static_cast<char>(lead);
        bytes[n++] = static_cast<char>(trail);
    } else {
        return false;
    }
    // ASCII maps to itself and skips the conversion. A real '?' therefore returns here and cannot
    // be mistaken for the converter's replacement below.
    if (n == 1 && static_cast<BYTE>(bytes[0]) < 0x80) {
        cp = static_cast<BYTE>(bytes[0]);
        return true;
    }
    const std::string utf8 = qplat::Cp932ToUtf8(std::string_view(bytes, n));
    if (utf8 == "?")
        return false; // iconv's stand-in for a code without a character
    cp = DecodeUtf8(utf8);
    return cp != 0;
}

// A glyph's outline at the font's size, in 26.6 pixels with y up.
struct LoadedGlyph {
    FT_Glyph glyph = nullptr;
    FT_Vector advance{};
    ~LoadedGlyph()
    {
        if (glyph != nullptr)
            FT_Done_Glyph(glyph);
    }
    FT_Outline* outline() { return &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline; }
};

// Joins the signed whole part and the unsigned fraction into one 16.16 number. The fraction always
// adds upwards, so -0.5 is value -1 with fract 0x8000: -65536 + 32768 = -32768.
FT_Fixed FromFixed(FIXED f) { return static_cast<FT_Fixed>(f.value) * 65536 + f.fract; }

// Loads one glyph and applies simulated bold, then slant, then the caller's matrix, so the matrix
// acts on the finished shape. A character the font lacks still succeeds with the default glyph; a
// malformed code, an index out of range or a glyph that is not an outline returns false.
bool LoadGlyph(Font& f, UINT code, bool byIndex, bool unhinted, const MAT2* matrix, LoadedGlyph& out)
{
    FT_UInt gi = 0;
    if (byIndex) {
        if (code >= static_cast<UINT>(f.face->num_glyphs))
            return false;
        gi = code;
    } else {
        std::uint32_t cp = 0;
        if (!CodeToUnicode(code, cp))
            return false;
        gi = FT_Get_Char_Index(f.face, cp); // 0, the font's default glyph, when it lacks one
    }
    // Embedded bitmaps are ruled out because everything after this works on outlines.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (unhinted ? FT_LOAD_NO_HINTING : FT_LOAD_DEFAULT);
    if (FT_Load_Glyph(f.face, gi, flags) != 0 || f.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    // The face's glyph slot is overwritten by the next load, so the outline is copied out before
    // it is changed.
    if (FT_Get_Glyph(f.face->glyph, &out.glyph) != 0) {
        out.glyph = nullptr;
        return false;
    }
    FT_Outline* outline = out.outline();
    out.advance.x = f.face->glyph->advance.x;
    out.advance.y = 0;
    if (f.fakeBold) {
        // A pixel wider and a pixel further, as the system's simulated bold.
        FT_Outline_EmboldenXY(outline, 64, 0);
        out.advance.x += 64;
    }
    if (f.fakeItalic) {
        // Moves each point right by about 0.21 of its height, so a point 10 pixels up shifts by
        // about 2 and points below the baseline shift left. The advance stays as it was.
        const FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(outline, &shear);
    }
    if (matrix != nullptr) {
        // x' = eM11 x + eM21 y, y' = eM12 x + eM22 y
        const FT_Matrix m{FromFixed(matrix->eM11), FromFixed(matrix->eM21), FromFixed(matrix->eM12),
                          FromFixed(matrix->eM22)};
        // The identity matrix is skipped. Any other matrix also transforms the advance, which can
        // then gain a vertical part.
        if (m.xx != 0x10000 || m.xy != 0 || m.yx != 0 || m.yy != 0x10000) {
            FT_Outline_Transform(outline, &m);
            FT_Vector_Transform(&out.advance, &m);
        }
    }
    return true;
}

// Integer division truncates towards zero, so negative values are biased to round down: -1 gives
// -1, and -64 also gives -1. Ceil64 and Round64 build on this and hold for negative positions too.
long Floor64(FT_Pos v) { return static_cast<long>(v >= 0 ? v / 64 : -((-v + 63) / 64)); }
long Ceil64(FT_Pos v) { return -Floor64(-v); }
long Round64(FT_Pos v) { return Floor64(v + 32); }

// Whole-pixel bounds with y up: left and top locate the upper left corner relative to the glyph
// origin. When empty is set the other fields are all 0.
struct BlackBox {
    long left = 0; // pixels
    long top = 0;
    long width = 0;
    long height = 0;
    bool empty = true;
};

// Grows the exact outline bounds outwards to whole pixels. An xMin of -10 and an xMax of 70, in
// 64ths, give left -1, right 2 and width 3.
BlackBox BoxOf(FT_Outline* outline)
{
    BlackBox b;
    if (outline->n_points <= 0 || outline->n_contours <= 0)
        return b;
    FT_BBox bb{};
    FT_Outline_Get_BBox(outline, &bb);
    const long left = Floor64(bb.xMin);
    // An outline without extent in one direction still gets one pixel, so a box that is not empty
    // never has a zero side.
    const long right = std::max(Ceil64(bb.xMax), left + 1);
    const long bottom = Floor64(bb.yMin);
    const long top = std::max(Ceil64(bb.yMax), bottom + 1);
    b.left = left;
    b.top = top;
    b.width = right - left;
    b.height = top - bottom;
    b.empty = false;
    return b;
}

// Renders the outline into exactly its black box, 256 levels, rows top down.
bool Rasterise(FT_Outline* outline, const BlackBox& box, std::vector<unsigned char>& pixels)
{
    // Guards against absurd transforms: a glyph's bitmap stays below 64 MB.
    if (box.width <= 0 || box.height <= 0 || box.width > 16384 || box.height > 16384 ||
        static_cast<long long>(box.width) * box.height > (64LL << 20))
        return false;
    pixels.assign(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height), 0);
    // Moves the lower left corner of the box to the origin, where the bitmap begins. This changes
    // the outline in place, so the box has to be measured beforehand and cannot be measured again
    // from it.
    FT_Outline_Translate(outline, -box.left * 64, -(box.top - box.height) * 64);
    FT_Bitmap bm{};
    bm.rows = static_cast<unsigned>(box.height);
    bm.width = static_cast<unsigned>(box.width);
    // A positive pitch makes FreeType store the top row first.
    bm.pitch = static_cast<int>(box.width);
    bm.buffer = pixels.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap(s_library, outline, &bm) == 0;
}

// Measures a hinted, untransformed glyph in whole pixels and remembers it. The cache needs no
// invalidation because a font's size never changes after creation. Bad codes are cached too, under
// their own code, with the width of '?' or 0 if even that fails to load.
int AdvanceOfLocked(Font& f, UINT code)
{
    if (auto it = f.advances.find(code); it != f.advances.end())
        return it->second;
    LoadedGlyph g;
    int adv = 0;
    // A bad code advances by what the system shows for it, a '?'.
    if (LoadGlyph(f, code, false, false, nullptr, g) || LoadGlyph(f, '?', false, false, nullptr, g))
        adv = static_cast<int>(Round64(g.advance.x));
    f.advances.emplace(code, adv);
    return adv;
}

} // namespace

HFONT CreateFontIndirectA(const LOGFONTA* logFont)
{
    if (logFont == nullptr)
        return nullptr;
    // Declared before the font reference in this and the other functions, so it is released last
    // and any face freed on return is closed under the lock.
    std::lock_guard lock(s_mutex);
    std::shared_ptr<Font> f = MakeFont(*logFont);
    if (f == nullptr)
        return nullptr;
    // The address must be read before the pointer is moved into the table.
    HGDIOBJ h = HandleOf(f.get());
    s_fonts.emplace(h, std::move(f));
    return h;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (faceName != nullptr) {
        // Cut on a character boundary so no half character reaches the lookup.
        std::size_t n = 0;
        while (faceName[n] != 0) {
            // A lead byte directly before the terminator counts as a single byte, so the scan
            // cannot step over the end of the string. After 30 single bytes a double-byte
            // character would need 32 and is left out whole. Since lf starts zeroed and at most 31
            // bytes are copied, the name stays terminated.
            const std::size_t len = IsDBCSLeadByte(static_cast<BYTE>(faceName[n])) && faceName[n + 1] != 0 ? 2 : 1;
            if (n + len > static_cast<std::size_t>(LF_FACESIZE - 1))
                break;
            n += len;
        }
        std::memcpy(lf.lfFaceName, faceName, n);
    }
    // Called without s_mutex held, because CreateFontIndirectA takes it.
    return CreateFontIndirectA(&lf);
}

// All the font indices share one font, so they return the same handle. Any other index returns
// null.
HGDIOBJ GetStockObject(int index)
{
    switch (index) {
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT: {
        std::lock_guard lock(s_mutex);
        if (!EnsureLibrary())
            return nullptr;
        std::shared_ptr<Font> f = StockFontLocked();
        return f != nullptr ? HandleOf(f.get()) : nullptr;
    }
    default:
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    std::lock_guard lock(s_mutex);
    if (object == nullptr)
        return FALSE;
    if (s_stockFont != nullptr && HandleOf(s_stockFont.get()) == object)
        return TRUE; // stock objects are never deleted
    auto it = s_fonts.find(object);
    if (it == s_fonts.end())
        return FALSE;
    s_fonts.erase(it); // contexts that still hold it keep it alive
    return TRUE;
}

// Reports the values the font was requested with, not those of the face that was found. A null
// buffer asks for the size whatever size says; a buffer that is too small is left untouched.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    std::lock_guard lock(s_mutex);
    std::shared_ptr<Font> f = FindFontLocked(object);
    if (f == nullptr)
        return 0;
    if (buffer == nullptr)
        return static_cast<int>(sizeof(LOGFONTA));
    if (size < static_cast<int>(sizeof(LOGFONTA)))
        return 0;
    std::memcpy(buffer, &f->lf, sizeof(LOGFONTA));
    return static_cast<int>(sizeof(LOGFONTA));
}

HDC GetDC(HWND)
{
    std::lock_guard lock(s_mutex);
    if (!EnsureLibrary())
        return nullptr;
    return NewDcLocked(true);
}

int ReleaseDC(HWND, HDC dc)
{
    std::lock_guard lock(s_mutex);
    Dc* d = FindDcLocked(dc);
    // Contexts from GetDC end only here and those from CreateCompatibleDC only in DeleteDC. The
    // wrong call fails and leaves the context alive.
    if (d == nullptr || !d->common)
        return 0;
    s_dcs.erase(dc);
    return 1;
}

HDC CreateCompatibleDC(HDC dc)
{
    std::lock_guard lock(s_mutex);
    // A null context is accepted. A given one must be live, but nothing is copied from it: the new
    // context starts with the stock font.
    if (dc != nullptr && FindDcLocked(dc) == nullptr)
        return nullptr;
    if (!EnsureLibrary())
        return nullptr;
    return NewDcLocked(false);
}

BOOL DeleteDC(HDC dc)
{
    std::lock_guard lock(s_mutex);
    Dc* d = FindDcLocked(dc);
    if (d == nullptr || d->common)
        return FALSE;
    s_dcs.erase(dc);
    return TRUE;
}

// Only fonts can be selected. An unknown object leaves the context unchanged.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    std::lock_guard lock(s_mutex);
    Dc* d = FindDcLocked(dc);
    if (d == nullptr)
        return nullptr;
    std::shared_ptr<Font> f = FindFontLocked(object);
    if (f == nullptr)
        return nullptr;
    HGDIOBJ previous = d->fontHandle;
    // Drops the context's hold on its old font. If that font was already deleted and no other
    // context uses it, its face is closed here.
    d->font = std::move(f);
    d->fontHandle = object;
    return previous;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics)
{
    std::lock_guard lock(s_mutex);
    Dc* d = FindDcLocked(dc);
    if (d == nullptr || d->font == nullptr || metrics == nullptr)
        return FALSE;
    *metrics = d->font->tm;
    return TRUE;
}

// Adds up rounded advances, so the width matches placing characters one by one by their
// whole-pixel widths. Zero length gives width 0 and the full font height.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size)
{
    std::lock_guard lock(s_mutex);
    Dc* d = FindDcLocked(dc);
    if (d == nullptr || d->font == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0))
        return FALSE;
    long cx = 0;
    for (int i = 0; i < length;) {
        const auto c = static_cast<BYTE>(text[i]);
        UINT code = c;
        int n = 1;
        if (IsDBCSLeadByte(c)) {
            if (i + 1 >= length)
                break; // a lone lead byte at the end shows nothing
            code = (static_cast<UINT>(c) << 8) | static_cast<BYTE>(text[i + 1]);
            n = 2;
        }
        i += n;
        if (code < 0x20)
            continue;
        cx += AdvanceOfLocked(*d->font, code);
    }
    size->cx = static_cast<LONG>(cx);
    size->cy = d->font->tm.tmHeight;
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, LPVOID buffer,
                       const MAT2* matrix)
{
    // The two modifier bits combine with any format, so they are removed before the format itself
    // is checked.
    const UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
    if (metrics == nullptr || matrix == nullptr)
        return GDI_ERROR;
    if (kind != GGO_METRICS && kind != GGO_BITMAP && kind != GGO_GRAY2_BITMAP && kind != GGO_GRAY4_BITMAP &&
        kind != GGO_GRAY8_BITMAP)
        return GDI_ERROR;
    std::lock_guard lock(s_mutex);
    Dc* d = FindDcLocked(dc);
    if (d == nullptr || d->font == nullptr)
        return GDI_ERROR;
    LoadedGlyph g;
    // Once the arguments pass, metrics is written only on the paths that return success; a
    // GDI_ERROR return leaves it as it was.
    if (!LoadGlyph(*d->font, ch, (format & GGO_GLYPH_INDEX) != 0, (format & GGO_UNHINTED) != 0, matrix, g))
        return GDI_ERROR;
    const BlackBox box = BoxOf(g.outline());
    GLYPHMETRICS gm{};
    // An empty glyph reports a 1 x 1 box and no bitmap data, as the system does.
    gm.gmBlackBoxX = box.empty ? 1 : static_cast<UINT>(box.width);
    gm.gmBlackBoxY = box.empty ? 1 : static_cast<UINT>(box.height);
    gm.gmptGlyphOrigin.x = static_cast<LONG>(box.left);
    gm.gmptGlyphOrigin.y = static_cast<LONG>(box.top);
    gm.gmCellIncX = static_cast<SHORT>(std::clamp<long>(Round64(g.advance.x), -32768, 32767));
    // Outlines have y up, while the cell increment is reported with y down.
    gm.gmCellIncY = static_cast<SHORT>(std::clamp<long>(-Round64(g.advance.y), -32768, 32767));
    if (kind == GGO_METRICS) {
        *metrics = gm;
        return 1;
    }
    if (box.empty) {
        *metrics = gm;
        return 0;
    }

    const std::size_t w = static_cast<std::size_t>(box.width);
    const std::size_t h = static_cast<std::size_t>(box.height);
    // One bit per pixel padded to 32 bits, or one byte per pixel padded to 4. A width of 10 takes
    // 4 bytes per row as GGO_BITMAP and 12 in the grey formats; a width of 33 takes 8 and 36.
    const std::size_t pitch = kind == GGO_BITMAP ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
    const std::size_t needed = pitch * h;
    // The size is returned as a DWORD and must not be cut off or collide with GDI_ERROR.
    if (needed > 0xFFFFFFF0u)
        return GDI_ERROR;
    if (buffer == nullptr || bufferSize == 0) {
        *metrics = gm;
        return static_cast<DWORD>(needed);
    }
    if (bufferSize < needed)
        return GDI_ERROR;
    std::vector<unsigned char> pixels;
    if (!Rasterise(g.outline(), box, pixels))
        return GDI_ERROR;
    auto* out = static_cast<unsigned char*>(buffer);
    // The bitmap loop only sets bits, and the grey loop does not write the row padding, so both
    // rely on a cleared buffer.
    std::memset(out, 0, needed);
    // The highest value, not the number of shades: GGO_GRAY8_BITMAP yields 0 to 64, which is 65
    // shades. Coverage 255 maps to 64 and 128 to (128 * 64 + 127) / 255 = 32.
    const unsigned levels = kind == GGO_GRAY8_BITMAP ? 64 : kind == GGO_GRAY4_BITMAP ? 16 : 4;
    for (std::size_t y = 0; y < h; ++y) {
        const unsigned char* src = pixels.data() + y * w;
        unsigned char* row = out + y * pitch;
        for (std::size_t x = 0; x < w; ++x) {
            if (kind == GGO_BITMAP) {
                // Half coverage or more sets the pixel. The leftmost pixel is the top bit, so x =
                // 10 sets 0x20 in the second byte.
                if (src[x] >= 128)
                    row[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
            } else {
                row[x] = static_cast<unsigned char>((src[x] * levels + 127) / 255);
            }
        }
    }
    *metrics = gm;
    return static_cast<DWORD>(needed);
}

namespace qplat {

std::string FontFileOf(HFONT font)
{
    std::lock_guard lock(s_mutex);
    std::shared_ptr<Font> f = FindFontLocked(font);
    return f != nullptr ? f->source.file : std::string();
}

int LiveGdiObjects() { return s_liveObjects.load(); }

} // namespace qplat
