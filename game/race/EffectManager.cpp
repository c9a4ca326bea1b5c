/*
 * Turns an effect name into a running instance: the name is looked up among the loaded containers,
 * the free room in the effect pool is checked, and the container spawns the instance into the
 * effect controller. A load must succeed before anything plays; m_ready records that and is
 * cleared by the next load or by Release. Both load routes share the same first step, which
 * empties the old containers, and the same last step, which makes the pools.
 */
#include "game/race/EffectManager.h"

#include "engine/app/ResourceController.h"
#include "engine/effect/Effect.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/Particle.h"
#include "platform/win32/File.h"

CEffectManager* g_EffectManager = nullptr;

CEffectManager::CEffectManager() : m_resources(new CResourceController()), m_effects(new CEffectController()) {}

CEffectManager::~CEffectManager()
{
    Release();
}

bool CEffectManager::BeginLoad()
{
    if (m_resources == nullptr || m_effects == nullptr)
        return false;
    // Instances in effect lists point into the containers: a reload under
    // them would leave them on freed definitions.
    StopAll();
    // StopAll has freed the managed instances, so whatever is still live is held by a caller.
    // Refusing here leaves the containers and m_ready untouched, though the managed effects have
    // already been stopped.
    if (m_effects->GetEffectPool().GetLiveCount() != 0 || m_effects->GetParticlePool().GetLiveCount() != 0)
        return false;
    m_resources->Release(0);
    // Plays return null from here until CreatePools succeeds, so a load that fails halfway leaves
    // nothing playable.
    m_ready = false;
    return true;
}

bool CEffectManager::CreatePools(CGraphicsDevice* owner, std::uint32_t effectPool, std::uint32_t particlePool)
{
    // Pools that cannot be made fail the load: every play would find none.
    m_ready = m_effects->Create(owner, effectPool, particlePool) != 0;
    return m_ready;
}

bool CEffectManager::Load(const char* listName, CGraphicsDevice* owner)
{
    if (listName == nullptr || !BeginLoad())
        return false;
    // On failure the current folder has not changed, so this exit needs no step back up; the exits
    // below do.
    if (SetCurrentDirectoryA("Effect") == 0)
        return false;
    if (m_resources->Load(listName, 1) == 0) {
        SetCurrentDirectoryA("../");
        return false;
    }
    const bool ok = CreatePools(owner, kEffectPool, kParticlePool);
    SetCurrentDirectoryA("../");
    return ok;
}

bool CEffectManager::LoadContainers(CResourceList* containers, CGraphicsDevice* owner, std::uint32_t effectPool,
                                    std::uint32_t particlePool)
{
    if (containers == nullptr || !BeginLoad())
        return false;
    CResourceList* held = m_resources->GetEffectContainerList();
    // All or nothing: if the third container is refused, the two already added are taken off the
    // end again and the caller's list still holds all of its entries.
    for (std::uint32_t i = 0; i < containers->GetCount(); ++i)
        if (!held->Add(containers->GetAt(i))) {
            for (std::uint32_t k = 0; k < i; ++k) // give back what was taken
                held->RemoveAt(held->GetCount() - 1);
            return false;
        }
    // Ownership passes here, before the pools are made: if CreatePools then fails, the containers
    // still belong to the manager and not to the caller.
    containers->Resize(0);
    return CreatePools(owner, effectPool, particlePool);
}

// The pointers are nulled, so the destructor may run this again after an explicit call. The
// manager cannot be loaded again afterwards, because BeginLoad refuses null controllers.
void CEffectManager::Release()
{
    // Managed instances read their definitions: they go before the containers.
    StopAll();
    if (m_resources != nullptr) {
        m_resources->Release(0);
        delete m_resources;
        m_resources = nullptr;
    }
    if (m_effects != nullptr) {
        m_effects->Release(0);
        delete m_effects;
        m_effects = nullptr;
    }
    m_ready = false;
}

void CEffectManager::StopAll()
{
    if (m_effects != nullptr)
        m_effects->ReleaseAll();
}

void CEffectManager::Update()
{
    if (m_effects != nullptr)
        m_effects->UpdateAll(0);
}

void CEffectManager::Draw(CRenderList* list)
{
    if (m_effects != nullptr)
        m_effects->DrawAll(list);
}

void CEffectManager::WarmTextures(CGraphicsDevice* device) const
{
    if (m_resources != nullptr)
        WarmParticleTextures(device, m_resources->GetEffectContainerList());
}

CEffectContainer* CEffectManager::FindContainer(const char* name) const
{
    if (m_resources == nullptr)
        return nullptr;
    CResourceList* list = m_resources->GetEffectContainerList();
    const int i = list->IndexOfName(name);
    return i >= 0 ? static_cast<CEffectContainer*>(list->GetAt(static_cast<std::uint32_t>(i))) : nullptr;
}

CEffectContainer* CEffectManager::Prepare(const char* name) const
{
    if (!m_ready)
        return nullptr;
    CEffectContainer* c = FindContainer(name);
    if (c == nullptr)
        return nullptr;
    std::uint32_t objects = 0;
    // Only filled object slots count, as empty ones need no instance.
    for (std::uint32_t i = 0; i < c->GetObjectCount(); ++i)
        objects += c->GetObject(i) != nullptr ? 1 : 0;
    const CMemoryList<CEffect>& pool = m_effects->GetEffectPool();
    // With a capacity of 2000 and 1998 live, 2 are free: an effect of 3 objects is refused, one of
    // 2 is played. Only the effect pool is measured here, not the particle pool.
    const auto free = pool.GetCapacity() - static_cast<std::uint32_t>(pool.GetLiveCount());
    return objects <= free ? c : nullptr;
}

CEffect* CEffectManager::Finish(CEffect* instance, const char* name, int managed) const
{
    // Unmanaged instances need the name because CEffectList finds and removes them by it; managed
    // ones stay unnamed.
    if (instance != nullptr && managed == 0)
        instance->SetName(name);
    return instance;
}

// The four play methods differ only in the spawn call they make. Each returns null when no load
// has succeeded, the name is unknown, the pool is too full or the spawn fails.
CEffect* CEffectManager::PlayWithColour(const char* name, const Vec3* position, const Vec3* rotation,
                                        const Vec3* scale, const Vec4* colour, float duration, int managed,
                                        int follow, CEffect* parent)
{
    CEffectContainer* c = Prepare(name);
    if (c == nullptr)
        return nullptr;
    return Finish(c->SpawnFollowEx(m_effects, position, rotation, scale, colour, duration, managed, follow, parent),
                  name, managed);
}

CEffect* CEffectManager::Play(const char* name, const Vec3* position, const Vec3* rotation, const Vec3* scale,
                              float duration, int managed, int follow, CEffect* parent)
{
    CEffectContainer* c = Prepare(name);
    if (c == nullptr)
        return nullptr;
    return Finish(c->SpawnFollow(m_effects, position, rotation, scale, duration, managed, follow, parent), name,
                  managed);
}

CEffect* CEffectManager::PlayTransformed(const char* name, const Vec3* position, const Vec3* rotation,
                                         const Vec3* scale, int managed, CEffect* parent)
{
    CEffectContainer* c = Prepare(name);
    if (c == nullptr)
        return nullptr;
    return Finish(c->SpawnStatic(m_effects, position, rotation, scale, managed, parent), name, managed);
}

CEffect* CEffectManager::PlayAt(const char* name, const Vec3* position, int managed, CEffect* parent)
{
    CEffectContainer* c = Prepare(name);
    if (c == nullptr)
        return nullptr;
    return Finish(c->SpawnAt(m_effects, position, managed, parent), name, managed);
}
