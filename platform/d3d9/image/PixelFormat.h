// Texel formats: sizes of levels, and conversion between a format's texels
// and 32-bit ARGB (D3DCOLOR), including DXT1/3/5 blocks.
#pragma once

#include "platform/d3d9/ImageTypes.h"

#include <cstddef>
#include <vector>

namespace qplat {

// One level of texels in some format, rows top to bottom. For block formats
// a row is a row of 4x4 blocks and pitch is its size in bytes.
struct ImageLevel {
    UINT width = 0;
    UINT height = 0;
    UINT pitch = 0;
    std::vector<BYTE> bits;
};

// A plain view of texels someone else owns (a locked level, say).
struct ImageLevelView {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    UINT pitch = 0;
    BYTE* bits = nullptr;
};

bool IsBlockCompressed(D3DFORMAT format);
// Bytes per 4x4 block of a DXT format; 0 for the others.
UINT BlockBytes(D3DFORMAT format);
// Bytes per texel of the uncompressed formats we convert; 0 otherwise.
UINT BytesPerTexel(D3DFORMAT format);
// True for the formats EncodeLevel and DecodeLevel handle.
bool IsSupportedFormat(D3DFORMAT format);
bool FormatHasAlpha(D3DFORMAT format);

// Row pitch and number of rows (block rows for DXT) of a level, and its size
// in bytes; false when the format is unsupported or the size overflows.
bool LevelLayout(D3DFORMAT format, UINT width, UINT height, UINT& pitch, UINT& rows, std::size_t& bytes);

// Levels of a full mip chain down to 1 x 1.
inline UINT FullMipChain(UINT width, UINT height) {
    UINT n = 1;
    for (UINT m = width > height ? width : height; m > 1; m >>= 1) {
        ++n;
    }
    return n;
}

// Uncompressed rows. X channels are written as all ones and ignored on read.
void EncodeTexels(D3DFORMAT format, const D3DCOLOR* argb, UINT count, BYTE* out);
void DecodeTexels(D3DFORMAT format, const BYTE* in, UINT count, D3DCOLOR* argb);

// One 4x4 block; texel i is row i / 4, column i % 4.
void DecodeDxtBlock(D3DFORMAT format, const BYTE* block, D3DCOLOR argb[16]);
void EncodeDxtBlock(D3DFORMAT format, const D3DCOLOR argb[16], BYTE* block);

// Whole levels between tightly packed ARGB (width * height texels) and a
// format. False for an unsupported format, a level whose bits are shorter
// than its layout, or when the allocation is refused.
bool EncodeLevel(D3DFORMAT format, UINT width, UINT height, const D3DCOLOR* argb, ImageLevel& out);
bool DecodeLevel(D3DFORMAT format, const ImageLevel& level, std::vector<D3DCOLOR>& argb);

// Channel helpers shared by the readers.
inline BYTE ChannelA(D3DCOLOR c) { return static_cast<BYTE>(c >> 24); }
inline BYTE ChannelR(D3DCOLOR c) { return static_cast<BYTE>(c >> 16); }
inline BYTE ChannelG(D3DCOLOR c) { return static_cast<BYTE>(c >> 8); }
inline BYTE ChannelB(D3DCOLOR c) { return static_cast<BYTE>(c); }
inline D3DCOLOR MakeArgb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (static_cast<D3DCOLOR>(a & 0xFF) << 24) | (static_cast<D3DCOLOR>(r & 0xFF) << 16) |
           (static_cast<D3DCOLOR>(g & 0xFF) << 8) | static_cast<D3DCOLOR>(b & 0xFF);
}

} // namespace qplat
