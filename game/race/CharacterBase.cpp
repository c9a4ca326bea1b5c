/*
 * Forwards placement and projection calls to an owned body that may be absent, and runs the
 * barrier and freeze on top of it. Starting either state sets a countdown in seconds and puts a
 * named effect in the character's effect list, which is later searched by that name to avoid a
 * second copy and to remove it. UpdateBarrier shrinks the barrier and also ticks both countdowns,
 * while a freeze that has run out lasts until Unfreeze is called.
 */
#include "game/race/CharacterBase.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/Camera.h"
#include "game/base/GameGlobals.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"

#include <cmath>

CCharacterBase::CCharacterBase(const CCharacterBase& other)
    : m_index(other.m_index), m_motionState(other.m_motionState), m_action(other.m_action),
      m_contactTarget(other.m_contactTarget), m_vy(other.m_vy), m_vx(other.m_vx), m_barrierOn(other.m_barrierOn),
      m_heading(other.m_heading)
{
    // The clone must own a separate body, since both destructors delete theirs.
    if (other.m_body != nullptr)
        m_body = other.m_body->Clone();
}

CCharacterBase::~CCharacterBase()
{
    // Effects in the list may hold pointers into the body, so they are let go before it is
    // deleted.
    m_effects.ReleaseAll();
    delete m_body;
}

bool CCharacterBase::SetMotionState(std::int32_t state)
{
    if (state == m_motionState)
        return false;
    m_motionState = state;
    return true;
}

Vec3 CCharacterBase::GetPosition() const
{
    return m_body != nullptr ? *m_body->GetPositionPtr() : Vec3();
}

Vec3 CCharacterBase::GetWorldCenter()
{
    return m_body != nullptr ? m_body->GetWorldCenter() : Vec3();
}

Vec3 CCharacterBase::GetMoveVector() const
{
    return m_body != nullptr ? *m_body->GetMoveVector() : Vec3();
}

void CCharacterBase::GetScreenPos(Vec3* out)
{
    if (out != nullptr)
        *out = m_body != nullptr ? m_body->GetScreenCircle() : Vec3();
}

void CCharacterBase::SetBodyPosition(float x, float y, float z)
{
    if (m_body != nullptr)
        m_body->SetPosition(x, y, z);
}

void CCharacterBase::SetBodyPositionV(const Vec3* v)
{
    if (m_body != nullptr && v != nullptr)
        m_body->SetPositionV(v);
}

void CCharacterBase::SetBodyRotation(float x, float y, float z)
{
    if (m_body != nullptr)
        m_body->SetRotation(x, y, z);
}

void CCharacterBase::SetBodyRotationV(const Vec3* v)
{
    if (m_body != nullptr && v != nullptr)
        m_body->SetRotationV(v);
}

Vec3 CCharacterBase::GetBodyRotation() const
{
    return m_body != nullptr ? *m_body->GetRotationPtr() : Vec3();
}

void CCharacterBase::PlaceBodyAtScreen(float x, float y, float depth, float sx, float sy)
{
    if (m_body != nullptr)
        m_body->PlaceAtScreenDepth(x, y, depth, sx, sy);
}

CCamera* CCharacterBase::GetCamera() const
{
    return m_body != nullptr ? m_body->GetCamera() : nullptr;
}

void CCharacterBase::BodyScreenRect(float halfWidth, float halfHeight, FRect* out)
{
    if (out == nullptr)
        return;
    *out = FRect();
    CCamera* camera = GetCamera();
    if (camera == nullptr || m_body == nullptr)
        return;
    const Vec3 centre = m_body->GetWorldCenter();
    float px = 0.0f;
    float py = 0.0f;
    ProjectToLogicScreen(camera, &centre, &px, &py, nullptr);
    // Depth is the distance along z alone, whichever side of the eye the body is on.
    const float d = std::fabs(centre.z - camera->GetEye().z);
    const FRect r =
        FRect(-halfWidth, halfWidth, -halfHeight, halfHeight).ShrunkAboutCentre(d).ScaledAboutCentre(GetCameraZoom(camera));
    *out = FRect(r.left + px, r.right + px, r.top + py, r.bottom + py);
}

// The effect follows the vectors passed here, so they must outlive it; callers hand in the body's
// own vectors or a member.
void CCharacterBase::PlayOwnEffect(const char* name, const Vec3* position, const Vec3* rotation, const Vec3* scale)
{
    if (g_EffectManager != nullptr)
        m_effects.Add(g_EffectManager->Play(name, position, rotation, scale, 0.0f, 0, 1, nullptr));
}

void CCharacterBase::StartBarrier(float strength)
{
    m_barrierOn = true;
    // Strength 0 lasts 3 seconds and strength 2 lasts 9. The total is kept as the divisor for the
    // shrinking scale.
    m_barrierLeft = m_barrierTotal = strength * 3.0f + 3.0f;
    PlaySe(GetSound(SOUND_SP_NIJI), 0);
    // A barrier already showing is only restarted.
    if (m_effects.FindIndex(kBarrierEffect) >= 0)
        return;
    // The effect receives this vector's address, so UpdateBarrier resizes it just by writing here.
    m_barrierScale.Set(1.0f, 1.0f, 1.0f);
    PlayOwnEffect(kBarrierEffect, m_body != nullptr ? m_body->GetWorldCenterPtr() : nullptr, nullptr,
                  &m_barrierScale);
    // Reached only for a newly shown barrier: a speed of 8 drops to 2, and restarts do not slow it
    // further.
    m_vx *= 0.25f;
    m_vy *= 0.25f;
}

void CCharacterBase::UpdateBarrier()
{
    if (m_barrierOn) {
        // A clone carries the flag without the times: no 0/0 scale.
        const float r = m_barrierTotal > 0.0f ? m_barrierLeft / m_barrierTotal : 0.0f;
        // With 3 of 6 seconds left the scale is 0.5. It uses the time before this frame's tick, so
        // the barrier ends on the call after the countdown runs out.
        m_barrierScale.Set(r, r, r);
        if (m_barrierLeft <= 0.0f) {
            m_effects.RemoveByName(kBarrierEffect);
            m_barrierOn = false;
        }
    }
    // Runs without a barrier too, because the freeze is counted here as well. Calling TickTimers
    // separately in the same frame would count that frame twice.
    TickTimers();
}

void CCharacterBase::CancelBarrier()
{
    m_barrierOn = false;
    m_barrierLeft = 0.0f;
    m_barrierTotal = 0.0f;
    m_effects.RemoveByName(kBarrierEffect);
}

void CCharacterBase::TickTimers()
{
    if (m_barrierLeft > 0.0f)
        m_barrierLeft -= GetFrameSeconds();
    if (m_freezeLeft > 0.0f)
        m_freezeLeft -= GetFrameSeconds();
}

void CCharacterBase::Freeze()
{
    PlaySe(GetSound(SOUND_SP_ICE), 0);
    SetAction(ACTION_FROZEN);
    // Freezing again restarts the two seconds but keeps the ice already showing.
    m_freezeLeft = 2.0f;
    if (m_effects.FindIndex(kIceEffect) < 0)
        PlayOwnEffect(kIceEffect, m_body != nullptr ? m_body->GetPositionPtr() : nullptr, nullptr, nullptr);
}

void CCharacterBase::Unfreeze()
{
    SetAction(ACTION_FREE);
    m_freezeLeft = 0.0f;
    m_effects.RemoveByName(kIceEffect);
    // Played through the manager and not added to m_effects, so removing this character's effects
    // does not touch it.
    if (g_EffectManager != nullptr && m_body != nullptr)
        g_EffectManager->PlayAt(kIceBreakEffect, m_body->GetPositionPtr(), 1, nullptr);
}
