#include "game/race/PlayerStatus.h"

#include "game/race/NotBuilt.h"

bool CPlayerStatus::Reset() { return race::NotBuilt("CPlayerStatus::Reset"); }
bool CPlayerStatus::FillGauge() { return race::NotBuilt("CPlayerStatus::FillGauge"); }
bool CPlayerStatus::DropHeld(std::int32_t) { return race::NotBuilt("CPlayerStatus::DropHeld"); }
bool CPlayerStatus::ShowSpellExIcon() { return race::NotBuilt("CPlayerStatus::ShowSpellExIcon"); }
bool CPlayerStatus::DrawStatus() { return race::NotBuilt("CPlayerStatus::DrawStatus"); }
