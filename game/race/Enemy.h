// A stage enemy: a character body of one of the four enemy kinds that flies
// in from the right, gets in the racers' way, shoots, can be struck away by
// a diving racer and comes back at the right edge once off the screen. The
// stage map loads one template per enemy group and clones it.
#pragma once

#include "game/race/CharacterBase.h"

#include <cstdint>
#include <memory>

class CGameCamera;
class CRacer;
class CRenderList;
class CResourceList;
class CShotManager;

// The enemy motion states, indexing kEnemyMotionNames.
enum EnemyMotion : std::int32_t {
    ENEMY_MOTION_ATTACK = 0,
    ENEMY_MOTION_MOVE = 1,
    ENEMY_MOTION_DAMAGE_01 = 2,
    ENEMY_MOTION_DAMAGE_02 = 3,
    ENEMY_MOTION_JUMP = 4,
    ENEMY_MOTION_WAIT = 5,
    ENEMY_MOTION_TAKEOUT = 6,
    ENEMY_MOTION_CMODE = 7,
};

// What a hit left the enemy with until it respawns.
enum EnemyHitState : std::int32_t {
    ENEMY_NOT_HIT = 0,
    ENEMY_STRUCK = 1,  // from above by a diving racer
    ENEMY_TOUCHED = 2, // flown into
};

inline constexpr char kEnemyBackEffect[] = "back_enemy_01";

// The folder of an enemy model of the table, relative to a stage folder
// ("orvinel.mdl" gives "../../Character\Enemy\Orvinel"); it is also the
// text of the pack's tag. False for a name not in the table or a buffer too
// small.
bool FormatEnemyFolder(const char* modelName, char* out, unsigned size);

class CEnemy : public CCharacterBase {
public:
    CEnemy();
    // A clone of a template: the body shares the template's model; its own
    // effect list and shot manager.
    CEnemy(const CEnemy& other);
    CEnemy& operator=(const CEnemy&) = delete;
    ~CEnemy() override;
    CEnemy* Clone() const { return new CEnemy(*this); }
    void Release();

    // The body from the keyed Data.gpk of the model's enemy folder (entered
    // from the current folder, which is current again on every way out).
    // False for a name not in the enemy table, a pack, entry or model that
    // does not load; the old body then stays.
    bool LoadFromPack(const char* modelName, CResourceList* modelResources);
    // The packing step the race never takes: the body from the loose model
    // file in the enemy's folder (no textures), then that folder's keyed
    // Data.gpk written from the model and its pictures. False, with the old
    // body and kind kept, for a name off the table, a model that does not
    // load or a pack that cannot be written.
    bool Load(const char* modelFile, CResourceList* modelResources) override;

    // Every race start.
    void Setup(CRacer** racers);
    void SetTurretMode(std::int32_t turret) { m_turret = turret; }
    std::int32_t GetTurretMode() const { return m_turret; }
    // A stage-owned position the pako sits on (follows it as it moves); null for none.
    void SetPerch(const Vec3* perch) { m_perch = perch; }
    const Vec3* GetPerch() const { return m_perch; }
    void SetGameCamera(CGameCamera* camera);
    CGameCamera* GetGameCamera() const { return m_camera; }
    void SetRenderList(CRenderList* list) { m_renderList = list; }

    // Character-base operations.
    void Move() override;
    void Respawn() override;
    void CheckContact() override;
    bool FindContact() override;
    bool Update() override;
    void UpdateMotion() override;
    bool Draw() override;
    void SelectMotion() override;
    bool SetAction(std::int32_t action) override;
    float GetSpeedFactor() override { return 1.5f; }
    // Every enemy answers as shot owner 5 (its shots never hit enemies).
    std::int32_t GetIndex() const override { return 5; }
    void GetScreenRect(FRect* out) override;
    virtual void UpdateStatus();

    void CheckLeftScreen();
    void UpdateShooting();
    void StopEffects();

    std::uint8_t GetKind() const { return m_kind; }
    void SetKind(std::uint8_t kind) { m_kind = kind; }
    std::int32_t GetHitState() const { return m_hitState; }
    std::int32_t GetRespawnCount() const { return m_respawnCount; }
    bool IsJumping() const { return m_jumping != 0; }
    float GetShotInterval() const { return m_shotInterval; }
    CShotManager* GetShots() const { return m_shots.get(); }
    // A body the tests or a scene give (owned from here; the old one goes).
    void SetBody(CActorModel* body);

private:
    CRacer* Racer(std::int32_t slot) const;
    // tan(30 deg) / tan(half the view angle): world height per screen unit.
    float HeightFactor() const;
    void ViewSize(float* width, float* height) const;
    // The pako's seat: on the perch, else below the screen.
    void PlaceOnPerch();
    void FlyVelocityForMotion();
    // One free shot of kind 0 listed when its effect played; true then.
    bool Fire(const Vec3& at, const Vec3& move, const char* hitEffect, const char* effect);
    void FireTurretVolley();

    std::int32_t m_hitState = ENEMY_NOT_HIT;
    std::int32_t m_respawnCount = 0;
    std::uint8_t m_kind = ENEMY_ORVINEL;
    std::int32_t m_turret = 0;
    std::unique_ptr<CShotManager> m_shots;
    float m_shotClock = 0.0f;
    float m_shotInterval = 0.5f;
    const Vec3* m_perch = nullptr; // the stage's
    std::int32_t m_jumping = 0;
    CRacer** m_racers = nullptr;
    CGameCamera* m_camera = nullptr; // borrowed
    CRenderList* m_renderList = nullptr;
    // The racer touching it the frame before: a contact counts once, when it starts.
    std::int32_t m_lastContact = -1;
    // Where the managed touch effect plays (it keeps the address).
    Vec3 m_touchAt;
};
