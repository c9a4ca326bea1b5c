// Drawing: the backdrop, each page, the room's chat and members, and the
// header that fades with the page.
#include "game/scenes/RoomScene.h"

#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextInput.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/online/LobbyClient.h"
#include "game/online/LobbyDraw.h"
#include "game/save/SaveData.h"
#include "game/scenes/RoomSceneInternal.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <string>

using roomscene::FadeOf;
using roomscene::Settings;

namespace {

// Selected entries are drawn white, the others grey. Both are opaque; fading comes from the
// sprite's alpha or from WithAlphaOf.
constexpr DWORD kWhite = 0xFFFFFFFFu;
constexpr DWORD kGrey = 0xFF808080u;

// Left, right, top, bottom in units of a 1024 by 768 layout. The log is 720 wide and 528 high, and
// the input panel starts 8 units below it.
constexpr FRect kChatLogPanel{32, 752, 112, 640};
constexpr FRect kChatInputPanel{32, 752, 648, 704};
constexpr FRect kMemberPanel{760, 992, 112, 704};

// Replaces the colour's own alpha. The clamp keeps the product within one byte, and the cast
// truncates: 0.5 gives 127, or 0x7F.
DWORD WithAlphaOf(DWORD rgb, float alpha)
{
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return (static_cast<DWORD>(a * 255.0f) << 24) | (rgb & 0xFFFFFFu);
}

} // namespace

// The colour passed here carries no fade; that sits in the alpha Draw has set on the picture.
void CRoomScene::DrawParts(const FRect& region, float x, float y, DWORD colour)
{
    if (m_parts != nullptr)
        m_parts->Draw(x, y, &region, colour);
}

// The fade also goes into the colour, which lets a header follow a fade other than the page's, as
// on the lobby page.
void CRoomScene::DrawHeader(const FRect& header, float fade)
{
    if (m_parts != nullptr)
        m_parts->Draw(512.0f, 56.0f, &header, WithAlphaOf(kWhite, fade), 0, 1, 0x22);
}

void CRoomScene::DrawAddress(float x, float y, const AddressText& address, DWORD colour)
{
    for (int k = 0; k < 4; ++k) {
        // An octet takes 96 units: three digits and a dot of 24 each. The dot follows the last
        // digit drawn, so a short octet pulls its dot in while the next octet keeps its column.
        const float left = x + 96.0f * static_cast<float>(k);
        int j = 0;
        // Only digits are drawn: an entry read from the file may hold
        // anything.
        for (; j < 3 && address[k][j] >= '0' && address[k][j] <= '9'; ++j)
            DrawParts(roomparts::Digit(address[k][j] - '0'), left + 24.0f * static_cast<float>(j), y, colour);
        if (k < 3)
            DrawParts(roomparts::kDot, left + 24.0f * static_cast<float>(j), y, colour);
    }
}

void CRoomScene::DrawHistory(float x, float y)
{
    const CSaveData* save = Settings();
    for (int i = 0; i < kConnectHistoryEntries; ++i) {
        const DWORD colour = i == m_historyCursor ? kWhite : kGrey;
        // The first twelve entries fill the left column and the rest start again at the top, 480
        // to the right. Drawn from (130, 150), entry 14 is numbered 15 and stands at x 610, y 250.
        const float ex = x + (i < kRoomHistoryColumn ? 0.0f : 480.0f);
        const float ey = y + 50.0f * static_cast<float>(i % kRoomHistoryColumn);
        DrawParts(roomparts::Digit((i + 1) / 10), ex - 70.0f, ey, colour);
        DrawParts(roomparts::Digit((i + 1) % 10), ex - 46.0f, ey, colour);
        // Without settings the numbers are still drawn, only the addresses are left out.
        if (save != nullptr)
            DrawAddress(ex, ey, save->GetConfig()->history[i].octet, colour);
    }
}

void CRoomScene::DrawPanel(CLobbyCanvas& canvas, const FRect& rect, DWORD colour, bool highlight)
{
    DrawLobbyFrame(canvas, LobbyLayoutScale(1024.0f * g_ScreenScaleX, 768.0f * g_ScreenScaleY), rect, colour, 0,
                   highlight);
}

// Draw calls this before anything else, so Begin2D here puts the canvas in 2D for the whole frame.
void CRoomScene::DrawBackground(CLobbyCanvas& canvas, float width, float height)
{
    canvas.Begin2D();
    DrawLobbyBackdrop(canvas, LobbyLayoutScale(width, height), width, height, m_timer, 1.0f);
}

// The caller holds g_NetLock, since the chat log, the slots and the player names are all read
// here. Text positions are multiplied by the scale before the call, while the panel, bar and chat
// helpers take layout units and the scale apart.
void CRoomScene::DrawRoomPage(CLobbyCanvas& canvas, bool hosting, DWORD colour)
{
    const float s = LobbyLayoutScale(1024.0f * g_ScreenScaleX, 768.0f * g_ScreenScaleY);
    DrawPanel(canvas, kChatLogPanel, colour, m_item == ROOM_ITEM_CHAT);
    DrawPanel(canvas, kChatInputPanel, colour, m_item == ROOM_ITEM_CHAT);
    DrawPanel(canvas, kMemberPanel, colour, m_item == ROOM_ITEM_MEMBERS);
    canvas.Text(48.0f * s, 120.0f * s, 18.0f, s, colour, LobbyCp932("ルームチャット"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(776.0f * s, 120.0f * s, 18.0f, s, colour, LobbyCp932("参加プレイヤー"), LOBBY_TEXT_LEFT_TOP);
    // The same item value lights "start" for the host and "leave" for a guest; only the host has a
    // fourth item.
    if (hosting) {
        canvas.Text(168.0f * s, 712.0f * s, 32.0f, s, LobbyItemColour(m_item == ROOM_ITEM_START_OR_LEAVE, colour),
                    LobbyCp932("対戦開始"), LOBBY_TEXT_CENTRE_TOP);
        canvas.Text(856.0f * s, 712.0f * s, 32.0f, s, LobbyItemColour(m_item == ROOM_ITEM_CLOSE, colour),
                    LobbyCp932("ルームを閉じる"), LOBBY_TEXT_CENTRE_TOP);
    } else {
        canvas.Text(688.0f * s, 712.0f * s, 32.0f, s, LobbyItemColour(m_item == ROOM_ITEM_START_OR_LEAVE, colour),
                    LobbyCp932("退室する"), LOBBY_TEXT_CENTRE_TOP);
    }
    // An empty log is passed as one line, so the scroll bar never gets a count of zero.
    DrawLobbyScrollBar(canvas, s, 728.0f, 144.0f, 616.0f, 460.0f, std::max(m_chat.count, 1), m_chat.viewTop, colour);
    DrawLobbyBar(canvas, s, 48.0f, 136.0f, 752.0f, true, colour);
    DrawLobbyBar(canvas, s, 776.0f, 136.0f, 992.0f, true, colour);
    if (m_textInput != nullptr)
        canvas.Field(*m_textInput, 48.0f * s, 656.0f * s, 18.0f, s, 702.0f * s, colour);
    DrawChatLog(canvas, 48.0f, 146.0f, s, colour, m_chat.lines, m_chat.count, m_chat.viewTop, 24.0f,
                kRoomChatWrapBytes, 18.0f, kRoomChatRows);
    // The cursor counts players, not slots: with a free slot between two
    // players it still lights the one it stands on.
    int shown = 0;
    // With slots 0 and 2 in use, slot 2 is drawn as row 1 at height 168 and is lit when
    // m_memberCursor is 1.
    for (int slot = 0; slot < 4; ++slot) {
        if (g_SlotInUse[slot] == 0)
            continue;
        canvas.Text(776.0f * s, (144.0f + 24.0f * static_cast<float>(shown)) * s, 18.0f, s,
                    LobbyItemColour(shown == m_memberCursor, colour), g_PlayerNames[slot], LOBBY_TEXT_LEFT_TOP);
        ++shown;
    }
}

void CRoomScene::DrawSetupPage(float fade, float blink)
{
    const bool host = g_IsHost != 0;
    // The smaller scale keeps letters in proportion: in a 1280 by 768 window positions stretch by
    // 1.25 across, but text stays at 1.
    const float s = std::min(g_ScreenScaleX, g_ScreenScaleY);
    const auto pick = [](bool on) { return on ? kWhite : kGrey; };
    // The alpha belongs to the picture, not to one draw, so it must go back to the page's fade
    // afterwards or every later part would blink too.
    const auto blinking = [this, fade, blink](const FRect& region, float x, float y) {
        if (m_parts == nullptr)
            return;
        m_parts->SetAlpha(blink);
        DrawParts(region, x, y, kWhite);
        m_parts->SetAlpha(fade);
    };
    DrawParts(roomparts::kHostJoinLabel, 144, 160, pick(m_item == ROOM_SETUP_HOST_JOIN));
    DrawParts(roomparts::kHost, 520, 160, pick(host));
    DrawParts(roomparts::kJoin, 680, 160, pick(!host));
    DrawParts(roomparts::kAddressLabel, 144, 280,
              pick(m_item == ROOM_SETUP_ADDRESS || m_item == ROOM_SETUP_HISTORY));
    if (m_item == ROOM_SETUP_ADDRESS) {
        // A dot's place after every third digit.
        const int dots = m_digitCursor / 3;
        // For digit cursor 4 there is one dot before it, so the underline starts at 530 + 24 * 5 =
        // 650. The digit itself stands at 660 and is 20 wide, which centres it on the 40-wide
        // line.
        const float c = static_cast<float>(m_digitCursor + dots);
        blinking(roomparts::kDigitUnderline, 540.0f - 10.0f + 24.0f * c, 256.0f + 40.0f);
    }
    // The address is greyed for a host, who has none to connect to.
    DrawAddress(540, 256, m_address, host ? kGrey : kWhite);
    if (m_item == ROOM_SETUP_HISTORY)
        blinking(roomparts::kArrow, 848, 312);
    DrawParts(roomparts::kHistoryButton, 568, 312, pick(m_item == ROOM_SETUP_HISTORY));
    if (m_item == ROOM_SETUP_NAME)
        blinking(roomparts::kArrow, 332, 400);
    const DWORD nameColour = pick(m_item == ROOM_SETUP_NAME);
    DrawParts(roomparts::kNameLabel, 92, 400, nameColour);
    DrawParts(roomparts::kNameUnderline, 568, 432, kWhite);
    if (m_textInput != nullptr && g_Font != nullptr) {
        // Font text does not take the picture's alpha, so the fade has to go into its colour.
        m_textInput->DrawAlt(592.0f * g_ScreenScaleX, 400.0f * g_ScreenScaleY, 24.0f, s,
                             WithAlphaOf(nameColour, fade));
        const CSaveData* save = Settings();
        // While nothing is typed, the saved ID blinks in the field's place, one font size to the
        // right of its left edge.
        if (FieldEmpty() && save != nullptr) {
            const std::string name = LobbyFieldText(save->GetConfig()->playerId, kIdTextSize);
            const float size = static_cast<float>(g_Font->GetFontSize());
            g_Font->DrawOutlinedTopLeft((592.0f + size) * g_ScreenScaleX, 400.0f * g_ScreenScaleY,
                                        WithAlphaOf(kWhite, blink), WithAlphaOf(0, blink), size, s, 1.0f,
                                        name.c_str());
        }
    }
    DrawParts(roomparts::kStartButton, 184, 680, pick(m_item == ROOM_SETUP_START));
}

int CRoomScene::Draw()
{
    const float width = 1024.0f * g_ScreenScaleX;
    const float height = 768.0f * g_ScreenScaleY;
    CLobbyDeviceCanvas canvas(m_device, m_frame != nullptr ? m_frame->GetTexture() : nullptr, g_Font);
    DrawBackground(canvas, width, height);
    const float fade = FadeOf(m_fadePhase);
    const float blink = FadeOf(m_blinkPhase);
    // Set before any page is drawn, as the parts take their fade from it.
    if (m_parts != nullptr)
        m_parts->SetAlpha(fade);
    switch (m_page) {
    case ROOM_PAGE_MENU:
        // The lit entry is told by m_targetPage, not m_item, so moving the menu's cursor means
        // changing the target.
        DrawParts(roomparts::kDirectMatch, 328, 320, m_targetPage == ROOM_PAGE_SETUP ? kWhite : kGrey);
        DrawParts(roomparts::kLobby, 328, 392, m_targetPage == ROOM_PAGE_LOBBY ? kWhite : kGrey);
        DrawHeader(roomparts::kHeaderA, fade);
        break;
    case ROOM_PAGE_SETUP:
        DrawSetupPage(fade, blink);
        DrawHeader(roomparts::kHeaderA, fade);
        break;
    case ROOM_PAGE_LOBBY:
        // Without a lobby client this page shows the backdrop alone.
        if (g_LobbyClient != nullptr) {
            g_LobbyClient->Draw();
            float screenFade = 0.0f;
            if (LobbyState* st = g_LobbyClient->GetStateBlock()) {
                // The lock covers only the copy of the alpha and is released before the header is
                // drawn.
                const qplat::CriticalSectionLock lock(st->lobbyLock);
                screenFade = st->backdropAlpha;
            }
            // The header follows the lobby's own fade here, so the page's fade is taken off the
            // picture for this one draw and then put back.
            if (m_parts != nullptr)
                m_parts->SetAlpha(1.0f);
            DrawHeader(roomparts::kHeaderB, screenFade);
            if (m_parts != nullptr)
                m_parts->SetAlpha(fade);
        }
        break;
    case ROOM_PAGE_HISTORY:
        DrawHistory(130, 150);
        DrawHeader(roomparts::kHeaderA, fade);
        break;
    case ROOM_PAGE_ROOM: {
        {
            // Held for the whole page, so a line arriving from a peer cannot change the log
            // halfway through drawing it.
            const qplat::CriticalSectionLock lock(g_NetLock);
            DrawRoomPage(canvas, g_IsHost != 0, WithAlphaOf(kWhite, fade));
        }
        DrawHeader(roomparts::kHeaderC, fade);
        break;
    }
    default:
        break;
    }
    // The 2D states set for the canvas must not stay on for what is drawn next.
    if (m_device != nullptr)
        m_device->Set3DStates();
    return 1;
}
