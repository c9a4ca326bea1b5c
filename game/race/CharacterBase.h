// What racers and enemies share: a body, an effect list, the motion state and
// the action, the barrier and the freeze. A declaration until its behaviour
// is built; every operation reports "not built".
#pragma once

#include "game/race/EffectList.h"
#include "game/race/RaceTypes.h"

#include <cstdint>

class CActorModel;
class CCamera;

class CCharacterBase {
public:
    CCharacterBase() = default;
    virtual ~CCharacterBase();
    CCharacterBase(const CCharacterBase&) = delete;
    CCharacterBase& operator=(const CCharacterBase&) = delete;

    virtual bool Update();
    virtual bool Draw();
    virtual bool SetMotionState(std::int32_t state);
    bool StartBarrier(float strength);
    bool Freeze();

    CActorModel* GetBody() const { return m_body; }
    CEffectList* GetEffects() { return &m_effects; }
    std::int32_t GetIndex() const { return m_index; }
    std::int32_t GetMotionState() const { return m_motionState; }
    std::int32_t GetAction() const { return m_action; }

protected:
    std::int32_t m_index = 0;
    std::int32_t m_motionState = 0;
    std::int32_t m_action = ACTION_FREE;
    CActorModel* m_body = nullptr; // owned
    CEffectList m_effects;
};
