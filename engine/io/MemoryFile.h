// A whole file or buffer held in memory and read with stdio-like calls; the
// Ogg Vorbis decoder reads through it.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryFile {
    std::uint8_t* data = nullptr; // AlignedAlloc
    std::uint32_t size = 0;
    std::uint32_t position = 0;

    // Reads the whole file (engine path, C library mode); null when it cannot
    // be opened or read, is 4 GiB or more, or memory runs out.
    static MemoryFile* Open(const char* path, const char* mode);
    // A copy of the buffer, position 0; null when memory runs out.
    static MemoryFile* FromBuffer(const void* buffer, std::uint32_t size);

    // fread's contract: the number of whole elements copied; 0 at the end;
    // -1 for a null destination or file.
    static std::int64_t Read(void* destination, std::size_t elementSize, std::size_t elementCount, MemoryFile* file);
    // whence 0, 1, 2 as SEEK_SET, SEEK_CUR, SEEK_END; the position is clamped
    // to [0, size]. 0, or -1 for a null file or another whence.
    static int Seek(MemoryFile* file, std::int64_t offset, int whence);
    static std::int64_t Tell(const MemoryFile* file);
    // Frees the data and the record; -1 for null.
    static int Close(MemoryFile* file);
};
