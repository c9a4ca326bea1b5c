// The online room's pages without a window: the fades and what happens at
// their switch, the menu and setup moves, the typed address, the connect
// history, the room page's items and its chat log.
#include "game/scenes/RoomScene.h"

#include "SceneTesting.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/TextInput.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/online/LobbyClient.h"
#include "game/online/PeerProtocol.h"
#include "game/race/RaceTypes.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "net/PeerTransport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keys as well as pad buttons: the keys given went down this frame.
class RoomInput : public gametest::MenuInput {
public:
    // Both keyboard states are emptied first, so a key given here is down now and was up before.
    // The same key can thus be typed twice in a row and count as two presses.
    void Keys(std::initializer_list<int> keys)
    {
        ClearKeys();
        for (int k : keys)
            m_currentKeyboard[k] = 0x80;
    }
    void ClearKeys()
    {
        std::memset(m_currentKeyboard, 0, sizeof m_currentKeyboard);
        std::memset(m_previousKeyboard, 0, sizeof m_previousKeyboard);
    }
};

// The events of one drain of the queue, in the order they were posted. Some tests read them by
// index, so that order matters.
struct Events {
    std::vector<GameEvent> all;
    int Count(int type) const
    {
        int n = 0;
        for (const GameEvent& e : all)
            n += e.type == type ? 1 : 0;
        return n;
    }
};

// A scene change to `scene`, then the window's messages to no field.
void ExpectLeftFor(const Events& events, int scene)
{
    // Checked with ASSERT because the lines below index the vector. It ends only this helper, and
    // the calling test runs on with the failure noted.
    ASSERT_EQ(events.all.size(), 2u);
    EXPECT_EQ(events.all[0].type, EVENT_CHANGE_SCENE);
    EXPECT_EQ(events.all[0].argument, scene);
    EXPECT_EQ(events.all[1].type, EVENT_SET_TEXT_INPUT);
    EXPECT_EQ(events.all[1].argument, 0);
}

ChatLine Line(const char* name, const char* text) { return MakeChatLine(name, text); }

// Each test gets a scene on the menu page, with an empty queue, no session and no lobby client.
// The scene reads much of its state from globals, so the helpers below set these directly and then
// run Update or Enter. Members are destroyed in reverse order: the scene goes before the images
// and racers it was given, and the guard goes last.
class RoomSceneTest : public ::testing::Test {
protected:
    // The queue, the save data and the cleared globals come before Init and Enter, because Enter
    // chooses its page by the session and posts to the queue. The events of that first Enter are
    // dropped at the end, so a test counts only what it causes itself.
    void SetUp() override
    {
        g_EventQueue = &queue;
        save.SetConfigDefaults();
        std::snprintf(save.GetConfig()->playerId, kIdTextSize, "%s", "Player");
        SetSaveData(&save);
        g_Session = nullptr;
        g_LobbyClient = nullptr;
        g_IsHost = 0;
        ASSERT_EQ(scene.Init(nullptr, &images.list, nullptr, nullptr), 1);
        ASSERT_EQ(scene.Enter(racers), 1);
        TakeEvents();
    }
    // The scene is released while the lobby client and the session still exist. A client the scene
    // has already deleted left its global null, so it is not deleted again here.
    void TearDown() override
    {
        scene.Release();
        if (g_LobbyClient != nullptr) {
            g_LobbyClient->Destroy();
            delete g_LobbyClient;
            g_LobbyClient = nullptr;
        }
        // A session a test left behind is the test's own transport.
        CPeerTransport* left = DetachSession();
        delete left;
    }
    // Pops until EVENT_NONE, so the queue is empty afterwards and the next call returns only newer
    // events. The address of a session start is copied into texts on the way, since its memory is
    // freed here.
    Events TakeEvents()
    {
        Events e;
        for (GameEvent ev = queue.Pop(); ev.type != EVENT_NONE; ev = queue.Pop()) {
            // The argument is a pointer to the address text carried as an integer, and 0 means
            // that this machine hosts. The copy has to come before the free below.
            if (ev.type == EVENT_START_SESSION)
                texts.emplace_back(ev.argument != 0 ? reinterpret_cast<char*>(ev.argument) : "(host)");
            if (ev.type == EVENT_START_SESSION)
                FreeEventText(reinterpret_cast<char*>(ev.argument));
            // For a session start the stored argument still holds the freed pointer, so tests may
            // use its type and the count but must read the address from texts.
            e.all.push_back(ev);
        }
        return e;
    }
    // One frame with the button down. The input is cleared after the update, so pressing the same
    // button again counts as a new press.
    void Press(int button)
    {
        input.Press(button);
        scene.Update(&input);
        input.Clear();
    }
    // One update for each key, in order, so {0x02, 0x03} types two digits over two frames. The
    // keys are released at the end and do not leak into a later Press.
    void Type(std::initializer_list<int> keys)
    {
        for (int k : keys) {
            input.Keys({k});
            scene.Update(&input);
        }
        input.ClearKeys();
    }
    // Runs frames with no button and no key down, which moves a fade on without giving the page
    // anything to act on.
    void Idle(int frames)
    {
        input.Clear();
        input.ClearKeys();
        for (int i = 0; i < frames; ++i)
            scene.Update(&input);
    }
    // A page change run to its end.
    void FinishFade()
    {
        // A whole fade takes 36 frames, 180 degrees at 5 a frame. The limit of 40 leaves a little
        // room and ends the loop if a fade gets stuck, so the test fails at its next check and
        // does not hang.
        for (int i = 0; i < 40 && scene.IsFading(); ++i)
            Idle(1);
    }
    // The setup page, host or guest.
    void ToSetup(bool host)
    {
        // Works only from the menu with the cursor on the direct match, which is where Enter puts
        // it when there is no session. The host flag is set last, because entering the menu sets
        // it to 0.
        Press(kButtonConfirm);
        FinishFade();
        ASSERT_EQ(scene.GetPage(), ROOM_PAGE_SETUP);
        g_IsHost = host ? 1 : 0;
    }
    // The room page of a session made of a transport that talks to nobody.
    void ToRoom(bool host, int players)
    {
        // The transport belongs to g_Session from here on: either the scene ends it when the room
        // is left, or TearDown deletes it. A guest takes player index 1, so a guest's room needs
        // at least two players.
        g_Session = new CPeerTransport();
        g_IsHost = host ? 1 : 0;
        g_LocalPlayerIndex = host ? 0 : 1;
        g_PeerCount = players;
        // Slots 0 to players - 1 are in use. Slot 0 matters most, because Enter shows the room
        // only while it is held and otherwise drops the session and shows the menu.
        for (int i = 0; i < 4; ++i)
            g_SlotInUse[i] = i < players ? 1 : 0;
        scene.Enter(racers);
        ASSERT_EQ(scene.GetPage(), ROOM_PAGE_ROOM);
        TakeEvents();
    }
    std::string Octet(int k) const { return std::string(scene.GetAddressText()[k]); }

    // Declared first so that it is destroyed last, after the scene and everything else that the
    // tests point the globals at.
    gametest::GameStateGuard guard;
    CEventQueue queue;
    CSaveData save;
    scenetest::BlankImages images;
    CRacer racers[4];
    RoomInput input;
    CRoomScene scene;
    // The addresses of all session starts of the test, oldest first, with "(host)" for a start
    // without one. TakeEvents only appends, so a test that runs several starts looks at the last
    // entry.
    std::vector<std::string> texts;
};

// The fade runs from 0 to 180 degrees and shows its page at 90, where the parts are fully
// transparent. The steps below are 17 frames to 85, one to 90, 17 to 175 and one to 180.
TEST_F(RoomSceneTest, APageChangeFadesOutSwitchesHalfWayAndTakesNoInputUntilItEnds)
{
    EXPECT_EQ(scene.GetPage(), ROOM_PAGE_MENU);
    EXPECT_EQ(scene.GetTargetPage(), ROOM_PAGE_SETUP) << "the menu cursor rests on the direct match";
    Press(kButtonConfirm);
    ASSERT_TRUE(scene.IsFading());
    // 5 degrees a frame, from the frame after the press.
    Idle(17);
    EXPECT_EQ(scene.GetPage(), ROOM_PAGE_MENU) << "85 degrees";
    EXPECT_GT(scene.GetPartsAlpha(), 0.0f);
    Press(kButtonDown); // taken by nothing while the fade runs
    EXPECT_EQ(scene.GetPage(), ROOM_PAGE_SETUP) << "switched at 90 degrees";
    EXPECT_NEAR(scene.GetPartsAlpha(), 0.0f, 1e-4f);
    EXPECT_EQ(scene.GetItem(), 0);
    // The dropped Down press was the frame that reached 90, so these 17 bring the fade to 175
    // degrees, still one step short of its end.
    Idle(17);
    EXPECT_TRUE(scene.IsFading());
    Idle(1);
    EXPECT_FALSE(scene.IsFading());
    EXPECT_FLOAT_EQ(scene.GetPartsAlpha(), 1.0f);
    EXPECT_EQ(TakeEvents().all.size(), 0u) << "the direct match's setup asks for nothing";

    // Back to the menu: the cursor is on the direct match again.
    Press(kButtonCancel);
    FinishFade();
    EXPECT_EQ(scene.GetPage(), ROOM_PAGE_MENU);
    EXPECT_EQ(scene.GetTargetPage(), ROOM_PAGE_SETUP);
}

// The lobby is asked for at the switch in the middle of the fade, not at the press, so the event
// has to be looked for on both sides of the 18th frame.
TEST_F(RoomSceneTest, TheMenuStartsTheLobbyAtTheSwitchAndItsCancelGoesToTheTitle)
{
    Press(kButtonDown);
    EXPECT_EQ(scene.GetTargetPage(), ROOM_PAGE_LOBBY);
    Press(kButtonUp);
    EXPECT_EQ(scene.GetTargetPage(), ROOM_PAGE_SETUP) << "two entries, wrapping";
    // Up from the first of the two entries wraps to the lobby, which the confirm then opens.
    Press(kButtonUp);
    Press(kButtonConfirm);
    Idle(17);
    EXPECT_EQ(TakeEvents().Count(EVENT_START_LOBBY), 0) << "not before the switch";
    Idle(1);
    EXPECT_EQ(scene.GetPage(), ROOM_PAGE_LOBBY);
    EXPECT_EQ(TakeEvents().Count(EVENT_START_LOBBY), 1);
    // Without a lobby client the lobby page runs nothing of its own.
    FinishFade();
    EXPECT_EQ(scene.UpdateLobby(&input), 0);

    // A second scene, because the first one now stands on the lobby page and this part needs the
    // menu. Both post to the same queue, which was emptied above.
    CRoomScene menu;
    ASSERT_EQ(menu.Init(nullptr, &images.list, nullptr, nullptr), 1);
    menu.Enter(racers);
    Events entered = TakeEvents();
    ASSERT_EQ(entered.Count(EVENT_SET_TEXT_INPUT), 1) << "direct play: the window's messages go to the field";
    EXPECT_EQ(reinterpret_cast<CTextInput*>(entered.all[0].argument), menu.GetTextInput());
    // Cancel on the menu leaves the scene at once, without a fade. The field is deleted in the
    // same update, so the window must also be told to send its messages to no field, or it would
    // keep a pointer to the deleted one.
    input.Press(kButtonCancel);
    menu.Update(&input);
    EXPECT_EQ(menu.GetTextInput(), nullptr);
    ExpectLeftFor(TakeEvents(), SCENE_TITLE);
    EXPECT_EQ(menu.Release(), 1) << "the field is not deleted twice";
}

// A host has three rows, 0, 3 and 4, since rows 1 and 2 are for a guest only. A guest passes
// through all five. Both wrap at either end.
TEST_F(RoomSceneTest, TheSetupRowsOfAHostAndOfAGuest)
{
    struct Case {
        bool host;
        int button;
        std::vector<int> items; // after each press, from row 0
    };
    const Case cases[] = {
        {true, kButtonDown, {3, 4, 0}},
        {true, kButtonUp, {4, 3, 0}},
        {false, kButtonDown, {1, 2, 3, 4, 0}},
        {false, kButtonUp, {4, 3, 2, 1, 0}},
    };
    // One visit to the page serves all cases, because the rows are worked out from g_IsHost at
    // each press. Each case sets the flag and goes back to row 0.
    ToSetup(false);
    for (const Case& c : cases) {
        g_IsHost = c.host ? 1 : 0;
        scene.SetItem(0);
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            // The name row's field takes the typing; leave it empty.
            Press(c.button);
            EXPECT_EQ(scene.GetItem(), c.items[i]) << (c.host ? "host " : "guest ") << c.button << " press " << i;
            if (scene.GetItem() == ROOM_SETUP_NAME) {
                EXPECT_EQ(scene.GetTextInput()->IsEnabled(), 1) << "the name row types into the field";
            }
        }
    }
    // Left chooses hosting, right joining.
    scene.SetItem(ROOM_SETUP_HOST_JOIN);
    Press(kButtonLeft);
    EXPECT_EQ(g_IsHost, 1);
    Press(kButtonRight);
    EXPECT_EQ(g_IsHost, 0);
    // A name being typed keeps the row where it is.
    scene.SetItem(ROOM_SETUP_HOST_JOIN);
    // The Right press above left g_IsHost at 0, so the guest's order holds and it takes three
    // presses to get to the name. The field is still empty on the way, which is why the row can be
    // left and entered freely until text is set.
    Press(kButtonDown);
    Press(kButtonDown);
    Press(kButtonDown);
    ASSERT_EQ(scene.GetItem(), ROOM_SETUP_NAME);
    scene.GetTextInput()->SetText("Neo");
    Press(kButtonDown);
    EXPECT_EQ(scene.GetItem(), ROOM_SETUP_NAME);
    Press(kButtonCancel);
    EXPECT_FALSE(scene.IsFading()) << "cancel belongs to the typing on the name row";
    // Enter takes the name into the settings.
    Type({0x1C});
    // The typed name replaces the "Player" of SetUp only now, at Enter, and the field is closed
    // with it.
    EXPECT_STREQ(save.GetConfig()->playerId, "Neo");
    EXPECT_EQ(scene.GetTextInput()->IsEnabled(), 0);
}

// The twelve places are three digits for each of the four octets, so places 0 to 2 belong to the
// first and 3 to 5 to the second. The keys are scan codes, where 0x02 is the 1 of the main row and
// 0x0A its 9.
TEST_F(RoomSceneTest, TypedDigitsFillTheOctetsAValueOver255IsRefusedAndTheCursorMovesOn)
{
    ToSetup(false);
    scene.SetItem(ROOM_SETUP_ADDRESS);
    Type({0x03, 0x06, 0x07}); // 2, 5, 6 on the main row
    // Each digit is tried in its place: 2 gives 200, 5 gives 250, and 6 would give 256, so the old
    // 0 stays.
    EXPECT_EQ(Octet(0), "250") << "256 is no octet: the 6 is refused";
    EXPECT_EQ(scene.GetDigitCursor(), 3) << "and the cursor still moved on";
    Type({0x4F, 0x48, 0x0A}); // 1 and 8 on the numeric pad, 9 on the main row
    // The second octet grows from 100 over 180 to 189, each step within range.
    EXPECT_EQ(Octet(1), "189");
    EXPECT_EQ(scene.GetDigitCursor(), 6);

    // On the last place the cursor has nowhere to go. The 1 makes 001 and the 2 then lands on the
    // same place and makes 002.
    scene.SetDigitCursor(11);
    Type({0x02, 0x03});
    EXPECT_EQ(Octet(3), "002") << "the last place is typed over";
    EXPECT_EQ(scene.GetDigitCursor(), 11);

    // Left and right move the cursor within the twelve places.
    Press(kButtonRight);
    EXPECT_EQ(scene.GetDigitCursor(), 11);
    scene.SetDigitCursor(0);
    Press(kButtonLeft);
    EXPECT_EQ(scene.GetDigitCursor(), 0);

    // Digits on another row change nothing.
    scene.SetItem(ROOM_SETUP_HISTORY);
    Type({0x02});
    EXPECT_EQ(Octet(0), "250");
    char text[17];
    // The octets are held as 250, 189, 000 and 002, and the leading zeros are dropped only in this
    // text.
    EXPECT_STREQ(scene.FormatAddress(text, sizeof text), "250.189.0.2");
}

// Inside the scene an octet is three digits, so that each digit has its place under the cursor.
// FormatAddress turns them into plain values, and SetAddress brings whatever it is given back to
// three digits.
TEST_F(RoomSceneTest, AddressesAreSentAsTheirValuesAndHistoryEntriesAreMadeThreeDigits)
{
    const char typed[4][4] = {"010", "001", "000", "255"};
    scene.SetAddress(typed);
    char text[17];
    EXPECT_STREQ(scene.FormatAddress(text, sizeof text), "10.1.0.255");
    EXPECT_EQ(scene.FormatAddress(nullptr, 17), nullptr);

    // As the file may hold them: short, empty, not a number, too large.
    char stored[4][4] = {"7", "", "a1", "300"};
    stored[0][1] = '\0';
    // A short number is padded, 7 to 007. An octet that is empty, not a number or above 255
    // becomes 000, and the other octets are still taken.
    scene.SetAddress(stored);
    EXPECT_EQ(Octet(0), "007");
    EXPECT_EQ(Octet(1), "000");
    EXPECT_EQ(Octet(2), "000");
    EXPECT_EQ(Octet(3), "000");
    EXPECT_TRUE(CRoomScene::IsOctetValid("255"));
    EXPECT_FALSE(CRoomScene::IsOctetValid("256"));
}

// The 24 entries stand in two columns of twelve, 0 to 11 and 12 to 23. Up and down move by one and
// left and right by twelve, so 5 and 17 are neighbours. Down on 11 stays there and does not run
// over into 12.
TEST_F(RoomSceneTest, TheHistoryMovesStopAtTheColumnEndsAndDecideCopiesTheEntry)
{
    ToSetup(false);
    scene.SetItem(ROOM_SETUP_HISTORY);
    Press(kButtonConfirm);
    FinishFade();
    ASSERT_EQ(scene.GetPage(), ROOM_PAGE_HISTORY);
    struct Case {
        int from, button, to;
    };
    const Case cases[] = {
        {0, kButtonUp, 0},     {11, kButtonDown, 11}, {12, kButtonUp, 12},   {23, kButtonDown, 23},
        {5, kButtonDown, 6},   {6, kButtonUp, 5},     {5, kButtonLeft, 5},   {5, kButtonRight, 17},
        {17, kButtonLeft, 5},  {13, kButtonRight, 13}, {11, kButtonRight, 23},
    };
    for (const Case& c : cases) {
        scene.SetHistoryCursor(c.from);
        Press(c.button);
        EXPECT_EQ(scene.GetHistoryCursor(), c.to) << c.from << " button " << c.button;
    }
    // The third octet is stored as a single 0, to show that copying an entry pads it to 000 while
    // the formatted address still shows 0.
    const IpEntry entry{{"192", "168", "0", "20"}};
    // Written while the history page is already open, so the confirm has to read the entry from
    // the settings and not from a copy made when the page opened.
    save.GetConfig()->history[17] = entry;
    scene.SetHistoryCursor(17);
    Press(kButtonConfirm);
    FinishFade();
    EXPECT_EQ(scene.GetPage(), ROOM_PAGE_SETUP);
    char text[17];
    EXPECT_STREQ(scene.FormatAddress(text, sizeof text), "192.168.0.20");
    EXPECT_EQ(Octet(2), "000");
}

TEST_F(RoomSceneTest, StartingAsGuestPostsTheTypedAddressAndAsHostNone)
{
    // Both roles run through the same steps, and only the event's argument differs: the guest's
    // carries the address, the host's is 0.
    for (bool host : {false, true}) {
        // The first pass ends on the room page, but nothing here answers the start event and
        // g_Session is still null. Enter therefore goes back to the menu, where ToSetup has to
        // begin.
        scene.Enter(racers);
        ToSetup(host);
        const char typed[4][4] = {"127", "000", "000", "002"};
        scene.SetAddress(typed);
        scene.SetItem(ROOM_SETUP_START);
        Press(kButtonConfirm);
        FinishFade();
        EXPECT_EQ(scene.GetPage(), ROOM_PAGE_ROOM);
        EXPECT_EQ(TakeEvents().Count(EVENT_START_SESSION), 1);
        // TakeEvents in the line above filled texts. The check stops the test before back() could
        // be called on an empty vector.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), host ? "(host)" : "127.0.0.2");
        EXPECT_EQ(scene.GetTextInput()->IsEnabled(), 1) << "the chat field";
        EXPECT_EQ(scene.GetTextInput()->GetBytesPerLine(), kRoomChatWrapBytes);
    }
}

// The view shows the newest lines by setting its top to the count less seven: 8 lines give 1 and
// 60 give 53. Below eight lines it stays at 0.
TEST_F(RoomSceneTest, TheChatLogFollowsTheNewestLinesRollsAtSixtyAndTakesOnlyWholeLines)
{
    ToRoom(true, 1);
    // Lines are added to the log under this lock. It can be held to the end of the test because no
    // update runs below.
    const qplat::CriticalSectionLock lock(g_NetLock);
    const ChatLine first = Line("A", "line 0");
    // Received bytes are taken only when their length is exactly one ChatLine. One byte less is
    // refused, as is a null pointer with the right length, and neither changes the log.
    EXPECT_EQ(scene.AddChatLine(reinterpret_cast<const std::uint8_t*>(&first), sizeof first - 1, false), 0);
    EXPECT_EQ(scene.AddChatLine(nullptr, sizeof first, false), 0);
    EXPECT_EQ(scene.GetChatLog().count, 0);
    for (int i = 0; i < 8; ++i) {
        const ChatLine line = Line("A", ("line " + std::to_string(i)).c_str());
        EXPECT_EQ(scene.AddChatLine(reinterpret_cast<const std::uint8_t*>(&line), sizeof line, false), 1);
    }
    EXPECT_EQ(scene.GetChatLog().count, 8);
    EXPECT_EQ(scene.GetChatLog().viewTop, 1) << "the view follows from the eighth line on";
    for (int i = 8; i < 60; ++i)
        scene.AddChatLine(Line("A", ("line " + std::to_string(i)).c_str()));
    EXPECT_EQ(scene.GetChatLog().count, 60);
    const int top = scene.GetChatLog().viewTop;
    EXPECT_EQ(top, 53);
    scene.AddChatLine(Line("B", "line 60"));
    EXPECT_EQ(scene.GetChatLog().count, 60);
    EXPECT_EQ(scene.GetChatLog().viewTop, top) << "a full log keeps its view";
    EXPECT_STREQ(scene.GetChatLog().lines[0].text, "line 1");
    EXPECT_STREQ(scene.GetChatLog().lines[59].text, "line 60");
    EXPECT_STREQ(scene.GetChatLog().lines[59].name, "B");
}

// While the chat is the current item, up and down scroll it, and left and right walk the items. On
// the member list the same two buttons move the member cursor.
TEST_F(RoomSceneTest, TheRoomPageScrollsTheChatMovesItsItemsAndStartsOnlyWithTwoPlayers)
{
    ToRoom(true, 1);
    {
        // The lock ends with this block, before the presses below run the scene's update.
        const qplat::CriticalSectionLock lock(g_NetLock);
        for (int i = 0; i < 3; ++i)
            scene.AddChatLine(Line("A", "x"));
    }
    // Three lines are too few to move the view, so it starts at 0. Two presses bring it to 2, the
    // index of the last line, and the third changes nothing.
    Press(kButtonDown);
    Press(kButtonDown);
    Press(kButtonDown);
    EXPECT_EQ(scene.GetChatLog().viewTop, 2) << "no further than the last line";
    Press(kButtonUp);
    Press(kButtonUp);
    Press(kButtonUp);
    EXPECT_EQ(scene.GetChatLog().viewTop, 0);

    struct Case {
        bool host;
        int button;
        std::vector<int> items;
    };
    // A host has four items and a guest three, without the one for closing the room. Each row of
    // the table ends on 0, the chat, where the next case begins.
    const Case cases[] = {
        {true, kButtonRight, {1, 2, 3, 0}},
        {true, kButtonLeft, {3, 2, 1, 0}},
        {false, kButtonRight, {1, 2, 0}},
        {false, kButtonLeft, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        g_IsHost = c.host ? 1 : 0;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            Press(c.button);
            EXPECT_EQ(scene.GetItem(), c.items[i]) << (c.host ? "host " : "guest ") << c.button << " " << i;
            EXPECT_EQ(scene.GetTextInput()->IsEnabled(), c.items[i] == ROOM_ITEM_CHAT ? 1 : 0);
        }
    }
    // The member cursor wraps over the players there are.
    g_IsHost = 1;
    g_PeerCount = 3;
    Press(kButtonRight);
    ASSERT_EQ(scene.GetItem(), ROOM_ITEM_MEMBERS);
    Press(kButtonUp);
    EXPECT_EQ(scene.GetMemberCursor(), 2);
    Press(kButtonDown);
    EXPECT_EQ(scene.GetMemberCursor(), 0);

    Press(kButtonRight);
    ASSERT_EQ(scene.GetItem(), ROOM_ITEM_START_OR_LEAVE);
    // The count is set by hand with no real player joining. With 1 the confirm posts nothing, and
    // with 2 the same press starts the select.
    g_PeerCount = 1;
    Press(kButtonConfirm);
    EXPECT_EQ(TakeEvents().all.size(), 0u) << "alone, the host cannot start";
    g_PeerCount = 2;
    SetGameMode(GAME_MODE_ONLINE);
    Press(kButtonConfirm);
    const Events started = TakeEvents();
    ASSERT_EQ(started.Count(EVENT_CHANGE_SCENE), 1);
    EXPECT_EQ(started.all[0].argument, SCENE_CHAR_SELECT_ONLINE);
    EXPECT_EQ(GetKeepBgm(), 1) << "the room's music plays on into the select";
}

// The session goes at the press, before the fade has finished, and the chat log is emptied with
// it. The fade leads to the setup page, not to the menu.
TEST_F(RoomSceneTest, AGuestLeavesAndAHostClosesBackToTheSetupWithTheSessionGone)
{
    // Each pass makes its own session. The first pass has to leave g_Session null, or the second
    // would overwrite the pointer to a living transport.
    for (bool host : {false, true}) {
        ToRoom(host, 2);
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            scene.AddChatLine(Line("A", "x"));
        }
        const int item = host ? ROOM_ITEM_CLOSE : ROOM_ITEM_START_OR_LEAVE;
        // The items wrap, so pressing Right gets to the wanted one from wherever the cursor is.
        while (scene.GetItem() != item)
            Press(kButtonRight);
        Press(kButtonConfirm);
        EXPECT_EQ(g_Session, nullptr) << host;
        EXPECT_TRUE(scene.IsFading());
        EXPECT_EQ(scene.GetTargetPage(), ROOM_PAGE_SETUP);
        EXPECT_EQ(scene.GetChatLog().count, 0);
        FinishFade();
        EXPECT_EQ(scene.GetPage(), ROOM_PAGE_SETUP);
    }
}

// The first Enter only closes the open conversion and the second sends the line. Of the 32
// characters of the name, the 24 from A to X are kept.
TEST_F(RoomSceneTest, TheOwnLineGoesOutWithTheNameCutToItsFieldAndNotWhileComposing)
{
    ToRoom(true, 1);
    std::snprintf(save.GetConfig()->playerId, kIdTextSize, "%s", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    CTextInput* field = scene.GetTextInput();
    field->SetText("hello");
    field->SetComposing(1);
    EXPECT_EQ(scene.SendChatLine(), 0) << "a conversion is open";
    Type({0x1C});
    EXPECT_EQ(field->IsComposing(), 0) << "Enter only ended the conversion";
    {
        // The lock is given back before the second Enter, which runs an update that adds to the
        // log.
        const qplat::CriticalSectionLock lock(g_NetLock);
        EXPECT_EQ(scene.GetChatLog().count, 0);
    }
    Type({0x1C});
    const qplat::CriticalSectionLock lock(g_NetLock);
    ASSERT_EQ(scene.GetChatLog().count, 1) << "the host keeps its own line";
    EXPECT_STREQ(scene.GetChatLog().lines[0].name, "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_STREQ(scene.GetChatLog().lines[0].text, "hello");
    EXPECT_EQ(field->GetTotalLength(), 0);
}

// Enter chooses the page from g_Session and slot 0: no session gives the menu, a session with slot
// 0 held gives the room, and one with slot 0 free is dropped for the menu.
TEST_F(RoomSceneTest, EnteringFollowsTheSession)
{
    // Without a session: the menu, whatever page was left.
    ToSetup(true);
    scene.Enter(racers);
    EXPECT_EQ(scene.GetPage(), ROOM_PAGE_MENU);
    EXPECT_EQ(g_IsHost, 0);

    // Back from a match that still holds slot 0: the room, chat cleared.
    ToRoom(false, 2);
    EXPECT_EQ(scene.GetItem(), ROOM_ITEM_CHAT);
    EXPECT_FLOAT_EQ(scene.GetFadePhase(), 1.0f);
    EXPECT_EQ(scene.GetTextInput()->IsEnabled(), 1);
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        scene.AddChatLine(Line("A", "x"));
    }
    // The same session is entered a second time. The line added above is gone, but the session
    // itself is kept.
    scene.Enter(racers);
    EXPECT_EQ(scene.GetChatLog().count, 0);
    EXPECT_NE(g_Session, nullptr);

    // The match ended: the session goes and the menu comes back.
    g_SlotInUse[0] = 0;
    scene.Enter(racers);
    EXPECT_EQ(g_Session, nullptr);
    EXPECT_EQ(scene.GetPage(), ROOM_PAGE_MENU);
}

// One client is led through the lobby's states by hand, with no server behind it, and each Idle(1)
// gives the page one frame to react. The parts build on each other, so their order matters.
TEST_F(RoomSceneTest, TheLobbyPageWatchesTheLobbyStateAtSeventeenMillisecondsAFrame)
{
    auto* client = new CLobbyClient();
    ASSERT_EQ(client->Create(nullptr, "ZRKBeta", "ZRK", nullptr, nullptr, nullptr), 1);
    // As a connection to the lobby makes it.
    client->GetStateBlock()->ownPlayer = std::make_unique<CLobbyPlayer>();
    // The global owns the client from here. The page deletes it at LOBBY_FINISHED, and TearDown
    // does so if the test stops earlier.
    g_LobbyClient = client;
    Press(kButtonDown);
    Press(kButtonConfirm);
    FinishFade();
    ASSERT_EQ(scene.GetPage(), ROOM_PAGE_LOBBY);
    TakeEvents();

    // Logged in: the login ID goes into the settings.
    client->GetOwnRecord()->SetLoginId("pilot7");
    client->SetState(LOBBY_LOGGED_IN);
    // A value other than 17 is set first, so that the 17 read after the frame must come from the
    // lobby page.
    SetFrameTime(5);
    Idle(1);
    EXPECT_EQ(GetFrameTimeMs(), 17u);
    EXPECT_STREQ(save.GetConfig()->loginId, "pilot7");

    // Making a room: this machine hosts slot 0 alone.
    save.GetConfig()->keyResponse = 4;
    // The racers and slot 2 start with values the new room must not keep. Without them a room that
    // changed nothing could pass some of the checks below.
    for (CRacer& r : racers)
        r.SetControlState(RACER_COMPUTER);
    g_SlotInUse[2] = 1;
    client->SetState(LOBBY_ENTER_OWN_ROOM);
    Idle(1);
    EXPECT_EQ(g_IsHost, 1);
    EXPECT_EQ(g_LocalPlayerIndex, 0);
    EXPECT_EQ(g_PeerCount, 1);
    EXPECT_EQ(g_SlotInUse[0], 1);
    EXPECT_EQ(g_SlotInUse[2], 0);
    EXPECT_EQ(g_KeyResponse, 4);
    EXPECT_EQ(racers[0].GetControlState(), RACER_HUMAN);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(racers[i].GetControlState(), RACER_ABSENT) << i;

    // Matched: to the select.
    client->SetState(LOBBY_ROOM_MATCH);
    Idle(1);
    // Other events may have been posted since the last drain, so only the scene changes are
    // collected. Comparing the whole vector also shows that there was exactly one.
    std::vector<int> changes;
    for (const GameEvent& e : TakeEvents().all)
        if (e.type == EVENT_CHANGE_SCENE)
            changes.push_back(static_cast<int>(e.argument));
    EXPECT_EQ(changes, std::vector<int>{SCENE_CHAR_SELECT_ONLINE});

    // Back from the match as a guest, the chat still focused: the room
    // again, and its chat takes text (the start disabled the field).
    g_IsHost = 0;
    // Focus 0 is the chat and 1 the member list. Enter opens the field for text only with 0, so
    // the cases below set the focus and start with the field closed.
    client->GetStateBlock()->focus = 0;
    client->GetTextInput()->SetEnabled(0);
    scene.Enter(racers);
    EXPECT_EQ(client->GetState(), LOBBY_ROOM);
    EXPECT_EQ(client->GetTextInput()->IsEnabled(), 1);
    EXPECT_EQ(client->GetTextInput()->GetBytesPerLine(), 64) << "the room chat's line width";
    client->SetState(LOBBY_ROOM_MATCH);
    client->GetStateBlock()->focus = 1;
    client->GetTextInput()->SetEnabled(0);
    scene.Enter(racers);
    EXPECT_EQ(client->GetTextInput()->IsEnabled(), 0) << "the member list has the focus";
    // The host's word that the room is back came before the scene did.
    client->SetState(LOBBY_ROOM);
    // The field is still closed from the case above. Enter has to open it although the state is
    // already LOBBY_ROOM and needs no change.
    client->GetStateBlock()->focus = 0;
    scene.Enter(racers);
    EXPECT_EQ(client->GetState(), LOBBY_ROOM);
    EXPECT_EQ(client->GetTextInput()->IsEnabled(), 1) << "the chat takes text after the match";
    // Dropped so that the check at the end sees just the two events of leaving.
    TakeEvents();

    // The client has ended: it is deleted and the room comes again.
    client->SetState(LOBBY_FINISHED);
    // The page deletes the client during this frame, so the local pointer must not be used after
    // it.
    Idle(1);
    EXPECT_EQ(g_LobbyClient, nullptr);
    ExpectLeftFor(TakeEvents(), SCENE_ROOM);
}

} // namespace
