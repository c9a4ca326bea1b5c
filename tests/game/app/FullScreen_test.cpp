// Full screen as a player meets it on a desktop of another shape or size
// than the game's: the game booted with "windowed" off in its settings, its
// picture read back from the frame the window shows: the desktop's size,
// the game's picture scaled to fit with its proportions kept and black bars
// beside it, while the game itself keeps its own size. A pointer on a title
// menu item of the shown picture reads, in the game, as a point on that item.
#include "support/PlayHarness.h"

#include "engine/core/AppWindow.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/input/InputManager.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/base/GameGlobals.h"
#include "game/scenes/TitleScene.h"
#include "platform/win32/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Desktop {
    const char* name;
    int width;
    int height;
};

int Channel(D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Mean colour of a rectangle of a picture, per channel (blue, green, red).
struct Mean {
    double c[3] = {0, 0, 0};
};
Mean MeanOf(const std::vector<D3DCOLOR>& pixels, int stride, double x0, double y0, double x1, double y1)
{
    Mean m;
    int n = 0;
    for (int y = static_cast<int>(std::ceil(y0)); y < static_cast<int>(std::floor(y1)); ++y)
        for (int x = static_cast<int>(std::ceil(x0)); x < static_cast<int>(std::floor(x1)); ++x) {
            const D3DCOLOR p = pixels[static_cast<std::size_t>(y) * stride + x];
            for (int k = 0; k < 3; ++k)
                m.c[k] += Channel(p, 8 * k);
            ++n;
        }
    for (double& v : m.c)
        v /= std::max(n, 1);
    return m;
}

class FullScreen : public ::testing::TestWithParam<Desktop> {};

TEST_P(FullScreen, ThePictureFillsTheDesktopInProportionAndThePointerMapsBack)
{
    const Desktop desktop = GetParam();
    playtest::CPlayHarness game;
    playtest::BootOptions options;
    options.fullScreen = true;
    options.desktopWidth = desktop.width;
    options.desktopHeight = desktop.height;
    std::string why;
    ASSERT_TRUE(game.Boot(options, &why)) << why;

    // The game keeps its own size: back buffer, client area, logic screen.
    ASSERT_FALSE(game.Pixels().empty());
    EXPECT_EQ(game.PixelsWidth(), 1024u);
    EXPECT_EQ(game.PixelsHeight(), 768u);
    const HWND window = g_GameApp->GetAppWindow()->GetWindow();
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 768);
    // Full screen on the desktop's own size, no mode of another size.
    SDL_Window* sdl = qplat::GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(sdl, &ww, &wh);
    EXPECT_EQ(ww, desktop.width);
    EXPECT_EQ(wh, desktop.height);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desktop.width);

    std::vector<D3DCOLOR> frame;
    UINT fw = 0, fh = 0;
    ASSERT_TRUE(game.WindowFrame(frame, fw, fh));
    ASSERT_EQ(fw, static_cast<UINT>(desktop.width));
    ASSERT_EQ(fh, static_cast<UINT>(desktop.height));

    // Where a 4:3 picture fits: as large as the desktop allows, centred.
    const double scale = std::min(desktop.width / 1024.0, desktop.height / 768.0);
    const double left = (desktop.width - 1024.0 * scale) / 2;
    const double top = (desktop.height - 768.0 * scale) / 2;
    const double right = left + 1024.0 * scale;
    const double bottom = top + 768.0 * scale;
    EXPECT_TRUE(left >= 1 || top >= 1) << "these desktops have bars";

    // The bars are black, every pixel of them.
    int lit = 0;
    for (int y = 0; y < desktop.height; ++y)
        for (int x = 0; x < desktop.width; ++x) {
            const bool bar = x < std::floor(left) || x >= std::ceil(right) || y < std::floor(top) ||
                             y >= std::ceil(bottom);
            if (bar && (frame[static_cast<std::size_t>(y) * fw + x] & 0xFFFFFF) != 0)
                ++lit;
        }
    EXPECT_EQ(lit, 0) << "pixels lit on the bars";

    // Inside, the game's picture, scaled alike both ways: every block of it
    // shows where the scale puts it, in its own colour.
    const std::vector<D3DCOLOR>& picture = game.Pixels();
    constexpr int kBlock = 64;
    int blocks = 0, off = 0, distinct = 0;
    Mean first;
    for (int by = 0; by < 768 / kBlock; ++by)
        for (int bx = 0; bx < 1024 / kBlock; ++bx) {
            // A pixel in from each edge, where the filter mixes in the neighbours.
            const double x0 = bx * kBlock + 1, y0 = by * kBlock + 1;
            const double x1 = x0 + kBlock - 2, y1 = y0 + kBlock - 2;
            const Mean want = MeanOf(picture, 1024, x0, y0, x1, y1);
            const Mean shown = MeanOf(frame, static_cast<int>(fw), left + x0 * scale, top + y0 * scale,
                                      left + x1 * scale, top + y1 * scale);
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d = std::max(d, std::abs(want.c[k] - shown.c[k]));
            off += d > 4.0 ? 1 : 0;
            if (blocks == 0)
                first = want;
            else if (std::abs(want.c[0] - first.c[0]) + std::abs(want.c[1] - first.c[1]) +
                         std::abs(want.c[2] - first.c[2]) > 30)
                ++distinct;
            ++blocks;
        }
    EXPECT_EQ(off, 0) << "of " << blocks << " blocks";
    EXPECT_GT(distinct, blocks / 4) << "the title shows a picture, not one colour";

    // The pointer on a menu item of the shown picture is, for the game, on
    // that item: the title draws item i at (370, 440 + 40 i), 40 high and at
    // least 117 wide.
    ASSERT_EQ(game.Director()->GetSceneIndex(), SCENE_TITLE);
    CInputManager* input = g_GameApp->GetInputManager();
    ASSERT_NE(input, nullptr);
    for (int item : {0, 3, 6}) {
        const double lx = 370 + 58, ly = 440 + 40 * item + 20;
        const int px = static_cast<int>(std::lround(left + lx * scale));
        const int py = static_cast<int>(std::lround(top + ly * scale));
        SDL_WarpMouseInWindow(sdl, px, py);
        ASSERT_TRUE(game.Frame());
        float at[2] = {-1, -1};
        input->GetCursorPos(at);
        EXPECT_GE(at[0], 370) << "item " << item;
        EXPECT_LT(at[0], 370 + 117) << "item " << item;
        EXPECT_GE(at[1], 440 + 40 * item) << "item " << item;
        EXPECT_LT(at[1], 480 + 40 * item) << "item " << item;
        // Within a pixel of the scale's own answer.
        EXPECT_NEAR(at[0], lx, 1.0);
        EXPECT_NEAR(at[1], ly, 1.0);
    }
    // On a bar the pointer is outside the game's picture, as beside a window.
    SDL_WarpMouseInWindow(sdl, left >= 1 ? 0 : desktop.width / 2, left >= 1 ? desktop.height / 2 : 0);
    ASSERT_TRUE(game.Frame());
    float at[2] = {0, 0};
    input->GetCursorPos(at);
    EXPECT_TRUE(at[0] < 0 || at[1] < 0) << at[0] << ", " << at[1];

    // Windowed again, as the options scene switches it: the window is the
    // game's size and shows the picture as it is.
    ASSERT_EQ(g_GraphicsDevice->ChangeDisplayMode(1, 1024, 768), 1);
    ASSERT_TRUE(game.Frame());
    SDL_GetWindowSize(sdl, &ww, &wh);
    EXPECT_EQ(ww, 1024);
    EXPECT_EQ(wh, 768);
    ASSERT_TRUE(game.WindowFrame(frame, fw, fh));
    EXPECT_EQ(fw, 1024u);
    EXPECT_EQ(fh, 768u);
    EXPECT_EQ(frame, game.Pixels());
    EXPECT_TRUE(game.CloseAndEnd());
}

INSTANTIATE_TEST_SUITE_P(Desktops, FullScreen,
                         ::testing::Values(Desktop{"Wide1920x1080", 1920, 1080}, Desktop{"Tall1280x1024", 1280, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
