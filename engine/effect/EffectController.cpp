/*
 * Owns the effect and particle pools and the list of managed effects, which it updates, draws and
 * releases. Create sizes the pools and so has to come before any spawn. The trail counters only
 * balance if each strip is returned with the vertex count it was taken with.
 */
#include "engine/effect/EffectController.h"

CEffectController::CEffectController()
{
    m_effects.SetName(kEffectPoolName);
    m_particles.SetName(kParticlePoolName);
}

// The members go particle pool first, then effect pool, then the root.
CEffectController::~CEffectController() = default;

int CEffectController::Create(CGraphicsDevice* owner, std::uint32_t effectCapacity, std::uint32_t particleCapacity)
{
    // Resizing can move the pool's objects, which would break the pointers between live ones.
    if (m_effects.GetLiveCount() != 0 || m_particles.GetLiveCount() != 0)
        return 0;
    m_owner = owner;
    if (m_effects.Resize(effectCapacity) == 0 || m_particles.Resize(particleCapacity) == 0)
        return 0;
    // Each particle stands on a walk at most once, plus a release inside
    // an update; reserving that keeps the walks off the heap.
    m_walk.reserve(static_cast<std::size_t>(particleCapacity) * 2 + 16);
    SetTrailBudget(particleCapacity, static_cast<std::uint64_t>(particleCapacity) * 128);
    return 1;
}

int CEffectController::UpdateAll(std::int32_t step)
{
    // next is read before e can go back to the pool. A managed effect spawned during the walk
    // joins at the head, behind this point, and waits for the next call.
    for (CEffect* e = m_live; e != nullptr;) {
        CEffect* next = e->m_liveNext;
        e->Update(step);
        if (e->IsFinished() != 0)
            e->Release(0);
        e = next;
    }
    return 1;
}

int CEffectController::DrawAll(CRenderList* list)
{
    for (CEffect* e = m_live; e != nullptr;) {
        CEffect* next = e->m_liveNext;
        e->Draw(list);
        e = next;
    }
    return 1;
}

void CEffectController::ReleaseAll()
{
    for (CEffect* e = m_live; e != nullptr;) {
        CEffect* next = e->m_liveNext;
        e->Release(0);
        e = next;
    }
    m_live = nullptr;
}

int CEffectController::Release(int unused)
{
    // Live effects sit in the pools' memory, so they must go first.
    ReleaseAll();
    m_effects.Release(0);
    m_particles.Release(0);
    m_walk.clear();
    m_walk.shrink_to_fit();
    return CResourceBase::Release(unused);
}

void CEffectController::SetTrailBudget(std::uint32_t strips, std::uint64_t vertices)
{
    m_trailStripLimit = strips;
    m_trailVertexLimit = vertices;
}

bool CEffectController::TakeTrailStrip(std::uint32_t vertices)
{
    // The middle test keeps the subtraction from wrapping after the limit was lowered below what
    // is in use. With a limit of 1000 and 900 taken, 100 more fit and 101 are refused.
    if (m_trailStrips >= m_trailStripLimit || m_trailVertices > m_trailVertexLimit ||
        vertices > m_trailVertexLimit - m_trailVertices)
        return false;
    ++m_trailStrips;
    m_trailVertices += vertices;
    return true;
}

void CEffectController::ReturnTrailStrip(std::uint32_t vertices)
{
    if (m_trailStrips != 0)
        --m_trailStrips;
    m_trailVertices = vertices <= m_trailVertices ? m_trailVertices - vertices : 0;
}
