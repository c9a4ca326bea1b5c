// The game's one way to play effects by name: the effect definitions
// (containers) held by a resource controller, and the engine's effect
// controller with its pools. Managed
// instances are updated, drawn and freed here; unmanaged ones are named
// after their effect and handed to the caller's effect list.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Math.h"

#include <cstdint>

class CEffect;
class CEffectContainer;
class CEffectController;
class CGraphicsDevice;
class CRenderList;
class CResourceController;

class CEffectManager {
public:
    static constexpr std::uint32_t kEffectPool = 2000;
    static constexpr std::uint32_t kParticlePool = 4000;

    CEffectManager();
    ~CEffectManager();
    CEffectManager(const CEffectManager&) = delete;
    CEffectManager& operator=(const CEffectManager&) = delete;

    // The resource list (the boot passes "zrk.grc") and what it names, read
    // in the folder "Effect" below the current one, and the pools. The
    // current folder is back where it was on every way out. False for a list
    // that does not load, pools that cannot be made, or (keeping what it
    // had) while unmanaged instances of an earlier load are still live.
    bool Load(const char* listName, CGraphicsDevice* owner);
    // The same with containers already loaded: the manager owns them from
    // here (the list is left empty).
    bool LoadContainers(CResourceList* containers, CGraphicsDevice* owner, std::uint32_t effectPool = kEffectPool,
                        std::uint32_t particlePool = kParticlePool);
    void Release();

    void StopAll();
    void Update();
    void Draw(CRenderList* list);

    CEffect* PlayWithColour(const char* name, const Vec3* position, const Vec3* rotation, const Vec3* scale,
                            const Vec4* colour, float duration, int managed, int follow, CEffect* parent);
    CEffect* Play(const char* name, const Vec3* position, const Vec3* rotation, const Vec3* scale, float duration,
                  int managed, int follow, CEffect* parent);
    CEffect* PlayTransformed(const char* name, const Vec3* position, const Vec3* rotation, const Vec3* scale,
                             int managed, CEffect* parent);
    CEffect* PlayAt(const char* name, const Vec3* position, int managed, CEffect* parent);

    // Every texture the effects' particles show drawn once off screen with
    // their states (WarmParticleTextures), on the drawing thread.
    void WarmTextures(CGraphicsDevice* device) const;

    // Null for a name no loaded effect has.
    CEffectContainer* FindContainer(const char* name) const;
    CResourceController* GetResources() const { return m_resources; }
    CEffectController* GetController() const { return m_effects; }

private:
    // The container, when the pool can hold a whole new instance of it: a
    // partly made chain would show some objects of the effect and not others.
    CEffectContainer* Prepare(const char* name) const;
    CEffect* Finish(CEffect* instance, const char* name, int managed) const;
    // Releases what an earlier load left; false while instances are live.
    bool BeginLoad();
    bool CreatePools(CGraphicsDevice* owner, std::uint32_t effectPool, std::uint32_t particlePool);

    CResourceController* m_resources = nullptr;
    CEffectController* m_effects = nullptr;
    bool m_ready = false;
};

// The race's one manager (the boot creates it); null plays nothing.
extern CEffectManager* g_EffectManager;
