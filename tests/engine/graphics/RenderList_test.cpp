// The render list: culling behind the eye, its fixed capacity, the sort
// order (a strict weak order, NaN keys last), the states around its draw, and
// adding without a current camera.
#include "SceneFixture.h"

#include "engine/graphics/RenderList.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace gfxtest;

// What the drawables saw when they were drawn.
struct DrawnEntry {
    const CObjectBase* object;
    const void* argument;
    DWORD zWrite;
};
std::vector<DrawnEntry> s_drawn;

class FakeDrawable : public CObjectBase {
public:
    FakeDrawable() = default;
    FakeDrawable(float z, float radius, int priority = 0, bool depthSort = true)
    {
        m_position = Vec3(0, 0, z);
        m_radius = radius;
        m_drawPriority = priority;
        m_depthSort = depthSort ? 1 : 0;
    }
    int Init(std::int32_t) override { return 1; }
    int Update(std::int32_t) override { return 1; }
    int Draw(CRenderList* list) override
    {
        const CGraphicsDevice* d = GetGraphicsDevice();
        s_drawn.push_back({this, list, d != nullptr ? d->GetStateCache().zWrite : 0xDEAD});
        return 1;
    }
};

std::vector<const CObjectBase*> DrawOrder()
{
    std::vector<const CObjectBase*> out;
    for (const DrawnEntry& d : s_drawn)
        out.push_back(d.object);
    return out;
}

// A device whose current camera sits at the origin looking along +z, so an
// object's view z is its own z.
class RenderListTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        if (HasFatalFailure())
            return;
        s_drawn.clear();
        Aim(camera, Vec3(0, 0, 0), Vec3(0, 0, 1));
        ASSERT_EQ(camera.Apply(), 1);
    }
    void TearDown() override
    {
        s_drawn.clear();
        SceneTest::TearDown();
    }
    CCamera camera;
};

TEST_F(RenderListTest, ObjectsWhollyBehindTheEyeAreNotAdded)
{
    struct Case {
        float z, radius;
        bool added;
    };
    const Case cases[] = {{-0.01f, 0.0f, false}, {0.0f, 0.0f, true},  {-5.0f, 5.0f, true}, {-5.0f, 4.99f, false},
                          {10.0f, 0.0f, true},   {-1e30f, 1.0f, false}, {NAN, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "z " << c.z << ", radius " << c.radius);
        CRenderList list("list", 4, &device);
        FakeDrawable object(c.z, c.radius);
        EXPECT_EQ(list.Add(&object, nullptr), 1);
        EXPECT_EQ(list.GetEntryCount(), c.added ? 1u : 0u);
        if (!std::isnan(c.z)) {
            EXPECT_EQ(object.m_viewPosition.z, c.z);
        }
    }
}

// The view position comes from the device's current camera's view.
TEST_F(RenderListTest, TheViewPositionIsTheCurrentCamerasView)
{
    CCamera other;
    Aim(other, Vec3(10, 0, 0), Vec3(0, 0, 0)); // looking along -x
    ASSERT_EQ(other.Apply(), 1);
    CRenderList list("list", 4, &device);
    FakeDrawable inFront(0, 0), behind(0, 0);
    inFront.m_position = Vec3(2, 0, 0);
    behind.m_position = Vec3(12, 0, 0);
    list.Add(&inFront, nullptr);
    list.Add(&behind, nullptr);
    ASSERT_EQ(list.GetEntryCount(), 1u);
    EXPECT_EQ(list.GetEntry(0), &inFront);
    EXPECT_TRUE(VecNear(inFront.m_viewPosition, Vec3(0, 0, 8)));
}

// Past its capacity the list drops objects for the frame: the first ones
// added are kept and drawn, sorted, with their draw arguments.
TEST_F(RenderListTest, AFullListKeepsTheFirstObjectsAndDrawsThemSorted)
{
    CRenderList list("list", 3, &device);
    EXPECT_EQ(list.GetCapacity(), 3u);
    FakeDrawable objects[5] = {{5, 0}, {30, 0}, {10, 0}, {40, 0}, {50, 0}};
    int arguments[5];
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.Add(&objects[i], &arguments[i]), 1);
    EXPECT_EQ(list.GetEntryCount(), 3u);
    EXPECT_EQ(list.Draw(), 1);
    EXPECT_EQ(DrawOrder(), (std::vector<const CObjectBase*>{&objects[1], &objects[2], &objects[0]}));
    EXPECT_EQ(s_drawn[0].argument, &arguments[1]);
    EXPECT_EQ(s_drawn[2].argument, &arguments[0]);
    // Clear empties it without giving back its slots.
    CObjectBase* const* slots = list.GetPtr(0);
    EXPECT_EQ(list.Clear(), 1);
    EXPECT_EQ(list.GetEntryCount(), 0u);
    s_drawn.clear();
    list.Add(&objects[4], nullptr);
    list.Draw();
    EXPECT_EQ(DrawOrder(), std::vector<const CObjectBase*>{&objects[4]});
    EXPECT_EQ(list.GetPtr(0), slots);
    EXPECT_EQ(list.GetCount(), 3u);
}

// Flagged objects first (unflagged ones rank equal), then higher priority,
// then farther (view z + radius) first.
TEST_F(RenderListTest, SortsByFlagThenPriorityThenFarthestFirst)
{
    struct Case {
        const char* what;
        std::vector<FakeDrawable> objects;
        std::vector<int> order;
    };
    std::vector<Case> cases;
    cases.push_back({"equal priority", {{10, 0}, {20, 0}}, {1, 0}});
    cases.push_back({"priority before depth", {{10, 0, 1}, {20, 0, 0}}, {0, 1}});
    cases.push_back({"radius counts", {{10, 15}, {20, 0}}, {0, 1}});
    cases.push_back({"unflagged last", {{10, 0, 0, false}, {1, 0, -5}, {5, 0, -5}}, {2, 1, 0}});
    cases.push_back({"NaN keys last", {{NAN, 0}, {1, 0}, {std::numeric_limits<float>::infinity(), 0}}, {2, 1, 0}});
    cases.push_back({"priority before NaN keys", {{NAN, 0, 2}, {100, 0, 1}}, {0, 1}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_drawn.clear();
        CRenderList list("list", 8, &device);
        for (FakeDrawable& o : c.objects)
            list.Add(&o, nullptr);
        ASSERT_EQ(list.GetEntryCount(), c.objects.size());
        list.Draw();
        std::vector<const CObjectBase*> want;
        for (int i : c.order)
            want.push_back(&c.objects[static_cast<std::size_t>(i)]);
        EXPECT_EQ(DrawOrder(), want);
    }
}

// CompareItems is a strict weak order over every mix of flag, priority and
// key, infinities, signed zeros and NaN included: irreflexive, antisymmetric,
// and both "before" and "equal" are transitive.
TEST(RenderListOrder, CompareItemsIsAStrictWeakOrder)
{
    const float keys[] = {-std::numeric_limits<float>::infinity(), -1.0f, -0.0f, 0.0f, 2.5f,
                          std::numeric_limits<float>::infinity(), NAN};
    std::vector<std::unique_ptr<FakeDrawable>> objects;
    for (bool flag : {false, true})
        for (int priority : {0, 1})
            for (float key : keys) {
                auto o = std::make_unique<FakeDrawable>(0.0f, 0.0f, priority, flag);
                o->m_viewPosition = Vec3(0, 0, key);
                objects.push_back(std::move(o));
            }
    auto less = [](const CObjectBase* a, const CObjectBase* b) { return CRenderList::CompareItems(a, b) < 0; };
    auto same = [&](const CObjectBase* a, const CObjectBase* b) { return !less(a, b) && !less(b, a); };
    for (const auto& a : objects) {
        EXPECT_EQ(CRenderList::CompareItems(a.get(), a.get()), 0);
        for (const auto& b : objects) {
            const int ab = CRenderList::CompareItems(a.get(), b.get());
            const int ba = CRenderList::CompareItems(b.get(), a.get());
            EXPECT_EQ(ab < 0, ba > 0);
            EXPECT_EQ(ab == 0, ba == 0);
            for (const auto& c : objects) {
                if (less(a.get(), b.get()) && less(b.get(), c.get())) {
                    EXPECT_TRUE(less(a.get(), c.get()));
                }
                if (same(a.get(), b.get()) && same(b.get(), c.get())) {
                    EXPECT_TRUE(same(a.get(), c.get()));
                }
            }
        }
    }
}

// A full game-sized list of random depths with NaN among them sorts sanely.
TEST_F(RenderListTest, AFullGameListWithNaNKeysDrawsInOrder)
{
    CRenderList list(kEffectRenderListName, kEffectRenderListCapacity, &device);
    std::vector<FakeDrawable> objects(kEffectRenderListCapacity + 10);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float z = (i % 37 == 0) ? NAN : static_cast<float>(seed % 1000) / 10.0f;
        objects[i] = FakeDrawable(z, static_cast<float>(seed % 7), static_cast<int>(seed >> 30), (seed & 16) != 0);
        list.Add(&objects[i], nullptr);
    }
    EXPECT_EQ(list.GetEntryCount(), kEffectRenderListCapacity);
    list.Draw();
    ASSERT_EQ(s_drawn.size(), kEffectRenderListCapacity);
    // Checked pair by pair without the comparator: flagged first; among
    // them priority never rises, and within a priority the key never rises
    // until the NaN keys, which end it.
    const auto order = DrawOrder();
    int nanKeys = 0;
    for (std::size_t i = 1; i < order.size(); ++i) {
        const CObjectBase* a = order[i - 1];
        const CObjectBase* b = order[i];
        ASSERT_FALSE(a->m_depthSort == 0 && b->m_depthSort != 0) << i;
        if (a->m_depthSort == 0 || b->m_depthSort == 0)
            continue;
        ASSERT_GE(a->m_drawPriority, b->m_drawPriority) << i;
        if (a->m_drawPriority != b->m_drawPriority)
            continue;
        const float ka = a->m_viewPosition.z + a->m_radius, kb = b->m_viewPosition.z + b->m_radius;
        ASSERT_FALSE(std::isnan(ka) && !std::isnan(kb)) << i;
        if (std::isnan(kb))
            ++nanKeys;
        else
            ASSERT_GE(ka, kb) << i;
    }
    EXPECT_GT(nanKeys, 0);
}

// Depth writes are off while the entries draw and on afterwards, with the
// alpha blend preset.
TEST_F(RenderListTest, DepthWritesAreOffDuringTheDrawAndOnAfter)
{
    device.Set3DStates();
    device.SetBlendMode(BLENDMODE_ADD);
    CRenderList list("list", 4, &device);
    FakeDrawable a(10, 0), b(20, 0);
    list.Add(&a, nullptr);
    list.Add(&b, nullptr);
    Trace(true);
    list.Draw();
    ASSERT_EQ(s_drawn.size(), 2u);
    for (const DrawnEntry& d : s_drawn)
        EXPECT_EQ(d.zWrite, static_cast<DWORD>(FALSE));
    EXPECT_EQ(device.GetStateCache().zWrite, static_cast<DWORD>(TRUE));
    EXPECT_EQ(device.GetBlendMode(), static_cast<DWORD>(BLENDMODE_ALPHA));
    DWORD z = 0;
    D3D()->GetRenderState(D3DRS_ZWRITEENABLE, &z);
    EXPECT_EQ(z, static_cast<DWORD>(TRUE));
    EXPECT_EQ(Calls("SetRenderState", D3DRS_ZWRITEENABLE), 2);
    // An empty list still leaves the same states.
    device.SetZWriteEnable(FALSE);
    CRenderList empty("empty", 4, &device);
    empty.Draw();
    EXPECT_EQ(device.GetStateCache().zWrite, static_cast<DWORD>(TRUE));
}

// Without a current camera an object's position stands for its view
// position: nothing is culled, and the order still follows z.
TEST_F(RenderListTest, WithoutACurrentCameraNothingIsCulled)
{
    device.SetCamera(nullptr);
    for (CGraphicsDevice* d : {&device, static_cast<CGraphicsDevice*>(nullptr)}) {
        SCOPED_TRACE(d != nullptr ? "device without camera" : "no device");
        s_drawn.clear();
        CRenderList list("list", 4, d);
        FakeDrawable behind(-100, 0), near(1, 0), far(50, 0);
        behind.m_position.x = 3;
        for (FakeDrawable* o : {&behind, &near, &far})
            list.Add(o, nullptr);
        EXPECT_EQ(list.GetEntryCount(), 3u);
        EXPECT_TRUE(VecNear(behind.m_viewPosition, Vec3(3, 0, -100)));
        list.Draw();
        EXPECT_EQ(DrawOrder(), (std::vector<const CObjectBase*>{&far, &near, &behind}));
    }
}

TEST(RenderListNames, TheGamesListIsNamedInShiftJis)
{
    EXPECT_EQ(qplat::Cp932ToUtf8(kEffectRenderListName), "\xE3\x82\xA8\xE3\x83\x95\xE3\x82\xA7\xE3\x82\xAF\xE3\x83\x88"
                                                         "\xE6\x8F\x8F\xE7\x94\xBB"); // エフェクト描画
    CRenderList list(kEffectRenderListName, kEffectRenderListCapacity, nullptr);
    EXPECT_STREQ(list.GetName(), kEffectRenderListName);
    EXPECT_STREQ(list.GetClassName(), "CRenderList");
    EXPECT_EQ(list.GetCapacity(), 2000u);
    EXPECT_EQ(list.GetEntryCount(), 0u);
    // A null object is never stored.
    EXPECT_EQ(list.Add(nullptr, nullptr), 1);
    EXPECT_EQ(list.GetEntryCount(), 0u);
}

} // namespace
