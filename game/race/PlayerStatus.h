// A racer's status and HUD part: the score and the counters the result
// screen tallies, the power and guard gauges, the held barrier items and
// spell icons shown at the bottom of the screen, the bonus state and the
// counters that clear arcade stages.
#pragma once

#include "engine/math/Math.h"
#include "game/race/RaceTypes.h"

#include <cstdint>

class CGameCamera;
class CItem;
class CRenderList;

// The result scene reads these six in this order.
struct PlayerScoreData {
    std::int32_t score = 0;
    std::int32_t knockOuts = 0;
    std::int32_t selfKnockOuts = 0;
    std::int32_t flaps = 0;
    std::int32_t contacts = 0;
    std::int32_t shownScore = 0;
};
static_assert(sizeof(PlayerScoreData) == 24, "six consecutive counters");

class CPlayerStatus {
public:
    // Logical-screen places of the HUD; local versus shifts each by 256 x slot.
    static constexpr float kHeldX[2] = {80.0f, 130.0f};
    static constexpr float kHeldY = 650.0f;
    static constexpr float kIconX = 35.0f;
    static constexpr float kIconY = 665.0f;
    static constexpr float kVersusShift = 256.0f;
    static constexpr float kBonusSeconds = 10.0f;
    static constexpr int kSlots = 4;

    CPlayerStatus() = default;
    // Releases the held items and both icon items.
    virtual ~CPlayerStatus();
    CPlayerStatus(const CPlayerStatus&) = delete;
    CPlayerStatus& operator=(const CPlayerStatus&) = delete;

    virtual void SetCamera(CGameCamera* camera) { m_camera = camera; }
    // The racer's slot.
    virtual std::int32_t GetIndex() const = 0;
    virtual CGameCamera* GetCamera() const { return m_camera; }

    void Reset();
    // Levels outside 0..5 are refused (they come from the versus setup and peers).
    bool SetSpeedLevel(std::int32_t level);
    bool SetCpuLevel(std::int32_t level);
    std::int32_t GetSpeedLevel() const { return m_speedLevel; }
    std::int32_t GetCpuLevel() const { return m_cpuLevel; }

    // Once a frame after the racer's update; false for a slot outside 0..3.
    bool Update(std::int32_t slot);
    // False for a slot outside 0..3; true when the HUD was drawn.
    bool DrawHud(std::int32_t slot, CRenderList* list);

    void AddScoreBonus(std::int32_t kind);
    PlayerScoreData* GetScoreData() { return &m_scoreData; }
    std::int32_t GetScore() const { return m_scoreData.score; }
    std::int32_t GetShownScore() const { return m_scoreData.shownScore; }

    void FillGauge();
    float GetPower() const { return m_power; }
    float GetShownPower() const { return m_shownPower; }
    float GetGuardGauge() const { return m_guard; }
    float GetShownGuard() const { return m_shownGuard; }

    bool TakeBarrierSlot();
    // Takes ownership of the item (a new barrier item when null).
    int HoldItem(CItem* item);
    void DropHeld(std::int32_t kind);
    bool SetIcon(std::int32_t kind);
    bool HasIcon(std::int32_t kind) const;
    std::int32_t GetHeldItemCount() const { return m_heldBarriers; }
    CItem* GetHeldItem(int j) const { return j >= 0 && j < 2 ? m_heldItems[j] : nullptr; }
    CItem* GetIconItem(int kind) const;
    bool ShowSpellExIcon();
    void StartIconFade() { m_iconsFading = true; }
    bool IsIconFading() const { return m_iconsFading; }

    bool IsInBonusState() const { return m_bonusState != 0; }
    bool GetShedFlag() const { return m_shedding; }
    std::int32_t GetButtonRow() const { return m_buttonRow; }
    std::int32_t GetBonusFrames() const { return m_bonusFrames; }
    float GetBonusSeconds() const { return m_bonusSeconds; }

    // The result screen's counters.
    std::int32_t GetKnockOuts() const { return m_scoreData.knockOuts; }
    std::int32_t GetSelfKnockOuts() const { return m_scoreData.selfKnockOuts; }
    std::int32_t GetCreditedKnockOuts() const { return m_creditedKnockOuts; }
    std::int32_t GetFlaps() const { return m_scoreData.flaps; }
    std::int32_t GetContacts() const { return m_scoreData.contacts; }
    // Set directly where a scene (or a test) starts from a given state.
    void SetScore(std::int32_t score) { m_scoreData.score = score; }
    void SetPowerGauge(float power) { m_power = power; }
    float GetPowerGauge() const { return m_power; }
    void SetGuardGauge(float guard) { m_guard = guard; }
    void SetBonusState(std::int32_t on, bool shedding, float seconds)
    {
        m_bonusState = on;
        m_shedding = shedding;
        m_bonusSeconds = seconds;
    }
    void SetHeldItemCount(std::int32_t count) { m_heldBarriers = count < 0 ? 0 : (count > 2 ? 2 : count); }

    void CountMushroom();
    void CountEnemyDown();
    std::int32_t GetMushrooms() const { return m_mushrooms; }
    std::int32_t GetEnemies() const { return m_enemies; }
    const Vec4& GetColour() const { return m_colour; }

protected:
    void FadeIcons();
    void PlaceHudModels(std::int32_t slot);
    void PlaceHudModel(float x, float y, CItem* model);
    void ReleaseHeld();

    std::uint8_t m_speedLevel = 0;
    std::uint8_t m_cpuLevel = 0;
    PlayerScoreData m_scoreData;
    float m_power = 0.0f;
    float m_shownPower = 0.0f;
    float m_guard = 1.0f;
    float m_shownGuard = 1.0f;
    std::int32_t m_heldBarriers = 0;
    bool m_spellIcon1 = false;
    bool m_spellIcon2 = false;
    bool m_iconsFading = false;
    std::int32_t m_bonusState = 0;
    bool m_shedding = false;
    std::uint8_t m_buttonRow = 0;
    float m_bonusSeconds = 0.0f;
    std::int32_t m_bonusFrames = 0;
    std::int32_t m_mushrooms = 0;
    std::int32_t m_enemies = 0;
    std::int32_t m_creditedKnockOuts = 0;
    CItem* m_heldItems[2] = {}; // owned
    CItem* m_icon1Item = nullptr; // owned
    CItem* m_icon2Item = nullptr; // owned
    Vec4 m_colour{0.0f, 0.0f, 0.0f, 0.0f};
    CGameCamera* m_camera = nullptr; // borrowed
};
