// Image files in memory to texels: the device-independent half of the
// D3DX texture loaders and of D3DXFillTexture.
//
// Reads DDS (2-D textures: A8R8G8B8, X8R8G8B8, A8B8G8R8, X8B8G8R8, R8G8B8,
// R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, X4R4G4B4, L8, A8L8, A8 and DXT1/3/5),
// PNG, BMP, JPEG and TGA, recognised by their contents. All of it is safe on
// untrusted bytes: sizes are checked against what the buffer holds and
// against the limits in image/Limits.h before anything is allocated.
#pragma once

#include "platform/d3d9/ImageTypes.h"
#include "platform/d3d9/image/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qplat {

// A file's texels as 32-bit ARGB. Level i is max(1, Width >> i) by
// max(1, Height >> i); only DDS files carry more than one level. Formats
// without alpha read as opaque.
struct DecodedImage {
    D3DXIMAGE_INFO info{};
    std::vector<std::vector<D3DCOLOR>> levels;
    // For DXT files when asked for: the stored blocks of every level.
    std::vector<ImageLevel> blocks;
};

// The file's description as D3DX gives it, from its header alone.
HRESULT GetImageInfoFromMemory(const void* data, std::size_t size, D3DXIMAGE_INFO* info);

// Decodes every level the file holds.
HRESULT DecodeImageFromMemory(const void* data, std::size_t size, DecodedImage& out, bool keepBlocks = false);

// The arguments of D3DXCreateTextureFromFileInMemoryEx that shape the
// texels, and what the device can take.
struct TextureLoadDesc {
    UINT width = D3DX_DEFAULT;
    UINT height = D3DX_DEFAULT;
    UINT mipLevels = D3DX_DEFAULT;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD filter = D3DX_DEFAULT;
    DWORD mipFilter = D3DX_DEFAULT;
    D3DCOLOR colorKey = 0;
    UINT maxTextureSize = 8192;
    // DXT formats stay block-compressed; otherwise they become A8R8G8B8.
    bool blockCompressed = false;
    // Whether the device takes a texture format (empty: every format we
    // produce). A format it does not take falls back to A8R8G8B8, or
    // X8R8G8B8 for one without alpha, as D3DX moves to a supported format.
    std::function<bool(D3DFORMAT)> formatSupported;
};

// The texels of the texture to create: every level in format, largest first.
struct TextureImage {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    std::vector<ImageLevel> levels;
};

// What D3DX does between reading the file and filling the texture: picks the
// size, level count and format, keys, scales and converts. srcInfo (may be
// null) receives the file's own description.
HRESULT LoadTextureImageFromMemory(const void* data, std::size_t size, const TextureLoadDesc& desc, TextureImage& out,
                                   D3DXIMAGE_INFO* srcInfo);

// The texture LoadTextureImageFromMemory would make (format, size, every
// level's size and pitch, no texels) without decoding, for DDS files, whose
// layout alone shows they decode; D3DERR_NOTAVAILABLE for any other file.
// The same load then makes the texels when they are needed.
HRESULT PlanTextureImageFromMemory(const void* data, std::size_t size, const TextureLoadDesc& desc, TextureImage& out,
                                   D3DXIMAGE_INFO* srcInfo);

// A whole image file through the file layer (engine path); false when it
// cannot be read, is empty or is larger than any image we accept.
bool ReadImageFile(const char* enginePath, std::string& bytes);

// The same for a file, read whole through the file layer (engine path);
// D3DXERR_INVALIDDATA when it cannot be read.
HRESULT LoadTextureImageFromFile(const char* enginePath, const TextureLoadDesc& desc, TextureImage& out,
                                 D3DXIMAGE_INFO* srcInfo);

// The engine's loader arguments: sizes and levels from the file, rounded to
// powers of two; triangle filter with mirroring; opaque green keyed out.
TextureLoadDesc EngineTextureLoadDesc();

// D3DXFillTexture on one level: calls fill for every texel with its centre
// and size in texture coordinates and stores the colour it writes
// (x, y, z, w = red, green, blue, alpha; saturated, NaN as 0).
HRESULT FillImageLevel(const ImageLevelView& level, LPD3DXFILL2D fill, LPVOID data);

// Fuzzing entry: reads the header, and for pictures of up to 2^20 texels
// runs the engine's load and a block-compressed one at the file's size;
// aborts only when a loaded level does not hold exactly its layout.
int FuzzDecodeImage(const std::uint8_t* data, std::size_t size);

} // namespace qplat
