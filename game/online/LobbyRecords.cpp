/*
 * Keeps lobby players, rooms and chat lines as fixed-layout byte records and repairs the text in
 * them. Bytes from the other side are copied in raw first, then their text fields are cut to whole
 * code page 932 characters with a terminator; player names and profiles are also converted from
 * UTF-8. Setters that take text end in the same StoreCp932. A room holds its option values apart
 * from the record in m_values, laid out by the option table: Unpack fills them from the record,
 * and GetOptionValue reads them back.
 */
#include "game/online/LobbyRecords.h"

#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The text of a field up to its terminator or its end.
std::string_view FieldText(const std::uint8_t* field, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(field);
    // A field filled to its last byte has no terminator, and then its full size is the text
    // length.
    const void* nul = std::memchr(text, 0, size);
    return {text, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size};
}

// Writes the code page 932 text into the field, cut before the character
// that would leave no room for the terminator.
void StoreCp932(std::uint8_t* field, std::size_t size, std::string_view text)
{
    // The size must be at least 1. In a 5-byte field, three two-byte characters are kept up to
    // byte 4: the third would need 6, so two remain and the last byte is zero.
    std::size_t keep = 0;
    while (keep < text.size()) {
        const std::size_t n = qplat::Cp932CharLength(text, keep);
        // A lead byte at the very end has no trail byte: not a character.
        if (n == 1 && IsDBCSLeadByte(static_cast<BYTE>(text[keep])))
            break;
        if (keep + n > size - 1)
            break;
        keep += n;
    }
    // memmove allows the text to lie inside the field. Zeroing the whole rest, not just one byte,
    // removes leftovers of a longer earlier text.
    std::memmove(field, text.data(), keep);
    std::memset(field + keep, 0, size - keep);
}

void StoreText(std::uint8_t* field, std::size_t size, const char* text)
{
    // The scan stops after four times the field size, more than the field can hold, so StoreCp932
    // decides where to cut. A null text empties the field.
    StoreCp932(field, size, text != nullptr ? std::string_view(text, ::strnlen(text, size * 4)) : std::string_view());
}

} // namespace

void LobbyTerminateCp932(std::uint8_t* field, std::size_t size)
{
    // A full field without a terminator loses its last character to make room: ABCD in 4 bytes
    // becomes ABC and a zero.
    const std::string copy(FieldText(field, size));
    StoreCp932(field, size, copy);
}

namespace {

// The text without a character the field's end cut in half.
std::string_view WholeUtf8(std::string_view text)
{
    // Steps back over the trailing continuation bytes to the lead byte and compares the length it
    // calls for with the bytes present. E3 81 is a three-byte character with two bytes left, so
    // both are dropped.
    std::size_t start = text.size();
    int back = 0;
    while (start > 0 && back < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    // Empty text, or nothing but a few continuation bytes: there is no lead byte to judge by, so
    // the text goes back unchanged.
    if (start == 0)
        return text;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.size() - (start - 1) < need ? text.substr(0, start - 1) : text;
}

} // namespace

void LobbyConvertUtf8Field(std::uint8_t* field, std::size_t size)
{
    // Run this once per received field. A second pass would read the code page 932 result as
    // UTF-8.
    const std::string converted = qplat::Utf8ToCp932(WholeUtf8(FieldText(field, size)));
    StoreCp932(field, size, converted);
}

// ---- CLobbyPlayer

void CLobbyPlayer::SetFromListEntry(const std::uint8_t* entry)
{
    // Only the leading entry part of the record is replaced; the profile, the image and the
    // texture stay as they were.
    std::memcpy(m_record, entry, kLobbyEntrySize);
    LobbyConvertUtf8Field(m_record + lobbyplayer::kName, kLobbyNameSize);
}

void CLobbyPlayer::SetFromRecord(const std::uint8_t* record)
{
    std::memcpy(m_record, record, kLobbyPlayerRecordSize);
    LobbyConvertUtf8Field(m_record + lobbyplayer::kName, kLobbyNameSize);
    LobbyConvertUtf8Field(m_record + lobbyplayer::kProfile, kLobbyProfileSize);
}

// Returns 1 when the image was stored. Null data changes nothing, but with other data the old
// texture and image are dropped first, even if the new size is then refused. The data must not
// point into the player's own image, which is freed before the copy.
int CLobbyPlayer::SetImage(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr)
        return 0;
    SetTexture(nullptr, nullptr);
    m_image.clear();
    m_image.shrink_to_fit();
    if (size == 0 || size > kLobbyMaxImage)
        return 0;
    m_image.assign(data, data + size);
    return 1;
}

void CLobbyPlayer::SetTexture(CTexture* texture, void (*destroy)(CTexture*))
{
    // The old texture is destroyed only if it came with a destroy function; one set without it is
    // merely borrowed. Passing the texture already held would destroy it and then keep the dead
    // pointer.
    if (m_texture != nullptr && m_destroyTexture != nullptr)
        m_destroyTexture(m_texture);
    m_texture = texture;
    m_destroyTexture = texture != nullptr ? destroy : nullptr;
}

void CLobbyPlayer::Release()
{
    // The record and the login data stay; wiping the password is a separate call to ClearPassword.
    SetTexture(nullptr, nullptr);
    m_image.clear();
    m_image.shrink_to_fit();
}

// Login id, password, own port and own address live in m_login, so this copy from m_record does
// not carry them.
void CLobbyPlayer::WriteListEntry(std::uint8_t* entry) const { std::memcpy(entry, m_record, kLobbyEntrySize); }

void CLobbyPlayer::SetLoginId(const char* loginId)
{
    StoreText(m_login + lobbyplayer::kLoginId, kLobbyLoginIdSize, loginId);
}

void CLobbyPlayer::SetPassword(const char* password)
{
    StoreText(m_login + lobbyplayer::kPassword, kLobbyPasswordSize, password);
}

void CLobbyPlayer::SetOwnPort(std::uint16_t port) { StoreLe16(m_login + lobbyplayer::kOwnPort, port); }

void CLobbyPlayer::SetOwnAddress(std::uint32_t addressNetworkOrder)
{
    std::memcpy(m_login + lobbyplayer::kOwnAddress, &addressNetworkOrder, 4);
}

void CLobbyPlayer::ClearPassword()
{
    // A clearing the compiler may not drop as a dead store before the
    // record is freed.
    explicit_bzero(m_login + lobbyplayer::kPassword, kLobbyPasswordSize);
}

// ---- CLobbyRoom

CLobbyRoom::CLobbyRoom(int maxPlayers, int optionCount, const RoomOption* options)
    : m_optionCount(options != nullptr ? std::clamp(optionCount, 0, 255) : 0), m_options(options)
{
    StoreLe16(m_record + lobbyroom::kPlayerLimit, static_cast<std::uint16_t>(maxPlayers));
    m_record[lobbyroom::kHostPreference] = lobbyroom::kDefaultHostPreference;
    m_record[lobbyroom::kRankBand] = lobbyroom::kAnyRank;
    // The buffer must reach the furthest end of any value, whatever the order of the rows. Offset
    // 0 with size 4 and offset 4 with size 1 give 5 bytes. It has to be sized before ResetOptions
    // writes into it.
    std::size_t total = 0;
    for (int i = 0; i < m_optionCount; ++i)
        total = std::max<std::size_t>(total, std::size_t{m_options[i].valueOffset} + m_options[i].valueSize);
    m_values.assign(total, 0);
    ResetOptions();
}

void CLobbyRoom::CopyFrom(const CLobbyRoom& other)
{
    // Both rooms then share one option table, which must outlive them, while each has its own
    // values.
    m_optionCount = other.m_optionCount;
    m_options = other.m_options;
    m_values = other.m_values;
    std::memcpy(m_record, other.m_record, sizeof m_record);
}

void CLobbyRoom::Sanitise()
{
    // Run after raw bytes were copied in, since any of these fields may lack a terminator or end
    // in half a character.
    LobbyTerminateCp932(m_record + lobbyroom::kName, kLobbyNameSize);
    LobbyTerminateCp932(m_record + lobbyroom::kComment, kLobbyCommentSize);
    LobbyTerminateCp932(m_record + lobbyroom::kKey, kLobbyRoomKeySize);
    LobbyTerminateCp932(m_record + lobbyroom::kHost + lobbyplayer::kName, kLobbyNameSize);
    for (std::size_t i = 0; i < kLobbyMaxMembers; ++i)
        LobbyTerminateCp932(m_record + lobbyroom::kMembers + i * kLobbyEntrySize + lobbyplayer::kName,
                            kLobbyNameSize);
    // The count walks an 8-entry table: keep it inside.
    StoreLe16(m_record + lobbyroom::kMemberCount, static_cast<std::uint16_t>(GetMemberCount()));
}

void CLobbyRoom::Unpack(const std::uint8_t* record)
{
    if (record == nullptr)
        return;
    std::memcpy(m_record, record, kLobbyRoomRecordSize);
    Sanitise();
    std::size_t at = lobbyroom::kOptions;
    const std::size_t end = lobbyroom::kOptions + kLobbyOptionAreaSize;
    for (int i = 0; i < m_optionCount; ++i) {
        const RoomOption& o = m_options[i];
        // Stops before a value that would reach past the option area; the options from there on
        // keep their earlier values.
        if (at + 1 + o.valueSize > end)
            break;
        // The size byte in the record is stepped over and the table's size is used, so the sender
        // must pack the same table in the same order. After a 2-byte option, the next size byte is
        // 3 bytes further on.
        std::memcpy(m_values.data() + o.valueOffset, m_record + at + 1, o.valueSize);
        at += 1 + o.valueSize;
    }
}

void CLobbyRoom::SetListEntry(const std::uint8_t* entry)
{
    std::memcpy(m_record, entry, kLobbyEntrySize);
    LobbyTerminateCp932(m_record + lobbyroom::kName, kLobbyNameSize);
}

void CLobbyRoom::SetMemberBlock(const std::uint8_t* block)
{
    std::memcpy(m_record + kLobbyMemberBlockOffset, block, kLobbyMemberBlockSize);
    // The block lands in the record unchecked, so its names and member count need the full repair.
    Sanitise();
}

void CLobbyRoom::ResetOptions()
{
    for (int i = 0; i < m_optionCount; ++i) {
        const RoomOption& o = m_options[i];
        // Only the low bytes are stored: a default of -1 in one byte becomes FF, which
        // GetOptionValue reads back as -1.
        StoreLeN(m_values.data() + o.valueOffset, static_cast<std::uint32_t>(o.defaultValue), o.valueSize);
    }
}

void CLobbyRoom::Release()
{
    // m_values backs every option value, so a released room has to be refilled through CopyFrom
    // before its options are used again.
    m_values.clear();
    m_values.shrink_to_fit();
}

const RoomOption* CLobbyRoom::GetOptionRow(int index) const
{
    // Only the low 8 bits count, so 256 means row 0. An index of -1 becomes 255, which is beyond
    // the table because the constructor limits the count to 255, and gives null.
    const int row = index & 0xFF;
    return row < m_optionCount ? &m_options[row] : nullptr;
}

std::int32_t CLobbyRoom::GetOptionValue(int index) const
{
    const RoomOption* o = GetOptionRow(index);
    if (o == nullptr)
        return 0;
    const std::uint8_t* p = m_values.data() + o->valueOffset;
    // One- and two-byte values are sign-extended. Any other size is read as four bytes, so table
    // rows have to keep to 1, 2 or 4.
    switch (o->valueSize) {
    case 1:
        return static_cast<std::int8_t>(p[0]);
    case 2:
        return static_cast<std::int16_t>(LoadLe16(p));
    default:
        return static_cast<std::int32_t>(LoadLe32(p));
    }
}

int CLobbyRoom::GetMemberCount() const
{
    // The stored count is taken as signed: FFFF reads as -1 and becomes 0, while 9 becomes 8.
    const int n = static_cast<std::int16_t>(LoadLe16(m_record + lobbyroom::kMemberCount));
    return std::clamp(n, 0, static_cast<int>(kLobbyMaxMembers));
}

void CLobbyRoom::SetName(const char* name) { StoreText(m_record + lobbyroom::kName, kLobbyNameSize, name); }

void CLobbyRoom::SetComment(const char* comment)
{
    StoreText(m_record + lobbyroom::kComment, kLobbyCommentSize, comment);
}

void CLobbyRoom::SetKey(const char* key) { StoreText(m_record + lobbyroom::kKey, kLobbyRoomKeySize, key); }

// ---- chat

ChatLine LobbyChatLineFrom(const std::uint8_t* body, std::size_t length)
{
    std::uint8_t raw[kLobbyChatLineSize] = {};
    // A short body leaves zeros behind it and a long one is cut. The name and the text are then
    // terminated separately, so neither runs into the other.
    std::memcpy(raw, body, std::min(length, sizeof raw));
    LobbyTerminateCp932(raw, kLobbyNameSize);
    LobbyTerminateCp932(raw + kLobbyNameSize, kLobbyChatTextSize);
    ChatLine line;
    std::memcpy(&line, raw, sizeof line);
    return line;
}

ChatLine MakeChatLine(const char* name, const char* text)
{
    std::uint8_t raw[kLobbyChatLineSize] = {};
    StoreText(raw, kLobbyNameSize, name);
    StoreText(raw + kLobbyNameSize, kLobbyChatTextSize, text);
    ChatLine line;
    std::memcpy(&line, raw, sizeof line);
    return line;
}

void ChatLog::Append(const ChatLine& line)
{
    if (count < kLobbyChatLines) {
        // Tested before the count grows: a view showing the newest line moves along, one scrolled
        // up stays. With 10 visible lines and 30 stored, viewTop 20 becomes 21, but 15 remains.
        if (viewTop == count - kLobbyChatVisibleLines)
            ++viewTop;
        lines[count++] = line;
        return;
    }
    // A full log drops its oldest line. The count and viewTop stay, so a view at the bottom still
    // shows the newest line.
    std::memmove(&lines[0], &lines[1], sizeof(ChatLine) * (kLobbyChatLines - 1));
    lines[kLobbyChatLines - 1] = line;
}

void ChatLog::Clear()
{
    std::memset(lines, 0, sizeof lines);
    count = 0;
    viewTop = 0;
}

// ---- vocabularies

const char* LobbyHostPreferenceText(int preference)
{
    // The position in the table is the stored number, from 0 for host only through 2 for either to
    // 4 for client only, so the order must not change.
    static const char* const kTexts[] = {"ホスト限定", "ホスト優先", "どちらでも", "クライアント優先", "クライアント限定"};
    return preference >= 0 && preference < 5 ? kTexts[preference] : nullptr;
}

const char* LobbyRankBandText(int band)
{
    // Bands 0 to 4 are ranges of twenty, 5 to 8 are upper limits, 9 to 12 are lower limits and 13
    // is unlimited.
    static const char* const kTexts[] = {"0～19",  "20～39", "40～59", "60～79", "80～99", "20未満", "40未満",
                                         "60未満", "80未満", "20以上", "40以上", "60以上", "80以上", "無制限"};
    // The bound repeats the table's length and must change with it; a band outside it gives null,
    // which the caller has to handle.
    return band >= 0 && band < 14 ? kTexts[band] : nullptr;
}
