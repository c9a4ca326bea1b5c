// One of the four racer slots: a character body with its status part, its
// controls, voices and spell card. A declaration until its behaviour is
// built; Load and the rest report "not built".
#pragma once

#include "game/race/CharacterBase.h"
#include "game/race/PlayerStatus.h"

#include <cstdint>

class CResourceList;
class CSpellCardController;

class CRacer : public CCharacterBase, public CPlayerStatus {
public:
    CRacer() = default;
    ~CRacer() override;

    bool Load(std::int32_t character, CResourceList* modelResources);
    bool LoadModelFromPack(const char* modelFile, const char* folder, CResourceList* modelResources);
    bool CopyFrom(CRacer* other);
    bool ShareVoices(CRacer* other);
    bool ResetForScene(std::int32_t kind, CRacer** racers, std::int32_t slot);
    bool SetColour(std::int32_t colour);
    bool SetSlotVariant(std::int32_t entry);
    bool SetAction(std::int32_t action);
    bool Update() override;
    bool Draw() override;

    std::int32_t GetCharacter() const { return m_character; }
    std::int32_t GetControl() const { return m_control; }

private:
    std::int32_t m_control = RACER_ABSENT;
    std::int32_t m_character = 0;
    std::int32_t m_colour = 0;
    std::int32_t m_baseMotion = MOTION_MOVE;
    CResourceList* m_voices = nullptr;            // not built: never set
    CSpellCardController* m_spellCard = nullptr; // not built: never set
};
