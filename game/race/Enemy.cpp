/*
 * Runs one course enemy: loading its model, moving it, testing it against the four racers,
 * shooting, and putting it back in play once it has left the screen. Setup must come before the
 * first Update, since it binds the racers and the shots. Each update settles contact first, then
 * the resulting action, the respawn test, movement, animation and shots. These steps talk through
 * shared state: m_action and m_hitState say what happened to the enemy, m_motionState what it is
 * doing, and m_contactTarget whom it touches. Random draws decide jumps, respawns and volleys, so
 * their order matters.
 */
#include "game/race/Enemy.h"

#include "engine/core/FrameTimer.h"
#include "engine/io/FolderKeeper.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "engine/math/Random.h"
#include "engine/math/Trig.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/MapDataFile.h"
#include "game/race/Racer.h"
#include "game/race/Shot.h"
#include "platform/win32/File.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The path buffer of the enemy folder.
constexpr unsigned kEnemyPathMax = 260;

// X speeds added to the position once per update. From x 10 to x -10 on a level course, the attack
// drift takes 400 updates and plain flight about 178.
constexpr float kDriftVx = -0.05f;
constexpr float kFlyVx = -0.1125f;

bool IsChallenge() { return GetGameMode() == GAME_MODE_CHALLENGE; }

Vec3 RotateZ(float x, float y, float degrees)
{
    const float a = degrees * kDegToRad;
    const float c = qen::Cos(a);
    const float s = qen::Sin(a);
    return Vec3(x * c - y * s, x * s + y * c, 0.0f);
}

} // namespace

// Builds the folder from the table's file name, without its extension and with the first letter in
// upper case: an entry "abc.x" would give a last part "Abc". The finished text is also the key of
// the folder's pack, so changing its form makes existing packs unreadable.
bool FormatEnemyFolder(const char* modelName, char* out, unsigned size)
{
    if (modelName == nullptr || out == nullptr || size == 0)
        return false;
    const int kind = MapEnemyKind(modelName);
    if (kind < 0)
        return false;
    // Only the table's own text reaches the path.
    const char* model = kEnemyModels[kind];
    const char* dot = std::strrchr(model, '.');
    const int stem = static_cast<int>(dot != nullptr ? dot - model : std::strlen(model));
    const int n = std::snprintf(out, size, "../../Character\\Enemy\\%c%.*s",
                                std::toupper(static_cast<unsigned char>(model[0])), stem - 1, model + 1);
    // snprintf returns the length it wanted to write, so a value of size or more means the path
    // was cut short.
    return n > 0 && static_cast<unsigned>(n) < size;
}

CEnemy::CEnemy() : m_shots(std::make_unique<CShotManager>())
{
    m_motionState = ENEMY_MOTION_MOVE;
    m_contactTarget = -1;
}

// A copy shares the borrowed racers and camera but starts with a shot manager of its own, empty
// and unbound until Setup.
CEnemy::CEnemy(const CEnemy& other)
    : CCharacterBase(other), m_hitState(other.m_hitState), m_respawnCount(other.m_respawnCount),
      m_kind(other.m_kind), m_turret(other.m_turret), m_shots(std::make_unique<CShotManager>()),
      m_shotClock(other.m_shotClock), m_perch(other.m_perch), m_jumping(other.m_jumping),
      m_racers(other.m_racers), m_camera(other.m_camera)
{
}

CEnemy::~CEnemy() { Release(); }

// Nothing here makes a new shot manager, so Setup and Update must not be called after this.
void CEnemy::Release()
{
    // Shots and effects hold instances of the effect manager.
    m_shots.reset();
    m_effects.ReleaseAll();
    delete m_body;
    m_body = nullptr;
}

void CEnemy::SetBody(CActorModel* body)
{
    // Effects go before the old body because SelectMotion starts one with a pointer to that body's
    // position.
    m_effects.ReleaseAll();
    delete m_body;
    m_body = body;
    if (m_body != nullptr && m_camera != nullptr)
        m_body->SetCamera(m_camera);
}

void CEnemy::SetGameCamera(CGameCamera* camera)
{
    m_camera = camera;
    if (m_body != nullptr)
        m_body->SetCamera(camera);
}

bool CEnemy::LoadFromPack(const char* modelName, CResourceList* modelResources)
{
    char folder[kEnemyPathMax];
    if (!FormatEnemyFolder(modelName, folder, sizeof folder))
        return false;
    CFolderKeeper keep;
    if (!keep.Valid() || SetCurrentDirectoryA(folder) == 0)
        return false;
    CqenPackFile pack;
    if (!pack.OpenKeyed("Data.gpk", Crc32String(folder), kGameKeyByte))
        return false;
    const PackEntryData data = pack.ReadEntryData(modelName);
    if (!data)
        return false;
    // The new body is built aside and swapped in only once it has loaded, so a failed load keeps
    // the old body and kind.
    auto body = std::make_unique<CActorModel>();
    body->SetCamera(m_camera);
    if (!body->LoadFromPack(data.bytes, modelName, data.size, modelResources, nullptr, &pack))
        return false;
    SetBody(body.release());
    m_kind = static_cast<std::uint8_t>(MapEnemyKind(modelName));
    return true;
}

bool CEnemy::Load(const char* modelFile, [[maybe_unused]] CResourceList* modelResources)
{
    char folder[kEnemyPathMax];
    if (!FormatEnemyFolder(modelFile, folder, sizeof folder))
        return false;
    const int kind = MapEnemyKind(modelFile);
    CFolderKeeper keep;
    if (!keep.Valid() || SetCurrentDirectoryA(folder) == 0)
        return false;
    // The loose model takes no textures: they go into the pack as files.
    auto body = std::make_unique<CActorModel>();
    body->SetCamera(m_camera);
    if (!body->LoadFromFile(kEnemyModels[kind], nullptr, nullptr, nullptr))
        return false;
    // Slot 0 is the model, which leaves room for two textures; a longer row in the texture table
    // would run past this array.
    const char* files[3] = {kEnemyModels[kind]};
    std::uint32_t count = 1;
    for (const char* texture : kEnemyTextureFiles[kind])
        if (texture != nullptr)
            files[count++] = texture;
    // The pack LoadFromPack reads; a failed write leaves none behind and the
    // enemy as it was.
    if (!WriteKeyedPack(files, count, Crc32String(folder), kGameKeyByte, "Data.gpk"))
        return false;
    SetBody(body.release());
    m_kind = static_cast<std::uint8_t>(kind);
    return true;
}

// Null also covers slot -1, so callers can pass m_contactTarget without checking whether there is
// a contact.
CRacer* CEnemy::Racer(std::int32_t slot) const
{
    if (m_racers == nullptr || slot < 0 || slot > 3)
        return nullptr;
    CRacer* r = m_racers[slot];
    return r != nullptr && r->GetControl() != RACER_ABSENT ? r : nullptr;
}

float CEnemy::HeightFactor() const
{
    const float zoom = m_camera != nullptr && m_camera->GetZoom() > 0.0f ? m_camera->GetZoom() : 1.0f;
    // The constant is pi / 360, turning the full view angle into half of it in radians. Zoom 1
    // gives 1; zoom 2 gives tan 30 / tan 15, about 2.15. Heights divided by this shrink as the
    // view narrows, so a spawn height of 3.4 becomes about 1.58 at zoom 2.
    return qen::kTanSixthPi / qen::Tan((60.0f / zoom) * 0.008726646f);
}

void CEnemy::ViewSize(float* width, float* height) const
{
    *width = 0.0f;
    *height = 0.0f;
    if (m_camera != nullptr)
        m_camera->GetViewSize(width, height);
}

void CEnemy::PlaceOnPerch()
{
    if (m_perch != nullptr)
        SetBodyPosition(m_perch->x, m_perch->y + 6.0f, m_perch->z);
    else
        SetBodyPosition(0.0f, -10.0f, 0.0f);
    SetBodyRotation(0.0f, 270.0f, 0.0f);
}

// Other motions keep their speed, so an enemy in a damage motion goes on with its knock-back.
void CEnemy::FlyVelocityForMotion()
{
    if (m_motionState == ENEMY_MOTION_ATTACK)
        m_vx = kDriftVx;
    else if (m_motionState == ENEMY_MOTION_MOVE)
        m_vx = kFlyVx;
}

void CEnemy::Setup(CRacer** racers)
{
    m_racers = racers;
    m_effects.ReleaseAll();
    m_shots->Bind(racers, m_camera);
    m_shots->SetOwnerIndex(kEnemyShotOwner);
    m_shotClock = 0.0f;
    if (m_kind == ENEMY_PAKO) {
        PlaceOnPerch();
        m_jumping = 0;
        m_vy = 0.0f;
        // In challenge mode Move sets x straight from the racer. Elsewhere this is the forward
        // speed of a jump, without effect while the enemy sits on a perch.
        m_vx = IsChallenge() ? 0.0f : 0.15f;
        SetMotionState(ENEMY_MOTION_WAIT);
    } else {
        SetBodyPosition(10.0f, 0.0f, 0.0f);
        SetBodyRotation(0.0f, 90.0f, 0.0f);
        m_vx = kFlyVx;
        m_vy = 0.0f;
        SetMotionState(ENEMY_MOTION_MOVE);
    }
    m_hitState = ENEMY_NOT_HIT;
    m_contactTarget = -1;
    m_lastContact = -1;
    // A fresh clone's body names motion 0 without playing it: start the
    // motion of the state outright so that SelectMotion sees a real one.
    if (m_body != nullptr)
        m_body->SetMotionByName(kEnemyMotionNames[m_motionState], 1);
    m_respawnCount = 1;
    m_shotInterval = 0.5f;
    // Applied last, over the values set above: a flying kind ends at x 12 with no speed and stays
    // in the attack motion, the only one that shoots.
    if (m_turret != 0) {
        const Vec3 p = GetPosition();
        SetBodyPosition(p.x + 2.0f, p.y, p.z);
        m_vx = 0.0f;
        m_vy = 0.0f;
        SetMotionState(ENEMY_MOTION_ATTACK);
        m_shotInterval = IsChallenge() ? 1.0f : 0.8f;
    }
}

bool CEnemy::Update()
{
    if (GetRacePhase() == RACE_PHASE_NOT_RACING)
        return false;
    // Contact comes first so that the status, respawn and movement steps below already act on a
    // hit made in this update.
    CheckContact();
    UpdateStatus();
    CheckLeftScreen();
    if (m_body != nullptr)
        m_body->SetMoveVectorXYZ(m_vx, m_vy, 0.0f);
    UpdateBarrier();
    if (GetRacePhase() == RACE_PHASE_RACING && !m_barrierOn && m_turret == 0 &&
        (m_kind == ENEMY_ORVINEL || m_kind == ENEMY_ZIBBY))
        FlyVelocityForMotion();
    Move();
    UpdateMotion();
    UpdateShooting();
    m_effects.Update();
    m_shots->Update();
    return true;
}

void CEnemy::Move()
{
    if (m_body == nullptr)
        return;
    float w = 0.0f;
    float h = 0.0f;
    ViewSize(&w, &h);
    // Falling speed builds up by a fixed step per update. A challenge jump starting at 0.18 and
    // losing 0.00625 each time rises for 29 updates, about 2.7 units.
    if (m_action == ACTION_FROZEN) {
        m_vy -= 0.00375f;
    } else if (m_kind == ENEMY_PAKO && m_jumping != 0) {
        m_vy -= 0.00625f;
    } else if (m_kind == ENEMY_PAKO) {
        m_vy = 0.0f;
        if (IsChallenge()) {
            if (CRacer* r = Racer(0)) {
                const Vec3 p = GetPosition();
                const float ry = r->GetPosition().y;
                SetBodyPosition(r->GetPosition().x, p.y, p.z);
                // -h / 2 is the bottom edge of the view. With h = 10 the racer must be between y
                // -4.7 and -3.2. The die is rolled only inside that band, so reordering the tests
                // would change the random sequence.
                if (ry > -h * 0.5f + 0.3f && ry < -h * 0.5f + 1.8f && RandomBelow(50) == 0) {
                    m_vy = 0.18f;
                    m_jumping = 1;
                    SetMotionState(ENEMY_MOTION_CMODE);
                    PlaySe(GetSound(SOUND_NEKO), 0);
                }
            }
        } else if (GetPosition().x <= 0.0f && RandomBelow(20) == 0) {
            // Take-off speed between 0.151 and 0.25, so jumps differ in height.
            m_vy = 0.25f - static_cast<float>(RandomBelow(100)) * 0.001f;
            m_jumping = 1;
            SetMotionState(ENEMY_MOTION_JUMP);
            PlaySe(GetSound(SOUND_NEKO), 0);
        }
    }
    CRacer* carried = Racer(m_contactTarget);
    // A caught racer decides the position first, then the perch while the enemy sits on it, and
    // only then its own velocity.
    if (m_motionState == ENEMY_MOTION_TAKEOUT && carried != nullptr && m_jumping != 0) {
        const Vec3 p = carried->GetPosition();
        SetBodyPositionV(&p);
    } else if (m_perch != nullptr && m_jumping == 0) {
        SetBodyPosition(m_perch->x, m_perch->y + 6.0f, GetPosition().z);
    } else {
        // Velocity is kept relative to the course: at a heading of 90 degrees, (-0.1125, 0)
        // becomes (0, -0.1125).
        const Vec3 d = RotateZ(m_vx, m_vy, m_heading.z);
        const Vec3 p = GetPosition();
        SetBodyPosition(p.x + d.x, p.y + d.y, p.z);
    }
}

void CEnemy::Respawn()
{
    // Once the goal is reached, an enemy that has left stays out.
    if (IsGoalReached() != 0)
        return;
    StopEffects();
    m_shotClock = 0.0f;
    m_hitState = ENEMY_NOT_HIT;
    m_action = ACTION_FREE;
    if (m_body != nullptr)
        m_body->SetAlpha(1.0f);
    if (m_kind == ENEMY_PAKO && m_jumping != 0) {
        PlaceOnPerch();
        m_jumping = 0;
        m_vx = IsChallenge() ? 0.0f : 0.15f;
        m_vy = 0.0f;
        SetMotionState(ENEMY_MOTION_WAIT);
    } else {
        SetBodyPosition(10.0f, 0.0f, 0.0f);
        // The draws in this order: motion, height, sign.
        SetMotionState(static_cast<std::int32_t>(RandomBelow(2)));
        // 0 to 3.4 in steps of 0.1, on either side of the course line, placed 10 units ahead along
        // the heading.
        float a = static_cast<float>(RandomBelow(35)) * 0.1f;
        if (RandomBelow(2) == 0)
            a = -a;
        const Vec3 p = RotateZ(10.0f, a / HeightFactor(), m_heading.z);
        SetBodyPosition(p.x, p.y, 0.0f);
        m_vx = m_motionState == ENEMY_MOTION_ATTACK ? kDriftVx : kFlyVx;
        m_vy = 0.0f;
    }
    ++m_respawnCount;
}

void CEnemy::CheckLeftScreen()
{
    FRect r;
    GetScreenRect(&r);
    const FRect s = LogicScreenRect();
    if (m_kind == ENEMY_PAKO) {
        // Screen y grows downward, so this means wholly below the view. It also has to be falling,
        // since a jump may start from below the edge.
        if (r.top >= s.bottom && m_vy < 0.0f && m_jumping != 0) {
            float w = 0.0f;
            float h = 0.0f;
            ViewSize(&w, &h);
            // A perch still short of the right edge of the view delays the return; with w = 20 it
            // must have x 10 or more.
            if (m_perch == nullptr || m_perch->x >= w * 0.5f)
                Respawn();
        }
        return;
    }
    if (m_kind == ENEMY_YUREI && m_body != nullptr && m_body->GetAlpha() <= 0.0f) {
        Respawn();
        return;
    }
    if (m_hitState != ENEMY_NOT_HIT) {
        if (r.Intersects(&s) == 0) {
            // The down is counted before Respawn, which resets m_action to free and would hide the
            // strike.
            if (GetRaceRule() == 3 && m_action == ACTION_STRUCK)
                if (CRacer* local = Racer(g_LocalPlayerIndex))
                    local->CountEnemyDown();
            Respawn();
        }
        return;
    }
    // An unhit flyer gets extra room on the left: one 100 wide must have its right edge 250 beyond
    // the screen's left edge.
    if (s.left >= r.right + 2.5f * (r.right - r.left) || r.top >= s.bottom)
        Respawn();
}

void CEnemy::GetScreenRect(FRect* out)
{
    BodyScreenRect(270.0f, 190.0f, out);
}

bool CEnemy::FindContact()
{
    // A catch outlasts the overlap test: the same racer stays the contact until it is out. The
    // enemy is then dropped a full view height below the centre, out of sight, where the respawn
    // test can pick it up.
    if (m_motionState == ENEMY_MOTION_TAKEOUT && m_contactTarget >= 0) {
        CRacer* held = m_racers != nullptr && m_contactTarget <= 3 ? m_racers[m_contactTarget] : nullptr;
        if (held == nullptr || held->GetAction() == ACTION_OUT) {
            float w = 0.0f;
            float h = 0.0f;
            ViewSize(&w, &h);
            m_contactTarget = -1;
            const Vec3 p = GetPosition();
            SetBodyPosition(p.x, -h, p.z);
        }
        return true;
    }
    // Kept before the reset so that a continuing overlap is told from a new one. One update
    // without overlap makes the next touch count again. If several racers overlap, the lowest slot
    // wins.
    const std::int32_t last = m_lastContact;
    m_contactTarget = -1;
    m_lastContact = -1;
    if (IsGoalReached() != 0)
        return false;
    Vec3 own;
    GetScreenPos(&own);
    for (std::int32_t i = 0; i < 4; ++i) {
        CRacer* r = Racer(i);
        if (r == nullptr || r->IsSpellActive() || r->GetMotionState() == MOTION_C_DAMAGE ||
            r->GetMotionState() == MOTION_C_DAMAGE_ROOP)
            continue;
        Vec3 theirs;
        r->GetScreenPos(&theirs);
        if (CirclesOverlap(&own, &theirs) == 0)
            continue;
        m_contactTarget = i;
        m_lastContact = i;
        // One contact however many frames the two overlap.
        if (i != last)
            r->NoteContact();
        return true;
    }
    return false;
}

void CEnemy::CheckContact()
{
    FindContact();
    CRacer* t = Racer(m_contactTarget);
    if (t == nullptr)
        return;
    // Read before SetAction overwrites m_action; the later tests use it to leave a frozen enemy in
    // its pose.
    const bool frozen = m_action == ACTION_FROZEN;
    const bool tLeft = t->GetPosition().x < GetPosition().x;
    // The push apart of the two bodies, and the enemy's knock-back from it (a yurei is not moved).
    Vec3 apart;
    // Without both bodies apart stays zero, and so does the knock-back.
    if (m_body != nullptr && t->GetBody() != nullptr)
        m_body->ApplyPushApart(&apart, t->GetBody(), GetSpeedFactor());
    const Vec3 knock = m_kind == ENEMY_YUREI ? Vec3() : apart.MulScalar(3.5f);
    if (m_kind == ENEMY_PAKO) {
        if (m_jumping == 0)
            return;
        SetMotionState(ENEMY_MOTION_TAKEOUT);
        // Held from the catch on: the racer counts the contact once.
        if (t->GetAction() != ACTION_HELD)
            t->SetAction(ACTION_HELD);
        t->SetMotionState(MOTION_PAKO_DAMAGE);
        return;
    }
    if (t->GetAttackPhase() == 1) {
        // An attack works only from above. From level or below nothing happens to either side, not
        // even an ordinary touch.
        if (t->GetPosition().y <= GetPosition().y)
            return;
        // Tested before the racer becomes the striker below, so the effect is not started again
        // while it stays in that action.
        if (t->GetAction() != ACTION_STRIKER && g_EffectManager != nullptr && t->GetBody() != nullptr)
            g_EffectManager->PlayAt("damega_enemy_01", t->GetBody()->GetPositionPtr(), 1, nullptr);
        PlaySe(GetSound(SOUND_DAMAGE_03), 0);
        SetAction(ACTION_STRUCK);
        t->SetAction(ACTION_STRIKER);
        SetVelocity(knock);
        if (!frozen)
            SetMotionState(tLeft ? ENEMY_MOTION_DAMAGE_02 : ENEMY_MOTION_DAMAGE_01);
        return;
    }
    if (t->IsGuardUp() || t->IsInvincible())
        return;
    SetAction(ACTION_TOUCHED);
    // The enemy is marked touched in any case, but the racer is hurt only from the free action, so
    // a long overlap does not hurt it every update.
    if (t->GetAction() == ACTION_FREE) {
        PlaySe(GetSound(SOUND_DAMAGE_02), 0);
        t->SetAction(ACTION_TOUCHED);
        SetVelocity(knock);
        // A member and not a local, because PlayAt is given its address.
        m_touchAt = GetPosition().Sub(apart);
        if (g_EffectManager != nullptr)
            g_EffectManager->PlayAt("damage_02", &m_touchAt, 1, nullptr);
        t->SetMotionState(IsChallenge() ? MOTION_C_DAMAGE : tLeft ? MOTION_DAMAGE_UP : MOTION_DAMAGE_DOWN);
        if (!frozen)
            SetMotionState(tLeft ? ENEMY_MOTION_DAMAGE_02 : ENEMY_MOTION_DAMAGE_01);
    }
    // Reached even when the racer was not free. Only a running result is changed, so one already
    // decided stands.
    if (GetRaceRule() == 5 && m_contactTarget == g_LocalPlayerIndex && GetArcadeResult() == ARCADE_RUNNING)
        SetArcadeResult(ARCADE_FAILED);
}

// Other actions leave m_hitState alone: a struck enemy that is then frozen still leaves play by
// the rule for hit ones.
bool CEnemy::SetAction(std::int32_t action)
{
    m_action = action;
    if (action == ACTION_TOUCHED)
        m_hitState = ENEMY_TOUCHED;
    else if (action == ACTION_STRUCK)
        m_hitState = ENEMY_STRUCK;
    return true;
}

void CEnemy::UpdateStatus()
{
    if ((m_action == ACTION_TOUCHED || m_action == ACTION_STRUCK) && m_kind == ENEMY_YUREI && m_body != nullptr) {
        // Twenty frames from opaque; the last step must reach 0 exactly.
        const float a = m_body->GetAlpha() - 0.05f;
        m_body->SetAlpha(a < 0.025f ? 0.0f : a);
    }
    if (m_action == ACTION_FROZEN && IsFreezeOver()) {
        SetAction(ACTION_FREE);
        Unfreeze();
        // Flight speed is restored and the fall gathered while frozen is cleared, or the thawed
        // enemy would keep sinking.
        FlyVelocityForMotion();
        m_vy = 0.0f;
    }
}

void CEnemy::SelectMotion()
{
    if (m_body == nullptr || m_motionState < 0 || m_motionState >= kEnemyMotionCount)
        return;
    const bool flying = m_motionState == ENEMY_MOTION_ATTACK || m_motionState == ENEMY_MOTION_MOVE;
    if (flying && m_kind != ENEMY_PAKO) {
        // This runs every update, so the search keeps a second copy of the effect from being
        // started.
        if (m_effects.FindIndex(kEnemyBackEffect) < 0)
            PlayOwnEffect(kEnemyBackEffect, m_body->GetPositionPtr(), nullptr, nullptr);
    } else {
        m_effects.RemoveByName(kEnemyBackEffect);
    }
    const char* name = kEnemyMotionNames[m_motionState];
    // Set only on a change; naming the current motion again each update would restart it.
    if (m_body->GetMotion() != m_body->FindMotionOf(kEnemyMotionNames, kEnemyMotionCount, m_motionState)) {
        const bool once = m_motionState == ENEMY_MOTION_JUMP || m_motionState == ENEMY_MOTION_CMODE;
        m_body->SetMotionByName(name, once ? 0 : 1);
    }
}

void CEnemy::UpdateMotion()
{
    SelectMotion();
    if (m_action != ACTION_FROZEN && m_body != nullptr)
        m_body->AdvanceMotion(1.0f);
}

bool CEnemy::Draw()
{
    if (m_body == nullptr)
        return false;
    m_body->Draw();
    m_effects.Draw(m_renderList);
    m_shots->Draw(m_renderList);
    return true;
}

void CEnemy::StopEffects()
{
    // The inner loop removes every copy of a name and ends when none is left or a release fails.
    for (const char* name : {kEnemyBackEffect, kIceEffect, kBarrierEffect})
        while (m_effects.RemoveByName(name)) {
        }
}

bool CEnemy::Fire(const Vec3& at, const Vec3& move, const char* hitEffect, const char* effect)
{
    auto shot = std::make_unique<CShot>();
    shot->Reset();
    shot->SetCamera(m_camera);
    shot->SetReleased(true);
    shot->SetKind(SHOT_PLAIN);
    shot->SetMoveVector(&move);
    shot->SetHitEffectName(hitEffect);
    const Vec3 rotation;
    const Vec3 scale(1.0f, 1.0f, 1.0f);
    // If the effect cannot be spawned, the shot is still owned here and is freed on return.
    if (shot->Spawn(effect, &at, &rotation, &scale, nullptr, 0.0f) == nullptr)
        return false;
    m_shots->Add(shot.release());
    return true;
}

void CEnemy::UpdateShooting()
{
    if (m_kind == ENEMY_YUREI || m_kind == ENEMY_PAKO)
        return;
    m_shotClock += GetFrameSeconds();
    // The clock runs on outside the attack motion, so an enemy entering it after the interval has
    // passed fires at once.
    if (m_shotClock < m_shotInterval || m_motionState != ENEMY_MOTION_ATTACK || m_action == ACTION_FROZEN)
        return;
    m_shotClock = 0.0f;
    if (m_turret != 0) {
        FireTurretVolley();
        return;
    }
    if (Fire(GetWorldCenter(), Vec3(-0.2f, 0.0f, 0.0f), "damega_enemy_01", kEnemyShotEffects[m_kind]))
        PlaySe(GetSound(SOUND_ATTACK_01), 0);
}

void CEnemy::FireTurretVolley()
{
    const Vec3 centre = GetWorldCenter();
    const float k = HeightFactor();
    // Two draws per call, height then sign; range 35 gives up to 3.4 either way before the zoom
    // correction.
    auto signedHeight = [k](std::uint32_t range) {
        const float y = static_cast<float>(RandomBelow(range)) * 0.1f / k;
        return RandomBelow(2) == 0 ? -y : y;
    };
    if (IsChallenge() || GetRaceRule() == 0) {
        const CRacer* first = Racer(0);
        const std::int32_t score = first != nullptr ? std::max(first->GetScore(), 0) : 0;
        // The bounds grow with the first racer's score: 0 gives 0 and 3, 50000 gives 1 and 7, and
        // from 150000 on they stay at 3 and 11.
        const auto lo = static_cast<std::uint32_t>(std::min(score / 50000, 3));
        const auto hi = static_cast<std::uint32_t>(std::min(score / 12500 + 3, 11));
        const std::uint32_t n = RandomRange(lo, hi);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float y = signedHeight(35);
            const std::uint32_t lane = RandomBelow(3);
            const float vy = lane == 0 ? 0.0f : lane == 1 ? 0.01f : -0.01f;
            Fire(Vec3(centre.x, y, centre.z), Vec3(-0.02f, vy, 0.0f), "c_obj_end", "c_obj");
        }
        return;
    }
    float w = 0.0f;
    float h = 0.0f;
    ViewSize(&w, &h);
    // One or two shots start beyond the left edge, which lies at -0.5 w, and fly right, from
    // behind the racers.
    const std::uint32_t n = RandomBelow(2) + 1;
    for (std::uint32_t i = 0; i < n; ++i)
        Fire(Vec3(-0.6f * w, signedHeight(42), centre.z), Vec3(0.14f, 0.0f, 0.0f), "damage_01", "miren_sp1_01_01");
    PlaySe(GetSound(SOUND_ATTACK_01), 0);
}
