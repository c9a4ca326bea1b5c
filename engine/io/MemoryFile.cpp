/*
 * Loads a file or a caller's buffer into one heap block and serves it through static calls shaped
 * like fopen, fread, fseek, ftell and fclose. Open and FromBuffer both take their record from
 * NewRecord and then fill its block; Read and Seek move its position, and Close ends its life.
 * Both movers keep the position within [0, size], so the bytes left can be had by plain
 * subtraction.
 */
#include "engine/io/MemoryFile.h"

#include "engine/core/ResourceBase.h"
#include "platform/win32/File.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The block still has to be filled by the caller. If either allocation fails, nothing stays
// allocated.
MemoryFile* NewRecord(std::uint32_t size)
{
    auto* f = new (std::nothrow) MemoryFile;
    if (f == nullptr)
        return nullptr;
    f->data = static_cast<std::uint8_t*>(AlignedAlloc(size, 16));
    if (f->data == nullptr) {
        delete f;
        return nullptr;
    }
    f->size = size;
    return f;
}

} // namespace

MemoryFile* MemoryFile::Open(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
        return nullptr;
    // A memory file is a copy of what is on disk: it is only ever read.
    if (mode[0] != 'r' || std::strchr(mode, '+') != nullptr)
        return nullptr;
    qplat::ReadOnlyFile in;
    if (!in.Open(path))
        return nullptr;
    const long long bytes = in.Size();
    // Size and position are 32 bits wide, so a larger file would be cut short by the cast below.
    if (bytes < 0 || static_cast<unsigned long long>(bytes) > UINT32_MAX)
        return nullptr;
    const auto size = static_cast<std::uint32_t>(bytes);
    MemoryFile* f = NewRecord(size);
    // Close frees block and record together, so a caller never receives a partly filled file.
    if (f != nullptr && !in.ReadAt(0, f->data, size)) {
        Close(f);
        f = nullptr;
    }
    return f;
}

MemoryFile* MemoryFile::FromBuffer(const void* buffer, std::uint32_t size)
{
    if (buffer == nullptr && size > 0)
        return nullptr;
    MemoryFile* f = NewRecord(size);
    if (f != nullptr && size > 0)
        std::memcpy(f->data, buffer, size);
    return f;
}

std::int64_t MemoryFile::Read(void* destination, std::size_t elementSize, std::size_t elementCount, MemoryFile* file)
{
    if (destination == nullptr || file == nullptr)
        return -1;
    if (file->position >= file->size)
        return 0;
    const std::size_t remaining = file->size - file->position;
    // A wrapped product would copy little and report every element.
    std::size_t request = 0;
    const bool overflow = __builtin_mul_overflow(elementSize, elementCount, &request);
    // A request for all that is left, or more, takes the path below. With 10 bytes left, 3
    // elements of 4 bytes copy all 10, move to the end and return 2, the whole elements.
    if (!overflow && request < remaining) {
        std::memcpy(destination, file->data + file->position, request);
        file->position += static_cast<std::uint32_t>(request);
        return static_cast<std::int64_t>(elementCount);
    }
    std::memcpy(destination, file->data + file->position, remaining);
    file->position = file->size;
    return elementSize == 0 ? 0 : static_cast<std::int64_t>(remaining / elementSize);
}

int MemoryFile::Seek(MemoryFile* file, std::int64_t offset, int whence)
{
    if (file == nullptr)
        return -1;
    std::int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = file->position; break;
    case SEEK_END: base = file->size; break;
    default: return -1;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target))
        target = offset < 0 ? 0 : static_cast<std::int64_t>(file->size);
    if (target < 0)
        target = 0;
    // Clamping still counts as success: at position 90 of 100, SEEK_CUR with 20 lands on 100 and
    // returns 0.
    if (target > static_cast<std::int64_t>(file->size))
        target = file->size;
    file->position = static_cast<std::uint32_t>(target);
    return 0;
}

std::int64_t MemoryFile::Tell(const MemoryFile* file)
{
    return file == nullptr ? std::int64_t(-1) : std::int64_t(file->position);
}

int MemoryFile::Close(MemoryFile* file)
{
    if (file == nullptr)
        return -1;
    AlignedFree(file->data);
    file->data = nullptr;
    file->size = 0;
    file->position = 0;
    delete file;
    return 0;
}
