// The per-format readers behind ImageDecode.h.
#pragma once

#include "platform/d3d9/ImageDecode.h"

namespace qplat::image {

// BMP compression values.
constexpr DWORD kBmpRgb = 0;
constexpr DWORD kBmpRle8 = 1;
constexpr DWORD kBmpRle4 = 2;
constexpr DWORD kBmpBitfields = 3;

// Header readers: fill info and return D3D_OK when the bytes are a file of
// that kind, D3DXERR_INVALIDDATA otherwise.
HRESULT ReadDdsInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);
HRESULT ReadPngInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);
HRESULT ReadBmpInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);
HRESULT ReadJpegInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);
HRESULT ReadTgaInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);

// Whether every stored level of a DDS file whose header ReadDdsInfo accepted
// is there, as DecodeDds would find it, without decoding any.
HRESULT CheckDdsLevels(std::size_t size, const D3DXIMAGE_INFO& info);
// Every stored level of a DDS file whose header ReadDdsInfo accepted.
HRESULT DecodeDds(const BYTE* data, std::size_t size, const D3DXIMAGE_INFO& info, DecodedImage& out,
                  bool keepBlocks);

// PNG, BMP and TGA through stb_image; the decoded size must match the
// header's (width x height ARGB texels into out).
HRESULT DecodeWithStb(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out);

// Run-length compressed palette BMPs (4 and 8 bits), which stb_image does not
// read. Runs and moves that leave the picture, and data that ends before
// the picture is done, fail.
bool IsRunLengthBmp(const BYTE* data, std::size_t size);
HRESULT DecodeRunLengthBmp(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out);

// Bit-field BMPs (16 and 32 bits, any header length), each channel scaled
// to 8 bits from its mask.
bool IsBitfieldBmp(const BYTE* data, std::size_t size);
HRESULT DecodeBitfieldBmp(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out);

// BMPs of the 12-byte header (1, 4, 8 and 24 bits, uncompressed), whose
// palette entries are three bytes each, which stb_image misreads.
bool IsCoreHeaderBmp(const BYTE* data, std::size_t size);
HRESULT DecodeCoreHeaderBmp(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out);

// JPEG through libjpeg-turbo, likewise; damaged entropy data fails.
HRESULT DecodeJpeg(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out);

} // namespace qplat::image
