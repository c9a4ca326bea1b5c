// The text tokeniser over arbitrary bytes: every scan must stay inside the
// data and end.
#include "engine/io/ReadText.h"

#include "FuzzFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    CqenReadText r;
    // The first byte picks the operations; the whole input is the text.
    const std::uint8_t plan = data[0];
    if (r.LoadMemory(data, static_cast<std::uint32_t>(size)) != 1)
        std::abort();
    r.SetDelimiters((plan & 1) ? " \r\n\t,;" : " \r\n\t,;{}\"/\\");

    char token[64];
    std::size_t guard = 0;
    while (r.ReadToken(token) == 0) {
        if (++guard > size + 2)
            std::abort(); // a token that consumes nothing would never end
    }

    // Mixed operations, chosen by the bytes themselves.
    r.SetPosition(0);
    for (guard = 0; r.GetPosition() < r.GetSize() && guard < 4 * size + 16; ++guard) {
        const std::uint32_t before = r.GetPosition();
        switch (r.GetData()[before] % 9) {
        case 0: r.ReadToken(token); break;
        case 1: r.PeekToken(token, 5); break;
        case 2: r.SkipBlock(); break;
        case 3: r.SkipComment(); break;
        case 4: r.FindAny("{};\""); break;
        case 5: r.Expect("}"); break;
        case 6: AlignedFree(r.ReadString()); break;
        case 7: (void)r.ReadFloat(); break;
        default: {
            Quaternion q;
            FRect rect;
            (void)r.ReadU8();
            (void)r.ReadI32();
            r.ReadQuaternion(&q);
            r.ReadRect(&rect);
        }
        }
        if (r.GetPosition() == before)
            r.SetPosition(before + 1);
    }

    // The same bytes as a file: line ends are folded and a NUL appended.
    static ScratchRemover remover{FuzzScratchPath(".x")};
    if (WriteScratch(remover.path, data, size)) {
        CqenReadText f;
        if (f.LoadFile(remover.path.c_str()) != 1 || f.GetSize() == 0 || f.GetSize() > size + 1 ||
            f.GetData()[f.GetSize() - 1] != 0)
            std::abort();
        f.SetDelimiters(" \r\n\t,;");
        while (f.ReadToken(token) == 0) {
        }
    }
    return 0;
}
