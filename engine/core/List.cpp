#include "engine/core/List.h"

#include "engine/core/FileName.h"

#include <cstring>

namespace {
// Longest name part compared by FindByFileName, as the file layer allows.
constexpr std::size_t kMaxPart = 259;

bool FileNamePart(const char* path, char (&out)[kMaxPart + 1])
{
    if (path == nullptr || std::strlen(path) > kMaxPart)
        return false;
    return PathGetFileName(path, out) != 0;
}
} // namespace

int CResourceList::IndexOfName(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const CResourceBase* e = m_array[i];
        if (e == nullptr)
            continue;
        const char* n = e->GetName();
        if (n != nullptr && std::strcmp(n, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

CResourceBase* CResourceList::FindByName(const char* name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? nullptr : m_array[i];
}

CResourceBase* CResourceList::FindByFileName(const char* name) const
{
    char wanted[kMaxPart + 1];
    if (!FileNamePart(name, wanted))
        return nullptr;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        CResourceBase* e = m_array[i];
        if (e == nullptr)
            continue;
        char part[kMaxPart + 1];
        if (FileNamePart(e->GetName(), part) && std::strcmp(part, wanted) == 0)
            return e;
    }
    return nullptr;
}
