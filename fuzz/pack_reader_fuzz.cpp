// The pack reader over arbitrary files, plain and keyed: a damaged pack must
// fail to open or fail its entries, never read or allocate past the file.
#include "engine/math/Crc32.h"
#include "engine/io/PackFile.h"

#include "FuzzFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Exercise(CqenPackFile& pack, std::size_t fileSize)
{
    for (std::uint32_t i = 0; i < pack.GetCount(); ++i) {
        const PackEntry* e = pack.GetEntry(i);
        if (e == nullptr || std::memchr(e->name, 0, sizeof e->name) == nullptr)
            std::abort();
        const PackEntry* found = pack.FindEntry(e->name);
        if (found == nullptr || std::strcmp(found->name, e->name) != 0 || found > e)
            std::abort();
        if (i < 64) {
            // An entry reaching past the end fails alone; one inside the file
            // reads. A block from outside the file would be a read past it.
            std::uint8_t* block = pack.ReadEntry(e->name);
            const bool inside = static_cast<std::uint64_t>(found->offset) + found->size <= fileSize;
            if ((block != nullptr) != inside && found->size != 0)
                std::abort();
            AlignedFree(block);
        }
    }
    if (pack.GetEntry(pack.GetCount()) != nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    static ScratchRemover remover{FuzzScratchPath(".gpk")};
    if (!WriteScratch(remover.path, data, size))
        return 0;
    const char* path = remover.path.c_str();

    CqenPackFile pack;
    if (pack.Open(path))
        Exercise(pack, size);
    else if (pack.GetCount() != 0)
        std::abort();

    // Keyed: take the tag that the bytes hold, so the directory behind it is
    // reached; then a wrong tag must fail.
    if (size >= 5) {
        std::uint8_t tag[4];
        std::memcpy(tag, data + 1, 4);
        const std::uint8_t key = static_cast<std::uint8_t>(data[0] ^ kGameKeyByte);
        ScramblePackBytes(key, tag, 4);
        const std::uint32_t t = LoadLe32(tag);
        if (pack.OpenKeyed(path, t, kGameKeyByte))
            Exercise(pack, size);
        else if (pack.GetCount() != 0)
            std::abort();
        if (pack.OpenKeyed(path, t ^ 1u, kGameKeyByte) || pack.GetCount() != 0)
            std::abort();
    }
    return 0;
}
