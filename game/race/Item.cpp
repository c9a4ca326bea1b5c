#include "game/race/Item.h"

#include "game/race/NotBuilt.h"

bool CItem::Reset() { return race::NotBuilt("CItem::Reset"); }
bool CItem::Update() { return race::NotBuilt("CItem::Update"); }
bool CItem::Draw() { return race::NotBuilt("CItem::Draw"); }
bool CItem::PickUp(CRacer*) { return race::NotBuilt("CItem::PickUp"); }

bool CItemManager::Create(std::uint32_t) { return race::NotBuilt("CItemManager::Create"); }
CItem* CItemManager::Drop(std::int32_t, const Vec3*)
{
    race::NotBuilt("CItemManager::Drop");
    return nullptr;
}
bool CItemManager::Update() { return race::NotBuilt("CItemManager::Update"); }
bool CItemManager::Draw() { return race::NotBuilt("CItemManager::Draw"); }
bool CItemManager::Clear() { return race::NotBuilt("CItemManager::Clear"); }
