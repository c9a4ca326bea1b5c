// Little-endian 16-bit fields of the peer messages' bodies.
#pragma once

#include <cstdint>

inline void PutPeerI16(std::uint8_t* at, std::int16_t value)
{
    const auto u = static_cast<std::uint16_t>(value);
    at[0] = static_cast<std::uint8_t>(u & 0xFFu);
    at[1] = static_cast<std::uint8_t>(u >> 8);
}

inline std::int16_t GetPeerI16(const std::uint8_t* at)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}
