// The header in front of every message between peers: u16 command, u16 type,
// i32 body length, little-endian, the body right after it.
#pragma once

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
    const auto length = static_cast<std::uint32_t>(header.bodyLength);
    out[0] = static_cast<std::uint8_t>(header.command);
    out[1] = static_cast<std::uint8_t>(header.command >> 8);
    out[2] = static_cast<std::uint8_t>(header.type);
    out[3] = static_cast<std::uint8_t>(header.type >> 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

inline PeerMessageHeader DecodePeerHeader(const std::uint8_t* in)
{
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t>(in[4 + i]) << (8 * i);
    return {static_cast<std::uint16_t>(in[0] | (in[1] << 8)), static_cast<std::uint16_t>(in[2] | (in[3] << 8)),
            static_cast<std::int32_t>(length)};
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
