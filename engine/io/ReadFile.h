// The engine's file readers: one interface over a whole file held in memory,
// with a text tokeniser (ReadText.h) and a little-endian binary reader
// (ReadBinary.h), so that loaders read numbers, vectors and matrices the same
// way from either kind of file.
#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "engine/core/ResourceBase.h"

#include <cstddef>
#include <cstdint>
#include <new>

class CqenReadFile {
public:
    CqenReadFile() = default;
    virtual ~CqenReadFile();
    CqenReadFile(const CqenReadFile&) = delete;
    CqenReadFile& operator=(const CqenReadFile&) = delete;

    // 1, or 0 (nothing to load, file not readable, out of memory).
    virtual int LoadMemory(const void* buffer, std::uint32_t size) = 0;
    virtual int LoadFile(const char* path) = 0;
    // A new NUL-terminated string (AlignedAlloc; the caller frees it), or null.
    virtual char* ReadString() = 0;
    virtual std::uint8_t ReadU8() = 0;
    virtual std::uint16_t ReadU16() = 0;
    virtual std::int32_t ReadI32() = 0;
    virtual float ReadFloat() = 0;

    // Compound reads: one ReadFloat per component, in file order. A null
    // destination reads nothing and gives null.
    virtual float* ReadVec2(float* out);
    virtual void ReadVec3(Vec3* out);
    virtual float* ReadVec4(float* out);
    // The file keeps w first.
    virtual Quaternion* ReadQuaternion(Quaternion* out);
    // The file keeps left, right, top, bottom.
    virtual FRect* ReadRect(FRect* out);
    // Sixteen floats, row by row.
    virtual Matrix4* ReadMatrix(Matrix4* out);

    // Frees the data; size and position 0.
    virtual void Clear();
    virtual const char* GetClassName() const { return "CqenReadFile"; }

    const std::uint8_t* GetData() const { return m_data; }
    std::uint32_t GetSize() const { return m_size; }
    std::uint32_t GetPosition() const { return m_position; }
    // Clamped to the size.
    void SetPosition(std::uint32_t position) { m_position = position < m_size ? position : m_size; }
    // A binary read asked for more bytes than were left; stays set until the
    // next load or Clear, so a loader may check once at the end.
    bool HasReadError() const { return m_readError; }

    static void* operator new(std::size_t size) noexcept { return AlignedAlloc(size, 16); }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AlignedAlloc(size, 16); }
    static void operator delete(void* p) noexcept { AlignedFree(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { AlignedFree(p); }

protected:
    // Replaces the data with a copy of `size` bytes (plus `extra` zero bytes
    // counted in the size); false when memory runs out.
    bool TakeCopy(const void* bytes, std::size_t size, std::size_t extra);
    // A regular file's bytes in a new block with `extra` zero bytes after
    // them, the file's size in *size; null when the file cannot be read or
    // its size and the extra bytes pass 32 bits.
    static std::uint8_t* ReadWholeFile(const char* path, std::size_t extra, std::size_t* size);
    // Frees the data and keeps `block` (AlignedAlloc) of `size` bytes instead.
    void Adopt(std::uint8_t* block, std::uint32_t size);

    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_position = 0;
    bool m_readError = false;
};
