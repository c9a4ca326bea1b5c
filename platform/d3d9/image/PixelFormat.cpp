/*
 * Converts between 32-bit ARGB and the texels of a D3D format, by row, by 4x4 block or by whole
 * level. EncodeLevel and DecodeLevel size the data with LevelLayout, get their buffer through
 * ResizeImageBuffer, then walk it with EncodeDxtBlock or DecodeDxtBlock for block formats and
 * EncodeTexels or DecodeTexels for the rest. Both build the result in a local vector and move it
 * out last, so a false return leaves the caller's output as it was. The allocation peak is the one
 * piece of lasting state, and it is kept per thread.
 */
#include "platform/d3d9/image/PixelFormat.h"

#include "common/ByteOrder.h"
#include "platform/d3d9/image/Limits.h"

#include <algorithm>
#include <cstring>
#include <limits>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

namespace qplat {

namespace {

// Refused requests raise this too, so a test can see what size was asked for even when nothing was
// allocated.
thread_local std::size_t t_allocationPeak = 0;

// n-bit channel to 8 bits by bit replication, so full scale stays full.
inline unsigned Expand5(unsigned v) { return (v << 3) | (v >> 2); }
// The top two bits refill the gap: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
inline unsigned Expand6(unsigned v) { return (v << 2) | (v >> 4); }
// Multiplying by 17 writes the nibble twice, so 10 (0xA) becomes 170 (0xAA) and 15 becomes 255.
inline unsigned Expand4(unsigned v) { return v * 17; }
// 8 bits to n bits, rounded to nearest.
inline unsigned Reduce(unsigned v, unsigned maxValue) { return (v * maxValue + 127) / 255; }

// The weights add up to 256, which is what keeps the result within a byte: white gives (256 * 255
// + 128) >> 8 = 255. Changing one weight means adjusting another.
inline unsigned Luminance(D3DCOLOR c) {
    // Rec. 709 weights in 8-bit fixed point; grey stays the same grey.
    return (54u * ChannelR(c) + 183u * ChannelG(c) + 19u * ChannelB(c) + 128u) >> 8;
}


D3DCOLOR From565(unsigned v) {
    return MakeArgb(255, Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
}

// The four colours of a DXT colour block. Three-colour mode (with the fourth
// transparent black) only for DXT1 when the first endpoint is not above the
// second; DXT3 and DXT5 always use four colours.
void ColorPalette(const BYTE* block, bool dxt1, D3DCOLOR pal[4]) {
    const unsigned c0 = LoadLe16(block);
    const unsigned c1 = LoadLe16(block + 2);
    pal[0] = From565(c0);
    pal[1] = From565(c1);
    // Weighted mean of the two endpoints, taken per channel after expansion to 8 bits; div / 2
    // rounds to nearest. Channels 255 and 0 with weights 2, 1 and div 3 give 511 / 3 = 170.
    auto mix = [&](unsigned w0, unsigned w1, unsigned div) {
        auto ch = [&](int shift) {
            const unsigned a = (pal[0] >> shift) & 0xFF;
            const unsigned b = (pal[1] >> shift) & 0xFF;
            return (w0 * a + w1 * b + div / 2) / div;
        };
        return MakeArgb(255, ch(16), ch(8), ch(0));
    };
    // The test uses the raw 16-bit values, not the expanded colours. Equal endpoints therefore
    // fall into three-colour mode for DXT1, where index 3 means transparent.
    if (!dxt1 || c0 > c1) {
        pal[2] = mix(2, 1, 3);
        pal[3] = mix(1, 2, 3);
    } else {
        pal[2] = mix(1, 1, 2);
        pal[3] = 0;
    }
}

void DecodeColorBlock(const BYTE* block, bool dxt1, D3DCOLOR out[16]) {
    D3DCOLOR pal[4];
    ColorPalette(block, dxt1, pal);
    // Two bits per texel, texel 0 lowest. A low byte of 0xE4 gives the first row palette entries
    // 0, 1, 2, 3.
    const DWORD idx = LoadLe32(block + 4);
    for (int i = 0; i < 16; ++i) {
        out[i] = pal[(idx >> (2 * i)) & 3];
    }
}

// The order of the endpoints selects the mode: a0 above a1 gives six values between them,
// otherwise there are four plus exact 0 and 255. Swapping the endpoints without remapping the
// indices would change the decoded alpha.
void DxtAlphaPalette(unsigned a0, unsigned a1, unsigned pal[8]) {
    pal[0] = a0;
    pal[1] = a1;
    if (a0 > a1) {
        for (unsigned k = 1; k <= 6; ++k) {
            // For 255 and 0, entry 2 is (6 * 255 + 3) / 7 = 219 and entry 7 is (255 + 3) / 7 = 36.
            pal[1 + k] = ((7 - k) * a0 + k * a1 + 3) / 7;
        }
    } else {
        for (unsigned k = 1; k <= 4; ++k) {
            // For 0 and 255, entry 2 is (255 + 2) / 5 = 51 and entry 5 is (4 * 255 + 2) / 5 = 204.
            pal[1 + k] = ((5 - k) * a0 + k * a1 + 2) / 5;
        }
        pal[6] = 0;
        pal[7] = 255;
    }
}

// stb's colour blocks are meant for four-colour decoding. When its endpoints
// come out in an order that DXT1 reads as three colours, put them right.
void FixFourColorBlock(BYTE* block) {
    unsigned c0 = LoadLe16(block);
    unsigned c1 = LoadLe16(block + 2);
    DWORD idx = LoadLe32(block + 4);
    // Equal endpoints mean three-colour mode in DXT1, so an index of 3 would turn an opaque texel
    // transparent. Index 0 gives the same colour as the four-colour palette would, since all its
    // entries are then equal.
    if (c0 == c1) {
        // Swapping the endpoints reverses the palette, so the indices must follow: a texel with
        // index 2, two thirds old c0, has to become index 3 to keep its colour.
        idx = 0;
    } else if (c0 < c1) {
        StoreLe16(block, c1);
        StoreLe16(block + 2, c0);
        // 0<->1 and 2<->3: flip the low bit of every index.
        idx ^= 0x55555555u;
    }
    StoreLe32(block + 4, idx);
}

// Rounds instead of truncating: grey 128 becomes 16, 32, 16, packed as 0x8410.
unsigned To565(D3DCOLOR c) {
    return (Reduce(ChannelR(c), 31) << 11) | (Reduce(ChannelG(c), 63) << 5) | Reduce(ChannelB(c), 31);
}

// Squared distance over red, green and blue; alpha plays no part. The channels are widened to int
// first, so a negative difference squares correctly.
unsigned ColorDistance(D3DCOLOR a, D3DCOLOR b) {
    auto d = [](int x, int y) { return unsigned((x - y) * (x - y)); };
    return d(ChannelR(a), ChannelR(b)) + d(ChannelG(a), ChannelG(b)) + d(ChannelB(a), ChannelB(b));
}

// DXT1 with transparent texels: three-colour mode, transparent ones get index 3.
void EncodeDxt1WithAlpha(const D3DCOLOR argb[16], BYTE* block) {
    unsigned char rgba[64];
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 0] = ChannelR(argb[i]);
        rgba[4 * i + 1] = ChannelG(argb[i]);
        rgba[4 * i + 2] = ChannelB(argb[i]);
        rgba[4 * i + 3] = 255;
    }
    // Endpoints from the opaque texels only, so transparent black does not pull them.
    D3DCOLOR opaque[16];
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        // Must use the same threshold as EncodeDxtBlock, which sends a block here when a texel has
        // alpha below 128.
        if (ChannelA(argb[i]) >= 128) {
            opaque[n++] = argb[i];
        }
    }
    unsigned c0 = 0, c1 = 0;
    // With no opaque texel both endpoints stay 0. Being equal they still select three-colour mode,
    // and with every index at 3 the block decodes to transparent black.
    if (n > 0) {
        for (int i = 0; i < 16; ++i) {
            // The compressor wants 16 texels, so the opaque ones are repeated in turn: with n = 3,
            // texel 5 takes opaque[2].
            const D3DCOLOR c = opaque[i % n];
            rgba[4 * i + 0] = ChannelR(c);
            rgba[4 * i + 1] = ChannelG(c);
            rgba[4 * i + 2] = ChannelB(c);
        }
        BYTE tmp[8];
        stb_compress_dxt_block(tmp, rgba, 0, STB_DXT_HIGHQUAL);
        // Just the endpoints are kept. The indices in tmp were chosen for a four-colour palette
        // and would be wrong for the three-colour one built below.
        c0 = LoadLe16(tmp);
        c1 = LoadLe16(tmp + 2);
    }
    // The first endpoint must not be above the second, or the decoder would read index 3 as an
    // opaque colour.
    if (c0 > c1) {
        std::swap(c0, c1);
    }
    StoreLe16(block, c0);
    StoreLe16(block + 2, c1);
    D3DCOLOR pal[4];
    // Builds the palette the decoder will see from the stored endpoints, so the nearest match
    // below is measured against real output colours.
    ColorPalette(block, true, pal);
    DWORD idx = 0;
    for (int i = 0; i < 16; ++i) {
        unsigned best = 3;
        if (ChannelA(argb[i]) >= 128) {
            best = 0;
            // Opaque texels choose among entries 0 to 2, because 3 is reserved for transparency.
            // On a tie the lower index stays.
            for (unsigned k = 1; k < 3; ++k) {
                if (ColorDistance(argb[i], pal[k]) < ColorDistance(argb[i], pal[best])) {
                    best = k;
                }
            }
        }
        idx |= DWORD(best) << (2 * i);
    }
    StoreLe32(block + 4, idx);
}

} // namespace

bool NoteImageAllocation(std::size_t bytes) {
    // Recorded before the limit is checked, so the peak can exceed kMaxImageAllocation. The limit
    // itself is inclusive.
    t_allocationPeak = std::max(t_allocationPeak, bytes);
    return bytes <= kMaxImageAllocation;
}

std::size_t ImageAllocationPeak() { return t_allocationPeak; }
void ResetImageAllocationPeak() { t_allocationPeak = 0; }

bool IsBlockCompressed(D3DFORMAT format) { return BlockBytes(format) != 0; }

// A DXT1 block is 8 bytes of colour; DXT3 and DXT5 put 8 bytes of alpha in front of it. DXT2 and
// DXT4 give 0, which makes them unsupported for conversion.
UINT BlockBytes(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_DXT1: return 8;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5: return 16;
    default: return 0;
    }
}

// A format added here becomes supported at once, so EncodeTexels and DecodeTexels need a matching
// case; their default branches report no error.
UINT BytesPerTexel(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8: return 2;
    case D3DFMT_L8:
    case D3DFMT_A8: return 1;
    default: return 0;
    }
}

bool IsSupportedFormat(D3DFORMAT format) { return BytesPerTexel(format) != 0 || BlockBytes(format) != 0; }

// Covers formats that can't be converted here, such as A8P8 and DXT2, so true does not imply
// IsSupportedFormat.
bool FormatHasAlpha(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_A8:
    case D3DFMT_A8P8:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_DXT1: // one-bit alpha
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return true;
    default: return false;
    }
}

bool LevelLayout(D3DFORMAT format, UINT width, UINT height, UINT& pitch, UINT& rows, std::size_t& bytes) {
    if (width == 0 || height == 0 || width > kMaxImageDimension || height > kMaxImageDimension) {
        return false;
    }
    if (const UINT bb = BlockBytes(format)) {
        // Rounds up to whole blocks, so even a 1 x 1 level takes one. A 5 x 5 DXT1 level has 2
        // blocks across, pitch 16, 2 rows and 32 bytes.
        pitch = ((width + 3) / 4) * bb;
        rows = (height + 3) / 4;
    } else if (const UINT bpp = BytesPerTexel(format)) {
        // Rows are tightly packed with no padding: three R8G8B8 texels take 9 bytes.
        pitch = width * bpp;
        rows = height;
    } else {
        return false;
    }
    bytes = std::size_t(pitch) * rows;
    return true;
}

void EncodeTexels(D3DFORMAT format, const D3DCOLOR* argb, UINT count, BYTE* out) {
    for (UINT i = 0; i < count; ++i) {
        const D3DCOLOR c = argb[i];
        const unsigned a = ChannelA(c), r = ChannelR(c), g = ChannelG(c), b = ChannelB(c);
        switch (format) {
        case D3DFMT_A8R8G8B8: StoreLe32(out + 4 * i, c); break;
        case D3DFMT_X8R8G8B8: StoreLe32(out + 4 * i, c | 0xFF000000u); break;
        // Passing blue in the red position and red in the blue one swaps them, leaving red in the
        // lowest byte.
        case D3DFMT_A8B8G8R8: StoreLe32(out + 4 * i, MakeArgb(a, b, g, r)); break;
        case D3DFMT_X8B8G8R8: StoreLe32(out + 4 * i, MakeArgb(255, b, g, r)); break;
        case D3DFMT_R8G8B8:
            out[3 * i + 0] = static_cast<BYTE>(b);
            out[3 * i + 1] = static_cast<BYTE>(g);
            out[3 * i + 2] = static_cast<BYTE>(r);
            break;
        case D3DFMT_R5G6B5: StoreLe16(out + 2 * i, To565(c)); break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            // One bit of alpha, set from 128 upwards; the X format sets it whatever the alpha.
            const unsigned top = (format == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000u : 0u;
            StoreLe16(out + 2 * i, top | (Reduce(r, 31) << 10) | (Reduce(g, 31) << 5) | Reduce(b, 31));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            const unsigned a4 = format == D3DFMT_X4R4G4B4 ? 15u : Reduce(a, 15);
            StoreLe16(out + 2 * i, (a4 << 12) | (Reduce(r, 15) << 8) | (Reduce(g, 15) << 4) | Reduce(b, 15));
            break;
        }
        case D3DFMT_A8L8: StoreLe16(out + 2 * i, (a << 8) | Luminance(c)); break;
        case D3DFMT_L8: out[i] = static_cast<BYTE>(Luminance(c)); break;
        case D3DFMT_A8: out[i] = static_cast<BYTE>(a); break;
        default: break;
        }
    }
}

void DecodeTexels(D3DFORMAT format, const BYTE* in, UINT count, D3DCOLOR* argb) {
    for (UINT i = 0; i < count; ++i) {
        D3DCOLOR c = 0;
        switch (format) {
        case D3DFMT_A8R8G8B8: c = LoadLe32(in + 4 * i); break;
        case D3DFMT_X8R8G8B8: c = LoadLe32(in + 4 * i) | 0xFF000000u; break;
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8: {
            const DWORD v = LoadLe32(in + 4 * i);
            const unsigned a = format == D3DFMT_X8B8G8R8 ? 255u : (v >> 24);
            // MakeArgb masks each argument to 8 bits, so the shifted values can go in whole.
            // 0x80112233 as A8B8G8R8 becomes 0x80332211.
            c = MakeArgb(a, v, v >> 8, v >> 16);
            break;
        }
        case D3DFMT_R8G8B8: c = MakeArgb(255, in[3 * i + 2], in[3 * i + 1], in[3 * i]); break;
        case D3DFMT_R5G6B5: c = From565(LoadLe16(in + 2 * i)); break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            const unsigned v = LoadLe16(in + 2 * i);
            const unsigned a = (format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 255u : 0u;
            c = MakeArgb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            const unsigned v = LoadLe16(in + 2 * i);
            const unsigned a = format == D3DFMT_X4R4G4B4 ? 255u : Expand4(v >> 12);
            c = MakeArgb(a, Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15));
            break;
        }
        case D3DFMT_A8L8: {
            const unsigned v = LoadLe16(in + 2 * i);
            c = MakeArgb(v >> 8, v, v, v);
            break;
        }
        case D3DFMT_L8: c = MakeArgb(255, in[i], in[i], in[i]); break;
        case D3DFMT_A8: c = MakeArgb(in[i], 0, 0, 0); break;
        // An unknown format leaves c at 0, so the output is still filled, with transparent black.
        default: break;
        }
        argb[i] = c;
    }
}

void DecodeDxtBlock(D3DFORMAT format, const BYTE* block, D3DCOLOR argb[16]) {
    switch (format) {
    case D3DFMT_DXT1: DecodeColorBlock(block, true, argb); break;
    case D3DFMT_DXT3:
        DecodeColorBlock(block + 8, false, argb);
        for (int i = 0; i < 16; ++i) {
            // Two texels share a byte, low nibble first: 0x5F gives texel 0 alpha 255 and texel 1
            // alpha 85.
            const unsigned nib = (block[i / 2] >> (4 * (i & 1))) & 15;
            argb[i] = (argb[i] & 0x00FFFFFFu) | (D3DCOLOR(Expand4(nib)) << 24);
        }
        break;
    case D3DFMT_DXT5: {
        DecodeColorBlock(block + 8, false, argb);
        unsigned pal[8];
        DxtAlphaPalette(block[0], block[1], pal);
        // Sixteen 3-bit indices fill these 48 bits. They are loaded as one number because some
        // cross a byte boundary, such as texel 5 in bits 15 to 17.
        const std::uint64_t bits = LoadLeN(block + 2, 6);
        for (int i = 0; i < 16; ++i) {
            argb[i] = (argb[i] & 0x00FFFFFFu) | (D3DCOLOR(pal[(bits >> (3 * i)) & 7]) << 24);
        }
        break;
    }
    default: std::fill(argb, argb + 16, 0u); break;
    }
}

void EncodeDxtBlock(D3DFORMAT format, const D3DCOLOR argb[16], BYTE* block) {
    unsigned char rgba[64];
    bool anyTransparent = false;
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 0] = ChannelR(argb[i]);
        rgba[4 * i + 1] = ChannelG(argb[i]);
        rgba[4 * i + 2] = ChannelB(argb[i]);
        rgba[4 * i + 3] = ChannelA(argb[i]);
        anyTransparent = anyTransparent || ChannelA(argb[i]) < 128;
    }
    switch (format) {
    case D3DFMT_DXT1:
        // A single texel below half alpha switches the whole block to three-colour mode, which
        // costs one palette colour.
        if (anyTransparent) {
            EncodeDxt1WithAlpha(argb, block);
        } else {
            stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
            FixFourColorBlock(block);
        }
        break;
    case D3DFMT_DXT3:
        for (int i = 0; i < 8; ++i) {
            // Alpha 128 is stored as 8 and reads back as 136.
            const unsigned lo = Reduce(ChannelA(argb[2 * i]), 15);
            const unsigned hi = Reduce(ChannelA(argb[2 * i + 1]), 15);
            block[i] = static_cast<BYTE>(lo | (hi << 4));
        }
        // Alpha is already stored in the nibbles, so the colour half is compressed as opaque.
        for (int i = 0; i < 16; ++i) {
            rgba[4 * i + 3] = 255;
        }
        stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_HIGHQUAL);
        FixFourColorBlock(block + 8);
        break;
    case D3DFMT_DXT5:
        // With its alpha argument set, stb writes the alpha block first and colour second, hence
        // the offset of 8 in the next call.
        stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
        FixFourColorBlock(block + 8);
        break;
    default: break;
    }
}

// Expects argb to hold width * height texels; that can't be checked here.
bool EncodeLevel(D3DFORMAT format, UINT width, UINT height, const D3DCOLOR* argb, ImageLevel& out) {
    UINT pitch = 0, rows = 0;
    std::size_t bytes = 0;
    if (!LevelLayout(format, width, height, pitch, rows, bytes)) {
        return false;
    }
    std::vector<BYTE> bits;
    if (!ResizeImageBuffer(bits, bytes)) {
        return false;
    }
    if (IsBlockCompressed(format)) {
        const UINT bb = BlockBytes(format);
        D3DCOLOR texels[16];
        for (UINT by = 0; by < rows; ++by) {
            for (UINT bx = 0; bx < pitch / bb; ++bx) {
                // Edge blocks repeat the last row and column.
                for (UINT i = 0; i < 16; ++i) {
                    // In a level 5 wide, the second block asks for columns 4 to 7 and gets column
                    // 4 each time.
                    const UINT x = std::min(bx * 4 + i % 4, width - 1);
                    const UINT y = std::min(by * 4 + i / 4, height - 1);
                    texels[i] = argb[std::size_t(y) * width + x];
                }
                EncodeDxtBlock(format, texels, bits.data() + std::size_t(by) * pitch + std::size_t(bx) * bb);
            }
        }
    } else {
        for (UINT y = 0; y < height; ++y) {
            EncodeTexels(format, argb + std::size_t(y) * width, width, bits.data() + std::size_t(y) * pitch);
        }
    }
    out.width = width;
    out.height = height;
    out.pitch = pitch;
    out.bits = std::move(bits);
    return true;
}

bool DecodeLevel(D3DFORMAT format, const ImageLevel& level, std::vector<D3DCOLOR>& argb) {
    UINT pitch = 0, rows = 0;
    std::size_t bytes = 0;
    if (!LevelLayout(format, level.width, level.height, pitch, rows, bytes)) {
        return false;
    }
    // The level's rows may be padded, but the last one needs no padding: 3 x 2 A8R8G8B8 with pitch
    // 16 needs 16 + 12 = 28 bytes. LevelLayout returns at least one row, so rows - 1 can't wrap.
    if (level.pitch < pitch || level.bits.size() < std::size_t(level.pitch) * (rows - 1) + pitch) {
        return false;
    }
    std::vector<D3DCOLOR> out;
    if (!ResizeImageBuffer(out, std::size_t(level.width) * level.height)) {
        return false;
    }
    const UINT w = level.width, h = level.height;
    if (IsBlockCompressed(format)) {
        const UINT bb = BlockBytes(format);
        D3DCOLOR texels[16];
        for (UINT by = 0; by < rows; ++by) {
            for (UINT bx = 0; bx < pitch / bb; ++bx) {
                DecodeDxtBlock(format, level.bits.data() + std::size_t(by) * level.pitch + std::size_t(bx) * bb,
                               texels);
                for (UINT i = 0; i < 16; ++i) {
                    const UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Blocks can reach past the right and bottom edges; those texels are dropped,
                    // as writing them would spill into the next row or beyond the buffer.
                    if (x < w && y < h) {
                        out[std::size_t(y) * w + x] = texels[i];
                    }
                }
            }
        }
    } else {
        for (UINT y = 0; y < h; ++y) {
            DecodeTexels(format, level.bits.data() + std::size_t(y) * level.pitch, w, out.data() + std::size_t(y) * w);
        }
    }
    argb = std::move(out);
    return true;
}

} // namespace qplat
