/*
 * These tests drive CInputManager through scripted keys, mouse, cursor, focus and virtual
 * controllers, then read back the PadState blocks that a poll fills. A case usually creates its
 * virtual pads, calls Start, scripts some input, calls Update and checks the result. Input changes
 * show up only at the next Update, so the number of polls is part of what is tested. Mouse buttons
 * use logical numbers from 0, and action q is logical button 8 + q, so action 14 is checked as
 * index 22. The mapping, stick and timer steps are also fed exact values directly.
 */
#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/input/InputManager.h"
#include "platform/dinput/InputScript.h"
#include "platform/dinput/VirtualPad.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The cases count controllers, so they need a machine without real ones.
bool RealControllersPresent()
{
    // SDL is acquired just for the count, and the release below pairs with a successful acquire
    // only. SetUp runs this before the test body creates virtual pads, so those cannot be mistaken
    // for real ones.
    if (!qplat::AcquireSdl(SDL_INIT_JOYSTICK))
        return false;
    const bool any = SDL_NumJoysticks() > 0;
    qplat::ReleaseSdl(SDL_INIT_JOYSTICK);
    return any;
}

// Init returns 0 for a null window, so the cases need a handle that is not null. No window was
// created for it, so it must not be used for real window work.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4242)); }

// Reaches the raw joystick state so the mapping step can be fed exact values.
class ProbeManager : public CInputManager {
public:
    // Returns a reference into the manager's own array without a range check. Writes through it
    // are what MapJoystickButtons reads next, and the values that step writes back can be checked
    // here too.
    DIJOYSTATE2& Joy(int n) { return m_currentJoystick[n]; }
};

class InputManagerTest : public ::testing::Test {
    // Constructed before SetUp sets the frame time and destroyed after TearDown, so it spans the
    // changes a case makes to the clock.
    FrameTimerKeeper m_keepClock;

protected:
    void SetUp() override
    {
        if (RealControllersPresent())
            GTEST_SKIP() << "real controllers attached";
        // With a fixed frame time of 16, each poll adds 16 to a running timer, which is where the
        // expected 16, 32 and 320 in the cases come from. A case that wants another step calls
        // SetFrameTime itself.
        qplat::SetTestClock(5000);
        SetFrameTime(16);
    }

    void TearDown() override
    {
        // The manager goes first, while the scripted environment it ran in is still in place.
        // Virtual pads declared inside a test body are already destroyed by now, so the manager
        // outlives them. This also runs after a skipped SetUp, when m is still null and the reset
        // does nothing.
        m.reset();
        qplat::ClearDirectInputFaults();
        qplat::ClearScriptedCursor();
        qplat::ClearMessageBoxSink();
        qplat::ClearTestClock();
        qplat::PumpSdlEvents();
    }

    // Initialised, focused, and polled once so every device is acquired.
    void Start()
    {
        // Joysticks are enumerated by Init, so a pad that a case expects to be found must exist
        // before Start. The poll below counts as a frame: an untouched button has an idle time of
        // 16 afterwards.
        m = std::make_unique<ProbeManager>();
        ASSERT_EQ(m->Init(FakeWindow()), 1);
        qplat::ScriptFocus(true);
        m->Update();
    }

    // Gives the live block, so a case can change maps, swap flags or vibration and see the effect
    // at the next Update. It needs Start first, and p in 0..15, because GetPadState returns null
    // outside that range.
    PadState& Pad(int p) { return *m->GetPadState(p); }

    std::unique_ptr<ProbeManager> m;
};

// Every required device failure must make Init return 0 and show exactly one message box with its
// own text. A null window fails without a box.
TEST_F(InputManagerTest, InitFailsOnNullWindowAndOnEachRequiredDevice)
{
    std::vector<qplat::MessageBoxRecord> boxes;
    // Takes the place of the real dialog, so a failing Init cannot block the run waiting for a
    // click. The records are kept for the checks below.
    qplat::SetMessageBoxSink([&](const qplat::MessageBoxRecord& r) {
        boxes.push_back(r);
        return IDOK;
    });
    {
        CInputManager plain;
        EXPECT_EQ(plain.Init(nullptr), 0);
    }
    EXPECT_TRUE(boxes.empty());

    using F = qplat::DirectInputFault;
    const struct {
        F fault;
        const char* text;
    } cases[] = {
        {F::Create, "DirectInput8オブジェクトの生成に失敗しました"},
        {F::KeyboardCreate, "DirectInput8\nキーボードオブジェクトの生成に失敗しました"},
        {F::KeyboardFormat, "DirectInput8\nキーボードのデータ設定に失敗しました"},
        {F::KeyboardCooperative, "DirectInput8\nキーボードの協調設定に失敗しました"},
        {F::MouseCreate, "DirectInput8\nマウスオブジェクトの生成に失敗しました"},
        {F::MouseFormat, "DirectInput8\nマウスのデータ設定に失敗しました"},
        {F::MouseCooperative, "DirectInput8\nマウスの協調設定に失敗しました"},
    };
    for (const auto& c : cases) {
        boxes.clear();
        // Faults stay set until cleared, so the previous one is removed first. Otherwise an
        // earlier step would fail again and its text would appear instead of the one expected
        // here.
        qplat::ClearDirectInputFaults();
        qplat::SetDirectInputFault(c.fault, true);
        CInputManager failing;
        EXPECT_EQ(failing.Init(FakeWindow()), 0) << c.text;
        // Has to be fatal, because the lines below index boxes[0].
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].type, MB_OK);
    }

    // A failed joystick enumeration fails quietly.
    boxes.clear();
    qplat::ClearDirectInputFaults();
    qplat::SetDirectInputFault(F::EnumDevices, true);
    // A joystick is present, so the count of 0 below comes from the failed enumeration and not
    // from having nothing to find.
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 2, 0);
    CInputManager enumFails;
    EXPECT_EQ(enumFails.Init(FakeWindow()), 0);
    EXPECT_EQ(enumFails.GetJoystickCount(), 0);
    EXPECT_TRUE(boxes.empty());
}

// A joystick that fails during its own set-up does not fail Init. It still counts as enumerated,
// so GetJoystickCount is 1 while GetJoystickState(0) is null: callers must check the state pointer
// and not rely on the count.
TEST_F(InputManagerTest, JoystickSetUpFailuresLeaveTheSlotEmpty)
{
    using F = qplat::DirectInputFault;
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 2, 0);
    for (F f : {F::JoystickFormat, F::JoystickCooperative, F::JoystickEnumObjects}) {
        qplat::ClearDirectInputFaults();
        qplat::SetDirectInputFault(f, true);
        ProbeManager mgr;
        ASSERT_EQ(mgr.Init(FakeWindow()), 1);
        EXPECT_EQ(mgr.GetJoystickCount(), 1);
        EXPECT_EQ(mgr.GetJoystickState(0), nullptr) << static_cast<int>(f);
        mgr.Update(); // must not touch a released device
        EXPECT_EQ(mgr.GetPadState(0)->analogueAvailable, 0);
    }
}

TEST_F(InputManagerTest, KeyHeldForThreePollsThenReleased)
{
    Start();
    ASSERT_TRUE(qplat::ScriptKey(DIK_UP, true)); // action 0 -> logical 8
    // The poll that first sees the key reports hold time 0, and time is added only when the
    // previous poll had it down too: 0, then 16, then 32.
    const int expectedHold[] = {0, 16, 32};
    for (int poll = 0; poll < 3; ++poll) {
        m->Update();
        EXPECT_EQ(Pad(0).pressed[8], poll == 0 ? 1 : 0) << poll;
        EXPECT_EQ(m->WasKeyPressed(DIK_UP), poll == 0 ? 1 : 0) << poll;
        EXPECT_EQ(Pad(0).held[8], 1);
        EXPECT_EQ(Pad(0).up[8], 0);
        EXPECT_EQ(Pad(0).holdTime[8], expectedHold[poll]) << poll;
        EXPECT_EQ(Pad(0).idleTime[8], 0);
    }
    qplat::ScriptKey(DIK_UP, false);
    m->Update();
    EXPECT_EQ(Pad(0).released[8], 1);
    // Idle time follows the same rule as hold time. The poll that sees the release reports 0, the
    // next one 16, and after the frame time changes to 33 it reads 16 + 33 = 49.
    EXPECT_EQ(Pad(0).held[8], 0);
    EXPECT_EQ(Pad(0).holdTime[8], 0);
    EXPECT_EQ(Pad(0).idleTime[8], 0);
    m->Update();
    EXPECT_EQ(Pad(0).released[8], 0);
    EXPECT_EQ(Pad(0).idleTime[8], 16);
    SetFrameTime(33);
    m->Update();
    EXPECT_EQ(Pad(0).idleTime[8], 49);
}

TEST_F(InputManagerTest, TimersCountTheFrameTimersMilliseconds)
{
    Start();
    FrameTimerInit(60);
    // The order matters: the clock moves, the tick turns that into the frame's milliseconds, and
    // only then does Update add them to the timers.
    const auto frame = [&](DWORD ms) {
        qplat::AdvanceTestClock(ms);
        FrameTimerTick();
        m->Update();
    };
    frame(16);
    // Logical 21 is never pressed here, so its idle time grows by the full length of each frame.
    // Taking the value after one frame makes the check independent of what Start had already
    // added.
    const std::int32_t idle = Pad(0).idleTime[21];
    qplat::ScriptKey(DIK_Z, true); // action 14 -> logical 22
    frame(17);
    EXPECT_EQ(Pad(0).pressed[22], 1);
    EXPECT_EQ(Pad(0).idleTime[21], idle + 17);
    frame(20);
    frame(16);
    // The press frame of 17 ms adds nothing to the hold. The two later frames give 20 + 16 = 36.
    EXPECT_EQ(Pad(0).holdTime[22], 36);
    FrameTimerShutdown();

    // Times stop at the top instead of wrapping to negative.
    PadState s{};
    // Button 0 is down in both polls, so its hold time runs; button 1 is up in both, so its idle
    // time runs. Adding 16 to either would pass INT32_MAX.
    s.previous[0] = s.current[0] = 1;
    s.holdTime[0] = INT32_MAX - 5;
    s.idleTime[1] = INT32_MAX - 1;
    SetFrameTime(16);
    CInputManager::UpdateTimers(&s);
    EXPECT_EQ(s.holdTime[0], INT32_MAX);
    EXPECT_EQ(s.idleTime[1], INT32_MAX);
}

TEST_F(InputManagerTest, KeyScriptPlaysTimedPresses)
{
    Start();
    qplat::KeyScript script;
    // Arguments are the start frame and, for keys, the length: RETURN covers frames 1 to 3 and
    // then frame 4, and the mouse button is down on frame 2 alone.
    script.Key(DIK_RETURN, 1, 3).Key(DIK_RETURN, 4, 1).MouseButton(0, 2);
    std::vector<int> decide;
    std::vector<int> click;
    while (!script.Done()) {
        script.Advance();
        m->Update();
        // Packs two flags into one number: 0 is up, 1 is held, and 3 is down with a fresh press.
        // Only frame 1 gives 3.
        decide.push_back(Pad(0).current[31] + 2 * Pad(0).pressed[31]);
        click.push_back(Pad(0).current[0]);
    }
    // Held on frames 1-3, let go and pressed again on frame 4: a new press
    // needs a poll in between, so frame 4 continues the hold.
    EXPECT_EQ(decide, (std::vector<int>{0, 3, 1, 1, 1, 0}));
    EXPECT_EQ(click, (std::vector<int>{0, 0, 1, 0, 0, 0}));
}

// Mapped actions from the keyboard reach pad 0 only, while function keys, digits and mouse buttons
// reach every pad sampled here. Action 4 stays 0 even with its key down, because the keyboard does
// not feed that action.
TEST_F(InputManagerTest, KeyboardDrivesPadZeroActionsAndEveryPadsKeyButtons)
{
    Start();
    qplat::ScriptKey(DIK_UP, true);     // action 0
    qplat::ScriptKey(DIK_W, true);      // action 4: never from keys
    qplat::ScriptKey(DIK_RETURN, true); // action 23 -> logical 31
    qplat::ScriptKey(DIK_F1, true);     // logical 32
    qplat::ScriptKey(DIK_F12, true);    // logical 43
    qplat::ScriptKey(DIK_1, true);      // logical 46
    qplat::ScriptKey(DIK_0, true);      // logical 55
    qplat::ScriptMouseButton(1, true);  // right -> logical 1
    m->Update();
    EXPECT_EQ(Pad(0).current[8], 1);
    EXPECT_EQ(Pad(0).current[12], 0);
    EXPECT_EQ(Pad(0).current[31], 1);
    for (int p : {0, 1, 7, 15}) {
        EXPECT_EQ(Pad(p).current[32], 1) << p;
        EXPECT_EQ(Pad(p).current[43], 1) << p;
        EXPECT_EQ(Pad(p).current[46], 1) << p;
        EXPECT_EQ(Pad(p).current[55], 1) << p;
        EXPECT_EQ(Pad(p).current[1], 1) << p;
        EXPECT_EQ(Pad(p).current[0], 0) << p;
    }
    EXPECT_EQ(Pad(1).current[8], 0) << "only pad 0 reads the key map";
    EXPECT_EQ(Pad(1).current[31], 0);

    // Without focus, keys and mouse read as released.
    qplat::ScriptFocus(false);
    // Losing focus counts as letting go, so a release is reported for the key that was still
    // physically down. Joysticks behave differently and keep their last state.
    m->Update();
    EXPECT_EQ(Pad(0).current[8], 0);
    EXPECT_EQ(Pad(0).released[8], 1);
    EXPECT_EQ(Pad(3).current[1], 0);
}

TEST_F(InputManagerTest, OutOfRangeMapsFromSettingsAreUnmapped)
{
    qplat::VirtualPad pad = qplat::VirtualPad::Controller();
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 12, 1);
    Start();
    // Map entries are used as array indexes, so values just past the end, far past it and negative
    // all have to read as unmapped. With q % 6 each of the six lands on several actions.
    const std::int32_t bad[] = {256, 300, -1, INT_MIN, INT_MAX, 0x10000};
    for (int q = 0; q < INPUT_ACTIONS; ++q) {
        for (int p = 0; p < INPUT_PAD_COUNT; ++p) {
            Pad(p).keyMap[q] = bad[q % 6];
            Pad(p).xiButtonMap[q] = q % 2 == 0 ? 48 : -7;
            Pad(p).diButtonMap[q] = q % 2 == 0 ? INT_MIN : 1000;
        }
    }
    for (int p = 0; p < INPUT_PAD_COUNT; ++p) {
        for (int k = 0; k < INPUT_MOUSE_BUTTONS; ++k)
            Pad(p).mouseMap[k] = k % 2 == 0 ? 8 : -1;
    }
    // The joystick number is an index as well. No joystick 200 exists, so pad 5 must simply read
    // none.
    Pad(5).joystickNumber = 200;
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    stick.SetButton(0, true);
    qplat::ScriptMouseButton(0, true);
    for (int i = 0; i < 3; ++i)
        m->Update();
    for (int p = 0; p < INPUT_PAD_COUNT; ++p) {
        // Stops at 31 because these are the buttons that go through the maps. From 32 on, the keys
        // are fixed and no map entry applies.
        for (int b = 0; b < 32; ++b)
            EXPECT_EQ(Pad(p).current[b], 0) << p << " " << b;
    }
    EXPECT_EQ(m->GetKeyState(256), 0);
    EXPECT_EQ(m->GetKeyState(-1), 0);
    EXPECT_EQ(m->WasKeyPressed(1000), 0);
    // The readers take bad indexes too: there are 16 pads and 56 logical buttons, so 16 and 56 are
    // the first values refused.
    EXPECT_EQ(m->GetPadState(16), nullptr);
    EXPECT_EQ(m->GetPadState(-1), nullptr);
    EXPECT_EQ(m->WasPressed(0, 56), 0);
    EXPECT_EQ(m->IsHeld(0, -1), 0);
    EXPECT_EQ(m->AnyButtonDown(99), 0);
}

TEST_F(InputManagerTest, WheelButtonsNeedSixUnits)
{
    Start();
    const auto wheel = [](float units) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        // SDL counts whole notches, and one notch is 120 units, so dividing lets a case send a
        // fraction of a notch.
        e.wheel.preciseY = units / 120.0f;
        qplat::DispatchSdlEvent(e);
    };
    wheel(5);
    m->Update();
    // The wheel value is a tenth of the units: 5 gives 0.5, and a full notch down gives -120 / 10
    // = -12. Five units are too few for button 44, six are enough.
    EXPECT_FLOAT_EQ(Pad(0).wheel, 0.5f);
    EXPECT_EQ(Pad(0).current[44], 0);
    wheel(6);
    m->Update();
    EXPECT_EQ(Pad(0).pressed[44], 1);
    EXPECT_EQ(Pad(9).pressed[44], 1);
    // The wheel has no release event of its own. A poll without new movement brings the button
    // back to 0, and that is what produces the release.
    m->Update();
    EXPECT_EQ(Pad(0).current[44], 0) << "one poll only";
    EXPECT_EQ(Pad(0).released[44], 1);
    qplat::ScriptMouseWheel(-1);
    m->Update();
    EXPECT_FLOAT_EQ(Pad(0).wheel, -12.0f);
    EXPECT_EQ(Pad(0).current[45], 1);
    EXPECT_EQ(Pad(0).current[44], 0);
}

// Angles start at 0 for up and grow clockwise, and a centred stick reads 90 with length 0. Keys 9
// and 11 set y and x to -1, so the angle is 315 and the length is the square root of 2. Only pad 0
// gets a second stick from the keys.
TEST_F(InputManagerTest, PadWithoutDevicesHasACentredStickAndKeySecondStick)
{
    Start();
    m->Update();
    for (int p : {0, 3, 4, 15}) {
        EXPECT_EQ(Pad(p).analogueAvailable, 0) << p;
        EXPECT_EQ(Pad(p).stick1Length, 0.0f);
        EXPECT_FLOAT_EQ(Pad(p).stick1Angle, 90.0f);
        EXPECT_FLOAT_EQ(Pad(p).stick2Angle, 90.0f);
    }
    qplat::ScriptKey(DIK_NUMPAD2, true); // action 9
    qplat::ScriptKey(DIK_NUMPAD8, true); // action 10
    qplat::ScriptKey(DIK_NUMPAD4, true); // action 11
    m->Update();
    EXPECT_FLOAT_EQ(Pad(0).stick2Y, -1.0f) << "action 9 wins over action 10";
    EXPECT_FLOAT_EQ(Pad(0).stick2X, -1.0f);
    EXPECT_FLOAT_EQ(Pad(0).stick2Length, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(Pad(0).stick2Angle, 315.0f);
    EXPECT_FLOAT_EQ(Pad(1).stick2Y, 0.0f);
}

// Directions such as logical 8 and 17 do not count as a button, so steering alone cannot satisfy a
// "press any button" check. Logical 16, which is not a direction, does.
TEST_F(InputManagerTest, AnyButtonDownSkipsTheDirections)
{
    Start();
    qplat::ScriptKey(DIK_UP, true);
    m->Update();
    EXPECT_EQ(Pad(0).pressed[8], 1);
    EXPECT_EQ(m->AnyButtonDown(0), 0);
    qplat::ScriptKey(DIK_NUMPAD2, true); // logical 17
    m->Update();
    EXPECT_EQ(m->AnyButtonDown(0), 0);
    qplat::ScriptKey(DIK_T, true); // action 8, logical 16
    m->Update();
    EXPECT_EQ(m->AnyButtonDown(0), 1);
    m->Update();
    EXPECT_EQ(m->AnyButtonPressed(0), 0) << "nothing new";
    qplat::ScriptKey(DIK_F1, true);
    m->Update();
    EXPECT_EQ(m->AnyButtonDown(2), 1);
    qplat::ScriptMouseButton(0, true);
    m->Update();
    EXPECT_EQ(m->AnyButtonDown(2), 1);
}

TEST_F(InputManagerTest, MouseDeltaHasADeadZoneAndNoJumpOnTheFirstPoll)
{
    qplat::SetScriptedCursor(400, 300);
    Start();
    EXPECT_EQ(Pad(0).mouseDeltaX, 0.0f);
    EXPECT_EQ(Pad(0).mouseDeltaY, 0.0f);
    // Offsets of up to 5 from the anchor at (400, 300) read as no movement. They are measured from
    // the anchor and not from the last poll: going from y 295 to 305 is a step of 10 and still
    // gives 0.
    const int jitter[][2] = {{403, 302}, {405, 295}, {398, 305}, {400, 300}};
    for (const auto& j : jitter) {
        qplat::SetScriptedCursor(j[0], j[1]);
        m->Update();
        EXPECT_EQ(Pad(0).mouseDeltaX, 0.0f);
        EXPECT_EQ(Pad(0).mouseDeltaY, 0.0f);
    }
    qplat::SetScriptedCursor(420, 290);
    m->Update();
    EXPECT_EQ(Pad(0).mouseDeltaX, 20.0f);
    EXPECT_EQ(Pad(0).mouseDeltaY, -10.0f);
    // The anchor still holds the old position on the poll that reports the move, and follows
    // afterwards. That is why the next delta is -30 - 420 = -450.
    EXPECT_EQ(Pad(0).mouseAnchorX, 400.0f);
    qplat::SetScriptedCursor(-30, 290); // outside the window
    m->Update();
    EXPECT_EQ(Pad(0).mouseDeltaX, -450.0f);
    float pos[2] = {};
    m->GetCursorPos(pos);
    EXPECT_EQ(pos[0], -30.0f);
    m->GetCursorPos(nullptr);
}

TEST_F(InputManagerTest, ComputeStickTruncatesClampsAndMeasures)
{
    struct Case {
        float x, y;
        float qx, qy, angle, length;
    };
    const float nan = std::nanf("");
    // Values are cut to two decimals towards zero, so 0.199 becomes 0.19 and -0.199 becomes -0.19,
    // then limited to -1..1. NaN ends up as -1. Angle and length come from the cut values, not
    // from the input.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 90.0f, 0.0f},      {0.0f, -1.0f, 0.0f, -1.0f, 0.0f, 1.0f},
        {1.0f, 0.0f, 1.0f, 0.0f, 90.0f, 1.0f},      {0.0f, 1.0f, 0.0f, 1.0f, 180.0f, 1.0f},
        {-1.0f, 0.0f, -1.0f, 0.0f, 270.0f, 1.0f},   {-1.0f, -1.0f, -1.0f, -1.0f, 315.0f, std::sqrt(2.0f)},
        {0.199f, -0.199f, 0.19f, -0.19f, 45.0f, std::sqrt(0.19f * 0.19f * 2)},
        {1.7f, -3.0f, 1.0f, -1.0f, 45.0f, std::sqrt(2.0f)},
        {nan, 0.0f, -1.0f, 0.0f, 270.0f, 1.0f},
    };
    for (const Case& c : cases) {
        PadState s{};
        s.stick1X = c.x;
        s.stick1Y = c.y;
        CInputManager::ComputeStick(&s);
        EXPECT_FLOAT_EQ(s.stick1X, c.qx) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(s.stick1Y, c.qy) << c.x << "," << c.y;
        EXPECT_NEAR(s.stick1Angle, c.angle, 1e-4) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(s.stick1Length, c.length) << c.x << "," << c.y;
        // The angle must stay in 0 to just under 360. For (-1, -1) the raw result of -45 wraps
        // round to 315.
        EXPECT_GE(s.stick1Angle, 0.0f);
        EXPECT_LT(s.stick1Angle, 360.0f);
    }
    CInputManager::ComputeStick(nullptr);
    CInputManager::UpdateTimers(nullptr);
}

TEST_F(InputManagerTest, VibrationFadesWithTheFrameTime)
{
    PadState s{};
    // The rate is strength lost per second, so a 16 ms frame takes 20000 * 16 / 1000 = 320. From
    // 10000, 31 calls leave 10000 - 9920 = 80, and the next call drops that to 0.
    s.vibrationFadeRate = 20000;
    s.vibrationLeft = 10000;
    s.vibrationRight = 300;
    CInputManager::UpdateTimers(&s);
    EXPECT_EQ(s.vibrationLeft, 9680);
    EXPECT_EQ(s.vibrationRight, 0) << "a strength at or below the step drops to 0";
    for (int poll = 2; poll <= 31; ++poll)
        CInputManager::UpdateTimers(&s);
    EXPECT_EQ(s.vibrationLeft, 80);
    CInputManager::UpdateTimers(&s);
    EXPECT_EQ(s.vibrationLeft, 0);

    // A frame of 17 ms at rate 1000 takes 17, so the step follows the actual frame time and is not
    // a fixed amount per poll.
    SetFrameTime(17);
    s.vibrationLeft = 1000;
    s.vibrationFadeRate = 1000;
    CInputManager::UpdateTimers(&s);
    EXPECT_EQ(s.vibrationLeft, 983);
}

TEST_F(InputManagerTest, XInputPadDrivesActionsSticksAndRumble)
{
    qplat::VirtualPad pad = qplat::VirtualPad::Controller();
    Start();
    EXPECT_EQ(Pad(0).xinputEnabled, 1);
    EXPECT_EQ(Pad(4).xinputEnabled, 0);
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, true); // pad button 14 -> action 14 -> logical 22
    // 6001 is the first value outside the dead zone, and 6000 further down reads as 0. The axis is
    // not rescaled after the dead zone: 6001 / 32767 is about 0.183, cut to 0.18.
    pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 6001);
    pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // up
    m->Update();
    EXPECT_EQ(Pad(0).analogueAvailable, 1);
    EXPECT_EQ(Pad(0).pressed[22], 1);
    EXPECT_EQ(Pad(0).current[12], 1) << "left stick up is pad button 4";
    EXPECT_FLOAT_EQ(Pad(0).stick1X, 0.18f);
    EXPECT_FLOAT_EQ(Pad(0).stick1Y, -1.0f);
    EXPECT_EQ(Pad(1).current[22], 0) << "pad 1 has no controller";

    pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 6000);
    m->Update();
    EXPECT_EQ(Pad(0).stick1X, 0.0f);

    // Swapped second stick: its horizontal push drives pad button 10.
    Pad(0).swapSticks = 1;
    pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    m->Update();
    EXPECT_EQ(Pad(0).current[8 + 10], 1);
    EXPECT_EQ(Pad(0).current[8 + 12], 0);
    EXPECT_FLOAT_EQ(Pad(0).stick2Y, -1.0f);
    EXPECT_FLOAT_EQ(Pad(0).stick2X, 0.0f);

    // Vibration reaches the motors each poll and fades to a stop.
    Pad(0).vibrationLeft = 640;
    Pad(0).vibrationRight = 320;
    m->Update();
    // The motors get the strength as it was before this poll's fade, so they run at 640 while the
    // block already holds 320. The stop therefore reaches the motors one poll after the block
    // reads 0.
    EXPECT_EQ(pad.RumbleLow(), 640);
    EXPECT_EQ(pad.RumbleHigh(), 320);
    EXPECT_EQ(Pad(0).vibrationLeft, 320);
    EXPECT_EQ(Pad(0).vibrationRight, 0);
    m->Update();
    EXPECT_EQ(pad.RumbleLow(), 320);
    m->Update();
    EXPECT_EQ(pad.RumbleLow(), 0);
    EXPECT_EQ(pad.RumbleHigh(), 0);

    // Large enough that one fade step cannot reach 0, so the motor is still running when Release
    // is called.
    Pad(0).vibrationLeft = 60000;
    m->Update();
    EXPECT_GT(pad.RumbleLow(), 0);
    m->Release();
    EXPECT_EQ(pad.RumbleLow(), 0) << "release stops the motors";
}

TEST_F(InputManagerTest, XInputInversionOfTheFarEndKeepsItsSide)
{
    CXInputPad pad;
    pad.Init(0);
    std::int32_t out[INPUT_PAD_BUTTONS];
    // Filled with a value the mapping never writes, so the zeros checked below prove that the step
    // overwrote the entries.
    for (auto& b : out)
        b = 7;
    XINPUT_GAMEPAD& g = pad.GetState().Gamepad;
    // Negating -32768 gives 32768, which does not fit in a 16-bit axis. It has to become 32767:
    // wrapping back to -32768 would leave the stick on the wrong side and set button 9 instead of
    // 10.
    g.sThumbRY = -32768;
    g.sThumbRX = -32768;
    // These sit on the edges: 16383 on the left stick counts as a push and 16382 does not, 128 on
    // a trigger counts and 127 does not. The invert flags act on the right stick only, so the left
    // values keep their signs.
    g.sThumbLY = 16383;
    g.sThumbLX = -16382;
    g.bLeftTrigger = 128;
    g.bRightTrigger = 127;
    pad.MapButtons(out, 0, 1, 1);
    EXPECT_EQ(g.sThumbRY, 32767);
    EXPECT_EQ(g.sThumbRX, 32767);
    EXPECT_EQ(out[10], 1);
    EXPECT_EQ(out[9], 0);
    EXPECT_EQ(out[12], 1);
    EXPECT_EQ(out[4], 1);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[19], 1);
    EXPECT_EQ(out[21], 0);
    for (int i = 24; i < INPUT_PAD_BUTTONS; ++i)
        EXPECT_EQ(out[i], 0) << i;

    g.sThumbLY = 6000;
    g.sThumbLX = -6001;
    pad.MapButtons(out, 0, 0, 0);
    EXPECT_EQ(g.sThumbLY, 0);
    EXPECT_EQ(g.sThumbLX, -6001);
}

TEST_F(InputManagerTest, XInputPadUnpluggedAndBackKeepsThePadWorking)
{
    qplat::VirtualPad pad = qplat::VirtualPad::Controller();
    Start();
    pad.SetButton(SDL_CONTROLLER_BUTTON_B, true); // logical 23
    m->Update();
    ASSERT_EQ(Pad(0).current[23], 1);

    // An absent controller must read as released, not frozen. Since a poll sees the button up, the
    // same button after plugging in is a new press.
    pad.Unplug();
    m->Update();
    EXPECT_EQ(Pad(0).current[23], 0) << "nothing stays held while the pad is away";
    EXPECT_EQ(Pad(0).released[23], 1);
    qplat::ScriptKey(DIK_UP, true);
    m->Update();
    EXPECT_EQ(Pad(0).current[8], 1) << "the keyboard still works";
    qplat::ScriptKey(DIK_UP, false);

    ASSERT_TRUE(pad.Plug());
    pad.SetButton(SDL_CONTROLLER_BUTTON_B, true);
    m->Update();
    EXPECT_EQ(Pad(0).pressed[23], 1);
    EXPECT_EQ(Pad(0).analogueAvailable, 1);
}

TEST_F(InputManagerTest, JoystickDrivesThePadThroughTheDirectInputMap)
{
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(6, 12, 1);
    Start();
    EXPECT_EQ(m->GetJoystickCount(), 1);
    EXPECT_EQ(Pad(0).analogueAvailable, 1);
    stick.SetButton(0, true);     // pad button 14 -> logical 22
    stick.SetButton(10, true);    // pad button 8 -> logical 16
    // Arguments of Joystick are axes, buttons and hats, so axis 5 and hat 0 exist on this one.
    // Full travel of an SDL axis arrives as -1000 or 1000 in the DirectInput state.
    stick.SetHat(0, SDL_HAT_UP);  // pad button 0 -> logical 8
    stick.SetAxis(1, -32768);     // lY -1000: pad button 4 -> logical 12
    stick.SetAxis(5, 32767);      // lRz 1000: pad button 10 -> logical 18
    m->Update();
    EXPECT_EQ(Pad(0).pressed[22], 1);
    EXPECT_EQ(Pad(0).current[16], 1);
    EXPECT_EQ(Pad(0).current[8], 1);
    EXPECT_EQ(Pad(0).current[12], 1);
    EXPECT_EQ(Pad(0).current[18], 1);
    EXPECT_FLOAT_EQ(Pad(0).stick1Y, -1.0f);
    EXPECT_FLOAT_EQ(Pad(0).stick2Y, 1.0f);
    EXPECT_FLOAT_EQ(Pad(0).stick1Angle, 0.0f);
    EXPECT_EQ(Pad(1).current[22], 0) << "pad 1 reads joystick 1, which is not there";
    EXPECT_EQ(m->GetJoystickButton(0, 0), 1);
    EXPECT_EQ(m->GetJoystickButton(0, 32), 0);
    EXPECT_EQ(m->GetJoystickButton(16, 0), 0);
    EXPECT_EQ(m->GetJoystickState(1), nullptr);

    // Pulled out: nothing stays held; plugged in again: it reads again.
    stick.Unplug();
    m->Update();
    EXPECT_EQ(Pad(0).current[22], 0);
    EXPECT_EQ(Pad(0).current[8], 0);
    EXPECT_FLOAT_EQ(Pad(0).stick1Y, 0.0f);
    ASSERT_TRUE(stick.Plug());
    stick.SetButton(1, true); // pad button 15 -> logical 23
    m->Update();
    m->Update();
    EXPECT_EQ(Pad(0).current[23], 1);
    EXPECT_EQ(m->GetJoystickButton(0, 1), 1);
}

TEST_F(InputManagerTest, PadReadsTheButtonsOfItsOwnJoystickNumber)
{
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 4, 0);
    Start();
    Pad(6).joystickNumber = 0; // there is no joystick 6
    stick.SetButton(0, true);  // pad button 14 -> logical 22
    m->Update();
    EXPECT_EQ(Pad(0).current[22], 1);
    EXPECT_EQ(Pad(6).current[22], 1);
    EXPECT_EQ(Pad(7).current[22], 0);
}

// The mapping step writes the swapped axes back into the stored joystick state. If a poll without
// fresh data mapped that state again, x and y would change places every time, so several polls in
// a row are checked.
TEST_F(InputManagerTest, JoystickInTheBackgroundKeepsItsLastStateWithoutSwappingTwice)
{
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(6, 4, 0);
    Start();
    Pad(0).swapSticks = 1;
    stick.SetAxis(2, 32767); // lZ, which the swap turns into the vertical axis
    stick.SetButton(0, true);
    m->Update();
    ASSERT_FLOAT_EQ(Pad(0).stick2Y, 1.0f);
    ASSERT_FLOAT_EQ(Pad(0).stick2X, 0.0f);
    qplat::ScriptFocus(false);
    for (int i = 0; i < 4; ++i) {
        m->Update();
        EXPECT_FLOAT_EQ(Pad(0).stick2Y, 1.0f) << i;
        EXPECT_FLOAT_EQ(Pad(0).stick2X, 0.0f) << i;
        EXPECT_EQ(Pad(0).current[22], 1) << i;
    }
}

TEST_F(InputManagerTest, DirectInputMappingTable)
{
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(6, 32, 1);
    Start();
    std::int32_t out[INPUT_PAD_BUTTONS];
    DIJOYSTATE2& j = m->Joy(0);
    const auto map = [&](int swap = 0, int iv = 0, int ih = 0) {
        // The array is cleared for each call because the mapping sets direction entries but does
        // not reset them. Without this, a direction from one case would leak into the next.
        std::fill(std::begin(out), std::end(out), 0);
        m->MapJoystickButtons(0, out, swap, iv, ih);
    };

    j = DIJOYSTATE2{};
    // A zeroed state has its hat at 0, which means up and not centred. That is why each reset of j
    // below is followed by setting the hat to 0xFFFFFFFF.
    for (DWORD& pov : j.rgdwPOV)
        pov = 0xFFFFFFFFu;
    map();
    for (int i = 0; i < INPUT_PAD_BUTTONS; ++i)
        EXPECT_EQ(out[i], 0) << "centred hat and stick, " << i;

    // Diagonals set two directions: 4500 is up and right. 35999 is still plain up even though it
    // is numerically far from 0, and 0xFFFF counts as centred like 0xFFFFFFFF.
    const struct {
        DWORD pov;
        int up, down, left, right;
    } hats[] = {{0, 1, 0, 0, 0},     {4500, 1, 0, 0, 1},  {9000, 0, 0, 0, 1},  {13500, 0, 1, 0, 1},
                {18000, 0, 1, 0, 0}, {22500, 0, 1, 1, 0}, {31500, 1, 0, 1, 0}, {35999, 1, 0, 0, 0},
                {0xFFFF, 0, 0, 0, 0}};
    for (const auto& h : hats) {
        j.rgdwPOV[0] = h.pov;
        map();
        EXPECT_EQ(out[0], h.up) << h.pov;
        EXPECT_EQ(out[1], h.down) << h.pov;
        EXPECT_EQ(out[2], h.left) << h.pov;
        EXPECT_EQ(out[3], h.right) << h.pov;
    }
    j.rgdwPOV[0] = 0xFFFFFFFFu;

    // A push needs more than 500 in size: -500 sets nothing but keeps its value, while 501 and
    // -501 set buttons 5 and 6. The small -99 falls in the dead zone and is written back as 0.
    j.lY = -500;
    j.lX = -99;
    map();
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(j.lY, -500);
    EXPECT_EQ(j.lX, 0);
    j.lY = 501;
    j.lX = -501;
    map();
    EXPECT_EQ(out[5], 1);
    EXPECT_EQ(out[6], 1);

    // The rotation axes stand in for the second stick only when larger.
    j = DIJOYSTATE2{};
    j.rgdwPOV[0] = 0xFFFFFFFFu;
    // Sizes are compared without their sign. 800 beats -20, so lRz becomes 800, and -900 beats
    // 100, so lZ becomes -900.
    j.lRy = 800;
    j.lRz = -20;
    j.lRx = -900;
    j.lZ = 100;
    map();
    EXPECT_EQ(j.lRz, 800);
    EXPECT_EQ(j.lZ, -900);
    EXPECT_EQ(out[10], 1);
    EXPECT_EQ(out[11], 1);
    j.lRy = 50;
    j.lRz = 600;
    j.lRx = 0;
    j.lZ = 0;
    // The order shows in the result. Swapping first moves 600 to lZ, and the inversion then finds
    // 0 on the vertical axis. Inverting first would give lZ -600 and button 11.
    map(1, 1, 0); // swap, then invert the vertical
    EXPECT_EQ(j.lZ, 600);
    EXPECT_EQ(j.lRz, 0);
    EXPECT_EQ(out[12], 1);
    j.lRy = 0;
    j.lRz = 700;
    j.lZ = -700;
    map(0, 1, 1);
    EXPECT_EQ(out[9], 1);
    EXPECT_EQ(out[12], 1);

    // Buttons: the fixed ones, 12..31 to pad buttons 24..43, and nothing from 32 on.
    j = DIJOYSTATE2{};
    j.rgdwPOV[0] = 0xFFFFFFFFu;
    // Sets more buttons than are mapped, so 32 to 39 are down in the state and must still have no
    // effect, either in the array or through GetJoystickButton.
    for (int b = 0; b < 40; ++b)
        j.rgbButtons[b] = 1;
    map();
    const int fixed[] = {8, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    for (int pb : fixed)
        EXPECT_EQ(out[pb], 1) << pb;
    for (int pb = 24; pb < 44; ++pb)
        EXPECT_EQ(out[pb], 1) << pb;
    for (int pb = 44; pb < 48; ++pb)
        EXPECT_EQ(out[pb], 0) << pb;
    EXPECT_EQ(m->GetJoystickButton(0, 32), 0);

    // The step only ever sets directions: a dirty array keeps them.
    j = DIJOYSTATE2{};
    j.rgdwPOV[0] = 0xFFFFFFFFu;
    // Entry 14 belongs to an ordinary button and is overwritten with 0, while the directions 0 and
    // 12 stay at 1. Callers therefore have to clear the array before this step.
    std::fill(std::begin(out), std::end(out), 1);
    m->MapJoystickButtons(0, out, 0, 0, 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[12], 1);
    EXPECT_EQ(out[14], 0);

    // For a joystick number with no device, or one outside the range, the step returns without
    // touching the array, so the 5 survives.
    std::fill(std::begin(out), std::end(out), 5);
    m->MapJoystickButtons(3, out, 0, 0, 0); // no such joystick
    m->MapJoystickButtons(400, out, 0, 0, 0);
    EXPECT_EQ(out[14], 5);
}

TEST_F(InputManagerTest, SeventeenthControllerIsNotEnumerated)
{
    std::vector<qplat::VirtualPad> sticks;
    for (int i = 0; i < 17; ++i)
        sticks.push_back(qplat::VirtualPad::Joystick(2, 2, 0, "Stick " + std::to_string(i)));
    Start();
    EXPECT_EQ(m->GetJoystickCount(), 16);
    for (unsigned n = 0; n < 16; ++n)
        EXPECT_NE(m->GetJoystickState(n), nullptr) << n;
    // Checks the last slot from end to end: pad 15 reads joystick 15 by default.
    sticks[15].SetButton(1, true); // pad 15, button 1 -> logical 23
    m->Update();
    EXPECT_EQ(Pad(15).current[23], 1);
}

TEST_F(InputManagerTest, BlockReadersWorkOnACopy)
{
    Start();
    qplat::ScriptKey(DIK_RETURN, true);
    m->Update();
    // Taken while RETURN is freshly pressed. The poll after it changes the live block but not this
    // copy, so the copy still reports the press while IsDown on the manager gives 0.
    const PadState copy = Pad(0);
    qplat::ScriptKey(DIK_RETURN, false);
    m->Update();
    EXPECT_EQ(CInputManager::WasPressedIn(&copy, 31), 1);
    EXPECT_EQ(CInputManager::IsHeldIn(&copy, 31), 1);
    // Logical 30 was up for two polls before the copy, the one in Start and the one after it: 2 *
    // 16 = 32.
    EXPECT_EQ(CInputManager::GetIdleMsIn(&copy, 30), 32);
    EXPECT_EQ(CInputManager::WasPressedIn(nullptr, 31), 0);
    EXPECT_EQ(CInputManager::WasPressedIn(&copy, 56), 0);
    EXPECT_EQ(m->IsDown(0, 31), 0);
}

} // namespace
