// The racer's motion-state machine and its actions.
#include "game/race/Racer.h"

#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"
#include "game/race/SpellCardController.h"

namespace {

constexpr char kWind[] = "wind_01";
constexpr char kAttackEffect[] = "attack_01";
constexpr char kDamageEffect[] = "damage_03";
constexpr char kGuardEffect[] = "baria_01";
constexpr char kUpEffect[] = "up";

bool IsChallenge()
{
    return GetGameMode() == GAME_MODE_CHALLENGE;
}

// Whether each motion's animation loops when it starts.
bool MotionLoops(int state)
{
    switch (state) {
    case MOTION_MOVE:
    case MOTION_C_MOVE:
    case MOTION_SP_01_ROOP:
    case MOTION_SP_01_RECOVER:
    case MOTION_SELECT:
    case MOTION_SELECT_OK_ROOP:
    case MOTION_WIN_ROOP:
    case MOTION_LOSE_ROOP:
    case MOTION_DRAW_ROOP:
    case MOTION_C_DAMAGE_ROOP:
    case MOTION_PAKO_DAMAGE:
        return true;
    default:
        return false;
    }
}

} // namespace

// Stores the new action and drops what belonged to the old one. Actions other than ACTION_FREE set
// the lock and end a running attack; ACTION_FREE leaves the lock alone, and UpdateAction clears
// it. The result is true on every path, even where a frozen racer is touched and the new action is
// not stored.
bool CRacer::SetAction(std::int32_t action)
{
    if (action == ACTION_TOUCHED && m_action == ACTION_FROZEN) {
        // The hit breaks the ice instead.
        if (m_effects.FindIndex(kIceEffect) >= 0) {
            Unfreeze();
            SetSlotVariant(0);
        }
        NoteContact();
        return true;
    }
    m_action = action;
    if (action != ACTION_FREE) {
        m_actionLock = 1;
        m_attackPhase = 0;
        m_effects.RemoveByName(kAttackEffect);
        if (action != ACTION_STRUCK)
            m_effects.RemoveByName(kDamageEffect);
        if (action != ACTION_OUT)
            NoteContact();
    }
    // Starting only a stopped timer means a second touch does not extend the wait: touched again
    // at 0.5 s, the racer is still let go just after 0.75 s.
    if (action == ACTION_TOUCHED && IsTimerStopped(GetIndex() + 0))
        StartTimer(GetIndex() + 0);
    if (action == ACTION_TOUCHED || action == ACTION_FROZEN || action == ACTION_STRUCK)
        PlayVoiceIndex(VOICE_DAMAGE01 + static_cast<int>(RandomBelow(2)));
    return true;
}

// Starts the animation of m_motionState with the effects, counters and timer that go with entering
// it. It does nothing while the body already plays that motion, so it can run on every update and
// still take its entry steps once per change.
void CRacer::SelectMotion()
{
    if (m_body == nullptr || m_motionState < 0 || m_motionState >= RACER_MOTION_COUNT)
        return;
    const char* name = kRacerMotionNames[m_motionState];
    if (m_body->GetMotion() == m_body->FindMotionOf(kRacerMotionNames, RACER_MOTION_COUNT, m_motionState))
        return;
    const int s = m_motionState;
    // Wind and back effect belong to the base motion. They stay through MOTION_UP, which goes back
    // to the base motion when it finishes.
    if (s != m_baseMotion && s != MOTION_UP) {
        m_effects.RemoveByName(kWind);
        m_effects.RemoveByName(BackEffectName());
    }
    switch (s) {
    case MOTION_ATTACK:
    case MOTION_ATTACK_SUCCESS:
    case MOTION_DAMAGE_DOWN:
    case MOTION_DAMAGE_RECOVER:
    case MOTION_ATTACK_MISS:
    case MOTION_ICE_01:
    case MOTION_ICE_02:
    case MOTION_ICE_03: {
        // Only the rotation about z is cleared, so these motions play level while x and y are
        // kept.
        Vec3 r = *m_body->GetRotationPtr();
        m_body->SetRotation(r.x, r.y, 0.0f);
        break;
    }
    default:
        break;
    }
    // The two damage motions keep the current alpha, since UpdateAction may be blinking the body
    // meanwhile.
    if (s != MOTION_DAMAGE_UP && s != MOTION_DAMAGE_DOWN)
        m_body->SetAlpha(1.0f);
    bool loop = MotionLoops(s);
    switch (s) {
    case MOTION_MOVE:
    case MOTION_C_MOVE:
        if (!IsChallenge()) {
            if (m_effects.FindIndex(kWind) < 0)
                PlayFollowing(kWind, true, false);
            if (m_effects.FindIndex(BackEffectName()) < 0)
                PlayFollowing(BackEffectName(), true, false);
        }
        m_attackPhase = 0;
        break;
    case MOTION_UP:
        PlayFollowing(kUpEffect, true, false);
        break;
    case MOTION_ATTACK:
    case MOTION_ICE_01:
    case MOTION_ICE_02:
    case MOTION_ICE_03:
        m_pressCount = 0;
        break;
    case MOTION_ATTACK_SUCCESS:
    case MOTION_ATTACK_MISS:
        m_effects.RemoveByName(kAttackEffect);
        break;
    case MOTION_BARRIER_START:
        if (m_effects.FindIndex(kGuardEffect) < 0 && g_EffectManager != nullptr)
            m_effects.Add(
                g_EffectManager->Play(kGuardEffect, m_body->GetPositionPtr(), &m_heading, nullptr, 0.0f, 0, 0, nullptr));
        StartTimer(GetIndex() + 8);
        m_guardUp = 1;
        break;
    case MOTION_DAMAGE_UP:
    case MOTION_DAMAGE_DOWN:
        // After a failed stage the damage motion loops without vertical speed, and UpdateMotion
        // does not return it to the base motion while a result stands.
        if (GetArcadeResult() == ARCADE_FAILED) {
            loop = true;
            m_vy = 0.0f;
        }
        break;
    case MOTION_DAMAGE_ATTACK:
        if (m_effects.FindIndex(kDamageEffect) < 0 && g_EffectManager != nullptr)
            m_effects.Add(
                g_EffectManager->Play(kDamageEffect, m_body->GetPositionPtr(), nullptr, nullptr, 0.0f, 0, 0, nullptr));
        m_pressCount = 0;
        break;
    case MOTION_C_DAMAGE:
        m_vy = 0.0f;
        break;
    default:
        break;
    }
    m_body->SetMotionByName(name, loop ? 1 : 0);
}

// Chooses the animation, reacts if it has finished, then advances it. SelectMotion goes first so
// that the finish test sees the animation of the current state and not of the previous one.
void CRacer::UpdateMotion()
{
    SelectMotion();
    if (m_body == nullptr)
        return;
    if (m_body->IsMotionFinished(0.0f)) {
        const int s = m_motionState;
        switch (s) {
        case MOTION_UP:
            m_effects.RemoveByName(kUpEffect);
            SetMotionState(m_baseMotion);
            break;
        case MOTION_ATTACK:
            // A finished attack stays in this state until something else changes it, so the phase
            // makes the swing sound and effect come once and not on each call.
            if (m_attackPhase != 1) {
                PlaySe(GetSound(SOUND_SWING), 0);
                PlayFollowing(kAttackEffect, false, false);
                m_attackPhase = 1;
            }
            break;
        case MOTION_ATTACK_SUCCESS:
            if (m_appealQueued) {
                m_appealQueued = 0;
                PlayVoiceIndex(VOICE_APPEAL);
                SetAction(ACTION_APPEAL);
                SetMotionState(MOTION_APPEAL);
                if (GetGameMode() != GAME_MODE_ARCADE && GetRacePhase() != RACE_PHASE_NOT_RACING)
                    m_scoreData.score += 10000;
            } else {
                SetMotionState(m_baseMotion);
                m_attackPhase = 0;
                SetAction(ACTION_FREE);
            }
            break;
        case MOTION_BARRIER_START:
            SetMotionState(m_baseMotion);
            break;
        case MOTION_DAMAGE_UP:
        case MOTION_DAMAGE_DOWN:
            if (GetArcadeResult() == 0)
                SetMotionState(m_baseMotion);
            break;
        case MOTION_DAMAGE_RECOVER:
            SetMotionState(m_baseMotion);
            SetAction(ACTION_FREE);
            break;
        case MOTION_ATTACK_MISS:
            SetMotionState(m_baseMotion);
            m_upReady = 1;
            break;
        case MOTION_SP_01:
            // The card fires when the opening motion ends. The loop motion has no case here, so it
            // lasts until the state is set from elsewhere.
            m_spellCard->Fire();
            SetMotionState(MOTION_SP_01_ROOP);
            break;
        case MOTION_SELECT_OK:
        case MOTION_WIN:
        case MOTION_LOSE:
        case MOTION_DRAW:
        case MOTION_C_DAMAGE:
            // Relies on each of these motions being numbered directly before its loop motion; a
            // value inserted between a pair would break the step.
            SetMotionState(s + 1);
            break;
        case MOTION_APPEAL:
            SetMotionState(m_baseMotion);
            m_attackPhase = 0;
            SetAction(ACTION_FREE);
            break;
        default:
            break;
        }
    }
    const bool cMove = m_motionState == MOTION_C_MOVE;
    // The speed-up wears off by 0.01 a call while m_vy is negative and by 0.005 otherwise: from
    // 1.2 with m_vy negative it takes about twenty calls. It stops at the first value below 1.
    if (cMove && m_animSpeed >= 1.0f)
        m_animSpeed -= m_vy < 0.0f ? 0.01f : 0.005f;
    m_body->AdvanceMotion(cMove ? m_animSpeed : 1.0f);
}

void CRacer::UpdateAction()
{
    switch (m_action) {
    case ACTION_FREE:
        m_actionLock = 0;
        if (m_body != nullptr && m_body->GetAlpha() != 1.0f)
            m_body->SetAlpha(1.0f);
        if (m_knockOut == 1)
            m_knockOut = 0;
        break;
    case ACTION_TOUCHED:
        // In challenge mode a touch is not timed out here; the racer only sinks.
        if (!IsChallenge()) {
            if (m_body != nullptr)
                m_body->Blink(0.15f);
            if (GetTimerSeconds(GetIndex() + 0) > 0.75f) {
                SetAction(ACTION_FREE);
                if (m_body != nullptr)
                    m_body->SetAlpha(1.0f);
                // SetAction leaves the lock as it is for ACTION_FREE, so it is cleared here rather
                // than on the next update.
                m_actionLock = 0;
                StopTimer(GetIndex() + 0);
            }
        }
        Sink();
        break;
    case ACTION_STRUCK:
        UpdateKnockedDown();
        break;
    case ACTION_STRIKER:
        UpdateStriker();
        break;
    case ACTION_APPEAL:
        m_actionLock = 0;
        break;
    case ACTION_FROZEN:
        // The press count is tested first, so presses are counted on every call whether or not the
        // freeze time has run out.
        if (CountButtonPresses(ButtonFor(BUTTON_FLAP), 7) || IsFreezeOver()) {
            SetMotionState(m_baseMotion);
            Unfreeze();
            SetSlotVariant(0);
        }
        break;
    case ACTION_OUT:
        Respawn();
        break;
    default:
        break;
    }
}

void CRacer::ClearActionEffects()
{
    // An attack in progress or another action still needs its effects. Guard and barrier effects
    // also stay while their own flags are set.
    if ((m_action != ACTION_FREE && m_action != ACTION_OUT) || m_attackPhase != 0)
        return;
    m_effects.RemoveByName(kAttackEffect);
    if (!m_guardUp)
        m_effects.RemoveByName(kGuardEffect);
    m_effects.RemoveByName(kDamageEffect);
    m_effects.RemoveByName(kIceEffect);
    if (!m_barrierOn)
        m_effects.RemoveByName(kBarrierEffect);
    m_spellCard->Reset();
}

void CRacer::UpdateBonusEffects()
{
    if (!IsInBonusState()) {
        // conf_bind in the list doubles as the mark that the bonus was showing, so the end effect
        // plays once when the bonus stops.
        if (m_effects.FindIndex("conf_bind") >= 0) {
            m_effects.RemoveByName("conf_01");
            m_effects.RemoveByName("conf_02");
            m_effects.RemoveByName("conf_bind");
            if (g_EffectManager != nullptr && m_body != nullptr)
                g_EffectManager->Play("conf_bind_end", m_body->GetWorldCenterPtr(), &m_heading, nullptr, 0.0f, 1, 1,
                                      nullptr);
        }
        return;
    }
    const char* e = GetShedFlag() ? "conf_02" : "conf_01";
    if (m_effects.FindIndex(e) < 0)
        PlayFollowing(e, true, false);
    if (m_effects.FindIndex("conf_bind") < 0) {
        m_bonusScale.Set(1.0f, 1.0f, 1.0f);
        if (m_body != nullptr)
            PlayOwnEffect("conf_bind", m_body->GetWorldCenterPtr(), &m_heading, &m_bonusScale);
    }
    // Shrinks linearly with the bonus time: 0 s gives 1.0, 4 s gives 0.6 and 10 s gives 0.
    const float s = 1.0f - GetBonusSeconds() / 10.0f;
    m_bonusScale.Set(s, s, s);
}
