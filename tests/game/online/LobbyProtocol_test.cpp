// The lobby's framing, scramble and stream reassembly, and the bodies the
// client writes, checked against bytes worked out by hand from the layouts.
#include "game/online/LobbyProtocol.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A room with one option of each size, their values packed one after
// another.
const char* const kNames[] = {"a", "b", "c"};
// In each row the number after the name is the value's size in bytes, the fifth item is the
// default and the sixth is the value a random match sends in place of an untouched default. The
// sizes 1, 2 and 4 let one table cover each width the packed area has to handle.
const RoomOption kOptions[] = {
    {"laps", 1, 0, 5, 3, -1, kNames},
    {"time", 2, 1, 900, 300, 7, kNames},
    {"seed", 4, 3, 100000, 42, -2, kNames},
};

// A packet is a message between the marker bytes 0x02 and 0x03, and a message is an 8-byte header
// and its body: 1 + 8 + 4 + 1 = 14 bytes for the match result. The greeting is a bare message, so
// it has no markers. The connection key goes into the body alone: the first body byte of the match
// result is 0x02 ^ 218 ^ 0x3C = 0xE4, with 218 as the first table entry.
TEST(LobbyFraming, PacketsAndMessagesHaveTheirGoldenBytes)
{
    const struct {
        const char* what;
        Bytes bytes;
        Bytes golden;
    } cases[] = {
        {"keep-alive packet", BuildLobbyPacket(LOBBY_KEEP_ALIVE, nullptr, 0, kLobbyBuiltInConnectionKey),
         {0x02, 0x7D, 0xA4, 0x9E, 0x71, 0xF4, 0x30, 0xBB, 0x3B, 0x03}},
        {"match result packet", BuildLobbyPacket(LOBBY_MATCH_RESULT, BuildU32Body(2).data(), 4, 0x3C),
         {0x02, 0x85, 0xA3, 0x9E, 0x71, 0xF0, 0x30, 0xBB, 0x3B, 0xE4, 0x3B, 0x05, 0xEA, 0x03}},
        {"greeting message", BuildLobbyMessage(LOBBY_HELLO, 1, Bytes{'l', 0x5D}.data(), 2, 0x3C),
         {0x19, 0xA0, 0x9F, 0x71, 0xF6, 0x30, 0xBB, 0x3B, 0x8A, 0x66}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, c.golden) << c.what;
}

TEST(LobbyFraming, TheScrambleRunsOverTheTableAgainAfter256BytesAndUndoesItself)
{
    // 300 bytes run past the 256-byte table, so the last 44 positions must start it again.
    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    Bytes s = data;
    ScrambleLobbyData(0x11, s.data(), s.size());
    EXPECT_EQ(s[0], data[0] ^ 218 ^ 0x11);
    EXPECT_EQ(s[256], data[256] ^ 218 ^ 0x11); // position 256 uses table[0] again
    // Position 255 is the last one before the table starts over, so this and the line above hold
    // both sides of the wrap.
    EXPECT_EQ(s[255], data[255] ^ 109 ^ 0x11);
    // The scramble is an XOR with the table and the key, so a second run with the same key
    // restores the data. That is why one function serves both directions.
    ScrambleLobbyData(0x11, s.data(), s.size());
    EXPECT_EQ(s, data);
}

// Builds what the server would send. Type is fixed at 1, and a test that reads the body must
// descramble with the same key, 0x5D unless it passes another.
Bytes Message(std::uint16_t command, const std::string& body, std::uint8_t key = 0x5D)
{
    return BuildLobbyMessage(command, 1, body.data(), body.size(), key);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The four messages take 18, 12, 8 and 5008 bytes, 5046 in all. They cover a short body, an empty
// one and one that needs many reads at the small piece sizes.
TEST(LobbyReassembly, MessagesComeOutWholeAndInOrderHoweverTheReadsCutThem)
{
    const Bytes stream = Concat({Message(LOBBY_CHAT, "first line"), Message(LOBBY_LOGOUT, "1234"),
                                 Message(LOBBY_KEEP_ALIVE, ""), Message(LOBBY_CHAT, std::string(5000, 'x'))});
    // Cut points: one read, inside a body, inside a header, one byte a read.
    for (const std::size_t piece : {stream.size(), std::size_t{13}, std::size_t{3}, std::size_t{1}}) {
        LobbyMessageReader reader;
        std::vector<LobbyMessage> out;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // The last read is cut to what is left: pieces of 13 bytes leave 2 for the end.
            // Without the min the reader would be handed bytes past the end of the stream.
            ASSERT_TRUE(reader.Feed(stream.data() + at, std::min(piece, stream.size() - at))) << piece;
            LobbyMessage m;
            // One read can complete several messages, and a read of the whole stream completes all
            // four, so Next is called until it has no more to give.
            while (reader.Next(&m)) {
                // The reader is given no connection key. It finds the message borders from the
                // header and hands the body on still scrambled, so the caller has to descramble
                // it.
                m.Descramble(0x5D);
                out.push_back(m);
            }
        }
        ASSERT_EQ(out.size(), 4u) << piece;
        EXPECT_EQ(out[0].command, LOBBY_CHAT);
        EXPECT_EQ(std::string(out[0].body.begin(), out[0].body.end()), "first line");
        EXPECT_EQ(out[1].command, LOBBY_LOGOUT);
        EXPECT_EQ(out[2].command, LOBBY_KEEP_ALIVE);
        EXPECT_TRUE(out[2].body.empty());
        EXPECT_EQ(out[3].body.size(), 5000u);
        EXPECT_EQ(out[3].body[4999], 'x');
    }
}

TEST(LobbyReassembly, ABodySplitInTwoReadsIsDispatchedOnceAfterTheSecond)
{
    const Bytes m = Message(LOBBY_CHAT, "split here");
    LobbyMessageReader reader;
    LobbyMessage out;
    // Twelve bytes are the whole header and 4 of the 10 body bytes. Feed still returns true, since
    // an unfinished message is no error; it is Next that reports that nothing is ready.
    ASSERT_TRUE(reader.Feed(m.data(), 12));
    EXPECT_FALSE(reader.Next(&out));
    ASSERT_TRUE(reader.Feed(m.data() + 12, m.size() - 12));
    ASSERT_TRUE(reader.Next(&out));
    EXPECT_FALSE(reader.Next(&out));
}

TEST(LobbyReassembly, ALengthThatCannotBeABodyBreaksTheStreamForGood)
{
    // The length is signed, so both negative values and one byte too many have to be refused. A
    // negative length taken as unsigned would ask for a huge body.
    for (const std::int32_t length : {-1, static_cast<std::int32_t>(kLobbyMaxBody + 1), INT32_MIN}) {
        std::uint8_t header[8];
        WriteLobbyHeader({LOBBY_CHAT, 1, length}, header);
        LobbyMessageReader reader;
        // The header alone is enough for the refusal: no body byte has been fed yet.
        EXPECT_FALSE(reader.Feed(header, sizeof header)) << length;
        EXPECT_TRUE(reader.Broken());
        const Bytes good = Message(LOBBY_CHAT, "after");
        // Once the length is wrong there is no way to tell where the next message starts, so even
        // well-formed bytes are refused from here on.
        EXPECT_FALSE(reader.Feed(good.data(), good.size()));
        LobbyMessage out;
        EXPECT_FALSE(reader.Next(&out));
    }
    // The whole message before a broken header in the same read still
    // comes out.
    std::uint8_t bad[8];
    WriteLobbyHeader({LOBBY_CHAT, 1, -5}, bad);
    const Bytes chunk = Concat({Message(LOBBY_LOGOUT, "7777"), Bytes(bad, bad + 8)});
    LobbyMessageReader reader;
    // Feed returns false for the chunk as a whole, yet the logout message before the bad header is
    // kept. A caller must therefore still empty the reader with Next after a failed Feed.
    EXPECT_FALSE(reader.Feed(chunk.data(), chunk.size()));
    LobbyMessage out;
    ASSERT_TRUE(reader.Next(&out));
    EXPECT_EQ(out.command, LOBBY_LOGOUT);
    EXPECT_FALSE(reader.Next(&out));
}

// The packet reader is the server's side of the same stream: it expects the start and end markers
// around each message, which LobbyMessageReader does without.
TEST(LobbyReassembly, TheServerReadsClientPacketsAndRefusesWrongMarkers)
{
    const Bytes chat = BuildLobbyPacket(LOBBY_CHAT, "hi", 2, 0x5D);
    LobbyPacketReader reader;
    const Bytes two = Concat({chat, BuildLobbyPacket(LOBBY_KEEP_ALIVE, nullptr, 0, 0x5D)});
    ASSERT_TRUE(reader.Feed(two.data(), two.size()));
    LobbyMessage m;
    ASSERT_TRUE(reader.Next(&m));
    m.Descramble(0x5D);
    EXPECT_EQ(m.command, LOBBY_CHAT);
    EXPECT_EQ(std::string(m.body.begin(), m.body.end()), "hi");
    ASSERT_TRUE(reader.Next(&m));
    // The command can be read with no call to Descramble, because the header does not depend on
    // the connection key.
    EXPECT_EQ(m.command, LOBBY_KEEP_ALIVE);

    Bytes badStart = chat;
    badStart[0] = 0x7F;
    LobbyPacketReader r1;
    // A wrong start marker is noticed as the bytes come in, so Feed itself fails.
    EXPECT_FALSE(r1.Feed(badStart.data(), badStart.size()));

    Bytes badEnd = chat;
    badEnd.back() = 0x00;
    LobbyPacketReader r2;
    // A wrong end marker passes Feed and comes to light in Next, which returns no message and
    // leaves the reader broken. Callers must look at Broken to tell this from a packet that is
    // still incomplete.
    ASSERT_TRUE(r2.Feed(badEnd.data(), badEnd.size()));
    EXPECT_FALSE(r2.Next(&m));
    EXPECT_TRUE(r2.Broken());
}

TEST(LobbyBodies, TheRoomBodyCarriesTheSettingsOptionsAndTheOwnEntryTwice)
{
    CLobbyRoom room(4, 3, kOptions);
    room.SetName("room one");
    room.SetComment("come in");
    room.SetKey("secret12");
    std::uint8_t entry[kLobbyEntrySize];
    // The 37 bytes run from 0x40 to 0x64 and are all different, so a copy that is shifted or cut
    // short cannot pass the comparisons below.
    for (std::size_t i = 0; i < sizeof entry; ++i)
        entry[i] = static_cast<std::uint8_t>(0x40 + i);

    const auto body = BuildRoomBody(room, room.GetName(), entry, false);
    EXPECT_STREQ(reinterpret_cast<const char*>(body.data()), "room one");
    EXPECT_EQ(LoadLe16(body.data() + 25), 4);                        // player limit
    EXPECT_STREQ(reinterpret_cast<const char*>(body.data() + 27), "come in");
    EXPECT_STREQ(reinterpret_cast<const char*>(body.data() + 283), "secret12");
    // The test sets neither value: 2 and 13 are what a new room starts with.
    EXPECT_EQ(body[292], 2);  // host preference
    EXPECT_EQ(body[293], 13); // rank band
    EXPECT_EQ(body[294], 3);  // option count
    // Each value goes out after a byte with its size, so three options take 2 + 3 + 5 = 10 bytes.
    // The 300 of the second option is 0x012C and is sent as 2C 01, low byte first.
    const Bytes options(body.begin() + 295, body.begin() + 295 + 10);
    EXPECT_EQ(options, (Bytes{1, 3, 2, 0x2C, 0x01, 4, 42, 0, 0, 0}));
    EXPECT_EQ(body[305], 0);
    // From here the body has the shape of a member block: a 16-bit count, the host's entry at 423
    // + 2 = 425 and the first member's at 425 + 37 = 462. The own entry fills both places.
    EXPECT_EQ(LoadLe16(body.data() + 423), 1);
    EXPECT_EQ(std::memcmp(body.data() + 425, entry, sizeof entry), 0);
    EXPECT_EQ(std::memcmp(body.data() + 462, entry, sizeof entry), 0);
    for (std::size_t i = 499; i < body.size(); ++i)
        ASSERT_EQ(body[i], 0) << i;

    // A random match sends a default value as the option's own value,
    // sign-extended to its size; a changed value goes as it is.
    *room.GetPackedValues() = 4;
    // The first option was changed from 3 to 4, so 4 is sent. The other two still hold their
    // defaults 300 and 42, so 7 and -2 go out instead, the latter as FE FF FF FF in its 4 bytes.
    const auto random = BuildRoomBody(room, "player", entry, true);
    const Bytes randomOptions(random.begin() + 295, random.begin() + 295 + 10);
    EXPECT_EQ(randomOptions, (Bytes{1, 4, 2, 7, 0, 4, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(LobbyBodies, SettingsEnterKeyAndNumberBodies)
{
    CLobbyRoom room(3, 3, kOptions);
    room.SetComment("x");
    // The settings body carries no room name, so each field sits 25 bytes earlier than in the room
    // body: the comment at 27 - 25 = 2, the host preference at 292 - 25 = 267, the options at 295
    // - 25 = 270.
    const auto settings = BuildSettingsBody(room);
    EXPECT_EQ(LoadLe16(settings.data()), 3);
    EXPECT_EQ(settings[2], 'x');
    EXPECT_EQ(settings[267], 2);
    EXPECT_EQ(settings[268], 13);
    EXPECT_EQ(Bytes(settings.begin() + 270, settings.begin() + 274), (Bytes{1, 3, 2, 0x2C}));

    std::uint8_t entry[kLobbyEntrySize] = {9, 8, 7};
    // The room id comes first, low byte first, and the player's entry follows at byte 4.
    const auto enter = BuildEnterRoomBody(0x01020304, entry);
    EXPECT_EQ(Bytes(enter.begin(), enter.begin() + 7), (Bytes{4, 3, 2, 1, 9, 8, 7}));

    // The key is cut to 8 bytes and zero after its text.
    const auto key = BuildRoomKeyBody(7, "0123456789");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data() + 4)), "01234567");
    // After the 4-byte room id the key field has 9 bytes, 8 for the text and one for this zero, so
    // even a cut key ends in a terminator.
    EXPECT_EQ(key[12], 0);
    const auto shortKey = BuildRoomKeyBody(7, "ab");
    EXPECT_EQ(Bytes(shortKey.begin() + 4, shortKey.end()), (Bytes{'a', 'b', 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LobbyBodies, ServerBodiesAreReadOnlyWithinWhatArrived)
{
    std::uint8_t key = 0;
    const struct {
        std::uint16_t type;
        Bytes body;
        LobbyHello expected;
    } hellos[] = {
        {1, {'l', 0x44}, LobbyHello::Accepted}, {2, {'l', 0x44}, LobbyHello::Refused},
        {0, {'l', 0x44}, LobbyHello::Refused},  {1, {'L', 0x44}, LobbyHello::WrongVersion},
        {1, {'l'}, LobbyHello::WrongVersion},   {1, {}, LobbyHello::WrongVersion},
    };
    // The greeting's body is a version letter and a key byte. A type other than 1 is a refusal,
    // while a wrong letter or a body without its key byte counts as a wrong version.
    for (const auto& h : hellos)
        EXPECT_EQ(ReadHello(h.type, h.body.data(), h.body.size(), &key), h.expected);
    ReadHello(1, hellos[0].body.data(), 2, &key);
    EXPECT_EQ(key, 0x44);

    // The image follows the fixed record directly, and the record states its size. Here 10 bytes
    // follow, so a stated size of 10 just fits.
    Bytes record(kLobbyPlayerRecordSize + 10);
    const std::uint8_t* image = nullptr;
    std::size_t size = 0;
    StoreLe32(record.data() + lobbyplayer::kImageSize, 10);
    EXPECT_TRUE(ReadPlayerImage(record.data(), record.size(), &image, &size));
    EXPECT_EQ(size, 10u);
    // The result points into the caller's buffer and is no copy, so it must not be used after that
    // buffer is gone.
    EXPECT_EQ(image, record.data() + kLobbyPlayerRecordSize);
    StoreLe32(record.data() + lobbyplayer::kImageSize, 11); // more than came
    EXPECT_FALSE(ReadPlayerImage(record.data(), record.size(), &image, &size));
    StoreLe32(record.data() + lobbyplayer::kImageSize, 0xFFFFFFFF); // negative
    EXPECT_FALSE(ReadPlayerImage(record.data(), record.size(), &image, &size));
    EXPECT_FALSE(ReadPlayerImage(record.data(), kLobbyPlayerRecordSize - 1, &image, &size));

    // The host's address is at byte 770 and the port at 774. The address bytes stay in network
    // order, but the port is low byte first: 0x10 and 0x27 make 0x2710, which is 10000.
    Bytes reply(kLobbyRoomRecordSize + 6);
    reply[770] = 127;
    reply[773] = 1;
    reply[774] = 0x10;
    reply[775] = 0x27;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    ASSERT_TRUE(ReadHostAddress(reply.data(), reply.size(), &address, &port));
    EXPECT_EQ(address, htonl(0x7F000001));
    EXPECT_EQ(port, 10000);
    // One byte less cuts the port in half, and the whole reply is refused.
    EXPECT_FALSE(ReadHostAddress(reply.data(), reply.size() - 1, &address, &port));
}

} // namespace
