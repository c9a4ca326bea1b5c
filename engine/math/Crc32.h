// CRC-32 over the reflected polynomial 0xEDB88320.
#pragma once

#include <cstddef>
#include <cstdint>

// The tag of a keyed pack: the register after every byte of the name (the NUL
// not included), started at 0xFFFFFFFF and NOT inverted at the end, so it is
// the complement of the usual CRC-32. A null name gives 0xFFFFFFFF.
std::uint32_t Crc32String(const char* name);

namespace qen {

// The register step shared by both forms: feed `size` bytes into `crc`.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);

// The usual CRC-32 of a byte range (start 0xFFFFFFFF, final inversion), as
// zip and PNG compute it; the pack tool shows it for entry contents.
inline std::uint32_t Crc32Bytes(const void* data, std::size_t size)
{
    return ~Crc32Update(0xFFFFFFFFu, data, size);
}

} // namespace qen
