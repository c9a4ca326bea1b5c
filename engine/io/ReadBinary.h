// Little-endian reader for the engine's binary files.
#pragma once

#include "engine/io/ReadFile.h"

class CqenReadBinary : public CqenReadFile {
public:
    // A copy of the bytes, position 0; 0 for a null buffer or a size of 0.
    int LoadMemory(const void* buffer, std::uint32_t size) override;
    // The whole file (engine path), position 0.
    int LoadFile(const char* path) override;
    // The bytes up to the next NUL (consumed) or the end; null when there
    // were none. At most kMaxString bytes are kept; the rest is skipped.
    char* ReadString() override;
    // Reads past the end give 0, consume what was left and set HasReadError.
    std::uint8_t ReadU8() override;
    std::uint16_t ReadU16() override;
    std::int32_t ReadI32() override;
    float ReadFloat() override;
    const char* GetClassName() const override { return "CqenReadBinary"; }

    // Raw bytes: false (destination zeroed, error set) when fewer are left.
    bool ReadBytes(void* destination, std::size_t count);

    static constexpr std::size_t kMaxString = 512;
};
