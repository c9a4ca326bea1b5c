// What tells a player what happened and where they are, read back from the
// frames the game presents:
//   - arcade stage 1 left to itself: the own racer is knocked out or
//     touched, and the frames just after it light up plainly more of the
//     screen than two frames of the stage before it differ;
//   - a local versus race by day and by night: every racer shows, at night
//     in its circle of light, and the name tags' arrows point down at them.
#include "support/PlayHarness.h"

#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/scenes/VersusSetupScene.h"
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

// Pixels round a racer's centre (a box of its size) that stand off the
// box's median brightness by at least `margin`: a racer drawn plainly has
// many, one washed out by what is drawn over it almost none.
int StandingOut(CPlayHarness& game, const Vec3& p, int margin)
{
    const std::vector<D3DCOLOR>& frame = game.Pixels();
    if (frame.size() != 1024u * 768u)
        return 0;
    std::vector<int> luma;
    for (int y = std::max(0, int(p.y) - 20); y < std::min(768, int(p.y) + 20); ++y)
        for (int x = std::max(0, int(p.x) - 30); x < std::min(1024, int(p.x) + 30); ++x)
            luma.push_back(Luma(frame[static_cast<std::size_t>(y) * 1024u + static_cast<std::size_t>(x)]));
    if (luma.empty())
        return 0;
    std::vector<int> sorted = luma;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int median = sorted[sorted.size() / 2];
    int n = 0;
    for (int l : luma)
        n += std::abs(l - median) >= margin ? 1 : 0;
    return n;
}

// The name tag's arrow over a racer in the last frame: the rows of its
// yellow in the 30x30 square just above the racer's screen rectangle, top
// first (empty when no tag is drawn above it).
std::vector<int> TagArrowRows(CPlayHarness& game, CRacer& racer)
{
    std::vector<int> rows;
    FRect rect;
    racer.GetScreenRect(&rect);
    const int cx = static_cast<int>((rect.left + rect.right) * 0.5f);
    const int bottom = static_cast<int>(rect.top);
    const std::vector<D3DCOLOR>& frame = game.Pixels();
    if (bottom <= 70 || bottom > 768 || cx < 15 || cx > 1024 - 15 || frame.size() != 1024u * 768u)
        return rows;
    for (int y = bottom - 30; y < bottom; ++y) {
        int n = 0;
        for (int x = cx - 15; x < cx + 15; ++x) {
            const D3DCOLOR c = frame[static_cast<std::size_t>(y) * 1024u + static_cast<std::size_t>(x)];
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            n += r > 200 && g > 170 && b < 150 ? 1 : 0;
        }
        rows.push_back(n);
    }
    return rows;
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

namespace playtest {
namespace {

// A local versus race by day and by night: every racer shows (at night in
// its circle of light) and every name tag drawn above it points down at it.
class CuesOnStage : public Cues, public ::testing::WithParamInterface<int> {};

TEST_P(CuesOnStage, EachRacerShowsAndItsTagPointsAtIt)
{
    const int stage = GetParam();
    ASSERT_TRUE(game.Choose(TITLE_LOCAL_VERSUS));
    ASSERT_TRUE(game.At(SCENE_CHAR_SELECT_FOUR, 2000));
    game.Press(DIK_RIGHT); // Torva
    game.Press(kConfirm);
    game.Press(kConfirm);
    ASSERT_TRUE(game.At(SCENE_VERSUS_SETUP, 2000));
    CVersusSetupScene* setup = director->GetSceneSet()->GetVersusSetupScene();
    for (int i = 0; i < 6 && setup->GetRow() != CVersusSetupScene::ROW_STAGE; ++i)
        game.Press(DIK_DOWN);
    // The stage's window opens first; a step is taken once it stands. The
    // night (the last) is a step to the left of the first.
    for (int i = 0; i < 40 && setup->GetStage() != stage; ++i) {
        game.Press(DIK_LEFT);
        for (int f = 0; f < 10; ++f)
            game.Frame();
    }
    ASSERT_EQ(setup->GetStage(), stage);
    for (int i = 0; i < 6 && setup->GetRow() != CVersusSetupScene::ROW_START; ++i)
        game.Press(kUp);
    game.Press(kConfirm);
    ASSERT_TRUE(game.At(SCENE_LOCAL_RACE, 2000));
    ASSERT_TRUE(game.Until([] { return GetRacePhase() == RACE_PHASE_RACING; }, 10 * kFramesPerSecond));
    int arrowsSeen = 0, arrowsOff = 0;
    std::string sideways;
    int looks = 0, seen = 0;
    std::string hidden;
    for (int look = 0; look < 12; ++look) {
        for (int f = 0; f < 40; ++f)
            game.Frame();
        for (int i = 0; i < 4; ++i) {
            CRacer& r = *director->GetRacer(i);
            const Vec3 p = RacerOnScreen(r);
            if (r.GetControlState() == RACER_ABSENT || r.GetAction() == ACTION_OUT || p.z <= 0.0f ||
                r.GetBody()->GetAlpha() < 0.9f || p.x < 80.0f || p.x > 944.0f || p.y < 80.0f || p.y > 560.0f)
                continue;
            // The racer itself shows (of the 60x40 box round it, at least
            // 200 pixels stand off the rest): by night in its circle of
            // light, not under it.
            const int shows = StandingOut(game, p, 48);
            ++looks;
            if (shows >= 200)
                ++seen;
            else if (hidden.size() < 300)
                hidden += " racer " + std::to_string(i) + ": " + std::to_string(shows);
            // A down arrow is widest near its top and ends in a point over
            // the racer.
            const std::vector<int> rows = TagArrowRows(game, r);
            const auto widest = std::max_element(rows.begin(), rows.end());
            if (!rows.empty() && *widest >= 10) {
                ++arrowsSeen;
                int tip = 0;
                for (int row : rows)
                    tip = row > 0 ? row : tip;
                if (widest - rows.begin() >= 12 || tip * 10 > *widest * 3) {
                    ++arrowsOff;
                    sideways += " racer " + std::to_string(i) + " (widest row " +
                                std::to_string(widest - rows.begin()) + ", tip " + std::to_string(tip) + " of " +
                                std::to_string(*widest) + ")";
                }
            }
        }
        if (look == 6)
            Keep(stage == 0 ? "day" : "night");
    }
    EXPECT_GT(looks, 0) << "no racer on the screen";
    EXPECT_GE(seen * 10, looks * 9) << "racers seen in " << seen << " of " << looks << " looks:" << hidden;
    EXPECT_GT(arrowsSeen, 0) << "no name tag's arrow over a racer";
    // Another racer's tag or a burst may cross an arrow in a look.
    EXPECT_LE(arrowsOff * 10, arrowsSeen) << "arrows not pointing down at their racer:" << sideways;
}

INSTANTIATE_TEST_SUITE_P(DayAndNight, CuesOnStage, ::testing::Values(0, 5));

} // namespace
} // namespace playtest
