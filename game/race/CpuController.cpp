#include "game/race/CpuController.h"

#include "game/race/NotBuilt.h"

bool CCpuController::Bind(CRacer*, std::int32_t) { return race::NotBuilt("CCpuController::Bind"); }
bool CCpuController::Update() { return race::NotBuilt("CCpuController::Update"); }
