// The versus setup of the booted game: the race running behind it shows in
// its preview window; and the four-player select before it keeps player 1's
// racer in sight; read back from the real frames.
#include "SeenGame.h"

#include "game/base/GameGlobals.h"
#include "platform/dinput/KeyCodes.h"

#include <set>
#include <vector>

namespace {

using seentest::SeenGame;

TEST_F(SeenGame, TheVersusSetupsPreviewWindowShowsTheRaceBehindIt)
{
    Boot();
    EnterVersusSetup();
    for (int i = 0; i < 60; ++i)
        game.Frame();
    const std::vector<D3DCOLOR> first = game.Pixels();
    const UINT w = game.PixelsWidth();
    ASSERT_EQ(w, 1024u);
    for (int i = 0; i < 30; ++i)
        game.Frame();
    const std::vector<D3DCOLOR> later = game.Pixels();
    ASSERT_EQ(later.size(), first.size());
    // Inside the window (620, 170)-(912, 400): the race's pictures, many
    // colours, moving on as the race runs.
    std::set<D3DCOLOR> colours;
    int changed = 0, looked = 0;
    for (UINT y = 180; y < 390; y += 3)
        for (UINT x = 630; x < 900; x += 3) {
            colours.insert(first[y * w + x] & 0xFFFFFFu);
            changed += (first[y * w + x] & 0xFFFFFFu) != (later[y * w + x] & 0xFFFFFFu) ? 1 : 0;
            ++looked;
        }
    EXPECT_GE(colours.size(), 20u) << "not a flat box";
    EXPECT_GT(changed, looked / 20) << "the race moves behind the window";
    CloseAndEnd();
}

// Player 1's cursor highlight lies over its whole panel, drawn after the
// racer: the panel and its racer must show through it. Slot 2 shows the
// same pictures without the highlight.
TEST_F(SeenGame, ThePlayersHighlightLeavesItsPanelAndRacerInSight)
{
    Boot();
    ASSERT_TRUE(game.Choose(TITLE_LOCAL_VERSUS));
    ASSERT_TRUE(game.At(SCENE_CHAR_SELECT_FOUR, 2000));
    for (int i = 0; i < 60; ++i)
        game.Frame();
    const std::vector<D3DCOLOR> shot = game.Pixels();
    const UINT w = game.PixelsWidth();
    ASSERT_EQ(w, 1024u);
    int differ = 0, looked = 0;
    // The model window inside the highlight's edge (the name plates below
    // differ by design: a player's from a computer's; so do the racers, who
    // stand round y 350-440, slot 0's 0.75 deeper than slot 2's: the rows
    // keep above and below them).
    for (UINT y : {185u, 190u, 195u, 250u, 300u, 480u})
        for (UINT x = 24; x < 232; x += 4) {
            differ += (shot[y * w + x] & 0xFFFFFFu) != (shot[y * w + x + 512] & 0xFFFFFFu) ? 1 : 0;
            ++looked;
        }
    EXPECT_LT(differ, looked / 20) << differ << " of " << looked << " points differ from slot 2's";
    CloseAndEnd();
}

} // namespace
