/*
 * Moves one owner's shots, drops those that are finished or off screen, and applies hits to racers
 * and enemies. A shot not yet released by a racer takes over that racer's movement on each update;
 * a released one keeps its own. Beam and cross shots test world-space quads, push whoever they
 * cover and stay alive, while the other kinds compare circles on the screen and are used up by
 * their first hit. The manager owns its shots and deletes them on removal, so an index or pointer
 * must not be used after a call that reports a hit.
 */
#include "game/race/Shot.h"

#include "engine/effect/Effect.h"
#include "engine/math/Geometry.h"
#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/race/CourseController.h"
#include "game/race/EffectManager.h"
#include "game/race/Enemy.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"

#include <cmath>

namespace {

constexpr float kShotScreenSize = 250.0f;
constexpr float kBarrierCircleScale = 1.3f;
constexpr float kPlainKnockBack = 0.05f;
constexpr float kFreezeKnockBack = 0.06f;
constexpr float kAreaPush = 0.075f;
constexpr float kHeadingBack = 0.01f;
constexpr char kDefaultHitEffect[] = "damage_02";
// The character whose knives sound their own hit.
constexpr std::int32_t kKnifeCharacter = 4;

// Enemy motion states a hit shows.
constexpr std::int32_t kEnemyDamage01 = 2;
constexpr std::int32_t kEnemyDamage02 = 3;

// Enemies that shots pass through.
bool IgnoresShots(const CEnemy* enemy)
{
    return enemy->GetKind() == ENEMY_YUREI || enemy->GetKind() == ENEMY_PAKO;
}

// The corner order matters to QuadCovers: A-B is one end, C-D the other, and A-D the diagonal that
// splits the shape into two triangles.
struct Quad {
    Vec3 a, b, c, d;
};

// Shapes are relative to the shot before rotation. The beam runs from x 0 to 30 and widens from 3
// units (2.3 to -0.7) to 7 units (4.3 to -2.7).
constexpr Quad kBeam{{0.0f, 2.3f, 0.0f}, {0.0f, -0.7f, 0.0f}, {30.0f, 4.3f, 0.0f}, {30.0f, -2.7f, 0.0f}};
constexpr Vec3 kBeamCentre{17.0f, 0.8f, 0.0f};
constexpr Quad kCrossAcross{{-5.0f, 1.3f, 0.0f}, {-5.0f, 0.1f, 0.0f}, {5.0f, 1.3f, 0.0f}, {5.0f, 0.1f, 0.0f}};
constexpr Quad kCrossUpright{{-0.4f, 5.5f, 0.0f}, {-0.4f, -4.5f, 0.0f}, {1.0f, 5.5f, 0.0f}, {1.0f, -4.5f, 0.0f}};
constexpr Vec3 kCrossCentre{0.0f, 0.7f, 0.0f};

// Whether a vertical segment through the point, half a unit further from the
// centre, crosses the shape placed by `frame` (rotation about Z, then the
// shot's position). Both triangles of the split along A-D are tried: the
// centre lies off that diagonal for the beam, so choosing one triangle by the
// side of the line from the centre to A would leave a wedge of the band out.
bool QuadCovers(const Quad& shape, const Matrix4& frame, const Vec3& centre, const Vec3& point)
{
    const Vec3 a = shape.a.TransformedCoord(frame);
    const Vec3 b = shape.b.TransformedCoord(frame);
    const Vec3 c = shape.c.TransformedCoord(frame);
    const Vec3 d = shape.d.TransformedCoord(frame);
    const Vec3 u = point.Sub(centre).Normalized();
    // Moving the point half a unit outward shrinks the shape in effect: a point 0.3 inside the
    // edge, measured along the line from the centre, is tested 0.2 outside and misses. The segment
    // spans 10 units of z to either side, so a moderate difference in depth does not matter.
    const Vec3 s0 = point.Add(u.MulScalar(0.5f)).Add(Vec3(0.0f, 0.0f, -10.0f));
    const Vec3 s1 = s0.Add(Vec3(0.0f, 0.0f, 20.0f));
    return IntersectSegmentTriangle(&s0, &s1, &a, &d, &b, SEGMENT_HITS_BOTH_FACES, nullptr, nullptr, nullptr) != 0 ||
           IntersectSegmentTriangle(&s0, &s1, &c, &d, &a, SEGMENT_HITS_BOTH_FACES, nullptr, nullptr, nullptr) != 0;
}

bool FailsStageOnLocalHit()
{
    const int rule = GetRaceRule();
    return rule == 0 || rule == 2 || rule == 5;
}

} // namespace

// ---- CShot ----

CShot::~CShot() { ReleaseEffect(); }

bool CShot::Reset()
{
    ReleaseEffect();
    // ReleaseEffect has just cleared both names, so the default has to be set after it. The end
    // effect stays unset, and EndAll then plays none for this shot.
    m_hitEffect = kDefaultHitEffect;
    m_kind = SHOT_PLAIN;
    m_released = false;
    m_strength = 1.0f;
    return true;
}

void CShot::ReleaseEffect()
{
    if (m_effect != nullptr) {
        m_effect->Release(0);
        m_effect = nullptr;
    }
    m_hitEffect.reset();
    m_endEffect.reset();
}

void CShot::SetHitEffectName(const char* name)
{
    if (name != nullptr)
        m_hitEffect = name;
}

void CShot::SetEndEffectName(const char* name)
{
    if (name != nullptr)
        m_endEffect = name;
}

// Copies the placement into the shot and starts its visible body from those copies. A null colour
// keeps the one already stored. The result is null if there is no effect manager or the effect did
// not start, and CShotManager::Update then removes the shot.
CEffect* CShot::Spawn(const char* name, const Vec3* position, const Vec3* rotation, const Vec3* scale,
                      const Vec4* colour, float duration)
{
    m_position.CopyFromPtr(position);
    m_rotation.CopyFromPtr(rotation);
    m_scale.CopyFromPtr(scale);
    if (colour != nullptr)
        m_colour = *colour;
    if (g_EffectManager == nullptr)
        return nullptr;
    // A second spawn must not strand the first body in the pool.
    if (m_effect != nullptr) {
        m_effect->Release(0);
        m_effect = nullptr;
    }
    m_effect = g_EffectManager->PlayWithColour(name, &m_position, &m_rotation, &m_scale, &m_colour, duration, 0, 1,
                                               nullptr);
    return m_effect;
}

void CShot::Move()
{
    m_position.AddAssign(m_moveVector);
    UpdateProjection();
    if (m_effect != nullptr)
        m_effect->Update(0);
}

void CShot::DrawEffect(CRenderList* list)
{
    if (m_effect != nullptr)
        m_effect->Draw(list);
}

// Gives the shot's circle on the screen for the overlap test: x and y are the projected centre, z
// the size. Without a camera, or nearer than the near plane, the size is left at its initial
// value.
Vec3 CShot::GetScreenCircle()
{
    if (m_camera == nullptr)
        return Vec3();
    const Vec3 at = m_effect != nullptr ? m_effect->m_basePosition : m_position;
    Vec3 circle;
    ProjectToLogicScreen(m_camera, &at, &circle.x, &circle.y, nullptr);
    const float depth = std::fabs(m_position.z - m_camera->GetEye().z);
    const float nearZ = m_camera->GetProjection()->nearZ > 0.0f ? m_camera->GetProjection()->nearZ
                                                                 : CGameCamera::kNear;
    // In the eye plane the circle would cover everything.
    if (!(depth >= nearZ))
        return circle;
    // Size falls with distance: at depth 25 and zoom 1 it is 250 / 25 = 10, and 13 for a barrier
    // shot.
    circle.z = kShotScreenSize / depth * GetCameraZoom(m_camera);
    if (m_kind == SHOT_BARRIER)
        circle.z *= kBarrierCircleScale;
    return circle;
}

// ---- CShotManager ----

CShotManager::~CShotManager() { Clear(); }

void CShotManager::SetEnemyList(StageEnemyList* enemies) { ::SetEnemyList(enemies); }

void CShotManager::Bind(CRacer** racers, CGameCamera* camera)
{
    m_racers = racers;
    m_camera = camera;
    Clear();
}

// Takes ownership in every case, so the caller's pointer may already be deleted on return. Shots
// at the front are updated and drawn before the others.
void CShotManager::Add(CShot* shot, bool atFront)
{
    if (shot == nullptr)
        return;
    const int added = atFront ? m_shots.InsertFirst(shot) : m_shots.Add(shot);
    // A shot the list could not take has no owner left.
    if (added == 0)
        delete shot;
}

void CShotManager::RemoveAt(std::uint32_t i)
{
    if (i >= m_shots.GetCount())
        return;
    delete m_shots.GetAt(i);
    m_shots.RemoveAt(i);
}

void CShotManager::Clear()
{
    for (std::uint32_t i = m_shots.GetCount(); i-- > 0;)
        delete m_shots.GetAt(i);
    m_shots.Resize(0);
}

// Ends only the shots still attached to a racer; released ones fly on. It walks backwards so that
// a removal does not shift entries still to be visited.
void CShotManager::EndAll()
{
    for (std::uint32_t i = m_shots.GetCount(); i-- > 0;) {
        CShot* shot = m_shots.GetAt(i);
        if (!IsAttached(shot))
            continue;
        if (shot->GetEndEffectName() != nullptr && g_EffectManager != nullptr)
            g_EffectManager->PlayTransformed(shot->GetEndEffectName(), shot->GetPositionPtr(),
                                             shot->GetRotationPtr(), shot->GetScale(), 1, nullptr);
        RemoveAt(i);
    }
}

bool CShotManager::IsAttached(const CShot* shot) const
{
    // Owner 5 is an enemy: racers[5] would read past the four slots.
    return !shot->IsReleased() && m_owner >= 0 && m_owner < 4;
}

CRacer* CShotManager::Racer(std::int32_t slot) const
{
    return m_racers != nullptr && slot >= 0 && slot < 4 ? m_racers[slot] : nullptr;
}

// The order for each shot is movement, end of its effect, screen edge, then hits. Each of the
// later steps can delete the shot, so the hit test runs only if RemoveOffScreen has left it in
// place.
bool CShotManager::Update()
{
    for (std::uint32_t i = 0; i < m_shots.GetCount(); ++i) {
        CShot* shot = m_shots.GetAt(i);
        if (IsAttached(shot)) {
            if (const CRacer* owner = Racer(m_owner); owner != nullptr) {
                const Vec3 move = owner->GetMoveVector();
                shot->SetMoveVector(&move);
            }
        }
        shot->Move();
        if (shot->GetEffect() == nullptr || shot->GetEffect()->IsFinished() != 0) {
            RemoveAt(i);
            continue;
        }
        if (!RemoveOffScreen(i))
            HitTestAll(i);
    }
    return true;
}

bool CShotManager::Draw(CRenderList* list)
{
    for (std::uint32_t i = 0; i < m_shots.GetCount(); ++i)
        m_shots.GetAt(i)->DrawEffect(list);
    return true;
}

bool CShotManager::RemoveOffScreen(std::uint32_t i)
{
    if (i >= m_shots.GetCount())
        return false;
    CShot* shot = m_shots.GetAt(i);
    const Vec3 v = *shot->GetMoveVector();
    const Vec3 p = *shot->GetPositionPtr();
    // In these modes shots bounce off the top and bottom. Only outward movement is turned: with a
    // view height of 20, a shot at y 10.5 moving up by 0.2 gets -0.2, and on the next update it is
    // still outside but already heading in, so it is not turned again.
    if ((GetGameMode() == GAME_MODE_CHALLENGE || GetRaceRule() == 0) && m_camera != nullptr) {
        float width = 0.0f;
        float height = 0.0f;
        m_camera->GetViewSize(&width, &height);
        if ((p.y > height * 0.5f && v.y > 0.0f) || (p.y < -height * 0.5f && v.y < 0.0f))
            shot->GetMoveVector()->y = -v.y;
    }
    // A shot moving towards the origin on either axis is kept even when off screen, as it may come
    // into view: x 40 with v.x -0.2 stays. Speeds up to 0.01 do not count as heading back.
    const bool headingBack = (v.x < -kHeadingBack && p.x > 0.0f) || (v.x > kHeadingBack && p.x < 0.0f) ||
                             (v.y < -kHeadingBack && p.y > 0.0f) || (v.y > kHeadingBack && p.y < 0.0f);
    if (headingBack || IsAttached(shot))
        return false;
    // Shots fly on to twice the distance of the screen edge.
    const Vec3 half = p.MulScalar(0.5f);
    const bool off = m_camera != nullptr ? IsPointOffScreen(&half, m_camera) : IsPointOffScreen(&half);
    if (!off)
        return false;
    RemoveAt(i);
    return true;
}

// The owner is immune to its own shots, and a racer that is guarding, using a spell, held, out or
// already in challenge damage cannot be hit.
bool CShotManager::SkipsRacer(const CRacer* racer, std::int32_t slot) const
{
    if (slot == m_owner || racer == nullptr || racer->GetControlState() == RACER_ABSENT)
        return true;
    const std::int32_t action = racer->GetAction();
    const std::int32_t motion = racer->GetMotionState();
    return racer->IsSpellActive() || racer->IsGuardUp() || action == ACTION_HELD || action == ACTION_OUT ||
           motion == MOTION_C_DAMAGE || motion == MOTION_C_DAMAGE_ROOP || racer->IsInvincible();
}

// Tests one shot against the racers, then the enemies. True means the shot was used up and
// deleted, so index i no longer stands for it. Beam and cross shots go through everyone and return
// false, since they survive their hits. Nothing is hit once the goal is reached.
bool CShotManager::HitTestAll(std::uint32_t i)
{
    if (i >= m_shots.GetCount() || IsGoalReached() != 0)
        return false;
    const std::int32_t kind = m_shots.GetAt(i)->GetKind();
    const bool area = kind == SHOT_BEAM || kind == SHOT_CROSS;
    for (std::int32_t slot = 0; slot < 4; ++slot) {
        CRacer* racer = Racer(slot);
        if (SkipsRacer(racer, slot))
            continue;
        if (area) {
            PushRacer(i, racer);
            continue;
        }
        if (HitRacer(i, racer)) {
            if (FailsStageOnLocalHit() && slot == g_LocalPlayerIndex)
                SetArcadeResult(ARCADE_FAILED);
            return true;
        }
    }
    StageEnemyList* enemies = GetEnemyList();
    if (enemies == nullptr)
        return false;
    for (const std::unique_ptr<CEnemy>& enemy : *enemies) {
        if (enemy == nullptr || enemy->GetIndex() == m_owner || IgnoresShots(enemy.get()))
            continue;
        if (area) {
            PushEnemy(i, enemy.get());
            continue;
        }
        if (HitEnemy(i, enemy.get()))
            return true;
    }
    return false;
}

// Sets the damage motion, then the push, and calls FinishHit last because that deletes the shot
// the earlier steps read from.
bool CShotManager::HitRacer(std::uint32_t i, CRacer* racer)
{
    CShot* shot = Touching(i, racer);
    if (shot == nullptr)
        return false;
    if (shot->GetKind() == SHOT_FREEZING) {
        // A racer already frozen is not frozen anew, but the push and the end of the shot still
        // follow.
        if (racer->GetAction() != ACTION_FROZEN) {
            racer->Freeze();
            racer->SetMotionState(MOTION_ICE_01 + static_cast<std::int32_t>(RandomBelow(3)));
            racer->SetSlotVariant(2);
        }
    } else if (shot->GetKind() != SHOT_BARRIER) {
        // The motion depends on the side: a racer left of the shot gets MOTION_DAMAGE_UP,
        // otherwise MOTION_DAMAGE_DOWN. Challenge mode replaces either with its own motion.
        racer->SetMotionState(racer->GetPosition().x < shot->GetPositionPtr()->x ? MOTION_DAMAGE_UP
                                                                                  : MOTION_DAMAGE_DOWN);
        if (GetGameMode() == GAME_MODE_CHALLENGE)
            racer->SetMotionState(MOTION_C_DAMAGE);
    }
    KnockBack(i, racer);
    FinishHit(i);
    return true;
}

bool CShotManager::HitEnemy(std::uint32_t i, CEnemy* enemy)
{
    CShot* shot = Touching(i, enemy);
    if (shot == nullptr)
        return false;
    if (shot->GetKind() == SHOT_FREEZING) {
        if (enemy->GetAction() != ACTION_FROZEN)
            enemy->Freeze();
    } else if (shot->GetKind() != SHOT_BARRIER) {
        // Same split by side as for racers, with kEnemyDamage02 for an enemy left of the shot.
        enemy->SetMotionState(enemy->GetPosition().x < shot->GetPositionPtr()->x ? kEnemyDamage02 : kEnemyDamage01);
    }
    KnockBack(i, enemy);
    FinishHit(i);
    return true;
}

CShot* CShotManager::Touching(std::uint32_t i, CCharacterBase* character)
{
    if (i >= m_shots.GetCount() || character == nullptr)
        return nullptr;
    CShot* shot = m_shots.GetAt(i);
    const Vec3 own = shot->GetScreenCircle();
    Vec3 theirs;
    character->GetScreenPos(&theirs);
    return CirclesOverlap(&own, &theirs) != 0 ? shot : nullptr;
}

// The hit effect is played first, while the shot still exists to supply its name and position.
void CShotManager::FinishHit(std::uint32_t i)
{
    CShot* shot = m_shots.GetAt(i);
    if (g_EffectManager != nullptr && shot->GetHitEffectName() != nullptr)
        g_EffectManager->PlayAt(shot->GetHitEffectName(), shot->GetPositionPtr(), 1, nullptr);
    RemoveAt(i);
}

void CShotManager::KnockBack(std::uint32_t i, CCharacterBase* character)
{
    if (i >= m_shots.GetCount() || character == nullptr)
        return;
    CShot* shot = m_shots.GetAt(i);
    Vec3 v;
    switch (shot->GetKind()) {
    case SHOT_PLAIN: {
        // Only the shot's direction counts, not its speed: a move of (0.3, 0.4) becomes (0.03,
        // 0.04), length 0.05.
        v = shot->GetMoveVector()->Normalized().MulScalar(kPlainKnockBack);
        character->SetAction(ACTION_TOUCHED);
        const CRacer* owner = Racer(m_owner);
        const bool knives = owner != nullptr && owner->GetCharacter() == kKnifeCharacter;
        PlaySe(GetSound(knives ? SOUND_DAMAGE_01 : SOUND_DAMAGE_02), 0);
        break;
    }
    case SHOT_BARRIER:
        // A barrier shot acts through its strength alone and leaves the character's action and
        // velocity unset here.
        character->StartBarrier(shot->GetStrength());
        return;
    case SHOT_FREEZING:
        v = shot->GetMoveVector()->Normalized().MulScalar(kFreezeKnockBack);
        character->SetAction(ACTION_FROZEN);
        break;
    default:
        v.Set(kAreaPush, 0.0f, 0.0f);
        character->SetAction(ACTION_TOUCHED);
        break;
    }
    const Vec3 move = character->GetMoveVector();
    Vec3 push;
    ComputePushOut(&push, &move, &v, character->GetSpeedFactor());
    character->SetVelocity(push);
}

// Tells which arm of a beam or cross covers the point, as the side to push towards. Other kinds
// and bad arguments give QUAD_NONE.
std::int32_t CShotManager::HitTestQuad(std::uint32_t i, const Vec3* point)
{
    if (i >= m_shots.GetCount() || point == nullptr)
        return QUAD_NONE;
    CShot* shot = m_shots.GetAt(i);
    const Vec3 position = *shot->GetPositionPtr();
    Matrix4 frame;
    frame.SetRotationZ(shot->GetRotationPtr()->z);
    frame.m[12] = position.x;
    frame.m[13] = position.y;
    frame.m[14] = position.z;
    if (shot->GetKind() == SHOT_BEAM) {
        const Vec3 centre = position.Add(kBeamCentre);
        return QuadCovers(kBeam, frame, centre, *point) ? QUAD_RIGHT : QUAD_NONE;
    }
    if (shot->GetKind() == SHOT_CROSS) {
        const Vec3 centre = position.Add(kCrossCentre);
        // The horizontal bar is tried first, so where the bars overlap the push is sideways. For
        // an unrotated cross at the origin, (3, 0.7) is tested at (3.5, 0.7) and gives QUAD_RIGHT;
        // (0.2, 3.7) misses this bar, lies in the upright one and gives QUAD_UP.
        if (QuadCovers(kCrossAcross, frame, centre, *point))
            return point->x < centre.x ? QUAD_LEFT : QUAD_RIGHT;
        if (QuadCovers(kCrossUpright, frame, centre, *point))
            return point->y > centre.y ? QUAD_UP : QUAD_DOWN;
    }
    return QUAD_NONE;
}

void CShotManager::PushCharacter(CCharacterBase* character, std::int32_t side)
{
    Vec3 v;
    switch (side) {
    case QUAD_LEFT: v.Set(-kAreaPush, 0.0f, 0.0f); break;
    case QUAD_RIGHT: v.Set(kAreaPush, 0.0f, 0.0f); break;
    case QUAD_UP: v.Set(0.0f, kAreaPush, 0.0f); break;
    default: v.Set(0.0f, -kAreaPush, 0.0f); break;
    }
    const Vec3 move = character->GetMoveVector();
    Vec3 push;
    ComputePushOut(&push, &move, &v, character->GetSpeedFactor());
    Matrix4 turn;
    // The push is turned by half the character's tilt about z, so a heading of 0.4 turns it by
    // 0.2.
    turn.SetRotationZ(character->GetHeading().z * 0.5f);
    Vec3 turned;
    push.TransformNormal(turn, &turned);
    character->SetVelocity(turned);
    character->SetAction(ACTION_TOUCHED);
}

bool CShotManager::PushRacer(std::uint32_t i, CRacer* racer)
{
    if (racer == nullptr)
        return false;
    const Vec3 centre = racer->GetWorldCenter();
    const std::int32_t side = HitTestQuad(i, &centre);
    if (side == QUAD_NONE)
        return false;
    // Only a push to the right gives MOTION_DAMAGE_DOWN; left, up and down share MOTION_DAMAGE_UP.
    // The challenge motion is set last so that it replaces this one.
    racer->SetMotionState(side == QUAD_RIGHT ? MOTION_DAMAGE_DOWN : MOTION_DAMAGE_UP);
    PushCharacter(racer, side);
    if (GetGameMode() == GAME_MODE_CHALLENGE)
        racer->SetMotionState(MOTION_C_DAMAGE);
    return true;
}

bool CShotManager::PushEnemy(std::uint32_t i, CEnemy* enemy)
{
    if (enemy == nullptr)
        return false;
    const Vec3 centre = enemy->GetWorldCenter();
    const std::int32_t side = HitTestQuad(i, &centre);
    if (side == QUAD_NONE)
        return false;
    // Matches HitEnemy: an enemy pushed right shows kEnemyDamage01, and the other three sides show
    // kEnemyDamage02.
    enemy->SetMotionState(side == QUAD_RIGHT ? kEnemyDamage01 : kEnemyDamage02);
    PushCharacter(enemy, side);
    return true;
}
