// The pause menu: which items each scene, mode, outcome and role offers,
// who may open, steer and close it, the question before leaving, and the
// scene changes and peer messages each choice makes.
#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/base/Scene.h"
#include "game/online/PeerProtocol.h"
#include "game/race/Racer.h"
#include "game/scenes/PauseMenu.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what was sent, and how many scene changes were queued by then.
class RecordingLink final : public IPeerLink {
public:
    // The queue count is captured at the moment of sending, because afterwards nothing would tell
    // which came first. A value of 0 means the message left while no scene change was waiting.
    struct Sent {
        PeerCommand command;
        std::uint32_t value;
        std::uint32_t queuedBefore;
    };
    void SendToAll(PeerCommand command, std::uint32_t value) override
    {
        // Without an event queue the count is taken as 0, so a send outside SetUp and TearDown
        // does not dereference null.
        sent.push_back({command, value, g_EventQueue != nullptr ? g_EventQueue->GetCount() : 0});
    }
    void SendBodyToAll(PeerCommand command, const void* /*body*/, std::size_t length) override
    {
        // A body send fails the running test but is not recorded, so checks on the size of `sent`
        // count only the 4-byte messages.
        ADD_FAILURE() << "the menu sends only 4-byte bodies: command " << int(command) << ", " << length << " bytes";
    }
    bool HasLobbyClient() const override { return lobby; }
    void LeaveLobbyRoom() override { ++roomLeaves; }
    void SendMatchResult(int /*outcome*/) override {}
    void DropSlot(int /*slot*/) override {}

    // The answer HasLobbyClient gives. A test sets it before Init, which builds the item list from
    // the role.
    bool lobby = false;
    int roomLeaves = 0;
    std::vector<Sent> sent;
};

// Drives a real menu through pad presses and reads back what it did from the event queue and the
// recording link. The globals point at members of the fixture, and googletest builds a new fixture
// for each test, so no queued scene or sent message carries over.
class PauseMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_EventQueue = &queue;
        SetPeerLink(&link);
        g_LocalPlayerIndex = 0;
        SetRaceRule(RACE_RULE_PLAIN);
        SetRacePhase(RACE_PHASE_RACING);
        // With all four racers human, a pad that is refused is refused for its mode, phase or
        // ownership, unless the test itself turns that racer into a computer.
        for (CRacer& r : racers)
            r.SetControlState(RACER_HUMAN);
    }
    void TearDown() override
    {
        // Both globals point at members that are destroyed after TearDown, so they are cleared
        // while those members still exist.
        SetPeerLink(nullptr);
        g_EventQueue = nullptr;
    }
    void Press(int pad, int button)
    {
        input.Press(pad, button);
        menu.Update(&input);
        // One press is one Update. Clearing afterwards keeps the button from carrying into the
        // next press, so two confirms in a row act as two separate choices.
        input.Clear();
    }
    std::vector<std::uint32_t> Items() const
    {
        std::vector<std::uint32_t> items;
        for (std::uint32_t i = 0; i < menu.GetItemCount(); ++i)
            items.push_back(menu.GetItem(i));
        return items;
    }
    // The scenes queued so far, oldest first.
    std::vector<int> TakeScenes() { return gametest::TakeSceneChanges(queue); }
    // Moves the cursor down to `item` in the list.
    void SelectItem(std::uint32_t item)
    {
        // The press count is capped at the list length, so an item the list lacks ends the loop
        // instead of circling forever. In the list {0, 1, 3, 4, 5}, going from 0 to 5 takes four
        // presses. They come from the owner's pad because the menu ignores the others.
        for (std::uint32_t i = 0; i < menu.GetItemCount() && menu.GetHighlighted() != item; ++i)
            Press(menu.GetOwner(), kButtonDown);
        // A failed ASSERT returns from this helper only. The calling test goes on with the cursor
        // on the wrong item, so later failures there may follow from this one.
        ASSERT_EQ(menu.GetHighlighted(), item);
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    gametest::GameStateGuard state;
    CEventQueue queue;
    RecordingLink link;
    gametest::MenuInput input;
    CRacer racers[4];
    CPauseMenu menu;
};

TEST_F(PauseMenuTest, ItemListsFollowSceneModeOutcomeAndRole)
{
    struct Case {
        int scene;
        int mode;
        int arcade;
        int challenge;
        int localSlot;
        bool lobby;
        std::vector<std::uint32_t> items;
    };
    // Online, slot 0 gets all six items during the race. Another slot loses 1, 3 and 4, and keeps
    // 2 only with a lobby client. On the result scene slot 1 gets the full six again, so the role
    // matters in the race but not there.
    const Case cases[] = {
        {SCENE_ONLINE_RACE, GAME_MODE_ONLINE, 0, 0, 0, false, {0, 1, 2, 3, 4, 5}},
        {SCENE_ONLINE_RACE, GAME_MODE_ONLINE, 0, 0, 2, true, {0, 2, 5}},
        {SCENE_ONLINE_RACE, GAME_MODE_ONLINE, 0, 0, 1, false, {0, 5}},
        {SCENE_LOCAL_RACE, GAME_MODE_LOCAL_VERSUS, 0, 0, 0, false, {0, 1, 3, 4, 5}},
        {SCENE_ARCADE_RACE, GAME_MODE_ARCADE, ARCADE_RUNNING, 0, 0, false, {0, 1, 5}},
        {SCENE_ARCADE_RACE, GAME_MODE_ARCADE, ARCADE_FAILED, 0, 0, false, {9, 10}},
        {SCENE_CHALLENGE_RACE, GAME_MODE_CHALLENGE, 0, CHALLENGE_RUNNING, 0, false, {0, 1, 3, 5}},
        {SCENE_CHALLENGE_RACE, GAME_MODE_CHALLENGE, 0, CHALLENGE_RECORD_ENTERED, 0, false, {1, 3, 5}},
        {SCENE_RESULT, GAME_MODE_ONLINE, 0, 0, 1, false, {0, 1, 2, 3, 4, 5}},
        {SCENE_RESULT, GAME_MODE_LOCAL_VERSUS, 0, 0, 0, false, {0, 1, 3, 4, 5}},
        {SCENE_NAME_ENTRY, GAME_MODE_CHALLENGE, 0, 0, 0, false, {1, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scene " + std::to_string(c.scene) + ", slot " + std::to_string(c.localSlot));
        // Mode, outcomes, slot and lobby are set before Init, since the list is read right after
        // it without opening the menu.
        SetGameMode(c.mode);
        g_ArcadeResult = c.arcade;
        g_ChallengeResult = c.challenge;
        g_LocalPlayerIndex = c.localSlot;
        link.lobby = c.lobby;
        menu.Init(racers, c.scene);
        EXPECT_EQ(Items(), c.items);
        EXPECT_FALSE(menu.IsOpen());
    }
}

TEST_F(PauseMenuTest, AnOutcomeWithoutAListKeepsThePreviousOneAndAnEmptyListIsSafe)
{
    SetGameMode(GAME_MODE_ARCADE);
    g_ArcadeResult = ARCADE_CLEARED;
    menu.Init(racers, SCENE_ARCADE_RACE);
    // The menu is new and a cleared arcade race has no list of its own, so there is no earlier
    // list to keep and the count stays 0.
    EXPECT_EQ(menu.GetItemCount(), 0u);
    // A list never built still opens, moves and closes without reading past it.
    ASSERT_EQ(menu.Open(0), 1);
    Press(0, kButtonDown);
    Press(0, kButtonUp);
    Press(0, kButtonConfirm);
    EXPECT_FALSE(menu.IsOpen());

    g_ArcadeResult = ARCADE_FAILED;
    // Open picks the list again from the current outcome, without another Init. A race that fails
    // after Init therefore still gets {9, 10}.
    menu.Open(0);
    EXPECT_EQ(Items(), (std::vector<std::uint32_t>{9, 10}));
    menu.Close(0);
    g_ArcadeResult = ARCADE_CLEARED;
    // The cleared outcome again selects no list, so this Open leaves the failed list standing
    // rather than emptying it.
    menu.Open(0);
    EXPECT_EQ(Items(), (std::vector<std::uint32_t>{9, 10}));
}

TEST_F(PauseMenuTest, AnyHumanOpensLocallyButOnlyTheOwnerSteersAndCloses)
{
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    racers[3].SetControlState(RACER_COMPUTER);
    menu.Init(racers, SCENE_LOCAL_RACE);

    Press(3, kButtonPause); // a computer racer's pad
    EXPECT_FALSE(menu.IsOpen());
    Press(2, kButtonPause);
    ASSERT_TRUE(menu.IsOpen());
    EXPECT_EQ(menu.GetOwner(), 2);
    EXPECT_EQ(menu.GetHighlighted(), PAUSE_ITEM_BACK);

    // Racer 1 is human and could have opened the menu, but pad 2 owns it now, so neither this
    // press nor the pause below has an effect.
    Press(1, kButtonDown);
    EXPECT_EQ(menu.GetCursor(), 0u);
    Press(1, kButtonPause);
    EXPECT_TRUE(menu.IsOpen());
    Press(2, kButtonUp); // wraps to the last item
    // The list has five items, so up from index 0 lands on 4, and the down that follows wraps back
    // to 0.
    EXPECT_EQ(menu.GetCursor(), 4u);
    EXPECT_EQ(menu.GetHighlighted(), PAUSE_ITEM_TITLE);
    Press(2, kButtonDownAlt);
    EXPECT_EQ(menu.GetCursor(), 0u);
    // A refused Close returns 0 and must leave the menu open. Had it closed, the owner's pause
    // press below would open it again and the last check would fail.
    EXPECT_EQ(menu.Close(1), 0);
    Press(2, kButtonPause);
    EXPECT_FALSE(menu.IsOpen());
}

TEST_F(PauseMenuTest, NobodyOpensThePreviewRaceAndArcadeListensToTheLocalPadOnly)
{
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    SetRaceRule(RACE_RULE_PREVIEW);
    menu.Init(racers, SCENE_LOCAL_RACE);
    Press(0, kButtonPause);
    EXPECT_FALSE(menu.IsOpen());

    // The preview rule has to go first, or the refusal of pad 1 below would say nothing about
    // arcade mode.
    SetRaceRule(0);
    SetGameMode(GAME_MODE_ARCADE);
    menu.Init(racers, SCENE_ARCADE_RACE);
    Press(1, kButtonPause);
    EXPECT_FALSE(menu.IsOpen());
    Press(0, kButtonPause);
    EXPECT_TRUE(menu.IsOpen());
}

TEST_F(PauseMenuTest, OnlineOnlyThisMachinesPadSteersItsMenu)
{
    // The other slots are remote players, human too, but not at this machine.
    SetGameMode(GAME_MODE_ONLINE);
    // Slot and pad are different numbers here: this machine's racer sits in slot 2 but is steered
    // by pad 0. Pad 2 is therefore refused although it matches the local slot, and the owner is
    // recorded as 0.
    g_LocalPlayerIndex = 2;
    menu.Init(racers, SCENE_ONLINE_RACE);
    Press(1, kButtonPause);
    Press(2, kButtonPause);
    EXPECT_FALSE(menu.IsOpen());
    Press(0, kButtonPause);
    ASSERT_TRUE(menu.IsOpen());
    EXPECT_EQ(menu.GetOwner(), 0);
}

TEST_F(PauseMenuTest, AfterTheRaceIsDecidedTheListCannotBeClosed)
{
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    menu.Init(racers, SCENE_LOCAL_RACE);
    // The phase changes after Init, so the menu has to check it when the button is pressed, not
    // when the scene starts.
    SetRacePhase(RACE_PHASE_DECIDED);
    Press(0, kButtonPause);
    ASSERT_TRUE(menu.IsOpen());
    Press(0, kButtonPause);
    EXPECT_TRUE(menu.IsOpen());
    Press(0, kButtonCancel);
    EXPECT_EQ(menu.GetState(), PAUSE_LIST);

    // The question still goes back to the list.
    SelectItem(PAUSE_ITEM_TITLE);
    Press(0, kButtonConfirm);
    ASSERT_EQ(menu.GetState(), PAUSE_CONFIRM);
    Press(0, kButtonCancel);
    EXPECT_EQ(menu.GetState(), PAUSE_LIST);
    EXPECT_EQ(menu.GetHighlighted(), PAUSE_ITEM_TITLE);
    EXPECT_TRUE(TakeScenes().empty());
}

TEST_F(PauseMenuTest, LeavingAsksWithYesPreselectedAndNoGoesBackToTheList)
{
    SetGameMode(GAME_MODE_ARCADE);
    g_ArcadeResult = ARCADE_FAILED;
    menu.Init(racers, SCENE_ARCADE_RACE);
    ASSERT_EQ(menu.Open(0), 1);
    EXPECT_EQ(menu.GetHighlighted(), PAUSE_ITEM_CONTINUE);
    SelectItem(PAUSE_ITEM_GIVE_UP);
    Press(0, kButtonConfirm);
    ASSERT_EQ(menu.GetState(), PAUSE_CONFIRM);
    EXPECT_EQ(menu.GetHighlighted(), PAUSE_ITEM_YES);
    Press(0, kButtonDown);
    EXPECT_EQ(menu.GetHighlighted(), PAUSE_ITEM_NO);
    Press(0, kButtonConfirm);
    EXPECT_EQ(menu.GetState(), PAUSE_LIST);
    // The cursor returns to the item that asked, not to the top. The next confirm therefore asks
    // the same question again, and the one after it takes the preselected yes.
    EXPECT_EQ(menu.GetHighlighted(), PAUSE_ITEM_GIVE_UP);
    EXPECT_TRUE(TakeScenes().empty());

    Press(0, kButtonConfirm);
    Press(0, kButtonConfirm); // yes
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(menu.GetLastAction(), PAUSE_ITEM_GIVE_UP);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_TITLE});
    // Leaving also resets the outcome, so the failure does not remain set once the title has been
    // queued.
    EXPECT_EQ(GetArcadeResult(), ARCADE_RUNNING);
}

TEST_F(PauseMenuTest, RetryAndContinueActAtOnceAndKeepTheMusic)
{
    SetGameMode(GAME_MODE_ARCADE);
    g_ArcadeResult = ARCADE_FAILED;
    SetRacePhase(RACE_PHASE_RACING);
    menu.Init(racers, SCENE_ARCADE_RACE);
    menu.Open(0);
    // Continue is highlighted on opening and asks no question, so a single confirm closes the menu
    // and restarts the race.
    Press(0, kButtonConfirm);
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(GetKeepBgm(), 1);
    EXPECT_EQ(GetArcadeResult(), ARCADE_RUNNING);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_ARCADE_RACE});

    // Continue has just set this flag, so it is cleared to make the check below prove that retry
    // sets it too.
    SetKeepBgm(0);
    SetGameMode(GAME_MODE_CHALLENGE);
    menu.Init(racers, SCENE_CHALLENGE_RACE);
    menu.Open(0);
    SelectItem(PAUSE_ITEM_RETRY);
    Press(0, kButtonConfirm);
    EXPECT_EQ(GetKeepBgm(), 1);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_CHALLENGE_RACE});
}

TEST_F(PauseMenuTest, EachConfirmedChoiceChangesToItsSceneByMode)
{
    struct Case {
        int mode;
        int scene;
        std::uint32_t item;
        int next;
    };
    // The next scene depends on mode as well as item: character select leads to three different
    // scenes for local versus, challenge and online.
    const Case cases[] = {
        {GAME_MODE_LOCAL_VERSUS, SCENE_LOCAL_RACE, PAUSE_ITEM_CHAR_SELECT, SCENE_CHAR_SELECT_FOUR},
        {GAME_MODE_LOCAL_VERSUS, SCENE_LOCAL_RACE, PAUSE_ITEM_VERSUS_SETUP, SCENE_VERSUS_SETUP},
        {GAME_MODE_LOCAL_VERSUS, SCENE_RESULT, PAUSE_ITEM_TITLE, SCENE_TITLE},
        {GAME_MODE_CHALLENGE, SCENE_NAME_ENTRY, PAUSE_ITEM_CHAR_SELECT, SCENE_CHAR_SELECT_CHALLENGE},
        {GAME_MODE_ONLINE, SCENE_ONLINE_RACE, PAUSE_ITEM_CHAR_SELECT, SCENE_CHAR_SELECT_ONLINE},
        {GAME_MODE_ONLINE, SCENE_ONLINE_RACE, PAUSE_ITEM_ROOM, SCENE_ROOM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("item " + std::to_string(c.item) + " of scene " + std::to_string(c.scene));
        SetGameMode(c.mode);
        menu.Init(racers, c.scene);
        menu.Open(0);
        SelectItem(c.item);
        Press(0, kButtonConfirm);
        ASSERT_EQ(menu.GetState(), PAUSE_CONFIRM);
        Press(0, kButtonConfirm);
        EXPECT_FALSE(menu.IsOpen());
        // The comparison is with exactly one scene, so each row relies on the previous take having
        // emptied the queue that all rows share.
        EXPECT_EQ(TakeScenes(), std::vector<int>{c.next});
    }
}

TEST_F(PauseMenuTest, OnlineChoicesTellThePeersBeforeTheSceneChanges)
{
    SetGameMode(GAME_MODE_ONLINE);
    // The host moves everyone to the versus setup.
    menu.Init(racers, SCENE_ONLINE_RACE);
    menu.Open(0);
    SelectItem(PAUSE_ITEM_VERSUS_SETUP);
    Press(0, kButtonConfirm);
    Press(0, kButtonConfirm);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].command, PEER_SCENE);
    EXPECT_EQ(link.sent[0].value, static_cast<std::uint32_t>(SCENE_VERSUS_SETUP));
    // Zero scenes queued at the send proves the order: the peers are told first, then the scene
    // change is posted.
    EXPECT_EQ(link.sent[0].queuedBefore, 0u);
    // Taking the scene also empties the queue, without which the guest's message below would see a
    // count of 1 instead of 0.
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_VERSUS_SETUP});

    // A guest leaving for the title says so first, with its own slot.
    link.sent.clear();
    // The slot becomes 3 while the presses still come from pad 0. The leave message has to carry
    // the slot, so 3 is expected, not 0.
    g_LocalPlayerIndex = 3;
    menu.Init(racers, SCENE_ONLINE_RACE);
    menu.Open(0);
    SelectItem(PAUSE_ITEM_TITLE);
    Press(0, kButtonConfirm);
    Press(0, kButtonConfirm);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].command, PEER_LEAVE);
    EXPECT_EQ(link.sent[0].value, 3u);
    EXPECT_EQ(link.sent[0].queuedBefore, 0u);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_TITLE});

    // A lobby guest going back to the room leaves the lobby room too.
    link.sent.clear();
    // Set before Init, because a guest without a lobby client is not offered the room item and
    // SelectItem would fail.
    link.lobby = true;
    menu.Init(racers, SCENE_ONLINE_RACE);
    menu.Open(0);
    SelectItem(PAUSE_ITEM_ROOM);
    Press(0, kButtonConfirm);
    Press(0, kButtonConfirm);
    EXPECT_EQ(link.roomLeaves, 1);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].command, PEER_LEAVE);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_ROOM});
}

TEST_F(PauseMenuTest, OfflineChoicesSendNothing)
{
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    menu.Init(racers, SCENE_LOCAL_RACE);
    menu.Open(0);
    SelectItem(PAUSE_ITEM_TITLE);
    Press(0, kButtonConfirm);
    Press(0, kButtonConfirm);
    // The link is installed here as well, so an empty record means the menu chose not to send, not
    // that it had nowhere to send to.
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_TITLE});
}

TEST_F(PauseMenuTest, LoadsItsPictureFromTheSceneImages)
{
    CList<CImageSprite*> images;
    // With no images loaded, Load reports 0 and leaves the sprite null.
    EXPECT_EQ(menu.Load(&images), 0);
    EXPECT_EQ(menu.GetSprite(), nullptr);
    // This is the shortest list in which index kPauseMenuImage exists. The vector is sized once
    // and not grown later, since growing could move the sprites and leave the pointers in `images`
    // dangling.
    std::vector<CImageSprite> sprites(kPauseMenuImage + 1);
    for (CImageSprite& s : sprites)
        images.Add(&s);
    ASSERT_EQ(menu.Load(&images), 1);
    EXPECT_NE(menu.GetSprite(), nullptr);
    // The menu outlives the local sprites, so Release has to drop its pointer before they are
    // destroyed at the end of the test.
    EXPECT_EQ(menu.Release(), 1);
    EXPECT_EQ(menu.GetSprite(), nullptr);
}

} // namespace
