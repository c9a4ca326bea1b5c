/*
 * Runs one racer's spell card from its start phase through the character's own attack to its end.
 * Bind comes first; Start then opens the spell, Fire fills the shot manager and sets the time
 * left, and EndSpell lets shots go or brings the end nearer. Update, called per frame, counts the
 * time down, ends the spell on time-out or when the racer leaves ACTION_FREE, and steers the shots
 * before the manager moves them. Reset ends attached shots while released ones fly on, so effects
 * and shots are updated and drawn even when no spell is active.
 */
#include "game/race/SpellCardController.h"

#include "engine/core/FrameTimer.h"
#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/SoundHandle.h"
#include "game/race/ActorModel.h"
#include "game/race/CourseController.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/race/Shot.h"

#include <cmath>

namespace {

// Indexed by character number, so the order here and in kEndEffects must match the cases in Fire.
constexpr const char* kStartEffects[kCharacterCount] = {"kaelin_spset_01", "torva_spset_01", "fross_spset_01",
                                                        "velsa_spset_01",  "miren_spset_01", "ilde_spset_01"};
constexpr const char* kEndEffects[kCharacterCount] = {"kaelin_spset_02", "torva_spset_02", "fross_spset_02",
                                                      "velsa_spset_02",  "miren_spset_02", "ilde_spset_02"};

constexpr float kCutInStartX = -512.0f;
// FireMiren's literal 22.5 degrees is 360 / 16, so the two must change together.
constexpr std::int32_t kKnivesPerGroup = 16;
// Character 3's cross plays its sound again this often while it runs.
constexpr float kCrossRepeat = 0.3f;
constexpr DWORD kOnce = 0;
constexpr DWORD kLooping = 1;

// Turns v as a direction, so no translation enters the result.
Vec3 TurnedZ(const Vec3& v, float degrees)
{
    Matrix4 turn;
    turn.SetRotationZ(degrees);
    Vec3 out;
    v.TransformNormal(turn, &out);
    return out;
}

// The cast truncates: power 1 gives 30 shots, power 0.55 gives 25 from 25.5. Power 0 still gives
// 20, so FireKaelin can divide by the count for any non-negative power.
std::int32_t RingCount(float power)
{
    return static_cast<std::int32_t>(10.0f * power + 20.0f);
}

} // namespace

// The manager lives from here to the destructor, which is why the methods use m_shots without a
// null test.
CSpellCardController::CSpellCardController() : m_shots(std::make_unique<CShotManager>()) {}

CSpellCardController::~CSpellCardController()
{
    // No sound calls here: the sound list may already be gone.
    m_effects.ReleaseAll();
    m_shots.reset();
    m_cutIn.reset();
}

// The racer pointer is copied out of its slot, so a racer placed there later needs a new Bind. The
// array is kept by pointer and has to outlive its use here.
bool CSpellCardController::Bind(std::int32_t slot, CRacer** racers, CGameCamera* camera)
{
    if (racers == nullptr || slot < 0 || slot > 3)
        return false;
    m_camera = camera;
    m_racer = racers[slot];
    m_racers = racers;
    m_shots->Bind(racers, camera);
    m_shots->SetOwnerIndex(slot);
    m_clock = 0.0f;
    m_cutInX = kCutInStartX;
    if (m_cutIn)
        m_cutIn->SetAlpha(0.0f);
    return Reset();
}

// Keeps a clone, so the caller's image stays the caller's. Null removes the picture, and the
// cut-in code then does nothing.
void CSpellCardController::SetCutInImage(const CImageSprite* image)
{
    m_cutIn.reset(image != nullptr ? image->Clone() : nullptr);
}

std::int32_t CSpellCardController::Character() const
{
    return m_racer != nullptr ? m_racer->GetCharacter() : -1;
}

// The effect is kept in m_effects so that Reset can release it. m_racer is used untested: Start
// and Fire have checked it before they get here.
void CSpellCardController::PlayOnBody(const char* name)
{
    CActorModel* body = m_racer->GetBody();
    if (g_EffectManager == nullptr || body == nullptr || name == nullptr)
        return;
    m_effects.Add(g_EffectManager->Play(name, body->GetPositionPtr(), &m_racer->GetHeading(), nullptr, 0.0f, 0, 1,
                                        nullptr));
}

// The effect is left out of m_effects, so a later Reset does not cut it off.
void CSpellCardController::PlayEndEffect()
{
    const std::int32_t c = Character();
    CActorModel* body = m_racer->GetBody();
    if (g_EffectManager == nullptr || body == nullptr || c < 0 || c >= kCharacterCount)
        return;
    g_EffectManager->Play(kEndEffects[c], body->GetPositionPtr(), &m_racer->GetHeading(), nullptr, 0.0f, 1, 1,
                          nullptr);
}

void CSpellCardController::PlaySpellVoice()
{
    if (CSoundHandle* const* voices = m_racer->GetVoiceList())
        PlayVoice(voices[VOICE_SPELL]);
}

bool CSpellCardController::Start()
{
    if (m_racer == nullptr)
        return false;
    const std::int32_t c = Character();
    if (c >= 0 && c < kCharacterCount)
        PlayOnBody(kStartEffects[c]);
    // The start phase gets one second; if Fire has not set a new time by then, Update ends the
    // spell.
    m_timeLeft = 1.0f;
    m_active = true;
    m_cutInX = kCutInStartX;
    if (m_cutIn)
        m_cutIn->SetAlpha(1.0f);
    return true;
}

bool CSpellCardController::Fire()
{
    if (m_racer == nullptr)
        return false;
    switch (Character()) {
    case 0:
        FireKaelin();
        break;
    case 1:
        FireTorva();
        break;
    case 2:
        FireFross();
        break;
    case 3:
        FireVelsa();
        break;
    case 4:
        FireMiren();
        break;
    case 5:
        FireIlde();
        break;
    default:
        break;
    }
    // Restarts the count for Update's repeated cross sound, and puts the clock back to the zero
    // that its voice test for character 1 looks for.
    m_clock = 0.0f;
    return true;
}

CShot* CSpellCardController::NewShot() const
{
    auto* shot = new CShot();
    shot->SetCamera(m_camera);
    shot->Reset();
    shot->SetStrength(m_power);
    return shot;
}

// Takes over the shot: it ends up in the manager's list or is deleted when no effect could be
// played. Callers must finish all their setup first and not touch the shot afterwards.
void CSpellCardController::Launch(CShot* shot, const char* effect, const Vec3* position, const Vec3* rotation)
{
    if (shot->Spawn(effect, position, rotation, nullptr, nullptr, 0.0f) != nullptr)
        m_shots->Add(shot);
    else
        delete shot;
}

void CSpellCardController::FireKaelin()
{
    PlayOnBody("kaelin_sp1_01_01");
    const std::int32_t n = RingCount(m_power);
    // Power 1 gives 30 shots, one every 12 degrees, all leaving the racer's centre at the same
    // speed.
    const float step = 360.0f / static_cast<float>(n);
    const Vec3 out(0.2f, 0.0f, 0.0f);
    for (std::int32_t i = 0; i < n; ++i) {
        CShot* shot = NewShot();
        shot->SetIndex(i);
        shot->SetKind(SHOT_BARRIER);
        const Vec3 move = TurnedZ(out, static_cast<float>(i) * step);
        shot->SetMoveVector(&move);
        const Vec3 at = m_racer->GetWorldCenter();
        Launch(shot, "kaelin_sp1_03_01", &at, nullptr);
    }
    ReleaseVolley();
}

// Call this once the shots are listed, since EndSpell walks the list to release them. The count
// must be 1 beforehand: EndSpell lowers it to 0, and reaching 0 is what sets the time left.
void CSpellCardController::ReleaseVolley()
{
    m_shots->SetActiveCount(1);
    EndSpell(1);
    PlaySe(GetSound(SOUND_SP_FIRE), kOnce);
    PlaySpellVoice();
}

void CSpellCardController::FireOnBody(std::int32_t kind, const char* effect, const char* endEffect,
                                      std::int32_t loopSound)
{
    // Power 1 gives 3 seconds, power 0 gives 1.5.
    m_timeLeft = 1.5f * m_power + 1.5f;
    CShot* shot = NewShot();
    shot->SetKind(kind);
    shot->SetEndEffectName(endEffect);
    const Vec3 at = m_racer->GetPosition();
    const Vec3 rotation(0.0f, 0.0f, m_racer->GetBodyRotation().z);
    Launch(shot, effect, &at, &rotation);
    m_shots->SetActiveCount(1);
    // Both the voice and its sound number are kept, because StopLoop needs the pair to stop this
    // one voice.
    m_loopVoice = PlaySe(GetSound(loopSound), kLooping);
    m_loopSound = loopSound;
}

void CSpellCardController::FireTorva()
{
    // The voice comes once the wind-up animation is over (Update).
    FireOnBody(SHOT_BEAM, "torva_sp1_01_01", "torva_sp1_01_02", SOUND_SP_BEAM_01);
}

void CSpellCardController::FireVelsa()
{
    FireOnBody(SHOT_CROSS, "velsa_sp1_01_01", "velsa_sp1_01_02", SOUND_SP_BEAM_02);
    PlaySpellVoice();
}

void CSpellCardController::FireFross()
{
    const std::int32_t n = RingCount(m_power);
    for (std::int32_t i = 0; i < n; ++i) {
        // The draws go in a fixed order: speed, angle, then blue, green, red.
        const Vec3 d = GetCourseDirection();
        // A draw of 50 gives a speed factor of 1.0.
        const float speed = static_cast<float>(RandomRange(1, 100)) * 0.01f + 0.5f;
        Vec3 v = d.MulScalar(-0.1f).MulScalar(speed);
        const float angle = static_cast<float>(static_cast<std::int32_t>(RandomRange(0, 120)) - 60);
        v = TurnedZ(v, angle);
        const float c = v.Normalized().Dot(d);
        // A negative c means the shot heads against the course direction, and the term added
        // pushes it further that way. With a unit d, speed 1 and angle 0, v is -0.1d and c is -1,
        // so v becomes -0.2d; at 60 degrees c is -0.5 and only -0.05d is added.
        if (c < 0.0f)
            v.AddAssign(d.MulScalar(0.1f * c));
        CShot* shot = NewShot();
        shot->SetIndex(i);
        shot->SetKind(SHOT_FREEZING);
        shot->SetMoveVector(&v);
        const float blue = static_cast<float>(RandomBelow(127) + 128) / 255.0f;
        const float green = static_cast<float>(RandomBelow(127) + 128) / 255.0f;
        const float red = static_cast<float>(RandomBelow(127) + 128) / 255.0f;
        shot->SetColour(red, green, blue, 1.0f);
        const Vec3 at = m_racer->GetWorldCenter();
        Launch(shot, "fross_sp1_01_01", &at, nullptr);
    }
    ReleaseVolley();
}

void CSpellCardController::FireMiren()
{
    m_timeLeft = 5.0f;
    // Power 0.5 gives 96 knives in 6 full groups. Power 0.6 gives 102: 6 full groups and a seventh
    // of 6 knives, spaced 360 / 7 degrees apart.
    const auto n = static_cast<std::int32_t>(64.0f * m_power + 64.0f);
    const std::int32_t r = n % kKnivesPerGroup;
    const std::int32_t groups = n / kKnivesPerGroup + (r > 0 ? 1 : 0);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t g = i / kKnivesPerGroup;
        // The last, partial group spreads evenly.
        const float step = i >= n - r ? 360.0f / static_cast<float>(r + 1) : 22.5f;
        // Each group is turned a little further than the one before, so knives of different rings
        // don't line up: with 6 groups the shift is 3.75 degrees per group.
        const float angle = static_cast<float>(i % kKnivesPerGroup) * step +
                            static_cast<float>(g) * (22.5f / static_cast<float>(groups));
        CShot* shot = NewShot();
        const Vec3 rotation(0.0f, 0.0f, angle);
        shot->SetBaseRotation(rotation);
        shot->SetIndex(i);
        shot->SetHitEffectName("damage_01");
        shot->SetEndEffectName("miren_sp1_01_02");
        const Vec3 at = m_racer->GetWorldCenter();
        Launch(shot, "miren_sp1_01_01", &at, &rotation);
    }
    // One count per group, so that each EndSpell call releases one group and the last brings the
    // count to 0.
    m_shots->SetActiveCount(groups);
    PlaySe(GetSound(SOUND_SP_FIRE), kOnce);
    PlaySpellVoice();
}

void CSpellCardController::FireIlde()
{
    m_timeLeft = 2.0f * m_power + 2.0f;
    // Both beams start at the same place and angle; UpdateIlde then turns them in opposite
    // directions.
    for (int i = 0; i < 2; ++i) {
        CShot* shot = NewShot();
        shot->SetKind(SHOT_BEAM);
        shot->SetEndEffectName("ilde_sp1_01_02");
        const Vec3 at = m_racer->GetWorldCenter();
        const Vec3 rotation(0.0f, 0.0f, m_racer->GetBodyRotation().z);
        Launch(shot, "ilde_sp1_01_01", &at, &rotation);
    }
    m_shots->SetActiveCount(1);
    PlaySpellVoice();
}

// Flag 0 changes nothing. Otherwise shots are released or kept by character and the active count
// drops by one; at 0 the time left is replaced by a short run-out, whatever remained.
bool CSpellCardController::EndSpell(std::int32_t flag)
{
    if (flag == 0 || m_racer == nullptr)
        return true;
    const std::int32_t count = m_shots->GetActiveCount();
    const std::int32_t c = Character();
    const CList<CShot*>& shots = m_shots->GetList();
    for (std::uint32_t i = 0; i < shots.GetCount(); ++i) {
        CShot* shot = shots.GetAt(i);
        switch (c) {
        case 1:
        case 3:
        case 5:
            // Beams and crosses stay on the racer to the end.
            shot->SetReleased(false);
            break;
        case 2:
            shot->SetReleased(true);
            break;
        case 4:
            // Each press lets the highest remaining group go.
            if (!shot->IsReleased() && shot->GetIndex() >= kKnivesPerGroup * (count - 1))
                shot->SetReleased(true);
            break;
        default:
            shot->SetReleased(flag != 0);
            break;
        }
    }
    m_shots->SetActiveCount(count - 1);
    if (!m_shots->IsActive())
        m_timeLeft = c == 2 ? 0.5f : 1.0f;
    return true;
}

bool CSpellCardController::Update()
{
    if (m_racer == nullptr)
        return false;
    const float frame = GetFrameSeconds();
    if (m_timeLeft > 0.0f)
        m_timeLeft -= frame;
    // Runs outside the active test, so the picture finishes fading even if the spell ends early.
    FadeCutIn();
    const std::int32_t c = Character();
    // Every step below runs on the state at the frame's start: a hit also
    // meets the time-out it caused.
    if (m_active) {
        if (m_racer->GetAction() != ACTION_FREE) {
            m_timeLeft = 0.0f;
            Reset();
            PlayEndEffect();
        }
        if (m_timeLeft <= 0.0f) {
            Reset();
            m_racer->SetMotionState(MOTION_MOVE);
            PlayEndEffect();
        }
        CActorModel* body = m_racer->GetBody();
        // The clock moves off zero at the end of an active update, which keeps the voice from
        // repeating every frame while the motion stays finished.
        if (c == 1 && m_clock <= 0.0f && body != nullptr && body->IsMotionFinished(1.0f))
            PlaySpellVoice();
        if (c == 3 && m_clock > kCrossRepeat) {
            PlaySe(GetSound(SOUND_SP_BEAM_02), kOnce);
            m_clock = 0.0f;
        }
        m_clock += frame;
    }
    // Steering comes before the manager's update, so that the move vectors set here already count
    // in this frame.
    if (c == 4)
        UpdateMiren();
    else if (c == 5)
        UpdateIlde();
    m_effects.Update();
    m_shots->Update();
    return true;
}

void CSpellCardController::UpdateMiren()
{
    if (!m_active)
        return;
    const Vec3 p = m_racer->GetPosition();
    const Vec3 w = m_racer->GetWorldCenter();
    const float theta = m_racer->GetBodyRotation().z;
    // The offset from the racer's position to its centre is turned with the body, so the rings
    // stay centred on a tilted racer.
    const Vec3 centre = p.Add(TurnedZ(w.Sub(p), theta));
    const CList<CShot*>& shots = m_shots->GetList();
    for (std::uint32_t i = 0; i < shots.GetCount(); ++i) {
        CShot* shot = shots.GetAt(i);
        const std::int32_t g = shot->GetIndex() / kKnivesPerGroup;
        // Outer groups ride on wider rings.
        Vec3 r(1.0f + 0.25f * static_cast<float>(g), 0.0f, 0.0f);
        if (!shot->IsReleased()) {
            r = TurnedZ(r, shot->GetBaseRotation().z);
            // Only the visible rotation spins; the place on the ring comes from the base rotation,
            // which stays as fired.
            const Vec3 spun = shot->GetRotationPtr()->Add(Vec3(0.0f, 0.0f, 10.0f));
            shot->SetRotationV(&spun);
            const Vec3 current = *shot->GetPositionPtr();
            const Vec3 target = centre.Add(r);
            // Closes 15 percent of the gap to the ring per update: a knife at the centre moves to
            // 0.15 of the radius, then to 0.2775.
            const float pull = 1.0f - 0.85f * target.Sub(current).Length() / r.Length();
            const Vec3 to = centre.Add(r.MulScalar(pull));
            shot->SetPositionV(&to);
        } else {
            // Drops the spin so the knife points along its ring angle. Normalizing below gives
            // inner and outer groups the same speed.
            shot->ApplyBaseRotation();
            const Vec3 out = TurnedZ(r, shot->GetRotationPtr()->z).Normalized().MulScalar(0.1f);
            shot->SetMoveVector(&out);
        }
    }
}

void CSpellCardController::UpdateIlde()
{
    const CList<CShot*>& shots = m_shots->GetList();
    for (std::uint32_t i = 0; i < shots.GetCount(); ++i) {
        CShot* shot = shots.GetAt(i);
        const float z = shot->GetRotationPtr()->z;
        // The direction follows the position in the list, not the shot's index, which FireIlde
        // leaves unset.
        shot->SetRotation(0.0f, 0.0f, (i % 2) != 0 ? z + 2.5f : z - 2.5f);
    }
}

// Can be called repeatedly: StopLoop returns at once when no voice is kept. The clock and the
// cut-in are left as they are.
bool CSpellCardController::Reset()
{
    m_effects.ReleaseAll();
    m_shots->EndAll();
    m_active = false;
    m_timeLeft = 0.0f;
    StopLoop();
    return true;
}

void CSpellCardController::StopLoop()
{
    if (m_loopVoice == -1)
        return;
    // Only the voice this spell started: another racer's cross or beam of
    // the same sound plays on.
    if (CSoundHandle* loop = GetSound(m_loopSound))
        loop->StopBuffer(static_cast<DWORD>(m_loopVoice));
    m_loopVoice = -1;
    m_loopSound = -1;
}

// Clearing first matters: it also removes released shots, and attached ones go without the end
// effect that EndAll would play.
void CSpellCardController::Discard()
{
    // With no shots left the reset ends none.
    m_shots->Clear();
    Reset();
}

bool CSpellCardController::Release()
{
    Discard();
    m_cutIn.reset();
    return true;
}

// All steps are per call, not per second. Alpha falls from 1 to 0 in about 40 calls, x covers 5
// percent of its remaining way to 0 (-512, then -486.4), and the scale grows from 1 to 1.15.
void CSpellCardController::FadeCutIn()
{
    if (!m_cutIn || m_cutIn->GetAlpha() <= 0.0f)
        return;
    m_cutInX += (0.0f - m_cutInX) * 0.05f;
    const float a = std::fmax(m_cutIn->GetAlpha() - 0.025f, 0.0f);
    m_cutIn->SetAlpha(a);
    const float s = 1.0f + (1.0f - a) * 0.15f;
    m_cutIn->SetScale(s, s, s);
}

bool CSpellCardController::Draw(CRenderList* list)
{
    m_effects.Draw(list);
    return m_shots->Draw(list);
}

bool CSpellCardController::DrawCutIn()
{
    if (!m_cutIn)
        return false;
    FRect whole;
    whole.right = 1024.0f;
    whole.bottom = 768.0f;
    return SUCCEEDED(m_cutIn->Draw(m_cutInX, 0.0f, &whole, 0xFFFFFFFFu, 0, 1, 0x11));
}
