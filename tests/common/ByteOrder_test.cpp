#include "common/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

TEST(ByteOrder, LoadsAndStoresPutTheLowByteFirst)
{
    std::array<std::uint8_t, 4> b{};
    StoreLe32(b.data(), 0x89ABCDEFu);
    EXPECT_EQ(b, (std::array<std::uint8_t, 4>{0xEF, 0xCD, 0xAB, 0x89}));
    EXPECT_EQ(LoadLe32(b.data()), 0x89ABCDEFu);
    StoreLe16(b.data(), 0xFE01u);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(LoadLe16(b.data()), 0xFE01u);

    // A field of a table's width: the low bytes only, nothing past them.
    for (std::size_t n : {1u, 2u, 4u}) {
        std::array<std::uint8_t, 6> f;
        f.fill(0x55);
        StoreLeN(f.data(), 0xA1B2C3D4u, n);
        const std::array<std::uint8_t, 4> low{0xD4, 0xC3, 0xB2, 0xA1};
        for (std::size_t i = 0; i < f.size(); ++i)
            EXPECT_EQ(f[i], i < n ? low[i] : 0x55) << "width " << n << " byte " << i;
    }
    // Wider than four bytes: the fifth and later bytes stay as they were.
    std::array<std::uint8_t, 6> wide;
    wide.fill(0x55);
    StoreLeN(wide.data(), 0xA1B2C3D4u, 6);
    EXPECT_EQ(wide[3], 0xA1);
    EXPECT_EQ(wide[4], 0x55);
}

// Appending keeps what is there and works for signed char buffers too, whose
// high bytes must come back unchanged.
TEST(ByteOrder, AppendingGrowsAByteVectorOrAStringLowByteFirst)
{
    std::vector<std::uint8_t> bytes{0x11};
    AppendLe32(bytes, 0x89ABCDEFu);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x11, 0xEF, 0xCD, 0xAB, 0x89}));
    std::string text = "n";
    AppendLe32(text, 0xFF000080u);
    AppendLe32(text, 7u);
    ASSERT_EQ(text.size(), 9u);
    EXPECT_EQ(text[0], 'n');
    EXPECT_EQ(LoadLe32(reinterpret_cast<const std::uint8_t*>(text.data()) + 1), 0xFF000080u);
    EXPECT_EQ(LoadLe32(reinterpret_cast<const std::uint8_t*>(text.data()) + 5), 7u);
}

// Wider and narrower fields, the big-endian ones of outside formats, and
// floats by their bits.
TEST(ByteOrder, FieldsOfOtherWidthsOrdersAndFloats)
{
    const std::array<std::uint8_t, 9> b{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x99};
    EXPECT_EQ(LoadLeN(b.data(), 6), 0xAB8967452301u);
    EXPECT_EQ(LoadLeN(b.data(), 8), 0xEFCDAB8967452301u);
    EXPECT_EQ(LoadLeN(b.data(), 9), 0xEFCDAB8967452301u) << "no more than eight bytes are read";
    EXPECT_EQ(LoadLeN(b.data(), 0), 0u);
    EXPECT_EQ(LoadBe16(b.data()), 0x0123u);
    EXPECT_EQ(LoadBe32(b.data() + 4), 0x89ABCDEFu);
    EXPECT_EQ(LoadBe16(b.data() + 5), 0xABCDu) << "a high first byte stays unsigned";

    std::vector<char> out;
    AppendLeF32(out, -1.5f); // 0xBFC00000
    AppendLeN(out, 0x00CCBBAAu, 3);
    AppendLe16(out, 0xFFEEu);
    ASSERT_EQ(out.size(), 9u);
    const auto* u = reinterpret_cast<const std::uint8_t*>(out.data());
    EXPECT_EQ(LoadLe32(u), 0xBFC00000u);
    EXPECT_EQ(LoadLeF32(u), -1.5f);
    EXPECT_EQ(LoadLeN(u + 4, 3), 0xCCBBAAu);
    EXPECT_EQ(LoadLe16(u + 7), 0xFFEEu);
}

// A size written once what follows it is known: the four bytes at the place
// change and nothing else, and nothing is written past the end.
TEST(ByteOrder, PatchingRewritesOnlyItsFieldAndStaysInTheBuffer)
{
    std::string s = "head....tail";
    PatchLe32(s, 4, 0x44434241u);
    EXPECT_EQ(s, "headABCDtail");
    std::vector<std::uint8_t> v{9, 9, 9, 9, 9};
    PatchLe32(v, 3, 0x04030201u);
    EXPECT_EQ(v, (std::vector<std::uint8_t>{9, 9, 9, 1, 2}));
    PatchLe32(v, 7, 0xFFFFFFFFu);
    EXPECT_EQ(v.size(), 5u);
}

TEST(ByteOrder, AWriterAndAReaderWalkARecordInOrder)
{
    std::array<std::uint8_t, 13> rec{};
    LeWriter w(rec.data(), rec.size());
    w.U8(0x7E);
    w.U16(0x1234);
    w.U32(0xDEADBEEFu);
    std::uint8_t* text = w.Bytes(3);
    ASSERT_NE(text, nullptr);
    text[0] = 'a';
    text[1] = 'b';
    text[2] = 'c';
    w.U16(static_cast<std::uint16_t>(-2));
    w.Zeros(1);
    EXPECT_TRUE(w.Ok());
    EXPECT_EQ(w.Left(), 0u);
    EXPECT_EQ(rec, (std::array<std::uint8_t, 13>{0x7E, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 'a', 'b', 'c', 0xFE,
                                                 0xFF, 0x00}));

    LeReader r(rec.data(), rec.size());
    EXPECT_EQ(r.U8(), 0x7E);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.I32(), static_cast<std::int32_t>(0xDEADBEEFu));
    const std::uint8_t* back = r.Bytes(3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back[2], 'c');
    EXPECT_EQ(r.I16(), -2);
    r.Skip(1);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Left(), 0u);
}

TEST(ByteOrder, PastTheEndReadsZerosWritesNothingAndFails)
{
    const std::array<std::uint8_t, 5> in{1, 2, 3, 4, 5};
    LeReader r(in.data(), in.size());
    EXPECT_EQ(r.U32(), 0x04030201u);
    EXPECT_EQ(r.U16(), 0u); // one byte left: not enough
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0u); // and it stays failed, though a byte is left
    EXPECT_EQ(r.Bytes(1), nullptr);

    std::array<std::uint8_t, 4> out;
    out.fill(0x55);
    LeWriter w(out.data(), 3);
    w.U16(0x0102);
    w.U16(0x0304); // one byte of room: dropped whole
    EXPECT_FALSE(w.Ok());
    w.U8(9);
    EXPECT_EQ(w.Bytes(1), nullptr);
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x02, 0x01, 0x55, 0x55}));

    // No buffer at all is an empty one.
    LeReader none(nullptr, 8);
    EXPECT_EQ(none.U8(), 0u);
    EXPECT_FALSE(none.Ok());
    LeWriter nowhere(nullptr, 8);
    nowhere.U32(1);
    EXPECT_FALSE(nowhere.Ok());
}
