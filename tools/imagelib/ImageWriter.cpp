/*
 * Encodes ARGB pictures into DDS, PNG, BMP, TGA and JPEG files held in byte vectors. The DDS and
 * BMP headers are built here field by field, while PNG, TGA and JPEG go through stb_image_write,
 * which hands its output to Append. EncodeDds makes the chain of smaller levels and leaves the
 * file layout to EncodeDdsLevels, which can also be called with finished levels. An empty vector
 * means failure throughout, and WriteImageFile refuses one, so an encoder's result can be passed
 * to it directly.
 */
#include "tools/imagelib/ImageWriter.h"

#include "common/ByteOrder.h"
#include "platform/d3d9/image/PixelFormat.h"
#include "platform/d3d9/image/Resample.h"
#include "platform/gdi/Gdi.h"
#include "platform/win32/File.h"

#include <algorithm>
#include <cstdint>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace qimg {

namespace {

// Plain TGA, set once before anything runs so that no thread writes it later.
[[maybe_unused]] const bool s_tgaWithoutRle = (stbi_write_tga_with_rle = 0, true);

// The upper limit also keeps the arithmetic below in range: 16384 x 16384 x 4 bytes is 2^30, which
// fits the int sizes given to stb and the 32-bit sizes in the BMP header.
bool ValidSize(UINT w, UINT h) { return w > 0 && h > 0 && w <= 16384 && h <= 16384; }

// Reorders packed texels into the byte order stb expects. comp is 3 or 4: 0x80FF4020 becomes FF 40
// 20, followed by 80 when comp is 4.
std::vector<BYTE> ToRgba(UINT w, UINT h, const D3DCOLOR* argb, int comp) {
    std::vector<BYTE> out;
    out.reserve(std::size_t(w) * h * comp);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        out.push_back(qplat::ChannelR(argb[i]));
        out.push_back(qplat::ChannelG(argb[i]));
        out.push_back(qplat::ChannelB(argb[i]));
        if (comp == 4) {
            out.push_back(qplat::ChannelA(argb[i]));
        }
    }
    return out;
}

// Callback for stb, with the output vector as context. It appends, since stb may deliver one file
// in several pieces.
void Append(void* context, void* data, int size) {
    auto* v = static_cast<std::vector<BYTE>*>(context);
    const BYTE* p = static_cast<const BYTE*>(data);
    v->insert(v->end(), p, p + size);
}

// The DDS header's flags, with their DirectDraw names.
constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDSD_MIPMAPCOUNT = 0x20000;
constexpr DWORD DDSD_LINEARSIZE = 0x80000;
constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
constexpr DWORD DDPF_ALPHA = 0x2;
constexpr DWORD DDPF_FOURCC = 0x4;
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_LUMINANCE = 0x20000;
constexpr DWORD DDSCAPS_COMPLEX = 0x8;
constexpr DWORD DDSCAPS_TEXTURE = 0x1000;
constexpr DWORD DDSCAPS_MIPMAP = 0x400000;

// The part of the DDS header that describes a texel: bits is its size, and r, g, b and a are masks
// on the texel read as a little-endian number.
struct DdsPixelFormat {
    DWORD flags, fourcc, bits, r, g, b, a;
};

// Returns false, leaving pf alone, for a format with no entry here. In R5G6B5, for example, 0xF800
// selects the top five bits as red. Luminance formats put their grey mask in the red field.
bool DdsPixelFormatFor(D3DFORMAT f, DdsPixelFormat& pf) {
    switch (f) {
    case D3DFMT_A8R8G8B8: pf = {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}; return true;
    case D3DFMT_X8R8G8B8: pf = {DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}; return true;
    case D3DFMT_A8B8G8R8: pf = {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}; return true;
    case D3DFMT_X8B8G8R8: pf = {DDPF_RGB, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0}; return true;
    case D3DFMT_R8G8B8: pf = {DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}; return true;
    case D3DFMT_R5G6B5: pf = {DDPF_RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0}; return true;
    case D3DFMT_X1R5G5B5: pf = {DDPF_RGB, 0, 16, 0x7C00, 0x3E0, 0x1F, 0}; return true;
    case D3DFMT_A1R5G5B5: pf = {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}; return true;
    case D3DFMT_A4R4G4B4: pf = {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}; return true;
    case D3DFMT_X4R4G4B4: pf = {DDPF_RGB, 0, 16, 0xF00, 0xF0, 0xF, 0}; return true;
    case D3DFMT_L8: pf = {DDPF_LUMINANCE, 0, 8, 0xFF, 0, 0, 0}; return true;
    case D3DFMT_A8L8: pf = {DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 0, 16, 0xFF, 0, 0, 0xFF00}; return true;
    case D3DFMT_A8: pf = {DDPF_ALPHA, 0, 8, 0, 0, 0, 0xFF}; return true;
    case D3DFMT_DXT1:
    case D3DFMT_DXT3:
    // The D3DFMT_DXT values are themselves the four-character codes, so the cast gives the header
    // field directly. Block formats have no bits per texel or masks.
    case D3DFMT_DXT5: pf = {DDPF_FOURCC, static_cast<DWORD>(f), 0, 0, 0, 0, 0}; return true;
    default: return false;
    }
}

} // namespace

std::vector<BYTE> EncodeDdsLevels(D3DFORMAT format, UINT width, UINT height,
                                  const std::vector<std::vector<BYTE>>& levels) {
    DdsPixelFormat pf{};
    if (!ValidSize(width, height) || levels.empty() || !DdsPixelFormatFor(format, pf)) {
        return {};
    }
    UINT pitch0 = 0, rows = 0;
    std::size_t bytes0 = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        UINT pitch = 0;
        std::size_t bytes = 0;
        // Each level halves the one before but never drops below 1: a 64 x 16 picture has a level
        // 5 of 2 x 1, since 16 >> 5 is 0.
        const UINT w = std::max<UINT>(1, width >> i), h = std::max<UINT>(1, height >> i);
        // A DDS file stores no size per level; readers work out where each one starts. A level of
        // any other length would shift all those after it, so it fails the whole file.
        if (!qplat::LevelLayout(format, w, h, pitch, rows, bytes) || levels[i].size() != bytes) {
            return {};
        }
        // The header describes the top level alone.
        if (i == 0) {
            pitch0 = pitch;
            bytes0 = bytes;
        }
    }
    const bool compressed = qplat::IsBlockCompressed(format);
    const bool mipped = levels.size() > 1;
    std::vector<BYTE> out = {'D', 'D', 'S', ' '};
    // The header's size without the four magic bytes: 31 fields of 4 bytes. The number and order
    // of the appends below must keep to that, so that the texels start at byte 128.
    AppendLe32(out, 124);
    AppendLe32(out, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | (compressed ? DDSD_LINEARSIZE : DDSD_PITCH) |
                   (mipped ? DDSD_MIPMAPCOUNT : 0));
    AppendLe32(out, height);
    AppendLe32(out, width);
    // Goes with the flag chosen above: the bytes of the whole top level for block formats (2048
    // for 64 x 64 DXT1), the bytes of one row for the others.
    AppendLe32(out, compressed ? static_cast<DWORD>(bytes0) : pitch0);
    AppendLe32(out, 0); // depth
    AppendLe32(out, mipped ? static_cast<DWORD>(levels.size()) : 0);
    for (int i = 0; i < 11; ++i) {
        AppendLe32(out, 0);
    }
    // Size of the pixel format block, which is this field and the seven after it.
    AppendLe32(out, 32);
    AppendLe32(out, pf.flags);
    AppendLe32(out, pf.fourcc);
    AppendLe32(out, pf.bits);
    AppendLe32(out, pf.r);
    AppendLe32(out, pf.g);
    AppendLe32(out, pf.b);
    AppendLe32(out, pf.a);
    AppendLe32(out, DDSCAPS_TEXTURE | (mipped ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0));
    for (int i = 0; i < 4; ++i) {
        AppendLe32(out, 0); // caps2, caps3, caps4, reserved
    }
    // Levels follow each other from largest to smallest with no padding between them.
    for (const auto& l : levels) {
        out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

std::vector<BYTE> EncodeDds(D3DFORMAT format, UINT width, UINT height, const D3DCOLOR* argb, UINT mipLevels) {
    if (!argb || !ValidSize(width, height)) {
        return {};
    }
    // Counts the levels down to 1 x 1 by the longer side: 256 x 64 takes eight halvings, so full
    // is 9. A larger request is cut to this.
    UINT full = 1;
    for (UINT m = std::max(width, height); m > 1; m >>= 1) {
        ++full;
    }
    const UINT count = mipLevels == 0 ? full : std::min(mipLevels, full);
    std::vector<std::vector<BYTE>> levels;
    // A working copy, replaced by each smaller picture, so the caller's texels are left alone.
    std::vector<D3DCOLOR> cur(argb, argb + std::size_t(width) * height);
    UINT w = width, h = height;
    for (UINT i = 0; i < count; ++i) {
        // Encodes from the ARGB picture, and the next level is also resampled from ARGB, so the
        // loss of a compressed or low-bit format does not build up from level to level.
        qplat::ImageLevel level;
        if (!qplat::EncodeLevel(format, w, h, cur.data(), level)) {
            return {};
        }
        levels.push_back(std::move(level.bits));
        if (i + 1 < count) {
            const UINT nw = std::max<UINT>(1, w / 2), nh = std::max<UINT>(1, h / 2);
            std::vector<D3DCOLOR> next;
            if (!qplat::ResampleArgb(cur.data(), w, h, nw, nh, D3DX_FILTER_BOX, next)) {
                return {};
            }
            cur = std::move(next);
            w = nw;
            h = nh;
        }
    }
    return EncodeDdsLevels(format, width, height, levels);
}

std::vector<BYTE> EncodePng(UINT width, UINT height, const D3DCOLOR* argb, bool withAlpha) {
    if (!argb || !ValidSize(width, height)) {
        return {};
    }
    const int comp = withAlpha ? 4 : 3;
    const std::vector<BYTE> rgba = ToRgba(width, height, argb, comp);
    std::vector<BYTE> out;
    // The last argument is the distance between rows in bytes; the rows are packed without
    // padding.
    if (!stbi_write_png_to_func(Append, &out, int(width), int(height), comp, rgba.data(), int(width) * comp)) {
        return {};
    }
    return out;
}

std::vector<BYTE> EncodePngGrey(UINT width, UINT height, const D3DCOLOR* argb, bool withAlpha) {
    if (!argb || !ValidSize(width, height)) {
        return {};
    }
    const int comp = withAlpha ? 2 : 1;
    std::vector<BYTE> grey;
    grey.reserve(std::size_t(width) * height * comp);
    // Green and blue are dropped, not averaged, so the caller should pass a picture that is
    // already grey. 0x80404040 gives 40, and then 80 with alpha.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        grey.push_back(qplat::ChannelR(argb[i]));
        if (withAlpha) {
            grey.push_back(qplat::ChannelA(argb[i]));
        }
    }
    std::vector<BYTE> out;
    if (!stbi_write_png_to_func(Append, &out, int(width), int(height), comp, grey.data(), int(width) * comp)) {
        return {};
    }
    return out;
}

std::vector<BYTE> EncodeTga(UINT width, UINT height, const D3DCOLOR* argb, bool withAlpha) {
    // TGA stores width and height in 16 bits. ValidSize is stricter today; this test matters if
    // its limit is raised.
    if (!argb || !ValidSize(width, height) || width > 0xFFFF || height > 0xFFFF) {
        return {};
    }
    const int comp = withAlpha ? 4 : 3;
    const std::vector<BYTE> rgba = ToRgba(width, height, argb, comp);
    std::vector<BYTE> out;
    if (!stbi_write_tga_to_func(Append, &out, int(width), int(height), comp, rgba.data())) {
        return {};
    }
    return out;
}

std::vector<BYTE> EncodeJpeg(UINT width, UINT height, const D3DCOLOR* argb, int quality) {
    if (!argb || !ValidSize(width, height) || width > 0xFFFF || height > 0xFFFF) {
        return {};
    }
    const std::vector<BYTE> rgb = ToRgba(width, height, argb, 3);
    std::vector<BYTE> out;
    // JPEG has no alpha, so three channels are passed. stb reads quality 0 as its own default, so
    // clamping makes 0 mean the lowest quality instead.
    if (!stbi_write_jpg_to_func(Append, &out, int(width), int(height), 3, rgb.data(), std::clamp(quality, 1, 100))) {
        return {};
    }
    return out;
}

std::vector<BYTE> EncodeBmp(UINT width, UINT height, const D3DCOLOR* argb, BmpKind kind) {
    if (!argb || !ValidSize(width, height)) {
        return {};
    }
    const unsigned bpp = kind == BmpKind::Rgb24 ? 24 : 32;
    // BMP rows are padded to a multiple of 4 bytes: 5 texels of 24 bits take 15 bytes and are
    // stored as 16. Rows of 32-bit texels need no padding.
    const DWORD rowBytes = ((width * bpp / 8) + 3) & ~3u;
    // Alpha needs the 108-byte version 4 header, which has room for an alpha mask; the other kinds
    // use the plain 40-byte one. With the 14-byte file header, texels start at byte 122 or 54.
    const DWORD infoSize = kind == BmpKind::Argb32 ? 108 : 40;
    const DWORD offset = 14 + infoSize;
    const DWORD imageBytes = rowBytes * height;
    std::vector<BYTE> out;
    out.reserve(offset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    AppendLe32(out, offset + imageBytes);
    AppendLe32(out, 0);
    AppendLe32(out, offset);
    AppendLe32(out, infoSize);
    AppendLe32(out, width);
    AppendLe32(out, height); // positive: rows bottom to top
    AppendLe16(out, 1);
    AppendLe16(out, bpp);
    AppendLe32(out, kind == BmpKind::Argb32 ? BI_BITFIELDS : BI_RGB);
    AppendLe32(out, imageBytes);
    AppendLe32(out, 2835); // 72 dpi
    AppendLe32(out, 2835);
    AppendLe32(out, 0);
    AppendLe32(out, 0);
    // The rest of the version 4 header: four masks in the order red, green, blue, alpha, then the
    // colour space and 12 zero fields. That adds 16 + 4 + 48 bytes to the first 40, which makes
    // the 108 declared above.
    if (kind == BmpKind::Argb32) {
        AppendLe32(out, 0x00FF0000);
        AppendLe32(out, 0x0000FF00);
        AppendLe32(out, 0x000000FF);
        AppendLe32(out, 0xFF000000);
        AppendLe32(out, LCS_sRGB);
        for (int i = 0; i < 12; ++i) {
            AppendLe32(out, 0);
        }
    }
    for (UINT r = 0; r < height; ++r) {
        // The picture comes in top row first and the file wants the bottom row first: with height
        // 3, r = 0 reads row 2.
        const D3DCOLOR* row = argb + std::size_t(height - 1 - r) * width;
        std::size_t written = 0;
        for (UINT x = 0; x < width; ++x) {
            out.push_back(qplat::ChannelB(row[x]));
            out.push_back(qplat::ChannelG(row[x]));
            out.push_back(qplat::ChannelR(row[x]));
            written += 3;
            if (bpp == 32) {
                out.push_back(kind == BmpKind::Argb32 ? qplat::ChannelA(row[x]) : 0);
                ++written;
            }
        }
        // written counts the bytes of this row alone, so the loop adds just the padding included
        // in rowBytes; the sizes in the header depend on it.
        for (; written < rowBytes; ++written) {
            out.push_back(0);
        }
    }
    return out;
}

bool WriteImageFile(const char* enginePath, const std::vector<BYTE>& bytes) {
    // Refusing empty bytes keeps a failed encode from replacing an existing file with an empty
    // one.
    if (!enginePath || bytes.empty()) {
        return false;
    }
    return qplat::WriteFileAtomically(enginePath, bytes.data(), bytes.size());
}

} // namespace qimg
