// Encoders for the image files the engine reads, in memory or to a file.
//
// Pictures come in as tightly packed 32-bit ARGB texels (D3DCOLOR), rows
// top to bottom. Every encoder returns the file's bytes, or nothing when the
// arguments cannot make a valid file.
#pragma once

#include "platform/d3d9/ImageTypes.h"

#include <vector>

namespace qimg {

// DDS of a 2-D texture in format (any format of platform/d3d9/image/PixelFormat.h,
// DXT1/3/5 included). With mipLevels above 1 the smaller levels are made by
// halving with a box filter (0 = the full chain).
std::vector<BYTE> EncodeDds(D3DFORMAT format, UINT width, UINT height, const D3DCOLOR* argb, UINT mipLevels = 1);
// DDS from texels or blocks already in format, one entry per level, each
// exactly the size of its level's layout.
std::vector<BYTE> EncodeDdsLevels(D3DFORMAT format, UINT width, UINT height, const std::vector<std::vector<BYTE>>& levels);

// PNG, RGBA (or RGB without alpha), deflate-compressed.
std::vector<BYTE> EncodePng(UINT width, UINT height, const D3DCOLOR* argb, bool withAlpha = true);
// Grey PNG (with alpha when asked): the grey level is each texel's red channel.
std::vector<BYTE> EncodePngGrey(UINT width, UINT height, const D3DCOLOR* argb, bool withAlpha);

enum class BmpKind {
    Rgb24,  // 24 bits, no alpha
    Xrgb32, // 32 bits, the fourth byte unused
    Argb32, // 32 bits with an alpha mask (version 4 header)
};
std::vector<BYTE> EncodeBmp(UINT width, UINT height, const D3DCOLOR* argb, BmpKind kind);

// Uncompressed TGA, 24 or 32 bits.
std::vector<BYTE> EncodeTga(UINT width, UINT height, const D3DCOLOR* argb, bool withAlpha);
// Baseline JPEG; quality 1-100.
std::vector<BYTE> EncodeJpeg(UINT width, UINT height, const D3DCOLOR* argb, int quality);

// Writes bytes through a temporary file, flush and rename; false (the old
// file left as it was) on failure or when bytes is empty.
bool WriteImageFile(const char* enginePath, const std::vector<BYTE>& bytes);

} // namespace qimg
