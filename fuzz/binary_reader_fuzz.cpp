// The binary reader and the memory file over arbitrary bytes: reads past the
// end must fail cleanly.
#include "engine/io/MemoryFile.h"
#include "engine/io/ReadBinary.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Drives the binary reader and then the memory file with the same input, and aborts when a
// position or an item count leaves its bounds. The input serves as both file content and script:
// its bytes choose the reads, sizes and seeks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    CqenReadBinary r;
    if (r.LoadMemory(data, static_cast<std::uint32_t>(size)) != 1)
        std::abort();
    // Each read's kind is taken from the byte at the position, so the input
    // steers the walk through the file.
    for (std::size_t guard = 0; !r.HasReadError() && r.GetPosition() < r.GetSize() && guard < size + 1; ++guard) {
        // A byte of 23 gives 3 and reads a string; 9 consumes only the selector byte. The guard
        // ends the walk after size + 1 steps even if the position stops advancing.
        switch (r.ReadU8() % 10) {
        case 0: (void)r.ReadU16(); break;
        case 1: (void)r.ReadI32(); break;
        case 2: (void)r.ReadFloat(); break;
        // The caller owns the returned string and frees it with AlignedFree.
        case 3: AlignedFree(r.ReadString()); break;
        case 4: {
            Vec3 v;
            r.ReadVec3(&v);
            break;
        }
        case 5: {
            Matrix4 m;
            r.ReadMatrix(&m);
            break;
        }
        case 6: {
            Quaternion q;
            r.ReadQuaternion(&q);
            break;
        }
        case 7: {
            FRect rect;
            r.ReadRect(&rect);
            break;
        }
        case 8: {
            // The length is one byte, at most 255, so it fits.
            std::uint8_t buf[300];
            r.ReadBytes(buf, r.ReadU8());
            break;
        }
        default: break;
        }
    }
    if (r.GetPosition() > r.GetSize())
        std::abort();

    MemoryFile* f = MemoryFile::FromBuffer(data, static_cast<std::uint32_t>(size));
    if (f == nullptr)
        std::abort();
    std::uint8_t out[256];
    for (std::size_t i = 0; i + 2 < size && i < 64; i += 3) {
        // At most 16 * 15 = 240 bytes, within out; zero sizes and counts are tried too.
        const std::size_t elem = data[i] % 17;
        const std::size_t count = data[i + 1] % 16;
        if (elem * count <= sizeof out) {
            const std::int64_t got = MemoryFile::Read(out, elem, count, f);
            // Read returns whole items, not bytes, hence the comparison with count.
            if (got < 0 || static_cast<std::size_t>(got) > count)
                std::abort();
        }
        // The offset is signed, so 0xFF seeks by -1 with origin 0; wherever the seek aims, Tell
        // must stay within 0 to size.
        MemoryFile::Seek(f, static_cast<std::int8_t>(data[i + 2]), data[i + 2] % 3);
        const std::int64_t at = MemoryFile::Tell(f);
        if (at < 0 || at > static_cast<std::int64_t>(size))
            std::abort();
    }
    MemoryFile::Close(f);
    return 0;
}
