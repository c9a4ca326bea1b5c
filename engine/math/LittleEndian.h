// Little-endian integers in byte buffers, for the formats written and read
// field by field: loads and stores at a place, appending to a growing
// buffer, and a reader and a writer that walk a record's fields in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline std::uint16_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline void StoreLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint32_t LoadLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The low n bytes of v (n at most 4), for a field whose width a table gives.
inline void StoreLeN(std::uint8_t* p, std::uint32_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n && i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t v) { StoreLeN(p, v, 4); }

// Appends v to a growing buffer of bytes (std::vector<std::uint8_t>,
// std::string), lowest byte first, for a record whose size is not fixed.
template <class Bytes> void AppendLe32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<typename Bytes::value_type>(static_cast<std::uint8_t>(v >> (8 * i))));
}

// Reads a record's fields one after another. A read past the end gives zeros
// and leaves the reader failed, so a parser checks Ok() once at its end.
class LeReader {
public:
    LeReader(const std::uint8_t* at, std::size_t size) : m_at(at), m_left(at != nullptr ? size : 0) {}

    std::uint8_t U8() { return Take(1) ? m_at[-1] : 0; }
    std::uint16_t U16() { return Take(2) ? LoadLe16(m_at - 2) : 0; }
    std::uint32_t U32() { return Take(4) ? LoadLe32(m_at - 4) : 0; }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    // The next n bytes in place (null past the end), for a field read whole.
    const std::uint8_t* Bytes(std::size_t n) { return Take(n) ? m_at - n : nullptr; }
    void Skip(std::size_t n) { Take(n); }

    bool Ok() const { return m_ok; }
    std::size_t Left() const { return m_left; }

private:
    bool Take(std::size_t n)
    {
        if (!m_ok || n > m_left) {
            m_ok = false;
            return false;
        }
        m_at += n;
        m_left -= n;
        return true;
    }

    const std::uint8_t* m_at;
    std::size_t m_left;
    bool m_ok = true;
};

// Writes a record's fields one after another. A write past the end is
// dropped and leaves the writer failed.
class LeWriter {
public:
    LeWriter(std::uint8_t* at, std::size_t size) : m_at(at), m_left(at != nullptr ? size : 0) {}

    void U8(std::uint8_t v)
    {
        if (std::uint8_t* p = Take(1))
            *p = v;
    }
    void U16(std::uint16_t v)
    {
        if (std::uint8_t* p = Take(2))
            StoreLe16(p, v);
    }
    void U32(std::uint32_t v)
    {
        if (std::uint8_t* p = Take(4))
            StoreLe32(p, v);
    }
    // The next n bytes in place (null past the end), for a field written whole.
    std::uint8_t* Bytes(std::size_t n) { return Take(n); }
    void Zeros(std::size_t n)
    {
        if (std::uint8_t* p = Take(n))
            std::memset(p, 0, n);
    }

    bool Ok() const { return m_ok; }
    std::size_t Left() const { return m_left; }

private:
    std::uint8_t* Take(std::size_t n)
    {
        if (!m_ok || n > m_left) {
            m_ok = false;
            return nullptr;
        }
        m_at += n;
        m_left -= n;
        return m_at - n;
    }

    std::uint8_t* m_at;
    std::size_t m_left;
    bool m_ok = true;
};
