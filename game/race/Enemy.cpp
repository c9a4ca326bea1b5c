#include "game/race/Enemy.h"

#include "game/race/NotBuilt.h"

bool CEnemy::Load(const char*) { return race::NotBuilt("CEnemy::Load"); }
bool CEnemy::Update() { return race::NotBuilt("CEnemy::Update"); }
bool CEnemy::Draw() { return race::NotBuilt("CEnemy::Draw"); }
