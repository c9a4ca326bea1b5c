/*
 * Covers the text reader: how it splits text into tokens, skips comments and brace blocks, reads
 * quoted strings and turns tokens into numbers. Text is loaded, a delimiter set is chosen, and
 * each read then moves a shared position forward. Bytes such as 0x95 and 0x83 start a double-byte
 * character, and the byte after them must not be taken for a delimiter, brace or line end. Numbers
 * must not depend on the locale. The last tests run compound reads such as vectors and matrices,
 * with the matrix read by both readers.
 */
#include "engine/io/ReadBinary.h"
#include "engine/io/ReadText.h"

#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <locale.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <string>
#include <vector>

namespace {

constexpr const char* kXDelimiters = " \r\n\t,;";

// Every token up to the end, then the -1 result as "<end>".
std::vector<std::string> Tokens(CqenReadText& r)
{
    std::vector<std::string> out;
    char buf[64];
    // The limit ends the loop even if ReadToken should fail to report the end, so a broken reader
    // gives a wrong list and not a hang.
    for (int guard = 0; guard < 1000; ++guard) {
        if (r.ReadToken(buf) != 0) {
            // The end result also empties the buffer, so no text of the token before is left in
            // it.
            EXPECT_STREQ(buf, "");
            out.push_back("<end>");
            break;
        }
        out.push_back(buf);
    }
    return out;
}

// Clear comes first because LoadMemory keeps the old position, so a reused reader would start in
// the middle of the new text. Clear also empties the delimiter set, so SetDelimiters has to come
// after it.
void Load(CqenReadText& r, const std::string& text, const char* delimiters = kXDelimiters)
{
    r.Clear();
    ASSERT_EQ(r.LoadMemory(text.data(), static_cast<std::uint32_t>(text.size())), 1);
    r.SetDelimiters(delimiters);
}

using Strings = std::vector<std::string>;

TEST(ReadText, TokensCommentsAndDoubleByteCharacters)
{
    // "//" starts a comment at the start of a token but is plain text inside one, as in "tok//x".
    // In the last case 0x95 takes the 0x0A after it as its second byte, so the comment runs on to
    // the real line end and "w" is the first token.
    struct Case {
        const char* what;
        std::string text;
        Strings tokens;
    } cases[] = {
        {"delimiter runs", "a,b;;c", {"a", "b", "c", "<end>"}},
        {"comment after a blank", "tok // comment , x\nsecond", {"tok", "second", "<end>"}},
        {"comment marker stuck to a token", "tok//x\nnext", {"tok//x", "next", "<end>"}},
        {"line of only a comment marker", "//\nnext", {"next", "<end>"}},
        {"comment at the very end", "a //", {"a", "<end>"}},
        {"CR LF line ends", "a\r\nb\r\n// c\r\nd", {"a", "b", "d", "<end>"}},
        // 0x95 0x5C and 0x83 0x7B: trail bytes that look like '\' and '{'.
        {"trail bytes are not delimiters", "\x95\x5C\x83\x7B x", {"\x95\x5C\x83\x7B", "x", "<end>"}},
        {"lone lead byte at the end", "a \x95", {"a", "\x95", "<end>"}},
        {"comment over a double-byte line", "// \x95\x0Az\nw", {"w", "<end>"}},
    };
    CqenReadText r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This one case needs '\' and '{' as delimiters, since its trail bytes have those values
        // and would split the token if read as single bytes.
        Load(r, c.text, c.what == std::string("trail bytes are not delimiters") ? " \\{" : kXDelimiters);
        EXPECT_EQ(Tokens(r), c.tokens);
    }
}

TEST(ReadText, LoadFileReadsCrLfAsLfAndCountsItsNul)
{
    qtest::TempDir dir;
    dir.write("Model/a.x", "xof 0302txt 0032\r\nFrame {\r\n  1.5;\r\n}\r\nlone\rcr\r\n");
    CqenReadText r;
    ASSERT_EQ(r.LoadFile((qplat::ToEnginePath(dir.path()) + "\\MODEL\\A.X").c_str()), 1);
    // 5 CR LF pairs become LF; the lone CR stays; the NUL counts as data.
    EXPECT_EQ(r.GetSize(), 47u - 5u + 1u);
    EXPECT_EQ(r.GetData()[r.GetSize() - 1], 0);
    r.SetDelimiters(kXDelimiters);
    // The appended NUL is one more, empty, token before the end.
    EXPECT_EQ(Tokens(r), (Strings{"xof", "0302txt", "0032", "Frame", "{", "1.5", "}", "lone", "cr", "", "<end>"}));
    EXPECT_EQ(r.LoadFile("no\\such\\file.x"), 0);
}

TEST(ReadText, LongTokensAreCutAndConsumedWhole)
{
    CqenReadText r;
    Load(r, std::string(100, 'q') + " next \x95\x5C\x95\x5C");
    // Room for 7 characters and the NUL. The other 93 are skipped with the token, so the next read
    // gives "next".
    char small[8];
    ASSERT_EQ(r.ReadToken(small), 0);
    EXPECT_EQ(std::string(small), std::string(7, 'q'));
    ASSERT_EQ(r.ReadToken(small), 0);
    EXPECT_STREQ(small, "next");
    // A double-byte character that does not fit whole is left out.
    char three[4];
    ASSERT_EQ(r.ReadToken(three), 0);
    EXPECT_STREQ(three, "\x95\x5C");
    EXPECT_EQ(r.ReadToken(three), -1);
    // Without room nothing is written, but the token is still consumed.
    Load(r, "a b");
    EXPECT_EQ(r.ReadToken(nullptr, 0), 0);
    EXPECT_EQ(Tokens(r), (Strings{"b", "<end>"}));
}

TEST(ReadText, PeekFindExpectAndDelimiters)
{
    CqenReadText r;
    Load(r, "abc;def // x;\n#", " ");
    char buf[16];
    EXPECT_EQ(r.PeekToken(buf), 0);
    EXPECT_STREQ(buf, "abc;def");
    EXPECT_EQ(r.GetPosition(), 0u);
    // The set can change between reads: with ';' added, the text just peeked as one token now
    // splits at position 3.
    r.SetDelimiters(" ;");
    // FindAny stops on the character it finds, while Expect steps past it, so the position goes
    // from 3 to 4.
    EXPECT_EQ(r.FindAny(";"), 0);
    EXPECT_EQ(r.GetPosition(), 3u);
    EXPECT_EQ(r.Expect(";"), 0);
    EXPECT_EQ(r.GetPosition(), 4u);
    // The ';' inside the comment is not found.
    EXPECT_EQ(r.FindAny("#;"), 0);
    EXPECT_EQ(r.GetData()[r.GetPosition()], '#');
    EXPECT_EQ(r.FindAny("!"), -1);
    EXPECT_EQ(r.Expect("!"), -1);

    // At most 15 delimiters are kept; null changes nothing.
    Load(r, "a0b5c", "01234ABCDEFGHIJ5");
    r.SetDelimiters(nullptr);
    EXPECT_EQ(Tokens(r), (Strings{"a", "b5c", "<end>"}));
    r.Clear();
    ASSERT_EQ(r.LoadMemory("a b", 3), 1);
    EXPECT_EQ(Tokens(r), (Strings{"a b", "<end>"})); // Clear emptied the set
}

TEST(ReadText, SkipBlockCountsNestedBraces)
{
    CqenReadText r;
    Load(r, "w { { } } last");
    // The word before the first brace is skipped. The count goes 1, 2, 1, 0, and the position ends
    // just past the brace at index 8.
    EXPECT_EQ(r.SkipBlock(), 0);
    EXPECT_EQ(r.GetPosition(), 9u); // on the blank before "last"
    EXPECT_EQ(Tokens(r), (Strings{"last", "<end>"}));

    // Braces inside comments and trail bytes do not count.
    Load(r, "{ // }\n \x83\x7B } after");
    EXPECT_EQ(r.SkipBlock(), 0);
    EXPECT_EQ(Tokens(r), (Strings{"after", "<end>"}));

    Load(r, "no brace");
    EXPECT_EQ(r.SkipBlock(), -1);
    // A brace that is the last byte gives -1, as if there were none. In the next case the data
    // ends inside the block, which gives 0 with the position at the end, so 0 alone does not prove
    // that a closing brace was found.
    Load(r, "x {");
    EXPECT_EQ(r.SkipBlock(), -1);
    Load(r, "{ { unclosed");
    EXPECT_EQ(r.SkipBlock(), 0);
    EXPECT_EQ(r.GetPosition(), r.GetSize());
}

TEST(ReadText, QuotedStrings)
{
    CqenReadText r;
    Load(r, "word \"quoted // not a comment\" \"\" \"\x95\x5C\" \"open");
    // Skips "word" up to the opening quote. Between the quotes neither delimiters nor "//" count.
    char* s = r.ReadString();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "quoted // not a comment");
    AlignedFree(s);
    EXPECT_EQ(r.ReadString(), nullptr); // ""
    s = r.ReadString();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "\x95\x5C");
    AlignedFree(s);
    s = r.ReadString(); // a missing closing quote ends at the end of the data
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "open");
    AlignedFree(s);
    // Null stands for an empty string as well as for no string left, so a caller can't tell the
    // two apart by the result.
    EXPECT_EQ(r.ReadString(), nullptr);

    // The text is cut to 512 characters, but the closing quote is consumed too. Otherwise the next
    // call would take it for an opening quote and return the blank before "next".
    Load(r, "\"" + std::string(600, 'z') + "\" \"next\"");
    s = r.ReadString();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), std::string(512, 'z'));
    AlignedFree(s);
    s = r.ReadString();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "next");
    AlignedFree(s);
}

TEST(ReadText, NumbersFollowTheCRuntime)
{
    CqenReadText r;
    // A number ends at the first character that doesn't fit, so "12abc" is 12 and "abc" is 0.
    // 32-bit reads clamp to their limits, but narrower ones keep the low bits: 300 gives 44, 70000
    // gives 4464 and -1 gives 65535.
    Load(r, "42 -7 +3 12abc abc 99999999999 -99999999999 300 70000 -1");
    EXPECT_EQ(r.ReadI32(), 42);
    EXPECT_EQ(r.ReadI32(), -7);
    EXPECT_EQ(r.ReadI32(), 3);
    EXPECT_EQ(r.ReadI32(), 12);
    EXPECT_EQ(r.ReadI32(), 0);
    EXPECT_EQ(r.ReadI32(), INT32_MAX);
    EXPECT_EQ(r.ReadI32(), INT32_MIN);
    EXPECT_EQ(r.ReadU8(), 300 % 256);
    EXPECT_EQ(r.ReadU16(), 70000 % 65536);
    EXPECT_EQ(r.ReadU16(), 0xFFFF);
    EXPECT_EQ(r.ReadI32(), 0); // the end
    EXPECT_EQ(r.ReadFloat(), 0.0f);

    // 1e40 fits a double but not a float and becomes infinity; 1e-50 becomes 0 in the same way,
    // and 1e400 is too large even for a double. The hexadecimal 0x1.8p1 is 1.5 * 2 = 3. "abc" and
    // "--1" are no numbers and give 0, yet they are consumed, so the reads after them stay in
    // step.
    Load(r, "1.5 -2.25e2 .5 1e40 -1e40 1e-50 abc 3,5 0x1.8p1 inf 1e400 1e-400 --1 0.1");
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    EXPECT_EQ(r.ReadFloat(), -225.0f);
    EXPECT_EQ(r.ReadFloat(), 0.5f);
    EXPECT_EQ(r.ReadFloat(), INFINITY);
    EXPECT_EQ(r.ReadFloat(), -INFINITY);
    EXPECT_EQ(r.ReadFloat(), 0.0f);
    EXPECT_EQ(r.ReadFloat(), 0.0f);
    EXPECT_EQ(r.ReadFloat(), 3.0f); // ',' is a delimiter here
    EXPECT_EQ(r.ReadFloat(), 5.0f);
    EXPECT_EQ(r.ReadFloat(), 3.0f);
    EXPECT_EQ(r.ReadFloat(), INFINITY);
    EXPECT_EQ(r.ReadFloat(), INFINITY);
    EXPECT_EQ(r.ReadFloat(), 0.0f);
    EXPECT_EQ(r.ReadFloat(), 0.0f);
    EXPECT_EQ(r.ReadFloat(), 0.1f);

    EXPECT_EQ(qen::ParseCInt("  \t-12x"), -12);
    EXPECT_EQ(qen::ParseCDouble(" 2.5e1"), 25.0);
    EXPECT_EQ(qen::ParseCDouble("3,5"), 3.0); // a comma never counts as the decimal point
}

#if defined(__SANITIZE_ADDRESS__)
struct LeakCheckPause {
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
};
#else
struct LeakCheckPause {
    LeakCheckPause() {}
    ~LeakCheckPause() {}
};
#endif

// A locale whose decimal point is a comma: an installed one, or else one
// built for the test with localedef.
locale_t CommaLocale(const qtest::TempDir& dir, std::string& name)
{
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
        if (locale_t l = newlocale(LC_NUMERIC_MASK, n, nullptr)) {
            name = n;
            return l;
        }
    }
    dir.write("comma.src", "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                           "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    const std::string cmd = "localedef -c -i " + dir.file("comma.src") + " -f UTF-8 " + dir.file("qcomma") +
                            " >/dev/null 2>&1";
    // -1 means that no shell process could be started. A localedef that runs but fails shows up as
    // a null from newlocale below.
    if (std::system(cmd.c_str()) == -1)
        return nullptr;
    // Has to come before newlocale, which looks in this folder for "qcomma".
    setenv("LOCPATH", dir.path().c_str(), 1);
    name = "qcomma";
    return newlocale(LC_NUMERIC_MASK, "qcomma", nullptr);
}

TEST(ReadText, NumbersIgnoreTheProcessLocale)
{
    qtest::TempDir dir;
    std::string name;
    // glibc keeps its parsed LOCPATH for good; that is not ours to report.
    LeakCheckPause pause;
    locale_t comma = CommaLocale(dir, name);
    if (comma == nullptr) {
        // The fallback may have set this before it failed, and a skipped test must not leave it to
        // the tests after it.
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no comma-decimal locale installed and localedef failed";
    }
    // The thread's locale is what the C library's conversions follow.
    locale_t savedThread = uselocale(comma);
    // Copied into a string because the buffer behind localeconv belongs to the C library and may
    // change with the next locale switch.
    const std::string point = localeconv()->decimal_point;
    const double libc = std::atof("1,5");

    CqenReadText r;
    Load(r, "1.25 2,5 7");
    // The values are read under the comma locale but checked after it is gone, so a failed ASSERT
    // can't leave the thread in that locale.
    const float a = r.ReadFloat();
    const float b = r.ReadFloat();
    const float c = r.ReadFloat();
    const std::int32_t i = r.ReadI32();

    // The thread must leave the locale before it is freed, as freeing one in use is undefined.
    uselocale(savedThread);
    freelocale(comma);
    unsetenv("LOCPATH");

    ASSERT_EQ(point, ",");
    ASSERT_EQ(libc, 1.5); // the C library did switch
    // A conversion that followed the locale would stop at the point and give 1. "2,5" is two
    // tokens here because ',' is a delimiter.
    EXPECT_EQ(a, 1.25f);
    EXPECT_EQ(b, 2.0f);
    EXPECT_EQ(c, 5.0f);
    EXPECT_EQ(i, 7);
}

TEST(ReadText, ReadsPastTheEndGiveNothing)
{
    CqenReadText r;
    // A refused load leaves the reader empty, and the reads below must cope with that state.
    EXPECT_EQ(r.LoadMemory(nullptr, 4), 0);
    EXPECT_EQ(r.LoadMemory("x", 0), 0);
    char buf[8] = "junk";
    EXPECT_EQ(r.ReadToken(buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(r.ReadString(), nullptr);
    EXPECT_EQ(r.ReadI32(), 0);
    EXPECT_EQ(r.SkipBlock(), -1);
    EXPECT_STREQ(r.GetClassName(), "CqenReadText");

    // The position is kept by a load, as the file layer expects.
    ASSERT_EQ(r.LoadMemory("abcdef", 6), 1);
    r.SetPosition(4);
    // The position of 4 lies past the new end at 3, so ReadToken has to report the end instead of
    // reading beyond the data.
    ASSERT_EQ(r.LoadMemory("xyz", 3), 1);
    EXPECT_EQ(r.GetPosition(), 4u);
    EXPECT_EQ(r.ReadToken(buf), -1);
}

TEST(ReadFile, CompoundReadsTakeFloatsInFileOrder)
{
    CqenReadText r;
    Load(r, "1 2 3 4 5 6");
    float v2[2];
    float v4[4];
    // The compound reads return the pointer they were given, so null in gives null out.
    EXPECT_EQ(r.ReadVec2(v2), v2);
    EXPECT_EQ(r.ReadVec4(v4), v4);
    EXPECT_EQ(v2[0], 1.0f);
    EXPECT_EQ(v2[1], 2.0f);
    EXPECT_EQ(v4[0], 3.0f);
    EXPECT_EQ(v4[3], 6.0f);
    EXPECT_EQ(r.ReadVec2(nullptr), nullptr);

    // The file holds a quaternion as w, x, y, z, so 1 2 3 4 gives w = 1 and x = 2. A rectangle is
    // stored as left, right, top, bottom. Reading in member order would mix the values up without
    // any error.
    Load(r, "1 2 3 4 1 2 3 4 7 8 9");
    Quaternion q;
    EXPECT_EQ(r.ReadQuaternion(&q), &q);
    EXPECT_EQ(q.x, 2.0f);
    EXPECT_EQ(q.y, 3.0f);
    EXPECT_EQ(q.z, 4.0f);
    EXPECT_EQ(q.w, 1.0f);
    FRect rect;
    EXPECT_EQ(r.ReadRect(&rect), &rect);
    EXPECT_EQ(rect.left, 1.0f);
    EXPECT_EQ(rect.right, 2.0f);
    EXPECT_EQ(rect.top, 3.0f);
    EXPECT_EQ(rect.bottom, 4.0f);
    Vec3 v;
    r.ReadVec3(&v);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.y, 8.0f);
    EXPECT_EQ(v.z, 9.0f);
    EXPECT_EQ(r.ReadQuaternion(nullptr), nullptr);
}

TEST(ReadFile, MatricesAreReadRowByRowFromEitherReader)
{
    std::string text;
    std::string binary;
    for (int i = 0; i < 16; ++i) {
        // Multiples of 0.5 are exact both as printed decimals and as floats, so the two readers
        // can be compared for equality. Commas part the values in a row and ";\n" ends it, all of
        // them delimiters.
        text += std::to_string(i * 0.5) + (i % 4 == 3 ? ";\n" : ",");
        const float f = static_cast<float>(i) * 0.5f;
        binary.append(reinterpret_cast<const char*>(&f), 4);
    }
    CqenReadText t;
    Load(t, text);
    CqenReadBinary b;
    ASSERT_EQ(b.LoadMemory(binary.data(), static_cast<std::uint32_t>(binary.size())), 1);
    for (CqenReadFile* r : {static_cast<CqenReadFile*>(&t), static_cast<CqenReadFile*>(&b)}) {
        SCOPED_TRACE(r->GetClassName());
        Matrix4 m;
        EXPECT_EQ(r->ReadMatrix(&m), &m);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m.m[i], static_cast<float>(i) * 0.5f) << i;
    }
    // 16 floats of 4 bytes use up the 64 bytes exactly, so any read beyond the matrix would have
    // set the error.
    EXPECT_FALSE(b.HasReadError());
}

} // namespace
