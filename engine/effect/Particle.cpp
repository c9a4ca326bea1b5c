/*
 * Gives a particle its start values, moves it with its effect, draws it with its trail strips and
 * returns it to the controller's pool. Particles form chains through m_next and trees through
 * m_firstChild; updating, drawing and releasing walk them on an explicit stack, the controller's
 * if there is one, and each walk stops at the depth it began with. Positions are worked out from
 * the age and the start values, not added up frame by frame, while trails shift once per update.
 * Spawn must come first, as the other steps read what it stores.
 */
#include "engine/effect/Particle.h"

#include "engine/effect/Effect.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/PrimitiveList.h"
#include "engine/graphics/RenderList.h"
#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/WarmTarget.h"
#include "engine/math/Numeric.h"
#include "engine/math/Random.h"
#include "engine/math/Trig.h"
#include "engine/model/AnimationController.h"
#include "engine/model/Mesh.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// Where a particle stands in Update's walk. DrawChain and Release use the same frames but finish
// with a particle in one visit, so they push WALK_ENTER and ignore the state.
enum WalkState : std::int32_t {
    WALK_ENTER = 0,    // the particle's own update is still to come
    WALK_CHILDREN = 1, // its children are next
    WALK_NEXT = 2,     // the rest of its chain is next
    WALK_LEAVE = 3,    // all of that is done: its death is decided now
};

Vec3 Clamped0(const Vec3& v)
{
    // A NaN component counts as below 0.
    return Vec3(v.x > 0.0f ? v.x : 0.0f, v.y > 0.0f ? v.y : 0.0f, v.z > 0.0f ? v.z : 0.0f);
}

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Speed jitter in [-|j|, |j|) in steps of 0.01: always exactly one draw for
// a jitter other than 0, whatever its sign or size, so every peer draws the
// same numbers; a modulus that truncates to 0 adds nothing.
float SpeedJitter(float jitter)
{
    if (jitter == 0.0f)
        return 0.0f;
    const std::uint32_t r = RandomNext();
    const float half = std::fabs(jitter);
    // A jitter of 1.5 gives n = 300, so r % n is 0 to 299 and the result -1.5 to 1.49. One of
    // 0.004 gives n = 0: the number has been drawn, but nothing is added and no division by zero
    // happens.
    const auto n = static_cast<std::uint32_t>(TruncToInt32(half * 200.0f));
    if (n == 0)
        return 0.0f;
    return static_cast<float>(r % n) / 100.0f - half;
}

CCamera* CameraOf(const CEffectController* controller)
{
    const CGraphicsDevice* device = controller != nullptr ? controller->GetOwner() : nullptr;
    return device != nullptr ? device->GetCamera() : nullptr;
}

// Billboards drawn at once one after another, as CTexture::DrawBillboard3D
// draws them but with their corners put into world space here and the world
// matrix left as the identity, and with lighting and fog off for the whole
// run instead of off and on around each quad: consecutive quads then share
// every state and the device layer merges them into one draw. Each quad's
// pixels are those DrawBillboard3D gives (lighting and fog are off for it
// there too). End puts both states back as the run found them.
class BillboardRun {
public:
    explicit BillboardRun(CGraphicsDevice* device) : m_device(device) {}
    ~BillboardRun() { End(); }
    BillboardRun(const BillboardRun&) = delete;
    BillboardRun& operator=(const BillboardRun&) = delete;

    // The blend mode is the caller's to set before each quad. World matrix, texture and vertex
    // format are left changed.
    void Draw(CTexture& texture, const Matrix4& world, const FRect& source, D3DCOLOR colour)
    {
        if (texture.GetTexture() == nullptr || m_device == nullptr)
            return;
        // The states are saved at the first quad, not in the constructor, so a run that draws
        // nothing changes nothing. m_active also implies a device, which End relies on.
        if (!m_active) {
            m_lighting = m_device->GetStateCache().lighting;
            m_fog = m_device->GetFogEnable();
            m_device->SetLighting(FALSE);
            m_device->SetFogEnable(FALSE);
            m_active = true;
        }
        const float tw = static_cast<float>(texture.GetWidth());
        const float th = static_cast<float>(texture.GetHeight());
        // source is in pixels: 64 to 128 of a texture 256 wide gives u from 0.25 to 0.5.
        const float uL = source.left / tw, uR = source.right / tw, vT = source.top / th, vB = source.bottom / th;
        // A unit square around the origin, so the scale in world is the quad's size.
        const Vec3 tl = Vec3(-0.5f, 0.5f, 0.0f).TransformedCoord(world);
        const Vec3 tr = Vec3(0.5f, 0.5f, 0.0f).TransformedCoord(world);
        const Vec3 br = Vec3(0.5f, -0.5f, 0.0f).TransformedCoord(world);
        const Vec3 bl = Vec3(-0.5f, -0.5f, 0.0f).TransformedCoord(world);
        const TextureVertex3D v[4] = {
            {tl.x, tl.y, tl.z, colour, uL, vT},
            {tr.x, tr.y, tr.z, colour, uR, vT},
            {br.x, br.y, br.z, colour, uR, vB},
            {bl.x, bl.y, bl.z, colour, uL, vB},
        };
        static const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        m_device->SetWorldTransform(&kIdentity);
        m_device->SetTexture(texture.GetTexture());
        m_device->SetFVF(CTexture::kFvf3D);
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TextureVertex3D));
    }

    // Must be called before anything else is drawn while the run is open, since lighting and fog
    // are still off. A second call does nothing, and a later Draw opens a new run.
    void End()
    {
        if (!m_active)
            return;
        m_device->SetLighting(m_lighting);
        m_device->SetFogEnable(m_fog);
        m_active = false;
    }

private:
    CGraphicsDevice* m_device;
    bool m_active = false;
    DWORD m_lighting = 0;
    DWORD m_fog = 0;
};

bool HasStrips(const CResourceList* trails)
{
    if (trails == nullptr)
        return false;
    for (std::uint32_t i = 0; i < trails->GetCount(); ++i)
        if (trails->GetAt(i) != nullptr)
            return true;
    return false;
}

} // namespace

// Measured on the effect's clock, so it stands still when the effect does. It is negative for a
// particle whose spawn time is still ahead.
float CParticle::GetAge() const { return m_effect != nullptr ? m_effect->m_elapsed - m_spawnTime : 0.0f; }

// object and effect must not be null. What is random about the particle is fixed here; later
// updates derive its motion, scale and colour from these values and the age.
int CParticle::Spawn(CEffectObject* object, CEffectController* controller, CEffect* effect, float time)
{
    m_object = object;
    m_controller = controller;
    m_effect = effect;
    const EffectParams& params = object->Params();
    const ParticleParams& pp = object->Particles();

    // The draws of one spawn, in this order: start-angle extents, start
    // angles, position jitter, rotation jitter, speed jitter, direction
    // spread, scale jitter, colour jitter.
    Vec3 extents;
    // An extent is drawn only where the offset has a component, so the settings decide how many
    // numbers a spawn uses. The y offset gives the z angle its range, x gives y, and z gives x.
    if (pp.emitOffset.y != 0.0f)
        extents.z = static_cast<float>(RandomBelow(360));
    if (pp.emitOffset.x != 0.0f)
        extents.y = static_cast<float>(RandomBelow(360));
    if (pp.emitOffset.z != 0.0f)
        extents.x = static_cast<float>(RandomBelow(360));
    const Vec3 angles = extents.RandomInBox(100);
    Matrix4 o;
    o.SetRotationZXY(&angles);
    const Vec3 jitter = pp.positionJitter.RandomInBox(100);
    m_startOffset = pp.emitOffset.TransformedCoord(o).Add(jitter);
    m_rotationOffset = pp.rotationJitter.RandomInBox(100);
    const float s = pp.speed + SpeedJitter(pp.speedJitter);
    const Vec3 spread = pp.directionSpread.RandomInBox(1000).Normalized();
    // The sum is normalised again, so s alone sets the speed. The spread was brought to unit
    // length while the direction keeps its stored length, so a longer direction is bent less.
    m_velocity = pp.direction.Add(spread).Normalized().MulScalar(s);
    // Adds a pull against the start offset. With s = 2 and an offset of (1, 0, 0) it is -2 along
    // x, which by itself cancels the offset after half a second.
    if ((params.flags & EFFECT_FLAG_RADIAL) != 0)
        m_velocity = m_velocity.Sub(m_startOffset.MulScalar(s));
    m_scaleFactor = Vec3(1.0f, 1.0f, 1.0f).Add(pp.scaleJitter.RandomInBox(100));
    m_colourFactor = Vec4(1.0f, 1.0f, 1.0f, 1.0f).Add(pp.colourJitter.RandomInBox(100));

    m_spawnTime = time;
    m_blendMode = params.blendMode;
    m_drawPriority = params.priority;
    m_renderTarget = params.renderTarget;
    m_depthSort = params.depthSort;

    // The effect's state at birth. UpdateTransform reads it in place of the followed object's when
    // a detach flag is set.
    m_snapPosition = effect->m_position;
    m_snapRotation = effect->m_rotation;
    m_snapScale = effect->m_scale;
    m_snapColour = effect->m_colour;
    m_snapWorld = effect->m_world;

    CResourceBase* r = object->GetResource();
    if (params.kind == EFFECT_KIND_MESH && r != nullptr && r->GetType() == RESOURCE_MESH) {
        auto* mesh = static_cast<CMesh*>(r);
        if (mesh->GetAnimationList()->GetCount() >= 1)
            m_animationController = mesh->CreateAnimationController();
        // No animation given yet: the first update plays the effect's.
        m_animationIndex = -1;
    }
    MakeTrails();
    return 1;
}

// A strip that is kept has exactly 2 * length entries taken from the controller's budget; each
// path that drops one gives that amount back.
void CParticle::MakeTrails()
{
    const std::uint32_t traces = m_object->m_traceList.GetCount();
    if (traces == 0)
        return;
    m_trails = new CResourceList();
    if (m_trails == nullptr)
        return;
    for (std::uint32_t i = 0; i < traces; ++i) {
        const TracePoint& t = *m_object->m_traceList.GetItem(i);
        // The longest strip allowed, 32768 pairs, has 65536 vertices, numbered 0 to 65535: the
        // reach of a 16-bit index.
        CPrimitiveList* strip = nullptr;
        // A strip without pairs is skipped; a strip past the controller's
        // budget too (a file alone must not fill the heap).
        if (t.length != 0 && t.length <= kMaxTraceLength && m_controller->TakeTrailStrip(2 * t.length)) {
            strip = new CPrimitiveList();
            if (strip != nullptr) {
                // Without a device the buffers are refused but the entries
                // stay, so the trail still moves; it just does not draw.
                strip->Create(2, t.length, 24, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 2);
                // ReleaseTrails gives back the entry count, so a strip with any other count is
                // dropped here to keep the budget exact.
                if (strip->GetEntries() == nullptr || strip->GetEntries()->GetCount() != 2 * t.length) {
                    strip->Release(0);
                    delete strip;
                    strip = nullptr;
                }
            }
            if (strip == nullptr) {
                m_controller->ReturnTrailStrip(2 * t.length);
            } else {
                strip->SetTexture(t.texture);
                strip->m_depthSort = m_depthSort;
                strip->m_blendMode = m_blendMode;
                strip->m_renderTarget = m_renderTarget;
            }
        }
        // Kept in step with the trace entries, null where there is none.
        if (m_trails->Add(strip) == 0 && strip != nullptr) {
            strip->Release(0);
            delete strip;
            m_controller->ReturnTrailStrip(2 * t.length);
        }
    }
}

void CParticle::ReleaseTrails()
{
    if (m_trails == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_trails->GetCount(); ++i) {
        auto* strip = static_cast<CPrimitiveList*>(m_trails->GetAt(i));
        if (strip == nullptr)
            continue;
        // The entry count is the amount MakeTrails took; it must be read before the strip is
        // released.
        if (m_controller != nullptr && strip->GetEntries() != nullptr)
            m_controller->ReturnTrailStrip(strip->GetEntries()->GetCount());
        strip->Release(0);
        delete strip;
    }
    m_trails->Release(0);
    delete m_trails;
    m_trails = nullptr;
}

int CParticle::Update(std::int32_t) { return Update(m_followed); }

int CParticle::Update(CObjectBase* followed)
{
    // The chain as a recursion would walk it (each particle, then its
    // children, then the particles after it, and its death last), on the
    // controller's stack: a chain may be as long as the particle pool.
    std::vector<ParticleWalkFrame> local;
    std::vector<ParticleWalkFrame>& stack = m_controller != nullptr ? m_controller->WalkStack() : local;
    // The stack may already hold frames of an outer walk, since a particle's sub-effect is updated
    // from within UpdateOne; this walk ends at the depth it found.
    const std::size_t base = stack.size();
    stack.push_back({this, followed, WALK_ENTER});
    while (stack.size() > base) {
        // A copy, because the calls and pushes below can grow the stack and move its frames. For
        // the same reason the next state is stored before the work is done.
        ParticleWalkFrame f = stack.back();
        CParticle* p = f.particle;
        switch (f.state) {
        case WALK_ENTER:
            stack.back().state = WALK_CHILDREN;
            p->UpdateOne(f.followed);
            break;
        case WALK_CHILDREN:
            stack.back().state = WALK_NEXT;
            if (p->m_firstChild != nullptr)
                stack.push_back({p->m_firstChild, p, WALK_ENTER});
            break;
        case WALK_NEXT:
            stack.back().state = WALK_LEAVE;
            if (p->m_next != nullptr)
                stack.push_back({p->m_next, f.followed, WALK_ENTER});
            break;
        default:
            // Popped before the death, as Release uses this stack and may return p to the pool. By
            // now its children and followers are done, so no frame left here points at what is
            // freed.
            stack.pop_back();
            p->DieIfDue();
            break;
        }
    }
    return 1;
}

void CParticle::UpdateOne(CObjectBase* followed)
{
    m_followed = followed;
    UpdateTransform(followed);
    m_radius = m_object->Params().radius * m_scale.MaxAbs();
    if (m_animationController != nullptr) {
        const float elapsed = m_effect->m_elapsed;
        if (m_animationIndex != m_effect->m_animationValue) {
            // The first animation starts at once; later changes blend.
            const float blend = m_animationIndex < 0 ? 0.0f : 0.1f;
            m_animationController->Play(static_cast<std::uint32_t>(m_effect->m_animationValue), blend, 0, 0);
            m_animationIndex = m_effect->m_animationValue;
        }
        m_animationController->Advance(elapsed - m_animationTime);
        m_animationTime = elapsed;
    }
    if (m_object->Params().kind == EFFECT_KIND_EFFECT && m_subEffect != nullptr)
        m_subEffect->Update(0);
    // UpdateTrail builds the world matrix itself. A particle with neither trails nor children
    // leaves it to be built when drawn.
    if (m_trails != nullptr)
        UpdateTrail(followed);
    else if (m_firstChild != nullptr)
        UpdateWorldMatrix(); // the frame its children follow, of this update
}

void CParticle::DieIfDue()
{
    const float lifetime = m_object->Particles().particleLifetime;
    // Written so that a NaN lifetime, like one of 0 or less, means no limit. A lifetime of 2 ends
    // at age 2 exactly, not after it.
    if (!(lifetime > 0.0f) || !(lifetime <= GetAge()))
        return;
    // Unlinked from its neighbours or, as the first of its chain, from the parent's or effect's
    // head pointer, so that no link reaches it once it is back in the pool.
    if (m_previous != nullptr) {
        m_previous->m_next = m_next;
        if (m_next != nullptr)
            m_next->m_previous = m_previous;
    } else {
        if (m_next != nullptr)
            m_next->m_previous = nullptr;
        if (m_parent != nullptr) {
            if (m_parent->m_firstChild == this)
                m_parent->m_firstChild = m_next;
        } else if (m_effect != nullptr && m_effect->m_firstParticle == this) {
            m_effect->m_firstParticle = m_next;
        }
    }
    // Release frees everything behind m_next as well; without this the followers, which live on,
    // would go too. The children do go with it.
    m_next = nullptr;
    m_previous = nullptr;
    Release(0);
}

// Position, rotation, scale and colour each come from the followed object unless their own detach
// flag, or the one for all, is set. With neither a flag nor a followed object the last value
// stays.
void CParticle::UpdateTransform(CObjectBase* followed)
{
    const float a = GetAge();
    const std::uint32_t flags = m_object->Params().flags;
    const ParticleParams& pp = m_object->Particles();
    const bool all = (flags & EFFECT_FLAG_DETACH_ALL) != 0;

    const Vec3 spin = pp.spin.MulScalar(a);
    Matrix4 m;
    m.SetRotationZXY(&spin);
    const bool detachPosition = all || (flags & EFFECT_FLAG_DETACH_POSITION) != 0;
    if (detachPosition || followed != nullptr) {
        // Start offset plus velocity times age plus half gravity times age squared: a gravity of
        // -10 at age 2 adds -20 to y. The spin then turns the whole sum, so the pull of gravity
        // turns with it.
        Vec3 d = m_startOffset.Add(m_velocity.MulScalar(a));
        d.y += a * a * (pp.gravity * 0.5f);
        d.TransformCoord(m);
        m_displacement = d;
        m_position = d.TransformedCoord(detachPosition ? m_snapWorld : followed->m_world);
    }
    if (all || (flags & EFFECT_FLAG_DETACH_ROTATION) != 0)
        m_rotation = m_snapRotation.Add(m_rotationOffset);
    else if (followed != nullptr)
        m_rotation = followed->m_rotation.Add(m_rotationOffset);

    // A decay of 0.5 per second takes a factor of 1 to 0 after 2 seconds; beyond that it would
    // turn negative and mirror the particle, which the clamp below prevents.
    const Vec3 scaleFactor = m_scaleFactor.Sub(pp.scaleDecay.MulScalar(a));
    if (all || (flags & EFFECT_FLAG_DETACH_SCALE) != 0)
        m_scale = m_snapScale.MulComponents(scaleFactor);
    else if (followed != nullptr)
        m_scale = followed->m_scale.MulComponents(scaleFactor);

    const Vec4 colourFactor = m_colourFactor.Sub(pp.colourDecay.MulScalar(a));
    if (all || (flags & EFFECT_FLAG_DETACH_COLOUR) != 0) {
        m_colour = m_snapColour;
        m_colour.MulComponentsAssign(colourFactor);
    } else if (followed != nullptr) {
        m_colour = followed->m_colour;
        m_colour.MulComponentsAssign(colourFactor);
    }
    m_scale = Clamped0(m_scale);
    m_colour = Vec4(Clamp01(m_colour.x), Clamp01(m_colour.y), Clamp01(m_colour.z), Clamp01(m_colour.w));
}

// Builds the rotation, then the billboard turn, then scale and position. The result depends on the
// camera of the moment, so drawing calls it again even after an update has done so.
void CParticle::UpdateWorldMatrix()
{
    const EffectParams& params = m_object->Params();
    Matrix4 w;
    if ((params.flags & EFFECT_FLAG_NO_ROTATION) != 0) {
        w.SetIdentity();
    } else if ((params.flags & EFFECT_FLAG_FACE_AWAY) != 0 && m_followed != nullptr) {
        // Points from the followed object to the particle: a particle straight along +x gets yaw
        // 90, and one level with the object gets pitch 0.
        const Vec3 d = m_position.Sub(m_followed->m_position);
        const float pitch = -RadToDeg(qen::Atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)));
        const float yaw = RadToDeg(qen::Atan2(d.x, d.z));
        w.SetRotationZXY(pitch, yaw, 0.0f);
    } else {
        SetRotationInOrder(w, &m_rotation, params.rotationOrder);
    }

    const CCamera* camera = params.billboardMode != BILLBOARD_NONE ? CameraOf(m_controller) : nullptr;
    if (camera != nullptr) {
        Matrix4 b;
        switch (params.billboardMode) {
        case BILLBOARD_CAMERA_SPACE:
            camera->GetView()->InverseTo(b);
            break;
        case BILLBOARD_FACE_CAMERA:
            b = *camera->GetBillboard();
            break;
        case BILLBOARD_TURN_Y: {
            // Only the horizontal view direction counts. Looking along (1, 0, 1) gives 90 - 45 =
            // 45 degrees, along (-1, 0, 1) gives 45 - 90 = -45; the two branches cover the halves
            // that atan cannot tell apart.
            const Vec3 d = camera->GetTarget().Sub(camera->GetEye());
            if (d.x > 0.0f)
                b.SetRotationY(90.0f - RadToDeg(qen::Atan(d.z / d.x)));
            else if (d.x < 0.0f)
                b.SetRotationY(-RadToDeg(qen::Atan(d.z / d.x)) - 90.0f);
            break;
        }
        default:
            if (m_followed != nullptr) {
                Vec3 v(0.0f, 0.0f, -1.0f);
                const Matrix4 turn = m_followed->m_world.GetRotation();
                Vec3 a = params.billboardAxis.TransformedCoord(turn);
                Matrix4 rx;
                rx.SetRotationX(a.z * 90.0f);
                v.TransformCoord(rx);
                a = Vec3(std::fabs(a.x), std::fabs(a.y), std::fabs(a.z));
                Vec3 u = camera->GetTarget().Sub(camera->GetEye()).Negate();
                // Takes the part along the axis out of the direction to the camera: for the axis
                // (0, 1, 0), (1, 2, 3) becomes (1, 0, 3), so the quad turns about that axis alone.
                // A zero axis removes nothing.
                u = u.Sub(u.MulComponents(a));
                Quaternion q;
                q.FromArc(&u, &v);
                q.ToMatrix(b);
            }
            break;
        }
        w = w.Multiply(b);
    }
    m_world = w;
    // The scale goes into the rows and so acts before the rotation, along the particle's own axes;
    // the position comes last and is neither turned nor scaled.
    Matrix4::ScaleRowsBy(&m_scale, &m_world);
    Matrix4::TranslateBy(&m_world, &m_position);
}

// Moves the strips on by one pair per call, so how long a trail lasts depends on how often updates
// run. m_trails must not be null.
int CParticle::UpdateTrail(CObjectBase* followed)
{
    m_followed = followed;
    UpdateWorldMatrix();
    const std::uint32_t traces = m_object->m_traceList.GetCount();
    for (std::uint32_t i = 0; i < traces && i < m_trails->GetCount(); ++i) {
        auto* strip = static_cast<CPrimitiveList*>(m_trails->GetAt(i));
        if (strip == nullptr || strip->GetEntries() == nullptr)
            continue;
        const TracePoint& t = *m_object->m_traceList.GetItem(i);
        CList<PrimitiveEntry>* entries = strip->GetEntries();
        const std::uint32_t n = entries->GetCount();
        if (n < 2)
            continue;
        PrimitiveEntry* e = entries->GetPtr(0);
        // n counts vertices, two to a pair: a strip of 4 pairs slides u by 1/8 a step, so its
        // oldest pair ends at 0.375.
        const float du = 1.0f / static_cast<float>(n);
        const float keep = 1.0f - t.shrink;
        // Each older pair one step back: faded, its u slid, narrowed
        // towards its first edge. The stored alpha is not clamped; packing
        // saturates it, so a faded pair stays transparent.
        for (std::uint32_t s = n - 1; s > 2; s -= 2) {
            // Works from the tail forward, so a pair is copied on before it is overwritten. With n
            // = 6, s is 5 and then 3: pair 1 moves to 2, pair 0 to 1, and entries 0 and 1 are free
            // for the new edge.
            e[s] = e[s - 2];
            e[s - 1] = e[s - 3];
            e[s].uv0.u += du;
            e[s].colour.w -= t.alphaFade;
            e[s - 1].uv0.u += du;
            e[s - 1].colour.w -= t.alphaFade;
            e[s].position = e[s - 1].position.Add(e[s].position.Sub(e[s - 1].position).MulScalar(keep));
        }
        e[0].position = t.edgeA.MulComponents(m_scale).TransformedCoord(m_world);
        e[1].position = t.edgeB.MulComponents(m_scale).TransformedCoord(m_world);
        e[0].colour = m_colour;
        e[1].colour = m_colour;
        e[0].uv0 = {0.0f, 1.0f};
        e[1].uv0 = {0.0f, 0.0f};
        strip->m_position = e[0].position;
        // The count grows by a pair an update until it covers the strip, so pairs that have not
        // been filled yet stay out of it.
        if (strip->GetVertexCount() < n)
            strip->SetVertexCount(strip->GetVertexCount() + 2);
    }
    return 1;
}

int CParticle::DrawChain(CObjectBase* owner, CRenderList* list)
{
    if (m_effect != nullptr && m_effect->m_elapsed < m_spawnTime)
        return 0;
    std::vector<ParticleWalkFrame> local;
    std::vector<ParticleWalkFrame>& stack = m_controller != nullptr ? m_controller->WalkStack() : local;
    CGraphicsDevice* device = m_controller != nullptr ? m_controller->GetOwner() : nullptr;
    // Nothing happens until the first quad. The branches that draw by other means end the run
    // first, so lighting and fog are back for them.
    BillboardRun run(device);
    const std::size_t base = stack.size();
    stack.push_back({this, owner, WALK_ENTER});
    while (stack.size() > base) {
        const ParticleWalkFrame f = stack.back();
        stack.pop_back();
        CParticle* p = f.particle;
        // Not yet born: neither it, its children nor the rest of its chain.
        if (p->m_effect != nullptr && p->m_effect->m_elapsed < p->m_spawnTime)
            continue;
        const std::uint8_t kind = p->m_object->Params().kind;
        if (kind == EFFECT_KIND_SOUND)
            continue;
        CResourceBase* r = p->m_object->GetResource();
        if (kind == EFFECT_KIND_EFFECT) {
            run.End();
            if (p->m_subEffect != nullptr)
                p->m_subEffect->Draw(list);
        } else if (p->m_colour.w <= 0.001f) {
            // Not drawn, nor its trails.
        } else if (device != nullptr && p->m_depthSort == 0 && kind == EFFECT_KIND_TEXTURE && r != nullptr &&
                   r->GetType() == RESOURCE_TEXTURE && !HasStrips(p->m_trails)) {
            // What Draw would do for a lone billboard, in a run.
            p->UpdateWorldMatrix();
            device->SetBlendMode(static_cast<DWORD>(p->m_blendMode));
            run.Draw(*static_cast<CTexture*>(r), p->m_world, p->m_effect->m_rectValue, p->m_colour.ToArgb());
        } else {
            run.End();
            if (p->m_depthSort != 0 && list != nullptr) {
                list->Add(p, f.followed);
                // Sorted strips go in as entries of their own, since Draw leaves them out when
                // m_depthSort is not 0.
                if (p->m_trails != nullptr) {
                    for (std::uint32_t i = 0; i < p->m_trails->GetCount(); ++i) {
                        auto* strip = static_cast<CPrimitiveList*>(p->m_trails->GetAt(i));
                        if (strip != nullptr)
                            strip->Draw(list);
                    }
                }
            } else if (p->m_depthSort != 0) {
                // No list to sort on: the particle and its strips now.
                p->Draw(nullptr);
                if (p->m_trails != nullptr) {
                    for (std::uint32_t i = 0; i < p->m_trails->GetCount(); ++i) {
                        auto* strip = static_cast<CPrimitiveList*>(p->m_trails->GetAt(i));
                        if (strip != nullptr)
                            strip->Draw(nullptr);
                    }
                }
            } else {
                p->Draw(nullptr);
            }
        }
        // The rest of the chain goes after the children, so it is pushed first.
        if (p->m_next != nullptr)
            stack.push_back({p->m_next, f.followed, WALK_ENTER});
        if (p->m_firstChild != nullptr)
            stack.push_back({p->m_firstChild, p, WALK_ENTER});
    }
    return 1;
}

int CParticle::Draw(CRenderList*)
{
    CResourceBase* r = m_object != nullptr ? m_object->GetResource() : nullptr;
    if (r == nullptr)
        return 0;
    const EffectParams& params = m_object->Params();
    if (params.kind == EFFECT_KIND_SOUND || params.kind == EFFECT_KIND_EFFECT)
        return 1;
    CGraphicsDevice* device = m_controller != nullptr ? m_controller->GetOwner() : nullptr;
    if (device == nullptr)
        return 1;
    UpdateWorldMatrix();
    device->SetBlendMode(static_cast<DWORD>(m_blendMode));
    const DWORD fog = device->GetFogEnable();
    if ((params.flags & EFFECT_FLAG_NO_FOG) != 0)
        device->SetFogEnable(FALSE);
    // Just the unsorted case; DrawChain handles the strips of sorted particles, which would
    // otherwise be drawn twice.
    if (m_depthSort == 0 && m_trails != nullptr) {
        for (std::uint32_t i = 0; i < m_trails->GetCount(); ++i) {
            auto* strip = static_cast<CPrimitiveList*>(m_trails->GetAt(i));
            if (strip != nullptr)
                strip->Draw(nullptr);
        }
    }
    // The resource's own type is checked again: only a texture is drawn as
    // one, only a mesh as a mesh.
    if (params.kind == EFFECT_KIND_TEXTURE && r->GetType() == RESOURCE_TEXTURE) {
        static_cast<CTexture*>(r)->DrawBillboard3D(&m_world, &m_effect->m_rectValue, m_colour.ToArgb());
    } else if (params.kind == EFFECT_KIND_MESH && r->GetType() == RESOURCE_MESH) {
        auto* mesh = static_cast<CMesh*>(r);
        if (g_DefaultEffect != nullptr) {
            const float uv[2] = {m_effect->m_uvValue.x, m_effect->m_uvValue.y};
            g_DefaultEffect->SetValue("g_AddUV", uv, sizeof uv);
        }
        if (m_animationController != nullptr)
            m_animationController->UpdateWorld(&m_world);
        mesh->DrawAnimated(&m_world, &m_colour, m_animationController);
        // The shader value is shared with later mesh draws, so it goes back to zero or they would
        // inherit this particle's offset.
        if (g_DefaultEffect != nullptr) {
            const float zero[2] = {0.0f, 0.0f};
            g_DefaultEffect->SetValue("g_AddUV", zero, sizeof zero);
        }
    }
    if (fog != FALSE)
        device->SetFogEnable(TRUE);
    return 1;
}

// Frees the particle, its children and everything after it in the chain, so a caller that wants to
// drop one particle must unlink it first, as DieIfDue does.
int CParticle::Release(int)
{
    std::vector<ParticleWalkFrame> local;
    std::vector<ParticleWalkFrame>& stack = m_controller != nullptr ? m_controller->WalkStack() : local;
    const std::size_t base = stack.size();
    stack.push_back({this, nullptr, WALK_ENTER});
    while (stack.size() > base) {
        // The first pass may already return this object to the pool, so the loop relies on the
        // local stack reference and base and no longer on its own members.
        CParticle* p = stack.back().particle;
        stack.pop_back();
        if (p->m_subEffect != nullptr) {
            p->m_subEffect->Release(0);
            p->m_subEffect = nullptr;
        }
        p->ReleaseTrails();
        // The links are pushed before p is freed, because p must not be touched after Free.
        if (p->m_next != nullptr)
            stack.push_back({p->m_next, nullptr, WALK_ENTER});
        if (p->m_firstChild != nullptr)
            stack.push_back({p->m_firstChild, nullptr, WALK_ENTER});
        p->m_next = nullptr;
        p->m_firstChild = nullptr;
        if (p->m_animationController != nullptr) {
            p->m_animationController->Destroy();
            p->m_animationController = nullptr;
        }
        p->CObjectBase::Release(0);
        if (p->m_controller != nullptr)
            p->m_controller->GetParticlePool().Free(p);
    }
    return 1;
}

// Draws the texture of each texture-showing effect object in both ways a particle can use it, so
// that the driver's preparation falls here and not at the first particle.
void WarmParticleTextures(CGraphicsDevice* device, CResourceList* containers)
{
    if (device == nullptr || containers == nullptr)
        return;
    const CWarmTarget target(device);
    if (!target.Ready())
        return;
    Matrix4 world;
    world.SetIdentity();
    // Each texture also beside another of its blend's draws: the layer merges
    // draws of several textures into one from a texture array, which the
    // driver builds its own code for too.
    CTexture* previous = nullptr;
    FRect previousRect{};
    for (std::uint32_t c = 0; c < containers->GetCount(); ++c) {
        const auto* container = static_cast<const CEffectContainer*>(containers->GetAt(c));
        if (container == nullptr)
            continue;
        for (std::uint32_t o = 0; o < container->GetObjectCount(); ++o) {
            const CEffectObject* object = container->GetObject(o);
            CResourceBase* r = object != nullptr ? object->GetResource() : nullptr;
            if (r == nullptr || object->Params().kind != EFFECT_KIND_TEXTURE || r->GetType() != RESOURCE_TEXTURE)
                continue;
            auto& texture = *static_cast<CTexture*>(r);
            const FRect rect{0.0f, 0.0f, static_cast<float>(texture.GetWidth()), static_cast<float>(texture.GetHeight())};
            device->SetBlendMode(static_cast<DWORD>(object->Params().blendMode));
            // A run of lone billboards, depth writes on...
            device->SetZWriteEnable(TRUE);
            {
                // The enclosing block closes the run, so lighting and fog are back before depth
                // writes change and DrawBillboard3D draws.
                BillboardRun run(device);
                run.Draw(texture, world, rect, 0x80FFFFFFu);
                if (previous != nullptr)
                    run.Draw(*previous, world, previousRect, 0x80FFFFFFu);
            }
            // ...and a sorted particle, as the render list draws it.
            device->SetZWriteEnable(FALSE);
            texture.DrawBillboard3D(&world, &rect, 0x80FFFFFFu);
            if (previous != nullptr)
                previous->DrawBillboard3D(&world, &previousRect, 0x80FFFFFFu);
            previous = &texture;
            previousRect = rect;
        }
    }
}
