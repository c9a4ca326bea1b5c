// What the texture loader does on top of decoding: sizes, levels, filters,
// formats and the colour key.
#include "ImageFixtures.h"

#include "support/TempDir.h"

using namespace imgtest;
using qplat::TextureImage;
using qplat::TextureLoadDesc;

namespace {

std::vector<D3DCOLOR> GreyRow(std::initializer_list<int> values) {
    std::vector<D3DCOLOR> out;
    for (int v : values) {
        out.push_back(qplat::MakeArgb(255, v, v, v));
    }
    return out;
}

std::vector<int> Greys(const TextureImage& tex, std::size_t level) {
    std::vector<int> out;
    for (D3DCOLOR c : Argb(tex.format, tex.levels.at(level))) {
        out.push_back(qplat::ChannelR(c));
    }
    return out;
}

HRESULT Load(const std::vector<BYTE>& file, const TextureLoadDesc& d, TextureImage& tex,
             D3DXIMAGE_INFO* info = nullptr) {
    return qplat::LoadTextureImageFromMemory(file.data(), file.size(), d, tex, info);
}

} // namespace

TEST(ImageLoad, EngineLoadRoundsUpToPowersOfTwoWithAFullChain) {
    std::vector<D3DCOLOR> pic(300 * 200, 0xFF336699);
    const auto file = qimg::EncodePng(300, 200, pic.data(), true);
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(Load(file, qplat::EngineTextureLoadDesc(), tex, &info), D3D_OK);
    // The description is the file's; the texture is larger.
    EXPECT_EQ(info.Width, 300u);
    EXPECT_EQ(info.Height, 200u);
    EXPECT_EQ(info.MipLevels, 1u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    EXPECT_EQ(tex.width, 512u);
    EXPECT_EQ(tex.height, 256u);
    EXPECT_EQ(tex.format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(tex.levels.size(), 10u);
    for (std::size_t i = 0; i < tex.levels.size(); ++i) {
        EXPECT_EQ(tex.levels[i].width, std::max(1u, 512u >> i));
        EXPECT_EQ(tex.levels[i].height, std::max(1u, 256u >> i));
        EXPECT_EQ(tex.levels[i].pitch, 4 * tex.levels[i].width);
        // A flat picture stays flat through scaling and every level.
        for (D3DCOLOR c : Argb(tex.format, tex.levels[i])) {
            ASSERT_EQ(Hex(c), "FF336699") << "level " << i;
        }
    }
}

TEST(ImageLoad, TriangleFilterScalesWithMirrorOrWrapAtTheEdges) {
    // 3 texels to 4: centres fall at 0.375, 1.125, 1.875 and 2.625 source texels.
    const auto pic = GreyRow({0, 80, 160});
    const auto file = qimg::EncodePng(3, 1, pic.data(), false);
    TextureLoadDesc d;
    d.mipLevels = 1;
    d.filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR;
    TextureImage tex;
    ASSERT_EQ(Load(file, d, tex), D3D_OK);
    ASSERT_EQ(tex.width, 4u);
    ASSERT_EQ(tex.height, 1u);
    EXPECT_EQ(Greys(tex, 0), (std::vector<int>{0, 50, 110, 160}));

    // Without mirroring the image wraps: the ends borrow from each other.
    d.filter = D3DX_FILTER_TRIANGLE;
    ASSERT_EQ(Load(file, d, tex), D3D_OK);
    EXPECT_EQ(Greys(tex, 0), (std::vector<int>{20, 50, 110, 140}));

    // Point and no filter.
    d.filter = D3DX_FILTER_POINT;
    ASSERT_EQ(Load(file, d, tex), D3D_OK);
    EXPECT_EQ(Greys(tex, 0), (std::vector<int>{0, 80, 80, 160}));
    d.filter = D3DX_FILTER_NONE;
    d.format = D3DFMT_A8R8G8B8;
    ASSERT_EQ(Load(file, d, tex), D3D_OK);
    const auto none = Argb(tex.format, tex.levels[0]);
    EXPECT_EQ(Hex(none[2]), "FFA0A0A0");
    EXPECT_EQ(Hex(none[3]), "00000000") << "outside the image is transparent black";
}

TEST(ImageLoad, MipLevelsHalveWithTheMipFilter) {
    const auto pic = GreyRow({0, 80, 160, 240});
    const auto file = qimg::EncodePng(4, 1, pic.data(), false);
    TextureLoadDesc d = qplat::EngineTextureLoadDesc();
    d.colorKey = 0;
    TextureImage tex;
    ASSERT_EQ(Load(file, d, tex), D3D_OK);
    ASSERT_EQ(tex.levels.size(), 3u);
    EXPECT_EQ(Greys(tex, 0), (std::vector<int>{0, 80, 160, 240}));
    // Triangle over four texels, weights 1, 3, 3, 1 (mirrored at the ends).
    EXPECT_EQ(Greys(tex, 1), (std::vector<int>{50, 190}));
    EXPECT_EQ(Greys(tex, 2), (std::vector<int>{120}));

    // The default mip filter is a 2x2 box.
    d.mipFilter = D3DX_DEFAULT;
    ASSERT_EQ(Load(file, d, tex), D3D_OK);
    EXPECT_EQ(Greys(tex, 1), (std::vector<int>{40, 200}));
    EXPECT_EQ(Greys(tex, 2), (std::vector<int>{120}));
}

TEST(ImageLoad, ColourKeyMakesExactlyTheKeyedColourTransparent) {
    const std::vector<D3DCOLOR> pic = {
        0xFF00FF00, 0xFF00FE00, 0xFF01FF00, 0x8000FF00,  // only the first is the key
        0xFFFF00FF, 0xFF00FF00, 0xFF000000, 0xFFFFFFFF,
    };
    const auto png = qimg::EncodePng(4, 2, pic.data(), true);
    TextureImage tex;
    ASSERT_EQ(Load(png, qplat::EngineTextureLoadDesc(), tex), D3D_OK);
    const auto got = Argb(tex.format, tex.levels[0]);
    for (std::size_t i = 0; i < pic.size(); ++i) {
        const D3DCOLOR want = pic[i] == 0xFF00FF00 ? 0u : pic[i];
        EXPECT_EQ(Hex(got[i]), Hex(want)) << "texel " << i;
    }

    // A 24-bit source has no alpha; keyed, it loads into a format that has.
    const auto bmp = qimg::EncodeBmp(4, 2, pic.data(), qimg::BmpKind::Rgb24);
    ASSERT_EQ(Load(bmp, qplat::EngineTextureLoadDesc(), tex), D3D_OK);
    EXPECT_EQ(tex.format, D3DFMT_A8R8G8B8);
    const auto keyed = Argb(tex.format, tex.levels[0]);
    EXPECT_EQ(Hex(keyed[0]), "00000000");
    EXPECT_EQ(Hex(keyed[5]), "00000000");
    EXPECT_EQ(Hex(keyed[3]), "00000000") << "alpha 0x80 did not survive 24 bits, so this one is keyed too";
    EXPECT_EQ(Hex(keyed[1]), "FF00FE00");
    TextureLoadDesc noKey = qplat::EngineTextureLoadDesc();
    noKey.colorKey = 0;
    ASSERT_EQ(Load(bmp, noKey, tex), D3D_OK);
    EXPECT_EQ(tex.format, D3DFMT_X8R8G8B8);

    // 16-bit green expands to exactly 0xFF00FF00, so it is keyed too.
    const auto r565 = qimg::EncodeDdsLevels(D3DFMT_R5G6B5, 2, 1, {Bytes({0xE0, 0x07, 0xE0, 0x03})});
    ASSERT_EQ(Load(r565, qplat::EngineTextureLoadDesc(), tex), D3D_OK);
    EXPECT_EQ(tex.format, D3DFMT_A8R8G8B8);
    const auto k565 = Argb(tex.format, tex.levels[0]);
    EXPECT_EQ(Hex(k565[0]), "00000000");
    EXPECT_EQ(Hex(k565[1]), "FF007D00") << "half green stays";

    // A keyed DXT file is decoded, keyed and compressed again.
    std::vector<D3DCOLOR> blockPic(16, 0xFFFF0000);
    blockPic[5] = 0xFF00FF00;
    const auto dds = qimg::EncodeDds(D3DFMT_DXT1, 4, 4, blockPic.data());
    TextureLoadDesc dxt = qplat::EngineTextureLoadDesc();
    dxt.blockCompressed = true;
    ASSERT_EQ(Load(dds, dxt, tex), D3D_OK);
    EXPECT_EQ(tex.format, D3DFMT_DXT1);
    const auto dxtBack = Argb(tex.format, tex.levels[0]);
    EXPECT_EQ(Hex(dxtBack[5]), "00000000");
    EXPECT_EQ(Hex(dxtBack[4]), "FFFF0000");
}

TEST(ImageLoad, KeyedTexelsBlendAsTransparentBlackWhenScaled) {
    // Keying comes before filtering, so the key colour never bleeds into its neighbours.
    const std::vector<D3DCOLOR> pic = {0xFFFFFFFF, 0xFF00FF00, 0xFFFFFFFF};
    const auto file = qimg::EncodePng(3, 1, pic.data(), false);
    TextureImage tex;
    ASSERT_EQ(Load(file, qplat::EngineTextureLoadDesc(), tex), D3D_OK);
    ASSERT_EQ(tex.width, 4u);
    for (D3DCOLOR c : Argb(tex.format, tex.levels[0])) {
        EXPECT_EQ(qplat::ChannelG(c), qplat::ChannelR(c)) << Hex(c);
    }
}

TEST(ImageLoad, SizesLevelsAndFormatsOnRequest) {
    std::vector<D3DCOLOR> pic(4 * 4, 0xFFFF0000);
    pic[15] = 0xFFFFFFFF;
    const auto png = qimg::EncodePng(4, 4, pic.data(), true);
    TextureImage tex;
    D3DXIMAGE_INFO info{};

    TextureLoadDesc d;
    d.width = 8;
    d.height = 2;
    d.mipLevels = 2;
    d.format = D3DFMT_R5G6B5;
    d.filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR;
    ASSERT_EQ(Load(png, d, tex, &info), D3D_OK);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(tex.format, D3DFMT_R5G6B5);
    ASSERT_EQ(tex.levels.size(), 2u);
    EXPECT_EQ(tex.levels[0].width, 8u);
    EXPECT_EQ(tex.levels[0].height, 2u);
    EXPECT_EQ(tex.levels[0].pitch, 16u);
    EXPECT_EQ(tex.levels[1].width, 4u);
    EXPECT_EQ(tex.levels[1].height, 1u);
    // Top-left stays pure red: 0xF800 in little-endian bytes.
    EXPECT_EQ(tex.levels[0].bits[0], 0x00);
    EXPECT_EQ(tex.levels[0].bits[1], 0xF8);

    // More levels than the chain has are cut to the chain.
    d = TextureLoadDesc();
    d.mipLevels = 20;
    ASSERT_EQ(Load(png, d, tex), D3D_OK);
    EXPECT_EQ(tex.levels.size(), 3u);

    // A size that is not a power of two is kept when asked for.
    std::vector<D3DCOLOR> odd(5 * 3, 0xFF0000FF);
    const auto oddPng = qimg::EncodePng(5, 3, odd.data(), true);
    d = TextureLoadDesc();
    d.width = D3DX_DEFAULT_NONPOW2;
    d.height = D3DX_DEFAULT_NONPOW2;
    ASSERT_EQ(Load(oddPng, d, tex), D3D_OK);
    EXPECT_EQ(tex.width, 5u);
    EXPECT_EQ(tex.height, 3u);
    ASSERT_EQ(tex.levels.size(), 3u);
    EXPECT_EQ(tex.levels[1].width, 2u);
    EXPECT_EQ(tex.levels[2].width, 1u);

    // The device's largest size caps the rounded one.
    d = qplat::EngineTextureLoadDesc();
    d.maxTextureSize = 4;
    ASSERT_EQ(Load(oddPng, d, tex), D3D_OK);
    EXPECT_EQ(tex.width, 4u);
    EXPECT_EQ(tex.height, 4u);

    // Formats the device does not take move to the plain 32-bit ones.
    const auto a8l8 = qimg::EncodeDdsLevels(D3DFMT_A8L8, 1, 1, {Bytes({0x40, 0x80})});
    const auto x444 = qimg::EncodeDdsLevels(D3DFMT_X4R4G4B4, 1, 1, {Bytes({0x00, 0x0F})});
    d = TextureLoadDesc();
    d.formatSupported = [](D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_L8; };
    ASSERT_EQ(Load(a8l8, d, tex), D3D_OK);
    EXPECT_EQ(tex.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Hex(Argb(tex.format, tex.levels[0])[0]), "80404040");
    ASSERT_EQ(Load(x444, d, tex), D3D_OK);
    EXPECT_EQ(tex.format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(Hex(Argb(tex.format, tex.levels[0])[0]), "FFFF0000");
    d.formatSupported = [](D3DFORMAT) { return false; };
    EXPECT_EQ(Load(png, d, tex), D3DERR_NOTAVAILABLE);

    // A format we cannot produce, and a filter that does not exist.
    d = TextureLoadDesc();
    d.format = D3DFMT_D24S8;
    EXPECT_TRUE(FAILED(Load(png, d, tex)));
    d = TextureLoadDesc();
    d.filter = 0x77;
    EXPECT_EQ(Load(png, d, tex), D3DERR_INVALIDCALL);
}

TEST(ImageLoad, DdsStoredLevelsServeWhileTheSizeIsKept) {
    // Three levels in three colours: generated levels would be red.
    std::vector<BYTE> l0, l1, l2;
    for (int i = 0; i < 16; ++i) {
        for (BYTE b : {0x00, 0x00, 0xFF, 0xFF}) l0.push_back(b); // red
    }
    for (int i = 0; i < 4; ++i) {
        for (BYTE b : {0x00, 0xFF, 0x00, 0xFF}) l1.push_back(b); // green
    }
    for (BYTE b : {0xFF, 0x00, 0x00, 0xFF}) l2.push_back(b); // blue
    const auto file = qimg::EncodeDdsLevels(D3DFMT_A8R8G8B8, 4, 4, {l0, l1, l2});
    ASSERT_FALSE(file.empty());
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(qplat::GetImageInfoFromMemory(file.data(), file.size(), &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 3u);

    TextureImage tex;
    TextureLoadDesc d;
    d.mipLevels = D3DX_FROM_FILE;
    ASSERT_EQ(Load(file, d, tex), D3D_OK);
    ASSERT_EQ(tex.levels.size(), 3u);
    EXPECT_EQ(Hex(Argb(tex.format, tex.levels[1])[0]), "FF00FF00");
    EXPECT_EQ(Hex(Argb(tex.format, tex.levels[2])[0]), "FF0000FF");

    // Scaled, every level is made from the new top level.
    d.width = 8;
    ASSERT_EQ(Load(file, d, tex), D3D_OK);
    ASSERT_EQ(tex.levels.size(), 3u);
    EXPECT_EQ(Hex(Argb(tex.format, tex.levels[1])[0]), "FFFF0000");
}

TEST(ImageLoad, FromAFileByItsEnginePath) {
    qtest::TempDir dir;
    std::vector<D3DCOLOR> pic(6 * 6, 0xFF00FF00);
    pic[7] = 0xFF102030;
    ASSERT_TRUE(qimg::WriteImageFile(dir.file("Pic.bmp").c_str(), qimg::EncodeBmp(6, 6, pic.data(), qimg::BmpKind::Rgb24)));
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    // Engine paths use '\' and find names without regard to case.
    const std::string enginePath = dir.path() + "\\pic.BMP";
    ASSERT_EQ(qplat::LoadTextureImageFromFile(enginePath.c_str(), qplat::EngineTextureLoadDesc(), tex, &info), D3D_OK);
    EXPECT_EQ(info.Width, 6u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(tex.width, 8u);
    EXPECT_EQ(tex.format, D3DFMT_A8R8G8B8);

    EXPECT_EQ(qplat::LoadTextureImageFromFile(dir.file("none.png").c_str(), qplat::EngineTextureLoadDesc(), tex, &info),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(qplat::LoadTextureImageFromFile(nullptr, qplat::EngineTextureLoadDesc(), tex, &info), D3DERR_INVALIDCALL);
}
