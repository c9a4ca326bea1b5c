#include "game/race/Shot.h"

#include "game/race/NotBuilt.h"

bool CShot::Reset() { return race::NotBuilt("CShot::Reset"); }
bool CShot::Update() { return race::NotBuilt("CShot::Update"); }
bool CShot::Draw() { return race::NotBuilt("CShot::Draw"); }

bool CShotManager::Create(std::uint32_t) { return race::NotBuilt("CShotManager::Create"); }
CShot* CShotManager::Fire(std::int32_t, const char*, const Vec3*, const Vec3*)
{
    race::NotBuilt("CShotManager::Fire");
    return nullptr;
}
bool CShotManager::Update() { return race::NotBuilt("CShotManager::Update"); }
bool CShotManager::Draw() { return race::NotBuilt("CShotManager::Draw"); }
bool CShotManager::IsActive() const { return race::NotBuilt("CShotManager::IsActive"); }
bool CShotManager::Clear() { return race::NotBuilt("CShotManager::Clear"); }
