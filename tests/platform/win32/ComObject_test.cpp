#include "platform/win32/ComObject.h"

#include <gtest/gtest.h>

namespace {

// Two interfaces with the COM count methods, as the layers declare them.
struct IFirst {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual int First() = 0;

protected:
    ~IFirst() = default;
};

struct ISecond {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual int Second() = 0;

protected:
    ~ISecond() = default;
};

class Both final : public qplat::ComObject<IFirst, ISecond> {
public:
    explicit Both(bool& destroyed) : m_destroyed(destroyed) {}
    int First() override { return 1; }
    int Second() override { return 2; }

private:
    ~Both() override { m_destroyed = true; }
    bool& m_destroyed;
};

TEST(ComObject, OneCountForEveryInterfaceAndDeletedAtZero)
{
    bool destroyed = false;
    auto* object = new Both(destroyed);
    IFirst* first = object;
    ISecond* second = object;
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(second->AddRef(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(second->Second(), 2);
    // The last release through the second interface frees the whole object.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

} // namespace
