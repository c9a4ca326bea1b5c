// The character selects, headless with racers of the sample data set: the
// locked sixth character, ready and start as two presses, back, the control
// of a slot by joystick count, colours that skip taken ones, player 1's
// cursor, the challenge and online starts, the choice message's bytes and
// the checks on a peer's choice.
#include "../race/RacerFixture.h"

#include "game/base/EventQueue.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/PeerLink.h"
#include "game/online/PeerProtocol.h"
#include "game/race/ActorModel.h"
#include "game/save/SaveData.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/CharSelectFourScene.h"
#include "game/scenes/CharSelectOneScene.h"
#include "game/scenes/SceneSlots.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "game/support/RecordingPeerLink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using racetest::TemplatedRacerTest;

// Feeds the scenes input without hardware by writing the manager's joystick count and pad states
// directly. A button set by Press stays down until Clear wipes all four pads, so a caller must
// pair the two around a single Update.
class TestInput : public CInputManager {
public:
    void SetJoysticks(int n) { m_joystickCount = static_cast<std::uint8_t>(n); }
    void Press(int pad, int button) { GetPadState(pad)->pressed[button] = 1; }
    void Clear()
    {
        for (int p = 0; p < 4; ++p)
            std::memset(GetPadState(p)->pressed, 0, sizeof GetPadState(p)->pressed);
    }
};

using RecordingLink = gametest::RecordingPeerLink;

std::vector<std::uint32_t> s_scenesSent;
// Has the signature SetPeerSceneSender takes and carries no context pointer, hence the file-level
// vector it records into. Returning true reports the send as successful. SetUp empties the vector,
// so no test sees scenes recorded by the one before.
bool RecordSceneChange(CPeerTransport* /*transport*/, std::uint32_t value)
{
    s_scenesSent.push_back(value);
    return true;
}

// Holds both selects over one set of racers, sprites and input. A test enters a scene with
// EnterFour or EnterOne, drives it one frame at a time with PressFour or PressOne, then reads
// racer state, queued scene changes or sent messages. Members are destroyed in reverse order, so
// the scenes go before the images, input and save data they were given.
class CharSelectTest : public TemplatedRacerTest {
protected:
    void SetUp() override
    {
        TemplatedRacerTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would go on with templates that may not have been built.
        if (HasFatalFailure())
            return;
        MakeDefaultConfig(*save.GetConfig());
        SetSaveData(&save);
        g_EventQueue = &queue;
        SetPeerLink(&link);
        // Fifteen sprites are enough for either scene to load; the last test shows that seven are
        // not. The list gets raw pointers, and the sprites vector keeps ownership, so it must
        // outlive the list's use.
        for (int i = 0; i < 15; ++i) {
            sprites.push_back(std::make_unique<CImageSprite>());
            images.Add(sprites.back().get());
        }
        // All four slots begin as character 0 in colours 0 to 3. The colour and peer-choice tests
        // count on this start. The colour is set after the template copy so that the slot's own
        // colour is the one that stays.
        for (int i = 0; i < 4; ++i) {
            racer[i].SetInputManager(&input);
            racer[i].CopyFrom(templates[0]);
            racer[i].SetColour(i);
        }
        s_scenesSent.clear();
    }
    // The scenes let go of their resources while the base fixture's device still exists, and the
    // global pointers are cleared before the queue is released, so nothing global points at a
    // released queue. GoogleTest runs this even when SetUp failed.
    void TearDown() override
    {
        one.Release();
        four.Release();
        SetPeerLink(nullptr);
        SetPeerSceneSender(nullptr);
        g_EventQueue = nullptr;
        queue.Release();
        TemplatedRacerTest::TearDown();
    }

    // Local versus: slots human below the joystick count (slot 0 always),
    // computer otherwise, in the four-player select.
    void EnterFour(int joysticks)
    {
        // Mode, joystick count and control states are in place before Load and Init run, so the
        // scene starts from the finished line-up. With 0 joysticks slot 0 is still human; with 2,
        // slots 0 and 1 are human and 2 and 3 are computers.
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        input.SetJoysticks(joysticks);
        for (int i = 0; i < 4; ++i) {
            racer[i].SetControlState(i == 0 || i < joysticks ? RACER_HUMAN : RACER_COMPUTER);
            racer[i].ResetForScene(4, ptrs, i);
        }
        // A failed ASSERT leaves this helper but not the calling test: Init is skipped and the
        // test body carries on, so the first failure reported is the one to read.
        ASSERT_EQ(four.Load(&device, &images, nullptr, &camera), 1);
        four.Init(racer);
    }
    // The one-player select with the given racers present.
    void EnterOne(int mode, int local, std::initializer_list<int> present)
    {
        SetGameMode(mode);
        g_LocalPlayerIndex = local;
        // Every slot is made absent before the listed ones become human, so racers left over from
        // an earlier EnterFour or EnterOne in the same test do not stay in the line-up.
        for (int i = 0; i < 4; ++i)
            racer[i].SetControlState(RACER_ABSENT);
        for (int i : present)
            racer[i].SetControlState(RACER_HUMAN);
        for (int i = 0; i < 4; ++i)
            racer[i].ResetForScene(3, ptrs, i);
        ASSERT_EQ(one.Load(&device, &images, nullptr, &camera), 1);
        one.Init(racer);
    }
    // The button is down for exactly one Update. Clearing it afterwards lets a test call Update on
    // its own to pass frames without repeating the press.
    void PressFour(int pad, int button)
    {
        input.Press(pad, button);
        four.Update();
        input.Clear();
    }
    // Writes pad 0 whichever slot is local, including the tests where the local player is slot 1.
    void PressOne(int button)
    {
        input.Press(0, button);
        one.Update();
        input.Clear();
    }
    // Takes the scene changes out of the queue as it reads them, so each call reports what was
    // queued since the previous one. Nothing acts on the changes, which is why a test can keep
    // pressing buttons in a scene that has already asked to leave.
    std::vector<int> TakeScenes() { return gametest::TakeSceneChanges(queue); }
    // The number of colours, so valid colour indices run from 0 to this value minus 1.
    int Variations() const { return model.GetBody()->GetColourSets()->variationCount; }

    gametest::GameStateGuard state;
    CSaveData save;
    CEventQueue queue;
    RecordingLink link;
    TestInput input;
    std::vector<std::unique_ptr<CImageSprite>> sprites;
    CList<CImageSprite*> images;
    CCharSelectOneScene one;
    CCharSelectFourScene four;
};

TEST(CharacterOrder, TheSixthIsSkippedBothWaysWhileLocked)
{
    struct Case {
        int from;
        bool unlocked;
        int next, previous;
    };
    // The lock shows at the two ends: from 4 going right gives 0 while locked and 5 once unlocked,
    // and from 0 going left gives 4 or 5. Away from the sixth character the steps are the same
    // either way.
    const Case cases[] = {
        {0, false, 1, 4}, {3, false, 4, 2}, {4, false, 0, 3}, {0, true, 1, 5},
        {4, true, 5, 3},  {5, true, 0, 4},  {5, false, 0, 4}, // a sixth already chosen leaves both ways
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextCharacter(c.from, c.unlocked), c.next) << c.from << (c.unlocked ? " unlocked" : " locked");
        EXPECT_EQ(PreviousCharacter(c.from, c.unlocked), c.previous) << c.from << (c.unlocked ? " unlocked" : "");
    }
}

TEST_F(CharSelectTest, RightAndLeftWalkTheCharactersTakingEachTemplate)
{
    EnterOne(GAME_MODE_CHALLENGE, 0, {0});
    // Locked: 0 1 2 3 4 0 going right, 0 4 going left.
    for (int expected : {1, 2, 3, 4, 0}) {
        PressOne(kButtonRight);
        EXPECT_EQ(racer[0].GetCharacter(), expected);
        EXPECT_EQ(racer[0].GetControlState(), RACER_HUMAN) << "the template's control is not taken";
    }
    PressOne(kButtonLeftAlt);
    EXPECT_EQ(racer[0].GetCharacter(), 4);
    EXPECT_EQ(one.GetPanelAlpha(0), 0.05f) << "a new character's panel fades in again";

    // The racer stands on character 4 here. A high enough local record unlocks the sixth, and
    // since the scene is not initialised again, the next press must look at the save data afresh
    // to reach 5.
    save.GetRecord()->local[0].score = 50000;
    PressOne(kButtonRightAlt);
    EXPECT_EQ(racer[0].GetCharacter(), 5);
    PressOne(kButtonRight);
    EXPECT_EQ(racer[0].GetCharacter(), 0);
    PressOne(kButtonLeft);
    EXPECT_EQ(racer[0].GetCharacter(), 5);
}

TEST_F(CharSelectTest, TheReadyPressIsNotTheStartPressAndStartNeedsEveryHumanReady)
{
    EnterFour(2);
    PressFour(0, kButtonConfirm);
    EXPECT_EQ(racer[0].GetReady(), 1);
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_SELECT_OK);
    EXPECT_TRUE(TakeScenes().empty()) << "the press that makes ready does not start";
    PressFour(0, kButtonConfirm);
    EXPECT_TRUE(TakeScenes().empty()) << "player 2 is not ready";
    // This press completes the set of ready humans and still must not start the race. Starting
    // takes a further confirm from player 1, made after everyone is ready.
    PressFour(1, kButtonConfirm);
    EXPECT_EQ(racer[1].GetReady(), 1);
    EXPECT_TRUE(TakeScenes().empty()) << "player 2's confirm does not start";
    EXPECT_TRUE(four.AllReady()) << "the computer racers need not be ready";
    PressFour(0, kButtonConfirm);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_VERSUS_SETUP});
}

TEST_F(CharSelectTest, CancelUnreadiesFirstAndGoesBackToTheTitleOffline)
{
    EnterFour(1);
    PressFour(0, kButtonConfirm);
    PressFour(0, kButtonCancel);
    EXPECT_EQ(racer[0].GetReady(), 0);
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_SELECT);
    EXPECT_TRUE(TakeScenes().empty());
    // The racer is no longer ready, so the same button now means leaving. TakeScenes on the next
    // line also empties the queue, which lets the check on slot 1's cancel stand by itself.
    PressFour(0, kButtonCancel);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_TITLE});
    // Another player's cancel is not a way back.
    PressFour(1, kButtonCancel);
    EXPECT_TRUE(TakeScenes().empty());
}

TEST_F(CharSelectTest, TheSpellCardButtonCyclesControlAsFarAsTheJoysticksAllow)
{
    struct Case {
        int joysticks;
        int slot;
        std::array<int, 4> controls; // before the presses
        std::array<int, 3> after;    // the slot's control after each press
    };
    // The full cycle is computer, absent, human, computer. The human step needs a slot number
    // below the joystick count and fewer humans than joysticks; otherwise absent goes straight to
    // computer. In the last case slot 1 passes the first condition with 2 joysticks, but slots 0
    // and 2 are already human, so it alternates between computer and absent.
    const Case cases[] = {
        // One joystick: only slot 0 is human; a human turn gives a computer.
        {1, 1, {RACER_HUMAN, RACER_COMPUTER, RACER_COMPUTER, RACER_COMPUTER},
         {RACER_ABSENT, RACER_COMPUTER, RACER_ABSENT}},
        // Two: slot 1 may be human, slot 2 may not.
        {2, 1, {RACER_HUMAN, RACER_COMPUTER, RACER_COMPUTER, RACER_COMPUTER}, {RACER_ABSENT, RACER_HUMAN, RACER_COMPUTER}},
        {2, 2, {RACER_HUMAN, RACER_HUMAN, RACER_COMPUTER, RACER_COMPUTER}, {RACER_ABSENT, RACER_COMPUTER, RACER_ABSENT}},
        // Every joystick in use by a human already: no further human.
        {2, 1, {RACER_HUMAN, RACER_ABSENT, RACER_HUMAN, RACER_COMPUTER},
         {RACER_COMPUTER, RACER_ABSENT, RACER_COMPUTER}},
    };
    for (const Case& c : cases) {
        EnterFour(c.joysticks);
        // Written after Init, because EnterFour can only make humans in the lowest slots, and the
        // last case needs a human in slot 2 beside an absent slot 1.
        for (int i = 0; i < 4; ++i)
            racer[i].SetControlState(c.controls[static_cast<std::size_t>(i)]);
        for (std::size_t p = 0; p < c.after.size(); ++p) {
            PressFour(c.slot, kButtonControl);
            EXPECT_EQ(racer[c.slot].GetControlState(), c.after[p])
                << c.joysticks << " joysticks, slot " << c.slot << ", press " << p + 1;
        }
    }
}

TEST_F(CharSelectTest, ControlDoesNotChangeForSlotZeroAReadyRacerOrOutsideLocalVersus)
{
    EnterFour(4);
    // Puts player 1's cursor on their own slot, so the press is aimed at slot 0 itself and the
    // refusal comes from the slot, not from where the cursor stands.
    four.SetCursorSlot(0);
    PressFour(0, kButtonControl);
    EXPECT_EQ(racer[0].GetControlState(), RACER_HUMAN);
    PressFour(1, kButtonConfirm);
    PressFour(1, kButtonControl);
    EXPECT_EQ(racer[1].GetControlState(), RACER_HUMAN) << "ready";
    EnterOne(GAME_MODE_ONLINE, 1, {0, 1});
    PressOne(kButtonControl);
    EXPECT_EQ(racer[1].GetControlState(), RACER_HUMAN) << "online";
}

TEST_F(CharSelectTest, PlayerOnesCursorPicksForAComputerButNotForAnotherHuman)
{
    EnterFour(2);
    PressFour(0, kButtonCursor);
    EXPECT_EQ(four.GetCursorSlot(), 1);
    // The cursor is on another human, so the press is dropped entirely: it neither changes slot 1
    // nor falls back to player 1's own racer.
    PressFour(0, kButtonRight);
    EXPECT_EQ(racer[1].GetCharacter(), 0) << "slot 1 is player 2's";
    EXPECT_EQ(racer[0].GetCharacter(), 0);
    PressFour(0, kButtonCursor);
    PressFour(0, kButtonRight);
    EXPECT_EQ(racer[2].GetCharacter(), 1) << "the computer racer of slot 2";
    // Confirm follows the cursor too, so it readies the computer racer of slot 2 and not player 1.
    // The two cursor presses after it go from 2 to 3 and then to 0.
    PressFour(0, kButtonConfirm);
    EXPECT_EQ(racer[2].GetReady(), 1);
    for (int i = 0; i < 2; ++i)
        PressFour(0, kButtonCursor);
    EXPECT_EQ(four.GetCursorSlot(), 0) << "3 wraps to 0";
}

TEST_F(CharSelectTest, ColoursSkipThoseOfTheSameCharacterElsewhere)
{
    // The test ends on colour 3, which exists only with at least four variations; with fewer the
    // search would wrap and the expected values would not hold.
    ASSERT_GE(Variations(), 4);
    EnterFour(2);
    // Slots 0-3 are character 0 in colours 0-3; the step up from 0 passes 1
    // (slot 1's) and lands on 2, whose racer is absent.
    racer[2].SetControlState(RACER_ABSENT);
    racer[3].SetControlState(RACER_ABSENT);
    PressFour(0, kButtonUp);
    EXPECT_EQ(racer[0].GetColour(), 2) << "slot 1 shows colour 1; absent racers take none";
    // A new character keeps its colour unless that character shows it.
    racer[1].CopyFrom(templates[1]);
    racer[1].SetCharacter(1);
    racer[1].SetControlState(RACER_HUMAN);
    racer[1].SetColour(2);
    // Racer 0 carries colour 2 over to character 1, finds it taken by slot 1 and moves up one to
    // 3.
    PressFour(0, kButtonRight);
    EXPECT_EQ(racer[0].GetCharacter(), 1);
    EXPECT_EQ(racer[0].GetColour(), 3) << "colour 2 of character 1 is slot 1's";
}

TEST_F(CharSelectTest, TheChallengeSelectStartsTheChallengeRaceOnceReady)
{
    EnterOne(GAME_MODE_CHALLENGE, 0, {0});
    EXPECT_EQ(one.GetCursorSlot(), 0);
    PressOne(kButtonConfirm);
    EXPECT_TRUE(TakeScenes().empty());
    // The one-player select shows the stamp within the same Update as the confirm, whereas the
    // four-player select shows it a frame later.
    EXPECT_TRUE(one.IsStampShown(0));
    PressOne(kButtonConfirm);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_CHALLENGE_RACE});
    EXPECT_TRUE(link.sent.empty()) << "offline nothing is sent";
    // Two cancels are needed because the racer is still ready after the start press: the first
    // takes that back, the second leaves.
    PressOne(kButtonCancel);
    PressOne(kButtonCancel);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_TITLE});
}

TEST_F(CharSelectTest, OnlineTheHostStartsWhenAllAreReadyFillingEmptySlotsWithComputers)
{
    int fakeSession = 0;
    // No transport object lies behind this pointer. It may be compared or passed on, as
    // RecordSceneChange ignores it, but it must not be followed.
    g_Session = reinterpret_cast<CPeerTransport*>(&fakeSession);
    SetPeerSceneSender(RecordSceneChange);
    g_SlotInUse[0] = g_SlotInUse[1] = 1;
    g_SlotInUse[2] = g_SlotInUse[3] = 0;
    EnterOne(GAME_MODE_ONLINE, 0, {0, 1});
    PressOne(kButtonConfirm);
    ASSERT_EQ(link.sent.size(), 1u) << "the local choice goes to the peers";
    // Dropping the message of the ready press lets the later counts cover the start presses alone.
    link.sent.clear();
    PressOne(kButtonConfirm);
    EXPECT_TRUE(TakeScenes().empty()) << "player 2 is not ready";
    EXPECT_TRUE(link.sent.empty());

    // Sets the flag directly, giving the state that player 2's accepted choice would leave,
    // without going through a message.
    racer[1].SetReady(1);
    // One press does all of the start: it turns unused slots 2 and 3 into computers, sends the
    // four choices in slot order, tells the peers the new scene and queues the same scene locally.
    PressOne(kButtonConfirm);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_VERSUS_SETUP});
    EXPECT_EQ(s_scenesSent, std::vector<std::uint32_t>{SCENE_VERSUS_SETUP});
    EXPECT_EQ(racer[2].GetControlState(), RACER_COMPUTER);
    EXPECT_EQ(racer[3].GetControlState(), RACER_COMPUTER);
    ASSERT_EQ(link.sent.size(), 4u) << "every slot's choice, computers included";
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(link.sent[i].command, PEER_CHARACTER);
        EXPECT_EQ(DecodeCharacterChoice(link.sent[i].body.data()).slot, static_cast<int>(i));
    }
}

TEST_F(CharSelectTest, OnlineOnlyTheHostGoesBackToTheRoom)
{
    int fakeSession = 0;
    g_Session = reinterpret_cast<CPeerTransport*>(&fakeSession);
    SetPeerSceneSender(RecordSceneChange);
    EnterOne(GAME_MODE_ONLINE, 1, {0, 1});
    EXPECT_EQ(one.GetCursorSlot(), 1);
    PressOne(kButtonCancel);
    EXPECT_TRUE(TakeScenes().empty()) << "a guest's cancel does nothing";
    EXPECT_TRUE(s_scenesSent.empty());
    // The scene is released before it is entered again with local slot 0, so the host half starts
    // from a fresh load.
    one.Release();
    EnterOne(GAME_MODE_ONLINE, 0, {0, 1});
    PressOne(kButtonCancel);
    EXPECT_EQ(TakeScenes(), std::vector<int>{SCENE_ROOM});
    EXPECT_EQ(s_scenesSent, std::vector<std::uint32_t>{SCENE_ROOM});
}

TEST_F(CharSelectTest, AllReadyNeedsTwoPresentRacersAndEveryPresentHumanReady)
{
    struct Case {
        std::array<int, 4> control;
        std::array<int, 4> ready;
        bool allReady;
        int humans;
    };
    constexpr int H = RACER_HUMAN, C = RACER_COMPUTER, A = RACER_ABSENT;
    // Two rules combine: at least two racers are present, and no present human is unready.
    // Computers count towards the two but their flag is ignored, so two computers alone pass with
    // 0 humans, while one ready human alone fails.
    const Case cases[] = {
        {{H, A, A, A}, {1, 0, 0, 0}, false, 1}, // alone
        {{H, C, A, A}, {1, 0, 0, 0}, true, 1},  {{H, H, A, A}, {1, 0, 0, 0}, false, 2},
        {{H, H, C, C}, {1, 1, 0, 0}, true, 2},  {{C, C, A, A}, {0, 0, 0, 0}, true, 0},
        {{A, A, A, A}, {0, 0, 0, 0}, false, 0}, {{H, H, H, H}, {1, 1, 1, 0}, false, 4},
        {{A, H, A, H}, {0, 1, 0, 1}, true, 2}, // an absent racer's flag is not looked at
    };
    EnterFour(4);
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < 4; ++i) {
            racer[i].SetControlState(c.control[i]);
            racer[i].SetReady(c.ready[i]);
        }
        EXPECT_EQ(four.AllReady(), c.allReady) << c.control[0] << c.control[1] << c.control[2] << c.control[3];
        EXPECT_EQ(four.CountHumans(), c.humans);
    }
}

TEST_F(CharSelectTest, SendChoiceWritesTheFiveFieldsLittleEndianAndOfflineUpdatesSendNothing)
{
    EnterOne(GAME_MODE_ONLINE, 2, {0, 2});
    // The template copy comes first, then the fields that the message is expected to carry.
    racer[2].CopyFrom(templates[3]);
    racer[2].SetCharacter(3);
    racer[2].SetControlState(RACER_HUMAN);
    racer[2].SetColour(1);
    racer[2].SetReady(1);
    one.SendChoice(2);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].command, 4);
    // Five 16-bit values, low byte first: slot 2, character 3, colour 1, control 0 for human and
    // ready 1, ten bytes in all. Peers read this layout, so the order and widths must not change
    // on one side only.
    EXPECT_EQ(link.sent[0].body, (std::vector<std::uint8_t>{2, 0, 3, 0, 1, 0, 0, 0, 1, 0}));

    // Offline a change is nobody else's business.
    link.sent.clear();
    one.Release();
    EnterOne(GAME_MODE_CHALLENGE, 0, {0});
    PressOne(kButtonRight);
    PressOne(kButtonConfirm);
    EXPECT_EQ(racer[0].GetReady(), 1);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(CharSelectTest, APeerChoiceIsAppliedOnlyWhenEveryFieldChecksOut)
{
    EnterOne(GAME_MODE_ONLINE, 0, {0, 1, 2});
    const int variations = Variations();
    ASSERT_LT(variations, 100);
    // Goes through the real encoder, which takes out-of-range values as they are, so a bad field
    // reaches the check in a message that is otherwise well formed.
    const auto body = [](std::int16_t slot, std::int16_t character, std::int16_t colour, std::int16_t control,
                         std::int16_t ready) {
        std::vector<std::uint8_t> b(kCharacterChoiceSize);
        EncodeCharacterChoice(CharacterChoice{slot, character, colour, control, ready}, b.data());
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int sender;
    };
    // One byte too few and one too many around an otherwise acceptable choice, so that only the
    // length can cause the refusal.
    std::vector<std::uint8_t> shortBody = body(1, 2, 1, 0, 1);
    shortBody.pop_back();
    std::vector<std::uint8_t> longBody = body(1, 2, 1, 0, 1);
    longBody.push_back(0);
    // The first colour index past the end. The accepted message further down uses one less, which
    // pins the limit from both sides.
    const auto v = static_cast<std::int16_t>(variations);
    // Each row breaks one rule and keeps the rest valid. The sender equals the slot even for slots
    // 4, -1 and 0, so those rows are refused for the slot itself; only the row for another
    // player's slot has a sender that differs.
    const Case refused[] = {
        {"short", shortBody, 1},
        {"long", longBody, 1},
        {"slot past 3", body(4, 2, 1, 0, 1), 4},
        {"negative slot", body(-1, 2, 1, 0, 1), -1},
        {"another player's slot", body(2, 2, 1, 0, 1), 1},
        {"the local slot", body(0, 2, 1, 0, 1), 0},
        {"character past 5", body(1, 6, 1, 0, 1), 1},
        {"negative character", body(1, -1, 1, 0, 1), 1},
        {"colour past the variations", body(1, 2, v, 0, 1), 1},
        {"negative colour", body(1, 2, -1, 0, 1), 1},
        {"control past 2", body(1, 2, 1, 3, 1), 1},
        {"negative control", body(1, 2, 1, -1, 1), 1},
        {"ready 2", body(1, 2, 1, 0, 2), 1},
    };
    // The unchanged body pointer, together with the starting character 0, colour 1 and ready 0,
    // shows that a refused choice leaves nothing half applied, even when the bad field comes last.
    CActorModel* before = racer[1].GetBody();
    for (const Case& c : refused) {
        EXPECT_FALSE(one.ApplyPeerChoice(c.bytes.data(), c.bytes.size(), c.sender)) << c.what;
        EXPECT_EQ(racer[1].GetBody(), before) << c.what;
        EXPECT_EQ(racer[1].GetCharacter(), 0) << c.what;
        EXPECT_EQ(racer[1].GetColour(), 1) << c.what;
        EXPECT_EQ(racer[1].GetReady(), 0) << c.what;
        EXPECT_EQ(racer[2].GetCharacter(), 0) << c.what;
        EXPECT_EQ(racer[0].GetCharacter(), 0) << c.what;
    }
    EXPECT_FALSE(one.ApplyPeerChoice(nullptr, kCharacterChoiceSize, 1));

    const std::vector<std::uint8_t> good = body(1, 2, static_cast<std::int16_t>(variations - 1), RACER_HUMAN, 1);
    EXPECT_TRUE(one.ApplyPeerChoice(good.data(), good.size(), 1));
    EXPECT_EQ(racer[1].GetCharacter(), 2);
    EXPECT_EQ(racer[1].GetColour(), variations - 1);
    EXPECT_EQ(racer[1].GetControlState(), RACER_HUMAN);
    EXPECT_EQ(racer[1].GetReady(), 1);
    EXPECT_NE(racer[1].GetBody(), before) << "the body is a copy of the character's template";

    // The sixth, though locked here: the sender's save data decides, and a
    // refusal would give the two machines different racers.
    ASSERT_FALSE(IsSixthUnlocked());
    // Slot 2 entered as a human, so this also shows that an accepted choice can change the control
    // state.
    const std::vector<std::uint8_t> sixth = body(2, 5, 0, RACER_COMPUTER, 0);
    EXPECT_TRUE(one.ApplyPeerChoice(sixth.data(), sixth.size(), 2));
    EXPECT_EQ(racer[2].GetCharacter(), 5);
    EXPECT_EQ(racer[2].GetControlState(), RACER_COMPUTER);
}

TEST_F(CharSelectTest, PanelsSlideInAndTheFourPlayerWipeStartsPartWayOpenForLaterSlots)
{
    EnterFour(4);
    // The starting values fit a wipe beginning at 256 times the slot against a right edge 256
    // further on: 0 of 256, 256 of 512 and, for slot 3, 768 of 1024.
    EXPECT_EQ(four.LayerFraction(0, 0), 0.0f);
    EXPECT_EQ(four.LayerFraction(0, 1), 0.5f) << "256 of a right edge at 512";
    EXPECT_EQ(four.LayerFraction(0, 3), 0.75f);
    EXPECT_EQ(four.LayerFraction(2, 0), 1.0f) << "a layer starting past its edge shows its picture whole";
    for (int f = 0; f < 30; ++f)
        four.Update();
    // The wipe is compared with a tolerance, but the panel's alpha must be exactly 1, so the fade
    // has to stop at its limit and not run past it.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(four.LayerFraction(0, i), 1.0f, 1e-4f);
        EXPECT_EQ(four.GetPanelAlpha(i), 1.0f);
    }
    PressFour(1, kButtonConfirm);
    EXPECT_FALSE(four.IsStampShown(1)) << "the stamp follows on the next frame";
    four.Update();
    EXPECT_TRUE(four.IsStampShown(1));
    EXPECT_NEAR(four.GetStampScale(1), 0.95f, 1e-6f) << "from 1, shrinking";
    // The first frame took 0.05 off the scale. At that rate 0.5 is reached ten frames from 1, so
    // after 21 frames the exact value shows that the shrinking stops there.
    for (int f = 0; f < 20; ++f)
        four.Update();
    EXPECT_EQ(four.GetStampScale(1), 0.5f);

    EnterOne(GAME_MODE_CHALLENGE, 0, {0});
    // Layer 2 starts at 1488 and has to cover 928 to rest at 560 within the 30 updates below.
    EXPECT_EQ(one.GetSlidePos(2, 0), 1488.0f);
    for (int f = 0; f < 30; ++f)
        one.Update();
    EXPECT_NEAR(one.GetSlidePos(0, 0), 0.0f, 1e-3f);
    EXPECT_NEAR(one.GetSlidePos(2, 0), 560.0f, 1e-3f);
}

TEST_F(CharSelectTest, TheOnePlayerSelectLeavesComputersOutAndLoadsNothingWithoutItsPictures)
{
    // Load and Init are called directly because EnterOne would make this racer absent beforehand,
    // and the test is about Init doing it.
    racer[2].SetControlState(RACER_COMPUTER);
    ASSERT_EQ(one.Load(&device, &images, nullptr, &camera), 1);
    SetGameMode(GAME_MODE_ONLINE);
    g_LocalPlayerIndex = 3;
    one.Init(racer);
    EXPECT_EQ(racer[2].GetControlState(), RACER_ABSENT);
    EXPECT_EQ(one.GetCursorSlot(), 3);

    // Holds borrowed pointers to the first seven sprites, too few for either select.
    CList<CImageSprite*> few;
    for (int i = 0; i < 7; ++i)
        few.Add(sprites[static_cast<std::size_t>(i)].get());
    // The scene was loaded successfully above, so this also shows that a failed Load does not
    // leave the earlier one in force: IsLoaded turns false and Draw returns 0.
    EXPECT_EQ(one.Load(&device, &few, nullptr, &camera), 0);
    EXPECT_FALSE(one.IsLoaded());
    EXPECT_EQ(one.Draw(), 0);
    EXPECT_EQ(four.Load(&device, &few, nullptr, &camera), 0);
    EXPECT_FALSE(four.IsLoaded());
}

} // namespace
