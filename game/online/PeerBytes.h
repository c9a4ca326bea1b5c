// Signed 16-bit fields of the peer messages' bodies, little-endian.
#pragma once

#include "common/ByteOrder.h"

#include <cstdint>

inline void PutPeerI16(std::uint8_t* at, std::int16_t value) { StoreLe16(at, static_cast<std::uint16_t>(value)); }

inline std::int16_t GetPeerI16(const std::uint8_t* at) { return static_cast<std::int16_t>(LoadLe16(at)); }
