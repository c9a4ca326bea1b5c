// The racer's flight: steering, flaps, gravity and limits (fixed steps per
// frame), the screen bounds with the knock-out, the return and the run
// after the goal. Screen tests use the 1024x768 logic screen.
#include "game/race/Racer.h"

#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/GameObject.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"

#include "engine/graphics/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsChallenge()
{
    return GetGameMode() == GAME_MODE_CHALLENGE;
}

bool IsRacing()
{
    return GetRacePhase() != RACE_PHASE_NOT_RACING;
}

// Above `fast` a speed is taken down by `step` a frame; between `cap` and
// `fast` it is cut to `cap`; the same below on the other side.
float SoftLimit(float v, float cap, float fast, float step, float lowCap, float lowFast, float lowStep)
{
    // With the values Move passes (cap 0.1, fast 0.115, step 0.015), 0.13 becomes 0.115 and then
    // 0.1, while 0.11 is cut to 0.1 at once.
    if (v > fast)
        v -= step;
    else if (v > cap)
        v = cap;
    if (v < lowFast)
        v += lowStep;
    else if (v < lowCap)
        v = lowCap;
    return v;
}

} // namespace

float CRacer::GetSpeedFactor()
{
    // Wear adds up to half of the level's factor: level 1 gives 1.5 with a guard of 1 and 2.25
    // with a guard of 0. BounceOff passes the result to the push, so a worn racer is thrown
    // harder.
    const float f = 1.0f + 0.5f * static_cast<float>(m_speedLevel);
    const float worn = (1.0f - m_guard) * 0.5f;
    const float extra = f * worn;
    return f + extra;
}

void CRacer::Drag()
{
    if (m_action == ACTION_OUT)
        return;
    const float m = IsChallenge() ? 0.5f : 1.0f;
    // Moves the speed towards zero and stops there, so 0.001 becomes 0 and never changes sign. The
    // step is halved in challenge mode.
    if (m_vx > 0.0f) {
        m_vx -= m * 0.00125f;
        if (m_vx < 0.0f)
            m_vx = 0.0f;
    } else if (m_vx < 0.0f) {
        m_vx += m * 0.00125f;
        if (m_vx > 0.0f)
            m_vx = 0.0f;
    }
}

void CRacer::Move()
{
    // Comes before the early return, so a racer in the challenge damage motion still slows down.
    Drag();
    if (m_action == ACTION_OUT || m_motionState == MOTION_C_DAMAGE)
        return;
    const bool steer = m_actionLock == 0 && m_action != ACTION_FROZEN && m_action != ACTION_HELD;
    const float m = IsChallenge() ? 0.5f : 1.0f;
    // One working value for both directions, in this order.
    float a = 0.0075f;
    // Buttons 11 and 15 raise x speed, 10 and 14 lower it. Pushing against the current motion uses
    // the smaller step. The step chosen here carries into the second block: with both directions
    // held at -0.05 and no barrier, 0.001875 is added and then taken off again.
    if (steer && (IsHeld(11) || IsHeld(15))) {
        if (m_vx < 0.0f)
            a = m * 0.001875f;
        if (m_barrierOn)
            a *= 0.25f;
        m_vx += a;
    }
    if (steer && (IsHeld(10) || IsHeld(14))) {
        if (m_vx > 0.0f)
            a = m * 0.001875f;
        if (m_barrierOn)
            a *= 0.25f;
        m_vx -= a;
    }
    // A touched racer skips the soft limit so that the speed from the bounce is not cut down at
    // once; the hard limit below still holds.
    if (m_action != ACTION_TOUCHED)
        m_vx = SoftLimit(m_vx, 0.1f, 0.115f, 0.015f, -0.1f, -0.115f, 0.015f);
    // The hard limit is 0.4 at speed level 0 and 0.56 at level 2, the same as in Flap.
    const float limit = (1.0f + 0.2f * static_cast<float>(m_speedLevel)) * 0.4f;
    m_vx = std::clamp(m_vx, -limit, limit);
}

void CRacer::Flap()
{
    if (m_action == ACTION_OUT)
        return;
    // During the dive the flap button gives no lift and the limits below are skipped; just gravity
    // is added.
    if (m_motionState == MOTION_ATTACK) {
        m_vy -= 0.00125f;
        return;
    }
    if (m_motionState == MOTION_C_DAMAGE)
        return;
    const bool may = m_actionLock == 0 && m_action != ACTION_STRUCK && m_action != ACTION_FROZEN &&
                     m_action != ACTION_HELD;
    if (WasPressed(ButtonFor(BUTTON_FLAP))) {
        // Animation speed and the flap count react to the press even when the lock or the action
        // denies the lift.
        m_animSpeed += m_vy < 0.0f ? 0.15f : 0.1f;
        CountFlap();
        if (m_attackPhase != 1 && may) {
            // Lift doubles while falling, from 0.02 to 0.04, and a barrier leaves a quarter of it.
            // A fall of -0.05 becomes -0.01 without a barrier and -0.04 with one.
            float b = 0.02f;
            if (m_vy < 0.0f)
                b *= 2.0f;
            if (m_barrierOn)
                b *= 0.25f;
            m_vy += b;
            const int s = m_motionState;
            // The rising motion and its sound need a speed above 0.04 after the lift, and
            // m_upReady. That flag is cleared here and set again once the fall passes -0.0525, so
            // quick flaps do not restart the motion.
            if (!IsChallenge() && s != MOTION_ATTACK_SUCCESS && s != MOTION_SP_01 && s != MOTION_SP_01_ROOP &&
                s != MOTION_APPEAL && m_upReady && m_vy > 0.04f) {
                PlaySe(GetSound(SOUND_BEAT), 0);
                m_upReady = 0;
                SetMotionState(MOTION_UP);
            }
        }
    } else if (m_action == ACTION_FROZEN || m_action == ACTION_HELD || m_barrierOn) {
        // Gravity applies in frames without a flap press: strongest when frozen, twice the normal
        // value when held or inside a barrier.
        m_vy -= m_action == ACTION_FROZEN ? 0.00625f : 0.0025f;
    } else {
        m_vy -= 0.00125f;
    }
    if (m_vy < -0.0525f)
        m_upReady = 1;
    // The soft limit would raise the -0.2 fall of a struck racer to -0.15 in one frame, so these
    // states are left to the hard limit alone.
    if (m_action != ACTION_TOUCHED && m_action != ACTION_STRUCK && m_action != ACTION_FROZEN &&
        m_action != ACTION_HELD && !m_barrierOn)
        m_vy = SoftLimit(m_vy, 0.06f, 0.11f, 0.05f, -0.07f, -0.12f, 0.05f);
    const float limit = (1.0f + 0.2f * static_cast<float>(m_speedLevel)) * 0.4f;
    m_vy = std::clamp(m_vy, -limit, limit);
}

void CRacer::Sink()
{
    const bool failed = GetArcadeResult() == ARCADE_FAILED;
    if (IsChallenge() || failed)
        m_vx = 0.0f;
    // Added on top of the gravity from Flap, so a failed racer drops out of the picture faster.
    if (failed)
        m_vy -= 0.00375f;
}

void CRacer::RecoverRoll()
{
    if (m_body == nullptr)
        return;
    // These motions keep the roll they have; the others are brought back below.
    switch (m_motionState) {
    case MOTION_ATTACK:
    case MOTION_ATTACK_SUCCESS:
    case MOTION_DAMAGE_DOWN:
    case MOTION_ICE_01:
    case MOTION_ICE_02:
    case MOTION_ICE_03:
        return;
    default:
        break;
    }
    const Vec3 r = *m_body->GetRotationPtr();
    // Climbs by 5 a call up to the heading's roll: from -12 towards 0 it goes -7, -2, 0. A roll
    // above the heading is set to it at once.
    float z = r.z + 5.0f;
    if (z > m_heading.z)
        z = m_heading.z;
    m_body->SetRotation(r.x, r.y, z);
}

void CRacer::ApplyVelocity()
{
    if (m_control == RACER_ABSENT || m_body == nullptr)
        return;
    // Velocity is distance per call, not per second. The move vector and the collision data are
    // set while the body is still at its old position.
    m_body->SetMoveVectorXYZ(m_vx, m_vy, 0.0f);
    SetCollisionFromBody();
    const Vec3 p = *m_body->GetPositionPtr();
    m_body->SetPosition(p.x + m_vx, p.y + m_vy, p.z);
}

void CRacer::ApplyStagePush(const Vec3& flow)
{
    // Works after the goal or a cleared arcade race, and leaves racers that are out alone.
    if (!(IsGoalReached() || GetArcadeResult() == ARCADE_CLEARED) || m_action == ACTION_OUT)
        return;
    // A racer still in another action or in an attack gets drag and gravity instead of the push.
    if (m_action != ACTION_FREE || m_attackPhase != 0) {
        Drag();
        m_vy -= m_action == ACTION_FROZEN || m_action == ACTION_HELD ? 0.00375f : 0.00125f;
        return;
    }
    float cx = 0.1f;
    float cy = 0.06f;
    const Vec3 n = flow.Normalized();
    // The push runs against the flow: with a flow of (-1, 0, 0), mode 0 adds 0.0075 to x speed.
    // Mode 1 doubles the push and triples the caps. Modes 2 and 3 last one call and hand over to 0
    // or 1.
    switch (m_flowMode) {
    case 0:
        m_vx -= n.x * 0.0075f;
        m_vy -= n.y * 0.02f;
        break;
    case 1:
        m_vx -= n.x * 0.015f;
        m_vy -= n.y * 0.04f;
        cx = 0.3f;
        cy = 0.18f;
        break;
    case 2:
        m_vy *= n.y;
        m_flowMode = GetArcadeResult() == ARCADE_CLEARED ? 1 : 0;
        break;
    case 3:
        m_flowMode = 1;
        break;
    default:
        break;
    }
    // Caps the positive side only; negative speeds pass unchanged.
    m_vx = std::min(m_vx, cx);
    m_vy = std::min(m_vy, cy);
}

void CRacer::GetScreenRect(FRect* out)
{
    const int s = m_motionState;
    // Upright while attacking.
    if (s == MOTION_ATTACK || s == MOTION_ATTACK_SUCCESS || s == MOTION_ATTACK_MISS)
        BodyScreenRect(190.0f, 270.0f, out);
    else
        BodyScreenRect(270.0f, 190.0f, out);
}

void CRacer::CheckScreenBounds()
{
    if (m_body == nullptr || CCharacterBase::GetCamera() == nullptr)
        return;
    FRect r;
    GetScreenRect(&r);
    FRect s = LogicScreenRect();
    const float m = 30.0f;
    // Challenge mode keeps the racer inside an inset frame, with left 30, top 30, right 994 and
    // bottom 828, where falling past the bottom ends the run. Other modes use a frame 30 larger on
    // each side, and leaving it is a knock-out.
    if (IsChallenge()) {
        s.left += m;
        s.top += m;
        s.right -= m;
        s.bottom += 2.0f * m;
        if (m_action != ACTION_OUT && !r.Intersects(&s)) {
            // Screen y grows downwards while a positive m_vy rises, so above the top the speed is
            // turned round: 0.05 becomes -0.05375.
            if (r.bottom <= s.top && m_vy > 0.0f)
                m_vy = -m_vy - 0.00375f;
            if (r.left >= s.right || r.right <= s.left) {
                m_body->UpdateProjection();
                const float y = m_body->GetScreenY();
                const float half = (r.right - r.left) * 0.5f;
                // Places the rectangle so that one pixel overlaps the edge. On the left, a width
                // of 270 gives 30 - 135 + 1 = -104, which the next lines turn from logic pixels
                // into view units about the centre (512, 384).
                const float x = r.left <= s.left ? s.left - half + 1.0f : s.right + half - 1.0f;
                float w = 0.0f;
                float h = 0.0f;
                GetCameraViewSize(CCharacterBase::GetCamera(), &w, &h);
                SetBodyPosition((x - 512.0f) / 512.0f * w * 0.5f, (384.0f - y) / 384.0f * h * 0.5f, 0.0f);
                m_vx = 0.0f;
            }
        }
        if (r.bottom >= s.bottom) {
            if (m_action == ACTION_OUT) {
                m_vx = 0.25f;
                m_vy = 0.0f;
                m_knockOut = 1;
                SetAction(ACTION_OUT);
            } else if (GetChallengeResult() == CHALLENGE_RUNNING) {
                // Once: the racer stays below until the scene changes.
                SetChallengeResult(CHALLENGE_FINISHED);
                SetChallengeScore(m_scoreData.score);
                if (g_EventQueue != nullptr)
                    g_EventQueue->Post(EVENT_CHANGE_SCENE, 15);
            }
        }
        return;
    }
    s.left -= m;
    s.top -= m;
    s.right += m;
    s.bottom += m;
    float angle = 0.0f;
    // Later tests win at a corner: past both top and right the angle is 90.
    if (r.bottom <= s.top)
        angle = 180.0f;
    if (r.left >= s.right)
        angle = 90.0f;
    if (r.right <= s.left)
        angle = -90.0f;
    // A racer already out stops here; otherwise the costs and counters below would be applied
    // again in each frame it spends off the screen.
    if (r.Intersects(&s) || m_action == ACTION_OUT)
        return;
    const Vec3 rotation(0.0f, 0.0f, angle);
    if (IsRacing()) {
        if (m_flowMode == 0)
            PlayVoiceIndex(VOICE_AWAY);
        PlaySe(GetSound(SOUND_AWAY), 0);
        if (g_EffectManager != nullptr)
            g_EffectManager->PlayTransformed("away", m_body->GetWorldCenterPtr(), &rotation, nullptr, 1, nullptr);
    }
    CancelBarrier();
    ClearActionEffects();
    StopTimer(GetIndex() + 8);
    StopTimer(GetIndex() + 0);
    m_outPosition = *m_body->GetPositionPtr();
    m_outRotation = rotation;
    // Starting speed of the return, which Respawn then lowers step by step.
    m_vx = 0.25f;
    m_vy = 0.0f;
    // After the goal a knock-out costs nothing. Before it the guard is emptied, and power and
    // score are halved, the score rounding down: 5 becomes 2.
    if (!IsGoalReached()) {
        m_guard = 0.0f;
        m_power *= 0.5f;
        m_scoreData.score = static_cast<std::int32_t>(static_cast<float>(m_scoreData.score) * 0.5f);
    }
    if (m_guardSound >= 0) {
        if (CSoundHandle* loop = GetSound(SOUND_BARRIER_LOOP))
            loop->StopBuffer(static_cast<DWORD>(m_guardSound));
    }
    m_guardSound = -1;
    m_guardUp = 0;
    m_barrierOn = false;
    m_iconsFading = true;
    m_attackPhase = 0;
    SetMotionState(m_baseMotion);
    SetSlotVariant(0);
    // Must come before SetAction(ACTION_OUT): AddTimeScore looks at the action the racer left
    // with, and a struck racer would otherwise need a recent contact to be credited.
    TickRaceCounters();
    SetAction(ACTION_OUT);
    m_knockOut = 1;
}

void CRacer::ComputeReturnSlot()
{
    std::int32_t s = 0;
    for (int i = 0; i < 4; ++i) {
        const CRacer* r = OtherRacer(i);
        // Finds the lowest return slot not held by a racer that is out. The search restarts after
        // each step, since the new number may belong to a racer already passed: with 1 and 0 taken
        // in that order, the result is 2.
        if (r != nullptr && r->m_returnSlot == s && r->m_action == ACTION_OUT) {
            ++s;
            i = -1;
        }
    }
    m_returnSlot = s;
}

void CRacer::Respawn()
{
    float w = 0.0f;
    float h = 0.0f;
    GetCameraViewSize(CCharacterBase::GetCamera(), &w, &h);
    if (m_knockOut == 1) {
        ComputeReturnSlot();
        // Waiting place beyond the left edge, one unit lower per return slot: 1.25, 0.25, -0.75.
        // While m_knockOut stays 1 it is set again on each call.
        SetBodyPosition(-(0.6f * w + 1.0f), 1.25f - static_cast<float>(m_returnSlot), 0.0f);
    }
    if (m_body != nullptr) {
        if (GetRacePhase() == RACE_PHASE_NOT_RACING)
            m_body->SetAlpha(1.0f);
        else
            m_body->Blink(0.15f);
    }
    // The early returns from here on leave m_knockOut at 1, which keeps the racer waiting off the
    // screen.
    if (IsGoalReached() && GetRaceRule() != 5 && (m_flowMode == 1 || m_flowMode == 3)) {
        m_vx = 0.0f;
        return;
    }
    if (GetArcadeResult() != 0) {
        m_vx = 0.0f;
        return;
    }
    if (GetGameMode() == GAME_MODE_ARCADE && GetRacePhase() == RACE_PHASE_RACING && m_knockOut == 1) {
        if (m_index == g_LocalPlayerIndex) {
            SetArcadeResult(ARCADE_FAILED);
            return;
        }
        // Under other rules an arcade opponent does not come back, and its m_knockOut of 1 is what
        // CheckOthersOut counts under rule 4.
        if (GetRaceRule() != 5) {
            m_vx = 0.0f;
            return;
        }
    }
    // 2 marks the return in progress: the body is no longer put back to its waiting place on the
    // next call.
    m_knockOut = 2;
    SetMotionState(m_baseMotion);
    float step = 0.005625f;
    // The racer enters to the right, slows and drifts back left. Past -0.05 the step corrects
    // itself: at -0.06 it is -0.011875 and gives -0.048125, so the drift stays close to -0.053
    // until x is below -0.4 of the view width.
    if (m_vx <= -0.05f) {
        step = (m_vx + 0.05f) * 1.75f + 0.005625f;
        if (GetPosition().x < -0.4f * w) {
            SetAction(ACTION_FREE);
            m_pressCount = 0;
            m_actionLock = 0;
            m_upReady = 1;
            if (m_body != nullptr)
                m_body->SetAlpha(1.0f);
            m_knockOut = 0;
            // One second of protection, counted from the timer start on the next line.
            m_invincibleFor = 1.0f;
            StartTimer(GetIndex() + 16);
        }
    }
    m_vx -= step;
}

bool CRacer::IsInvincible() const
{
    // The duration is shared: UpdateStriker sets 0.1 and Respawn 1.0, and the last one written
    // applies. A stopped timer means no protection.
    const int t = GetIndex() + 16;
    return !IsTimerStopped(t) && GetTimerSeconds(t) < m_invincibleFor;
}
