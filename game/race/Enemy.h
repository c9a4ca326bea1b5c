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

    // Every enemy answers as shot owner 5 (its shots never hit enemies).
    std::int32_t GetIndex() const override { return 5; }
    std::uint8_t GetKind() const { return m_kind; }
    void SetKind(std::uint8_t kind) { m_kind = kind; }

private:
    std::uint8_t m_kind = ENEMY_ORVINEL;
    CShotManager* m_shots = nullptr; // not built: never set
};
