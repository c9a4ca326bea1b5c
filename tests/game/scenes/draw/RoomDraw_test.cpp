// The online room's pages read back from an offscreen GL device at two
// window sizes: the menu, the direct-match setup with a typed address, and
// the room page with its panels, highlight and chat scroll bar. Every
// region the checks look at has a colour of its own in the pictures made
// here, so a pixel tells which region landed there.
#include "../../race/draw/WindowSizeTest.h"

#include "TestPictures.h"
#include "engine/input/InputManager.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/online/LobbyRecords.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/RoomScene.h"
#include "game/support/GameStateGuard.h"
#include "net/PeerTransport.h"
#include "platform/win32/Sync.h"
#include "support/TempDir.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr D3DCOLOR kBackdrop = 0xFF102040u;
constexpr D3DCOLOR kPanel = 0xFF806040u;
constexpr D3DCOLOR kHighlightTiles = 0xFFF0A0F0u; // drawn with its blue cleared
constexpr D3DCOLOR kScroll = 0xFF40C0C0u;
constexpr D3DCOLOR kDirect = 0xFFFF0000u;
constexpr D3DCOLOR kLobby = 0xFF0000FFu;
constexpr D3DCOLOR kHeader = 0xFFFFFF00u;
constexpr D3DCOLOR kDot = 0xFFFF8000u;
// Digit d: magenta-ish, d in the green channel.
D3DCOLOR DigitColour(int d) { return 0xFFC000C0u | static_cast<D3DCOLOR>(20 + 20 * d) << 8; }

D3DCOLOR Rgb(D3DCOLOR c) { return c & 0xFFFFFFu; }

// Each channel within a few steps: the room page comes back from a match
// at the first degree of its fade, a shade short of opaque.
using drawtest::ColourNear;

class RoomDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        SetScreenScale(width, height);
        for (int i = 0; i <= kRoomPartsImage; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        drawtest::Atlas frame(1024, 1024);
        frame.Fill(0, 0, 1024, 768, kBackdrop);
        frame.Fill(12, 1004, 120, 1012, kPanel);
        frame.Fill(244, 1004, 340, 1012, kHighlightTiles);
        frame.Fill(344, 1004, 352, 1012, kPanel);
        frame.Fill(840, 776, 952, 792, kScroll);
        Load(kRoomFrameImage, frame);
        drawtest::Atlas parts(1024, 512);
        parts.Fill(4, 48, 196, 88, kDirect);
        parts.Fill(4, 4, 356, 44, kLobby);
        parts.Fill(4, 280, 444, 348, kHeader);
        parts.Fill(4, 424, 528, 492, kHeader);
        for (int d = 0; d < 10; ++d)
            parts.Fill(4 + 24 * d, 224, 24 + 24 * d, 264, DigitColour(d));
        parts.Fill(244, 224, 264, 264, kDot);
        Load(kRoomPartsImage, parts);
        save.SetConfigDefaults();
        SetSaveData(&save);
        g_EventQueue = nullptr;
        g_Session = nullptr;
        g_LobbyClient = nullptr;
        g_IsHost = 0;
        ASSERT_EQ(scene.Init(&device, &images, nullptr, nullptr), 1);
        ASSERT_EQ(scene.Enter(racers), 1);
    }
    void TearDown() override
    {
        scene.Release();
        WindowSizeTest::TearDown();
    }
    void Load(int image, const drawtest::Atlas& atlas)
    {
        const std::string path = dir.file("image" + std::to_string(image) + ".dds");
        ASSERT_TRUE(atlas.Write(path));
        ASSERT_TRUE(sprites[static_cast<std::size_t>(image)]->LoadFromFile(path.c_str()));
    }
    void Draw()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        ASSERT_EQ(scene.Draw(), 1);
    }
    // The colour at a layout point (the picture's own colours are flat, so
    // filtering leaves a region's middle as it is).
    D3DCOLOR At(float lx, float ly) { return Rgb(AtLayout(lx, ly)); }
    // A point `px` window pixels inside the top edge of a layout rectangle.
    D3DCOLOR AtTopEdge(float lx, float top, float px)
    {
        const float s = std::min(g_ScreenScaleX, g_ScreenScaleY);
        return Rgb(Pixel(static_cast<UINT>(lx * s), static_cast<UINT>(top * s + px)));
    }

    gametest::GameStateGuard guard;
    qtest::TempDir dir;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CRacer racers[4];
    CSaveData save;
    CRoomScene scene;
};

TEST_P(RoomDraw, TheMenuShowsTheChosenEntryWhiteTheOtherGreyUnderItsHeader)
{
    Draw();
    EXPECT_EQ(At(328 + 96, 320 + 20), Rgb(kDirect)) << "the cursor's entry";
    const D3DCOLOR grey = At(328 + 176, 392 + 20);
    EXPECT_EQ(grey & 0xFFFF00u, 0u) << "the other one grey";
    EXPECT_NEAR(static_cast<int>(grey & 0xFF), 0x80, 2);
    EXPECT_EQ(At(512, 56), Rgb(kHeader)) << "header A, centred";
    EXPECT_EQ(At(60, 700), Rgb(kBackdrop));
    device.EndSceneAndPresent();
}

TEST_P(RoomDraw, TheSetupShowsTheTypedAddressDigitByDigitWithItsDots)
{
    const char typed[4][4] = {"192", "168", "000", "001"};
    scene.SetAddress(typed);
    // Decide on the menu: the fade to the setup page.
    struct Decide : CInputManager {
        Decide() { GetPadState(0)->pressed[22] = 1; }
    } decide;
    scene.Update(&decide);
    for (int i = 0; i < 40 && scene.IsFading(); ++i)
        scene.UpdateTransition();
    ASSERT_EQ(scene.GetPage(), ROOM_PAGE_SETUP);
    Draw();
    // Octet k's character j at 540 + 96k + 24j, the dots after three octets'
    // lengths.
    EXPECT_EQ(At(540 + 12, 256 + 20), Rgb(DigitColour(1)));
    EXPECT_EQ(At(540 + 48 + 12, 256 + 20), Rgb(DigitColour(2)));
    EXPECT_EQ(At(540 + 72 + 12, 256 + 20), Rgb(kDot));
    EXPECT_EQ(At(540 + 96 + 24 + 12, 256 + 20), Rgb(DigitColour(6)));
    EXPECT_EQ(At(540 + 288 + 48 + 12, 256 + 20), Rgb(DigitColour(1)));
    EXPECT_EQ(At(540 + 288 + 72 + 12, 256 + 20), Rgb(kBackdrop)) << "no dot after the last octet";
    EXPECT_EQ(At(512, 56), Rgb(kHeader));
    device.EndSceneAndPresent();
}

TEST_P(RoomDraw, TheRoomPageHighlightsTheChatPanelsAndScrollsWithTheLog)
{
    CPeerTransport transport; // a session that talks to nobody
    g_Session = &transport;
    g_IsHost = 1;
    g_PeerCount = 2;
    g_SlotInUse[0] = g_SlotInUse[1] = 1;
    scene.Enter(racers);
    g_Session = nullptr;
    ASSERT_EQ(scene.GetPage(), ROOM_PAGE_ROOM);
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        for (int i = 0; i < 4; ++i)
            scene.AddChatLine(MakeChatLine("A", "line"));
    }
    Draw();
    const D3DCOLOR highlight = Rgb(kHighlightTiles) & 0xFFFF00u;
    EXPECT_TRUE(ColourNear(AtTopEdge(400, 112, 3), highlight)) << "the chat log panel, highlighted on the chat item";
    EXPECT_TRUE(ColourNear(AtTopEdge(400, 648, 3), highlight)) << "the chat input panel too";
    EXPECT_TRUE(ColourNear(AtTopEdge(876, 112, 3), kPanel)) << "the member list is not selected";
    EXPECT_TRUE(ColourNear(At(400, 600), kPanel)) << "the panel's centre";
    // The thumb: 460 / 4 high from y 160 for the top line.
    EXPECT_TRUE(ColourNear(At(734, 200), kScroll));
    EXPECT_TRUE(ColourNear(At(734, 300), kPanel)) << "below the thumb";
    EXPECT_TRUE(ColourNear(At(512, 56), kHeader)) << "header C";
    device.EndSceneAndPresent();
}

QUORVANE_AT_TWO_WINDOW_SIZES(RoomDraw);

} // namespace
