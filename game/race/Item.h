// Items on the course and the manager that places, moves and hands them
// out. Declarations until their behaviour is built.
#pragma once

#include "game/app/GameObject.h"
#include "game/race/RaceTypes.h"

#include <cstdint>

class CEffect;
class CGameCamera;
class CRacer;
class CRenderList;

class CItem : public CGameObject {
public:
    CItem() = default;
    // Releases the effect.
    ~CItem() override;
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    virtual bool Reset();
    // Projection, the colour's alpha from the object's, the effect's update.
    bool Update();
    bool Draw();
    bool PickUp(CRacer* racer);

    // Sets the given ones (each may be null), then plays the kind's effect
    // following the item's position, rotation, scale and colour, unmanaged.
    // The instance, or null when it was not played (no manager, no pool).
    CEffect* Spawn(const Vec3* position, const Vec3* rotation, const Vec3* scale);
    // The effect's draw; also the player status's for held items.
    bool DrawEffect(CRenderList* list);
    void ReleaseEffect();
    // ReleaseEffect, no longer attracted (a player status takes it over).
    void ResetEffect();

    std::int32_t GetKind() const { return m_kind; }
    void SetKind(std::int32_t kind) { m_kind = kind; }
    std::int32_t GetMotionType() const { return m_motionType; }
    void SetMotionType(std::int32_t type) { m_motionType = type; }
    CEffect* GetEffect() const { return m_effect; }
    std::int32_t GetAttractIndex() const { return m_attractIndex; }

private:
    std::int32_t m_kind = ITEM_SCORE;
    CEffect* m_effect = nullptr; // owned
    std::int32_t m_motionType = 0;
    std::int32_t m_attractIndex = -1;
    std::int32_t m_attracted = 0;
    Vec4 m_colour{255.0f, 255.0f, 255.0f, 1.0f};
};

class CItemManager {
public:
    CItemManager() = default;
    virtual ~CItemManager() = default;
    CItemManager(const CItemManager&) = delete;
    CItemManager& operator=(const CItemManager&) = delete;

    bool Create(std::uint32_t capacity);
    // The race's racers, its course length and camera, at race begin.
    bool Init(CRacer** racers, float courseLength, CGameCamera* camera);
    CItem* Drop(std::int32_t kind, const Vec3* position);
    bool Update();
    bool Draw();
    bool Clear();
};
