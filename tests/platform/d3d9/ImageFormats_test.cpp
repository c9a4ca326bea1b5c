// Every file format and texel format loads to the right size, description
// and colours.
#include "ImageFixtures.h"

#include <cstdlib>

using namespace imgtest;
using qplat::TextureImage;

namespace {

// Builds image files in memory, loads them through LoadPlain at their own size with one level and
// no key, and compares the decoded ARGB texels with values known beforehand. Most inputs come from
// the qimg encoders; others are bytes written by hand, encoded files with patched headers, or
// fixtures from disk. Argb turns whatever texture format the loader chose back into ARGB, so one
// comparison serves them all, and Hex makes a mismatch readable. The DXT round trip skips files
// and calls EncodeLevel directly, and two tests also load with the engine's settings to check the
// colour key.
struct FormatCase {
    const char* name;
    std::vector<BYTE> file;
    D3DXIMAGE_FILEFORMAT fileFormat;
    // What the description reports for the file. It can differ from the texture's format: a 24-bit
    // file reports R8G8B8 but loads as X8R8G8B8.
    D3DFORMAT infoFormat;
    D3DFORMAT textureFormat; // with D3DFMT_UNKNOWN and no colour key
    // When false, the expected texels are the pattern with alpha forced to 255, since the file has
    // nowhere to store it.
    bool keepsAlpha;
};

std::vector<FormatCase> Cases() {
    const auto p = Pattern4x2();
    // Points into p, so it is valid only while this function runs. The cases keep the encoded
    // files, not this pointer.
    const D3DCOLOR* t = p.data();
    using qimg::BmpKind;
    return {
        {"dds A8R8G8B8", qimg::EncodeDds(D3DFMT_A8R8G8B8, 4, 2, t), D3DXIFF_DDS, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, true},
        {"dds X8R8G8B8", qimg::EncodeDds(D3DFMT_X8R8G8B8, 4, 2, t), D3DXIFF_DDS, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false},
        {"dds R5G6B5", qimg::EncodeDds(D3DFMT_R5G6B5, 4, 2, t), D3DXIFF_DDS, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false},
        {"dds A1R5G5B5", qimg::EncodeDds(D3DFMT_A1R5G5B5, 4, 2, t), D3DXIFF_DDS, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, true},
        {"dds A4R4G4B4", qimg::EncodeDds(D3DFMT_A4R4G4B4, 4, 2, t), D3DXIFF_DDS, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, true},
        {"dds X1R5G5B5", qimg::EncodeDds(D3DFMT_X1R5G5B5, 4, 2, t), D3DXIFF_DDS, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, false},
        {"dds A8B8G8R8", qimg::EncodeDds(D3DFMT_A8B8G8R8, 4, 2, t), D3DXIFF_DDS, D3DFMT_A8B8G8R8, D3DFMT_A8B8G8R8, true},
        {"dds R8G8B8", qimg::EncodeDds(D3DFMT_R8G8B8, 4, 2, t), D3DXIFF_DDS, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, false},
        {"png rgba", qimg::EncodePng(4, 2, t, true), D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, true},
        {"png rgb", qimg::EncodePng(4, 2, t, false), D3DXIFF_PNG, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false},
        {"bmp 24", qimg::EncodeBmp(4, 2, t, BmpKind::Rgb24), D3DXIFF_BMP, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, false},
        {"bmp 32 x", qimg::EncodeBmp(4, 2, t, BmpKind::Xrgb32), D3DXIFF_BMP, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false},
        {"bmp 32 a", qimg::EncodeBmp(4, 2, t, BmpKind::Argb32), D3DXIFF_BMP, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, true},
        {"tga 24", qimg::EncodeTga(4, 2, t, false), D3DXIFF_TGA, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, false},
        {"tga 32", qimg::EncodeTga(4, 2, t, true), D3DXIFF_TGA, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, true},
    };
}

} // namespace

TEST(ImageFormats, EachFormatLoadsItsSizeDescriptionAndTexels) {
    const auto pattern = Pattern4x2();
    for (const FormatCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        D3DXIMAGE_INFO info{};
        // The description is read twice, here without loading and below as a by-product of the
        // load, and both must name the same format.
        ASSERT_EQ(qplat::GetImageInfoFromMemory(c.file.data(), c.file.size(), &info), D3D_OK);
        EXPECT_EQ(info.Width, 4u);
        EXPECT_EQ(info.Height, 2u);
        EXPECT_EQ(info.Depth, 1u);
        EXPECT_EQ(info.MipLevels, 1u);
        EXPECT_EQ(info.Format, c.infoFormat);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.ImageFileFormat, c.fileFormat);

        TextureImage tex;
        D3DXIMAGE_INFO src{};
        ASSERT_EQ(LoadPlain(c.file, tex, &src), D3D_OK);
        EXPECT_EQ(src.Format, c.infoFormat);
        EXPECT_EQ(tex.format, c.textureFormat);
        ASSERT_EQ(tex.levels.size(), 1u);
        EXPECT_EQ(tex.width, 4u);
        EXPECT_EQ(tex.height, 2u);
        const auto got = Argb(tex.format, tex.levels[0]);
        // The pattern holds two texels with alpha 0, 0x00FFFFFF and 0x0000FF00. They must come
        // back opaque from a format without alpha, with their colours unchanged.
        const auto want = c.keepsAlpha ? pattern : Opaque(pattern);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(Hex(got[i]), Hex(want[i])) << "texel " << i;
        }
    }
}

TEST(ImageFormats, SixteenBitTexelsExpandByBitReplication) {
    struct Case {
        D3DFORMAT format;
        unsigned texel;
        D3DCOLOR argb;
    };
    // Worked by hand: 5 bits v -> (v << 3) | (v >> 2), 6 bits v -> (v << 2) | (v >> 4), 4 bits v -> 17 v.
    const Case cases[] = {
        {D3DFMT_R5G6B5, 0x8410, 0xFF848284},   {D3DFMT_R5G6B5, 0x07E0, 0xFF00FF00},
        {D3DFMT_A1R5G5B5, 0x7FFF, 0x00FFFFFF}, {D3DFMT_A1R5G5B5, 0x8421, 0xFF080808},
        {D3DFMT_X1R5G5B5, 0x7C00, 0xFFFF0000}, {D3DFMT_A4R4G4B4, 0x8C3F, 0x88CC33FF},
        {D3DFMT_X4R4G4B4, 0x0F00, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.argb));
        // The texel is stored low byte first, so 0x8410 becomes the bytes 0x10, 0x84.
        const auto file = qimg::EncodeDdsLevels(c.format, 1, 1, {Bytes({int(c.texel & 0xFF), int(c.texel >> 8)})});
        TextureImage tex;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(LoadPlain(file, tex, &info), D3D_OK);
        EXPECT_EQ(info.Format, c.format);
        ASSERT_EQ(tex.levels.size(), 1u);
        EXPECT_EQ(Hex(Argb(tex.format, tex.levels[0])[0]), Hex(c.argb));
    }
}

TEST(ImageFormats, LuminanceAndAlphaDds) {
    // Each texel is luminance, then alpha: 0x40, 0x80 decodes to 80404040, with the luminance
    // repeated in red, green and blue.
    const auto file = qimg::EncodeDdsLevels(D3DFMT_A8L8, 2, 1, {Bytes({0x40, 0x80, 0xFF, 0x00})});
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(LoadPlain(file, tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_A8L8);
    EXPECT_EQ(tex.format, D3DFMT_A8L8);
    const auto got = Argb(tex.format, tex.levels[0]);
    EXPECT_EQ(Hex(got[0]), "80404040");
    EXPECT_EQ(Hex(got[1]), "00FFFFFF");

    const auto l8 = qimg::EncodeDdsLevels(D3DFMT_L8, 1, 1, {Bytes({0x7F})});
    ASSERT_EQ(LoadPlain(l8, tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_L8);
    EXPECT_EQ(Hex(Argb(tex.format, tex.levels[0])[0]), "FF7F7F7F");
}

// Needs QEN_TEST_FIXTURES to be defined, because FixtureFile is declared only then.
TEST(ImageFormats, GreyWithAlphaWrittenAsRgbOfOneMaskIsLuminance) {
    // GIMP's L8A8 (fixtures/README.md): the RGB flag with 0xFF for red, green
    // and blue alike and 0xFF00 for alpha.
    const auto file = FixtureFile("gimp-la8.dds");
    // Guards the header offsets used below: a DDS file starts with 4 bytes of magic and a 124-byte
    // header, 128 in all.
    ASSERT_GE(file.size(), 128u);
    ASSERT_EQ(file[80], 0x41) << "DDPF_RGB | DDPF_ALPHAPIXELS";
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(LoadPlain(file, tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_A8L8);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 2u);
    const auto got = Argb(tex.format, tex.levels[0]);
    const char* want[] = {"FF404040", "FF404040", "FFFFFFFF", "00000000",
                          "FF404040", "FF404040", "00000000", "00000000"};
    ASSERT_EQ(got.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(Hex(got[i]), want[i]) << "texel " << i;
    }
    // One mask for all three at 8 bits is L8; masks that differ stay refused.
    auto l8 = file;
    // Turns the header into L8: the flags lose the alpha bit, the bit count becomes 8, and the two
    // low bytes of the alpha mask are cleared. The texel data stays at two bytes each, more than
    // L8 needs, so only the reported format is checked.
    l8[80] = 0x40;
    l8[88] = 8;
    l8[104] = 0;
    l8[105] = 0;
    ASSERT_EQ(LoadPlain(l8, tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_L8);
    auto odd = file;
    // Green becomes 0x7F while red and blue stay 0xFF, so the texel can no longer be read as a
    // single luminance value.
    odd[96] = 0x7F; // green mask
    EXPECT_NE(LoadPlain(odd, tex, &info), D3D_OK);
}

TEST(ImageFormats, JpegKeepsFlatColoursNearlyExact) {
    // Four 8x8 quadrants of flat colour, so the blocks carry no detail to lose.
    std::vector<D3DCOLOR> pic(16 * 16);
    const D3DCOLOR q[4] = {0xFFC02020, 0xFF20C020, 0xFF2020C0, 0xFFE0E0E0};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Picks the quadrant from the position: x = 9, y = 3 gives 0 * 2 + 1 = 1, the top
            // right one.
            pic[y * 16 + x] = q[(y / 8) * 2 + x / 8];
        }
    }
    const auto file = qimg::EncodeJpeg(16, 16, pic.data(), 95);
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(LoadPlain(file, tex, &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(tex.format, D3DFMT_X8R8G8B8);
    const auto got = Argb(tex.format, tex.levels[0]);
    for (int i = 0; i < 4; ++i) {
        // Samples near the middle of quadrant i, away from the borders where neighbouring colours
        // may mix. For i = 3 that is row 12, column 12, index 204.
        const D3DCOLOR c = got[(4 + (i / 2) * 8) * 16 + 4 + (i % 2) * 8];
        EXPECT_EQ(qplat::ChannelA(c), 255);
        for (int shift : {16, 8, 0}) {
            // JPEG is lossy even for flat colour, so each channel may be off by up to 6.
            EXPECT_NEAR(int((c >> shift) & 0xFF), int((q[i] >> shift) & 0xFF), 6) << "quadrant " << i;
        }
    }
}

TEST(ImageFormats, ArithmeticCodedJpegsLoadAsTheLibraryDecodesThem) {
    // Made by cjpeg -arithmetic (and -progressive): 16x16 in quadrants
    // #C02020, #20C020, #2020C0, #E0E0E0; no Huffman tables at all.
    const D3DCOLOR q[4] = {0xFFC02020, 0xFF20C020, 0xFF2020C0, 0xFFE0E0E0};
    for (const char* name : {"arithmetic.jpg", "arithmetic-progressive.jpg"}) {
        SCOPED_TRACE(name);
        TextureImage tex;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(LoadPlain(FixtureFile(name), tex, &info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
        ASSERT_EQ(info.Width, 16u);
        ASSERT_EQ(info.Height, 16u);
        const auto got = Argb(tex.format, tex.levels[0]);
        for (int i = 0; i < 4; ++i) {
            // The same sampling as in the test above: for i = 2, row 12 and column 4, index 196.
            const D3DCOLOR c = got[(4 + (i / 2) * 8) * 16 + 4 + (i % 2) * 8];
            for (int shift : {16, 8, 0}) {
                EXPECT_NEAR(int((c >> shift) & 0xFF), int((q[i] >> shift) & 0xFF), 8) << "quadrant " << i;
            }
        }
    }
    // Cut short, one still fails.
    auto cut = FixtureFile("arithmetic.jpg");
    // Drops the last 40 bytes, so the header is kept and the coded data ends early. The fixture
    // must be longer than 40 bytes, or the unsigned subtraction would wrap.
    cut.resize(cut.size() - 40);
    TextureImage tex;
    EXPECT_NE(LoadPlain(cut, tex, nullptr), D3D_OK);
}

// Blocks worked out by hand from the DXT layout.
TEST(ImageFormats, DxtBlocksDecodeToKnownColours) {
    struct Case {
        const char* name;
        D3DFORMAT format;
        std::vector<BYTE> block;
        std::vector<D3DCOLOR> firstRow; // texels 0-3
        // Left empty where the first row is enough; the loop over it then does nothing.
        std::vector<D3DCOLOR> more;     // texels 4-7 when checked
    };
    // Colours are stored low byte first, so 0x00, 0xF8 is 0xF800, pure red. Indices start at the
    // low bits: 0xE4 is 11 10 01 00, read as 0, 1, 2, 3. In the first case index 2 is two thirds
    // red and one third blue, 170 and 85, or AA0055. In the first DXT5 case alpha index 2 is 6 *
    // 255 / 7, rounded to 219, or 0xDB.
    const Case cases[] = {
        // c0 red above c1 blue: four colours; row indices 0,1,2,3.
        {"dxt1 four colours", D3DFMT_DXT1, Bytes({0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4}),
         {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}, {}},
        // c0 blue not above c1 red: three colours and transparent black.
        {"dxt1 three colours", D3DFMT_DXT1, Bytes({0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}),
         {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00000000}, {}},
        // Explicit alpha 17 * i for texel i; colour black below white, all index 3:
        // DXT3 always reads four colours, so index 3 is one third of the way to white.
        {"dxt3", D3DFMT_DXT3,
         Bytes({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         {0x00AAAAAA, 0x11AAAAAA, 0x22AAAAAA, 0x33AAAAAA}, {0x44AAAAAA, 0x55AAAAAA, 0x66AAAAAA, 0x77AAAAAA}},
        // Alpha 255 above 0: eight levels, texels 0-7 take indices 0-7; colour green.
        {"dxt5 eight alphas", D3DFMT_DXT5,
         Bytes({0xFF, 0x00, 0x88, 0xC6, 0xFA, 0x00, 0x00, 0x00, 0xE0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
         {0xFF00FF00, 0x0000FF00, 0xDB00FF00, 0xB600FF00}, {0x9200FF00, 0x6D00FF00, 0x4900FF00, 0x2400FF00}},
        // Alpha 0 not above 255: six levels plus 0 and 255 at indices 6 and 7.
        {"dxt5 six alphas", D3DFMT_DXT5,
         Bytes({0x00, 0xFF, 0x88, 0xC6, 0xFA, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
         {0x000000FF, 0xFF0000FF, 0x330000FF, 0x660000FF}, {0x990000FF, 0xCC0000FF, 0x000000FF, 0xFF0000FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = qimg::EncodeDdsLevels(c.format, 4, 4, {c.block});
        ASSERT_FALSE(file.empty());
        D3DXIMAGE_INFO info{};
        TextureImage tex;
        ASSERT_EQ(LoadPlain(file, tex, &info), D3D_OK);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(tex.format, D3DFMT_A8R8G8B8) << "decoded when compressed upload is not asked for";
        const auto got = Argb(tex.format, tex.levels[0]);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(Hex(got[i]), Hex(c.firstRow[i])) << "texel " << i;
        }
        for (std::size_t i = 0; i < c.more.size(); ++i) {
            EXPECT_EQ(Hex(got[4 + i]), Hex(c.more[i])) << "texel " << 4 + i;
        }

        // Asked for blocks, the stored ones come through untouched.
        TextureImage raw;
        ASSERT_EQ(LoadPlain(file, raw, &info, true), D3D_OK);
        EXPECT_EQ(raw.format, c.format);
        ASSERT_EQ(raw.levels.size(), 1u);
        // Comparing the raw bytes shows that the block was not decoded and encoded again, which
        // could give other bytes for the same colours.
        EXPECT_EQ(raw.levels[0].bits, c.block);
        EXPECT_EQ(raw.levels[0].pitch, qplat::BlockBytes(c.format));
    }
}

TEST(ImageFormats, DxtEncodeRoundTripsFlatBlocksAndOneBitAlpha) {
    // A non-multiple-of-four size exercises the padded edge blocks.
    std::vector<D3DCOLOR> pic(6 * 5, 0xFF00FF00);
    // Texel 0 shares its block with opaque green. DXT1 can hold that only in its three-colour
    // mode, where index 3 is transparent black.
    pic[0] = 0x00000000;
    // Texel 29 is the last one, column 5 of row 4. Its block covers just two texels of the
    // picture, this one and the green one beside it.
    pic[29] = 0xFFFF0000;
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        SCOPED_TRACE(int(f));
        qplat::ImageLevel level;
        ASSERT_TRUE(qplat::EncodeLevel(f, 6, 5, pic.data(), level));
        // Six texels across take two blocks, and five rows take two block rows, so the level is
        // four blocks in size.
        EXPECT_EQ(level.pitch, 2 * qplat::BlockBytes(f));
        EXPECT_EQ(level.bits.size(), 2u * 2 * qplat::BlockBytes(f));
        const auto back = Argb(f, level);
        ASSERT_EQ(back.size(), pic.size());
        EXPECT_EQ(Hex(back[0]), "00000000");
        EXPECT_EQ(Hex(back[1]), "FF00FF00");
        EXPECT_EQ(Hex(back[29]), "FFFF0000");
        // Texel 14 is column 2 of row 2, in the same block as the transparent texel 0, and must
        // stay opaque green.
        EXPECT_EQ(Hex(back[14]), "FF00FF00");
    }
}

TEST(ImageFormats, TopDownBmpReadsTheSameTexels) {
    const auto pattern = Opaque(Pattern4x2());
    auto bmp = qimg::EncodeBmp(4, 2, pattern.data(), qimg::BmpKind::Rgb24);
    // Swap the two stored rows (12 bytes each) and negate the height.
    for (int i = 0; i < 12; ++i) {
        // Pixel data starts at 14 + 40 = 54, and the second row at 66, as four 3-byte texels need
        // no padding. The swap and the negative height cancel out, so the picture must read the
        // same as before.
        std::swap(bmp[54 + i], bmp[66 + i]);
    }
    const DWORD negTwo = static_cast<DWORD>(-2);
    for (int i = 0; i < 4; ++i) {
        // Writes -2 into the height field at offset 22, low byte first: FE FF FF FF. The sign
        // gives only the row order, so the loader must report a height of 2.
        bmp[22 + i] = static_cast<BYTE>(negTwo >> (8 * i));
    }
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(LoadPlain(bmp, tex, &info), D3D_OK);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(Argb(tex.format, tex.levels[0]), pattern);
}

TEST(ImageFormats, PalettedBmpLoadsThroughItsPalette) {
    // 3x2 at 8 bits: palette of three entries (B, G, R, reserved), rows of
    // three indices padded to four bytes, bottom row first.
    std::vector<BYTE> bmp = Bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 66, 0, 0, 0,  //
                                   40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,  //
                                   0x00, 0xFF, 0x00, 0x00, 0x10, 0x20, 0x30, 0x00, 0xFF, 0x00, 0x00, 0x00,
                                   2, 1, 0, 0, 0, 0, 1, 0});
    // The file size field, 14 + 40 + 12 + 8 = 74 bytes. It fits in one byte, so the three above it
    // stay 0.
    bmp[2] = static_cast<BYTE>(bmp.size());
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(LoadPlain(bmp, tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_P8);
    EXPECT_EQ(tex.format, D3DFMT_A8R8G8B8);
    const auto got = Argb(tex.format, tex.levels[0]);
    ASSERT_EQ(got.size(), 6u);
    // The last stored row, 0, 0, 1, is the top of the picture: green, green, then entry 1, whose
    // bytes 0x10, 0x20, 0x30 are blue, green, red and so read as 302010.
    const char* want[6] = {"FF00FF00", "FF00FF00", "FF302010", "FF0000FF", "FF302010", "FF00FF00"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Hex(got[i]), want[i]) << "texel " << i;
    }
    // Keyed like any other: palette entry 0 is pure green.
    ASSERT_EQ(qplat::LoadTextureImageFromMemory(bmp.data(), bmp.size(), qplat::EngineTextureLoadDesc(), tex, &info),
              D3D_OK);
    // The first two texels of the top row both use entry 0, so widening the picture from 3 to 4
    // still leaves this corner fully transparent.
    EXPECT_EQ(Hex(Argb(tex.format, tex.levels[0])[0]), "00000000");
}

TEST(ImageFormats, GreyPngIsLuminance) {
    const std::vector<D3DCOLOR> pic = {0xFF000000, 0x80404040, 0xFFFFFFFF, 0x00C0C0C0};
    D3DXIMAGE_INFO info{};
    TextureImage tex;

    const auto grey = qimg::EncodePngGrey(2, 2, pic.data(), false);
    ASSERT_EQ(LoadPlain(grey, tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_L8);
    EXPECT_EQ(tex.format, D3DFMT_L8);
    // One byte a texel and no row padding. The alpha values in pic, such as 0x80 for texel 1, are
    // lost because this file is written without alpha.
    EXPECT_EQ(tex.levels[0].bits, Bytes({0x00, 0x40, 0xFF, 0xC0}));

    const auto greyAlpha = qimg::EncodePngGrey(2, 2, pic.data(), true);
    ASSERT_EQ(LoadPlain(greyAlpha, tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_A8L8);
    EXPECT_EQ(Argb(tex.format, tex.levels[0]), pic);

    // With a colour key, grey without alpha gains an alpha channel.
    qplat::TextureLoadDesc d = qplat::EngineTextureLoadDesc();
    // Matches texel 1, whose grey is 0x40 and which counts as opaque because the file has no
    // alpha.
    d.colorKey = 0xFF404040;
    ASSERT_EQ(qplat::LoadTextureImageFromMemory(grey.data(), grey.size(), d, tex, &info), D3D_OK);
    // The texture stays luminance and gains only the alpha that the keyed texel needs, instead of
    // growing to 32-bit colour.
    EXPECT_EQ(tex.format, D3DFMT_A8L8);
    EXPECT_EQ(Hex(Argb(tex.format, tex.levels[0])[1]), "00000000");
}
