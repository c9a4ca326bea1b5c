// A lobby client without a server whose lists and records the test fills
// in, and a canvas that records what the screens draw.
#pragma once

#include "game/online/LobbyClient.h"
#include "game/online/LobbyDraw.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Works on the client's own Dispatch, AddPlayer, AddRoom and m_state. Records are written as raw
// bytes and read in by the same methods that read the server's, so the tests also depend on the
// byte layouts used here.
struct LobbyClientTestAccess {
    // One server message, as the receive thread hands it on (descrambled).
    static void Dispatch(CLobbyClient& c, std::uint16_t command, std::uint16_t type, std::vector<std::uint8_t> body)
    {
        LobbyMessage m;
        m.command = command;
        m.type = type;
        m.body = std::move(body);
        c.Dispatch(m);
    }
    // The port mapping the connect thread makes for the lobby and own ports.
    static int MapLobbyPort(CLobbyClient& c, std::uint16_t port) { return c.MapLobbyPort(port); }
    static std::vector<std::uint8_t> Entry(std::uint32_t id, const char* name, std::uint32_t rank,
                                           std::uint32_t status)
    {
        // The 37 bytes are the id at 0, the name at 4, the rank at 29 and the status at 33, with
        // numbers low byte first. The name may use 24 of its 25 bytes, and the zero fill ends it.
        std::vector<std::uint8_t> e(kLobbyEntrySize, 0);
        StoreLe32(e.data(), id);
        std::memcpy(e.data() + 4, name, std::min<std::size_t>(std::strlen(name), kLobbyNameSize - 1));
        StoreLe32(e.data() + 29, rank);
        StoreLe32(e.data() + 33, status);
        return e;
    }
    static CLobbyPlayer& AddPlayer(CLobbyClient& c, std::uint32_t id, const char* name, int rank = 10, int status = 0)
    {
        auto player = std::make_unique<CLobbyPlayer>();
        // The entry is a temporary that lives until the end of this statement, so its data pointer
        // must not be kept for later.
        player->SetFromListEntry(
            Entry(id, name, static_cast<std::uint32_t>(rank), static_cast<std::uint32_t>(status)).data());
        // The client owns the player from here on. The reference is good for as long as the client
        // keeps the record.
        return *c.AddPlayer(std::move(player));
    }
    // A room of the list; `hostId` and `memberIds` fill its member block.
    static CLobbyRoom& AddRoom(CLobbyClient& c, std::uint32_t id, const char* name, std::uint32_t hostId = 0,
                               const std::vector<std::uint32_t>& memberIds = {}, int limit = 4)
    {
        auto added = std::make_unique<CLobbyRoom>(limit, 0, nullptr);
        added->SetListEntry(Entry(id, name, 0, 0).data());
        // The move leaves `added` empty, so the member block has to be set through the room that
        // AddRoom gives back.
        CLobbyRoom& room = *c.AddRoom(std::move(added));
        room.SetMemberBlock(MemberBlock(hostId, memberIds).data());
        return room;
    }
    static std::vector<std::uint8_t> MemberBlock(std::uint32_t hostId, const std::vector<std::uint32_t>& memberIds)
    {
        // The count is at 0, the host's entry at 2 and the members' entries start at 2 + 37 = 39,
        // one every 37 bytes, so the third member's id is at 39 + 74 = 113. Just the ids are
        // filled in; names and ranks stay zero. The list must fit the block's table of 8 members.
        std::vector<std::uint8_t> b(kLobbyMemberBlockSize, 0);
        StoreLe16(b.data(), static_cast<std::uint16_t>(memberIds.size()));
        StoreLe32(b.data() + 2, hostId);
        for (std::size_t i = 0; i < memberIds.size(); ++i)
            StoreLe32(b.data() + 39 + i * kLobbyEntrySize, memberIds[i]);
        return b;
    }
    // The player's own record (id, rank and the record's counters).
    static CLobbyPlayer& SetOwn(CLobbyClient& c, std::uint32_t id, int rank, const char* name = "me")
    {
        // A player's full record begins with the same 37 bytes as a list entry. What follows stays
        // zero, so the counters read as zero until a test sets them.
        std::vector<std::uint8_t> record(kLobbyPlayerRecordSize, 0);
        const auto e = Entry(id, name, static_cast<std::uint32_t>(rank), 0);
        std::memcpy(record.data(), e.data(), e.size());
        auto& own = c.m_state->ownPlayer;
        // Replaces and frees the own player set before, so references from an earlier call are no
        // longer valid.
        own = std::make_unique<CLobbyPlayer>();
        own->SetFromRecord(record.data());
        return *own;
    }
    // The current room, hosted by `hostId`, with these members.
    static CLobbyRoom& SetCurrentRoom(CLobbyClient& c, std::uint32_t id, const char* name, std::uint32_t hostId,
                                      const std::vector<std::uint32_t>& memberIds)
    {
        // The room is held apart from the room list and the lobby state is left as it was. A test
        // that needs either has to call AddRoom or SetState as well.
        auto& room = c.m_state->currentRoom;
        room = std::make_unique<CLobbyRoom>(4, 0, nullptr);
        room->SetListEntry(Entry(id, name, 0, 0).data());
        room->SetMemberBlock(MemberBlock(hostId, memberIds).data());
        return *room;
    }
};

namespace lobbytest {

// One record for every kind of drawing call, so the order between kinds is kept. Which fields mean
// something depends on `kind`: pieces use the rectangles, texts and fields use x, y and size, and
// the rest stay zero.
struct Drawn {
    enum Kind { Piece, Quad, Text, Wrapped, Field, Picture } kind = Piece;
    FRect source{};
    FRect destination{};
    DWORD colour = 0;
    int mode = 0; // corner mode or text flags
    float x = 0, y = 0, size = 0;
    std::string text;
};

inline Drawn Make(Drawn::Kind kind, const FRect& source, const FRect& destination, DWORD colour, int mode = 0)
{
    Drawn d{};
    d.kind = kind;
    d.source = source;
    d.destination = destination;
    d.colour = colour;
    d.mode = mode;
    return d;
}

// Draws nothing and appends each call to `drawn`. Nothing here empties the list, so a test that
// draws twice must clear it in between or it will see both passes.
class RecordingCanvas : public CLobbyCanvas {
public:
    std::vector<Drawn> drawn;
    int begins = 0;

    void Begin2D() override { ++begins; }
    void Piece(const FRect& source, const FRect& destination, DWORD colour, int cornerMode) override
    {
        drawn.push_back(Make(Drawn::Piece, source, destination, colour, cornerMode));
    }
    void Quad(const FRect& source, const float (&corners)[4][2], DWORD colour) override
    {
        // A quad has four free corners and no rectangle, so the destination stays zero and the
        // first corner alone is kept in x and y.
        Drawn d = Make(Drawn::Quad, source, {}, colour);
        d.x = corners[0][0];
        d.y = corners[0][1];
        drawn.push_back(d);
    }
    void Text(float x, float y, float size, float, DWORD colour, const char* text, int flags) override
    {
        Drawn d = Make(Drawn::Text, {}, {}, colour, flags);
        d.x = x;
        d.y = y;
        d.size = size;
        // Copied into a string, so the caller's buffer may change or go away after the call.
        d.text = text;
        drawn.push_back(d);
    }
    void Wrapped(float x, float y, float, int, float size, float, DWORD colour, const char* text) override
    {
        // The unnamed parameters of this call are not recorded, so a test cannot check them
        // through `drawn`.
        Drawn d = Make(Drawn::Wrapped, {}, {}, colour);
        d.x = x;
        d.y = y;
        d.size = size;
        d.text = text;
        drawn.push_back(d);
    }
    void Field(CTextInput&, float x, float y, float size, float, float, DWORD colour) override
    {
        // The content of the input is not read. The text stays empty, and FindText and Texts pass
        // over fields.
        Drawn d = Make(Drawn::Field, {}, {}, colour);
        d.x = x;
        d.y = y;
        d.size = size;
        drawn.push_back(d);
    }
    void PlayerPicture(CLobbyPlayer&, const FRect& destination, DWORD colour) override
    {
        // Which player the picture belongs to is not kept; tests can tell pictures apart by their
        // destination.
        drawn.push_back(Make(Drawn::Picture, {}, destination, colour));
    }

    // Texts (plain and wrapped) in the order drawn.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> t;
        for (const Drawn& d : drawn)
            if (d.kind == Drawn::Text || d.kind == Drawn::Wrapped)
                t.push_back(d.text);
        return t;
    }
    // The first text equal to the UTF-8 `utf8` (in code page 932), or null.
    const Drawn* FindText(const char* utf8) const
    {
        // The screens hand over text in code page 932, so the wanted text is converted before the
        // comparison. The whole string must match. The pointer goes into `drawn` and is no longer
        // valid once another call is recorded.
        const std::string want = qplat::Utf8ToCp932(utf8);
        for (const Drawn& d : drawn)
            if ((d.kind == Drawn::Text || d.kind == Drawn::Wrapped) && d.text == want)
                return &d;
        return nullptr;
    }
    int Count(Drawn::Kind kind) const
    {
        return static_cast<int>(std::count_if(drawn.begin(), drawn.end(), [kind](const Drawn& d) { return d.kind == kind; }));
    }
    // Pieces cut from this atlas rectangle.
    std::vector<Drawn> PiecesOf(const FRect& source) const
    {
        // The edges are compared exactly, so the caller must pass the very values the screen uses;
        // a rectangle that differs by rounding finds nothing.
        std::vector<Drawn> out;
        for (const Drawn& d : drawn)
            if (d.kind == Drawn::Piece && d.source.left == source.left && d.source.top == source.top &&
                d.source.right == source.right && d.source.bottom == source.bottom)
                out.push_back(d);
        return out;
    }
};

// A client made without a server or a device; states are set by the test.
struct ScreenClient {
    CLobbyClient client;
    ScreenClient()
    {
        // Null is passed for everything but the two strings, so no window or device is needed. The
        // room template and the own room are made here so that each test starts with both.
        client.Create(nullptr, "ZRKBeta", "ZRK", nullptr, nullptr, nullptr);
        client.CreateRoomTemplate(4, 0, nullptr);
        client.CreateOwnRoom(4, 0, nullptr);
    }
    LobbyState& st() { return *client.GetStateBlock(); }
    // The state with `previous` before it.
    void Enter(int state, int previous = LOBBY_LOBBY)
    {
        // Both steps go through SetState, so whatever it does on a change happens for `previous`
        // too, and a test that counts such effects must allow for two changes.
        client.SetState(previous);
        client.SetState(state);
    }
};

// For expected values: names and drawn texts are held in code page 932, while the test sources are
// in UTF-8.
inline std::string Cp932(const char* utf8) { return qplat::Utf8ToCp932(utf8); }

} // namespace lobbytest
