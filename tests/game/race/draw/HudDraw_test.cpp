// The HUD's held items and spell icon, drawn with their sample effects and
// read back from an offscreen GL device at two window sizes: each shows at
// its place on the layout screen, shifted per slot in local versus, and the
// draw takes nothing from the race's random numbers.
#include "engine/core/FrameTimer.h"
#include "WindowSizeTest.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/graphics/RenderList.h"
#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/Item.h"
#include "game/race/PlayerStatus.h"
#include "game/race/RaceTypes.h"
#include "game/support/GameStateGuard.h"
#include "platform/win32/File.h"

#include <cstring>
#include <memory>
#include <string>
#include <tuple>

namespace {

class Status : public CPlayerStatus {
public:
    std::int32_t slot = 0;
    std::int32_t GetIndex() const override { return slot; }
};

class HudDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        SetFrameTime(16);
        // The sample list with its textures, as the boot loads it.
        char here[1024] = {};
        ASSERT_NE(GetCurrentDirectoryA(sizeof here, here), 0u);
        ASSERT_TRUE(SetCurrentDirectoryA(QUORVANE_SAMPLE_DATA));
        const bool loaded = manager.Load("zrk.grc", &device);
        ASSERT_TRUE(SetCurrentDirectoryA(here));
        ASSERT_TRUE(loaded);
        previous = g_EffectManager;
        g_EffectManager = &manager;
        camera = std::make_unique<CGameCamera>();
        camera->SetPreset(8);
        device.SetCullMode(D3DCULL_NONE);
        device.SetLighting(FALSE);
    }
    void TearDown() override
    {
        status.reset();
        g_EffectManager = previous;
        manager.Release();
        camera.reset();
        WindowSizeTest::TearDown();
    }
    // A status whose HUD holds two barrier items and spell icon 1.
    void Make(int mode, std::int32_t slot)
    {
        status = std::make_unique<Status>();
        status->slot = slot;
        status->SetCamera(camera.get());
        SetGameMode(GAME_MODE_ARCADE);
        SetRaceRule(0);
        status->slot = 0;
        status->Reset(); // slot 0 of the arcade: two barriers
        status->slot = slot;
        SetGameMode(mode);
        ASSERT_TRUE(status->SetIcon(ITEM_SPELL_1));
        auto* icon = new CItem();
        icon->SetKind(ITEM_SPELL_1);
        icon->SetCamera(camera.get());
        const Vec3 middle;
        ASSERT_NE(icon->Spawn(&middle, nullptr, nullptr), nullptr);
        status->HoldItem(icon);
        // The sample effects emit at 0 and 0.5 s, each spark living half a
        // second: the glide is done in short frames before the second burst.
        SetFrameTime(3);
        for (int i = 0; i < 150; ++i)
            ASSERT_TRUE(status->Update(slot));
        SetFrameTime(16);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(status->Update(slot));
    }
    // Draws the HUD; the random generator is watched over the draw.
    void Draw(std::int32_t slot)
    {
        CRenderList list("hud", 2000, &device);
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        camera->Apply();
        const RandomState before = g_RandomState;
        status->DrawHud(slot, &list);
        list.Draw();
        EXPECT_EQ(std::memcmp(&before, &g_RandomState, sizeof before), 0) << "no random draw in the HUD draw";
        ReadBack();
        device.EndSceneAndPresent();
    }
    void ReadBack()
    {
        pixels.assign(static_cast<std::size_t>(width) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y) * width + x] = Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFFu;
    }
    // Something is drawn within a few layout units of the layout point.
    bool DrawnNear(float lx, float ly, float radius = 6.0f) const
    {
        const float sx = width / 1024.0f, sy = height / 768.0f;
        for (int y = static_cast<int>((ly - radius) * sy); y <= static_cast<int>((ly + radius) * sy); ++y)
            for (int x = static_cast<int>((lx - radius) * sx); x <= static_cast<int>((lx + radius) * sx); ++x)
                if (x >= 0 && y >= 0 && x < width && y < height && pixels[static_cast<std::size_t>(y) * width + x] != 0)
                    return true;
        return false;
    }
    std::size_t DrawnCount() const
    {
        std::size_t n = 0;
        for (D3DCOLOR c : pixels)
            n += c != 0;
        return n;
    }

    gametest::GameStateGuard guard;
    FrameTimerKeeper timer;
    CEffectManager manager;
    CEffectManager* previous = nullptr;
    std::unique_ptr<CGameCamera> camera;
    std::unique_ptr<Status> status;
    std::vector<D3DCOLOR> pixels;
};

TEST_P(HudDraw, HeldItemsAndTheIconShowAtTheirPlaces)
{
    Make(GAME_MODE_ARCADE, 0);
    Draw(0);
    EXPECT_TRUE(DrawnNear(80.0f, 650.0f)) << "held item 1";
    EXPECT_TRUE(DrawnNear(130.0f, 650.0f)) << "held item 2";
    EXPECT_TRUE(DrawnNear(35.0f, 665.0f)) << "the spell icon";
    EXPECT_FALSE(DrawnNear(512.0f, 384.0f, 40.0f)) << "the icon left the middle for its place";
    EXPECT_FALSE(DrawnNear(80.0f + 256.0f, 650.0f, 20.0f));
    EXPECT_FALSE(DrawnNear(80.0f, 300.0f, 40.0f));
}

TEST_P(HudDraw, LocalVersusShiftsEachSlotsHudAndOnlineDrawsOnlyTheLocalOne)
{
    Make(GAME_MODE_LOCAL_VERSUS, 2);
    Draw(2);
    EXPECT_TRUE(DrawnNear(80.0f + 512.0f, 650.0f));
    EXPECT_TRUE(DrawnNear(130.0f + 512.0f, 650.0f));
    EXPECT_TRUE(DrawnNear(35.0f + 512.0f, 665.0f));
    EXPECT_FALSE(DrawnNear(80.0f, 650.0f, 20.0f)) << "not at slot 0's place";

    Make(GAME_MODE_ONLINE, 1);
    g_LocalPlayerIndex = 0;
    Draw(1);
    EXPECT_EQ(DrawnCount(), 0u) << "another player's HUD is not drawn online";
    g_LocalPlayerIndex = 1;
    Draw(1);
    EXPECT_TRUE(DrawnNear(80.0f, 650.0f)) << "online HUDs are not shifted";
}

QUORVANE_AT_TWO_WINDOW_SIZES(HudDraw);

} // namespace
