/*
 * Checks what scenes share: announcing a scene change to the peers, stepping the cursor slot, and
 * filling the four racer slots from a list of templates. A recording sender and fake racers stand
 * in for the network and the real models, so a test reads back what was sent or which template a
 * slot received. The sender hook and the random state are global; the hook is set up and removed
 * around each scene test, and the random state is put back by the test that seeds it.
 */
#include "game/base/Scene.h"

#include "engine/input/InputManager.h"
#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/scenes/SceneSlots.h"
#include "game/support/FakeRacer.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gametest::FakeRacer;

// Supplies a scene id so that the methods CScene shares among scenes can run on a plain object.
class TestScene : public CScene {
public:
    int GetSceneId() const override { return SCENE_CHAR_SELECT_FOUR; }
};

struct Sent {
    CPeerTransport* transport;
    std::uint32_t value;
};
// RecordSend is a free function without an object to write to, so the calls are collected here and
// SetUp empties the list.
std::vector<Sent> s_sent;

// Reports success, so a false from SendSceneChange while this is installed means that the scene
// held the message back.
bool RecordSend(CPeerTransport* transport, std::uint32_t value)
{
    s_sent.push_back({transport, value});
    return true;
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_sent.clear();
        SetPeerSceneSender(RecordSend);
    }
    // Takes the hook out again so that RecordSend is not called from tests outside this fixture.
    void TearDown() override { SetPeerSceneSender(nullptr); }
    gametest::GameStateGuard guard;
    TestScene scene;
};

TEST_F(SceneTest, OnlyTheOnlineHostWithASessionAnnouncesSceneChanges)
{
    int transport = 0;
    auto* session = reinterpret_cast<CPeerTransport*>(&transport);
    // After the first case, each one breaks a single condition: the local slot, the mode, or the
    // session. The last shows that the mode alone does not prove a session, so the pointer has to
    // be checked too.
    const struct {
        const char* what;
        int mode, local;
        CPeerTransport* session;
        bool sent;
    } cases[] = {
        {"online host", GAME_MODE_ONLINE, 0, session, true},
        {"online guest", GAME_MODE_ONLINE, 2, session, false},
        {"local versus", GAME_MODE_LOCAL_VERSUS, 0, session, false},
        {"arcade", GAME_MODE_ARCADE, 0, session, false},
        {"the mode left at 0 after a session ended", GAME_MODE_ONLINE, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        s_sent.clear();
        g_GameMode = c.mode;
        g_LocalPlayerIndex = c.local;
        g_Session = c.session;
        EXPECT_EQ(scene.SendSceneChange(14), c.sent) << c.what;
        // Fatal on purpose: the lines below read the first entry, which must exist.
        ASSERT_EQ(s_sent.size(), c.sent ? 1u : 0u) << c.what;
        if (c.sent) {
            EXPECT_EQ(s_sent[0].transport, session);
            EXPECT_EQ(s_sent[0].value, 14u);
        }
    }
    // Mode, slot and session all allow sending here, so the refusal comes from the absent sender.
    SetPeerSceneSender(nullptr);
    g_GameMode = GAME_MODE_ONLINE;
    g_LocalPlayerIndex = 0;
    g_Session = session;
    EXPECT_FALSE(scene.SendSceneChange(3)) << "without the online code nothing can be sent";
}

TEST_F(SceneTest, TheExtraButtonStepsTheCursorSlotRound)
{
    PadState pad{};
    scene.StepCursorSlot(&pad);
    EXPECT_EQ(scene.GetCursorSlot(), 0) << "not pressed";
    pad.pressed[25] = 1;
    // The cursor starts at slot 0 and wraps after slot 3, so five presses give 1, 2, 3, 0, 1.
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        scene.StepCursorSlot(&pad);
        seen.push_back(scene.GetCursorSlot());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1}));
    pad.pressed[25] = 0;
    pad.held[25] = 1;
    scene.StepCursorSlot(&pad);
    EXPECT_EQ(scene.GetCursorSlot(), 1) << "holding is not pressing";
    // A null pad is accepted and leaves the cursor where it was.
    scene.StepCursorSlot(nullptr);
    EXPECT_EQ(scene.GetCursorSlot(), 1);
}

// Templates 0..5, one per character with colour 10 + i; 6 the race model of
// character 1.
class SlotTest : public ::testing::Test {
protected:
    // The list holds pointers into the models array, so both are members and live equally long.
    // The colours 10 to 16 lie outside the slot colours 0 to 3, which makes a colour copied from a
    // template easy to spot.
    SlotTest()
    {
        for (int i = 0; i < 7; ++i) {
            models[i].model = i;
            models[i].character = i == 6 ? 1 : i;
            models[i].colour = 10 + i;
            templates.Add(&models[i]);
        }
    }
    FakeRacer models[7];
    CList<FakeRacer*> templates;
    FakeRacer racers[4];
};

TEST_F(SlotTest, TheFourPlayerSelectHasAHumanForEveryJoystick)
{
    // Slot 0 is human even without a joystick, so 0 and 1 joysticks give the same line-up. With 3,
    // slots 0 to 2 are human and slot 3 is a computer.
    for (int joysticks : {0, 1, 3, 4}) {
        ASSERT_TRUE(SetupRacerSlots(racers, templates, SLOT_SETUP_FOUR_SELECT, nullptr, 0, joysticks));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(racers[i].model, 0);
            EXPECT_EQ(racers[i].colour, i) << "colour variant of the slot";
            EXPECT_EQ(racers[i].control, i == 0 || i < joysticks ? RACER_HUMAN : RACER_COMPUTER)
                << i << " with " << joysticks << " joysticks";
        }
    }
}

TEST_F(SlotTest, TheChallengeSelectHasOnlyTheLocalRacer)
{
    // The local slot is 2, and it is human although there are no joysticks.
    ASSERT_TRUE(SetupRacerSlots(racers, templates, SLOT_SETUP_CHALLENGE_SELECT, nullptr, 2, 0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(racers[i].control, i == 2 ? RACER_HUMAN : RACER_ABSENT) << i;
    EXPECT_EQ(racers[2].model, 0);
    EXPECT_EQ(racers[2].colour, 2);
    // Slot 4 is past the four racers, so the setup is refused.
    EXPECT_FALSE(SetupRacerSlots(racers, templates, SLOT_SETUP_CHALLENGE_SELECT, nullptr, 4, 0));
}

TEST_F(SlotTest, TheOnlineSelectFillsFreeSlotsWithRandomComputerRacers)
{
    const int inUse[4] = {1, 0, 1, 0};
    const RandomState saved = g_RandomState;
    // Draws the expected characters first, then seeds again with the same number so that the setup
    // repeats the sequence from its start.
    SeedRandom(12345);
    const std::uint32_t first = RandomBelow(6);
    const std::uint32_t second = RandomBelow(6);
    SeedRandom(12345);
    ASSERT_TRUE(SetupRacerSlots(racers, templates, SLOT_SETUP_ONLINE_SELECT, inUse, 0, 0));
    EXPECT_EQ(racers[0].control, RACER_HUMAN);
    EXPECT_EQ(racers[2].control, RACER_HUMAN);
    EXPECT_EQ(racers[0].model, -1) << "a held slot keeps its racer";
    EXPECT_EQ(racers[1].control, RACER_COMPUTER);
    EXPECT_EQ(racers[3].control, RACER_COMPUTER);
    // The random draws come in slot order, one per free slot, so that every
    // peer draws the same.
    EXPECT_EQ(racers[1].model, static_cast<int>(first));
    EXPECT_EQ(racers[3].model, static_cast<int>(second));
    // A computer racer gets one skip call, with its own slot number as the argument.
    EXPECT_EQ(racers[1].skipCalls, (std::vector<int>{1}));
    EXPECT_EQ(racers[3].skipCalls, (std::vector<int>{3}));
    g_RandomState = saved;
}

TEST_F(SlotTest, CharacterOneTakesTheRaceModelOnlyInRaces)
{
    for (int scene : {SCENE_TITLE, SCENE_CHAR_SELECT_ONLINE, SCENE_ONLINE_RACE, SCENE_LOCAL_RACE, SCENE_ARCADE_RACE,
                      SCENE_CHALLENGE_RACE, SCENE_RESULT}) {
        SCOPED_TRACE(scene);
        // Slots 0 to 2 get character 1 with different colours and controls, and slot 3 gets
        // character 2 for comparison. A fresh racer has model -1, so a model that was never
        // assigned can be recognised.
        for (int i = 0; i < 4; ++i) {
            racers[i] = FakeRacer{};
            racers[i].character = i == 3 ? 2 : 1;
            racers[i].colour = 3 - i;
            racers[i].control = i % 3;
        }
        ASSERT_TRUE(ApplyRaceModelsTo(racers, 4, scene, templates));
        const bool race = scene >= 7 && scene <= 10;
        for (int i = 0; i < 3; ++i) {
            // Outside races character 1 is given its ordinary template 1 rather than being
            // skipped, so the same call also undoes the race model.
            EXPECT_EQ(racers[i].model, race ? 6 : 1) << i;
            EXPECT_EQ(racers[i].character, 1);
            EXPECT_EQ(racers[i].colour, 3 - i) << "colour survives the swap";
            EXPECT_EQ(racers[i].control, i % 3) << "control survives the swap";
        }
        EXPECT_EQ(racers[3].model, -1) << "other characters are left alone";
    }
}

TEST_F(SlotTest, WithoutTheTemplatesNothingChanges)
{
    // The race model is template 6, which a list of one entry cannot supply.
    CList<FakeRacer*> few;
    few.Add(&models[0]);
    racers[0].character = 1;
    EXPECT_FALSE(ApplyRaceModelsTo(racers, 4, SCENE_LOCAL_RACE, few));
    EXPECT_FALSE(SetupRacerSlots(racers, few, SLOT_SETUP_FOUR_SELECT, nullptr, 0, 0));
    // Now the list is long enough but the entry itself is null, which is refused as well.
    templates.SetAt(nullptr, 6);
    EXPECT_FALSE(ApplyRaceModelsTo(racers, 4, SCENE_LOCAL_RACE, templates));
    EXPECT_EQ(racers[0].model, -1);
    EXPECT_FALSE(SetupRacerSlots(racers, templates, 9, nullptr, 0, 0)) << "not a select's mode";
}

} // namespace
