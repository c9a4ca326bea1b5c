/*
 * Builds the byte table of the CRC-32 at compile time and runs the register through it, for byte
 * ranges and for names, without a final inversion.
 */
#include "engine/math/Crc32.h"

#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Eight single-bit steps, low bit first, are folded into one entry per byte value.
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

} // namespace

namespace qen {

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    // Feeding consecutive ranges one by one gives the same register as one call.
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFFu];
    return crc;
}

} // namespace qen

std::uint32_t Crc32String(const char* name)
{
    std::uint32_t c = 0xFFFFFFFFu;
    if (name == nullptr)
        return c;
    for (const char* p = name; *p != 0; ++p)
        c = (c >> 8) ^ kTable[(c ^ static_cast<unsigned char>(*p)) & 0xFFu];
    return c;
}
