// The result's tally digits and the name entry's grid and caret, read back
// from an offscreen GL device at two window sizes. The pictures are made
// here: every cell the check looks at has a colour of its own and the rest
// of each atlas is transparent, so a pixel tells which cell landed there.
#include "../../race/draw/WindowSizeTest.h"

#include "TestPictures.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/NameEntryScene.h"
#include "game/scenes/ResultScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "support/TempDir.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr D3DCOLOR kBackground = 0xFF202020u;
// (Pure green is the textures' colour key: it would load transparent.)
constexpr D3DCOLOR kKeyColour = 0xFF00C000u;
constexpr D3DCOLOR kCharacterColour = 0xFFFF00FFu;
constexpr D3DCOLOR kCaretColour = 0xFFFFFF00u;

// Row digit d of the result atlas: red, with d in the green channel.
D3DCOLOR RowDigitColour(int d) { return 0xFFFF0000u | static_cast<D3DCOLOR>(40 + 20 * d) << 8; }

using Painter = std::function<D3DCOLOR(int x, int y)>;

class ResultScreensDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        SetScreenScale(width, height);
        // Only the images the two scenes clone have pictures.
        for (int i = 0; i <= kUnlockNoticeImage; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        Paint(kSelectBackImage, 16, 16, [](int, int) { return kBackground; });
        Paint(kResultImage, 1024, 1024, [](int x, int y) -> D3DCOLOR {
            if (y < 40 && x >= 540 && x < 740)
                return RowDigitColour((x - 540) / 20);
            return 0;
        });
        Paint(kRecordImage, 1024, 1024, [](int x, int y) -> D3DCOLOR {
            if (y >= 600 && y < 780 && x < 368)
                return kCharacterColour;
            if (y >= 600 && y < 780 && x >= 368 && x < 736)
                return kKeyColour;
            if (y >= 600 && y < 620 && x >= 736 && x < 775)
                return kCaretColour;
            return 0;
        });
        Paint(kUnlockNoticeImage, 16, 16, [](int, int) { return 0xFF0000FFu; });
        for (CRacer& r : racers)
            r.SetControlState(RACER_ABSENT);
    }
    void TearDown() override
    {
        WindowSizeTest::TearDown();
    }
    void Paint(int image, UINT w, UINT h, const Painter& painter)
    {
        std::vector<D3DCOLOR> texels(static_cast<std::size_t>(w) * h);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                texels[static_cast<std::size_t>(y) * w + x] = painter(static_cast<int>(x), static_cast<int>(y));
        const std::string path = dir.file("image" + std::to_string(image) + ".dds");
        ASSERT_TRUE(drawtest::WritePicture(path, w, h, texels));
        ASSERT_TRUE(sprites[static_cast<std::size_t>(image)]->LoadFromFile(path.c_str()));
    }
    template <class Scene>
    void Draw(Scene& scene)
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        ASSERT_EQ(scene.Draw(), 1);
    }
    // The colour at a layout point of the window just drawn.
    D3DCOLOR At(float lx, float ly)
    {
        return Pixel(static_cast<UINT>(lx * g_ScreenScaleX), static_cast<UINT>(ly * g_ScreenScaleY)) & 0xFFFFFFu;
    }
    void End() { device.EndSceneAndPresent(); }

    gametest::GameStateGuard guard;
    qtest::TempDir dir;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CRacer racers[4];
    gametest::MenuInput input;
};

TEST_P(ResultScreensDraw, TheTallyDigitsStandRightAlignedInTheirColumns)
{
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    racers[0].SetControlState(RACER_HUMAN);
    racers[0].GetScoreData()->score = 1234;
    racers[1].SetControlState(RACER_COMPUTER);
    racers[1].GetScoreData()->score = 50;
    CResultScene scene;
    ASSERT_EQ(scene.Load(&device, &images, nullptr), 1);
    ASSERT_EQ(scene.Init(racers), 1);
    for (int f = 0; f < 400 && !scene.IsCommitted(); ++f)
        scene.Update(nullptr);
    ASSERT_TRUE(scene.IsCommitted());
    Draw(scene);
    // Column 0: "1234" ending at x 345; column 1: "50" ending at 555.
    const int first[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(At(265.0f + 20.0f * i + 10.0f, 396.0f), RowDigitColour(first[i]) & 0xFFFFFFu) << "digit " << i;
    EXPECT_EQ(At(515.0f + 10.0f, 396.0f), RowDigitColour(5) & 0xFFFFFFu);
    EXPECT_EQ(At(535.0f + 10.0f, 396.0f), RowDigitColour(0) & 0xFFFFFFu);
    EXPECT_EQ(At(495.0f + 10.0f, 396.0f), kBackground & 0xFFFFFFu) << "no leading zero";
    EXPECT_EQ(At(245.0f + 10.0f, 396.0f), kBackground & 0xFFFFFFu);
    EXPECT_EQ(At(725.0f + 10.0f, 396.0f), kBackground & 0xFFFFFFu) << "absent column 2";
    End();
}

TEST_P(ResultScreensDraw, TheGridShowsItsKeysAndTheCursorCellAndTheCaretFollowsTheName)
{
    SetGameMode(GAME_MODE_CHALLENGE);
    racers[0].SetControlState(RACER_HUMAN);
    CSaveData save;
    save.SetRecordDefaults();
    SetSaveData(&save);
    SetChallengeScore(15500); // rank 5, shown as the middle of rows 3..7
    CNameEntryScene scene;
    ASSERT_EQ(scene.Load(&device, &images, nullptr), 1);
    ASSERT_EQ(scene.Init(racers), 1);
    ASSERT_EQ(scene.GetRank(), 5);
    // The table slides in; row 5 is in place after 2.1 of the slide clock.
    input.Clear();
    for (int f = 0; f < 120; ++f)
        scene.Update(&input);
    scene.SetCursor(19);
    Draw(scene);
    // Key cells at (120 + 40 column, 512 + 40 row), 23 x 30.
    EXPECT_EQ(At(120.0f + 40.0f * 4 + 11.0f, 512.0f + 40.0f + 15.0f), kKeyColour & 0xFFFFFFu) << "cell 20";
    EXPECT_EQ(At(120.0f + 40.0f * 3 + 11.0f, 512.0f + 40.0f + 15.0f), kCharacterColour & 0xFFFFFFu)
        << "the cursor cell 19 in its character picture";
    EXPECT_EQ(At(120.0f + 40.0f * 10 + 11.0f, 512.0f + 200.0f + 15.0f), kBackground & 0xFFFFFFu)
        << "no cell at the blank place";
    // Empty name: the caret under the first place (125, 360 + 27).
    const D3DCOLOR caretEmpty = At(145.0f, 397.0f);
    EXPECT_GT(caretEmpty >> 16 & 0xFF, 0x70u);
    EXPECT_GT(caretEmpty >> 8 & 0xFF, 0x70u);
    EXPECT_LT(caretEmpty & 0xFF, 0x40u);
    End();

    // Two characters: under the second place.
    for (int cell : {7, 8}) {
        scene.SetCursor(cell);
        input.Press(0, 22);
        scene.Update(&input);
    }
    input.Clear();
    Draw(scene);
    EXPECT_EQ(At(145.0f - 15.0f, 397.0f), kBackground & 0xFFFFFFu) << "the caret moved on";
    const D3DCOLOR caret = At(168.0f, 397.0f);
    EXPECT_GT(caret >> 16 & 0xFF, 0x70u);
    EXPECT_GT(caret >> 8 & 0xFF, 0x70u);
    EXPECT_LT(caret & 0xFF, 0x40u);
    // The typed name in the entry's row.
    EXPECT_EQ(At(135.0f + 11.0f, 360.0f + 15.0f), kCharacterColour & 0xFFFFFFu);
    End();
}

QUORVANE_AT_TWO_WINDOW_SIZES(ResultScreensDraw);

} // namespace
