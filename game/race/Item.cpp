/*
 * Runs the items of a race: they enter against the course direction or fall from racers, drift,
 * are drawn to a racer close by and take effect on contact. CItemManager::Update spawns and drops
 * first, then moves each item, updates its effect, and either removes it off the screen or tests
 * it for pickup. The attraction that CheckPickup sets in one frame steers the item in the next.
 * The manager owns the listed items until it deletes them or hands one to a racer.
 */
#include "game/race/Item.h"

#include "engine/effect/Effect.h"
#include "engine/math/Geometry.h"
#include "engine/math/Random.h"
#include "engine/math/Trig.h"
#include "game/base/GameGlobals.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"
#include "game/race/CourseController.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"

#include <cmath>
#include <memory>

namespace {

constexpr float kDriftSpeed = 0.075f;
constexpr float kChallengeDriftSpeed = 0.02f;
constexpr float kFlowPull = 0.0025f;
constexpr float kPullReach = 65.0f;
constexpr float kPullSpeed = 0.1f;
constexpr float kAttractFactor = 7.5f;
constexpr float kSpawnSeconds = 0.25f;
constexpr float kWaveSeconds = 0.5f;
constexpr std::int32_t kScorePerItem = 500;

// (x, y) turned about Z by `degrees`.
Vec3 RotateZ(float x, float y, float degrees)
{
    const float a = degrees * kDegToRad;
    const float c = qen::Cos(a);
    const float s = qen::Sin(a);
    return {x * c - y * s, x * s + y * c, 0.0f};
}

} // namespace

CItem::~CItem() { ReleaseEffect(); }

bool CItem::Update()
{
    UpdateProjection();
    // The effect was started with the address of m_colour, so the alpha is written there before
    // the effect updates.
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
    // The old effect goes before a new one is played, so an item never holds two. Null arguments
    // above keep the values the item already has.
    ReleaseEffect();
    // The range test also guards the index into the effect name table; a null result makes Launch
    // discard the item.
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
    // Cleared so that a later release, such as the destructor's, does not release the same effect
    // twice.
    m_effect = nullptr;
}

void CItem::ResetEffect()
{
    ReleaseEffect();
    SetAttraction(-1, 0);
}

void CItem::SetMotionType(std::int32_t type)
{
    m_motionType = type;
    InitMotion();
}

void CItem::InitMotion()
{
    const Vec3 d = g_CourseDirection;
    if (m_motionType == 1) {
        // Two draws, in this order, whatever the rotation.
        const float s = (static_cast<float>(RandomRange(1, 100)) * 0.01f + 0.5f) * kDriftSpeed;
        const float phi = static_cast<float>(static_cast<std::int32_t>(RandomRange(0, 100)) - 50);
        Vec3 v = RotateZ(0.0f, s, m_rotation.z + phi);
        // Headed upstream, it is slowed along the flow.
        const float c = v.Normalized().Dot(d);
        if (c < 0.0f)
            v = v.Add(d.MulScalar(kDriftSpeed * c));
        m_moveVector = v;
        // The rotation has served as the launch heading and is cleared before Spawn passes it to
        // the effect.
        m_rotation.Set(0.0f, 0.0f, 0.0f);
    } else {
        m_moveVector = d.MulScalar(m_kind == ITEM_CHALLENGE_SCORE ? kChallengeDriftSpeed : kDriftSpeed);
    }
    // Kept as the top speed that Step holds a type 1 item to.
    m_speed = m_moveVector.Length();
}

void CItem::Step()
{
    if (m_motionType == 1) {
        // Bends a dropped item into the flow a little each step, without letting it exceed its
        // launch speed. With a course direction of length 1, an item launched straight upstream at
        // 0.075 loses that speed after 30 steps, since each adds 0.0025 downstream.
        Vec3 v = m_moveVector.Add(g_CourseDirection.MulScalar(kFlowPull));
        if (v.LengthSq() > m_speed * m_speed)
            v = v.Normalized().MulScalar(m_speed);
        m_moveVector = v;
    }
    m_position = m_position.Add(m_moveVector);
}

Vec3 CItem::GetScreenPos() const
{
    if (m_camera == nullptr)
        return {};
    // The result is a circle on the logical screen: x and y are its centre, z its radius, which
    // shrinks with depth and grows with zoom. CheckPickup compares it with the racers' circles.
    const Vec3 at = m_effect != nullptr ? m_effect->m_basePosition : m_position;
    Vec3 circle;
    ProjectToLogicScreen(m_camera, &at, &circle.x, &circle.y, nullptr);
    const float depth = std::fabs(m_position.z - m_camera->GetEye().z);
    const float nearZ =
        m_camera->GetProjection()->nearZ > 0.0f ? m_camera->GetProjection()->nearZ : CGameCamera::kNear;
    // In the eye plane the circle would cover everything.
    if (depth >= nearZ)
        circle.z = kScreenSize / depth * GetCameraZoom(m_camera);
    return circle;
}

CItemManager::~CItemManager() { DeleteAll(); }

bool CItemManager::Init(CRacer** racers, float courseLength, CGameCamera* camera)
{
    m_camera = camera;
    m_racers = racers;
    DeleteAll();
    // A broken length (negative, not a number) still gives a usable divisor.
    const float waves = std::floor(courseLength / 1000.0f) + 1.0f;
    m_waveDivisor = waves >= 1.0f && waves < 1.0e9f ? static_cast<std::int32_t>(waves) : 1;
    m_waveIndex = 0;
    m_mushroomsSpawned = 0;
    m_waveRemaining = 0;
    m_waveActive = 0;
    for (bool& out : m_wasOut)
        out = false;
    return true;
}

void CItemManager::DeleteAt(std::uint32_t index)
{
    if (index >= m_items.GetCount())
        return;
    // Deleted while the slot still holds the pointer; RemoveAt then closes the gap, so a later
    // item may take this index.
    delete m_items.GetAt(index);
    m_items.RemoveAt(index);
}

void CItemManager::DeleteAll()
{
    for (std::uint32_t i = m_items.GetCount(); i > 0; --i)
        delete m_items.GetAt(i - 1);
    m_items.Release();
}

CRacer* CItemManager::Racer(std::int32_t i) const
{
    return m_racers != nullptr && i >= 0 && i < 4 ? m_racers[i] : nullptr;
}

bool CItemManager::Update()
{
    if (GetRacePhase() == RACE_PHASE_NOT_RACING)
        return true;
    // Once the goal is reached nothing new is spawned or dropped, but the items already out still
    // move and can be picked up.
    if (IsGoalReached() == 0) {
        UpdateSpawning();
        for (std::int32_t i = 0; i < 4; ++i) {
            // The knockOut value stays 1 as long as a racer stays out: the
            // drops follow the knock-out, not the frames.
            if (TakeKnockOut(i)) {
                DropScoreItems(i);
                DropMushrooms(i);
            }
        }
        for (std::int32_t i = 0; i < 4; ++i)
            DropScoreItem(i);
    }
    // The count is read on every pass: after a removal the item moved into
    // this slot waits for the next frame.
    for (std::uint32_t i = 0; i < m_items.GetCount(); ++i) {
        MoveItem(i);
        m_items.GetAt(i)->Update();
        // A true result means the item is deleted and the index may belong to another one, so the
        // pickup test must not follow.
        if (!RemoveOffScreen(i))
            CheckPickup(i);
    }
    return true;
}

bool CItemManager::Draw(CRenderList* list)
{
    if (list == nullptr)
        return false;
    for (std::uint32_t i = 0; i < m_items.GetCount(); ++i)
        m_items.GetAt(i)->DrawEffect(list);
    return true;
}

bool CItemManager::TakeKnockOut(std::int32_t i)
{
    CRacer* r = Racer(i);
    const bool out = r != nullptr && r->GetKnockOut() == 1;
    // True only in the first frame of a knock-out. The state is stored on each call, so this has
    // to run every frame for every slot, or a later knock-out could be missed.
    const bool fresh = out && !m_wasOut[i];
    m_wasOut[i] = out;
    return fresh;
}

void CItemManager::UpdateSpawning()
{
    if (m_items.GetCount() >= kSpawnCap)
        return;
    // The count of spawned mushrooms rises only under race rule 1, so this end is reached there,
    // when they have all been sent and no item is left.
    if (m_items.GetCount() == 0 && m_mushroomsSpawned >= kMushroomsPerCourse)
        SetArcadeResult(ARCADE_FAILED);
    SpawnMushroomWave();
    // The timer is stopped once it passes a quarter of a second, and the next call finds it
    // stopped, flips a coin for a random item and starts it again.
    if (IsTimerStopped(kTimerItemSpawn) != 0) {
        if (RandomBelow(2) == 1)
            SpawnRandom();
        StartTimer(kTimerItemSpawn);
    }
    if (GetTimerSeconds(kTimerItemSpawn) > kSpawnSeconds)
        StopTimer(kTimerItemSpawn);
}

void CItemManager::SpawnRandom()
{
    // Drawn before the mode is known, even where it goes unused; moving it would shift the order
    // of random draws. Under the plain and preview rules, 0 to 1 give a spell, 2 to 3 a bonus, 4
    // to 8 a barrier, 9 to 20 power and the other 79 values a score item.
    const std::uint32_t r = RandomBelow(100);
    std::int32_t kind = -1;
    const int rule = GetRaceRule();
    if (GetGameMode() == GAME_MODE_CHALLENGE) {
        if (RandomBelow(100) <= 15)
            kind = ITEM_CHALLENGE_SCORE;
    } else if (rule == RACE_RULE_PLAIN || rule == RACE_RULE_PREVIEW) {
        kind = r <= 1 ? ITEM_SPELL_2 : r <= 3 ? ITEM_BONUS : r <= 8 ? ITEM_BARRIER : r <= 20 ? ITEM_POWER : ITEM_SCORE;
    } else if (rule == 1 && m_mushroomsSpawned < kMushroomsPerCourse) {
        const std::uint32_t m = RandomBelow(100);
        const std::uint32_t t = (kMushroomsPerCourse - m_mushroomsSpawned) / kMushroomsPerCourse * 15 + 15;
        if (m <= t) {
            kind = ITEM_MUSHROOM;
            // Counted whether or not its effect plays.
            ++m_mushroomsSpawned;
        }
    }
    if (kind < 0)
        return;
    auto* item = new CItem();
    item->SetKind(kind);
    const Vec3 at = EntryPoint();
    item->SetPositionV(&at);
    Launch(item, 0);
}

Vec3 CItemManager::EntryPoint() const
{
    // Offset first, then its side: the peers draw in this order.
    float a = static_cast<float>(RandomBelow(35)) * 0.1f;
    if (RandomBelow(2) == 0)
        a = -a;
    const float zoom = m_camera != nullptr ? m_camera->GetZoom() : 1.0f;
    // Scales the sideways offset to the zoomed view: 1 at zoom 1, about 2.15 at zoom 2, where the
    // largest offset of 3.4 becomes about 1.58.
    const float k = qen::kTanSixthPi / qen::Tan((60.0f / zoom) * 0.008726646f);
    float w = 0.0f;
    float h = 0.0f;
    if (m_camera != nullptr)
        m_camera->GetViewSize(&w, &h);
    const Vec3 d = g_CourseDirection;
    // The angle points against the flow, so items enter where the course comes from. For a flow of
    // (-1, 0) it is 0 and the point lies to the right at 0.6 of the width, just past the edge at
    // 0.5.
    const float theta = qen::Atan2(-d.y, -d.x) * 180.0f / 3.1415927f;
    return RotateZ(0.6f * w, a / k, theta);
}

void CItemManager::SpawnMushroomWave()
{
    if (GetRaceRule() != 1)
        return;
    // The flag stays up while the wave runs, and m_waveActive keeps it from being counted as a new
    // wave every frame.
    if (GetMilestoneFlag() != 0 && m_waveActive == 0) {
        ++m_waveIndex;
        m_waveActive = 1;
        const std::uint32_t share = kMushroomsPerCourse / static_cast<std::uint32_t>(m_waveDivisor > 0 ? m_waveDivisor : 1);
        // The share is cumulative, so mushrooms already spawned singly are taken off: with a
        // divisor of 4, wave 2 brings the total to about half the course's number. If more are out
        // already, the cast gives a negative value and the wave ends at once below.
        m_waveRemaining = static_cast<std::int32_t>(share * static_cast<std::uint32_t>(m_waveIndex) - m_mushroomsSpawned);
        StartTimer(kTimerMushroomWave);
    }
    if (m_waveRemaining <= 0) {
        SetMilestoneFlag(0);
        m_waveActive = 0;
        m_waveRemaining = 0;
        StopTimer(kTimerMushroomWave);
        return;
    }
    // Sends one mushroom per half second, restarting the timer after each.
    if (GetTimerSeconds(kTimerMushroomWave) > kWaveSeconds) {
        auto* item = new CItem();
        item->SetKind(ITEM_MUSHROOM);
        const Vec3 at = EntryPoint();
        item->SetPositionV(&at);
        Launch(item, 0);
        ++m_mushroomsSpawned;
        --m_waveRemaining;
        StartTimer(kTimerMushroomWave);
    }
}

CItem* CItemManager::Launch(CItem* item, std::int32_t motionType)
{
    // Takes ownership at once: if the effect does not play or the list cannot take the item, it is
    // deleted and null comes back, so callers must not use their pointer afterwards. The kind,
    // position and rotation must be set before the call.
    std::unique_ptr<CItem> owned(item);
    owned->SetMotionType(motionType);
    owned->SetCamera(m_camera);
    if (owned->Spawn(nullptr, nullptr, nullptr) == nullptr || m_items.Add(owned.get()) == 0)
        return nullptr;
    return owned.release();
}

CItem* CItemManager::DropAt(std::int32_t kind, const Vec3& position, const Vec3& rotation)
{
    auto* item = new CItem();
    item->SetKind(kind);
    item->SetPositionV(&position);
    // Before the motion: type 1 steers by it.
    item->SetRotationV(&rotation);
    return Launch(item, 1);
}

void CItemManager::DropScoreItems(std::int32_t i)
{
    CRacer* r = Racer(i);
    if (r == nullptr || r->GetControlState() == RACER_ABSENT || r->GetKnockOut() != 1)
        return;
    // One item per full 500 points: a score of 1700 drops 3, one below 500 drops none.
    const std::int32_t n = r->GetScore() / kScorePerItem;
    for (std::int32_t j = 0; j < n; ++j)
        DropAt(ITEM_SCORE, r->GetOutPosition(), r->GetOutRotation());
}

void CItemManager::DropMushrooms(std::int32_t i)
{
    CRacer* r = Racer(i);
    if (GetRaceRule() != 1 || r == nullptr || r->GetControlState() == RACER_ABSENT || r->GetKnockOut() != 1)
        return;
    const std::int32_t m = r->GetMushrooms();
    // Half of the mushrooms, rounded up: 5 drop 3, and 1 drops 1.
    const std::int32_t n = m > 0 ? m / 2 + m % 2 : 0;
    for (std::int32_t j = 0; j < n; ++j)
        DropAt(ITEM_MUSHROOM, r->GetOutPosition(), r->GetOutRotation());
}

void CItemManager::DropScoreItem(std::int32_t i)
{
    CRacer* r = Racer(i);
    if (r == nullptr || r->GetControlState() == RACER_ABSENT || !r->IsInBonusState() || !r->GetShedFlag() ||
        r->GetBonusFrames() % 2 != 0)
        return;
    // Turned by 90 degrees, the upward launch vector (0, s) becomes (-s, 0), so these items leave
    // to the left, give or take the random spread.
    DropAt(ITEM_SCORE, r->GetWorldCenter(), Vec3(0.0f, 0.0f, 90.0f));
    const std::int32_t score = r->GetScore() - kScorePerItem;
    // The item drops even when fewer than 500 points are left; the score then stops at 0.
    r->SetScore(score > 0 ? score : 0);
}

void CItemManager::MoveItem(std::uint32_t index)
{
    if (index >= m_items.GetCount())
        return;
    CItem* item = m_items.GetAt(index);
    PullToRacer(item);
    item->Step();
}

void CItemManager::PullToRacer(CItem* item)
{
    if (!item->IsAttracted())
        return;
    CRacer* r = Racer(item->GetAttractIndex());
    if (r == nullptr)
        return;
    if (r->GetAction() == ACTION_OUT) {
        item->SetAttraction(-1, 0);
        return;
    }
    const Vec3 d = r->GetWorldCenter().Sub(*item->GetPosition());
    // The pull replaces the drift vector. It is 0.1 close to the racer and weakens evenly with
    // distance: 0.08 at 13 units, 0 at 65.
    Vec3 v = d.Normalized().MulScalar((1.0f - d.Length() / kPullReach) * kPullSpeed);
    // Keeps the item in its own plane, whatever the racer's depth.
    v.z = 0.0f;
    item->SetMoveVector(&v);
}

bool CItemManager::CheckPickup(std::uint32_t index)
{
    if (index >= m_items.GetCount())
        return false;
    CItem* item = m_items.GetAt(index);
    // Attraction is decided afresh each frame, so an item let out of reach is no longer pulled.
    item->SetAttraction(-1, 0);
    const Vec3 body = item->GetScreenPos();
    // The attraction circle is 7.5 times the item's radius: 20 on the screen reaches 150.
    const Vec3 reach(body.x, body.y, body.z * kAttractFactor);
    for (std::int32_t i = 0; i < 4; ++i) {
        CRacer* r = Racer(i);
        // A racer who is shedding score or in a damage motion neither attracts nor collects, so
        // the shed items are not regained at once.
        if (r == nullptr || r->GetControlState() == RACER_ABSENT || (r->IsInBonusState() && r->GetShedFlag()) ||
            r->GetMotionState() == MOTION_C_DAMAGE || r->GetMotionState() == MOTION_C_DAMAGE_ROOP)
            continue;
        Vec3 circle;
        r->GetScreenPos(&circle);
        // With several racers in reach, the last slot tested gets the pull, but the first whose
        // circle touches the item takes it.
        if (CirclesOverlap(&circle, &reach) != 0)
            item->SetAttraction(i, 1);
        if (item->IsAttracted() && CirclesOverlap(&circle, &body) != 0) {
            if (g_EffectManager != nullptr)
                g_EffectManager->PlayAt("item_get", item->GetPositionPtr(), 1, nullptr);
            ApplyPickup(index, r);
            // ApplyPickup has deleted the item or given it away, so the loop must not touch it
            // again.
            return true;
        }
    }
    return false;
}

void CItemManager::ApplyPickup(std::uint32_t index, CRacer* racer)
{
    CItem* item = m_items.GetAt(index);
    // Copied out because the sound choice at the end needs it after the item may have been
    // deleted.
    const std::int32_t kind = item->GetKind();
    bool handedOver = false;
    switch (kind) {
    case ITEM_SCORE:
        racer->AddScoreBonus(BONUS_SCORE);
        break;
    case ITEM_POWER:
        racer->FillGauge();
        break;
    case ITEM_BONUS:
        racer->AddScoreBonus(BONUS_BIG);
        if (CSoundHandle* const* voices = racer->GetVoiceList())
            PlayVoice(voices[VOICE_NINE]);
        break;
    case ITEM_BARRIER:
        handedOver = racer->TakeBarrierSlot();
        break;
    case ITEM_SPELL_1:
    case ITEM_SPELL_2:
        handedOver = racer->SetIcon(kind);
        break;
    case ITEM_MUSHROOM:
        racer->CountMushroom();
        break;
    case ITEM_CHALLENGE_SCORE:
        racer->AddScoreBonus(BONUS_CHALLENGE);
        break;
    default:
        break;
    }
    if (handedOver) {
        // The status shows it on the HUD: its body goes with it.
        m_items.RemoveAt(index);
        item->SetAttraction(-1, 0);
        racer->HoldItem(item);
    } else {
        DeleteAt(index);
    }
    if (kind == ITEM_SPELL_1 || kind == ITEM_SPELL_2) {
        PlaySe(GetSound(SOUND_ITEM_02), 0);
        if (CSoundHandle* const* voices = racer->GetVoiceList())
            PlayVoice(voices[VOICE_ITEM]);
    } else {
        PlaySe(GetSound(SOUND_ITEM_01), 0);
    }
}

bool CItemManager::RemoveOffScreen(std::uint32_t index)
{
    if (index >= m_items.GetCount())
        return false;
    CItem* item = m_items.GetAt(index);
    const Vec3 v = *item->GetMoveVector();
    const Vec3 p = *item->GetPosition();
    // An item still heading for the centre line on either axis is kept even off the screen;
    // without this, new ones would vanish at their entry point. At x = 6 with a speed of -0.075 it
    // stays, and once x is below 0 the screen test decides. Speeds up to 0.01 do not count as
    // heading back.
    const bool backX = (v.x < -0.01f && p.x > 0.0f) || (v.x > 0.01f && p.x < 0.0f);
    const bool backY = (v.y < -0.01f && p.y > 0.0f) || (v.y > 0.01f && p.y < 0.0f);
    if (backX || backY)
        return false;
    const bool off = m_camera != nullptr ? IsPointOffScreen(&p, m_camera) : IsPointOffScreen(&p);
    if (!off)
        return false;
    DeleteAt(index);
    return true;
}
