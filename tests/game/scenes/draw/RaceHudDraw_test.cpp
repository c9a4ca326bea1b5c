// The race HUD's name tags and the pause menu over it, read back from an
// offscreen GL device at two window sizes: a tag and its arrow sit above a
// racer with room there and below one near the top edge, in the player's or
// the computer's colours, none for an absent racer; the open menu dims the
// screen and shows its items and cursor at their layout places.
#include "../../race/draw/WindowSizeTest.h"

#include "TestPictures.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/Racer.h"
#include "game/scenes/LocalRaceScene.h"
#include "game/scenes/PauseMenu.h"
#include "game/support/GameStateGuard.h"
#include "support/TempDir.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr D3DCOLOR kArrowColour = 0xFFFF0000u;
// Not pure green: the engine loads pictures with that as the transparent key.
constexpr D3DCOLOR kPlayerColour = 0xFF20C040u;
constexpr D3DCOLOR kComputerColour = 0xFF0000FFu;
constexpr D3DCOLOR kItemColour = 0xFFFFFF00u;
constexpr D3DCOLOR kCursorColour = 0xFFFF00FFu;

// Racers placed on the logic screen by hand; no fields of their own, so an
// array of them is an array of racers.
class TaggedRacer final : public CRacer {
public:
    void GetScreenRect(FRect* out) override { *out = s_places[GetIndexInArray()]; }
    static FRect s_places[4];
    static const CRacer* s_first;

private:
    int GetIndexInArray() const { return static_cast<int>(this - static_cast<const TaggedRacer*>(s_first)); }
};
FRect TaggedRacer::s_places[4];
const CRacer* TaggedRacer::s_first = nullptr;
static_assert(sizeof(TaggedRacer) == sizeof(CRacer));

// A 1024x1024 picture, transparent but for the given cells.
struct Cell {
    int left, top, right, bottom;
    D3DCOLOR colour;
};

std::string WritePicture(const qtest::TempDir& dir, const char* name, const std::vector<Cell>& cells)
{
    constexpr UINT kSide = 1024;
    std::vector<D3DCOLOR> texels(static_cast<std::size_t>(kSide) * kSide, 0);
    for (const Cell& c : cells)
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x)
                texels[static_cast<std::size_t>(y) * kSide + x] = c.colour;
    const std::string path = dir.path() + "/" + name;
    return drawtest::WritePicture(path, kSide, kSide, texels) ? path : std::string();
}

class RaceHudDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        SetScreenScale(width, height);
        for (int i = 0; i < 22; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        const std::string hud = WritePicture(folder, "hud.dds",
                                             {{640, 800, 670, 830, kArrowColour},
                                              {640, 640, 695, 800, kPlayerColour},
                                              {640, 830, 695, 990, kComputerColour}});
        ASSERT_TRUE(sprites[kRaceHudImage]->LoadFromFile(hud.c_str()));
        const std::string menuPicture = WritePicture(folder, "menu.dds",
                                                     {{340, 490, 640, 730, kItemColour},
                                                      {640, 570, 668, 603, kCursorColour}});
        ASSERT_TRUE(sprites[kPauseMenuImage]->LoadFromFile(menuPicture.c_str()));
    }
    void TearDown() override
    {
        scene.Release();
        menu.Release();
        for (auto& s : sprites)
            s->ReleaseTexture();
        WindowSizeTest::TearDown();
    }
    void BeginHud()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        device.SetZEnable(FALSE);
    }
    // The back buffer pixel at a layout point, without its alpha.
    D3DCOLOR At(float lx, float ly)
    {
        return Pixel(static_cast<UINT>(lx * width / 1024.0f), static_cast<UINT>(ly * height / 768.0f)) & 0xFFFFFFu;
    }

    gametest::GameStateGuard guard;
    qtest::TempDir folder;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CLocalRaceScene scene;
    CPauseMenu menu;
};

TEST_P(RaceHudDraw, NameTagsSitAboveOrBelowTheirRacerInItsColours)
{
    TaggedRacer racers[4];
    TaggedRacer::s_first = racers;
    racers[0].SetControlState(RACER_HUMAN);
    racers[1].SetControlState(RACER_COMPUTER);
    racers[2].SetControlState(RACER_ABSENT);
    racers[3].SetControlState(RACER_COMPUTER);
    // Left, right, top, bottom on the logic screen.
    TaggedRacer::s_places[0] = FRect(200, 300, 300, 400); // room above
    TaggedRacer::s_places[1] = FRect(600, 700, 20, 120);  // at the top: below
    TaggedRacer::s_places[2] = FRect(800, 900, 400, 500); // absent
    TaggedRacer::s_places[3] = FRect(850, 950, 600, 700);
    ASSERT_EQ(scene.Load(&device, &images, nullptr), 1);
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    ASSERT_EQ(scene.Init(racers), 1);

    BeginHud();
    scene.DrawNameTags();
    // Racer 0: the arrow's bottom on its top edge, the tag above the arrow.
    EXPECT_EQ(At(250, 285), kArrowColour & 0xFFFFFF);
    EXPECT_EQ(At(250, 250), kPlayerColour & 0xFFFFFF);
    EXPECT_EQ(At(250, 320), 0u) << "nothing over the racer itself";
    // Racer 1: below its bottom edge, arrow first, then the computer's tag.
    EXPECT_EQ(At(650, 135), kArrowColour & 0xFFFFFF);
    EXPECT_EQ(At(650, 170), kComputerColour & 0xFFFFFF);
    EXPECT_EQ(At(650, 10), 0u);
    // Racer 2 is absent; racer 3 is a computer with room above.
    EXPECT_EQ(At(850, 385), 0u);
    EXPECT_EQ(At(850, 350), 0u);
    EXPECT_EQ(At(900, 550), kComputerColour & 0xFFFFFF);
    device.EndSceneAndPresent();
}

TEST_P(RaceHudDraw, TheOpenMenuShowsItsItemsAndCursorAtTheirPlaces)
{
    CRacer racers[4];
    for (CRacer& r : racers)
        r.SetControlState(RACER_HUMAN);
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    SetRacePhase(RACE_PHASE_RACING);
    ASSERT_EQ(menu.Load(&images), 1);
    menu.Init(racers, SCENE_LOCAL_RACE);

    BeginHud();
    FRect whole(0, static_cast<float>(width), 0, static_cast<float>(height));
    GameDrawRect2D(&whole, 0xFFFFFFFFu);
    menu.Draw();
    EXPECT_EQ(At(100, 100), 0xFFFFFFu) << "closed: nothing drawn";
    device.EndSceneAndPresent();

    ASSERT_EQ(menu.Open(0), 1);
    BeginHud();
    GameDrawRect2D(&whole, 0xFFFFFFFFu);
    menu.Draw();
    // The dim over the race is the game's fill, which the game installs at
    // start-up: the booted game's frames show it (tests/game/app/seen).
    const D3DCOLOR dimmed = At(100, 100);
    // Five items ending at y 700; the cursor beside the first.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(At(840, 500 + 50.0f * i + 20), kItemColour & 0xFFFFFF) << "item " << i;
    EXPECT_EQ(At(840, 480), dimmed) << "nothing above the list";
    EXPECT_EQ(At(669, 523), kCursorColour & 0xFFFFFF);
    EXPECT_EQ(At(669, 723), dimmed) << "the cursor is on the first item only";
    device.EndSceneAndPresent();
}

QUORVANE_AT_TWO_WINDOW_SIZES(RaceHudDraw);

} // namespace
