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

namespace {

// Offset of the first segment with this marker (at its 0xFF), or npos.
std::size_t FindMarker(const std::vector<BYTE>& jpeg, BYTE marker) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) {
            return i;
        }
    }
    return std::string::npos;
}

} // namespace

// Tables a scan uses must have been defined and must be well formed: the
// decoder would otherwise read tables it never filled in.
TEST(ImageMalformed, JpegTablesThatLie) {
    const auto good = Fixtures()[7].file;
    const std::size_t sos = FindMarker(good, 0xDA);
    const std::size_t sof = FindMarker(good, 0xC0);
    const std::size_t dht = FindMarker(good, 0xC4);
    const std::size_t dqt = FindMarker(good, 0xDB);
    ASSERT_NE(sos, std::string::npos);
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(dht, std::string::npos);
    ASSERT_NE(dqt, std::string::npos);
    ASSERT_EQ(good[sos + 4], 3); // three components in the scan
    TextureImage tex;
    ASSERT_EQ(EngineLoad(good, tex), D3D_OK);

    struct Damage {
        const char* what;
        std::size_t at;
        BYTE value;
        std::size_t at2 = 0; // a second byte, when one is not enough
        BYTE value2 = 0;
    };
    const Damage cases[] = {
        {"scan uses DC table 2, never defined", sos + 6, 0x20},
        {"scan uses AC table 3, never defined", sos + 6, 0x03},
        {"scan uses both undefined tables", sos + 8, 0x33},
        {"scan table selector past 3", sos + 10, 0x40},
        {"scan names a component the frame lacks", sos + 5, 0x09},
        {"scan of no components", sos + 4, 0},
        {"frame uses quantisation table 2, never defined", sof + 12, 2},
        {"frame of 12-bit samples", sof + 4, 12},
        {"frame sampling factor 0", sof + 11, 0x01},
        // Same number of codes, but one 1-bit code leaves too few 3-bit ones.
        {"Huffman code lengths that cannot be", dht + 5, 1, dht + 6, 0},
        {"Huffman table class 2", dht + 4, 0x20},
        {"quantisation table id 4", dqt + 4, 0x04},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        ASSERT_LT(d.at, good.size());
        auto bytes = good;
        bytes[d.at] = d.value;
        if (d.at2) {
            bytes[d.at2] = d.value2;
        }
        TextureImage t;
        EXPECT_TRUE(FAILED(EngineLoad(bytes, t)));
        EXPECT_EQ(qplat::FuzzDecodeImage(bytes.data(), bytes.size()), 0);
    }
}

namespace {

// An 8x8 grey progressive JPEG built by hand: a DC scan whose one code means
// "+7", then an AC scan that ends the block at once. Its AC table is defined
// between the scans (or not at all), as progressive files may do.
std::vector<BYTE> ProgressiveGrey(bool defineAcTable, int acScans = 1) {
    std::vector<BYTE> f = Bytes({0xFF, 0xD8,                                       // start
                                 0xFF, 0xDB, 0x00, 0x43, 0x00});                   // quantisation table 0
    f.insert(f.end(), 64, 8);
    const auto tail = Bytes({0xFF, 0xC2, 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, // progressive frame
                             0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, // DC table 0: "0" is 3
                             0, 0, 0, 0, 0, 0, 0, 0, 3,                            //
                             0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 0, 0,          // DC scan
                             0x7F});                                               // 0, then 111 (+7)
    f.insert(f.end(), tail.begin(), tail.end());
    if (defineAcTable) {
        const auto ac = Bytes({0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, // AC table 0: "0" ends
                               0, 0, 0, 0, 0, 0, 0, 0, 0x00});
        f.insert(f.end(), ac.begin(), ac.end());
    }
    const auto scan = Bytes({0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 1, 63, 0, // AC scan
                             0x7F});                                      // end of block
    for (int i = 0; i < acScans; ++i) {
        f.insert(f.end(), scan.begin(), scan.end());
    }
    f.push_back(0xFF);
    f.push_back(0xD9);
    return f;
}

} // namespace

TEST(ImageMalformed, JpegScanDataCutShortFails) {
    // Every segment is whole and the end marker is there, but half the
    // entropy-coded data is missing: the picture cannot be complete.
    const auto good = Fixtures()[7].file;
    const std::size_t sos = FindMarker(good, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    const std::size_t data = sos + 2 + ((good[sos + 2] << 8) | good[sos + 3]);
    const std::size_t end = good.size() - 2;
    ASSERT_LT(data + 8, end);
    std::vector<BYTE> cut(good.begin(), good.begin() + data + (end - data) / 2);
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(qplat::GetImageInfoFromMemory(cut.data(), cut.size(), &info), D3D_OK);
    TextureImage tex;
    EXPECT_EQ(EngineLoad(cut, tex), D3DXERR_INVALIDDATA);
}

TEST(ImageMalformed, ProgressiveJpegTablesMayArriveBetweenScans) {
    TextureImage tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(LoadPlain(ProgressiveGrey(true), tex, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_L8);
    // A DC of 7 steps of 8 lifts the whole block from 128 to 135.
    for (D3DCOLOR c : Argb(tex.format, tex.levels[0])) {
        EXPECT_NEAR(int(qplat::ChannelR(c)), 135, 1);
    }
    TextureImage t;
    EXPECT_TRUE(FAILED(LoadPlain(ProgressiveGrey(false), t, &info)));
    // Scans are counted: each walks the whole picture, so a small file of
    // thousands would take minutes to decode.
    const auto most = ProgressiveGrey(true, 499); // and the DC scan: 500
    EXPECT_EQ(qplat::GetImageInfoFromMemory(most.data(), most.size(), &info), D3D_OK);
    const auto many = ProgressiveGrey(true, 500);
    EXPECT_EQ(qplat::GetImageInfoFromMemory(many.data(), many.size(), &info), D3DXERR_INVALIDDATA);
}

TEST(ImageMalformed, FuzzEntryTakesAnything) {
    for (const Fixture& f : Fixtures()) {
        EXPECT_EQ(qplat::FuzzDecodeImage(f.file.data(), f.file.size()), 0);
        EXPECT_EQ(qplat::FuzzDecodeImage(f.file.data(), f.file.size() / 2), 0);
    }
    EXPECT_EQ(qplat::FuzzDecodeImage(nullptr, 0), 0);
}
