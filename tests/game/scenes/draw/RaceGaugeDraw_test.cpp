// The race scenes' own HUD read back from an offscreen GL device at two
// window sizes, on pictures whose cells are plain colours: the power
// gauge's fill shows only inside the gauge's shape, and the challenge HUD
// puts its labels, numbers and the out-of-table mark at their layout places.
#include "../../race/draw/WindowSizeTest.h"
#include "TestPictures.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/graphics/Camera.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/ChallengeRaceScene.h"
#include "game/scenes/LocalRaceScene.h"
#include "game/scenes/RaceScene.h"
#include "game/scenes/SceneAssets.h"
#include "game/support/GameStateGuard.h"
#include "support/TempDir.h"

#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr D3DCOLOR kClear = 0x00000000u;
constexpr D3DCOLOR kShape = 0xFF404040u;
constexpr D3DCOLOR kFill = 0xFFFF0000u;
constexpr D3DCOLOR kLabel = 0xFFFFFF00u;
constexpr D3DCOLOR kDigit = 0xFFFFFFFFu;
constexpr D3DCOLOR kMark = 0xFFFF00FFu;

using drawtest::Atlas;

// A racer whose shown power and score the test sets.
class ShownRacer : public CRacer {
public:
    void Show(float power, int score)
    {
        m_shownPower = power;
        m_scoreData.shownScore = score;
    }
};

class RaceGaugeDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        SetScreenScale(width, height);
        g_LocalPlayerIndex = 0;
        // The race HUD: the gauge's shape is solid on its left half only.
        Atlas hud(1024, 1024);
        hud.Fill(0, 540, 35, 640, kShape);
        hud.Fill(70, 200, 140, 300, kFill);
        // The challenge HUD: labels, small digits and the mark.
        Atlas cmode(256, 256);
        cmode.Fill(0, 0, 220, 80, kLabel);
        cmode.Fill(0, 160, 200, 190, kDigit);
        cmode.Fill(200, 160, 220, 190, kMark);
        ASSERT_TRUE(hud.Write(dir.file("hud.dds")));
        ASSERT_TRUE(cmode.Write(dir.file("cmode.dds")));
        for (int i = 0; i < kSceneImageCount; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        ASSERT_TRUE(sprites[kRaceHudImage]->LoadFromFile(dir.file("hud.dds").c_str()));
        ASSERT_TRUE(sprites[kChallengeImage]->LoadFromFile(dir.file("cmode.dds").c_str()));
        for (CRacer& r : racers)
            r.SetControlState(RACER_HUMAN);
    }
    void TearDown() override
    {
        for (auto& s : sprites)
            s->ReleaseTexture();
        WindowSizeTest::TearDown();
    }
    void End() { device.EndSceneAndPresent(); }

    gametest::GameStateGuard guard;
    FrameTimerKeeper timer;
    qtest::TempDir dir;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    ShownRacer racers[4];
};

TEST_P(RaceGaugeDraw, TheGaugeFillShowsOnlyInsideTheGaugesShape)
{
    CLocalRaceScene scene;
    ASSERT_EQ(scene.Load(&device, &images, nullptr), 1);
    ASSERT_EQ(scene.Init(racers), 1);
    // Racer 1's gauge at 416..486 x 660..760, half full: the fill from 705.
    racers[1].Show(0.5f, 0);
    BeginFlat();
    scene.DrawPanel(1);
    const D3DCOLOR insideFilled = AtLayout(430, 730);
    const D3DCOLOR insideAbove = AtLayout(430, 680);
    const D3DCOLOR outsideShape = AtLayout(470, 730);
    const D3DCOLOR belowGauge = AtLayout(430, 764);
    const D3DCOLOR otherPanel = AtLayout(174, 730);
    End();
    EXPECT_EQ(insideFilled, kFill) << "the fill inside the shape";
    EXPECT_EQ(insideAbove, kShape) << "above the fill level the shape shows";
    EXPECT_EQ(outsideShape, 0xFF000000u) << "the fill's rectangle outside the shape stays clear";
    EXPECT_EQ(belowGauge, 0xFF000000u) << "nor below the shape";
    EXPECT_EQ(otherPanel, 0xFF000000u) << "racer 0's panel is not drawn";
    DWORD stencil = 1;
    D3D()->GetRenderState(D3DRS_STENCILENABLE, &stencil);
    EXPECT_EQ(stencil, 0u) << "the stencil is off after the panel";

    // Full power fills the whole shape; an absent racer draws no panel.
    racers[1].Show(1.0f, 0);
    racers[2].SetControlState(RACER_ABSENT);
    BeginFlat();
    scene.DrawPanel(1);
    scene.DrawPanel(2);
    const D3DCOLOR top = AtLayout(430, 664);
    const D3DCOLOR absent = AtLayout(686, 730);
    End();
    EXPECT_EQ(top, kFill);
    EXPECT_EQ(absent, 0xFF000000u);
}

TEST_P(RaceGaugeDraw, TheChallengeHudShowsItsRowsAndTheMarkBelowTheTable)
{
    CSaveData save;
    save.SetRecordDefaults();
    for (int r = 0; r < kNameRanks; ++r)
        save.GetRecord()->local[r].score = static_cast<std::uint32_t>(90000 - 1000 * r);
    save.GetRecord()->online[0].score = 777;
    SetSaveData(&save);
    SetGameMode(GAME_MODE_CHALLENGE);
    CChallengeRaceScene scene;
    ASSERT_EQ(scene.Load(&device, &images, nullptr), 1);
    ASSERT_EQ(scene.Init(racers), 1);
    const auto settle = [&] {
        for (int f = 0; f < 60; ++f)
            scene.UpdateRecordRank();
    };
    // Below every record: five digits of score, the mark for the rank.
    racers[0].Show(0.0f, 12345);
    settle();
    ASSERT_EQ(scene.GetLiveRank(), -1);
    BeginFlat();
    scene.DrawHud();
    const D3DCOLOR label0 = AtLayout(80, 40);
    const D3DCOLOR label2 = AtLayout(420, 40);
    const D3DCOLOR label3 = AtLayout(420, 80);
    const D3DCOLOR fifthDigit = AtLayout(145 + 4 * 20 + 10, 40);
    const D3DCOLOR afterScore = AtLayout(145 + 5 * 20 + 6, 40);
    const D3DCOLOR mark = AtLayout(865, 46);
    const D3DCOLOR afterMark = AtLayout(885, 46);
    End();
    EXPECT_EQ(label0, kLabel);
    EXPECT_EQ(label2, kLabel);
    EXPECT_EQ(label3, kLabel);
    EXPECT_EQ(fifthDigit, kDigit) << "12345 has five digits";
    EXPECT_EQ(afterScore, 0xFF000000u);
    EXPECT_EQ(mark, kMark) << "the out-of-table mark";
    EXPECT_EQ(afterMark, 0xFF000000u);

    // Ranked 2nd: a digit in place of the mark; the online top (777) and the
    // best record (90000) in their rows.
    racers[0].Show(0.0f, 89500);
    settle();
    ASSERT_EQ(scene.GetLiveRank(), 2);
    BeginFlat();
    scene.DrawHud();
    const D3DCOLOR rank = AtLayout(865, 46);
    const D3DCOLOR online3rd = AtLayout(490 + 2 * 20 + 10, 40);
    const D3DCOLOR online4th = AtLayout(490 + 3 * 20 + 6, 40);
    const D3DCOLOR local5th = AtLayout(490 + 4 * 20 + 10, 80);
    End();
    EXPECT_EQ(rank, kDigit);
    EXPECT_EQ(online3rd, kDigit);
    EXPECT_EQ(online4th, 0xFF000000u) << "777 has three digits";
    EXPECT_EQ(local5th, kDigit) << "90000 has five";

    // Without the local racer nothing is drawn.
    racers[0].SetControlState(RACER_ABSENT);
    BeginFlat();
    scene.DrawHud();
    const D3DCOLOR none = AtLayout(80, 40);
    End();
    EXPECT_EQ(none, 0xFF000000u);
}

QUORVANE_AT_TWO_WINDOW_SIZES(RaceGaugeDraw);

} // namespace
