/*
 * Holds effect instances in a list and finds them by a linear scan over their names. An instance
 * enters through Add and leaves by name, when Update sees it finished, or when the whole list is
 * released. Each of these exits calls the instance's Release before its entry goes, so a pointer
 * got from Find or GetAt must not be kept across them.
 */
#include "game/race/EffectList.h"

#include "engine/effect/Effect.h"

#include <cstring>

CEffectList::~CEffectList()
{
    ReleaseAll();
}

void CEffectList::Clear()
{
    ReleaseAll();
}

void CEffectList::Add(CEffect* instance)
{
    if (instance != nullptr)
        m_instances.Add(instance);
}

std::int32_t CEffectList::FindIndex(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (std::uint32_t i = 0; i < m_instances.GetCount(); ++i) {
        const char* n = m_instances.GetAt(i)->GetName();
        if (n != nullptr && std::strcmp(n, name) == 0)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

CEffect* CEffectList::Find(const char* name) const
{
    const std::int32_t i = FindIndex(name);
    return i >= 0 ? m_instances.GetAt(static_cast<std::uint32_t>(i)) : nullptr;
}

CEffect* CEffectList::GetAt(std::uint32_t index) const
{
    return index < m_instances.GetCount() ? m_instances.GetAt(index) : nullptr;
}

bool CEffectList::RemoveByName(const char* name)
{
    const std::int32_t i = FindIndex(name);
    if (i < 0)
        return false;
    if (m_instances.GetAt(static_cast<std::uint32_t>(i))->Release(0) == 0)
        return false;
    m_instances.RemoveAt(static_cast<std::uint32_t>(i));
    return true;
}

void CEffectList::ReleaseAll()
{
    // The index is tested, then lowered: three entries are visited as 2, 1, 0, and an empty list
    // never enters the loop.
    for (std::uint32_t i = m_instances.GetCount(); i-- > 0;)
        m_instances.GetAt(i)->Release(0);
    m_instances.Resize(0);
}

void CEffectList::Update()
{
    for (std::uint32_t i = 0; i < m_instances.GetCount();) {
        CEffect* e = m_instances.GetAt(i);
        e->Update(0);
        if (e->IsFinished() != 0) {
            e->Release(0);
            // The next instance slides into slot i, so i advances only when nothing was removed.
            m_instances.RemoveAt(i);
        } else {
            ++i;
        }
    }
}

void CEffectList::Draw(CRenderList* list)
{
    for (std::uint32_t i = 0; i < m_instances.GetCount(); ++i)
        m_instances.GetAt(i)->Draw(list);
}
