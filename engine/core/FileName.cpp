/*
 * Finds what follows the last backslash of a path, reading double-byte characters by the system's
 * ANSI code page.
 */
#include "engine/core/FileName.h"

#include "platform/win32/CodePage.h"

#include <cstring>

const char* PathFindFileNamePart(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const std::size_t len = std::strlen(path);
    // Step over double-byte characters whole: a trail byte may be 0x5C.
    std::size_t start = 0;
    for (std::size_t i = 0; i < len;) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < len) {
            i += 2;
            continue;
        }
        // A backslash at index 0 does not count: "\a" stays whole, "a\b" gives "b".
        if (path[i] == '\\' && i >= 1)
            start = i + 1;
        ++i;
    }
    return path + start;
}

int PathGetFileName(const char* path, char* out)
{
    if (path == nullptr || out == nullptr)
        return 0;
    const char* part = PathFindFileNamePart(path);
    // memmove lets out be the path's own buffer.
    std::memmove(out, part, std::strlen(part) + 1);
    return 1;
}
