// Shots fired by spell cards and enemies, and the manager that owns them.
// Declarations until their behaviour is built.
#pragma once

#include "game/app/GameObject.h"
#include "game/race/RaceTypes.h"

#include <cstdint>

class CEffect;

class CShot : public CGameObject {
public:
    CShot() = default;
    ~CShot() override = default;

    virtual bool Reset();
    bool Update();
    bool Draw();

    std::int32_t GetKind() const { return m_kind; }

private:
    std::int32_t m_kind = SHOT_PLAIN;
    CEffect* m_effect = nullptr; // not built: never set
};

class CShotManager {
public:
    CShotManager() = default;
    virtual ~CShotManager() = default;
    CShotManager(const CShotManager&) = delete;
    CShotManager& operator=(const CShotManager&) = delete;

    bool Create(std::uint32_t capacity);
    CShot* Fire(std::int32_t kind, const char* effect, const Vec3* position, const Vec3* velocity);
    bool Update();
    bool Draw();
    bool IsActive() const;
    bool Clear();
};
