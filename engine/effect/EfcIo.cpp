/*
 * Moves .efc fields between stdio streams and memory. The reader notes where the file ends, and
 * Read, Skip and the string calls ask CanHold before they consume anything, so a length that is
 * too big fails early. The writer gathers everything in a memory stream, remembers any failed
 * write, and reports it once in Finish.
 */
#include "engine/effect/EfcIo.h"

#include "engine/core/ResourceBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace effect_detail {

EfcReader::EfcReader(std::FILE* file) : m_file(file)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return;
    const long end = std::ftell(file);
    // The caller's position is put back, because reading starts from there; on failure m_end stays
    // -1, meaning unknown.
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) {
        std::fseek(file, here, SEEK_SET);
        return;
    }
    m_end = end;
}

std::int64_t EfcReader::Remaining() const
{
    if (m_end < 0)
        return -1;
    const long here = std::ftell(m_file);
    if (here < 0 || here > m_end)
        return 0;
    return m_end - here;
}

bool EfcReader::CanHold(std::uint64_t n) const
{
    const std::int64_t left = Remaining();
    // With an unknown size the answer is yes, and the read itself finds the end.
    return left < 0 || n <= static_cast<std::uint64_t>(left);
}

bool EfcReader::Read(void* destination, std::size_t n)
{
    if (!CanHold(n))
        return false;
    return n == 0 || std::fread(destination, 1, n, m_file) == n;
}

bool EfcReader::Skip(std::uint64_t n)
{
    if (!CanHold(n))
        return false;
    char piece[4096];
    while (n > 0) {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof piece));
        // Reads and discards instead of seeking, since fseek can go past the end without an error.
        if (std::fread(piece, 1, take, m_file) != take)
            return false;
        n -= take;
    }
    return true;
}

bool EfcReader::ReadString(char*& out)
{
    out = nullptr;
    std::uint32_t length = 0;
    return ReadU32(length) && ReadStringBytes(length, out);
}

bool EfcReader::ReadStringBytes(std::uint32_t length, char*& out)
{
    out = nullptr;
    if (length == 0)
        return true;
    if (!CanHold(length))
        return false;
    // In pieces when the size is unknown, so that memory follows the data.
    std::string bytes;
    constexpr std::size_t kPiece = 1u << 16;
    while (bytes.size() < length) {
        const std::size_t old = bytes.size();
        const std::size_t take = std::min<std::size_t>(length - old, kPiece);
        bytes.resize(old + take);
        if (std::fread(bytes.data() + old, 1, take, m_file) != take)
            return false;
    }
    // The length counts the NUL: "abc" is stored as 4 and its fourth byte must be zero.
    if (bytes.back() != '\0')
        return false;
    char* block = static_cast<char*>(AlignedAlloc(length, 16));
    if (block == nullptr)
        return false;
    std::memcpy(block, bytes.data(), length);
    out = block;
    return true;
}

EfcWriter::EfcWriter() : m_file(open_memstream(&m_buffer, &m_size)) {}

EfcWriter::~EfcWriter()
{
    if (m_file != nullptr)
        std::fclose(m_file);
    // Freed after fclose, which may still use the buffer.
    std::free(m_buffer);
}

void EfcWriter::Write(const void* data, std::size_t n)
{
    if (m_file == nullptr || n == 0)
        return;
    if (std::fwrite(data, 1, n, m_file) != n)
        m_ok = false;
}

void EfcWriter::WriteString(const char* text)
{
    if (text == nullptr) {
        // Null is a bare 0 while an empty string is length 1 and its NUL, so ReadString can tell
        // them apart.
        WriteU32(0);
        return;
    }
    const std::size_t n = std::strlen(text) + 1;
    if (n > UINT32_MAX) {
        m_ok = false;
        return;
    }
    WriteU32(static_cast<std::uint32_t>(n));
    Write(text, n);
}

bool EfcWriter::Finish(std::string& out)
{
    if (m_file == nullptr)
        return false;
    // m_buffer and m_size are dependable only once the stream is closed or flushed, so the close
    // comes before the append.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!closed || !m_ok)
        return false;
    out.append(m_buffer, m_size);
    return true;
}

char* CopyString(const char* text, bool& ok)
{
    ok = true;
    if (text == nullptr)
        return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* block = static_cast<char*>(AlignedAlloc(n, 16));
    if (block == nullptr) {
        ok = false;
        return nullptr;
    }
    std::memcpy(block, text, n);
    return block;
}

} // namespace effect_detail
