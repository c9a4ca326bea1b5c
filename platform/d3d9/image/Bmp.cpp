// The BMP files stb_image does not read right: run-length compressed palette
// files (a common image tool writes 8-bit pictures as RLE8 by default), and
// bit-field files, whose masks sit inside the header from 52 bytes on and
// after it for a 40-byte header; and files of the old 12-byte header, whose
// palette entries are three bytes each.
#include "common/ByteOrder.h"
#include "platform/d3d9/image/Decoders.h"
#include "platform/d3d9/image/Limits.h"
#include "platform/d3d9/image/PixelFormat.h"

#include <algorithm>

namespace qplat::image {

bool IsRunLengthBmp(const BYTE* data, std::size_t size) {
    if (size < 14 + 40 || data[0] != 'B' || data[1] != 'M' || LoadLe32(data + 14) < 40) {
        return false;
    }
    const DWORD compression = LoadLe32(data + 30);
    return compression == kBmpRle8 || compression == kBmpRle4;
}

HRESULT DecodeRunLengthBmp(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out) {
    if (!IsRunLengthBmp(data, size)) {
        return D3DXERR_INVALIDDATA;
    }
    const DWORD headerSize = LoadLe32(data + 14);
    const bool four = LoadLe32(data + 30) == kBmpRle4;
    const unsigned bpp = LoadLe16(data + 28);
    if (bpp != (four ? 4u : 8u)) {
        return D3DXERR_INVALIDDATA;
    }
    // The palette follows the header: as many entries as it says it uses, or
    // all of them, four bytes each (blue, green, red, unused).
    const DWORD maxColours = 1u << bpp;
    DWORD colours = LoadLe32(data + 46);
    if (colours == 0 || colours > maxColours) {
        colours = maxColours;
    }
    const std::uint64_t paletteStart = 14ull + headerSize;
    const std::uint64_t bitsStart = LoadLe32(data + 10);
    if (paletteStart + 4ull * colours > size || bitsStart > size || bitsStart < paletteStart) {
        return D3DXERR_INVALIDDATA;
    }
    D3DCOLOR palette[256] = {};
    for (DWORD i = 0; i < colours; ++i) {
        const BYTE* e = data + paletteStart + 4 * i;
        palette[i] = MakeArgb(255, e[2], e[1], e[0]);
    }
    // Indices past the palette read as black, as an empty entry would.
    for (DWORD i = colours; i < 256; ++i) {
        palette[i] = MakeArgb(255, 0, 0, 0);
    }

    std::vector<D3DCOLOR> argb;
    if (!ResizeImageBuffer(argb, std::size_t(width) * height)) {
        return E_OUTOFMEMORY;
    }
    // Pixels the data skips over keep the first palette colour.
    for (D3DCOLOR& c : argb) {
        c = palette[0];
    }

    // Rows are stored bottom up: row 0 of the data is the picture's last.
    const BYTE* p = data + bitsStart;
    const BYTE* const end = data + size;
    UINT x = 0;
    UINT row = 0;
    // Writers code rows to a multiple of four pixels: what lies past the
    // width is dropped. Data past the last row is an error.
    auto put = [&](unsigned index) -> bool {
        if (row >= height) {
            return false;
        }
        if (x >= width) {
            return true;
        }
        argb[std::size_t(height - 1 - row) * width + x] = palette[index];
        ++x;
        return true;
    };
    for (;;) {
        if (end - p < 2) {
            // Some writers leave out the end mark after the last row.
            if (row >= height) {
                break;
            }
            return D3DXERR_INVALIDDATA;
        }
        const unsigned count = p[0];
        const unsigned value = p[1];
        p += 2;
        if (count > 0) {
            // A run: one index repeated, or two alternating ones in RLE4.
            for (unsigned i = 0; i < count; ++i) {
                const unsigned index = four ? ((i & 1) == 0 ? value >> 4 : value & 0x0F) : value;
                if (!put(index)) {
                    return D3DXERR_INVALIDDATA;
                }
            }
            continue;
        }
        if (value == 0) { // end of a row
            x = 0;
            ++row;
            continue;
        }
        if (value == 1) { // end of the picture
            break;
        }
        if (value == 2) { // a move right and up
            if (end - p < 2) {
                return D3DXERR_INVALIDDATA;
            }
            const UINT dx = p[0];
            const UINT dy = p[1];
            p += 2;
            if (std::uint64_t(x) + dx > width || std::uint64_t(row) + dy > height ||
                (row + dy == height && x + dx > 0)) {
                return D3DXERR_INVALIDDATA;
            }
            x += dx;
            row += dy;
            continue;
        }
        // Literal indices, padded to a 16-bit boundary.
        const unsigned n = value;
        const std::size_t bytes = four ? (n + 1) / 2 : n;
        const std::size_t padded = (bytes + 1) & ~std::size_t(1);
        if (std::size_t(end - p) < padded) {
            return D3DXERR_INVALIDDATA;
        }
        for (unsigned i = 0; i < n; ++i) {
            const unsigned index = four ? ((i & 1) == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F) : p[i];
            if (!put(index)) {
                return D3DXERR_INVALIDDATA;
            }
        }
        p += padded;
    }
    out = std::move(argb);
    return D3D_OK;
}

bool IsBitfieldBmp(const BYTE* data, std::size_t size) {
    return size >= 14 + 40 && data[0] == 'B' && data[1] == 'M' && LoadLe32(data + 14) >= 40 &&
           LoadLe32(data + 30) == kBmpBitfields;
}

namespace {

// One channel of a bit-field texel: where its mask sits and how wide it is.
struct Channel {
    DWORD mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;

    explicit Channel(DWORD m) : mask(m) {
        if (m == 0) {
            return;
        }
        while (((m >> shift) & 1u) == 0) {
            ++shift;
        }
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1u) != 0) {
            ++bits;
        }
    }
    // The channel at 8 bits: narrower ones by bit replication, wider ones
    // by their top 8 bits.
    unsigned Value(DWORD texel, unsigned absent) const {
        if (bits == 0) {
            return absent;
        }
        const DWORD v = (texel & mask) >> shift;
        if (bits >= 8) {
            return static_cast<unsigned>(v >> (bits - 8)) & 0xFF;
        }
        unsigned out = 0;
        for (int have = 0; have < 8; have += static_cast<int>(bits)) {
            out = (out << bits) | v;
        }
        return (out >> ((8 + bits - 1) / bits * bits - 8)) & 0xFF;
    }
};

} // namespace

HRESULT DecodeBitfieldBmp(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out) {
    if (!IsBitfieldBmp(data, size) || size < 14 + 40 + 12) {
        return D3DXERR_INVALIDDATA;
    }
    const DWORD headerSize = LoadLe32(data + 14);
    const unsigned bpp = LoadLe16(data + 28);
    const bool topDown = static_cast<std::int32_t>(LoadLe32(data + 22)) < 0;
    if (bpp != 16 && bpp != 32) {
        return D3DXERR_INVALIDDATA;
    }
    const Channel r(LoadLe32(data + 54));
    const Channel g(LoadLe32(data + 58));
    const Channel b(LoadLe32(data + 62));
    const Channel a(headerSize >= 56 && size >= 14 + 56 ? LoadLe32(data + 66) : 0);
    if (r.mask == 0 && g.mask == 0 && b.mask == 0) {
        return D3DXERR_INVALIDDATA;
    }
    const std::uint64_t rowBytes = ((std::uint64_t(width) * bpp + 31) / 32) * 4;
    const std::uint64_t start = LoadLe32(data + 10);
    if (start + rowBytes * height > size) {
        return D3DXERR_INVALIDDATA;
    }
    std::vector<D3DCOLOR> argb;
    if (!ResizeImageBuffer(argb, std::size_t(width) * height)) {
        return E_OUTOFMEMORY;
    }
    bool anyAlpha = false;
    for (UINT row = 0; row < height; ++row) {
        const BYTE* src = data + start + rowBytes * row;
        D3DCOLOR* dst = &argb[std::size_t(topDown ? row : height - 1 - row) * width];
        for (UINT x = 0; x < width; ++x) {
            const DWORD texel = bpp == 16 ? LoadLe16(src + 2 * x) : LoadLe32(src + 4 * x);
            const unsigned alpha = a.Value(texel, 255);
            anyAlpha = anyAlpha || alpha != 0;
            dst[x] = MakeArgb(alpha, r.Value(texel, 0), g.Value(texel, 0), b.Value(texel, 0));
        }
    }
    // Many writers leave the alpha bits 0 in files that mean no alpha.
    if (a.mask != 0 && !anyAlpha) {
        for (D3DCOLOR& c : argb) {
            c |= 0xFF000000u;
        }
    }
    out = std::move(argb);
    return D3D_OK;
}

bool IsCoreHeaderBmp(const BYTE* data, std::size_t size) {
    return size >= 14 + 12 && data[0] == 'B' && data[1] == 'M' && LoadLe32(data + 14) == 12;
}

HRESULT DecodeCoreHeaderBmp(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out) {
    if (!IsCoreHeaderBmp(data, size)) {
        return D3DXERR_INVALIDDATA;
    }
    const unsigned bpp = LoadLe16(data + 24);
    if ((bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) || width == 0 || height == 0) {
        return D3DXERR_INVALIDDATA;
    }
    const std::uint64_t paletteStart = 14 + 12;
    const std::uint64_t bitsStart = LoadLe32(data + 10);
    const std::uint64_t rowBytes = ((std::uint64_t(width) * bpp + 31) / 32) * 4;
    if (bitsStart < paletteStart || bitsStart + rowBytes * height > size) {
        return D3DXERR_INVALIDDATA;
    }
    // The palette fills the space before the pixels, up to the depth's
    // count; indices past what is there read as black.
    D3DCOLOR palette[256];
    for (D3DCOLOR& c : palette) {
        c = MakeArgb(255, 0, 0, 0);
    }
    if (bpp <= 8) {
        const std::uint64_t colours = std::min<std::uint64_t>(1u << bpp, (bitsStart - paletteStart) / 3);
        for (std::uint64_t i = 0; i < colours; ++i) {
            const BYTE* e = data + paletteStart + 3 * i;
            palette[i] = MakeArgb(255, e[2], e[1], e[0]);
        }
    }
    std::vector<D3DCOLOR> argb;
    if (!ResizeImageBuffer(argb, std::size_t(width) * height)) {
        return E_OUTOFMEMORY;
    }
    for (UINT row = 0; row < height; ++row) {
        const BYTE* src = data + bitsStart + rowBytes * row;
        D3DCOLOR* dst = &argb[std::size_t(height - 1 - row) * width];
        for (UINT x = 0; x < width; ++x) {
            switch (bpp) {
            case 1: dst[x] = palette[(src[x / 8] >> (7 - x % 8)) & 1]; break;
            case 4: dst[x] = palette[(x & 1) == 0 ? src[x / 2] >> 4 : src[x / 2] & 0x0F]; break;
            case 8: dst[x] = palette[src[x]]; break;
            default: dst[x] = MakeArgb(255, src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
            }
        }
    }
    out = std::move(argb);
    return D3D_OK;
}

} // namespace qplat::image
