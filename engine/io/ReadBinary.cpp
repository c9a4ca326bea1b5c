/*
 * Reads little-endian values one after another from the block held by CqenReadFile. The number
 * reads all end in ReadBytes, which alone handles running out of data; ReadString moves the
 * position itself and does not set the error flag.
 */
#include "engine/io/ReadBinary.h"

#include "common/ByteOrder.h"

#include <cstring>

int CqenReadBinary::LoadMemory(const void* buffer, std::uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    if (!TakeCopy(buffer, size, 0))
        return 0;
    // Adopt leaves the position alone, so each load resets it. A failed load returns earlier, with
    // the old data and position intact.
    m_position = 0;
    return 1;
}

int CqenReadBinary::LoadFile(const char* path)
{
    std::size_t size = 0;
    std::uint8_t* block = ReadWholeFile(path, 0, &size);
    if (block == nullptr)
        return 0;
    Adopt(block, static_cast<std::uint32_t>(size));
    m_position = 0;
    return 1;
}

bool CqenReadBinary::ReadBytes(void* destination, std::size_t count)
{
    const std::size_t left = m_position < m_size ? m_size - m_position : 0;
    // Never a partial value: a 4-byte read with 2 bytes left gives 0 and moves to the end.
    if (count > left) {
        if (destination != nullptr && count > 0)
            std::memset(destination, 0, count);
        m_position = m_size;
        m_readError = true;
        return false;
    }
    if (count > 0) {
        std::memcpy(destination, m_data + m_position, count);
        m_position += static_cast<std::uint32_t>(count);
    }
    return true;
}

char* CqenReadBinary::ReadString()
{
    std::size_t n = 0;
    const std::uint32_t start = m_position;
    while (m_position < m_size && m_data[m_position] != 0)
        ++m_position;
    n = m_position - start;
    if (m_position < m_size)
        ++m_position; // the NUL
    if (n == 0)
        return nullptr;
    // The position is already past the whole string, so only the copy is cut: 600 bytes give 512,
    // and the next read starts after the NUL.
    if (n > kMaxString)
        n = kMaxString;
    auto* s = static_cast<char*>(AlignedAlloc(n + 1, 16));
    // Byte n is not written here; the terminator relies on AlignedAlloc returning zeroed memory.
    if (s != nullptr)
        std::memcpy(s, m_data + start, n);
    return s;
}

std::uint8_t CqenReadBinary::ReadU8()
{
    std::uint8_t b[1];
    ReadBytes(b, 1);
    return b[0];
}

std::uint16_t CqenReadBinary::ReadU16()
{
    std::uint8_t b[2];
    ReadBytes(b, 2);
    return LoadLe16(b);
}

std::int32_t CqenReadBinary::ReadI32()
{
    std::uint8_t b[4];
    ReadBytes(b, 4);
    return static_cast<std::int32_t>(LoadLe32(b));
}

float CqenReadBinary::ReadFloat()
{
    const auto bits = static_cast<std::uint32_t>(ReadI32());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
