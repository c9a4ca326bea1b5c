// BMP files as other programs write them: bit-field layouts and run-length
// compressed palettes.
#include "ImageFixtures.h"

#include "platform/d3d9/image/Decoders.h"
#include "platform/win32/File.h"

#include <cctype>
#include <string>

using namespace imgtest;
using qplat::TextureImage;

namespace {

void Put16(std::vector<BYTE>& v, unsigned x) {
    v.push_back(static_cast<BYTE>(x));
    v.push_back(static_cast<BYTE>(x >> 8));
}
void Put32(std::vector<BYTE>& v, DWORD x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A BMP with a header of headerSize bytes (40, or 56 and up with an alpha
// mask), the given masks (written after a 40-byte header, inside a longer
// one), palette entries (0x00RRGGBB) and pixel data.
std::vector<BYTE> MakeBmp(int width, int height, unsigned bpp, DWORD compression, DWORD headerSize,
                          std::vector<DWORD> masks, const std::vector<DWORD>& palette, const std::vector<BYTE>& bits) {
    std::vector<BYTE> v = {'B', 'M'};
    Put32(v, 0); // file size, filled in below
    Put32(v, 0);
    const DWORD masksAfter = headerSize == 40 && !masks.empty() ? 12 : 0;
    Put32(v, 14 + headerSize + masksAfter + 4 * static_cast<DWORD>(palette.size()));
    Put32(v, headerSize);
    Put32(v, static_cast<DWORD>(width));
    Put32(v, static_cast<DWORD>(height));
    Put16(v, 1);
    Put16(v, bpp);
    Put32(v, compression);
    Put32(v, static_cast<DWORD>(bits.size()));
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, static_cast<DWORD>(palette.size()));
    Put32(v, 0);
    masks.resize(headerSize == 40 ? (masks.empty() ? 0 : 3) : 4, 0);
    for (DWORD m : masks) {
        Put32(v, m);
    }
    while (v.size() < 14 + headerSize + masksAfter) {
        v.push_back(0);
    }
    for (DWORD c : palette) {
        Put32(v, c);
    }
    v.insert(v.end(), bits.begin(), bits.end());
    const auto size = static_cast<DWORD>(v.size());
    for (int i = 0; i < 4; ++i) {
        v[2 + i] = static_cast<BYTE>(size >> (8 * i));
    }
    return v;
}

D3DCOLOR MakeArgbForTest(unsigned r, unsigned g, unsigned b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

std::vector<unsigned> Texels16(const qplat::ImageLevel& level) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i + 1 < level.bits.size(); i += 2) {
        out.push_back(level.bits[i] | (unsigned(level.bits[i + 1]) << 8));
    }
    return out;
}

// The picture another program reads from a file, as ARGB: a binary PBM
// (1 is black) or PPM as the toolkit's BMP reader writes them.
std::vector<D3DCOLOR> ReadPnm(const std::vector<BYTE>& f, UINT& width, UINT& height) {
    std::size_t at = 0;
    auto next = [&]() -> unsigned long {
        while (at < f.size() && (std::isspace(f[at]) || f[at] == '#')) {
            if (f[at] == '#') {
                while (at < f.size() && f[at] != '\n') {
                    ++at;
                }
            } else {
                ++at;
            }
        }
        unsigned long v = 0;
        while (at < f.size() && std::isdigit(f[at])) {
            v = v * 10 + (f[at++] - '0');
        }
        return v;
    };
    if (f.size() < 2 || f[0] != 'P' || (f[1] != '4' && f[1] != '6')) {
        ADD_FAILURE() << "not a binary PBM or PPM";
        return {};
    }
    const bool bitmap = f[1] == '4';
    at = 2;
    width = static_cast<UINT>(next());
    height = static_cast<UINT>(next());
    if (!bitmap) {
        next(); // maximum value, 255
    }
    ++at; // the one white space before the raster
    std::vector<D3DCOLOR> out;
    const std::size_t rowBytes = bitmap ? (width + 7) / 8 : width * 3;
    if (f.size() < at + rowBytes * height) {
        ADD_FAILURE() << "raster cut short";
        return {};
    }
    for (UINT y = 0; y < height; ++y) {
        const BYTE* row = f.data() + at + rowBytes * y;
        for (UINT x = 0; x < width; ++x) {
            if (bitmap) {
                out.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 0xFF000000u : 0xFFFFFFFFu);
            } else {
                out.push_back(MakeArgbForTest(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
            }
        }
    }
    return out;
}

// A 12-byte-header BMP as older programs write it: palette entries of three
// bytes (blue, green, red), then the rows bottom up.
std::vector<BYTE> MakeCoreBmp(unsigned width, unsigned height, unsigned bpp, const std::vector<DWORD>& palette,
                              const std::vector<BYTE>& bits) {
    std::vector<BYTE> v = {'B', 'M'};
    Put32(v, static_cast<DWORD>(26 + 3 * palette.size() + bits.size()));
    Put32(v, 0);
    Put32(v, static_cast<DWORD>(26 + 3 * palette.size()));
    Put32(v, 12);
    Put16(v, width);
    Put16(v, height);
    Put16(v, 1);
    Put16(v, bpp);
    for (DWORD c : palette) {
        v.push_back(static_cast<BYTE>(c));
        v.push_back(static_cast<BYTE>(c >> 8));
        v.push_back(static_cast<BYTE>(c >> 16));
    }
    v.insert(v.end(), bits.begin(), bits.end());
    return v;
}

TEST(ImageBmp, TwelveByteHeaderPalettesReadAsTheToolkitReadsThem) {
    // Written by the toolkit's BMP writer in its oldest form (fixtures/README.md);
    // the reference is its own reader's output of the same file.
    for (const auto& [bmpName, refName] : {std::pair{"os2-1bit.bmp", "os2-1bit.pbm"}, {"os2-4bit.bmp", "os2-4bit.ppm"}}) {
        SCOPED_TRACE(bmpName);
        const auto file = FixtureFile(bmpName);
        UINT w = 0, h = 0;
        const auto want = ReadPnm(FixtureFile(refName), w, h);
        ASSERT_EQ(want.size(), 37u * 23u);
        std::vector<D3DCOLOR> first;
        for (int run = 0; run < 3; ++run) {
            // Leftovers of a decode of other colours must not reach this one.
            const auto other = FixtureFile(run == 1 ? "os2-4bit.bmp" : "rle8.bmp");
            qplat::DecodedImage scratch;
            qplat::DecodeImageFromMemory(other.data(), other.size(), scratch);

            qplat::DecodedImage img;
            ASSERT_EQ(qplat::DecodeImageFromMemory(file.data(), file.size(), img), D3D_OK);
            EXPECT_EQ(img.info.Width, w);
            EXPECT_EQ(img.info.Height, h);
            EXPECT_EQ(img.info.Format, D3DFMT_P8);
            const auto& got = img.levels.at(0);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(Hex(got[i]), Hex(want[i])) << "texel " << i % w << "," << i / w << " in run " << run;
            }
            if (run == 0) {
                first = got;
            }
            EXPECT_EQ(got, first);
        }
    }
}

TEST(ImageBmp, TwelveByteHeaderFilesOfEveryDepthAndTheirFaults) {
    // 3x2: top row red, green, blue; bottom row white, black, the last
    // palette entry. 8 and 24 bits as well as the fixtures' 1 and 4.
    const std::vector<DWORD> pal = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x123456};
    const std::vector<BYTE> bits8 = {3, 4, 5, 0, 0, 1, 2, 0};
    const std::vector<BYTE> bits24 = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x56, 0x34, 0x12, 0, 0, 0,
                                      0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0};
    const std::vector<std::string> want = {"FFFF0000", "FF00FF00", "FF0000FF", "FFFFFFFF", "FF000000", "FF123456"};
    for (const auto& bmp : {MakeCoreBmp(3, 2, 8, pal, bits8), MakeCoreBmp(3, 2, 24, {}, bits24)}) {
        qplat::DecodedImage img;
        ASSERT_EQ(qplat::DecodeImageFromMemory(bmp.data(), bmp.size(), img), D3D_OK);
        ASSERT_EQ(img.levels.at(0).size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(Hex(img.levels[0][i]), want[i]) << "texel " << i;
        }
    }
    // An index past a short palette reads black, as the toolkit reads it.
    {
        const auto bmp = MakeCoreBmp(3, 2, 8, {0xFF0000, 0x00FF00}, {1, 7, 0, 0, 0, 1, 1, 0});
        qplat::DecodedImage img;
        ASSERT_EQ(qplat::DecodeImageFromMemory(bmp.data(), bmp.size(), img), D3D_OK);
        EXPECT_EQ(Hex(img.levels.at(0)[0]), "FFFF0000");
        EXPECT_EQ(Hex(img.levels.at(0)[4]), "FF000000");
    }
    struct Fault {
        const char* what;
        std::vector<BYTE> bmp;
    };
    auto cut = [](std::vector<BYTE> v, std::size_t n) {
        v.resize(v.size() - n);
        return v;
    };
    auto pixelsAt = [](std::vector<BYTE> v, DWORD offset) {
        for (int i = 0; i < 4; ++i) {
            v[10 + i] = static_cast<BYTE>(offset >> (8 * i));
        }
        return v;
    };
    const Fault faults[] = {
        {"rows cut short", cut(MakeCoreBmp(3, 2, 8, pal, bits8), 1)},
        {"pixels said to start inside the header", pixelsAt(MakeCoreBmp(3, 2, 8, pal, bits8), 20)},
        {"pixels said to start past the end", pixelsAt(MakeCoreBmp(3, 2, 8, pal, bits8), 4000)},
        {"two bits a pixel", MakeCoreBmp(3, 2, 2, pal, bits8)},
        {"no width", MakeCoreBmp(0, 2, 8, pal, bits8)},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        qplat::DecodedImage img;
        EXPECT_NE(qplat::DecodeImageFromMemory(f.bmp.data(), f.bmp.size(), img), D3D_OK);
    }
}

TEST(ImageBmp, FourBitAlphaFromAnImageToolKeepsItsAlpha) {
    // 8x4 written by a common converter as ARGB4444 (a 124-byte header with
    // masks 0x0F00 0x00F0 0x000F 0xF000). Its top row holds opaque red, half
    // transparent green, faint blue and a transparent texel.
    const auto file = FixtureFile("argb4444.bmp");
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(LoadPlain(file, tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(tex.format, D3DFMT_A4R4G4B4);
    ASSERT_EQ(tex.levels.size(), 1u);
    const auto texels = Texels16(tex.levels[0]);
    ASSERT_EQ(texels.size(), 32u);
    EXPECT_EQ(texels[0], 0xFF00u);
    EXPECT_EQ(texels[1], 0x80F0u);
    EXPECT_EQ(texels[2], 0x300Fu);
    EXPECT_EQ(texels[3], 0x0000u);
    EXPECT_EQ(texels[8], 0xFFF0u);  // second row: opaque yellow
    EXPECT_EQ(texels[31], 0xF000u); // last rows: opaque black
}

TEST(ImageBmp, EightBitAlphaFromAnImageToolKeepsItsAlpha) {
    // The same picture in the converter's default 32-bit form.
    const auto file = FixtureFile("argb32.bmp");
    qplat::DecodedImage img;
    ASSERT_EQ(qplat::DecodeImageFromMemory(file.data(), file.size(), img), D3D_OK);
    EXPECT_EQ(img.info.Format, D3DFMT_A8R8G8B8);
    const auto& t = img.levels.at(0);
    EXPECT_EQ(Hex(t[0]), "FFFF0000");
    EXPECT_EQ(Hex(t[1]), "8800FF00");
    EXPECT_EQ(Hex(t[2]), "330000FF");
    EXPECT_EQ(t[3] >> 24, 0u);
}

TEST(ImageBmp, BitFieldFormatFollowsTheMasks) {
    struct Case {
        const char* what;
        unsigned bpp;
        DWORD headerSize;
        std::vector<DWORD> masks; // r, g, b[, a]
        D3DFORMAT format;
        bool alpha;
    };
    const Case cases[] = {
        {"565", 16, 40, {0xF800, 0x07E0, 0x001F}, D3DFMT_R5G6B5, false},
        {"555", 16, 40, {0x7C00, 0x03E0, 0x001F}, D3DFMT_X1R5G5B5, false},
        {"1555", 16, 56, {0x7C00, 0x03E0, 0x001F, 0x8000}, D3DFMT_A1R5G5B5, true},
        {"4444", 16, 108, {0x0F00, 0x00F0, 0x000F, 0xF000}, D3DFMT_A4R4G4B4, true},
        {"x444", 16, 40, {0x0F00, 0x00F0, 0x000F}, D3DFMT_X4R4G4B4, false},
        {"odd 16", 16, 56, {0x000F, 0x00F0, 0x0F00, 0xF000}, D3DFMT_A8R8G8B8, true},
        {"8888", 32, 56, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, D3DFMT_A8R8G8B8, true},
        {"x888", 32, 40, {0x00FF0000, 0x0000FF00, 0x000000FF}, D3DFMT_X8R8G8B8, false},
        {"abgr", 32, 108, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, D3DFMT_A8B8G8R8, true},
        {"xbgr", 32, 40, {0x000000FF, 0x0000FF00, 0x00FF0000}, D3DFMT_X8B8G8R8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One row of two texels: the first all ones, the second all zeros, so
        // a kept alpha shows in the second.
        std::vector<BYTE> bits(c.bpp == 16 ? 4 : 8, 0);
        for (std::size_t i = 0; i < bits.size() / 2; ++i) {
            bits[i] = 0xFF;
        }
        const auto bmp = MakeBmp(2, 1, c.bpp, qplat::image::kBmpBitfields, c.headerSize, c.masks, {}, bits);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(qplat::GetImageInfoFromMemory(bmp.data(), bmp.size(), &info), D3D_OK);
        EXPECT_EQ(info.Format, c.format);
        qplat::DecodedImage img;
        ASSERT_EQ(qplat::DecodeImageFromMemory(bmp.data(), bmp.size(), img), D3D_OK);
        ASSERT_EQ(img.levels.at(0).size(), 2u);
        EXPECT_EQ(Hex(img.levels[0][0]), "FFFFFFFF");
        EXPECT_EQ(Hex(img.levels[0][1]), c.alpha ? "00000000" : "FF000000");
    }
}

namespace {

// Loads a fixture as a P8 picture of w x h and compares every texel with
// want(x, y), y from the top.
template <typename Want>
void ExpectRunLength8Picture(const char* name, UINT w, UINT h, Want want) {
    const auto file = FixtureFile(name);
    qplat::DecodedImage img;
    ASSERT_EQ(qplat::DecodeImageFromMemory(file.data(), file.size(), img), D3D_OK);
    EXPECT_EQ(img.info.Format, D3DFMT_P8);
    ASSERT_EQ(img.info.Width, w);
    ASSERT_EQ(img.info.Height, h);
    const auto& t = img.levels.at(0);
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            EXPECT_EQ(Hex(t[std::size_t(y) * w + x]), want(x, y)) << x << "," << y;
        }
    }
}

} // namespace

TEST(ImageBmp, RunLength8FromAnImageToolReadsItsPicture) {
    // 16x6, background #203040, red in the top-left 8x3, green in the
    // bottom-right 8x3, written with RLE8 by a common converter.
    ExpectRunLength8Picture("rle8.bmp", 16, 6, [](UINT x, UINT y) {
        if (x < 8 && y < 3) {
            return "FFFF0000";
        }
        return x >= 8 && y >= 3 ? "FF00FF00" : "FF203040";
    });
}

TEST(ImageBmp, RunLength8FromImageMagickAtAWidthNotAMultipleOfFour) {
    // 37x6 red, blue in columns 10 to 20, green in column 36 of the top
    // three rows, yellow at (0, 5) and (35, 4). ImageMagick codes each row
    // to 40 pixels; the three past the width are not part of the picture.
    ExpectRunLength8Picture("rle8-width37.bmp", 37, 6, [](UINT x, UINT y) {
        if ((x == 0 && y == 5) || (x == 35 && y == 4)) {
            return "FFFFFF00";
        }
        if (x == 36 && y < 3) {
            return "FF00FF00";
        }
        return x >= 10 && x <= 20 ? "FF0000FF" : "FFFF0000";
    });
}

// Palette: 0 black, 1 red, 2 green, 3 blue.
const std::vector<DWORD> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

TEST(ImageBmp, RunLength4RunsLiteralsAndMoves) {
    // 6x3, bottom row first:
    //   row 0 (bottom): a run of 6 alternating 1,2 then end of row;
    //   row 1: literal 3,1,2 (padded to a 16-bit boundary), a move of 2 right
    //          and 0 up, a run of one 3, end of row;
    //   row 2 (top): a move of 5 right, a run of one 2, end of picture.
    const std::vector<BYTE> bits = {6, 0x12, 0, 0,                 //
                                    0, 3, 0x31, 0x20, 0, 2, 2, 0, 1, 0x30, 0, 0, //
                                    0, 2, 5, 0, 1, 0x20, 0, 1};
    const auto bmp = MakeBmp(6, 3, 4, qplat::image::kBmpRle4, 40, {}, kPalette, bits);
    qplat::DecodedImage img;
    ASSERT_EQ(qplat::DecodeImageFromMemory(bmp.data(), bmp.size(), img), D3D_OK);
    EXPECT_EQ(img.info.Format, D3DFMT_P8);
    const char* R = "FFFF0000";
    const char* G = "FF00FF00";
    const char* B = "FF0000FF";
    const char* K = "FF000000"; // skipped pixels keep the first palette colour
    const char* want[18] = {K, K, K, K, K, G,  //
                            B, R, G, K, K, B,  //
                            R, G, R, G, R, G};
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(Hex(img.levels.at(0)[i]), want[i]) << "texel " << i;
    }
}

TEST(ImageBmp, RunLength4RowsCodedPastTheWidthDropTheRest) {
    // 5x2 with each row coded to 8 pixels, as writers that pad rows to four
    // pixels do (ImageMagick writes RLE8 only, even for 16 colours):
    //   row 0 (bottom): a run of 8 alternating 1,2, end of row;
    //   row 1 (top): a literal 3,1,2,3,1,2,3,1, end of picture.
    const std::vector<BYTE> bits = {8, 0x12, 0, 0, //
                                    0, 8, 0x31, 0x23, 0x12, 0x31, 0, 1};
    const auto bmp = MakeBmp(5, 2, 4, qplat::image::kBmpRle4, 40, {}, kPalette, bits);
    qplat::DecodedImage img;
    ASSERT_EQ(qplat::DecodeImageFromMemory(bmp.data(), bmp.size(), img), D3D_OK);
    const char* R = "FFFF0000";
    const char* G = "FF00FF00";
    const char* B = "FF0000FF";
    const char* want[10] = {B, R, G, B, R, //
                            R, G, R, G, R};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Hex(img.levels.at(0)[i]), want[i]) << "texel " << i;
    }
    // And the same at 8 bits, a run and a literal each past the width.
    const auto bmp8 = MakeBmp(4, 2, 8, qplat::image::kBmpRle8, 40, {}, kPalette,
                              {5, 1, 0, 0, 0, 5, 2, 3, 2, 3, 1, 0, 0, 1});
    ASSERT_EQ(qplat::DecodeImageFromMemory(bmp8.data(), bmp8.size(), img), D3D_OK);
    const char* want8[8] = {G, B, G, B, R, R, R, R};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Hex(img.levels.at(0)[i]), want8[i]) << "texel " << i;
    }
}

TEST(ImageBmp, RunLengthDataThatLeavesThePictureFails) {
    struct Case {
        const char* what;
        unsigned bpp;
        DWORD compression;
        int height;
        std::vector<BYTE> bits;
    };
    // Pictures are 4x2.
    const Case cases[] = {
        {"a move past the right edge", 8, qplat::image::kBmpRle8, 2, {0, 2, 5, 0, 0, 1}},
        {"a move past the top", 8, qplat::image::kBmpRle8, 2, {0, 2, 0, 3, 0, 1}},
        {"rows past the top", 8, qplat::image::kBmpRle8, 2, {0, 0, 0, 0, 4, 1, 0, 1}},
        {"data ending mid-picture", 8, qplat::image::kBmpRle8, 2, {4, 1, 0, 0, 2, 1}},
        {"a literal cut short", 8, qplat::image::kBmpRle8, 2, {0, 4, 1, 1}},
        {"a move cut short", 8, qplat::image::kBmpRle8, 2, {0, 2, 1}},
        {"RLE8 at 4 bits", 4, qplat::image::kBmpRle8, 2, {4, 1, 0, 1}},
        {"RLE4 at 8 bits", 8, qplat::image::kBmpRle4, 2, {4, 1, 0, 1}},
        {"top-down run-length rows", 8, qplat::image::kBmpRle8, -2, {4, 1, 0, 0, 4, 1, 0, 1}},
        {"no data at all", 8, qplat::image::kBmpRle8, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bmp = MakeBmp(4, c.height, c.bpp, c.compression, 40, {}, kPalette, c.bits);
        qplat::DecodedImage img;
        EXPECT_NE(qplat::DecodeImageFromMemory(bmp.data(), bmp.size(), img), D3D_OK);
        TextureImage tex;
        EXPECT_NE(LoadPlain(bmp, tex, nullptr), D3D_OK);
    }
    // The same shapes made whole load: two full rows, with and without the
    // end mark after the last one.
    for (const std::vector<BYTE>& bits : {std::vector<BYTE>{4, 1, 0, 0, 4, 2, 0, 1}, std::vector<BYTE>{4, 1, 0, 0, 4, 2, 0, 0}}) {
        const auto bmp = MakeBmp(4, 2, 8, qplat::image::kBmpRle8, 40, {}, kPalette, bits);
        qplat::DecodedImage img;
        ASSERT_EQ(qplat::DecodeImageFromMemory(bmp.data(), bmp.size(), img), D3D_OK);
        EXPECT_EQ(Hex(img.levels.at(0)[0]), "FF00FF00");
        EXPECT_EQ(Hex(img.levels.at(0)[7]), "FFFF0000");
    }
}

} // namespace
