// The lobby screens' input: the state each key leads to, the lists and
// focus positions, the settings rows, and, against the test lobby server,
// a login and a chat line typed through the screens with a conversion.
#include "LobbyScreensSupport.h"
#include "LobbyTestSupport.h"

#include "engine/graphics/TextInput.h"
#include "platform/dinput/InputScript.h"
#include "platform/imm/Imm.h"
#include "platform/win32/Sdl.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace lobbytest;
using Access = LobbyClientTestAccess;

// TEXT is the flag for Enter in the text field. It is kept apart from OK because a field that
// holds text ignores OK but acts on Enter.
constexpr std::uint32_t L = LOBBY_INPUT_LEFT, R = LOBBY_INPUT_RIGHT, U = LOBBY_INPUT_UP, D = LOBBY_INPUT_DOWN,
                        OK = LOBBY_INPUT_OK, CANCEL = LOBBY_INPUT_CANCEL, TEXT = LOBBY_INPUT_TEXT;

// Goes straight to the field and not through HandleInput, so it works whatever the screen's focus
// is. Each char is cast to BYTE so that a byte above 0x7F keeps its value instead of turning
// negative. The field's own limits still apply: of "key12345" an 8-byte line keeps "key1234".
void Type(CTextInput& field, const char* text)
{
    for (const char* p = text; *p != 0; ++p)
        field.InsertChar(static_cast<BYTE>(*p));
}

// GetText is handed only the buffer's address, so the text and its terminator must fit in the 260
// bytes.
std::string FieldText(CTextInput& field)
{
    char buffer[260] = {};
    field.GetText(buffer);
    return buffer;
}

// Every key but Enter leaves the screen, its focus and the field's text as
// they are.
void ExpectKeysKept(CLobbyClient& client, int focus, int state, CTextInput& field, const std::string& text)
{
    // TEXT is left out on purpose, since Enter is the one key that takes the text. The flag is
    // streamed into each expectation so that a failure tells which key moved something.
    for (std::uint32_t f : {L, R, U, D, OK, CANCEL}) {
        client.HandleInput(f);
        EXPECT_EQ(client.GetStateBlock()->focus, focus) << f;
        EXPECT_EQ(client.GetState(), state) << f;
        EXPECT_EQ(FieldText(field), text) << f;
    }
}

// One row of the table: the trace text, the state the client is put in, the single key sent, and
// the state it must be in afterwards.
struct StateCase {
    const char* what;
    int state;
    std::uint32_t flag;
    int expected;
};

// States whose screens take any key to one place, and those that take
// none. No connection: whatever they send fails, and the state shows it.
TEST(LobbyInputTable, EachKeyLeadsToItsState)
{
    // The rows for player, room and member info "left" work because nothing was added to the
    // lists: the selected ID finds no entry, so OK falls back to the screen behind.
    const StateCase cases[] = {
        {"notice: any key connects", LOBBY_NOTICE, OK, LOBBY_CONNECT},
        {"notice: left as well", LOBBY_NOTICE, L, LOBBY_CONNECT},
        {"unreachable", LOBBY_UNREACHABLE, CANCEL, LOBBY_LEAVING},
        {"wrong version", LOBBY_WRONG_VERSION, OK, LOBBY_LEAVING},
        {"port mapping", LOBBY_PORT_MAPPING_FAILED, U, LOBBY_LEAVING},
        {"connection lost", LOBBY_CONNECTION_LOST, D, LOBBY_LEAVING},
        {"host lost: any key shows the lobby", LOBBY_HOST_LOST, OK, LOBBY_LOBBY},
        {"login refused: back to the login", LOBBY_LOGIN_REFUSED, OK, LOBBY_LOGIN_SCREEN},
        {"login: cancel leaves", LOBBY_LOGIN_SCREEN, CANCEL, LOBBY_LEAVING},
        {"login: OK off the button does nothing", LOBBY_LOGIN_SCREEN, OK, LOBBY_LOGIN_SCREEN},
        {"player info failed", LOBBY_PLAYER_INFO_FAILED, OK, LOBBY_LOBBY},
        {"room failed", LOBBY_OPEN_ROOM_FAILED, TEXT, LOBBY_LOBBY},
        {"room info failed", LOBBY_ROOM_INFO_FAILED, R, LOBBY_LOBBY},
        {"enter failed", LOBBY_ENTER_FAILED, OK, LOBBY_LOBBY},
        {"wrong key", LOBBY_WRONG_KEY, OK, LOBBY_LOBBY},
        {"random host failed", LOBBY_RANDOM_HOST_FAILED, OK, LOBBY_LOBBY},
        {"random failed", LOBBY_RANDOM_FAILED, OK, LOBBY_LOBBY},
        {"name missing: back to the settings", LOBBY_ROOM_NAME_MISSING, OK, LOBBY_NEW_ROOM},
        {"line test result: back to the room info", LOBBY_LINE_TEST_RESULT, OK, LOBBY_ROOM_INFO},
        {"member info failed", LOBBY_MEMBER_INFO_FAILED, OK, LOBBY_ROOM},
        {"settings failed", LOBBY_SETTINGS_FAILED, OK, LOBBY_ROOM},
        {"not enough players", LOBBY_NOT_ENOUGH_PLAYERS, OK, LOBBY_ROOM},
        {"kicked: the room is left", LOBBY_KICKED, OK, LOBBY_LEAVING_ROOM},
        {"settings name missing", LOBBY_SETTINGS_NAME_MISSING, OK, LOBBY_ROOM_SETTINGS_PANEL},
        {"settings change failed", LOBBY_SETTINGS_CHANGE_FAILED, OK, LOBBY_ROOM_SETTINGS_PANEL},
        {"player info: cancel", LOBBY_PLAYER_INFO, CANCEL, LOBBY_LOBBY},
        {"player info: the player left", LOBBY_PLAYER_INFO, OK, LOBBY_LOBBY},
        {"room info: the room left", LOBBY_ROOM_INFO, OK, LOBBY_LOBBY},
        {"member info: the player left", LOBBY_MEMBER_INFO, OK, LOBBY_ROOM},
        {"exit: yes", LOBBY_CONFIRM_EXIT, OK, LOBBY_LEAVING},
        {"exit: cancel goes back", LOBBY_CONFIRM_EXIT, CANCEL, LOBBY_LOBBY},
        {"leave room: yes", LOBBY_CONFIRM_LEAVE_ROOM, OK, LOBBY_LEAVING_ROOM},
        {"start: yes", LOBBY_CONFIRM_START, OK, LOBBY_MATCH_STARTING},
        {"kick: yes", LOBBY_CONFIRM_KICK, OK, LOBBY_KICK_WAIT},
        {"random settings: cancel", LOBBY_RANDOM_SETTINGS, CANCEL, LOBBY_LOBBY},
        {"new room: cancel", LOBBY_NEW_ROOM, CANCEL, LOBBY_LOBBY},
        {"room settings: cancel", LOBBY_ROOM_SETTINGS_PANEL, CANCEL, LOBBY_ROOM},
        {"connecting takes no keys", LOBBY_CONNECTING, OK, LOBBY_CONNECTING},
        {"login wait takes no keys", LOBBY_LOGIN_WAIT, CANCEL, LOBBY_LOGIN_WAIT},
        {"room wait takes no keys", LOBBY_ROOM_INFO_WAIT, CANCEL, LOBBY_ROOM_INFO_WAIT},
        {"match start takes no keys", LOBBY_MATCH_STARTING, OK, LOBBY_MATCH_STARTING},
    };
    // A new client for each row keeps focus, cursor and the yes/no answer of one case from leaking
    // into the next.
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenClient s;
        // The second argument is the state the screen was reached from. It matters for
        // confirmations, which go back there when refused: "exit: cancel goes back" expects
        // LOBBY_LOBBY, so that row needs a different origin from the others.
        s.Enter(c.state, c.state == LOBBY_CONFIRM_EXIT ? LOBBY_LOBBY : LOBBY_ROOM);
        // The result is 1 even in the waiting states that ignore the key. It tells that there was
        // a state block to work on, not that the key had an effect.
        EXPECT_EQ(s.client.HandleInput(c.flag), 1);
        EXPECT_EQ(s.client.GetState(), c.expected);
    }
}

// Focus 0 is the ID, 1 the password and 2 the button. Leaving a row stores its text and arriving
// on a row loads it, so the one shared field changes both content and masking with each step.
TEST(LobbyLoginInput, CancelKeepsNoPasswordAndTheRowsLoadTheirTexts)
{
    ScreenClient s;
    CLobbyPlayer& own = LobbyClientTestAccess::SetOwn(s.client, 1, 10);
    s.client.SetLoginId("tester");
    s.Enter(LOBBY_LOGIN_SCREEN, LOBBY_CONNECTING);
    CTextInput& field = *s.client.GetTextInput();
    // Enter puts the client directly in the state, so the ID row's text is set by hand before the
    // first key.
    field.SetText("tester");
    s.client.HandleInput(D);
    Type(field, "secret");
    s.client.HandleInput(D); // the password goes into the login block
    // The login block starts with the ID, and the password follows at offset 33. The same layout
    // goes to the server as the body of the login message.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(own.GetLoginBlock() + 33)), "secret");
    s.client.HandleInput(U);
    EXPECT_EQ(FieldText(field), "secret") << "back on the row, the field holds it (masked)";
    EXPECT_EQ(field.IsMasked(), 1);
    s.client.HandleInput(U);
    EXPECT_EQ(FieldText(field), "tester");
    EXPECT_EQ(field.IsMasked(), 0);
    s.client.HandleInput(U);
    EXPECT_EQ(s.st().focus, 0) << "no row above the ID";
    // Back to the password row, so that cancel is pressed while the field itself holds "secret"
    // and both copies have to be wiped.
    s.client.HandleInput(D);
    s.client.HandleInput(CANCEL);
    EXPECT_EQ(s.client.GetState(), LOBBY_LEAVING);
    // A zero first byte makes the stored password an empty string.
    EXPECT_EQ(own.GetLoginBlock()[33], 0);
    EXPECT_EQ(FieldText(field), "");
}

TEST(LobbyInputTable, NoStateBlockNoInput)
{
    // A bare client has no state block. ScreenClient, used elsewhere, provides one, and there the
    // result is 1.
    CLobbyClient client;
    EXPECT_EQ(client.HandleInput(OK), 0);
}

// yesNo is 0 for yes and 1 for no. All three confirmations run on one client, because the point is
// that the value survives a change of state.
TEST(LobbyYesNo, LeftAndRightChooseAndTheLastAnswerIsOfferedAgain)
{
    ScreenClient s;
    s.Enter(LOBBY_CONFIRM_EXIT, LOBBY_LOBBY);
    s.client.HandleInput(R);
    EXPECT_EQ(s.st().yesNo, 1);
    EXPECT_EQ(s.client.GetState(), LOBBY_CONFIRM_EXIT);
    s.client.HandleInput(OK); // no: back
    EXPECT_EQ(s.client.GetState(), LOBBY_LOBBY);
    s.Enter(LOBBY_CONFIRM_LEAVE_ROOM, LOBBY_ROOM);
    EXPECT_EQ(s.st().yesNo, 1) << "kept between confirmations";
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_ROOM);
    // The answer is still 1 from before, so OK alone would refuse again. Left must set it to 0
    // first.
    s.Enter(LOBBY_CONFIRM_LEAVE_ROOM, LOBBY_ROOM);
    s.client.HandleInput(L);
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_LEAVING_ROOM);
}

// ---- the lobby

class LobbyScreenInput : public ::testing::Test {
protected:
    // The own player has ID 1 and rank 45; the rank decides which bands the settings rows offer.
    // The field is switched off to match focus 0, the room list, as it is enabled only on the
    // chat.
    void SetUp() override
    {
        Access::SetOwn(s.client, 1, 45);
        s.Enter(LOBBY_LOBBY, LOBBY_LOGGED_IN);
        s.client.GetTextInput()->SetEnabled(0);
    }
    // Room i gets ID 100 + i, so a list position can be told from the selected ID: position 1 is
    // room 101.
    void Rooms(int n)
    {
        for (int i = 0; i < n; ++i)
            Access::AddRoom(s.client, 100 + i, ("room" + std::to_string(i)).c_str(), 500);
    }
    ScreenClient s;
};

// With no rooms the last position would be -1. The selection must stay at 0 instead, and OK must
// cope with a selection that points at nothing.
TEST_F(LobbyScreenInput, DownOnAnEmptyListKeepsTheSelectionAtZero)
{
    s.client.HandleInput(D);
    s.client.HandleInput(D);
    EXPECT_EQ(s.st().selectedRoom, 0);
    EXPECT_EQ(s.st().viewTopA, 0);
    s.client.HandleInput(OK); // no room to choose
    EXPECT_EQ(s.client.GetState(), LOBBY_LOBBY);
}

TEST_F(LobbyScreenInput, TheViewFollowsTheSelectionAndAShrunkenListPullsItBack)
{
    Rooms(30);
    // The window holds 23 rows, 0 to 22. Selection 23 is the first one outside it, so the top
    // moves to 1 and rows 1 to 23 show.
    for (int i = 0; i < 23; ++i)
        s.client.HandleInput(D);
    EXPECT_EQ(s.st().selectedRoom, 23);
    EXPECT_EQ(s.st().viewTopA, 1) << "one row on when the selection passed the last visible one";
    // 23 + 40 would be 63; the selection stops at 29, the last of 30 rooms, and does not wrap.
    for (int i = 0; i < 40; ++i)
        s.client.HandleInput(D);
    EXPECT_EQ(s.st().selectedRoom, 29);

    // Rooms left: the selection past the end comes back to the last room.
    ScreenClient small;
    Access::SetOwn(small.client, 1, 45);
    small.Enter(LOBBY_LOBBY, LOBBY_LOGGED_IN);
    small.client.GetTextInput()->SetEnabled(0);
    for (int i = 0; i < 5; ++i)
        Access::AddRoom(small.client, 100 + i, "r", 500);
    // A selection and view left over from a longer list. With 5 rooms the last position is 4: up
    // from 10 gives 4 and not 9, and the view top 8 is pulled to 4 as well.
    small.st().selectedRoom = 10;
    small.st().viewTopA = 8;
    small.client.HandleInput(U);
    EXPECT_EQ(small.st().selectedRoom, 4);
    EXPECT_EQ(small.st().viewTopA, 4);
    // Down has to correct a stale selection too, not just up.
    small.st().selectedRoom = 10;
    small.client.HandleInput(D);
    EXPECT_EQ(small.st().selectedRoom, 4);
}

// The lobby's focus order is rooms 0, chat 1, players 2, new room 3, random match 4, and it wraps
// both ways.
TEST_F(LobbyScreenInput, FiveFocusPositionsAndTheChatEnablesTheField)
{
    CTextInput& field = *s.client.GetTextInput();
    const int expected[] = {1, 2, 3, 4, 0, 1};
    for (int e : expected) {
        s.client.HandleInput(R);
        EXPECT_EQ(s.st().focus, e);
        EXPECT_EQ(field.IsEnabled(), e == 1 ? 1 : 0) << "focus " << e;
    }
    // The sixth step right ended on the chat again, so the field has the chat's format here: two
    // lines of 44 bytes.
    EXPECT_EQ(field.GetBytesPerLine(), 44);
    EXPECT_EQ(field.GetLineLimit(), 2);
    s.client.HandleInput(L);
    // From 1 the first left goes to 0 and the second wraps to 4.
    s.client.HandleInput(L);
    EXPECT_EQ(s.st().focus, 4);
}

TEST(LobbyRandomMatchButton, OkOpensTheSettingsAtTheFirstRowWithTheOptionsAtTheirDefaults)
{
    static const char* const names[] = {"x"};
    // The two options start at 3 and 300. The limit 5 of "laps" is not itself a value: stepping
    // right goes 3, 4, then 0.
    static const RoomOption options[] = {{"laps", 1, 0, 5, 3, -1, names}, {"time", 2, 1, 900, 300, 7, names}};
    ScreenClient c;
    c.client.CreateOwnRoom(4, 2, options);
    CLobbyRoom& own = *c.st().ownRoom;
    c.Enter(LOBBY_RANDOM_SETTINGS);
    // The first two rows are fixed, so cursor 2 is the first option when the room has options.
    // Without options the same number is the start button.
    c.st().panelCursor = 2;
    c.client.HandleInput(R);
    c.client.HandleInput(R);
    ASSERT_EQ(own.GetOptionValue(0), 0) << "a value stepped away from its default (wrapping at 5)";
    c.client.HandleInput(CANCEL);
    ASSERT_EQ(c.client.GetState(), LOBBY_LOBBY);
    // A cursor that fits no row shows that OK really sets it to 0 and does not just leave it where
    // it was.
    c.st().panelCursor = 7;
    // Focus 3 is one step before the random match button, so the key right only moves onto it. The
    // settings open on OK, not on arrival.
    c.st().focus = 3;
    c.client.HandleInput(R);
    EXPECT_EQ(c.client.GetState(), LOBBY_LOBBY) << "stepping to the button opens nothing";
    c.client.HandleInput(OK);
    EXPECT_EQ(c.client.GetState(), LOBBY_RANDOM_SETTINGS);
    EXPECT_EQ(c.st().panelCursor, 0);
    EXPECT_EQ(own.GetOptionValue(0), 3) << "back to its default";
    EXPECT_EQ(own.GetOptionValue(1), 300);
}

// A key meant for editing must not move the focus or leave the screen while a line is being typed.
// Enter is the exception, and it needs two presses after a conversion: the first clears the
// composing flag, the second takes the text.
TEST_F(LobbyScreenInput, TextInTheFieldKeepsEveryKeyButEnter)
{
    s.client.HandleInput(R); // the chat
    CTextInput& field = *s.client.GetTextInput();
    Type(field, "abc");
    ExpectKeysKept(s.client, 1, LOBBY_LOBBY, field, "abc");
    // Enter after a conversion only ends the conversion.
    field.SetComposing(1);
    s.client.HandleInput(TEXT);
    EXPECT_EQ(field.IsComposing(), 0);
    EXPECT_EQ(FieldText(field), "abc");
    s.client.HandleInput(TEXT);
    EXPECT_EQ(FieldText(field), "") << "taken for the chat line";
}

TEST_F(LobbyScreenInput, OkOpensTheRoomThePlayerOrANewRoom)
{
    Rooms(2);
    Access::AddPlayer(s.client, 7, "pal");
    // Moves from room 100 to room 101, so the ID checked below proves that the selection was used
    // and not simply the first entry.
    s.client.HandleInput(D);
    s.client.HandleInput(OK); // room 1 has no key: its details are asked for
    EXPECT_EQ(s.st().selectedId, 101u);
    EXPECT_EQ(s.client.GetState(), LOBBY_ROOM_INFO_WAIT);

    s.Enter(LOBBY_LOBBY);
    // Focus 2 is the player list. Player 7 is its only entry, as the own player was set without
    // being added to the list.
    s.st().focus = 2;
    s.client.HandleInput(OK);
    EXPECT_EQ(s.st().selectedId, 7u);
    EXPECT_EQ(s.client.GetState(), LOBBY_PLAYER_INFO_WAIT);

    s.Enter(LOBBY_LOBBY);
    s.st().focus = 3;
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_NEW_ROOM);
    EXPECT_EQ(s.st().panelCursor, 4) << "on the create button";
    s.client.HandleInput(CANCEL);
    EXPECT_EQ(s.client.GetState(), LOBBY_LOBBY);
    // Cancel in the lobby does not leave at once but asks first. From a panel, as just above, it
    // only goes back.
    s.st().focus = 0;
    s.client.HandleInput(CANCEL);
    EXPECT_EQ(s.client.GetState(), LOBBY_CONFIRM_EXIT);
}

// ---- the settings rows

TEST_F(LobbyScreenInput, ARankFortyFiveCreatorChoosesOnlyTheBandsThatAdmitIt)
{
    s.st().focus = 3;
    s.client.HandleInput(OK);
    ASSERT_EQ(s.client.GetState(), LOBBY_NEW_ROOM);
    s.client.HandleInput(D); // to the name
    s.client.HandleInput(D); // to the band
    ASSERT_EQ(s.st().panelCursor, 1);
    for (std::uint32_t dir : {R, L}) {
        // Both directions must start from the same band. Without this the pass to the left would
        // begin at 7, where the 14th step right ended (14 = 2 × 6 + 2).
        s.st().currentRoom->GetRecord()[lobbyroom::kRankBand] = lobbyroom::kAnyRank;
        std::set<int> seen;
        std::vector<int> order;
        for (int i = 0; i < 14; ++i) {
            s.client.HandleInput(dir);
            seen.insert(s.st().currentRoom->GetRankBand());
            order.push_back(s.st().currentRoom->GetRankBand());
        }
        // 14 steps go round the six bands more than twice, so a band that does not admit rank 45
        // would have turned up here.
        EXPECT_EQ(seen, (std::set<int>{2, 7, 8, 9, 10, 13}));
        // From the starting band, right wraps to 2 and left goes to 10. Each order ends back at 13
        // after six steps.
        if (dir == R)
            EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 6), (std::vector<int>{2, 7, 8, 9, 10, 13}));
        else
            EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 6), (std::vector<int>{10, 9, 8, 7, 2, 13}));
    }
}

// The new room panel has the rows name 0, band 1, key 2, comment 3 and create button 4 when there
// are no options. A row's text goes into the room record when the cursor leaves it, up or down.
TEST_F(LobbyScreenInput, ARoomWithoutANameIsNotCreatedAndTheRowsTakeTheirTexts)
{
    s.st().focus = 3;
    s.client.HandleInput(OK);
    // The panel opened on the create button, so a second OK tries to create the room while its
    // name is still empty.
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_ROOM_NAME_MISSING);
    s.client.HandleInput(OK);
    ASSERT_EQ(s.client.GetState(), LOBBY_NEW_ROOM);

    CTextInput& field = *s.client.GetTextInput();
    s.client.HandleInput(D); // the button wraps to the name
    ASSERT_EQ(s.st().panelCursor, 0);
    EXPECT_EQ(field.IsEnabled(), 1);
    Type(field, "a room name longer than the field can hold");
    s.client.HandleInput(D); // the band: the name is taken, the field off
    EXPECT_EQ(field.IsEnabled(), 0);
    // The kept 24 bytes include the space after "than". The name holds 24 characters in full,
    // while the key's line of 8 gives up one.
    EXPECT_EQ(std::string(s.st().currentRoom->GetName()), "a room name longer than ") << "24 bytes";
    s.client.HandleInput(D); // the key (no options)
    ASSERT_EQ(s.st().panelCursor, 2);
    EXPECT_EQ(field.GetBytesPerLine(), 8);
    Type(field, "key12345"); // a line of 8 holds 7
    s.client.HandleInput(D); // the comment
    // Leaving the key row stored it, and the field has already been given the comment's format of
    // five lines of 24 bytes.
    EXPECT_EQ(std::string(s.st().currentRoom->GetKey()), "key1234");
    EXPECT_EQ(field.GetLineLimit(), 5);
    EXPECT_EQ(field.GetBytesPerLine(), 24);
    Type(field, "hi");
    s.client.HandleInput(U);
    EXPECT_EQ(std::string(s.st().currentRoom->GetComment()), "hi");
    EXPECT_EQ(FieldText(field), "key1234") << "the key row loaded again";
    // From the key at 2 the three steps go to 1, to 0, and then wrap to 4.
    s.client.HandleInput(U);
    s.client.HandleInput(U);
    s.client.HandleInput(U); // the name, then up jumps to the button
    EXPECT_EQ(s.st().panelCursor, 4);
    EXPECT_EQ(field.IsEnabled(), 0);
    s.client.HandleInput(OK); // named now; no server: creating fails
    EXPECT_EQ(s.client.GetState(), LOBBY_OPEN_ROOM_FAILED);
}

// ---- room information, key, random match

TEST_F(LobbyScreenInput, RoomInformationButtonsActWhateverThePanelShows)
{
    Rooms(1);
    // The selected ID must name a listed room. Otherwise OK would drop back to the lobby, as in
    // the table's "the room left" case.
    s.st().selectedId = 100;
    s.Enter(LOBBY_ROOM_INFO);
    s.st().panelCursor = 0;
    s.client.HandleInput(OK);
    EXPECT_EQ(s.st().panelCursor, 1) << "the first key only puts the cursor on the buttons";
    EXPECT_EQ(s.client.GetState(), LOBBY_ROOM_INFO);
    s.client.HandleInput(D);
    EXPECT_EQ(s.st().panelCursor, 2);
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_LINE_TEST_WAIT);
    // Enter changes the state but does not reset panelCursor. Up leads to button 1 from 2, and a
    // first key from 0 would put it there too.
    s.Enter(LOBBY_ROOM_INFO);
    s.client.HandleInput(U);
    EXPECT_EQ(s.st().panelCursor, 1);
    s.client.HandleInput(OK); // entering: the request cannot go out here
    EXPECT_EQ(s.client.GetState(), LOBBY_ENTER_FAILED);
    s.Enter(LOBBY_ROOM_INFO);
    s.client.HandleInput(CANCEL);
    EXPECT_EQ(s.client.GetState(), LOBBY_LOBBY);
}

// Room 100 is in the list and 555 is not. For the missing one Enter leads straight to the
// wrong-key notice instead of a wait for an answer.
TEST_F(LobbyScreenInput, TheKeyIsSentOnlyForARoomStillListed)
{
    Rooms(1);
    CTextInput& field = *s.client.GetTextInput();
    for (const auto& [id, expected] : {std::pair{100u, LOBBY_KEY_WAIT}, std::pair{555u, LOBBY_WRONG_KEY}}) {
        s.st().selectedId = id;
        s.Enter(LOBBY_KEY_ENTRY);
        field.SetEnabled(1);
        // The second round types "key" again and later expects exactly that, so the field must
        // have been emptied by the end of the first.
        Type(field, "key");
        s.client.HandleInput(OK);
        EXPECT_EQ(s.client.GetState(), LOBBY_KEY_ENTRY) << "only Enter sends";
        field.SetComposing(1);
        s.client.HandleInput(TEXT);
        EXPECT_EQ(s.client.GetState(), LOBBY_KEY_ENTRY) << "the Enter that confirmed a conversion";
        EXPECT_EQ(FieldText(field), "key");
        s.client.HandleInput(TEXT);
        EXPECT_EQ(s.client.GetState(), expected);
        EXPECT_EQ(field.IsEnabled(), 0);
    }
}

// The preference runs from 0 to 4 and wraps both ways: 2, 3, 4, 0, then left back to 4. With no
// options the panel has cursor positions 0 to 2, the last being the start button.
TEST_F(LobbyScreenInput, RandomMatchRowsWrapAndThePreferenceSteps)
{
    s.Enter(LOBBY_RANDOM_SETTINGS);
    s.st().panelCursor = 0;
    CLobbyRoom& own = *s.st().ownRoom;
    ASSERT_EQ(own.GetHostPreference(), 2);
    const int prefs[] = {3, 4, 0};
    for (int p : prefs) {
        s.client.HandleInput(R);
        EXPECT_EQ(own.GetHostPreference(), p);
    }
    s.client.HandleInput(L);
    EXPECT_EQ(own.GetHostPreference(), 4);
    s.client.HandleInput(U);
    EXPECT_EQ(s.st().panelCursor, 2) << "up from the first row: the start button";
    s.client.HandleInput(D);
    EXPECT_EQ(s.st().panelCursor, 0);
    s.client.HandleInput(U);
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_RANDOM_WAIT);
}

// ---- the room

class RoomScreenInput : public ::testing::Test {
protected:
    // The own player is 1 in both roles, and the host's ID decides whether that is the host. The
    // host comes first in the member list. Member 99 is put in the room but not in the player
    // list, for the test of an unknown member.
    void Make(bool host)
    {
        Access::SetOwn(s.client, 1, 30);
        Access::AddPlayer(s.client, 1, "me");
        Access::AddPlayer(s.client, 2, "other");
        Access::SetCurrentRoom(s.client, 100, "room", host ? 1 : 2, {host ? 1u : 2u, host ? 2u : 1u, 99u});
        s.Enter(LOBBY_ROOM, LOBBY_ENTER_OWN_ROOM);
        // In the room the chat is focus 0, so the field starts enabled, unlike in the lobby.
        s.client.GetTextInput()->SetEnabled(1);
    }
    ScreenClient s;
};

// The host's extra position is the start button at 2, which moves settings and leave up by one to
// 3 and 4.
TEST_F(RoomScreenInput, AGuestHasFourFocusPositionsAHostFive)
{
    for (const bool host : {false, true}) {
        SCOPED_TRACE(host ? "host" : "guest");
        ScreenClient c;
        Access::SetOwn(c.client, 1, 30);
        Access::SetCurrentRoom(c.client, 100, "room", host ? 1 : 2, {1, 2});
        c.Enter(LOBBY_ROOM);
        std::vector<int> seen;
        // Six steps take both roles past the wrap: the host ends on 1 and the guest on 2, neither
        // of which is the chat.
        for (int i = 0; i < 6; ++i) {
            c.client.HandleInput(R);
            seen.push_back(c.st().focus);
        }
        if (host)
            EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 0, 1}));
        else
            EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1, 2}));
        EXPECT_EQ(c.client.GetTextInput()->IsEnabled(), 0) << "off the chat";
    }
}

// The same focus number means different buttons for the two roles: 2 starts the match for the host
// but opens the settings for a guest. Starting also depends on the member count, one being too
// few.
TEST_F(RoomScreenInput, TheButtonsOfHostAndGuest)
{
    struct Case {
        bool host;
        int focus;
        int members;
        int expected;
    };
    const Case cases[] = {
        {true, 2, 1, LOBBY_NOT_ENOUGH_PLAYERS}, {true, 2, 2, LOBBY_CONFIRM_START},
        {true, 3, 2, LOBBY_SETTINGS_WAIT},      {true, 4, 2, LOBBY_CONFIRM_LEAVE_ROOM},
        {false, 2, 2, LOBBY_SETTINGS_WAIT},     {false, 3, 2, LOBBY_CONFIRM_LEAVE_ROOM},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.host ? "host" : "guest") + " focus " + std::to_string(k.focus));
        ScreenClient c;
        Access::SetOwn(c.client, 1, 30);
        // The host always stands first; with two members the other ID is added behind it.
        std::vector<std::uint32_t> members = {k.host ? 1u : 2u};
        if (k.members > 1)
            members.push_back(k.host ? 2u : 1u);
        Access::SetCurrentRoom(c.client, 100, "room", k.host ? 1 : 2, members);
        c.Enter(LOBBY_ROOM);
        c.client.GetTextInput()->SetEnabled(0);
        c.st().focus = k.focus;
        c.client.HandleInput(OK);
        EXPECT_EQ(c.client.GetState(), k.expected);
        if (k.expected == LOBBY_SETTINGS_WAIT) {
            EXPECT_EQ(c.st().panelCursor, k.host ? 4 : 0) << "the host's panel opens on its button";
        }
    }
}

// In the room's member list viewTopB is both the scroll position and the choice: OK asks for the
// member at that index. It stops at 2, the last of three members.
TEST_F(RoomScreenInput, TheMemberListAndAMemberNobodyKnows)
{
    Make(true);
    s.client.GetTextInput()->SetEnabled(0);
    s.st().focus = 1;
    s.client.HandleInput(D);
    EXPECT_EQ(s.st().viewTopB, 1);
    s.client.HandleInput(D);
    s.client.HandleInput(D);
    EXPECT_EQ(s.st().viewTopB, 2) << "three members";
    // Member 99 is not in the player list: no wait without end.
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_MEMBER_INFO_FAILED);
    // The first OK only closes the failure notice and returns to the room, where up then moves
    // from member 99 to "other".
    s.client.HandleInput(OK);
    s.client.HandleInput(U);
    EXPECT_EQ(s.st().viewTopB, 1);
    s.client.HandleInput(OK); // "other": asked for (no server: the request fails)
    EXPECT_EQ(s.client.GetState(), LOBBY_MEMBER_INFO_FAILED);
}

TEST_F(RoomScreenInput, TextInTheFieldKeepsEveryKeyButEnter)
{
    Make(false);
    CTextInput& field = *s.client.GetTextInput();
    field.SetFormat(2, 24.0f, 64);
    Type(field, "gg");
    // The expected focus is 0 because the room's chat comes first; in the lobby it was 1.
    ExpectKeysKept(s.client, 0, LOBBY_ROOM, field, "gg");
}

// The host is offered the kick for player 2 but stays on the info screen when the selected member
// is the host himself.
TEST_F(RoomScreenInput, OnlyTheHostKicksAndOnlySomeoneElse)
{
    for (const auto& [host, selected, expected] :
         {std::tuple{true, 2u, LOBBY_CONFIRM_KICK}, std::tuple{true, 1u, LOBBY_MEMBER_INFO},
          std::tuple{false, 1u, LOBBY_MEMBER_INFO}}) {
        ScreenClient c;
        Access::SetOwn(c.client, 1, 30);
        Access::AddPlayer(c.client, 1, "me");
        Access::AddPlayer(c.client, 2, "other");
        Access::SetCurrentRoom(c.client, 100, "room", host ? 1 : 2, {1, 2});
        // The selected ID has to be in the player list, or OK would return to the room before the
        // kick button is tried.
        c.st().selectedId = selected;
        c.Enter(LOBBY_MEMBER_INFO, LOBBY_ROOM);
        // With the cursor at 0 the first OK only places it on a button, so the second is the one
        // that acts.
        c.st().panelCursor = 0;
        c.client.HandleInput(OK); // the first key: the cursor on the kick button
        c.client.HandleInput(OK);
        EXPECT_EQ(c.client.GetState(), expected) << host << " " << selected;
        c.Enter(LOBBY_MEMBER_INFO, LOBBY_ROOM);
        c.client.HandleInput(CANCEL);
        EXPECT_EQ(c.client.GetState(), LOBBY_ROOM);
    }
}

// The panel of an existing room differs from that of a new one: its cursor runs from 1 to the
// button and stops at both ends, without wrapping.
TEST_F(RoomScreenInput, RoomSettingsKeepTheNameRowAndStopAtAnEmptyName)
{
    Make(true);
    CLobbyRoom& room = *s.st().currentRoom;
    s.Enter(LOBBY_ROOM_SETTINGS_PANEL, LOBBY_SETTINGS_WAIT);
    s.client.GetTextInput()->SetEnabled(0);
    // The button sits at the option count plus 4, here 4. Three steps up reach row 1, and the
    // other five must change nothing.
    s.st().panelCursor = room.GetOptionCount() + 4;
    for (int i = 0; i < 8; ++i)
        s.client.HandleInput(U);
    EXPECT_EQ(s.st().panelCursor, 1) << "the name row is not reached";
    for (int i = 0; i < 8; ++i)
        s.client.HandleInput(D);
    EXPECT_EQ(s.st().panelCursor, 4) << "and down stops at the button";
    room.SetName("");
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_SETTINGS_NAME_MISSING);
    // Closes the notice. The cursor is still on the button, so the next OK submits the settings
    // again, now with a name.
    s.client.HandleInput(OK);
    room.SetName("named");
    s.client.HandleInput(OK);
    EXPECT_EQ(s.client.GetState(), LOBBY_SETTINGS_CHANGE_WAIT);

    // A guest may only look and leave.
    ScreenClient g;
    Access::SetOwn(g.client, 1, 30);
    Access::SetCurrentRoom(g.client, 100, "room", 2, {1, 2});
    g.Enter(LOBBY_ROOM_SETTINGS_PANEL, LOBBY_SETTINGS_WAIT);
    // A guest's cursor stays at 0: down does not move it, and OK changes neither the cursor nor
    // the state.
    g.st().panelCursor = 0;
    g.client.HandleInput(D);
    g.client.HandleInput(OK);
    EXPECT_EQ(g.st().panelCursor, 0);
    EXPECT_EQ(g.client.GetState(), LOBBY_ROOM_SETTINGS_PANEL);
}

// ---- against the test lobby server, keys as the room scene sends them

class LobbyScreensOnServer : public ::testing::Test {
protected:
    // SDL video comes up before the input method is reset and the server is started. A failed
    // assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(qplat::AcquireSdl(SDL_INIT_VIDEO));
        qplat::ResetIme();
        qentest::LobbyServerOptions options;
        options.accounts = qentest::TestAccounts();
        server = std::make_unique<qentest::CTestLobbyServer>(options);
        ASSERT_TRUE(server->Start());
    }
    void TearDown() override
    {
        // The input method is reset while SDL is still held, then SDL is released. The server goes
        // last; the test's client is a local of the test body and is gone before that.
        qplat::ResetIme();
        qplat::ReleaseSdl(SDL_INIT_VIDEO);
        server.reset();
    }
    // Scripts a conversion and then its resulting text. Afterwards the field holds the text but
    // still counts as composing, so the next Enter only ends the conversion.
    static void Compose(const char* utf8)
    {
        qplat::ScriptComposition(utf8);
        qplat::ScriptText(utf8);
    }
    std::unique_ptr<qentest::CTestLobbyServer> server;
};

TEST_F(LobbyScreensOnServer, ALoginAndAConvertedChatLineTypedThroughTheScreens)
{
    qentest::LobbyUser u(server->Port(), "tester");
    CTextInput& field = *u.client.GetTextInput();
    // Input method messages are passed on to this user's field. The sink captures the field by
    // reference, so it is removed at the end of the test, before the user that owns the field is
    // destroyed.
    qplat::SetImeMessageSink([&](Uint32, UINT m, WPARAM w, LPARAM l) { field.HandleMessage(reinterpret_cast<HWND>(0x4000), m, w, l); });
    WINNLSEnableIME(nullptr, TRUE);
    // Empties the event queue before the test types anything, so that events pending from the
    // start do not mix with the scripted input.
    while (qplat::PumpSdlEvents() > 0) {
    }
    ASSERT_TRUE(u.Connect());
    EXPECT_EQ(FieldText(field), "tester") << "the login ID row is loaded";
    u.client.HandleInput(D);
    EXPECT_EQ(field.IsMasked(), 1) << "the password row is masked";
    Type(field, "pass1");
    // Leaving the row stores the password and moves to the login button, where the field is off
    // and OK sends the login.
    u.client.HandleInput(D);
    EXPECT_EQ(field.IsMasked(), 0);
    EXPECT_EQ(field.IsEnabled(), 0);
    u.client.HandleInput(OK);
    ASSERT_TRUE(u.RunUntil(LOBBY_LOBBY));
    // Taken once the lobby is reached, so the login message must have arrived and has to be the
    // first one received.
    const auto login = server->Received();
    ASSERT_FALSE(login.empty());
    EXPECT_EQ(login[0].command, LOBBY_LOGIN);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login[0].body.data())), "tester");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login[0].body.data()) + 33), "pass1");
    EXPECT_EQ(u.client.GetOwnRecord()->GetLoginBlock()[33], 0) << "not kept after sending";

    u.client.HandleInput(R); // the chat
    ASSERT_EQ(field.IsEnabled(), 1);
    Compose("やあ");
    ASSERT_EQ(field.IsComposing(), 1);
    u.client.HandleInput(TEXT); // the Enter that confirmed the conversion
    Type(field, "!");
    // The script is given UTF-8, but the field stores code page 932, so the expected bytes are
    // converted before comparing.
    EXPECT_EQ(FieldText(field), Cp932("やあ") + "!");
    u.client.HandleInput(TEXT);
    EXPECT_EQ(FieldText(field), "");
    // Keeps the client running until the chat line has come back from the server into the lobby's
    // chat log. The field being empty would not prove that it was sent.
    ASSERT_TRUE(u.RunWhile([&] { return u.Locked([](CLobbyClient& c) { return c.GetStateBlock()->lobbyChat.count; }) < 1; }));
    // Had the Enter that ended the conversion sent a line as well, the server would have counted
    // two.
    EXPECT_EQ(server->CountReceived(LOBBY_CHAT), 1) << "one line, sent by the second Enter";
    u.Locked([&](CLobbyClient& c) {
        EXPECT_EQ(std::string(c.GetStateBlock()->lobbyChat.lines[0].text), Cp932("やあ") + "!");
        return 0;
    });
    qplat::SetImeMessageSink(nullptr);
}

} // namespace
