/*
 * Covers binary reads from memory and from files, the file loading that the binary and text
 * readers share, and MemoryFile, which gives a block of memory an interface like fread and fseek.
 * A load fills the reader, and the reads that follow move one position through the data in order.
 * A read that runs out gives zeros and sets an error that stays until the next load. MemoryFile
 * reports misuse through its return values instead.
 */
#include "engine/io/MemoryFile.h"
#include "engine/io/ReadBinary.h"
#include "engine/io/ReadText.h"

#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ReadBinary, LittleEndianScalarsAndStrings)
{
    // In order: a 16-bit value, a 32-bit value at offset 2, a float at offset 6 (00 00 C0 3F is
    // 1.5), one byte, then "hi", an empty string and "end". The wider values are not aligned, so
    // the reader can't rely on alignment.
    const unsigned char bytes[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F, 0xAB,
                                   'h',  'i',  0x00, 0x00, 'e',  'n',  'd'};
    CqenReadBinary r;
    ASSERT_EQ(r.LoadMemory(bytes, sizeof bytes), 1);
    EXPECT_EQ(r.ReadU16(), 0x1234);
    EXPECT_EQ(r.ReadI32(), 0x12345678);
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    EXPECT_EQ(r.ReadU8(), 0xAB);
    // The string is a block of its own that the caller must give back with AlignedFree.
    char* s = r.ReadString();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "hi");
    AlignedFree(s);
    // An empty string is null, and its NUL is still consumed.
    EXPECT_EQ(r.ReadString(), nullptr);
    EXPECT_EQ(r.GetPosition(), 15u);
    s = r.ReadString(); // ends at the end of the data
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "end");
    AlignedFree(s);
    EXPECT_FALSE(r.HasReadError());
    EXPECT_STREQ(r.GetClassName(), "CqenReadBinary");
}

TEST(ReadBinary, ReadsPastTheEndFailAndSaySo)
{
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    CqenReadBinary r;
    ASSERT_EQ(r.LoadMemory(bytes, sizeof bytes), 1);
    EXPECT_EQ(r.ReadI32(), 0x04030201);
    EXPECT_FALSE(r.HasReadError());
    EXPECT_EQ(r.ReadI32(), 0); // two bytes left
    EXPECT_TRUE(r.HasReadError());
    // A short read uses up what is left: bytes 5 and 6 are dropped and the position goes to the
    // end, so the next ReadU8 gives 0 and not 5.
    EXPECT_EQ(r.GetPosition(), r.GetSize());
    EXPECT_EQ(r.ReadU8(), 0);
    // The nines show that a failed read writes zeros to its target instead of leaving old values
    // there.
    float v[4] = {9, 9, 9, 9};
    r.ReadVec4(v);
    EXPECT_EQ(v[3], 0.0f);
    char raw[3] = {'x', 'x', 'x'};
    EXPECT_FALSE(r.ReadBytes(raw, 3));
    EXPECT_EQ(raw[0], 0);

    // A new load clears the error.
    ASSERT_EQ(r.LoadMemory(bytes, 2), 1);
    EXPECT_FALSE(r.HasReadError());
    EXPECT_EQ(r.ReadU16(), 0x0201);
    EXPECT_FALSE(r.HasReadError());
    // Clear leaves no data, so even a one-byte read fails and sets the error again.
    r.Clear();
    EXPECT_EQ(r.GetSize(), 0u);
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_TRUE(r.HasReadError());
}

TEST(ReadBinary, LongStringsAreCutAndConsumed)
{
    // The result stops at 512 characters, but the other 188 and the NUL are consumed too.
    // Otherwise the next read would give 'a' instead of 'b'.
    std::string data(700, 'a');
    data += '\0';
    data += "b";
    CqenReadBinary r;
    ASSERT_EQ(r.LoadMemory(data.data(), static_cast<std::uint32_t>(data.size())), 1);
    char* s = r.ReadString();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), std::string(512, 'a'));
    AlignedFree(s);
    EXPECT_EQ(r.ReadU8(), 'b');
}

TEST(ReadBinary, LoadFileTakesTheWholeFile)
{
    qtest::TempDir dir;
    // The length is given because the content has NUL bytes; without it the string would end after
    // the first byte.
    dir.write("Model/m.mdl", std::string("\x01\x00\x00\x00\x02", 5));
    CqenReadBinary r;
    EXPECT_EQ(r.LoadMemory(nullptr, 3), 0);
    EXPECT_EQ(r.LoadMemory("x", 0), 0);
    // The path uses backslashes and another case than the file on disk, and must still find it.
    ASSERT_EQ(r.LoadFile((qplat::ToEnginePath(dir.path()) + "\\model\\M.MDL").c_str()), 1);
    EXPECT_EQ(r.GetSize(), 5u);
    EXPECT_EQ(r.ReadI32(), 1);
    EXPECT_EQ(r.ReadU8(), 2);
    EXPECT_EQ(r.LoadFile("missing.mdl"), 0);
    EXPECT_EQ(r.LoadFile(nullptr), 0);
}

// Both readers load files through the same read: an empty file loads, a
// folder does not, and a failed load keeps the data already there.
TEST(ReadFile, EmptyFilesLoadFoldersDoNotAndFailuresKeepTheData)
{
    qtest::TempDir dir;
    dir.write("Data/empty.bin", "");
    dir.write("Data/Sub/x.bin", "x");
    const std::string root = qplat::ToEnginePath(dir.path());
    const std::string empty = root + "\\data\\EMPTY.BIN";
    const std::string folder = root + "\\data\\sub";
    CqenReadBinary binary;
    CqenReadText text;
    ASSERT_EQ(binary.LoadFile(empty.c_str()), 1);
    EXPECT_EQ(binary.GetSize(), 0u);
    ASSERT_EQ(text.LoadFile(empty.c_str()), 1);
    EXPECT_EQ(text.GetSize(), 1u); // only the appended NUL
    EXPECT_EQ(text.GetData()[0], 0);

    ASSERT_EQ(binary.LoadMemory("abc", 3), 1);
    // Unlike LoadFile, LoadMemory adds no NUL to the text reader's data, so both readers have size
    // 3 below.
    ASSERT_EQ(text.LoadMemory("abc", 3), 1);
    for (CqenReadFile* r : {static_cast<CqenReadFile*>(&binary), static_cast<CqenReadFile*>(&text)}) {
        SCOPED_TRACE(r->GetClassName());
        EXPECT_EQ(r->LoadFile(folder.c_str()), 0);
        ASSERT_EQ(r->GetSize(), 3u);
        EXPECT_EQ(std::memcmp(r->GetData(), "abc", 3), 0);
    }
}

TEST(MemoryFile, ReadFollowsFreadAndStopsAtTheEnd)
{
    const char ten[] = "0123456789";
    MemoryFile* f = MemoryFile::FromBuffer(ten, 10);
    ASSERT_NE(f, nullptr);
    char out[16] = {};
    EXPECT_EQ(MemoryFile::Read(out, 1, 3, f), 3);
    EXPECT_EQ(MemoryFile::Tell(f), 3);
    EXPECT_EQ(MemoryFile::Read(out, 3, 4, f), 2); // 7 bytes left: all copied, 2 whole elements
    EXPECT_EQ(std::string(out, 7), "3456789");
    EXPECT_EQ(MemoryFile::Read(out, 3, 4, f), 0);
    // A null buffer or file gives -1, where 0 means that no whole element was left.
    EXPECT_EQ(MemoryFile::Read(nullptr, 1, 1, f), -1);
    EXPECT_EQ(MemoryFile::Read(out, 1, 1, nullptr), -1);

    // A product that wraps must not look like a small request.
    ASSERT_EQ(MemoryFile::Seek(f, 0, 0), 0);
    // 2^63 * 2 is 2^64, which wraps to 0 in 64 bits. The request must count as larger than the
    // data: the 10 bytes left are consumed, and the result is 0 because they don't make one whole
    // element.
    EXPECT_EQ(MemoryFile::Read(out, std::size_t(1) << 63, 2, f), 0);
    EXPECT_EQ(MemoryFile::Tell(f), 10);
    EXPECT_EQ(MemoryFile::Close(f), 0);
    EXPECT_EQ(MemoryFile::Close(nullptr), -1);
    EXPECT_EQ(MemoryFile::Tell(nullptr), -1);
}

TEST(MemoryFile, SeekClampsToTheData)
{
    MemoryFile* f = MemoryFile::FromBuffer("0123456789", 10);
    ASSERT_NE(f, nullptr);
    // Each case seeks to from, then by offset, with whence 0 for the start, 1 for the current
    // position and 2 for the end. 2 - 5 = -3 becomes 0 and 10 - 3 gives 7. The INT64 limits would
    // overflow a plain signed sum or end far outside the data.
    struct {
        std::int64_t from, offset;
        int whence;
        std::int64_t expect;
    } cases[] = {
        {0, 100, 0, 10}, {2, -5, 1, 0}, {2, 3, 1, 5}, {5, -3, 2, 7}, {5, 1, 2, 10}, {5, INT64_MIN, 1, 0},
        {5, INT64_MAX, 1, 10},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(MemoryFile::Seek(f, c.from, 0), 0);
        // A seek that has to be clamped still returns 0; an unknown whence or a null file gives
        // -1.
        EXPECT_EQ(MemoryFile::Seek(f, c.offset, c.whence), 0);
        EXPECT_EQ(MemoryFile::Tell(f), c.expect) << c.offset << " whence " << c.whence;
    }
    EXPECT_EQ(MemoryFile::Seek(f, 0, 7), -1);
    EXPECT_EQ(MemoryFile::Seek(nullptr, 0, 0), -1);
    MemoryFile::Close(f);
}

TEST(MemoryFile, OpenReadsTheWholeFile)
{
    qtest::TempDir dir;
    dir.write("Sound/a.ogg", "OggS-bytes");
    MemoryFile* f = MemoryFile::Open((qplat::ToEnginePath(dir.path()) + "\\sound\\A.ogg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 10u);
    EXPECT_EQ(std::memcmp(f->data, "OggS-bytes", 10), 0);
    MemoryFile::Close(f);
    EXPECT_EQ(MemoryFile::Open("missing.ogg", "rb"), nullptr);
    EXPECT_EQ(MemoryFile::Open(nullptr, "rb"), nullptr);
}

} // namespace
