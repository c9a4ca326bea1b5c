// The header in front of every message between peers: u16 command, u16 type,
// i32 body length, little-endian, the body right after it.
#pragma once

#include "common/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr std::size_t kPeerHeaderSize = 8;
// No peer body comes near this (the largest is a few hundred bytes); a length
// past it is a broken or hostile peer, and its connection is ended.
constexpr std::uint32_t kMaxPeerBodyLength = 64 * 1024;

// The keep-alive commands, the only ones the channels answer themselves.
constexpr std::uint16_t PEER_PING = 32766;
constexpr std::uint16_t PEER_PONG = 32767;

struct PeerMessageHeader {
    std::uint16_t command;
    std::uint16_t type;
    std::int32_t bodyLength;
};

inline void EncodePeerHeader(const PeerMessageHeader& header, std::uint8_t* out)
{
    StoreLe16(out, header.command);
    StoreLe16(out + 2, header.type);
    StoreLe32(out + 4, static_cast<std::uint32_t>(header.bodyLength));
}

inline PeerMessageHeader DecodePeerHeader(const std::uint8_t* in)
{
    return {LoadLe16(in), LoadLe16(in + 2), static_cast<std::int32_t>(LoadLe32(in + 4))};
}

// One whole message, header and body (length bytes of it; body may be null
// for 0).
inline std::vector<std::uint8_t> BuildPeerMessage(std::uint16_t command, std::uint16_t type, const void* body,
                                                  std::size_t length)
{
    std::vector<std::uint8_t> message(kPeerHeaderSize + length);
    EncodePeerHeader({command, type, static_cast<std::int32_t>(length)}, message.data());
    if (length != 0)
        std::memcpy(message.data() + kPeerHeaderSize, body, length);
    return message;
}

// The stream cutter's view of a peer header: its body length, refused when
// negative or past kMaxPeerBodyLength.
inline bool PeerHeaderBodyLength(const std::uint8_t* header, void* /*context*/, std::uint32_t* bodyLength)
{
    const std::int32_t length = DecodePeerHeader(header).bodyLength;
    if (length < 0 || static_cast<std::uint32_t>(length) > kMaxPeerBodyLength)
        return false;
    *bodyLength = static_cast<std::uint32_t>(length);
    return true;
}
