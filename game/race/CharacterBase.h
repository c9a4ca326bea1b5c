// What racers and enemies share: a body, an effect list, the motion state and
// the action, the velocity, the heading, the barrier and the freeze.
#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "game/race/EffectList.h"
#include "game/race/RaceTypes.h"

#include <cstdint>

class CActorModel;
class CCamera;
class CResourceList;

inline constexpr char kBarrierEffect[] = "kaelin_sp1_02_01";
inline constexpr char kIceEffect[] = "fross_sp1_01_02";
inline constexpr char kIceBreakEffect[] = "fross_sp1_01_03";

class CCharacterBase {
public:
    CCharacterBase() = default;
    // A clone of an enemy template: no barrier or freeze time, its own
    // effect list, a body sharing the source's model.
    CCharacterBase(const CCharacterBase& other);
    CCharacterBase& operator=(const CCharacterBase&) = delete;
    virtual ~CCharacterBase();

    // The race drives every character through these; racers and enemies
    // make them all but the motion state's store, which they share.
    virtual bool Load(const char* modelFile, CResourceList* modelResources) = 0;
    virtual void Move() = 0;
    virtual void Respawn() = 0;
    virtual void CheckContact() = 0;
    virtual bool FindContact() = 0;
    virtual bool Update() = 0;
    virtual void UpdateMotion() = 0;
    virtual bool Draw() = 0;
    // Stores the state when it differs; true when it changed.
    virtual bool SetMotionState(std::int32_t state);
    virtual void SelectMotion() = 0;
    virtual bool SetAction(std::int32_t action) = 0;
    virtual float GetSpeedFactor() = 0;
    virtual std::int32_t GetIndex() const = 0;
    virtual void GetScreenRect(FRect* out) = 0;

    // Body forwarding; the position getters give zero without a body.
    Vec3 GetPosition() const;
    Vec3 GetWorldCenter();
    Vec3 GetMoveVector() const;
    // (x, y, radius) on the 1024x768 logic screen.
    void GetScreenPos(Vec3* out);
    void SetBodyPosition(float x, float y, float z);
    void SetBodyPositionV(const Vec3* v);
    void SetBodyRotation(float x, float y, float z);
    void SetBodyRotationV(const Vec3* v);
    Vec3 GetBodyRotation() const;
    void PlaceBodyAtScreen(float x, float y, float depth, float sx, float sy);
    CCamera* GetCamera() const;

    CActorModel* GetBody() const { return m_body; }
    CEffectList* GetEffects() { return &m_effects; }
    std::int32_t GetMotionState() const { return m_motionState; }
    std::int32_t GetAction() const { return m_action; }
    std::int32_t GetContactTarget() const { return m_contactTarget; }
    void SetContactTarget(std::int32_t target) { m_contactTarget = target; }
    bool HasBarrier() const { return m_barrierOn; }
    float GetBarrierTotalTime() const { return m_barrierTotal; }
    float GetBarrierTimeLeft() const { return m_barrierLeft; }
    float GetFreezeTimeLeft() const { return m_freezeLeft; }
    const Vec3& GetBarrierScale() const { return m_barrierScale; }
    Vec3& GetHeading() { return m_heading; }
    void SetHeading(float x, float y, float z) { m_heading.Set(x, y, z); }
    void SetVelocity(const Vec3& v)
    {
        m_vx = v.x;
        m_vy = v.y;
    }
    float GetVx() const { return m_vx; }
    float GetVy() const { return m_vy; }

    void ReduceBarrierTime(float seconds) { m_barrierLeft -= seconds; }
    bool IsFreezeOver() const { return m_freezeLeft <= 0.0f; }
    void StartBarrier(float strength);
    void UpdateBarrier();
    void CancelBarrier();
    void TickTimers();
    void Freeze();
    void Unfreeze();

protected:
    // The rectangle of half extents (w, h) at depth 1 about the body's world
    // centre on the logic screen, shrunk by its depth and grown by the zoom;
    // zero without a body or camera.
    void BodyScreenRect(float halfWidth, float halfHeight, FRect* out);
    // An unmanaged instance that follows its sources, added to the list.
    void PlayOwnEffect(const char* name, const Vec3* position, const Vec3* rotation, const Vec3* scale);

    CActorModel* m_body = nullptr; // owned
    std::int32_t m_index = 0;
    std::int32_t m_motionState = 0;
    std::int32_t m_action = ACTION_FREE;
    std::int32_t m_contactTarget = 0;
    float m_vy = 0.0f;
    float m_vx = 0.0f;
    float m_barrierTotal = 0.0f;
    float m_barrierLeft = 0.0f;
    float m_freezeLeft = 0.0f;
    bool m_barrierOn = false;
    Vec3 m_barrierScale;
    Vec3 m_heading;
    CEffectList m_effects;
};
