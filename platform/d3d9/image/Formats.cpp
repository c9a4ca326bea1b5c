// Header readers for every format, and the DDS reader.
#include "platform/d3d9/image/Decoders.h"

#include "common/ByteOrder.h"
#include "platform/d3d9/image/Limits.h"

#include <algorithm>
#include <cstring>

namespace qplat::image {

namespace {

void SetInfo(D3DXIMAGE_INFO& info, UINT w, UINT h, UINT mips, D3DFORMAT fmt, D3DXIMAGE_FILEFORMAT ff,
             D3DRESOURCETYPE type = D3DRTYPE_TEXTURE, UINT depth = 1) {
    info.Width = w;
    info.Height = h;
    info.Depth = depth;
    info.MipLevels = mips;
    info.Format = fmt;
    info.ResourceType = type;
    info.ImageFileFormat = ff;
}

// DDS header layout (after the four-byte magic).
constexpr std::size_t kDdsHeader = 4 + 124;
constexpr DWORD DDSD_MIPMAPCOUNT = 0x20000;
constexpr DWORD DDSD_DEPTH = 0x800000;
constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
constexpr DWORD DDPF_ALPHA = 0x2;
constexpr DWORD DDPF_FOURCC = 0x4;
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_LUMINANCE = 0x20000;
constexpr DWORD DDSCAPS2_CUBEMAP = 0x200;
constexpr DWORD DDSCAPS2_VOLUME = 0x200000;

struct MaskFormat {
    DWORD bits, r, g, b, a;
    D3DFORMAT format;
};
constexpr MaskFormat kRgbFormats[] = {
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_A8B8G8R8},
    {32, 0xFF, 0xFF00, 0xFF0000, 0, D3DFMT_X8B8G8R8},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
    {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
    {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
    {16, 0xF00, 0xF0, 0xF, 0, D3DFMT_X4R4G4B4},
};

D3DFORMAT DdsPixelFormat(const BYTE* pf) {
    const DWORD flags = LoadLe32(pf + 4);
    const DWORD fourcc = LoadLe32(pf + 8);
    const DWORD bits = LoadLe32(pf + 12);
    const DWORD r = LoadLe32(pf + 16), g = LoadLe32(pf + 20), b = LoadLe32(pf + 24);
    const DWORD a = (flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? LoadLe32(pf + 28) : 0;
    if (flags & DDPF_FOURCC) {
        switch (fourcc) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return static_cast<D3DFORMAT>(fourcc);
        default:
            // Some writers store a plain format's number in place of a FourCC.
            if (fourcc < 256 && IsSupportedFormat(static_cast<D3DFORMAT>(fourcc))) {
                return static_cast<D3DFORMAT>(fourcc);
            }
            return D3DFMT_UNKNOWN;
        }
    }
    if (flags & DDPF_RGB) {
        for (const MaskFormat& m : kRgbFormats) {
            if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a) {
                return m.format;
            }
        }
        // Grey written as RGB with one mask for all three channels (GIMP's
        // L8A8): luminance laid out as such.
        if (!(r == 0xFF && g == 0xFF && b == 0xFF)) {
            return D3DFMT_UNKNOWN;
        }
    }
    if (flags & (DDPF_LUMINANCE | DDPF_RGB)) {
        if (bits == 8 && r == 0xFF && a == 0) {
            return D3DFMT_L8;
        }
        if (bits == 16 && r == 0xFF && a == 0xFF00) {
            return D3DFMT_A8L8;
        }
        return D3DFMT_UNKNOWN;
    }
    if ((flags & DDPF_ALPHA) && bits == 8 && a == 0xFF) {
        return D3DFMT_A8;
    }
    return D3DFMT_UNKNOWN;
}

} // namespace

HRESULT ReadDdsInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info) {
    if (size < kDdsHeader || std::memcmp(data, "DDS ", 4) != 0 || LoadLe32(data + 4) != 124) {
        return D3DXERR_INVALIDDATA;
    }
    const BYTE* h = data + 4;
    const DWORD flags = LoadLe32(h + 4);
    const UINT height = LoadLe32(h + 8);
    const UINT width = LoadLe32(h + 12);
    const UINT depth = LoadLe32(h + 20);
    const UINT mipCount = LoadLe32(h + 24);
    const DWORD caps2 = LoadLe32(h + 108);
    if (width == 0 || height == 0) {
        return D3DXERR_INVALIDDATA;
    }
    const D3DFORMAT fmt = DdsPixelFormat(h + 72);
    if (fmt == D3DFMT_UNKNOWN) {
        return D3DXERR_INVALIDDATA;
    }
    UINT mips = (flags & DDSD_MIPMAPCOUNT) && mipCount > 0 ? mipCount : 1;
    mips = std::min(mips, FullMipChain(width, height));
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    UINT d = 1;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        type = D3DRTYPE_CUBETEXTURE;
    } else if ((caps2 & DDSCAPS2_VOLUME) && (flags & DDSD_DEPTH) && depth > 0) {
        type = D3DRTYPE_VOLUMETEXTURE;
        d = depth;
    }
    SetInfo(info, width, height, mips, fmt, D3DXIFF_DDS, type, d);
    return D3D_OK;
}

HRESULT CheckDdsLevels(std::size_t size, const D3DXIMAGE_INFO& info) {
    if (info.ResourceType != D3DRTYPE_TEXTURE || !IsSupportedFormat(info.Format) || size < kDdsHeader) {
        return D3DXERR_INVALIDDATA;
    }
    std::size_t offset = kDdsHeader;
    for (UINT i = 0; i < info.MipLevels; ++i) {
        UINT pitch = 0, rows = 0;
        std::size_t bytes = 0;
        if (!LevelLayout(info.Format, std::max<UINT>(1, info.Width >> i), std::max<UINT>(1, info.Height >> i), pitch,
                         rows, bytes) ||
            bytes > size - offset) {
            return D3DXERR_INVALIDDATA;
        }
        offset += bytes;
    }
    return D3D_OK;
}

HRESULT DecodeDds(const BYTE* data, std::size_t size, const D3DXIMAGE_INFO& info, DecodedImage& out,
                  bool keepBlocks) {
    if (info.ResourceType != D3DRTYPE_TEXTURE || !IsSupportedFormat(info.Format)) {
        return D3DXERR_INVALIDDATA;
    }
    std::size_t offset = kDdsHeader;
    for (UINT i = 0; i < info.MipLevels; ++i) {
        const UINT w = std::max<UINT>(1, info.Width >> i);
        const UINT h = std::max<UINT>(1, info.Height >> i);
        ImageLevel level;
        std::size_t bytes = 0;
        UINT rows = 0;
        if (!LevelLayout(info.Format, w, h, level.pitch, rows, bytes)) {
            return D3DXERR_INVALIDDATA;
        }
        if (bytes > size - offset) {
            return D3DXERR_INVALIDDATA; // truncated
        }
        level.width = w;
        level.height = h;
        if (!ResizeImageBuffer(level.bits, bytes)) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(level.bits.data(), data + offset, bytes);
        offset += bytes;
        std::vector<D3DCOLOR> argb;
        if (!DecodeLevel(info.Format, level, argb)) {
            return E_OUTOFMEMORY;
        }
        out.levels.push_back(std::move(argb));
        if (keepBlocks && IsBlockCompressed(info.Format)) {
            out.blocks.push_back(std::move(level));
        }
    }
    return D3D_OK;
}

HRESULT ReadPngInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info) {
    static const BYTE kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 + 8 + 13 || std::memcmp(data, kSig, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0 ||
        LoadBe32(data + 8) != 13) {
        return D3DXERR_INVALIDDATA;
    }
    const UINT w = LoadBe32(data + 16), h = LoadBe32(data + 20);
    const unsigned depth = data[24], type = data[25];
    if (w == 0 || h == 0) {
        return D3DXERR_INVALIDDATA;
    }
    // Walk the chunks: a file whose chunks do not reach IEND was cut short.
    // Transparency chunks give grey and RGB images an alpha channel.
    bool trns = false, end = false;
    for (std::size_t p = 8; p + 12 <= size;) {
        const DWORD len = LoadBe32(data + p);
        if (len > size - p - 12) {
            break;
        }
        if (std::memcmp(data + p + 4, "tRNS", 4) == 0) {
            trns = true;
        } else if (std::memcmp(data + p + 4, "IEND", 4) == 0) {
            end = true;
            break;
        }
        p += 12 + std::size_t(len);
    }
    if (!end) {
        return D3DXERR_INVALIDDATA;
    }
    D3DFORMAT fmt;
    switch (type) {
    case 0: fmt = trns ? D3DFMT_A8L8 : (depth == 16 ? D3DFMT_L16 : D3DFMT_L8); break;
    case 2: fmt = depth == 16 ? D3DFMT_A16B16G16R16 : (trns ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8); break;
    case 3: fmt = D3DFMT_P8; break;
    case 4: fmt = depth == 16 ? D3DFMT_A16B16G16R16 : D3DFMT_A8L8; break;
    case 6: fmt = depth == 16 ? D3DFMT_A16B16G16R16 : D3DFMT_A8R8G8B8; break;
    default: return D3DXERR_INVALIDDATA;
    }
    SetInfo(info, w, h, 1, fmt, D3DXIFF_PNG);
    return D3D_OK;
}

namespace {

// The texture format that keeps what a bit-field BMP's masks hold: the exact
// layout when there is one, else 8 bits a channel with or without alpha.
D3DFORMAT BmpBitfieldFormat(unsigned bpp, DWORD r, DWORD g, DWORD b, DWORD a) {
    struct Layout {
        unsigned bpp;
        DWORD r, g, b, a;
        D3DFORMAT format;
    };
    static const Layout kLayouts[] = {
        {16, 0xF800, 0x07E0, 0x001F, 0, D3DFMT_R5G6B5},
        {16, 0x7C00, 0x03E0, 0x001F, 0x8000, D3DFMT_A1R5G5B5},
        {16, 0x7C00, 0x03E0, 0x001F, 0, D3DFMT_X1R5G5B5},
        {16, 0x0F00, 0x00F0, 0x000F, 0xF000, D3DFMT_A4R4G4B4},
        {16, 0x0F00, 0x00F0, 0x000F, 0, D3DFMT_X4R4G4B4},
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, D3DFMT_A8R8G8B8},
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, D3DFMT_X8R8G8B8},
        {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, D3DFMT_A8B8G8R8},
        {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, D3DFMT_X8B8G8R8},
    };
    for (const Layout& l : kLayouts) {
        if (l.bpp == bpp && l.r == r && l.g == g && l.b == b && l.a == a) {
            return l.format;
        }
    }
    return a != 0 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

} // namespace

HRESULT ReadBmpInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info) {
    if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') {
        return D3DXERR_INVALIDDATA;
    }
    const DWORD hsz = LoadLe32(data + 14);
    long long w, h;
    unsigned bpp;
    DWORD compression = kBmpRgb;
    if (hsz == 12) {
        w = LoadLe16(data + 18);
        h = LoadLe16(data + 20);
        bpp = LoadLe16(data + 24);
    } else if (hsz >= 40 && hsz <= 124 && size >= 14 + 40) {
        w = static_cast<std::int32_t>(LoadLe32(data + 18));
        h = static_cast<std::int32_t>(LoadLe32(data + 22));
        bpp = LoadLe16(data + 28);
        compression = LoadLe32(data + 30);
    } else {
        return D3DXERR_INVALIDDATA;
    }
    if (compression > kBmpBitfields) {
        return D3DXERR_INVALIDDATA; // embedded JPEG or PNG, or nonsense
    }
    // Run-length data is paletted and stored bottom up only.
    if ((compression == kBmpRle8 && bpp != 8) || (compression == kBmpRle4 && bpp != 4) ||
        ((compression == kBmpRle8 || compression == kBmpRle4) && h < 0)) {
        return D3DXERR_INVALIDDATA;
    }
    if (h < 0) {
        h = -h; // rows stored top to bottom
    }
    if (w <= 0 || h <= 0 || w > 0xFFFFFFFFll || h > 0xFFFFFFFFll) {
        return D3DXERR_INVALIDDATA;
    }
    D3DFORMAT fmt;
    if (compression == kBmpBitfields) {
        // The masks follow a 40-byte header, or sit inside a longer one,
        // which from 56 bytes on also holds the alpha mask.
        if ((bpp != 16 && bpp != 32) || size < 14 + 40 + 12) {
            return D3DXERR_INVALIDDATA;
        }
        const DWORD amask = (hsz >= 56 && size >= 14 + 56) ? LoadLe32(data + 66) : 0;
        fmt = BmpBitfieldFormat(bpp, LoadLe32(data + 54), LoadLe32(data + 58), LoadLe32(data + 62), amask);
    } else {
        switch (bpp) {
        case 1:
        case 4:
        case 8: fmt = D3DFMT_P8; break;
        case 16: fmt = D3DFMT_X1R5G5B5; break;
        case 24: fmt = D3DFMT_R8G8B8; break;
        case 32: fmt = D3DFMT_X8R8G8B8; break;
        default: return D3DXERR_INVALIDDATA;
        }
    }
    if (compression == kBmpRgb || compression == kBmpBitfields) {
        // Uncompressed rows must all be there; a short file is not padded out.
        const std::uint64_t rowBytes = ((std::uint64_t(w) * bpp + 31) / 32) * 4;
        const std::uint64_t need = std::uint64_t(LoadLe32(data + 10)) + rowBytes * std::uint64_t(h);
        if (need > size) {
            return D3DXERR_INVALIDDATA;
        }
    }
    SetInfo(info, static_cast<UINT>(w), static_cast<UINT>(h), 1, fmt, D3DXIFF_BMP);
    return D3D_OK;
}

namespace {

// A progressive file has about ten scans; each one walks the whole picture,
// so thousands of tiny ones would make a small file decode for minutes.
constexpr unsigned kMaxJpegScans = 500;

// What a JPEG has defined so far, for checking each scan against it.
struct JpegTables {
    unsigned dc = 0, ac = 0, quant = 0; // bit n: table n defined
    unsigned scans = 0;
    bool frame = false, progressive = false;
    bool arithmetic = false; // no Huffman tables: the scans decode with conditioning tables, all defaulted
    UINT width = 0, height = 0;
    unsigned comps = 0;
    BYTE compId[4] = {}, compQuant[4] = {};
};

// A Huffman table's code lengths must describe a prefix code (no length
// holding more codes than remain).
bool ValidHuffmanCounts(const BYTE* counts) {
    unsigned code = 0;
    for (int len = 1; len <= 16; ++len) {
        code += counts[len - 1];
        if (code > (1u << len)) {
            return false;
        }
        code <<= 1;
    }
    return true;
}

bool ReadJpegFrame(const BYTE* seg, std::size_t segLen, BYTE marker, JpegTables& t) {
    if (t.frame || segLen < 6 || seg[0] != 8) {
        return false; // the decoder reads 8-bit samples only
    }
    t.height = LoadBe16(seg + 1);
    t.width = LoadBe16(seg + 3);
    t.comps = seg[5];
    if (t.width == 0 || t.height == 0 || (t.comps != 1 && t.comps != 3 && t.comps != 4) ||
        segLen < 6 + 3 * std::size_t(t.comps)) {
        return false;
    }
    for (unsigned i = 0; i < t.comps; ++i) {
        const BYTE* c = seg + 6 + 3 * i;
        const unsigned hs = c[1] >> 4, vs = c[1] & 15;
        if (hs < 1 || hs > 4 || vs < 1 || vs > 4 || c[2] > 3) {
            return false;
        }
        t.compId[i] = c[0];
        t.compQuant[i] = c[2];
    }
    t.frame = true;
    t.progressive = marker == 0xC2 || marker == 0xCA;
    t.arithmetic = marker >= 0xC9;
    return true;
}

bool ReadJpegHuffman(const BYTE* seg, std::size_t segLen, JpegTables& t) {
    for (std::size_t q = 0; q < segLen;) {
        if (segLen - q < 17 || (seg[q] >> 4) > 1 || (seg[q] & 15) > 3) {
            return false;
        }
        std::size_t n = 0;
        for (int i = 1; i <= 16; ++i) {
            n += seg[q + i];
        }
        if (n > 256 || n > segLen - q - 17 || !ValidHuffmanCounts(seg + q + 1)) {
            return false;
        }
        ((seg[q] >> 4) ? t.ac : t.dc) |= 1u << (seg[q] & 15);
        q += 17 + n;
    }
    return true;
}

bool ReadJpegQuant(const BYTE* seg, std::size_t segLen, JpegTables& t) {
    for (std::size_t q = 0; q < segLen;) {
        const unsigned precision = seg[q] >> 4, id = seg[q] & 15;
        const std::size_t bytes = 1 + (precision ? 128 : 64);
        if (precision > 1 || id > 3 || segLen - q < bytes) {
            return false;
        }
        t.quant |= 1u << id;
        q += bytes;
    }
    return true;
}

// Every component of a scan must be in the frame, with its quantisation
// table and the Huffman tables this kind of scan decodes with defined (an
// arithmetic-coded scan has none to define).
bool ReadJpegScan(const BYTE* seg, std::size_t segLen, JpegTables& t) {
    if (!t.frame || segLen < 1 || ++t.scans > kMaxJpegScans) {
        return false;
    }
    const unsigned n = seg[0];
    if (n < 1 || n > 4 || segLen < 1 + 2 * std::size_t(n) + 3) {
        return false;
    }
    const unsigned ss = seg[1 + 2 * n], ah = seg[3 + 2 * n] >> 4;
    // Progressive DC scans use only DC tables (refinements none), AC scans
    // only AC tables; a baseline scan uses both.
    const bool needDc = !t.arithmetic && (!t.progressive || (ss == 0 && ah == 0));
    const bool needAc = !t.arithmetic && (!t.progressive || ss != 0);
    for (unsigned i = 0; i < n; ++i) {
        const BYTE id = seg[1 + 2 * i], dc = seg[2 + 2 * i] >> 4, ac = seg[2 + 2 * i] & 15;
        unsigned c = 0;
        while (c < t.comps && t.compId[c] != id) {
            ++c;
        }
        if (c == t.comps || dc > 3 || ac > 3 || !(t.quant & (1u << t.compQuant[c])) ||
            (needDc && !(t.dc & (1u << dc))) || (needAc && !(t.ac & (1u << ac)))) {
            return false;
        }
    }
    return true;
}

} // namespace

// Walks every marker segment to the end of the image, checking what the
// decoder trusts: one 8-bit frame header, well-formed tables that fit their
// segments, scans after the frame that use only defined tables, and an end
// marker (a file cut short has none). The decoder does not check that a
// scan's tables exist, and would read ones it never filled in.
HRESULT ReadJpegInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        return D3DXERR_INVALIDDATA;
    }
    JpegTables t;
    std::size_t p = 2;
    for (;;) {
        if (p + 2 > size || data[p] != 0xFF) {
            return D3DXERR_INVALIDDATA;
        }
        const BYTE marker = data[p + 1];
        if (marker == 0xFF) {
            ++p; // fill byte
            continue;
        }
        p += 2;
        if (marker == 0xD9) {
            break;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0x00) {
            if (marker == 0xD8 || marker == 0x00) {
                return D3DXERR_INVALIDDATA;
            }
            continue;
        }
        if (p + 2 > size) {
            return D3DXERR_INVALIDDATA;
        }
        const unsigned len = LoadBe16(data + p);
        if (len < 2 || len > size - p) {
            return D3DXERR_INVALIDDATA;
        }
        const BYTE* seg = data + p + 2;
        const std::size_t segLen = len - 2;
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        bool ok = true;
        if (sof) {
            ok = ReadJpegFrame(seg, segLen, marker, t);
        } else if (marker == 0xC4) {
            ok = ReadJpegHuffman(seg, segLen, t);
        } else if (marker == 0xDB) {
            ok = ReadJpegQuant(seg, segLen, t);
        } else if (marker == 0xDA) {
            ok = ReadJpegScan(seg, segLen, t);
        }
        if (!ok) {
            return D3DXERR_INVALIDDATA;
        }
        p += len;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker other than a stuffed
            // zero or a restart.
            while (p + 1 < size && !(data[p] == 0xFF && data[p + 1] != 0x00 &&
                                     !(data[p + 1] >= 0xD0 && data[p + 1] <= 0xD7))) {
                ++p;
            }
        }
    }
    if (!t.frame) {
        return D3DXERR_INVALIDDATA;
    }
    SetInfo(info, t.width, t.height, 1, t.comps == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8, D3DXIFF_JPG);
    return D3D_OK;
}

HRESULT ReadTgaInfo(const BYTE* data, std::size_t size, D3DXIMAGE_INFO& info) {
    // No magic number: accept only headers whose every field is plausible.
    if (size < 18) {
        return D3DXERR_INVALIDDATA;
    }
    const unsigned idLen = data[0], mapType = data[1], type = data[2];
    const unsigned mapLen = LoadLe16(data + 5), mapBits = data[7];
    const UINT w = LoadLe16(data + 12), h = LoadLe16(data + 14);
    const unsigned bpp = data[16], alphaBits = data[17] & 15;
    if (mapType > 1 || w == 0 || h == 0) {
        return D3DXERR_INVALIDDATA;
    }
    const std::size_t headerEnd = 18 + idLen + (mapType ? std::size_t(mapLen) * ((mapBits + 7) / 8) : 0);
    if (headerEnd >= size) {
        return D3DXERR_INVALIDDATA;
    }
    D3DFORMAT fmt;
    switch (type) {
    case 1:
    case 9:
        if (mapType != 1 || bpp != 8 || mapLen == 0 ||
            (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)) {
            return D3DXERR_INVALIDDATA;
        }
        fmt = D3DFMT_P8;
        break;
    case 2:
    case 10:
        if (mapType != 0) {
            return D3DXERR_INVALIDDATA;
        }
        switch (bpp) {
        case 15: fmt = D3DFMT_X1R5G5B5; break;
        case 16: fmt = alphaBits ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5; break;
        case 24: fmt = D3DFMT_R8G8B8; break;
        case 32: fmt = alphaBits ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8; break;
        default: return D3DXERR_INVALIDDATA;
        }
        break;
    case 3:
    case 11:
        if (mapType != 0 || bpp != 8) {
            return D3DXERR_INVALIDDATA;
        }
        fmt = D3DFMT_L8;
        break;
    default: return D3DXERR_INVALIDDATA;
    }
    const std::size_t pixelBytes = (bpp + 7) / 8;
    if (type <= 3 && headerEnd + std::size_t(w) * h * pixelBytes > size) {
        return D3DXERR_INVALIDDATA; // uncompressed and short
    }
    if (type >= 9) {
        // Run-length packets must cover every pixel within the file.
        std::size_t p = headerEnd;
        for (std::size_t left = std::size_t(w) * h; left > 0;) {
            if (p >= size) {
                return D3DXERR_INVALIDDATA;
            }
            const unsigned packet = data[p++];
            const std::size_t count = std::min<std::size_t>((packet & 0x7F) + 1, left);
            const std::size_t bytes = (packet & 0x80) ? pixelBytes : count * pixelBytes;
            if (bytes > size - p) {
                return D3DXERR_INVALIDDATA;
            }
            p += bytes;
            left -= count;
        }
    }
    SetInfo(info, w, h, 1, fmt, D3DXIFF_TGA);
    return D3D_OK;
}

} // namespace qplat::image
