/*
 * Owns the block that the derived readers walk through and builds the compound reads from their
 * virtual ReadFloat. A load obtains its block from TakeCopy or ReadWholeFile; Adopt then makes it
 * the current data and frees the previous one.
 */
#include "engine/io/ReadFile.h"

#include "platform/win32/File.h"

#include <cstdio>
#include <cstring>

CqenReadFile::~CqenReadFile() { CqenReadFile::Clear(); }

void CqenReadFile::Clear()
{
    AlignedFree(m_data);
    m_data = nullptr;
    m_size = 0;
    m_position = 0;
    m_readError = false;
}

bool CqenReadFile::TakeCopy(const void* bytes, std::size_t size, std::size_t extra)
{
    // Subtracting from the limit avoids an overflow in the test: with extra 1, the largest size
    // accepted is 4294967294.
    if (size > UINT32_MAX - extra)
        return false;
    auto* block = static_cast<std::uint8_t*>(AlignedAlloc(size + extra, 16));
    if (block == nullptr)
        return false;
    if (size > 0)
        std::memcpy(block, bytes, size);
    // The old block is freed only here, after the copy, so a failure above leaves the current data
    // in place.
    Adopt(block, static_cast<std::uint32_t>(size + extra));
    return true;
}

void CqenReadFile::Adopt(std::uint8_t* block, std::uint32_t size)
{
    AlignedFree(m_data);
    m_data = block;
    m_size = size;
    m_readError = false;
}

std::uint8_t* CqenReadFile::ReadWholeFile(const char* path, std::size_t extra, std::size_t* size)
{
    if (path == nullptr)
        return nullptr;
    qplat::ReadOnlyFile f;
    if (!f.Open(path))
        return nullptr;
    const long long bytes = f.Size();
    // The size handed back leaves out the extra bytes, unlike the one TakeCopy passes to Adopt.
    if (bytes < 0 || static_cast<unsigned long long>(bytes) > UINT32_MAX - extra)
        return nullptr;
    *size = static_cast<std::size_t>(bytes);
    auto* block = static_cast<std::uint8_t*>(AlignedAlloc(*size + extra, 16));
    if (block != nullptr && !f.ReadAt(0, block, *size)) {
        AlignedFree(block);
        block = nullptr;
    }
    return block;
}

float* CqenReadFile::ReadVec2(float* out)
{
    if (out == nullptr)
        return nullptr;
    out[0] = ReadFloat();
    out[1] = ReadFloat();
    return out;
}

float* CqenReadFile::ReadVec4(float* out)
{
    if (out == nullptr)
        return nullptr;
    for (int i = 0; i < 4; ++i)
        out[i] = ReadFloat();
    return out;
}

void CqenReadFile::ReadVec3(Vec3* out)
{
    if (out == nullptr)
        return;
    out->x = ReadFloat();
    out->y = ReadFloat();
    out->z = ReadFloat();
}

Quaternion* CqenReadFile::ReadQuaternion(Quaternion* out)
{
    if (out == nullptr)
        return nullptr;
    // Each read advances the position, so the order of these statements is the file's layout,
    // whatever the order of the struct's fields. The same holds for ReadRect.
    out->w = ReadFloat();
    out->x = ReadFloat();
    out->y = ReadFloat();
    out->z = ReadFloat();
    return out;
}

FRect* CqenReadFile::ReadRect(FRect* out)
{
    if (out == nullptr)
        return nullptr;
    out->left = ReadFloat();
    out->right = ReadFloat();
    out->top = ReadFloat();
    out->bottom = ReadFloat();
    return out;
}

Matrix4* CqenReadFile::ReadMatrix(Matrix4* out)
{
    if (out == nullptr)
        return nullptr;
    // With the binary reader and only 40 bytes left, the first ten elements are read, the other
    // six become 0 and HasReadError turns true.
    for (float& e : out->m)
        e = ReadFloat();
    return out;
}
