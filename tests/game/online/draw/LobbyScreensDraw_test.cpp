// The lobby screens on a GL device at two window sizes, read back: a
// message box's frame tile by tile with no colour taken in from the atlas
// around a tile, the password row and field never drawing the password,
// the failed login's two messages (no answer, refused), the room list's
// scroll thumb, the line test's stars and the win rate, a player's picture.
// The atlas is the test's own: every tile, arrow and the thumb a colour of
// its own, on red.
#include "../../race/draw/WindowSizeTest.h"
#include "../../scenes/draw/TestPictures.h"
#include "../LobbyScreensSupport.h"

#include "engine/graphics/FontTexture.h"
#include "engine/graphics/TextInput.h"
#include "engine/graphics/Texture.h"
#include "platform/win32/CodePage.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Access = LobbyClientTestAccess;

constexpr D3DCOLOR kGap = 0xFFFF0000u;
constexpr D3DCOLOR kBackdrop = 0xFF102030u;
constexpr D3DCOLOR kThumb = 0xFF20E0E0u;

std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A colour for the tile at atlas x, none of them red or the backdrop.
D3DCOLOR TileColour(float x) { return 0xFF000040u | (static_cast<D3DCOLOR>(x / 2) << 8); }

std::vector<D3DCOLOR> Atlas()
{
    std::vector<D3DCOLOR> px(1024u * 1024u, kGap);
    auto fill = [&](const FRect& r, D3DCOLOR c) {
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
                px[static_cast<std::size_t>(y) * 1024u + static_cast<std::size_t>(x)] = c;
    };
    fill(lobbyatlas::kBackdrop, kBackdrop);
    for (int style = 0; style < 2; ++style)
        for (int i = 0; i < 9; ++i)
            fill(lobbyatlas::FramePieces(style)[i], TileColour(lobbyatlas::FramePieces(style)[i].left));
    for (int i = 0; i < 8; ++i)
        fill(lobbyatlas::HighlightPieces()[i], TileColour(lobbyatlas::HighlightPieces()[i].left));
    fill(lobbyatlas::kBar, TileColour(lobbyatlas::kBar.left));
    fill(lobbyatlas::kThumb, kThumb);
    fill(lobbyatlas::kArrowUp, 0xFFE0E020u);
    fill(lobbyatlas::kArrowDown, 0xFFE020E0u);
    return px;
}

// The colour of a frame piece by its place (0 top-left .. 8 bottom-right).
D3DCOLOR PieceColour(int place, int style = 0) { return TileColour(lobbyatlas::FramePieces(style)[place].left); }

class LobbyScreensDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string path = folder.path() + "/network_zrk.dds";
        ASSERT_TRUE(drawtest::WritePicture(path, 1024, 1024, Atlas()));
        ASSERT_EQ(atlas.LoadFromFile(path.c_str()), 1);
        ASSERT_EQ(font.Create(512, 512, D3DFMT_A8R8G8B8, qplat::Utf8ToCp932("ＭＳ ゴシック").c_str(), 24), 1);
        client.Create(nullptr, "ZRKBeta", "ZRK", &device, &atlas, &font);
        client.CreateRoomTemplate(4, 0, nullptr);
        LobbyState& st = *client.GetStateBlock();
        st.backdropAlpha = st.loginAlpha = st.lobbyAlpha = 1.0f;
        own = &Access::SetOwn(client, 1, 45);
        client.GetTextInput()->SetEnabled(0);
        s = static_cast<float>(width) / 1024.0f;
    }
    void TearDown() override
    {
        client.Destroy();
        font.Release();
        atlas.Release();
        WindowSizeTest::TearDown();
    }
    void Enter(int state, int previous = LOBBY_LOBBY)
    {
        client.SetState(previous);
        client.SetState(state);
    }
    void DrawFrame()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        EXPECT_EQ(client.Draw(), 1);
    }
    void Present() { device.EndSceneAndPresent(); }
    // The pixel at window pixel (x, y), without alpha.
    D3DCOLOR At(float x, float y) { return Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFFu; }
    D3DCOLOR AtLayout(float lx, float ly) { return At(lx * s, ly * s); }
    // Pixels of a layout rectangle that differ from `background`.
    int Differing(float l, float t, float r, float b, D3DCOLOR background)
    {
        int n = 0;
        for (int y = static_cast<int>(t * s); y < static_cast<int>(b * s); ++y)
            for (int x = static_cast<int>(l * s); x < static_cast<int>(r * s); ++x)
                n += At(static_cast<float>(x), static_cast<float>(y)) != (background & 0xFFFFFFu) ? 1 : 0;
        return n;
    }

    qtest::TempDir folder;
    CTexture atlas;
    CFontTexture font;
    CLobbyClient client;
    CLobbyPlayer* own = nullptr;
    float s = 1.0f;
};

TEST_P(LobbyScreensDraw, AMessageBoxFrameTileByTileWithNothingTakenFromAround)
{
    Enter(LOBBY_NOTICE, LOBBY_START);
    DrawFrame();
    // The large box, (200, 264)-(824, 504), in window pixels.
    const float l = 200 * s, t = 264 * s, r = 824 * s, b = 504 * s;
    const D3DCOLOR rgb = 0xFFFFFFu;
    EXPECT_EQ(At(l + 3, t + 3), PieceColour(0) & rgb) << "top-left";
    EXPECT_EQ(At((l + r) / 2, t + 3), PieceColour(1) & rgb) << "top";
    EXPECT_EQ(At(r - 4, t + 3), PieceColour(2) & rgb) << "top-right";
    EXPECT_EQ(At(l + 3, b - 20 * s), PieceColour(3) & rgb) << "left";
    EXPECT_EQ(At(r - 4, b - 20 * s), PieceColour(5) & rgb) << "right";
    EXPECT_EQ(At(l + 3, b - 4), PieceColour(6) & rgb) << "bottom-left";
    EXPECT_EQ(At(r - 4, b - 4), PieceColour(8) & rgb) << "bottom-right";
    // Stretched pieces keep their colour to the last pixel: no red from the
    // atlas around them.
    const D3DCOLOR centre = PieceColour(4) & rgb;
    for (const auto& [x, y] : {std::pair{l + 8, t + 8}, std::pair{r - 9, b - 9}, std::pair{780 * s, 480 * s}})
        EXPECT_EQ(At(x, y), centre) << x << "," << y;
    for (float x = l + 8; x < r - 8; x += 1.0f)
        ASSERT_EQ(At(x, b - 1), PieceColour(7) & rgb) << "the bottom edge at " << x;
    for (float y = t + 8; y < b - 8; y += 1.0f)
        ASSERT_EQ(At(l, y), PieceColour(3) & rgb) << "the left edge at " << y;
    EXPECT_EQ(At(l - 3, t - 3), kBackdrop & rgb) << "outside the box";
    EXPECT_GT(Differing(216, 280, 700, 440, centre), 0) << "the notice's text";
    Present();
}

TEST_P(LobbyScreensDraw, ThePasswordIsMaskedInTheFieldAndInItsRow)
{
    client.SetLoginId("zed");
    Enter(LOBBY_LOGIN_SCREEN, LOBBY_CONNECTING);
    CTextInput& field = *client.GetTextInput();
    field.SetText("zed"); // as the greeting loads it
    field.SetEnabled(1);
    client.HandleInput(LOBBY_INPUT_DOWN); // the password row
    for (char c : std::string("pw19"))
        field.InsertChar(static_cast<BYTE>(c));
    DrawFrame();
    EXPECT_GT(Differing(536, 408, 700, 440, kBackdrop), 0) << "the field shows something";
    Present();
    client.HandleInput(LOBBY_INPUT_UP); // the password goes into the record
    DrawFrame();
    EXPECT_GT(Differing(536, 408, 700, 440, kBackdrop), 0) << "the row shows the stars";
    Present();
    for (const char* glyph : {"p", "w", "1", "9"})
        EXPECT_EQ(font.FindEntry(glyph), nullptr) << glyph << " was drawn";
    EXPECT_NE(font.FindEntry("*"), nullptr);
    EXPECT_NE(font.FindEntry("z"), nullptr) << "the login ID is drawn as it is";
}

// The failed login as the player sees it: a wait that got no answer says
// so, not the refusal's word to check the ID and password.
TEST_P(LobbyScreensDraw, ALoginLeftUnansweredSaysSoAndARefusalAsksToCheckTheIdAndPassword)
{
    const auto glyph = [this](const char* utf8) { return font.FindEntry(qplat::Utf8ToCp932(utf8).c_str()); };
    Enter(LOBBY_LOGIN_REFUSED, LOBBY_LOGIN_WAIT);
    client.GetStateBlock()->loginTimedOut = true;
    DrawFrame();
    std::vector<D3DCOLOR> unanswered;
    for (float y = 264; y < 504; y += 4)
        for (float x = 200; x < 824; x += 2)
            unanswered.push_back(AtLayout(x, y));
    Present();
    EXPECT_NE(glyph("応"), nullptr) << "no answer from the server";
    EXPECT_EQ(glyph("確"), nullptr) << "nothing of the refusal's word";
    client.GetStateBlock()->loginTimedOut = false;
    DrawFrame();
    std::vector<D3DCOLOR> refused;
    for (float y = 264; y < 504; y += 4)
        for (float x = 200; x < 824; x += 2)
            refused.push_back(AtLayout(x, y));
    Present();
    EXPECT_NE(glyph("確"), nullptr) << "the refusal asks to check the ID and password";
    EXPECT_NE(unanswered, refused) << "two messages on the screen, not one";
}

TEST_P(LobbyScreensDraw, TheRoomListThumbMovesWithTheView)
{
    for (int i = 0; i < 30; ++i)
        Access::AddRoom(client, 100 + i, "r", 500);
    Enter(LOBBY_LOBBY, LOBBY_LOGGED_IN);
    client.GetStateBlock()->focus = 2;
    const D3DCOLOR centre = PieceColour(4) & 0xFFFFFFu;
    // 30 rooms: 8 view positions, a thumb 65 high.
    DrawFrame();
    EXPECT_EQ(AtLayout(268, 170), kThumb & 0xFFFFFFu);
    EXPECT_EQ(AtLayout(268, 300), centre);
    EXPECT_EQ(AtLayout(268, 650), centre);
    Present();
    client.GetStateBlock()->viewTopA = 7;
    DrawFrame();
    EXPECT_EQ(AtLayout(268, 170), centre);
    EXPECT_EQ(AtLayout(268, 650), kThumb & 0xFFFFFFu);
    Present();
}

TEST_P(LobbyScreensDraw, LineTestStarsAndTheWinRate)
{
    Access::AddRoom(client, 100, "r", 500);
    LobbyState& st = *client.GetStateBlock();
    st.selectedId = 100;
    st.lineTest = {40, 100, 700, 55, 100};
    Enter(LOBBY_LINE_TEST_RESULT, LOBBY_LINE_TEST_WAIT);
    DrawFrame();
    const D3DCOLOR centre = PieceColour(4);
    // The middle of a star's cell: lit where a star is.
    auto star = [&](int k, float y) {
        const float x = 502.0f + 28.0f * static_cast<float>(k);
        return Differing(x + 6, y + 6, x + 18, y + 18, centre);
    };
    EXPECT_GT(star(0, 378), 0);
    EXPECT_GT(star(1, 378), 0);
    EXPECT_EQ(star(2, 378), 0) << "UDP 700 ms: two stars";
    EXPECT_GT(star(9, 354), 0);
    EXPECT_GT(star(4, 426), 0);
    EXPECT_EQ(star(5, 426), 0) << "55 received: five stars";
    Present();

    CLobbyPlayer& pal = Access::AddPlayer(client, 2, "pal", 0);
    StoreLe32(pal.GetRecord() + lobbyplayer::kWins, 1);
    StoreLe32(pal.GetRecord() + lobbyplayer::kLosses, 1);
    StoreLe32(pal.GetRecord() + lobbyplayer::kDraws, 2);
    st.selectedId = 2;
    Enter(LOBBY_PLAYER_INFO);
    DrawFrame();
    // Only "0.25" holds a 5: a whole-number division would show 0.00.
    EXPECT_NE(font.FindEntry("5"), nullptr);
    EXPECT_GT(Differing(640, 544, 736, 568, PieceColour(4, 1)), 0) << "the rate's cell";
    Present();
}

// A player's picture as other programs write it (a palette PNG and a JPEG
// from ImageMagick) stretched over its square of the player panel; bytes
// that are no picture draw nothing and are not tried again.
TEST_P(LobbyScreensDraw, APlayersPictureFillsItsSquareAndABadOneIsDroppedOnce)
{
    const struct {
        const char* file;
        D3DCOLOR colour;
    } pictures[] = {{"player.png", 0x20C040u}, {"player.jpg", 0x2040E0u}};
    LobbyState& st = *client.GetStateBlock();
    std::uint32_t id = 2;
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.file);
        const std::vector<std::uint8_t> bytes = FileBytes(std::string(QEN_TEST_FIXTURES) + "/" + picture.file);
        ASSERT_FALSE(bytes.empty());
        CLobbyPlayer& pal = Access::AddPlayer(client, id, "pal", 0);
        ASSERT_EQ(pal.SetImage(bytes.data(), bytes.size()), 1);
        st.selectedId = id++;
        Enter(LOBBY_PLAYER_INFO);
        DrawFrame();
        ASSERT_NE(pal.GetTexture(), nullptr) << "decoded on the drawing thread when first shown";
        for (const auto& [lx, ly] : {std::pair{300.0f, 196.0f}, std::pair{360.0f, 256.0f}, std::pair{420.0f, 316.0f}})
            EXPECT_TRUE(drawtest::ColourNear(AtLayout(lx, ly), picture.colour)) << "at " << lx << "," << ly;
        EXPECT_EQ(AtLayout(290, 256), PieceColour(4, 1) & 0xFFFFFFu) << "nothing outside the square";
        Present();
    }

    CLobbyPlayer& bad = Access::AddPlayer(client, id, "bad", 0);
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(bad.SetImage(junk, sizeof junk), 1);
    st.selectedId = id;
    Enter(LOBBY_PLAYER_INFO);
    DrawFrame();
    EXPECT_EQ(bad.GetTexture(), nullptr);
    EXPECT_TRUE(bad.GetImageData().empty()) << "dropped, not decoded again every frame";
    EXPECT_EQ(AtLayout(360, 256), PieceColour(4, 1) & 0xFFFFFFu) << "the panel where the picture would be";
    Present();
}

QUORVANE_AT_TWO_WINDOW_SIZES(LobbyScreensDraw);

} // namespace
