// Textures from image files and memory, and filling a texture by callback.
//
// The decoding, colour key, sizing and format choice are ImageDecode's; these
// functions make the device texture and copy the levels in. Nothing here
// touches GL, so they may run on any thread: the device uploads the texels
// the first time the texture is drawn (docs/platform-d3d9.md).
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/ImageTypes.h"
#include "platform/win32/File.h"

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// width, height: D3DX_DEFAULT (or 0) rounds the file's size up to powers of
// two, D3DX_DEFAULT_NONPOW2 keeps it; mipLevels D3DX_DEFAULT (or 0) makes a
// full chain; format D3DFMT_UNKNOWN takes the file's (with a colour key, one
// that holds alpha). colorKey: texels of exactly that ARGB become 0 (0: none).
// srcInfo receives the file's own size and format. Block-compressed files
// become A8R8G8B8 textures. The palette is not used.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);

namespace qplat {

// D3DXCreateTextureFromFileInMemoryEx for srcData read from `where`: a
// texture that keeps its file until it is drawn (a managed one from a DDS
// file) keeps where to read it again instead of the bytes, and reads it back
// when it is first drawn or locked. A re-read that fails, or finds other
// bytes, makes the draw fail with D3DXERR_INVALIDDATA and draw nothing.
HRESULT CreateTextureFromFileRange(IDirect3DDevice9* device, LPCVOID srcData, UINT srcDataSize,
                                   const FileRange& where, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                   D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, IDirect3DTexture9** texture);

} // namespace qplat

// Calls `function` for every texel of every level (render targets included)
// with the texel's centre and size in texture coordinates.
HRESULT D3DXFillTexture(IDirect3DTexture9* texture, LPD3DXFILL2D function, LPVOID data);
