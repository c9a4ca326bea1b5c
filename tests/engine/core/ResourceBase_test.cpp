/*
 * Pins down the contract of the aligned allocator and of CResourceBase, which is built on it. The
 * allocator tests cover alignment, zero filling and refused requests. The resource tests then
 * follow the one buffer that SetName and AllocBuffer share, through replacement, Release and
 * member-wise copying.
 */
#include "engine/core/ResourceBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(AlignedAlloc, IsAlignedAndZeroFilled)
{
    // The sizes lie on both sides of the 16-byte alignment. Size 0 must still give a real block,
    // not null.
    for (std::size_t n : {0u, 1u, 3u, 15u, 16u, 17u, 100u, 4096u}) {
        auto* p = static_cast<unsigned char*>(AlignedAlloc(n, 16));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(p[i], 0) << n;
        std::memset(p, 0xAB, n); // the whole block is ours to write
        AlignedFree(p);
    }
    // Freeing null must be harmless.
    AlignedFree(nullptr);
}

TEST(AlignedAlloc, RefusesBadAlignmentsAndOverflowingSizes)
{
    EXPECT_EQ(AlignedAlloc(8, 0), nullptr);
    // 24 is a multiple of 8 but no power of two, so it is refused just as 0 is.
    EXPECT_EQ(AlignedAlloc(8, 24), nullptr);
    EXPECT_EQ(AlignedAlloc(SIZE_MAX, 16), nullptr);
    // Adding only the 16 bytes of alignment to this size would wrap round to 7, so the sum has to
    // be checked before it is used as a small request.
    EXPECT_EQ(AlignedAlloc(SIZE_MAX - 8, 16), nullptr);
    void* big = AlignedAlloc(64, 4096);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big) % 4096, 0u);
    AlignedFree(big);
}

// The block a read fills whole: aligned, writable to its last byte, refused
// as the zero-filled one is.
TEST(AlignedAllocUninitialised, IsAlignedAndRefusesWhatAlignedAllocRefuses)
{
    for (std::size_t n : {0u, 1u, 17u, 4096u, 200000u}) {
        auto* p = static_cast<unsigned char*>(AlignedAllocUninitialised(n, 16));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
        std::memset(p, 0xCD, n);
        AlignedFree(p);
    }
    EXPECT_EQ(AlignedAllocUninitialised(8, 24), nullptr);
    EXPECT_EQ(AlignedAllocUninitialised(SIZE_MAX - 8, 16), nullptr);
}

// The member has no initialiser, so a zero in it can only come from the memory the object is made
// in.
struct Derived : CResourceBase {
    int value;
    const char* GetClassName() const override { return "Derived"; }
};

TEST(ResourceBase, NewGivesZeroedAlignedObjects)
{
    auto* d = new Derived;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % 16, 0u);
    EXPECT_EQ(d->value, 0); // zeroed by the allocator, not by a constructor
    EXPECT_STREQ(d->GetClassName(), "Derived");
    d->Release(0);
    delete d;
}

TEST(ResourceBase, NameBufferFollowsItsRules)
{
    CResourceBase r;
    EXPECT_EQ(r.GetName(), nullptr);
    EXPECT_EQ(r.GetBufferSize(), 0);
    EXPECT_EQ(r.GetType(), 0);
    EXPECT_STREQ(r.GetClassName(), "CResourceBase");

    r.SetName("abc");
    EXPECT_STREQ(r.GetName(), "abc");
    // Three letters and the terminator.
    EXPECT_EQ(r.GetBufferSize(), 4);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.GetName()) % 16, 0u);
    r.SetName(nullptr);
    EXPECT_EQ(r.GetName(), nullptr);
    EXPECT_EQ(r.GetBufferSize(), 4); // the size keeps its old value

    auto* buf = static_cast<unsigned char*>(r.AllocBuffer(10));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(r.GetBufferSize(), 10);
    EXPECT_EQ(buf[9], 0);
    // A size of zero drops the current buffer and returns null, but like SetName(nullptr) it
    // leaves the recorded size alone, here at 10. A negative size is refused in the same way.
    EXPECT_EQ(r.AllocBuffer(0), nullptr);
    EXPECT_EQ(r.GetName(), nullptr);
    EXPECT_EQ(r.GetBufferSize(), 10);
    EXPECT_EQ(r.AllocBuffer(-5), nullptr);

    r.SetName("x");
    EXPECT_EQ(r.Release(0), 1);
    EXPECT_EQ(r.GetName(), nullptr);
    // A second Release finds no buffer and must still report 1.
    EXPECT_EQ(r.Release(0), 1);
}

TEST(ResourceBase, NameConstructorCopiesAndCopyShares)
{
    CResourceBase a("name");
    EXPECT_STREQ(a.GetName(), "name");
    EXPECT_EQ(a.GetBufferSize(), 5);
    CResourceBase b;
    b = a; // member-wise: the buffer is shared, not duplicated
    EXPECT_EQ(b.GetName(), a.GetName());
    // Released through one object only, since b holds the same pointer and not a copy of its own.
    a.Release(0);
}

} // namespace
