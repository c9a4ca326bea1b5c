/*
 * Makes placeholder pictures by writing a label in block letters over a plain field.
 * LabelledPicture fills the field, draws the border, then picks the largest whole-number cell size
 * that fits and stamps each character's glyph from kGlyphs. LabelledDds wraps the same texels as a
 * DDS.
 */
#include "Pictures.h"

#include "tools/imagelib/ImageWriter.h"

#include <cctype>
#include <cstring>

namespace sample {
namespace {

// 3 x 5 glyphs, rows top to bottom, '#' set.
struct Glyph {
    char c;
    // Each row must hold three characters, as the drawing reads columns 0 to 2 without checking
    // the length.
    const char* rows[5];
};

constexpr Glyph kGlyphs[] = {
    {'A', {"###", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {"###", "#..", "#..", "#..", "###"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {"###", "#..", "#.#", "#.#", "###"}}, {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'J', {"..#", "..#", "..#", "#.#", "###"}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}}, {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {"###", "#.#", "#.#", "#.#", "###"}}, {'P', {"###", "#.#", "###", "#..", "#.."}},
    {'Q', {"###", "#.#", "#.#", "###", "..#"}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {"###", "#..", "###", "..#", "###"}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#.#", "#.#", "###", "###", "#.#"}}, {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}}, {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", "..#", "..#", "..#"}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {'_', {"...", "...", "...", "...", "###"}}, {'-', {"...", "...", "###", "...", "..."}},
    {'.', {"...", "...", "...", "...", ".#."}},
};

// Only capitals are in the table, so callers convert first. A character without a glyph, such as a
// space, gives nullptr.
const Glyph* Find(char c)
{
    for (const Glyph& g : kGlyphs)
        if (g.c == c)
            return &g;
    return nullptr;
}

// Halves each colour channel and makes the result opaque: 0x80FF4020 becomes 0xFF7F2010.
D3DCOLOR Darker(D3DCOLOR c)
{
    const D3DCOLOR r = ((c >> 16) & 0xFF) / 2, g = ((c >> 8) & 0xFF) / 2, b = (c & 0xFF) / 2;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

} // namespace

std::vector<D3DCOLOR> LabelledPicture(unsigned width, unsigned height, D3DCOLOR background, const std::string& label)
{
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(width) * height, background);
    // Pictures under 16 texels either way get no border; with 0 the edge test below matches
    // nothing.
    const unsigned border = width >= 16 && height >= 16 ? 2 : 0;
    const D3DCOLOR edge = Darker(background);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            if (x < border || y < border || x + border >= width || y + border >= height)
                px[y * width + x] = edge;
    const unsigned n = static_cast<unsigned>(label.size());
    // Leaves before the division by n below.
    if (n == 0)
        return px;
    // Each glyph is 3 cells wide with one cell of space; a cell is `s` texels.
    const unsigned usable = width > 2 * border + 2 ? width - 2 * border - 2 : 0;
    // A 128 x 64 picture with four characters has 122 usable texels, so s = 122 / 16 = 7, within
    // the height's limit of 8.
    unsigned s = usable / (4 * n);
    if (s > height / 8)
        s = height / 8;
    // The label is too long or the picture too small for even one texel per cell, so the field
    // stays unlabelled.
    if (s == 0)
        return px;
    // The last glyph needs no space after it, hence 4n - 1 cells. In the same example x0 = (128 -
    // 105) / 2 = 11 and y0 = (64 - 35) / 2 = 14.
    const unsigned x0 = (width - (4 * n - 1) * s) / 2;
    const unsigned y0 = (height - 5 * s) / 2;
    for (unsigned i = 0; i < n; ++i) {
        // toupper is undefined for negative values, which a plain char may hold, hence the cast to
        // unsigned char.
        const Glyph* g = Find(static_cast<char>(std::toupper(static_cast<unsigned char>(label[i]))));
        // The index still advances, so an unknown character leaves a gap of its full width.
        if (g == nullptr)
            continue;
        for (unsigned row = 0; row < 5; ++row)
            for (unsigned col = 0; col < 3; ++col) {
                if (g->rows[row][col] != '#')
                    continue;
                for (unsigned dy = 0; dy < s; ++dy)
                    for (unsigned dx = 0; dx < s; ++dx)
                        px[(y0 + row * s + dy) * width + x0 + (4 * i + col) * s + dx] = 0xFFFFFFFFu;
            }
    }
    return px;
}

std::vector<BYTE> LabelledDds(unsigned width, unsigned height, D3DCOLOR background, const std::string& label)
{
    const std::vector<D3DCOLOR> px = LabelledPicture(width, height, background, label);
    return qimg::EncodeDds(D3DFMT_A8R8G8B8, width, height, px.data());
}

} // namespace sample
