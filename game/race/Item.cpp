#include "game/race/Item.h"

#include "engine/effect/Effect.h"
#include "game/race/EffectManager.h"
#include "game/race/NotBuilt.h"

CItem::~CItem() { ReleaseEffect(); }

bool CItem::Reset() { return race::NotBuilt("CItem::Reset"); }
bool CItem::Update()
{
    UpdateProjection();
    m_colour.w = m_alpha;
    if (m_effect != nullptr)
        m_effect->Update(0);
    return true;
}

CEffect* CItem::Spawn(const Vec3* position, const Vec3* rotation, const Vec3* scale)
{
    if (position != nullptr)
        SetPositionV(position);
    if (rotation != nullptr)
        SetRotationV(rotation);
    if (scale != nullptr)
        SetScaleV(scale);
    ReleaseEffect();
    if (g_EffectManager == nullptr || m_kind < 0 || m_kind >= ITEM_KIND_COUNT)
        return nullptr;
    m_effect = g_EffectManager->PlayWithColour(kItemEffectNames[m_kind], &m_position, &m_rotation, &m_scale,
                                               &m_colour, 0.0f, 0, 1, nullptr);
    return m_effect;
}

bool CItem::DrawEffect(CRenderList* list)
{
    if (m_effect == nullptr || list == nullptr)
        return false;
    return m_effect->Draw(list) != 0;
}

void CItem::ReleaseEffect()
{
    if (m_effect != nullptr)
        m_effect->Release();
    m_effect = nullptr;
}

void CItem::ResetEffect()
{
    ReleaseEffect();
    m_attracted = 0;
    m_attractIndex = -1;
}
bool CItem::Draw() { return race::NotBuilt("CItem::Draw"); }
bool CItem::PickUp(CRacer*) { return race::NotBuilt("CItem::PickUp"); }

bool CItemManager::Create(std::uint32_t) { return race::NotBuilt("CItemManager::Create"); }
bool CItemManager::Init(CRacer**, float, CGameCamera*) { return race::NotBuilt("CItemManager::Init"); }
CItem* CItemManager::Drop(std::int32_t, const Vec3*)
{
    race::NotBuilt("CItemManager::Drop");
    return nullptr;
}
bool CItemManager::Update() { return race::NotBuilt("CItemManager::Update"); }
bool CItemManager::Draw() { return race::NotBuilt("CItemManager::Draw"); }
bool CItemManager::Clear() { return race::NotBuilt("CItemManager::Clear"); }
