// The versus setup of the booted game: the race running behind it shows in
// its preview window, read back from the real frames.
#include "SeenGame.h"

#include "game/app/GameGlobals.h"
#include "platform/dinput/KeyCodes.h"

#include <set>

namespace {

using seentest::SeenGame;

TEST_F(SeenGame, TheVersusSetupsPreviewWindowShowsTheRaceBehindIt)
{
    Boot();
    EnterVersusSetup();
    for (int i = 0; i < 60; ++i)
        Frame();
    UINT w = 0, h = 0;
    const std::vector<D3DCOLOR> first = Shot(w, h);
    ASSERT_EQ(w, 1024u);
    for (int i = 0; i < 30; ++i)
        Frame();
    const std::vector<D3DCOLOR> later = Shot(w, h);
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

} // namespace
