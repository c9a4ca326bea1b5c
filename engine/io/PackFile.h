// Packs (.gpk): a directory of fixed-size entries followed by the packed
// files' bytes. A pack object reads the directory once and hands out single
// entries by name.
#pragma once

#include "engine/io/PackFormat.h"
#include "engine/core/ResourceBase.h"
#include "platform/win32/File.h"

#include <cstdint>
#include <memory>
#include <string>

// An entry's bytes and size, freed with the holder (empty when the entry
// could not be read).
struct PackEntryData {
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;

    PackEntryData() = default;
    PackEntryData(const PackEntryData&) = delete;
    PackEntryData& operator=(const PackEntryData&) = delete;
    PackEntryData(PackEntryData&& other) noexcept : bytes(other.bytes), size(other.size) { other.bytes = nullptr; }
    PackEntryData& operator=(PackEntryData&&) = delete;
    ~PackEntryData() { AlignedFree(bytes); }
    explicit operator bool() const { return bytes != nullptr; }
};

class CqenPackFile : public CResourceBase {
public:
    CqenPackFile() = default;
    ~CqenPackFile() override;
    CqenPackFile(const CqenPackFile&) = delete;
    CqenPackFile& operator=(const CqenPackFile&) = delete;

    // Frees the directory (count 0), then the name.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CqenPackFile"; }

    // A plain pack. False when the file cannot be opened, is not a whole pack
    // (header, directory or an entry past its end, a name without its NUL)
    // or memory runs out; the object then holds no entries.
    bool Open(const char* path);
    // A keyed pack: false as for Open, and when the stored tag, unscrambled
    // with the key recovered through `callerKey`, is not `tag`.
    bool OpenKeyed(const char* path, std::uint32_t tag, std::uint8_t callerKey);

    std::uint32_t GetCount() const { return m_count; }
    // Null when `index` is not below the count.
    const PackEntry* GetEntry(std::uint32_t index) const;
    // The first entry in directory order whose name is `name` byte for byte.
    const PackEntry* FindEntry(const char* name) const;
    // A new block (AlignedAlloc, no terminator; the caller frees it with
    // AlignedFree) with the entry's bytes. Null when no entry has the name,
    // the pack's data is no longer all there, or memory runs out. An entry of
    // size 0 gives a non-null empty block.
    std::uint8_t* ReadEntry(const char* name);
    // The same with the entry's size, owned by the result.
    PackEntryData ReadEntryData(const char* name);
    // Where the entry's bytes lie, to read them again after this object has
    // gone: the range keeps the pack's file open. Empty when no entry has the
    // name or its data is not all in the file.
    qplat::FileRange EntryRange(const char* name);

    // Why the last Open, OpenKeyed or ReadEntry failed, for tools and logs;
    // empty after a success.
    const char* GetErrorText() const { return m_error; }

private:
    struct IndexSlot {
        std::uint32_t crc;
        std::uint32_t index;
    };

    bool Load(const char* path, bool keyed, std::uint32_t tag, std::uint8_t callerKey);
    bool Fail(const char* why);
    void FreeDirectory();

    std::uint32_t m_count = 0;
    PackEntry* m_directory = nullptr;
    // Entries sorted by the CRC of their names, then by index, so that a
    // lookup is a binary search and still finds the first of equal names.
    IndexSlot* m_index = nullptr;
    // The file whose directory was read, kept open: entries come from that
    // file even if the process changes its current folder or the pack is
    // replaced on disk in between, and no read pays for a fresh open. Shared
    // with the entry ranges handed out, which outlive the pack object.
    std::shared_ptr<qplat::ReadOnlyFile> m_file;
    unsigned long long m_openedSize = 0; // the file's size when it was opened
    const char* m_error = "";
};

// The writers: name each entry with the path given for its file. False when
// the output or an input cannot be opened or read, a path does not fit an
// entry name (259 bytes), or the pack would pass 4 GiB. A failed write leaves
// no output behind, and an existing pack of that name as it was.
bool WritePlainPack(const char* const* paths, std::uint32_t count, const char* outputPath);
bool WriteKeyedPack(const char* const* paths, std::uint32_t count, std::uint32_t tag, std::uint8_t callerKey,
                    const char* outputPath);

namespace qen {

// An entry to pack: the name it gets and the file its bytes come from.
struct PackSource {
    const char* name;
    const char* path;
};

struct PackWriteOptions {
    bool keyed = false;
    std::uint32_t tag = 0;
    std::uint8_t callerKey = kGameKeyByte;
    // 0 to 254: this pack key instead of a fresh one, for reproducible output
    // (generated data sets); anything else: ChoosePackKey.
    std::int32_t fixedKey = -1;
};

// The writer under both entry points; `error`, when given, receives one line
// saying what failed.
bool WritePack(const PackSource* sources, std::uint32_t count, const PackWriteOptions& options,
               const char* outputPath, std::string* error = nullptr);

// A fresh pack key, 0 to 254, from the system's entropy source: drawing it
// from the game's generator would shift the sequence that peers share.
std::uint8_t ChoosePackKey();

} // namespace qen
