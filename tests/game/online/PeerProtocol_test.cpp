// The peer messages' bodies: their bytes as the other machines read them,
// and the parsers' refusals of what a peer must not make the game index with.
#include "game/online/PeerProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the bodies of the join reply, member table, player entry and plain value in both
// directions. The encoders' output is compared with bytes written out by hand, so a mistake shared
// by encoder and parser cannot cancel out. The parsers then get the same bytes back, followed by
// copies with one field or the length changed, which they must refuse or cut short. Of turns a
// fixed array into a vector, so that a comparison covers the contents and a failure prints them.
template <std::size_t N>
Bytes Of(const std::uint8_t (&bytes)[N])
{
    return Bytes(bytes, bytes + N);
}

// A valid reply with values at their upper limits: character 5 in row 0 and control 2 in row 3.
// Each row's first field equals its index, which the parser requires.
JoinReply SampleReply()
{
    JoinReply r{};
    r.slot = 2;
    r.rows[0] = {0, 5, 3, 0, 1};
    r.rows[1] = {1, 1, 0, 1, 0};
    r.rows[2] = {2, 0, 2, 0, 0};
    r.rows[3] = {3, 4, 1, 2, 0};
    r.lobbyFlag = 0;
    r.version = kJoinReplyVersion;
    return r;
}

TEST(PeerProtocol, JoinReplyBytesAndRoundTrip)
{
    std::uint8_t out[kJoinReplySize];
    EncodeJoinReply(SampleReply(), out);
    // Every field is a little-endian u16. The slot is at 0, row i starts at 2 + 10 * i, the lobby
    // flag is at 42 and the version at 44, which makes 46 bytes. The version 4097 is 0x1001, hence
    // 01 10.
    const Bytes expected = {
        0x02, 0x00,                                                 // the guest's slot
        0x00, 0x00, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, // slot 0: character 5, colour 3, human, ready
        0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // slot 1: computer
        0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, // slot 2
        0x03, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, // slot 3: absent
        0x00, 0x00,                                                 // no lobby
        0x01, 0x10,                                                 // 4097
    };
    EXPECT_EQ(Of(out), expected);

    JoinReply parsed{};
    ASSERT_TRUE(ParseJoinReply(out, sizeof out, &parsed));
    EXPECT_EQ(parsed.slot, 2);
    EXPECT_EQ(parsed.rows[0].character, 5);
    EXPECT_EQ(parsed.rows[0].colour, 3);
    EXPECT_EQ(parsed.rows[3].control, 2);
    EXPECT_EQ(parsed.version, kJoinReplyVersion);
}

TEST(PeerProtocol, JoinRepliesAGuestCannotUseAreRefusedWhole)
{
    struct Case {
        const char* what;
        std::size_t offset; // byte changed (little-endian u16 there)
        std::uint16_t value;
        std::size_t length;
    };
    // The offsets follow the layout above: 12 is the first field of row 1, while 4, 8 and 10 are
    // character, control and ready of row 0. The last three cases write the slot's own value 2
    // back, so only the length is wrong in them.
    const Case cases[] = {
        {"the version 4096", 44, 4096, kJoinReplySize},
        {"a slot past 3", 0, 4, kJoinReplySize},
        {"a row out of its place", 12, 3, kJoinReplySize},
        {"character 6", 4, 6, kJoinReplySize},
        {"control 3", 8, 3, kJoinReplySize},
        {"ready 2", 10, 2, kJoinReplySize},
        {"lobby flag 2", 42, 2, kJoinReplySize},
        {"a byte short", 0, 2, kJoinReplySize - 1},
        {"a byte long", 0, 2, kJoinReplySize + 1},
        {"one byte", 0, 2, 1},
    };
    for (const Case& c : cases) {
        // One byte more than a reply, so that the case that is a byte long still has memory behind
        // its length.
        Bytes body(kJoinReplySize + 1, 0);
        EncodeJoinReply(SampleReply(), body.data());
        body[c.offset] = static_cast<std::uint8_t>(c.value);
        body[c.offset + 1] = static_cast<std::uint8_t>(c.value >> 8);
        JoinReply out{};
        // A marker the parser would overwrite if it stored the slot before it had checked the
        // rest.
        out.slot = 77;
        EXPECT_FALSE(ParseJoinReply(body.data(), c.length, &out)) << c.what;
        EXPECT_EQ(out.slot, 77) << c.what << ": nothing is stored from a refused reply";
    }
    // The null pointers come with a correct length, so the length check alone cannot refuse this
    // call.
    EXPECT_FALSE(ParseJoinReply(nullptr, kJoinReplySize, nullptr));
}

TEST(PeerProtocol, MemberTableBytesNamesAndRefusals)
{
    MemberTable table{};
    table.inUse[0] = 1;
    table.inUse[2] = 1;
    std::strcpy(table.names[0], "Host");
    std::strcpy(table.names[2], "ABCDEFGHIJKLMNOP"); // 16: the longest
    table.keyResponse = 5;
    std::uint8_t out[kMemberTableSize];
    // The buffer is filled with a non-zero byte first, so any byte the encoder leaves unwritten,
    // such as the rest of a name field, differs from the expected zeros.
    std::memset(out, 0xEE, sizeof out);
    EncodeMemberTable(table, out);
    Bytes expected(kMemberTableSize, 0);
    expected[0] = 1;
    expected[4] = 1;
    std::memcpy(&expected[8], "Host", 4);
    // Four u16 in-use flags take bytes 0 to 7, then come four name fields of 17 bytes. Name 2
    // starts at 8 + 2 * 17 = 42, and the key response follows the names at 8 + 4 * 17 = 76.
    std::memcpy(&expected[8 + 2 * 17], "ABCDEFGHIJKLMNOP", 16);
    expected[76] = 5;
    EXPECT_EQ(Of(out), expected);

    MemberTable parsed{};
    ASSERT_TRUE(ParseMemberTable(out, sizeof out, &parsed));
    EXPECT_STREQ(parsed.names[0], "Host");
    EXPECT_STREQ(parsed.names[2], "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(parsed.inUse[2], 1);
    EXPECT_EQ(parsed.keyResponse, 5);

    // A name field without its NUL is cut at 16 characters, never read on
    // into the next one.
    Bytes unterminated = expected;
    // Fills all 17 bytes of name 0 including its terminator. The next field starts at byte 25, and
    // reading must not get there.
    std::memset(&unterminated[8], 'x', 17);
    ASSERT_TRUE(ParseMemberTable(unterminated.data(), unterminated.size(), &parsed));
    EXPECT_EQ(std::string(parsed.names[0]), std::string(16, 'x'));

    Bytes badFlag = expected;
    // Byte 2 is the low byte of the flag for slot 1. Flags other than 0 and 1 are refused.
    badFlag[2] = 2;
    EXPECT_FALSE(ParseMemberTable(badFlag.data(), badFlag.size(), &parsed));
    EXPECT_FALSE(ParseMemberTable(expected.data(), kMemberTableSize - 1, &parsed));
    // The key response is the receiver's to judge.
    EXPECT_TRUE(IsPeerKeyResponse(3));
    // The accepted range is 3 to 6; 2 and 7 are the neighbours just outside it.
    EXPECT_TRUE(IsPeerKeyResponse(6));
    EXPECT_FALSE(IsPeerKeyResponse(2));
    EXPECT_FALSE(IsPeerKeyResponse(7));
}

TEST(PeerProtocol, PlayerEntryBytesAndNamesReadNoFurtherThanTheBody)
{
    PlayerEntry entry{};
    entry.slot = 3;
    entry.inUse = 1;
    std::strcpy(entry.name, "Guest");
    std::uint8_t out[kPlayerEntrySize];
    std::memset(out, 0xEE, sizeof out);
    EncodePlayerEntry(entry, out);
    // Slot at 0, in-use flag at 2, name from byte 4; everything after the name must be zero, in
    // spite of the 0xEE fill.
    Bytes expected(kPlayerEntrySize, 0);
    expected[0] = 3;
    expected[2] = 1;
    std::memcpy(&expected[4], "Guest", 5);
    EXPECT_EQ(Of(out), expected);

    struct Case {
        const char* what;
        Bytes body;
        bool parses;
        const char* name;
    };
    Bytes longName = expected;
    // Writes 18 characters with no NUL among them, more than a name holds; 16 are kept.
    std::memset(&longName[4], 'n', 18);
    // Four fixed bytes and three of the name. The vector ends there, so the parser has to stop at
    // the length and add the terminator itself.
    Bytes cut(expected.begin(), expected.begin() + 7); // the name ends with the body
    Bytes twenty(expected.begin(), expected.begin() + 20);
    Bytes badSlot = expected;
    badSlot[0] = 4;
    Bytes badFlag = expected;
    badFlag[2] = 9;
    // Unlike the join reply and member table, this body may be shorter than its full size. The
    // four fixed bytes are the minimum, and a body of just those gives an empty name.
    const Case cases[] = {
        {"whole", expected, true, "Guest"},
        {"an unterminated name", longName, true, "nnnnnnnnnnnnnnnn"},
        {"a body that ends in the name", cut, true, "Gue"},
        {"20 bytes", twenty, true, "Guest"},
        {"the fixed fields only", Bytes(expected.begin(), expected.begin() + 4), true, ""},
        {"3 bytes", Bytes(expected.begin(), expected.begin() + 3), false, ""},
        {"slot 4", badSlot, false, ""},
        {"in-use 9", badFlag, false, ""},
    };
    for (const Case& c : cases) {
        PlayerEntry parsed{};
        EXPECT_EQ(ParsePlayerEntry(c.body.data(), c.body.size(), &parsed), c.parses) << c.what;
        // The empty names of the refused cases are fillers and are not compared.
        if (c.parses) {
            EXPECT_STREQ(parsed.name, c.name) << c.what;
        }
    }
}

TEST(PeerProtocol, ValuesSlotsAndBodySlots)
{
    std::uint8_t out[kPeerValueSize];
    EncodePeerValue(0x0A0B0C0Du, out);
    EXPECT_EQ(Of(out), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
    std::uint32_t value = 0;
    ASSERT_TRUE(ParsePeerValue(out, sizeof out, &value));
    EXPECT_EQ(value, 0x0A0B0C0Du);
    // The length must be exactly 4. The buffer holds no fifth byte, so a length of 5 has to be
    // refused without reading it.
    EXPECT_FALSE(ParsePeerValue(out, 3, &value));
    EXPECT_FALSE(ParsePeerValue(out, 5, &value));

    struct Case {
        std::uint32_t value;
        bool slot;
    };
    // 0xFFFFFFFF would become -1 as an int and pass a check for "at most 3" alone, so it is tested
    // beside the plain limit of 4.
    for (const Case c : {Case{0, true}, Case{3, true}, Case{4, false}, Case{0xFFFFFFFFu, false}}) {
        EncodePeerValue(c.value, out);
        int slot = -1;
        EXPECT_EQ(ParsePeerSlot(out, sizeof out, &slot), c.slot) << c.value;
        if (c.slot) {
            EXPECT_EQ(slot, static_cast<int>(c.value));
        }
    }

    // PeerBodySlot reads the u16 at the start and accepts bytes after it, unlike ParsePeerSlot's
    // fixed-size body. A body of one byte is too short and gives -1, the result for every refusal
    // here.
    const std::uint8_t body[] = {0x02, 0x00, 0x07};
    EXPECT_EQ(PeerBodySlot(body, sizeof body), 2);
    EXPECT_EQ(PeerBodySlot(body, 1), -1);
    const std::uint8_t far[] = {0x04, 0x00};
    EXPECT_EQ(PeerBodySlot(far, sizeof far), -1);
    const std::uint8_t negative[] = {0xFF, 0xFF};
    EXPECT_EQ(PeerBodySlot(negative, sizeof negative), -1);
}

} // namespace
