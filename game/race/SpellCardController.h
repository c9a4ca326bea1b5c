// A racer's spell card: its start, its shots and effects, its end.
// A declaration until its behaviour is built.
#pragma once

#include "game/race/EffectList.h"

#include <cstdint>

class CCamera;
class CRacer;

class CSpellCardController {
public:
    CSpellCardController() = default;
    virtual ~CSpellCardController() = default;
    CSpellCardController(const CSpellCardController&) = delete;
    CSpellCardController& operator=(const CSpellCardController&) = delete;

    bool Bind(std::int32_t slot, CRacer** racers, CCamera* camera);
    bool Start();
    bool EndSpell(std::int32_t reason);
    bool Update();
    bool Draw();
    bool IsActive() const;
    bool Reset();
    bool Fire();

private:
    CEffectList m_effects;
};
