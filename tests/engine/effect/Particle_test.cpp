// Particles: the random draws of a spawn, motion, decay, death, trails and
// the orientation of their world matrices.
#include "EffectBuilder.h"
#include "EffectFixture.h"

#include "engine/effect/Effect.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/Particle.h"
#include "engine/graphics/PrimitiveList.h"
#include "engine/math/Random.h"
#include "engine/model/AnimationController.h"
#include "engine/model/Mesh.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

using namespace efftest;

// Emitter keeps a pointer to the object it last configured in m_object, so a test can go on
// changing that object's parameters after the spawn. A second Emitter call overwrites the pointer,
// after which the earlier object can't be reached through it.
class ParticleTest : public EffectTest {
protected:
    // One object emitting `count` particles at time 0, set up by `adjust`,
    // spawned unmanaged at the origin.
    CEffect* Emitter(std::int32_t count, const std::function<void(CEffectObject&)>& adjust)
    {
        EffectBuilder b("p");
        CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
        Key(o.m_particleTrack, 0.0f, count);
        // The adjustment runs after the key at time 0 has been laid, so it may replace that key:
        // the late spawn below empties the track and lays its own at 0.5.
        adjust(o);
        m_object = &o;
        return KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
    }
    CEffectObject* m_object = nullptr;
};

// How many numbers the generator gave between two states (up to a limit).
int DrawsBetween(RandomState from, const RandomState& to)
{
    // The first state comes in by value, so stepping it leaves the caller's copy alone. States are
    // compared before the first step, so equal ones give 0. The last comparison follows 63 steps.
    for (int n = 0; n < 64; ++n) {
        if (SameState(from, to))
            return n;
        XorShift128Step(from);
    }
    // No expected count is negative, so a generator that ran further than the limit fails the
    // comparison instead of matching by chance.
    return -1;
}

TEST_F(ParticleTest, WithoutOffsetOrJitterASpawnDrawsNothing)
{
    CEffect* e = Emitter(1, [](CEffectObject& o) {
        o.Particles().direction = Vec3(0, 3, 4);
        o.Particles().speed = 2.0f;
    });
    // The state is copied after the spawn call, so the comparison covers just the numbers taken by
    // the first Update, which is where the particle appears.
    const RandomState before = g_RandomState;
    e->Update(0);
    EXPECT_TRUE(SameState(before, g_RandomState));
    const CParticle* p = e->m_firstParticle;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_startOffset.LengthSq(), 0.0f);
    // The direction is normalised before the speed is applied: (0, 3, 4) has length 5, giving (0,
    // 0.6, 0.8), and times 2 that is (0, 1.2, 1.6).
    EXPECT_NEAR(p->m_velocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p->m_velocity.y, 1.2f, 1e-6f);
    EXPECT_NEAR(p->m_velocity.z, 1.6f, 1e-6f);
    e->Release(0);
}

// Counts the draws for one jitter at a time, then replays the generator beside a spawn that uses
// several, which pins both the order and the formula. A draw added, dropped or moved shifts every
// value taken after it.
TEST_F(ParticleTest, EachJitterDrawsOneNumberPerAxisInTheFixedOrder)
{
    struct Case {
        const char* what;
        std::function<void(ParticleParams&)> set;
        int draws;
    };
    // An axis whose jitter is 0 takes no number, so the expected count is the number of non-zero
    // axes. The odd speeds test the step count, 2 * jitter * 100: 0.004 gives 0.8, less than one
    // whole step, and 1e30 is far beyond a 32-bit integer. Both must still cost one draw.
    const std::vector<Case> cases = {
        {"position z", [](ParticleParams& p) { p.positionJitter = Vec3(0, 0, 0.5f); }, 1},
        {"rotation x y z", [](ParticleParams& p) { p.rotationJitter = Vec3(10, 20, 30); }, 3},
        {"speed", [](ParticleParams& p) { p.speedJitter = 0.5f; }, 1},
        {"speed below a step", [](ParticleParams& p) { p.speedJitter = 0.004f; }, 1},
        {"negative speed", [](ParticleParams& p) { p.speedJitter = -0.5f; }, 1},
        {"huge speed", [](ParticleParams& p) { p.speedJitter = 1e30f; }, 1},
        {"direction y", [](ParticleParams& p) { p.directionSpread = Vec3(0, 1, 0); }, 1},
        {"scale x z", [](ParticleParams& p) { p.scaleJitter = Vec3(0.5f, 0, 0.5f); }, 2},
        {"colour w", [](ParticleParams& p) { p.colourJitter = Vec4(0, 0, 0, 0.5f); }, 1},
        {"colour all", [](ParticleParams& p) { p.colourJitter = Vec4(0.1f, 0.1f, 0.1f, 0.1f); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEffect* e = Emitter(1, [&](CEffectObject& o) { c.set(o.Particles()); });
        const RandomState before = g_RandomState;
        e->Update(0);
        EXPECT_EQ(DrawsBetween(before, g_RandomState), c.draws);
        // An empty or overflowing step range could turn the speed into infinity or NaN without
        // changing the draw count, so the result is checked as well.
        EXPECT_TRUE(std::isfinite(e->m_firstParticle->m_velocity.x));
        e->Release(0);
    }

    // The order: position jitter, rotation jitter, speed, direction, scale,
    // colour, each value as the draw it took gives it.
    CEffect* e = Emitter(1, [](CEffectObject& o) {
        // One axis is set in each jitter, so five numbers are expected in all, and each can be
        // matched to the field it ends up in.
        ParticleParams& p = o.Particles();
        p.positionJitter = Vec3(0, 0, 0.5f);
        p.rotationJitter = Vec3(0, 0.25f, 0);
        p.speed = 3.0f;
        p.speedJitter = 0.5f;
        p.direction = Vec3(1, 0, 0);
        p.scaleJitter = Vec3(0.5f, 0, 0);
        p.colourJitter = Vec4(0, 0, 0.5f, 0);
    });
    // The test steps its own copy ahead by five while the real generator stays put, so Update then
    // draws the same five numbers.
    RandomState mine = g_RandomState;
    // Declarators in one declaration are initialised from left to right, so r1 to r5 hold the
    // draws in sequence.
    const std::uint32_t r1 = XorShift128Step(mine), r2 = XorShift128Step(mine), r3 = XorShift128Step(mine),
                        r4 = XorShift128Step(mine), r5 = XorShift128Step(mine);
    e->Update(0);
    const CParticle& p = *e->m_firstParticle;
    // A jitter of 0.5 spans 100 steps of a hundredth: a remainder of 0 gives -0.5 and 99 gives
    // 0.49, so the upper end is not reached.
    EXPECT_EQ(p.m_startOffset.z, static_cast<float>(r1 % 100) / 100.0f - 0.5f);
    // The step count follows the jitter: 0.25 spans 50 steps, from -0.25 to 0.24.
    EXPECT_EQ(p.m_rotationOffset.y, static_cast<float>(r2 % 50) / 100.0f - 0.25f);
    // The direction is the unit x axis, so the velocity's x is the jittered speed itself, between
    // 2.5 and 3.49.
    EXPECT_EQ(p.m_velocity.x, 3.0f + (static_cast<float>(r3 % 100) / 100.0f - 0.5f));
    // Scale and colour jitter are centred on 1 because they make factors, here from 0.5 to 1.49,
    // whereas position and rotation jitter make offsets around 0.
    EXPECT_EQ(p.m_scaleFactor.x, 1.0f + (static_cast<float>(r4 % 100) / 100.0f - 0.5f));
    EXPECT_EQ(p.m_colourFactor.z, 1.0f + (static_cast<float>(r5 % 100) / 100.0f - 0.5f));
    // Equal states after five steps show that the zero axes and the unset parameters took nothing.
    EXPECT_TRUE(SameState(mine, g_RandomState));
    e->Release(0);
}

// The number of draws depends on the values drawn, so the test follows the generator particle by
// particle instead of expecting a fixed total.
TEST_F(ParticleTest, AnOffsetAlongXLiesOnACircleInTheGroundPlane)
{
    CEffect* e = Emitter(200, [](CEffectObject& o) { o.Particles().emitOffset = Vec3(1, 0, 0); });
    // The 200 particles take between 200 and 400 numbers, well past the limit of DrawsBetween, so
    // the states are compared directly.
    RandomState mine = g_RandomState;
    int expected = 0;
    for (int i = 0; i < 200; ++i) {
        // One draw for the y extent, then one for the y angle unless it is 0.
        const std::uint32_t extent = XorShift128Step(mine) % 360;
        ++expected;
        if (extent != 0) {
            XorShift128Step(mine);
            ++expected;
        }
    }
    e->Update(0);
    EXPECT_TRUE(SameState(mine, g_RandomState)) << expected << " draws";
    std::set<int> angles;
    for (const CParticle* p : ParticlesOf(e)) {
        // The offset (1, 0, 0) is turned about y, which leaves its height at 0 and its length at
        // 1: x * x + z * z stays 1 whatever the angle.
        EXPECT_NEAR(p->m_startOffset.y, 0.0f, 1e-6f);
        EXPECT_NEAR(p->m_startOffset.x * p->m_startOffset.x + p->m_startOffset.z * p->m_startOffset.z, 1.0f, 1e-5f);
        // Angles are rounded to whole degrees so that nearly equal floats count once in the set.
        angles.insert(static_cast<int>(std::lround(RadToDeg(std::atan2(p->m_startOffset.z, p->m_startOffset.x)))));
    }
    // The bound is loose on purpose: it rejects offsets bunched at a few angles without depending
    // on how many of the 200 coincide.
    EXPECT_GT(angles.size(), 50u) << "spread around the circle";
    e->Release(0);
}

TEST_F(ParticleTest, SpeedJitterGivesHundredthsAroundTheSpeed)
{
    // A negative jitter covers the same range as its positive counterpart, so both signs share the
    // expectations below.
    for (float jitter : {0.5f, -0.5f}) {
        SCOPED_TRACE(jitter);
        // With 3000 particles over 100 steps, about 30 fall on each step, so a step that doesn't
        // turn up points to a wrong range, not to bad luck.
        CEffect* e = Emitter(3000, [&](CEffectObject& o) {
            o.Particles().direction = Vec3(0, 0, 1);
            o.Particles().speed = 2.0f;
            o.Particles().speedJitter = jitter;
        });
        e->Update(0);
        // Both start outside the possible speeds, so the first particle replaces them.
        float low = 100, high = -100;
        std::set<long> steps;
        for (const CParticle* p : ParticlesOf(e)) {
            const float s = p->m_velocity.z;
            low = std::min(low, s);
            high = std::max(high, s);
            // Turns the speed back into its step number: 1.5 gives 0 and 2.49 gives 99. A
            // fractional result would mean the speed isn't on the grid of hundredths.
            const float hundredths = (s - 1.5f) * 100.0f;
            EXPECT_NEAR(hundredths, std::round(hundredths), 1e-3f);
            steps.insert(std::lround(hundredths));
        }
        EXPECT_GE(low, 1.5f);
        EXPECT_LT(high, 2.5f);
        EXPECT_EQ(steps.size(), 100u) << "every step of [1.5, 2.5) turns up";
        e->Release(0);
    }
    // A jitter below one step adds nothing (and still takes its number).
    CEffect* e = Emitter(1, [](CEffectObject& o) {
        o.Particles().direction = Vec3(0, 0, 1);
        o.Particles().speed = 2.0f;
        o.Particles().speedJitter = 0.004f;
    });
    e->Update(0);
    EXPECT_EQ(e->m_firstParticle->m_velocity.z, 2.0f);
    e->Release(0);
}

TEST_F(ParticleTest, MotionDecayAndDeathFollowTheEffectsClock)
{
    // An eighth of a second is exact in binary, so the summed clock has no rounding error and the
    // frame numbers and exact comparisons below hold.
    SetFrameTime(125);
    // Gravity alone: (0, -4.9, 0) after one second.
    CEffect* fall = Emitter(1, [](CEffectObject& o) { o.Particles().gravity = -9.8f; });
    // Eight updates make one second, and half of -9.8 * 1 * 1 is -4.9. Adding up velocity steps,
    // with the speed raised first, would give about -5.51, so the tolerance also rules out that
    // kind of integration.
    for (int i = 0; i < 8; ++i)
        fall->Update(0);
    EXPECT_NEAR(fall->m_firstParticle->m_displacement.y, -4.9f, 1e-5f);
    EXPECT_EQ(fall->m_firstParticle->m_displacement.x, 0.0f);
    fall->Release(0);

    // Scale decay to 0 at one second, and no further.
    CEffect* shrink = Emitter(1, [](CEffectObject& o) { o.Particles().scaleDecay = Vec3(1, 1, 1); });
    for (int i = 1; i <= 12; ++i) {
        shrink->Update(0);
        // The first update already ages the particle by 0.125, so frame 1 expects 0.875 and frame
        // 8 expects 0. Frames 9 to 12 check that the scale doesn't go on below 0.
        const float want = std::max(0.0f, 1.0f - 0.125f * static_cast<float>(i));
        EXPECT_EQ(shrink->m_firstParticle->m_scale.x, want) << i;
    }
    shrink->Release(0);

    // Colour decay: invisible once alpha is 0.001 or less, alive until its lifetime.
    CTexture* t = MakeTexture("fade.png", 2, 2);
    // Fading out and dying are separate: alpha loses 0.0625 a frame and is gone at frame 16, while
    // the lifetime of 3 seconds runs to frame 24.
    CEffect* fade = Emitter(1, [&](CEffectObject& o) {
        o.SetResourceName("fade.png");
        o.Particles().colourDecay = Vec4(0, 0, 0, 0.5f);
        o.Particles().particleLifetime = 3.0f;
    });
    ASSERT_EQ(m_object->GetResource(), t);
    Trace(true);
    for (int i = 1; i <= 26; ++i) {
        fade->Update(0);
        // The call count builds up over the whole trace, so each frame compares it before and
        // after its own Draw.
        const int before = Calls("DrawPrimitiveUP");
        fade->Draw(nullptr);
        const bool visible = i < 16; // alpha 1 - 0.5 * age reaches 0 at 2 s
        EXPECT_EQ(Calls("DrawPrimitiveUP") > before, visible) << i;
        EXPECT_EQ(fade->m_firstParticle != nullptr, i < 24) << i; // age 3 at frame 24
    }
    fade->Release(0);

    // A lifetime of 1 from a spawn at 0.5 ends at the first update at 1.5.
    CEffect* late = Emitter(0, [](CEffectObject& o) {
        // Emitter has already laid a key at time 0 with a count of 0. It's removed so that the key
        // at 0.5 is the track's only one.
        o.m_particleTrack.Resize(0);
        Key(o.m_particleTrack, 0.5f, 1);
        o.Particles().particleLifetime = 1.0f;
    });
    for (int i = 1; i <= 14; ++i) {
        late->Update(0);
        EXPECT_EQ(late->m_firstParticle != nullptr, i >= 4 && i < 12) << i; // 0.5 at frame 4, 1.5 at 12
    }
    late->Release(0);
    // All four effects have been released by now, whether their particle was still alive or had
    // already died, and none may be left in the count.
    EXPECT_EQ(LiveParticles(), 0);
}

// The effect follows a position and a colour that the test changes between two updates. A channel
// that isn't detached shows the new value, while a detached one keeps what it had when the
// particle was spawned.
TEST_F(ParticleTest, DetachedChannelsKeepTheFrameOfTheSpawn)
{
    struct Case {
        std::uint32_t flags;
        bool positionStays, colourStays;
    };
    // The two single flags check that each one holds its own channel and leaves the other
    // following.
    for (const Case& c : {Case{0, false, false}, Case{EFFECT_FLAG_DETACH_ALL, true, true},
                          Case{EFFECT_FLAG_DETACH_POSITION, true, false},
                          Case{EFFECT_FLAG_DETACH_COLOUR, false, true}}) {
        SCOPED_TRACE(c.flags);
        EffectBuilder b("moving");
        CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
        Key(o.m_particleTrack, 0.0f, 1);
        o.Params().flags = c.flags;
        CEffectContainer* cont = KeepBound(b);
        Vec3 at(0, 0, 0);
        Vec4 colour(1, 1, 1, 1);
        // Position and colour go in by address and later updates see their new contents, so both
        // locals must outlive the effect, which is released at the end of each round.
        CEffect* e = cont->SpawnFollowEx(&controller, &at, nullptr, nullptr, &colour, 0.0f, 0, 1, nullptr);
        // The particle is spawned here, before the values move, which makes position 0 and colour
        // 1 the frame that a detached channel keeps.
        e->Update(0);
        at = Vec3(10, 0, 0);
        colour = Vec4(0.5f, 0.5f, 0.5f, 0.5f);
        e->Update(0);
        const CParticle& p = *e->m_firstParticle;
        EXPECT_EQ(p.m_position.x, c.positionStays ? 0.0f : 10.0f);
        EXPECT_EQ(p.m_colour.x, c.colourStays ? 1.0f : 0.5f);
        e->Release(0);
    }
}

TEST_F(ParticleTest, SpinTurnsAboutTheOriginAndRadialPullsBack)
{
    SetFrameTime(250);
    CEffect* e = Emitter(1, [](CEffectObject& o) {
        o.Particles().direction = Vec3(1, 0, 0);
        o.Particles().speed = 2.0f;
        o.Particles().spin = Vec3(0, 90, 0); // a quarter turn a second about y
        o.Params().radius = 0.5f;
        o.Particles().scaleJitter = Vec3(0, 0, 0);
    });
    // Four updates of 250 ms make the full second the expected numbers are based on: 2 units
    // travelled and 90 degrees turned.
    for (int i = 0; i < 4; ++i)
        e->Update(0);
    const CParticle& p = *e->m_firstParticle;
    // (2, 0, 0) after one second, turned by 90 degrees about y.
    EXPECT_NEAR(p.m_position.x, 0.0f, 1e-5f);
    // The sign is left open: the check is that the whole distance moved from x to z, not which way
    // round the spin goes.
    EXPECT_NEAR(std::fabs(p.m_position.z), 2.0f, 1e-5f);
    EXPECT_EQ(p.m_radius, 0.5f);
    e->Release(0);

    CEffect* r = Emitter(1, [](CEffectObject& o) {
        // The angle of the start offset is drawn at random, so the expected velocity is worked out
        // from the offset the particle actually got.
        o.Particles().emitOffset = Vec3(0, 2, 0);
        o.Particles().direction = Vec3(0, 1, 0);
        o.Particles().speed = 3.0f;
        o.Params().flags = EFFECT_FLAG_RADIAL;
    });
    r->Update(0);
    const CParticle& q = *r->m_firstParticle;
    // (0, 1, 0) * 3 minus the start offset (radius 2, turned about z) * 3.
    EXPECT_NEAR(q.m_velocity.x, -q.m_startOffset.x * 3.0f, 1e-5f);
    // The pull grows with the offset: had it stayed at (0, 2, 0), y would be 3 - 2 * 3 = -3, back
    // towards the centre.
    EXPECT_NEAR(q.m_velocity.y, 3.0f - q.m_startOffset.y * 3.0f, 1e-5f);
    r->Release(0);
}

// Each update lays a new pair at the front of the strip and moves the older ones back by one. The
// head positions are recorded on the way, so the finished strip can be compared with the path that
// was travelled.
TEST_F(ParticleTest, ATrailShiftsFadesAndSlidesOnePairAnUpdate)
{
    MakeTexture("trail.png", 2, 2);
    EffectBuilder b("trail");
    CEffectObject& o = AddTrailEmitter(b, "trail.png", 10, 0.05f);
    o.m_particleTrack.Resize(0);
    Key(o.m_particleTrack, 0.0f, 1);
    // The particle is still read after ten updates, so a lifetime of 0 must not end it.
    o.Particles().particleLifetime = 0.0f;
    TracePoint& tp = *o.m_traceList.GetPtr(0);
    tp.shrink = 0.5f;
    CEffect* e = KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
    std::vector<Vec3> heads;
    for (int i = 1; i <= 10; ++i) {
        e->Update(0);
        const CParticle& p = *e->m_firstParticle;
        // Strips sit at the same index as the trace points they belong to, so strip 0 is the one
        // with the shrink set above.
        auto* strip = static_cast<CPrimitiveList*>(p.m_trails->GetAt(0));
        ASSERT_NE(strip, nullptr);
        // The strip grows by one pair an update, from 2 vertices to 20, which fills its length of
        // 10 pairs.
        EXPECT_EQ(strip->GetVertexCount(), static_cast<std::uint32_t>(2 * i));
        heads.push_back(strip->GetEntries()->GetPtr(0)->position);
        EXPECT_EQ(strip->m_position.y, heads.back().y);
    }
    const CParticle& p = *e->m_firstParticle;
    const auto* strip = static_cast<CPrimitiveList*>(p.m_trails->GetAt(0));
    const PrimitiveEntry* v = strip->GetEntries()->GetPtr(0);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        // Pair k was laid k updates ago: its first edge where the head was.
        EXPECT_NEAR(v[2 * k].position.y, heads[static_cast<std::size_t>(9 - k)].y, 1e-5f);
        // The texture slides along with the pairs: u is 0 at the head and 9 / 20 = 0.45 at pair 9.
        EXPECT_NEAR(v[2 * k].uv0.u, static_cast<float>(k) / 20.0f, 1e-6f);
        EXPECT_EQ(v[2 * k].uv0.v, 1.0f);
        EXPECT_EQ(v[2 * k + 1].uv0.v, 0.0f);
        // Alpha falls by the fade of 0.05 a step, so the oldest pair still has 0.55.
        EXPECT_NEAR(v[2 * k].colour.w, 1.0f - 0.05f * static_cast<float>(k), 1e-5f);
        // The second edge narrows by half towards the first at each step.
        const float width = v[2 * k + 1].position.x - v[2 * k].position.x;
        // ldexp(1, -k) is 1 divided by 2 to the power k: widths run 1, 0.5, 0.25 and so on, down
        // to about 0.002 at pair 9.
        EXPECT_NEAR(width, std::ldexp(1.0f, -k), 1e-5f);
    }
    e->Release(0);
    EXPECT_EQ(controller.GetLiveTrailStrips(), 0u);
}

// With a fade of 0.4 the eight alphas run 1, 0.6, 0.2, -0.2 and on to -1.8. Packing must clamp
// them: -0.2 * 255 is -51, which cut to a byte would be 205, nearly opaque.
TEST_F(ParticleTest, AFadedTrailPacksTransparentNeverWrapped)
{
    MakeTexture("trail.png", 2, 2);
    EffectBuilder b("trail");
    CEffectObject& o = AddTrailEmitter(b, "trail.png", 8, 0.4f);
    o.m_particleTrack.Resize(0);
    Key(o.m_particleTrack, 0.0f, 1);
    o.Particles().particleLifetime = 0.0f;
    CEffect* e = KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
    for (int i = 0; i < 8; ++i)
        e->Update(0);
    e->Draw(nullptr); // uploads the strip
    const auto* strip = static_cast<CPrimitiveList*>(e->m_firstParticle->m_trails->GetAt(0));
    const PrimitiveEntry* v = strip->GetEntries()->GetPtr(0);
    // Vertex 14 is the first of pair 7, the oldest. The check makes sure there really are negative
    // values for the packing to deal with.
    EXPECT_LT(v[14].colour.w, -1.5f) << "the stored alpha runs below 0 (1 - 7 * 0.4)";
    const std::vector<std::uint8_t> bytes = ReadBuffer(strip->GetVertexBuffer(), 16 * 24);
    ASSERT_EQ(bytes.size(), 16u * 24u);
    // Starts above the largest byte so that the newest pair passes whatever its alpha.
    int previous = 256;
    for (int i = 0; i < 16; i += 2) {
        // A vertex takes 24 bytes with its packed colour at offset 12, and alpha is the colour's
        // fourth byte. Any change to the vertex layout must be carried over here.
        const int alpha = bytes[static_cast<std::size_t>(i) * 24 + 12 + 3];
        EXPECT_LE(alpha, previous) << "pair " << i / 2 << " is no more opaque than the newer one";
        previous = alpha;
        // Index 6 is pair 3, the first whose stored alpha is below 0.
        if (i >= 6) {
            EXPECT_EQ(alpha, 0) << "pair " << i / 2;
        }
    }
    e->Release(0);
}

// Five particles each want a strip of 6 pairs, or 12 vertices, under a strip limit and then under
// a vertex limit. Those refused must live on without a strip, and a release must give the budget
// back.
TEST_F(ParticleTest, TrailStripsStayWithinTheControllersBudget)
{
    EffectBuilder b("many");
    CEffectObject& o = AddTrailEmitter(b, "none.png", 6, 0.1f);
    o.m_particleTrack.Resize(0);
    Key(o.m_particleTrack, 0.0f, 5);
    TracePoint empty;
    empty.length = 0; // a strip without pairs: none is made
    o.AddTracePoint(empty);
    controller.SetTrailBudget(3, 1000);
    CEffectContainer* c = KeepBound(b);
    CEffect* e = c->SpawnAt(&controller, nullptr, 0, nullptr);
    e->Update(0);
    int made = 0;
    for (const CParticle* p : ParticlesOf(e)) {
        ASSERT_NE(p->m_trails, nullptr);
        ASSERT_EQ(p->m_trails->GetCount(), 2u) << "in step with the trace entries";
        // The entry without pairs keeps its place as a null, so later indices still line up with
        // the trace points. Code that walks the trails must expect nulls.
        EXPECT_EQ(p->m_trails->GetAt(1), nullptr);
        made += p->m_trails->GetAt(0) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(made, 3);
    EXPECT_EQ(controller.GetLiveTrailStrips(), 3u);
    // Three strips of 12: a strip counts with its full capacity after the first update, although
    // it holds just one pair by then.
    EXPECT_EQ(controller.GetLiveTrailVertices(), 36u);
    // Keeps updating and drawing the two particles that got no strip, along with the three that
    // did.
    for (int i = 0; i < 20; ++i) {
        e->Update(0);
        e->Draw(nullptr);
    }
    e->Release(0);
    EXPECT_EQ(controller.GetLiveTrailStrips(), 0u);
    EXPECT_EQ(controller.GetLiveTrailVertices(), 0u);

    // The vertex budget counts as well: room for one strip of 12.
    controller.SetTrailBudget(100, 23);
    CEffect* f = c->SpawnAt(&controller, nullptr, 0, nullptr);
    f->Update(0);
    EXPECT_EQ(controller.GetLiveTrailStrips(), 1u);
    EXPECT_EQ(controller.GetLiveTrailVertices(), 12u);
    f->Release(0);
    EXPECT_EQ(controller.GetLiveTrailVertices(), 0u);
}

// Sets position, scale and rotation by hand and calls UpdateWorldMatrix directly, since a full
// Update could compute them anew. Mode and flags are changed through m_object between calls, so
// they must be read afresh each time.
TEST_F(ParticleTest, WorldMatricesFaceWhereTheirModeSays)
{
    CCamera camera;
    Aim(camera, Vec3(0, 0, -10), Vec3(0, 0, 0));
    ASSERT_EQ(camera.Apply(), 1);
    struct Case {
        const char* what;
        std::int32_t mode;
        std::uint32_t flags;
        Vec3 rotation;
    };
    CEffect* e = Emitter(1, [](CEffectObject&) {});
    e->Update(0);
    CParticle& p = *e->m_firstParticle;
    p.m_position = Vec3(1, 2, 3);
    p.m_scale = Vec3(2, 2, 2);
    // Reads the matrix when called, so it shows the latest update. Rows 0 to 2 are the particle's
    // axes, of length 2 because of the scale, and row 3 is its position.
    const auto row = [&](int r) { return Vec3(p.m_world.m[4 * r], p.m_world.m[4 * r + 1], p.m_world.m[4 * r + 2]); };

    // Mode 3 looking straight along +z (d.x = 0): no yaw at all.
    m_object->Params().billboardMode = BILLBOARD_TURN_Y;
    p.m_rotation = Vec3(0, 0, 0);
    p.UpdateWorldMatrix();
    EXPECT_TRUE(VecNear(row(0), Vec3(2, 0, 0)));
    EXPECT_TRUE(VecNear(row(2), Vec3(0, 0, 2)));
    EXPECT_TRUE(VecNear(row(3), Vec3(1, 2, 3)));

    // Mode 2: the camera's billboard, its rows the camera's right, up and view.
    Aim(camera, Vec3(-10, 0, 0), Vec3(0, 0, 0));
    ASSERT_EQ(camera.Apply(), 1);
    m_object->Params().billboardMode = BILLBOARD_FACE_CAMERA;
    p.UpdateWorldMatrix();
    // Its z axis now points along the view, +x.
    EXPECT_TRUE(VecNear(row(2), Vec3(2, 0, 0)));
    // Mode 3 with d.x > 0: a yaw of 90 - atan(0) = 90 degrees.
    m_object->Params().billboardMode = BILLBOARD_TURN_Y;
    p.UpdateWorldMatrix();
    Matrix4 yaw;
    yaw.SetRotationY(90.0f);
    EXPECT_TRUE(VecNear(row(0), Vec3(yaw.m[0], yaw.m[1], yaw.m[2]).MulScalar(2)));
    // Mode 1: the camera's orientation, and its position added.
    m_object->Params().billboardMode = BILLBOARD_CAMERA_SPACE;
    p.UpdateWorldMatrix();
    // The camera's (-10, 0, 0) plus the particle's (1, 2, 3).
    EXPECT_TRUE(VecNear(row(3), Vec3(-9, 2, 3), 1e-4f));

    // Flags: no rotation at all, or facing away from the followed object.
    m_object->Params().billboardMode = BILLBOARD_NONE;
    p.m_rotation = Vec3(0, 45, 0);
    m_object->Params().flags = EFFECT_FLAG_NO_ROTATION;
    p.UpdateWorldMatrix();
    EXPECT_TRUE(VecNear(row(0), Vec3(2, 0, 0)));
    m_object->Params().flags = EFFECT_FLAG_FACE_AWAY;
    // From the origin to (5, 0, 0) the way outward is +x, so the z row becomes (2, 0, 0), and the
    // rotation of 45 degrees left over from above must not show.
    p.m_position = Vec3(5, 0, 0); // the effect stands at the origin
    p.UpdateWorldMatrix();
    EXPECT_TRUE(VecNear(row(2), Vec3(2, 0, 0), 1e-5f)) << "z points away from the effect";
    m_object->Params().flags = 0;
    p.UpdateWorldMatrix();
    Matrix4 turn;
    const Vec3 r(0, 45, 0);
    turn.SetRotationZXY(&r);
    EXPECT_TRUE(VecNear(row(0), Vec3(turn.m[0], turn.m[1], turn.m[2]).MulScalar(2)));
    // Without a camera no billboard is applied.
    device.SetCamera(nullptr);
    m_object->Params().billboardMode = BILLBOARD_FACE_CAMERA;
    p.m_rotation = Vec3(0, 0, 0);
    p.UpdateWorldMatrix();
    EXPECT_TRUE(VecNear(row(2), Vec3(0, 0, 2)));
    e->Release(0);
}

TEST_F(ParticleTest, AMeshParticlePlaysItsEffectsAnimationFromTheStart)
{
    qtest::TempDir dir;
    ASSERT_EQ(WriteQuadModel(dir.file("spin.mdl"), true), 1);
    CMesh mesh;
    ASSERT_EQ(mesh.LoadFromFile(dir.file("spin.mdl").c_str(), nullptr, nullptr, nullptr), 1);
    mesh.SetName("spin.mdl");
    // The mesh must be named and in the list before the effect is bound, because the emitter
    // refers to it by name.
    meshes.Add(&mesh);
    EffectBuilder b("mesh");
    CEffectObject& o = AddMeshParticle(b, "spin.mdl");
    CEffect* e = KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
    ASSERT_EQ(o.GetResource(), &mesh);
    SetFrameTime(125);
    e->Update(0);
    CParticle* p = e->m_firstParticle;
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->m_animationController, nullptr);
    EXPECT_EQ(p->m_animationIndex, 0) << "animation 0 plays from the first update";
    const AnimBone* body = p->m_animationController->GetBoneList().GetItem(1);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->entry, nullptr);
    for (int i = 0; i < 3; ++i)
        e->Update(0);
    // The first advance covered the whole clock: half a second in ticks.
    EXPECT_FLOAT_EQ(body->time, 2400.0f);
    // A value past the mesh's animations is given once and changes nothing.
    Key(o.m_animationTrack, 0.0f, 7);
    e->Update(0);
    EXPECT_EQ(p->m_animationIndex, 7);
    // The index 7 is recorded, yet the running animation goes on by its usual 600 ticks, neither
    // stopped nor restarted.
    EXPECT_FLOAT_EQ(body->time, 3000.0f);
    e->Draw(nullptr);
    e->Release(0);
    EXPECT_EQ(LiveParticles(), 0);
    // The list holds a pointer to a mesh that is local to this test, so it's emptied before the
    // mesh is released.
    meshes.Resize(0);
    mesh.Release(0);
}

} // namespace
