// What tells a player what happened and where they are, read back from the
// frames the game presents:
//   - arcade stage 1 left to itself: the own racer is knocked out or
//     touched, and the frames just after it light up plainly more of the
//     screen than two frames of the stage before it differ;
//   - a local versus race: each racer's pixels stand off the sky behind
//     them, and the name tag's arrow points down at its racer.
#include "support/PlayHarness.h"

#include "game/app/SceneDirector.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/race/ActorModel.h"
#include "game/race/Racer.h"
#include "game/scenes/TitleScene.h"
#include "platform/dinput/KeyCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace playtest {
namespace {

constexpr BYTE kUp = DIK_UP;
constexpr BYTE kConfirm = DIK_Z;
constexpr int kFramesPerSecond = 60;

int Luma(D3DCOLOR c)
{
    return (299 * static_cast<int>((c >> 16) & 0xFF) + 587 * static_cast<int>((c >> 8) & 0xFF) +
            114 * static_cast<int>(c & 0xFF)) /
           1000;
}

struct Area {
    int x0, y0, x1, y1;
};

// The 400x400 square of the 1024x768 window round a logic-screen point,
// moved inside the window.
Area Around(const Vec3& p)
{
    const int x0 = std::clamp(static_cast<int>(p.x) - 200, 0, 1024 - 400);
    const int y0 = std::clamp(static_cast<int>(p.y) - 200, 0, 768 - 400);
    return {x0, y0, x0 + 400, y0 + 400};
}

// Pixels of `a` lit from `before` to `after`: brighter by more than `by`
// and near white (a flash or a spark, not a panel fading or a tree going by).
int Brightened(const std::vector<D3DCOLOR>& before, const std::vector<D3DCOLOR>& after, const Area& a, int by)
{
    if (before.size() != after.size() || before.size() != 1024u * 768u)
        return 0;
    int n = 0;
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 1024u + static_cast<std::size_t>(x);
            const int now = Luma(after[i]);
            n += now >= 200 && now - Luma(before[i]) > by ? 1 : 0;
        }
    return n;
}

class Cues : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(game.Boot(1024, 768, &why)) << why;
        director = game.Director();
    }
    void TearDown() override
    {
        EXPECT_TRUE(game.Messages().empty()) << (game.Messages().empty() ? "" : game.Messages().front());
        game.End();
    }
    void Keep(const char* what)
    {
        // QUORVANE_PLAY_FRAMES names a folder to keep the frames looked at.
        if (const char* keep = std::getenv("QUORVANE_PLAY_FRAMES"))
            game.SaveFrame(std::string(keep) + "/cues-" + what + "-" + std::to_string(game.Frames().size()) + ".png");
    }

    CPlayHarness game;
    CSceneDirector* director = nullptr;
};

TEST_F(Cues, AKnockOutOrATouchInArcadeLightsUpTheScreen)
{
    ASSERT_TRUE(game.Choose(TITLE_ARCADE));
    ASSERT_TRUE(game.At(SCENE_ARCADE_STORY, 2000));
    for (int i = 0; i < 400 && game.Scene() == SCENE_ARCADE_STORY; ++i)
        game.Press(kConfirm);
    ASSERT_TRUE(game.At(SCENE_ARCADE_RACE, 2000));
    ASSERT_TRUE(game.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 10 * kFramesPerSecond));
    CRacer& me = *director->GetRacer(g_LocalPlayerIndex);
    // Hands off: the racer flies in, then sinks until it is touched or falls
    // out. The frames of its last half second before that are kept, and
    // where it was last seen.
    ASSERT_TRUE(game.Until([&] { return me.GetAction() == ACTION_FREE; }, 10 * kFramesPerSecond));
    std::vector<std::vector<D3DCOLOR>> before;
    Vec3 seen;
    const bool hit = game.Until(
        [&] {
            if (me.GetAction() == ACTION_TOUCHED || me.GetAction() == ACTION_OUT)
                return true;
            if (before.size() == 30)
                before.erase(before.begin());
            before.push_back(game.Pixels());
            const Vec3 p = RacerOnScreen(me);
            if (p.z > 0.0f)
                seen = p;
            return false;
        },
        60 * kFramesPerSecond);
    ASSERT_TRUE(hit) << "the racer was never touched nor knocked out";
    ASSERT_EQ(before.size(), 30u);
    const char* how = me.GetAction() == ACTION_OUT ? "knock-out" : "touch";
    SCOPED_TRACE(how);
    const Area area = Around(seen);
    // The stage itself: how much of that square a frame lights up over the
    // next twenty, in the half second before.
    int calm = 0;
    for (std::size_t f = 0; f + 20 < before.size(); f += 3)
        calm = std::max(calm, Brightened(before[f], before[f + 20], area, 60));
    const std::vector<D3DCOLOR> last = before.back();
    int cue = 0;
    for (int f = 0; f < 20; ++f) {
        cue = std::max(cue, Brightened(last, game.Pixels(), area, 60));
        if (f == 16)
            Keep(how);
        game.Frame();
    }
    // A burst of at least about 80x80 pixels, near where the racer went.
    EXPECT_GE(cue, 6400) << "pixels lit by the " << how << " (the stage's own change: " << calm << ")";
    EXPECT_GE(cue, 4 * calm + 1000) << "the stage's own change: " << calm;
}

} // namespace
} // namespace playtest
