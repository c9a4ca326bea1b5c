// The --title-frame option's parts: its argument list and the BMP it
// writes, read back by the image layer's own decoder (odd widths pad rows).
#include "game/app/GameApp.h"
#include "game/app/TitleFrame.h"
#include "platform/d3d9/ImageDecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TitleFrame, OnlyTheOptionWithItsFileAsTheWholeArgumentList)
{
    struct Case {
        std::vector<const char*> args;
        std::string file;
    };
    const Case cases[] = {
        {{"quorvane", "--title-frame", "shot.bmp"}, "shot.bmp"},
        {{"quorvane", "--title-frame", "/tmp/a b.bmp"}, "/tmp/a b.bmp"},
        {{"quorvane", "--title-frame"}, ""},
        {{"quorvane", "--title-frame", "a", "b"}, ""},
        {{"quorvane", "--title-frames", "a"}, ""},
        {{"quorvane", "Y"}, ""},
        {{"quorvane"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseTitleFrame(static_cast<int>(c.args.size()), c.args.data()), c.file) << c.args.size();
        // The option never turns on the alternative assets.
        EXPECT_EQ(ParseAltAssets(static_cast<int>(c.args.size()), c.args.data()),
                  c.args.size() == 2 && std::string(c.args[1]) == "Y" ? 1 : 0);
    }
    EXPECT_EQ(ParseTitleFrame(0, nullptr), "");
}

TEST(TitleFrame, TheBmpReadsBackAsTheFrameItWasMadeOf)
{
    for (const std::uint32_t width : {1u, 2u, 3u, 5u, 8u}) {
        const std::uint32_t height = 3;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0x00000000u | static_cast<std::uint32_t>((i * 37) & 0xFF) << 16 |
                        static_cast<std::uint32_t>((i * 91 + 7) & 0xFF) << 8 | static_cast<std::uint32_t>(i * 13 & 0xFF);
        const std::vector<std::uint8_t> bmp = EncodeBmp24(width, height, pixels.data());
        EXPECT_EQ(bmp.size(), 54 + ((width * 3 + 3) & ~3u) * height);
        qplat::DecodedImage image;
        ASSERT_TRUE(SUCCEEDED(qplat::DecodeImageFromMemory(bmp.data(), bmp.size(), image))) << width;
        ASSERT_EQ(image.info.Width, width);
        ASSERT_EQ(image.info.Height, height);
        ASSERT_EQ(image.levels.size(), 1u);
        // The back buffer's alpha is not the picture's: the file is opaque.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(image.levels[0][i], pixels[i] | 0xFF000000u) << width << " at " << i;
    }
}

} // namespace
