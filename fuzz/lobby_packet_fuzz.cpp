// The lobby server's messages as the client reads them (and the client's
// packets as the test server reads them), from any bytes cut into any
// reads: no read outside a buffer, every body read only as far as it came,
// and the same messages however the stream is split.
//   input: one byte n, then the stream; read sizes come from the stream's
//   bytes taken in turn, each (b % (n + 1)) + 1, so n = 0 is one byte a read.
#include "FuzzPieces.h"
#include "game/online/LobbyProtocol.h"
#include "game/online/LobbyRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Seen {
    std::uint16_t command;
    std::uint16_t type;
    std::vector<std::uint8_t> body;
    bool operator==(const Seen& o) const { return command == o.command && type == o.type && body == o.body; }
};

// What the client's handlers read of a body, each within its length.
void ReadBody(const std::uint8_t* body, std::size_t length)
{
    std::uint8_t key = 0;
    ReadHello(1, body, length, &key);
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    ReadHostAddress(body, length, &address, &port);
    const std::uint8_t* image = nullptr;
    std::size_t imageSize = 0;
    if (ReadPlayerImage(body, length, &image, &imageSize) && image + imageSize > body + length)
        std::abort();
    if (length > 0)
        (void)LobbyChatLineFrom(body, length);
    if (length >= kLobbyRoomRecordSize) {
        CLobbyRoom room(4, 0, nullptr);
        room.Unpack(body);
        if (room.GetMemberCount() < 0 || room.GetMemberCount() > static_cast<int>(kLobbyMaxMembers) ||
            std::strlen(room.GetName()) >= kLobbyNameSize)
            std::abort();
    }
    if (length >= kLobbyPlayerRecordSize) {
        CLobbyPlayer player;
        player.SetFromRecord(body);
        if (std::strlen(player.GetName()) >= kLobbyNameSize || std::strlen(player.GetProfile()) >= kLobbyProfileSize)
            std::abort();
    }
    for (std::size_t i = 0; i < LobbyEntryCount(length); ++i) {
        CLobbyPlayer player;
        player.SetFromListEntry(body + i * kLobbyEntrySize);
    }
}

template <typename Reader>
std::vector<Seen> Read(const std::uint8_t* stream, std::size_t size, unsigned spread, bool* broken)
{
    Reader reader;
    std::vector<Seen> seen;
    ForEachPiece(stream, size, spread, [&](const std::uint8_t* piece, std::size_t n) {
        const bool whole = reader.Feed(piece, n);
        LobbyMessage m;
        while (reader.Next(&m)) {
            if (m.body.size() > kLobbyMaxBody)
                std::abort();
            m.Descramble(0x5D);
            ReadBody(m.body.data(), m.body.size());
            seen.push_back({m.command, m.type, m.body});
        }
        return whole;
    });
    *broken = reader.Broken();
    return seen;
}

// The same messages, and the same verdict, read whole and in pieces.
template <typename Reader>
void Compare(const std::uint8_t* stream, std::size_t size, unsigned spread)
{
    bool wholeBroken = false, splitBroken = false;
    if (Read<Reader>(stream, size, 0, &wholeBroken) != Read<Reader>(stream, size, spread, &splitBroken) ||
        wholeBroken != splitBroken)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && size <= 65536) {
        Compare<LobbyMessageReader>(data + 1, size - 1, data[0]);
        Compare<LobbyPacketReader>(data + 1, size - 1, data[0]);
    }
    return 0;
}
