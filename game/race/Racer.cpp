#include "game/race/Racer.h"

#include "game/race/NotBuilt.h"

CRacer::~CRacer() = default;

bool CRacer::Load(std::int32_t, CResourceList*) { return race::NotBuilt("CRacer::Load"); }
bool CRacer::LoadModelFromPack(const char*, const char*, CResourceList*)
{
    return race::NotBuilt("CRacer::LoadModelFromPack");
}
bool CRacer::CopyFrom(CRacer*) { return race::NotBuilt("CRacer::CopyFrom"); }
bool CRacer::ShareVoices(CRacer*) { return race::NotBuilt("CRacer::ShareVoices"); }
bool CRacer::ResetForScene(std::int32_t, CRacer**, std::int32_t) { return race::NotBuilt("CRacer::ResetForScene"); }
bool CRacer::SetColour(std::int32_t) { return race::NotBuilt("CRacer::SetColour"); }
bool CRacer::SetSlotVariant(std::int32_t) { return race::NotBuilt("CRacer::SetSlotVariant"); }
bool CRacer::SetAction(std::int32_t) { return race::NotBuilt("CRacer::SetAction"); }
bool CRacer::Update() { return race::NotBuilt("CRacer::Update"); }
bool CRacer::Draw() { return race::NotBuilt("CRacer::Draw"); }
