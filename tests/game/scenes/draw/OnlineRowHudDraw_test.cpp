// The online race's HUD read back from an offscreen GL device at two window
// sizes, on pictures whose cells are plain colours: the other players
// present take the rows at the top right in slot order with their portrait,
// gauge, guard bar, held items, icons and score; the local player's panel
// sits at the left whatever its slot; a row fades by its own racer's area.
#include "../../race/draw/WindowSizeTest.h"
#include "TestPictures.h"
#include "engine/core/FrameTimerTesting.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/race/Racer.h"
#include "game/scenes/OnlineRaceScene.h"
#include "game/scenes/SceneAssets.h"
#include "game/support/GameStateGuard.h"
#include "support/TempDir.h"

#include <memory>
#include <vector>

namespace {

constexpr D3DCOLOR kBlack = 0xFF000000u;
constexpr D3DCOLOR kBackground = 0xFF204060u;
constexpr D3DCOLOR kPortrait0 = 0xFFC08000u;
constexpr D3DCOLOR kPortraitOther = 0xFF808080u;
constexpr D3DCOLOR kPortrait5 = 0xFF00C0C0u;
constexpr D3DCOLOR kGauge = 0xFFFF0000u;
constexpr D3DCOLOR kGuard = 0xFF0000FFu;
constexpr D3DCOLOR kItem = 0xFFFFFF00u;
constexpr D3DCOLOR kBarrier = 0xFFFF00FFu;
constexpr D3DCOLOR kSpell = 0xFF00FF80u;
constexpr D3DCOLOR kDigit = 0xFFFFFFFFu;
constexpr D3DCOLOR kPanelFrame = 0xFFC04000u;

using drawtest::Atlas;

// A racer whose shown gauges, score, held items, icons and screen place the
// test sets; no fields of its own, so an array of them is an array of racers.
class RowRacer final : public CRacer {
public:
    void Show(float power, float guard, int score, int held, bool barrier, bool spell)
    {
        m_shownPower = power;
        m_shownGuard = guard;
        m_scoreData.shownScore = score;
        SetHeldItemCount(held);
        m_spellIcon1 = barrier;
        m_spellIcon2 = spell;
    }
    void GetScreenRect(FRect* out) override { *out = s_places[GetIndex()]; }
    static FRect s_places[4];
};
constexpr FRect kOffScreen(-500, -400, -500, -400);
FRect RowRacer::s_places[4] = {kOffScreen, kOffScreen, kOffScreen, kOffScreen};
static_assert(sizeof(RowRacer) == sizeof(CRacer));

class OnlineRowHudDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        SetScreenScale(width, height);
        Atlas hud(1024, 1024);
        hud.Fill(140, 200, 357, 246, kBackground);
        hud.Fill(400, 200, 440, 240, kPortrait0);
        hud.Fill(440, 200, 600, 240, kPortraitOther);
        hud.Fill(391, 200, 400, 240, kGauge);
        hud.Fill(140, 247, 273, 256, kGuard);
        hud.Fill(358, 230, 372, 242, kItem);
        hud.Fill(358, 200, 372, 214, kBarrier);
        hud.Fill(358, 215, 372, 229, kSpell);
        hud.Fill(140, 270, 340, 300, kDigit);
        hud.Fill(0, 200, 70, 300, kPanelFrame);
        Atlas ilde(1024, 1024);
        ilde.Fill(260, 600, 300, 640, kPortrait5);
        ASSERT_TRUE(hud.Write(dir.file("hud.dds")));
        ASSERT_TRUE(ilde.Write(dir.file("ilde.dds")));
        for (int i = 0; i < kSceneImageCount; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        ASSERT_TRUE(sprites[kRaceHudImage]->LoadFromFile(dir.file("hud.dds").c_str()));
        ASSERT_TRUE(sprites[kCharacter5PortraitImage]->LoadFromFile(dir.file("ilde.dds").c_str()));
        SetGameMode(GAME_MODE_ONLINE);
        // Slot 2 plays here; slot 1 is empty; 0 and 3 are the others.
        g_LocalPlayerIndex = 2;
        const int control[4] = {RACER_HUMAN, RACER_ABSENT, RACER_HUMAN, RACER_COMPUTER};
        const int character[4] = {0, 0, 2, 5};
        for (int i = 0; i < 4; ++i) {
            racers[i].BindRacers(nullptr, i);
            racers[i].SetControlState(control[i]);
            racers[i].SetCharacter(character[i]);
        }
        ASSERT_EQ(scene.Load(&device, &images, nullptr), 1);
        ASSERT_EQ(scene.Init(racers), 1);
    }
    void TearDown() override
    {
        scene.Release();
        for (auto& s : sprites)
            s->ReleaseTexture();
        WindowSizeTest::TearDown();
    }

    gametest::GameStateGuard guard;
    FrameTimerKeeper timer;
    qtest::TempDir dir;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    RowRacer racers[4];
    COnlineRaceScene scene;
};

TEST_P(OnlineRowHudDraw, TheOtherPlayersTakeTheRowsInSlotOrderWithTheirState)
{
    racers[0].Show(0.5f, 0.5f, 7, 2, true, false);
    racers[3].Show(1.0f, 1.0f, 12, 1, false, true);
    BeginFlat();
    scene.DrawPlayerHuds();
    struct Probe {
        float x, y;
        D3DCOLOR colour;
        const char* what;
    };
    // Row 0 is slot 0's, row 1 (50 lower) slot 3's; nothing in a third row.
    const Probe probes[] = {
        {1010, 30, kBackground, "row 0 background"},
        {820, 40, kPortrait0, "character 0's small portrait"},
        {846, 58, kGauge, "half a gauge: its lower half"},
        {846, 30, kBackground, "above the half gauge"},
        {890, 57, kGuard, "half a guard bar: its left part"},
        {960, 57, kBackground, "the rest of the bar gone"},
        {880, 28, kItem, "first held item"},
        {880, 41, kItem, "second held item"},
        {865, 28, kBarrier, "barrier icon"},
        {865, 41, kBackground, "no spell icon"},
        {900, 40, kDigit, "score 7"},
        {915, 40, kBackground, "one digit only"},
        {820, 90, kPortrait5, "character 5's portrait in row 1"},
        {846, 76, kGauge, "a full gauge"},
        {960, 107, kGuard, "a full guard bar"},
        {880, 91, kBackground, "one held item"},
        {865, 91, kSpell, "spell icon"},
        {915, 90, kDigit, "score 12: two digits"},
        {900, 140, kBlack, "no third row"},
    };
    std::vector<D3DCOLOR> seen;
    for (const Probe& p : probes)
        seen.push_back(AtLayout(p.x, p.y));
    device.EndSceneAndPresent();
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], probes[i].colour) << probes[i].what;
}

TEST_P(OnlineRowHudDraw, TheLocalPanelSitsAtTheLeftAndRowsFadeByTheirOwnArea)
{
    BeginFlat();
    scene.DrawPlayerHuds();
    const D3DCOLOR local = AtLayout(195, 700);
    const D3DCOLOR ownSlot = AtLayout(512 + 195, 700);
    device.EndSceneAndPresent();
    EXPECT_EQ(local, kPanelFrame) << "slot 2's panel at the left";
    EXPECT_EQ(ownSlot, kBlack) << "not at its slot's place";

    // A racer behind row area 3 dims slot 3's row, which is drawn as row 1;
    // slot 0's row stays.
    RowRacer::s_places[2] = COnlineRaceScene::RowArea(3);
    for (int f = 0; f < 20; ++f)
        for (int k = 0; k < 4; ++k)
            scene.FadeRowPanels(k);
    EXPECT_EQ(scene.GetRowAlpha(3), 0.5f);
    EXPECT_EQ(scene.GetRowAlpha(0), 1.0f);
    BeginFlat();
    scene.DrawPlayerHuds();
    const D3DCOLOR row0 = AtLayout(1010, 30);
    const D3DCOLOR row1 = AtLayout(1010, 80);
    device.EndSceneAndPresent();
    EXPECT_EQ(row0, kBackground);
    const auto channel = [](D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(channel(row1, shift), channel(kBackground, shift) / 2, 2) << shift;
    // Out of the way again, it comes back to full.
    RowRacer::s_places[2] = kOffScreen;
    for (int f = 0; f < 20; ++f)
        scene.FadeRowPanels(3);
    EXPECT_EQ(scene.GetRowAlpha(3), 1.0f);
}

QUORVANE_AT_TWO_WINDOW_SIZES(OnlineRowHudDraw);

} // namespace
