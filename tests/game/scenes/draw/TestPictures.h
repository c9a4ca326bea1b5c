// Pictures the screen draw tests make for themselves: every cell a check
// looks at has a colour of its own, so a pixel read back tells what landed
// there. (Pure green loads transparent: it is the pictures' colour key.)
#pragma once

#include "platform/d3d9/D3D9.h"
#include "tools/imagelib/ImageWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace drawtest {

// `texels` (width x height ARGB, rows top first) written as a DDS file at
// `path`; false when the file could not be written.
inline bool WritePicture(const std::string& path, UINT width, UINT height, const std::vector<D3DCOLOR>& texels)
{
    const std::vector<BYTE> bytes = qimg::EncodeDds(D3DFMT_A8R8G8B8, width, height, texels.data());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A picture of one colour.
inline bool WriteSolidPicture(const std::string& path, D3DCOLOR colour, UINT side = 64)
{
    return WritePicture(path, side, side, std::vector<D3DCOLOR>(static_cast<std::size_t>(side) * side, colour));
}

// Red, green and blue each within `tolerance` steps (alpha not compared):
// for pixels that come back a shade off, through a fade or a lossy file.
inline ::testing::AssertionResult ColourNear(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 6)
{
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>(actual >> shift & 0xFF);
        const int e = static_cast<int>(expected >> shift & 0xFF);
        if (a - e > tolerance || e - a > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << (actual & 0xFFFFFFu) << " is not near 0x"
                                                 << (expected & 0xFFFFFFu);
    }
    return ::testing::AssertionSuccess();
}

// A picture of `w` x `h` texels, transparent but for the filled cells.
class Atlas {
public:
    Atlas(unsigned w, unsigned h) : m_w(w), m_h(h), m_texels(static_cast<std::size_t>(w) * h, 0) {}
    void Fill(unsigned l, unsigned t, unsigned r, unsigned b, D3DCOLOR c)
    {
        for (unsigned y = t; y < b; ++y)
            for (unsigned x = l; x < r; ++x)
                m_texels[static_cast<std::size_t>(y) * m_w + x] = c;
    }
    bool Write(const std::string& path) const { return WritePicture(path, m_w, m_h, m_texels); }

private:
    unsigned m_w, m_h;
    std::vector<D3DCOLOR> m_texels;
};

} // namespace drawtest
