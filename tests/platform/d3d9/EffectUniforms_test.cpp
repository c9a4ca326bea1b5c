#include "DeviceFixture.h"

#include <cstdint>
#include <vector>

namespace {

using d3dtest::DeviceTest;

// Eight colours in one uniform array; each eight-pixel column of the 64x48
// back buffer shows the element of its index, so one draw reads them all.
class EffectArrayTest : public DeviceTest {
protected:
    ID3DXEffect* fx = nullptr;
    void SetUp() override
    {
        DeviceTest::SetUp();
        const char text[] = R"(parameter float4 g_Colours[8];
vertex V <<< void main() { gl_Position = vec4(a_Position.xy, 0.5, 1.0); } >>>
fragment F <<< void main() { o_Color = g_Colours[clamp(int(gl_FragCoord.x) / 8, 0, 7)]; } >>>
technique T { pass P { vertex = V; fragment = F; } }
)";
        ASSERT_EQ(D3DXCreateEffect(device, text, sizeof text - 1, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3D_OK);
    }
    void TearDown() override
    {
        if (fx != nullptr)
            fx->Release();
        DeviceTest::TearDown();
    }
    // The whole screen drawn with the effect; the uniform bytes it sent.
    std::uint64_t DrawAll()
    {
        qplat::D3D9ResetStats(device);
        DrawEffectOverScreen(fx);
        qplat::D3D9Flush(device);
        return qplat::D3D9GetStats(device).uniformBytes;
    }
};

// Colour k of a set: its red, green and blue bits, each 0 or 1, so that the
// frame shows it exactly.
D3DCOLOR Packed(int k)
{
    return 0xFF000000u | ((k & 4) != 0 ? 0xFF0000u : 0u) | ((k & 2) != 0 ? 0xFF00u : 0u) | ((k & 1) != 0 ? 0xFFu : 0u);
}

TEST_F(EffectArrayTest, OnlyTheElementsThatChangedAreSentAndEveryElementShows)
{
    // Each step sets the first `count` elements to `colours`; the program
    // then holds all eight as the parameter does, after sending the run from
    // the first element that changed to the last.
    struct Step {
        const char* what;
        int count;
        int colours[8];
        std::uint64_t sentElements;
    } steps[] = {
        {"the first upload sends all", 8, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
        {"the same values again send none", 8, {0, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"one in the middle", 8, {0, 1, 2, 3, 4, 2, 6, 7}, 1},
        {"from the second to the seventh", 8, {0, 7, 2, 3, 4, 2, 5, 7}, 6},
        {"the last alone", 8, {0, 7, 2, 3, 4, 2, 5, 1}, 1},
        {"a shorter set keeps the rest", 3, {6, 6, 6}, 3},
        {"back to the first set", 8, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
    };
    int held[8] = {};
    for (const Step& s : steps) {
        std::vector<float> values;
        for (int k = 0; k < s.count; ++k) {
            const int c = s.colours[k];
            held[k] = c;
            values.insert(values.end(), {(c & 4) != 0 ? 1.0f : 0.0f, (c & 2) != 0 ? 1.0f : 0.0f,
                                         (c & 1) != 0 ? 1.0f : 0.0f, 1.0f});
        }
        ASSERT_EQ(fx->SetValue("g_Colours", values.data(), static_cast<UINT>(values.size() * sizeof(float))),
                  D3D_OK);
        const std::uint64_t sent = DrawAll();
        if (&s == &steps[0])
            EXPECT_GE(sent, s.sentElements * 16) << s.what << " (and the pass's own set-up)";
        else
            EXPECT_EQ(sent, s.sentElements * 16) << s.what;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(Pixel(static_cast<UINT>(k * 8 + 4), 24), Packed(held[k])) << s.what << ": element " << k;
    }
}

} // namespace
