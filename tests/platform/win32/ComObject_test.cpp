#include "platform/win32/ComObject.h"

#include <gtest/gtest.h>

namespace {

// Interfaces with the COM count methods, as the layers declare them.
template <int N>
struct ICounted {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~ICounted() = default;
};
using IFirst = ICounted<1>;
using ISecond = ICounted<2>;

class Both final : public qplat::ComObject<IFirst, ISecond> {
public:
    explicit Both(bool& destroyed) : m_destroyed(destroyed) {}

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
    // The last release through the second interface frees the whole object.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

} // namespace
