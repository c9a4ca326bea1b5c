// The lobby's screens and panels: login, lobby, room, player and room
// information, the room and random-match settings, the line test. Drawn
// under the lobby lock; names, profiles, comments and chat of other players
// are drawn only up to their field's end, cut on a character boundary.
#include "game/online/LobbyClient.h"
#include "game/online/LobbyDraw.h"

#include "engine/graphics/TextInput.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A list's last row ends at 144 + 23 * 24 = 696, just inside the list frames that end at y 704.
// The row count, row height and list top have to be changed together, or rows run out of the
// frame. PullBack uses the same row count to work out how far a list can scroll.
constexpr int kListRows = 23;
constexpr float kRowHeight = 24.0f;
constexpr float kListTop = 144.0f;
constexpr float kListSpan = 520.0f;
constexpr float kChatSpan = 460.0f;
constexpr int kChatRowLimit = 20;

// FRect takes left, right, top, bottom, while the rectangles here are written left, top, right,
// bottom. Calling FRect directly with numbers in this order would swap the right and top edges.
constexpr FRect F(float l, float t, float r, float b) { return FRect(l, r, t, b); }

// Player names are already in code page 932, so they only need cutting to their field. The
// literals and option texts here are UTF-8 and go through a conversion first; converting a name as
// well would garble it.
std::string Name(const CLobbyPlayer& p) { return LobbyFieldText(p.GetName(), kLobbyNameSize); }

// A room option's value as its name, or its number when it has none.
std::string OptionValueText(const CLobbyRoom& room, int index)
{
    // A row past the option table gives an empty string, so callers can draw the result without a
    // check of their own.
    const RoomOption* o = room.GetOptionRow(index);
    if (o == nullptr)
        return {};
    const std::int32_t v = room.GetOptionValue(index);
    // The value is sign-extended from its packed size, so a one-byte 0xFF arrives as -1 and must
    // not index the name table. A value outside 0 .. valueCount - 1, or one whose name is null, is
    // drawn as a plain number. With valueCount 4, a 2 shows its name and a 7 shows "7".
    if (o->valueNames != nullptr && v >= 0 && v < o->valueCount && o->valueNames[v] != nullptr)
        return LobbyCp932(o->valueNames[v]);
    return std::to_string(v);
}

std::string OptionLabel(const CLobbyRoom& room, int index)
{
    // The label is read within its 24-byte array before the conversion from UTF-8. Unlike a
    // player's name it comes from the option table, which is not in code page 932.
    const RoomOption* o = room.GetOptionRow(index);
    return o != nullptr ? qplat::Utf8ToCp932(LobbyFieldText(o->label, sizeof o->label)) : std::string();
}

const char* BandText(int band)
{
    // The band is a raw record byte and can be anything from 0 to 255, while only 0 to 13 have a
    // text. The others become an empty string, because the result is passed straight on as text.
    const char* t = LobbyRankBandText(band);
    return t != nullptr ? LobbyCp932(t) : "";
}

// The settings panels' frame, title and the bars under the title and above
// the button.
void DrawSettingsFrame(CLobbyCanvas& canvas, float s, DWORD colour, const char* utf8Title)
{
    // The room settings and random-match panels share this frame, so their rows have to fit
    // between the bars at y 176 and 624. Both put their button at y 640, below the lower bar.
    DrawLobbyFrame(canvas, s, F(96, 128, 928, 688), colour, 1, false);
    canvas.Text(512 * s, 144 * s, 32, s, colour, LobbyCp932(utf8Title), LOBBY_TEXT_CENTRE_TOP);
    DrawLobbyBar(canvas, s, 112, 176, 928, true, colour);
    DrawLobbyBar(canvas, s, 112, 624, 928, true, colour);
}

// A value row: its label for the cursor's row, the value centred between
// the two arrows.
void DrawValueRow(CLobbyCanvas& canvas, float s, float y, DWORD labelColour, const char* label, DWORD colour,
                  const char* value)
{
    // The arrows are squares of 16 units in a row of text size 24, so they start (24 - 16) / 2 = 4
    // units lower to sit in its middle. Only the label takes the cursor's colour; the value and
    // arrows keep the panel's.
    const float side = 16 * s;
    canvas.Text(248 * s, y * s, 24, s, labelColour, label, LOBBY_TEXT_LEFT_TOP);
    canvas.Text(640 * s, y * s, 24, s, colour, value, LOBBY_TEXT_CENTRE_TOP);
    canvas.Piece(lobbyatlas::kArrowLeft, F(496 * s, (y + 4) * s, 496 * s + side, (y + 4) * s + side), colour, 0);
    canvas.Piece(lobbyatlas::kArrowRight, F(760 * s, (y + 4) * s, 760 * s + side, (y + 4) * s + side), colour, 0);
}

// The rank band (row 1) and the options (rows 2 ..), from y 240; the y
// after them.
float DrawBandAndOptions(CLobbyCanvas& canvas, float s, const CLobbyRoom& room, int cursor, DWORD colour)
{
    // Row 0 belongs to the calling panel: the room name in one, the host preference in the other.
    // Both callers therefore number the rows after this block from the option count plus 2.
    DrawValueRow(canvas, s, 240, LobbyItemColour(cursor == 1, colour), LobbyCp932("プレイヤーランク"), colour,
                 BandText(room.GetRankBand()));
    float y = 280;
    // Option i is drawn at y 280 + 40 * i and answers to cursor i + 2. With three options the rows
    // lie at 280, 320 and 360, and the returned y is 400, where the caller may go on.
    for (int i = 0; i < room.GetOptionCount(); ++i, y += 40)
        DrawValueRow(canvas, s, y, LobbyItemColour(cursor == i + 2, colour), OptionLabel(room, i).c_str(), colour,
                     OptionValueText(room, i).c_str());
    return y;
}

// The member list's view top pulled back once it passed the end.
void PullBack(int& top, int count)
{
    // This is the number of possible view tops, at least one even for a short list. With 30
    // entries it is 30 - 22 = 8, so tops 0 to 7 are valid and a top of 8 or more becomes 7, which
    // shows entries 7 to 29. With 10 entries the only top is 0.
    const int rows = std::max(count, kListRows) - (kListRows - 1);
    if (top >= rows)
        top = std::max(count, kListRows) - kListRows;
    // A negative top is raised too, since the drawing loops use it as their first index.
    top = std::max(top, 0);
}

} // namespace

// ---- login

void CLobbyClient::DrawLoginScreen(CLobbyCanvas& canvas, float scale, DWORD colour)
{
    // The focus numbers are 0 for the login ID, 1 for the password and 2 for the login button. The
    // single text input is drawn in whichever of the two fields has the focus, and the other field
    // shows its stored value.
    LobbyState& st = *m_state;
    const float s = scale;
    auto item = [&](int focus) { return LobbyItemColour(st.focus == focus, colour); };
    canvas.Text(216 * s, 344 * s, 32, s, item(0), LobbyCp932("ログインＩＤ"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(216 * s, 408 * s, 32, s, item(1), LobbyCp932("パスワード"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(456 * s, 488 * s, 32, s, item(2), LobbyCp932("ログイン"), LOBBY_TEXT_LEFT_TOP);
    // Without an own player there is no login block to read the password from. Neither entry is
    // drawn then, but the labels and the lines below them still are.
    if (CLobbyPlayer* own = st.ownPlayer.get(); own != nullptr) {
        if (st.focus == 0)
            canvas.Field(*m_textInput, 536 * s, 344 * s, 32, s, 0.0f, colour);
        else
            canvas.Text(536 * s, 344 * s, 32, s, colour, LobbyFieldText(st.loginId, sizeof st.loginId).c_str(),
                        LOBBY_TEXT_LEFT_TOP);
        if (st.focus == 1) {
            canvas.Field(*m_textInput, 536 * s, 408 * s, 32, s, 0.0f, colour);
        } else {
            // Never the password itself: a star for each of its bytes.
            const char* password = reinterpret_cast<const char*>(own->GetLoginBlock() + lobbyplayer::kPassword);
            // The count stops at the field's size, so a password that fills its field without a
            // terminator does not run on into the port stored after it. A double-byte character
            // gives two stars.
            const std::string stars(strnlen(password, kLobbyPasswordSize), '*');
            canvas.Text(536 * s, 408 * s, 32, s, colour, stars.c_str(), LOBBY_TEXT_LEFT_TOP);
        }
    }
    DrawLobbyBar(canvas, s, 536, 376, 808, false, colour);
    DrawLobbyBar(canvas, s, 536, 440, 808, false, colour);
}

// ---- lobby

void CLobbyClient::DrawLobbyScreen(CLobbyCanvas& canvas, float scale, DWORD colour, int passive)
{
    LobbyState& st = *m_state;
    const float s = scale;
    // A passive lobby is drawn with the other frame style and without the chat input, which leaves
    // the text input free for whatever is drawn over it.
    const int style = passive != 0 ? 1 : 0;
    DrawLobbyFrame(canvas, s, F(32, 112, 288, 704), colour, style, st.focus == 0);
    // The chat log and the input line below it are two frames of one focus stop, so both react to
    // focus 1.
    DrawLobbyFrame(canvas, s, F(296, 112, 752, 640), colour, style, st.focus == 1);
    DrawLobbyFrame(canvas, s, F(296, 648, 752, 704), colour, style, st.focus == 1);
    DrawLobbyFrame(canvas, s, F(760, 112, 992, 704), colour, style, st.focus == 2);

    canvas.Text(48 * s, 120 * s, 18, s, colour, LobbyCp932("ルーム名"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(312 * s, 120 * s, 18, s, colour, LobbyCp932("ロビーチャット"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(776 * s, 120 * s, 18, s, colour, LobbyCp932("参加プレイヤー"), LOBBY_TEXT_LEFT_TOP);
    DrawLobbyBar(canvas, s, 48, 136, 288, true, colour);
    DrawLobbyBar(canvas, s, 312, 136, 752, true, colour);
    DrawLobbyBar(canvas, s, 776, 136, 992, true, colour);
    canvas.Text(336 * s, 712 * s, 32, s, LobbyItemColour(st.focus == 3, colour), LobbyCp932("新規ルーム設定"),
                LOBBY_TEXT_CENTRE_TOP);
    canvas.Text(592 * s, 712 * s, 32, s, LobbyItemColour(st.focus == 4, colour), LobbyCp932("ランダム対戦"),
                LOBBY_TEXT_CENTRE_TOP);

    // The lists' views are pulled back when entries left under them.
    const int rooms = RoomCount();
    const int players = PlayerCount();
    // Drawing writes the corrected tops back into the shared state. This has to come before the
    // scroll bars and the row loops, which rely on tops that are not negative and match the
    // current counts.
    PullBack(st.viewTopA, rooms);
    PullBack(st.viewTopC, players);
    // The bar gets the number of view tops, not of entries, by the same formula as in PullBack. 23
    // rooms or fewer give one position, and 24 give two.
    DrawLobbyScrollBar(canvas, s, 264, 144, 680, kListSpan, std::max(rooms, kListRows) - (kListRows - 1), st.viewTopA,
                       colour);
    // The chat bar has one position for each line, and an empty log still counts as one so that
    // the bar never gets a range of zero.
    DrawLobbyScrollBar(canvas, s, 728, 144, 616, kChatSpan, std::max(st.lobbyChat.count, 1), st.lobbyChat.viewTop,
                       colour);
    DrawLobbyScrollBar(canvas, s, 968, 144, 680, kListSpan, std::max(players, kListRows) - (kListRows - 1),
                       st.viewTopC, colour);
    if (passive == 0)
        canvas.Field(*m_textInput, 312 * s, 656 * s, 18, s, 702 * s, colour);

    // The upper bound is the smaller of the view's end and the room count, so a short list stops
    // at its last room. The row's height on screen is taken from its distance to the view top, not
    // from its index.
    for (int i = st.viewTopA; i < std::min(st.viewTopA + kListRows, rooms); ++i) {
        const std::string name = LobbyFieldText(RoomAt(i)->GetName(), kLobbyNameSize);
        canvas.Text(48 * s, (kListTop + kRowHeight * static_cast<float>(i - st.viewTopA)) * s, 18, s,
                    LobbyItemColour(i == st.selectedRoom && st.focus == 0, colour), name.c_str(),
                    LOBBY_TEXT_LEFT_TOP);
    }
    DrawChatLog(canvas, 312, 146, s, colour, st.lobbyChat.lines, st.lobbyChat.count, st.lobbyChat.viewTop, 24.0f, 44,
                18.0f, kChatRowLimit);
    for (int i = st.viewTopC; i < std::min(st.viewTopC + kListRows, players); ++i) {
        const CLobbyPlayer& p = *PlayerAt(i);
        char row[96];
        // The buffer leaves ample room: a name field is 25 bytes, a rank takes at most 11
        // characters with its sign, and the brackets and the mark add a few more. The mark follows
        // the rank of a player whose status is not zero.
        std::snprintf(row, sizeof row, "%s(%d)%s", Name(p).c_str(), static_cast<int>(p.GetRank()),
                      p.GetStatus() != 0 ? LobbyCp932("●") : "");
        // The selected player keeps the selection colour whatever has the focus, while a selected
        // room shows it only with focus 0.
        canvas.Text(776 * s, (kListTop + kRowHeight * static_cast<float>(i - st.viewTopC)) * s, 18, s,
                    LobbyItemColour(i == st.selectedPlayer, colour), row, LOBBY_TEXT_LEFT_TOP);
    }
}

// ---- room

void CLobbyClient::DrawRoomScreen(CLobbyCanvas& canvas, float scale, int host, DWORD colour)
{
    LobbyState& st = *m_state;
    const float s = scale;
    DrawLobbyFrame(canvas, s, F(32, 112, 752, 640), colour, 0, st.focus == 0);
    DrawLobbyFrame(canvas, s, F(32, 648, 752, 704), colour, 0, st.focus == 0);
    DrawLobbyFrame(canvas, s, F(760, 112, 992, 704), colour, 0, st.focus == 1);
    canvas.Text(48 * s, 120 * s, 18, s, colour, LobbyCp932("ルームチャット"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(776 * s, 120 * s, 18, s, colour, LobbyCp932("参加プレイヤー"), LOBBY_TEXT_LEFT_TOP);
    DrawLobbyBar(canvas, s, 48, 136, 752, true, colour);
    DrawLobbyBar(canvas, s, 776, 136, 992, true, colour);

    auto button = [&](float x, int focus, const char* utf8) {
        canvas.Text(x * s, 712 * s, 32, s, LobbyItemColour(st.focus == focus, colour), LobbyCp932(utf8),
                    LOBBY_TEXT_CENTRE_TOP);
    };
    // The button numbers depend on the role. Focus 3 is the settings change for the host but
    // leaving the room for a guest, and focus 4 has a button for the host only. Code that acts on
    // the focus has to make the same distinction.
    if (host != 0) {
        button(168, 2, "対戦開始");
        button(512, 3, "ルーム設定変更");
        button(856, 4, "ルームを閉じる");
    } else {
        button(336, 2, "ルーム設定確認");
        button(688, 3, "退室する");
    }
    DrawLobbyScrollBar(canvas, s, 728, 144, 616, kChatSpan, std::max(st.roomChat.count, 1), st.roomChat.viewTop,
                       colour);
    canvas.Field(*m_textInput, 48 * s, 656 * s, 18, s, 702 * s, colour);
    DrawChatLog(canvas, 48, 146, s, colour, st.roomChat.lines, st.roomChat.count, st.roomChat.viewTop, 24.0f, 64,
                18.0f, kChatRowLimit);

    // Frames, buttons and chat do not need the room and are already drawn. Only the member list is
    // left out while there is no current room.
    const CLobbyRoom* room = st.currentRoom.get();
    if (room == nullptr)
        return;
    // The count is held to 0 to 8 whatever the record says, which keeps the entry reads below
    // inside it: the entries start at byte 474, and 474 + 8 * 37 = 770 is the record's size.
    const int members = room->GetMemberCount();
    // The view top is not pulled back on this screen, so the first index is held at 0 here. A top
    // past the last member simply draws no rows.
    for (int i = std::max(st.viewTopC, 0); i < members && i < st.viewTopC + kListRows; ++i) {
        // A member entry starts with the player's ID, and only that is used. Name and rank come
        // from the player list.
        const CLobbyPlayer* p = FindPlayer(LoadLe32(room->GetMemberEntry(i)));
        if (p == nullptr)
            continue; // not in the player list: the row stays empty
        char row[64];
        std::snprintf(row, sizeof row, "%s(%d)", Name(*p).c_str(), static_cast<int>(p->GetRank()));
        // On this screen viewTopB holds the index of the chosen member, while viewTopC is the
        // list's scroll position.
        canvas.Text(776 * s, (kListTop + kRowHeight * static_cast<float>(i - st.viewTopC)) * s, 18, s,
                    LobbyItemColour(i == st.viewTopB, colour), row, LOBBY_TEXT_LEFT_TOP);
    }
}

// ---- panels

void CLobbyClient::DrawPlayerPanel(CLobbyCanvas& canvas, float scale, int kick, CLobbyPlayer* player, DWORD colour)
{
    if (player == nullptr)
        return;
    const float s = scale;
    DrawLobbyFrame(canvas, s, F(232, 128, 792, 688), colour, 1, false);
    canvas.Text(512 * s, 144 * s, 32, s, colour, Name(*player).c_str(), LOBBY_TEXT_CENTRE_TOP);
    canvas.Wrapped(440 * s, 192 * s, 32, 24, 24, s, colour,
                   LobbyFieldText(player->GetProfile(), kLobbyProfileSize).c_str());
    // Image bytes alone are enough to call for the picture, as they can be there before the
    // drawing thread has made a texture from them. A player with neither leaves the area blank.
    if (!player->GetImageData().empty() || player->GetTexture() != nullptr)
        canvas.PlayerPicture(*player, F(296 * s, 192 * s, 424 * s, 320 * s), colour);

    const std::uint8_t* r = player->GetRecord();
    const auto wins = static_cast<std::int32_t>(LoadLe32(r + lobbyplayer::kWins));
    const auto losses = static_cast<std::int32_t>(LoadLe32(r + lobbyplayer::kLosses));
    const auto draws = static_cast<std::int32_t>(LoadLe32(r + lobbyplayer::kDraws));
    const auto points = static_cast<std::int32_t>(LoadLe32(r + lobbyplayer::kPoints));
    // The first operand is widened so that the whole sum is done in 64 bits. The three counts come
    // from a record and could together pass the 32-bit limit, as 2147483647 + 1 already does.
    const long long matches = static_cast<long long>(wins) + losses + draws;
    // The values and the labels below are matched by position. An entry added or moved in one
    // needs the same change in the other, and the loop's 7 has to follow.
    const std::string values[] = {std::to_string(player->GetRank()), std::to_string(matches), std::to_string(wins),
                                  std::to_string(losses),           std::to_string(draws),   LobbyWinRate(wins, losses, draws),
                                  std::to_string(points)};
    static const char* const kLabels[] = {"プレイヤーランク", "対戦回数", "勝利数", "敗北数",
                                          "引き分け数",       "勝率",     "獲得ポイント"};
    // Seven rows 40 apart run from y 344 to 584, which leaves the bar at 626 and the kick button
    // below them free.
    for (int i = 0; i < 7; ++i) {
        const float y = (344.0f + 40.0f * static_cast<float>(i)) * s;
        canvas.Text(296 * s, y, 24, s, colour, LobbyCp932(kLabels[i]), LOBBY_TEXT_LEFT_TOP);
        canvas.Text(688 * s, y, 24, s, colour, values[i].c_str(), LOBBY_TEXT_CENTRE_TOP);
    }
    DrawLobbyBar(canvas, s, 248, 176, 792, true, colour);
    DrawLobbyBar(canvas, s, 248, 328, 792, true, colour);
    if (kick != 0) {
        DrawLobbyBar(canvas, s, 248, 626, 792, true, colour);
        canvas.Text(640 * s, 640 * s, 32, s, LobbyItemColour(m_state->panelCursor == 1, colour),
                    LobbyCp932("強制退出"), LOBBY_TEXT_LEFT_TOP);
    }
}

void CLobbyClient::DrawRoomInfoPanel(CLobbyCanvas& canvas, float scale, int joinable, CLobbyRoom* room, DWORD colour)
{
    // The panel can be asked for without a room, and then nothing is drawn, not even the frame.
    if (room == nullptr)
        return;
    const float s = scale;
    DrawLobbyFrame(canvas, s, F(96, 128, 928, 688), colour, 1, false);
    canvas.Text(512 * s, 144 * s, 32, s, colour, LobbyFieldText(room->GetName(), kLobbyNameSize).c_str(),
                LOBBY_TEXT_CENTRE_TOP);
    canvas.Text(112 * s, 192 * s, 18, s, colour, LobbyCp932("■ルーム情報"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(672 * s, 192 * s, 18, s, colour, LobbyCp932("■参加プレイヤー"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(112 * s, 240 * s, 24, s, colour, LobbyCp932("プレイヤーランク"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(344 * s, 240 * s, 24, s, colour, BandText(room->GetRankBand()), LOBBY_TEXT_LEFT_TOP);
    DrawLobbyBar(canvas, s, 112, 176, 928, true, colour);
    DrawLobbyBar(canvas, s, 112, 216, 928, true, colour);
    // The column between information and members: turned bars, eight
    // pixels wide.
    const float x = 656 * s;
    // The upper piece ends at 208 and the lower one starts at 232, leaving a gap for the
    // horizontal bar at 216. The width of 8 is not multiplied by the scale, unlike the other
    // measures here.
    canvas.Piece(lobbyatlas::kBar, F(x, 192 * s, x + 8, 208 * s), colour, 4);
    // With the buttons shown, the column ends at the bar above them at 624; without them it runs
    // to the frame's bottom at 688.
    canvas.Piece(lobbyatlas::kBar, F(x, 232 * s, x + 8, (joinable != 0 ? 624 : 688) * s), colour, 4);
    if (joinable != 0) {
        DrawLobbyBar(canvas, s, 112, 624, 928, true, colour);
        canvas.Text(256 * s, 640 * s, 32, s, LobbyItemColour(m_state->panelCursor == 1, colour),
                    LobbyCp932("ルームに入る"), LOBBY_TEXT_CENTRE_TOP);
        canvas.Text(768 * s, 640 * s, 32, s, LobbyItemColour(m_state->panelCursor == 2, colour),
                    LobbyCp932("回線テスト"), LOBBY_TEXT_CENTRE_TOP);
    }
    // The index also sets the row, so a member missing from the player list leaves a gap and the
    // others keep their places. Eight members end with the row at y 520, above the buttons.
    for (int i = 0; i < room->GetMemberCount(); ++i) {
        const CLobbyPlayer* p = FindPlayer(LoadLe32(room->GetMemberEntry(i)));
        if (p == nullptr)
            continue;
        char row[64];
        std::snprintf(row, sizeof row, "%s(%d)", Name(*p).c_str(), static_cast<int>(p->GetRank()));
        canvas.Text(672 * s, (240.0f + 40.0f * static_cast<float>(i)) * s, 24, s, colour, row, LOBBY_TEXT_LEFT_TOP);
    }
    // After the options y stands at 280 + 40 * the option count, and the comment starts there. Two
    // options put it at 360, so a longer option table leaves the comment less room.
    float y = 280;
    for (int i = 0; i < room->GetOptionCount(); ++i, y += 40) {
        canvas.Text(112 * s, y * s, 24, s, colour, OptionLabel(*room, i).c_str(), LOBBY_TEXT_LEFT_TOP);
        canvas.Text(344 * s, y * s, 24, s, colour, OptionValueText(*room, i).c_str(), LOBBY_TEXT_LEFT_TOP);
    }
    canvas.Text(112 * s, y * s, 24, s, colour, LobbyCp932("コメント"), LOBBY_TEXT_LEFT_TOP);
    canvas.Wrapped(344 * s, y * s, 32, 24, 24, s, colour,
                   LobbyFieldText(room->GetComment(), kLobbyCommentSize).c_str());
}

void CLobbyClient::DrawRoomSettingsPanel(CLobbyCanvas& canvas, float scale, int create, CLobbyRoom* room,
                                         DWORD colour)
{
    if (room == nullptr)
        return;
    const float s = scale;
    // The cursor runs 0 for the name, 1 for the rank band, 2 to n + 1 for the n options, then n +
    // 2 for the key, n + 3 for the comment and n + 4 for the button. With three options the key is
    // 5, the comment 6 and the button 7.
    const int cursor = m_state->panelCursor;
    auto item = [&](int row) { return LobbyItemColour(cursor == row, colour); };
    DrawSettingsFrame(canvas, s, colour, "ルーム設定");

    canvas.Text(248 * s, 200 * s, 24, s, item(0), LobbyCp932("ルーム名"), LOBBY_TEXT_LEFT_TOP);
    // The name, key and comment rows share one text input. The row under the cursor draws that
    // input, and the other two draw what the room record holds.
    if (cursor == 0)
        canvas.Field(*m_textInput, 496 * s, 200 * s, 24, s, 0.0f, colour);
    else
        canvas.Text(496 * s, 200 * s, 24, s, colour, LobbyFieldText(room->GetName(), kLobbyNameSize).c_str(),
                    LOBBY_TEXT_LEFT_TOP);
    DrawLobbyBar(canvas, s, 496, 224, 776, false, colour);

    const int n = room->GetOptionCount();
    float y = DrawBandAndOptions(canvas, s, *room, cursor, colour);
    canvas.Text(248 * s, y * s, 24, s, item(n + 2), LobbyCp932("ルームキー"), LOBBY_TEXT_LEFT_TOP);
    DrawLobbyBar(canvas, s, 496, y + 24, 776, false, colour);
    if (cursor == n + 2) {
        canvas.Field(*m_textInput, 496 * s, y * s, 24, s, 0.0f, colour);
    } else {
        // The string is kept in a local because the pointer handed to Text points into it. An
        // empty key is replaced by a text saying that none is set.
        const std::string key = LobbyFieldText(room->GetKey(), kLobbyRoomKeySize);
        canvas.Text(496 * s, y * s, 24, s, colour, key.empty() ? LobbyCp932("キー設定なし") : key.c_str(),
                    LOBBY_TEXT_LEFT_TOP);
    }
    y += 40;
    canvas.Wrapped(248 * s, y * s, 32, 24, 24, s, item(n + 3), LobbyCp932("コメント"));
    if (cursor == n + 3)
        canvas.Field(*m_textInput, 496 * s, y * s, 24, s, 760 * s, colour);
    else
        canvas.Wrapped(496 * s, y * s, 32, 24, 24, s, colour,
                       LobbyFieldText(room->GetComment(), kLobbyCommentSize).c_str());
    // Creating a room and changing one differ here in the button's text alone.
    canvas.Text(512 * s, 640 * s, 32, s, item(n + 4), LobbyCp932(create != 0 ? "ルーム作成" : "設定変更"),
                LOBBY_TEXT_CENTRE_TOP);
}

void CLobbyClient::DrawRandomMatchPanel(CLobbyCanvas& canvas, float scale, CLobbyRoom* room, DWORD colour)
{
    if (room == nullptr)
        return;
    const float s = scale;
    const int cursor = m_state->panelCursor;
    DrawSettingsFrame(canvas, s, colour, "ランダム対戦設定");
    // The preference is a raw record byte with texts for 0 to 4 only. For another value the row
    // keeps its label and arrows and shows no value.
    const char* preference = LobbyHostPreferenceText(room->GetHostPreference());
    DrawValueRow(canvas, s, 200, LobbyItemColour(cursor == 0, colour), LobbyCp932("ホスト/クライアント"), colour,
                 preference != nullptr ? LobbyCp932(preference) : "");
    DrawBandAndOptions(canvas, s, *room, cursor, colour);
    // There are no key and comment rows here, so the button follows the options directly at n + 2,
    // not at n + 4 as on the room settings panel. With three options it is row 5.
    canvas.Text(512 * s, 640 * s, 32, s, LobbyItemColour(cursor == room->GetOptionCount() + 2, colour),
                LobbyCp932("ランダム対戦開始"), LOBBY_TEXT_CENTRE_TOP);
}

void CLobbyClient::DrawLineTestPanel(CLobbyCanvas& canvas, float scale)
{
    constexpr DWORD kWhite = 0xFFFFFFFFu;
    const float s = scale;
    // The result is read from the shared state on each draw and rated anew, so no stars are
    // stored. The panel takes no colour and is drawn in opaque white.
    const LineTestResult& r = m_state->lineTest;
    DrawLobbyFrame(canvas, s, F(232, 308, 792, 460), kWhite, 0, false);
    canvas.Text(512 * s, 318 * s, 32, s, kWhite, LobbyCp932("回線情報"), LOBBY_TEXT_CENTRE_TOP);
    static const char* const kLabels[] = {"TCP回線", "UDP回線", "UDP送信", "UDP受信"};
    // The TCP line is rated by its slower direction: 40 ms out and 90 ms back are rated as 90. The
    // two UDP counts have a rating of their own. The order must match the labels above.
    const int stars[] = {LineTestTimeStars(std::max(r.tcpSendMs, r.tcpReturnMs)), LineTestTimeStars(r.udpExchangeMs),
                         LineTestCountStars(r.datagramsDelivered), LineTestCountStars(r.datagramsReceived)};
    for (int row = 0; row < 4; ++row) {
        const float y = (354.0f + 24.0f * static_cast<float>(row)) * s;
        canvas.Text(254 * s, y, 24, s, kWhite, LobbyCp932(kLabels[row]), LOBBY_TEXT_LEFT_TOP);
        // Stars are placed one by one, 28 units apart from x 502, so three stand at 502, 530 and
        // 558. A rating of zero leaves only the label.
        for (int k = 0; k < stars[row]; ++k)
            canvas.Text((502.0f + 28.0f * static_cast<float>(k)) * s, y, 24, s, kWhite, LobbyCp932("★"),
                        LOBBY_TEXT_LEFT_TOP);
    }
}
