// Spring bones: frames that follow their parent but bend away from their
// rest direction under gravity, a constant push, the parent's inertia and
// collisions with the spheres of other bones, and spring back with damping.
// They move once per world build, by the frame timer's time (a reset of
// the pose is no step of time).
#include "engine/model/AnimationController.h"
#include "engine/model/ModelBone.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

// Below this the provisional skin has no usable scale: every step divides
// by it, and one NaN would stay in the bend for good.
constexpr float kMinSpringScale = 1e-6f;

float LargestRowLength(const Matrix4& m)
{
    const Vec3 s = m.GetScale();
    float r = s.x;
    if (s.y > r)
        r = s.y;
    if (s.z > r)
        r = s.z;
    return r;
}

// An infinity or a NaN has every exponent bit set. Tested on the bits with
// no early exit, so that the test of a whole matrix is a few vector steps.
bool NotFinite(float f)
{
    return (std::bit_cast<std::uint32_t>(f) & 0x7F800000u) == 0x7F800000u;
}

bool Finite(const Vec3& v)
{
    return !(NotFinite(v.x) | NotFinite(v.y) | NotFinite(v.z));
}

bool Finite(const Matrix4& m)
{
    bool bad = false;
    for (float f : m.m)
        bad |= NotFinite(f);
    return !bad;
}

// Bit for bit, as a cached inverse is only the same for the same bits.
bool SameBits(const Matrix4& a, const Matrix4& b)
{
    for (std::size_t i = 0; i < std::size(a.m); ++i)
        if (std::bit_cast<std::uint32_t>(a.m[i]) != std::bit_cast<std::uint32_t>(b.m[i]))
            return false;
    return true;
}

} // namespace

// What the steps read of a bone under its provisional skin K (kept in its
// skin matrix from the start of its update to the end).
struct CAnimationController::SpringFrame {
    Matrix4 inverseRotation; // R^-1
    Vec3 tail;               // the sphere centre under K
    Vec3 dir;                // from the head to the tail, unit or zero
    float inv;               // 1 / damping, or 1
    float scale;             // K's largest row length

    explicit SpringFrame(const AnimBone& b) : SpringFrame(b, LargestRowLength(b.skin)) {}
    // With K's largest row length already measured.
    SpringFrame(const AnimBone& b, float kScale)
    {
        const CModelBone& f = *b.frame;
        const Matrix4& k = b.skin;
        inverseRotation = k.GetRotation().Inverse();
        const Vec3 head = f.m_restPosition.TransformedCoord(k);
        tail = f.m_spring.sphere.centre.TransformedCoord(k);
        dir = tail.Sub(head).Normalized();
        inv = f.m_spring.damping > 0.0f ? 1.0f / f.m_spring.damping : 1.0f;
        scale = kScale;
    }
};

void CAnimationController::SpringGravity(AnimBone* bone)
{
    if (bone == nullptr || bone->frame == nullptr)
        return;
    SpringGravity(bone, SpringFrame(*bone));
}

void CAnimationController::SpringInertia(AnimBone* bone)
{
    if (bone == nullptr || bone->frame == nullptr || bone->parent == nullptr)
        return;
    SpringInertia(bone, SpringFrame(*bone));
}

void CAnimationController::SpringCollide(AnimBone* bone)
{
    if (bone == nullptr || bone->frame == nullptr)
        return;
    SpringCollide(bone, SpringFrame(*bone));
}


void CAnimationController::SpringGravity(AnimBone* bone, const SpringFrame& s)
{
    const Vec3 up(0.0f, 1.0f, 0.0f);
    const float kUp = 1.0f - std::fabs(s.dir.Dot(up));
    const float kPush = 1.0f - std::fabs(s.dir.Dot(m_push.Normalized()));
    // Gravity is not divided by the damping; the push is.
    const Vec3 force = up.MulScalar(m_gravity * kUp).Add(m_push.MulScalar(kPush * s.inv));
    bone->springOffsetChange.AddAssign(force.TransformedCoord(s.inverseRotation).MulScalar(m_springStep));
}

void CAnimationController::SpringInertia(AnimBone* bone, const SpringFrame& s)
{
    const Vec3& centre = bone->frame->m_spring.sphere.centre;
    // Where the parent's last move would have left the sphere centre,
    // against where it is now: already a per-frame displacement.
    const Vec3 moved =
        centre.TransformedCoord(bone->parent->previousSkin).Sub(centre.TransformedCoord(bone->parent->skin));
    const float k = 1.0f - std::fabs(s.dir.Dot(moved.Normalized()));
    bone->springOffsetChange.AddAssign(moved.TransformedCoord(s.inverseRotation).MulScalar(k * s.inv));
}

void CAnimationController::SpringCollide(AnimBone* bone, const SpringFrame& s)
{
    const CModelBone& f = *bone->frame;
    const float rb = f.m_spring.radiusFactor * s.scale;
    for (const std::uint32_t i : m_obstacles) {
        const AnimBone& o = *m_bones.GetPtr(i);
        // A bone is no obstacle for itself.
        if (&o == bone)
            continue;
        const Vec3& oc = o.frame->m_spring.sphere.centre;
        const Vec3 co = oc.TransformedCoord(o.skin);
        const float ro = o.frame->m_spring.radiusFactor * s.scale;
        const Vec3 apart = s.tail.Sub(co);
        const float dist = apart.Length();
        if (dist >= rb + ro)
            continue;
        const Vec3 rest = f.m_spring.sphere.centre.Sub(oc).Normalized();
        const Vec3 push = apart.Normalized().MulScalar(rb + ro - dist).TransformedCoord(s.inverseRotation);
        const Vec3 step = push.DivScalar(s.scale);
        if (rest.Dot(push) >= 0.0f) {
            if (push.Dot(bone->springOffset) >= 0.0f)
                bone->springOffset.AddAssign(step);
            else
                bone->springOffset = step.Negate();
            bone->springOffsetChange.AddAssign(push);
        } else {
            if (push.Dot(bone->springOffset) >= 0.0f)
                bone->springOffset.SubAssign(step);
            else
                bone->springOffset = step.Negate();
            bone->springOffsetChange.SubAssign(push);
        }
    }
}

void CAnimationController::SpringBend(AnimBone* bone)
{
    if (bone == nullptr || bone->frame == nullptr)
        return;
    SpringBend(bone, LargestRowLength(bone->skin));
}

void CAnimationController::SpringBend(AnimBone* bone, float scale)
{
    const CModelBone& f = *bone->frame;
    bone->springOffset.AddAssign(bone->springOffsetChange.DivScalar(scale));
    const Vec3& centre = f.m_spring.sphere.centre;
    const Vec3 a = centre.Sub(f.m_restPosition);
    const Vec3 c = centre.Add(bone->springOffset).Sub(f.m_restPosition);
    Quaternion q;
    q.FromArc(&a, &c);
    // Quaternion::ToMatrix gives the column-vector form; applied to row
    // vectors it would turn the bone away from its displaced centre. Its
    // transpose turns a onto c, so the hair hangs and lags as pushed.
    Matrix4 form;
    q.ToMatrix(form);
    Matrix4 turn;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            turn.m[4 * r + k] = form.m[4 * k + r];
    // A bend asked of a controller made without spring bones makes the table.
    if (m_restRotations.size() != m_bones.GetCount())
        m_restRotations.resize(m_bones.GetCount());
    RestRotation& r = m_restRotations[static_cast<std::size_t>(bone->index)];
    if (!r.known || !SameBits(r.of, f.m_restRotation)) {
        r.of = f.m_restRotation;
        r.inverse = f.m_restRotation.Inverse();
        r.known = true;
    }
    bone->bend = r.inverse.Multiply(turn).Multiply(f.m_restRotation);
}

void CAnimationController::UpdateSpringBone(AnimBone* bone, const Matrix4* parentWorld, float stepSeconds)
{
    if (bone == nullptr || m_palette == nullptr)
        return;
    const float dt = stepSeconds;
    m_springStep = stepSeconds;
    // Depth first in children order, as a recursion would go, with a stack
    // of its own.
    auto& stack = m_springWalk;
    stack.clear();
    stack.emplace_back(bone, parentWorld);
    while (!stack.empty()) {
        const auto [b, parent] = stack.back();
        stack.pop_back();
        if (b->frame == nullptr)
            continue;
        CModelBone& f = *b->frame;
        // Local x parent world, before the bend.
        const Matrix4 animatedWorld = parent != nullptr ? b->local.Multiply(*parent) : b->local;
        b->previousSkin = b->skin;
        // A state that is no longer finite (however it came about) would feed
        // every later update: the spring starts again from rest.
        if (!Finite(b->springOffset) || !Finite(b->bend)) {
            b->springOffset = Vec3();
            b->springOffsetChange = Vec3();
            b->bend = Matrix4();
        }
        // The provisional skin K, with the bend of the previous update.
        b->skin = f.m_offset.Multiply(b->bend.Multiply(animatedWorld));
        const float scale = LargestRowLength(b->skin);
        // At (nearly) zero scale, or with a world that is not finite, the
        // spring keeps its state for this update instead of dividing by it.
        if (scale > kMinSpringScale && std::isfinite(scale)) {
            const float d = dt * f.m_spring.damping;
            if (b->springOffset.LengthSq() >= d * d)
                b->springOffset = b->springOffset.Sub(b->springOffset.MulScalar(d));
            else
                b->springOffset = Vec3();
            b->springOffsetChange = Vec3();
            // The steps change only the offsets, never the skin they read.
            const SpringFrame frame(*b, scale);
            if (b->parent == nullptr || b->parent->frame == nullptr || !b->parent->frame->IsSpring())
                SpringGravity(b, frame);
            if (b->parent != nullptr)
                SpringInertia(b, frame);
            SpringCollide(b, frame);
            SpringBend(b, scale);
            if (!Finite(b->bend))
                b->bend = Matrix4();
        }
        b->world = b->bend.Multiply(animatedWorld);
        b->skin = f.m_offset.Multiply(b->world);
        if (!m_worldBuilt)
            b->previousSkin = b->skin; // no earlier build to have moved from
        m_palette[b->index] = b->skin;
        if (b->children != nullptr)
            for (std::uint32_t i = b->children->GetCount(); i-- > 0;)
                stack.emplace_back(b->children->GetAt(i), &b->world);
    }
}
