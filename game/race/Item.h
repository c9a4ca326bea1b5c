// Items on the course and the manager that places, moves and hands them
// out. Every random draw here comes from the shared generator in a fixed
// order: online peers stay in step only while they draw alike.
#pragma once

#include "engine/core/List.h"
#include "game/base/GameObject.h"
#include "game/race/RaceTypes.h"

#include <cstdint>

class CEffect;
class CGameCamera;
class CRacer;
class CRenderList;

class CItem : public CGameObject {
public:
    // Projected circle radius at depth 1 and zoom 1, logic-screen pixels.
    static constexpr float kScreenSize = 85.0f;

    CItem() = default;
    // Releases the effect.
    ~CItem() override;
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    // Projection, the colour's alpha from the object's, the effect's update.
    bool Update();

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
    // Stores the type and sets the movement vector for it (type 1 draws two
    // random numbers and steers by the rotation's z, then clears the rotation).
    void SetMotionType(std::int32_t type);
    float GetSpeed() const { return m_speed; }
    CEffect* GetEffect() const { return m_effect; }
    void SetAttraction(std::int32_t index, std::int32_t flag)
    {
        m_attractIndex = index;
        m_attracted = flag;
    }
    bool IsAttracted() const { return m_attracted != 0; }
    std::int32_t GetAttractIndex() const { return m_attractIndex; }

    // (x, y, radius) on the logic screen through the item's camera; radius 0
    // nearer the eye than the near plane or without a camera.
    Vec3 GetScreenPos() const;
    // One frame of motion.
    void Step();

private:
    void InitMotion();

    std::int32_t m_kind = ITEM_SCORE;
    CEffect* m_effect = nullptr; // owned
    std::int32_t m_motionType = 0;
    std::int32_t m_attractIndex = -1;
    std::int32_t m_attracted = 0;
    float m_speed = 0.0f;
    Vec4 m_colour{255.0f, 255.0f, 255.0f, 1.0f};
};

class CItemManager {
public:
    static constexpr std::uint32_t kSpawnCap = 30;
    static constexpr std::uint32_t kMushroomsPerCourse = 50;

    CItemManager() = default;
    ~CItemManager();
    CItemManager(const CItemManager&) = delete;
    CItemManager& operator=(const CItemManager&) = delete;

    // The race's four racers, its course length and camera, at course begin;
    // every item goes and the counters start again.
    bool Init(CRacer** racers, float courseLength, CGameCamera* camera);
    // Once a race frame.
    bool Update();
    bool Draw(CRenderList* list);

    const CList<CItem*>& GetItemList() const { return m_items; }
    CGameCamera* GetCamera() const { return m_camera; }
    void SetCamera(CGameCamera* camera) { m_camera = camera; }
    void DeleteAt(std::uint32_t index);
    void DeleteAll();

    std::int32_t GetWaveDivisor() const { return m_waveDivisor; }
    std::int32_t GetWaveIndex() const { return m_waveIndex; }
    std::uint32_t GetMushroomsSpawned() const { return m_mushroomsSpawned; }
    std::int32_t GetWaveRemaining() const { return m_waveRemaining; }
    bool IsWaveActive() const { return m_waveActive != 0; }

    // The steps of Update, callable alone (the race and the tests).
    void UpdateSpawning();
    void SpawnRandom();
    void SpawnMushroomWave();
    // A knocked-out racer's score as kind-0 items, its mushrooms (rule 1) as
    // kind-6 ones; neither count changes.
    void DropScoreItems(std::int32_t i);
    void DropMushrooms(std::int32_t i);
    // Shedding in the bonus state: one kind-0 item, 500 points.
    void DropScoreItem(std::int32_t i);
    void MoveItem(std::uint32_t index);
    // True when the item was taken (and left the list).
    bool CheckPickup(std::uint32_t index);
    // True when the item left the screen and went.
    bool RemoveOffScreen(std::uint32_t index);
    // A position 0.6 view widths upstream, across the flow at random.
    Vec3 EntryPoint() const;

private:
    CRacer* Racer(std::int32_t i) const;
    // True once per knock-out: on the frame the racer's knockOut turns 1.
    bool TakeKnockOut(std::int32_t i);
    // Places, spawns and lists the item; destroys it when its effect did not
    // play. The listed item, or null.
    CItem* Launch(CItem* item, std::int32_t motionType);
    CItem* DropAt(std::int32_t kind, const Vec3& position, const Vec3& rotation);
    void PullToRacer(CItem* item);
    void ApplyPickup(std::uint32_t index, CRacer* racer);

    CList<CItem*> m_items; // owned
    std::int32_t m_waveDivisor = 0;
    std::int32_t m_waveIndex = 0;
    std::uint32_t m_mushroomsSpawned = 0;
    std::int32_t m_waveRemaining = 0;
    std::int32_t m_waveActive = 0;
    bool m_wasOut[4] = {};
    CRacer** m_racers = nullptr;    // borrowed
    CGameCamera* m_camera = nullptr; // borrowed
};
