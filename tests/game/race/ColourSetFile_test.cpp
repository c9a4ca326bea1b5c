// The .col file and its text list: the layout, a round trip, and every
// damaged case failing with a reason and leaving the output untouched.
#include "game/race/ColourSetFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the colour table's binary and text forms against bytes put together by hand. I32 and Name
// build the fields, with numbers in the machine's own byte order, and Table gives the valid values
// that the round trip, the text reader and the failure tests start from. Neither form stores how
// many slots it has, so each parse is told the model's slot count and must use up its input
// exactly.
std::string I32(std::int32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// Pads with NULs to the fixed 128 bytes. A name of 128 characters or more would fill the field and
// leave no terminator.
std::string Name(const std::string& n)
{
    std::string s = n;
    s.resize(128, '\0');
    return s;
}

// The slots differ in length on purpose, so a reader that mixes up their counts is caught. Two
// variations fit the two pictures of slot 1.
ColourSetData Table()
{
    ColourSetData d;
    d.slots = {{"face_01.dds", "face_02.dds", "face_03.dds"}, {"tex_01.dds", "tex_02.dds"}};
    d.designated = 0;
    d.variationCount = 2;
    return d;
}

TEST(ColourSetFile, WritesTheLayoutAndReadsItBack)
{
    std::string bytes;
    ASSERT_TRUE(EncodeColourSetFile(Table(), bytes, nullptr));
    // Each slot is its count and then its names; the designated slot and the variation count close
    // the file. That makes 4 + 384 + 4 + 256 + 8 = 656 bytes.
    const std::string want = I32(3) + Name("face_01.dds") + Name("face_02.dds") + Name("face_03.dds") + I32(2) +
                             Name("tex_01.dds") + Name("tex_02.dds") + I32(0) + I32(2);
    EXPECT_EQ(bytes, want);
    ColourSetData back;
    std::string why;
    ASSERT_TRUE(ParseColourSetFile(bytes.data(), bytes.size(), 2, back, &why)) << why;
    EXPECT_EQ(back.slots, Table().slots);
    EXPECT_EQ(back.designated, 0);
    EXPECT_EQ(back.variationCount, 2);
}

TEST(ColourSetFile, ANameOf127BytesFitsItsField)
{
    ColourSetData d;
    d.slots = {{std::string(127, 'a')}};
    d.variationCount = 1;
    std::string bytes;
    ASSERT_TRUE(EncodeColourSetFile(d, bytes, nullptr));
    ColourSetData back;
    ASSERT_TRUE(ParseColourSetFile(bytes.data(), bytes.size(), 1, back, nullptr));
    EXPECT_EQ(back.slots[0][0].size(), 127u);
}

struct Damaged {
    const char* what;
    std::string bytes;
    // The slot count the parser is given as the model's, which may disagree with the bytes.
    std::uint32_t slots;
};

class DamagedFile : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedFile, FailsWithAReasonAndLeavesTheOutput)
{
    const Damaged& d = GetParam();
    // Filled beforehand so that a parse which writes some slots before failing would be noticed.
    ColourSetData out = Table();
    std::string why;
    EXPECT_FALSE(ParseColourSetFile(d.bytes.data(), d.bytes.size(), d.slots, out, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(out.slots, Table().slots) << "unchanged on failure";
}

// A valid ending, designated slot 0 and one variation, so that a case using it fails for what
// comes before it or for the slot count.
const std::string kTail = I32(0) + I32(1);

// Most cases break one rule. The huge count times 128 does not fit 32 bits, so a size check done
// in 32 bits could wrap and let it through. With two slots expected, the tail's 0 is read as the
// second slot's count and refused. A designated slot of 1 is already past the end when there is
// one slot.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        Damaged{"empty", "", 1}, Damaged{"short count", std::string(3, '\1'), 1},
        Damaged{"count past the file", I32(2) + Name("a.dds") + kTail, 1},
        Damaged{"huge count", I32(0x7FFFFFFF) + Name("a.dds") + kTail, 1},
        Damaged{"negative count", I32(-1) + kTail, 1},
        Damaged{"name without NUL", I32(1) + std::string(128, 'x') + kTail, 1},
        Damaged{"name cut by the end", I32(1) + std::string(60, 'x'), 1},
        Damaged{"no designated slot", I32(1) + Name("a.dds"), 1},
        Damaged{"bytes after the end (more slots than the model)", I32(1) + Name("a.dds") + kTail + I32(1), 1},
        Damaged{"fewer slots than the model", I32(1) + Name("a.dds") + kTail, 2},
        Damaged{"a model with no slots", kTail, 0},
        Damaged{"designated slot past the slots", I32(1) + Name("a.dds") + I32(1) + I32(1), 1},
        Damaged{"negative designated slot", I32(1) + Name("a.dds") + I32(-1) + I32(1), 1},
        Damaged{"variation count 0", I32(1) + Name("a.dds") + I32(0) + I32(0), 1},
        Damaged{"a slot with no textures", I32(1) + Name("a.dds") + I32(0) + kTail, 2},
        Damaged{"fewer colours than variations", I32(1) + Name("a.dds") + I32(1) + Name("b.dds") + I32(0) + I32(2), 2},
        Damaged{"an empty name", I32(1) + Name("") + kTail, 1}),
    [](const ::testing::TestParamInfo<Damaged>& i) {
        // Test names may hold only letters, digits and underscores, and must still differ after
        // the replacement.
        std::string s = i.param.what;
        for (char& c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return s;
    });

// Blanks, tabs and either kind of line end separate words alike; the line breaks carry no meaning
// of their own.
TEST(ColourSetText, ReadsTheSameValuesAsTheFile)
{
    const std::string text = "3 face_01.dds face_02.dds\tface_03.dds\n2 tex_01.dds tex_02.dds\r\n0 2\n";
    ColourSetData d;
    std::string why;
    ASSERT_TRUE(ParseColourSetText(text.data(), text.size(), 2, d, &why)) << why;
    EXPECT_EQ(d.slots, Table().slots);
    EXPECT_EQ(d.variationCount, 2);
}

TEST(ColourSetText, RefusesWhatWouldOverrunAFieldOrIsNotANumber)
{
    const std::string longName(128, 'n');
    const std::string cases[] = {
        "1 " + longName + " 0 1",   // one byte more than a name holds
        "1 a.dds 0 " + longName,    // a long word where a number should be
        "x a.dds 0 1",              // a count that is no number
        "1 a.dds 0 1x",             // trailing junk in a number
        "99999999999 a.dds 0 1",    // past 32 bits
        "5000 a.dds 0 1",           // past any model's textures
        "2 a.dds",                  // ends inside a slot
        "1 a.dds 0",                // ends before the variation count
        "-1 0 1",
    };
    for (const std::string& t : cases) {
        ColourSetData d;
        std::string why;
        EXPECT_FALSE(ParseColourSetText(t.data(), t.size(), 1, d, &why)) << t.substr(0, 40);
        EXPECT_FALSE(why.empty());
    }
    // One byte shorter than the refused name and otherwise the same, so length alone decides.
    const std::string ok = "1 " + std::string(127, 'n') + " 0 1";
    ColourSetData d;
    EXPECT_TRUE(ParseColourSetText(ok.data(), ok.size(), 1, d, nullptr));
}

TEST(ColourSetFile, TheWriterRefusesWhatTheReaderWould)
{
    ColourSetData d = Table();
    // 128 characters leave no room for the terminating NUL.
    d.slots[1].push_back(std::string(128, 'z'));
    std::string out = "old";
    EXPECT_FALSE(EncodeColourSetFile(d, out, nullptr));
    EXPECT_EQ(out, "old");
    d = Table();
    // The table has slots 0 and 1, so 2 is the first number out of range.
    d.designated = 2;
    EXPECT_FALSE(EncodeColourSetFile(d, out, nullptr));
}

} // namespace
