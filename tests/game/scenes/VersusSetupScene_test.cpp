// The versus setup, headless with racers of the sample data set: the rows
// and player 1's slot step, the locked music track, the preview window's
// timeline and the stage changes it holds off, start, the peers' messages
// with their checks, and what goes to the peers online and offline.
#include "../race/RacerFixture.h"
#include "SceneTesting.h"

#include "engine/graphics/Filter.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/MenuButtons.h"
#include "game/base/PeerLink.h"
#include "game/online/PeerProtocol.h"
#include "game/save/SaveData.h"
#include "game/save/SaveFormat.h"
#include "game/scenes/CharSelectScene.h"
#include "game/scenes/SceneSlots.h"
#include "game/scenes/VersusSetupScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "game/support/RecordingPeerLink.h"
#include "platform/d3d9/D3D9Testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using racetest::TemplatedRacerTest;
using VS = CVersusSetupScene;

using RecordingLink = gametest::RecordingPeerLink;

// Drives one CVersusSetupScene without the game's main loop. Enter sets the mode, the local player
// and each slot's control state, then loads and initialises the setup. After that Press feeds it
// single key presses and RunTimers moves its clocks, each without the other. What the setup does
// is read from its getters, from the shared `choices`, from the events in `queue` and from the
// messages recorded in `link`.
class VersusSetupTest : public TemplatedRacerTest {
protected:
    void SetUp() override
    {
        TemplatedRacerTest::SetUp();
        // A failed ASSERT in the base leaves only the base's SetUp, so it has to be asked for here
        // before the templates are used.
        if (HasFatalFailure())
            return;
        MakeDefaultConfig(*save.GetConfig());
        SetSaveData(&save);
        g_EventQueue = &queue;
        SetPeerLink(&link);
        // All four racers are copies of the same template, told apart by their colour. Control
        // states come later, from Enter.
        for (int i = 0; i < 4; ++i) {
            racer[i].SetInputManager(&pads);
            racer[i].CopyFrom(templates[0]);
            racer[i].SetColour(i);
        }
    }
    void TearDown() override
    {
        // The setup is released while the link and the queue it reports to are still in place.
        setup.Release();
        SetPeerLink(nullptr);
        g_EventQueue = nullptr;
        queue.Release();
        TemplatedRacerTest::TearDown();
    }

    // The setup entered with these controls per slot.
    void Enter(int mode, std::vector<int> controls, int local = 0)
    {
        // Mode, local player and control states come before Init, which starts from them: with
        // `local` 1 the setup opens on slot 1.
        SetGameMode(mode);
        g_LocalPlayerIndex = local;
        for (int i = 0; i < 4; ++i)
            racer[i].SetControlState(controls[static_cast<std::size_t>(i)]);
        EXPECT_EQ(setup.Load(&device, &images.list, nullptr, &camera), 1);
        // This ASSERT leaves only Enter, not the test that called it.
        ASSERT_TRUE(setup.IsLoaded());
        EXPECT_TRUE(setup.HasPreview());
        // The setup writes into `choices` through this pointer, both at the start and when a
        // peer's message is applied.
        setup.SetVersusChoices(&choices);
        setup.Init(racer);
        // Scene changes still queued from before are dropped, so a test sees only its own.
        gametest::TakeSceneChanges(queue);
    }
    void Press(int button, int player = 0)
    {
        // Each call builds a fresh pad with a single button, so repeated calls count as separate
        // presses. No timers run here: the window stands still however many keys are pressed.
        PadState pad{};
        pad.pressed[button] = 1;
        setup.Update(nullptr, &pad, player);
    }
    void PressTimes(int button, int times)
    {
        for (int i = 0; i < times; ++i)
            Press(button);
    }
    // Player 1 down to a row from row 0 (slot 0 human: row 1 is skipped).
    void ToRow(int row)
    {
        // The row must be one that down can reach. With a human's slot edited, asking for the
        // level row would loop for ever.
        while (setup.GetRow() != row)
            Press(kButtonDown);
    }
    void RunTimers(int frames)
    {
        for (int i = 0; i < frames; ++i)
            setup.UpdateTimers();
    }
    int RestartsPosted()
    {
        int restarts = 0;
        // Reads the queue empty and drops all other events, so a second call counts only what was
        // posted since the first.
        for (GameEvent e = queue.Pop(); e.type != EVENT_NONE; e = queue.Pop())
            restarts += e.type == EVENT_RESTART_PREVIEW_RACE ? 1 : 0;
        return restarts;
    }

    scenetest::BlankImages images;
    gametest::MenuInput pads;
    CEventQueue queue;
    RecordingLink link;
    CSaveData save;
    VersusChoices choices;
    // Declared last and so destroyed first, before the queue, link and choices it points to.
    CVersusSetupScene setup;
};

// Short names that keep the control tables of the four slots readable.
constexpr int H = RACER_HUMAN;
constexpr int C = RACER_COMPUTER;
constexpr int A = RACER_ABSENT;

TEST_F(VersusSetupTest, RowsWrapAndSkipTheComputerLevelUnlessTheEditedRacerIsAComputer)
{
    Enter(GAME_MODE_LOCAL_VERSUS, {H, C, C, C});
    std::vector<int> down;
    for (int i = 0; i < 5; ++i) {
        Press(kButtonDown);
        down.push_back(setup.GetRow());
    }
    // Slot 0 is human, so down goes from row 0 over row 1 to 2, on to 3 and 4, and wraps to 0.
    EXPECT_EQ(down, (std::vector<int>{2, 3, 4, 0, 2}));
    ToRow(VS::ROW_SPEED);
    std::vector<int> up;
    for (int i = 0; i < 4; ++i) {
        Press(kButtonUpAlt);
        up.push_back(setup.GetRow());
    }
    EXPECT_EQ(up, (std::vector<int>{4, 3, 2, 0}));
    // No timers have run, so the slide still has the value a row step gives it.
    EXPECT_FLOAT_EQ(setup.GetCaptionSlide(), 400.0f);

    // On a computer's slot the level row is there, and left and right step
    // its level with a wrap.
    Press(kButtonCursor);
    ASSERT_EQ(setup.GetEditedSlot(), 1);
    Press(kButtonDown);
    EXPECT_EQ(setup.GetRow(), VS::ROW_CPU_LEVEL);
    Press(kButtonLeft);
    // Levels run from 0 to 5: left from 0 wraps to 5, then two steps right give 0 and 1.
    EXPECT_EQ(setup.GetCpuLevel(1), 5);
    Press(kButtonRightAlt);
    Press(kButtonRight);
    EXPECT_EQ(setup.GetCpuLevel(1), 1);
    EXPECT_EQ(setup.GetSpeedLevel(1), 0) << "the level row leaves the speed alone";

    // The step back to the human slot 0 leaves the level row.
    PressTimes(kButtonCursor, 3);
    EXPECT_EQ(setup.GetEditedSlot(), 0);
    EXPECT_EQ(setup.GetRow(), VS::ROW_SPEED);
}

TEST_F(VersusSetupTest, PlayerOnesSlotStepStopsAtComputersSlotZeroAndOnlineAbsentSlots)
{
    struct Case {
        int mode;
        std::vector<int> controls;
        std::vector<int> stops;
    };
    // In the first case slot 1 is human and slot 3 absent, so only 2 and 0 are stops. With four
    // humans each press comes round to 0. Online an absent slot is a stop too, since the host can
    // fill it, so 1 is visited there and only the human slot 2 is passed over.
    const Case cases[] = {
        {GAME_MODE_LOCAL_VERSUS, {H, H, C, A}, {2, 0, 2}},
        {GAME_MODE_LOCAL_VERSUS, {H, H, H, H}, {0, 0}},
        {GAME_MODE_ONLINE, {H, A, H, C}, {1, 3, 0}},
    };
    for (const Case& c : cases) {
        Enter(c.mode, c.controls);
        std::vector<int> stops;
        for (std::size_t i = 0; i < c.stops.size(); ++i) {
            Press(kButtonCursor);
            stops.push_back(setup.GetEditedSlot());
        }
        EXPECT_EQ(stops, c.stops) << "mode " << c.mode;
    }
}

TEST_F(VersusSetupTest, TheLockedTrackIsSkippedBothWaysUntilTheSixthCharacterIsUnlocked)
{
    Enter(GAME_MODE_LOCAL_VERSUS, {H, C, C, C});
    ToRow(VS::ROW_MUSIC);
    std::vector<int> right;
    for (int i = 0; i < 12; ++i) {
        Press(kButtonRight);
        right.push_back(setup.GetBgmIndex());
    }
    // Track 5 never shows up. Eleven tracks are left, so the eleventh press wraps to 0 and the
    // twelfth starts the next round.
    EXPECT_EQ(right, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 0, 1}));
    std::vector<int> left;
    for (int i = 0; i < 4; ++i) {
        Press(kButtonLeftAlt);
        left.push_back(setup.GetBgmIndex());
    }
    EXPECT_EQ(left, (std::vector<int>{0, 11, 10, 9}));
    // From 9 over 8 and 7 to 6, the track just above the locked one. The next step left has to
    // jump to 4.
    PressTimes(kButtonLeft, 3);
    ASSERT_EQ(setup.GetBgmIndex(), 6);
    Press(kButtonLeft);
    EXPECT_EQ(setup.GetBgmIndex(), 4);

    // The score is changed with the setup already open, so the lock must be looked up at each step
    // and not once at Load. From 4 the next step right now lands on 5.
    save.GetRecord()->local[0].score = 50000;
    Press(kButtonRight);
    EXPECT_EQ(setup.GetBgmIndex(), VS::kLockedMusic);
    EXPECT_EQ(setup.GetSpeedLevel(0), 0) << "the music row leaves the speed alone";
}

TEST_F(VersusSetupTest, AStageChangeClosesWaitsAndOpensTheWindowAndIsHeldOffMeanwhile)
{
    Enter(GAME_MODE_LOCAL_VERSUS, {H, C, C, C});
    ToRow(VS::ROW_STAGE);
    Press(kButtonLeft);
    // Left from stage 0 wraps to 5, the last of six. At -0.1 a frame the open window, at 1, needs
    // ten frames to close.
    EXPECT_EQ(setup.GetStage(), 5);
    EXPECT_FLOAT_EQ(setup.GetWindowSpeed(), -0.1f);

    // Closing: ten frames, the restart posted on the tenth.
    RunTimers(9);
    EXPECT_GT(setup.GetWindowOpen(), 0.0f);
    // The restart must wait until the window is fully shut, or the change of course would be seen
    // through it.
    EXPECT_EQ(RestartsPosted(), 0);
    // Press moves no timers, so the frame after it is still the tenth.
    Press(kButtonRight);
    EXPECT_EQ(setup.GetStage(), 5) << "ignored while closing";
    RunTimers(1);
    // The comparison is exact although ten float steps of 0.1 need not add up to 1, so the end of
    // the run has to be set, not left to rounding. The same holds for the 1.0 when it has opened.
    EXPECT_EQ(setup.GetWindowOpen(), 0.0f);
    EXPECT_EQ(RestartsPosted(), 1);

    // Closed for ten frames, then ten frames to open.
    RunTimers(10);
    EXPECT_EQ(setup.GetWindowOpen(), 0.0f);
    Press(kButtonRight);
    EXPECT_EQ(setup.GetStage(), 5) << "ignored while closed";
    // The first frame of opening. With the eight and the one below it makes ten, so the whole
    // change takes 10 + 10 + 10 = 30 frames.
    RunTimers(1);
    EXPECT_GT(setup.GetWindowOpen(), 0.0f);
    RunTimers(8);
    EXPECT_LT(setup.GetWindowOpen(), 1.0f);
    Press(kButtonRight);
    EXPECT_EQ(setup.GetStage(), 5) << "ignored while opening";
    RunTimers(1);
    EXPECT_EQ(setup.GetWindowOpen(), 1.0f);
    EXPECT_EQ(setup.GetWindowSpeed(), 0.0f);
    EXPECT_EQ(setup.GetWindowDelay(), 0.0f);
    // One change asks for one restart: neither the wait nor the opening posts another.
    EXPECT_EQ(RestartsPosted(), 0);

    Press(kButtonRight);
    EXPECT_EQ(setup.GetStage(), 0) << "taken once the window is still, with the wrap";
}

TEST_F(VersusSetupTest, StartWritesTheChoicesAndAsksForTheLocalRace)
{
    Enter(GAME_MODE_LOCAL_VERSUS, {H, C, H, A});
    PressTimes(kButtonRight, 4); // slot 0's speed
    // From speed 0 left wraps to 5. Player 3 acts on slot 2 whatever slot player 1 is editing.
    Press(kButtonLeft, 2);       // player 3 on its own slot
    Press(kButtonCursor);
    ASSERT_EQ(setup.GetEditedSlot(), 1);
    Press(kButtonRight); // the speed row edits the computer's speed
    Press(kButtonDown);
    PressTimes(kButtonRight, 2); // and its level
    ToRow(VS::ROW_STAGE);
    // The window now starts to close and no timers run after this, so the start below is taken
    // while the stage change is still under way.
    PressTimes(kButtonRight, 1);
    ToRow(VS::ROW_MUSIC);
    PressTimes(kButtonRight, 5); // past the locked track to 6
    ToRow(VS::ROW_START);
    choices.raceSeed = 0;
    Press(kButtonConfirm);

    EXPECT_EQ(gametest::TakeSceneChanges(queue), std::vector<int>{SCENE_LOCAL_RACE});
    EXPECT_EQ(choices.stage, 1);
    EXPECT_EQ(choices.music, 6);
    // Slot 0 took four steps right, slot 1 one, slot 2 wrapped to 5, and the absent slot 3 stays
    // at 0. Only the computer in slot 1 has a level.
    const std::int32_t speeds[4] = {4, 1, 5, 0};
    const std::int32_t levels[4] = {0, 2, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(choices.speedLevel[i], speeds[i]) << i;
        EXPECT_EQ(choices.cpuLevel[i], levels[i]) << i;
    }
    EXPECT_TRUE(link.sent.empty()) << "offline nothing goes out";
}

TEST_F(VersusSetupTest, PeersMessagesAreTakenOnlyWhenWholeAndInRange)
{
    Enter(GAME_MODE_ONLINE, {H, H, C, A}, 1);
    const std::uint8_t stage4 = 4;
    EXPECT_TRUE(setup.ApplyStage(&stage4, 1));
    EXPECT_EQ(setup.GetStage(), 4);
    EXPECT_EQ(choices.stage, 4) << "the race's stage at once, before the preview closed on it";
    EXPECT_FLOAT_EQ(setup.GetWindowSpeed(), -0.1f);
    // The second byte is spare and is read only when a length of 2 is passed. 6 is one past the
    // last stage, and 255 would pass for -1 if the byte were taken as signed.
    const std::uint8_t badStages[][2] = {{6, 0}, {255, 0}, {2, 2}};
    EXPECT_FALSE(setup.ApplyStage(badStages[0], 1));
    EXPECT_FALSE(setup.ApplyStage(badStages[1], 1));
    EXPECT_FALSE(setup.ApplyStage(badStages[2], 2)) << "a body of two bytes";
    EXPECT_FALSE(setup.ApplyStage(badStages[2], 0));
    EXPECT_EQ(setup.GetStage(), 4);

    // Encodes without judging the values, so rows that are out of range can be sent through the
    // same path as good ones.
    const auto body = [](SetupRow row) {
        std::vector<std::uint8_t> b(kSetupRowBodySize);
        EncodeSetupRow(row, b.data());
        return b;
    };
    // Slot 3 was absent. The row must turn it into a computer in three places at once: the setup's
    // own model, the game's racer and, for speed and level, the choices.
    std::vector<std::uint8_t> good = body({3, 5, 2, RACER_COMPUTER});
    EXPECT_TRUE(setup.ApplySetupRow(good.data(), good.size()));
    EXPECT_EQ(setup.GetSpeedLevel(3), 5);
    EXPECT_EQ(setup.GetCpuLevel(3), 2);
    EXPECT_EQ(setup.GetModel(3)->GetControlState(), RACER_COMPUTER);
    EXPECT_EQ(racer[3].GetControlState(), RACER_COMPUTER);
    EXPECT_EQ(choices.speedLevel[3], 5);
    EXPECT_EQ(choices.cpuLevel[3], 2);

    // Each row has one field out of range and three good ones, so each tests a single check: the
    // slot, the speed, the level and the control, once too high and once too low.
    const SetupRow bad[] = {
        {4, 1, 1, RACER_HUMAN}, {-1, 1, 1, RACER_HUMAN}, {2, 6, 1, RACER_HUMAN}, {2, -1, 1, RACER_HUMAN},
        {2, 1, 10, RACER_HUMAN}, {2, 1, -3, RACER_HUMAN}, {2, 1, 1, 3}, {2, 1, 1, -1},
    };
    for (const SetupRow& row : bad) {
        const std::vector<std::uint8_t> b = body(row);
        EXPECT_FALSE(setup.ApplySetupRow(b.data(), b.size())) << row.slot << " " << row.speedLevel << " "
                                                              << row.cpuLevel << " " << row.control;
    }
    // The values are all valid here and only the size is wrong, first one byte short and then one
    // too long. Had either been taken, the computer in slot 2 would have gone.
    good = body({2, 1, 1, RACER_ABSENT});
    EXPECT_FALSE(setup.ApplySetupRow(good.data(), 7));
    good.push_back(0);
    EXPECT_FALSE(setup.ApplySetupRow(good.data(), good.size()));
    EXPECT_FALSE(setup.ApplySetupRow(nullptr, kSetupRowBodySize));
    // Slot 3 is left out because the good row changed it. The others must be untouched, so a
    // refused row may not be written even in part.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(setup.GetSpeedLevel(i), 0) << i;
        EXPECT_EQ(setup.GetCpuLevel(i), 0) << i;
        EXPECT_EQ(choices.speedLevel[i], 0) << i;
        EXPECT_EQ(choices.cpuLevel[i], 0) << i;
    }
    EXPECT_EQ(choices.stage, 4);
    EXPECT_EQ(racer[2].GetControlState(), RACER_COMPUTER);
    EXPECT_EQ(setup.GetModel(2)->GetControlState(), RACER_COMPUTER);
    // If an applied message were sent on, peers would keep answering each other with the same
    // change.
    EXPECT_TRUE(link.sent.empty()) << "applying sends nothing";
}

TEST_F(VersusSetupTest, OnlineTheStageAndEachSlotsRowGoToThePeersAndAGuestsMusicStaysHome)
{
    // Player 1, the host.
    Enter(GAME_MODE_ONLINE, {H, H, C, A});
    Press(kButtonRight);
    ToRow(VS::ROW_STAGE);
    Press(kButtonRight);
    ToRow(VS::ROW_MUSIC);
    Press(kButtonRight);
    // Slot 1 is human and is passed over.
    Press(kButtonCursor);  // to the computer of slot 2
    Press(kButtonControl); // it leaves
    // The speed, the stage and the leaving computer make three. Moving between rows and slots and
    // changing the music send nothing.
    ASSERT_EQ(link.sent.size(), 3u);
    EXPECT_EQ(link.sent[0].command, PEER_SETUP_ROW);
    // Four fields of two bytes, low byte first: slot 0, speed 1, level 0, human.
    EXPECT_EQ(link.sent[0].body, (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, RACER_HUMAN, 0}));
    EXPECT_EQ(link.sent[1].command, PEER_STAGE);
    EXPECT_EQ(link.sent[1].body, std::vector<std::uint8_t>{1});
    EXPECT_EQ(link.sent[2].command, PEER_SETUP_ROW);
    EXPECT_EQ(link.sent[2].body, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, RACER_ABSENT, 0}));
    EXPECT_EQ(racer[2].GetControlState(), RACER_ABSENT);

    // A guest on slot 1: its up and down switch between its speed and the
    // music; only its speed goes out.
    link.sent.clear();
    Enter(GAME_MODE_ONLINE, {H, H, C, A}, 1);
    EXPECT_EQ(setup.GetEditedSlot(), 1);
    Press(kButtonDown, 1);
    EXPECT_EQ(setup.GetRow(), VS::ROW_MUSIC);
    Press(kButtonRight, 1);
    EXPECT_EQ(setup.GetBgmIndex(), 1);
    EXPECT_TRUE(link.sent.empty());
    Press(kButtonUp, 1);
    EXPECT_EQ(setup.GetRow(), VS::ROW_SPEED);
    Press(kButtonLeft, 1);
    ASSERT_EQ(link.sent.size(), 1u);
    // Slot 1 with speed 5, wrapped from 0. The guest's row names its own slot, and slot 0 stays as
    // it was.
    EXPECT_EQ(link.sent[0].body, (std::vector<std::uint8_t>{1, 0, 5, 0, 0, 0, RACER_HUMAN, 0}));
    EXPECT_EQ(setup.GetSpeedLevel(0), 0);

    // Its start and stage rows are out of reach.
    std::vector<int> rows;
    for (int i = 0; i < 4; ++i) {
        Press(kButtonDown, 1);
        rows.push_back(setup.GetRow());
    }
    EXPECT_EQ(rows, (std::vector<int>{3, 0, 3, 0}));
}

TEST_F(VersusSetupTest, LocalPlayersTwoToFourChangeOnlyTheirOwnSpeed)
{
    Enter(GAME_MODE_LOCAL_VERSUS, {H, H, H, H});
    for (int player = 1; player < 4; ++player) {
        // Neither of these two keys may do anything for these players. If down moved the row or
        // confirm started the race, the checks below would show it.
        Press(kButtonDown, player);
        Press(kButtonConfirm, player);
        Press(kButtonRight, player);
    }
    EXPECT_EQ(setup.GetRow(), VS::ROW_SPEED);
    EXPECT_TRUE(gametest::TakeSceneChanges(queue).empty());
    // Each right step lands in the presser's own slot, so slots 1 to 3 stand at 1 and slot 0 at 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(setup.GetSpeedLevel(i), i == 0 ? 0 : 1) << i;
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(VersusSetupTest, TheListModelsFaceTheCameraInDegrees)
{
    struct Case {
        Vec3 d;
        float yaw, pitch;
    };
    // `d` points from the eye to the model. The 135 degrees for (1, -1) need the signs of both x
    // and z: an arctangent of x / z alone would give -45. A model above the eye gets a negative
    // pitch.
    const Case cases[] = {
        {Vec3(1.0f, 0.0f, 1.0f), 45.0f, 0.0f},   {Vec3(-1.0f, 0.0f, 1.0f), -45.0f, 0.0f},
        {Vec3(1.0f, 0.0f, -1.0f), 135.0f, 0.0f}, {Vec3(0.0f, 1.0f, 1.0f), 0.0f, -45.0f},
        {Vec3(0.0f, 0.0f, 5.0f), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(VS::FaceYawDegrees(c.d), c.yaw, 1e-3f) << c.d.x << "," << c.d.z;
        EXPECT_NEAR(VS::FacePitchDegrees(c.d), c.pitch, 1e-3f) << c.d.y << "," << c.d.z;
    }
    Enter(GAME_MODE_LOCAL_VERSUS, {H, C, C, C});
    for (int i = 0; i < 4; ++i) {
        CRacer* m = setup.GetModel(i);
        ASSERT_NE(m->GetBody(), nullptr);
        const Vec3 p = m->GetPosition();
        // The setup has a camera of its own, and the models turn to that one, not to the camera
        // passed to Load.
        const Vec3& eye = setup.GetSetupCamera()->GetEye();
        const Vec3 d(p.x - eye.x, p.y - eye.y, p.z - eye.z);
        EXPECT_NEAR(m->GetBodyRotation().y, VS::FaceYawDegrees(d), 1e-3f) << i;
        EXPECT_EQ(m->GetMotionState(), MOTION_SELECT) << i;
    }
    // One model per row of the list, lower down the screen slot by slot.
    EXPECT_GT(setup.GetModel(0)->GetPosition().y, setup.GetModel(3)->GetPosition().y);
}

TEST_F(VersusSetupTest, WithoutItsPreviewTargetTheSetupRunsWithoutTheWindow)
{
    IDirect3DDevice9* d3d = device.GetD3DDevice();
    Enter(GAME_MODE_LOCAL_VERSUS, {H, C, C, C});
    qplat::D3D9SetTracing(d3d, true);
    setup.CapturePreview();
    // Capturing copies the picture into the preview target with a single StretchRect, so the count
    // of that call shows whether a target is in use.
    EXPECT_EQ(qplat::D3D9CountCalls(d3d, "StretchRect"), 1);
    ASSERT_EQ(setup.Draw(), 1);

    // A target the device refuses: Load says so, the rest of the screen stays.
    CGraphicsDevice* published = CFilter::s_Device;
    // With no published device the preview target cannot be made. The pointer is put back right
    // after Load, before anything else can need it.
    CFilter::s_Device = nullptr;
    // Called directly because Enter expects a result of 1 and a preview.
    const int loaded = setup.Load(&device, &images.list, nullptr, &camera);
    CFilter::s_Device = published;
    EXPECT_EQ(loaded, 0);
    ASSERT_TRUE(setup.IsLoaded());
    EXPECT_FALSE(setup.HasPreview());
    setup.Init(racer);
    // The copy counted above is wiped from the trace, so the 0 below speaks for this capture
    // alone.
    qplat::D3D9ClearTrace(d3d);
    setup.CapturePreview();
    EXPECT_EQ(qplat::D3D9CountCalls(d3d, "StretchRect"), 0);
    EXPECT_EQ(setup.Draw(), 1);
    ToRow(VS::ROW_STAGE);
    Press(kButtonRight);
    // Thirty frames are one full round of closing, waiting and opening. The stage change goes
    // through and the window comes to rest open even with no preview to show.
    RunTimers(30);
    EXPECT_EQ(setup.GetStage(), 1);
    EXPECT_EQ(setup.GetWindowOpen(), 1.0f);
    qplat::D3D9SetTracing(d3d, false);
}

} // namespace
