// Byte order of the fields of files and messages, in one place for every
// layer (the platform's image decoders as well as the engine, the game and
// the tools): little-endian loads and stores at a place, appending to and
// patching a growing buffer, the few big-endian fields of outside image
// formats, and a reader and a writer that walk a record's fields in order.
#pragma once

#include <bit>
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

// n bytes (at most 8), lowest first: a field wider than 32 bits or of a
// width a table gives.
inline std::uint64_t LoadLeN(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && i < 8; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

inline std::uint16_t LoadBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

inline std::uint32_t LoadBe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// A 32-bit float field: its bits, lowest byte first.
inline float LoadLeF32(const std::uint8_t* p) { return std::bit_cast<float>(LoadLe32(p)); }

// The low n bytes of v (n at most 4), for a field whose width a table gives.
inline void StoreLeN(std::uint8_t* p, std::uint32_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n && i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t v) { StoreLeN(p, v, 4); }

// Appends the low n bytes of v (n at most 4) to a growing buffer of bytes
// (std::vector<std::uint8_t>, std::vector<char>, std::string), lowest byte
// first, for a record whose size is not fixed.
template <class Bytes> inline void AppendLeN(Bytes& out, std::uint32_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n && i < 4; ++i)
        out.push_back(static_cast<typename Bytes::value_type>(static_cast<std::uint8_t>(v >> (8 * i))));
}

// Fixed widths spelt out, so that a writer's many fields stay inlined.
template <class Bytes> inline void AppendLe16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<typename Bytes::value_type>(static_cast<std::uint8_t>(v)));
    out.push_back(static_cast<typename Bytes::value_type>(static_cast<std::uint8_t>(v >> 8)));
}

template <class Bytes> inline void AppendLe32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<typename Bytes::value_type>(static_cast<std::uint8_t>(v >> (8 * i))));
}

template <class Bytes> inline void AppendLeF32(Bytes& out, float f) { AppendLe32(out, std::bit_cast<std::uint32_t>(f)); }

// Rewrites the four bytes at `at` of a growing buffer, for a size field
// known only once what follows it is written. Nothing is written past the
// buffer's end.
template <class Bytes> inline void PatchLe32(Bytes& out, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4 && at + i < out.size(); ++i)
        out[at + i] = static_cast<typename Bytes::value_type>(static_cast<std::uint8_t>(v >> (8 * i)));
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
