// The whole game played from its keyboard on the sample data set, headless:
// every menu road from the title to the scenes it reaches and back — the
// options changed and cancelled, changed and saved; the records; a challenge
// run from its select through the name entry; a local versus race from the
// four-player select and the versus setup through the result; the arcade story into its race and
// an ending — checking the scene reached at each step, and at the title's
// quit that the game ends with every thread it started gone.
//
// The play harness runs it on the headless device (it looks at no pixels),
// at a fixed 16 ms a frame without waiting, as the determinism harness runs
// them, so the races take seconds; the keys go in as the window would
// receive them.
#include "support/PlayHarness.h"

#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/save/SaveData.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/TitleScene.h"
#include "game/support/GameStateGuard.h"
#include "platform/dinput/KeyCodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {


// The default keys of pad 0.
constexpr BYTE kKeyUp = DIK_UP;
constexpr BYTE kKeyDown = DIK_DOWN;
constexpr BYTE kKeyLeft = DIK_LEFT;
constexpr BYTE kKeyRight = DIK_RIGHT;
constexpr BYTE kKeyConfirm = DIK_Z;
constexpr BYTE kKeyCancel = DIK_X;

class PlayThrough : public ::testing::Test {
protected:
    void Press(BYTE key) { game.Press(key); }
    void PressTimes(BYTE key, int n)
    {
        for (int i = 0; i < n; ++i)
            Press(key);
    }
    bool Until(const std::function<bool()>& done, int limit = 2000) { return game.Until(done, limit); }
    bool At(int scene, int limit = 2000) { return game.At(scene, limit); }
    int Scene() const { return game.Scene(); }
    // From the title's menu to one of its items.
    void Choose(std::uint32_t item) { ASSERT_TRUE(game.Choose(item)) << "title item " << item; }
    // A scene's menu, opened by confirm when the scene waits for it, driven
    // to an item and confirmed (with its question).
    void ChooseInMenu(CPauseMenu* menu, std::uint32_t item)
    {
        ASSERT_TRUE(Until(
            [&] {
                if (!menu->IsOpen())
                    Press(kKeyConfirm);
                return menu->IsOpen();
            },
            2000))
            << "the menu opens";
        for (int i = 0; i < 8 && menu->GetHighlighted() != item; ++i)
            Press(kKeyDown);
        ASSERT_EQ(menu->GetHighlighted(), item);
        Press(kKeyConfirm);
        if (menu->GetState() == PAUSE_CONFIRM)
            Press(kKeyConfirm); // yes
    }
    // Confirm pressed until the scene is left (at most `presses` times).
    bool ConfirmUntilLeft(int sceneId, int presses)
    {
        for (int i = 0; i < presses && Scene() == sceneId; ++i)
            Press(kKeyConfirm);
        return Scene() != sceneId;
    }
    // A first start (no Config.dat) to the title's menu.
    void Boot()
    {
        playtest::BootOptions options;
        options.writeConfig = false;
        options.headless = true;
        std::string why;
        ASSERT_TRUE(game.Boot(options, &why)) << why;
        director = game.Director();
    }

    // The game's globals as the other tests of this program expect them.
    gametest::GameStateGuard state;
    playtest::CPlayHarness game;
    CSceneDirector* director = nullptr;
};

TEST_F(PlayThrough, EveryMenuRoadFromTheTitleAndBackThenQuit)
{
    Boot();
    CSaveData* save = director->GetSaveData();

    // Options: a volume changed and cancelled, then changed and saved.
    const std::int32_t volume = save->GetConfig()->bgmVolume;
    Choose(TITLE_OPTIONS);
    ASSERT_TRUE(At(SCENE_OPTIONS));
    Press(kKeyLeft);
    EXPECT_NE(save->GetConfig()->bgmVolume, volume);
    Press(kKeyCancel);
    ASSERT_TRUE(At(SCENE_TITLE));
    EXPECT_EQ(save->GetConfig()->bgmVolume, volume) << "cancel puts it back";
    Choose(TITLE_OPTIONS);
    ASSERT_TRUE(At(SCENE_OPTIONS));
    Press(kKeyLeft);
    const std::int32_t saved = save->GetConfig()->bgmVolume;
    PressTimes(kKeyUp, 1); // row 7: save
    Press(kKeyConfirm);
    ASSERT_TRUE(At(SCENE_TITLE));
    CSaveData written;
    ASSERT_TRUE(written.ReadConfig());
    EXPECT_EQ(written.GetConfig()->bgmVolume, saved);

    // Records: a page turned, back.
    Choose(TITLE_RECORDS);
    ASSERT_TRUE(At(SCENE_RECORDS));
    Press(kKeyConfirm);
    ASSERT_TRUE(Until([&] { return director->GetSceneSet()->GetRecordsScene()->GetPage() == 1; }, 200));
    Press(kKeyCancel);
    ASSERT_TRUE(At(SCENE_TITLE));

    // Challenge: ready, start, a run the racer sinks out of, the name entry.
    Choose(TITLE_CHALLENGE);
    ASSERT_TRUE(At(SCENE_CHAR_SELECT_CHALLENGE));
    Press(kKeyConfirm); // ready
    Press(kKeyConfirm); // start
    ASSERT_TRUE(At(SCENE_CHALLENGE_RACE));
    ASSERT_TRUE(At(SCENE_NAME_ENTRY, 20000)) << "the racer leaves the screen";
    CNameEntryScene* entry = director->GetSceneSet()->GetNameEntryScene();
    // Type or browse, commit, decline the upload: the menu, to the title.
    ASSERT_TRUE(Until(
        [&] {
            if (entry->GetMenu()->IsOpen())
                return true;
            if (entry->GetUploadState() == UPLOAD_ASKING && entry->GetUploadChoice() == UPLOAD_CHOICE_YES)
                Press(kKeyRight);
            Press(kKeyConfirm);
            return entry->GetMenu()->IsOpen();
        },
        400));
    ChooseInMenu(entry->GetMenu(), PAUSE_ITEM_TITLE);
    ASSERT_TRUE(At(SCENE_TITLE));

    // Local versus: player 1 ready with three computers, start, the race to
    // its result.
    Choose(TITLE_LOCAL_VERSUS);
    ASSERT_TRUE(At(SCENE_CHAR_SELECT_FOUR));
    Press(kKeyConfirm); // ready
    Press(kKeyConfirm); // start
    ASSERT_TRUE(At(SCENE_VERSUS_SETUP));
    // The setup's start row is above its first one.
    Press(kKeyUp);
    Press(kKeyConfirm);
    ASSERT_TRUE(At(SCENE_LOCAL_RACE));
    ASSERT_TRUE(At(SCENE_RESULT, 30000)) << "the race reaches its goal";
    ChooseInMenu(director->GetSceneSet()->GetResultScene()->GetMenu(), PAUSE_ITEM_TITLE);
    ASSERT_TRUE(At(SCENE_TITLE));

    // Arcade: the story's pages into the first race.
    Choose(TITLE_ARCADE);
    ASSERT_TRUE(At(SCENE_ARCADE_STORY));
    ASSERT_TRUE(ConfirmUntilLeft(SCENE_ARCADE_STORY, 400));
    ASSERT_TRUE(At(SCENE_ARCADE_RACE));
    EXPECT_EQ(GetGameMode(), GAME_MODE_ARCADE);

    // An ending: the story after the last stage, its roll run fast by a
    // held key, then the title.
    SetArcadeStage(5);
    SetArcadeResult(ARCADE_CLEARED);
    director->ChangeScene(SCENE_ARCADE_STORY);
    ASSERT_TRUE(At(SCENE_ARCADE_STORY));
    ASSERT_TRUE(ConfirmUntilLeft(SCENE_ARCADE_STORY, 2000));
    ASSERT_TRUE(At(SCENE_TITLE, 4000)) << "the ending's roll ends at the title";

    // Quit from the title: the game ends and leaves nothing running.
    Choose(TITLE_QUIT);
    Until([&] { return game.Quit(); }, 100);
    EXPECT_TRUE(game.Quit());
    game.End();
    EXPECT_TRUE(game.ThreadsBack());
    EXPECT_TRUE(game.Messages().empty()) << (game.Messages().empty() ? "" : game.Messages().front());
}

} // namespace
