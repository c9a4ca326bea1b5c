// The effect manager over containers from our own writer (the sample .efc
// files and a few made here), and the effect lists of unmanaged instances.
#include "RaceFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/effect/Effect.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/RenderList.h"
#include "engine/math/Random.h"
#include "game/race/EffectList.h"
#include "game/race/EffectManager.h"
#include "game/race/RaceTypes.h"
#include "platform/win32/File.h"

#include <cstring>
#include <memory>

namespace racetest {
namespace {

// A container of `objects` billboard emitters, each throwing `count`
// jittered particles at once; `lifetime` 0 runs until removed.
CEffectContainer* Made(const char* name, int objects = 1, float lifetime = 0.0f, std::int32_t count = 3)
{
    // The caller gets the container as a plain pointer and passes it on through a resource list.
    // Once LoadContainers succeeds it belongs to the manager.
    auto* c = new CEffectContainer();
    c->SetName(name);
    for (int i = 0; i < objects; ++i) {
        auto* o = new CEffectObject();
        o->SetName("o");
        o->Params().lifetime = lifetime;
        // The jitter makes each spawn draw random numbers, which the test about drawing depends
        // on.
        o->Particles().positionJitter = Vec3(1.0f, 1.0f, 0.0f);
        o->Particles().particleLifetime = 5.0f;
        o->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, count});
        c->AddObject(o);
    }
    return c;
}

// Fixture with a manager and a list side by side. Managed instances live in the manager; unmanaged
// ones are handed back by the play calls, and the tests put them in effects so that they are
// updated and released.
class EffectManagerTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        SetFrameTime(16);
    }
    // The sample effects, loaded by the engine's reader, plus those made here.
    bool LoadSample(std::uint32_t pool = CEffectManager::kEffectPool, bool extra = true)
    {
        CResourceList list;
        for (int i = 0; i < kRaceEffectCount; ++i) {
            auto* c = new CEffectContainer();
            if (!c->Load(SampleData(std::string("Effect/Effect/") + kRaceEffectNames[i] + ".efc").c_str())) {
                // Not in the list yet, so it has to be deleted here. The loop goes on, so that one
                // run reports every sample that fails to load.
                delete c;
                ADD_FAILURE() << kRaceEffectNames[i];
                continue;
            }
            list.Add(c);
        }
        if (extra) {
            // The made containers cover what the samples are not relied on for: a set lifetime, an
            // effect of two objects, and a name with a capital letter.
            list.Add(Made("short", 1, 0.05f));
            list.Add(Made("pair", 2));
            list.Add(Made("Case"));
        }
        const bool ok = manager.LoadContainers(&list, &device, pool, 4000);
        EXPECT_EQ(list.GetCount(), 0u) << "the manager owns them";
        return ok;
    }
    // Counts instances of both kinds, one for each object of an effect, so a playing "pair" counts
    // as 2.
    std::int32_t Live() const { return manager.GetController()->GetEffectPool().GetLiveCount(); }
    // The manager updates its own instances and the list updates the rest; leaving one out would
    // freeze that half.
    void Step(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            manager.Update();
            effects.Update();
        }
    }

    FrameTimerKeeper timer;
    // Members are destroyed in reverse order, so the list releases its instances while the pool
    // they came from still exists.
    CEffectManager manager;
    CEffectList effects; // released before the manager
};

// The current folder, as the engine sees it.
std::string Here()
{
    char buf[1024] = {};
    GetCurrentDirectoryA(sizeof buf, buf);
    return buf;
}

TEST_F(EffectManagerTest, LoadsTheSampleListFromTheEffectFolderAndComesBack)
{
    const std::string caller = Here();
    // Load takes its files from the Effect folder below the current one, so the test moves to the
    // sample data first and returns before the last load, where no such folder exists.
    ASSERT_NE(SetCurrentDirectoryA(SampleData("").c_str()), 0);
    const std::string data = Here();
    EXPECT_TRUE(manager.Load("zrk.grc", &device));
    EXPECT_EQ(Here(), data);
    for (int i = 0; i < kRaceEffectCount; ++i) {
        CEffectContainer* c = manager.FindContainer(kRaceEffectNames[i]);
        ASSERT_NE(c, nullptr) << kRaceEffectNames[i];
        EXPECT_NE(c->GetObject(0)->GetResource(), nullptr) << "bound to the list's texture";
    }
    EXPECT_NE(manager.PlayAt("conf_bind_end", nullptr, 1, nullptr), nullptr);
    // A list that is not there fails, and the folder is put back all the same.
    EXPECT_FALSE(manager.Load("none.grc", &device));
    EXPECT_EQ(Here(), data);
    // The effect was loaded a few lines above, so a failed Load also drops what was there before.
    EXPECT_EQ(manager.PlayAt("kaze", nullptr, 1, nullptr), nullptr) << "nothing half-loaded stays playable";
    SetCurrentDirectoryA(caller.c_str());
    EXPECT_FALSE(manager.Load("zrk.grc", &device)) << "no Effect folder here";
    EXPECT_EQ(Here(), caller);
}

TEST_F(EffectManagerTest, EveryEffectTheRaceNamesIsFoundByItsExactName)
{
    ASSERT_TRUE(LoadSample());
    for (int i = 0; i < kRaceEffectCount; ++i) {
        // The third argument of PlayAt is 0 for an unmanaged instance and 1 for a managed one. An
        // unmanaged one is the caller's to keep, which is why it goes into effects.
        CEffect* e = manager.PlayAt(kRaceEffectNames[i], nullptr, 0, nullptr);
        ASSERT_NE(e, nullptr) << kRaceEffectNames[i];
        EXPECT_STREQ(e->GetName(), kRaceEffectNames[i]) << "unmanaged instances carry their effect's name";
        effects.Add(e);
    }
    EXPECT_EQ(effects.FindIndex("damega_enemy_01"), effects.FindIndex("damega_enemy_01"));
    // Names are compared letter for letter, so another spelling, other capitals or a trailing
    // space finds nothing. "case" fails here and "Case" plays on the line after.
    for (const char* absent : {"damage_enemy_01", "KAZE", "kaze ", "", "case"})
        EXPECT_EQ(manager.Play(absent, nullptr, nullptr, nullptr, 0.0f, 0, 0, nullptr), nullptr) << absent;
    EXPECT_NE(manager.PlayAt("Case", nullptr, 1, nullptr), nullptr);
}

TEST_F(EffectManagerTest, ManagedInstancesRunHereAndStopAllLeavesTheListsAlone)
{
    ASSERT_TRUE(LoadSample());
    const Vec3 at(1.0f, 2.0f, 0.0f);
    CEffect* managed = manager.PlayTransformed("kaze", &at, nullptr, nullptr, 1, nullptr);
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(manager.GetController()->GetLiveList(), managed);
    EXPECT_EQ(managed->GetName(), nullptr) << "only unmanaged instances are named";
    CEffect* barrier = manager.Play("baria_01", &at, nullptr, nullptr, 0.0f, 0, 1, nullptr);
    ASSERT_NE(barrier, nullptr);
    effects.Add(barrier);
    // Taken with both playing. StopAll has to lower it by exactly one, the managed instance, and
    // leave the barrier for the list.
    const std::int32_t both = Live();
    manager.StopAll();
    EXPECT_EQ(manager.GetController()->GetLiveList(), nullptr);
    EXPECT_EQ(Live(), both - 1);
    EXPECT_EQ(effects.Find("baria_01"), barrier);
    Step(3);
    EXPECT_EQ(effects.Find("baria_01"), barrier) << "a barrier runs until removed";
    EXPECT_TRUE(effects.RemoveByName("baria_01"));
    EXPECT_EQ(Live(), 0);
}

TEST_F(EffectManagerTest, AFollowingInstanceTakesItsPlaceFromTheCallersVector)
{
    ASSERT_TRUE(LoadSample());
    // The following instance keeps the address of this vector and reads it at each update, so the
    // vector has to outlive those updates. The 1 near the end of the Play call asks for that; the
    // 0 in the second call takes the start place once.
    Vec3 body(1.0f, 0.0f, 0.0f);
    CEffect* follow = manager.Play("back_kaelin_01", &body, nullptr, nullptr, 0.0f, 0, 1, nullptr);
    const Vec3 start(1.0f, 0.0f, 0.0f);
    CEffect* fixed = manager.Play("back_torva_01", &start, nullptr, nullptr, 0.0f, 0, 0, nullptr);
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(fixed, nullptr);
    effects.Add(follow);
    effects.Add(fixed);
    Step(1);
    // Moved between two updates: the next one picks up the new place for the follower, while the
    // fixed instance stays at x = 1.
    body = Vec3(-3.0f, 2.0f, 0.0f);
    Step(1);
    EXPECT_FLOAT_EQ(follow->m_position.x, -3.0f);
    EXPECT_FLOAT_EQ(follow->m_position.y, 2.0f);
    EXPECT_FLOAT_EQ(fixed->m_position.x, 1.0f);
}

TEST_F(EffectManagerTest, ADurationEndsAnInstanceAndTheListDropsIt)
{
    ASSERT_TRUE(LoadSample());
    Vec4 tint(1.0f, 0.5f, 0.5f, 1.0f);
    CEffect* e = manager.PlayWithColour("item_get", nullptr, nullptr, nullptr, &tint, 0.05f, 0, 1, nullptr);
    ASSERT_NE(e, nullptr);
    effects.Add(e);
    // With a duration of 0.05 at 16 ms a frame, two frames make 0.032 and the instance still runs.
    // Two more make 0.064, and the list drops it and gives its place in the pool back.
    Step(2);
    EXPECT_EQ(effects.GetCount(), 1u);
    Step(2);
    EXPECT_EQ(effects.GetCount(), 0u);
    EXPECT_EQ(Live(), 0);
}

TEST_F(EffectManagerTest, AnExhaustedPoolPlaysNothingRatherThanPartOfAnEffect)
{
    // A pool of three: the first "pair" takes two, the second would need two and gets none, and
    // the managed "kaze" takes the last. From there on a play call returns null until StopAll
    // frees that one.
    ASSERT_TRUE(LoadSample(3));
    CEffect* a = manager.PlayAt("pair", nullptr, 0, nullptr);
    ASSERT_NE(a, nullptr);
    effects.Add(a);
    EXPECT_EQ(Live(), 2);
    EXPECT_EQ(manager.PlayAt("pair", nullptr, 0, nullptr), nullptr) << "one instance free, two needed";
    EXPECT_EQ(Live(), 2) << "no part of it was made";
    CEffect* b = manager.PlayAt("kaze", nullptr, 1, nullptr);
    ASSERT_NE(b, nullptr);
    effects.Add(manager.PlayAt("kaze", nullptr, 0, nullptr)); // the list takes no null
    EXPECT_EQ(effects.GetCount(), 1u);
    EXPECT_EQ(manager.Play("kaze", nullptr, nullptr, nullptr, 0.0f, 1, 0, nullptr), nullptr);
    manager.StopAll();
    EXPECT_NE(manager.PlayAt("kaze", nullptr, 1, nullptr), nullptr) << "room again once released";
}

TEST_F(EffectManagerTest, AReloadUnderLiveInstancesIsRefusedAndKeepsTheLoadedEffects)
{
    ASSERT_TRUE(LoadSample());
    CEffect* held = manager.PlayAt("baria_02", nullptr, 0, nullptr);
    ASSERT_NE(held, nullptr);
    effects.Add(held);
    CResourceList more;
    more.Add(Made("new"));
    EXPECT_FALSE(manager.LoadContainers(&more, &device));
    // A refused load leaves the container with the caller, so the test releases and deletes it.
    // Resize(0) then leaves no pointer to the deleted container in the list.
    EXPECT_EQ(more.GetCount(), 1u) << "still the caller's";
    more.GetAt(0)->Release(0);
    delete more.GetAt(0);
    more.Resize(0);
    // The held instance still works from the container it was made from, so an update after the
    // refusal needs the old effects to be intact.
    Step(1);
    EXPECT_NE(manager.FindContainer("baria_02"), nullptr);
    EXPECT_EQ(manager.FindContainer("new"), nullptr);
    // With the last instance released the reload goes through, and it replaces the loaded set
    // instead of adding to it.
    effects.ReleaseAll();
    CResourceList again;
    again.Add(Made("new"));
    EXPECT_TRUE(manager.LoadContainers(&again, &device));
    EXPECT_EQ(manager.FindContainer("baria_02"), nullptr);
    EXPECT_NE(manager.PlayAt("new", nullptr, 1, nullptr), nullptr);
}

TEST_F(EffectManagerTest, DrawingDrawsNoRandomNumbers)
{
    ASSERT_TRUE(LoadSample());
    SeedRandom(12345);
    // One unmanaged and one managed instance, so both the list's Draw and the manager's have
    // something to draw.
    effects.Add(manager.PlayAt("Case", nullptr, 0, nullptr));
    ASSERT_NE(manager.PlayAt("pair", nullptr, 1, nullptr), nullptr);
    const RandomState before = g_RandomState;
    Step(2);
    // Without this the final comparison would prove little, since effects that never draw a number
    // would pass it too.
    ASSERT_NE(std::memcmp(&before, &g_RandomState, sizeof before), 0) << "the spawns drew jitter";
    CRenderList list("render", 2000, &device);
    const RandomState drawn = g_RandomState;
    for (int i = 0; i < 3; ++i) {
        manager.Draw(&list);
        effects.Draw(&list);
    }
    EXPECT_EQ(std::memcmp(&drawn, &g_RandomState, sizeof drawn), 0);
}

// An instance whose release can be made to fail, counting its updates.
class CountedEffect : public CEffect {
public:
    // Counts the call before the base class decides whether the instance is finished, so the
    // update that ends it is included.
    int Update(std::int32_t step) override
    {
        ++updates;
        return CEffect::Update(step);
    }
    // A result of 0 tells the list that the release failed, and the list then keeps its entry.
    int Release(int unused) override { return refuse ? 0 : CEffect::Release(unused); }
    int updates = 0;
    bool refuse = false;
};

class EffectListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFrameTime(16);
    }
    // An instance outside any pool, owned by made and not by the list. It stays readable after the
    // list has dropped it, so its count can still be checked. A duration of 0 runs until removed.
    CountedEffect* Make(const char* name, float duration = 0.0f)
    {
        auto* e = new CountedEffect();
        e->SetName(name);
        e->m_duration = duration;
        e->m_object = &object;
        made.emplace_back(e);
        return e;
    }
    FrameTimerKeeper timer;
    CEffectObject object; // emits nothing
    // Declared after object, so the instances are destroyed before the object they point to.
    std::vector<std::unique_ptr<CountedEffect>> made;
};

TEST_F(EffectListTest, FindAndRemoveActOnTheFirstOfAName)
{
    CEffectList list;
    CountedEffect* a = Make("up");
    CountedEffect* b = Make("up");
    CountedEffect* c = Make("attack_01");
    list.Add(a);
    // A null is ignored, which lets callers add the result of a failed play call directly. The
    // count below is 3, not 4.
    list.Add(nullptr);
    list.Add(b);
    list.Add(c);
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.FindIndex("up"), 0);
    EXPECT_EQ(list.Find("attack_01"), c);
    EXPECT_EQ(list.FindIndex("Up"), -1);
    EXPECT_EQ(list.FindIndex(nullptr), -1);
    EXPECT_FALSE(list.RemoveByName("away"));
    EXPECT_EQ(list.GetCount(), 3u);
    // Removes a alone and closes the gap, so the second "up" moves to index 0.
    EXPECT_TRUE(list.RemoveByName("up"));
    EXPECT_EQ(list.GetAt(0), b);
    b->refuse = true;
    EXPECT_FALSE(list.RemoveByName("up")) << "a release that fails keeps the entry";
    EXPECT_EQ(list.GetAt(0), b);
    // Allowed again before ReleaseAll, so that the list can empty itself.
    b->refuse = false;
    list.ReleaseAll();
    EXPECT_EQ(list.GetCount(), 0u);
    list.ReleaseAll(); // empty: nothing happens
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(EffectListTest, AnUpdateReachesEveryInstanceOnceAndDropsTheFinished)
{
    CEffectList list;
    CountedEffect* first = Make("a");
    // Shorter than one 16 ms frame, so it ends at the first update. It stands in the middle on
    // purpose: taking it out moves the third entry into its place during the walk, where that
    // entry could be skipped or updated twice.
    CountedEffect* second = Make("b", 0.001f);
    CountedEffect* third = Make("c");
    list.Add(first);
    list.Add(second);
    list.Add(third);
    list.Update();
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0), first);
    EXPECT_EQ(list.GetAt(1), third);
    EXPECT_EQ(first->updates, 1);
    // The list has dropped this one already; it can still be read because made owns it.
    EXPECT_EQ(second->updates, 1);
    EXPECT_EQ(third->updates, 1);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
}

} // namespace
} // namespace racetest
