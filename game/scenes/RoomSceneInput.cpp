// The frame: the page change and its fade, and the input of each page; the
// lobby page hands its frame to the lobby client.
#include "game/scenes/RoomScene.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/TextInput.h"
#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/online/LobbyClient.h"
#include "game/online/LobbyDraw.h"
#include "game/online/RoomSession.h"
#include "game/save/SaveData.h"
#include "game/scenes/RoomSceneInternal.h"
#include "game/scenes/SceneLayout.h"
#include "net/PeerTransport.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <cstdio>
#include <string>

using roomscene::FadeOf;
using roomscene::Settings;

namespace {

using scenelayout::PlayMenuSound;
using scenelayout::PressedEither;

// The fade phase is an angle: at 5 degrees an update it reaches 90, where the page is swapped, on
// the 18th update and 180, where the fade ends, on the 36th.
constexpr float kFadeStep = 5.0f;
constexpr float kBlinkStep = 5.0f;

// Main-row and numeric-pad keys of the digits 0-9.
constexpr BYTE kMainRowDigitKeys[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr BYTE kPadDigitKeys[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
constexpr BYTE kEnterKey = 0x1C;
constexpr BYTE kLeftShiftKey = 0x2A;
constexpr BYTE kRightShiftKey = 0x36;

bool KeyPressed(CInputManager* input, BYTE key) { return input->WasKeyPressed(key) != 0; }

bool Up(CInputManager* input) { return PressedEither(input, 0, kButtonUp, kButtonUpAlt); }
bool Down(CInputManager* input) { return PressedEither(input, 0, kButtonDown, kButtonDownAlt); }
bool Left(CInputManager* input) { return PressedEither(input, 0, kButtonLeft, kButtonLeftAlt); }
bool Right(CInputManager* input) { return PressedEither(input, 0, kButtonRight, kButtonRightAlt); }
bool Decide(CInputManager* input) { return input->WasPressed(0, kButtonConfirm) != 0; }
bool Cancel(CInputManager* input) { return input->WasPressed(0, kButtonCancel) != 0; }

// With no event queue the event is dropped without notice, so callers can post without testing the
// queue themselves.
void PostEvent(int type, std::intptr_t argument)
{
    if (g_EventQueue != nullptr)
        g_EventQueue->Post(type, argument);
}

} // namespace

// The clocks and the fade run first and need no input, so a page change still completes while
// input is null or the host-gone notice is up. The input steps follow, each testing the page it
// belongs to.
int CRoomScene::Update(CInputManager* input)
{
    m_timer += GetFrameSeconds();
    m_blinkPhase += kBlinkStep;
    if (m_blinkPhase >= 360.0f)
        m_blinkPhase = 0.0f;
    UpdateTransition();
    if (input == nullptr)
        return 1;
    // Left and right do not dismiss the notice, and returning here keeps the dismissing button
    // from also acting on the page beneath.
    if (m_hostGone) {
        // The notice takes the first button, which does nothing else.
        if (Decide(input) || Cancel(input) || Up(input) || Down(input))
            m_hostGone = false;
        return 1;
    }
    UpdateDigitEntry(input);
    // The name row switches the text field on when it is entered. This is the counterpart: on the
    // other setup rows the field is switched off again at every update, so typed address digits do
    // not gather in it.
    if (m_page == ROOM_PAGE_SETUP && m_item != ROOM_SETUP_NAME && m_textInput != nullptr)
        m_textInput->SetEnabled(0);
    // Both calls return at once on pages other than their own, so they need no page test here.
    UpdateRoomPage(input);
    UpdateLobby(input);
    // Menu input waits for the fade to end. On the menu page up and down change m_targetPage
    // itself, so input during a fade could redirect the change under way.
    if (m_fading == 0 && (m_page == ROOM_PAGE_MENU || m_page == ROOM_PAGE_SETUP || m_page == ROOM_PAGE_HISTORY))
        UpdateMenuInput(input);
    return 1;
}

// Only arms the fade; m_page keeps its old value until UpdateTransition reaches the dark middle
// and calls SwitchPage. The phase is not set here because a finished fade leaves it at 0.
void CRoomScene::StartPageChange(int target)
{
    m_fading = 1;
    m_targetPage = target;
}

// Runs at the dark middle of a fade. Entering the room or the lobby also posts the event that
// starts it, while the other pages need just the new page number.
void CRoomScene::SwitchPage()
{
    if (m_targetPage == ROOM_PAGE_ROOM) {
        // A host starts the session with a null text and a guest with the address to join. The
        // address is formatted in a local buffer that ends with this block, so the event carries a
        // copy.
        char* text = nullptr;
        if (g_IsHost == 0) {
            char address[17];
            FormatAddress(address, sizeof address);
            text = CopyEventText(address);
        }
        // Once posted, the text is no longer freed here; without a queue nobody would take it, so
        // it is freed on the spot.
        if (g_EventQueue != nullptr)
            g_EventQueue->PostPointer(EVENT_START_SESSION, text);
        else
            FreeEventText(text);
        EnableChatField();
    } else if (m_targetPage == ROOM_PAGE_LOBBY) {
        PostEvent(EVENT_START_LOBBY, 0);
    }
    // Making the two page numbers equal is what stops UpdateTransition from calling this again
    // during the second half of the fade.
    m_page = m_targetPage;
}

void CRoomScene::UpdateTransition()
{
    if (m_fading != 0) {
        m_fadePhase += kFadeStep;
        // At 90 degrees FadeOf gives 1 - sin(90) = 0, so the parts are fully faded out when the
        // page is swapped.
        if (m_fadePhase >= 90.0f && m_page != m_targetPage)
            SwitchPage();
        if (m_fadePhase >= 180.0f) {
            m_fading = 0;
            m_fadePhase = 0.0f;
            // The new page starts on its first item. Clearing this at the end, not at the swap,
            // means the old item number still stands during the fade in.
            m_item = 0;
            m_historyCursor = 0;
            // On the menu page m_targetPage doubles as the highlighted entry, which must be setup
            // or lobby. Arriving there leaves it at the menu's own number, so it is put back to
            // setup.
            if (m_targetPage == ROOM_PAGE_MENU)
                m_targetPage = ROOM_PAGE_SETUP;
        }
    }
    // Applied at every update: outside a fade the phase is 0 and FadeOf gives 1, which restores
    // full opacity.
    if (m_parts != nullptr)
        m_parts->SetAlpha(FadeOf(m_fadePhase));
}

// Types digits into the address at the cursor. Two digit keys pressed in the same update are both
// entered, the lower digit first, because the loop runs from 0 to 9 and the cursor moves between
// them.
void CRoomScene::UpdateDigitEntry(CInputManager* input)
{
    if (input == nullptr || m_page != ROOM_PAGE_SETUP || m_item != ROOM_SETUP_ADDRESS || m_fading != 0)
        return;
    for (int d = 0; d < 10; ++d) {
        if (!KeyPressed(input, kMainRowDigitKeys[d]) && !KeyPressed(input, kPadDigitKeys[d]))
            continue;
        // The cursor counts digits across the whole address, three to an octet: cursor 7 is octet
        // 2, place 1.
        const int cursor = std::clamp(m_digitCursor, 0, kRoomAddressDigits - 1);
        char* octet = m_address[cursor / 3];
        const int place = cursor % 3;
        const char old = octet[place];
        // The digit is written first so that the whole octet can be checked with it in place. If
        // the check refuses it, the old character returns, but the cursor still moves on.
        octet[place] = static_cast<char>('0' + d);
        if (!IsOctetValid(octet))
            octet[place] = old;
        // On the last digit the cursor stays, so further typing overwrites that digit.
        if (cursor < kRoomAddressDigits - 1)
            m_digitCursor = cursor + 1;
    }
}

// The chat and the name share one text field with different formats, so each enabling method sets
// its format again rather than trusting what the other left.
void CRoomScene::EnableChatField()
{
    if (m_textInput == nullptr)
        return;
    m_textInput->SetEnabled(1);
    m_textInput->SetFormat(2, 24.0f, kRoomChatWrapBytes);
}

void CRoomScene::EnableNameField()
{
    if (m_textInput == nullptr)
        return;
    m_textInput->SetEnabled(1);
    m_textInput->SetFormat(1, 24.0f, kPlayerNameSize);
}

void CRoomScene::DisableField()
{
    if (m_textInput != nullptr)
        m_textInput->SetEnabled(0);
}

// A missing field counts as empty, which keeps the menus usable without one. A false result
// therefore also proves that m_textInput is not null, and UpdateRoomPage relies on that.
bool CRoomScene::FieldEmpty() { return m_textInput == nullptr || m_textInput->GetTotalLength() == 0; }

void CRoomScene::UpdateMenuInput(CInputManager* input)
{
    if (m_page == ROOM_PAGE_MENU) {
        if (Up(input) || Down(input)) {
            PlayMenuSound(kSoundSelect);
            // There are two entries, so up and down both just swap them.
            m_targetPage = m_targetPage == ROOM_PAGE_SETUP ? ROOM_PAGE_LOBBY : ROOM_PAGE_SETUP;
        }
        if (Decide(input)) {
            PlayMenuSound(kSoundSet);
            StartPageChange(m_targetPage == ROOM_PAGE_LOBBY ? ROOM_PAGE_LOBBY : ROOM_PAGE_SETUP);
        } else if (Cancel(input)) {
            PlayMenuSound(kSoundCancel);
            DeleteTextInput();
            PostEvent(EVENT_CHANGE_SCENE, SCENE_TITLE);
            PostEvent(EVENT_SET_TEXT_INPUT, 0);
        }
        return;
    }
    if (m_page == ROOM_PAGE_SETUP)
        UpdateSetupInput(input);
    else
        UpdateHistoryInput(input);
}

void CRoomScene::UpdateSetupInput(CInputManager* input)
{
    const bool host = g_IsHost != 0;
    // The row can change only while the field is empty; once text has been typed, the arrows no
    // longer leave the name row.
    if (FieldEmpty()) {
        // Adding 4 modulo 5 is one step up with wrap: row 0 goes to 4. A host jumps directly
        // between the host/join row and the name row, passing over the rows between them, in
        // either direction.
        int item = m_item;
        if (Down(input))
            item = host && item == ROOM_SETUP_HOST_JOIN ? ROOM_SETUP_NAME : (item + 1) % 5;
        else if (Up(input))
            item = host && item == ROOM_SETUP_NAME ? ROOM_SETUP_HOST_JOIN : (item + 4) % 5;
        if (item != m_item) {
            PlayMenuSound(kSoundSelect);
            m_item = item;
            if (m_item == ROOM_SETUP_NAME)
                EnableNameField();
        }
    }
    const bool left = Left(input);
    const bool right = Right(input);
    if ((left || right) && m_item == ROOM_SETUP_HOST_JOIN) {
        PlayMenuSound(kSoundSelect);
        g_IsHost = left ? 1 : 0;
    } else if ((left || right) && m_item == ROOM_SETUP_ADDRESS) {
        PlayMenuSound(kSoundSelect);
        // Unlike the rows, the digit cursor stops at both ends instead of wrapping.
        m_digitCursor = std::clamp(m_digitCursor + (left ? -1 : 1), 0, kRoomAddressDigits - 1);
    }
    if (m_item == ROOM_SETUP_NAME) {
        // No sounds here: decide and cancel belong to the typing.
        if (m_textInput != nullptr && KeyPressed(input, kEnterKey)) {
            // The first Enter ends a composition under way and a later one accepts the text. Enter
            // on an empty field does nothing.
            if (m_textInput->IsComposing() != 0) {
                m_textInput->SetComposing(0);
            } else if (m_textInput->GetTotalLength() > 0) {
                if (CSaveData* save = Settings())
                    m_textInput->TakeText(save->GetConfig()->playerId, kIdTextSize);
                m_textInput->SetEnabled(0);
            }
        }
        return;
    }
    if (Decide(input)) {
        PlayMenuSound(kSoundSet);
        if (m_item == ROOM_SETUP_HISTORY)
            StartPageChange(ROOM_PAGE_HISTORY);
        else if (m_item == ROOM_SETUP_START)
            StartPageChange(ROOM_PAGE_ROOM);
    } else if (Cancel(input)) {
        PlayMenuSound(kSoundCancel);
        StartPageChange(ROOM_PAGE_MENU);
    }
}

// Entries run down each column, so the row is the remainder by the column length n. Entry n + 2 is
// row 2 of the second column: left leads to 2, and right to 2n + 2 if that entry exists. Moves
// stop at the edges.
void CRoomScene::UpdateHistoryInput(CInputManager* input)
{
    int cursor = m_historyCursor;
    const int row = cursor % kRoomHistoryColumn;
    if (Up(input) && row > 0)
        --cursor;
    else if (Down(input) && row < kRoomHistoryColumn - 1)
        ++cursor;
    else if (Left(input) && cursor - kRoomHistoryColumn >= 0)
        cursor -= kRoomHistoryColumn;
    else if (Right(input) && cursor + kRoomHistoryColumn < kConnectHistoryEntries)
        cursor += kRoomHistoryColumn;
    if (cursor != m_historyCursor) {
        PlayMenuSound(kSoundSelect);
        m_historyCursor = cursor;
    }
    if (Decide(input)) {
        PlayMenuSound(kSoundSet);
        // The address is taken over now, since the end of the fade resets the history cursor to 0.
        // Cancelling takes the same way back but leaves the address as it was.
        if (const CSaveData* save = Settings())
            SetAddress(save->GetConfig()->history[m_historyCursor].octet);
        StartPageChange(ROOM_PAGE_SETUP);
    } else if (Cancel(input)) {
        PlayMenuSound(kSoundCancel);
        StartPageChange(ROOM_PAGE_SETUP);
    }
}

// Ends the session and fades back to setup. A fade already running keeps its own target. The chat
// is cleared under g_NetLock, the lock that guards its scrolling too.
void CRoomScene::LeaveRoom(int slot)
{
    EndRoomSession(slot);
    if (m_fading == 0)
        StartPageChange(ROOM_PAGE_SETUP);
    const qplat::CriticalSectionLock lock(g_NetLock);
    ClearChat();
}

void CRoomScene::UpdateRoomPage(CInputManager* input)
{
    // A leave in the middle of the fade into the room would end on the room
    // page without a session, with no way out.
    if (m_page != ROOM_PAGE_ROOM || m_fading != 0)
        return;
    // The peer count is copied under the lock, so the cursor arithmetic below works with one value
    // throughout without holding it.
    int peers = 0;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (g_Session == nullptr)
            return;
        peers = g_PeerCount;
    }
    // Text in the field takes the whole keyboard: Enter ends a composition or sends the line, and
    // the arrows and the confirm button do nothing until the field is empty again.
    if (!FieldEmpty()) {
        if (KeyPressed(input, kEnterKey)) {
            if (m_textInput->IsComposing() != 0)
                m_textInput->SetComposing(0);
            else if (m_item == ROOM_ITEM_CHAT)
                SendChatLine();
        }
        return;
    }
    const bool host = g_IsHost != 0;
    if (Up(input)) {
        if (m_item == ROOM_ITEM_CHAT) {
            const qplat::CriticalSectionLock lock(g_NetLock);
            m_chat.viewTop = std::max(m_chat.viewTop - 1, 0);
        } else if (m_item == ROOM_ITEM_MEMBERS && peers > 0) {
            // The member cursor wraps: with 3 peers, up from 0 leads to 2 and down from 2 to 0.
            // The test for peers > 0 keeps it from becoming -1 on an empty list.
            m_memberCursor = m_memberCursor <= 0 ? peers - 1 : m_memberCursor - 1;
        }
    } else if (Down(input)) {
        if (m_item == ROOM_ITEM_CHAT) {
            const qplat::CriticalSectionLock lock(g_NetLock);
            // Scrolling stops with the last line at the top of the view.
            if (m_chat.viewTop < m_chat.count - 1)
                ++m_chat.viewTop;
        } else if (m_item == ROOM_ITEM_MEMBERS && peers > 0) {
            m_memberCursor = m_memberCursor + 1 >= peers ? 0 : m_memberCursor + 1;
        }
    }
    // The host has one item more, closing the room. Adding items - 1 steps left with wrap: for a
    // host (0 + 3) % 4 is 3, for a guest (0 + 2) % 3 is 2.
    const int items = host ? 4 : 3;
    const bool left = Left(input);
    if (left || Right(input)) {
        m_item = (m_item + (left ? items - 1 : 1)) % items;
        // The field follows the selection, so typing is taken on the chat item and not on the
        // others.
        if (m_item == ROOM_ITEM_CHAT)
            EnableChatField();
        else
            DisableField();
    }
    if (!Decide(input))
        return;
    if (m_item == ROOM_ITEM_START_OR_LEAVE && host) {
        if (peers < 2)
            return;
        SetKeepBgm(1);
        // No one is admitted once the start is out: a player let in after
        // it would wait in a room the others have left. Stopping joins the
        // accept thread, so an admission under way is over (and its player
        // among those told) before the start goes out. Without g_NetLock
        // held: the admission takes it.
        CPeerTransport* session = nullptr;
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            session = g_Session;
        }
        if (session != nullptr)
            session->StopListen();
        // The peers are told before this machine posts its own scene change.
        SendSceneChange(SCENE_CHAR_SELECT_ONLINE);
        PostEvent(EVENT_CHANGE_SCENE, SCENE_CHAR_SELECT_ONLINE);
    } else if (m_item == ROOM_ITEM_START_OR_LEAVE) {
        LeaveRoom(g_LocalPlayerIndex);
    } else if (m_item == ROOM_ITEM_CLOSE && host) {
        LeaveRoom(0);
    }
}

// Runs one lobby frame according to the client's state. Returns 0 when the lobby page or its
// client is absent, otherwise 1.
int CRoomScene::UpdateLobby(CInputManager* input)
{
    if (m_page != ROOM_PAGE_LOBBY || g_LobbyClient == nullptr)
        return 0;
    SetFrameTime(17);
    // Read once, before the client's own update, so a state reached during that update is acted on
    // in the next frame.
    const int state = g_LobbyClient->GetState();
    if (state == LOBBY_ROOM_MATCH || state == LOBBY_RANDOM_RUNNING) {
        PostEvent(EVENT_CHANGE_SCENE, SCENE_CHAR_SELECT_ONLINE);
    } else if (state == LOBBY_FINISHED) {
        {
            // The shared session pointer is cleared before the client is destroyed, so code that
            // looks it up under the lock finds null by then.
            const qplat::CriticalSectionLock lock(g_NetLock);
            g_Session = nullptr;
        }
        g_LobbyClient->Destroy();
        delete g_LobbyClient;
        g_LobbyClient = nullptr;
        PostEvent(EVENT_CHANGE_SCENE, SCENE_ROOM);
        PostEvent(EVENT_SET_TEXT_INPUT, 0);
        // Leaving here is required, as the code below the branches uses the client that was just
        // deleted.
        return 1;
    } else {
        g_LobbyClient->Update(GetFrameSeconds());
        // One flag is sent per frame, the first match in the order below, or 0 if nothing was
        // pressed. Cancel is withheld while the text field is enabled, and Enter or the text
        // button counts only without Shift.
        std::uint32_t flags = 0;
        CTextInput* field = g_LobbyClient->GetTextInput();
        const bool shift = input->IsKeyDown(kLeftShiftKey) != 0 || input->IsKeyDown(kRightShiftKey) != 0;
        if (Down(input))
            flags = LOBBY_INPUT_DOWN;
        else if (Up(input))
            flags = LOBBY_INPUT_UP;
        else if (Left(input))
            flags = LOBBY_INPUT_LEFT;
        else if (Right(input))
            flags = LOBBY_INPUT_RIGHT;
        else if (Decide(input))
            flags = LOBBY_INPUT_OK;
        else if (Cancel(input) && (field == nullptr || field->IsEnabled() == 0))
            flags = LOBBY_INPUT_CANCEL;
        else if ((input->WasPressed(0, kRoomTextButton) != 0 || KeyPressed(input, kEnterKey)) && !shift)
            flags = LOBBY_INPUT_TEXT;
        g_LobbyClient->HandleInput(flags);
    }
    CLobbyPlayer* own = g_LobbyClient->GetOwnRecord();
    CSaveData* save = Settings();
    if (state == LOBBY_LOGGED_IN && own != nullptr && save != nullptr) {
        const std::string login = LobbyFieldText(own->GetLoginId(), kIdTextSize);
        // The copy is bounded by kIdTextSize including the terminator, so a longer id is cut
        // rather than written past the field.
        std::snprintf(save->GetConfig()->loginId, kIdTextSize, "%s", login.c_str());
    } else if (state == LOBBY_ENTER_OWN_ROOM) {
        TakeHostSlot(m_racers, save);
    }
    return 1;
}
