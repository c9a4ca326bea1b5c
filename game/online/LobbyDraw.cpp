// The lobby screens' drawing frame: the layout scale and colours, frames,
// bars, scroll bars, the chat log, the backdrop, the message boxes, and the
// table that picks what each lobby state shows.
#include "game/online/LobbyDraw.h"

#include "engine/graphics/TextInput.h"
#include "game/online/LobbyClient.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr float kCorner = 8.0f; // frame corners and bars, in pixels whatever the scale
constexpr float kArrowSide = 16.0f;
constexpr float kThumbTop = 160.0f;
constexpr float kEmblemHalfWidth = 700.0f;
constexpr float kEmblemHalfHeight = 700.0f;
constexpr float kEmblemDegreesPerSecond = 10.0f;
constexpr float kPi = 3.14159265358979323846f;
constexpr DWORD kWhite = 0xFFFFFFu;
constexpr DWORD kGrey = 0x808080u;
constexpr DWORD kOpaqueWhite = 0xFFFFFFFFu;
constexpr DWORD kOpaqueGrey = 0xFF808080u;

// Boxes (layout units).
constexpr FRect kWaitBox{416, 608, 336, 432};
constexpr FRect kLargeBox{200, 824, 264, 504};
constexpr FRect kSmallBox{232, 792, 328, 440};

// FRect takes left, right, top, bottom, as the box constants above do. This takes left, top,
// right, bottom, so that cells can be written corner to corner.
constexpr FRect F(float l, float t, float r, float b) { return FRect(l, r, t, b); }

// One 8x8 texel tile of the atlas row that holds the frame pieces; the tiles differ in their left
// edge alone.
constexpr FRect Tile(float left) { return FRect(left, left + 8, 1004, 1012); }

// The second index is the piece order of FrameCells, so entry i here is drawn into cell i there.
// The lefts do not ascend because the atlas holds the tiles in another order. The second style is
// the first moved 112 texels right: 12 becomes 124, 60 becomes 172.
constexpr FRect kFrames[2][9] = {
    {Tile(12), Tile(60), Tile(36), Tile(96), Tile(84), Tile(108), Tile(24), Tile(72), Tile(48)},
    {Tile(124), Tile(172), Tile(148), Tile(208), Tile(196), Tile(220), Tile(136), Tile(184), Tile(160)},
};
// Same order as the frame pieces but with the centre left out, so from index 4 on an entry belongs
// to the cell one higher: entry 4 is the right edge, cell 5.
constexpr FRect kHighlight[8] = {Tile(244), Tile(292), Tile(268), Tile(316),
                                 Tile(328), Tile(256), Tile(304), Tile(280)};

bool IsLead(unsigned char b) { return IsDBCSLeadByte(b) != 0; }

// The nine rectangles of a frame over (l, t)-(r, b) pixels, in piece order.
void FrameCells(float l, float t, float r, float b, FRect (&out)[9])
{
    // The corner size is in pixels and is not scaled; the edges and the centre take up what is
    // left. A 624x240 pixel frame gets a 608x224 centre. A frame under 16 pixels wide or high
    // would turn its middle cells inside out.
    const float c = kCorner;
    out[0] = F(l, t, l + c, t + c);
    out[1] = F(l + c, t, r - c, t + c);
    out[2] = F(r - c, t, r, t + c);
    out[3] = F(l, t + c, l + c, b - c);
    out[4] = F(l + c, t + c, r - c, b - c);
    out[5] = F(r - c, t + c, r, b - c);
    out[6] = F(l, b - c, l + c, b);
    out[7] = F(l + c, b - c, r - c, b);
    out[8] = F(r - c, b - c, r, b);
}

} // namespace

// ---- rules

const FRect* lobbyatlas::FramePieces(int style) { return kFrames[style == 1 ? 1 : 0]; }

const FRect* lobbyatlas::HighlightPieces() { return kHighlight; }

// The smaller ratio lets the whole layout fit: 1920x1080 gives min(1.875, 1.406), so 1.406.
// Positions are multiplied by this with no offset, so spare room in a wider window lies at the
// right.
float LobbyLayoutScale(float width, float height) { return std::min(width / 1024.0f, height / 768.0f); }

DWORD LobbyScreenColour(DWORD rgb, float fade)
{
    // Without the clamp a fade above 1 would give an alpha over 255, whose high bits the shift
    // drops, and a negative one could not be converted to an unsigned value.
    const float f = std::clamp(fade, 0.0f, 1.0f);
    // Truncates: a fade of 0.5 gives 127.5 and so alpha 127.
    const auto alpha = static_cast<DWORD>(f * 255.0f);
    return (alpha << 24) | (rgb & 0xFFFFFFu);
}

// The incoming red, green and blue are ignored; brightness follows alpha. 0xFFFFFFFF becomes
// 0xFF7F7F7F and 0x80FFFFFF becomes 0x80404040, so a dimmed item gets darker as well as more
// transparent while its screen fades.
DWORD LobbyDimmed(DWORD colour)
{
    const DWORD alpha = colour >> 24;
    const DWORD half = alpha / 2;
    return (alpha << 24) | (half << 16) | (half << 8) | half;
}

// Opaque white 0xFFFFFFFF turns yellow, 0xFFFFFF00. Alpha is kept, so an outline fades along with
// its frame.
DWORD LobbyHighlight(DWORD colour) { return colour & 0xFFFFFF00u; }

int CountTextRows(const char* text, int wrapBytes, std::size_t size)
{
    // Null counts as one row, the same as an empty text.
    if (text == nullptr)
        return 1;
    // A width of zero or less means no wrapping, so that newlines alone start rows.
    const int wrap = wrapBytes > 0 ? wrapBytes : 0x7FFFFFFF;
    int rows = 1;
    int column = 0;
    for (std::size_t i = 0; i < size && text[i] != 0;) {
        // Tested before the next character is taken, so a text that exactly fills a row does not
        // open another: at width 4, "abcd" is one row and "abcde" two. A newline straight after a
        // full row counts as well as the wrap, so "abcd\nx" is three rows.
        if (column >= wrap) {
            ++rows;
            column = 0;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        // The index is checked before the trail byte is read. A pair that starts in the last
        // column stays whole on its row: at width 4 it may end in column 5, and the wrap comes
        // with the next character.
        if (IsLead(b) && i + 1 < size && text[i + 1] != 0) {
            column += 2;
            i += 2;
        } else if (b == '\n') {
            ++rows;
            column = 0;
            ++i;
        } else {
            ++column;
            ++i;
        }
    }
    return rows;
}

std::string LobbyFieldText(const char* field, std::size_t size)
{
    if (field == nullptr)
        return {};
    // Stops at the field's end, so a field filled to its last byte needs no terminator.
    const std::size_t n = strnlen(field, size);
    std::size_t i = 0;
    // Walks from the start because a byte value alone does not tell a trail byte from a single
    // character. For "a" followed by a lone lead byte, i stops at 1 and the result is "a".
    while (i < n) {
        const std::size_t step = IsLead(static_cast<unsigned char>(field[i])) ? 2 : 1;
        if (i + step > n)
            break; // a lead byte whose trail byte is missing
        i += step;
    }
    return std::string(field, i);
}

const char* LobbyCp932(const char* utf8)
{
    // Keyed by the literal's address: the texts are the program's own.
    static std::map<const char*, std::string> converted;
    if (utf8 == nullptr)
        return "";
    // Converts on the first call for an address and reuses the result after that, so a buffer
    // whose contents change must not be passed: it would keep giving its first text. Map entries
    // stay in place and none are erased, so the returned pointer remains valid for later calls.
    // The map has no lock of its own.
    auto [it, added] = converted.try_emplace(utf8);
    if (added)
        it->second = qplat::Utf8ToCp932(utf8);
    return it->second.c_str();
}

int LineTestTimeStars(std::int32_t milliseconds)
{
    // Zero or less is no usable time, and from 800 ms on there are no stars.
    if (milliseconds <= 0 || milliseconds >= 800)
        return 0;
    // Integer division: 300 ms or less gives the full 10, 301 ms gives 9, 750 ms gives 1 and 751
    // to 799 ms give 0.
    return std::min((800 - milliseconds) / 50, 10);
}

// The limit is applied while the value is still unsigned, so a huge count cannot turn negative in
// the cast. 57 gives 5 stars, 100 and more give 10.
int LineTestCountStars(std::uint32_t count) { return static_cast<int>(std::min<std::uint32_t>(count / 10, 10)); }

std::string LobbyWinRate(std::int32_t wins, std::int32_t losses, std::int32_t draws)
{
    // The first operand makes the whole sum floating, so large counts cannot overflow an int.
    // Draws count as matches: 3 wins, 1 loss and 2 draws give "0.50".
    const double matches = static_cast<double>(wins) + losses + draws;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", matches > 0 ? static_cast<double>(wins) / matches : 0.0);
    return text;
}

int LobbyWaitDots(float seconds)
{
    // Written as a negation so that a NaN also ends here and does not reach the conversion to int.
    if (!(seconds > 0.0f))
        return 0;
    // The remainder is taken before the cast, which keeps any long running time within int range.
    // 6.8 seconds floor to 6 and give 2 dots.
    return static_cast<int>(std::fmod(std::floor(seconds), 4.0f));
}

// ---- shared pieces

void DrawLobbyFrame(CLobbyCanvas& canvas, float scale, const FRect& rect, DWORD colour, int style, bool highlight)
{
    FRect cells[9];
    // Scaled to pixels before the cells are cut, which is what keeps the corners the same size at
    // every scale.
    FrameCells(rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale, cells);
    const FRect* pieces = lobbyatlas::FramePieces(style);
    for (int i = 0; i < 9; ++i)
        canvas.Piece(pieces[i], cells[i], colour, 0);
    // Last, so that the outline lies over the frame's own edges.
    if (highlight)
        DrawLobbyFrameHighlight(canvas, scale, rect, colour);
}

void DrawLobbyFrameHighlight(CLobbyCanvas& canvas, float scale, const FRect& rect, DWORD colour)
{
    FRect cells[9];
    FrameCells(rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale, cells);
    const DWORD c = LobbyHighlight(colour);
    // The piece index moves on for drawn cells alone, since the highlight table has no centre:
    // cell 5 takes piece 4.
    for (int i = 0, piece = 0; i < 9; ++i) {
        if (i == 4)
            continue; // no centre
        canvas.Piece(kHighlight[piece++], cells[i], c, 0);
    }
}

void DrawLobbyBar(CLobbyCanvas& canvas, float scale, float x1, float y, float x2, bool lessRight, DWORD colour)
{
    // The 16 is taken off after scaling, so the gap is the same number of pixels in every window
    // size.
    const float right = x2 * scale - (lessRight ? 16.0f : 0.0f);
    canvas.Piece(lobbyatlas::kBar, F(x1 * scale, y * scale, right, y * scale + kCorner), colour, 0);
}

void DrawLobbyScrollBar(CLobbyCanvas& canvas, float scale, float x, float arrowTop, float arrowBottom, float span,
                        int rows, int first, DWORD colour)
{
    // Unlike frame corners and bars, the arrows and the thumb grow with the layout.
    const float side = kArrowSide * scale;
    const float px = x * scale;
    canvas.Piece(lobbyatlas::kArrowUp, F(px, arrowTop * scale, px + side, arrowTop * scale + side), colour, 0);
    canvas.Piece(lobbyatlas::kArrowDown, F(px, arrowBottom * scale, px + side, arrowBottom * scale + side), colour, 0);
    // An empty list counts as one row, which avoids a division by zero and makes the thumb fill
    // the span.
    const int r = std::max(rows, 1);
    const float step = span / static_cast<float>(r);
    // The thumb's track starts at layout height 160 wherever the arrows are. With span 320, 4 rows
    // and first 2, the step is 80 and the thumb runs from 320 to 400. The caller keeps first
    // within the rows; it is not limited here.
    const float top = (kThumbTop + step * static_cast<float>(first)) * scale;
    canvas.Piece(lobbyatlas::kThumb, F(px, top, px + side, top + step * scale), colour, 0);
}

void DrawLobbyBackdrop(CLobbyCanvas& canvas, float scale, float width, float height, float seconds, float fade)
{
    const DWORD white = LobbyScreenColour(kWhite, fade);
    // The emblem is drawn before the picture, so the picture goes over it.
    if (fade >= 1.0f) {
        // Degrees to radians: 9 seconds make a quarter turn and 36 a full one. With y pointing
        // down, a growing angle turns clockwise on the screen.
        const float angle = kEmblemDegreesPerSecond * seconds * kPi / 180.0f;
        const float cx = width / 2.0f;
        const float cy = height / 2.0f;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float hw = kEmblemHalfWidth * scale;
        for (int half = 0; half < 2; ++half) {
            // Each half stands on the middle; the second one hangs from it.
            const float h = (half == 0 ? -kEmblemHalfHeight : kEmblemHalfHeight) * scale;
            // In Quad's corner order, relative to the middle. Both halves lay the bottom edge of
            // their texels on the centre line, so the second is drawn upside down and its corners
            // run the opposite way round.
            const float local[4][2] = {{-hw, h}, {hw, h}, {hw, 0.0f}, {-hw, 0.0f}};
            float corners[4][2];
            for (int k = 0; k < 4; ++k) {
                // Rotates about the origin first and then moves to the window's middle; the other
                // order would swing the emblem around the window's corner.
                corners[k][0] = cx + local[k][0] * c - local[k][1] * s;
                corners[k][1] = cy + local[k][0] * s + local[k][1] * c;
            }
            canvas.Quad(lobbyatlas::kEmblem[half], corners, white);
        }
    }
    canvas.Piece(lobbyatlas::kBackdrop, F(0, 0, 1024.0f * scale, 768.0f * scale), white, 0);
}

int DrawChatLog(CLobbyCanvas& canvas, float x, float y, float scale, DWORD colour, const ChatLine* lines, int count,
                int first, float lineHeight, int wrapBytes, float size, int rowLimit)
{
    if (lines == nullptr)
        return 0;
    int row = 0;
    // A count larger than the log's capacity must not lead the loop past the array.
    const int end = std::min(count, kLobbyChatLines);
    for (int i = std::max(first, 0); i < end && row < rowLimit; ++i) {
        const std::string text = LobbyFieldText(lines[i].text, sizeof lines[i].text);
        // Skipped before anything is drawn, so an empty line leaves no gap and its sender is not
        // shown.
        if (text.empty())
            continue;
        const std::string sender = LobbyCp932("【") + LobbyFieldText(lines[i].name, sizeof lines[i].name) +
                                   LobbyCp932("】");
        canvas.Text(x * scale, (y + static_cast<float>(row) * lineHeight) * scale, size, scale, colour,
                    sender.c_str(), LOBBY_TEXT_LEFT_TOP);
        // The sender has used its row. If that was the last one, the text is left out: with a
        // limit of 4, a line whose text takes two rows uses 3, and the next gets its sender alone.
        if (++row >= rowLimit)
            break;
        canvas.Wrapped(x * scale, (y + static_cast<float>(row) * lineHeight) * scale, lineHeight, wrapBytes, size,
                       scale, colour, text.c_str());
        // Must use the same width as the Wrapped call above, or the next sender would be placed
        // over this text or away from it.
        row += CountTextRows(text.c_str(), wrapBytes, text.size());
    }
    // The limit keeps new rows from being started, but a text already begun can count past it,
    // hence the cut.
    return std::min(row, rowLimit);
}

// ---- the client's boxes

void CLobbyClient::DrawWindowFrame(CLobbyCanvas& canvas, float scale, const FRect& rect, DWORD colour, int style,
                                   int highlight)
{
    DrawLobbyFrame(canvas, scale, rect, colour, style, highlight != 0);
}

void CLobbyClient::DrawFrameHighlight(CLobbyCanvas& canvas, float scale, const FRect& rect, DWORD colour)
{
    DrawLobbyFrameHighlight(canvas, scale, rect, colour);
}

void CLobbyClient::DrawMessageBox(CLobbyCanvas& canvas, float scale, const char* text, DWORD colour)
{
    DrawLobbyFrame(canvas, scale, kLargeBox, colour, 0, false);
    // Starts 16 units inside the box's corner. The rows of the messages passed here are far
    // shorter than 260 bytes, so their own newlines make the breaks.
    canvas.Wrapped(216.0f * scale, 280.0f * scale, 40.0f, 260, 32.0f, scale, colour, text);
}

void CLobbyClient::DrawNotice(CLobbyCanvas& canvas, float scale, const char* text, DWORD colour)
{
    DrawLobbyFrame(canvas, scale, kSmallBox, colour, 0, false);
    // 512 is the middle of the box as well as of the layout, so the centred text needs no
    // measuring.
    canvas.Text(512.0f * scale, 372.0f * scale, 24.0f, scale, colour, text, LOBBY_TEXT_CENTRE_TOP);
}

void CLobbyClient::DrawConfirm(CLobbyCanvas& canvas, float scale, const char* question, DWORD colour)
{
    DrawLobbyFrame(canvas, scale, kSmallBox, colour, 0, false);
    canvas.Text(512.0f * scale, 352.0f * scale, 24.0f, scale, colour, question, LOBBY_TEXT_CENTRE_TOP);
    // 0 is yes and 1 is no. The chosen answer keeps the full colour and the other is dimmed.
    const int choice = m_state->yesNo;
    canvas.Text(384.0f * scale, 392.0f * scale, 24.0f, scale, LobbyItemColour(choice == 0, colour),
                LobbyCp932("はい"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(568.0f * scale, 392.0f * scale, 24.0f, scale, LobbyItemColour(choice == 1, colour),
                LobbyCp932("いいえ"), LOBBY_TEXT_LEFT_TOP);
}

void CLobbyClient::DrawKeyBox(CLobbyCanvas& canvas, float scale, const char* prompt, DWORD colour)
{
    DrawLobbyFrame(canvas, scale, kSmallBox, colour, 0, false);
    canvas.Text(512.0f * scale, 352.0f * scale, 24.0f, scale, colour, prompt, LOBBY_TEXT_CENTRE_TOP);
    // The zero is the right edge and means none. The bar below sits at 424, which is the field's
    // top of 400 plus its size of 24.
    canvas.Field(*m_textInput, 312.0f * scale, 400.0f * scale, 24.0f, scale, 0.0f, colour);
    DrawLobbyBar(canvas, scale, 312.0f, 424.0f, 712.0f, false, colour);
}

void CLobbyClient::DrawWaitBox(CLobbyCanvas& canvas, float scale)
{
    // Follows the backdrop's fade and not that of the login or lobby screen under it.
    const DWORD colour = LobbyScreenColour(kWhite, m_state->backdropAlpha);
    DrawLobbyFrame(canvas, scale, kWaitBox, colour, 0, false);
    canvas.Text(448.0f * scale, 368.0f * scale, 32.0f, scale, colour, LobbyCp932("認証中"), LOBBY_TEXT_LEFT_TOP);
    // The dots go from none to three and start over each 4 seconds, at x 548, 564 and 580.
    const int dots = LobbyWaitDots(m_state->time);
    for (int k = 0; k < dots; ++k)
        canvas.Text((548.0f + 16.0f * static_cast<float>(k)) * scale, 368.0f * scale, 32.0f, scale, colour, ".",
                    LOBBY_TEXT_LEFT_TOP);
}

void CLobbyClient::DrawBackdrop(CLobbyCanvas& canvas, float scale, float width, float height)
{
    // Must come before the other drawing of the frame, as it sets the states that the pieces and
    // texts rely on.
    canvas.Begin2D();
    // A copy taken under the lock: Update writes these.
    float seconds = 0.0f;
    float fade = 0.0f;
    {
        // Held for the two reads alone and released before drawing starts; DrawOn takes the lock
        // again for the screen itself.
        qplat::CriticalSectionLock lock(m_state->lobbyLock);
        seconds = m_state->time;
        fade = m_state->backdropAlpha;
    }
    DrawLobbyBackdrop(canvas, scale, width, height, seconds, fade);
    char version[64];
    std::snprintf(version, sizeof version, "Ver.%s", m_gameId.c_str());
    // The position is scaled but the text's own scale is 1, so the version keeps its size in every
    // window.
    canvas.Text(848.0f * scale, 72.0f * scale, 18.0f, 1.0f, LobbyScreenColour(kWhite, fade), version,
                LOBBY_TEXT_LEFT_TOP);
}

// ---- dispatch

int CLobbyClient::DrawOn(CLobbyCanvas& canvas, float width, float height)
{
    // Without a state there is nothing to draw or lock; 0 tells the caller that no frame was
    // drawn.
    if (!m_state)
        return 0;
    const float scale = LobbyLayoutScale(width, height);
    DrawBackdrop(canvas, scale, width, height);
    int state = GetState();
    // Leaving: the screen being left fades out with the lobby fade.
    if (state == LOBBY_LEAVING)
        state = GetPreviousState();
    // Held until the return, because DrawState and the boxes it calls read the shared state
    // directly without locking. DrawBackdrop has released its own lock by now.
    qplat::CriticalSectionLock lock(m_state->lobbyLock);
    DrawState(canvas, scale, state);
    return 1;
}

// Layers are painted from back to front: the screen, then a panel, then a box. A layer waiting
// behind another is mostly drawn grey and the active one bright. The caller must hold lobbyLock
// and have checked that m_state exists.
void CLobbyClient::DrawState(CLobbyCanvas& canvas, float scale, int state)
{
    LobbyState& st = *m_state;
    // Each group has its own fade: message boxes follow the backdrop, the login screen its own
    // alpha, and the lobby, the room and their panels share the lobby's.
    const DWORD large = LobbyScreenColour(kWhite, st.backdropAlpha);
    const DWORD loginBright = LobbyScreenColour(kWhite, st.loginAlpha);
    const DWORD loginGrey = LobbyScreenColour(kGrey, st.loginAlpha);
    const DWORD lobbyBright = LobbyScreenColour(kWhite, st.lobbyAlpha);
    const DWORD lobbyGrey = LobbyScreenColour(kGrey, st.lobbyAlpha);
    const bool host = OwnPlayerHosts();
    auto lobbyGreyScreen = [&] { DrawLobbyScreen(canvas, scale, lobbyGrey, 1); };
    auto roomGreyScreen = [&] { DrawRoomScreen(canvas, scale, host ? 1 : 0, lobbyGrey); };
    // Notices are fully opaque unless a colour is given, so they do not take part in the screen
    // fades.
    auto notice = [&](const char* utf8, DWORD colour = kOpaqueWhite) {
        DrawNotice(canvas, scale, LobbyCp932(utf8), colour);
    };
    auto message = [&](const char* utf8) { DrawMessageBox(canvas, scale, LobbyCp932(utf8), large); };
    // One selected id serves players and rooms alike; the state being drawn decides which list it
    // is looked up in.
    auto selectedPlayer = [&] { return FindPlayer(st.selectedId); };
    auto selectedRoom = [&] { return FindRoom(st.selectedId); };
    auto canJoin = [&](CLobbyRoom* room) { return CanJoinRoom(room, st.ownPlayer.get()); };
    CLobbyRoom* current = st.currentRoom.get();
    // A host may not kick itself. The test for ownPlayer has to stand before the GetId call, which
    // needs it.
    const bool kickable = host && st.ownPlayer && st.selectedId != st.ownPlayer->GetId();
    // Constant texts with fixed addresses, as LobbyCp932's cache requires.
    static const char* const kLeaveQuestion = "退出します。本当によろしいですか？";
    static const char* const kKeyPrompt = "ルームキーを入力してください";
    static const char* const kNameMissing = "ルーム名を入力して下さい";
    static const char* const kNoUser = "ユーザー情報が取得できませんでした";
    static const char* const kNoRoom = "ルーム情報が取得できませんでした";
    switch (state) {
    case LOBBY_NOTICE:
        message("DRUV NETOWORK SYSTEMはβ版のため、\n不具合が残っている可能性があります。\n"
                "今後、随時修正を行いますので、\nご不便をお掛けしますがご了承下さい。");
        break;
    case LOBBY_CONNECTING:
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_UNREACHABLE:
        message("認証に失敗しました。\nサーバーメンテナンス中です。\n時間をおいて再度接続してください。");
        break;
    case LOBBY_WRONG_VERSION:
        message("バージョンが違います\n最新版にアップデートの上\n接続しなおしてください。");
        break;
    case LOBBY_PORT_MAPPING_FAILED:
        message("ネットワークに接続されていないか、\nポートが開いていない可能性があります。\n"
                "再度設定を確認の上、接続しなおして\nください。");
        break;
    case LOBBY_LOGIN_SCREEN:
    case LOBBY_LOGGED_IN:
        DrawLoginScreen(canvas, scale, loginBright);
        break;
    case LOBBY_LOGIN_WAIT:
        DrawLoginScreen(canvas, scale, loginGrey);
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_LOGIN_REFUSED:
        DrawLoginScreen(canvas, scale, loginGrey);
        // Both failures share one state; the flag picks between a server that gave no answer and a
        // refused login.
        if (m_state->loginTimedOut)
            message("サーバーから応答がありません。\n時間をおいて再度ログインしてください。");
        else
            message("認証に失敗しました。\nIDもしくはパスワードを再度確認の上、\n接続しなおしてください。");
        break;
    case LOBBY_LOBBY:
    case LOBBY_ENTER_OWN_ROOM:
        DrawLobbyScreen(canvas, scale, lobbyBright, 0);
        break;
    case LOBBY_PLAYER_INFO:
        lobbyGreyScreen();
        DrawPlayerPanel(canvas, scale, 0, selectedPlayer(), lobbyBright);
        break;
    case LOBBY_PLAYER_INFO_WAIT:
    case LOBBY_ROOM_INFO_WAIT:
        lobbyGreyScreen();
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_PLAYER_INFO_FAILED:
        lobbyGreyScreen();
        notice(kNoUser);
        break;
    case LOBBY_NEW_ROOM:
        lobbyGreyScreen();
        // The 1 goes with a room still being created; the settings states inside a room pass 0.
        DrawRoomSettingsPanel(canvas, scale, 1, current, lobbyBright);
        break;
    case LOBBY_CREATE_WAIT:
        lobbyGreyScreen();
        DrawRoomSettingsPanel(canvas, scale, 1, current, lobbyGrey);
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_OPEN_ROOM_FAILED:
        lobbyGreyScreen();
        DrawRoomSettingsPanel(canvas, scale, 1, current, lobbyGrey);
        notice("ルームの作成に失敗しました");
        break;
    case LOBBY_ROOM_NAME_MISSING:
        lobbyGreyScreen();
        DrawRoomSettingsPanel(canvas, scale, 1, current, lobbyGrey);
        notice(kNameMissing, large);
        break;
    case LOBBY_ROOM_INFO:
    case LOBBY_ENTER_JOINED_ROOM: {
        lobbyGreyScreen();
        // Looked up once, so that the join check and the panel use the same room.
        CLobbyRoom* room = selectedRoom();
        DrawRoomInfoPanel(canvas, scale, canJoin(room), room, lobbyBright);
        break;
    }
    case LOBBY_ROOM_INFO_FAILED:
        lobbyGreyScreen();
        notice(kNoRoom);
        break;
    case LOBBY_LINE_TEST_WAIT:
    case LOBBY_ENTER_WAIT: {
        lobbyGreyScreen();
        CLobbyRoom* room = selectedRoom();
        DrawRoomInfoPanel(canvas, scale, canJoin(room), room, lobbyBright);
        DrawWaitBox(canvas, scale);
        break;
    }
    case LOBBY_LINE_TEST_RESULT: {
        lobbyGreyScreen();
        CLobbyRoom* room = selectedRoom();
        DrawRoomInfoPanel(canvas, scale, canJoin(room), room, lobbyBright);
        DrawLineTestPanel(canvas, scale);
        break;
    }
    case LOBBY_ENTER_FAILED:
        lobbyGreyScreen();
        notice("ルームに入れませんでした");
        break;
    case LOBBY_KEY_ENTRY:
        lobbyGreyScreen();
        DrawKeyBox(canvas, scale, LobbyCp932(kKeyPrompt), kOpaqueWhite);
        break;
    case LOBBY_KEY_WAIT:
        lobbyGreyScreen();
        // The same box in grey while the key is being checked, with the wait box on top.
        DrawKeyBox(canvas, scale, LobbyCp932(kKeyPrompt), kOpaqueGrey);
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_WRONG_KEY:
        lobbyGreyScreen();
        notice("ルームキーが違います");
        break;
    case LOBBY_RANDOM_SETTINGS:
        lobbyGreyScreen();
        // Random matching shows ownRoom, while the room settings panels work on currentRoom.
        DrawRandomMatchPanel(canvas, scale, st.ownRoom.get(), lobbyBright);
        break;
    case LOBBY_CONFIRM_EXIT:
        lobbyGreyScreen();
        DrawConfirm(canvas, scale, LobbyCp932(kLeaveQuestion), kOpaqueWhite);
        break;
    case LOBBY_ROOM:
    case LOBBY_LEAVING_ROOM:
        DrawRoomScreen(canvas, scale, host ? 1 : 0, lobbyBright);
        break;
    case LOBBY_MEMBER_INFO:
        roomGreyScreen();
        DrawPlayerPanel(canvas, scale, kickable ? 1 : 0, selectedPlayer(), lobbyBright);
        break;
    case LOBBY_MEMBER_INFO_WAIT:
    case LOBBY_SETTINGS_WAIT:
        roomGreyScreen();
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_MEMBER_INFO_FAILED:
        roomGreyScreen();
        notice(kNoUser);
        break;
    case LOBBY_CONFIRM_KICK:
        roomGreyScreen();
        // Passes 1 outright, where the member info state works it out from kickable; the panel
        // looks the same to a host who got here from there.
        DrawPlayerPanel(canvas, scale, 1, selectedPlayer(), lobbyBright);
        DrawConfirm(canvas, scale, LobbyCp932("強制退出させます。本当によろしいですか？"), kOpaqueWhite);
        break;
    case LOBBY_KICK_WAIT:
        roomGreyScreen();
        DrawPlayerPanel(canvas, scale, 1, selectedPlayer(), lobbyBright);
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_HOST_LOST:
        // Losing the host is shown over the lobby, while being kicked is still shown over the
        // room.
        lobbyGreyScreen();
        notice("ホストとの接続が切れました");
        break;
    case LOBBY_KICKED:
        roomGreyScreen();
        notice("強制退出されました");
        break;
    case LOBBY_SETTINGS_FAILED:
        roomGreyScreen();
        notice(kNoRoom);
        break;
    case LOBBY_ROOM_SETTINGS_PANEL:
        roomGreyScreen();
        // The host gets the panel with the settings; other members see the same room in the info
        // panel, with 0 for joining as they are already inside.
        if (host)
            DrawRoomSettingsPanel(canvas, scale, 0, current, lobbyBright);
        else
            DrawRoomInfoPanel(canvas, scale, 0, current, lobbyBright);
        break;
    case LOBBY_SETTINGS_NAME_MISSING:
        roomGreyScreen();
        DrawRoomSettingsPanel(canvas, scale, 0, current, lobbyGrey);
        // Takes the backdrop's fade, as the same notice does for a new room, where the other
        // notices stay opaque.
        notice(kNameMissing, large);
        break;
    case LOBBY_SETTINGS_CHANGE_WAIT:
        roomGreyScreen();
        DrawRoomSettingsPanel(canvas, scale, 0, current, lobbyGrey);
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_SETTINGS_CHANGE_FAILED:
        roomGreyScreen();
        DrawRoomSettingsPanel(canvas, scale, 0, current, lobbyGrey);
        notice("設定変更に失敗しました");
        break;
    case LOBBY_CONFIRM_START:
        roomGreyScreen();
        DrawConfirm(canvas, scale, LobbyCp932("対戦開始しますよろしいですか？"), kOpaqueWhite);
        break;
    case LOBBY_NOT_ENOUGH_PLAYERS:
        roomGreyScreen();
        notice("参加人数が足りません");
        break;
    case LOBBY_CONFIRM_LEAVE_ROOM:
        roomGreyScreen();
        DrawConfirm(canvas, scale, LobbyCp932(kLeaveQuestion), kOpaqueWhite);
        break;
    case LOBBY_RANDOM_WAIT:
        lobbyGreyScreen();
        DrawRandomMatchPanel(canvas, scale, st.ownRoom.get(), lobbyBright);
        DrawWaitBox(canvas, scale);
        break;
    case LOBBY_RANDOM_FAILED:
        lobbyGreyScreen();
        DrawRandomMatchPanel(canvas, scale, st.ownRoom.get(), lobbyBright);
        notice("マッチングに失敗しました");
        break;
    case LOBBY_CONNECTION_LOST:
        message("回線が切断されました。\n時間をおいて再度接続してください。");
        break;
    // A state without a case shows no screen, so a new state that should show something needs its
    // own case here.
    default:
        break; // the backdrop alone
    }
}
