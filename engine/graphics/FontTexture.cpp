/*
 * Draws text from an atlas texture that is filled on demand with glyphs rasterised by GDI. Lookup
 * finds the rectangle of a text and, if it is new, has CacheText and PlaceText rasterise it at the
 * atlas pen. WalkWrap and DrawTextAtZ look up one character at a time, while the cached-string
 * draws store a whole string as one entry. The other draw methods fill in defaults and forward to
 * these. The entry table, the atlas pen and the texels must stay in step, so they are reset
 * together, and Create has to succeed before anything can be drawn.
 */
#include "engine/graphics/FontTexture.h"

#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The full-width space of code page 932: a blank cell, as wide as a glyph.
constexpr UINT kIdeographicSpace = 0x8140;
// The draws without align flags of their own start at the pen.
constexpr int kTopLeft = TEXALIGN_LEFT | TEXALIGN_TOP;

bool Lead(char c)
{
    // The cast matters where char is signed: the byte 0x81 would otherwise arrive as a negative
    // number.
    return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
}

// The glyph key at text[i] and how many bytes it takes. A lead byte with no
// trail (the text ends there) stands alone, so a walk never reads past the
// terminating NUL.
int GlyphAt(const char* text, std::size_t i, char (&key)[3])
{
    // The key is NUL-terminated in each case: one byte and two zeros, or a pair and one zero. At
    // the end of the text it is an empty string, which the walks look up like any other key.
    key[0] = text[i];
    key[1] = key[2] = 0;
    if (text[i] != 0 && Lead(text[i]) && text[i + 1] != 0) {
        key[1] = text[i + 1];
        return 2;
    }
    return 1;
}

// The longest prefix of text (at most n bytes) made of whole characters: a
// lead byte whose trail was cut off is left out.
std::size_t CharBoundary(const char* text, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && text[i] != 0) {
        const bool pair = Lead(text[i]);
        // With n = 2 and the bytes 'A', lead, trail, the pair at i = 1 would need 3 bytes, so the
        // walk stops and returns 1.
        if (pair && (i + 2 > n || text[i + 1] == 0))
            break;
        i += pair ? 2 : 1;
    }
    return i;
}

// How far a block of width x height moves back from the pen for the align
// flags: half for centre or middle, none for left or top, all of it for right
// or bottom.
void AlignOffsets(int flags, float width, float height, float* offsetX, float* offsetY)
{
    *offsetX = (flags & TEXALIGN_CENTER) != 0 ? width * 0.5f : (flags & TEXALIGN_LEFT) != 0 ? 0.0f : width;
    *offsetY = (flags & TEXALIGN_MIDDLE) != 0 ? height * 0.5f : (flags & TEXALIGN_TOP) != 0 ? 0.0f : height;
}

void StorePen(float penX, float penY, float* outX, float* outY)
{
    if (outX != nullptr)
        *outX = penX;
    if (outY != nullptr)
        *outY = penY;
}

} // namespace

CFontTexture::CFontTexture() = default;

CFontTexture::~CFontTexture()
{
    CFontTexture::Release();
}

// Each entry owns its copy of the text, so the copies go before the table. The pen returns to the
// corner because no rectangle is claimed any more; the texels are not touched here, which is why
// ClearCache wipes them first.
void CFontTexture::FreeEntries()
{
    for (int i = 0; i < m_entryCount; ++i)
        AlignedFree(m_entries[i].text);
    AlignedFree(m_entries);
    m_entries = nullptr;
    m_entryCount = 0;
    m_penX = m_penY = m_rowHeight = 0;
}

int CFontTexture::Release(int unused)
{
    FreeEntries();
    if (m_font != nullptr) {
        DeleteObject(m_font);
        m_font = nullptr;
    }
    return CTexture::Release(unused);
}

// The format is checked before any texture is made, and the font comes after the texture because
// CreateFont ends by clearing it.
int CFontTexture::Create(UINT width, UINT height, D3DFORMAT format, const char* faceName, int heightPixels)
{
    ClearCache();
    // Glyphs are written as 32-bit texels.
    if (format != D3DFMT_A8R8G8B8)
        return 0;
    // A dynamic texture cannot live in the managed pool, so the second attempt drops the usage
    // flag along with the pool.
    if (!CTexture::Create(width, height, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT) &&
        !CTexture::Create(width, height, 0, format, D3DPOOL_MANAGED))
        return 0;
    if (!CreateFont(faceName, heightPixels))
        return 0;
    SetName(m_faceName);
    return CTexture::Clear();
}

int CFontTexture::CreateFont(const char* faceName, int heightPixels)
{
    if (m_font != nullptr) {
        DeleteObject(m_font);
        m_font = nullptr;
    }
    // GDI reads a positive height as that of the character cell and a negative one as that of the
    // character itself.
    m_font = CreateFontA(heightPixels, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                         CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, faceName);
    if (m_font == nullptr)
        return 0;
    // The magnitude is kept, so -24 and 24 both give 24. The draw methods divide by this value and
    // refuse to draw while it is 0.
    m_fontSize = heightPixels < 0 ? -heightPixels : heightPixels;
    std::snprintf(m_faceName, sizeof m_faceName, "%s", faceName != nullptr ? faceName : "");
    // snprintf cuts at a byte and may leave a lone lead byte at the end; this moves the terminator
    // in front of it. A name that fits only gets its own NUL written again.
    m_faceName[CharBoundary(m_faceName, sizeof m_faceName - 1)] = 0;
    return CTexture::Clear();
}

// The texels are cleared first. If that fails, the entries stay, so the table still describes what
// is in the texture.
int CFontTexture::ClearCache()
{
    if (GetTexture() != nullptr && !CTexture::Clear())
        return 0;
    FreeEntries();
    return 1;
}

// Linear search by exact text. The pointer leads into the table, so it holds only until PlaceText
// next adds an entry or the cache is cleared.
const FontCacheEntry* CFontTexture::FindEntry(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    for (int i = 0; i < m_entryCount; ++i)
        if (std::strcmp(m_entries[i].text, text) == 0)
            return &m_entries[i];
    return nullptr;
}

int CFontTexture::CacheText(const char* text, int minAdvance, int minLineHeight)
{
    PlaceResult r = PlaceText(text, minAdvance, minLineHeight, m_font);
    // Clearing can help only if some entry takes up room, so an empty cache is not cleared. There
    // is a single retry, and its result stands.
    if (r == PlaceResult::AtlasFull && m_entryCount > 0) {
        // Full: start the atlas afresh rather than stop drawing new text for
        // the rest of the session. Draws already made keep the old texels.
        if (!ClearCache())
            return 0;
        ++m_evictions;
        r = PlaceText(text, minAdvance, minLineHeight, m_font);
    }
    return r == PlaceResult::Placed ? 1 : 0;
}

// Uses the caller's font and reports a full atlas as 0 without clearing it. Entries are found by
// text alone, so a string cached earlier keeps its old pixels whatever font is passed now.
int CFontTexture::RenderText(const char* text, int minAdvance, int minLineHeight, HFONT font)
{
    return PlaceText(text, minAdvance, minLineHeight, font) == PlaceResult::Placed ? 1 : 0;
}

// Placed also when the text was there already.
CFontTexture::PlaceResult CFontTexture::PlaceText(const char* text, int minAdvance, int minLineHeight, HFONT font)
{
    if (text == nullptr)
        return PlaceResult::Failed;
    if (FindEntry(text) != nullptr)
        return PlaceResult::Placed;
    IDirect3DTexture9* texture = GetTexture();
    if (texture == nullptr || font == nullptr)
        return PlaceResult::Failed;
    // Takes the current texture off the device before the atlas is locked and written.
    if (s_Device != nullptr)
        s_Device->SetTexture(nullptr);
    HDC dc = GetDC(nullptr);
    if (dc == nullptr)
        return PlaceResult::Failed;
    HGDIOBJ previous = SelectObject(dc, font);
    // Each exit from here on goes through this, so the old font is selected back and the screen DC
    // returned. A font still selected into a DC could not be deleted by DeleteObject later.
    auto done = [&](PlaceResult r) {
        SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
        return r;
    };
    if (previous == nullptr)
        return done(PlaceResult::Failed);
    // The value fields are the whole parts of fixed-point numbers, so this is the matrix 1, 0, 0,
    // 1: glyphs come out neither scaled nor turned.
    MAT2 identity{};
    identity.eM11.value = 1;
    identity.eM22.value = 1;

    const int length = static_cast<int>(std::strlen(text));
    SIZE extent{};
    TEXTMETRICA tm{};
    if (!GetTextExtentPoint32A(dc, text, length, &extent) || !GetTextMetricsA(dc, &tm))
        return done(PlaceResult::Failed);
    const int atlasW = static_cast<int>(GetWidth());
    const int atlasH = static_cast<int>(GetHeight());
    const int L = std::max<int>(tm.tmHeight, minLineHeight);

    // A cached string with line breaks needs one line height per line.
    int lines = 1;
    for (int i = 0; i < length; ++i) {
        // Trail bytes are skipped so that one is not taken for a line break. "\r\n" counts once,
        // at its '\n', so "a\r\nb\rc" makes 3 lines. At the last character, text[i + 1] is the
        // terminating NUL.
        if (Lead(text[i]) && i + 1 < length)
            ++i;
        else if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n'))
            ++lines;
    }
    const int needW = static_cast<int>(extent.cx) + 2;
    // Two lines of height 24 need 2 * 24 + 2 = 50 rows. The tests below ask for one more text
    // height under them, so the atlas must have at least 74.
    const int needH = std::max<int>(extent.cy, lines * L) + 2;
    // Too large even for an empty atlas.
    if (needW > atlasW || needH + tm.tmHeight > atlasH)
        return done(PlaceResult::Failed);
    // No room left in this row: the pen goes to the left edge and down by the tallest line height
    // seen since the last reset, plus a gap of 2.
    if (m_penX + extent.cx >= atlasW) {
        m_penX = 0;
        m_penY += m_rowHeight + 2;
    }
    // Told apart from Failed because here the text would fit an emptied atlas, so CacheText may
    // clear it and try again.
    if (m_penY + needH + tm.tmHeight > atlasH)
        return done(PlaceResult::AtlasFull);

    // The entry, with an empty rectangle until its pixels are in.
    FontCacheEntry* grown =
        static_cast<FontCacheEntry*>(AlignedAlloc(sizeof(FontCacheEntry) * (m_entryCount + 1), 16));
    char* copy = static_cast<char*>(AlignedAlloc(static_cast<std::size_t>(length) + 1, 16));
    if (grown == nullptr || copy == nullptr) {
        AlignedFree(grown);
        AlignedFree(copy);
        return done(PlaceResult::Failed);
    }
    std::memcpy(copy, text, static_cast<std::size_t>(length) + 1);
    // The table grows by one entry per text and moves each time, so pointers and references to
    // older entries end here. The text pointers are copied as they are and keep their owner.
    if (m_entryCount > 0)
        std::memcpy(grown, m_entries, sizeof(FontCacheEntry) * m_entryCount);
    AlignedFree(m_entries);
    m_entries = grown;
    FontCacheEntry& e = m_entries[m_entryCount++];
    e = FontCacheEntry{0, 0, 0, 0, copy};

    // Only the rows this entry may fill are locked, so only they are sent
    // to the device again; glyph pixels outside them would not be shown.
    const RECT area{0, m_penY, atlasW, m_penY + needH};
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, &area, 0))) {
        // Forget the entry, so that the text is tried again next time rather
        // than drawing nothing until the cache is cleared.
        AlignedFree(copy);
        // Lowering the count is enough to drop the slot, since the next growth copies only the
        // counted entries.
        --m_entryCount;
        return done(PlaceResult::Failed);
    }
    // The locked memory begins at the first row of the area, not of the atlas, so rows below are
    // counted from area.top. Columns need no shift because the area starts at x = 0.
    BYTE* bits = static_cast<BYTE*>(locked.pBits);

    int width = 0;
    int height = L;
    const int lineStart = m_penX;
    int lineWidth = 0;
    // Line breaks move the pen down and it stays on the last line, so the top of the entry is
    // remembered here.
    const int entryY = m_penY;
    std::vector<BYTE> bitmap;
    for (int i = 0; i < length; ++i) {
        const BYTE b = static_cast<BYTE>(text[i]);
        UINT code = b;
        if (Lead(text[i]) && i + 1 < length) {
            // The lead byte goes in the high half: 0x81 followed by 0x40 gives 0x8140, the
            // full-width space tested below.
            code = (static_cast<UINT>(b) << 8) | static_cast<BYTE>(text[i + 1]);
            ++i;
        } else if (b == '\r' && text[i + 1] == '\n') {
            // "\r\n" becomes a single break here, in agreement with the line count that set the
            // height of the locked area.
            code = '\n';
            ++i;
        }
        if (code == '\n' || code == '\r') {
            // Lines start at the entry's own left edge, not that of the atlas, where older entries
            // of the row lie.
            m_penX = lineStart;
            m_penY += L;
            height += L;
            lineWidth = 0;
            continue;
        }
        int step = 0;
        if (code == ' ') {
            // Half a full cell: with a widest character of 24 and no minimum, ' ' advances 12 and
            // the full-width space 24.
            step = std::max<int>(tm.tmMaxCharWidth, minAdvance) / 2;
        } else if (code == kIdeographicSpace) {
            step = std::max<int>(tm.tmMaxCharWidth, minAdvance);
        } else {
            GLYPHMETRICS gm{};
            // Without a buffer the call only returns the size needed. A size of 0 means a glyph
            // with no ink, which still advances the pen below.
            const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
            if (size == GDI_ERROR) {
                // A code the font cannot show: an empty cell.
                step = std::max(0, minAdvance);
            } else {
                int left = gm.gmptGlyphOrigin.x;
                if (size > 0) {
                    bitmap.assign(size, 0);
                    if (GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, size, bitmap.data(), &identity) ==
                        GDI_ERROR) {
                        bitmap.clear();
                    }
                    left = gm.gmptGlyphOrigin.x;
                    const int rows = static_cast<int>(gm.gmBlackBoxY);
                    // GDI pads each row of the bitmap to a multiple of 4 bytes, so a glyph 13
                    // pixels wide has rows of 16.
                    const int pitch = (static_cast<int>(gm.gmBlackBoxX) + 3) & ~3;
                    // The glyph origin is measured up from the baseline: with an ascent of 20 and
                    // an origin of 15, the first row lies 5 below the line's top.
                    const int top = tm.tmAscent - gm.gmptGlyphOrigin.y;
                    // Emptying the buffer is the signal to draw nothing: the loop tests for it, so
                    // a failed or short bitmap is not read past its end.
                    if (static_cast<std::size_t>(rows) * pitch > bitmap.size())
                        bitmap.clear();
                    for (int r = 0; !bitmap.empty() && r < rows; ++r) {
                        const int ay = m_penY + top + r;
                        // Rows outside the locked area have no memory behind them.
                        if (ay < area.top || ay >= area.bottom)
                            continue;
                        DWORD* row =
                            reinterpret_cast<DWORD*>(bits + static_cast<std::size_t>(ay - area.top) * locked.Pitch);
                        for (int c = 0; c < pitch; ++c) {
                            const int ax = m_penX + left + c;
                            const unsigned value = bitmap[static_cast<std::size_t>(r) * pitch + c];
                            // Zero coverage stays untouched, so a neighbour's
                            // pixels are never wiped by this glyph's padding.
                            if (ax < 0 || ax >= atlasW || value == 0)
                                continue;
                            // GGO_GRAY8_BITMAP has coverage from 0 to 64. 64 * 255 >> 6 gives 255,
                            // and 32 gives 127. Coverage goes into alpha over white, so the draw
                            // colour can tint the glyph.
                            const DWORD alpha = std::min(255u, value * 255u >> 6);
                            row[ax] = alpha << 24 | 0xFFFFFFu;
                        }
                    }
                }
                // The advance is the ink width, or the minimum if larger, plus the left bearing:
                // ink 10 with bearing 2 moves 12, and with a minimum of 16 it moves 18.
                step = std::max<int>(static_cast<int>(gm.gmBlackBoxX), minAdvance) + left;
            }
        }
        m_penX += step;
        lineWidth += step;
        width = std::max(width, lineWidth);
        m_rowHeight = std::max(m_rowHeight, L);
    }
    // The 2 extra pixels belong to the entry's rectangle and keep the next entry's pen off the
    // last glyph.
    width += 2;
    height += 2;
    // The widest line decides where the next entry starts, not the last one, which may be shorter.
    m_penX = lineStart + width;
    // Keep the rectangle on the atlas so its texture coordinates never wrap.
    e.x = static_cast<std::uint32_t>(lineStart);
    e.y = static_cast<std::uint32_t>(entryY);
    e.width = static_cast<std::uint32_t>(std::min(width, atlasW - lineStart));
    e.height = static_cast<std::uint32_t>(std::min(height, atlasH - entryY));
    texture->UnlockRect(0);
    return done(PlaceResult::Placed);
}

// Copies the rectangle out, so callers hold no pointer into a table that the next lookup may move
// or clear.
int CFontTexture::Lookup(const char* text, Glyph& out)
{
    const FontCacheEntry* e = FindEntry(text);
    // A second search is needed because CacheText only reports success, and the table has been
    // reallocated by then. Minimums of 0 leave the font's own sizes in force.
    if (e == nullptr && CacheText(text, 0, 0))
        e = FindEntry(text);
    if (e == nullptr)
        return 0;
    out.w = static_cast<float>(e->width);
    out.h = static_cast<float>(e->height);
    out.source.left = static_cast<float>(e->x);
    out.source.top = static_cast<float>(e->y);
    out.source.right = static_cast<float>(e->x + e->width);
    out.source.bottom = static_cast<float>(e->y + e->height);
    return 1;
}

// Walks the text twice: pass 0 measures the block, pass 1 draws it shifted by the alignment
// offsets. Both take the same breaks, so the measured size fits what is drawn. The block is
// aligned as a whole, not line by line.
int CFontTexture::WalkWrap(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, float maxX,
                           D3DCOLOR colour, float size, float scale, const char* text, int flags, bool hooked,
                           D3DCOLOR rectColour, int rectMode, float* outX, float* outY)
{
    if (text == nullptr || m_fontSize == 0)
        return 0;
    // Atlas pixels to screen: size 12 from a font of 24 at scale 2 gives 12 / 24 * 2 = 1. The line
    // spacing below is multiplied by scale alone.
    const float m = size / static_cast<float>(m_fontSize) * scale;
    const float step = lineSpacing * scale;
    float offsetX = 0, offsetY = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool drawing = pass == 1;
        float penX = x, penY = y;
        float lineW = 0, widest = 0, tallest = 0;
        int breaks = 0, count = 0;
        auto lineBreak = [&] {
            widest = std::max(widest, lineW);
            lineW = 0;
            ++breaks;
            penX = lineStartX;
            penY += step;
            count = 0;
        };
        for (std::size_t i = 0;; ++i) {
            // The limit is in bytes and is tested before a character is taken. With a limit of 3,
            // a line of double-byte characters holds two: after the first the count is 2, after
            // the second 4.
            if (count >= wrapBytes)
                lineBreak();
            char key[3];
            const int bytes = GlyphAt(text, i, key);
            const char c = text[i];
            if (bytes == 2) {
                ++i;
                count += 2;
            } else if (c == '\n') {
                lineBreak();
                continue;
            } else if (c == '\r') {
                continue;
            } else {
                ++count;
            }
            Glyph g;
            // While measuring, a character that cannot be cached is skipped; while drawing, it
            // ends the call with 0, leaving earlier characters drawn and the out pointers
            // unwritten. The NUL must still end the loop here, or the walk would run past the
            // text.
            if (!Lookup(key, g)) {
                if (drawing)
                    return 0;
                if (c == 0)
                    break;
                continue;
            }
            const float w = g.w * m, h = g.h * m;
            // A maxX of 0 or less turns this limit off. The character that would cross it moves to
            // the next line and is drawn there without a second test.
            if (maxX > 0.0f && penX + w > maxX)
                lineBreak();
            if (drawing) {
                FRect cell;
                cell.left = penX - offsetX;
                cell.top = penY - offsetY;
                cell.right = cell.left + w;
                cell.bottom = cell.top + h;
                if (hooked && rectMode == FONTRECT_BEFORE)
                    DrawRect2D(&cell, rectColour);
                Draw(penX - offsetX, penY - offsetY, &g.source, m, m, colour);
                if (hooked && rectMode == FONTRECT_AFTER)
                    DrawRect2D(&cell, rectColour);
            }
            tallest = std::max(tallest, h);
            penX += w;
            lineW += w;
            // The loop ends only after the NUL's own cell has been handled, so that cell counts
            // toward the width and the final pen position.
            if (c == 0)
                break;
        }
        if (!drawing) {
            widest = std::max(widest, lineW);
            // Two breaks with a step of 20 and a tallest cell of 24 make 2 * 20 + 24 = 64.
            const float heightAll = static_cast<float>(breaks) * step + tallest;
            AlignOffsets(flags, widest, heightAll, &offsetX, &offsetY);
        } else {
            // The pen is handed back without the alignment offset, in the same coordinates as the
            // x and y passed in.
            StorePen(penX, penY, outX, outY);
        }
    }
    return 1;
}

int CFontTexture::DrawTextWrap(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, float maxX,
                               D3DCOLOR colour, float size, float scale, const char* text, int flags, float* outX,
                               float* outY)
{
    return WalkWrap(x, y, lineStartX, lineSpacing, wrapBytes, maxX, colour, size, scale, text, flags, false, 0,
                    FONTRECT_NONE, outX, outY);
}

int CFontTexture::DrawTextHooked(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, float maxX,
                                 D3DCOLOR colour, float size, float scale, const char* text, int flags,
                                 D3DCOLOR rectColour, int rectMode, float* outX, float* outY)
{
    return WalkWrap(x, y, lineStartX, lineSpacing, wrapBytes, maxX, colour, size, scale, text, flags, true,
                    rectColour, rectMode, outX, outY);
}

// The same measure-then-draw walk as WalkWrap, but only '\n' breaks a line and each cell is drawn
// at depth z. Cells come from the same one-character entries.
int CFontTexture::DrawTextAtZ(float x, float y, float z, float lineStartX, D3DCOLOR colour, float size, float scale,
                              const char* text, int flags, float* outX, float* outY)
{
    if (text == nullptr || m_fontSize == 0)
        return 0;
    const float m = size / static_cast<float>(m_fontSize) * scale;
    float offsetX = 0, offsetY = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool drawing = pass == 1;
        float penX = x, penY = y;
        float lineW = 0, widest = 0, tallest = 0, tallestAtlas = 0;
        for (std::size_t i = 0;; ++i) {
            char key[3];
            const int bytes = GlyphAt(text, i, key);
            const char c = text[i];
            if (bytes == 2) {
                ++i;
            } else if (c == '\n') {
                widest = std::max(widest, lineW);
                lineW = 0;
                penX = lineStartX;
                // The drop is the tallest atlas cell so far times scale, without the size ratio,
                // so a '\n' before the first glyph moves nothing down. Measuring uses no penY, so
                // only the drawing pass moves it.
                if (drawing)
                    penY += scale * tallestAtlas;
                continue;
            } else if (c == '\r') {
                continue;
            }
            Glyph g;
            if (!Lookup(key, g)) {
                if (drawing)
                    return 0;
                if (c == 0)
                    break;
                continue;
            }
            const float w = g.w * m;
            if (drawing)
                DrawAlignedZ(penX - offsetX, penY - offsetY, z, &g.source, m, m, colour, TEXCORNER_AS_STORED, 0, 0);
            tallest = std::max(tallest, g.h * m);
            tallestAtlas = std::max(tallestAtlas, g.h);
            penX += w;
            lineW += w;
            if (c == 0)
                break;
        }
        if (!drawing) {
            widest = std::max(widest, lineW);
            AlignOffsets(flags, widest, tallest, &offsetX, &offsetY);
        } else {
            StorePen(penX, penY, outX, outY);
        }
    }
    return 1;
}

// The whole string is one atlas entry and one draw, with its line breaks already in the pixels.
// Alignment is left to DrawAligned, and the two axes can be scaled separately.
int CFontTexture::DrawCachedStringAligned(float x, float y, D3DCOLOR colour, float size, float scaleX, float scaleY,
                                          const char* text, int flags)
{
    if (text == nullptr || m_fontSize == 0)
        return 0;
    Glyph g;
    if (!Lookup(text, g))
        return 0;
    const float base = size / static_cast<float>(m_fontSize);
    DrawAligned(x, y, &g.source, base * scaleX, base * scaleY, colour, TEXCORNER_AS_STORED, 0, 0, flags);
    return 1;
}

// Draws the text eight times around the position in the outline colour and then once on top, so
// the order matters. The out pointers are filled by the last draw alone.
int CFontTexture::DrawOutlinedText(float x, float y, D3DCOLOR colour, D3DCOLOR outlineColour, float size,
                                   float scale, float outlineWidth, const char* text, int flags, float* outX,
                                   float* outY)
{
    if (text == nullptr || m_fontSize == 0)
        return 0;
    // The width is in font pixels and scales with the text: 2 at size 12, font size 24 and scale 2
    // gives 2 * (12 / 24 * 2) = 2.
    const float d = outlineWidth * (size / static_cast<float>(m_fontSize) * scale);
    const float around[8][2] = {{d, d}, {d, -d}, {d, 0}, {-d, d}, {-d, -d}, {-d, 0}, {0, d}, {0, -d}};
    for (int i = 0; i < 8; ++i) {
        const float px = x + around[i][0], py = y + around[i][1];
        // px is also the line start, so later lines are shifted along with the first.
        const int r = DrawTextAtZ(px, py, 0.0f, px, outlineColour, size, scale, text, flags, nullptr, nullptr);
        // If the first copy fails, the rest are not tried. Later failures do not change the
        // result.
        if (i == 0 && r == 0)
            return 0;
    }
    DrawTextAtZ(x, y, 0.0f, x, colour, size, scale, text, flags, outX, outY);
    return 1;
}

// The finished string is cached as one entry, so each different output takes its own room in the
// atlas. Fast-changing values therefore fill it and bring on the clearing in CacheText.
int CFontTexture::DrawFormat(float x, float y, D3DCOLOR colour, float size, float scale, const char* format, ...)
{
    if (format == nullptr)
        return 0;
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Returns the length the full text would have: 600 means that only 511 bytes and the NUL were
    // stored, which the test below detects.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    // A cut must not leave half a double-byte character.
    if (static_cast<std::size_t>(n) >= sizeof buffer)
        buffer[CharBoundary(buffer, sizeof buffer - 1)] = 0;
    return DrawCachedStringFlags(x, y, colour, size, scale, buffer, kTopLeft);
}

int CFontTexture::DrawTextHookedAt(float x, float y, float lineStartX, float lineSpacing, int wrapBytes,
                                   D3DCOLOR colour, float size, float scale, const char* text, int flags,
                                   D3DCOLOR rectColour, int rectMode, float* outX, float* outY)
{
    // 0.0f switches off the right-hand limit, leaving wrapBytes and '\n' to break lines.
    return DrawTextHooked(x, y, lineStartX, lineSpacing, wrapBytes, 0.0f, colour, size, scale, text, flags,
                          rectColour, rectMode, outX, outY);
}

int CFontTexture::DrawTextWrapped(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, float maxX,
                                  D3DCOLOR colour, float size, float scale, const char* text, float* outX,
                                  float* outY)
{
    return DrawTextWrap(x, y, lineStartX, lineSpacing, wrapBytes, maxX, colour, size, scale, text, kTopLeft, outX,
                        outY);
}

int CFontTexture::DrawTextWrappedNoMax(float x, float y, float lineStartX, float lineSpacing, int wrapBytes,
                                       D3DCOLOR colour, float size, float scale, const char* text, float* outX,
                                       float* outY)
{
    return DrawTextWrap(x, y, lineStartX, lineSpacing, wrapBytes, 0.0f, colour, size, scale, text, kTopLeft, outX,
                        outY);
}

int CFontTexture::DrawTextWrappedSimple(float x, float y, float lineStartX, float lineSpacing, int wrapBytes,
                                        D3DCOLOR colour, float size, float scale, const char* text)
{
    return DrawTextWrap(x, y, lineStartX, lineSpacing, wrapBytes, 0.0f, colour, size, scale, text, kTopLeft, nullptr,
                        nullptr);
}

int CFontTexture::DrawTextWrapAt(float x, float y, float lineSpacing, int wrapBytes, D3DCOLOR colour, float size,
                                 float scale, const char* text)
{
    // x is passed a second time as the line start, so wrapped lines return to the first column.
    return DrawTextWrap(x, y, x, lineSpacing, wrapBytes, 0.0f, colour, size, scale, text, kTopLeft, nullptr, nullptr);
}

// Goes character by character, so strings with common letters share atlas entries, unlike
// DrawCachedStringFlags, which stores each string whole.
int CFontTexture::DrawString(float x, float y, D3DCOLOR colour, float size, float scale, const char* text, int flags)
{
    return DrawTextAtZ(x, y, 0.0f, x, colour, size, scale, text, flags, nullptr, nullptr);
}

int CFontTexture::DrawStringTopLeft(float x, float y, D3DCOLOR colour, float size, float scale, const char* text)
{
    return DrawTextAtZ(x, y, 0.0f, x, colour, size, scale, text, kTopLeft, nullptr, nullptr);
}

int CFontTexture::DrawCachedStringFlags(float x, float y, D3DCOLOR colour, float size, float scale,
                                        const char* text, int flags)
{
    return DrawCachedStringAligned(x, y, colour, size, scale, scale, text, flags);
}

int CFontTexture::DrawCachedString(float x, float y, D3DCOLOR colour, float size, float scale, const char* text)
{
    return DrawCachedStringAligned(x, y, colour, size, scale, scale, text, kTopLeft);
}

int CFontTexture::DrawOutlined(float x, float y, D3DCOLOR colour, D3DCOLOR outlineColour, float size, float scale,
                               float outlineWidth, const char* text, int flags)
{
    return DrawOutlinedText(x, y, colour, outlineColour, size, scale, outlineWidth, text, flags, nullptr, nullptr);
}

int CFontTexture::DrawOutlinedTopLeft(float x, float y, D3DCOLOR colour, D3DCOLOR outlineColour, float size,
                                      float scale, float outlineWidth, const char* text)
{
    return DrawOutlinedText(x, y, colour, outlineColour, size, scale, outlineWidth, text, kTopLeft, nullptr, nullptr);
}
