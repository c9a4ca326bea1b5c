// The visible part of an effect: a billboard, an animated mesh, a nested
// effect or only trail strips, spawned at a "Particle" key with random
// jitter from the global generator, moved by its effect's clock and dying
// after its own lifetime. Particles form chains owned by their effect; in
// chain mode a particle owns a child chain whose members follow it.
#pragma once

#include "engine/core/List.h"
#include "engine/core/ObjectBase.h"
#include "engine/math/Math.h"

#include <cstdint>
#include <type_traits>

class CAnimationController;
class CEffect;
class CEffectController;
class CEffectObject;
class CRenderList;

class CGraphicsDevice;
class CResourceList;

// Draws every texture the containers' particles show once, into a small
// target of its own, with each state a particle draws it with: in a run of
// lone billboards, and sorted (depth writes off), for each blend mode its
// objects name. A texture's first draw uploads it and may make the driver
// build code for its states; here that happens while loading, not in a race.
// The device's states, target and transforms are put back.
void WarmParticleTextures(CGraphicsDevice* device, CResourceList* containers);

class CParticle : public CObjectBase {
public:
    CParticle() = default;
    ~CParticle() override = default;
    CParticle(const CParticle&) = default;
    CParticle& operator=(const CParticle&) = default;

    // What it owns (nested effect, strips, children, the rest of its chain,
    // animation controller), the name; then back to the particle pool.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CParticle"; }
    int Init(std::int32_t) override { return 1; }
    // The slot's 4-byte argument cannot carry the object to follow on a
    // 64-bit machine: it follows the object given to the last update.
    int Update(std::int32_t step) override;
    // Moves, animates and ages this particle, its nested effect, its trails,
    // its children and the rest of its chain; particles whose lifetime is
    // over leave their chain and are released.
    int Update(CObjectBase* followed);
    void UpdateWorldMatrix() override;
    // Draws this particle now (the argument is the render list's stored
    // draw argument and is not used). 0 when its object has no resource.
    int Draw(CRenderList* argument) override;

    int Spawn(CEffectObject* object, CEffectController* controller, CEffect* effect, float time);
    // This particle, its children and the rest of its chain; 0 when this
    // one's spawn time is still ahead of its effect's clock.
    int DrawChain(CObjectBase* owner, CRenderList* list);
    void UpdateTransform(CObjectBase* followed);
    int UpdateTrail(CObjectBase* followed);
    // The spawning effect's elapsed time less the spawn time.
    float GetAge() const;

    Vec3 m_startOffset;
    Vec3 m_displacement;
    Vec3 m_rotationOffset;
    Vec3 m_scaleFactor;
    Vec3 m_velocity;
    Vec4 m_colourFactor;
    std::int32_t m_animationIndex = 0;
    float m_spawnTime = 0.0f;
    float m_animationTime = 0.0f;
    CAnimationController* m_animationController = nullptr;
    Vec3 m_snapPosition;
    Vec3 m_snapRotation;
    Vec3 m_snapScale;
    Vec4 m_snapColour;
    Matrix4 m_snapWorld;
    CEffectObject* m_object = nullptr;
    CEffectController* m_controller = nullptr;
    CEffect* m_effect = nullptr;
    CEffect* m_subEffect = nullptr;
    CResourceList* m_trails = nullptr; // one CPrimitiveList per trace entry (null where none was made)
    CParticle* m_firstChild = nullptr;
    CParticle* m_previous = nullptr;
    CParticle* m_next = nullptr;
    CObjectBase* m_followed = nullptr;
    // The particle whose child chain holds this one, or null in the
    // effect's own chain (kept apart from the followed object, which is
    // only an object base).
    CParticle* m_parent = nullptr;

private:
    void UpdateOne(CObjectBase* followed);
    void DieIfDue();
    void ReleaseTrails();
    void MakeTrails();
};

// The particle pool moves the objects byte for byte only while none is live.
template <>
struct QenRelocatable<CParticle> : std::true_type {};
