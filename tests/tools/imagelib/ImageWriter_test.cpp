// The writers' files, field by field, and their atomic writes.
#include "tools/imagelib/ImageWriter.h"

#include "platform/d3d9/ImageDecode.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Puts the value together byte by byte, so any offset will do. It checks no bounds: at + 3 must
// lie inside the data.
DWORD Le32(const std::vector<BYTE>& v, std::size_t at) {
    return v[at] | (DWORD(v[at + 1]) << 8) | (DWORD(v[at + 2]) << 16) | (DWORD(v[at + 3]) << 24);
}
unsigned Le16(const std::vector<BYTE>& v, std::size_t at) { return v[at] | (unsigned(v[at + 1]) << 8); }

} // namespace

// Offsets count from the start of the file: 4 bytes of magic and a 124-byte header put the texels
// at 128.
TEST(ImageWriter, DdsHeaderFields) {
    std::vector<D3DCOLOR> pic(8 * 4, 0xFF112233);
    const auto dds = qimg::EncodeDds(D3DFMT_A8R8G8B8, 8, 4, pic.data());
    ASSERT_EQ(dds.size(), 128u + 8 * 4 * 4);
    EXPECT_EQ(std::string(dds.begin(), dds.begin() + 4), "DDS ");
    EXPECT_EQ(Le32(dds, 4), 124u);
    EXPECT_EQ(Le32(dds, 8), 0x100Fu) << "caps, height, width, pitch, pixel format";
    EXPECT_EQ(Le32(dds, 12), 4u);
    EXPECT_EQ(Le32(dds, 16), 8u);
    // 8 texels of 4 bytes each.
    EXPECT_EQ(Le32(dds, 20), 32u) << "pitch";
    EXPECT_EQ(Le32(dds, 76), 32u) << "pixel format size";
    EXPECT_EQ(Le32(dds, 80), 0x41u) << "RGB with alpha";
    EXPECT_EQ(Le32(dds, 88), 32u);
    EXPECT_EQ(Le32(dds, 92), 0xFF0000u);
    EXPECT_EQ(Le32(dds, 104), 0xFF000000u);
    EXPECT_EQ(Le32(dds, 108), 0x1000u) << "texture";
    EXPECT_EQ(Le32(dds, 128), 0xFF112233u) << "first texel, B G R A";

    // The final 0 asks for the whole mip chain, where the call above wrote one level. DXT1 takes 8
    // bytes per 4x4 block: 8x8 is 4 blocks or 32 bytes, and 4x4, 2x2 and 1x1 still take a whole
    // block each.
    const auto dxt = qimg::EncodeDds(D3DFMT_DXT1, 8, 8, std::vector<D3DCOLOR>(64, 0xFFFFFFFF).data(), 0);
    // Compressed data has a linear size (0x80000) in place of the pitch flag (0x8); 0x20000 marks
    // the mip count as valid.
    EXPECT_EQ(Le32(dxt, 8), 0x1007u | 0x80000u | 0x20000u) << "linear size and mip count";
    EXPECT_EQ(Le32(dxt, 20), 32u) << "size of the top level";
    EXPECT_EQ(Le32(dxt, 28), 4u) << "8, 4, 2, 1";
    EXPECT_EQ(Le32(dxt, 80), 0x4u);
    EXPECT_EQ(Le32(dxt, 84), DWORD(D3DFMT_DXT1));
    EXPECT_EQ(Le32(dxt, 108), 0x401008u) << "texture, complex, mipmap";
    EXPECT_EQ(dxt.size(), 128u + 32 + 8 + 8 + 8);
}

// Refusal is an empty result: a level one byte short of its 16-byte block, no levels, a depth
// format, a width of zero. The last line repeats the first with the right size, showing that the
// size alone was at fault.
TEST(ImageWriter, DdsLevelsMustMatchTheirLayout) {
    EXPECT_TRUE(qimg::EncodeDdsLevels(D3DFMT_DXT5, 4, 4, {std::vector<BYTE>(15)}).empty());
    EXPECT_TRUE(qimg::EncodeDdsLevels(D3DFMT_A8R8G8B8, 2, 2, {}).empty());
    EXPECT_TRUE(qimg::EncodeDdsLevels(D3DFMT_D24S8, 1, 1, {std::vector<BYTE>(4)}).empty());
    EXPECT_TRUE(qimg::EncodeDds(D3DFMT_A8R8G8B8, 0, 4, nullptr).empty());
    EXPECT_FALSE(qimg::EncodeDdsLevels(D3DFMT_DXT5, 4, 4, {std::vector<BYTE>(16)}).empty());
}

TEST(ImageWriter, BmpRowsArePaddedAndStoredBottomUp) {
    // Width 3 at 24 bits: 9 bytes of texels padded to 12.
    const std::vector<D3DCOLOR> pic = {0xFF010203, 0xFF040506, 0xFF070809,  //
                                       0xFFA0B0C0, 0xFFD0E0F0, 0xFF102030};
    const auto bmp = qimg::EncodeBmp(3, 2, pic.data(), qimg::BmpKind::Rgb24);
    // 14 bytes of file header and 40 of info header, then 2 rows of 12.
    ASSERT_EQ(bmp.size(), 54u + 24);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(bmp, 2), 78u);
    EXPECT_EQ(Le32(bmp, 10), 54u);
    EXPECT_EQ(Le32(bmp, 14), 40u);
    EXPECT_EQ(Le16(bmp, 28), 24u);
    // First stored row is the bottom one, in B, G, R order.
    EXPECT_EQ(bmp[54], 0xC0);
    EXPECT_EQ(bmp[55], 0xB0);
    EXPECT_EQ(bmp[56], 0xA0);
    EXPECT_EQ(bmp[63], 0x00) << "padding";
    // 54 + 12 is the start of the second stored row, the picture's top one, whose first texel has
    // blue 0x03.
    EXPECT_EQ(bmp[66], 0x03);

    // Alpha needs the longer 108-byte header with channel masks, so texels start at 14 + 108 =
    // 122. Rows of 4-byte texels need no padding: 3 * 2 * 4 = 24.
    const auto argb = qimg::EncodeBmp(3, 2, pic.data(), qimg::BmpKind::Argb32);
    EXPECT_EQ(Le32(argb, 10), 122u);
    EXPECT_EQ(Le32(argb, 14), 108u);
    EXPECT_EQ(Le32(argb, 30), 3u) << "bit fields";
    EXPECT_EQ(Le32(argb, 66), 0xFF000000u) << "alpha mask";
    EXPECT_EQ(argb.size(), 122u + 24);
}

// Four different texels, so swapped channels or flipped rows would show. All are opaque, because a
// format without alpha could not give another value back.
TEST(ImageWriter, EveryEncoderReadsBack) {
    const std::vector<D3DCOLOR> pic = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    const std::vector<std::vector<BYTE>> files = {
        qimg::EncodePng(2, 2, pic.data(), true), qimg::EncodePng(2, 2, pic.data(), false),
        qimg::EncodeBmp(2, 2, pic.data(), qimg::BmpKind::Xrgb32), qimg::EncodeTga(2, 2, pic.data(), false),
        qimg::EncodeDds(D3DFMT_X8R8G8B8, 2, 2, pic.data())};
    for (const auto& f : files) {
        qplat::DecodedImage img;
        ASSERT_EQ(qplat::DecodeImageFromMemory(f.data(), f.size(), img), D3D_OK);
        ASSERT_EQ(img.levels.size(), 1u);
        EXPECT_EQ(img.levels[0], pic);
    }
}

TEST(ImageWriter, WritesAtomicallyAndRefusesNothing) {
    qtest::TempDir dir;
    const std::string path = dir.file("a.png");
    const std::vector<D3DCOLOR> pic(4, 0xFF808080);
    const auto png = qimg::EncodePng(2, 2, pic.data());
    ASSERT_TRUE(qimg::WriteImageFile(path.c_str(), png));
    const std::string stored = dir.read("a.png");
    EXPECT_EQ(std::vector<BYTE>(stored.begin(), stored.end()), png);

    // Nothing to write, or nowhere to write it: false, and the old file stays.
    EXPECT_FALSE(qimg::WriteImageFile(path.c_str(), {}));
    // The writer does not create missing folders.
    EXPECT_FALSE(qimg::WriteImageFile(dir.file("missing/b.png").c_str(), png));
    // Compared after both refusals, so the empty write must not have truncated the earlier file.
    EXPECT_EQ(dir.read("a.png"), stored);
}
