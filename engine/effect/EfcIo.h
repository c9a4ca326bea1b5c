// Reading and writing the fields of .efc files: little-endian numbers and
// length-prefixed strings, checked against what the file still holds.
#pragma once

#include "engine/math/Math.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace effect_detail {

static_assert(std::endian::native == std::endian::little, "records are little-endian");

// Reads at an open file's position. Every length is held against the bytes
// left (measured again at each call, since the key-track reader moves the
// position too); a file that cannot be measured is read in pieces, so a
// damaged length never costs more memory than the file really holds.
class EfcReader {
public:
    explicit EfcReader(std::FILE* file);

    std::FILE* File() const { return m_file; }
    // Bytes left, or -1 when the file cannot be measured.
    std::int64_t Remaining() const;
    // Whether n more bytes can be there.
    bool CanHold(std::uint64_t n) const;

    bool Read(void* destination, std::size_t n);
    bool ReadU32(std::uint32_t& out) { return Read(&out, 4); }
    bool Skip(std::uint64_t n);
    // A length (with its NUL) and that many bytes: null for length 0, else a
    // new AlignedAlloc block that must end in its NUL. False, with nothing
    // kept, for a short file, a missing final NUL or no memory.
    bool ReadString(char*& out);
    // The same for a length already read.
    bool ReadStringBytes(std::uint32_t length, char*& out);

private:
    std::FILE* m_file;
    std::int64_t m_end = -1;
};

// Writes through a memory stream; the caller takes the bytes at the end.
class EfcWriter {
public:
    EfcWriter();
    ~EfcWriter();
    EfcWriter(const EfcWriter&) = delete;
    EfcWriter& operator=(const EfcWriter&) = delete;

    std::FILE* File() const { return m_file; }
    bool Ok() const { return m_file != nullptr && m_ok; }
    void Write(const void* data, std::size_t n);
    void WriteU32(std::uint32_t v) { Write(&v, 4); }
    void WriteF32(float v) { Write(&v, 4); }
    void WriteVec3(const Vec3& v)
    {
        WriteF32(v.x);
        WriteF32(v.y);
        WriteF32(v.z);
    }
    // Length with the NUL, then the bytes; 0 alone for null.
    void WriteString(const char* text);
    void Fail() { m_ok = false; }
    // Closes the stream and appends what was written; false after any failure.
    bool Finish(std::string& out);

private:
    std::FILE* m_file = nullptr;
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    bool m_ok = true;
};

// A copy of text in a new AlignedAlloc block; null for null (ok stays true)
// or when memory runs out (ok false).
char* CopyString(const char* text, bool& ok);

} // namespace effect_detail
