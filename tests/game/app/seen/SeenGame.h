// The seen tests' game: the play harness booted as a first start (no
// Config.dat), so that a test reads back what a player would see and hear:
// the real frame and the real mix.
#pragma once

#include "support/PlayHarness.h"

#include "game/app/SceneDirector.h"
#include "game/base/GameGlobals.h"
#include "game/scenes/TitleScene.h"
#include "game/support/GameStateGuard.h"
#include "platform/dinput/KeyCodes.h"

#include <gtest/gtest.h>

#include <string>

namespace seentest {

class SeenGame : public ::testing::Test {
protected:
    static playtest::BootOptions FirstStart()
    {
        playtest::BootOptions options;
        options.writeConfig = false;
        return options;
    }
    // Started and run to the title's menu.
    void Boot()
    {
        std::string why;
        ASSERT_TRUE(game.Boot(FirstStart(), &why)) << why;
        director = game.Director();
    }
    // Local versus from the title: player 1 ready, start.
    void EnterVersusSetup()
    {
        ASSERT_TRUE(game.Choose(TITLE_LOCAL_VERSUS));
        ASSERT_TRUE(game.At(SCENE_CHAR_SELECT_FOUR, 2000));
        game.Press(DIK_Z); // ready
        game.Press(DIK_Z); // start
        ASSERT_TRUE(game.At(SCENE_VERSUS_SETUP, 2000));
    }
    // No message shown, then the window's close ends the game with every
    // thread it started gone.
    void CloseAndEnd()
    {
        EXPECT_TRUE(game.Messages().empty()) << (game.Messages().empty() ? "" : game.Messages().front());
        EXPECT_TRUE(game.CloseAndEnd()) << "the window's close quits the game";
        EXPECT_TRUE(game.ThreadsBack());
    }
    int Scene() const { return game.Scene(); }

    // The game's globals as the other tests of this program expect them.
    gametest::GameStateGuard state;
    playtest::CPlayHarness game;
    CSceneDirector* director = nullptr;
};

} // namespace seentest
