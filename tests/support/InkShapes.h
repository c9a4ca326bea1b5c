// The shape a patch of ink makes, for tests that read a picture back (a
// cell of a texture, a box of the frame): whether it is a wedge, as arrows
// are drawn, rather than a glyph or a blot.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace inktest {

// `inked` is width x height, row 0 at the top. Empty when the ink is one
// wedge pointing down (or up): every row of ink a single run (a glyph such
// as "@" has rows of two and three), its widest row at the base, at least
// two thirds of the width, narrowing row by row to a point of a few texels,
// centred on the box. Otherwise what is wrong.
inline std::string WedgeFault(const std::vector<bool>& inked, int width, int height, bool pointsDown)
{
    std::vector<int> widths;
    double offCentre = 0;
    for (int row = 0; row < height; ++row) {
        const int y = pointsDown ? row : height - 1 - row;
        int runs = 0, first = -1, last = -1;
        bool in = false;
        for (int x = 0; x < width; ++x) {
            const bool ink = inked[static_cast<std::size_t>(y) * width + x];
            runs += ink && !in ? 1 : 0;
            if (ink) {
                first = first < 0 ? x : first;
                last = x;
            }
            in = ink;
        }
        if (runs > 1)
            return "row " + std::to_string(y) + " has " + std::to_string(runs) + " runs of ink";
        if (runs == 1) {
            widths.push_back(last - first + 1);
            offCentre += (first + last + 1) / 2.0 - width / 2.0;
        }
    }
    if (widths.size() < static_cast<std::size_t>(height) / 2)
        return "only " + std::to_string(widths.size()) + " rows of ink";
    const auto widest = std::max_element(widths.begin(), widths.end());
    if (widest - widths.begin() >= static_cast<long>(widths.size()) / 4)
        return "the widest row is not at the base";
    if (*widest < width * 2 / 3)
        return "the base is " + std::to_string(*widest) + " wide";
    for (auto w = widest; w + 1 != widths.end(); ++w)
        if (*(w + 1) > *w + 1)
            return "the wedge widens again " + std::to_string(w + 1 - widths.begin()) + " rows from its base";
    if (widths.back() > 6)
        return "no point: the last row is " + std::to_string(widths.back()) + " wide";
    if (std::abs(offCentre / static_cast<double>(widths.size())) > 1.5)
        return "off centre";
    return {};
}

} // namespace inktest
