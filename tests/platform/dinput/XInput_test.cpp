/*
 * Checks the XInput calls against virtual controllers: error codes, conversion of sticks, triggers
 * and buttons, vibration, and how pads get their user numbers. XInput has no object to create, so
 * cases address pads by number alone, and the first pad attached is expected at 0. That is why a
 * real controller on the machine makes every case skip.
 */
#include "platform/dinput/VirtualPad.h"
#include "platform/dinput/XInput.h"
#include "platform/win32/Sdl.h"

#include <gtest/gtest.h>

namespace {

// The cases count controllers, so they need a machine without real ones.
bool RealControllersPresent()
{
    // A failed SDL start counts as no controllers, so the cases still run.
    if (!qplat::AcquireSdl(SDL_INIT_JOYSTICK))
        return false;
    const bool any = SDL_NumJoysticks() > 0;
    qplat::ReleaseSdl(SDL_INIT_JOYSTICK);
    return any;
}

class XInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RealControllersPresent())
            GTEST_SKIP() << "real controllers attached";
    }
    // Handles events left over from the case's pads, which are destroyed by now, before the next
    // case counts pads again.
    void TearDown() override { qplat::PumpSdlEvents(); }
};

TEST_F(XInputTest, NoPadAndBadArguments)
{
    XINPUT_STATE s{};
    for (DWORD i = 0; i < XUSER_MAX_COUNT; ++i)
        EXPECT_EQ(XInputGetState(i, &s), ERROR_DEVICE_NOT_CONNECTED) << i;
    // Valid numbers are 0 to 3, so 4 is the first bad one. Bad arguments win over a missing pad:
    // the null pointer below is reported although number 0 is empty.
    EXPECT_EQ(XInputGetState(4, &s), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(XInputGetState(0, nullptr), ERROR_BAD_ARGUMENTS);
    XINPUT_VIBRATION v{100, 100};
    EXPECT_EQ(XInputSetState(0, &v), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputSetState(7, &v), ERROR_BAD_ARGUMENTS);
}

TEST_F(XInputTest, SticksAreUpPositiveAndTriggersByteSized)
{
    qplat::VirtualPad pad = qplat::VirtualPad::Controller();
    XINPUT_STATE s{};
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.Gamepad.wButtons, 0);
    EXPECT_EQ(s.Gamepad.bLeftTrigger, 0) << "a trigger at rest";
    // The packet number lets a caller skip unchanged states: it must stay the same between equal
    // reads and differ after a change.
    const DWORD firstPacket = s.dwPacketNumber;
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.dwPacketNumber, firstPacket) << "nothing changed";

    pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed up
    pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, 1234);
    pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, 32767); // pulled down
    pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16500);
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_Y, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_BACK, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_GUIDE, true); // not an XInput button
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    EXPECT_NE(s.dwPacketNumber, firstPacket);
    EXPECT_EQ(s.Gamepad.sThumbLX, -32768);
    // SDL counts down as positive and XInput up, so Y is negated. -32768 would become 32768, which
    // does not fit in 16 bits, and is held at 32767; 32767 becomes -32767.
    EXPECT_EQ(s.Gamepad.sThumbLY, 32767);
    EXPECT_EQ(s.Gamepad.sThumbRX, 1234);
    EXPECT_EQ(s.Gamepad.sThumbRY, -32767);
    EXPECT_EQ(s.Gamepad.bLeftTrigger, 255);
    // 16500 of 32767 scaled to 0..255 is about 128.4, read as 128.
    EXPECT_EQ(s.Gamepad.bRightTrigger, 128);
    // Compares the whole mask, so the guide button would fail the test if it set a bit.
    EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_Y | XINPUT_GAMEPAD_BACK |
                                      XINPUT_GAMEPAD_DPAD_RIGHT | XINPUT_GAMEPAD_RIGHT_SHOULDER);
}

TEST_F(XInputTest, VibrationReachesTheMotors)
{
    qplat::VirtualPad pad = qplat::VirtualPad::Controller();
    XINPUT_VIBRATION v{30000, 1000};
    ASSERT_EQ(XInputSetState(0, &v), ERROR_SUCCESS);
    // The left motor speed goes to the low-frequency motor and the right one to the high-frequency
    // motor.
    EXPECT_EQ(pad.RumbleLow(), 30000);
    EXPECT_EQ(pad.RumbleHigh(), 1000);
    const int calls = pad.RumbleCalls();
    ASSERT_EQ(XInputSetState(0, &v), ERROR_SUCCESS);
    EXPECT_EQ(pad.RumbleCalls(), calls) << "the same speeds are not sent again at once";
    // A changed speed must go out at once, even right after another call, or the motors would keep
    // running.
    v = {0, 0};
    ASSERT_EQ(XInputSetState(0, &v), ERROR_SUCCESS);
    EXPECT_EQ(pad.RumbleLow(), 0);
    EXPECT_EQ(pad.RumbleHigh(), 0);
}

// B is held on the second pad only, which tells the two apart by what number 0 and number 1
// report.
TEST_F(XInputTest, PadsKeepTheirNumbersAcrossUnplugging)
{
    qplat::VirtualPad first = qplat::VirtualPad::Controller("First");
    qplat::VirtualPad second = qplat::VirtualPad::Controller("Second");
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 2, 0); // not a pad
    XINPUT_STATE s{};
    second.SetButton(SDL_CONTROLLER_BUTTON_B, true);
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.Gamepad.wButtons, 0);
    ASSERT_EQ(XInputGetState(1, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_B);
    // The plain joystick is attached but takes no user number.
    EXPECT_EQ(XInputGetState(2, &s), ERROR_DEVICE_NOT_CONNECTED);

    first.Unplug();
    EXPECT_EQ(XInputGetState(0, &s), ERROR_DEVICE_NOT_CONNECTED);
    // The second pad must not move down into the free number 0.
    ASSERT_EQ(XInputGetState(1, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_B);

    ASSERT_TRUE(first.Plug());
    first.SetButton(SDL_CONTROLLER_BUTTON_X, true);
    // X was pressed on the replugged pad only, so seeing it here proves that pad got its old
    // number back.
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_X);
}

} // namespace
