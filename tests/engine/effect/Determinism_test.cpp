// Every peer of an online race must see the same effects: the same seed and
// frame times give the same particles on every frame, and drawing takes no
// number from the generator (and changes nothing that updates read).
#include "EffectBuilder.h"
#include "EffectFixture.h"

#include "engine/effect/EffectContainer.h"
#include "engine/graphics/RenderList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace efftest;

// What one frame leaves behind, for comparing two runs: a hash over the particles and the two live
// counts. Equality needs all three to match.
struct Frame {
    std::uint64_t hash;
    int particles;
    int effects;
    bool operator==(const Frame& o) const { return hash == o.hash && particles == o.particles && effects == o.effects; }
};

class DeterminismTest : public EffectTest {
protected:
    // Builds the four containers that Play spawns from, and "spark", which is shown only through
    // "nested". Spark is bound first so that it already exists when "nested", which refers to it
    // by name, is bound.
    void SetUp() override
    {
        EffectTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be asked
        // for here before the fixture is used.
        if (HasFatalFailure())
            return;
        MakeTexture("spark.png", 4, 4);
        MakeTexture("trail.png", 4, 4);

        EffectBuilder spark("spark");
        CEffectObject& s = AddBillboardBurst(spark, "spark.png", 3, 0.5f, 1.0f);
        s.Particles().directionSpread = Vec3(1, 1, 1);
        s.Particles().colourJitter = Vec4(0.2f, 0.2f, 0.2f, 0.2f);
        KeepBound(spark);

        EffectBuilder burst("burst");
        CEffectObject& o = AddBillboardBurst(burst, "spark.png", 40, 1.5f, 3.0f);
        Key(o.m_particleTrack, 1.0f, 25);
        o.m_particleTrack.SetLoop(1);
        ParticleParams& p = o.Particles();
        // Nearly all the jitters and spreads are set, so that particles depend on many random
        // numbers; taking them in another number or order would then show in the hash.
        p.emitOffset = Vec3(1, 0.5f, 0);
        p.positionJitter = Vec3(0.1f, 0.2f, 0.3f);
        p.rotationJitter = Vec3(10, 20, 30);
        p.scaleJitter = Vec3(0.3f, 0.3f, 0.3f);
        p.directionSpread = Vec3(0.5f, 0.5f, 0.5f);
        p.spin = Vec3(0, 45, 0);
        p.colourJitter = Vec4(0.1f, 0.2f, 0.3f, 0.2f);
        p.colourDecay = Vec4(0, 0, 0, 0.5f);
        p.speedJitter = 0.75f;
        p.gravity = -3.0f;
        o.Params().depthSort = 1;
        m_burst = KeepBound(burst);

        EffectBuilder trail("trail");
        // One particle every 0.3 seconds, each living 4 * 0.3 = 1.2 seconds, keeps about four
        // trails alive at a time.
        CEffectObject& t = AddTrailEmitter(trail, "trail.png", 16, 0.06f, 0.3f);
        t.Particles().positionJitter = Vec3(0.5f, 0, 0.5f);
        t.Particles().directionSpread = Vec3(0.3f, 0, 0.3f);
        m_trail = KeepBound(trail);

        EffectBuilder chain("chain");
        CEffectObject& c = chain.Add("chain", "spark.png", EFFECT_KIND_TEXTURE);
        Key(c.m_particleTrack, 0.0f, 5);
        Key(c.m_particleTrack, 0.2f, 3);
        Key(c.m_particleTrack, 0.4f, 4);
        c.m_particleTrack.SetLoop(1);
        c.Particles().chainMode = 1;
        c.Particles().particleLifetime = 1.0f;
        c.Particles().direction = Vec3(0, 1, 0);
        c.Particles().directionSpread = Vec3(1, 0, 1);
        c.Particles().speed = 1.0f;
        c.Params().billboardMode = BILLBOARD_FACE_CAMERA;
        c.Params().flags = EFFECT_FLAG_FACE_AWAY;
        m_chain = KeepBound(chain);

        EffectBuilder nested("nested");
        CEffectObject& n = AddNested(nested, "spark", 4);
        Key(n.m_particleTrack, 0.5f, 2);
        n.m_particleTrack.SetLoop(1);
        n.Particles().particleLifetime = 0.8f;
        n.Particles().directionSpread = Vec3(1, 1, 1);
        m_nested = KeepBound(nested);
    }

    // Plays the scene for `frames` frames of varying length from `seed`;
    // draws every frame when asked, checking that the generator is untouched.
    std::vector<Frame> Play(std::uint32_t seed, bool draw, int frames = 150)
    {
        // Effects left from an earlier run would add particles and take random numbers, so they go
        // before the generator is seeded. Seeding in turn has to come before the first spawn.
        controller.ReleaseAll();
        SeedRandom(seed);
        CCamera camera;
        Aim(camera, Vec3(0, 5, -20), Vec3(0, 0, 0));
        EXPECT_EQ(camera.Apply(), 1);
        CRenderList list("list", 2000, &device);
        std::vector<Frame> out;
        Vec3 moving(0, 0, 0);
        for (int i = 0; i < frames; ++i) {
            // The time depends on the frame number alone, so runs agree on it. It stays within 10
            // to 32 milliseconds: frames 0 to 4 give 10, 17, 24, 31 and 15.
            SetFrameTime(10 + static_cast<std::uint32_t>(i * 7) % 23);
            const Vec3 left(-5, 0, 0), right(5, 1, 0);
            if (i == 0)
                m_burst->SpawnAt(&controller, &left, 1, nullptr);
            if (i == 7)
                m_burst->SpawnAt(&controller, &right, 1, nullptr);
            if (i == 20)
                m_chain->SpawnFollow(&controller, &moving, nullptr, nullptr, 0.0f, 1, 1, nullptr);
            if (i == 33)
                m_nested->SpawnAt(&controller, nullptr, 1, nullptr);
            // Frames 3, 43, 83 and 123 of a full run, so trails of different ages overlap.
            if (i % 40 == 3)
                m_trail->SpawnFollow(&controller, &moving, nullptr, nullptr, 1.2f, 1, 1, nullptr);
            // Moved after the spawns and before the update, so followers see the new place in this
            // same frame.
            moving = Vec3(static_cast<float>(i) * 0.05f, 0, 0);
            controller.UpdateAll(0);
            if (draw) {
                // Copied before DrawAll and compared after the list is drawn, so that both
                // collecting and drawing are covered.
                const RandomState before = g_RandomState;
                list.Clear();
                controller.DrawAll(&list);
                list.Draw();
                EXPECT_TRUE(SameState(before, g_RandomState)) << "frame " << i;
            }
            // Recorded after any drawing, so a draw that altered a particle would show up in this
            // frame's hash.
            out.push_back({HashParticles(controller), LiveParticles(), LiveEffects()});
        }
        // The spawns follow `moving`, which ends here.
        controller.ReleaseAll();
        // The camera is a local of this function, so the device must not keep a pointer to it.
        device.SetCamera(nullptr);
        return out;
    }

    // Set in SetUp from KeepBound. Play only spawns from them, and this class does not release
    // them.
    CEffectContainer* m_burst = nullptr;
    CEffectContainer* m_trail = nullptr;
    CEffectContainer* m_chain = nullptr;
    CEffectContainer* m_nested = nullptr;
};

TEST_F(DeterminismTest, TheSameSeedAndFrameTimesGiveTheSameParticlesEveryFrame)
{
    const std::vector<Frame> a = Play(4242, true);
    const std::vector<Frame> b = Play(4242, true);
    ASSERT_EQ(a.size(), b.size());
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].hash, b[i].hash) << "frame " << i;
        EXPECT_EQ(a[i].particles, b[i].particles) << "frame " << i;
        most = std::max(most, a[i].particles);
    }
    // Guards against an empty pass: two runs without particles would agree as well.
    EXPECT_GT(most, 100) << "the scene is busy enough to show a difference";

    // Another seed moves them (so the hash does see the particles).
    const std::vector<Frame> c = Play(4243, false);
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differing += a[i].hash != c[i].hash ? 1 : 0;
    // Of 150 frames at least 141 must differ, which leaves room for up to nine where the hashes
    // agree.
    EXPECT_GT(differing, 140);
}

TEST_F(DeterminismTest, DrawingOrNotChangesNothingThatUpdatesRead)
{
    // The records are compared with ASSERT, which stops at the first frame that differs; later
    // frames build on it and would only repeat the failure.
    const std::vector<Frame> drawn = Play(99, true);
    const std::vector<Frame> undrawn = Play(99, false);
    ASSERT_EQ(drawn.size(), undrawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i)
        ASSERT_TRUE(drawn[i] == undrawn[i]) << "frame " << i;
    // And the generator ends in the same state either way.
    Play(5, true, 60);
    // Saved before the next Play seeds the generator again. Sixty frames are enough to reach each
    // kind of spawn, the last new one being the nested effect at frame 33.
    const RandomState afterDrawn = g_RandomState;
    Play(5, false, 60);
    EXPECT_TRUE(SameState(afterDrawn, g_RandomState));
}

} // namespace
