/*
 * Moves a scene text between a .sce file and the name buffer of the base class. Read checks the
 * whole file before it touches the object, and Write builds the full image in memory first.
 */
#include "engine/app/SceneData.h"

#include "common/ByteOrder.h"
#include "platform/win32/File.h"

#include <cstring>
#include <string>

int CSceneData::Read(const char* path)
{
    if (path == nullptr)
        return 0;
    std::string bytes;
    if (!qplat::ReadWholeFile(path, bytes, std::size_t{4} + kMaxTextBytes))
        return 0;
    if (bytes.size() < 4)
        return 0;
    const std::uint32_t n = LoadLe32(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    // The length comes from the file: it must fit what the file holds, and
    // the text must end with its NUL.
    if (n > bytes.size() - 4)
        return 0;
    if (n == 0) {
        CResourceBase::Release(0);
        return 1;
    }
    // The text starts at byte 4, so its last byte is 3 + n: "ab" has n = 3 and its NUL at byte 6.
    if (bytes[3 + n] != '\0')
        return 0;
    auto* text = static_cast<char*>(AlignedAlloc(n, 16));
    if (text == nullptr)
        return 0;
    std::memcpy(text, bytes.data() + 4, n);
    // The old text goes only now, so a failed allocation keeps it.
    CResourceBase::Release(0);
    m_buffer = text;
    m_bufferSize = static_cast<std::int32_t>(n);
    return 1;
}

int CSceneData::Write(const char* path)
{
    if (path == nullptr)
        return 0;
    const char* text = GetName();
    // An empty text gives 1, no text gives 0.
    const std::uint32_t n = text != nullptr ? static_cast<std::uint32_t>(std::strlen(text) + 1) : 0;
    std::string bytes;
    AppendLe32(bytes, n);
    if (n > 0)
        bytes.append(text, n);
    return qplat::WriteFileAtomically(path, bytes.data(), bytes.size()) ? 1 : 0;
}
