// Framing of the lobby protocol in both directions, the reassembly of the
// byte stream into messages, and every body the client writes or reads,
// field by field. Pure: no sockets, no threads; the client, the test server
// and the fuzz target share it.
#pragma once

#include "game/online/LobbyFormat.h"
#include "game/online/LobbyRecords.h"
#include "net/ByteQueue.h"
#include "net/StreamCutter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct LobbyHeader {
    std::uint16_t command = 0;
    std::uint16_t type = 0;
    std::int32_t length = 0; // body bytes
};

// The 8 header bytes, scrambled with the header key.
void WriteLobbyHeader(const LobbyHeader& header, std::uint8_t* out);
// Reads 8 scrambled header bytes (the input is left as it is).
LobbyHeader ReadLobbyHeader(const std::uint8_t* in);

// A client packet: 0x02, header, body scrambled with the key, 0x03.
std::vector<std::uint8_t> BuildLobbyPacket(std::uint16_t command, const void* body, std::size_t length,
                                           std::uint8_t key);
// A server message: header and scrambled body.
std::vector<std::uint8_t> BuildLobbyMessage(std::uint16_t command, std::uint16_t type, const void* body,
                                            std::size_t length, std::uint8_t key);

struct LobbyMessage {
    std::uint16_t command = 0;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> body; // as it came, still scrambled
    // Descrambles the body with the connection key in force for it.
    void Descramble(std::uint8_t key) { ScrambleLobbyData(key, body.data(), body.size()); }
};

// The server's messages out of the client's received bytes, however the
// reads cut them (a header split across two reads included). A header
// whose length is negative or over the limit breaks the stream for good.
class LobbyMessageReader {
public:
    LobbyMessageReader();
    // False once the stream is broken.
    bool Feed(const std::uint8_t* bytes, std::size_t count);
    // The next whole message, false when none is complete.
    bool Next(LobbyMessage* out);
    bool Broken() const { return m_cutter.Broken(); }
    std::uint32_t Queued() const { return m_queue.Count(); }

private:
    ByteQueue m_queue;
    StreamCutter m_cutter;
};

// The client's packets out of the server's received bytes: the same, with
// the start byte checked before the header and the end byte after the
// body; a wrong marker breaks the stream.
class LobbyPacketReader {
public:
    LobbyPacketReader();
    bool Feed(const std::uint8_t* bytes, std::size_t count);
    bool Next(LobbyMessage* out);
    bool Broken() const { return m_broken || m_cutter.Broken(); }

private:
    ByteQueue m_queue;
    StreamCutter m_cutter;
    bool m_broken = false;
};

// ---- client bodies

// 1002 (the room's name) and 1017 (the own name; a value equal to its
// option's default goes as the option's random-match value).
std::array<std::uint8_t, kLobbyRoomBodySize> BuildRoomBody(const CLobbyRoom& room, const char* name,
                                                           const std::uint8_t* ownEntry, bool randomMatch);
// 1004: record bytes 37 to 434 with the options rewritten from offset 270.
std::array<std::uint8_t, kLobbySettingsBodySize> BuildSettingsBody(const CLobbyRoom& room);
// 1005: room id and the own list entry.
std::array<std::uint8_t, kLobbyEnterRoomBodySize> BuildEnterRoomBody(std::uint32_t roomId,
                                                                     const std::uint8_t* ownEntry);
// 1006: room id and the key, zero after the text.
std::array<std::uint8_t, kLobbyRoomKeyBodySize> BuildRoomKeyBody(std::uint32_t roomId, const char* key);
std::array<std::uint8_t, 4> BuildU32Body(std::uint32_t value);

// ---- server bodies, as the client reads them

enum class LobbyHello { Accepted, WrongVersion, Refused };
// The greeting: refused for type 2 (or any type but 1), wrong version when
// the body does not start with 'l' or has no key byte.
LobbyHello ReadHello(std::uint16_t type, const std::uint8_t* body, std::size_t length, std::uint8_t* key);

// A room record followed by the host's IPv4 address (network order) and
// u16 port (1005, 1019); false when the body is shorter.
bool ReadHostAddress(const std::uint8_t* body, std::size_t length, std::uint32_t* addressNetworkOrder,
                     std::uint16_t* port);
// The image bytes after a 314-byte player record (1015): false when the
// record is short or its image size does not fit the body.
bool ReadPlayerImage(const std::uint8_t* body, std::size_t length, const std::uint8_t** image, std::size_t* size);
// The whole 37-byte entries of a list body.
inline std::size_t LobbyEntryCount(std::size_t length) { return length / kLobbyEntrySize; }

// Where a server finds the parts of a room body (1002, 1017).
inline constexpr std::size_t kLobbyRoomBodySettings = 25; // record bytes 37 to 434
inline constexpr std::size_t kLobbyRoomBodyMemberCount = 423;
inline constexpr std::size_t kLobbyRoomBodyHost = 425;
