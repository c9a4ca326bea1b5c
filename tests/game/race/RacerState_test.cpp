// The racer object: loading from the sample data set (and failing whole on a
// damaged pack), the copy and its hand-over to the main thread, the scene
// resets, colours, and the motion and action state machines.
#include "RacerFixture.h"

#include "engine/math/Random.h"
#include "game/base/EventQueue.h"
#include "platform/win32/Sync.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>

namespace racetest {
namespace {

namespace fs = std::filesystem;

// Load works relative to the process's current folder and must hand that folder back unchanged, on
// success as on failure. The fixture's own model is checked first, then a second racer is loaded
// with a different folder current, so the result does not depend on where the caller stood.
TEST_F(RacerTest, LoadsACharacterFromTheSampleDataAndComesBackToItsFolder)
{
    EXPECT_EQ(model.GetCharacter(), 0);
    ASSERT_NE(model.GetBody(), nullptr);
    EXPECT_EQ(model.GetBody()->GetColourSets()->variationCount, 4);
    ASSERT_NE(model.GetVoiceList(), nullptr);
    for (int v = 0; v < RACER_VOICE_COUNT; ++v)
        EXPECT_NE(model.GetVoiceList()[v], nullptr);
    EXPECT_EQ(CurrentFolder(), caller);

    ASSERT_NE(SetCurrentDirectoryA(SampleData("").c_str()), 0);
    const std::string data = CurrentFolder();
    CRacer torva;
    torva.SetCamera(&camera);
    EXPECT_TRUE(torva.Load(1, &textures));
    EXPECT_EQ(CurrentFolder(), data);
    // LoadModelFromPack is given no folder, so the character's own folder has to be current here.
    // Model name and tag must both fit: the calls after the good one break one of the two at a
    // time.
    ASSERT_TRUE(SetCurrentDirectoryA("Character\\Player\\Torva"));
    EXPECT_TRUE(torva.LoadModelFromPack(kTorvaRaceModel, "Torva", &textures));
    EXPECT_FALSE(torva.LoadModelFromPack("none.mdl", "Torva", &textures));
    EXPECT_FALSE(torva.LoadModelFromPack(kTorvaRaceModel, "Kaelin", &textures)) << "wrong tag";
    // The test changed the folder itself, so it also puts it back before going on.
    SetCurrentDirectoryA(caller.c_str());
    // One past the last character and one before the first: both ends of the index range are
    // refused.
    EXPECT_FALSE(torva.Load(kCharacterCount, &textures));
    EXPECT_FALSE(torva.Load(-1, &textures));
    torva.SetBody(nullptr);
    torva.ReleaseVoices();
}

// A data folder with Kaelin's packs, one of them damaged.
class DamagedPack : public RacerTest, public ::testing::WithParamInterface<const char*> {};

// Runs once for each damaged file. A load is all or nothing: whichever file turns out bad, the
// racer must go on with the body, voices and character it had, because a half-replaced racer would
// mix two loads.
TEST_P(DamagedPack, FailsWithTheFolderTheBodyAndThePackAsBefore)
{
    qtest::TempDir dir;
    const fs::path root = dir.path();
    // The recursive copy creates the last folder of the path but not those above it, so the
    // parents are made first.
    for (const char* kind : {"Character/Player/Kaelin", "Sound/Voice/Kaelin"}) {
        fs::create_directories((root / kind).parent_path());
        fs::copy(SampleData(kind), root / kind, fs::copy_options::recursive);
    }
    const fs::path damaged = root / GetParam();
    std::string bytes = dir.read(fs::relative(damaged, root).string());
    // With more than 64 bytes to start from, at least 32 are left after the cut, so the loader
    // meets a truncated file and not an empty one.
    ASSERT_GT(bytes.size(), 64u);
    bytes.resize(bytes.size() / 2);
    dir.write(fs::relative(damaged, root).string(), bytes);

    // Pointers are kept, not contents: after the failure the racer must hold these same objects,
    // not equal ones loaded again.
    CActorModel* body = model.GetBody();
    CSoundHandle* voice = model.GetVoiceList()[0];
    const std::uint32_t textureCount = textures.GetCount();
    ASSERT_NE(SetCurrentDirectoryA(root.c_str()), 0);
    const std::string before = CurrentFolder();
    EXPECT_FALSE(model.Load(0, &textures));
    EXPECT_EQ(CurrentFolder(), before);
    EXPECT_EQ(model.GetBody(), body) << "the old body stays";
    EXPECT_EQ(model.GetVoiceList()[0], voice) << "the old voices stay";
    EXPECT_EQ(model.GetCharacter(), 0);
    // Textures read before the damage was noticed may stay in the shared list, but no more than
    // seven of them. The racer's own state has no such allowance.
    EXPECT_LE(textures.GetCount(), textureCount + 7u);
    EXPECT_EQ(dir.read(fs::relative(damaged, root).string()), bytes) << "the pack is only read";
    SetCurrentDirectoryA(caller.c_str());
    // The same folder loads once the pack is whole again.
    fs::copy_file(SampleData(std::string(GetParam())), damaged, fs::copy_options::overwrite_existing);
    // Loading again into the same racer shows that the failed attempt left nothing behind that
    // blocks a good one.
    ASSERT_NE(SetCurrentDirectoryA(root.c_str()), 0);
    EXPECT_TRUE(model.Load(0, &textures));
    EXPECT_EQ(CurrentFolder(), before);
}

// One path for each kind of file a character needs: model pack, voice pack and colour sets. The
// paths are relative, so the test can join the same text to the temporary root and to the sample
// data.
INSTANTIATE_TEST_SUITE_P(Packs, DamagedPack,
                         ::testing::Values("Character/Player/Kaelin/Data.gpk", "Sound/Voice/Kaelin/Data.gpk",
                                           "Character/Player/Kaelin/Textures.col"));

// CopyFrom takes the body and the control state from the source, while position, rotation and
// colour stay the target's own. The target gets values of its own first, so anything overwritten
// by the copy shows up.
TEST_F(RacerTest, CopyKeepsPositionRotationAndColourField)
{
    Join(1, 3);
    racer[0].SetBodyPosition(1.0f, 2.0f, 3.0f);
    racer[0].SetBodyRotation(0.0f, 20.0f, 5.0f);
    racer[0].SetColour(2);
    // Set on the source and not on the target, since this is the field expected to come across.
    model.SetControlState(RACER_COMPUTER);
    ASSERT_TRUE(racer[0].CopyFrom(model));
    // Each racer gets a body of its own, to be posed and animated alone, while the mesh behind it
    // is shared with the template. A change to the mesh therefore reaches every racer copied from
    // it.
    EXPECT_NE(racer[0].GetBody(), model.GetBody());
    EXPECT_EQ(racer[0].GetBody()->GetMesh(), model.GetBody()->GetMesh());
    EXPECT_EQ(racer[0].GetPosition().x, 1.0f);
    EXPECT_EQ(racer[0].GetPosition().z, 3.0f);
    EXPECT_EQ(racer[0].GetBodyRotation().y, 20.0f);
    EXPECT_EQ(racer[0].GetColour(), 2);
    EXPECT_EQ(racer[0].GetControlState(), RACER_COMPUTER);
    EXPECT_EQ(racer[0].GetBody()->GetCamera(), &camera);
}

// A network thread only asks; the copy is made where the events are drained.
struct Handler : IGameEventHandler {
    // With every override empty, a body that changes during a drain was changed by the drain
    // itself and not by one of these callbacks.
    void ChangeScene(int) override {}
    void RestartPreviewRace() override {}
    void SetTextInput(CTextInput*) override {}
    void StartSession(char*) override {}
    void StartLobbyClient() override {}
    void EndSession(CPeerTransport*) override {}
};

// A request is only recorded and announced by an event; the copy happens when the queue is
// drained. Replacing the body at once, from another thread, could pull it away while the main
// thread is using it.
TEST_F(RacerTest, ACopyAskedForByAPeerThreadIsMadeByTheMainThread)
{
    CEventQueue queue;
    g_EventQueue = &queue;
    Join(2, 3);
    // Racer 1 holds colour 0 of the same character, so the colour step of the request has to move
    // racer 0 to another one. That makes the step visible after the drain.
    racer[1].SetColour(0);
    CActorModel* before = racer[0].GetBody();
    // The lock is held around the requests, as a network thread would hold it, and released before
    // the drain.
    EnterCriticalSection(&g_NetLock);
    EXPECT_TRUE(racer[0].RequestCopyFrom(&model, 2));
    // Asking again while a copy is still pending succeeds but queues no second event, so repeated
    // requests cannot fill the queue.
    EXPECT_TRUE(racer[0].RequestCopyFrom(&model, 2));
    LeaveCriticalSection(&g_NetLock);
    EXPECT_EQ(racer[0].GetBody(), before) << "nothing changes off the main thread";
    EXPECT_EQ(queue.GetCount(), 1u) << "one event per racer";
    Handler handler;
    EXPECT_EQ(DrainGameEvents(&queue, handler), 1);
    EXPECT_NE(racer[0].GetBody(), before);
    EXPECT_NE(racer[0].GetColour(), 0) << "the colour step of the request ran";
    // The drain used up the request, so there is nothing left to apply a second time.
    EXPECT_FALSE(racer[0].ApplyPendingCopy());

    // A character from a peer picks a template only when it is one.
    g_RacerModels.Add(&model);
    // Only template 0 is registered, so -1, 1 and kCharacterCount must all be refused. A refused
    // request queues nothing, which the empty queue below confirms.
    EXPECT_FALSE(racer[0].RequestCopyFromCharacter(-1, -1));
    EXPECT_FALSE(racer[0].RequestCopyFromCharacter(1, -1)) << "no template 1";
    EXPECT_FALSE(racer[0].RequestCopyFromCharacter(kCharacterCount, -1));
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_TRUE(racer[0].RequestCopyFromCharacter(0, -1));
    EXPECT_EQ(DrainGameEvents(&queue, handler), 1);
    // The template list and the queue pointer are globals that outlive this test, so both must let
    // go of local and fixture objects before the queue is released.
    g_RacerModels.RemoveAt(0);
    g_EventQueue = nullptr;
    queue.Release();
}

// Both racers start left of the middle with a positive horizontal speed, so they fly in from the
// side while counted as out of play. The return slot is the one value here that differs between
// them.
TEST_F(RacerTest, ResetForARaceStartsOutOfPlayFlyingIn)
{
    Join(2);
    for (int i = 0; i < 2; ++i) {
        CRacer& r = racer[i];
        EXPECT_EQ(r.GetAction(), ACTION_OUT);
        EXPECT_EQ(r.GetKnockOut(), 1);
        EXPECT_EQ(r.GetVx(), 0.25f);
        EXPECT_EQ(r.GetVy(), 0.0f);
        EXPECT_EQ(r.GetPosition().x, -7.0f);
        EXPECT_EQ(r.GetPosition().y, 1.25f);
        EXPECT_EQ(r.GetBodyRotation().y, -90.0f);
        EXPECT_EQ(r.GetReturnSlot(), i);
        EXPECT_EQ(r.GetMotionState(), MOTION_MOVE);
        EXPECT_EQ(r.GetUpReady(), 1);
        EXPECT_GE(r.GetEffects()->FindIndex("wind_01"), 0);
        EXPECT_GE(r.GetEffects()->FindIndex("back_kaelin_01"), 0);
    }
    // The pointer array has slots 0 to 3, so 4 and -1 lie just outside it and have to be refused
    // rather than used as an index.
    EXPECT_FALSE(racer[2].ResetForScene(8, ptrs, 4)) << "a slot from a peer is checked";
    EXPECT_FALSE(racer[2].ResetForScene(8, ptrs, -1));
    // The mode is set before the reset because the reset chooses the base motion and effects by
    // it. FindIndex answers -1 for an effect that is not there, so the wind of the earlier reset
    // must be gone.
    SetGameMode(GAME_MODE_CHALLENGE);
    racer[0].ResetForScene(8, ptrs, 0);
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_C_MOVE);
    EXPECT_EQ(racer[0].GetEffects()->FindIndex("wind_01"), -1);
}

TEST_F(RacerTest, SelectScreensPlaceAndTurnEachSlot)
{
    Join(4, 6);
    // The turns mirror around the middle as the places do: x runs -2.25, -0.75, 0.75, 2.25, and
    // the outer racers are turned twice as far as the inner ones.
    const float ys[4] = {-30.0f, -15.0f, 15.0f, 30.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(racer[i].GetPosition().x, -2.25f + 1.5f * static_cast<float>(i));
        EXPECT_EQ(racer[i].GetBodyRotation().y, ys[i]);
        EXPECT_EQ(racer[i].GetMotionState(), MOTION_SELECT);
        EXPECT_EQ(racer[i].GetAction(), ACTION_FREE);
    }
}

struct SetActionCase {
    int from;
    int to;
    int action;
    int lock;
    // The number of contacts the change adds, not the running total.
    int contacts;
};

TEST_F(RacerTest, SetActionTable)
{
    // Going out locks the action but is no contact, and staying free does neither. The last row
    // starts frozen: a touch then ends free instead of touched, yet is still counted.
    const SetActionCase cases[] = {
        {ACTION_FREE, ACTION_FREE, ACTION_FREE, 0, 0},     {ACTION_FREE, ACTION_TOUCHED, ACTION_TOUCHED, 1, 1},
        {ACTION_FREE, ACTION_STRUCK, ACTION_STRUCK, 1, 1}, {ACTION_FREE, ACTION_STRIKER, ACTION_STRIKER, 1, 1},
        {ACTION_FREE, ACTION_APPEAL, ACTION_APPEAL, 1, 1}, {ACTION_FREE, ACTION_HELD, ACTION_HELD, 1, 1},
        {ACTION_FREE, ACTION_OUT, ACTION_OUT, 1, 0},       {ACTION_FROZEN, ACTION_TOUCHED, ACTION_FREE, 1, 1},
    };
    Join(1);
    SetRacePhase(RACE_PHASE_RACING);
    for (const SetActionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // Every row starts from a freed racer, so the action and lock of the row before cannot
        // leak into it.
        Free(racer[0], 0.0f, 0.0f);
        if (c.from == ACTION_FROZEN)
            racer[0].Freeze();
        racer[0].UpdateAction();
        const int contacts = racer[0].GetContacts();
        racer[0].SetAction(c.to);
        EXPECT_EQ(racer[0].GetAction(), c.action);
        // The lock column is read only for rows that start free and ask for another action.
        if (c.to != ACTION_FREE && c.from != ACTION_FROZEN) {
            EXPECT_EQ(racer[0].GetActionLock(), c.lock);
        }
        EXPECT_EQ(racer[0].GetContacts() - contacts, c.contacts);
    }
}

TEST_F(RacerTest, TouchedWhileFrozenBreaksTheIceAndEndsFree)
{
    Join(1);
    SetRacePhase(RACE_PHASE_RACING);
    Free(racer[0], 0.0f, 0.0f);
    racer[0].Freeze();
    ASSERT_EQ(racer[0].GetAction(), ACTION_FROZEN);
    // The ice has to be there now, or its absence after the touch would prove nothing.
    ASSERT_GE(racer[0].GetEffects()->FindIndex(kIceEffect), 0);
    const int contacts = racer[0].GetContacts();
    racer[0].SetAction(ACTION_TOUCHED);
    EXPECT_EQ(racer[0].GetAction(), ACTION_FREE);
    EXPECT_EQ(racer[0].GetEffects()->FindIndex(kIceEffect), -1);
    EXPECT_TRUE(racer[0].IsFreezeOver());
    EXPECT_EQ(racer[0].GetContacts(), contacts + 1) << "the contact still counts";
}

// The two loops bracket 45 frames, which is 0.75 seconds at 60 frames a second: after 44 the racer
// still blinks, after 46 it is free. One frame of slack on each side keeps rounding of the timer
// out of the result.
TEST_F(RacerTest, TouchedBlinksForThreeQuartersOfASecondButNotInChallenge)
{
    Join(1);
    Free(racer[0], 0.0f, 0.0f);
    racer[0].SetAction(ACTION_TOUCHED);
    for (int f = 0; f < 44; ++f) {
        AdvanceTimers();
        racer[0].UpdateAction();
    }
    EXPECT_EQ(racer[0].GetAction(), ACTION_TOUCHED);
    for (int f = 0; f < 2; ++f) {
        AdvanceTimers();
        racer[0].UpdateAction();
    }
    EXPECT_EQ(racer[0].GetAction(), ACTION_FREE);

    SetGameMode(GAME_MODE_CHALLENGE);
    Free(racer[0], 0.0f, 0.0f);
    // A speed other than zero, so that the zero checked at the end is known to come from the
    // touch.
    racer[0].SetVelocity(Vec3(0.05f, 0.0f, 0.0f));
    racer[0].SetAction(ACTION_TOUCHED);
    for (int f = 0; f < 120; ++f) {
        AdvanceTimers();
        racer[0].UpdateAction();
    }
    EXPECT_EQ(racer[0].GetAction(), ACTION_TOUCHED);
    EXPECT_EQ(racer[0].GetVx(), 0.0f);
}

TEST_F(RacerTest, AFreezeEndsAfterSevenQuickFlapsOrItsTime)
{
    Join(1);
    Free(racer[0], 0.0f, 0.0f);
    racer[0].Freeze();
    // Six flaps are one short, so the ice must still hold; the next one breaks it.
    for (int p = 0; p < 6; ++p) {
        ClearInput(racer[0]);
        Press(racer[0], 22, 30);
        racer[0].UpdateAction();
    }
    EXPECT_EQ(racer[0].GetAction(), ACTION_FROZEN);
    Press(racer[0], 22, 30);
    racer[0].UpdateAction();
    EXPECT_EQ(racer[0].GetAction(), ACTION_FREE);

    // Frozen again with no input, so only time can end it. The loop never advances the timers, so
    // the freeze has to run out through UpdateBarrier and UpdateAction alone, within 121 passes.
    racer[0].Freeze();
    ClearInput(racer[0]);
    for (int f = 0; f < 121 && racer[0].GetAction() == ACTION_FROZEN; ++f) {
        racer[0].UpdateBarrier();
        racer[0].UpdateAction();
    }
    EXPECT_EQ(racer[0].GetAction(), ACTION_FREE);
}

// motion -> what follows its animation's end
struct EndCase {
    int state;
    // Equal to state where the motion stays in place when its animation ends.
    int next;
    int action;
};

TEST_F(RacerTest, UpdateMotionEndTable)
{
    // Three outcomes are covered: most motions return to the base motion, those with a ROOP
    // partner go on into it, and the attack, the damage attack and the ice hold their state.
    const EndCase cases[] = {
        {MOTION_UP, MOTION_MOVE, ACTION_FREE},
        {MOTION_ATTACK, MOTION_ATTACK, ACTION_FREE},
        {MOTION_ATTACK_SUCCESS, MOTION_MOVE, ACTION_FREE},
        {MOTION_BARRIER_START, MOTION_MOVE, ACTION_FREE},
        {MOTION_DAMAGE_UP, MOTION_MOVE, ACTION_FREE},
        {MOTION_DAMAGE_DOWN, MOTION_MOVE, ACTION_FREE},
        {MOTION_DAMAGE_ATTACK, MOTION_DAMAGE_ATTACK, ACTION_FREE},
        {MOTION_DAMAGE_RECOVER, MOTION_MOVE, ACTION_FREE},
        {MOTION_ATTACK_MISS, MOTION_MOVE, ACTION_FREE},
        {MOTION_SP_01, MOTION_SP_01_ROOP, ACTION_FREE},
        {MOTION_SELECT_OK, MOTION_SELECT_OK_ROOP, ACTION_FREE},
        {MOTION_WIN, MOTION_WIN_ROOP, ACTION_FREE},
        {MOTION_LOSE, MOTION_LOSE_ROOP, ACTION_FREE},
        {MOTION_DRAW, MOTION_DRAW_ROOP, ACTION_FREE},
        {MOTION_C_DAMAGE, MOTION_C_DAMAGE_ROOP, ACTION_FREE},
        {MOTION_APPEAL, MOTION_MOVE, ACTION_FREE},
        {MOTION_ICE_01, MOTION_ICE_01, ACTION_FREE},
    };
    Join(1);
    for (const EndCase& c : cases) {
        SCOPED_TRACE(kRacerMotionNames[c.state]);
        Free(racer[0], 0.0f, 0.0f);
        // The order matters: SetMotionState names the motion, SelectMotion puts it on the body,
        // and only then is there an animation to finish. UpdateMotion sees that end and picks what
        // follows.
        racer[0].SetMotionState(c.state);
        racer[0].SelectMotion();
        EXPECT_EQ(racer[0].GetBody()->GetMotion(), c.state);
        FinishAnimation(racer[0]);
        racer[0].UpdateMotion();
        EXPECT_EQ(racer[0].GetMotionState(), c.next);
        EXPECT_EQ(racer[0].GetAction(), c.action);
        // The attack keeps its state, but its end is not idle: the phase moves on and the effect
        // appears.
        if (c.state == MOTION_ATTACK) {
            EXPECT_EQ(racer[0].GetAttackPhase(), 1) << "the dive begins";
            EXPECT_GE(racer[0].GetEffects()->FindIndex("attack_01"), 0);
        }
        // Back to the base motion with one update, so a dive begun in this row does not run on
        // into the next.
        racer[0].SetMotionState(MOTION_MOVE);
        racer[0].UpdateMotion();
    }
}

struct AppealCase {
    int mode;
    int phase;
    // The score added when the appeal starts, not a total.
    int gain;
};

// A press during the striker action only queues the appeal, which begins when the running motion
// ends. Every row reaches the appeal motion; mode and phase decide only whether it earns points.
TEST_F(RacerTest, TheAppealScoresOutsideArcadeOnceTheRaceRuns)
{
    const AppealCase cases[] = {
        {GAME_MODE_LOCAL_VERSUS, RACE_PHASE_RACING, 10000}, {GAME_MODE_ONLINE, RACE_PHASE_RACING, 10000},
        {GAME_MODE_CHALLENGE, RACE_PHASE_RACING, 10000},    {GAME_MODE_ARCADE, RACE_PHASE_RACING, 0},
        {GAME_MODE_LOCAL_VERSUS, RACE_PHASE_NOT_RACING, 0},
    };
    Join(1);
    for (const AppealCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.phase);
        SetGameMode(c.mode);
        SetRacePhase(c.phase);
        Free(racer[0], 0.0f, 0.0f);
        StartTimer(20);
        racer[0].SetAction(ACTION_STRIKER);
        Press(racer[0], 23);
        racer[0].UpdateAction();
        // The press is cleared once it is queued, so later steps cannot read it as a new one.
        ClearInput(racer[0]);
        EXPECT_EQ(racer[0].GetAppealQueued(), 1);
        racer[0].SelectMotion();
        // Taken after queueing, so the gain measured is what the start of the appeal gives.
        const int score = racer[0].GetScore();
        FinishAnimation(racer[0]);
        racer[0].UpdateMotion();
        EXPECT_EQ(racer[0].GetMotionState(), MOTION_APPEAL);
        EXPECT_EQ(racer[0].GetAction(), ACTION_APPEAL);
        EXPECT_EQ(racer[0].GetScore() - score, c.gain);
    }
}

// The end table shows these two motions returning to the base motion; a failed arcade stage must
// override that. The upward speed given here has to be gone once the motion is selected.
TEST_F(RacerTest, DamageMotionsLoopOnceTheArcadeStageFailed)
{
    SetGameMode(GAME_MODE_ARCADE);
    Join(1);
    for (int state : {MOTION_DAMAGE_UP, MOTION_DAMAGE_DOWN}) {
        Free(racer[0], 0.0f, 0.0f);
        g_ArcadeResult = ARCADE_FAILED;
        racer[0].SetVelocity(Vec3(0.0f, 0.05f, 0.0f));
        racer[0].SetMotionState(state);
        racer[0].SelectMotion();
        EXPECT_EQ(racer[0].GetVy(), 0.0f);
        FinishAnimation(racer[0]);
        racer[0].UpdateMotion();
        EXPECT_EQ(racer[0].GetMotionState(), state) << "looping, no return to the base motion";
        // The result is a global, so it is cleared inside the loop, before the next motion and any
        // later test can see it.
        g_ArcadeResult = 0;
        racer[0].SetMotionState(MOTION_MOVE);
        racer[0].UpdateMotion();
    }
}

TEST_F(RacerTest, ClearAndBonusEffects)
{
    Join(1);
    Free(racer[0], 0.0f, 0.0f);
    racer[0].SetMotionState(MOTION_BARRIER_START);
    racer[0].SelectMotion();
    ASSERT_GE(racer[0].GetEffects()->FindIndex("baria_01"), 0);
    EXPECT_TRUE(racer[0].IsGuardUp());
    // Clearing must spare the barrier while the guard is up, or the racer would be guarded with
    // nothing to show it.
    racer[0].ClearActionEffects();
    EXPECT_GE(racer[0].GetEffects()->FindIndex("baria_01"), 0) << "kept while the guard is up";

    racer[0].SetBonusState(1, false, 0.0f);
    racer[0].UpdateBonusEffects();
    EXPECT_GE(racer[0].GetEffects()->FindIndex("conf_01"), 0);
    EXPECT_GE(racer[0].GetEffects()->FindIndex("conf_bind"), 0);
    EXPECT_EQ(racer[0].GetBonusScale().x, 1.0f);
    racer[0].SetBonusState(1, true, 2.5f);
    racer[0].UpdateBonusEffects();
    EXPECT_GE(racer[0].GetEffects()->FindIndex("conf_02"), 0);
    EXPECT_FLOAT_EQ(racer[0].GetBonusScale().x, 0.75f);
    // State 0 has to remove the effects of both forms, not only those of the form shown last.
    racer[0].SetBonusState(0, false, 0.0f);
    racer[0].UpdateBonusEffects();
    for (const char* e : {"conf_01", "conf_02", "conf_bind"})
        EXPECT_EQ(racer[0].GetEffects()->FindIndex(e), -1) << e;
}

struct ColourCase {
    int start;
    int button;
    int taken[3]; // colours of racers 1..3 of the same character, -1 another character
    int expected;
};

TEST_F(RacerTest, ColoursWrapAndSkipThoseOthersShow)
{
    // Buttons 8 and 12 step up, 9 and 13 step down, wrapping among four colours. From 3 with
    // button 8 and colours 0 and 1 taken, the search passes 0 and 1 and stops at 2.
    const ColourCase cases[] = {
        {0, 8, {-1, -1, -1}, 1}, {3, 8, {-1, -1, -1}, 0}, {0, 9, {-1, -1, -1}, 3},
        {0, 8, {1, 2, -1}, 3},   {3, 8, {0, 1, -1}, 2},   {0, 9, {3, 2, -1}, 1},
        {0, 12, {1, -1, -1}, 2}, {1, 13, {0, -1, -1}, 3},
    };
    Join(4, 3);
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " button " << c.button);
        // A racer marked -1 gets another character and colour 0. The second case ends on 0 all the
        // same, which shows that only racers of the same character block a colour.
        for (int i = 1; i < 4; ++i) {
            racer[i].SetCharacter(c.taken[i - 1] < 0 ? 3 : 0);
            racer[i].SetColour(c.taken[i - 1] < 0 ? 0 : c.taken[i - 1]);
        }
        racer[0].SetColour(c.start);
        ClearInput(racer[0]);
        Press(racer[0], c.button);
        EXPECT_TRUE(racer[0].ChangeColourByInput());
        EXPECT_EQ(racer[0].GetColour(), c.expected);
    }
    ClearInput(racer[0]);
    EXPECT_FALSE(racer[0].ChangeColourByInput()) << "nothing pressed";
}

TEST_F(RacerTest, WhenEveryColourIsTakenTheSearchEndsAndTheColourStays)
{
    Join(4, 3);
    for (int i = 0; i < 4; ++i)
        racer[i].SetColour(i);
    // Racer 0 shows colour 0, which 1..3 do not; give one of them 0 as well.
    racer[1].SetColour(0);
    racer[2].SetColour(1);
    racer[3].SetColour(2);
    // From 0 going up, colours 0, 1 and 2 are shown by the others, so 3 is the first free one.
    EXPECT_TRUE(racer[0].SkipTakenColour(4, 1));
    EXPECT_EQ(racer[0].GetColour(), 3);
    // Five racers' worth of colours do not fit in four: racer 0 keeps its own.
    racer[1].SetColour(3);
    // With three variants the others hold 0, 1 and 2 between them, so the search has to stop after
    // going round once and leave colour 0 in place.
    racer[0].GetBody()->GetColourSets()->variationCount = 3;
    racer[0].SetColour(0);
    racer[1].SetColour(0);
    EXPECT_FALSE(racer[0].SkipTakenColour(4, 1));
    EXPECT_EQ(racer[0].GetColour(), 0);
    // A step of 0 never reaches another colour, so this search too must end by itself.
    EXPECT_FALSE(racer[0].SkipTakenColour(4, 0));
    EXPECT_EQ(racer[0].GetColour(), 0);
}

// With a single variant a step wraps onto the same colour, so the press is reported as no change.
TEST_F(RacerTest, OneVariantChangesNothing)
{
    Join(1, 3);
    racer[0].GetBody()->GetColourSets()->variationCount = 1;
    Press(racer[0], 8);
    EXPECT_FALSE(racer[0].ChangeColourByInput());
    EXPECT_EQ(racer[0].GetColour(), 0);
}

TEST_F(RacerTest, AnAbsentRacerIsNeitherUpdatedNorDrawn)
{
    Join(1);
    racer[0].SetControlState(RACER_ABSENT);
    const Vec3 before = racer[0].GetPosition();
    EXPECT_FALSE(racer[0].Update());
    EXPECT_FALSE(racer[0].Draw());
    // The reset gave this racer a speed of 0.25, so x would move here if the absent state were not
    // checked.
    racer[0].ApplyVelocity();
    EXPECT_EQ(racer[0].GetPosition().x, before.x);
}

// Race logic and drawing share one random state. If drawing took numbers from it, the course of a
// race would depend on how often it is drawn.
TEST_F(RacerTest, DrawingDrawsNoRandomNumber)
{
    Join(4);
    SetRacePhase(RACE_PHASE_RACING);
    for (int f = 0; f < 30; ++f) {
        for (CRacer& r : racer) {
            r.Update();
            r.ApplyVelocity();
        }
        effects->Update();
        // The snapshot comes after the updates, which may use random numbers, and before the first
        // draw, so only drawing is measured.
        const RandomState before = g_RandomState;
        for (CRacer& r : racer)
            EXPECT_TRUE(r.Draw());
        effects->Draw(nullptr);
        EXPECT_EQ(std::memcmp(&before, &g_RandomState, sizeof before), 0) << "frame " << f;
    }
}

} // namespace
} // namespace racetest
