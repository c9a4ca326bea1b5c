// The records' name tables as a player sees them: the scroll arrows beside
// the list, read back from the booted game's frames.
#include "SeenGame.h"

#include "game/app/SceneSet.h"
#include "game/scenes/RecordsScene.h"
#include "platform/dinput/KeyCodes.h"
#include "support/InkShapes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using seentest::SeenGame;

// Where the frames differ inside a box of the 1024x768 window (by the sum
// of the channels' differences: the arrow's rim blends into its fill).
std::vector<bool> Changed(const std::vector<D3DCOLOR>& a, const std::vector<D3DCOLOR>& b, int left, int top,
                          int width, int height)
{
    std::vector<bool> out(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(top + y) * 1024 + left + x;
            int d = 0;
            for (int k = 0; k < 24; k += 8)
                d += std::abs(static_cast<int>((a[i] >> k) & 0xFF) - static_cast<int>((b[i] >> k) & 0xFF));
            out[static_cast<std::size_t>(y) * width + x] = d > 40;
        }
    return out;
}

// At the top of a table only the arrow under the list shows, pointing
// down; scrolled to the end only the one over it, pointing up. What each
// adds to the frame is an arrow, not a glyph.
TEST_F(SeenGame, TheRecordsTablesShowScrollArrowsPointingWhereTheListGoesOn)
{
    Boot();
    ASSERT_TRUE(game.Choose(TITLE_RECORDS));
    ASSERT_TRUE(game.At(SCENE_RECORDS, 2000));
    CRecordsScene* records = director->GetSceneSet()->GetRecordsScene();
    game.Press(DIK_RIGHT); // from the stage boards to the name tables
    ASSERT_TRUE(game.Until([&] { return records->GetBoard() == 1 && records->GetSlideTime() >= 2.0f; }, 600));
    for (int f = 0; f < 60; ++f) // the rows slid in
        game.Frame();
    ASSERT_EQ(records->GetScroll(), 0u);
    const std::vector<D3DCOLOR> top = game.Pixels();
    ASSERT_EQ(top.size(), 1024u * 768u);
    for (std::uint32_t k = 0; k < CRecordsScene::kMaxScroll; ++k)
        game.Press(DIK_DOWN);
    for (int f = 0; f < 10; ++f)
        game.Frame();
    ASSERT_EQ(records->GetScroll(), CRecordsScene::kMaxScroll);
    const std::vector<D3DCOLOR> end = game.Pixels();
    ASSERT_EQ(end.size(), top.size());

    // The arrows stand at x 980, 45 wide (the window's edge cuts one column).
    constexpr int kLeft = 980, kWidth = 44, kHeight = 45;
    EXPECT_EQ(inktest::WedgeFault(Changed(end, top, kLeft, 225, kWidth, kHeight), kWidth, kHeight, false), "")
        << "the arrow over the list, scrolled to the end";
    EXPECT_EQ(inktest::WedgeFault(Changed(top, end, kLeft, 720, kWidth, kHeight), kWidth, kHeight, true), "")
        << "the arrow under the list, at the top";
    CloseAndEnd();
}

} // namespace
