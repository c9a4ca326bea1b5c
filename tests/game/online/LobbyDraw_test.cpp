// The lobby screens' drawing rules on a recording canvas: scale and
// colours, rows of wrapped text, stars and win rates, frames, the chat log,
// the lists' scroll bars, the password never drawn, and what each state
// shows.
#include "LobbyScreensSupport.h"

#include "engine/graphics/TextInput.h"
#include "engine/graphics/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using namespace lobbytest;
using Access = LobbyClientTestAccess;

// Runs the lobby's drawing code against a RecordingCanvas, which keeps what was drawn in order,
// and compares it with values worked out by hand. The first tests call plain rule functions for
// scale, colour, row counts and stars; the next draw single pieces such as a frame or the chat
// log. The fixture tests at the end set fields of a client's state, enter a lobby state and draw
// one frame. Those fields must be set before the draw, since drawing reads them and can also
// correct them, as it does with a scroll position.
TEST(LobbyDrawRules, TheScaleIsTheSmallerRatio)
{
    EXPECT_FLOAT_EQ(LobbyLayoutScale(1280, 960), 1.25f);
    // Measured against 1024 x 768: 800 / 1024 and 600 / 768 are both 0.78125, so this size does
    // not tell which side decided.
    EXPECT_FLOAT_EQ(LobbyLayoutScale(800, 600), 0.78125f);
    EXPECT_FLOAT_EQ(LobbyLayoutScale(1024, 768), 1.0f);
    EXPECT_FLOAT_EQ(LobbyLayoutScale(1280, 768), 1.0f) << "wide: the height decides";
    // Here the width decides: 640 / 1024 is 0.625, while the height alone would give 1.
    EXPECT_FLOAT_EQ(LobbyLayoutScale(640, 768), 0.625f);
}

TEST(LobbyDrawRules, ScreenDimmedAndHighlightColours)
{
    struct Case {
        DWORD rgb;
        float fade;
        DWORD screen, dimmed, highlight;
    };
    // The fade becomes the alpha byte, truncated, with the rgb left alone. The dimmed grey is half
    // that alpha and takes nothing from the rgb: white and 0x808080 both give 7F7F7F at full fade,
    // and alpha 7F gives 3F. The highlight keeps alpha, red and green and clears the blue byte.
    const Case cases[] = {
        {0xFFFFFF, 1.0f, 0xFFFFFFFFu, 0xFF7F7F7Fu, 0xFFFFFF00u},
        {0x808080, 1.0f, 0xFF808080u, 0xFF7F7F7Fu, 0xFF808000u},
        {0xFFFFFF, 0.5f, 0x7FFFFFFFu, 0x7F3F3F3Fu, 0x7FFFFF00u}, // trunc(127.5)
        {0x808080, 0.0f, 0x00808080u, 0x00000000u, 0x00808000u},
        {0xFFFFFF, 1.7f, 0xFFFFFFFFu, 0xFF7F7F7Fu, 0xFFFFFF00u}, // a fade past 1 stays opaque
    };
    for (const Case& c : cases) {
        // Both derived colours start from the computed screen colour, so a wrong fade shows up in
        // all three checks.
        const DWORD screen = LobbyScreenColour(c.rgb, c.fade);
        EXPECT_EQ(screen, c.screen) << std::hex << c.rgb << " at " << c.fade;
        EXPECT_EQ(LobbyDimmed(screen), c.dimmed) << std::hex << screen;
        EXPECT_EQ(LobbyHighlight(screen), c.highlight) << std::hex << screen;
    }
}

TEST(LobbyDrawRules, CountTextRows)
{
    struct Case {
        const char* what;
        std::string text;
        int wrap;
        int rows;
    };
    // A new row starts when the row is full and more text follows, so "abc" at wrap 3 stays one
    // row. In "abcd\nab" at wrap 2 the newline comes after the full row "cd": the wrap opens an
    // empty row, the newline another, which makes four. The b after \x0a is joined on separately
    // because the compiler would otherwise read it as part of the hex escape.
    const Case cases[] = {
        {"empty", "", 44, 1},
        {"exactly one line", "abc", 3, 1},
        {"one byte over", "abcd", 3, 2},
        {"a pair may end past the wrap", "ab\x82\xa0", 3, 1},
        {"a pair at the wrap starts the next row", "abc\x82\xa0", 3, 2},
        {"pairs never split", "\x82\xa0\x82\xa0\x82\xa0", 4, 2},
        {"newline", "a\nb", 44, 2},
        {"newline and wrap", "abcd\nab", 2, 4},
        {"trail byte that looks like a newline is skipped", std::string("\x81\x0a", 2) + "b", 44, 1},
        {"a lone lead byte at the end is one column", "ab\x82", 44, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountTextRows(c.text.c_str(), c.wrap), c.rows) << c.what;
    // A field without its terminator is read no further than its size.
    const char field[4] = {'a', 'b', 'c', '\x82'};
    // "ab" fills the first row; c and the lone lead byte, counted as one column, make the second.
    EXPECT_EQ(CountTextRows(field, 2, sizeof field), 2);
    // A lead byte in the last place of the field must not make the counter look for a trail byte
    // beyond it.
    const char lead[1] = {'\x82'};
    EXPECT_EQ(CountTextRows(lead, 44, sizeof lead), 1);
}

TEST(LobbyDrawRules, FieldTextsAreCutOnACharacterBoundary)
{
    // The whole pair is kept and the final lead byte dropped, because its trail byte would lie
    // outside the five bytes.
    const char cut[5] = {'a', 'b', '\x82', '\xa0', '\x82'}; // no terminator, a lead byte last
    EXPECT_EQ(LobbyFieldText(cut, sizeof cut), "ab\x82\xa0");
    EXPECT_EQ(LobbyFieldText("abc", 2), "ab");
    EXPECT_EQ(LobbyFieldText(nullptr, 8), "");
}

TEST(LobbyDrawRules, LineTestStarsAndWinRates)
{
    // Smaller times earn more stars, except that zero and below earn none. 751 and 799 sit just
    // under 800 to show that the stars have run out before that point.
    const std::pair<int, int> times[] = {{0, 0},  {-5, 0},  {1, 10},   {40, 10},
                                         {700, 2}, {751, 0}, {799, 0}, {800, 0}, {5000, 0}};
    for (const auto& [t, stars] : times)
        EXPECT_EQ(LineTestTimeStars(t), stars) << t << " ms";
    // One star for ten datagrams, rounded down and capped at ten. 4000000000 does not fit a signed
    // 32-bit int, so a count narrowed to one before the cap would turn negative.
    const std::pair<unsigned, int> counts[] = {{0, 0}, {9, 0}, {10, 1}, {100, 10}, {4000000000u, 10}};
    for (const auto& [n, stars] : counts)
        EXPECT_EQ(LineTestCountStars(n), stars) << n << " datagrams";

    EXPECT_EQ(LobbyWinRate(0, 0, 0), "0.00");
    // Wins over the sum of the three counts: 1 / 3 here, and 1 / (1 + 1 + 2) below, so the third
    // count lowers the rate too. With no matches at all the result is 0.00 and nothing is divided
    // by zero.
    EXPECT_EQ(LobbyWinRate(1, 2, 0), "0.33");
    EXPECT_EQ(LobbyWinRate(1, 1, 2), "0.25");
    EXPECT_EQ(LobbyWinRate(3, 0, 0), "1.00");
}

TEST(LobbyDrawRules, TheDotsCountWholeSecondsModFour)
{
    // 9.2 s is 9 whole seconds, and 9 mod 4 is 1. A negative time gives 0, where the plain C++
    // remainder of -1 by 4 would be -1.
    const std::pair<float, int> cases[] = {{0.0f, 0}, {0.99f, 0}, {1.0f, 1}, {2.5f, 2},
                                           {3.99f, 3}, {4.0f, 0}, {9.2f, 1}, {-1.0f, 0}};
    for (const auto& [t, dots] : cases)
        EXPECT_EQ(LobbyWaitDots(t), dots) << t;
}

// ---- pieces

TEST(LobbyFrames, NinePiecesWithEightPixelCornersAndTheOutlineOverThem)
{
    // The second scale proves that the frame's edges scale and its corners do not: at 0.625 the
    // left edge moves to 62.5 but the corner is still 8 pixels wide.
    for (const float s : {1.0f, 0.625f}) {
        RecordingCanvas canvas;
        // The rectangle's arguments run left, right, top, bottom, so this frame spans 100 to 300
        // across and 200 to 400 down.
        DrawLobbyFrame(canvas, s, FRect(100, 300, 200, 400), 0xFFFFFFFFu, 1, true);
        ASSERT_EQ(canvas.drawn.size(), 17u) << "nine pieces and eight of the outline";
        const FRect* style1 = lobbyatlas::FramePieces(1);
        const float l = 100 * s, t = 200 * s, r = 300 * s, b = 400 * s;
        // Row by row from the top left, the order in which the pieces are drawn. Index 4 is the
        // centre, which the outline check below relies on.
        const FRect want[9] = {{l, l + 8, t, t + 8},     {l + 8, r - 8, t, t + 8},     {r - 8, r, t, t + 8},
                               {l, l + 8, t + 8, b - 8}, {l + 8, r - 8, t + 8, b - 8}, {r - 8, r, t + 8, b - 8},
                               {l, l + 8, b - 8, b},     {l + 8, r - 8, b - 8, b},     {r - 8, r, b - 8, b}};
        for (int i = 0; i < 9; ++i) {
            const Drawn& d = canvas.drawn[static_cast<std::size_t>(i)];
            EXPECT_EQ(d.source.left, style1[i].left) << i;
            EXPECT_FLOAT_EQ(d.destination.left, want[i].left) << i;
            EXPECT_FLOAT_EQ(d.destination.top, want[i].top) << i;
            EXPECT_FLOAT_EQ(d.destination.right, want[i].right) << i;
            EXPECT_FLOAT_EQ(d.destination.bottom, want[i].bottom) << i;
            EXPECT_EQ(d.colour, 0xFFFFFFFFu);
        }
        for (std::size_t i = 9; i < 17; ++i) {
            EXPECT_EQ(canvas.drawn[i].colour, 0xFFFFFF00u) << "the highlight colour";
            const FRect& d = canvas.drawn[i].destination;
            EXPECT_FALSE(d.left == want[4].left && d.top == want[4].top) << "no centre in the outline";
        }
        EXPECT_EQ(canvas.drawn[9].source.left, 244.0f) << "the outline's top-left";
    }
}

TEST(LobbyFrames, ScrollBarThumbAndBars)
{
    RecordingCanvas canvas;
    // The thumb's track runs from 160 to 680, 520 long, and is split into 8 positions of 65.
    // Position 3 therefore starts at 160 + 195 = 355, which is 177.5 at half scale.
    DrawLobbyScrollBar(canvas, 0.5f, 264, 144, 680, 520, 8, 3, 0xFFFFFFFFu);
    ASSERT_EQ(canvas.drawn.size(), 3u);
    EXPECT_FLOAT_EQ(canvas.drawn[0].destination.top, 72.0f);
    EXPECT_FLOAT_EQ(canvas.drawn[0].destination.right - canvas.drawn[0].destination.left, 8.0f);
    EXPECT_FLOAT_EQ(canvas.drawn[1].destination.top, 340.0f);
    const Drawn& thumb = canvas.drawn[2];
    EXPECT_EQ(thumb.source.left, lobbyatlas::kThumb.left);
    EXPECT_FLOAT_EQ(thumb.destination.top, (160.0f + 65.0f * 3) * 0.5f);
    EXPECT_FLOAT_EQ(thumb.destination.bottom - thumb.destination.top, 65.0f * 0.5f);

    RecordingCanvas bars;
    DrawLobbyBar(bars, 0.5f, 48, 136, 288, true, 0xFFFFFFFFu);
    DrawLobbyBar(bars, 0.5f, 48, 136, 288, false, 0xFFFFFFFFu);
    // The right end is 288 x 0.5 = 144; the flag makes the bar stop 16 drawn pixels earlier.
    EXPECT_FLOAT_EQ(bars.drawn[0].destination.right, 144.0f - 16.0f);
    EXPECT_FLOAT_EQ(bars.drawn[1].destination.right, 144.0f);
    EXPECT_FLOAT_EQ(bars.drawn[0].destination.bottom - bars.drawn[0].destination.top, 8.0f);
}

ChatLine Line(const char* name, const char* text) { return MakeChatLine(name, text); }

TEST(LobbyChatLog, EmptyLinesTakeNoRowAndWrappedTextTakesItsRows)
{
    const std::string long50(50, 'x');
    const ChatLine lines[] = {Line("ann", "hi"), Line("bob", ""), Line("cy", long50.c_str()), Line("dee", "last")};
    RecordingCanvas canvas;
    // Rows are 24 apart and text wraps at 44 columns. ann takes two rows, bob none, cy one for the
    // name and two for the 50 letters, dee two: seven in all. The wrapped text is a single draw
    // call at 218, so the next name lands two rows lower, at 266.
    const int rows = DrawChatLog(canvas, 312, 146, 1.0f, 0xFFFFFFFFu, lines, 4, 0, 24.0f, 44, 18.0f, 20);
    EXPECT_EQ(rows, 7);
    const auto texts = canvas.Texts();
    const std::vector<std::string> want = {Cp932("【ann】"), "hi",   Cp932("【cy】"), long50,
                                           Cp932("【dee】"), "last"};
    EXPECT_EQ(texts, want);
    const float ys[] = {146, 170, 194, 218, 266, 290};
    for (std::size_t i = 0; i < canvas.drawn.size(); ++i)
        EXPECT_FLOAT_EQ(canvas.drawn[i].y, ys[i]) << i;

    // The row limit stops it, and drawing starts at the first line given.
    RecordingCanvas limited;
    // Starting at index 2 with three rows allowed, cy's name and two text rows use up the limit
    // and dee is left out.
    EXPECT_EQ(DrawChatLog(limited, 0, 0, 1.0f, 0xFFFFFFFFu, lines, 4, 2, 24.0f, 44, 18.0f, 3), 3);
    EXPECT_EQ(limited.Texts(), (std::vector<std::string>{Cp932("【cy】"), long50}));
}

// ---- the screens

class LobbyScreenDraw : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so rooms, players and fades set in one do not
    // reach the next. Full fades here let the tests expect opaque colours unless they lower one.
    void SetUp() override
    {
        own = &Access::SetOwn(s.client, 1, 45);
        s.st().backdropAlpha = s.st().loginAlpha = s.st().lobbyAlpha = 1.0f;
        s.client.GetTextInput()->SetEnabled(0);
    }
    // The previous state matters to states that draw the screen they came from, such as
    // LOBBY_LEAVING. The client lives on between calls, so a test can draw, change a field and
    // draw again.
    RecordingCanvas Draw(int state, int previous = LOBBY_LOBBY, float w = 1024, float h = 768)
    {
        s.Enter(state, previous);
        RecordingCanvas canvas;
        EXPECT_EQ(s.client.DrawOn(canvas, w, h), 1);
        return canvas;
    }
    ScreenClient s;
    CLobbyPlayer* own = nullptr;
};

TEST_F(LobbyScreenDraw, EachStateShowsItsMessage)
{
    struct Case {
        int state;
        const char* text; // null: the backdrop and the version alone
    };
    const Case cases[] = {
        {LOBBY_CONNECTING, "認証中"},
        {LOBBY_WRONG_VERSION, "バージョンが違います\n最新版にアップデートの上\n接続しなおしてください。"},
        {LOBBY_PLAYER_INFO_FAILED, "ユーザー情報が取得できませんでした"},
        {LOBBY_OPEN_ROOM_FAILED, "ルームの作成に失敗しました"},
        {LOBBY_ROOM_NAME_MISSING, "ルーム名を入力して下さい"},
        {LOBBY_ENTER_FAILED, "ルームに入れませんでした"},
        {LOBBY_KEY_ENTRY, "ルームキーを入力してください"},
        {LOBBY_WRONG_KEY, "ルームキーが違います"},
        {LOBBY_CONFIRM_EXIT, "退出します。本当によろしいですか？"},
        {LOBBY_KICKED, "強制退出されました"},
        {LOBBY_HOST_LOST, "ホストとの接続が切れました"},
        {LOBBY_CONFIRM_START, "対戦開始しますよろしいですか？"},
        {LOBBY_NOT_ENOUGH_PLAYERS, "参加人数が足りません"},
        {LOBBY_RANDOM_FAILED, "マッチングに失敗しました"},
        {LOBBY_CONNECTION_LOST, "回線が切断されました。\n時間をおいて再度接続してください。"},
        {LOBBY_CONNECT, nullptr},
        {LOBBY_MATCH_STARTING, nullptr},
        {LOBBY_FINISHED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const RecordingCanvas canvas = Draw(c.state);
        EXPECT_EQ(canvas.begins, 1);
        if (c.text != nullptr) {
            EXPECT_NE(canvas.FindText(c.text), nullptr);
        } else {
            // Comparing the whole list also proves that no message or lobby text was drawn.
            EXPECT_EQ(canvas.Texts(), std::vector<std::string>{"Ver.ZRKBeta"});
        }
    }
}

TEST_F(LobbyScreenDraw, BrightGreyAndPassive)
{
    const RecordingCanvas bright = Draw(LOBBY_LOBBY);
    const Drawn* heading = bright.FindText("ロビーチャット");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->colour, 0xFFFFFFFFu);
    EXPECT_EQ(bright.Count(Drawn::Field), 1);
    // Piece 4 is a frame's centre and occurs once in a frame, so counting centres counts frames of
    // that style.
    EXPECT_FALSE(bright.PiecesOf(lobbyatlas::FramePieces(0)[4]).empty());

    s.st().lobbyAlpha = 0.5f;
    const RecordingCanvas grey = Draw(LOBBY_PLAYER_INFO_FAILED);
    heading = grey.FindText("ロビーチャット");
    ASSERT_NE(heading, nullptr);
    // Grey 0x808080 with alpha trunc(0.5 x 255) = 0x7F.
    EXPECT_EQ(heading->colour, 0x7F808080u) << "grey with the lobby fade";
    EXPECT_EQ(grey.Count(Drawn::Field), 0) << "passive: no text field";
    EXPECT_EQ(grey.PiecesOf(lobbyatlas::FramePieces(0)[4]).size(), 1u) << "only the notice in style 0";
    EXPECT_EQ(grey.PiecesOf(lobbyatlas::FramePieces(1)[4]).size(), 4u) << "the four lobby frames in style 1";
    EXPECT_EQ(grey.FindText("ユーザー情報が取得できませんでした")->colour, 0xFFFFFFFFu) << "notices opaque";
}

TEST_F(LobbyScreenDraw, LeavingFadesTheScreenItLeft)
{
    const RecordingCanvas canvas = Draw(LOBBY_LEAVING, LOBBY_LOBBY);
    EXPECT_NE(canvas.FindText("ロビーチャット"), nullptr);
    const RecordingCanvas room = Draw(LOBBY_LEAVING, LOBBY_ROOM);
    EXPECT_NE(room.FindText("ルームチャット"), nullptr);
}

TEST_F(LobbyScreenDraw, TheEmblemOnlyAtFullFadeAndTurningWithFrameTime)
{
    s.st().backdropAlpha = 0.9f;
    EXPECT_EQ(Draw(LOBBY_CONNECT).Count(Drawn::Quad), 0);
    s.st().backdropAlpha = 1.0f;
    s.st().time = 0.0f;
    const RecordingCanvas still = Draw(LOBBY_CONNECT);
    ASSERT_EQ(still.Count(Drawn::Quad), 2);
    // Unturned, the first half's top-left corner is 700 x s left and up of the middle.
    EXPECT_FLOAT_EQ(still.drawn[0].x, 512.0f - 700.0f);
    EXPECT_FLOAT_EQ(still.drawn[0].y, 384.0f - 700.0f);
    EXPECT_FLOAT_EQ(still.drawn[1].y, 384.0f + 700.0f) << "the second half hangs below";
    // The emblem turns 10 degrees a second. A quarter turn carries the corner from (-700, -700) to
    // (+700, -700) about the middle, clockwise on a screen whose y grows downwards. The tolerance
    // absorbs the rounding of the sine and cosine.
    s.st().time = 9.0f; // 90 degrees
    const RecordingCanvas turned = Draw(LOBBY_CONNECT);
    EXPECT_NEAR(turned.drawn[0].x, 512.0f + 700.0f, 0.1f);
    EXPECT_NEAR(turned.drawn[0].y, 384.0f - 700.0f, 0.1f);
}

TEST_F(LobbyScreenDraw, TheWaitingDotsFollowAccumulatedFrameTime)
{
    // Entered once, outside the loop, so the time adds up from case to case instead of starting
    // again.
    s.Enter(LOBBY_CONNECTING, LOBBY_CONNECT);
    // Far longer than the roughly four seconds simulated, so the wait does not time out midway.
    s.client.SetGreetingTimeout(100.0f);
    for (const auto& [frames, dots] : {std::pair{0, 0}, std::pair{60, 1}, std::pair{120, 3}, std::pair{60, 0}}) {
        // The small extra keeps the sum clear of the whole second despite rounding: 60 frames make
        // about 1.006 s, 180 about 3.018 and 240 about 4.024, which wraps to no dots.
        for (int i = 0; i < frames; ++i)
            s.client.Update(1.0f / 60.0f + 1e-4f);
        RecordingCanvas canvas;
        s.client.DrawOn(canvas, 1024, 768);
        const auto texts = canvas.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(".")), dots) << s.st().time << " s";
    }
}

TEST_F(LobbyScreenDraw, ThePasswordIsNeverDrawnInClear)
{
    own->SetPassword("hunter2");
    // Focus on the ID row makes that row the text field, so the password row is drawn as ordinary
    // text and the canvas records its stars.
    s.st().focus = 0;
    const RecordingCanvas canvas = Draw(LOBBY_LOGIN_SCREEN);
    EXPECT_NE(canvas.FindText("*******"), nullptr) << "a star a byte";
    for (const std::string& t : canvas.Texts())
        EXPECT_EQ(t.find("hunter"), std::string::npos) << t;
    EXPECT_EQ(canvas.Count(Drawn::Field), 1) << "the ID row is the field";
}

TEST_F(LobbyScreenDraw, ListsScrollAndAreTakenBackWhenRoomsLeave)
{
    for (int i = 0; i < 30; ++i)
        Access::AddRoom(s.client, 100 + i, ("room" + std::to_string(i)).c_str(), 500);
    // 23 rows fit, so the furthest start for 30 rooms is 30 - 23 = 7. The draw writes the
    // corrected value back into the state.
    s.st().viewTopA = 20; // past the last full view
    const RecordingCanvas canvas = Draw(LOBBY_LOBBY);
    EXPECT_EQ(s.st().viewTopA, 7) << "the last 23 rooms";
    EXPECT_NE(canvas.FindText("room7"), nullptr);
    EXPECT_NE(canvas.FindText("room29"), nullptr);
    EXPECT_EQ(canvas.FindText("room6"), nullptr);
    const auto thumbs = canvas.PiecesOf(lobbyatlas::kThumb);
    ASSERT_EQ(thumbs.size(), 3u);
    // Starts 0 to 7 are 8 positions, so the thumb is 520 / 8 = 65 high. At position 7 it begins at
    // 160 + 455 = 615 and ends exactly at the track's end, 680.
    EXPECT_FLOAT_EQ(thumbs[0].destination.bottom - thumbs[0].destination.top, 520.0f / 8.0f);
    EXPECT_FLOAT_EQ(thumbs[0].destination.bottom, 680.0f);
    EXPECT_FLOAT_EQ(thumbs[2].destination.bottom - thumbs[2].destination.top, 520.0f) << "few players: the whole span";
}

TEST_F(LobbyScreenDraw, PlayerRowsAndTheRoomScreen)
{
    Access::AddPlayer(s.client, 1, "me", 45, 1);
    Access::AddPlayer(s.client, 2, "pal", 7, 0);
    // An index into the list, not an id: row 1 is pal, so pal is drawn in full colour and me is
    // dimmed.
    s.st().selectedPlayer = 1;
    const RecordingCanvas lobby = Draw(LOBBY_LOBBY);
    const Drawn* busy = lobby.FindText("me(45)●");
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->colour, 0xFF7F7F7Fu) << "not selected";
    ASSERT_NE(lobby.FindText("pal(7)"), nullptr);
    EXPECT_EQ(lobby.FindText("pal(7)")->colour, 0xFFFFFFFFu);

    // The own player, id 1, is given as the room's host, which brings up the start button in place
    // of the leave button.
    Access::SetCurrentRoom(s.client, 100, "room", 1, {1, 77, 2});
    s.st().viewTopB = 2;
    const RecordingCanvas room = Draw(LOBBY_ROOM);
    EXPECT_NE(room.FindText("対戦開始"), nullptr) << "the host's buttons";
    EXPECT_EQ(room.FindText("退室する"), nullptr);
    const Drawn* pal = room.FindText("pal(7)");
    ASSERT_NE(pal, nullptr);
    // pal is the third member, two rows of 24 below 144. The 2 in viewTopB does not shift these
    // rows.
    EXPECT_FLOAT_EQ(pal->y, 144.0f + 48.0f) << "member 77 is unknown: its row stays empty";
    EXPECT_EQ(pal->colour, 0xFFFFFFFFu);
}

TEST_F(LobbyScreenDraw, RoomInformationWithAndWithoutButtons)
{
    Access::AddPlayer(s.client, 500, "host", 50);
    CLobbyRoom& open = Access::AddRoom(s.client, 100, "open", 500, {500});
    s.st().selectedId = 100;
    const RecordingCanvas joinable = Draw(LOBBY_ROOM_INFO);
    EXPECT_NE(joinable.FindText("ルームに入る"), nullptr);
    EXPECT_NE(joinable.FindText("host(50)"), nullptr);
    // Picks out the bars drawn with their corners turned clockwise, in drawing order. The second
    // one changes length with the buttons: it ends at 624 with them and at 688 without.
    const auto turned = [](const RecordingCanvas& c) {
        std::vector<Drawn> out;
        for (const Drawn& d : c.PiecesOf(lobbyatlas::kBar))
            if (d.mode == TEXCORNER_TURN_CW)
                out.push_back(d);
        return out;
    };
    ASSERT_EQ(turned(joinable).size(), 2u);
    EXPECT_FLOAT_EQ(turned(joinable)[1].destination.bottom, 624.0f);

    // Changes the room's record in place through the reference, so the next draw of the same
    // selected room sees the new band.
    open.GetRecord()[lobbyroom::kRankBand] = 0; // 0-19: the player's 45 is outside
    const RecordingCanvas closed = Draw(LOBBY_ROOM_INFO);
    EXPECT_EQ(closed.FindText("ルームに入る"), nullptr);
    EXPECT_EQ(closed.FindText("回線テスト"), nullptr);
    EXPECT_FLOAT_EQ(turned(closed)[1].destination.bottom, 688.0f) << "the longer member column";
}

TEST_F(LobbyScreenDraw, LineTestStarsOnTheirRows)
{
    Access::AddRoom(s.client, 100, "open", 500);
    s.st().selectedId = 100;
    // In order: two TCP times, the UDP time, datagrams received, datagrams sent.
    s.st().lineTest = {40, 100, 700, 55, 100};
    const RecordingCanvas canvas = Draw(LOBBY_LINE_TEST_RESULT, LOBBY_LINE_TEST_WAIT);
    // Keyed by exact y, which works because the rows fall on whole numbers at scale 1. A row
    // without stars reads as 0 and fails its check.
    std::map<float, int> perRow;
    // Drawn text is kept as code page 932 bytes, so the star is converted before comparing.
    const std::string star = Cp932("★");
    for (const Drawn& d : canvas.drawn)
        if (d.kind == Drawn::Text && d.text == star)
            ++perRow[d.y];
    EXPECT_EQ(perRow[354], 10) << "TCP: the slower of 40 and 100";
    EXPECT_EQ(perRow[378], 2) << "UDP 700";
    EXPECT_EQ(perRow[402], 10) << "sent: 100 / 10";
    EXPECT_EQ(perRow[426], 5) << "received: 55 / 10";
}

TEST_F(LobbyScreenDraw, PlayerPanelStatistics)
{
    CLobbyPlayer& pal = Access::AddPlayer(s.client, 2, "pal", 7);
    s.st().selectedId = 2;
    const RecordingCanvas none = Draw(LOBBY_PLAYER_INFO);
    EXPECT_NE(none.FindText("0.00"), nullptr) << "no matches";
    // The counts are stored little-endian straight into the player's record: 1 win and 2 losses
    // give 3 matches and 1 / 3 = 0.33.
    StoreLe32(pal.GetRecord() + lobbyplayer::kWins, 1);
    StoreLe32(pal.GetRecord() + lobbyplayer::kLosses, 2);
    const RecordingCanvas some = Draw(LOBBY_PLAYER_INFO);
    EXPECT_NE(some.FindText("0.33"), nullptr);
    const Drawn* matches = some.FindText("3");
    ASSERT_NE(matches, nullptr);
    // The y ties the 3 to the matches row rather than to some other number on the panel.
    EXPECT_FLOAT_EQ(matches->y, 384.0f);
    EXPECT_EQ(some.FindText("強制退出"), nullptr) << "no kick button in the lobby";
}

} // namespace
