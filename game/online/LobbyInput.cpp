// The lobby screens' input: the dispatch by lobby state and the handler of
// every screen that takes keys. Runs on the main thread under the lobby lock.
#include "game/online/LobbyClient.h"

#include "engine/graphics/TextInput.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace lobbyfield;

// ListDown moves the view once the selection passes the last of these rows: with `top` 0, going
// from row 22 to row 23 makes `top` 1.
constexpr int kListRows = 23;
// The room list, the chat, the player list, the new-room button and the
// random-match button.
constexpr int kLobbyFocusCount = 5;
// A guest's room screen has the chat, the members, the settings view and the leave button.
constexpr int kGuestFocusCount = 4;
// The host's has the start button at 2, so settings and leave move to 3 and 4; HandleRoomInput
// reads the same index differently for the two.
constexpr int kHostFocusCount = 5;
// Bands run from 0 to 13; StepRankBand wraps over them.
constexpr int kBandCount = 14;
constexpr int kHostPreferenceCount = 5;
// Text rows: bytes per line (the record field less its terminator fits).
constexpr int kPasswordWidth = 16;
constexpr int kRoomNameWidth = 25;
constexpr int kCommentWidth = 256;
constexpr int kCommentLines = 5;
constexpr float kCommentLineHeight = 32.0f;
constexpr int kCommentLineWidth = 24;

bool Has(std::uint32_t flags, std::uint32_t flag) { return (flags & flag) != 0; }

// C++ keeps the sign of the dividend, so -1 % 5 is -1; adding `count` and reducing again gives 4.
// `count` must be above zero, or the division fails.
int Wrap(int value, int count) { return ((value % count) + count) % count; }

// Up and down of a list of `count` rows shown `kListRows` at a time from
// `top`: the selection stays inside the list (an empty one keeps 0) and the
// view follows it.
void ListUp(int& selected, int& top, int count)
{
    if (selected > 0)
        --selected;
    // The list may have shrunk since the last key: selection 9 in a list that now has 4 rows steps
    // to 8 and is then pulled back to 3.
    selected = std::min(selected, std::max(0, count - 1));
    top = std::min(top, selected);
}

void ListDown(int& selected, int& top, int count)
{
    // One key moves the selection by one row, so moving `top` by one is enough to keep it in view.
    if (selected < count - 1) {
        ++selected;
        if (selected >= top + kListRows)
            ++top;
    }
    // A selection already past the end of a shorter list skips the step above and is brought back
    // here, and the view with it.
    selected = std::min(selected, std::max(0, count - 1));
    top = std::min(top, selected);
}

// The option's value stepped by one, wrapping in 0 .. count - 1, written
// back in the value's width.
void StepOption(CLobbyRoom& room, int index, int direction)
{
    // Wrap divides by the value count, so it must be positive, and the value's bytes must end
    // inside the packed values or the store below would write past them.
    const RoomOption* o = room.GetOptionRow(index);
    if (o == nullptr || o->valueCount <= 0 || static_cast<std::size_t>(o->valueOffset) + o->valueSize > room.PackedValues().size())
        return;
    // With four values, left from 0 gives Wrap(-1, 4) = 3 and right from 3 gives 0.
    const std::int32_t next = Wrap(room.GetOptionValue(index) + direction, o->valueCount);
    StoreLeN(room.GetPackedValues() + o->valueOffset, static_cast<std::uint32_t>(next), o->valueSize);
}

} // namespace

// Returns 0 only when there is no lobby state, and 1 otherwise, whether or not a key did
// something. The state is read once, so a handler that changes it does not make the next screen
// take the same keys.
int CLobbyClient::HandleInput(std::uint32_t flags)
{
    if (!m_state)
        return 0;
    LobbyState& st = *m_state;
    const int state = GetState();
    qplat::CriticalSectionLock lock(st.lobbyLock);
    const bool any = flags != 0;
    const bool cancel = Has(flags, LOBBY_INPUT_CANCEL);
    switch (state) {
    case LOBBY_NOTICE:
        if (any)
            SetState(LOBBY_CONNECT);
        break;
    case LOBBY_UNREACHABLE:
    case LOBBY_WRONG_VERSION:
    case LOBBY_PORT_MAPPING_FAILED:
    case LOBBY_CONNECTION_LOST:
        if (any)
            SetState(LOBBY_LEAVING);
        break;
    case LOBBY_LOGIN_SCREEN:
        HandleLoginInput(flags);
        break;
    case LOBBY_LOGIN_REFUSED:
        if (any)
            SetState(LOBBY_LOGIN_SCREEN);
        break;
    case LOBBY_LOBBY:
        HandleLobbyInput(flags);
        break;
    case LOBBY_PLAYER_INFO:
        // The player may have been removed by a message while the panel is open, so the lookup
        // runs on a call without keys too and closes the panel.
        if (cancel || FindPlayer(st.selectedId) == nullptr)
            SetState(LOBBY_LOBBY);
        break;
    case LOBBY_PLAYER_INFO_FAILED:
    case LOBBY_OPEN_ROOM_FAILED:
    case LOBBY_ROOM_INFO_FAILED:
    case LOBBY_ENTER_FAILED:
    case LOBBY_WRONG_KEY:
    case LOBBY_RANDOM_HOST_FAILED:
    case LOBBY_RANDOM_FAILED:
        if (any)
            SetState(LOBBY_LOBBY);
        break;
    case LOBBY_NEW_ROOM:
        HandleNewRoomInput(flags);
        break;
    case LOBBY_ROOM_NAME_MISSING:
        if (any)
            SetState(LOBBY_NEW_ROOM);
        break;
    case LOBBY_ROOM_INFO:
        // The panel keeps only the room's id. Once RemoveRoom has dropped that room the lookup
        // fails and the screen goes back to the lobby, key or no key.
        if (FindRoom(st.selectedId) == nullptr)
            SetState(LOBBY_LOBBY);
        else
            HandleRoomInfoInput(flags);
        break;
    case LOBBY_LINE_TEST_RESULT:
        if (any)
            SetState(LOBBY_ROOM_INFO);
        break;
    case LOBBY_KEY_ENTRY:
        HandleKeyInput(flags);
        break;
    case LOBBY_RANDOM_SETTINGS:
        HandleRandomMatchInput(flags);
        break;
    case LOBBY_CONFIRM_EXIT:
        // Only a Yes is handled here and in the other confirmations: HandleYesNo itself goes back
        // to the previous state on No or Cancel.
        if (HandleYesNo(flags))
            SetState(LOBBY_LEAVING);
        break;
    case LOBBY_ROOM:
        HandleRoomInput(flags);
        break;
    case LOBBY_MEMBER_INFO:
        HandleMemberInput(flags);
        break;
    case LOBBY_MEMBER_INFO_FAILED:
    case LOBBY_SETTINGS_FAILED:
    case LOBBY_NOT_ENOUGH_PLAYERS:
        if (any)
            SetState(LOBBY_ROOM);
        break;
    case LOBBY_CONFIRM_KICK:
        if (HandleYesNo(flags)) {
            // OnRoomUpdate ends this wait when the next member block arrives, whether or not that
            // block still lists the kicked player.
            SetState(LOBBY_KICK_WAIT);
            const auto body = BuildU32Body(st.selectedId);
            SendPacket(LOBBY_KICK, body.data(), body.size());
        }
        break;
    // A lost host leads straight to the lobby, while a kicked player below first passes through
    // LOBBY_LEAVING_ROOM.
    case LOBBY_HOST_LOST:
        if (any)
            SetState(LOBBY_LOBBY);
        break;
    case LOBBY_KICKED:
        if (any)
            SetState(LOBBY_LEAVING_ROOM);
        break;
    case LOBBY_ROOM_SETTINGS_PANEL:
        HandleRoomSettingsInput(flags);
        break;
    case LOBBY_SETTINGS_NAME_MISSING:
    case LOBBY_SETTINGS_CHANGE_FAILED:
        if (any)
            SetState(LOBBY_ROOM_SETTINGS_PANEL);
        break;
    case LOBBY_CONFIRM_START:
        if (HandleYesNo(flags)) {
            // The peers hear of the start at the end of the frame's update,
            // once the room has stopped taking players (the listener's
            // thread may be waiting for the lobby lock held here): a player
            // let in after the word would wait in a room the others left.
            SendRoomInMatch(1);
            SetState(LOBBY_MATCH_STARTING);
            m_startPending = true;
        }
        break;
    case LOBBY_CONFIRM_LEAVE_ROOM:
        if (HandleYesNo(flags))
            SetState(LOBBY_LEAVING_ROOM);
        break;
    default:
        break;
    }
    return 1;
}

// Choice 0 is Yes and 1 is No. The result is 1 only for OK on Yes, and the state is then left for
// the caller to change.
int CLobbyClient::HandleYesNo(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    // The move is applied before OK is looked at, so Left and OK in one call confirm Yes.
    if (Has(flags, LOBBY_INPUT_LEFT))
        st.yesNo = 0;
    else if (Has(flags, LOBBY_INPUT_RIGHT))
        st.yesNo = 1;
    // Tested before Cancel: when both flags come together on Yes, the confirmation wins.
    if (Has(flags, LOBBY_INPUT_OK) && st.yesNo == 0)
        return 1;
    if (Has(flags, LOBBY_INPUT_CANCEL) || Has(flags, LOBBY_INPUT_OK))
        SetState(GetPreviousState());
    return 0;
}

// ---- text rows

void CLobbyClient::LoadTextRow(const char* text, int lineWidth, bool comment, bool masked)
{
    CTextInput& field = *m_textInput;
    // The mask first, so that not a frame of the text is shown in clear.
    field.SetMasked(masked ? 1 : 0);
    field.SetText(text);
    field.SetLineWidth(lineWidth);
    field.SetEnabled(1);
    field.SetMultiLine(0);
    // Comes after SetMultiLine(0), which each row gets first, so that only the comment row has the
    // layout of several lines.
    if (comment)
        field.SetFormat(kCommentLines, kCommentLineHeight, kCommentLineWidth);
}

void CLobbyClient::ClearTextRow()
{
    // The text goes before the mask, the reverse of LoadTextRow, so a password is not shown in
    // clear on the way out. Emptying matters as well: the lobby and room handlers leave the arrows
    // to the field while it holds text.
    m_textInput->SetText(nullptr);
    m_textInput->SetEnabled(0);
    m_textInput->SetMasked(0);
}

// ---- login (state 7): 0 login ID, 1 password, 2 the login button

void CLobbyClient::HandleLoginInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    CLobbyPlayer* own = st.ownPlayer.get();
    // The rows do not wrap. Up on row 0 or down on row 2 counts as no move, and the call goes on
    // to the OK and Cancel tests.
    const bool up = Has(flags, LOBBY_INPUT_UP) && st.focus > 0;
    const bool down = Has(flags, LOBBY_INPUT_DOWN) && st.focus < 2;
    // Typed text is stored only when the cursor leaves its row. The button is reached from the
    // password row, so that step has stored the password before OK can send it.
    if (up || down) {
        if (st.focus == 0) {
            char id[kLobbyLoginIdSize] = {};
            m_textInput->TakeText(id, sizeof id);
            SetLoginId(id);
            if (own != nullptr)
                own->SetLoginId(id);
        } else if (st.focus == 1) {
            char password[kLobbyPasswordSize] = {};
            m_textInput->TakeText(password, sizeof password);
            if (own != nullptr)
                own->SetPassword(password);
            // A plain memset of a buffer that is not read again may be dropped by the compiler;
            // explicit_bzero is not.
            explicit_bzero(password, sizeof password);
        }
        st.focus += up ? -1 : 1;
        // From here the focus is the new row's: its stored text is loaded, with the mask for the
        // password, and the button row turns the field off.
        if (st.focus == 0)
            LoadTextRow(st.loginId, kLoginIdWidth);
        else if (st.focus == 1)
            LoadTextRow(own != nullptr ? reinterpret_cast<const char*>(own->GetLoginBlock() + lobbyplayer::kPassword)
                                       : "",
                        kPasswordWidth, false, true);
        else
            ClearTextRow();
        return;
    }
    if (Has(flags, LOBBY_INPUT_OK) && st.focus == 2) {
        char password[kLobbyPasswordSize] = {};
        // One byte less than the buffer is copied, so the zero at its end remains as terminator
        // even if the record's field is full.
        if (own != nullptr)
            std::memcpy(password, own->GetLoginBlock() + lobbyplayer::kPassword, kLobbyPasswordSize - 1);
        // Without an own player a send that returns 0 shows the refusal notice, from which a key
        // leads back to the login screen.
        if (SendLogin(password) == 0 && own == nullptr)
            SetState(LOBBY_LOGIN_REFUSED);
        explicit_bzero(password, sizeof password);
        return;
    }
    if (Has(flags, LOBBY_INPUT_CANCEL)) {
        // Nothing of a password typed but not sent is kept.
        ClearTextRow();
        if (own != nullptr)
            own->ClearPassword();
        SetState(LOBBY_LEAVING);
    }
}

// ---- lobby (state 11): 0 rooms, 1 chat, 2 players, 3 the new-room button

void CLobbyClient::HandleLobbyInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    CTextInput& field = *m_textInput;
    if (field.GetTotalLength() > 0) {
        // The field has the keys; only Enter is the screen's.
        if (!Has(flags, LOBBY_INPUT_TEXT))
            return;
        if (field.IsComposing()) {
            field.SetComposing(0); // this Enter confirmed a conversion
            return;
        }
        // Text is sent only with the chat in focus; Enter with another focus leaves it in the
        // field.
        if (st.focus == 1) {
            char text[kLobbyChatTextSize] = {};
            field.TakeText(text, sizeof text);
            SendLobbyChat(text);
        }
        return;
    }
    // Counted afresh on each call, since messages add and remove rooms and players between calls;
    // the list steps and the range tests below rely on these numbers.
    const int rooms = RoomCount();
    const int players = PlayerCount();
    if (Has(flags, LOBBY_INPUT_UP)) {
        if (st.focus == 0)
            ListUp(st.selectedRoom, st.viewTopA, rooms);
        else if (st.focus == 1 && st.lobbyChat.viewTop > 0)
            --st.lobbyChat.viewTop;
        else if (st.focus == 2)
            ListUp(st.selectedPlayer, st.viewTopC, players);
    } else if (Has(flags, LOBBY_INPUT_DOWN)) {
        // The chat has no selection, only a first visible line. It stops at the last one: with 10
        // lines `viewTop` goes no further than 9.
        if (st.focus == 0)
            ListDown(st.selectedRoom, st.viewTopA, rooms);
        else if (st.focus == 1 && st.lobbyChat.viewTop < st.lobbyChat.count - 1)
            ++st.lobbyChat.viewTop;
        else if (st.focus == 2)
            ListDown(st.selectedPlayer, st.viewTopC, players);
    } else if (Has(flags, LOBBY_INPUT_LEFT) || Has(flags, LOBBY_INPUT_RIGHT)) {
        // Left from the room list, 0, wraps to 4, the random-match button.
        st.focus = Wrap(st.focus + (Has(flags, LOBBY_INPUT_LEFT) ? -1 : 1), kLobbyFocusCount);
        if (st.focus == 1) {
            // The field is on only while the chat has the focus. Its format is set each time
            // because the settings and login rows use the same field with other layouts.
            field.SetEnabled(1);
            field.SetFormat(kChatLines, kChatLineHeight, kLobbyChatWidth);
        } else {
            field.SetEnabled(0);
        }
    } else if (Has(flags, LOBBY_INPUT_OK)) {
        // The range test makes OK do nothing in an empty list, where the selection is 0 and the
        // count is 0 too.
        if (st.focus == 0 && st.selectedRoom >= 0 && st.selectedRoom < rooms) {
            // Cursor 0 means that no button is chosen yet; HandleRoomInfoInput moves it to 1 on
            // the first key.
            st.panelCursor = 0;
            SelectRoom(RoomAt(st.selectedRoom));
        } else if (st.focus == 2 && st.selectedPlayer >= 0 && st.selectedPlayer < players) {
            st.panelCursor = 0;
            // The reply is handled under the lobby lock, which this thread holds, so it cannot be
            // looked at before the waiting state is set.
            RequestPlayerDetails(PlayerAt(st.selectedPlayer));
            SetState(LOBBY_PLAYER_INFO_WAIT);
        } else if (st.focus == 3) {
            // The room being set up is a new object with the template's contents, so edits do not
            // reach the template, and a draft given up earlier is replaced.
            auto room = std::make_unique<CLobbyRoom>(0, 0, nullptr);
            if (st.roomTemplate)
                room->CopyFrom(*st.roomTemplate);
            // The cursor starts on the button. With 6 options the rows are name 0, band 1, options
            // 2 to 7, key 8, comment 9 and button 10. The count must be read before the room is
            // moved away.
            st.panelCursor = room->GetOptionCount() + 4;
            st.currentRoom = std::move(room);
            SetState(LOBBY_NEW_ROOM);
        } else if (st.focus == 4 && st.ownRoom) {
            st.panelCursor = 0;
            // The random match uses the player's own room object, kept between visits, so its
            // options are reset on entry.
            st.ownRoom->ResetOptions();
            SetState(LOBBY_RANDOM_SETTINGS);
        }
    } else if (Has(flags, LOBBY_INPUT_CANCEL)) {
        SetState(LOBBY_CONFIRM_EXIT);
    }
}

// ---- the settings rows: 0 name, 1 rank band, 2 .. n+1 options, n+2 key,
// n+3 comment, n+4 the button

void CLobbyClient::TakeSettingsRow(CLobbyRoom& room, int row)
{
    // Stores the field's text in the row the cursor is about to leave, so it must run before the
    // row changes. Band, option and button rows hold no text and are passed over.
    const int n = room.GetOptionCount();
    char text[kLobbyCommentSize] = {};
    if (row == 0) {
        // One buffer serves the three texts; the limit given is the size of the field being
        // filled, so a name or key is cut to its own length.
        m_textInput->TakeText(text, kLobbyNameSize);
        room.SetName(text);
    } else if (row == n + 2) {
        m_textInput->TakeText(text, kLobbyRoomKeySize);
        room.SetKey(text);
    } else if (row == n + 3) {
        m_textInput->TakeText(text, kLobbyCommentSize);
        room.SetComment(text);
    }
}

// The counterpart of TakeSettingsRow, called after the cursor has moved. Rows without text turn
// the field off, so typing there changes nothing.
void CLobbyClient::LoadSettingsRow(CLobbyRoom& room, int row)
{
    const int n = room.GetOptionCount();
    if (row == 0)
        LoadTextRow(room.GetName(), kRoomNameWidth);
    else if (row == n + 2)
        LoadTextRow(room.GetKey(), kRoomKeyWidth);
    else if (row == n + 3)
        LoadTextRow(room.GetComment(), kCommentWidth, true);
    else
        ClearTextRow();
}

void CLobbyClient::StepRankBand(CLobbyRoom& room, int direction)
{
    // Without an own player the bands are tested against rank 0.
    const int rank = m_state->ownPlayer ? m_state->ownPlayer->GetRank() : 0;
    const int band = room.GetRankBand();
    // The next band that still admits the player; none: the band stays.
    for (int k = 1; k < kBandCount; ++k) {
        // From band 1 going left, the tries are 0, then 13, then 12. `k` stops at 13, so the
        // present band is not tried again.
        const int next = Wrap(band + direction * k, kBandCount);
        if (RankInBand(next, rank)) {
            room.GetRecord()[lobbyroom::kRankBand] = static_cast<std::uint8_t>(next);
            return;
        }
    }
}

// Leaving a settings panel: the field emptied, off and back to one line.
void CLobbyClient::CloseSettings(int state)
{
    // Text left in the field would make the lobby or room screen hand it the arrows.
    m_textInput->SetText(nullptr);
    m_textInput->SetEnabled(0);
    m_textInput->SetMultiLine(0);
    SetState(state);
}

// Left or right on a value row of the settings panels: 1 the rank band, 2
// to n+1 the options.
void CLobbyClient::StepSettingsRow(CLobbyRoom& room, int row, std::uint32_t flags)
{
    const int step = Has(flags, LOBBY_INPUT_LEFT) ? -1 : 1;
    // Option rows start at 2, so row 2 is option 0. On the text rows and the button neither branch
    // applies and nothing changes.
    if (row == 1)
        StepRankBand(room, step);
    else if (row >= 2 && row < room.GetOptionCount() + 2)
        StepOption(room, row - 2, step);
}

void CLobbyClient::HandleNewRoomInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    // Comes before the test for a room, so the screen can be left without one. Text typed in the
    // open row is not stored.
    if (Has(flags, LOBBY_INPUT_CANCEL)) {
        CloseSettings(LOBBY_LOBBY);
        return;
    }
    if (!st.currentRoom)
        return;
    CLobbyRoom& room = *st.currentRoom;
    const int button = room.GetOptionCount() + 4;
    int& row = st.panelCursor;
    if (Has(flags, LOBBY_INPUT_UP) || Has(flags, LOBBY_INPUT_DOWN)) {
        // The order is fixed: store the old row, move, load the new row. Moving first would put
        // the text into the wrong field.
        TakeSettingsRow(room, row);
        if (Has(flags, LOBBY_INPUT_UP))
            row = row == 0 ? button : row - 1;
        else
            row = row >= button ? 0 : row + 1;
        LoadSettingsRow(room, row);
    } else if (Has(flags, LOBBY_INPUT_LEFT) || Has(flags, LOBBY_INPUT_RIGHT)) {
        StepSettingsRow(room, row, flags);
    } else if (Has(flags, LOBBY_INPUT_OK) && row == button) {
        // No text has to be taken here: moving to the button stored the last text row already. A
        // name counts as missing when its first byte is zero.
        if (room.GetName()[0] == 0)
            SetState(LOBBY_ROOM_NAME_MISSING);
        else
            SendCreateRoom(&room);
    }
}

// ---- room information (state 20): 1 enter, 2 line test

void CLobbyClient::HandleRoomInfoInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    if (Has(flags, LOBBY_INPUT_CANCEL)) {
        SetState(LOBBY_LOBBY);
        return;
    }
    // The panel opens with the cursor on neither button, and the first key only brings it to
    // Enter. Pressing OK twice therefore enters the room, not once.
    if (st.panelCursor != 1 && st.panelCursor != 2) {
        if (flags != 0)
            st.panelCursor = 1;
        return;
    }
    if (Has(flags, LOBBY_INPUT_LEFT) || Has(flags, LOBBY_INPUT_UP)) {
        st.panelCursor = 1;
    } else if (Has(flags, LOBBY_INPUT_RIGHT) || Has(flags, LOBBY_INPUT_DOWN)) {
        st.panelCursor = 2;
    } else if (Has(flags, LOBBY_INPUT_OK)) {
        if (st.panelCursor == 1) {
            SendEnterRoom(st.selectedId);
        } else {
            // OnLineTestRequest ends this wait on the result screen, which returns here on a key.
            const auto body = BuildU32Body(st.selectedId);
            SendPacket(LOBBY_LINE_TEST, body.data(), body.size());
            SetState(LOBBY_LINE_TEST_WAIT);
        }
    }
}

// ---- room key (state 28)

void CLobbyClient::HandleKeyInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    // Only the text Enter is acted on; the other keys are left to the field.
    if (!Has(flags, LOBBY_INPUT_TEXT))
        return;
    if (m_textInput->IsComposing()) {
        m_textInput->SetComposing(0); // the Enter confirmed a conversion
        return;
    }
    char key[kLobbyRoomKeySize] = {};
    m_textInput->TakeText(key, sizeof key);
    m_textInput->SetEnabled(0);
    // The room may have closed while the key was typed. The wrong-key notice is used for that too,
    // and it leads back to the lobby.
    if (FindRoom(st.selectedId) == nullptr) {
        SetState(LOBBY_WRONG_KEY);
        return;
    }
    const auto body = BuildRoomKeyBody(st.selectedId, key);
    SendPacket(LOBBY_ROOM_KEY, body.data(), body.size());
    SetState(LOBBY_KEY_WAIT);
}

// ---- random match (state 31): 0 host preference, 1 rank band, 2 .. n+1
// options, n+2 the start button

void CLobbyClient::HandleRandomMatchInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    if (Has(flags, LOBBY_INPUT_CANCEL)) {
        SetState(LOBBY_LOBBY);
        return;
    }
    if (!st.ownRoom)
        return;
    CLobbyRoom& room = *st.ownRoom;
    // There are no name, key or comment rows here, so with 6 options the button is row 8, and
    // moving the cursor needs no text stored or loaded.
    const int button = room.GetOptionCount() + 2;
    int& row = st.panelCursor;
    if (Has(flags, LOBBY_INPUT_UP)) {
        row = row <= 0 ? button : row - 1;
    } else if (Has(flags, LOBBY_INPUT_DOWN)) {
        row = row >= button ? 0 : row + 1;
    } else if (Has(flags, LOBBY_INPUT_LEFT) || Has(flags, LOBBY_INPUT_RIGHT)) {
        if (row == 0)
            room.GetRecord()[lobbyroom::kHostPreference] = static_cast<std::uint8_t>(
                Wrap(room.GetHostPreference() + (Has(flags, LOBBY_INPUT_LEFT) ? -1 : 1), kHostPreferenceCount));
        else
            StepSettingsRow(room, row, flags);
    } else if (Has(flags, LOBBY_INPUT_OK) && row == button) {
        SendRandomMatch(&room);
    }
}

// ---- room (state 36): 0 chat, 1 members, then the buttons

CLobbyPlayer* CLobbyClient::SelectedMemberPlayer()
{
    // In the room `viewTopB` holds the index of the chosen member, not the top of a view. The
    // result is null without a room, for an index outside the member list, or for a member the
    // player list does not know.
    LobbyState& st = *m_state;
    if (!st.currentRoom || st.viewTopB < 0 || st.viewTopB >= st.currentRoom->GetMemberCount())
        return nullptr;
    return FindPlayer(LoadLe32(st.currentRoom->GetMemberEntry(st.viewTopB)));
}

void CLobbyClient::HandleRoomInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    CTextInput& field = *m_textInput;
    if (field.GetTotalLength() > 0) {
        if (!Has(flags, LOBBY_INPUT_TEXT))
            return;
        if (field.IsComposing())
            field.SetComposing(0);
        else if (st.focus == 0)
            SendRoomChat();
        return;
    }
    // Read once, so the focus count and the meaning of the buttons agree within a call.
    const bool host = OwnPlayerHosts();
    const int members = st.currentRoom ? st.currentRoom->GetMemberCount() : 0;
    ChatLog& chat = st.roomChat;
    int& member = st.viewTopB;
    int& memberTop = st.viewTopC;
    if (Has(flags, LOBBY_INPUT_UP)) {
        if (st.focus == 0 && chat.viewTop > 0)
            --chat.viewTop;
        else if (st.focus == 1)
            ListUp(member, memberTop, members);
    } else if (Has(flags, LOBBY_INPUT_DOWN)) {
        if (st.focus == 0 && chat.viewTop < chat.count - 1)
            ++chat.viewTop;
        else if (st.focus == 1)
            ListDown(member, memberTop, members);
    } else if (Has(flags, LOBBY_INPUT_LEFT) || Has(flags, LOBBY_INPUT_RIGHT)) {
        // The count follows the present role. A focus of 4 left from hosting comes back into the
        // guest's range: right gives Wrap(5, 4) = 1.
        st.focus = Wrap(st.focus + (Has(flags, LOBBY_INPUT_LEFT) ? -1 : 1), host ? kHostFocusCount : kGuestFocusCount);
        ApplyRoomChatFocus();
    } else if (Has(flags, LOBBY_INPUT_OK)) {
        if (st.focus == 1) {
            if (member < 0 || member >= members)
                return;
            st.panelCursor = 0;
            // A member the player list does not know has no details to wait
            // for: the screen says so at once.
            CLobbyPlayer* player = SelectedMemberPlayer();
            if (player == nullptr || RequestPlayerDetails(player) == 0)
                SetState(LOBBY_MEMBER_INFO_FAILED);
            else
                SetState(LOBBY_MEMBER_INFO_WAIT);
        } else if (st.focus == 2) {
            if (host) {
                // A match needs at least two members in the room; the confirmation is reached only
                // then.
                SetState(members < 2 ? LOBBY_NOT_ENOUGH_PLAYERS : LOBBY_CONFIRM_START);
            } else {
                // A guest gets the same panel to read: HandleRoomSettingsInput takes nothing but
                // Cancel from a player who does not host.
                st.panelCursor = 0;
                SetState(LOBBY_SETTINGS_WAIT);
                RequestRoomDetails();
            }
        } else if (st.focus == 3) {
            if (host) {
                // The host's cursor starts on the button, as on the new-room screen.
                st.panelCursor = (st.currentRoom ? st.currentRoom->GetOptionCount() : 0) + 4;
                SetState(LOBBY_SETTINGS_WAIT);
                RequestRoomDetails();
            } else {
                SetState(LOBBY_CONFIRM_LEAVE_ROOM);
            }
        } else if (st.focus == 4 && host) {
            SetState(LOBBY_CONFIRM_LEAVE_ROOM);
        }
    }
}

// ---- member information (state 37)

void CLobbyClient::HandleMemberInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    // The lookup also closes the panel without a key once the player is gone, before a kick could
    // be offered.
    if (Has(flags, LOBBY_INPUT_CANCEL) || FindPlayer(st.selectedId) == nullptr) {
        SetState(LOBBY_ROOM);
        return;
    }
    // Only the host looking at someone else has a button: kick.
    if (!OwnPlayerHosts() || !st.ownPlayer || st.selectedId == st.ownPlayer->GetId())
        return;
    // The first call only puts the cursor on the button and takes no key, so an OK in that call
    // does not open the confirmation.
    if (st.panelCursor != 1) {
        st.panelCursor = 1;
        return;
    }
    if (Has(flags, LOBBY_INPUT_OK))
        SetState(LOBBY_CONFIRM_KICK);
}

// ---- room settings (state 46): the rows of the new-room settings but the
// name, without wrapping

void CLobbyClient::HandleRoomSettingsInput(std::uint32_t flags)
{
    LobbyState& st = *m_state;
    if (Has(flags, LOBBY_INPUT_CANCEL)) {
        // Edits made stay in the current room until the server's next word.
        CloseSettings(LOBBY_ROOM);
        return;
    }
    // Comes after Cancel, so a guest can still close the panel.
    if (!OwnPlayerHosts() || !st.currentRoom)
        return;
    CLobbyRoom& room = *st.currentRoom;
    const int button = room.GetOptionCount() + 4;
    int& row = st.panelCursor;
    // Row 1 is the upper end, which keeps the name at row 0 out of reach; the button is the lower
    // end.
    const bool up = Has(flags, LOBBY_INPUT_UP) && row > 1;
    const bool down = Has(flags, LOBBY_INPUT_DOWN) && row < button;
    if (up || down) {
        TakeSettingsRow(room, row);
        row += up ? -1 : 1;
        LoadSettingsRow(room, row);
    } else if (Has(flags, LOBBY_INPUT_LEFT) || Has(flags, LOBBY_INPUT_RIGHT)) {
        StepSettingsRow(room, row, flags);
    } else if (Has(flags, LOBBY_INPUT_OK) && row == button) {
        // The name cannot be edited here, but the settings are sent only with one present.
        if (room.GetName()[0] == 0)
            SetState(LOBBY_SETTINGS_NAME_MISSING);
        else
            SendRoomSettings(&room);
    }
}
