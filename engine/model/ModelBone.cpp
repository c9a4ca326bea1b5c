/*
 * Tears down bones and animations: a bone only empties its lists, since its children belong to the
 * mesh, while an animation deletes the tracks its entries own.
 */
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"

CModelBone::~CModelBone()
{
    CModelBone::Release();
}

int CModelBone::Release(int unused)
{
    m_children.Resize(0);
    m_weights.Resize(0);
    return CResourceBase::Release(unused);
}

void ReleaseAnimationEntry(AnimationEntry& entry)
{
    delete entry.position;
    delete entry.rotation;
    delete entry.scaling;
    // Nulled so that releasing the same entry again deletes null, which does nothing.
    entry.position = nullptr;
    entry.rotation = nullptr;
    entry.scaling = nullptr;
}

CModelAnimation::~CModelAnimation()
{
    CModelAnimation::Release();
}

int CModelAnimation::Release(int unused)
{
    for (std::uint32_t i = 0; i < m_entries.GetCount(); ++i)
        ReleaseAnimationEntry(*m_entries.GetPtr(i));
    m_entries.Resize(0);
    return CResourceBase::Release(unused);
}
