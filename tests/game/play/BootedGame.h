// A test of the whole game: booted through its own start-up in the harness,
// ended after the test, and no message box shown on the way.
#pragma once

#include "support/PlayHarness.h"

#include "game/app/SceneDirector.h"

#include <gtest/gtest.h>

#include <string>

namespace playtest {

class BootedGame : public ::testing::Test {
protected:
    void Boot(int width = 1024, int height = 768)
    {
        std::string why;
        ASSERT_TRUE(game.Boot(width, height, &why)) << why;
        director = game.Director();
    }
    void TearDown() override
    {
        // A box the game showed (a stage's map that would not open is one).
        EXPECT_TRUE(game.Messages().empty()) << (game.Messages().empty() ? "" : game.Messages().front());
        game.End();
    }

    CPlayHarness game;
    CSceneDirector* director = nullptr;
};

} // namespace playtest
