// A whole file or buffer held in memory and read like a stdio stream; the
// Ogg decoder reads sounds through it. Stand-in for the engine's MemoryFile
// with the same operations, kept apart so that the two never collide.
#pragma once

#include <cstddef>
#include <cstdint>

struct SoundMemoryFile {
    std::uint8_t* data;
    std::uint32_t size;
    std::uint32_t position;

    // Null when the file cannot be opened or read, is larger than 4 GiB, or
    // memory runs out.
    static SoundMemoryFile* Open(const char* path, const char* mode);
    static SoundMemoryFile* FromBuffer(const void* buffer, std::uint32_t size);
    // Whole elements read; -1 for a null destination or file.
    static int Read(void* destination, std::size_t elementSize, std::size_t count, SoundMemoryFile* file);
    // The position is clamped to [0, size]; -1 for a null file.
    static int Seek(SoundMemoryFile* file, long offset, int whence);
    static long Tell(SoundMemoryFile* file);
    // Frees the data and the record.
    static int Close(SoundMemoryFile* file);
};
