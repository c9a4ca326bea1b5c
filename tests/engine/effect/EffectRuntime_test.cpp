// The effect runtime on a fixed frame time: when keys fire, how many
// particles each frame holds, chains, nesting, finishing and release.
#include "EffectBuilder.h"
#include "EffectFixture.h"

#include "engine/effect/Effect.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/Particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace efftest;

// Spawns effects from containers built in memory, steps them at a fixed frame time and checks
// exact counts, links and positions. A test fills an EffectBuilder with objects and keyed tracks,
// KeepBound turns it into a container, and a spawn call makes a chain with one effect per object
// while the pool has room. Without a parent, a spawn with the managed argument 1 goes on the
// controller's live list and is driven by UpdateAll, while one with 0 has to be updated and
// released by the test. Tests that compare times exactly set a frame of 125 ms, which binary
// floats hold without rounding.
class EffectRuntimeTest : public EffectTest {
protected:
    // Particles alive after each of n updates of the controller.
    std::vector<int> CountsOverFrames(int n)
    {
        std::vector<int> counts;
        // UpdateAll does not reach unmanaged effects, so the effect under test has to be spawned
        // with the managed argument 1. The first entry is the state after one update, not the
        // state at the spawn.
        for (int i = 0; i < n; ++i) {
            controller.UpdateAll(0);
            counts.push_back(LiveParticles());
        }
        return counts;
    }
};

TEST_F(EffectRuntimeTest, AKeyAtZeroEmitsItsCountAtTheFirstUpdateAndNeverAgain)
{
    EffectBuilder b("three");
    CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    Key(o.m_particleTrack, 0.0f, 3);
    CEffectContainer* c = KeepBound(b);
    ASSERT_NE(c->SpawnAt(&controller, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(LiveParticles(), 0) << "nothing before the first update";
    // One value for 120 frames covers three things at once: the key fires in the first update, no
    // later update fires it again, and none of the particles dies in between.
    EXPECT_EQ(CountsOverFrames(120), std::vector<int>(120, 3));
}

TEST_F(EffectRuntimeTest, ALoopingTrackFiresItsLastAndFirstKeysTogetherEachLoop)
{
    SetFrameTime(125); // exactly 1/8 s
    // Both wrap modes must give the same counts, so the expected values below do not depend on
    // wrap.
    for (std::int32_t wrap : {1, 0}) {
        SCOPED_TRACE(wrap);
        EffectBuilder b("loop");
        CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
        Key(o.m_particleTrack, 0.0f, 1);
        Key(o.m_particleTrack, 1.0f, 1);
        o.m_particleTrack.SetLoop(1);
        o.Params().wrapMode = wrap;
        CEffectContainer* c = KeepBound(b);
        CEffect* e = c->SpawnAt(&controller, nullptr, 0, nullptr);
        ASSERT_NE(e, nullptr);
        // The wanted count steps up by two at each whole second: 1 up to frame 7, 3 at frame 8
        // (1.0 s), 5 at frame 16 and 11 at frame 40.
        std::vector<int> counts, want;
        for (int frame = 1; frame <= 40; ++frame) {
            e->Update(0);
            counts.push_back(static_cast<int>(ParticlesOf(e).size()));
            // The key at 0 at the first update; both keys at 1, 2, 3, ...
            want.push_back(1 + 2 * (frame / 8));
        }
        EXPECT_EQ(counts, want);
        e->Release(0);
    }
}

TEST_F(EffectRuntimeTest, KeysLessThanTenMillisecondsApartCollapseIntoOne)
{
    EffectBuilder b("close");
    CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    Key(o.m_particleTrack, 0.0f, 1);
    // The three counts differ so that the totals tell which keys fired. Were this key merged over
    // the first one, the first frame would hold 10; were it fired as well, the end would be 13
    // instead of 1 + 2 = 3.
    Key(o.m_particleTrack, 0.005f, 10);
    Key(o.m_particleTrack, 0.5f, 2);
    KeepBound(b)->SpawnAt(&controller, nullptr, 1, nullptr);
    const std::vector<int> counts = CountsOverFrames(60);
    EXPECT_EQ(counts.front(), 1);
    EXPECT_EQ(counts.back(), 3) << "the key at 0.005 never fires, the one at 0.5 does";
}

TEST_F(EffectRuntimeTest, ALoopWhoseFirstAndLastKeysCoincideFiresOnce)
{
    SetFrameTime(125);
    struct Case {
        std::vector<float> times;
        int particles; // after 5 s
    };
    // The span from first to last key is zero in these cases, so the loop has no period to repeat.
    // Each key emits 2, so a total of 2 means a single firing; if both keys at 0.5 fired, the last
    // case would end with 4.
    for (const Case& c : {Case{{0.0f}, 2}, Case{{0.5f}, 2}, Case{{0.5f, 0.5f}, 2}}) {
        SCOPED_TRACE(c.times.size());
        EffectBuilder b("zero-span");
        CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
        for (float t : c.times)
            Key(o.m_particleTrack, t, 2);
        o.m_particleTrack.SetLoop(1);
        CEffect* e = KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
        for (int i = 0; i < 40; ++i)
            e->Update(0);
        EXPECT_EQ(static_cast<int>(ParticlesOf(e).size()), c.particles);
        e->Release(0);
    }
}

TEST_F(EffectRuntimeTest, AnEffectPastItsLifetimeStopsAndIsReleasedInThatUpdate)
{
    // Sixteen frames of 125 ms add up to exactly 2.0, so the boundary frame can be tested without
    // a tolerance.
    SetFrameTime(125);
    CTexture* t = MakeTexture("spark.png", 4, 4);
    EffectBuilder b("life");
    CEffectObject& o = AddTrailEmitter(b, "spark.png", 4, 0.1f, 0.25f);
    o.Params().lifetime = 2.0f;
    // A particle lifetime of 0 sets no limit, so the number of particles left at the end is the
    // number ever emitted.
    o.Particles().particleLifetime = 0.0f;
    CEffectContainer* c = KeepBound(b);
    ASSERT_EQ(o.GetResource(), t);

    // Unmanaged: it freezes and draws nothing once its lifetime is over.
    CEffect* e = c->SpawnAt(&controller, nullptr, 0, nullptr);
    Trace(true);
    for (int frame = 1; frame <= 24; ++frame) {
        e->Update(0);
        // The call count keeps growing over the frames, so it is taken just before the draw and
        // compared just after it.
        const int before = Calls("DrawPrimitiveUP");
        e->Draw(nullptr);
        // Alive while 2 > elapsed (frame 15 is 1.875); finished once elapsed
        // is past 2 (frame 17 is 2.125).
        const bool alive = frame <= 15;
        EXPECT_EQ(e->IsAlive(), alive) << frame;
        EXPECT_EQ(Calls("DrawPrimitiveUP") > before, alive) << frame;
        // Frame 16 lies between the two states. Elapsed equals the lifetime there, so the effect
        // is no longer alive and draws nothing, but it is not finished until elapsed is strictly
        // greater.
        EXPECT_EQ(e->IsFinished(), frame >= 17 ? 1 : 0) << frame;
    }
    // That is 1 + 7 * 2 = 15. The loop point at 2.0 falls on frame 16, when the effect is no
    // longer alive, so its two keys add nothing.
    EXPECT_EQ(static_cast<int>(ParticlesOf(e).size()), 15) << "the key at 0, then both keys at 0.25 .. 1.75";
    e->Release(0);
    EXPECT_EQ(LiveParticles(), 0);

    // Managed: the controller lets it go in the update that ends it.
    c->SpawnAt(&controller, nullptr, 1, nullptr);
    for (int frame = 1; frame <= 17; ++frame) {
        controller.UpdateAll(0);
        // Finishing and release share one update: frame 16 still counts the effect, and frame 17
        // ends with its slot given back.
        EXPECT_EQ(LiveEffects(), frame <= 16 ? 1 : 0) << frame;
    }
    EXPECT_EQ(LiveParticles(), 0);
    EXPECT_EQ(controller.GetLiveList(), nullptr);
}

TEST_F(EffectRuntimeTest, ADurationEndsTheSpawnFromTheOwnersSide)
{
    SetFrameTime(125);
    EffectBuilder b("held");
    Key(b.Add("o", nullptr, EFFECT_KIND_TEXTURE).m_particleTrack, 0.0f, 1);
    CEffectContainer* c = KeepBound(b);
    const Vec3 at(1, 2, 3);
    // The 1.5 is the duration of this spawn, given by the caller and separate from the lifetime in
    // the object's parameters. Frame 12 lands exactly on 1.5 and still counts as live, because the
    // end needs elapsed to be greater.
    ASSERT_NE(c->SpawnFollow(&controller, &at, nullptr, nullptr, 1.5f, 1, 0, nullptr), nullptr);
    for (int frame = 1; frame <= 13; ++frame) {
        controller.UpdateAll(0);
        EXPECT_EQ(LiveEffects(), frame <= 12 ? 1 : 0) << frame; // 1.625 > 1.5 at frame 13
    }
}

TEST_F(EffectRuntimeTest, TheRotationTrackTurnsTheFieldButNotTheWorldMatrix)
{
    EffectBuilder b("turn");
    CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    Key(o.m_rotationTrack, 0.0f, Vec3(0, 90, 0));
    Key(o.m_particleTrack, 0.0f, 1);
    o.Particles().emitOffset = Vec3(0, 0, 0);
    const Vec3 at(5, 0, 0);
    CEffect* e = KeepBound(b)->SpawnAt(&controller, &at, 0, nullptr);
    e->Update(0);
    EXPECT_EQ(e->m_rotation.y, 90.0f);
    // The translation sits in elements 12 to 14 and the rest is the identity. A leaked turn of 90
    // degrees about y would make element 0 a 0 instead of a 1.
    const Matrix4 unturned(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(e->m_world.m[i], unturned.m[i]) << i; // values: -0 counts as 0
    ASSERT_NE(e->m_firstParticle, nullptr);
    EXPECT_EQ(e->m_firstParticle->m_rotation.y, 90.0f) << "the particle turns with the field";

    // With the track-only flag the base rotation is left out.
    o.Params().flags = EFFECT_FLAG_ROTATION_TRACK_ONLY;
    // The base rotation changes while the flag is set, so an x of 0 and a y of 90 after the update
    // show that none of it is added.
    e->m_baseRotation = Vec3(10, 20, 30);
    e->Update(0);
    EXPECT_EQ(e->m_rotation.x, 0.0f);
    EXPECT_EQ(e->m_rotation.y, 90.0f);
    // The flags are read from the shared object at update time, so clearing them affects an effect
    // that is already running: y becomes 20 from the base plus 90 from the track, 110.
    o.Params().flags = 0;
    e->Update(0);
    EXPECT_EQ(e->m_rotation.x, 10.0f);
    EXPECT_EQ(e->m_rotation.y, 110.0f);
    Matrix4 base;
    const Vec3 baseTurn(10, 20, 30);
    // Built from the base angles alone for comparison. If the track got into the world matrix, its
    // y angle would be 110 instead of 20 and element 0 would differ.
    base.SetRotationZXY(&baseTurn);
    EXPECT_EQ(e->m_world.m[0], base.m[0]) << "the world matrix carries the base rotation only";
    EXPECT_EQ(e->m_world.m[6], base.m[6]);
    e->Release(0);
}

TEST_F(EffectRuntimeTest, AFollowingSpawnPicksUpItsSourcesAtTheNextUpdate)
{
    EffectBuilder b("follow");
    b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    CEffectContainer* c = KeepBound(b);
    Vec3 position(1, 0, 0), rotation(0, 0, 0), scale(1, 1, 1);
    Vec4 colour(1, 0.5f, 1, 1);
    // With the follow argument at 1 the effect reads these four locals again at its updates, so
    // they have to outlive its last update.
    CEffect* e = c->SpawnFollowEx(&controller, &position, &rotation, &scale, &colour, 0.0f, 0, 1, nullptr);
    e->Update(0);
    EXPECT_EQ(e->m_position.x, 1.0f);
    EXPECT_EQ(e->m_colour.y, 0.5f);
    position = Vec3(7, 8, 9);
    scale = Vec3(2, 2, 2);
    colour.y = 0.25f;
    EXPECT_EQ(e->m_position.x, 1.0f) << "not before the update";
    e->Update(0);
    EXPECT_EQ(e->m_position.x, 7.0f);
    EXPECT_EQ(e->m_position.z, 9.0f);
    EXPECT_EQ(e->m_scale.y, 2.0f);
    EXPECT_EQ(e->m_colour.y, 0.25f);

    // follow 0 copies once.
    CEffect* g = c->SpawnFollow(&controller, &position, nullptr, nullptr, 0.0f, 0, 0, nullptr);
    g->Update(0);
    // The source moves after the first update, so an x that is still 7 after the second shows that
    // it is not read again.
    position.x = -1;
    g->Update(0);
    EXPECT_EQ(g->m_position.x, 7.0f);
    e->Release(0);
    g->Release(0);
}

TEST_F(EffectRuntimeTest, AFollowedObjectGivesItsFrameAndColour)
{
    EffectBuilder b("on");
    b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    CEffectContainer* c = KeepBound(b);
    // This particle lives on the stack and not in the controller's pool. It has to outlast the
    // effect that follows it, which is why the effect is released before the test returns.
    CParticle carrier; // any drawable object
    carrier.m_position = Vec3(3, 4, 5);
    carrier.m_rotation = Vec3(0, 45, 0);
    carrier.m_scale = Vec3(2, 2, 2);
    carrier.m_colour = Vec4(0.5f, 1, 1, 0.5f);
    // Passed together with the object to show which of the two wins: if this position were used, x
    // would be 100 instead of 3.
    const Vec3 ignored(100, 100, 100);
    CEffect* e = c->SpawnOnObject(&controller, &ignored, nullptr, nullptr, 0, &carrier, nullptr);
    e->Update(0);
    EXPECT_EQ(e->m_position.x, 3.0f);
    EXPECT_EQ(e->m_rotation.y, 45.0f);
    EXPECT_EQ(e->m_scale.z, 2.0f);
    EXPECT_EQ(e->m_colour.x, 0.5f);
    EXPECT_EQ(e->m_colour.w, 0.5f);
    e->Release(0);
}

TEST_F(EffectRuntimeTest, SpawnAtWithoutAPositionStartsAtTheOrigin)
{
    EffectBuilder b("at");
    b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    CEffect* e = KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
    ASSERT_NE(e, nullptr);
    // Checked before the first update, so the zero comes from the spawn itself; the checks after
    // the update then show that it carries through.
    EXPECT_EQ(e->m_basePosition.x, 0.0f);
    e->Update(0);
    EXPECT_EQ(e->m_position.x, 0.0f);
    EXPECT_EQ(e->m_position.y, 0.0f);
    EXPECT_EQ(e->m_position.z, 0.0f);
    EXPECT_EQ(e->m_scale.x, 1.0f);
    e->Release(0);
}

TEST_F(EffectRuntimeTest, SoundObjectsFinishAloneButDoNotEndWhatIsChainedAfterThem)
{
    SetFrameTime(125);
    struct Case {
        const char* what;
        std::vector<EffectKind> kinds; // the lifetime-1 objects are visual ones
        float visualLifetime;
        int releasedAtFrame; // 0: still live after 40 frames
    };
    // A chain goes when its last member is finished. A sound is finished after its first update,
    // so alone it is released at frame 1; next to an emitter of lifetime 1 the release waits for
    // frame 9 (1.125 s), in either order. A lifetime of 0 never ends.
    for (const Case& c : {Case{"a sound alone", {EFFECT_KIND_SOUND}, 0.0f, 1},
                          Case{"a sound before an endless emitter", {EFFECT_KIND_SOUND, EFFECT_KIND_TEXTURE}, 0.0f, 0},
                          Case{"a sound before an emitter of lifetime 1",
                               {EFFECT_KIND_SOUND, EFFECT_KIND_TEXTURE},
                               1.0f,
                               9},
                          Case{"an emitter of lifetime 1 before a sound",
                               {EFFECT_KIND_TEXTURE, EFFECT_KIND_SOUND},
                               1.0f,
                               9}}) {
        SCOPED_TRACE(c.what);
        EffectBuilder b("chain");
        for (EffectKind k : c.kinds) {
            CEffectObject& o = b.Add("o", nullptr, k);
            if (k == EFFECT_KIND_SOUND) {
                Key(o.m_playTrack, 0.0f, 1.0f);
            } else {
                Key(o.m_particleTrack, 0.0f, 2);
                o.Params().lifetime = c.visualLifetime;
            }
        }
        KeepBound(b)->SpawnAt(&controller, nullptr, 1, nullptr);
        int released = 0;
        // The loop stops at the first frame with an empty live list. If that never comes, released
        // keeps its 0, which is the value the endless case expects.
        for (int frame = 1; frame <= 40 && released == 0; ++frame) {
            controller.UpdateAll(0);
            if (controller.GetLiveList() == nullptr)
                released = frame;
        }
        EXPECT_EQ(released, c.releasedAtFrame);
        // The endless case is still running here, so it has to be cleared before the next case
        // counts from empty pools.
        controller.ReleaseAll();
        EXPECT_EQ(LiveEffects(), 0);
        EXPECT_EQ(LiveParticles(), 0);
    }
}

TEST_F(EffectRuntimeTest, AManagedChainIsReleasedWholeWithItsParticles)
{
    SetFrameTime(125);
    EffectBuilder b("three");
    // The longest lifetime is in the middle, so a release decided by the first or the last effect
    // of the chain would come at the wrong frame.
    for (float lifetime : {0.5f, 1.0f, 0.25f}) {
        CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
        Key(o.m_particleTrack, 0.0f, 4);
        o.Params().lifetime = lifetime;
    }
    CEffectContainer* c = KeepBound(b);
    CEffect* first = c->SpawnAt(&controller, nullptr, 1, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->m_nextSibling, nullptr);
    ASSERT_NE(first->m_nextSibling->m_nextSibling, nullptr);
    EXPECT_EQ(first->m_nextSibling->m_liveNext, nullptr) << "only the first is on the live list";
    for (int frame = 1; frame <= 9; ++frame) {
        controller.UpdateAll(0);
        // The longest lifetime (1 s) decides: gone once elapsed is past 1.
        EXPECT_EQ(LiveEffects(), frame <= 8 ? 3 : 0) << frame;
        // The effects of 0.25 s and 0.5 s are over well before frame 8, yet their particles stay
        // counted, since the chain gives up its 3 * 4 particles together.
        EXPECT_EQ(LiveParticles(), frame <= 8 ? 12 : 0) << frame;
    }
    // The pool takes the slots again.
    EXPECT_EQ(controller.GetEffectPool().GetFreeHint(), 0);
}

TEST_F(EffectRuntimeTest, ManagedEffectsUpdateNewestFirstAndReleaseAllEmptiesTheList)
{
    EffectBuilder b("one");
    Key(b.Add("o", nullptr, EFFECT_KIND_TEXTURE).m_particleTrack, 0.0f, 1);
    CEffectContainer* c = KeepBound(b);
    CEffect* older = c->SpawnAt(&controller, nullptr, 1, nullptr);
    CEffect* newer = c->SpawnAt(&controller, nullptr, 1, nullptr);
    CEffect* mine = c->SpawnAt(&controller, nullptr, 0, nullptr);
    // A managed spawn is linked in at the head, so the list runs from the newest effect to the
    // oldest.
    EXPECT_EQ(controller.GetLiveList(), newer);
    EXPECT_EQ(newer->m_liveNext, older);
    EXPECT_EQ(older->m_livePrevious, newer);
    controller.UpdateAll(0);
    EXPECT_EQ(ParticlesOf(newer).size(), 1u);
    EXPECT_EQ(ParticlesOf(mine).size(), 0u) << "unmanaged effects are the caller's";
    // Releasing one in the middle keeps the list linked.
    CEffect* third = c->SpawnAt(&controller, nullptr, 1, nullptr);
    // The list is third, newer, older at this point, so the release has to mend a link on both
    // sides.
    newer->Release(0);
    EXPECT_EQ(controller.GetLiveList(), third);
    EXPECT_EQ(third->m_liveNext, older);
    EXPECT_EQ(older->m_livePrevious, third);
    controller.ReleaseAll();
    EXPECT_EQ(controller.GetLiveList(), nullptr);
    EXPECT_EQ(LiveEffects(), 1) << "the unmanaged one is untouched";
    // ReleaseAll works on the live list, which this effect was never on, so its slot comes back
    // only through this call.
    mine->Release(0);
    EXPECT_EQ(LiveEffects(), 0);
}

TEST_F(EffectRuntimeTest, AFullEffectPoolEndsInstantiationEarly)
{
    CEffectController small;
    // There is room for two effects, while the container below has three objects.
    ASSERT_EQ(small.Create(&device, 2, 10), 1);
    EffectBuilder b("three");
    for (int i = 0; i < 3; ++i)
        b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    CEffectContainer* c = KeepBound(b);
    // The chain is cut where the pool runs out and what was made is kept: the caller gets a
    // working chain of two, not a null.
    CEffect* first = c->SpawnAt(&small, nullptr, 1, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->m_nextSibling, nullptr);
    EXPECT_EQ(first->m_nextSibling->m_nextSibling, nullptr);
    // With no slot left even for the first object the spawn returns null, and the live list stays
    // as it was.
    EXPECT_EQ(c->SpawnAt(&small, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(small.GetLiveList(), first);
    // Releasing the controller also releases the effects still on its live list, so the pool ends
    // with nothing in use.
    small.Release(0);
    EXPECT_EQ(small.GetEffectPool().GetLiveCount(), 0);

    // An unsized controller starts nothing.
    CEffectController none;
    EXPECT_EQ(c->SpawnAt(&none, nullptr, 1, nullptr), nullptr);
    none.Release(0);
}

TEST_F(EffectRuntimeTest, AFullParticlePoolStopsAnEmissionAndTheUpdateSaysSo)
{
    EffectBuilder b("flood");
    Key(b.Add("o", nullptr, EFFECT_KIND_TEXTURE).m_particleTrack, 0.0f, 5000);
    CEffect* e = KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
    // The 5000 particles of the key do not fit in the pool. The update returns 0 for the cut
    // emission but keeps the particles it could make.
    EXPECT_EQ(e->Update(0), 0);
    EXPECT_EQ(LiveParticles(), static_cast<int>(kGameParticles));
    EXPECT_EQ(ParticlesOf(e).size(), kGameParticles) << "one chain as long as the pool";
    // The key counts as fired although it was cut short. The next update has nothing to emit and
    // returns 1, even with the pool still full.
    EXPECT_EQ(e->Update(0), 1);
    EXPECT_EQ(e->Draw(nullptr), 1);
    e->Release(0);
    EXPECT_EQ(LiveParticles(), 0);
    EXPECT_EQ(controller.GetParticlePool().GetFreeHint(), 0);
}

TEST_F(EffectRuntimeTest, ChainModeHangsLaterEmissionsUnderEarlierParticles)
{
    SetFrameTime(125);
    EffectBuilder b("chain");
    CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    Key(o.m_particleTrack, 0.0f, 3);
    Key(o.m_particleTrack, 0.25f, 2);
    Key(o.m_particleTrack, 0.5f, 4);
    o.Particles().chainMode = 1;
    o.Particles().direction = Vec3(0, 1, 0);
    o.Particles().speed = 1.0f;
    CEffect* e = KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
    // Five updates reach 0.625 s, just past the last key at 0.5, so the three emissions have
    // happened and the newest particles have begun to move.
    for (int i = 0; i < 5; ++i)
        e->Update(0);
    // The first emission: a, b, c in the effect's chain.
    CParticle* a = e->m_firstParticle;
    ASSERT_NE(a, nullptr);
    CParticle* bb = a->m_next;
    CParticle* c = bb->m_next;
    ASSERT_NE(c, nullptr);
    // The second (0.25): under c, then under b. The third (0.5): under c, b,
    // a, and the fourth particle has no one left and joins the chain.
    ASSERT_NE(c->m_next, nullptr);
    CParticle* appended = c->m_next;
    EXPECT_EQ(appended->m_next, nullptr);
    EXPECT_EQ(appended->m_spawnTime, 0.5f);
    const auto chainOf = [](CParticle* head) {
        std::vector<float> spawns;
        for (CParticle* p = head; p != nullptr; p = p->m_next)
            spawns.push_back(p->m_spawnTime);
        return spawns;
    };
    // A new child goes in front of the earlier ones, so a child chain runs from newest to oldest,
    // while the effect's own chain takes new particles at its end.
    EXPECT_EQ(chainOf(c->m_firstChild), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(chainOf(bb->m_firstChild), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(chainOf(a->m_firstChild), (std::vector<float>{0.5f}));
    EXPECT_EQ(c->m_firstChild->m_parent, c);
    EXPECT_EQ(c->m_firstChild->m_followed, c) << "a child follows its parent particle";
    // Four particles are in the effect's chain and 2 + 2 + 1 hang below c, bb and a, which makes
    // the 3 + 2 + 4 emitted.
    EXPECT_EQ(LiveParticles(), 9);

    // Children follow their parent's frame of this update: at the parent's
    // place plus their own displacement.
    const CParticle* child = c->m_firstChild;
    // The speed is 1 along +y, so the child's own displacement equals its age.
    const float age = child->GetAge();
    EXPECT_NEAR(child->m_position.y, c->m_position.y + age, 1e-5f);

    // A first child that dies while its parent lives leaves the child chain
    // to its successor; the effect's chain is untouched.
    CParticle* head = c->m_firstChild;
    CParticle* successor = head->m_next;
    // The next update brings elapsed to 0.75, so the oldest regular particle is still under this
    // limit of 1. The head, moved back to -5, has an age of 5.75 and is the one that dies.
    o.Particles().particleLifetime = 1.0f;
    head->m_spawnTime = -5.0f; // due now, while nothing else is
    e->Update(0);
    EXPECT_EQ(c->m_firstChild, successor);
    // The successor is now the first in its chain, so its back link has to be cleared and not left
    // pointing at the dead particle.
    EXPECT_EQ(successor->m_previous, nullptr);
    EXPECT_EQ(e->m_firstParticle, a);
    EXPECT_EQ(LiveParticles(), 8);
    e->Release(0);
    EXPECT_EQ(LiveParticles(), 0);
}

TEST_F(EffectRuntimeTest, AParentThatIsNeverDrawnStillCarriesItsChildren)
{
    // An invisible carrier (alpha 0) is never drawn, so only its update can
    // build the frame its children follow.
    SetFrameTime(125);
    EffectBuilder b("carrier");
    CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    Key(o.m_particleTrack, 0.0f, 1);
    Key(o.m_particleTrack, 0.25f, 1);
    o.Particles().chainMode = 1;
    o.Particles().direction = Vec3(1, 0, 0);
    o.Particles().speed = 4.0f;
    // So large a decay takes alpha down to the floor quickly. It stops at 0 and does not go
    // negative, as the exact comparison below requires.
    o.Particles().colourDecay = Vec4(0, 0, 0, 100);
    const Vec3 at(0, 10, 0);
    CEffect* e = KeepBound(b)->SpawnAt(&controller, &at, 0, nullptr);
    for (int i = 0; i < 8; ++i) {
        e->Update(0);
        e->Draw(nullptr);
    }
    const CParticle* carrier = e->m_firstParticle;
    ASSERT_NE(carrier, nullptr);
    const CParticle* child = carrier->m_firstChild;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(carrier->m_colour.w, 0.0f);
    // Eight updates make 1 s, and at speed 4 that is 4 units. The child born at 0.25 adds about 3
    // of its own and ends near 7.
    EXPECT_NEAR(carrier->m_position.x, 4.0f, 1e-5f);
    // The child moves along +x too, from wherever its carrier is.
    EXPECT_NEAR(child->m_position.x, carrier->m_position.x + 4.0f * child->GetAge(), 1e-4f);
    // The height of 10 comes from the spawn position. The child has no movement along y, so it can
    // have it only through the frame it follows.
    EXPECT_NEAR(child->m_position.y, 10.0f, 1e-5f);
    e->Release(0);
}

TEST_F(EffectRuntimeTest, NestedEffectsFollowTheirParticlesAndGoWithThem)
{
    EffectBuilder inner("spark");
    Key(inner.Add("o", nullptr, EFFECT_KIND_TEXTURE).m_particleTrack, 0.0f, 2);
    // The inner container has to be bound first, so that the name "spark" can be found when the
    // outer one is bound.
    KeepBound(inner);
    EffectBuilder outer("outer");
    AddNested(outer, "spark", 3);
    CEffectContainer* c = KeepBound(outer);
    ASSERT_EQ(c->GetObject(0)->Params().kind, EFFECT_KIND_EFFECT);
    CEffect* e = c->SpawnAt(&controller, nullptr, 1, nullptr);
    controller.UpdateAll(0);
    EXPECT_EQ(LiveEffects(), 1 + 3);
    EXPECT_EQ(LiveParticles(), 3 + 3 * 2) << "the nested effects emit in the same update";
    // The extra updates give the particles time to move away from the start, or the position check
    // below could pass with two zeros.
    for (int i = 0; i < 30; ++i)
        controller.UpdateAll(0);
    ASSERT_NE(e->m_firstParticle, nullptr);
    const CParticle* carrier = e->m_firstParticle;
    ASSERT_NE(carrier->m_subEffect, nullptr);
    EXPECT_GT(carrier->m_position.z, 0.4f);
    // The exact match means that the nested effect takes its particle's position from the same
    // update and does not trail a frame behind.
    EXPECT_EQ(carrier->m_subEffect->m_position.z, carrier->m_position.z) << "it follows its particle";
    EXPECT_EQ(carrier->m_subEffect->m_nesting, 1u);
    controller.ReleaseAll();
    EXPECT_EQ(LiveEffects(), 0);
    EXPECT_EQ(LiveParticles(), 0);
}

TEST_F(EffectRuntimeTest, AContainerThatNamesItselfNestsOnlySoDeep)
{
    EffectBuilder b("self");
    AddNested(b, "self", 1);
    CEffectContainer* c = KeepBound(b);
    // The container finds itself under its own name, which is what makes the nesting endless
    // without a limit.
    ASSERT_EQ(c->GetObject(0)->GetResource(), c);
    c->SpawnAt(&controller, nullptr, 1, nullptr);
    for (int i = 0; i < 50; ++i) {
        controller.UpdateAll(0);
        // Each level holds one effect and one particle, so both counts equal the limit. They reach
        // it in the first update and stay there: the innermost particle gets no effect of its own,
        // then or later.
        ASSERT_EQ(LiveEffects(), static_cast<int>(kMaxEffectNesting));
        ASSERT_EQ(LiveParticles(), static_cast<int>(kMaxEffectNesting));
    }
    controller.DrawAll(nullptr);
    controller.ReleaseAll();
    EXPECT_EQ(LiveEffects(), 0);
    EXPECT_EQ(LiveParticles(), 0);
}

TEST_F(EffectRuntimeTest, AParentTakesTheWholeChainAmongItsChildren)
{
    EffectBuilder pb("parent");
    pb.Add("p", nullptr, EFFECT_KIND_TEXTURE);
    CEffectContainer* pc = KeepBound(pb);
    EffectBuilder cb("children");
    cb.Add("a", nullptr, EFFECT_KIND_TEXTURE);
    cb.Add("b", nullptr, EFFECT_KIND_TEXTURE);
    CEffectContainer* cc = KeepBound(cb);
    const Vec3 at(10, 0, 0);
    CEffect* parent = pc->SpawnAt(&controller, &at, 1, nullptr);
    // Spawned with the managed argument 0, but given a parent, so it belongs to the parent and
    // needs no release by the test.
    CEffect* old = cc->SpawnAt(&controller, nullptr, 0, parent);
    CEffect* chain = cc->SpawnAt(&controller, nullptr, 1, parent);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(parent->m_firstChild, chain);
    EXPECT_EQ(chain->m_nextSibling->m_nextSibling, old) << "in front of the earlier children";
    EXPECT_EQ(chain->m_parent, parent);
    EXPECT_EQ(controller.GetLiveList(), parent) << "owned by the parent, not the live list";
    controller.UpdateAll(0);
    // The chain was spawned without a position, so it sits at the origin of its parent's frame,
    // which is x = 10 in the world.
    EXPECT_EQ(chain->m_position.x, 10.0f) << "placed in the parent's frame";
    // The parent and two chains of two effects make five.
    EXPECT_EQ(LiveEffects(), 5);
    controller.ReleaseAll();
    // The parent is the one entry on the live list, and its release takes both chains with it,
    // whichever managed argument they were spawned with.
    EXPECT_EQ(LiveEffects(), 0);
}

} // namespace
