// The full-window fills of the booted game, read back from its real frames:
// the title's logo on white, the pause menu's dim over the race; and its
// message boxes.
#include "SeenGame.h"

#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/TitleScene.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win32/MessageBox.h"

#include <string>
#include <vector>

namespace {

using seentest::SeenGame;

int Channel(D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
int Brightness(D3DCOLOR c) { return Channel(c, 16) + Channel(c, 8) + Channel(c, 0); }

TEST_F(SeenGame, TheTitlesLogoStandsOnAWhiteWindow)
{
    std::string why;
    ASSERT_TRUE(game.Start(FirstStart(), &why) && game.ReachTitle(&why)) << why;
    CTitleScene* title = game.Director()->GetSceneSet()->GetTitleScene();
    ASSERT_TRUE(game.Until([&] { return title->InLogoPhase() && title->GetLogoAlpha() >= 1.0f; }, 600));
    game.Frame();
    const std::vector<D3DCOLOR> shot = game.Pixels();
    const UINT w = game.PixelsWidth(), h = game.PixelsHeight();
    ASSERT_EQ(w, 1024u);
    // The corners and the edges' middles, far from the logo.
    const UINT xs[3] = {2, w / 2, w - 3}, ys[3] = {2, h / 2, h - 3};
    for (UINT y : ys)
        for (UINT x : xs) {
            if (x == w / 2 && y == h / 2)
                continue;
            EXPECT_EQ(shot[y * w + x] & 0xFFFFFFu, 0xFFFFFFu) << x << "," << y;
        }
    CloseAndEnd();
}

TEST_F(SeenGame, ThePauseMenuDimsTheRaceBehindIt)
{
    Boot();
    EnterVersusSetup();
    game.Press(DIK_UP); // the start row is above the first
    game.Press(DIK_Z);
    ASSERT_TRUE(game.At(SCENE_LOCAL_RACE, 2000));
    ASSERT_TRUE(game.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 2000));
    // The last frame of the race, then the menu over the race it holds.
    const std::vector<D3DCOLOR> open = game.Pixels();
    const UINT w = game.PixelsWidth(), h = game.PixelsHeight();
    CPauseMenu* menu = director->GetSceneSet()->GetPauseMenu();
    ASSERT_EQ(menu->Open(0), 1);
    for (int i = 0; i < 30; ++i)
        game.Frame();
    ASSERT_TRUE(menu->IsOpen());
    const std::vector<D3DCOLOR> paused = game.Pixels();
    ASSERT_EQ(paused.size(), open.size());
    // Along the left edge, away from the menu's items.
    long dimmed = 0, racing = 0;
    for (UINT y = 0; y < h; y += 8) {
        dimmed += Brightness(paused[y * w + 4]);
        racing += Brightness(open[y * w + 4]);
    }
    EXPECT_GT(racing, 0);
    // Half-black over the race: about half as bright.
    EXPECT_LT(dimmed, racing * 6 / 10) << dimmed << " of " << racing;
    EXPECT_GT(dimmed, racing * 4 / 10) << dimmed << " of " << racing;
    CloseAndEnd();
}

// Not a fill, but also what the start-up must install for a player to see
// it: the boxes that tell a failure in Japanese are Qt's, whose fonts have
// the glyphs (SDL's own X11 box has none).
TEST_F(SeenGame, TheGamesBoxesAreShownByQt)
{
    std::string why;
    ASSERT_TRUE(game.Start(FirstStart(), &why)) << why;
    EXPECT_EQ(qplat::GetMessageBoxPresenter(), &qdlg::ShowQtMessageBox);
    CloseAndEnd();
    qplat::SetMessageBoxPresenter(nullptr);
}

} // namespace
