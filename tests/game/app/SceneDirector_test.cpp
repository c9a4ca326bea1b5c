/*
 * Drives a CSceneDirector through boot, threaded loading, scene changes, racer setup and release,
 * with stub work in place of the asset loads. A test writes the load pack and sets the stub before
 * it enters SCENE_BOOT, since that call starts the loading thread. Frames of Update and Draw then
 * run until loading is seen done, and the next Update takes the queued event that leads to the
 * title. The stubs share two atomics with the tests, and the racer templates, camera, queue and
 * saves are globals, so every test has to start and end with them reset.
 */
#include "game/app/SceneDirector.h"

#include "DirectorFixture.h"
#include "engine/graphics/RenderList.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirectorTesting.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/RaceTypes.h"
#include "platform/win32/Time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using directortest::DirectorTest;
using directortest::TakeMessage;

// Atomic because the loading thread runs the stub while the test thread sets or reads these two.
std::atomic<bool> s_workFinished{false};
std::atomic<int> s_workDelayMs{0};

// Stands in for the asset loads: an empty racer template, the racers made
// from it.
bool LoadNothing(CSceneDirector& director)
{
    // The delay comes before any work, so a test can count on a window in which loading is still
    // unfinished.
    std::this_thread::sleep_for(std::chrono::milliseconds(s_workDelayMs.load()));
    // CreateRacers fails on an empty template list, so one template is put in first.
    if (g_RacerModels.GetCount() == 0)
        g_RacerModels.Add(new CRacer());
    const bool made = director.CreateRacers();
    // Set after CreateRacers, so true means the stub ran to its end, whether or not the racers
    // were made.
    s_workFinished = true;
    return made;
}
// A false result from the work is what turns the load into a failed one.
bool FailLoading(CSceneDirector&) { return false; }

class SceneDirectorTest : public DirectorTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because testApp, handed to the director below, belongs to
        // it. The two atomics outlive a test and would otherwise carry its values into the next.
        DirectorTest::SetUp();
        s_workFinished = false;
        s_workDelayMs = 0;
        director = std::make_unique<CSceneDirector>();
        director->SetApplication(&testApp);
    }
    void TearDown() override
    {
        // The director goes before the hooks and the loaded globals, so its own teardown still
        // finds them in place.
        director.reset();
        SetLoadingWorkForTesting(nullptr);
        SetThreadStartFailsForTesting(false);
        directortest::FreeLoadedGlobals();
        DirectorTest::TearDown();
    }
    // Frames until loading is seen done (bounded).
    void RunUntilLoaded()
    {
        // 2000 turns of at least about 1 ms give loading some two seconds, well above the 50 and
        // 200 ms delays used here.
        for (int i = 0; i < 2000 && !director->IsLoadingDone(); ++i) {
            director->Update();
            director->Draw();
            Sleep(1);
        }
        // A failed ASSERT returns from this helper alone; the calling test carries on with its
        // next line.
        ASSERT_TRUE(director->IsLoadingDone());
    }
    // Booted, loaded, and the title reached through the loading thread's event.
    void BootToTitle()
    {
        WriteLoadPack();
        SetLoadingWorkForTesting(LoadNothing);
        ASSERT_EQ(director->ChangeScene(SCENE_BOOT), 1);
        RunUntilLoaded();
        ASSERT_FALSE(director->HasLoadingFailed());
        // Loading being done does not change the scene by itself: an Update has to take the event
        // on the main thread.
        director->Update();
        ASSERT_EQ(director->GetSceneIndex(), SCENE_TITLE);
    }

    std::unique_ptr<CSceneDirector> director;
};

TEST_F(SceneDirectorTest, LoadingSpinCountsEachPressOnceAndSlowsBackToOneDegree)
{
    struct Case {
        const char* name;
        const char* frames; // 'p' a button went down, '.' nothing new
        float speed;
        float tolerance = 1e-4f;
    };
    // From 1.5 the steps of 0.01 pass 1.0 within a rounding of it.
    static const std::string longHold = "p" + std::string(60, '.');
    // A press adds 0.5, and a frame without a new one takes off 0.01 while the speed is still at
    // least 1. So "p...." gives 1.0 + 0.5 - 4 * 0.01 = 1.46, and "p." gains 0.49. In the long
    // hold, rounding decides whether the last step ends just under 1.0 or near 0.99; 0.995 with a
    // tolerance of 0.006 takes both.
    const Case cases[] = {
        {"no press, from 1.0: one step below 1, then stays", "...", 0.99f},
        {"one press", "p", 1.5f},
        {"held: counted once, then falling", "p....", 1.46f},
        {"every other frame gains 0.49 per two frames", "p.p.p.p.", 1.0f + 4 * 0.49f},
        {"held long enough falls back below 1 and stops", longHold.c_str(), 0.995f, 0.006f},
    };
    for (const Case& c : cases) {
        // A fresh director per case, so the speed starts from 1.0 again.
        CSceneDirector d;
        d.SetApplication(&testApp);
        float angle = 0.0f;
        for (const char* f = c.frames; *f != '\0'; ++f) {
            if (*f == 'p')
                input.Press(0, kButtonConfirm);
            else
                input.Clear();
            d.UpdateLoadingSpin();
            // Summed after the call, because the angle moves by the speed already changed in that
            // frame.
            angle += d.GetSpinSpeed();
        }
        EXPECT_NEAR(d.GetSpinSpeed(), c.speed, c.tolerance) << c.name;
        EXPECT_NEAR(d.GetSpinAngle(), angle, 1e-3f) << c.name;
    }
}

TEST_F(SceneDirectorTest, LoadingSpinReadsEveryJoystickPad)
{
    // Two joysticks make pads 0 and 1 count.
    input.SetJoysticks(2);
    input.Press(1, kButtonConfirm);
    director->UpdateLoadingSpin();
    EXPECT_FLOAT_EQ(director->GetSpinSpeed(), 1.5f);
    // Pad 2 is past the joystick count.
    input.Press(2, kButtonConfirm);
    // A counted press would have raised 1.5 to 2.0; 1.49 is the plain fall of one frame.
    director->UpdateLoadingSpin();
    EXPECT_FLOAT_EQ(director->GetSpinSpeed(), 1.49f);
}

TEST_F(SceneDirectorTest, BootLoadsOnAThreadAndTheTitleIsTheFirstEvent)
{
    WriteLoadPack();
    s_workDelayMs = 50;
    SetLoadingWorkForTesting(LoadNothing);
    ASSERT_EQ(director->ChangeScene(SCENE_BOOT), 1);
    // Boot leaves the current folder in Data for every later asset path.
    EXPECT_EQ(directortest::CurrentFolder(), root.path() + "/Data");
    EXPECT_NE(GetSaveData(), nullptr);
    // While loading, the main thread only spins the picture.
    director->Update();
    director->Draw();
    // The thread may be done sooner than expected on a busy machine, so the scene is checked just
    // when loading is still on.
    if (!director->IsLoadingDone()) {
        EXPECT_EQ(director->GetSceneIndex(), SCENE_BOOT);
    }
    RunUntilLoaded();
    EXPECT_FALSE(director->HasLoadingFailed());
    EXPECT_TRUE(s_workFinished);
    EXPECT_NE(g_GameCamera, nullptr);
    EXPECT_NE(g_EventQueue, nullptr);
    director->Update();
    EXPECT_EQ(director->GetSceneIndex(), SCENE_TITLE);
    // The same pointer, not equal contents: the title works on the director's own racers.
    EXPECT_EQ(director->GetSceneSet()->GetTitleScene()->GetRacers(), director->GetRacers());
}

TEST_F(SceneDirectorTest, TheNewScenesUpdateWaitsForItsFirstDraw)
{
    BootToTitle();
    // Entering a scene sets the flag, and a Draw clears it.
    EXPECT_TRUE(director->GetSkipFlag());
    director->ChangeScene(SCENE_ROOM);
    // The cancel stays down across both Updates below, so the Draw between them is what makes the
    // difference.
    input.Press(0, kButtonCancel);
    director->Update(); // skipped: no draw yet
    EXPECT_EQ(director->GetSceneIndex(), SCENE_ROOM);
    director->Draw();
    EXPECT_FALSE(director->GetSkipFlag());
    director->Update(); // the room's menu goes back to the title
    EXPECT_EQ(director->GetSceneIndex(), SCENE_TITLE);
    EXPECT_TRUE(director->GetSkipFlag());
}

TEST_F(SceneDirectorTest, TheSameSceneIsSetUpAgainAndOnlyTheTitleClearsTheTextInput)
{
    BootToTitle();
    int field = 0;
    // The address of an int serves as a recognisable pointer. It is compared and must not be used
    // as an object.
    auto* text = reinterpret_cast<CTextInput*>(&field);
    testApp.SetTextInput(text);
    director->ChangeScene(SCENE_ROOM);
    EXPECT_EQ(testApp.GetTextInput(), text);
    director->GetSceneSet()->GetRoomScene()->SetItem(ROOM_SETUP_NAME);
    director->ChangeScene(SCENE_ROOM);
    // Item 0 shows that the room's init ran again, though the scene index did not change.
    EXPECT_EQ(director->GetSceneSet()->GetRoomScene()->GetItem(), 0) << "entered again";
    // The current scene's init alone, in place.
    director->GetSceneSet()->GetRoomScene()->SetItem(ROOM_SETUP_NAME);
    EXPECT_EQ(director->InitScene(), 1);
    EXPECT_EQ(director->GetSceneIndex(), SCENE_ROOM);
    EXPECT_EQ(director->GetSceneSet()->GetRoomScene()->GetItem(), 0) << "set up again";
    director->ChangeScene(SCENE_TITLE);
    EXPECT_EQ(testApp.GetTextInput(), nullptr);
    // Re-entering the title is not a change: a field set since stays.
    testApp.SetTextInput(text);
    director->ChangeScene(SCENE_TITLE);
    EXPECT_EQ(testApp.GetTextInput(), text);
    // kSceneCount is one past the last scene: the call returns 0 and the current scene stays.
    EXPECT_EQ(director->ChangeScene(kSceneCount), 0);
    EXPECT_EQ(director->GetSceneIndex(), SCENE_TITLE);
}

TEST_F(SceneDirectorTest, TheRoomRunsItsMenuAndItsCancelGoesBackToTheTitle)
{
    BootToTitle();
    director->ChangeScene(SCENE_ROOM);
    CRoomScene* room = director->GetSceneSet()->GetRoomScene();
    EXPECT_EQ(room->GetPage(), ROOM_PAGE_MENU);
    // Without this Draw the next Update would be skipped and the checks on the room would prove
    // nothing.
    director->Draw();
    input.Clear();
    director->Update();
    EXPECT_EQ(director->GetSceneIndex(), SCENE_ROOM) << "no key, no change";
    EXPECT_EQ(testApp.GetTextInput(), room->GetTextInput()) << "the window's messages go to the room's field";
    input.Press(0, kButtonCancel);
    director->Update();
    EXPECT_EQ(director->GetSceneIndex(), SCENE_TITLE);
    // The field belongs to the room, so the window must not keep pointing at it once the title is
    // up.
    EXPECT_EQ(testApp.GetTextInput(), nullptr);
}

// Slot i is human when i is below the joystick count, and slot 0 is human even with none. With 2
// joysticks, slots 0 and 1 are human and 2 and 3 are computers.
TEST_F(SceneDirectorTest, RacersByJoystickCount)
{
    struct Case {
        std::uint8_t joysticks;
        int control[4];
    };
    const Case cases[] = {
        {0, {RACER_HUMAN, RACER_COMPUTER, RACER_COMPUTER, RACER_COMPUTER}},
        {1, {RACER_HUMAN, RACER_COMPUTER, RACER_COMPUTER, RACER_COMPUTER}},
        {2, {RACER_HUMAN, RACER_HUMAN, RACER_COMPUTER, RACER_COMPUTER}},
        {4, {RACER_HUMAN, RACER_HUMAN, RACER_HUMAN, RACER_HUMAN}},
    };
    EXPECT_FALSE(director->CreateRacers()) << "no templates";
    g_RacerModels.Add(new CRacer());
    for (const Case& c : cases) {
        input.SetJoysticks(c.joysticks);
        ASSERT_TRUE(director->CreateRacers());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(director->GetRacer(i)->GetControlState(), c.control[i]) << int(c.joysticks) << " slot " << i;
            // Computer racers get the input manager too.
            EXPECT_EQ(director->GetRacer(i)->GetInputManager(), &input);
        }
    }
    EXPECT_EQ(director->GetRacer(4), nullptr);
}

TEST_F(SceneDirectorTest, ComputerControllersForComputerRacersAndEveryPresentOneInThePreview)
{
    BootToTitle();
    // Set after the boot, because CreateRacers in the loading work assigns the control states
    // itself.
    director->GetRacer(0)->SetControlState(RACER_HUMAN);
    director->GetRacer(1)->SetControlState(RACER_COMPUTER);
    director->GetRacer(2)->SetControlState(RACER_ABSENT);
    director->GetRacer(3)->SetControlState(RACER_COMPUTER);
    director->CreateCpuControllers();
    // Slots 1 and 3.
    EXPECT_EQ(director->GetCpuList()->GetCount(), 2u);
    director->ChangeScene(SCENE_VERSUS_SETUP);
    director->CreateCpuControllers();
    // Slot 0 now counts as well, and the absent slot 2 still does not. Adding to the old list
    // would have given 5.
    EXPECT_EQ(director->GetCpuList()->GetCount(), 3u) << "the list is cleared first";
}

TEST_F(SceneDirectorTest, AFailedLoadOnlySpinsAndClosesTheWindow)
{
    WriteLoadPack();
    SetLoadingWorkForTesting(FailLoading);
    // Returns 1 all the same, since the thread did start; the failure shows up later, through
    // HasLoadingFailed.
    ASSERT_EQ(director->ChangeScene(SCENE_BOOT), 1);
    RunUntilLoaded();
    EXPECT_TRUE(director->HasLoadingFailed());
    bool closed = false;
    for (int i = 0; i < 2000 && !closed; ++i) {
        // Polled, because the message may arrive after loading is already seen done.
        closed = TakeMessage(WM_CLOSE);
        Sleep(1);
    }
    EXPECT_TRUE(closed);
    // The event queue exists, but the title event never came: nothing is
    // drained and no scene runs on the half-made director.
    const float angle = director->GetSpinAngle();
    for (int i = 0; i < 3; ++i) {
        director->Update();
        director->Draw();
    }
    EXPECT_EQ(director->GetSceneIndex(), SCENE_BOOT);
    EXPECT_GT(director->GetSpinAngle(), angle);
}

TEST_F(SceneDirectorTest, BootFailuresEndLoadingAndQuit)
{
    // No Load.gpk: the game's message, and the folder is the caller's again.
    boxes.clear();
    EXPECT_EQ(director->ChangeScene(SCENE_BOOT), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Data\\Console\\Load.gpkが開けません");
    // A failed boot counts as done too, so a loop that waits for loading ends; HasLoadingFailed
    // tells the two outcomes apart.
    EXPECT_TRUE(director->IsLoadingDone());
    EXPECT_TRUE(director->HasLoadingFailed());
    EXPECT_EQ(directortest::CurrentFolder(), root.path());
    EXPECT_TRUE(TakeMessage(WM_QUIT));

    // A loading thread the system refuses.
    CSceneDirector second;
    second.SetApplication(&testApp);
    WriteLoadPack();
    SetThreadStartFailsForTesting(true);
    // The pack is there this time, so the refused thread is what makes the boot return 0.
    EXPECT_EQ(second.ChangeScene(SCENE_BOOT), 0);
    EXPECT_TRUE(second.IsLoadingDone());
    EXPECT_TRUE(second.HasLoadingFailed());
    EXPECT_TRUE(TakeMessage(WM_QUIT));
    second.Update();
    EXPECT_EQ(second.GetSceneIndex(), SCENE_BOOT);
    // Release returns (nothing to wait for).
    EXPECT_EQ(second.Release(), 1);
}

TEST_F(SceneDirectorTest, ReleaseWaitsForASlowLoaderAndWritesTheSaves)
{
    WriteLoadPack();
    // Long enough that Release is called while the stub is still asleep.
    s_workDelayMs = 200;
    SetLoadingWorkForTesting(LoadNothing);
    ASSERT_EQ(director->ChangeScene(SCENE_BOOT), 1);
    director->Release();
    // True just after Release shows that it waited for the thread, which works on the director and
    // its globals.
    EXPECT_TRUE(s_workFinished);
    EXPECT_EQ(g_EventQueue, nullptr);
    EXPECT_EQ(director->GetSceneSet(), nullptr);
    EXPECT_EQ(GetSaveData(), nullptr);
    // The shell's test gives 0 when the file exists; the single quotes keep a path with spaces in
    // one piece.
    EXPECT_TRUE(std::system(("test -f '" + root.path() + "/user/Velmorin/ZRK/Config.dat'").c_str()) == 0);
    EXPECT_TRUE(std::system(("test -f '" + root.path() + "/user/Velmorin/ZRK/Record.dat'").c_str()) == 0);
}

TEST_F(SceneDirectorTest, BootUsesTheSettingsAndChecksThemAsIndices)
{
    WriteLoadPack();
    // Settings as the file holds them, one screen size and one key out of range.
    CSaveData save;
    // Defaults first, so the file differs from them just in the fields set below.
    save.SetConfigDefaults();
    save.SetRecordDefaults();
    save.GetConfig()->screenSize = 1;
    save.GetConfig()->keyMap[3] = 0x1E;
    save.GetConfig()->padMap[5][2] = 7;
    ASSERT_TRUE(save.WriteConfig());
    SetLoadingWorkForTesting(LoadNothing);
    ASSERT_EQ(director->ChangeScene(SCENE_BOOT), 1);
    // Screen size 1 is 800 by 600, scaled against 1024 by 768: 0.78125 both ways.
    EXPECT_FLOAT_EQ(g_ScreenScaleX, 800.0f / 1024.0f);
    EXPECT_FLOAT_EQ(g_ScreenScaleY, 600.0f / 768.0f);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(input.GetPadState(p)->keyMap[3], 0x1E);
    // The settings index by button, then pad: padMap[5][2] becomes entry 5 of pad 2, in both of
    // its button maps.
    EXPECT_EQ(input.GetPadState(2)->diButtonMap[5], 7);
    EXPECT_EQ(input.GetPadState(2)->xiButtonMap[5], 7);
}

} // namespace
