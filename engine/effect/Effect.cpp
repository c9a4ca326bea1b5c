/*
 * Runs effect instances frame by frame, each with its siblings, children and particles. Update
 * advances the clock; StepOne then turns the object's key tracks into a transform, fires a due
 * particle or sound key, and updates particles and children, which build on the fresh transform.
 * Tracks and parameters come from a CEffectObject, while clock, cursors and placement belong to
 * the instance. Release takes the chain apart and hands each instance back to its controller's
 * pool.
 */
#include "engine/effect/Effect.h"

#include "engine/core/FrameTimer.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/EffectObject.h"
#include "engine/effect/Particle.h"
#include "engine/math/Numeric.h"
#include "engine/sound/SoundBuffer.h"

#include <algorithm>
#include <cstdint>

namespace {

// The due key of an event track fired through fire(key, time): at most one
// key a call (the last and the first together when a loop closes), and keys
// closer than 0.01 s collapse into one.
template <typename T, typename Fire>
int FireDueKey(CKeyFrameList<T>& track, float& cursor, float elapsed, std::int32_t wrapMode, Fire fire)
{
    KeyFrame<T>* k = nullptr;
    // Having nothing to fire counts as success; 0 comes back only when fire itself fails.
    if (track.GetNextKey(cursor, wrapMode, &k) == 0 || k == nullptr)
        return 1;
    const std::uint32_t n = track.GetCount();
    const KeyFrame<T>* keys = track.GetPtr(0);
    const float first = keys[0].time;
    const float last = keys[n - 1].time;
    const float span = last - first;
    const bool loop = track.GetLoop() != 0;
    float t = k->time;
    // A loop whose first and last keys coincide has no period to step by
    // (and 0/0 is no count of loops): its key fires once, at its own time.
    const bool closes = loop && span != 0.0f;
    if (closes && last <= cursor) {
        // Past the last key, the key's time is moved forward by the whole loops already run. With
        // keys from 0 to 2 s and the cursor at 4.01, q is 2, so a key at 1 s falls due at 5 s.
        const std::int32_t q = TruncToInt32((cursor - first) / span);
        t += static_cast<float>(q) * span;
    }
    // Written as "not at or after": a NaN time is never due.
    if (!(t >= cursor) || !(t <= elapsed))
        return 1;
    // The cursor moves before firing, so a key whose fire fails is not tried again.
    cursor = t + 0.01f;
    // The end of one loop is the start of the next, so the last and first keys fire at the same
    // moment. Both are called even if the first call fails.
    if (closes && k == keys + (n - 1)) {
        const int a = fire(k, t);
        const int b = fire(keys, t);
        return a != 0 && b != 0 ? 1 : 0;
    }
    return fire(k, t);
}

} // namespace

CEffect::CEffect() { SetType(RESOURCE_EFFECT); }

int CEffect::Setup(CEffectObject* object, CEffectController* controller, const EffectPlacement* placement)
{
    m_object = object;
    m_controller = controller;
    // The placement is copied, but the pointers in it are not followed until Evaluate, which reads
    // them every frame; what they point to must outlive the effect.
    m_placement = placement != nullptr ? *placement : EffectPlacement{};
    m_elapsed = 0.0f;
    return 1;
}

bool CEffect::IsAlive() const
{
    if (m_object == nullptr)
        return false;
    const float lifetime = m_object->Params().lifetime;
    // A lifetime of zero or less never ends. With a lifetime of 2 s the effect is alive at 1.99
    // and no longer at 2.
    return lifetime <= 0.0f || lifetime > m_elapsed;
}

void CEffect::AdvanceTime() { m_elapsed += GetFrameSeconds(); }

int CEffect::Update(std::int32_t step)
{
    // Step does not advance this instance's clock, only those of its siblings, so a caller using
    // Step directly must call AdvanceTime first.
    AdvanceTime();
    return Step(step);
}

int CEffect::Step(std::int32_t step)
{
    const int result = StepOne(step);
    // The siblings in turn (each its own clock and step), without a level
    // of recursion per object of the container.
    for (CEffect* s = m_nextSibling; s != nullptr; s = s->m_nextSibling) {
        s->AdvanceTime();
        s->StepOne(step);
    }
    return result;
}

int CEffect::StepOne(std::int32_t step)
{
    if (!IsAlive())
        return 1;
    // Must come first: emitted particles, the sound's position and the children all use the
    // transform worked out here.
    Evaluate();
    const int result = m_object->Params().kind == EFFECT_KIND_SOUND ? UpdateSoundTrack() : UpdateParticleTrack();
    if (m_firstParticle != nullptr)
        m_firstParticle->Update(static_cast<CObjectBase*>(this));
    if (m_firstChild != nullptr)
        m_firstChild->Update(step);
    return result;
}

void CEffect::Evaluate()
{
    CEffectObject& o = *m_object;
    const EffectParams& params = o.Params();
    const float x = m_elapsed;
    const std::int32_t m = params.wrapMode;
    // A track that finds no key leaves its value where it was: the locals
    // then hold the track's default.
    Segment path(o.m_positionTrack.GetDefault());
    Vec3 s = o.m_scalingTrack.GetDefault();
    Vec3 r = o.m_rotationTrack.GetDefault();
    o.m_positionTrack.Evaluate(x, &path, m, PositionCurveBlend);
    o.m_scalingTrack.Evaluate(x, &s, m, nullptr);
    o.m_rotationTrack.Evaluate(x, &r, m, nullptr);
    o.m_colourTrack.Evaluate(x, &m_colourValue, m, nullptr);
    o.m_uvTrack.Evaluate(x, &m_uvValue, m, nullptr);
    o.m_rectTrack.Evaluate(x, &m_rectValue, m, nullptr);
    o.m_animationTrack.Evaluate(x, &m_animationValue, m, nullptr);

    const EffectPlacement& p = m_placement;
    // A followed object is read afresh each frame, so the effect moves with it, and it takes
    // precedence over the separate sources.
    if (p.followedObject != nullptr) {
        const CObjectBase* f = p.followedObject;
        m_basePosition = f->m_position;
        m_baseRotation = f->m_rotation;
        m_baseScale = f->m_scale;
        m_colourValue.MulComponentsAssign(f->m_colour);
    } else {
        m_basePosition.CopyFromPtr(p.positionSource);
        m_baseRotation.CopyFromPtr(p.rotationSource);
        m_baseScale.CopyFromPtr(p.scaleSource);
        m_colourValue.MulComponentsAssign(p.colourSource != nullptr ? *p.colourSource : p.colour);
    }

    Matrix4 b;
    b.SetRotationZXY(&m_baseRotation);
    const bool trackOnly = (params.flags & EFFECT_FLAG_ROTATION_TRACK_ONLY) != 0;
    if (m_parent == nullptr) {
        // The path offset is scaled and turned by the placement before it is added: an offset of 2
        // along an axis with base scale 3 becomes 6, then is rotated.
        m_position = m_basePosition.Add(path.b.MulComponents(m_baseScale).TransformedCoord(b));
        m_rotation = trackOnly ? r : m_baseRotation.Add(r);
        m_scale = m_baseScale.MulComponents(s);
        m_colour = m_colourValue;
    } else {
        // Reads the parent's matrix, scale, rotation and colour of this frame, which works because
        // StepOne evaluates an effect before it updates its first child.
        const CEffect& q = *m_parent;
        const Vec3 local = path.b.MulComponents(q.m_scale).MulComponents(m_baseScale).TransformedCoord(b);
        m_position = m_basePosition.Add(local.TransformedCoord(q.m_world));
        m_rotation = trackOnly ? r : q.m_rotation.Add(m_baseRotation).Add(r);
        m_scale = q.m_scale.MulComponents(m_baseScale).MulComponents(s);
        m_colour = q.m_colour;
        m_colour.MulComponentsAssign(m_colourValue);
    }

    // The frame particles are emitted into: placement and path, without the
    // Rotation and Scaling tracks (those reach particles through the fields).
    const Vec3 turn = m_rotation.Sub(r);
    // Taking r off again leaves the placement's share: base 30 and track 15 give m_rotation 45 and
    // turn 30. With the track-only flag, m_rotation is r itself and turn is zero.
    SetRotationInOrder(m_world, &turn, params.rotationOrder);
    // The Scaling track is divided out the same way: base 2 and track 3 give m_scale 6 but a row
    // scale of 2.
    const Vec3 rowScale = m_scale.DivComponents(s);
    Matrix4::ScaleRowsBy(&rowScale, &m_world);
    Matrix4::TranslateBy(&m_world, &m_position);
}

int CEffect::UpdateParticleTrack()
{
    return FireDueKey(m_object->m_particleTrack, m_particleCursor, m_elapsed, m_object->Params().wrapMode,
                      [this](const KeyFrame<std::int32_t>* key, float t) { return EmitParticles(key, t); });
}

int CEffect::UpdateSoundTrack()
{
    return FireDueKey(m_object->m_playTrack, m_soundCursor, m_elapsed, m_object->Params().wrapMode,
                      [this](const KeyFrame<float>* key, float t) { return PlaySoundKey(key, t); });
}

int CEffect::EmitParticles(const KeyFrame<std::int32_t>* key, float time)
{
    if (key == nullptr || m_controller == nullptr)
        return 1;
    // Only the top-level list is walked; particles hanging under others are not part of it.
    CParticle* tail = m_firstParticle;
    while (tail != nullptr && tail->m_next != nullptr)
        tail = tail->m_next;
    CParticle* c = tail;
    const bool chain = m_object->Particles().chainMode != 0;
    const bool nested = m_object->Params().kind == EFFECT_KIND_EFFECT;
    // A key value of zero or less emits nothing. On a failure the particles already linked by this
    // key stay.
    for (std::int32_t i = 0; i < key->value; ++i) {
        CParticle* p = m_controller->GetParticlePool().Alloc();
        if (p == nullptr)
            return 0;
        if (p->Spawn(m_object, m_controller, this, time) == 0) {
            // Not linked anywhere yet, so it can be released on its own.
            p->Release(0);
            return 0;
        }
        // With A, B, C in the list and three new particles in chain mode, the first goes under C,
        // the second under B and the third under A. After that c is null and any more join the
        // list behind C. A first emission finds no tail, so all of its particles form the list.
        if (c != nullptr && chain) {
            // Under the particles of the earlier emissions, from the tail back.
            p->m_next = c->m_firstChild;
            if (c->m_firstChild != nullptr)
                c->m_firstChild->m_previous = p;
            c->m_firstChild = p;
            p->m_parent = c;
            c = c->m_previous;
        } else {
            if (tail != nullptr) {
                tail->m_next = p;
                p->m_previous = tail;
            }
            tail = p;
        }
        if (m_firstParticle == nullptr)
            m_firstParticle = p;
        if (nested) {
            CResourceBase* r = m_object->GetResource();
            // A sub-effect is one level deeper than its emitter, and none is spawned once that
            // level would reach the limit: were it 4, an effect at level 3 would emit plain
            // particles.
            if (r != nullptr && r->GetType() == RESOURCE_EFFECT_CONTAINER && m_nesting + 1 < kMaxEffectNesting) {
                // The sub-effect is given the addresses of the particle's own position, rotation
                // and scale, not copies of their values.
                p->m_subEffect = static_cast<CEffectContainer*>(r)->SpawnOnObject(
                    m_controller, &p->m_position, &p->m_rotation, &p->m_scale, 0, p, nullptr);
                for (CEffect* s = p->m_subEffect; s != nullptr; s = s->m_nextSibling)
                    s->m_nesting = m_nesting + 1;
            }
        }
    }
    return 1;
}

int CEffect::PlaySoundKey(const KeyFrame<float>* key, float)
{
    if (key == nullptr || m_controller == nullptr)
        return 1;
    CResourceBase* r = m_object->GetResource();
    const std::int32_t volume = m_controller->GetSoundVolume();
    // The key's value is only a switch, not a loudness; written as "not above zero" so that NaN is
    // silent too. Nothing to play is not an error.
    if (r == nullptr || r->GetType() != RESOURCE_SOUND || !(key->value > 0.0f) || volume <= DSBVOLUME_MIN)
        return 1;
    auto* sound = static_cast<CSoundBuffer*>(r);
    const int v = sound->Play(0, 0.0f, 1);
    // A negative result is no voice index, so it must not reach the cast below.
    if (v < 0)
        return 1;
    const auto voice = static_cast<DWORD>(v);
    // Summed wide: an offset from a file may be any 32-bit value.
    const std::int64_t sum = static_cast<std::int64_t>(volume) + m_object->Params().volumeOffset;
    // Clamped to DirectSound's range: volume -500 with offset -10000 sums to -10500 and is set as
    // -10000.
    sound->SetVolume(voice, static_cast<LONG>(std::clamp<std::int64_t>(sum, DSBVOLUME_MIN, DSBVOLUME_MAX)));
    sound->Set3D(voice, &m_position, m_controller->GetSoundDistance(), 0);
    sound->UpdateVoice(voice, 0);
    return 1;
}

int CEffect::IsFinished() const
{
    // One unfinished instance makes the whole chain unfinished; reaching the end means all are
    // done.
    for (const CEffect* e = this; e != nullptr; e = e->m_nextSibling) {
        const float lifetime = e->m_object != nullptr ? e->m_object->Params().lifetime : 0.0f;
        const bool sound = e->m_object != nullptr && e->m_object->Params().kind == EFFECT_KIND_SOUND;
        if (lifetime > 0.0f && e->m_elapsed > lifetime) {
            // Over: finished once the first child and the rest are.
        } else if (e->m_duration > 0.0f && e->m_elapsed > e->m_duration) {
            // A passed duration answers for the rest of the chain at once, without asking children
            // or later siblings.
            return 1;
        } else if (!sound) {
            return 0;
        }
        // A sound object is done after its first update, but it does not
        // end the instances chained after it.
        if (e->m_firstChild != nullptr && e->m_firstChild->IsFinished() == 0)
            return 0;
    }
    return 1;
}

int CEffect::Draw(CRenderList* list)
{
    for (CEffect* e = this; e != nullptr; e = e->m_nextSibling) {
        // An expired instance hides its own particles and children, but the siblings after it are
        // still drawn.
        if (!e->IsAlive())
            continue;
        if (e->m_firstParticle != nullptr)
            e->m_firstParticle->DrawChain(e, list);
        if (e->m_firstChild != nullptr)
            e->m_firstChild->Draw(list);
    }
    return 1;
}

int CEffect::Release(int)
{
    for (CEffect* e = this; e != nullptr;) {
        // Read before ReleaseOne, which returns e to the pool, where the slot may be reused.
        CEffect* next = e->m_nextSibling;
        e->m_nextSibling = nullptr;
        e->ReleaseOne();
        e = next;
    }
    return 1;
}

void CEffect::ReleaseOne()
{
    if (m_firstParticle != nullptr) {
        // Particles and children go first, while this instance and its controller are still
        // intact.
        m_firstParticle->Release(0);
        m_firstParticle = nullptr;
    }
    if (m_firstChild != nullptr) {
        m_firstChild->Release(0);
        m_firstChild = nullptr;
    }
    // The qualified call reaches the base version; a virtual one would come back to
    // CEffect::Release.
    CObjectBase::Release(0);
    if (m_controller == nullptr)
        return;
    // The head of the live list has no predecessor to relink, so the controller's own pointer
    // moves on instead.
    if (m_controller->GetLiveList() == this) {
        m_controller->SetLiveList(m_liveNext);
        if (m_liveNext != nullptr)
            m_liveNext->m_livePrevious = nullptr;
    } else {
        if (m_liveNext != nullptr)
            m_liveNext->m_livePrevious = m_livePrevious;
        if (m_livePrevious != nullptr)
            m_livePrevious->m_liveNext = m_liveNext;
    }
    m_liveNext = nullptr;
    m_livePrevious = nullptr;
    // Last of all, since the slot no longer belongs to this instance afterwards.
    m_controller->GetEffectPool().Free(this);
}
