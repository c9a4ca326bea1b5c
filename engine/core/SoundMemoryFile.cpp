/*
 * Loads a sound from a file or copies it from a buffer, then serves it through read, seek and tell
 * calls shaped like stdio's. Open and FromBuffer each allocate a record and a separate data block,
 * which Close frees together. Position never passes size, and Read relies on that.
 */
#include "engine/core/SoundMemoryFile.h"

#include "engine/core/ResourceBase.h"
#include "platform/win32/File.h"

#include <cstdio>
#include <cstring>

SoundMemoryFile* SoundMemoryFile::Open(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    std::FILE* f = qplat::OpenFile(path, mode);
    if (!f)
        return nullptr;
    SoundMemoryFile* m = nullptr;
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        end = std::ftell(f);
    if (end >= 0 && static_cast<unsigned long>(end) <= 0xFFFFFFFFul && std::fseek(f, 0, SEEK_SET) == 0) {
        m = static_cast<SoundMemoryFile*>(AlignedAlloc(sizeof(SoundMemoryFile), 16));
        if (m) {
            // Position needs no assignment here, as AlignedAlloc returns zeroed memory.
            m->size = static_cast<std::uint32_t>(end);
            m->data = static_cast<std::uint8_t*>(AlignedAlloc(m->size ? m->size : 1, 16));
            if (!m->data || std::fread(m->data, 1, m->size, f) != m->size) {
                AlignedFree(m->data);
                AlignedFree(m);
                m = nullptr;
            }
        }
    }
    std::fclose(f);
    return m;
}

SoundMemoryFile* SoundMemoryFile::FromBuffer(const void* buffer, std::uint32_t size)
{
    if (!buffer && size > 0)
        return nullptr;
    auto* m = static_cast<SoundMemoryFile*>(AlignedAlloc(sizeof(SoundMemoryFile), 16));
    if (!m)
        return nullptr;
    m->data = static_cast<std::uint8_t*>(AlignedAlloc(size ? size : 1, 16));
    if (!m->data) {
        AlignedFree(m);
        return nullptr;
    }
    // The bytes are copied, so the caller may free its buffer straight away.
    if (size)
        std::memcpy(m->data, buffer, size);
    m->size = size;
    m->position = 0;
    return m;
}

int SoundMemoryFile::Read(void* destination, std::size_t elementSize, std::size_t count, SoundMemoryFile* file)
{
    if (!destination || !file)
        return -1;
    if (file->position >= file->size || elementSize == 0 || count == 0)
        return 0;
    const std::size_t left = file->size - file->position;
    // Dividing first keeps the product from overflowing.
    if (count <= left / elementSize && elementSize * count < left) {
        std::memcpy(destination, file->data + file->position, elementSize * count);
        file->position += static_cast<std::uint32_t>(elementSize * count);
        return static_cast<int>(count);
    }
    // The request reaches or passes the end, so all remaining bytes are copied, a partial last
    // element included, but only whole ones are counted. With 10 bytes left and three elements of
    // 4 wanted, 10 bytes are copied and 2 is returned.
    std::memcpy(destination, file->data + file->position, left);
    file->position = file->size;
    return static_cast<int>(left / elementSize);
}

int SoundMemoryFile::Seek(SoundMemoryFile* file, long offset, int whence)
{
    if (!file)
        return -1;
    // Any whence other than SEEK_CUR and SEEK_END counts from the start.
    long long base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->size;
    long long pos = base + offset;
    if (pos < 0)
        pos = 0;
    // A clamped seek still returns 0: 5 past the end of 100 bytes lands on 100.
    if (pos > file->size)
        pos = file->size;
    file->position = static_cast<std::uint32_t>(pos);
    return 0;
}

long SoundMemoryFile::Tell(SoundMemoryFile* file)
{
    return file ? static_cast<long>(file->position) : -1;
}

int SoundMemoryFile::Close(SoundMemoryFile* file)
{
    if (!file)
        return -1;
    AlignedFree(file->data);
    AlignedFree(file);
    return 0;
}
