/*
 * Linear, case-sensitive searches of a resource list by full name or by file name, run from index
 * 0 so that the lowest index wins among duplicates, with null slots and unnamed elements passed
 * over.
 */
#include "engine/core/List.h"

#include "engine/core/FileName.h"

#include <cstring>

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
    // Both sides are cut to their file name, so searching for "x\car.dat" also finds an element
    // named "y\car.dat".
    const char* wanted = PathFindFileNamePart(name);
    if (wanted == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        CResourceBase* e = m_array[i];
        if (e == nullptr)
            continue;
        const char* part = PathFindFileNamePart(e->GetName());
        if (part != nullptr && std::strcmp(part, wanted) == 0)
            return e;
    }
    return nullptr;
}
