// A local versus race of the booted game, player 1 against three computers,
// from the versus setup's start through the countdown to the result, as a
// player sees and hears it: no frame after the loading's hand-over stops to
// build a shader, and the race's whole mix stays below full scale.
#include "SeenGame.h"

#include "game/base/GameGlobals.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dinput/KeyCodes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using seentest::SeenGame;

// Samples at full scale (either rail) in a stretch of the mix.
std::size_t AtFullScale(const std::int16_t* samples, std::size_t n)
{
    return static_cast<std::size_t>(
        std::count_if(samples, samples + n, [](std::int16_t s) { return s == 32767 || s == -32768; }));
}

TEST_F(SeenGame, AVersusRaceBuildsNoShaderAndItsMixStaysBelowFullScale)
{
    Boot();
    // Every frame from the title on: the menus before the race draw what
    // the race does, and would hide a build the race itself needs.
    std::vector<std::pair<int, int>> buildFrames; // frame, scene
    std::uint64_t builds = qplat::D3D9ProgramBuilds();
    game.Observe([&](const playtest::FrameView& view) {
        const std::uint64_t now = qplat::D3D9ProgramBuilds();
        if (now != builds)
            buildFrames.emplace_back(view.index, view.scene);
        builds = now;
    });
    // Through the four-player select, the versus setup and its start row.
    EnterVersusSetup();
    game.Press(DIK_UP);
    // The race's mix, from the frame its start is confirmed.
    const std::size_t from = game.Mix().size();
    game.Press(DIK_Z);
    ASSERT_TRUE(game.At(SCENE_LOCAL_RACE, 2000));
    ASSERT_TRUE(game.At(SCENE_RESULT, 30000)) << "the race reaches its result";
    game.StopObserving();
    const std::vector<std::int16_t> mix(game.Mix().begin() + static_cast<std::ptrdiff_t>(from), game.Mix().end());

    EXPECT_TRUE(buildFrames.empty()) << buildFrames.size() << " frames built a shader, the first "
                                     << buildFrames.front().first << " in scene " << buildFrames.front().second;
    ASSERT_GT(mix.size(), 2u * 44100u * 10u) << "a race of some seconds";
    const std::size_t clipped = AtFullScale(mix.data(), mix.size());
    // The worst second, to tell a buzz from a click.
    std::size_t worst = 0;
    for (std::size_t at = 0; at + 2 * 44100 <= mix.size(); at += 2 * 44100)
        worst = std::max(worst, AtFullScale(mix.data() + at, 2 * 44100));
    EXPECT_LT(static_cast<double>(clipped), 0.001 * static_cast<double>(mix.size()))
        << clipped << " of " << mix.size() << " samples at full scale; " << worst
        << " of 88200 in the worst second";
    std::int64_t energy = 0;
    for (std::int16_t s : mix)
        energy += std::abs(s);
    EXPECT_GT(energy / static_cast<std::int64_t>(mix.size()), 100) << "the race is heard at all";
    CloseAndEnd();
}

} // namespace
