// A placeholder scene's plain screen read back from an offscreen GL device:
// its lines of text show at the top left, in the game's font, and nothing
// else is drawn.
#include "engine/graphics/GraphicsFixture.h"

#include "engine/graphics/FontTexture.h"
#include "game/app/GameGlobals.h"
#include "game/app/PlaceholderScene.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

namespace {

class PlaceholderDraw : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        width = 1024;
        height = 768;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
        SetScreenScale(width, height);
        // The boot's face, "ＭＳ ゴシック" in Shift-JIS.
        ASSERT_NE(font.Create(1024, 1024, D3DFMT_A8R8G8B8, "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", 24), 0);
    }
    void TearDown() override
    {
        font.Release();
        GraphicsTest::TearDown();
    }
    // Bright pixels in a rectangle of the back buffer.
    int Bright(UINT left, UINT top, UINT right, UINT bottom)
    {
        int n = 0;
        for (UINT y = top; y < bottom; y += 2)
            for (UINT x = left; x < right; x += 2)
                n += gfxtest::Channel(Pixel(x, y), 1) > 128 ? 1 : 0;
        return n;
    }

    gametest::GameStateGuard guard;
    CFontTexture font;
};

TEST_F(PlaceholderDraw, NamesTheSceneInLinesOfTextAndDrawsNothingElse)
{
    CPlaceholderScene scene(SCENE_RECORDS, "Records");
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    EXPECT_EQ(scene.Draw(&font), 1);
    // Three lines from (32, 32), 40 pixels apart.
    const int first = Bright(32, 32, 700, 70);
    const int second = Bright(32, 72, 700, 110);
    const int third = Bright(32, 112, 700, 150);
    const int below = Bright(0, 200, 1024, 768);
    device.EndSceneAndPresent();
    EXPECT_GT(first, 40) << "the heading";
    EXPECT_GT(second, 40) << "\"This scene is not built yet.\"";
    EXPECT_GT(third, 40) << "the key hint";
    EXPECT_EQ(below, 0);
    EXPECT_EQ(scene.Draw(nullptr), 0) << "without a font nothing is drawn";
}

} // namespace
