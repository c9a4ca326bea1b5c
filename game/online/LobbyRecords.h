// What the lobby server tells the client, kept in the server's byte layouts
// so that bodies are copied in and out whole: players, rooms and the chat
// logs. Every text field that arrives is cut to its field and terminated;
// names and profiles arrive in UTF-8 and are kept in code page 932, the
// game's text encoding.
#pragma once

#include "common/ByteOrder.h"
#include "game/online/LobbyFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CTexture;

// Player record offsets (314 bytes, little-endian).
namespace lobbyplayer {
inline constexpr std::size_t kId = 0;
inline constexpr std::size_t kName = 4;
inline constexpr std::size_t kRank = 29;
inline constexpr std::size_t kStatus = 33;
inline constexpr std::size_t kProfile = 37;
inline constexpr std::size_t kWins = 294;
inline constexpr std::size_t kLosses = 298;
inline constexpr std::size_t kDraws = 302;
inline constexpr std::size_t kPoints = 306;
inline constexpr std::size_t kImageSize = 310;
// Login block (56 bytes): login ID, password, u16 own port, IPv4 (network
// order).
inline constexpr std::size_t kLoginId = 0;
inline constexpr std::size_t kPassword = 33;
inline constexpr std::size_t kOwnPort = 50;
inline constexpr std::size_t kOwnAddress = 52;
} // namespace lobbyplayer

// Room record offsets (770 bytes).
namespace lobbyroom {
inline constexpr std::size_t kId = 0;
inline constexpr std::size_t kName = 4;
inline constexpr std::size_t kClosed = 29;
inline constexpr std::size_t kKeyFlag = 33;
inline constexpr std::size_t kPlayerLimit = 37;
inline constexpr std::size_t kComment = 39;
inline constexpr std::size_t kKey = 295;
inline constexpr std::size_t kHostPreference = 304;
inline constexpr std::size_t kRankBand = 305;
inline constexpr std::size_t kOptionCount = 306;
inline constexpr std::size_t kOptions = 307;
inline constexpr std::size_t kMemberCount = 435;
inline constexpr std::size_t kHost = 437;
inline constexpr std::size_t kMembers = 474;
inline constexpr std::uint8_t kDefaultHostPreference = 2;
inline constexpr std::uint8_t kAnyRank = 13;
} // namespace lobbyroom

// Cuts the text in a field of `size` bytes to at most size - 1 bytes on a
// code page 932 character boundary, terminates it and zeroes the rest. A
// lead byte with no room for its trail byte is dropped.
void LobbyTerminateCp932(std::uint8_t* field, std::size_t size);
// The UTF-8 text of a field (read no further than the field, with or
// without a terminator), converted in place to code page 932 and cut as
// above.
void LobbyConvertUtf8Field(std::uint8_t* field, std::size_t size);

class CLobbyPlayer {
public:
    CLobbyPlayer() = default;
    ~CLobbyPlayer() { Release(); }
    CLobbyPlayer(const CLobbyPlayer&) = delete;
    CLobbyPlayer& operator=(const CLobbyPlayer&) = delete;

    // The first 37 bytes (id, name, rank, status); the name is converted.
    void SetFromListEntry(const std::uint8_t* entry);
    // The whole 314-byte record; name and profile are converted.
    void SetFromRecord(const std::uint8_t* record);
    // Keeps an owned copy of the image bytes for the drawing thread, which
    // alone may make textures; any previous image and texture go. 0 for
    // null data, for size 0 (the image is then cleared) and for an image
    // over the size limit; 1 when kept.
    int SetImage(const std::uint8_t* data, std::size_t size);
    const std::vector<std::uint8_t>& GetImageData() const { return m_image; }
    // The texture the drawing thread made from the image, or null.
    CTexture* GetTexture() const { return m_texture; }
    // On the drawing thread: the texture made from the image (null when it
    // did not load, so nothing unloaded stays attached) and how to free it.
    void SetTexture(CTexture* texture, void (*destroy)(CTexture*));
    // Frees the image and the texture.
    void Release();

    std::uint8_t* GetRecord() { return m_record; }
    const std::uint8_t* GetRecord() const { return m_record; }
    std::uint8_t* GetLoginBlock() { return m_login; }
    const std::uint8_t* GetLoginBlock() const { return m_login; }

    std::uint32_t GetId() const { return LoadLe32(m_record + lobbyplayer::kId); }
    const char* GetName() const { return reinterpret_cast<const char*>(m_record + lobbyplayer::kName); }
    std::int32_t GetRank() const { return static_cast<std::int32_t>(LoadLe32(m_record + lobbyplayer::kRank)); }
    std::int32_t GetStatus() const
    {
        return static_cast<std::int32_t>(LoadLe32(m_record + lobbyplayer::kStatus));
    }
    const char* GetProfile() const { return reinterpret_cast<const char*>(m_record + lobbyplayer::kProfile); }
    std::int32_t GetImageSize() const
    {
        return static_cast<std::int32_t>(LoadLe32(m_record + lobbyplayer::kImageSize));
    }
    // The 37-byte list entry: the record's first bytes.
    void WriteListEntry(std::uint8_t* entry) const;

    // The login block (the own player only). Texts are cut to their fields.
    void SetLoginId(const char* loginId);
    void SetPassword(const char* password);
    void SetOwnPort(std::uint16_t port);
    void SetOwnAddress(std::uint32_t addressNetworkOrder);
    const char* GetLoginId() const { return reinterpret_cast<const char*>(m_login + lobbyplayer::kLoginId); }
    std::uint16_t GetOwnPort() const { return LoadLe16(m_login + lobbyplayer::kOwnPort); }
    // Zeroes the password in the login block.
    void ClearPassword();

private:
    std::uint8_t m_record[kLobbyPlayerRecordSize] = {};
    std::uint8_t m_login[kLobbyLoginBlockSize] = {};
    std::vector<std::uint8_t> m_image;
    CTexture* m_texture = nullptr;
    void (*m_destroyTexture)(CTexture*) = nullptr;
};

// One room setting on the settings panels: its value is `valueSize` bytes
// at `valueOffset` of the packed values and runs 0 .. valueCount - 1.
struct RoomOption {
    char label[24];
    std::uint8_t valueSize; // 1, 2 or 4
    std::uint8_t valueOffset;
    std::int32_t valueCount;
    std::int32_t defaultValue;
    std::int8_t randomMatchValue; // sent in a random-match request for a default value
    const char* const* valueNames;
};

class CLobbyRoom {
public:
    // A new room: host preference 2, any rank, the player limit, and every
    // option at its default. The option table is shared, not owned.
    CLobbyRoom(int maxPlayers, int optionCount, const RoomOption* options);
    ~CLobbyRoom() = default;
    CLobbyRoom(const CLobbyRoom&) = delete;
    CLobbyRoom& operator=(const CLobbyRoom&) = delete;

    // Option count, table, record and an own copy of the packed values.
    void CopyFrom(const CLobbyRoom& other);
    // The 770-byte record (null is ignored); the option values are taken
    // from its option area in table order.
    void Unpack(const std::uint8_t* record);
    // Record bytes 0 to 36 from a list entry.
    void SetListEntry(const std::uint8_t* entry);
    // Record bytes 435 to 769 from a member block.
    void SetMemberBlock(const std::uint8_t* block);
    void ResetOptions();
    void Release();

    std::uint8_t* GetRecord() { return m_record; }
    const std::uint8_t* GetRecord() const { return m_record; }
    // The row of that index (taken modulo 256), null past the table.
    const RoomOption* GetOptionRow(int index) const;
    int GetOptionCount() const { return m_optionCount; }
    const RoomOption* GetOptionTable() const { return m_options; }
    std::uint8_t* GetPackedValues() { return m_values.data(); }
    const std::vector<std::uint8_t>& PackedValues() const { return m_values; }
    // The option's value, sign-extended from its size.
    std::int32_t GetOptionValue(int index) const;

    std::uint32_t GetId() const { return LoadLe32(m_record + lobbyroom::kId); }
    const char* GetName() const { return reinterpret_cast<const char*>(m_record + lobbyroom::kName); }
    bool IsClosed() const { return LoadLe32(m_record + lobbyroom::kClosed) != 0; }
    bool HasKey() const { return LoadLe32(m_record + lobbyroom::kKeyFlag) != 0; }
    int GetPlayerLimit() const
    {
        return static_cast<std::int16_t>(LoadLe16(m_record + lobbyroom::kPlayerLimit));
    }
    const char* GetComment() const { return reinterpret_cast<const char*>(m_record + lobbyroom::kComment); }
    const char* GetKey() const { return reinterpret_cast<const char*>(m_record + lobbyroom::kKey); }
    int GetHostPreference() const { return m_record[lobbyroom::kHostPreference]; }
    int GetRankBand() const { return m_record[lobbyroom::kRankBand]; }
    // 0 to 8 whatever the record says.
    int GetMemberCount() const;
    std::uint32_t GetHostId() const { return LoadLe32(m_record + lobbyroom::kHost); }
    const std::uint8_t* GetMemberEntry(int index) const
    {
        return m_record + lobbyroom::kMembers + static_cast<std::size_t>(index) * kLobbyEntrySize;
    }

    // Texts are cut to their fields on a character boundary.
    void SetName(const char* name);
    void SetComment(const char* comment);
    void SetKey(const char* key);

private:
    void Sanitise();

    int m_optionCount = 0;
    const RoomOption* m_options = nullptr;
    std::vector<std::uint8_t> m_values;
    std::uint8_t m_record[kLobbyRoomRecordSize] = {};
};

// A chat line: the sender's name and the text, both terminated and zero
// after the terminator. The body of lobby command 1020 and of the room
// chat between peers.
struct ChatLine {
    char name[kLobbyNameSize];
    char text[kLobbyChatTextSize];
};
static_assert(sizeof(ChatLine) == kLobbyChatLineSize);

// Reads a chat line from a body of `length` bytes (a short body leaves the
// rest empty); both texts are terminated on a character boundary.
ChatLine LobbyChatLineFrom(const std::uint8_t* body, std::size_t length);
ChatLine MakeChatLine(const char* name, const char* text);

inline constexpr int kLobbyChatLines = 60;
// The view follows the newest line while the last this many are shown.
inline constexpr int kLobbyChatVisibleLines = 7;

struct ChatLog {
    ChatLine lines[kLobbyChatLines] = {};
    int count = 0;
    int viewTop = 0;
    // Appends the line; a full log drops its first line.
    void Append(const ChatLine& line);
    void Clear();
};

// Texts of the host preferences (0..4) and the rank bands (0..13), in
// UTF-8; null out of range.
const char* LobbyHostPreferenceText(int preference);
const char* LobbyRankBandText(int band);
