#include "game/race/CharacterBase.h"

#include "game/race/ActorModel.h"
#include "game/race/NotBuilt.h"

CCharacterBase::~CCharacterBase()
{
    delete m_body;
}

bool CCharacterBase::Update() { return race::NotBuilt("CCharacterBase::Update"); }
bool CCharacterBase::Draw() { return race::NotBuilt("CCharacterBase::Draw"); }
bool CCharacterBase::SetMotionState(std::int32_t) { return race::NotBuilt("CCharacterBase::SetMotionState"); }
bool CCharacterBase::StartBarrier(float) { return race::NotBuilt("CCharacterBase::StartBarrier"); }
bool CCharacterBase::Freeze() { return race::NotBuilt("CCharacterBase::Freeze"); }
