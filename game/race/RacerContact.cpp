// Racers meeting: contact and bounce, the dive from above, the guard, the
// spell button, the quick presses that shake a state off, and the race
// counters the result screen tallies.
#include "game/race/Racer.h"

#include "engine/input/InputManager.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"
#include "game/race/Shot.h"
#include "game/race/SpellCardController.h"

namespace {

// Rows of the button table: flap, attack, spell, guard.
constexpr int kButtonRows[5][4] = {
    {kButtonAction1, kButtonAction2, kButtonAction3, kButtonAction4},
    {kButtonAction3, kButtonAction1, kButtonAction2, kButtonAction4},
    {kButtonAction2, kButtonAction4, kButtonAction1, kButtonAction3},
    {kButtonAction4, kButtonAction3, kButtonAction1, kButtonAction2},
    {kButtonAction3, kButtonAction2, kButtonAction4, kButtonAction1},
};

// True in any phase but RACE_PHASE_NOT_RACING, so it is wider than the RACE_PHASE_RACING test in
// CheckContact.
bool IsRacing()
{
    return GetRacePhase() != RACE_PHASE_NOT_RACING;
}

} // namespace

int RacerButtonOf(int row, int role)
{
    // An index out of range falls back to 0 rather than reading past the table: row 7 with role 1
    // becomes row 0 and gives kButtonAction2.
    if (row < 0 || row > 4)
        row = 0;
    if (role < 0 || role > 3)
        role = 0;
    return kButtonRows[row][role];
}

int CRacer::ButtonFor(int role) const
{
    return RacerButtonOf(m_buttonRow, role);
}

bool CRacer::FindContact()
{
    if (IsGoalReached())
        return false;
    // A target already noted is kept without a new search. It may have been written by an
    // attacker, since ResolveAttack puts its own index into the racer it hits.
    if (m_contactTarget != -1)
        return true;
    if (m_action == ACTION_OUT || IsInvincible())
        return false;
    Vec3 own;
    GetScreenPos(&own);
    // The first overlapping racer in slot order becomes the target, even if a later one is nearer.
    for (int i = 0; i < 4; ++i) {
        CRacer* r = OtherRacer(i);
        if (r == nullptr || r->m_action == ACTION_OUT || r->IsInvincible())
            continue;
        Vec3 theirs;
        r->GetScreenPos(&theirs);
        if (CirclesOverlap(&own, &theirs)) {
            m_contactTarget = i;
            return true;
        }
    }
    return false;
}

void CRacer::CheckContact()
{
    // FindContact has to stay first in this chain: it also records m_contactTarget, and a test
    // placed before it would skip the search for racers that fail that test.
    if (FindContact() && GetRacePhase() == RACE_PHASE_RACING && m_index == g_LocalPlayerIndex &&
        m_attackPhase != 1 && GetRaceRule() == 5 && !m_guardUp && GetArcadeResult() == 0)
        SetArcadeResult(ARCADE_FAILED);
}

void CRacer::ResolveContact()
{
    // Phase 0 is a plain touch and bounces, phase 1 is the dive and goes to ResolveAttack. Other
    // phases, such as 2 during a spell, ignore the contact.
    switch (m_attackPhase) {
    case 0: {
        // The target index is ours or an attacker's: checked before use.
        CRacer* other = OtherRacer(m_contactTarget);
        if (m_action == ACTION_FREE && m_contactTarget != -1 && other != nullptr) {
            // CheckContact sets this result under rule 5, so it must have run before for the touch
            // to show as damage here.
            if (GetArcadeResult() == ARCADE_FAILED) {
                SetAction(ACTION_TOUCHED);
                SetMotionState(MOTION_DAMAGE_UP);
            } else {
                SetAction(ACTION_FREE);
            }
            BounceOff(other->GetBody());
        }
        break;
    }
    case 1:
        ResolveAttack();
        break;
    default:
        break;
    }
}

void CRacer::BounceOff(CActorModel* other)
{
    if (m_body == nullptr || other == nullptr)
        return;
    Vec3 v;
    // The push is computed with the guard as it was before this contact. The 0.25 taken below
    // raises the factor of the next one: at speed level 0, a guard of 1.0 gives 1.0 and 0.75 gives
    // 1.125.
    m_body->ApplyPushApart(&v, other, GetSpeedFactor());
    m_guard -= 0.25f;
    NoteContact();
    // The push replaces the old velocity instead of adding to it.
    m_vx = v.x;
    m_vy = v.y;
}

void CRacer::ResolveAttack()
{
    if (m_motionState != MOTION_ATTACK)
        return;
    CRacer* target = OtherRacer(m_contactTarget);
    // A hit needs the target's position to be below the attacker's world centre; racers that are
    // out or held cannot be hit.
    if (target != nullptr && target->m_action != ACTION_OUT && target->m_action != ACTION_HELD &&
        target->GetPosition().y < GetWorldCenter().y) {
        if (g_EffectManager != nullptr && m_body != nullptr)
            g_EffectManager->PlayAt("damage_attack", m_body->GetPositionPtr(), 1, nullptr);
        PlaySe(GetSound(SOUND_DAMAGE_03), 0);
        SetAction(ACTION_STRIKER);
        // A raised guard spares the target the struck state, and no appeal timer starts, but the
        // attacker still becomes the striker.
        if (!target->m_guardUp) {
            m_appealQueued = 0;
            StartTimer(GetIndex() + 20);
            target->SetAction(ACTION_STRUCK);
        }
        // Gives the target our index, so its own FindContact reports the contact without
        // searching.
        target->m_contactTarget = m_index;
        return;
    }
    // No hit yet: the fall speed is set anew on each such call, halved with a barrier. Three quick
    // flap presses break off the dive and return to phase 0.
    m_vy = m_barrierOn ? -0.1f : -0.2f;
    if (CountButtonPresses(ButtonFor(BUTTON_FLAP), 3)) {
        SetMotionState(MOTION_ATTACK_MISS);
        m_attackPhase = 0;
    }
}

void CRacer::UpdateStriker()
{
    SetMotionState(MOTION_ATTACK_SUCCESS);
    // Renewed on each call, so the protection lasts until 0.1 s after the last one.
    m_invincibleFor = 0.1f;
    StartTimer(GetIndex() + 16);
    m_pressCount = 0;
    m_vy = 0.02f;
    m_actionLock = 0;
    // Timer +20 was started by the unguarded hit in ResolveAttack; attack pressed again within
    // 0.25 s of it queues the appeal.
    if (WasPressed(ButtonFor(BUTTON_ATTACK)) && GetTimerSeconds(GetIndex() + 20) < 0.25f)
        m_appealQueued = 1;
}

void CRacer::UpdateKnockedDown()
{
    // Entry step, taken while neither damage motion is running. It sets the fall speed, and a
    // racer carrying the ice effect goes to the frozen state instead of the damage motion.
    if (m_motionState != MOTION_DAMAGE_ATTACK && m_motionState != MOTION_DAMAGE_RECOVER) {
        m_vy = -0.2f;
        if (m_effects.FindIndex(kIceEffect) >= 0)
            SetAction(ACTION_FROZEN);
        else
            SetMotionState(MOTION_DAMAGE_ATTACK);
    }
    // Three quick flap presses shake the state off and give the controls back through ACTION_FREE.
    if (m_motionState == MOTION_DAMAGE_ATTACK && CountButtonPresses(ButtonFor(BUTTON_FLAP), 3)) {
        m_effects.RemoveByName("damage_03");
        SetMotionState(MOTION_DAMAGE_RECOVER);
        SetAction(ACTION_FREE);
    }
}

void CRacer::UseButtons()
{
    const int s = m_motionState;
    if (GetGameMode() == GAME_MODE_CHALLENGE || m_action != ACTION_FREE || s == MOTION_ATTACK ||
        s == MOTION_ATTACK_SUCCESS || s == MOTION_ATTACK_MISS)
        return;
    const int guardTimer = GetIndex() + 8;
    // The timer is kept stopped while the guard is down, so time left over from an earlier guard
    // cannot end a new one. A guard that is up ends after 5 seconds.
    if (!m_guardUp) {
        StopTimer(guardTimer);
    } else if (!IsTimerStopped(guardTimer) && GetTimerSeconds(guardTimer) > 5.0f) {
        m_effects.RemoveByName("baria_01");
        if (g_EffectManager != nullptr && m_body != nullptr)
            g_EffectManager->Play("baria_02", m_body->GetPositionPtr(), &m_heading, nullptr, 0.4f, 1, 1, nullptr);
        // m_guardSound is the index of the playing loop buffer, with -1 for none, so it must be
        // tested before the unsigned cast.
        if (m_guardSound >= 0) {
            if (CSoundHandle* loop = GetSound(SOUND_BARRIER_LOOP))
                loop->StopBuffer(static_cast<DWORD>(m_guardSound));
        }
        m_guardSound = -1;
        m_guardUp = 0;
    }
    // Phase 2 is let through so that a second press can end the spell that the first one started.
    if (WasPressed(ButtonFor(BUTTON_SPELL)) && (m_attackPhase == 0 || m_attackPhase == 2)) {
        if (!m_spellCard->IsActive()) {
            if (m_spellIcon2) {
                PlaySe(GetSound(SOUND_SP_START), 0);
                PlayVoiceIndex(VOICE_SET);
                ShowSpellExIcon();
                m_spellCard->Start();
                // The card must take the power before it is zeroed on the next line.
                m_spellCard->SetPower(m_power);
                m_power = 0.0f;
                m_attackPhase = 2;
                SetMotionState(MOTION_SP_01);
                return;
            }
        } else if (m_spellCard->GetShotManager()->IsActive()) {
            PlaySe(GetSound(SOUND_ATTACK_01), 0);
            m_spellCard->EndSpell(1);
            return;
        }
    }
    // A dive or a running spell blocks both a new dive and the guard.
    if (m_attackPhase != 0)
        return;
    // Attack wins when it is pressed in the same frame as guard.
    if (WasPressed(ButtonFor(BUTTON_ATTACK))) {
        m_vx = 0.0f;
        SetMotionState(MOTION_ATTACK);
        PlayVoiceIndex(VOICE_ATTACK);
    } else if (WasPressed(ButtonFor(BUTTON_GUARD)) && m_heldBarriers >= 1 && !m_guardUp) {
        // An index already held means the loop is playing; starting another would lose the index
        // needed to stop the first.
        if (m_guardSound < 0) {
            PlaySe(GetSound(SOUND_BARRIER_START), 0);
            m_guardSound = PlaySe(GetSound(SOUND_BARRIER_LOOP), 1);
        }
        PlayVoiceIndex(VOICE_BARRIER);
        SetMotionState(MOTION_BARRIER_START);
        DropHeld(ITEM_BARRIER);
    }
}

void CRacer::UpdateBarrierButton()
{
    // Each flap press shortens the barrier by 0.025, while UpdateBarrier below runs with or
    // without a press.
    if (m_barrierOn && WasPressed(ButtonFor(BUTTON_FLAP))) {
        CountFlap();
        ReduceBarrierTime(0.025f);
    }
    UpdateBarrier();
}

bool CRacer::CountButtonPresses(int button, int needed)
{
    // An idle time above 50 ms starts the count over: 40 ms keeps it, 60 ms clears it. With
    // `needed` 3, the third quick press returns true and leaves the count at 0 for the next use.
    if (static_cast<float>(CInputManager::GetIdleMsIn(&m_inputBlock, button)) * 0.001f > 0.05f)
        m_pressCount = 0;
    if (!WasPressed(button))
        return false;
    if (button == ButtonFor(BUTTON_FLAP))
        CountFlap();
    ++m_pressCount;
    if (m_pressCount >= needed) {
        m_pressCount = 0;
        return true;
    }
    return false;
}

void CRacer::NoteContact()
{
    if (IsRacing() && m_flowMode != 2 && m_flowMode != 3) {
        ++m_scoreData.contacts;
        // AddTimeScore reads this timer to tell whether a knock-out followed a contact. Timer
        // groups are four apart, one timer per slot, so slot 2 uses 14 here.
        StartTimer(GetIndex() + 12);
    }
}

void CRacer::CountFlap()
{
    if (IsRacing() && m_flowMode != 2 && m_flowMode != 3)
        ++m_scoreData.flaps;
}

void CRacer::TickRaceCounters()
{
    if (IsRacing() && !IsGoalReached() && m_flowMode != 2 && m_flowMode != 3) {
        ++m_scoreData.knockOuts;
        // Must run before the subtraction, as it may raise m_creditedKnockOuts. With 3 knock-outs
        // of which 2 are credited, selfKnockOuts becomes 1.
        AddTimeScore();
        m_scoreData.selfKnockOuts = m_scoreData.knockOuts - m_creditedKnockOuts;
    }
}

void CRacer::AddTimeScore()
{
    if (!IsRacing() || m_flowMode == 2 || m_flowMode == 3)
        return;
    const int t = GetIndex() + 12;
    bool credited = true;
    // A free or out racer is credited only within 0.3 s of a contact: 0.2 s counts, 0.5 s does
    // not. In other states, such as struck or frozen, the credit stands without a timer test.
    if (m_action == ACTION_FREE || m_action == ACTION_OUT)
        credited = !IsTimerStopped(t) && GetTimerSeconds(t) <= 0.3f;
    if (credited) {
        ++m_creditedKnockOuts;
        // Stopped so that one contact cannot credit a second knock-out.
        StopTimer(t);
    }
}

bool CRacer::CheckOthersOut(std::int32_t* count)
{
    // Returns without writing *count, so a caller asking about another racer must set it
    // beforehand.
    if (m_index != g_LocalPlayerIndex)
        return false;
    if ((GetRacePhase() == RACE_PHASE_NOT_RACING && !IsGoalReached()) || GetRaceRule() != 4) {
        if (count != nullptr)
            *count = 0;
        return false;
    }
    std::int32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_racers == nullptr || m_racers[i] == this)
            continue;
        const CRacer* r = m_racers[i];
        // Empty and absent slots count as out, so three is reached with fewer real opponents. A
        // racer on its way back has m_knockOut 2 and does not count.
        if (r == nullptr || r->m_control == RACER_ABSENT || r->m_knockOut == 1)
            ++n;
    }
    if (count != nullptr)
        *count = n;
    if (n >= 3) {
        // A result already set, such as a failure, is not overwritten.
        if (GetArcadeResult() == 0)
            SetArcadeResult(ARCADE_CLEARED);
        return true;
    }
    return false;
}
