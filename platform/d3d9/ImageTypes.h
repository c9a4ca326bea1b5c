// Direct3D 9 and D3DX declarations that image loading needs: formats,
// resource types, image information, filters and the fill callback.
//
// Formats, resource types, D3DCOLOR and the result codes come from the
// device layer's D3D9Types.h. The D3DX part is this layer's own, and the one
// home of the D3DX vector types.
#pragma once

#include "platform/win32/Types.h"

#ifndef MAKEFOURCC
#define MAKEFOURCC(a, b, c, d)                                                                      \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))
#endif

#include "platform/d3d9/D3D9Types.h"

static_assert(D3DFMT_DXT1 == MAKEFOURCC('D', 'X', 'T', '1') && D3DFMT_DXT5 == MAKEFOURCC('D', 'X', 'T', '5'));

#ifndef QEN_D3DX_IMAGE_DEFINED
#define QEN_D3DX_IMAGE_DEFINED
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// Size, level count and format arguments: take the value from the file
// (D3DX_DEFAULT rounds sizes up to powers of two, the others do not).
constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_MIRROR_U = 0x00010000;
constexpr DWORD D3DX_FILTER_MIRROR_V = 0x00020000;
constexpr DWORD D3DX_FILTER_MIRROR_W = 0x00040000;
constexpr DWORD D3DX_FILTER_MIRROR = 0x00070000;
constexpr DWORD D3DX_FILTER_DITHER = 0x00080000;
constexpr DWORD D3DX_FILTER_DITHER_DIFFUSION = 0x00100000;
constexpr DWORD D3DX_FILTER_SRGB_IN = 0x00200000;
constexpr DWORD D3DX_FILTER_SRGB_OUT = 0x00400000;
constexpr DWORD D3DX_FILTER_SRGB = 0x00600000;

enum D3DXIMAGE_FILEFORMAT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
    D3DXIFF_FORCE_DWORD = 0x7FFFFFFF
};

// What a file holds, before any scaling or conversion.
struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};
#endif

#ifndef QEN_D3DXVECTOR_DEFINED
#define QEN_D3DXVECTOR_DEFINED
struct D3DXVECTOR2 {
    FLOAT x, y;
};
struct D3DXVECTOR4 {
    FLOAT x, y, z, w;
};
#endif

#ifndef QEN_LPD3DXFILL2D_DEFINED
#define QEN_LPD3DXFILL2D_DEFINED
// Called once per texel with the texel's centre in texture coordinates and
// the size of one texel; writes red, green, blue and alpha into x, y, z, w.
using LPD3DXFILL2D = void (*)(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize,
                              LPVOID data);
#endif
