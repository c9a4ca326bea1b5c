#include "game/online/PeerProtocol.h"

#include "game/save/SaveFormat.h"

#include <cstring>

namespace {

void Put16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFFu);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t Get16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

bool IsFlag(std::uint16_t value) { return value <= 1; }

// A name field into a NUL-terminated name: up to the field's first NUL, the
// bytes available, or 16 characters, whichever comes first.
void ReadName(const std::uint8_t* field, std::size_t available, char out[kPeerNameMax + 1])
{
    CopyPeerName(out, reinterpret_cast<const char*>(field), available);
}

// The name and zeros after it, in a field of `size` bytes (at least 17).
void WriteName(std::uint8_t* field, std::size_t size, const char* name)
{
    std::memset(field, 0, size);
    const std::size_t n = strnlen(name, kPeerNameMax);
    std::memcpy(field, name, n);
}

} // namespace

void CopyPeerName(char out[kPeerNameMax + 1], const char* name, std::size_t available)
{
    std::size_t n = 0;
    if (name != nullptr) {
        const std::size_t limit = available < kPeerNameMax ? available : kPeerNameMax;
        while (n < limit && name[n] != '\0')
            ++n;
        std::memcpy(out, name, n);
    }
    std::memset(out + n, 0, kPeerNameMax + 1 - n);
}

void EncodeJoinReply(const JoinReply& reply, std::uint8_t out[kJoinReplySize])
{
    Put16(out, reply.slot);
    for (int i = 0; i < kPeerSlots; ++i) {
        std::uint8_t* row = out + 2 + kJoinRowSize * static_cast<std::size_t>(i);
        const JoinReplyRow& r = reply.rows[i];
        Put16(row, r.slot);
        Put16(row + 2, r.character);
        Put16(row + 4, r.colour);
        Put16(row + 6, r.control);
        Put16(row + 8, r.ready);
    }
    Put16(out + 42, reply.lobbyFlag);
    Put16(out + 44, reply.version);
}

bool ParseJoinReply(const std::uint8_t* body, std::size_t length, JoinReply* out)
{
    if (body == nullptr || length != kJoinReplySize || out == nullptr)
        return false;
    JoinReply reply{};
    reply.slot = Get16(body);
    reply.lobbyFlag = Get16(body + 42);
    reply.version = Get16(body + 44);
    if (reply.version != kJoinReplyVersion || reply.slot >= kPeerSlots || !IsFlag(reply.lobbyFlag))
        return false;
    for (int i = 0; i < kPeerSlots; ++i) {
        const std::uint8_t* row = body + 2 + kJoinRowSize * static_cast<std::size_t>(i);
        JoinReplyRow& r = reply.rows[i];
        r = JoinReplyRow{Get16(row), Get16(row + 2), Get16(row + 4), Get16(row + 6), Get16(row + 8)};
        if (r.slot != i || r.character >= kPeerCharacters || r.control >= kPeerControlStates || !IsFlag(r.ready))
            return false;
    }
    *out = reply;
    return true;
}

void EncodeMemberTable(const MemberTable& table, std::uint8_t out[kMemberTableSize])
{
    for (int i = 0; i < kPeerSlots; ++i) {
        Put16(out + 2 * i, table.inUse[i]);
        WriteName(out + 8 + kMemberNameSize * static_cast<std::size_t>(i), kMemberNameSize, table.names[i]);
    }
    Put16(out + 76, table.keyResponse);
}

bool ParseMemberTable(const std::uint8_t* body, std::size_t length, MemberTable* out)
{
    if (body == nullptr || length != kMemberTableSize || out == nullptr)
        return false;
    MemberTable table{};
    for (int i = 0; i < kPeerSlots; ++i) {
        table.inUse[i] = Get16(body + 2 * i);
        if (!IsFlag(table.inUse[i]))
            return false;
        ReadName(body + 8 + kMemberNameSize * static_cast<std::size_t>(i), kMemberNameSize, table.names[i]);
    }
    table.keyResponse = Get16(body + 76);
    *out = table;
    return true;
}

void EncodePlayerEntry(const PlayerEntry& entry, std::uint8_t out[kPlayerEntrySize])
{
    Put16(out, entry.slot);
    Put16(out + 2, entry.inUse);
    WriteName(out + kPlayerEntryFixedSize, kPlayerEntryNameSize, entry.name);
}

bool ParsePlayerEntry(const std::uint8_t* body, std::size_t length, PlayerEntry* out)
{
    if (body == nullptr || length < kPlayerEntryFixedSize || out == nullptr)
        return false;
    PlayerEntry entry{};
    entry.slot = Get16(body);
    entry.inUse = Get16(body + 2);
    if (entry.slot >= kPeerSlots || !IsFlag(entry.inUse))
        return false;
    const std::size_t rest = length - kPlayerEntryFixedSize;
    ReadName(body + kPlayerEntryFixedSize, rest < kPlayerEntryNameSize ? rest : kPlayerEntryNameSize, entry.name);
    *out = entry;
    return true;
}

void EncodePeerValue(std::uint32_t value, std::uint8_t out[kPeerValueSize])
{
    for (std::size_t i = 0; i < kPeerValueSize; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool ParsePeerValue(const std::uint8_t* body, std::size_t length, std::uint32_t* out)
{
    if (body == nullptr || length != kPeerValueSize || out == nullptr)
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kPeerValueSize; ++i)
        value |= static_cast<std::uint32_t>(body[i]) << (8 * i);
    *out = value;
    return true;
}

bool ParsePeerSlot(const std::uint8_t* body, std::size_t length, int* slot)
{
    std::uint32_t value = 0;
    if (slot == nullptr || !ParsePeerValue(body, length, &value) || value >= kPeerSlots)
        return false;
    *slot = static_cast<int>(value);
    return true;
}

int PeerBodySlot(const std::uint8_t* body, std::size_t length)
{
    if (body == nullptr || length < 2)
        return -1;
    const std::uint16_t slot = Get16(body);
    return slot < kPeerSlots ? slot : -1;
}

bool IsPeerKeyResponse(int value) { return value >= kMinKeyResponse && value <= kMaxKeyResponse; }
