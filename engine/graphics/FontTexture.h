// The text drawer: a texture used as a glyph atlas. Each distinct glyph (or
// whole cached string) is rasterised once into the atlas; every later draw is
// a sprite copy of its rectangle. Strings are code page 932.
#pragma once

#include "engine/math/Geometry.h"
#include "engine/graphics/Texture.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>

// One rectangle of the atlas and the text it shows. The rectangle includes a
// 2-pixel margin on the right and at the bottom.
struct FontCacheEntry {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
    char* text; // owned, 16-aligned
};

// DrawTextHooked's rectMode: when each glyph's cell is filled.
enum : int {
    FONTRECT_NONE = -1,  // any value but the two below
    FONTRECT_BEFORE = 0, // before the glyph is drawn
    FONTRECT_AFTER = 1,  // after it
};

class CFontTexture : public CTexture {
public:
    CFontTexture();
    ~CFontTexture() override;

    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CFontTexture"; }

    int Create(UINT width, UINT height, D3DFORMAT format, const char* faceName, int heightPixels);
    int CreateFont(const char* faceName, int heightPixels);
    int GetFontSize() const { return m_fontSize; }

    int ClearCache();
    const FontCacheEntry* FindEntry(const char* text) const;
    int CacheText(const char* text, int minAdvance, int minLineHeight);
    int RenderText(const char* text, int minAdvance, int minLineHeight, HFONT font);

    // Align flags (TEXALIGN_*): 1 left, 2 centre, neither right; 0x10 top,
    // 0x20 middle, neither bottom. Positions are back-buffer pixels; the pen
    // ends 2 pixels (times the glyph scale) past the last glyph.
    int DrawTextWrap(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, float maxX,
                     D3DCOLOR colour, float size, float scale, const char* text, int flags, float* outX,
                     float* outY);
    // Also fills each glyph's cell with DrawRect2D: rectMode FONTRECT_BEFORE
    // (0) before the glyph, FONTRECT_AFTER (1) after it, any other none.
    int DrawTextHooked(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, float maxX,
                       D3DCOLOR colour, float size, float scale, const char* text, int flags, D3DCOLOR rectColour,
                       int rectMode, float* outX, float* outY);
    int DrawTextAtZ(float x, float y, float z, float lineStartX, D3DCOLOR colour, float size, float scale,
                    const char* text, int flags, float* outX, float* outY);
    // The whole text is one atlas entry; flags as CTexture::DrawAligned.
    int DrawCachedStringAligned(float x, float y, D3DCOLOR colour, float size, float scaleX, float scaleY,
                                const char* text, int flags);
    int DrawOutlinedText(float x, float y, D3DCOLOR colour, D3DCOLOR outlineColour, float size, float scale,
                         float outlineWidth, const char* text, int flags, float* outX, float* outY);
    int DrawFormat(float x, float y, D3DCOLOR colour, float size, float scale, const char* format, ...)
        __attribute__((format(printf, 7, 8)));

    int DrawTextHookedAt(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, D3DCOLOR colour,
                         float size, float scale, const char* text, int flags, D3DCOLOR rectColour, int rectMode,
                         float* outX, float* outY);
    int DrawTextWrapped(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, float maxX,
                        D3DCOLOR colour, float size, float scale, const char* text, float* outX, float* outY);
    int DrawTextWrappedNoMax(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, D3DCOLOR colour,
                             float size, float scale, const char* text, float* outX, float* outY);
    int DrawTextWrappedSimple(float x, float y, float lineStartX, float lineSpacing, int wrapBytes,
                              D3DCOLOR colour, float size, float scale, const char* text);
    int DrawTextWrapAt(float x, float y, float lineSpacing, int wrapBytes, D3DCOLOR colour, float size, float scale,
                       const char* text);
    int DrawString(float x, float y, D3DCOLOR colour, float size, float scale, const char* text, int flags);
    int DrawStringTopLeft(float x, float y, D3DCOLOR colour, float size, float scale, const char* text);
    int DrawCachedStringFlags(float x, float y, D3DCOLOR colour, float size, float scale, const char* text,
                              int flags);
    int DrawCachedString(float x, float y, D3DCOLOR colour, float size, float scale, const char* text);
    int DrawOutlined(float x, float y, D3DCOLOR colour, D3DCOLOR outlineColour, float size, float scale,
                     float outlineWidth, const char* text, int flags);
    int DrawOutlinedTopLeft(float x, float y, D3DCOLOR colour, D3DCOLOR outlineColour, float size, float scale,
                            float outlineWidth, const char* text);

    int GetEntryCount() const { return m_entryCount; }
    const FontCacheEntry* GetEntries() const { return m_entries; }
    int GetPenX() const { return m_penX; }
    int GetPenY() const { return m_penY; }
    int GetRowHeight() const { return m_rowHeight; }
    HFONT GetFont() const { return m_font; }
    const char* GetFaceName() const { return m_faceName; }
    // Times the atlas was found full and emptied to make room.
    int GetEvictionCount() const { return m_evictions; }

private:
    struct Glyph {
        float w, h; // entry size in atlas pixels
        FRect source;
    };
    enum class PlaceResult { Failed, Placed, AtlasFull };
    int Lookup(const char* text, Glyph& out);
    PlaceResult PlaceText(const char* text, int minAdvance, int minLineHeight, HFONT font);
    void FreeEntries();
    int WalkWrap(float x, float y, float lineStartX, float lineSpacing, int wrapBytes, float maxX, D3DCOLOR colour,
                 float size, float scale, const char* text, int flags, bool hooked, D3DCOLOR rectColour,
                 int rectMode, float* outX, float* outY);

    std::int32_t m_entryCount = 0;
    FontCacheEntry* m_entries = nullptr;
    HFONT m_font = nullptr;
    std::int32_t m_penX = 0;
    std::int32_t m_penY = 0;
    std::int32_t m_rowHeight = 0;
    std::int32_t m_fontSize = 0;
    char m_faceName[64] = {};
    int m_evictions = 0;
};
