// Direct3D 9 and D3DX declarations that image loading needs: formats,
// resource types, image information, filters and the fill callback.
//
// Formats, resource types, D3DCOLOR and the result codes belong to the
// device layer's D3D9Types.h; where that header is present it is used, and
// the definitions below (same names, values and underlying types) stand in
// only where it is not. The D3DX part is this layer's own.
#pragma once

#include "platform/win32/Types.h"

#ifndef MAKEFOURCC
#define MAKEFOURCC(a, b, c, d)                                                                      \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))
#endif

#if __has_include("platform/d3d9/D3D9Types.h")
#include "platform/d3d9/D3D9Types.h"
#else
#ifndef QEN_D3DCOLOR_DEFINED
#define QEN_D3DCOLOR_DEFINED
// 32-bit ARGB: alpha in the top byte, blue in the bottom one.
using D3DCOLOR = DWORD;
#endif

#ifndef QEN_D3DFORMAT_DEFINED
#define QEN_D3DFORMAT_DEFINED
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8 = 28,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_A8P8 = 40,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = MAKEFOURCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MAKEFOURCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5'),
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    D3DFMT_L16 = 81,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_FORCE_DWORD = 0x7FFFFFFF
};
#endif

#ifndef QEN_D3DRESOURCETYPE_DEFINED
#define QEN_D3DRESOURCETYPE_DEFINED
enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
    D3DRTYPE_FORCE_DWORD = 0x7FFFFFFF
};
#endif

#ifndef QEN_D3D_RESULTS_DEFINED
#define QEN_D3D_RESULTS_DEFINED
constexpr HRESULT D3D_OK = S_OK;
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
#endif
#endif // D3D9Types.h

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
