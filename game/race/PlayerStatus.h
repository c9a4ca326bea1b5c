// A racer's status and HUD panel: score, power gauge, held items, spell
// icons. A declaration until its behaviour is built.
#pragma once

#include <cstdint>

class CCamera;
class CItem;

class CPlayerStatus {
public:
    CPlayerStatus() = default;
    virtual ~CPlayerStatus() = default;
    CPlayerStatus(const CPlayerStatus&) = delete;
    CPlayerStatus& operator=(const CPlayerStatus&) = delete;

    virtual bool Reset();
    bool FillGauge();
    bool DropHeld(std::int32_t kind);
    bool ShowSpellExIcon();
    bool DrawStatus();

    CCamera* GetStatusCamera() const { return m_camera; }

protected:
    CCamera* m_camera = nullptr; // borrowed
    std::int32_t m_score = 0;
    float m_power = 0.0f;
    CItem* m_held[2] = {};
};
