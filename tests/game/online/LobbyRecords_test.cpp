// The lobby's player and room records, the room-join tests and the chat
// logs.
#include "LobbyScreensSupport.h"
#include "game/online/LobbyClient.h"
#include "game/online/LobbyRecords.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LobbyRecords, RankBandsAdmitTheirRanks)
{
    // The ranks lie on band edges, such as 19 and 20 or 99 and 100, with -1 below the lowest. None
    // falls in 60..79, so the row for that band admits nobody.
    const int ranks[] = {-1, 0, 19, 20, 45, 99, 100};
    // One row per band: which of the ranks above it admits.
    const char* const admits[] = {
        "-XX----", "---X---", "----X--", "-------", "-----X-", // 0..19, 20..39, 40..59, 60..79, 80..99
        "XXX----", "XXXX---", "XXXXX--", "XXXXX--",            // below 20, 40, 60, 80
        "---XXXX", "----XXX", "-----XX", "-----XX",            // 20, 40, 60, 80 and above
        "XXXXXXX",                                             // any rank
    };
    // Column r of a row belongs to ranks[r], so a new rank needs one more character in each of the
    // 14 rows and a higher limit in the inner loop.
    for (int band = 0; band < 14; ++band)
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(CLobbyClient::RankInBand(band, ranks[r]), admits[band][r] == 'X' ? 1 : 0)
                << "band " << band << " rank " << ranks[r];
    // Bands run from 0 to 13. A number outside that range admits no rank at all, so a bad band
    // byte closes the room rather than opening it to everyone.
    EXPECT_EQ(CLobbyClient::RankInBand(14, 50), 0);
    EXPECT_EQ(CLobbyClient::RankInBand(-1, 50), 0);
}

// A 37-byte entry of that id and name.
void Entry(std::uint8_t* at, std::uint32_t id, const char* name, std::int32_t rank = 10)
{
    std::memset(at, 0, kLobbyEntrySize);
    StoreLe32(at, id);
    // At most 24 of the 25 name bytes are written, so the zero from the memset stays as
    // terminator.
    std::strncpy(reinterpret_cast<char*>(at + lobbyplayer::kName), name, kLobbyNameSize - 1);
    StoreLe32(at + lobbyplayer::kRank, static_cast<std::uint32_t>(rank));
}

TEST(LobbyRecords, MembershipAndJoiningFollowTheRecord)
{
    std::uint8_t record[kLobbyRoomRecordSize] = {};
    StoreLe32(record, 9);
    StoreLe16(record + lobbyroom::kPlayerLimit, 4);
    record[lobbyroom::kRankBand] = 13;
    Entry(record + lobbyroom::kHost, 100, "host");
    StoreLe16(record + lobbyroom::kMemberCount, 1);
    Entry(record + lobbyroom::kMembers, 200, "guest");
    CLobbyRoom room(4, 0, nullptr);
    // The tests below change the raw record and unpack it again each time; that is how a change
    // reaches the room.
    room.Unpack(record);

    std::uint8_t e[kLobbyEntrySize];
    CLobbyPlayer host, guest, other;
    Entry(e, 100, "host");
    host.SetFromListEntry(e);
    Entry(e, 200, "guest");
    guest.SetFromListEntry(e);
    Entry(e, 300, "other", 50);
    other.SetFromListEntry(e);
    EXPECT_EQ(CLobbyClient::IsMember(&room, &host), 1); // the table does not list the host
    EXPECT_EQ(CLobbyClient::IsMember(&room, &guest), 1);
    EXPECT_EQ(CLobbyClient::IsMember(&room, &other), 0);
    // The room has one member of a limit of 4, is not closed and takes any rank. Each check below
    // spoils one of these conditions.
    EXPECT_EQ(CLobbyClient::CanJoinRoom(&room, &other), 1);

    // Full even for any rank; closed; outside the band; no room.
    StoreLe16(record + lobbyroom::kMemberCount, 4);
    room.Unpack(record);
    EXPECT_EQ(CLobbyClient::CanJoinRoom(&room, &other), 0);
    StoreLe16(record + lobbyroom::kMemberCount, 1);
    StoreLe32(record + lobbyroom::kClosed, 1);
    room.Unpack(record);
    EXPECT_EQ(CLobbyClient::CanJoinRoom(&room, &other), 0);
    // Reopened, so that the refusal that follows can come from the band alone: band 0 takes ranks
    // 0 to 19 and this player has rank 50.
    StoreLe32(record + lobbyroom::kClosed, 0);
    record[lobbyroom::kRankBand] = 0;
    room.Unpack(record);
    EXPECT_EQ(CLobbyClient::CanJoinRoom(&room, &other), 0);
    EXPECT_EQ(CLobbyClient::CanJoinRoom(nullptr, &other), 0);

    // A count the server got wrong stays inside the 8-entry table.
    StoreLe16(record + lobbyroom::kMemberCount, 300);
    room.Unpack(record);
    // The count bounds the search through the member table, so 300 is cut to the table's 8 entries
    // before IsMember uses it.
    EXPECT_EQ(room.GetMemberCount(), 8);
    EXPECT_EQ(CLobbyClient::IsMember(&room, &other), 0);
    StoreLe16(record + lobbyroom::kMemberCount, static_cast<std::uint16_t>(-3));
    room.Unpack(record);
    // As 16 bits, -3 is 65533. The count is taken as signed and raised to 0, not cut to 8.
    EXPECT_EQ(room.GetMemberCount(), 0);
    // The guest's entry is still in the first place of the table, but the count decides how many
    // places are valid, so it no longer makes a member.
    EXPECT_EQ(CLobbyClient::IsMember(&room, &guest), 0);
}

TEST(LobbyRecords, NamesArriveInUtf8AndAreKeptCutInCodePage932)
{
    std::uint8_t e[kLobbyEntrySize];
    CLobbyPlayer p;
    Entry(e, 1, "テスター");
    p.SetFromListEntry(e);
    EXPECT_EQ(std::string(p.GetName()), qplat::Utf8ToCp932("テスター"));

    // Thirteen two-byte characters need 26 bytes: twelve fit with the
    // terminator, never half of the thirteenth. The UTF-8 text fills the
    // field with no terminator at all.
    std::memset(e, 0, sizeof e);
    const std::string utf8 = "あいうえおかき"; // 21 bytes of UTF-8
    // The 25-byte field takes eight characters of three bytes and the first byte of a ninth. The
    // conversion has to stop at the field's end and leave the broken character out.
    std::memcpy(e + lobbyplayer::kName, (utf8 + "くけこさしす").data(), kLobbyNameSize);
    p.SetFromListEntry(e);
    const std::string name = p.GetName();
    // Compares just as much of the expected text as was kept. Each of these characters takes two
    // bytes in code page 932, so an odd length would mean that one was cut in half.
    EXPECT_EQ(name, qplat::Utf8ToCp932("あいうえおかきく").substr(0, name.size()));
    EXPECT_EQ(name.size() % 2, 0u);
    EXPECT_LE(name.size(), 24u);

    // A room name whose last byte is a lead byte without its trail byte.
    std::uint8_t record[kLobbyRoomRecordSize] = {};
    std::memset(record + lobbyroom::kName, 'a', 23);
    record[lobbyroom::kName + 23] = 0x82;
    record[lobbyroom::kName + 24] = 0xA0;
    CLobbyRoom room(4, 0, nullptr);
    room.Unpack(record);
    // The pair 0x82 0xA0 fills the last two bytes of the field. The terminator needs the last one,
    // so 0x82 has to go as well and 23 letters remain.
    EXPECT_EQ(std::string(room.GetName()), std::string(23, 'a'));
}

TEST(LobbyRecords, ARoomCopyOwnsItsOptionValuesAndUnpackReadsThemInTableOrder)
{
    static const char* const names[] = {"x"};
    // A room keeps a pointer to its option table and does not copy it, as the GetOptionTable check
    // below shows. The table must outlive each room that uses it, hence static.
    static const RoomOption options[] = {{"one", 1, 0, 3, 2, 0, names}, {"two", 2, 1, 500, 300, 0, names}};
    CLobbyRoom room(4, 2, options);
    EXPECT_EQ(room.GetOptionValue(0), 2);
    EXPECT_EQ(room.GetOptionValue(1), 300);
    EXPECT_EQ(room.GetHostPreference(), 2);
    EXPECT_EQ(room.GetRankBand(), 13);
    EXPECT_EQ(room.GetPlayerLimit(), 4);
    // The row index is taken modulo 256, so 257 gives row 1. An index that is still past the last
    // option gives null, as the next line shows.
    EXPECT_EQ(room.GetOptionRow(257), &options[1]); // modulo 256
    EXPECT_EQ(room.GetOptionRow(2), nullptr);

    CLobbyRoom copy(0, 0, nullptr);
    // The copy takes on the option table of the source, although it was made without one, but gets
    // values of its own. A change to one room's values must not show in the other.
    copy.CopyFrom(room);
    copy.GetPackedValues()[0] = 1;
    EXPECT_EQ(room.GetOptionValue(0), 2);
    EXPECT_EQ(copy.GetOptionValue(0), 1);
    EXPECT_EQ(copy.GetOptionTable(), options);

    std::uint8_t record[kLobbyRoomRecordSize] = {};
    // Each value stands behind its size byte: 1 byte with 0, then 2 bytes with 0x01F4, which is
    // 500.
    const std::uint8_t area[] = {1, 0, 2, 0xF4, 0x01};
    std::memcpy(record + lobbyroom::kOptions, area, sizeof area);
    copy.Unpack(record);
    EXPECT_EQ(copy.GetOptionValue(0), 0);
    EXPECT_EQ(copy.GetOptionValue(1), 500);
    copy.ResetOptions();
    // ResetOptions goes back to the table's defaults, not to the values that were last unpacked.
    EXPECT_EQ(copy.GetOptionValue(1), 300);
}

TEST(LobbyRecords, ImagesAreKeptForTheDrawingThreadWithinTheirLimit)
{
    CLobbyPlayer p;
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(p.SetImage(nullptr, 3), 0);
    EXPECT_EQ(p.SetImage(bytes, 3), 1);
    EXPECT_EQ(p.GetImageData().size(), 3u);
    // SetImage just stores the bytes; no texture exists until something else makes one from them.
    EXPECT_EQ(p.GetTexture(), nullptr);
    // A refused image also drops the one held before: the three bytes from above are gone after
    // this call.
    EXPECT_EQ(p.SetImage(bytes, 0), 0);
    EXPECT_TRUE(p.GetImageData().empty());
    // One byte above the limit, the smallest size that must be refused.
    std::vector<std::uint8_t> huge(kLobbyMaxImage + 1);
    EXPECT_EQ(p.SetImage(huge.data(), huge.size()), 0);
    EXPECT_TRUE(p.GetImageData().empty());
}

ChatLine Line(int n) { return MakeChatLine("who", std::to_string(n).c_str()); }

// The lists as the server changes them: each record is found by its id
// after any mix of joins, updates, leaves and returns, and the lists keep
// the order the records came in.
TEST(LobbyLists, EachRecordIsFoundByItsIdThroughJoinsLeavesAndReturns)
{
    CLobbyClient client;
    ASSERT_EQ(client.Create(nullptr, "ZRKBeta", "ZRK", nullptr, nullptr, nullptr), 1);
    client.CreateRoomTemplate(4, 0, nullptr);
    client.SetState(LOBBY_LOBBY);
    // A list message is a run of 37-byte entries with no count in front, so joining the entries
    // gives a body for any number of them.
    const auto entries = [](std::initializer_list<std::pair<std::uint32_t, const char*>> list) {
        std::vector<std::uint8_t> b;
        for (const auto& [id, name] : list) {
            const auto e = LobbyClientTestAccess::Entry(id, name, 0, 0);
            b.insert(b.end(), e.begin(), e.end());
        }
        return b;
    };
    const auto id = [](std::uint32_t v) {
        std::vector<std::uint8_t> b(4);
        StoreLe32(b.data(), v);
        return b;
    };
    // Players 5, 6 and 7 are listed. The next message updates 6 and adds 8, then 6 leaves, the
    // unknown 99 changes nothing, and 6 comes back at the end, which gives 5, 7, 8, 6.
    LobbyClientTestAccess::Dispatch(client, LOBBY_PLAYER_LIST, 1, entries({{5, "five"}, {6, "six"}, {7, "seven"}}));
    LobbyClientTestAccess::Dispatch(client, LOBBY_PLAYER_JOINED, 1, entries({{6, "SIX"}, {8, "eight"}}));
    LobbyClientTestAccess::Dispatch(client, LOBBY_LOGOUT, 1, id(6));
    LobbyClientTestAccess::Dispatch(client, LOBBY_LOGOUT, 1, id(99)); // never listed
    LobbyClientTestAccess::Dispatch(client, LOBBY_PLAYER_JOINED, 1, entries({{6, "back"}}));
    // Room 50 comes twice in one message and must end up as one record, or closing it would leave
    // the other behind.
    LobbyClientTestAccess::Dispatch(client, LOBBY_ROOM_LIST, 1, entries({{50, "a"}, {51, "b"}, {50, "a2"}}));
    LobbyClientTestAccess::Dispatch(client, LOBBY_CLOSE_ROOM, 1, id(50));
    // A second room list adds to the first and does not replace it, so 51 stays in front of 52.
    LobbyClientTestAccess::Dispatch(client, LOBBY_ROOM_LIST, 1, entries({{52, "c"}}));

    ASSERT_EQ(client.PlayerCount(), 4);
    const char* order[] = {"five", "seven", "eight", "back"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(client.PlayerAt(i)->GetName(), order[i]);
    // When 6 left, the records behind it moved up one place. A search by id has to follow such
    // moves, so every id still listed is looked up.
    for (const std::uint32_t listed : {5u, 6u, 7u, 8u})
        ASSERT_NE(client.FindPlayer(listed), nullptr) << listed;
    EXPECT_STREQ(client.FindPlayer(6)->GetName(), "back");
    EXPECT_EQ(client.FindPlayer(99), nullptr);
    ASSERT_EQ(client.RoomCount(), 2);
    EXPECT_EQ(client.FindRoom(50), nullptr);
    ASSERT_NE(client.FindRoom(51), nullptr);
    EXPECT_EQ(client.FindRoom(52), client.RoomAt(1));
    client.Destroy();
    EXPECT_EQ(client.FindPlayer(5), nullptr) << "nothing is found once the lists are gone";
}

TEST(LobbyChatLog, TheViewFollowsTheNewestLinesAndAFullLogDropsItsFirst)
{
    // The view shows seven lines and moves on with a new one just when it was at the end. With 10
    // lines and top 3, 3 + 7 = 10, so the top goes to 4; with top 0 the reader has scrolled back
    // and the view stays. With 3 lines there is nothing to scroll yet.
    struct {
        int lines;
        int viewTop;
        int expectedTop;
    } const follows[] = {{10, 3, 4}, {10, 0, 0}, {3, 0, 0}, {7, 0, 1}};
    for (const auto& f : follows) {
        ChatLog log;
        for (int i = 0; i < f.lines; ++i)
            log.lines[log.count++] = Line(i);
        log.viewTop = f.viewTop;
        log.Append(Line(99));
        EXPECT_EQ(log.viewTop, f.expectedTop) << f.lines << " lines, top " << f.viewTop;
        EXPECT_EQ(log.count, f.lines + 1);
    }

    ChatLog log;
    for (int i = 0; i < 60; ++i)
        log.Append(Line(i));
    // After 60 lines the view is at the end. When the log is full the lines themselves move up by
    // one, so the same top already shows the newest line.
    const int top = log.viewTop;
    log.Append(Line(60));
    EXPECT_EQ(log.count, 60);
    EXPECT_EQ(log.viewTop, top);
    EXPECT_STREQ(log.lines[0].text, "1");
    EXPECT_STREQ(log.lines[59].text, "60");
}

TEST(LobbyChatLog, LinesFromTheNetworkAreTerminatedWhateverCame)
{
    std::uint8_t raw[kLobbyChatLineSize];
    // No zero byte anywhere, so both fields have to be cut and terminated by the function itself.
    std::memset(raw, 'z', sizeof raw);
    const ChatLine full = LobbyChatLineFrom(raw, sizeof raw);
    EXPECT_EQ(std::strlen(full.name), kLobbyNameSize - 1);
    EXPECT_EQ(std::strlen(full.text), kLobbyChatTextSize - 1);
    // The buffer goes on with more letters after these 30 bytes, so a text of exactly five shows
    // that the given size is respected: 25 bytes of name and 5 of text.
    const ChatLine shortLine = LobbyChatLineFrom(raw, 30); // name and 5 bytes of text
    EXPECT_STREQ(shortLine.text, "zzzzz");
}

} // namespace
