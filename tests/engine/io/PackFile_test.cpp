/*
 * Checks the pack format from both sides: packs are written into a temporary folder, their raw
 * bytes are compared at fixed offsets, then they are opened and read through CqenPackFile. A plain
 * pack is a 32-bit count, 268-byte records (260 bytes of name, then size, then offset from the
 * start of the file) and the data. A keyed pack puts a key byte and a tag before the count. The
 * fixture changes the current folder of the whole process, so its tests must not run in parallel
 * threads. Later tests damage, replace or resize packs to separate failed opens from failed reads.
 */
#include "engine/math/Crc32.h"
#include "engine/io/PackFile.h"

#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <vector>

namespace {

// The same size and seed give the same bytes, so a test can call this again for the expected
// content instead of keeping a copy of what it wrote.
std::string Bytes(std::size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(g());
    return s;
}

std::uint32_t Le32(const std::string& s, std::size_t at)
{
    return LoadLe32(reinterpret_cast<const std::uint8_t*>(s.data() + at));
}

// ReadEntry returns just a pointer, so the length has to come from FindEntry. The block belongs to
// the caller and goes back through AlignedFree on both paths. "<missing>" keeps a failed read
// apart from an entry of size 0, which gives an empty string.
std::string Entry(CqenPackFile& pack, const char* name)
{
    const PackEntry* e = pack.FindEntry(name);
    std::uint8_t* block = pack.ReadEntry(name);
    if (e == nullptr || block == nullptr) {
        AlignedFree(block);
        return "<missing>";
    }
    std::string out(reinterpret_cast<char*>(block), e->size);
    AlignedFree(block);
    return out;
}

// Writes the named files (name = path relative to the folder) from inside the
// folder, as the game's packing steps do.
class PackDir : public ::testing::Test {
protected:
    // The old folder is saved before the change, as TearDown needs it to get back. gtest runs
    // TearDown before it destroys the fixture's members, so the process has left the temporary
    // folder by the time dir goes away.
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
        m_saved = cwd;
        ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    }
    void TearDown() override { SetCurrentDirectoryA(m_saved.c_str()); }

    qtest::TempDir dir;
    std::string m_saved;
};

// Crc32String starts from 0xFFFFFFFF and returns the running value without the final inversion, so
// null and "" both give the start value. qen::Crc32Bytes does invert: for "abc" it gives
// 0x352441C2, whose complement is the 0xCADBBE3D of Crc32String. Stored tags are made with
// Crc32String, so the two can't be swapped.
TEST(Crc32, MatchesTheReferenceValues)
{
    EXPECT_EQ(Crc32String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32String(""), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32String("abc"), 0xCADBBE3Du);
    // Not inverted at the end: the complement of the standard check value.
    EXPECT_EQ(Crc32String("123456789"), ~0xCBF43926u);
    EXPECT_EQ(qen::Crc32Bytes("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(qen::Crc32Bytes("abc", 3), 0x352441C2u);
    // Bytes above 0x7F hash as unsigned values.
    EXPECT_EQ(Crc32String("\x95\x5C"), ~qen::Crc32Bytes("\x95\x5C", 2));
}

TEST(PackScramble, IsItsOwnInverseAndRestartsTheTableForEachRange)
{
    std::string original = Bytes(600, 1);
    std::string s = original;
    ScramblePackBytes(0x42, s.data(), s.size());
    EXPECT_NE(s, original);
    // The indices sit around the point where the 256-byte table starts again: 255 uses its last
    // byte, 256 its first, and 599 uses table byte 599 - 512 = 87.
    for (std::size_t i : {0u, 255u, 256u, 599u})
        EXPECT_EQ(static_cast<std::uint8_t>(s[i]),
                  static_cast<std::uint8_t>(original[i]) ^ 0x42 ^ kPackScrambleTable[i % 256]);
    // XOR with the same key and table bytes cancels out, so one function both scrambles and
    // unscrambles.
    ScramblePackBytes(0x42, s.data(), s.size());
    EXPECT_EQ(s, original);
}

TEST_F(PackDir, EmptyPlainPackIsFourBytesAndFindsNothing)
{
    // With a count of 0 the name list may be null. The file is then just the count, four zero
    // bytes.
    ASSERT_TRUE(WritePlainPack(nullptr, 0, "Empty.gpk"));
    EXPECT_EQ(dir.read("Empty.gpk"), std::string(4, '\0'));
    CqenPackFile pack;
    ASSERT_TRUE(pack.Open("Empty.gpk"));
    EXPECT_EQ(pack.GetCount(), 0u);
    EXPECT_EQ(pack.FindEntry("a"), nullptr);
    EXPECT_EQ(pack.GetEntry(0), nullptr);
    EXPECT_EQ(pack.ReadEntry("a"), nullptr);
    EXPECT_STREQ(pack.GetClassName(), "CqenPackFile");
    EXPECT_STREQ(pack.GetName(), "Empty.gpk");
}

TEST_F(PackDir, PlainLayoutIsExactAndRoundTrips)
{
    dir.write("ten.bin", Bytes(10, 2));
    dir.write("twenty.bin", Bytes(20, 3));
    const char* names[] = {"ten.bin", "twenty.bin"};
    ASSERT_TRUE(WritePlainPack(names, 2, "P.gpk"));

    const std::string file = dir.read("P.gpk");
    // 4 bytes of count + 2 * 268 bytes of records = 540, where the data starts; 10 + 20 bytes of
    // data make 570.
    ASSERT_EQ(file.size(), 570u);
    EXPECT_EQ(Le32(file, 0), 2u);
    EXPECT_EQ(std::string(file.c_str() + 4), "ten.bin");
    // The name field is zero up to its full 260 bytes, so the same inputs give the same file and
    // no leftover memory gets into it.
    EXPECT_EQ(file.substr(4 + 7, 260 - 7), std::string(253, '\0'));
    EXPECT_EQ(Le32(file, 4 + 260), 10u);
    // Offsets count from the start of the file, not from the start of the data: 540 for the first
    // entry, 540 + 10 = 550 for the second.
    EXPECT_EQ(Le32(file, 4 + 264), 540u);
    EXPECT_EQ(std::string(file.c_str() + 4 + 268), "twenty.bin");
    EXPECT_EQ(Le32(file, 4 + 268 + 260), 20u);
    EXPECT_EQ(Le32(file, 4 + 268 + 264), 550u);
    EXPECT_EQ(file.substr(540), Bytes(10, 2) + Bytes(20, 3));

    CqenPackFile pack;
    ASSERT_TRUE(pack.Open("P.gpk"));
    ASSERT_EQ(pack.GetCount(), 2u);
    EXPECT_EQ(pack.GetEntry(1)->offset, 550u);
    EXPECT_EQ(Entry(pack, "ten.bin"), Bytes(10, 2));
    EXPECT_EQ(Entry(pack, "twenty.bin"), Bytes(20, 3));
}

TEST_F(PackDir, KeyedLayoutIsExactAndRoundTrips)
{
    dir.write("ten.bin", Bytes(10, 2));
    dir.write("twenty.bin", Bytes(20, 3));
    const char* names[] = {"ten.bin", "twenty.bin"};
    const std::uint32_t tag = Crc32String("Map");
    ASSERT_TRUE(WriteKeyedPack(names, 2, tag, 0x33, "K.gpk"));

    std::string file = dir.read("K.gpk");
    // The keyed header is 1 byte of key, 4 of tag and 4 of count. The records start at 9 and the
    // data at 9 + 536 = 545, and 30 bytes of data make 575.
    ASSERT_EQ(file.size(), 575u);
    // The first byte holds the pack's own key XORed with the caller's key byte, so the same XOR
    // brings the key back.
    const auto key = static_cast<std::uint8_t>(file[0] ^ 0x33);
    EXPECT_LT(key, 255);
    // Tag, count and each record are scrambled as separate ranges, and each range starts at table
    // byte 0. One call over all of them would go wrong from the count on: its first byte would
    // meet table byte 4 instead of 0.
    ScramblePackBytes(key, file.data() + 1, 4);
    ScramblePackBytes(key, file.data() + 5, 4);
    ScramblePackBytes(key, file.data() + 9, 268);
    ScramblePackBytes(key, file.data() + 9 + 268, 268);
    EXPECT_EQ(Le32(file, 1), tag);
    EXPECT_EQ(Le32(file, 5), 2u);
    EXPECT_EQ(std::string(file.c_str() + 9), "ten.bin");
    EXPECT_EQ(Le32(file, 9 + 264), 545u);
    EXPECT_EQ(Le32(file, 9 + 268 + 264), 555u);
    EXPECT_EQ(file.substr(545), Bytes(10, 2) + Bytes(20, 3)); // data is not scrambled

    CqenPackFile pack;
    ASSERT_TRUE(pack.OpenKeyed("K.gpk", tag, 0x33));
    ASSERT_EQ(pack.GetCount(), 2u);
    EXPECT_EQ(Entry(pack, "ten.bin"), Bytes(10, 2));
    EXPECT_EQ(Entry(pack, "twenty.bin"), Bytes(20, 3));

    // Another caller key byte unscrambles the tag to something else.
    EXPECT_FALSE(pack.OpenKeyed("K.gpk", tag, 0x34));
    // A failed open also drops the pack that was open before, so no old entries can be found
    // through the object. Here 0x33 ^ 0x34 = 7, which puts the recovered key, and with it each
    // byte of the tag, off by 7.
    EXPECT_EQ(pack.GetCount(), 0u);
    EXPECT_EQ(pack.FindEntry("ten.bin"), nullptr);
    EXPECT_FALSE(pack.OpenKeyed("K.gpk", Crc32String("Load"), 0x33));
    EXPECT_FALSE(pack.OpenKeyed("missing.gpk", tag, 0x33));
}

TEST_F(PackDir, LargeAndEmptyEntriesComeBackByteForByte)
{
    // The sizes cover nothing, one byte, a few kilobytes and a large block. Each size is also the
    // seed of its content. The vector is const, so the c_str() pointers collected below stay
    // valid.
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a.bin", 2500}, {"empty.bin", 0}, {"big.bin", 200000}, {"one.bin", 1}};
    std::vector<const char*> names;
    for (const auto& [n, size] : files) {
        dir.write(n, Bytes(size, static_cast<unsigned>(size)));
        names.push_back(n.c_str());
    }
    for (bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "plain");
        ASSERT_TRUE(keyed ? WriteKeyedPack(names.data(), 4, 7, kGameKeyByte, "M.gpk")
                          : WritePlainPack(names.data(), 4, "M.gpk"));
        CqenPackFile pack;
        ASSERT_TRUE(keyed ? pack.OpenKeyed("M.gpk", 7, kGameKeyByte) : pack.Open("M.gpk"));
        for (const auto& [n, size] : files)
            EXPECT_EQ(Entry(pack, n.c_str()), Bytes(size, static_cast<unsigned>(size))) << n;
        // An entry of size 0 still gives a block that must be freed, because null is how ReadEntry
        // reports failure.
        std::uint8_t* empty = pack.ReadEntry("empty.bin");
        EXPECT_NE(empty, nullptr);
        AlignedFree(empty);
    }
}

TEST_F(PackDir, NamesMatchExactlyAndTheFirstOfEqualNamesWins)
{
    dir.write("one", "1");
    dir.write("two", "22");
    const char* names[] = {"one", "two", "one"};
    ASSERT_TRUE(WritePlainPack(names, 3, "D.gpk"));
    CqenPackFile pack;
    ASSERT_TRUE(pack.Open("D.gpk"));
    // FindEntry returns a pointer to the pack's own record, so comparing it with GetEntry(0) shows
    // which of the two equal names was taken.
    EXPECT_EQ(pack.FindEntry("one"), pack.GetEntry(0));
    EXPECT_EQ(pack.FindEntry("ONE"), nullptr);
    EXPECT_EQ(pack.FindEntry("on"), nullptr);
    EXPECT_EQ(pack.FindEntry(nullptr), nullptr);
    // A name in another case counts as not found, and the read leaves the reason in the error
    // text.
    EXPECT_EQ(pack.ReadEntry("One"), nullptr);
    EXPECT_STREQ(pack.GetErrorText(), "no such entry");
}

TEST_F(PackDir, LookupThroughTheNameCrcStillComparesNames)
{
    // Two names with the same CRC must both be found, each as itself.
    const std::string a = "tex27.png";
    const std::string b = "tex5171900.png";
    ASSERT_EQ(Crc32String(a.c_str()), Crc32String(b.c_str()));
    dir.write("fa", "A");
    dir.write("fb", "B");
    dir.write("fc", "C");
    // A PackSource is the name to store and then the file to read. Records 1 to 3 all have the
    // same CRC, with a between two records named b. A lookup that trusted the CRC would return
    // record 1 for a, and one that took the last match would read "C" for b instead of "B".
    const qen::PackSource sources[] = {{"x", "fc"}, {b.c_str(), "fb"}, {a.c_str(), "fa"}, {b.c_str(), "fc"}};
    ASSERT_TRUE(qen::WritePack(sources, 4, qen::PackWriteOptions{}, "C.gpk"));
    CqenPackFile pack;
    ASSERT_TRUE(pack.Open("C.gpk"));
    EXPECT_EQ(Entry(pack, a.c_str()), "A");
    EXPECT_EQ(Entry(pack, b.c_str()), "B");
    EXPECT_EQ(pack.FindEntry(b.c_str()), pack.GetEntry(1));
    EXPECT_EQ(Entry(pack, "x"), "C");

    // Many entries: each is found at its own index.
    std::vector<std::string> many;
    std::vector<qen::PackSource> src;
    for (int i = 0; i < 500; ++i)
        many.push_back("Data\\Model\\m" + std::to_string(i) + ".mdl");
    // src keeps pointers into the strings of many, so many must be complete first: a push_back
    // that reallocates moves the strings and can leave such pointers dangling.
    for (const auto& n : many)
        src.push_back({n.c_str(), "fa"});
    ASSERT_TRUE(qen::WritePack(src.data(), 500, qen::PackWriteOptions{}, "Many.gpk"));
    // Opening again on the same object replaces the directory of C.gpk.
    ASSERT_TRUE(pack.Open("Many.gpk"));
    for (std::uint32_t i = 0; i < 500; ++i)
        ASSERT_EQ(pack.FindEntry(many[i].c_str()), pack.GetEntry(i)) << many[i];
}

TEST_F(PackDir, PacksOpenByWindowsPathsAndSurviveAChangeOfFolder)
{
    dir.write("Data/Map/a.txt", "map data");
    ASSERT_TRUE(SetCurrentDirectoryA("Data\\Map"));
    const char* names[] = {"a.txt"};
    ASSERT_TRUE(WriteKeyedPack(names, 1, Crc32String("Map"), kGameKeyByte, "Data.gpk"));
    ASSERT_TRUE(SetCurrentDirectoryA("..\\.."));

    CqenPackFile pack;
    // The file on disk is Data\Map\Data.gpk. The path is matched without regard to case, unlike
    // entry names, and GetName returns the spelling that was passed in.
    ASSERT_TRUE(pack.OpenKeyed("data\\MAP\\data.GPK", Crc32String("Map"), kGameKeyByte));
    EXPECT_STREQ(pack.GetName(), "data\\MAP\\data.GPK");
    // Entries are read from the file that was opened, even after a change of
    // the process-wide current folder.
    ASSERT_TRUE(SetCurrentDirectoryA("Data"));
    EXPECT_EQ(Entry(pack, "a.txt"), "map data");
}

TEST_F(PackDir, EntriesComeFromTheFileWhoseDirectoryWasRead)
{
    dir.write("a", "first");
    const char* names[] = {"a"};
    ASSERT_TRUE(WritePlainPack(names, 1, "R.gpk"));
    CqenPackFile pack;
    ASSERT_TRUE(pack.Open("R.gpk"));
    // A new pack renamed over the old one does not mix its data into the
    // directory that is in memory.
    dir.write("a", "other content, longer");
    ASSERT_TRUE(WritePlainPack(names, 1, "R.gpk"));
    // Both packs hold their data at 4 + 268 = 272. The directory in memory says 5 bytes there, so
    // a read from the new file would give "other" without any error.
    EXPECT_EQ(Entry(pack, "a"), "first");
    CqenPackFile fresh;
    ASSERT_TRUE(fresh.Open("R.gpk"));
    EXPECT_EQ(Entry(fresh, "a"), "other content, longer");
}

TEST_F(PackDir, DamagedPacksFailToOpenWithoutCrashing)
{
    dir.write("f", "abcdef");
    const char* names[] = {"f"};
    ASSERT_TRUE(WritePlainPack(names, 1, "good.gpk"));
    const std::string good = dir.read("good.gpk");
    // Gives a copy of the good pack with one little-endian 32-bit field replaced; good itself
    // stays as it is for the next case.
    auto with32 = [&](std::size_t at, std::uint32_t v) {
        std::string s = good;
        StoreLe32(reinterpret_cast<std::uint8_t*>(s.data() + at), v);
        return s;
    };
    // Fills the whole 260-byte name field, so a search for its end would run on into the size and
    // offset.
    std::string noNul = good;
    std::fill(noNul.begin() + 4, noNul.begin() + 4 + 260, 'x');

    // The good pack has 4 + 268 + 6 = 278 bytes. A count of 2 needs 4 + 536 = 540 bytes for the
    // directory alone, and the file of 100 bytes ends inside its single record, which needs 272.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty file", ""},
        {"short header", good.substr(0, 3)},
        {"huge count", with32(0, 0xFFFFFFFFu)},
        {"count that wraps 268*N", with32(0, 16025999u)},
        {"one entry too many", with32(0, 2)},
        {"directory cut short", good.substr(0, 100)},
        {"name without terminator", noNul},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        dir.write("bad.gpk", bytes);
        CqenPackFile pack;
        EXPECT_FALSE(pack.Open("bad.gpk"));
        // After a failed open the object must act as an empty pack and still be able to say why.
        EXPECT_EQ(pack.GetCount(), 0u);
        EXPECT_EQ(pack.FindEntry("f"), nullptr);
        EXPECT_NE(std::string(pack.GetErrorText()), "");
    }

    // Keyed: the same damage behind a right tag.
    ASSERT_TRUE(WriteKeyedPack(names, 1, 99, 1, "k.gpk"));
    std::string keyed = dir.read("k.gpk");
    const auto key = static_cast<std::uint8_t>(keyed[0] ^ 1);
    std::string bigCount = keyed;
    // The false count is scrambled as a range of its own, as the writer does it. Written
    // unscrambled, it would be read as some other number.
    std::uint8_t count[4];
    StoreLe32(count, 0x00FFFFFFu);
    ScramblePackBytes(key, count, 4);
    std::memcpy(bigCount.data() + 5, count, 4);
    // 8 bytes stop one short of the 9-byte header, and 200 stop inside the record, which ends at 9
    // + 268 = 277.
    for (const std::string& bytes : {keyed.substr(0, 8), keyed.substr(0, 200), bigCount}) {
        dir.write("bad.gpk", bytes);
        CqenPackFile pack;
        EXPECT_FALSE(pack.OpenKeyed("bad.gpk", 99, 1));
        EXPECT_EQ(pack.GetCount(), 0u);
    }
}

TEST_F(PackDir, AnEntryWhoseDataLiesOutsideTheFileFailsAlone)
{
    // The rest of a pack is still good: it opens, the damaged entry is found
    // but cannot be read, and the others read as written.
    dir.write("a", "aaaa");
    dir.write("b", "bbbbbb");
    dir.write("c", "cc");
    const char* names[] = {"a", "b", "c"};
    ASSERT_TRUE(WritePlainPack(names, 3, "good.gpk"));
    const std::string good = dir.read("good.gpk");
    auto with32 = [&](std::size_t at, std::uint32_t v) {
        std::string s = good;
        StoreLe32(reinterpret_cast<std::uint8_t*>(s.data() + at), v);
        return s;
    };
    // Entry b is the second record: its size sits at 4 + 268 + 260, its offset 4 bytes later.
    const std::size_t b = 4 + 268;
    // The data starts at 4 + 3 * 268 = 808, so b lies at 812 and the file ends at 820. With a size
    // of 1000 the end would be 1812. With 0xFFFFFFFF a 32-bit sum would wrap to 811, which looks
    // like a place inside the file, so the range check must not wrap.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"offset past the end", with32(b + 264, 0x7FFFFFF0u)},
        {"size past the end", with32(b + 260, 1000)},
        {"size near 4 GiB", with32(b + 260, 0xFFFFFFFFu)},
        {"offset plus size past 4 GiB", with32(b + 264, 0xFFFFFFF0u)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        dir.write("bad.gpk", bytes);
        CqenPackFile pack;
        // Opening checks the directory but not where the entries point; that is left to ReadEntry.
        ASSERT_TRUE(pack.Open("bad.gpk")) << pack.GetErrorText();
        EXPECT_EQ(pack.GetCount(), 3u);
        EXPECT_NE(pack.FindEntry("b"), nullptr);
        EXPECT_EQ(pack.ReadEntry("b"), nullptr);
        EXPECT_STREQ(pack.GetErrorText(), "entry data outside the file");
        // These reads come after the failed one on purpose: an error on b must not stop later
        // reads from the same pack.
        EXPECT_EQ(Entry(pack, "a"), "aaaa");
        EXPECT_EQ(Entry(pack, "c"), "cc");
    }
}

TEST_F(PackDir, AnEntryCutOffAfterOpeningFailsAlone)
{
    dir.write("a", "aaaa");
    dir.write("b", "bbbb");
    const char* names[] = {"a", "b"};
    ASSERT_TRUE(WritePlainPack(names, 2, "T.gpk"));
    CqenPackFile pack;
    ASSERT_TRUE(pack.Open("T.gpk"));
    // The data starts at 540, with a at 540 to 543 and b at 544 to 547. A new length of 546 keeps
    // a whole and leaves two of b's four bytes.
    std::filesystem::resize_file(dir.file("T.gpk"), 4 + 2 * 268 + 6);
    EXPECT_EQ(Entry(pack, "a"), "aaaa");
    EXPECT_EQ(pack.ReadEntry("b"), nullptr);
    EXPECT_STREQ(pack.GetErrorText(), "entry data outside the file");
}

// Reads go by the size the file had at the open until an entry seems not
// all there; then the file as it is now decides.
TEST_F(PackDir, AnEntryThatReachesPastTheEndReadsOnceTheFileHasGrown)
{
    dir.write("a", "aaaa");
    dir.write("b", "bbbb");
    const char* names[] = {"a", "b"};
    ASSERT_TRUE(WritePlainPack(names, 2, "G.gpk"));
    const std::string whole = dir.read("G.gpk");
    // Drops the last two bytes of b before the open, so the directory is complete but b reaches
    // past the end.
    dir.write("G.gpk", whole.substr(0, whole.size() - 2));
    CqenPackFile pack;
    ASSERT_TRUE(pack.Open("G.gpk"));
    EXPECT_EQ(pack.ReadEntry("b"), nullptr);
    EXPECT_STREQ(pack.GetErrorText(), "entry data outside the file");
    {
        // The inner block closes the stream, so the added bytes are in the file before the next
        // read.
        std::ofstream grow(dir.file("G.gpk"), std::ios::binary | std::ios::app);
        grow << "bb";
    }
    EXPECT_EQ(Entry(pack, "b"), "bbbb");
    // A read that succeeds clears the error text of the earlier failure.
    EXPECT_STREQ(pack.GetErrorText(), "");
    EXPECT_EQ(Entry(pack, "a"), "aaaa");
}

TEST_F(PackDir, AFailedWriteLeavesNoPackBehindAndTheOldOneIntact)
{
    dir.write("a", "aaaa");
    const std::string longName(260, 'n');
    dir.write(longName.substr(0, 200), "x");
    // The first file can be read and the second does not exist, so the failure comes after a good
    // source.
    const char* missing[] = {"a", "nope"};
    EXPECT_FALSE(WritePlainPack(missing, 2, "New.gpk"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("New.gpk")));

    const char* one[] = {"a"};
    ASSERT_TRUE(WritePlainPack(one, 1, "Old.gpk"));
    const std::string before = dir.read("Old.gpk");
    EXPECT_FALSE(WriteKeyedPack(missing, 2, 1, 2, "Old.gpk"));
    // The source file "a" exists, so the 260-byte name is the sole reason to fail. The name field
    // needs one byte for the NUL, hence the 259 looked for in the message.
    const qen::PackSource tooLong[] = {{longName.c_str(), "a"}};
    std::string why;
    EXPECT_FALSE(qen::WritePack(tooLong, 1, qen::PackWriteOptions{}, "Old.gpk", &why));
    EXPECT_NE(why.find("259"), std::string::npos) << why;
    EXPECT_FALSE(WritePlainPack(one, 1, "no\\such\\folder\\X.gpk"));
    // Two failed writes had this name as their target, so the old pack must be byte for byte what
    // it was.
    EXPECT_EQ(dir.read("Old.gpk"), before);

    // Nothing but the inputs and the one good pack remain: no temporary files.
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"a", "Old.gpk", longName.substr(0, 200)}));

    // 259 bytes is the longest name that fits.
    const std::string longest(259, 'n');
    const qen::PackSource fits[] = {{longest.c_str(), "a"}};
    ASSERT_TRUE(qen::WritePack(fits, 1, qen::PackWriteOptions{}, "L.gpk"));
    CqenPackFile pack;
    ASSERT_TRUE(pack.Open("L.gpk"));
    EXPECT_EQ(Entry(pack, longest.c_str()), "aaaa");
}

TEST_F(PackDir, EachKeyedPackGetsItsOwnKey)
{
    dir.write("a", "a");
    const char* names[] = {"a"};
    std::set<int> keys;
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(WriteKeyedPack(names, 1, 5, 0, "R.gpk"));
        // The caller's key byte is 0 here, so the first byte of the file is the key itself.
        keys.insert(static_cast<std::uint8_t>(dir.read("R.gpk")[0]));
    }
    // Keys run from 0 to 254, so two packs may share one by chance. The test asks for more than
    // one value, not for 24 different ones.
    EXPECT_GT(keys.size(), 1u);
    EXPECT_EQ(keys.count(255), 0u);
}

} // namespace
