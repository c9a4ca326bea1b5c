#include "engine/model/AnimationController.h"

#include "engine/core/FrameTimer.h"
#include "engine/core/ResourceBase.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shader.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "platform/d3d9/D3DX9Math.h"

#include <cmath>
#include <cstring>
#include <new>

CGraphicsDevice* CAnimationController::s_Device = nullptr;

namespace {

// Finite, and keeps every axis: a bind-pose offset a skin can use.
bool UsableOffset(const Matrix4& m)
{
    for (float v : m.m)
        if (!std::isfinite(v))
            return false;
    const Vec3 s = m.GetScale();
    constexpr float kMinScale = 1e-6f;
    return s.x > kMinScale && s.y > kMinScale && s.z > kMinScale;
}

struct Publisher {
    Publisher() { CGraphicsDevice::RegisterDevicePointer(&CAnimationController::s_Device); }
} s_publisher;

// Direct3D keeps 256 indexed world matrices.
constexpr std::uint32_t kDeviceWorldMatrices = 256;

// The quaternion whose Quaternion::ToMatrix is the rotation r (rows of unit
// length, no translation).
Quaternion RotationOf(const Matrix4& r)
{
    const float* m = r.m;
    const float trace = m[0] + m[5] + m[10];
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f; // 4w
        q = Quaternion((m[9] - m[6]) / s, (m[2] - m[8]) / s, (m[4] - m[1]) / s, 0.25f * s);
    } else if (m[0] > m[5] && m[0] > m[10]) {
        const float s = std::sqrt(1.0f + m[0] - m[5] - m[10]) * 2.0f; // 4x
        q = Quaternion(0.25f * s, (m[1] + m[4]) / s, (m[2] + m[8]) / s, (m[9] - m[6]) / s);
    } else if (m[5] > m[10]) {
        const float s = std::sqrt(1.0f + m[5] - m[0] - m[10]) * 2.0f; // 4y
        q = Quaternion((m[1] + m[4]) / s, 0.25f * s, (m[6] + m[9]) / s, (m[2] - m[8]) / s);
    } else {
        const float s = std::sqrt(1.0f + m[10] - m[0] - m[5]) * 2.0f; // 4z
        if (s > 0.0f)
            q = Quaternion((m[2] + m[8]) / s, (m[6] + m[9]) / s, 0.25f * s, (m[4] - m[1]) / s);
    }
    return q;
}

// Matrix4::TranslateBy for a matrix whose last column is (0, 0, 0, 1), as
// scale x rotation is: only the last row moves.
inline void Translate(Matrix4& m, const Vec3& v)
{
    m.m[12] += v.x;
    m.m[13] += v.y;
    m.m[14] += v.z;
}

// What a frame's local matrix says of its pose.
AnimPose RestPoseOf(const Matrix4& local)
{
    AnimPose p;
    local.GetTranslation(&p.position);
    p.scale = local.GetScale();
    p.rotation = RotationOf(local.GetRotation());
    return p;
}

} // namespace

int SlerpQuaternionKeys(const Quaternion* a, const Quaternion* b, float f, Quaternion* out)
{
    if (a == nullptr || out == nullptr)
        return 0;
    if (b == nullptr) {
        *out = *a;
        return 1;
    }
    const D3DXQUATERNION qa{a->x, a->y, a->z, a->w};
    const D3DXQUATERNION qb{b->x, b->y, b->z, b->w};
    D3DXQUATERNION r{};
    D3DXQuaternionSlerp(&r, &qa, &qb, f);
    *out = Quaternion(r.x, r.y, r.z, r.w);
    return 1;
}

CAnimationController::CAnimationController(CResourceList* frames, CResourceList* animations)
    : m_frames(frames), m_animations(animations)
{
    if (frames == nullptr)
        return;
    const std::uint32_t n = frames->GetCount();
    if (n == 0 || !m_bones.Resize(n))
        return;
    m_palette = static_cast<Matrix4*>(AlignedAlloc(static_cast<std::size_t>(n) * sizeof(Matrix4), 16));
    if (m_palette == nullptr) {
        m_bones.Resize(0);
        return;
    }
    m_byName.reserve(n);
    m_kinds.assign(n, RECORD_NO_FRAME);
    m_built.assign(n, 0);
    m_restTranslation.assign(n, Vec3());
    m_keepPrevious.assign(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        AnimBone& b = *m_bones.GetPtr(i);
        auto* frame = static_cast<CModelBone*>(frames->GetAt(i));
        b.index = static_cast<std::int32_t>(i);
        b.frame = frame;
        b.local = frame != nullptr ? frame->m_local : Matrix4();
        b.bend = Matrix4();
        // An animation started with a blend on a bone that never played one
        // blends from the bone's rest pose, not from zero scale.
        b.current = RestPoseOf(b.local);
        b.children = new (std::nothrow) CList<AnimBone*>();
        if (frame == nullptr)
            continue;
        m_kinds[i] = frame->IsSpring() ? RECORD_SPRING : RECORD_ORDINARY;
        if (frame->m_spring.radiusFactor > 0.0f)
            m_obstacles.push_back(i);
        frame->m_local.GetTranslation(&m_restTranslation[i]);
        if (frame->GetName() != nullptr)
            m_byName.emplace(frame->GetName(), i); // keeps the first of a name
        if (frame->IsSpring() && (frame->m_parent == nullptr || !frame->m_parent->IsSpring()))
            m_springRoots.Add(&b);
    }
    if (m_springRoots.GetCount() != 0)
        m_restRotations.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        AnimBone& b = *m_bones.GetPtr(i);
        if (b.frame == nullptr || b.frame->m_parent == nullptr)
            continue;
        const auto it = m_byName.find(b.frame->m_parent->GetName() != nullptr ? b.frame->m_parent->GetName() : "");
        // Parents stand before their children in a read file; a link that
        // points forward could close a cycle and is not made.
        if (it == m_byName.end() || it->second >= i)
            continue;
        AnimBone& p = *m_bones.GetPtr(it->second);
        b.parent = &p;
        if (m_kinds[i] == RECORD_SPRING)
            m_keepPrevious[it->second] = 1;
        if (p.children != nullptr)
            p.children->Add(&b);
    }
}

CAnimationController::~CAnimationController() = default;

void CAnimationController::Destroy()
{
    for (std::uint32_t i = 0; i < m_bones.GetCount(); ++i)
        delete m_bones.GetPtr(i)->children;
    m_bones.Resize(0);
    m_springRoots.Resize(0);
    AlignedFree(m_palette);
    m_palette = nullptr;
    delete this;
}

AnimBone* CAnimationController::FindBone(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const auto it = m_byName.find(name);
    return it != m_byName.end() ? m_bones.GetPtr(it->second) : nullptr;
}

int CAnimationController::Play(std::uint32_t animation, float blendSeconds, std::int32_t loop, std::int32_t mode)
{
    return SetAnimation(animation, 0.0f, blendSeconds, loop, mode);
}

int CAnimationController::SetAnimation(std::uint32_t animation, float startTicks, float blendSeconds,
                                       std::int32_t loop, std::int32_t mode)
{
    if (m_frames == nullptr || m_animations == nullptr || animation >= m_animations->GetCount())
        return 0;
    auto* a = static_cast<CModelAnimation*>(m_animations->GetAt(animation));
    if (a == nullptr)
        return 0;
    const float blendTicks = blendSeconds * m_ticksPerSecond;
    const bool force = mode == ANIM_START_RELEASE_HOLD || mode == ANIM_START_AND_HOLD;
    const std::int32_t hold = mode == ANIM_START_UNLESS_HELD_THEN_HOLD || mode == ANIM_START_AND_HOLD ? 1 : 0;
    for (std::uint32_t i = 0; i < a->m_entries.GetCount(); ++i) {
        const AnimationEntry& e = *a->m_entries.GetPtr(i);
        if (e.bone == nullptr)
            continue;
        AnimBone* b = FindBone(e.bone->GetName());
        // Spring bones never play: Advance skips them, and an entry on one
        // would keep IsFinished from ever reporting the animation done.
        if (b == nullptr || (b->frame != nullptr && b->frame->IsSpring()))
            continue;
        if (b->hold != 0 && !force)
            continue;
        b->entry = &e;
        b->blendDuration = blendTicks;
        b->time = startTicks;
        b->loop = loop;
        b->hold = hold;
        b->blendFrom = b->current;
    }
    if (blendTicks <= 0.0f)
        Advance(0.0f);
    return 1;
}

void CAnimationController::SampleBone(AnimBone& b, float ticks)
{
    if (m_kinds[static_cast<std::size_t>(b.index)] == RECORD_SPRING)
        return;
    if (b.entry == nullptr) {
        if (b.frame != nullptr)
            b.local = b.frame->m_local;
        return;
    }
    const AnimationEntry& e = *b.entry;
    b.time += ticks;
    float t = 0.0f;
    bool blending = false;
    if (b.blendDuration > 0.0f) {
        t = b.time / b.blendDuration;
        if (t >= 1.0f)
            b.blendDuration = 0.0f;
        else
            blending = true;
    }
    // Built in place: scale x rotation x translation, in row-vector order.
    Matrix4& local = b.local;
    local.SetIdentity();
    // A track that yields no value (a NaN time) holds the last sampled one.
    if (e.scaling != nullptr) {
        e.scaling->SetLoop(b.loop);
        Vec3 v = b.current.scale;
        e.scaling->Evaluate(b.time, &v, KEY_WRAP_FROM_ZERO, nullptr);
        if (blending)
            v = b.blendFrom.scale.Add(v.Sub(b.blendFrom.scale).MulScalar(t));
        b.current.scale = v;
        Matrix4::ScaleColumnsBy(&local, &v);
    }
    if (e.rotation != nullptr) {
        e.rotation->SetLoop(b.loop);
        Quaternion q = b.current.rotation;
        e.rotation->Evaluate(b.time, &q, KEY_WRAP_FROM_ZERO, &SlerpQuaternionKeys);
        b.current.rotation = q;
        if (blending) {
            // A drawn pose only: the C library's trig, as between the keys.
            Quaternion r;
            SlerpQuaternionKeys(&b.blendFrom.rotation, &q, t, &r);
            q = r;
        }
        if (e.scaling != nullptr) {
            Matrix4 rotation;
            q.ToMatrix(rotation);
            local.MultiplyInPlace(rotation);
        } else {
            q.ToMatrix(local); // the identity times it
        }
    }
    if (e.position != nullptr) {
        e.position->SetLoop(b.loop);
        Vec3 v = b.current.position;
        e.position->Evaluate(b.time, &v, KEY_WRAP_FROM_ZERO, nullptr);
        if (blending)
            v = b.blendFrom.position.Add(v.Sub(b.blendFrom.position).MulScalar(t));
        b.current.position = v;
        Translate(local, v);
    } else if (b.frame != nullptr) {
        Translate(local, m_restTranslation[static_cast<std::size_t>(b.index)]);
    }
}

int CAnimationController::Advance(float seconds)
{
    const float ticks = seconds * m_ticksPerSecond;
    for (std::uint32_t i = 0; i < m_bones.GetCount(); ++i)
        SampleBone(*m_bones.GetPtr(i), ticks);
    return 1;
}

int CAnimationController::IsFinished(float margin) const
{
    for (std::uint32_t i = 0; i < m_bones.GetCount(); ++i) {
        const AnimBone& b = *m_bones.GetItem(i);
        if (b.entry == nullptr)
            continue;
        float end = 0.0f;
        if (b.entry->scaling != nullptr && b.entry->scaling->GetEndTime() > end)
            end = b.entry->scaling->GetEndTime();
        if (b.entry->rotation != nullptr && b.entry->rotation->GetEndTime() > end)
            end = b.entry->rotation->GetEndTime();
        if (b.entry->position != nullptr && b.entry->position->GetEndTime() > end)
            end = b.entry->position->GetEndTime();
        if (b.time <= end - margin)
            return 0;
    }
    return 1;
}

void CAnimationController::UpdateWorld(const Matrix4* root) { UpdateWorld(root, GetFrameSeconds()); }

void CAnimationController::UpdateWorld(const Matrix4* root, float stepSeconds)
{
    const std::uint32_t n = m_bones.GetCount();
    if (n == 0 || m_palette == nullptr)
        return;
    m_root = root != nullptr ? *root : Matrix4();
    const Matrix4* top = root != nullptr ? &m_root : nullptr;
    // Parents stand before their children (the links only point back), so
    // one pass in record order builds every bone after its parent, with no
    // walk as deep as the skeleton. A bone whose parent was not found hangs
    // under the root matrix like frame 0, so its vertices are not drawn by
    // a palette entry that is never built. A spring bone and everything
    // below it are left to the spring update.
    AnimBone* bones = m_bones.GetPtr(0);
    for (std::uint32_t i = 0; i < n; ++i) {
        AnimBone& b = bones[i];
        const AnimBone* parent = b.parent;
        const bool reached = m_kinds[i] == RECORD_ORDINARY &&
                             (parent == nullptr || m_built[static_cast<std::size_t>(parent->index)] != 0);
        m_built[i] = reached ? 1 : 0;
        if (!reached)
            continue;
        if (parent != nullptr)
            Matrix4::MultiplyRows(b.local.m, parent->world.m, b.world.m);
        else if (top != nullptr)
            Matrix4::MultiplyRows(b.local.m, top->m, b.world.m);
        else
            b.world = b.local;
        // Only a spring bone below reads the previous skin.
        if (m_keepPrevious[i] != 0)
            b.previousSkin = b.skin;
        Matrix4::MultiplyRows(b.frame->m_offset.m, b.world.m, b.skin.m);
        // Before the first build there is no previous skin (the record's is
        // zero): springs below would take it for a jump from the origin.
        if (!m_worldBuilt)
            b.previousSkin = b.skin;
        m_palette[i] = b.skin;
    }
    for (std::uint32_t i = 0; i < m_springRoots.GetCount(); ++i) {
        AnimBone* r = m_springRoots.GetAt(i);
        UpdateSpringBone(r, r->parent != nullptr ? &r->parent->world : top, stepSeconds);
    }
    m_worldBuilt = true;
}

void CAnimationController::UploadPalette(const char* name, CShader* effect)
{
    const std::uint32_t n = m_bones.GetCount();
    if (n == 0 || m_palette == nullptr)
        return;
    if (effect != nullptr) {
        effect->SetMatrixArray(name, m_palette[0].m, n);
        return;
    }
    IDirect3DDevice9* d = s_Device != nullptr ? s_Device->GetD3DDevice() : nullptr;
    if (d == nullptr)
        return;
    for (std::uint32_t i = 0; i < n && i < kDeviceWorldMatrices; ++i) {
        D3DMATRIX m;
        std::memcpy(&m.m[0][0], m_palette[i].m, sizeof m.m);
        d->SetTransform(D3DTS_WORLDMATRIX(i), &m);
    }
}

void CAnimationController::InitBindPose(AnimBone* bone)
{
    std::vector<AnimBone*> stack{bone};
    const Matrix4 identity;
    while (!stack.empty()) {
        AnimBone* b = stack.back();
        stack.pop_back();
        CModelBone* f = b->frame;
        if (f != nullptr && f->m_offset == identity && f->m_local != identity) {
            Matrix4 scaling;
            const Vec3 s = b->world.GetScale();
            scaling.SetScaling(&s);
            const Matrix4 offset = scaling.Multiply(b->world.Inverse());
            // A rest pose that flattens the bone (a zero scale on the way
            // down) gives no usable offset: the bone keeps the identity, as a
            // file that stores it would have it.
            if (UsableOffset(offset)) {
                f->m_offset = offset;
                b->world.GetTranslation(&f->m_restPosition);
                f->m_restRotation = f->m_offset.GetRotation();
            }
        }
        if (b->children != nullptr)
            for (std::uint32_t i = b->children->GetCount(); i-- > 0;)
                stack.push_back(b->children->GetAt(i));
    }
}

void CAnimationController::ResetPose()
{
    Play(0, 0.0f, 1, ANIM_START_UNLESS_HELD);
    Advance(0.0f);
    // A reset is no step of time, and it runs on the loading thread, which
    // must not read the frame timer the main thread writes.
    UpdateWorld(nullptr, 0.0f);
    const std::uint32_t n = m_bones.GetCount();
    if (n == 0)
        return;
    InitBindPose(m_bones.GetPtr(0));
    // The same bones the world build hangs under the root.
    for (std::uint32_t i = 1; i < n; ++i)
        if (m_bones.GetPtr(i)->parent == nullptr)
            InitBindPose(m_bones.GetPtr(i));
}
