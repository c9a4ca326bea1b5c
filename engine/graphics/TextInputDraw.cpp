// Drawing of the text field. It sits with the font it draws with, so the
// core library does not depend on the graphics one.
#include "engine/core/TextInput.h"

#include "engine/graphics/FontTexture.h"

#include <cstring>
#include <string>

namespace {

class Lock {
public:
    explicit Lock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION* m_cs;
};

// The converted segment: a translucent blue box over each glyph.
constexpr int kTargetFlags = 17;
constexpr D3DCOLOR kTargetBox = 0x800000FF;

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
    Lock lock(&m_lock);
    if (m_enabled == 0 || m_text == nullptr)
        return;
    float px = x;
    float py = y;
    auto plain = [&](const char* s) {
        font->DrawTextWrapped(px, py, x, m_lineHeight, m_bytesPerLine, maxX, colour, size, scale, s, &px, &py);
    };
    auto boxed = [&](const char* s) {
        font->DrawTextHooked(px, py, x, m_lineHeight, m_bytesPerLine, maxX, colour, size, scale, s, kTargetFlags,
                             kTargetBox, 1, &px, &py);
    };
    plain(m_beforeCaret);
    plain("|");
    int start = 0;
    int length = 0;
    if (CompositionTarget(&start, &length)) {
        plain(std::string(m_composition, static_cast<std::size_t>(start)).c_str());
        boxed(std::string(m_composition + start, static_cast<std::size_t>(length)).c_str());
        plain(m_composition + start + length);
    } else {
        plain(m_composition);
    }
    plain(m_afterCaret);
}

void CTextInput::DrawAltWithFont(float x, float y, float size, float scale, DWORD colour, CFontTexture* font)
{
    if (font == nullptr)
        return;
    Lock lock(&m_lock);
    if (m_enabled == 0 || m_text == nullptr)
        return;
    float px = x;
    float py = y;
    auto plain = [&](const char* s) {
        font->DrawTextWrappedNoMax(px, py, x, m_lineHeight, m_bytesPerLine, colour, size, scale, s, &px, &py);
    };
    auto boxed = [&](const char* s) {
        font->DrawTextHookedAt(px, py, x, m_lineHeight, m_bytesPerLine, colour, size, scale, s, kTargetFlags,
                               kTargetBox, 1, &px, &py);
    };
    plain(m_beforeCaret);
    plain("|");
    int start = 0;
    int length = 0;
    if (CompositionTarget(&start, &length)) {
        plain(std::string(m_composition, static_cast<std::size_t>(start)).c_str());
        boxed(std::string(m_composition + start, static_cast<std::size_t>(length)).c_str());
        plain(m_composition + start + length);
    } else {
        plain(m_composition);
    }
    font->DrawTextWrappedSimple(px, py, x, m_lineHeight, m_bytesPerLine, colour, size, scale, m_afterCaret);
}

