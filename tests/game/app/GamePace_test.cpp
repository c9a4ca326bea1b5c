// The game's pace as a slow machine or a slow display meets it: a frame that
// took longer than the pace makes the next frames update without drawing
// until the game has caught up, and the --title-frame option still writes
// its frame when the display keeps fewer than 60 draws a second.
#include "support/PlayHarness.h"
#include "support/TempDir.h"

#include "engine/core/AppWindow.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/scenes/TitleScene.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/ImageDecode.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(GamePace, ASlowFrameIsCaughtUpByUpdatesWithoutDraws)
{
    playtest::CPlayHarness game;
    std::string why;
    ASSERT_TRUE(game.Boot(1024, 768, &why)) << why;
    CTitleScene* title = game.Director()->GetSceneSet()->GetTitleScene();

    // On pace every frame is drawn.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(game.Frame());
        ASSERT_TRUE(game.Presented()) << "frame " << i;
    }
    ASSERT_FALSE(game.Pixels().empty());

    // Up to eight draws in a row give way to updates: 18 ms a pending frame
    // is the budget, and every frame on pace brings 16 ms more.
    struct Case {
        std::uint32_t slowMs;
        int skipped;
    };
    const Case cases[] = {{17, 0}, {30, 6}, {100, 8}, {1000, 8}};
    for (const Case& c : cases) {
        const std::uint32_t cursor = title->GetCursor();
        ASSERT_TRUE(game.Frame(c.slowMs));
        int skipped = 0;
        bool keyHeld = false;
        while (!game.Presented() && skipped < 20) {
            ++skipped;
            EXPECT_TRUE(game.Pixels().empty()) << "a skipped frame reads back";
            // The game still reads its keys while it does not draw.
            if (!keyHeld) {
                game.Hold(DIK_DOWN, true);
                keyHeld = true;
            }
            ASSERT_TRUE(game.Frame());
        }
        game.Hold(DIK_DOWN, false);
        EXPECT_EQ(skipped, c.skipped) << "after a frame of " << c.slowMs << " ms";
        if (c.skipped >= 2) {
            EXPECT_NE(title->GetCursor(), cursor) << "no update ran while the draws were skipped";
        }
        // Caught up: on pace again, every frame is drawn.
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(game.Frame());
            EXPECT_TRUE(game.Presented()) << "frame " << i << " after the " << c.slowMs << " ms one";
        }
        EXPECT_FALSE(game.Pixels().empty());
    }
    EXPECT_TRUE(game.CloseAndEnd());
}

// The entry itself, as main runs it, on a display whose every swap takes
// 21 ms (47 a second): the clock moves by the game's own waits and swaps.
TEST(GamePace, TheTitleFrameIsWrittenOnADisplaySlowerThanThePace)
{
    qtest::TempDir home;
    const std::string oldHome = std::getenv("XDG_DATA_HOME") != nullptr ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    qplat::SetSoundOutput(qplat::SoundOutput::Sink);
    std::vector<std::string> boxes;
    qplat::SetMessageBoxSink([&](const qplat::MessageBoxRecord& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    qplat::D3D9Faults faults = qplat::GetD3D9Faults();
    const qplat::D3D9Faults before = faults;
    faults.presentMs = 21;
    qplat::SetD3D9Faults(faults);
    qplat::SetTestClock(timeGetTime(), true);

    const std::string shot = (std::filesystem::path(home.path()) / "title.bmp").string();
    const char* argv[] = {"quorvane", "--title-frame", shot.c_str()};
    const int status = RunGame(3, argv);
    // The window's destruction posts one more quit, as on Windows; the next
    // game of this process must not find it.
    DispatchWaitingMessages();

    qplat::ClearTestClock();
    qplat::SetD3D9Faults(before);
    qplat::ClearMessageBoxSink();
    qplat::SetSoundOutput(qplat::SoundOutput::Device);
    if (oldHome.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", oldHome.c_str(), 1);

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    std::ifstream in(shot, std::ios::binary);
    ASSERT_TRUE(in) << "no title frame";
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qplat::DecodedImage image;
    ASSERT_TRUE(SUCCEEDED(qplat::DecodeImageFromMemory(bytes.data(), bytes.size(), image)));
    EXPECT_EQ(image.info.Width, 1024u);
    EXPECT_EQ(image.info.Height, 768u);
}

} // namespace
