// The lobby server's wire format: framing, the scramble table and keys, the
// commands and the sizes of every record and body. One header for the
// client, the test server and the fuzz target, so that all of them speak
// the same bytes.
//
// Client to server: 0x02, an 8-byte header (u16 command, u16 type 0, i32
// body length), the body, 0x03. Server to client: the same 8-byte header and
// the body, without the two marker bytes. Headers are scrambled with the
// header key, bodies with the connection key: the initial one (a setting,
// see OnlineSettings) until the server's greeting gives the key for the
// rest of the connection. The scramble hides the bytes from a casual look
// only; it protects nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::uint16_t kLobbyDefaultPort = 15400;
inline constexpr std::uint8_t kLobbyHeaderKey = 0xA7;
inline constexpr std::uint8_t kLobbyBuiltInConnectionKey = 0x3C;

inline constexpr std::uint8_t kLobbyPacketStart = 0x02;
inline constexpr std::uint8_t kLobbyPacketEnd = 0x03;
inline constexpr std::size_t kLobbyHeaderSize = 8;
// Client packet: start byte, header, body, end byte.
inline constexpr std::size_t kLobbyPacketOverhead = kLobbyHeaderSize + 2;
// The longest body either side accepts: a player's details with the image
// are the longest message.
inline constexpr std::uint32_t kLobbyMaxBody = 1u << 20;
inline constexpr std::uint32_t kLobbyMaxImage = kLobbyMaxBody - 314;

enum class LobbyType : std::uint16_t {
    None = 0, // every client packet
    Accepted = 1,
    Refused = 2,
};

// LobbyCommand: the u16 command numbers of both directions.
enum LobbyCommand : std::uint16_t {
    LOBBY_HELLO = 100,
    LOBBY_LOGIN = 1001,
    LOBBY_CREATE_ROOM = 1002,
    LOBBY_CLOSE_ROOM = 1003,
    LOBBY_ROOM_SETTINGS = 1004,
    LOBBY_ENTER_ROOM = 1005,
    LOBBY_ROOM_KEY = 1006,
    LOBBY_LEAVE_ROOM = 1007,
    LOBBY_ROOM_IN_MATCH = 1008,
    LOBBY_ROOM_DETAILS = 1009,
    LOBBY_PLAYER_LIST = 1010,
    LOBBY_ROOM_LIST = 1011,
    LOBBY_PLAYER_JOINED = 1012,
    LOBBY_LOGOUT = 1013,
    LOBBY_KICK = 1014,
    LOBBY_PLAYER_DETAILS = 1015,
    LOBBY_MATCH_RESULT = 1016,
    LOBBY_RANDOM_MATCH = 1017,
    LOBBY_HOST_REQUEST = 1018,
    LOBBY_HOST_READY = 1019,
    LOBBY_CHAT = 1020,
    LOBBY_LINE_TEST = 1023,
    LOBBY_KEEP_ALIVE = 1024,
};

// Between the players of a room the lobby speaks over the peer transport
// (PEER_ROOM_CHAT and PEER_LOBBY_STATE of game/online/PeerProtocol.h).

// Record and body sizes.
inline constexpr std::size_t kLobbyNameSize = 25;
inline constexpr std::size_t kLobbyProfileSize = 257;
inline constexpr std::size_t kLobbyLoginIdSize = 33;
inline constexpr std::size_t kLobbyPasswordSize = 17;
inline constexpr std::size_t kLobbyLoginBlockSize = 56;
inline constexpr std::size_t kLobbyPlayerRecordSize = 314;
inline constexpr std::size_t kLobbyEntrySize = 37;
inline constexpr std::size_t kLobbyRoomRecordSize = 770;
inline constexpr std::size_t kLobbyMemberBlockOffset = 435;
inline constexpr std::size_t kLobbyMemberBlockSize = kLobbyRoomRecordSize - kLobbyMemberBlockOffset; // 335
inline constexpr std::size_t kLobbyMaxMembers = 8;
inline constexpr std::size_t kLobbyRoomBodySize = 758;
inline constexpr std::size_t kLobbySettingsBodySize = 398;
inline constexpr std::size_t kLobbyEnterRoomBodySize = 4 + kLobbyEntrySize; // 41
inline constexpr std::size_t kLobbyRoomKeySize = 9;
inline constexpr std::size_t kLobbyRoomKeyBodySize = 4 + kLobbyRoomKeySize; // 13
inline constexpr std::size_t kLobbyChatTextSize = 256;
inline constexpr std::size_t kLobbyChatLineSize = kLobbyNameSize + kLobbyChatTextSize; // 281
inline constexpr std::size_t kLobbyHostAddressSize = 6; // IPv4 (network order) and u16 port
inline constexpr std::size_t kLobbyCommentSize = 256;
inline constexpr std::size_t kLobbyOptionAreaSize = 128;

namespace lobbyformat {

// The scramble table: 256 fixed bytes, the same in
// every client and server. Written out as a generator so that no value can
// be mistyped; the golden-byte tests pin the bytes it gives.
constexpr std::array<std::uint8_t, 256> MakeScrambleTable()
{
    std::array<std::uint8_t, 256> table{};
    std::uint32_t x = 0x51A7C0DEu;
    for (auto& b : table) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 11);
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> kScrambleTable = MakeScrambleTable();

} // namespace lobbyformat

// byte i ^= table[i mod 256] ^ key, over the buffer from its first byte; the
// same call undoes it.
inline void ScrambleLobbyData(std::uint8_t key, std::uint8_t* bytes, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ lobbyformat::kScrambleTable[i & 0xFF] ^ key);
}
