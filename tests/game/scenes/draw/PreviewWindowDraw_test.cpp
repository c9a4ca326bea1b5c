// The versus setup's preview window read back from an offscreen GL device at
// two window sizes: the race captured into the preview target shows inside
// the window and nowhere else of the setup screen, and without the target
// the screen is drawn without it.
#include "../../race/draw/WindowSizeTest.h"

#include "TestPictures.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneAssets.h"
#include "game/scenes/VersusSetupScene.h"
#include "game/support/GameStateGuard.h"
#include "support/TempDir.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr D3DCOLOR kBackColour = 0xFF203040u;
constexpr D3DCOLOR kRaceColour = 0xFFC03020u;
constexpr D3DCOLOR kRaceRightColour = 0xFF20C040u;

class PreviewWindowDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        SetScreenScale(width, height);
        const std::string path = folder.path() + "/back.dds";
        ASSERT_TRUE(drawtest::WriteSolidPicture(path, kBackColour));
        for (int i = 0; i < kSceneImageCount; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        ASSERT_TRUE(sprites[kSelectBackImage]->LoadFromFile(path.c_str()));
        for (CRacer& r : racers)
            r.SetControlState(RACER_ABSENT);
        ASSERT_EQ(setup.Load(&device, &images, nullptr, nullptr), 1);
        ASSERT_TRUE(setup.HasPreview());
        setup.Init(racers);
    }
    void TearDown() override
    {
        setup.Release();
        for (auto& s : sprites)
            s->ReleaseTexture();
        WindowSizeTest::TearDown();
    }
    // The director's draw of the setup: the race (here one colour over the
    // whole screen), its capture, the clear, the setup.
    void DrawFrame()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        device.SetZEnable(FALSE);
        GameDrawRect2D(nullptr, kRaceColour);
        setup.CapturePreview();
        device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        device.Set3DStates();
        setup.Draw();
    }
    // The same with a race of two halves drawn in layout units, as the
    // race's pictures are, into the corner the setup gives it.
    void DrawFrameWithCorner(CGameCamera& camera)
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        device.SetZEnable(FALSE);
        setup.BeginPreviewDraw(&camera);
        D3DVIEWPORT9 vp{};
        D3D()->GetViewport(&vp);
        cornerViewport = vp;
        const FRect left(0.0f, 512.0f * g_ScreenScaleX, 0.0f, 768.0f * g_ScreenScaleY);
        const FRect right(512.0f * g_ScreenScaleX, 1024.0f * g_ScreenScaleX, 0.0f, 768.0f * g_ScreenScaleY);
        GameDrawRect2D(&left, kRaceColour);
        GameDrawRect2D(&right, kRaceRightColour);
        setup.CapturePreview();
        setup.EndPreviewDraw();
        device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        device.Set3DStates();
        setup.Draw();
    }
    D3DCOLOR At(float lx, float ly)
    {
        return Pixel(static_cast<UINT>(lx * width / 1024.0f), static_cast<UINT>(ly * height / 768.0f)) & 0xFFFFFFu;
    }

    gametest::GameStateGuard guard;
    qtest::TempDir folder;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CRacer racers[4];
    CVersusSetupScene setup;
    D3DVIEWPORT9 cornerViewport{};
};

TEST_P(PreviewWindowDraw, TheCapturedRaceShowsInsideTheWindowOnly)
{
    DrawFrame();
    // The window is (620, 170)-(912, 400) on the layout screen.
    EXPECT_EQ(At(766, 285), kRaceColour & 0xFFFFFF) << "the window's middle";
    EXPECT_EQ(At(630, 180), kRaceColour & 0xFFFFFF) << "near its corner";
    EXPECT_EQ(At(600, 285), kBackColour & 0xFFFFFF) << "left of it";
    EXPECT_EQ(At(766, 420), kBackColour & 0xFFFFFF) << "below it";
    EXPECT_EQ(At(100, 700), kBackColour & 0xFFFFFF) << "elsewhere on the screen";
    device.EndSceneAndPresent();

    setup.ReleasePreview();
    EXPECT_FALSE(setup.HasPreview());
    DrawFrame();
    EXPECT_EQ(At(766, 285), kBackColour & 0xFFFFFF) << "no target, no window";
    device.EndSceneAndPresent();
}

// The race drawn only as large as the window shows it still fills the
// window with the whole screen: its left half on the window's left, its
// right half on the right; and the screen's scale and the camera's viewport
// are the window's again for the setup's own pictures.
TEST_P(PreviewWindowDraw, ARaceDrawnAtTheWindowsSizeShowsWholeInTheWindow)
{
    CGameCamera camera;
    camera.Apply();
    const float scaleX = g_ScreenScaleX;
    const float scaleY = g_ScreenScaleY;
    DrawFrameWithCorner(camera);
    // The window is 292x230 of the layout's 1024x768.
    EXPECT_EQ(cornerViewport.Width, static_cast<DWORD>(std::ceil(292.0f * scaleX)));
    EXPECT_EQ(cornerViewport.Height, static_cast<DWORD>(std::ceil(230.0f * scaleY)));
    EXPECT_EQ(setup.GetPreviewWidth(), static_cast<float>(cornerViewport.Width));
    EXPECT_EQ(g_ScreenScaleX, scaleX);
    EXPECT_EQ(g_ScreenScaleY, scaleY);
    D3DVIEWPORT9 vp{};
    D3D()->GetViewport(&vp);
    EXPECT_EQ(vp.Width, static_cast<DWORD>(width));
    EXPECT_EQ(vp.Height, static_cast<DWORD>(height));
    // The window's middle (x 766) is the screen's middle.
    const struct {
        float x, y;
        D3DCOLOR colour;
        const char* what;
    } points[] = {
        {640, 285, kRaceColour, "the screen's left half"},
        {750, 285, kRaceColour, "left of the window's middle"},
        {782, 285, kRaceRightColour, "right of the window's middle"},
        {900, 285, kRaceRightColour, "the screen's right half"},
        {600, 285, kBackColour, "left of the window"},
        {100, 700, kBackColour, "the setup's own pictures at the window's scale"},
    };
    for (const auto& p : points)
        EXPECT_EQ(At(p.x, p.y), p.colour & 0xFFFFFF) << p.what;
    device.EndSceneAndPresent();
}

QUORVANE_AT_TWO_WINDOW_SIZES(PreviewWindowDraw);

} // namespace
