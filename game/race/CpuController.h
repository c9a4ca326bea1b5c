// The computer opponents. A controller flies one racer the way a player
// would: it writes the racer's pad block (directions, flap, attack, spell,
// guard) and the racer then flies by the same rules as a human one. Every
// few hundredths of a second it thinks: it gathers candidate way-points
// (dodge a shot, an enemy, an obstacle or a racer, fetch an item, idle),
// takes one by a fixed priority, steers and flaps toward it, and decides
// attack, guard and spell presses by rules and dice that depend on the
// racer's computer level. Between thoughts the buttons stay as they were.
//
// Every die is the race's shared generator, so the controllers run alike on
// every peer; they are updated in list order.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Math.h"
#include "game/base/MenuButtons.h"

#include <cstdint>

class CCharacterBase;
class CRacer;
class CShotManager;

// Way-point slots.
enum CpuWaypoint : std::int32_t {
    CPU_DODGE_SHOT = 0,
    CPU_DODGE_ENEMY = 1,
    CPU_FETCH_ITEM = 2,
    CPU_AVOID_OBSTACLE = 3,
    CPU_RACER = 4,
    CPU_IDLE = 5,
    CPU_WAYPOINT_COUNT = 6,
};

class CCpuController {
public:
    static constexpr float kNoThreat = 100000.0f;
    static constexpr float kSearch = 16.0f;
    // Buttons of the normal row the controller presses.
    static constexpr int kLeft = kButtonLeftAlt;
    static constexpr int kRight = kButtonRightAlt;
    static constexpr int kFlap = kButtonAction1;
    static constexpr int kAttack = kButtonAction2;
    static constexpr int kSpell = kButtonAction3;
    static constexpr int kGuard = kButtonAction4;

    CCpuController();
    virtual ~CCpuController() = default;
    CCpuController(const CCpuController&) = delete;
    CCpuController& operator=(const CCpuController&) = delete;

    // Takes the racer (and its computer level) for the controller's life.
    void Bind(CRacer* racer);
    // Once per frame, before the racers update.
    void Update();
    // Outside the logic screen shrunk by 100 on every side, as the racer's
    // camera sees the point.
    bool IsOutsideSafeArea(const Vec3& point) const;

    // The steps of a thought.
    void FillTargetOrder();
    void ChooseAndSteer();
    void Plan();
    std::int32_t ChooseWaypoint();
    Vec3 ComputeDodgePoint(const Vec3& threat, const Vec3& direction, float scale);
    void ScanObstacles();
    void ScanEnemies();
    void ScanItems();
    void ScanRacers();
    void MoveToward(Vec3 target);
    void DecideButtons();
    void DecideActions();
    void DecideGuard();
    void DecideAttack();
    void DecideSpell();
    void DivePhase();
    void SpellPhase();

    CRacer* GetRacer() const { return m_racer; }
    const Vec3& GetWaypoint(int slot) const { return m_waypoints[slot]; }
    float GetThreatDistance(int slot) const { return m_threatDist[slot]; }
    std::int32_t GetOrder(int i) const { return m_order[i]; }
    std::int32_t GetLastChoice() const { return m_lastChoice; }
    float GetSearch() const { return m_search; }
    float GetThinkEvery() const { return m_thinkEvery; }
    float GetTimer() const { return m_timer; }
    bool GetSecondSpellPress() const { return m_secondSpellPress; }

private:
    // The level's terms.
    int Level() const;
    bool LevelFive() const { return Level() == 5; }
    // A roll of 1 in n on the shared generator.
    static bool Roll(std::uint32_t n);
    void Press(int button);
    bool WasDown(int button) const;
    // Dodge points of a manager's shots into the shot slot.
    void ScanShots(CShotManager* shots);
    // Another character into a slot: itself in arcade mode, else a dodge point.
    void ScanCharacter(CCharacterBase& other, int slot);
    // Takes a candidate for a slot when it is in the safe area and nearer
    // than the slot's current one.
    void Offer(int slot, const Vec3& point, float distanceSq);
    // The other present racers, by slot.
    CRacer* Other(int i) const;
    // This racer above r, the line down to r within 30 degrees of straight
    // down; the squared distance when so, else a negative value.
    float AboveWithin30(CRacer* r) const;
    bool AheadOnCourse(CRacer* r) const;

    CRacer* m_racer = nullptr; // borrowed
    Vec3 m_waypoints[CPU_WAYPOINT_COUNT];
    float m_threatDist[CPU_WAYPOINT_COUNT];
    std::int32_t m_order[CPU_WAYPOINT_COUNT];
    std::int32_t m_lastChoice = 0;
    float m_search = 0.0f;
    float m_interval = 0.0f;
    float m_thinkEvery = 0.0f;
    float m_timer = 0.0f;
    bool m_secondSpellPress = false;
};

class CCpuControllerList {
public:
    CCpuControllerList() = default;
    virtual ~CCpuControllerList();
    CCpuControllerList(const CCpuControllerList&) = delete;
    CCpuControllerList& operator=(const CCpuControllerList&) = delete;

    // Owns it from here; new controllers go to the front.
    void Add(CCpuController* controller);
    // Deletes every controller, the last first.
    void Clear();
    void UpdateAll();
    std::uint32_t GetCount() const { return m_controllers.GetCount(); }
    CCpuController* GetAt(std::uint32_t i) const { return m_controllers.GetAt(i); }

private:
    CList<CCpuController*> m_controllers;
};
