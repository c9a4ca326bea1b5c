// The per-format readers behind ImageDecode.h.
#pragma once

#include "platform/d3d9/ImageDecode.h"

namespace qplat::image {

// Header readers: fill info and return D3D_OK when the bytes are a file of
// that kind, D3DXERR_INVALIDDATA otherwise.
HRESULT ReadDdsInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);
HRESULT ReadPngInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);
HRESULT ReadBmpInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);
HRESULT ReadJpegInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);
HRESULT ReadTgaInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info);

// Every stored level of a DDS file whose header ReadDdsInfo accepted.
HRESULT DecodeDds(const BYTE* data, std::size_t size, const D3DXIMAGE_INFO& info, DecodedImage& out,
                  bool keepBlocks);

// PNG, BMP and TGA through stb_image; the decoded size must match the
// header's (width x height ARGB texels into out).
HRESULT DecodeWithStb(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out);

// JPEG through libjpeg-turbo, likewise; damaged entropy data fails.
HRESULT DecodeJpeg(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out);

} // namespace qplat::image
