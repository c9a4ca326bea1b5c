// Draw tests run at two window sizes: a GL device on a window of the size
// the parameter gives, and the sizes' names for the test list.
#pragma once

#include "engine/graphics/GraphicsFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace racedraw {

struct Size {
    int width, height;
};

inline std::string SizeName(const ::testing::TestParamInfo<Size>& i)
{
    return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
}

// The window of the parameter's size with a device on GL.
class WindowSizeTest : public gfxtest::GraphicsTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override
    {
        width = GetParam().width;
        height = GetParam().height;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
    }
    // A frame begun for pictures drawn texel for texel, so that a cell's
    // colour reaches the pixels whole.
    void BeginFlat()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set2DStates();
        D3D()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3D()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    // The colour, opaque, at a point of the 1024x768 layout (read before the
    // present).
    D3DCOLOR AtLayout(float lx, float ly)
    {
        const auto x = static_cast<UINT>(lx * static_cast<float>(width) / 1024.0f);
        const auto y = static_cast<UINT>(ly * static_cast<float>(height) / 768.0f);
        return Pixel(x, y) | 0xFF000000u;
    }
};

#define QUORVANE_AT_TWO_WINDOW_SIZES(suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Windows, suite,                                                                     \
                             ::testing::Values(racedraw::Size{1024, 768}, racedraw::Size{640, 480}),             \
                             racedraw::SizeName)

} // namespace racedraw
