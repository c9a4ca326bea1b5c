/*
 * Keeps a racer's score, its gauges and the small item models at the bottom of its screen. Game
 * events change the real values at once, through calls such as AddScoreBonus and FillGauge; Update
 * then lets the shown values catch up, runs the bonus timer, fades the spell icons and eases the
 * models into place. The models are owned here: HoldItem takes them, and DropHeld, Reset or the
 * destructor deletes them. For a barrier, TakeBarrierSlot must raise the count before HoldItem
 * runs, because the count picks the slot.
 */
#include "game/race/PlayerStatus.h"

#include "engine/core/FrameTimer.h"
#include "engine/math/Random.h"
#include "engine/math/Trig.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/Item.h"
#include "game/race/RaceTypes.h"

#include <cmath>
#include <limits>

namespace {

// 35 less SOUND_SET (15) is entry 20 of kSoundEffectFiles; the build stops if an enum entry slips
// in ahead of it.
static_assert(SOUND_POWERMAX == 35, "Se_powermax.ogg");
constexpr float kPi = 3.14159265358979323846f;

// Scores only grow by bonuses; a long run must not wrap them negative.
std::int32_t AddClamped(std::int32_t a, std::int32_t b)
{
    // Added in 64 bits because signed 32-bit overflow is undefined: 2147483600 + 500 comes back as
    // 2147483647.
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

// Moves shown by at most step and lands exactly on target: 0.95 toward 1.0 by 0.1 gives 1.0, not
// 1.05.
float Toward(float shown, float target, float step)
{
    if (shown < target)
        return shown + step > target ? target : shown + step;
    if (shown > target)
        return shown - step < target ? target : shown - step;
    return shown;
}

bool ValidSlot(std::int32_t slot) { return slot >= 0 && slot < CPlayerStatus::kSlots; }

// Takes the pointer by reference so that it is nulled too; a second release then does nothing.
void ReleaseItem(CItem*& item)
{
    delete item;
    item = nullptr;
}

} // namespace

CPlayerStatus::~CPlayerStatus() { ReleaseHeld(); }

void CPlayerStatus::ReleaseHeld()
{
    ReleaseItem(m_heldItems[0]);
    ReleaseItem(m_heldItems[1]);
    ReleaseItem(m_icon1Item);
    ReleaseItem(m_icon2Item);
}

bool CPlayerStatus::SetSpeedLevel(std::int32_t level)
{
    // Checked before the narrowing to uint8_t, where 256 would turn into 0. A refused level leaves
    // the old one.
    if (level < 0 || level > 5)
        return false;
    m_speedLevel = static_cast<std::uint8_t>(level);
    return true;
}

bool CPlayerStatus::SetCpuLevel(std::int32_t level)
{
    if (level < 0 || level > 5)
        return false;
    m_cpuLevel = static_cast<std::uint8_t>(level);
    return true;
}

// Returns the score, gauges, items and bonus state to their starting values. The camera and the
// two levels are kept.
void CPlayerStatus::Reset()
{
    ReleaseHeld();
    m_scoreData = PlayerScoreData();
    m_power = 0.0f;
    m_shownPower = 0.0f;
    m_guard = 1.0f;
    m_shownGuard = 1.0f;
    m_heldBarriers = 0;
    const int rule = GetRaceRule();
    // Slot 0 starts these arcade rules with two barriers. The count goes up before each HoldItem
    // call, since a null item is built for slot count - 1.
    if (GetGameMode() == GAME_MODE_ARCADE && (rule == 0 || rule == 2 || rule == 5) && GetIndex() == 0) {
        for (int i = 0; i < 2; ++i) {
            m_heldBarriers += 1;
            HoldItem(nullptr);
        }
    }
    m_mushrooms = 0;
    m_enemies = 0;
    m_creditedKnockOuts = 0;
    m_spellIcon1 = false;
    m_spellIcon2 = false;
    m_iconsFading = false;
    m_bonusState = 0;
    m_shedding = false;
    m_buttonRow = 0;
    m_bonusSeconds = 0.0f;
    m_bonusFrames = 0;
    m_colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
}

void CPlayerStatus::AddScoreBonus(std::int32_t kind)
{
    if (GetGameMode() == GAME_MODE_ARCADE)
        return;
    switch (kind) {
    case BONUS_SCORE:
        m_scoreData.score = AddClamped(m_scoreData.score, 500);
        break;
    case BONUS_BIG:
        m_scoreData.score = AddClamped(m_scoreData.score, 99999);
        m_bonusState = 1;
        // Flag first, then the row: the peers draw in this order.
        m_shedding = RandomBelow(2) != 0;
        m_bonusSeconds = 0.0f;
        // Row 0 goes with shedding; otherwise the row is 1 to 4, and this second random number is
        // drawn in that case alone.
        m_buttonRow = m_shedding ? 0 : static_cast<std::uint8_t>(1 + RandomNext() % 4);
        break;
    case BONUS_CHALLENGE:
        m_scoreData.score = AddClamped(m_scoreData.score, 1500);
        break;
    default:
        break;
    }
    // The distance bonus falls through the switch above and counts in challenge mode alone.
    if (GetGameMode() == GAME_MODE_CHALLENGE && kind == BONUS_DISTANCE)
        m_scoreData.score = AddClamped(m_scoreData.score, 1);
}

void CPlayerStatus::FillGauge()
{
    // A full gauge leaves here, so filling it again does not replay the sound.
    if (!(m_power < 1.0f))
        return;
    m_power += 0.25f;
    if (m_power > 1.0f) {
        m_power = 1.0f;
        PlaySe(GetSound(SOUND_POWERMAX), 0);
    }
}

bool CPlayerStatus::Update(std::int32_t slot)
{
    if (!ValidSlot(slot))
        return false;
    PlayerScoreData& s = m_scoreData;
    if (s.shownScore < s.score) {
        // The step shrinks with the gap: 1500 behind adds 1000 once, then 100 five times, so it is
        // shown after six frames. Gaps under 100 count up by ones.
        const std::int64_t d = static_cast<std::int64_t>(s.score) - s.shownScore;
        s.shownScore += d < 100 ? 1 : d < 1000 ? 100 : 1000;
    }
    // The steps above cannot overshoot, so this acts when the score itself was lowered, and the
    // shown score drops at once.
    if (s.shownScore > s.score)
        s.shownScore = s.score;

    m_shownPower = Toward(m_shownPower, m_power, 0.01f);
    // Refills an empty guard in about 500 frames. The clamps below also pull in values put out of
    // range by SetGuardGauge.
    m_guard += 0.002f;
    if (m_guard < 0.0f)
        m_guard = 0.0f;
    if (m_guard > 1.0f)
        m_guard = 1.0f;
    m_shownGuard = Toward(m_shownGuard, m_guard, 0.1f);

    if (m_bonusState != 0) {
        m_bonusSeconds += GetFrameSeconds();
        m_bonusFrames += 1;
        // The bonus state ends by elapsed time, so its length does not depend on the frame rate;
        // m_bonusFrames merely counts along.
        if (m_bonusSeconds >= kBonusSeconds) {
            m_bonusSeconds = 0.0f;
            m_bonusState = 0;
            m_buttonRow = 0;
            m_shedding = false;
            m_bonusFrames = 0;
        }
    }

    FadeIcons();
    PlaceHudModels(slot);
    for (CItem* item : {m_heldItems[0], m_heldItems[1], m_icon1Item, m_icon2Item})
        if (item != nullptr)
            item->Update();
    return true;
}

// Lowers the icons' alpha by 0.05 a frame, about 20 frames from fully opaque. With both icons
// held, icon 1's alpha drives the two together.
void CPlayerStatus::FadeIcons()
{
    if (!m_iconsFading)
        return;
    if (!m_spellIcon1 && !m_spellIcon2) {
        m_iconsFading = false;
        return;
    }
    // A flag held without its model (never handed over) fades from nothing.
    CItem* model = m_spellIcon1 ? m_icon1Item : m_icon2Item;
    float a = (model != nullptr ? model->GetAlpha() : 0.0f) - 0.05f;
    if (a < 0.0f) {
        a = 0.0f;
        m_iconsFading = false;
    }
    if (m_spellIcon1 && m_icon1Item != nullptr)
        m_icon1Item->SetAlpha(a);
    if (m_spellIcon2 && m_icon2Item != nullptr)
        m_icon2Item->SetAlpha(a);
    // The flag was cleared above when the alpha passed below zero; now both models and their flags
    // go, which lets SetIcon accept them again.
    if (!m_iconsFading) {
        DropHeld(ITEM_SPELL_1);
        DropHeld(ITEM_SPELL_2);
    }
}

void CPlayerStatus::PlaceHudModels(std::int32_t slot)
{
    // In local versus, slot 2 shifts by 512, which puts its first barrier at x 592.
    const float shift = GetGameMode() == GAME_MODE_LOCAL_VERSUS ? kVersusShift * static_cast<float>(slot) : 0.0f;
    for (int j = 0; j < 2; ++j)
        if (m_heldItems[j] != nullptr)
            PlaceHudModel(kHeldX[j] + shift, kHeldY, m_heldItems[j]);
    if (m_icon1Item != nullptr)
        PlaceHudModel(kIconX + shift, kIconY, m_icon1Item);
    if (m_icon2Item != nullptr)
        PlaceHudModel(kIconX + shift, kIconY, m_icon2Item);
}

// Eases the model a tenth of the remaining way toward a screen point, so new items glide in and
// slow down as they arrive.
void CPlayerStatus::PlaceHudModel(float x, float y, CItem* model)
{
    if (model == nullptr || m_camera == nullptr)
        return;
    const Vec3 p = *model->GetPosition();
    Vec3 t;
    m_camera->ScreenToView(x, y, &t);
    const Vec3 d(t.x - p.x, t.y - p.y, t.z - p.z);
    const float dist = d.Length();
    // Half of a 60 degree view divided by the zoom, in radians; at zoom 1 this is pi / 6.
    const float h = (60.0f / m_camera->GetZoom()) * kPi / 360.0f;
    // At zoom 1 the scale is 0.6 in place and reaches its limit of 1 at distance 4, so items
    // shrink as they settle.
    float s = (dist * 0.1f + 0.6f) * qen::Tan(h) / qen::kTanSixthPi;
    if (s > 1.0f)
        s = 1.0f;
    const Vec3 n = d.Normalized();
    const float step = dist * 0.1f;
    model->SetPosition(p.x + n.x * step, p.y + n.y * step, p.z + n.z * step);
    model->SetScale(s, s, 0.0f);
}

bool CPlayerStatus::DrawHud(std::int32_t slot, CRenderList* list)
{
    if (!ValidSlot(slot) || list == nullptr)
        return false;
    if (GetGameMode() == GAME_MODE_ONLINE && slot != g_LocalPlayerIndex)
        return false;
    for (CItem* item : {m_heldItems[0], m_heldItems[1], m_icon1Item, m_icon2Item})
        if (item != nullptr)
            item->DrawEffect(list);
    return true;
}

// Counts a barrier in before HoldItem stores its model. A third is refused and the count goes back
// to 2.
bool CPlayerStatus::TakeBarrierSlot()
{
    m_heldBarriers += 1;
    if (m_heldBarriers <= 2)
        return true;
    m_heldBarriers = 2;
    return false;
}

int CPlayerStatus::HoldItem(CItem* item)
{
    if (item == nullptr) {
        // The count must already include this barrier; at 0 there is no slot, and nothing is made.
        const int j = m_heldBarriers - 1;
        if (j < 0 || j > 1)
            return 1;
        item = new CItem();
        item->ResetEffect();
        item->SetKind(ITEM_BARRIER);
        item->SetMotionType(0);
        item->SetCamera(m_camera);
        Vec3 at;
        if (m_camera != nullptr)
            m_camera->ScreenToView(kHeldX[j], kHeldY, &at);
        item->Spawn(&at, nullptr, nullptr);
    }
    CItem** place = nullptr;
    switch (item->GetKind()) {
    case ITEM_BARRIER:
        if (m_heldBarriers == 1 || m_heldBarriers == 2)
            place = &m_heldItems[m_heldBarriers - 1];
        break;
    case ITEM_SPELL_1:
        place = &m_icon1Item;
        break;
    case ITEM_SPELL_2:
        place = &m_icon2Item;
        break;
    default:
        break;
    }
    if (place == nullptr) {
        // Nowhere to show it: it is ours now, so it goes.
        delete item;
        return 1;
    }
    // Handing in the model already held must not delete it; a different one replaces and frees the
    // old.
    if (*place != item) {
        delete *place;
        *place = item;
    }
    return 1;
}

void CPlayerStatus::DropHeld(std::int32_t kind)
{
    switch (kind) {
    case ITEM_BARRIER:
        if (m_heldBarriers < 1)
            return;
        // The newest barrier goes first: with two held, slot 1 is freed and the count drops to 1.
        // The test keeps the index inside the array.
        if (m_heldBarriers <= 2)
            ReleaseItem(m_heldItems[m_heldBarriers - 1]);
        m_heldBarriers -= 1;
        break;
    case ITEM_SPELL_1:
        ReleaseItem(m_icon1Item);
        m_spellIcon1 = false;
        break;
    case ITEM_SPELL_2:
        ReleaseItem(m_icon2Item);
        m_spellIcon2 = false;
        break;
    default:
        break;
    }
}

// Sets the flag alone; the model comes separately through HoldItem. A second icon of the same kind
// is refused until DropHeld clears the flag.
bool CPlayerStatus::SetIcon(std::int32_t kind)
{
    bool* flag = kind == ITEM_SPELL_1 ? &m_spellIcon1 : kind == ITEM_SPELL_2 ? &m_spellIcon2 : nullptr;
    if (flag == nullptr || *flag)
        return false;
    *flag = true;
    return true;
}

bool CPlayerStatus::HasIcon(std::int32_t kind) const
{
    if (kind == ITEM_SPELL_1)
        return m_spellIcon1;
    if (kind == ITEM_SPELL_2)
        return m_spellIcon2;
    return false;
}

CItem* CPlayerStatus::GetIconItem(int kind) const
{
    return kind == ITEM_SPELL_1 ? m_icon1Item : kind == ITEM_SPELL_2 ? m_icon2Item : nullptr;
}

// Spends one icon, icon 1 before icon 2, and plays its closing effect where the model stood. False
// when neither is held.
bool CPlayerStatus::ShowSpellExIcon()
{
    // Another player's icon is spent as usual, but its effect gets zero alpha. The alpha stays
    // zero until Reset.
    if (GetGameMode() == GAME_MODE_ONLINE && GetIndex() != g_LocalPlayerIndex)
        m_colour.w = 0.0f;
    int kind = 0;
    const char* name = nullptr;
    if (m_spellIcon1) {
        kind = ITEM_SPELL_1;
        name = "spel_01_ex";
    } else if (m_spellIcon2) {
        kind = ITEM_SPELL_2;
        name = "spel_02_ex";
    } else {
        return false;
    }
    // Icon 2's model gives the place; the spent icon's when icon 2 has none.
    CItem* model = m_icon2Item != nullptr ? m_icon2Item : GetIconItem(kind);
    if (GetRaceRule() != RACE_RULE_PREVIEW && model != nullptr && g_EffectManager != nullptr) {
        // Copied because DropHeld below may delete the model these pointers lead into.
        const Vec3 position = *model->GetPosition();
        const Vec3 scale = *model->GetScale();
        g_EffectManager->PlayWithColour(name, &position, nullptr, &scale, &m_colour, 0.0f, 1, 0, nullptr);
    }
    DropHeld(kind);
    return true;
}

void CPlayerStatus::CountMushroom()
{
    m_mushrooms += 1;
    // Under rule 1 the thirtieth mushroom clears the stage.
    if (GetRaceRule() == 1 && m_mushrooms > 29)
        SetArcadeResult(ARCADE_CLEARED);
}

void CPlayerStatus::CountEnemyDown()
{
    m_enemies += 1;
    // Under rule 3 the tenth enemy clears the stage.
    if (GetRaceRule() == 3 && m_enemies > 9)
        SetArcadeResult(ARCADE_CLEARED);
}
