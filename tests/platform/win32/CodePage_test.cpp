/*
 * Checks the conversions between CP932, UTF-8 and UTF-16 in both directions, through the qplat
 * helpers and the Windows-style calls, including cut and unmappable input and the sizes returned.
 */
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage, LeadBytesAreTheCp932Ranges)
{
    for (int b = 0; b < 256; ++b) {
        // The gap between the ranges holds the half-width katakana, which are single bytes, such
        // as 0xB1 below.
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(b)) != FALSE, lead) << b;
    }
}

TEST(CodePage, ConvertsBothWays)
{
    // Literals such as "\x82\xA0" "A" are split because a hex escape would otherwise swallow the A
    // as another digit.
    struct Case {
        std::string sjis;
        std::string utf8;
    } cases[] = {
        {"abc", "abc"},
        {"\x83\x65\x83\x58\x83\x67", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"}, // katakana "tesuto"
        {"\x95\x5C", "\xE8\xA1\xA8"},                                       // trail byte 0x5C
        {"\x82\xA0" "A", "\xE3\x81\x82" "A"},
        {"\xB1", "\xEF\xBD\xB1"},                                             // half-width katakana
        {"\x81\x60", "\xEF\xBD\x9E"},                                         // CP932's own wave dash
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qplat::Cp932ToUtf8(c.sjis), c.utf8);
        EXPECT_EQ(qplat::Utf8ToCp932(c.utf8), c.sjis);
    }
}

TEST(CodePage, BrokenInputNeverReadsPastItsEnd)
{
    // A lone lead byte at the end is dropped, not joined with what follows.
    std::string s = "ab\x82";
    EXPECT_EQ(qplat::Cp932ToUtf8(std::string_view(s.data(), s.size())), "ab");
    // 0x20 cannot be a trail byte; the pair as a whole becomes one question mark.
    EXPECT_EQ(qplat::Cp932ToUtf8("\x82\x20"), "?");
    EXPECT_EQ(qplat::Utf8ToCp932("x\xE3\x81"), "x?");
    EXPECT_EQ(qplat::Utf8ToCp932("\xF0\x9F\x98\x80"), "?"); // no such character in CP932
}

TEST(CodePage, WideConversionsFollowWindowsConventions)
{
    const char* text = "\x82\xA0z";
    const int need = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    EXPECT_EQ(need, 3); // two characters and the NUL
    WCHAR wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 8), 3);
    EXPECT_EQ(wide[0], u'\u3042');
    EXPECT_EQ(wide[1], u'z');
    EXPECT_EQ(wide[2], 0);
    // Three units are needed and two are offered, so the call reports 0, not a partial count.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 2), 0); // too small

    char back[8] = {};
    // Two bytes for the kana, one for z and one for the NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(back, text);
    // A surrogate pair for U+1F600: one character, four bytes of UTF-8, five with the NUL.
    const WCHAR smile[] = {0xD83D, 0xDE00, 0};
    char u8[8] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, smile, -1, u8, 8, nullptr, nullptr), 5);
    EXPECT_STREQ(u8, "\xF0\x9F\x98\x80");
}

} // namespace
