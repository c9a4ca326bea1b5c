/*
 * Checks a fixed-size object pool that constructs objects in its slots and destroys them on Free
 * or Release. Resize has to come before the first Alloc, since an unsized pool has no slots. The
 * tests follow the free hint, the live count and s_destroyed, a counter shared by the tests and
 * therefore reset right before each measured step.
 */
#include "engine/core/MemoryList.h"

#include <gtest/gtest.h>

namespace {

int s_destroyed = 0;

struct Pooled : CResourceBase {
    Pooled() : marker(42) {}
    ~Pooled() override { ++s_destroyed; }
    int marker;
};

} // namespace

// A template must be specialised in a namespace that encloses it and before its first use for that
// type, so the unnamed namespace is closed around this and reopened.
template <>
struct QenRelocatable<Pooled> : std::true_type {};

namespace {

TEST(MemoryList, AllocTakesLowestFreeSlotAndFillsUp)
{
    CMemoryList<Pooled> pool;
    EXPECT_STREQ(pool.GetClassName(), "CMemoryList");
    EXPECT_EQ(pool.Alloc(), nullptr); // not sized yet
    ASSERT_EQ(pool.Resize(3), 1);
    Pooled* s0 = pool.Alloc();
    Pooled* s1 = pool.Alloc();
    Pooled* s2 = pool.Alloc();
    EXPECT_EQ(s0, pool.GetPtr(0));
    EXPECT_EQ(s1, pool.GetPtr(1));
    EXPECT_EQ(s2, pool.GetPtr(2));
    EXPECT_EQ(s1->marker, 42); // constructed in place
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.GetLiveCount(), 3);

    s_destroyed = 0;
    EXPECT_EQ(pool.Free(s1), 1);
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(pool.GetFreeHint(), 1);
    EXPECT_EQ(pool.Alloc(), s1);
    // The hint moves past live slots to the next free one. 3 equals the capacity, so the pool is
    // full.
    EXPECT_EQ(pool.GetFreeHint(), 3); // slot 2 is live
    EXPECT_EQ(pool.Alloc(), nullptr);

    EXPECT_EQ(pool.Free(s2), 1);
    EXPECT_EQ(pool.Free(s0), 1);
    EXPECT_EQ(pool.GetFreeHint(), 0);
    EXPECT_EQ(pool.Alloc(), s0);
    // Slot 1 is still live, so after refilling slot 0 the hint skips to 2.
    EXPECT_EQ(pool.GetFreeHint(), 2);
    EXPECT_EQ(pool.GetLiveCount(), 2);
    pool.Free(s0);
    pool.Free(s1);
}

TEST(MemoryList, FreeRefusesForeignAddressesAndSecondFrees)
{
    CMemoryList<Pooled> pool;
    pool.Resize(2);
    Pooled* a = pool.Alloc();
    Pooled outside;
    EXPECT_EQ(pool.Free(&outside), 0);
    // An address inside the pool that is not the start of a slot is refused as well.
    EXPECT_EQ(pool.Free(reinterpret_cast<Pooled*>(reinterpret_cast<char*>(a) + 4)), 0);
    s_destroyed = 0;
    EXPECT_EQ(pool.Free(a), 1);
    EXPECT_EQ(pool.Free(a), 0); // already free: nothing destroyed twice
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(pool.GetLiveCount(), 0);
}

TEST(MemoryList, ReleaseDestroysEveryLiveObject)
{
    CMemoryList<Pooled> pool;
    pool.Resize(4);
    Pooled* a = pool.Alloc();
    pool.Alloc();
    pool.Alloc();
    pool.Free(a); // a hole below live objects
    s_destroyed = 0;
    EXPECT_EQ(pool.Release(0), 1);
    // The live objects sit in slots 1 and 2, so Release must go by each slot's state and not just
    // take the first two.
    EXPECT_EQ(s_destroyed, 2);
    EXPECT_EQ(pool.GetLiveCount(), 0);
    EXPECT_EQ(pool.GetCapacity(), 0u);
    EXPECT_EQ(pool.Alloc(), nullptr);

    // Released with nothing live: nothing destroyed, and the pool can be sized again.
    pool.Resize(1);
    s_destroyed = 0;
    pool.Release(0);
    EXPECT_EQ(s_destroyed, 0);
}

TEST(MemoryList, ShrinkingKeepsTheHintInsideThePool)
{
    CMemoryList<Pooled> pool;
    pool.Resize(2);
    pool.Alloc();
    pool.Alloc();
    pool.Resize(0);
    EXPECT_EQ(pool.Alloc(), nullptr); // never constructs outside the array
    // Filling the pool had moved the hint to 2. Kept at that value it would make the resized pool
    // look full.
    pool.Resize(2);
    EXPECT_NE(pool.Alloc(), nullptr);
}

} // namespace
