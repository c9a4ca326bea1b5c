// The pools every effect instance and particle comes from, the list of
// live managed effects, and what their drawing and sounds share.
#pragma once

#include "engine/core/MemoryList.h"
#include "engine/core/ResourceBase.h"
#include "engine/effect/Effect.h"
#include "engine/effect/Particle.h"

#include <cstdint>
#include <vector>

class CGraphicsDevice;
class CRenderList;

// Pool names: "エフェクト" and "パーティクル" in Shift-JIS.
inline constexpr char kEffectPoolName[] = "\x83\x47\x83\x74\x83\x46\x83\x4E\x83\x67";
inline constexpr char kParticlePoolName[] = "\x83\x70\x81\x5B\x83\x65\x83\x42\x83\x4E\x83\x8B";

// A step of the walks over particle chains, kept on the controller's stack
// instead of the machine's: a chain may be as long as the pool.
struct ParticleWalkFrame {
    CParticle* particle;
    CObjectBase* followed; // or the owner, for drawing
    std::int32_t state;
};

class CEffectController : public CResourceBase {
public:
    CEffectController();
    ~CEffectController() override;
    CEffectController(const CEffectController&) = delete;
    CEffectController& operator=(const CEffectController&) = delete;

    // ReleaseAll, both pools, then the name.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CEffectController"; }

    // The owner device and both pools; 0 when a pool cannot be sized (or
    // anything is still live from an earlier Create).
    int Create(CGraphicsDevice* owner, std::uint32_t effectCapacity, std::uint32_t particleCapacity);
    // Every live effect from the newest: its update, then its release when
    // it is finished. Always 1.
    int UpdateAll(std::int32_t step);
    int DrawAll(CRenderList* list);
    void ReleaseAll();

    CMemoryList<CEffect>& GetEffectPool() { return m_effects; }
    CMemoryList<CParticle>& GetParticlePool() { return m_particles; }
    CEffect* GetLiveList() const { return m_live; }
    void SetLiveList(CEffect* first) { m_live = first; }
    CGraphicsDevice* GetOwner() const { return m_owner; }

    // Base volume of effect sounds (hundredths of a decibel; -10000 or less
    // silences them) and the minimum distance they get. Both start at 0;
    // the runtime never changes them.
    std::int32_t GetSoundVolume() const { return m_soundVolume; }
    void SetSoundVolume(std::int32_t volume) { m_soundVolume = volume; }
    float GetSoundDistance() const { return m_soundDistance; }
    void SetSoundDistance(float distance) { m_soundDistance = distance; }

    // Trail strips are heap objects made at spawn: a file alone must not
    // make them without bound. Create sets one strip and 128 vertices per
    // particle slot; a spawn past either limit makes no strip for that edge.
    void SetTrailBudget(std::uint32_t strips, std::uint64_t vertices);
    bool TakeTrailStrip(std::uint32_t vertices);
    void ReturnTrailStrip(std::uint32_t vertices);
    std::uint32_t GetLiveTrailStrips() const { return m_trailStrips; }
    std::uint64_t GetLiveTrailVertices() const { return m_trailVertices; }

    std::vector<ParticleWalkFrame>& WalkStack() { return m_walk; }

private:
    CMemoryList<CEffect> m_effects;
    CMemoryList<CParticle> m_particles;
    CEffect* m_live = nullptr;
    CGraphicsDevice* m_owner = nullptr;
    std::int32_t m_soundVolume = 0;
    float m_soundDistance = 0.0f;
    std::uint32_t m_trailStripLimit = 0;
    std::uint64_t m_trailVertexLimit = 0;
    std::uint32_t m_trailStrips = 0;
    std::uint64_t m_trailVertices = 0;
    std::vector<ParticleWalkFrame> m_walk;
};
