// The options: each row's left and right on the live settings, the volume
// steps of a tap and of a hold, defaults, cancel putting everything back
// (the address lists too) and save writing Config.dat and changing the
// display mode only when the window or size changed.
#include "../save/SaveFixture.h"
#include "engine/graphics/GraphicsFixture.h"

#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/SoundHandle.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/OptionsScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

IpEntry Entry(const char* a, const char* b, const char* c, const char* d)
{
    // Zeroes the whole entry first, since strcpy leaves the bytes behind each terminator as they
    // were.
    IpEntry e{};
    std::strcpy(e.octet[0], a);
    std::strcpy(e.octet[1], b);
    std::strcpy(e.octet[2], c);
    std::strcpy(e.octet[3], d);
    return e;
}

// Runs the scene on a real save object, with blank sprites and sounds, in a temporary data folder
// of its own. Settings are changed live, so tests set and check them through Live().
class OptionsSceneTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which is where the graphics are brought up.
        headless = true;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        SetSaveDateForTesting(2024, 5, 17);
        ASSERT_TRUE(save.ReadConfig());
        SetSaveData(&save);
        // Up to and including the atlas, so that its index exists in the list. The lists hold bare
        // pointers; the vectors own the objects.
        for (int i = 0; i <= kOptionsAtlasImage; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        for (int i = 0; i <= kMenuBgmSound; ++i) {
            handles.push_back(std::make_unique<CSoundHandle>());
            sounds.Add(handles.back().get());
        }
        g_EventQueue = &queue;
        ASSERT_EQ(scene.Load(&device, &images, &sounds, nullptr), 1);
        ASSERT_EQ(scene.Init(), 1);
        // Drops what creating the device and loading have recorded, so a test sees only the device
        // calls its own frames cause.
        gfxtest::g_seen.clear();
    }
    void TearDown() override
    {
        // Released while the device, the lists and the queue it was loaded with still exist.
        scene.Release();
        g_EventQueue = nullptr;
        ClearSaveDateForTesting();
        GraphicsTest::TearDown();
    }
    void Frame(std::initializer_list<int> pressed, std::initializer_list<int> held = {})
    {
        input.Set(pressed, held);
        scene.Update(&input);
    }
    // Rows wrap, so pressing down reaches a row from anywhere. The count bounds the loop if the
    // row is never met, and the check at the end reports it.
    void GoToRow(std::uint32_t row)
    {
        for (std::uint32_t i = 0; i < COptionsScene::kRows && scene.GetRow() != row; ++i)
            Frame({kButtonDown});
        // Lets go of the button without an Update, so the scene sees no extra frame.
        input.Set({});
        ASSERT_EQ(scene.GetRow(), row);
    }
    int TakeScene()
    {
        const GameEvent e = queue.Pop();
        return e.type == EVENT_CHANGE_SCENE ? static_cast<int>(e.argument) : -1;
    }
    ConfigBlock& Live() { return *save.GetConfig(); }

    gametest::GameStateGuard guard;
    qtest::TempDir home;
    // Built from the path of home, so it has to be declared after it.
    savetest::EnvVar xdg{"XDG_DATA_HOME", home.path().c_str()};
    CSaveData save;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    std::vector<std::unique_ptr<CSoundHandle>> handles;
    CList<CImageSprite*> images;
    CList<CSoundHandle*> sounds;
    CEventQueue queue;
    gametest::MenuInput input;
    COptionsScene scene;
};

TEST_F(OptionsSceneTest, ATapMovesAVolumeByTwentyAndAHoldSpeedsUpAtTheSixtiethFrame)
{
    // A starting value far from both ends, so that no limit hides the size of a step.
    Live().bgmVolume = -1000;
    Frame({kButtonLeft});
    EXPECT_EQ(Live().bgmVolume, -1020) << "the press frame counts as held";
    Frame({});
    // Held on: frames 2..59 step 10, from the 60th 50.
    for (int f = 2; f <= 59; ++f)
        Frame({}, {kButtonLeft});
    EXPECT_EQ(scene.GetHoldFrames(), 59u);
    // 58 frames of 10 take it from -1020 to -1600. The next held frame is the sixtieth and steps
    // by 50, to -1650.
    EXPECT_EQ(Live().bgmVolume, -1020 - 580);
    // Changing to the other left button carries the hold on; it does not start again at the small
    // step.
    Frame({}, {kButtonLeftAlt});
    EXPECT_EQ(Live().bgmVolume, -1020 - 580 - 50);
    // 100 more steps of 50 would end at -6650, so the volume has to stop at its minimum.
    for (int f = 0; f < 100; ++f)
        Frame({}, {kButtonLeft});
    EXPECT_EQ(Live().bgmVolume, kMinVolume);

    GoToRow(OPTIONS_VOICE_VOLUME);
    // A tap adds 20, which would give 5 from here; the result is held at 0.
    Live().voiceVolume = -15;
    Frame({kButtonRight});
    EXPECT_EQ(Live().voiceVolume, 0) << "never above 0";
    EXPECT_EQ(Live().bgmVolume, kMinVolume);
}

TEST_F(OptionsSceneTest, ChoiceRowsStepWithinTheirRangeAndRowsWrap)
{
    // Up from the first row wraps to the last, and down from there comes back.
    Frame({kButtonUp});
    EXPECT_EQ(scene.GetRow(), OPTIONS_SAVE);
    Frame({kButtonDownAlt});
    EXPECT_EQ(scene.GetRow(), OPTIONS_BGM_VOLUME);

    GoToRow(OPTIONS_VOICES);
    Frame({kButtonRight});
    EXPECT_EQ(Live().voicesOff, 1u);
    Frame({kButtonLeft});
    EXPECT_EQ(Live().voicesOff, 0u);

    GoToRow(OPTIONS_SCREEN_SIZE);
    // Sizes run from 0 to 3. Unlike the rows, the values do not wrap: a step past either end
    // leaves them as they are.
    Live().screenSize = 3;
    Frame({kButtonRight});
    EXPECT_EQ(Live().screenSize, 3);
    Frame({kButtonLeft});
    EXPECT_EQ(Live().screenSize, 2);
    Live().screenSize = 0;
    Frame({kButtonLeft});
    EXPECT_EQ(Live().screenSize, 0);

    GoToRow(OPTIONS_WINDOW);
    Frame({kButtonLeft});
    EXPECT_EQ(Live().windowed, 0u);
    Frame({kButtonRight});
    EXPECT_EQ(Live().windowed, 1u);
    // Confirm does nothing on a value row.
    Frame({kButtonConfirm});
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST_F(OptionsSceneTest, DefaultsThenCancelPutsBackEverySettingAndTheAddressLists)
{
    // Entered with lists and settings of the player's own.
    scene.Release();
    // These are added between Release and the next Load and Init, so that the scene takes them as
    // the state cancel has to return to. The star stands for any value of the last octet.
    const IpEntry allowed = Entry("192", "168", "1", "*");
    const IpEntry denied = Entry("10", "0", "0", "7");
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_ALLOW, &allowed));
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_DENY, &denied));
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_DENY, &allowed));
    Live().bgmVolume = -700;
    Live().screenSize = 0;
    // The block holds only the counts of the address lists. Comparing it later does not prove the
    // entries are back, so they are matched separately below.
    const ConfigBlock before = Live();
    ASSERT_EQ(scene.Load(&device, &images, &sounds, nullptr), 1);
    scene.Init();

    GoToRow(OPTIONS_DEFAULTS);
    Frame({kButtonConfirm});
    // Defaults act on the live settings at once and drop the lists too, which leaves cancel
    // something real to undo.
    EXPECT_EQ(Live().bgmVolume, 0);
    EXPECT_EQ(Live().allowCount, 0u);
    EXPECT_EQ(save.GetAllowList(), nullptr);
    Frame({kButtonCancel});
    EXPECT_EQ(TakeScene(), SCENE_TITLE);
    EXPECT_EQ(std::memcmp(&Live(), &before, sizeof before), 0);
    ASSERT_EQ(Live().denyCount, 2u);
    ASSERT_NE(save.GetDenyList(), nullptr);
    EXPECT_TRUE(save.MatchAddress("10.0.0.7", ADDRESS_LIST_DENY, 0));
    EXPECT_TRUE(save.MatchAddress("192.168.1.200", ADDRESS_LIST_ALLOW, 0));

    // The lists the block counts are there to write.
    ASSERT_TRUE(save.WriteConfig());
    CSaveData again;
    ASSERT_TRUE(again.ReadConfig());
    EXPECT_EQ(again.GetConfig()->denyCount, 2u);
    EXPECT_TRUE(again.MatchAddress("192.168.1.9", ADDRESS_LIST_DENY, 1));
    EXPECT_EQ(again.GetConfig()->bgmVolume, -700);
}

TEST_F(OptionsSceneTest, SaveWritesTheFileAndChangesTheDisplayModeOnlyWhenItChanged)
{
    GoToRow(OPTIONS_SAVE);
    Frame({kButtonConfirm});
    EXPECT_EQ(TakeScene(), SCENE_TITLE);
    EXPECT_TRUE(gfxtest::g_seen.empty()) << "an unchanged size and window keep the device";

    // Enters again after the save, so the size change below is measured against the settings as
    // they are now.
    scene.Init();
    // Written directly, not through its row: saving has to take whatever the live block holds.
    Live().seVolume = -1230;
    GoToRow(OPTIONS_SCREEN_SIZE);
    Frame({kButtonLeft}); // 1024x768 to 800x600
    GoToRow(OPTIONS_SAVE);
    Frame({kButtonConfirm});
    EXPECT_EQ(TakeScene(), SCENE_TITLE);
    EXPECT_FALSE(gfxtest::g_seen.empty()) << "the device went through its reset";
    EXPECT_EQ(device.GetPresentParameters().BackBufferWidth, 800u);
    EXPECT_EQ(device.GetPresentParameters().BackBufferHeight, 600u);
    // The scale is relative to 1024x768, so both factors are 0.78125 here.
    EXPECT_FLOAT_EQ(g_ScreenScaleX, 800.0f / 1024.0f);
    EXPECT_FLOAT_EQ(g_ScreenScaleY, 600.0f / 768.0f);

    // The fields at their places in the file.
    const std::string bytes = home.read("Velmorin/ZRK/Config.dat");
    // Stops the test on a short file before the reads at 79 and 92 go past its end.
    ASSERT_GE(bytes.size(), 104u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[79]), 1u);
    // The four bytes are read as an unsigned number; the cast gives the negative volume back.
    EXPECT_EQ(static_cast<std::int32_t>(savetest::Get32(bytes, 92)), -1230);
}

} // namespace
