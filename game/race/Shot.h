// Shots fired by spell cards and enemies, and the manager that owns them,
// moves them, drops the finished and the lost ones and tests them against
// the racers and the course's enemies.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Math.h"
#include "game/base/GameObject.h"
#include "game/race/RaceTypes.h"
#include "game/race/StageMap.h"

#include <cstdint>
#include <optional>
#include <string>

class CCharacterBase;
class CEffect;
class CEnemy;
class CGameCamera;
class CRacer;
class CRenderList;

class CShot : public CGameObject {
public:
    CShot() = default;
    ~CShot() override;
    CShot(const CShot&) = delete;
    CShot& operator=(const CShot&) = delete;

    // Creators call this right after construction.
    virtual bool Reset();
    // The effect instance back to its pool, both names freed.
    void ReleaseEffect();

    CShot* SetKind(std::int32_t kind)
    {
        m_kind = kind;
        return this;
    }
    std::int32_t GetKind() const { return m_kind; }
    CShot* SetStrength(float strength)
    {
        m_strength = strength;
        return this;
    }
    float GetStrength() const { return m_strength; }
    // Free shots fly on their own movement vector; attached ones take their
    // owner racer's.
    void SetReleased(bool released) { m_released = released; }
    bool IsReleased() const { return m_released; }
    void SetColour(float r, float g, float b, float a) { m_colour = Vec4(r, g, b, a); }
    const Vec4& GetColour() const { return m_colour; }
    CEffect* GetEffect() const { return m_effect; }
    void SetIndex(std::int32_t index) { m_index = index; }
    std::int32_t GetIndex() const { return m_index; }
    void SetBaseRotation(const Vec3& rotation) { m_baseRotation = rotation; }
    const Vec3& GetBaseRotation() const { return m_baseRotation; }
    void ApplyBaseRotation() { m_rotation = m_baseRotation; }
    // A null text changes nothing; otherwise the text is copied.
    void SetHitEffectName(const char* name);
    void SetEndEffectName(const char* name);
    // Null when there is none.
    const char* GetHitEffectName() const { return m_hitEffect ? m_hitEffect->c_str() : nullptr; }
    const char* GetEndEffectName() const { return m_endEffect ? m_endEffect->c_str() : nullptr; }

    // Sets what is given, then plays the effect as the shot's body following
    // the shot (unmanaged); null when nothing was played.
    CEffect* Spawn(const char* name, const Vec3* position, const Vec3* rotation, const Vec3* scale,
                   const Vec4* colour, float duration);
    void Move();
    void DrawEffect(CRenderList* list);
    // (x, y, radius) on the 1024x768 logic screen; zero without a camera or
    // nearer than the near plane.
    Vec3 GetScreenCircle();

private:
    CEffect* m_effect = nullptr; // owned
    bool m_released = false;
    std::int32_t m_index = 0;
    std::int32_t m_kind = SHOT_PLAIN;
    float m_strength = 1.0f;
    Vec3 m_baseRotation;
    Vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::optional<std::string> m_hitEffect;
    std::optional<std::string> m_endEffect;
};

// The owner index of an enemy's manager.
inline constexpr std::int32_t kEnemyShotOwner = 5;

class CShotManager {
public:
    // What HitTestQuad answers: none, or the side of the area the point is on.
    enum QuadSide : std::int32_t {
        QUAD_NONE = 0,
        QUAD_LEFT = 1,
        QUAD_RIGHT = 2,
        QUAD_UP = 3,
        QUAD_DOWN = 4,
    };

    CShotManager() = default;
    virtual ~CShotManager();
    CShotManager(const CShotManager&) = delete;
    CShotManager& operator=(const CShotManager&) = delete;

    // racers: the four racer slots. Every shot is destroyed.
    void Bind(CRacer** racers, CGameCamera* camera);
    // 0-3 a racer's spell card, 5 an enemy.
    void SetOwnerIndex(std::int32_t owner) { m_owner = owner; }
    std::int32_t GetOwnerIndex() const { return m_owner; }
    void SetActiveCount(std::int32_t count) { m_activeCount = count; }
    std::int32_t GetActiveCount() const { return m_activeCount; }
    bool IsActive() const { return m_activeCount != 0; }
    const CList<CShot*>& GetList() const { return m_shots; }
    CGameCamera* GetCamera() const { return m_camera; }
    void SetCamera(CGameCamera* camera) { m_camera = camera; }

    // The manager owns the shot from here (a null shot is not listed).
    void Add(CShot* shot, bool atFront = false);
    void RemoveAt(std::uint32_t i);
    void Clear();
    // Attached shots end (with their end effect); free shots fly on.
    void EndAll();

    bool Update();
    bool Draw(CRenderList* list);

    // The course's enemy list for every manager's hit tests (null: none).
    static void SetEnemyList(StageEnemyList* enemies);

    // The steps of Update, each on shot i: true when the shot was destroyed.
    bool RemoveOffScreen(std::uint32_t i);
    bool HitTestAll(std::uint32_t i);
    bool HitRacer(std::uint32_t i, CRacer* racer);
    bool HitEnemy(std::uint32_t i, CEnemy* enemy);
    void KnockBack(std::uint32_t i, CCharacterBase* character);
    // Which part of a beam or cross shot i covers the world point; QUAD_NONE
    // for other kinds.
    std::int32_t HitTestQuad(std::uint32_t i, const Vec3* point);
    bool PushRacer(std::uint32_t i, CRacer* racer);
    bool PushEnemy(std::uint32_t i, CEnemy* enemy);

private:
    // Attached to a racer of this manager; an enemy's shots are always free.
    bool IsAttached(const CShot* shot) const;
    CRacer* Racer(std::int32_t slot) const;
    bool SkipsRacer(const CRacer* racer, std::int32_t slot) const;
    // Shot i when its screen circle overlaps the character's, else null.
    CShot* Touching(std::uint32_t i, CCharacterBase* character);
    // The hit effect at the shot, then the shot destroyed.
    void FinishHit(std::uint32_t i);
    // The push of an area shot on a character covered on `side`.
    static void PushCharacter(CCharacterBase* character, std::int32_t side);

    CList<CShot*> m_shots;
    std::int32_t m_activeCount = 0;
    std::int32_t m_owner = -1;
    CRacer** m_racers = nullptr;
    CGameCamera* m_camera = nullptr;
};
