/*
 * Turns the peer messages' structs into fixed little-endian bodies and back. Each parser checks
 * its pointers and the length before it reads, and those that fill a struct build a local copy and
 * hand it over only once every check has passed, so a refused body leaves the caller's struct as
 * it was. The encoders check no values and rely on the caller for them. Names are cut to the same
 * 16 characters in both directions.
 */
#include "game/online/PeerProtocol.h"

#include "common/ByteOrder.h"
#include "game/save/SaveFormat.h"

#include <cstring>

namespace {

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
    // Zeroing first ends the name and keeps old memory out of the message: at most 16 characters
    // go into 17 bytes or more.
    std::memset(field, 0, size);
    const std::size_t n = strnlen(name, kPeerNameMax);
    std::memcpy(field, name, n);
}

} // namespace

void CopyPeerName(char out[kPeerNameMax + 1], const char* name, std::size_t available)
{
    // A null name gives an empty one. For "Ann" n is 3 and the other 14 of the 17 bytes become 0,
    // which also supplies the NUL.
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
    // 2 bytes of slot, 4 rows of 10, then 2 of flag and 2 of version make the 46.
    LeWriter w(out, kJoinReplySize);
    w.U16(reply.slot);
    for (const JoinReplyRow& r : reply.rows) {
        w.U16(r.slot);
        w.U16(r.character);
        w.U16(r.colour);
        w.U16(r.control);
        w.U16(r.ready);
    }
    w.U16(reply.lobbyFlag);
    w.U16(reply.version);
}

bool ParseJoinReply(const std::uint8_t* body, std::size_t length, JoinReply* out)
{
    if (body == nullptr || length != kJoinReplySize || out == nullptr)
        return false;
    LeReader in(body, length);
    JoinReply reply{};
    reply.slot = in.U16();
    // Braces evaluate their elements from left to right, so the reads follow the order on the
    // wire; arguments in parentheses would not promise that.
    for (JoinReplyRow& r : reply.rows)
        r = JoinReplyRow{in.U16(), in.U16(), in.U16(), in.U16(), in.U16()};
    reply.lobbyFlag = in.U16();
    reply.version = in.U16();
    if (reply.version != kJoinReplyVersion || reply.slot >= kPeerSlots || !IsFlag(reply.lobbyFlag))
        return false;
    for (int i = 0; i < kPeerSlots; ++i) {
        // Requiring each row to carry its own index rules out doubled and missing slots, so a row
        // can be found by its slot number.
        const JoinReplyRow& r = reply.rows[i];
        if (r.slot != i || r.character >= kPeerCharacters || r.control >= kPeerControlStates || !IsFlag(r.ready))
            return false;
    }
    *out = reply;
    return true;
}

void EncodeMemberTable(const MemberTable& table, std::uint8_t out[kMemberTableSize])
{
    // 4 flags of 2 bytes, 4 names of 17 and the 2-byte key response make the 78.
    LeWriter w(out, kMemberTableSize);
    for (std::uint16_t inUse : table.inUse)
        w.U16(inUse);
    for (const auto& name : table.names)
        WriteName(w.Bytes(kMemberNameSize), kMemberNameSize, name);
    w.U16(table.keyResponse);
}

bool ParseMemberTable(const std::uint8_t* body, std::size_t length, MemberTable* out)
{
    if (body == nullptr || length != kMemberTableSize || out == nullptr)
        return false;
    LeReader in(body, length);
    MemberTable table{};
    for (std::uint16_t& inUse : table.inUse) {
        inUse = in.U16();
        if (!IsFlag(inUse))
            return false;
    }
    // A field with no NUL in its 17 bytes is cut at 16 characters.
    for (auto& name : table.names)
        ReadName(in.Bytes(kMemberNameSize), kMemberNameSize, name);
    table.keyResponse = in.U16();
    *out = table;
    return true;
}

void EncodePlayerEntry(const PlayerEntry& entry, std::uint8_t out[kPlayerEntrySize])
{
    LeWriter w(out, kPlayerEntrySize);
    w.U16(entry.slot);
    w.U16(entry.inUse);
    WriteName(w.Bytes(kPlayerEntryNameSize), kPlayerEntryNameSize, entry.name);
}

bool ParsePlayerEntry(const std::uint8_t* body, std::size_t length, PlayerEntry* out)
{
    if (body == nullptr || length < kPlayerEntryFixedSize || out == nullptr)
        return false;
    PlayerEntry entry{};
    entry.slot = LoadLe16(body);
    entry.inUse = LoadLe16(body + 2);
    if (entry.slot >= kPeerSlots || !IsFlag(entry.inUse))
        return false;
    // Cannot wrap, since shorter bodies were refused above. A 9-byte body leaves 5 bytes for the
    // name, a 4-byte one leaves none and gives an empty name.
    const std::size_t rest = length - kPlayerEntryFixedSize;
    ReadName(body + kPlayerEntryFixedSize, rest < kPlayerEntryNameSize ? rest : kPlayerEntryNameSize, entry.name);
    *out = entry;
    return true;
}

void EncodePeerValue(std::uint32_t value, std::uint8_t out[kPeerValueSize]) { StoreLe32(out, value); }

bool ParsePeerValue(const std::uint8_t* body, std::size_t length, std::uint32_t* out)
{
    if (body == nullptr || length != kPeerValueSize || out == nullptr)
        return false;
    *out = LoadLe32(body);
    return true;
}

bool ParsePeerSlot(const std::uint8_t* body, std::size_t length, int* slot)
{
    std::uint32_t value = 0;
    // Compared while still unsigned, so 0xFFFFFFFF is refused instead of turning into -1.
    if (slot == nullptr || !ParsePeerValue(body, length, &value) || value >= kPeerSlots)
        return false;
    *slot = static_cast<int>(value);
    return true;
}

int PeerBodySlot(const std::uint8_t* body, std::size_t length)
{
    if (body == nullptr || length < 2)
        return -1;
    // Reads only the first two bytes and leaves the rest of the body unchecked.
    const std::uint16_t slot = LoadLe16(body);
    return slot < kPeerSlots ? slot : -1;
}

// Both ends of the range count as usable.
bool IsPeerKeyResponse(int value) { return value >= kMinKeyResponse && value <= kMaxKeyResponse; }
