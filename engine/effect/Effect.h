// One running effect object: its clock, its evaluated frame of this update,
// the particles it emits at the keys of its "Particle" track (or the sound
// it plays at the keys of its "Play" track), and its links to the other
// instances of the same spawn call.
#pragma once

#include "engine/core/KeyFrameList.h"
#include "engine/core/List.h"
#include "engine/core/ObjectBase.h"
#include "engine/math/Geometry.h"
#include "engine/math/Math.h"

#include <cstdint>
#include <type_traits>

class CEffectController;
class CEffectObject;
class CParticle;
class CRenderList;

// How a spawn call places its instances; copied by CEffect::Setup. The
// caller keeps every source and the followed object alive while the effect
// runs.
struct EffectPlacement {
    Vec4 colour; // multiplied in when no colour source is given
    const Vec3* positionSource = nullptr;
    const Vec3* rotationSource = nullptr;
    const Vec3* scaleSource = nullptr;
    const Vec4* colourSource = nullptr;
    // When set, position, rotation and scale are the object's own every
    // frame and its colour is multiplied in; the sources are then not read.
    CObjectBase* followedObject = nullptr;
};

class CEffect : public CObjectBase {
public:
    CEffect();
    ~CEffect() override = default;
    // Member-wise, pointers included; the effect system never copies effects.
    CEffect(const CEffect&) = default;
    CEffect& operator=(const CEffect&) = default;

    // The particles, the first child and every next sibling, the name, the
    // live list; then the instance goes back to the controller's pool.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CEffect"; }
    int Init(std::int32_t) override { return 1; }
    // Advances the clock by the frame time and runs one step; step itself is
    // only handed on. 0 when a particle emission failed (pool full).
    int Update(std::int32_t step) override;
    int Draw(CRenderList* list) override;

    int Setup(CEffectObject* object, CEffectController* controller, const EffectPlacement* placement);
    int IsFinished() const;
    // Alive while the object's lifetime lasts (for ever when it is 0 or less).
    bool IsAlive() const;

    // The steps of Update.
    void AdvanceTime();
    int Step(std::int32_t step);
    void Evaluate();
    int UpdateParticleTrack();
    int UpdateSoundTrack();
    int EmitParticles(const KeyFrame<std::int32_t>* key, float time);
    int PlaySoundKey(const KeyFrame<float>* key, float time);

    Vec3 m_basePosition;
    Vec3 m_baseRotation;
    Vec3 m_baseScale{1.0f, 1.0f, 1.0f};
    Vec4 m_colourValue{1.0f, 1.0f, 1.0f, 1.0f};
    Vec3 m_uvValue;
    FRect m_rectValue;
    std::int32_t m_animationValue = 0;
    float m_particleCursor = 0.0f;
    float m_soundCursor = 0.0f;
    float m_duration = 0.0f;
    CEffectObject* m_object = nullptr;
    EffectPlacement m_placement;
    CEffectController* m_controller = nullptr;
    float m_elapsed = 0.0f;
    CParticle* m_firstParticle = nullptr;
    CEffect* m_parent = nullptr;
    CEffect* m_firstChild = nullptr;
    CEffect* m_nextSibling = nullptr;
    CEffect* m_livePrevious = nullptr;
    CEffect* m_liveNext = nullptr;
    // How many particles' nested effects this one sits under (0 at the top).
    std::uint32_t m_nesting = 0;

private:
    int StepOne(std::int32_t step);
    void ReleaseOne();
};

// The effect pool moves the objects byte for byte only while none is live.
template <>
struct QenRelocatable<CEffect> : std::true_type {};
