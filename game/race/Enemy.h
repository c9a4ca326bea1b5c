// A stage enemy: a character body with its kind, its shots and its
// behaviour. A declaration until its behaviour is built.
#pragma once

#include "game/race/CharacterBase.h"

#include <cstdint>

class CShotManager;

class CEnemy : public CCharacterBase {
public:
    CEnemy() = default;
    ~CEnemy() override = default;

    bool Load(const char* modelName);
    bool Update() override;
    bool Draw() override;

    std::uint8_t GetKind() const { return m_kind; }

private:
    std::uint8_t m_kind = ENEMY_ORVINEL;
    CShotManager* m_shots = nullptr; // not built: never set
};
