/*
 * Turns lobby commands into framed, scrambled bytes and cuts received bytes back into messages. On
 * the way out, a body builder fills a fixed-size array and BuildLobbyPacket or BuildLobbyMessage
 * wraps it, with the header scrambled by a fixed key and the body by the key passed in. On the way
 * in, Feed pushes raw bytes through a cutter into the reader's queue, and Next takes out one whole
 * message with its header decoded. The body is still scrambled then, so the caller has to call
 * Descramble with the right key, which the client first learns through ReadHello.
 */
#include "game/online/LobbyProtocol.h"

#include <algorithm>
#include <cstring>

namespace {

// Length check shared by both header decoders. The output is written only when the length is
// accepted, and a length of exactly kLobbyMaxBody still passes.
bool DecodeLength(std::int32_t length, std::uint32_t* bodyLength)
{
    if (length < 0 || static_cast<std::uint32_t>(length) > kLobbyMaxBody)
        return false;
    *bodyLength = static_cast<std::uint32_t>(length);
    return true;
}

bool DecodeMessageHeader(const std::uint8_t* header, void*, std::uint32_t* bodyLength)
{
    return DecodeLength(ReadLobbyHeader(header).length, bodyLength);
}

// The start byte, the header, and the body counted with the end byte.
bool DecodePacketHeader(const std::uint8_t* header, void*, std::uint32_t* bodyLength)
{
    // The start byte is tested first, so a wrong one ends the decode before the header is
    // descrambled. The header itself begins one byte in.
    if (header[0] != kLobbyPacketStart || !DecodeLength(ReadLobbyHeader(header + 1).length, bodyLength))
        return false;
    *bodyLength += 1;
    // A header length of 0 has become 1 here, because the end byte still has to arrive before the
    // packet is whole.
    return true;
}

// Copies the body out of a complete node, whose total covers the whole frame. A 15-byte client
// packet with 9 bytes in front and 1 behind gives a 5-byte body.
std::vector<std::uint8_t> BodyOf(const ByteQueueNode& node, std::size_t headerSize, std::size_t trailer)
{
    const std::uint8_t* from = node.buffer.get() + headerSize;
    return {from, from + (node.total - headerSize - trailer)};
}

// Each option in table order as its size byte and value; `randomMatch`
// sends a default value as the option's random-match value.
void WriteOptions(const CLobbyRoom& room, std::uint8_t* out, std::size_t room_for, bool randomMatch)
{
    std::size_t at = 0;
    for (int i = 0; i < room.GetOptionCount(); ++i) {
        const RoomOption* o = room.GetOptionRow(i);
        // An option is written whole or not at all, and the first that does not fit ends the list.
        // In 128 bytes, 4-byte options take 5 bytes each: 25 fill 125, and the next would need
        // 130.
        if (at + 1 + o->valueSize > room_for)
            break;
        std::int32_t v = room.GetOptionValue(i);
        // Only the value being sent is swapped; the room keeps its own.
        if (randomMatch && v == o->defaultValue)
            v = o->randomMatchValue;
        // A 2-byte option with value 5 goes out as 02 05 00, so the next one starts 3 bytes
        // further on.
        out[at] = o->valueSize;
        StoreLeN(out + at + 1, static_cast<std::uint32_t>(v), o->valueSize);
        at += 1 + o->valueSize;
    }
}

// A settings body is the room record without its first 37 bytes, so an offset in it is the record
// offset minus 37.
constexpr std::size_t kSettingsFrom = lobbyroom::kPlayerLimit;                 // record byte 37
constexpr std::size_t kSettingsOptionCount = lobbyroom::kOptionCount - kSettingsFrom; // 269
constexpr std::size_t kSettingsOptions = lobbyroom::kOptions - kSettingsFrom;         // 270

} // namespace

void WriteLobbyHeader(const LobbyHeader& header, std::uint8_t* out)
{
    LeWriter w(out, kLobbyHeaderSize);
    w.U16(header.command);
    w.U16(header.type);
    w.U32(static_cast<std::uint32_t>(header.length));
    // Scrambling comes last, once all fields are in place. ReadLobbyHeader undoes it by making the
    // same call with the same key.
    ScrambleLobbyData(kLobbyHeaderKey, out, kLobbyHeaderSize);
}

LobbyHeader ReadLobbyHeader(const std::uint8_t* in)
{
    std::uint8_t plain[kLobbyHeaderSize];
    // The copy matters because descrambling works in place and a header is read twice, once by the
    // decode callback and again by Next. Doing it on the input would spoil the second read.
    std::memcpy(plain, in, sizeof plain);
    ScrambleLobbyData(kLobbyHeaderKey, plain, sizeof plain);
    LeReader r(plain, sizeof plain);
    LobbyHeader h;
    h.command = r.U16();
    h.type = r.U16();
    h.length = r.I32();
    return h;
}

std::vector<std::uint8_t> BuildLobbyPacket(std::uint16_t command, const void* body, std::size_t length,
                                           std::uint8_t key)
{
    // The extra bytes hold the start byte, the header and the end byte, so back() below is the
    // byte right after the body.
    std::vector<std::uint8_t> packet(length + kLobbyPacketOverhead);
    packet[0] = kLobbyPacketStart;
    WriteLobbyHeader({command, 0, static_cast<std::int32_t>(length)}, packet.data() + 1);
    // With no body the pointer may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (length > 0)
        std::memcpy(packet.data() + 1 + kLobbyHeaderSize, body, length);
    // Only the body takes the caller's key. The header has its own, so a receiver can learn the
    // length without knowing this key.
    ScrambleLobbyData(key, packet.data() + 1 + kLobbyHeaderSize, length);
    packet.back() = kLobbyPacketEnd;
    return packet;
}

std::vector<std::uint8_t> BuildLobbyMessage(std::uint16_t command, std::uint16_t type, const void* body,
                                            std::size_t length, std::uint8_t key)
{
    std::vector<std::uint8_t> message(length + kLobbyHeaderSize);
    WriteLobbyHeader({command, type, static_cast<std::int32_t>(length)}, message.data());
    if (length > 0)
        std::memcpy(message.data() + kLobbyHeaderSize, body, length);
    ScrambleLobbyData(key, message.data() + kLobbyHeaderSize, length);
    return message;
}

// ---- readers

LobbyMessageReader::LobbyMessageReader() : m_cutter(kLobbyHeaderSize, DecodeMessageHeader, nullptr, kLobbyMaxBody) {}

bool LobbyMessageReader::Feed(const std::uint8_t* bytes, std::size_t count)
{
    return m_cutter.Feed(m_queue, bytes, count);
}

bool LobbyMessageReader::Next(LobbyMessage* out)
{
    // When no message is complete, out is left untouched.
    const auto node = m_queue.TakeCompleteHead();
    if (!node)
        return false;
    const LobbyHeader h = ReadLobbyHeader(node->buffer.get());
    out->command = h.command;
    out->type = h.type;
    out->body = BodyOf(*node, kLobbyHeaderSize, 0);
    return true;
}

LobbyPacketReader::LobbyPacketReader()
    : m_cutter(kLobbyHeaderSize + 1, DecodePacketHeader, nullptr, kLobbyMaxBody + 1)
{
}

bool LobbyPacketReader::Feed(const std::uint8_t* bytes, std::size_t count)
{
    // m_broken covers a wrong end byte, which the cutter does not know about. Once it is set,
    // neither Feed nor Next does any more work.
    if (m_broken)
        return false;
    return m_cutter.Feed(m_queue, bytes, count);
}

bool LobbyPacketReader::Next(LobbyMessage* out)
{
    if (m_broken)
        return false;
    const auto node = m_queue.TakeCompleteHead();
    if (!node)
        return false;
    // The end byte can be checked only when the whole packet is taken out, so a bad one shows up
    // here and not in Feed. The packet is dropped and out stays unchanged.
    if (node->buffer[node->total - 1] != kLobbyPacketEnd) {
        m_broken = true;
        return false;
    }
    const LobbyHeader h = ReadLobbyHeader(node->buffer.get() + 1);
    out->command = h.command;
    out->type = h.type;
    out->body = BodyOf(*node, kLobbyHeaderSize + 1, 1);
    return true;
}

// ---- client bodies

std::array<std::uint8_t, kLobbyRoomBodySize> BuildRoomBody(const CLobbyRoom& room, const char* name,
                                                           const std::uint8_t* ownEntry, bool randomMatch)
{
    std::array<std::uint8_t, kLobbyRoomBodySize> body{};
    if (name != nullptr) {
        // Copying at most one byte less than the field keeps a zero at the end. The cut may split
        // a two-byte character, which the call below then removes.
        std::memcpy(body.data(), name, ::strnlen(name, kLobbyNameSize - 1));
    }
    LobbyTerminateCp932(body.data(), kLobbyNameSize);
    // Settings start at 25 in this body, so their option count lands at 25 + 269 = 294 and the
    // options at 295. The 128-byte option area ends at 423, where the member count follows.
    std::memcpy(body.data() + 25, room.GetRecord() + kSettingsFrom, kLobbySettingsBodySize);
    // The option area is rewritten from the packed values.
    std::memset(body.data() + 295, 0, kLobbyOptionAreaSize);
    body[294] = static_cast<std::uint8_t>(room.GetOptionCount());
    WriteOptions(room, body.data() + 295, kLobbyOptionAreaSize, randomMatch);
    // The sender is the one member so far. Its 37-byte entry goes in as the host at 425 and again
    // directly behind it at 462.
    StoreLe16(body.data() + 423, 1);
    std::memcpy(body.data() + 425, ownEntry, kLobbyEntrySize);
    std::memcpy(body.data() + 462, ownEntry, kLobbyEntrySize);
    return body;
}

std::array<std::uint8_t, kLobbySettingsBodySize> BuildSettingsBody(const CLobbyRoom& room)
{
    std::array<std::uint8_t, kLobbySettingsBodySize> body{};
    std::memcpy(body.data(), room.GetRecord() + kSettingsFrom, body.size());
    // Clearing first leaves zeros behind the last option instead of whatever the record held
    // there.
    std::memset(body.data() + kSettingsOptions, 0, kLobbyOptionAreaSize);
    WriteOptions(room, body.data() + kSettingsOptions, kLobbyOptionAreaSize, false);
    static_assert(kSettingsOptionCount == 269 && kSettingsOptions + kLobbyOptionAreaSize == kLobbySettingsBodySize);
    return body;
}

std::array<std::uint8_t, kLobbyEnterRoomBodySize> BuildEnterRoomBody(std::uint32_t roomId,
                                                                     const std::uint8_t* ownEntry)
{
    std::array<std::uint8_t, kLobbyEnterRoomBodySize> body{};
    StoreLe32(body.data(), roomId);
    std::memcpy(body.data() + 4, ownEntry, kLobbyEntrySize);
    return body;
}

std::array<std::uint8_t, kLobbyRoomKeyBodySize> BuildRoomKeyBody(std::uint32_t roomId, const char* key)
{
    std::array<std::uint8_t, kLobbyRoomKeyBodySize> body{};
    StoreLe32(body.data(), roomId);
    if (key != nullptr)
        std::memcpy(body.data() + 4, key, ::strnlen(key, kLobbyRoomKeySize - 1));
    LobbyTerminateCp932(body.data() + 4, kLobbyRoomKeySize);
    return body;
}

std::array<std::uint8_t, 4> BuildU32Body(std::uint32_t value)
{
    std::array<std::uint8_t, 4> body{};
    StoreLe32(body.data(), value);
    return body;
}

// ---- server bodies

LobbyHello ReadHello(std::uint16_t type, const std::uint8_t* body, std::size_t length, std::uint8_t* key)
{
    // The type is judged before the body, so a refusal without any body is still reported as
    // Refused. The key is written only on Accepted.
    if (type != static_cast<std::uint16_t>(LobbyType::Accepted))
        return LobbyHello::Refused;
    if (length < 2 || body[0] != 'l')
        return LobbyHello::WrongVersion;
    *key = body[1];
    return LobbyHello::Accepted;
}

bool ReadHostAddress(const std::uint8_t* body, std::size_t length, std::uint32_t* addressNetworkOrder,
                     std::uint16_t* port)
{
    if (length < kLobbyRoomRecordSize + kLobbyHostAddressSize)
        return false;
    // The address is copied byte for byte to stay in network order, while the port after it is
    // little-endian.
    std::memcpy(addressNetworkOrder, body + kLobbyRoomRecordSize, 4);
    *port = LoadLe16(body + kLobbyRoomRecordSize + 4);
    return true;
}

bool ReadPlayerImage(const std::uint8_t* body, std::size_t length, const std::uint8_t** image, std::size_t* size)
{
    // This check also keeps the subtraction below from wrapping around.
    if (length < kLobbyPlayerRecordSize)
        return false;
    const auto declared = static_cast<std::int32_t>(LoadLe32(body + lobbyplayer::kImageSize));
    // A 414-byte body leaves 100 bytes after the 314-byte record, so a declared size of 100 passes
    // and 101 fails. The returned image points into the body and is valid only as long as the body
    // is.
    if (declared < 0 || static_cast<std::size_t>(declared) > length - kLobbyPlayerRecordSize)
        return false;
    *image = body + kLobbyPlayerRecordSize;
    *size = static_cast<std::size_t>(declared);
    return true;
}
