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
};

#define QUORVANE_AT_TWO_WINDOW_SIZES(suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Windows, suite,                                                                     \
                             ::testing::Values(racedraw::Size{1024, 768}, racedraw::Size{640, 480}),             \
                             racedraw::SizeName)

} // namespace racedraw
