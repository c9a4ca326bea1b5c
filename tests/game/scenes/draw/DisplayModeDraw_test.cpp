// A display-mode change saved from the options, at each of the four screen
// sizes, read back from an offscreen GL device: the back buffer takes the
// new size, the layout scale follows it, and the screens drawn afterwards
// (the options, the records, the title) fill the new screen to its last
// pixel.
#include "../../save/SaveFixture.h"
#include "engine/graphics/GraphicsFixture.h"

#include "TestPictures.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/OptionsScene.h"
#include "game/scenes/RecordsScene.h"
#include "game/scenes/SceneAssets.h"
#include "game/scenes/TitleScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The three channels differ, so neither the black of an undrawn area nor swapped red and blue can
// pass for the background.
constexpr D3DCOLOR kBackColour = 0xFF3060A0u;

// Device, pictures and scenes live for the whole test, so each size change acts on textures loaded
// before it, as in a running game.
class DisplayModeDraw : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        // The layout's own size, so the test starts at a scale of 1 before the first change.
        width = 1024;
        height = 768;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
        SetSaveDateForTesting(2024, 5, 17);
        ASSERT_TRUE(save.ReadConfig());
        save.GetConfig()->windowed = 1;
        save.GetConfig()->movieOff = 1;
        SetSaveData(&save);
        SetScreenScale(width, height);
        // Every screen's background one colour; the atlases blank.
        const std::string path = folder.path() + "/back.dds";
        ASSERT_TRUE(drawtest::WriteSolidPicture(path, kBackColour));
        // The list holds bare pointers in image-number order, and sprites keeps the ownership.
        // Sprite i therefore answers to image constant i in both containers.
        for (int i = 0; i < kSceneImageCount; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        for (int i : {kTitleBackImage, kSelectBackImage})
            ASSERT_TRUE(sprites[static_cast<std::size_t>(i)]->LoadFromFile(path.c_str()));
        g_EventQueue = &queue;
    }
    void TearDown() override
    {
        options.Release();
        records.Release();
        title.Release();
        // Scenes and textures are let go before the base fixture's teardown.
        for (auto& s : sprites)
            s->ReleaseTexture();
        // The queue is a member of the fixture, so the global must not outlive it.
        g_EventQueue = nullptr;
        ClearSaveDateForTesting();
        GraphicsTest::TearDown();
    }
    // The options entered, the size chosen, saved.
    void SaveSize(int index)
    {
        ASSERT_EQ(options.Load(&device, &images, nullptr, nullptr), 1);
        options.Init();
        input.Set({kButtonDown}); // to the screen-size row
        // One row per update with the button held, counted from the row Init leaves selected,
        // which must be 0 for the check below to hold.
        for (std::uint32_t i = 0; i < OPTIONS_SCREEN_SIZE; ++i)
            options.Update(&input);
        ASSERT_EQ(options.GetRow(), OPTIONS_SCREEN_SIZE);
        // The sign picks the button and the magnitude the presses: from 1 to 3 is two rights, from
        // 3 to 2 one left.
        const int steps = index - save.GetConfig()->screenSize;
        for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) {
            input.Set({steps < 0 ? kButtonLeft : kButtonRight});
            options.Update(&input);
        }
        ASSERT_EQ(save.GetConfig()->screenSize, index);
        input.Set({kButtonDown});
        for (std::uint32_t i = OPTIONS_SCREEN_SIZE; i < OPTIONS_SAVE; ++i)
            options.Update(&input);
        input.Set({kButtonConfirm});
        options.Update(&input);
        input.Clear();
        EXPECT_EQ(gametest::TakeSceneChanges(queue), std::vector<int>{SCENE_TITLE});
    }
    // The screen's corners and middle show the background.
    void ExpectFilled(const char* what, int w, int h)
    {
        SCOPED_TRACE(what);
        // The far edges are w - 1 and h - 1. A background still scaled for a smaller screen would
        // cover the first corner and miss these. Alpha is masked off in the comparison.
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}})
            EXPECT_EQ(Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFFu, kBackColour & 0xFFFFFFu)
                << x << "," << y;
    }

    // Declared first, so it is built before SetUp touches the globals and destroyed after every
    // other member.
    gametest::GameStateGuard guard;
    qtest::TempDir home;
    // Must follow home, whose path it takes while the members are being constructed.
    savetest::EnvVar xdg{"XDG_DATA_HOME", home.path().c_str()};
    qtest::TempDir folder;
    CSaveData save;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CEventQueue queue;
    gametest::MenuInput input;
    COptionsScene options;
    CRecordsScene records;
    CTitleScene title;
};

TEST_F(DisplayModeDraw, EachSavedSizeLeavesEveryScreenDrawingAtTheNewSize)
{
    // Visits each index once, stepping both up and down, and ends on 2 so the final file check
    // expects something other than the highest index.
    for (int index : {0, 1, 3, 2}) {
        int w = 0;
        int h = 0;
        ScreenSizeOfIndex(index, &w, &h);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        SaveSize(index);
        ASSERT_EQ(device.GetPresentParameters().BackBufferWidth, static_cast<UINT>(w));
        ASSERT_EQ(device.GetPresentParameters().BackBufferHeight, static_cast<UINT>(h));
        EXPECT_FLOAT_EQ(g_ScreenScaleX, w / 1024.0f);
        EXPECT_FLOAT_EQ(g_ScreenScaleY, h / 768.0f);

        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        // Drawn by the same scene that made the change, with no reload in between.
        options.Draw();
        ExpectFilled("options", w, h);
        device.EndSceneAndPresent();

        ASSERT_EQ(records.Load(nullptr, &images, nullptr, nullptr), 1);
        records.Init();
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        records.Draw();
        ExpectFilled("records", w, h);
        device.EndSceneAndPresent();

        title.Load(nullptr, &images, nullptr, nullptr);
        title.Init(nullptr);
        // The background is expected only once the logos are over. The limit of 300 updates turns
        // a phase that never ends into a failure instead of a hang.
        for (int f = 0; f < 300 && title.InLogoPhase(); ++f)
            title.Update(nullptr);
        ASSERT_FALSE(title.InLogoPhase());
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        EXPECT_EQ(title.Draw(), 1);
        ExpectFilled("title", w, h);
        device.EndSceneAndPresent();
    }
    // The saved file holds the last size.
    CSaveData again;
    // A fresh object, so the value must come from the file and not from the settings held in save.
    ASSERT_TRUE(again.ReadConfig());
    EXPECT_EQ(again.GetConfig()->screenSize, 2);
}

} // namespace
