// The character selects' model windows, read back from an offscreen GL
// device at two window sizes: a racer of the sample data set placed across
// a window's edge shows only inside that window, the one-player select's
// and a four-player panel's alike. And the result scene, on the same
// racers, turns each to face the camera.
#include "../../race/RaceFixture.h"
#include "../../race/draw/WindowSizeTest.h"

#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/ActorModel.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/scenes/CharSelectFourScene.h"
#include "game/scenes/CharSelectOneScene.h"
#include "game/scenes/ResultScene.h"
#include "game/support/GameStateGuard.h"
#include "platform/win32/File.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr D3DCOLOR kGround = 0xFF404040u;

struct Window {
    float left, top, right, bottom; // layout
};

class CharSelectDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sound.Init());
        SetScreenScale(width, height);
        // Pictures without textures: the scene draws nothing visible but its
        // stencil masks and the racers.
        for (int i = 0; i <= kResultImage; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        // Made before the device: its viewport takes the back buffer's size
        // only now, and places on the screen need it.
        camera.SetViewport(0, 0, 0, 0);
        camera.SetPreset(3);
        char here[4096] = {};
        ASSERT_NE(GetCurrentDirectoryA(sizeof here, here), 0u);
        ASSERT_NE(SetCurrentDirectoryA(racetest::SampleData("").c_str()), 0);
        bool loaded = true;
        for (int i = 0; i < 4; ++i) {
            racer[i].SetCamera(&camera);
            loaded = loaded && racer[i].Load(0, &textures);
            slots[i] = &racer[i];
        }
        SetCurrentDirectoryA(here);
        ASSERT_TRUE(loaded);
        for (int i = 0; i < 4; ++i) {
            racer[i].SetControlState(RACER_ABSENT);
            racer[i].ResetForScene(3, slots, i);
        }
    }
    void TearDown() override
    {
        one.Release();
        four.Release();
        for (CRacer& r : racer) {
            r.CPlayerStatus::Reset();
            r.SetBody(nullptr);
            r.ReleaseVoices();
        }
        for (std::uint32_t t = 0; t < textures.GetCount(); ++t)
            delete textures.GetAt(t);
        sound.Release();
        WindowSizeTest::TearDown();
    }
    // One frame: a grey ground, then what `draw` draws over it, read back.
    std::vector<D3DCOLOR> Frame(const std::function<void()>& draw)
    {
        EXPECT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        device.SetLighting(FALSE);
        device.SetCullMode(D3DCULL_NONE);
        camera.Apply();
        device.SetZEnable(FALSE);
        GameDrawRect2D(nullptr, kGround);
        draw();
        std::vector<D3DCOLOR> pixels;
        UINT w = 0;
        UINT h = 0;
        EXPECT_TRUE(qplat::D3D9ReadBackBuffer(D3D(), pixels, w, h));
        EXPECT_EQ(w, static_cast<UINT>(width));
        device.EndSceneAndPresent();
        return pixels;
    }
    // Every pixel the racer covers unclipped keeps its colour inside the
    // window and shows the ground outside it; a pixel's width of the edge
    // is left out for rounding.
    void ExpectClipped(const std::vector<D3DCOLOR>& free, const std::vector<D3DCOLOR>& clipped, const Window& win)
    {
        ASSERT_EQ(free.size(), clipped.size());
        const float sx = static_cast<float>(width) / 1024.0f;
        const float sy = static_cast<float>(height) / 768.0f;
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * width + x;
                if ((free[at] & 0xFFFFFFu) == (kGround & 0xFFFFFFu))
                    continue;
                const float cx = static_cast<float>(x) + 0.5f;
                const float cy = static_cast<float>(y) + 0.5f;
                const bool in = cx > win.left * sx + 1 && cx < win.right * sx - 1 && cy > win.top * sy + 1 &&
                                cy < win.bottom * sy - 1;
                const bool out = cx < win.left * sx - 1 || cx > win.right * sx + 1 || cy < win.top * sy - 1 ||
                                 cy > win.bottom * sy + 1;
                if (in) {
                    ++inside;
                    EXPECT_EQ(clipped[at] & 0xFFFFFFu, free[at] & 0xFFFFFFu) << "inside at " << x << "," << y;
                } else if (out) {
                    ++outside;
                    EXPECT_EQ(clipped[at] & 0xFFFFFFu, kGround & 0xFFFFFFu) << "outside at " << x << "," << y;
                }
                if (HasFailure())
                    return;
            }
        }
        // The racer straddles the edge: both kinds of pixel were looked at.
        const int enough = width * height / 2000;
        EXPECT_GT(inside, enough);
        EXPECT_GT(outside, enough);
    }
    // The racer drawn alone, then the scene's frame: the same pixels inside
    // the window, the ground outside.
    void ExpectDrawnOnlyInside(CRacer& r, const std::function<void()>& drawScene, const Window& win)
    {
        const std::vector<D3DCOLOR> free = Frame([this, &r] {
            device.SetZEnable(TRUE);
            r.Draw();
        });
        ExpectClipped(free, Frame(drawScene), win);
    }

    gametest::GameStateGuard guard;
    racetest::SinkSound sound;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CGameCamera camera;
    CResourceList textures;
    CRacer racer[4];
    CRacer* slots[4] = {};
    CCharSelectOneScene one;
    CCharSelectFourScene four;
};

TEST_P(CharSelectDraw, TheOnePlayerSelectShowsItsRacerOnlyInsideTheModelWindow)
{
    SetGameMode(GAME_MODE_CHALLENGE);
    g_LocalPlayerIndex = 0;
    racer[0].SetControlState(RACER_HUMAN);
    ASSERT_EQ(one.Load(&device, &images, nullptr, &camera), 1);
    ASSERT_EQ(one.Init(racer), 1);
    // Across the window's left edge.
    racer[0].PlaceBodyAtScreen(703.0f, 245.0f, 5.0f, g_ScreenScaleX, g_ScreenScaleY);
    ExpectDrawnOnlyInside(
        racer[0], [this] { EXPECT_EQ(one.DrawFrame(SCENE_CHAR_SELECT_CHALLENGE), 1); }, Window{703, 70, 1003, 420});
}

TEST_P(CharSelectDraw, EachFourPlayerPanelShowsItsRacerOnlyInsideItsOwnWindow)
{
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    racer[1].SetControlState(RACER_HUMAN);
    for (int i = 0; i < 4; ++i)
        racer[i].ResetForScene(4, slots, i);
    ASSERT_EQ(four.Load(&device, &images, nullptr, &camera), 1);
    ASSERT_EQ(four.Init(racer), 1);
    // Slot 1's window is (273, 180)-(493, 480): across its top edge.
    racer[1].PlaceBodyAtScreen(383.0f, 180.0f, 5.0f, g_ScreenScaleX, g_ScreenScaleY);
    ExpectDrawnOnlyInside(racer[1], [this] { EXPECT_EQ(four.Draw(), 1); }, Window{273, 180, 493, 480});
}

TEST_P(CharSelectDraw, TheResultTurnsEveryRacerToFaceTheCamera)
{
    // A racer's front is its model's -z, the side the race turns to the
    // flight direction and the selects show: at the result each front
    // points at the eye, not away from it.
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    for (int i = 0; i < 4; ++i)
        racer[i].SetControlState(i == 0 ? RACER_HUMAN : RACER_COMPUTER);
    CResultScene result;
    ASSERT_EQ(result.Load(&device, &images, &camera), 1);
    ASSERT_EQ(result.Init(racer), 1);
    Vec3 eye;
    camera.GetEye(&eye);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Matrix4 world;
        racer[i].GetBody()->BuildWorldMatrix(&world);
        Vec3 front;
        Vec3(0.0f, 0.0f, -1.0f).TransformNormal(world, &front);
        front = front.Normalized();
        const Vec3 toEye = eye.Sub(racer[i].GetPosition()).Normalized();
        EXPECT_GT(front.Dot(toEye), 0.9f) << "front " << front.x << "," << front.z;
    }
    result.Release();
}

QUORVANE_AT_TWO_WINDOW_SIZES(CharSelectDraw);

} // namespace
