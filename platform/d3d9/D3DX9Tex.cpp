// D3DX textures: decoded images copied into device textures.
#include "platform/d3d9/D3DX9Tex.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/ImageDecode.h"

#include <algorithm>
#include <cstring>

namespace {

qplat::TextureLoadDesc LoadDesc(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey)
{
    qplat::TextureLoadDesc d;
    d.width = width;
    d.height = height;
    d.mipLevels = mipLevels;
    d.format = format;
    d.filter = filter;
    d.mipFilter = mipFilter;
    d.colorKey = colorKey;
    D3DCAPS9 caps{};
    if (SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.MaxTextureWidth != 0)
        d.maxTextureSize = std::min(caps.MaxTextureWidth, caps.MaxTextureHeight != 0 ? caps.MaxTextureHeight
                                                                                    : caps.MaxTextureWidth);
    // The layer keeps block-compressed files as plain texels.
    d.blockCompressed = false;
    d.formatSupported = [](D3DFORMAT f) {
        qplat::d3d9::GlFormat gl;
        return qplat::d3d9::GlFormatOf(f, gl);
    };
    return d;
}

// Makes the texture and copies every level that it has into it.
HRESULT MakeTexture(IDirect3DDevice9* device, const qplat::TextureImage& image, DWORD usage, D3DPOOL pool,
                    IDirect3DTexture9** texture)
{
    IDirect3DTexture9* t = nullptr;
    HRESULT hr = device->CreateTexture(image.width, image.height, static_cast<UINT>(image.levels.size()), usage,
                                       image.format, pool, &t, nullptr);
    if (FAILED(hr))
        return hr;
    const UINT levels = std::min<UINT>(t->GetLevelCount(), static_cast<UINT>(image.levels.size()));
    for (UINT i = 0; i < levels; ++i) {
        const qplat::ImageLevel& src = image.levels[i];
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(t->GetLevelDesc(i, &desc)) || desc.Width != src.width || desc.Height != src.height ||
            FAILED(t->LockRect(i, &locked, nullptr, 0))) {
            t->Release();
            return D3DERR_INVALIDCALL;
        }
        const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(locked.Pitch), src.pitch);
        for (UINT y = 0; y < src.height && static_cast<std::size_t>(y + 1) * src.pitch <= src.bits.size(); ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                        src.bits.data() + static_cast<std::size_t>(y) * src.pitch, row);
        t->UnlockRect(i);
    }
    *texture = t;
    return D3D_OK;
}

// The loaders' common end: the texture from a loaded image, and the file's
// information only when both succeeded.
HRESULT FinishTexture(HRESULT loaded, IDirect3DDevice9* device, const qplat::TextureImage& image,
                      const D3DXIMAGE_INFO& info, DWORD usage, D3DPOOL pool, D3DXIMAGE_INFO* srcInfo,
                      IDirect3DTexture9** texture)
{
    if (FAILED(loaded))
        return loaded;
    const HRESULT made = MakeTexture(device, image, usage, pool, texture);
    if (SUCCEEDED(made) && srcInfo != nullptr)
        *srcInfo = info;
    return made;
}

} // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*, IDirect3DTexture9** texture)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (device == nullptr || srcData == nullptr || srcDataSize == 0)
        return D3DERR_INVALIDCALL;
    qplat::TextureImage image;
    D3DXIMAGE_INFO info{};
    const HRESULT hr = qplat::LoadTextureImageFromMemory(
        srcData, srcDataSize, LoadDesc(device, width, height, mipLevels, format, filter, mipFilter, colorKey), image,
        &info);
    return FinishTexture(hr, device, image, info, usage, pool, srcInfo, texture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                     IDirect3DTexture9** texture)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (device == nullptr || srcFile == nullptr)
        return D3DERR_INVALIDCALL;
    qplat::TextureImage image;
    D3DXIMAGE_INFO info{};
    const HRESULT hr = qplat::LoadTextureImageFromFile(
        srcFile, LoadDesc(device, width, height, mipLevels, format, filter, mipFilter, colorKey), image, &info);
    return FinishTexture(hr, device, image, info, usage, pool, srcInfo, texture);
}

HRESULT D3DXFillTexture(IDirect3DTexture9* texture, LPD3DXFILL2D function, LPVOID data)
{
    if (texture == nullptr || function == nullptr)
        return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < texture->GetLevelCount(); ++i) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->GetLevelDesc(i, &desc)) || FAILED(texture->LockRect(i, &locked, nullptr, 0)))
            return D3DERR_INVALIDCALL;
        qplat::ImageLevelView view;
        view.format = desc.Format;
        view.width = desc.Width;
        view.height = desc.Height;
        view.pitch = static_cast<UINT>(locked.Pitch);
        view.bits = static_cast<BYTE*>(locked.pBits);
        const HRESULT hr = qplat::FillImageLevel(view, function, data);
        texture->UnlockRect(i);
        if (FAILED(hr))
            return hr;
    }
    return D3D_OK;
}
