// Items on the course and the manager that places, moves and hands them
// out. Declarations until their behaviour is built.
#pragma once

#include "game/app/GameObject.h"
#include "game/race/RaceTypes.h"

#include <cstdint>

class CEffect;
class CRacer;

class CItem : public CGameObject {
public:
    CItem() = default;
    ~CItem() override = default;

    virtual bool Reset();
    bool Update();
    bool Draw();
    bool PickUp(CRacer* racer);

    std::int32_t GetKind() const { return m_kind; }

private:
    std::int32_t m_kind = ITEM_SCORE;
    CEffect* m_effect = nullptr; // not built: never set
};

class CItemManager {
public:
    CItemManager() = default;
    virtual ~CItemManager() = default;
    CItemManager(const CItemManager&) = delete;
    CItemManager& operator=(const CItemManager&) = delete;

    bool Create(std::uint32_t capacity);
    CItem* Drop(std::int32_t kind, const Vec3* position);
    bool Update();
    bool Draw();
    bool Clear();
};
