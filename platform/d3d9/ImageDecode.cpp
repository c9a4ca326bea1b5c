/*
 * Turns an image file held in memory into the encoded mip levels of a texture, and fills a texture
 * level from a callback. A load identifies the file, decodes it to 32-bit ARGB, keys out one
 * colour, chooses format, size and level count, then scales and encodes level by level. Planning
 * takes the same filter check and the same layout choice but skips the texels, so a plan and a
 * later load agree as long as both get the same bytes and arguments. The functions share no
 * mutable state; each load or plan builds its result in locals and hands it over only on success.
 */
#include "platform/d3d9/ImageDecode.h"

#include "platform/d3d9/image/Decoders.h"
#include "platform/d3d9/image/Limits.h"
#include "platform/d3d9/image/Resample.h"
#include "platform/win32/File.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qplat {

namespace {

// Gives the smallest power of two not below v, so 300 gives 512, 256 stays 256 and 0 gives 1. The
// second loop condition stops at the top bit: one more shift would wrap p to 0, and the loop would
// not end.
UINT NextPow2(UINT v) {
    UINT p = 1;
    while (p < v && p < 0x80000000u) {
        p <<= 1;
    }
    return p;
}

// The product is taken in 64 bits, since two UINT sizes multiplied in 32 bits could wrap to a
// small number and pass.
bool WithinLimits(const D3DXIMAGE_INFO& info) {
    return info.Width <= kMaxImageDimension && info.Height <= kMaxImageDimension &&
           std::uint64_t(info.Width) * info.Height <= kMaxImagePixels;
}

// The texture format D3DX picks for a file when asked for D3DFMT_UNKNOWN:
// the file's own, or the nearest one a device takes; with a colour key,
// one that can hold the transparency.
D3DFORMAT TextureFormatFor(D3DFORMAT file, bool keyed) {
    D3DFORMAT f = file;
    switch (f) {
    case D3DFMT_R8G8B8: f = D3DFMT_X8R8G8B8; break;
    case D3DFMT_P8:
    case D3DFMT_A8P8:
    case D3DFMT_A16B16G16R16: f = D3DFMT_A8R8G8B8; break;
    case D3DFMT_L16: f = D3DFMT_L8; break;
    default: break;
    }
    // This works on the result of the first switch, so a keyed R8G8B8 file goes to X8R8G8B8 above
    // and to A8R8G8B8 here. Formats not listed, the DXT ones among them, stay as they are.
    if (keyed) {
        switch (f) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5: f = D3DFMT_A8R8G8B8; break;
        case D3DFMT_X8B8G8R8: f = D3DFMT_A8B8G8R8; break;
        case D3DFMT_X1R5G5B5: f = D3DFMT_A1R5G5B5; break;
        case D3DFMT_X4R4G4B4: f = D3DFMT_A4R4G4B4; break;
        case D3DFMT_L8: f = D3DFMT_A8L8; break;
        default: break;
        }
    }
    return f;
}

// For a file 300 wide, 0 or D3DX_DEFAULT gives 512, while D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE
// give 300. Any other request is taken literally, and the caller caps it.
UINT PickSize(UINT requested, UINT fileSize) {
    if (requested == 0 || requested == D3DX_DEFAULT) {
        return NextPow2(fileSize);
    }
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) {
        return fileSize;
    }
    return requested;
}

// The low byte names the filter kind and the flags sit above it: triangle with mirroring is
// 0x00070004, whose kind is 4. Only the kind is checked; the flags pass through.
bool ValidFilter(DWORD filter) {
    const DWORD kind = filter & 0xFF;
    return kind >= D3DX_FILTER_NONE && kind <= D3DX_FILTER_BOX;
}

inline BYTE FloatToByte(float v) {
    if (!(v > 0.0f)) {
        return 0; // also NaN
    }
    if (v >= 1.0f) {
        return 255;
    }
    // Adding 0.5 before the cut rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. The early
    // returns keep the cast within a byte's range.
    return static_cast<BYTE>(v * 255.0f + 0.5f); // NOLINT(bugprone-incorrect-roundings): v is in [0, 1)
}

} // namespace

HRESULT GetImageInfoFromMemory(const void* data, std::size_t size, D3DXIMAGE_INFO* info) {
    if (!data || size == 0 || !info) {
        return D3DERR_INVALIDCALL;
    }
    const BYTE* p = static_cast<const BYTE*>(data);
    D3DXIMAGE_INFO found{};
    using Reader = HRESULT (*)(const BYTE*, std::size_t, D3DXIMAGE_INFO&);
    // TGA has no signature, so it is tried last.
    static const Reader kReaders[] = {image::ReadDdsInfo, image::ReadPngInfo, image::ReadBmpInfo,
                                      image::ReadJpegInfo, image::ReadTgaInfo};
    // The first reader that accepts the bytes decides the file type, so the order of the table
    // matters. The caller's info is written only on a match.
    for (Reader r : kReaders) {
        if (SUCCEEDED(r(p, size, found))) {
            *info = found;
            return D3D_OK;
        }
    }
    return D3DXERR_INVALIDDATA;
}

// Works on a local image, so out keeps its old contents when any step fails. With keepBlocks, the
// DDS decoder is also asked for the stored blocks.
HRESULT DecodeImageFromMemory(const void* data, std::size_t size, DecodedImage& out, bool keepBlocks) {
    DecodedImage img;
    HRESULT hr = GetImageInfoFromMemory(data, size, &img.info);
    if (FAILED(hr)) {
        return hr;
    }
    // The size comes from the file's header, so it is checked before a decoder makes room for the
    // texels.
    if (!WithinLimits(img.info)) {
        return E_OUTOFMEMORY;
    }
    const BYTE* p = static_cast<const BYTE*>(data);
    if (img.info.ImageFileFormat == D3DXIFF_DDS) {
        hr = image::DecodeDds(p, size, img.info, img, keepBlocks);
    } else {
        std::vector<D3DCOLOR> argb;
        const UINT w = img.info.Width;
        const UINT h = img.info.Height;
        // BMP variants with a decoder of their own are asked for one by one; other BMPs, and PNG
        // and TGA files, fall through to DecodeWithStb. P8 is left out of the opaque pass below,
        // so palette images keep the alpha their decoder gave them.
        if (img.info.ImageFileFormat == D3DXIFF_JPG) {
            hr = image::DecodeJpeg(p, size, w, h, argb);
        } else if (img.info.ImageFileFormat == D3DXIFF_BMP && image::IsCoreHeaderBmp(p, size)) {
            hr = image::DecodeCoreHeaderBmp(p, size, w, h, argb);
        } else if (img.info.ImageFileFormat == D3DXIFF_BMP && image::IsRunLengthBmp(p, size)) {
            hr = image::DecodeRunLengthBmp(p, size, w, h, argb);
        } else if (img.info.ImageFileFormat == D3DXIFF_BMP && image::IsBitfieldBmp(p, size)) {
            hr = image::DecodeBitfieldBmp(p, size, w, h, argb);
        } else {
            hr = image::DecodeWithStb(p, size, w, h, argb);
        }
        if (SUCCEEDED(hr)) {
            // Files without alpha (24-bit, or a 32-bit BMP's unused byte) read as opaque.
            if (!FormatHasAlpha(img.info.Format) && img.info.Format != D3DFMT_P8) {
                for (D3DCOLOR& c : argb) {
                    c |= 0xFF000000u;
                }
            }
            img.levels.push_back(std::move(argb));
        }
    }
    if (FAILED(hr)) {
        return hr;
    }
    out = std::move(img);
    return D3D_OK;
}

TextureLoadDesc EngineTextureLoadDesc() {
    TextureLoadDesc d;
    d.width = D3DX_DEFAULT;
    d.height = D3DX_DEFAULT;
    d.mipLevels = D3DX_DEFAULT;
    d.format = D3DFMT_UNKNOWN;
    d.filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR;
    d.mipFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR;
    d.colorKey = 0xFF00FF00u;
    return d;
}

namespace {

// The texture a load makes: format, size and level count, from the file's
// description and the call's arguments.
struct TextureLayout {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    UINT mips = 0;
};

HRESULT PickLayout(const D3DXIMAGE_INFO& info, const TextureLoadDesc& desc, TextureLayout& out) {
    D3DFORMAT format = desc.format;
    // Only D3DFMT_UNKNOWN takes the colour key into account. D3DFMT_FROM_FILE keeps the file's
    // kind of format even when a key is set, so an X8R8G8B8 file stays without alpha.
    if (format == D3DFMT_UNKNOWN) {
        format = TextureFormatFor(info.Format, desc.colorKey != 0);
    } else if (format == D3DFMT_FROM_FILE) {
        format = TextureFormatFor(info.Format, false);
    }
    // This comes before the device is asked, so formatSupported sees the expanded format when
    // blocks are not wanted.
    if (IsBlockCompressed(format) && !desc.blockCompressed) {
        format = D3DFMT_A8R8G8B8;
    }
    // An empty formatSupported skips the whole step. A format without alpha tries X8R8G8B8 first,
    // then A8R8G8B8; the last choice is asked about again because the device may refuse that too.
    if (desc.formatSupported && !desc.formatSupported(format)) {
        const D3DFORMAT plain = FormatHasAlpha(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        format = desc.formatSupported(plain) ? plain : D3DFMT_A8R8G8B8;
        if (!desc.formatSupported(format)) {
            return D3DERR_NOTAVAILABLE;
        }
    }
    if (!IsSupportedFormat(format)) {
        return D3DERR_NOTAVAILABLE;
    }

    const UINT maxSize = std::clamp<UINT>(desc.maxTextureSize, 1, kMaxImageDimension);
    UINT w = std::min(PickSize(desc.width, info.Width), maxSize);
    UINT h = std::min(PickSize(desc.height, info.Height), maxSize);
    // A width of 5 becomes 8, while 8 stays 8. A size changed here no longer matches the file's,
    // so the load resamples instead of reusing the stored blocks.
    if (IsBlockCompressed(format)) {
        // The top level of a block-compressed texture is whole blocks.
        w = std::min((w + 3) & ~3u, maxSize);
        h = std::min((h + 3) & ~3u, maxSize);
    }
    // The file passed the limit already, but explicit sizes or rounding up can enlarge it: 1025 by
    // 1025 becomes 2048 by 2048, almost four times the texels.
    if (std::uint64_t(w) * h > kMaxImagePixels) {
        return E_OUTOFMEMORY;
    }
    // No request gets more levels than the full chain of the final size, which may differ from the
    // file's size.
    const UINT full = FullMipChain(w, h);
    UINT mips = desc.mipLevels;
    if (mips == 0 || mips == D3DX_DEFAULT) {
        mips = full;
    } else if (mips == D3DX_FROM_FILE) {
        mips = std::min(info.MipLevels, full);
    } else {
        mips = std::min(mips, full);
    }
    out = TextureLayout{format, w, h, mips};
    return D3D_OK;
}

// Both 0 and D3DX_DEFAULT mean the default: triangle with dithering for the top level, box for the
// mips. The outputs are set even when the result is an error.
HRESULT Filters(const TextureLoadDesc& desc, DWORD& filter, DWORD& mipFilter) {
    filter = desc.filter == D3DX_DEFAULT || desc.filter == 0 ? (D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER)
                                                             : desc.filter;
    mipFilter = desc.mipFilter == D3DX_DEFAULT || desc.mipFilter == 0 ? D3DX_FILTER_BOX : desc.mipFilter;
    return ValidFilter(filter) && ValidFilter(mipFilter) ? D3D_OK : D3DERR_INVALIDCALL;
}

} // namespace

HRESULT LoadTextureImageFromMemory(const void* data, std::size_t size, const TextureLoadDesc& desc, TextureImage& out,
                                   D3DXIMAGE_INFO* srcInfo) {
    DWORD filter = 0, mipFilter = 0;
    HRESULT hr = Filters(desc, filter, mipFilter);
    if (FAILED(hr)) {
        return hr;
    }

    DecodedImage img;
    hr = DecodeImageFromMemory(data, size, img, desc.blockCompressed);
    if (FAILED(hr)) {
        return hr;
    }
    const D3DXIMAGE_INFO& info = img.info;

    // Colour key: texels of exactly that ARGB value become transparent black.
    std::vector<bool> keyedLevel(img.levels.size(), false);
    // A key of 0 turns keying off. It runs before any scaling, as filtering would blend the key
    // colour into its neighbours and the exact match would miss them. Changed levels are marked
    // because their stored blocks still hold the old colour.
    if (desc.colorKey != 0) {
        for (std::size_t i = 0; i < img.levels.size(); ++i) {
            for (D3DCOLOR& c : img.levels[i]) {
                if (c == desc.colorKey) {
                    c = 0;
                    keyedLevel[i] = true;
                }
            }
        }
    }

    TextureLayout layout;
    hr = PickLayout(info, desc, layout);
    if (FAILED(hr)) {
        return hr;
    }
    const D3DFORMAT format = layout.format;
    const UINT w = layout.width, h = layout.height;

    // The file's own levels serve as long as the top level keeps its size.
    const bool sameSize = w == info.Width && h == info.Height;
    TextureImage result;
    result.format = format;
    result.width = w;
    result.height = h;
    std::vector<D3DCOLOR> prev;
    UINT pw = 0, ph = 0;
    for (UINT i = 0; i < layout.mips; ++i) {
        // Each side stops at 1 by itself: for 8 by 2, level 2 is 2 by 1.
        const UINT lw = std::max<UINT>(1, w >> i), lh = std::max<UINT>(1, h >> i);
        std::vector<D3DCOLOR> cur;
        bool fromFile = false;
        // A 256 by 256 file with three levels, loaded at its own size with nine, supplies levels 0
        // to 2; level 3 is filtered from level 2 and so on down. When the size changes, only the
        // file's top level is used, scaled with filter, and the rest follow from it with
        // mipFilter.
        if (sameSize && i < img.levels.size()) {
            cur = std::move(img.levels[i]);
            fromFile = true;
        } else if (i == 0) {
            if (!ResampleArgb(img.levels[0].data(), info.Width, info.Height, lw, lh, filter, cur)) {
                return E_OUTOFMEMORY;
            }
        } else if (!ResampleArgb(prev.data(), pw, ph, lw, lh, mipFilter, cur)) {
            return E_OUTOFMEMORY;
        }
        ImageLevel level;
        // The blocks can be moved over only if they belong to this level, are already in the
        // target format and had no texel keyed; otherwise the ARGB texels are encoded anew.
        if (fromFile && format == info.Format && i < img.blocks.size() && !keyedLevel[i]) {
            level = std::move(img.blocks[i]); // the stored blocks, untouched
        } else if (!EncodeLevel(format, lw, lh, cur.data(), level)) {
            return E_OUTOFMEMORY;
        }
        result.levels.push_back(std::move(level));
        // The next level is filtered from these ARGB texels, not from the encoded ones, so
        // encoding losses do not add up down the chain. They are kept for moved blocks too.
        prev = std::move(cur);
        pw = lw;
        ph = lh;
    }
    if (srcInfo) {
        *srcInfo = info;
    }
    out = std::move(result);
    return D3D_OK;
}

HRESULT PlanTextureImageFromMemory(const void* data, std::size_t size, const TextureLoadDesc& desc, TextureImage& out,
                                   D3DXIMAGE_INFO* srcInfo) {
    // The filters are checked first, as the load checks them.
    DWORD filter = 0, mipFilter = 0;
    D3DXIMAGE_INFO info{};
    HRESULT hr = Filters(desc, filter, mipFilter);
    if (SUCCEEDED(hr)) {
        hr = GetImageInfoFromMemory(data, size, &info);
    }
    if (FAILED(hr)) {
        return hr;
    }
    if (!WithinLimits(info)) {
        return E_OUTOFMEMORY;
    }
    // Only a DDS file is known sound from its layout alone: every bit
    // pattern of a block or a texel decodes.
    if (info.ImageFileFormat != D3DXIFF_DDS || info.ResourceType != D3DRTYPE_TEXTURE) {
        return D3DERR_NOTAVAILABLE;
    }
    // Takes the buffer's size and the description, not the bytes, so no texel is read.
    hr = image::CheckDdsLevels(size, info);
    if (FAILED(hr)) {
        return hr;
    }
    TextureLayout layout;
    hr = PickLayout(info, desc, layout);
    if (FAILED(hr)) {
        return hr;
    }
    TextureImage result;
    result.format = layout.format;
    result.width = layout.width;
    result.height = layout.height;
    // Sizes halve as in the load. Only width, height and pitch are set; bits stays empty until a
    // real load.
    for (UINT i = 0; i < layout.mips; ++i) {
        ImageLevel level;
        level.width = std::max<UINT>(1, layout.width >> i);
        level.height = std::max<UINT>(1, layout.height >> i);
        UINT rows = 0;
        std::size_t bytes = 0;
        if (!LevelLayout(layout.format, level.width, level.height, level.pitch, rows, bytes)) {
            return E_OUTOFMEMORY;
        }
        result.levels.push_back(std::move(level));
    }
    if (srcInfo) {
        *srcInfo = info;
    }
    out = std::move(result);
    return D3D_OK;
}

bool ReadImageFile(const char* enginePath, std::string& bytes) {
    // No image we accept is larger than its raw texels plus headers.
    return enginePath && ReadWholeFile(enginePath, bytes, kMaxImageAllocation) && !bytes.empty();
}

HRESULT LoadTextureImageFromFile(const char* enginePath, const TextureLoadDesc& desc, TextureImage& out,
                                 D3DXIMAGE_INFO* srcInfo) {
    // A null path is told apart here as a bad call, since ReadImageFile answers false for it just
    // as for an unreadable file.
    if (!enginePath) {
        return D3DERR_INVALIDCALL;
    }
    std::string bytes;
    if (!ReadImageFile(enginePath, bytes)) {
        return D3DXERR_INVALIDDATA;
    }
    return LoadTextureImageFromMemory(bytes.data(), bytes.size(), desc, out, srcInfo);
}

HRESULT FillImageLevel(const ImageLevelView& level, LPD3DXFILL2D fill, LPVOID data) {
    UINT pitch = 0, rows = 0;
    std::size_t bytes = 0;
    // The order matters: pitch holds the smallest row size only once LevelLayout has run, and the
    // caller's pitch is then compared with it.
    if (!fill || !level.bits || !LevelLayout(level.format, level.width, level.height, pitch, rows, bytes) ||
        level.pitch < pitch) {
        return D3DERR_INVALIDCALL;
    }
    const UINT w = level.width, h = level.height;
    std::vector<D3DCOLOR> argb;
    if (!ResizeImageBuffer(argb, std::size_t(w) * h)) {
        return E_OUTOFMEMORY;
    }
    const D3DXVECTOR2 size{1.0f / float(w), 1.0f / float(h)};
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            // The half texel moves the point to the centre: in a level 4 wide, texel 0 is at 0.125
            // and texel 3 at 0.875.
            const D3DXVECTOR2 uv{(float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h)};
            D3DXVECTOR4 c{0, 0, 0, 0};
            fill(&c, &uv, &size, data);
            argb[std::size_t(y) * w + x] = MakeArgb(FloatToByte(c.w), FloatToByte(c.x), FloatToByte(c.y), FloatToByte(c.z));
        }
    }
    ImageLevel encoded;
    if (!EncodeLevel(level.format, w, h, argb.data(), encoded)) {
        return E_OUTOFMEMORY;
    }
    // Rows are copied singly because the target's pitch may be larger than the encoded one; the
    // bytes between rows are left alone. Nothing is written to the target before encoding has
    // succeeded.
    for (UINT r = 0; r < rows; ++r) {
        std::memcpy(level.bits + std::size_t(r) * level.pitch, encoded.bits.data() + std::size_t(r) * encoded.pitch,
                    encoded.pitch);
    }
    return D3D_OK;
}

int FuzzDecodeImage(const std::uint8_t* data, std::size_t size) {
    D3DXIMAGE_INFO info{};
    // Large pictures run the same code with bigger numbers, only slower;
    // the header readers still see them.
    if (FAILED(GetImageInfoFromMemory(data, size, &info)) || std::uint64_t(info.Width) * info.Height > (1u << 20)) {
        return 0;
    }
    TextureImage tex;
    TextureLoadDesc desc = EngineTextureLoadDesc();
    // A refused file is a normal outcome here; only a load that succeeds has its levels checked.
    if (SUCCEEDED(LoadTextureImageFromMemory(data, size, desc, tex, &info))) {
        // Every level must hold what its layout says.
        for (const ImageLevel& l : tex.levels) {
            UINT pitch = 0, rows = 0;
            std::size_t bytes = 0;
            if (!LevelLayout(tex.format, l.width, l.height, pitch, rows, bytes) || l.bits.size() != bytes) {
                std::abort();
            }
        }
    }
    // The second load keeps DXT data compressed and at the file's size, which reaches the path
    // that moves stored blocks; the first expands DXT to A8R8G8B8.
    desc.blockCompressed = true;
    desc.width = D3DX_DEFAULT_NONPOW2;
    desc.height = D3DX_DEFAULT_NONPOW2;
    (void)LoadTextureImageFromMemory(data, size, desc, tex, &info);
    return 0;
}

} // namespace qplat
