// Drawing of the text field. It sits with the font it draws with, so the
// core library does not depend on the graphics one.
#include "engine/graphics/TextInput.h"

#include "engine/graphics/FontTexture.h"
#include "platform/win32/Sync.h"

#include <cstring>
#include <string>

namespace {

// The converted segment: a translucent blue box over each glyph.
constexpr int kTargetFlags = TEXALIGN_LEFT | TEXALIGN_TOP;
constexpr D3DCOLOR kTargetBox = 0x800000FF;

// The composition, with the segment being converted (when there is one)
// drawn boxed between the plain text before and after it.
template <class Plain, class Boxed>
void DrawComposition(const char* composition, bool hasTarget, int start, int length, Plain& plain, Boxed& boxed)
{
    if (!hasTarget) {
        plain(composition);
        return;
    }
    plain(std::string(composition, static_cast<std::size_t>(start)).c_str());
    boxed(std::string(composition + start, static_cast<std::size_t>(length)).c_str());
    plain(composition + start + length);
}

} // namespace

void CTextInput::Draw(float x, float y, float size, float scale, float maxX, DWORD colour)
{
    DrawWithFont(x, y, size, scale, maxX, colour, m_font);
}

void CTextInput::DrawAlt(float x, float y, float size, float scale, DWORD colour)
{
    DrawAltWithFont(x, y, size, scale, colour, m_font);
}

// Five pieces, each starting where the last ended: the text before the caret,
// the caret, the composition (the segment being converted boxed), the rest.
void CTextInput::DrawWithFont(float x, float y, float size, float scale, float maxX, DWORD colour, CFontTexture* font)
{
    if (font == nullptr)
        return;
    qplat::CriticalSectionLock lock(m_lock);
    if (m_enabled == 0 || m_text == nullptr)
        return;
    float px = x;
    float py = y;
    auto plain = [&](const char* s) {
        font->DrawTextWrapped(px, py, x, m_lineHeight, m_bytesPerLine, maxX, colour, size, scale, s, &px, &py);
    };
    auto boxed = [&](const char* s) {
        font->DrawTextHooked(px, py, x, m_lineHeight, m_bytesPerLine, maxX, colour, size, scale, s, kTargetFlags,
                             kTargetBox, FONTRECT_AFTER, &px, &py);
    };
    if (m_masked != 0) {
        plain(std::string(strnlen(m_beforeCaret, static_cast<std::size_t>(m_capacity)), '*').c_str());
        plain("|");
        plain(std::string(strnlen(m_afterCaret, static_cast<std::size_t>(m_capacity)), '*').c_str());
        return;
    }
    plain(m_beforeCaret);
    plain("|");
    int start = 0;
    int length = 0;
    const bool target = CompositionTarget(&start, &length);
    DrawComposition(m_composition, target, start, length, plain, boxed);
    plain(m_afterCaret);
}

// The same pieces with no right edge: lines break only at the wrap width.
void CTextInput::DrawAltWithFont(float x, float y, float size, float scale, DWORD colour, CFontTexture* font)
{
    DrawWithFont(x, y, size, scale, 0.0f, colour, font);
}
