#include "game/race/SpellCardController.h"

#include "game/race/NotBuilt.h"

bool CSpellCardController::Bind(std::int32_t, CRacer**, CCamera*)
{
    return race::NotBuilt("CSpellCardController::Bind");
}
bool CSpellCardController::Start() { return race::NotBuilt("CSpellCardController::Start"); }
bool CSpellCardController::EndSpell(std::int32_t) { return race::NotBuilt("CSpellCardController::EndSpell"); }
bool CSpellCardController::Update() { return race::NotBuilt("CSpellCardController::Update"); }
bool CSpellCardController::Draw() { return race::NotBuilt("CSpellCardController::Draw"); }
bool CSpellCardController::IsActive() const { return race::NotBuilt("CSpellCardController::IsActive"); }
bool CSpellCardController::Reset() { return race::NotBuilt("CSpellCardController::Reset"); }
bool CSpellCardController::Fire() { return race::NotBuilt("CSpellCardController::Fire"); }
