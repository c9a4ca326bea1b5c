/*
 * Exercises the growable list and the two lists of named resources built on it. The CList tests
 * compare counts and contents after each edit, using Values to take a snapshot. The resource tests
 * put stack objects into a list and look them up by full name or by file name, and the peer test
 * deletes the list to show that its elements survive. Objects in those tests belong to the test,
 * which releases them itself.
 */
#include "engine/core/List.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct EventPair {
    std::int32_t type;
    std::int32_t arg;
};

std::vector<int> Values(const CList<int>& l)
{
    std::vector<int> v;
    for (std::uint32_t i = 0; i < l.GetCount(); ++i)
        v.push_back(l.GetAt(i));
    return v;
}

// A list built with a count already holds that many zero elements, so SetAt on an existing index
// replaces one and leaves the count alone.
TEST(List, CountConstructorHoldsZeroSlots)
{
    CList<void*> l(14);
    ASSERT_EQ(l.GetCount(), 14u);
    for (std::uint32_t i = 0; i < 14; ++i)
        EXPECT_EQ(l.GetAt(i), nullptr);
    int x = 0;
    EXPECT_EQ(l.SetAt(&x, 3), 1);
    EXPECT_EQ(l.GetCount(), 14u);
    EXPECT_EQ(l.GetAt(3), &x);
    EXPECT_EQ(l.GetAt(2), nullptr);

    CList<int> named("keys", 2);
    EXPECT_STREQ(named.GetName(), "keys");
    EXPECT_EQ(named.GetCount(), 2u);
    EXPECT_STREQ(named.GetClassName(), "CList");
}

TEST(List, EditingOperationsKeepExactCountsAndOrder)
{
    CList<int> l;
    EXPECT_EQ(l.SetAt(7, 5), 1); // grows: five zeros, then the element
    EXPECT_EQ(Values(l), (std::vector<int>{0, 0, 0, 0, 0, 7}));

    CList<int> m;
    m.Add(1);
    m.Add(2);
    m.Add(3);
    EXPECT_EQ(m.InsertAt(4, 1000), 1); // beyond the end: appended
    EXPECT_EQ(m.InsertAt(9, 1), 1);
    // At this point the list is 1, 9, 2, 3, 4: index 1000 was clamped to the end, while index 1
    // pushed the later elements up.
    m.InsertFirst(0);
    EXPECT_EQ(Values(m), (std::vector<int>{0, 1, 9, 2, 3, 4}));
    EXPECT_EQ(m.RemoveAt(6), 0);
    EXPECT_EQ(m.RemoveAt(2), 1);
    EXPECT_EQ(Values(m), (std::vector<int>{0, 1, 2, 3, 4}));

    EXPECT_EQ(m.Resize(2), 1);
    EXPECT_EQ(Values(m), (std::vector<int>{0, 1}));
    // Growing again fills with zeros. The 2, 3 and 4 cut off by the shrink do not come back.
    EXPECT_EQ(m.Resize(5), 1);
    EXPECT_EQ(Values(m), (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_EQ(m.Resize(0), 1);
    EXPECT_EQ(m.GetCount(), 0u);
    EXPECT_EQ(m.GetItem(0), nullptr);

    CList<int> one;
    one.Add(5);
    EXPECT_EQ(one.RemoveAt(0), 1);
    EXPECT_EQ(one.GetCount(), 0u);
    EXPECT_EQ(one.Add(6), 1); // still usable
    EXPECT_EQ(Values(one), (std::vector<int>{6}));
}

TEST(List, SetCopiesOrZeroesAndGetItemChecks)
{
    CList<EventPair> l;
    // A null source with a count gives that many zeroed elements instead of failing.
    EXPECT_EQ(l.Set(nullptr, 4), 1);
    ASSERT_EQ(l.GetCount(), 4u);
    EXPECT_EQ(l.GetItem(3)->type, 0);
    const EventPair src[2] = {{1, 10}, {2, 20}};
    EXPECT_EQ(l.Set(src, 2), 1);
    EXPECT_EQ(l.GetAt(1).arg, 20);
    // Set replaced the four elements with two, so index 2 is now out of range and GetItem answers
    // null.
    EXPECT_EQ(l.GetItem(2), nullptr);
    l.GetItem(0)->arg = 11; // the item is the slot itself
    EXPECT_EQ(l.GetPtr(0)->arg, 11);
}

TEST(List, ReleaseClearsNameAndElementsAndStaysUsable)
{
    CList<int> l("n", 3);
    EXPECT_EQ(l.Release(0), 1);
    EXPECT_EQ(l.GetCount(), 0u);
    EXPECT_EQ(l.GetName(), nullptr);
    // A second Release on an already empty list still succeeds.
    EXPECT_EQ(l.Release(0), 1);
    l.Add(1);
    EXPECT_EQ(l.GetCount(), 1u);
}

TEST(List, IndexAtTheLimitIsRefused)
{
    CList<int> l;
    // Storing at this index would need a count of index + 1, which wraps to 0 in 32 bits. It must
    // be refused before anything grows.
    EXPECT_EQ(l.SetAt(1, 0xFFFFFFFFu), 0);
    EXPECT_EQ(l.GetCount(), 0u);
}

struct Named : CResourceBase {
    explicit Named(const char* n) : CResourceBase(n) {}
};

// The list starts with a null entry and an unnamed resource, which the searches must step over.
// They still take up positions, so the first b is at index 3. FindByFileName cuts both the wanted
// path and the stored name down to the part after the last backslash, so the folders need not
// agree.
TEST(ResourceList, FindsByNameAndByFileName)
{
    Named a("Texture\\a.dds"), b("b"), b2("b"), unnamed("x");
    unnamed.SetName(nullptr);
    CResourceList l;
    EXPECT_STREQ(l.GetClassName(), "CResourceList");
    l.Add(nullptr);
    l.Add(&unnamed);
    l.Add(&a);
    l.Add(&b);
    l.Add(&b2);
    EXPECT_EQ(l.FindByName("b"), &b); // the first of two equal names
    EXPECT_EQ(l.IndexOfName("b"), 3);
    EXPECT_EQ(l.IndexOfName("B"), -1); // case matters
    EXPECT_EQ(l.IndexOfName("absent"), -1);
    EXPECT_EQ(l.IndexOfName(nullptr), -1);
    EXPECT_EQ(l.FindByName(nullptr), nullptr);
    EXPECT_EQ(l.FindByFileName("Other\\Folder\\a.dds"), &a);
    EXPECT_EQ(l.FindByFileName("a.dds"), &a);
    EXPECT_EQ(l.FindByFileName("A.dds"), nullptr);
    EXPECT_EQ(l.FindByFileName(nullptr), nullptr);
    const std::string huge(300, 'x');
    EXPECT_EQ(l.FindByFileName(huge.c_str()), nullptr);
    // A long path with a short file name is still compared by its file name,
    // and a long file name too.
    const std::string deep = std::string(300, 'd') + "\\a.dds";
    EXPECT_EQ(l.FindByFileName(deep.c_str()), &a);
    // The stored name is 581 characters and its file name 300, so neither side of the comparison
    // may rely on a short fixed buffer.
    Named longNamed((std::string(280, 'p') + "\\" + huge).c_str());
    l.Add(&longNamed);
    EXPECT_EQ(l.FindByFileName(huge.c_str()), &longNamed);
    EXPECT_EQ(l.FindByFileName(("Other\\" + huge).c_str()), &longNamed);
    longNamed.Release(0);
    a.Release(0);
    b.Release(0);
    b2.Release(0);
}

int s_peersDeleted = 0;
// Counts destructor calls, so the test can tell whether the list deleted its elements.
struct Peer : CResourceBase {
    ~Peer() override { ++s_peersDeleted; }
};

TEST(PeerList, FindsPeersByAddressAndLeavesThemAlone)
{
    auto* list = new CPeerList();
    EXPECT_STREQ(list->GetClassName(), "CResourceList");
    Peer a, b, again;
    a.SetName("127.0.0.2");
    b.SetName("127.0.0.3");
    again.SetName("127.0.0.2");
    list->Add(&a);
    list->Add(&b);
    list->Add(&again);
    EXPECT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(list->FindByName("127.0.0.2"), &a); // the first in list order
    EXPECT_EQ(list->FindByName("127.0.0.3"), &b);
    EXPECT_EQ(list->FindByName("127.0.0.4"), nullptr);
    EXPECT_EQ(list->FindByName("127.0.0."), nullptr); // whole text, byte for byte
    // The peers live on the stack, so a list that deleted its elements would break here. The names
    // are read afterwards to show they were not released either.
    delete list;
    EXPECT_EQ(s_peersDeleted, 0);
    EXPECT_STREQ(a.GetName(), "127.0.0.2");
    a.Release(0);
    b.Release(0);
    again.Release(0);
}

} // namespace
