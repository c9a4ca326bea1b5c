// Truncated, oversized and corrupt files fail cleanly: no crash, no read
// past the buffer, no allocation beyond what the file can back.
#include "ImageFixtures.h"

#include "platform/d3d9/image/Limits.h"

#include <random>

using namespace imgtest;
using qplat::TextureImage;

namespace {

struct Fixture {
    const char* name;
    std::vector<BYTE> file;
};

// 4x2, 24 bits, run-length: a run of three, a literal of two, a run of three.
std::vector<BYTE> RleTga() {
    return Bytes({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0x20,  //
                  0x82, 0x00, 0x00, 0xFF,                                     //
                  0x01, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00,                   //
                  0x82, 0x80, 0x80, 0x80});
}

std::vector<Fixture> Fixtures() {
    std::vector<D3DCOLOR> pic(8 * 8);
    for (std::size_t i = 0; i < pic.size(); ++i) {
        pic[i] = qplat::MakeArgb(255 - i, i * 4, i * 3, i * 2);
    }
    const D3DCOLOR* p = pic.data();
    return {
        {"dds argb", qimg::EncodeDds(D3DFMT_A8R8G8B8, 8, 8, p)},
        {"dds dxt5 mips", qimg::EncodeDds(D3DFMT_DXT5, 8, 8, p, 0)},
        {"dds r5g6b5 mips", qimg::EncodeDds(D3DFMT_R5G6B5, 8, 8, p, 0)},
        {"png", qimg::EncodePng(8, 8, p, true)},
        {"bmp 24", qimg::EncodeBmp(8, 8, p, qimg::BmpKind::Rgb24)},
        {"bmp 32", qimg::EncodeBmp(8, 8, p, qimg::BmpKind::Argb32)},
        {"tga", qimg::EncodeTga(8, 8, p, true)},
        {"jpeg", qimg::EncodeJpeg(8, 8, p, 90)},
        {"tga rle", RleTga()},
    };
}

HRESULT EngineLoad(const std::vector<BYTE>& bytes, TextureImage& tex) {
    return qplat::LoadTextureImageFromMemory(bytes.data(), bytes.size(), qplat::EngineTextureLoadDesc(), tex, nullptr);
}

void Put32(std::vector<BYTE>& v, std::size_t at, DWORD x) {
    for (int i = 0; i < 4; ++i) {
        v[at + i] = static_cast<BYTE>(x >> (8 * i));
    }
}
void Put32Be(std::vector<BYTE>& v, std::size_t at, DWORD x) {
    for (int i = 0; i < 4; ++i) {
        v[at + i] = static_cast<BYTE>(x >> (24 - 8 * i));
    }
}

} // namespace

TEST(ImageMalformed, EveryTruncationFails) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.file.empty());
        TextureImage tex;
        ASSERT_EQ(EngineLoad(f.file, tex), D3D_OK);
        for (std::size_t n = 0; n < f.file.size(); ++n) {
            // Copied, so that the sanitizers see a read past the cut.
            const std::vector<BYTE> cut(f.file.begin(), f.file.begin() + n);
            TextureImage t;
            ASSERT_TRUE(FAILED(qplat::LoadTextureImageFromMemory(cut.empty() ? nullptr : cut.data(), cut.size(),
                                                                 qplat::EngineTextureLoadDesc(), t, nullptr)))
                << "length " << n;
        }
    }
}

TEST(ImageMalformed, HugeHeadersFailWithoutAllocating) {
    const auto fx = Fixtures();
    std::vector<Fixture> huge;
    auto dds = fx[0].file;
    Put32(dds, 12, 100000); // height
    Put32(dds, 16, 100000); // width
    huge.push_back({"dds 100000x100000", dds});
    auto ddsMips = fx[1].file;
    Put32(ddsMips, 12, 8192);
    Put32(ddsMips, 16, 8192);
    huge.push_back({"dds dxt5 8192x8192 without the data", ddsMips});
    auto png = fx[3].file;
    Put32Be(png, 16, 100000);
    Put32Be(png, 20, 100000);
    huge.push_back({"png 100000x100000", png});
    auto bmp = fx[4].file;
    Put32(bmp, 18, 100000);
    Put32(bmp, 22, 100000);
    huge.push_back({"bmp 100000x100000", bmp});
    auto tga = fx[6].file;
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;
    huge.push_back({"tga 65535x65535", tga});
    auto jpeg = fx[7].file;
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
            break;
        }
    }
    huge.push_back({"jpeg 65535x65535", jpeg});

    for (const Fixture& f : huge) {
        SCOPED_TRACE(f.name);
        D3DXIMAGE_INFO info{};
        TextureImage tex;
        qplat::ResetImageAllocationPeak();
        EXPECT_TRUE(FAILED(qplat::LoadTextureImageFromMemory(f.file.data(), f.file.size(),
                                                             qplat::EngineTextureLoadDesc(), tex, &info)));
        EXPECT_LT(qplat::ImageAllocationPeak(), std::size_t(1) << 20);
    }
}

TEST(ImageMalformed, DdsHeadersThatLie) {
    const auto good = Fixtures()[0].file;
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    // More levels than the data holds.
    auto mips = good;
    Put32(mips, 8, 0x1007 | 0x20000);
    Put32(mips, 28, 4);
    EXPECT_EQ(qplat::GetImageInfoFromMemory(mips.data(), mips.size(), &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_TRUE(FAILED(EngineLoad(mips, tex)));
    // Masks of no format we know.
    auto masks = good;
    Put32(masks, 4 + 72 + 16, 0x00FF00FF);
    EXPECT_TRUE(FAILED(EngineLoad(masks, tex)));
    // A cube map is described but not loaded as a flat texture.
    auto cube = good;
    Put32(cube, 4 + 108, 0x200 | 0xFC00);
    ASSERT_EQ(qplat::GetImageInfoFromMemory(cube.data(), cube.size(), &info), D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_TRUE(FAILED(EngineLoad(cube, tex)));
    // A header size other than 124, and a zero width.
    auto size = good;
    Put32(size, 4, 100);
    EXPECT_TRUE(FAILED(EngineLoad(size, tex)));
    auto zero = good;
    Put32(zero, 16, 0);
    EXPECT_TRUE(FAILED(EngineLoad(zero, tex)));
}

TEST(ImageMalformed, RunLengthTgaDecodes) {
    // The fixture the truncation test cuts must itself be right.
    const auto file = RleTga();
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(LoadPlain(file, tex, &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    const auto got = Argb(tex.format, tex.levels[0]);
    const char* want[8] = {"FFFF0000", "FFFF0000", "FFFF0000", "FF00FF00",
                           "FF0000FF", "FF808080", "FF808080", "FF808080"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Hex(got[i]), want[i]) << "texel " << i;
    }
}

TEST(ImageMalformed, BmpHeadersThatLie) {
    const auto good = Fixtures()[4].file;
    TextureImage tex;
    // A compression value the decoder reads as negative once let it decode a
    // 3072-row picture from a few bytes of zeros.
    auto odd = good;
    Put32(odd, 22, 3072);
    Put32(odd, 30, 0xFF000000u);
    EXPECT_TRUE(FAILED(EngineLoad(odd, tex)));
    // Run-length compression is not read, and uncompressed rows must all be there.
    auto rle = good;
    Put32(rle, 30, 1);
    EXPECT_TRUE(FAILED(EngineLoad(rle, tex)));
    auto tall = good;
    Put32(tall, 22, 9);
    EXPECT_TRUE(FAILED(EngineLoad(tall, tex)));
    // A negative height is a top-down file, not a huge one.
    auto down = good;
    Put32(down, 22, static_cast<DWORD>(-8));
    EXPECT_EQ(EngineLoad(down, tex), D3D_OK);
}

TEST(ImageMalformed, NothingAndNoiseFail) {
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(qplat::GetImageInfoFromMemory(nullptr, 10, &info), D3DERR_INVALIDCALL);
    const BYTE one = 0;
    EXPECT_TRUE(FAILED(qplat::LoadTextureImageFromMemory(&one, 0, qplat::EngineTextureLoadDesc(), tex, nullptr)));
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<BYTE> noise(1 + rng() % 200);
        for (BYTE& b : noise) {
            b = static_cast<BYTE>(rng());
        }
        EXPECT_TRUE(FAILED(EngineLoad(noise, tex))) << "round " << round;
    }
}

TEST(ImageMalformed, CorruptBytesNeverBreakTheLoader) {
    std::mt19937 rng(12345);
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        int loaded = 0;
        for (int round = 0; round < 150; ++round) {
            auto bytes = f.file;
            const int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; ++k) {
                bytes[rng() % bytes.size()] ^= static_cast<BYTE>(1u << (rng() % 8));
            }
            TextureImage tex;
            if (SUCCEEDED(EngineLoad(bytes, tex))) {
                ++loaded;
                // Whatever loads is whole: every level holds exactly its layout.
                ASSERT_FALSE(tex.levels.empty());
                for (const qplat::ImageLevel& l : tex.levels) {
                    UINT pitch = 0, rows = 0;
                    std::size_t need = 0;
                    ASSERT_TRUE(qplat::LevelLayout(tex.format, l.width, l.height, pitch, rows, need));
                    ASSERT_EQ(l.bits.size(), need);
                }
            }
        }
        // Damage in the texel data still loads; the run must have reached the decoders.
        EXPECT_GT(loaded, 0);
    }
}

TEST(ImageMalformed, FuzzEntryTakesAnything) {
    for (const Fixture& f : Fixtures()) {
        EXPECT_EQ(qplat::FuzzDecodeImage(f.file.data(), f.file.size()), 0);
        EXPECT_EQ(qplat::FuzzDecodeImage(f.file.data(), f.file.size() / 2), 0);
    }
    EXPECT_EQ(qplat::FuzzDecodeImage(nullptr, 0), 0);
}
