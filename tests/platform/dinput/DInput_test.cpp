/*
 * Feeds scripted keys, mouse input, focus changes, SDL events and virtual controllers into the
 * DirectInput 8 layer and checks what a caller reads back. The fixture creates one interface per
 * case, starts with focus on, and owns every device a case adds to its list. A device needs a data
 * format before it can be acquired, and only an acquired device delivers state. Losing focus or
 * the controller takes the device away until Acquire succeeds again.
 */
#include "platform/dinput/DInput.h"
#include "platform/dinput/InputScript.h"
#include "platform/dinput/VirtualPad.h"
#include "platform/win32/Sdl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The cases count controllers, so they need a machine without real ones.
bool RealControllersPresent()
{
    // If SDL cannot start its joystick part, the answer is "none", so the cases run instead of
    // being skipped.
    if (!qplat::AcquireSdl(SDL_INIT_JOYSTICK))
        return false;
    // Counted before the release below, since SDL can only list joysticks while that subsystem is
    // up.
    const bool any = SDL_NumJoysticks() > 0;
    qplat::ReleaseSdl(SDL_INIT_JOYSTICK);
    return any;
}

// A handle to no real window. It only has to be non-null: the keyboard case shows that a null one
// is refused with DIERR_HANDLE.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234)); }

// Holds the interface and the devices of one case. GoogleTest runs TearDown even when SetUp skips,
// so teardown has to cope with a null interface and an empty list.
class DirectInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so nothing below is created and the test body
        // does not run.
        if (RealControllersPresent())
            GTEST_SKIP() << "real controllers attached";
        void* out = nullptr;
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr), DI_OK);
        m_di = static_cast<IDirectInput8A*>(out);
        // Focus is state outside the fixture, so it is set for each case; without it a foreground
        // device cannot be acquired.
        qplat::ScriptFocus(true);
    }
    void TearDown() override
    {
        // Devices are released before the interface that created them.
        for (auto* d : m_devices)
            d->Release();
        if (m_di != nullptr)
            m_di->Release();
        // The locals of the test body, virtual pads included, are gone by now. Pumping here
        // handles events still queued, so they do not spill into the next case.
        qplat::PumpSdlEvents();
    }

    // Returns a device with format and cooperative level set but not yet acquired, so a case can
    // feed input before Acquire. The fixture keeps the reference: callers must not release it. On
    // failure it returns null, because ASSERT macros cannot be used in a function that returns a
    // value; callers check for it.
    IDirectInputDevice8A* Make(REFGUID guid, const DIDATAFORMAT* format)
    {
        IDirectInputDevice8A* dev = nullptr;
        EXPECT_EQ(m_di->CreateDevice(guid, &dev, nullptr), DI_OK);
        if (dev == nullptr)
            return nullptr;
        // Listed before the remaining calls, so the device is released even if one of them fails.
        m_devices.push_back(dev);
        EXPECT_EQ(dev->SetDataFormat(format), DI_OK);
        EXPECT_EQ(dev->SetCooperativeLevel(FakeWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        return dev;
    }

    // Lists the attached game controllers by copying each record, since the pointer passed to the
    // callback is only good during the call.
    std::vector<DIDEVICEINSTANCEA> Joysticks()
    {
        std::vector<DIDEVICEINSTANCEA> list;
        m_di->EnumDevices(
            DI8DEVCLASS_GAMECTRL,
            [](const DIDEVICEINSTANCEA* i, LPVOID ref) {
                static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*i);
                return DIENUM_CONTINUE;
            },
            &list, DIEDFL_ATTACHEDONLY);
        return list;
    }

    // Goes one step further than Make: the joystick comes back acquired, with every axis scaled to
    // -1000..1000. The expected axis values in the cases below rest on this range.
    IDirectInputDevice8A* MakeJoystick(const DIDEVICEINSTANCEA& info)
    {
        IDirectInputDevice8A* dev = Make(info.guidInstance, &c_dfDIJoystick2);
        if (dev == nullptr)
            return nullptr;
        DIPROPRANGE r{};
        // DIPH_DEVICE with object 0 addresses the whole device, so the range applies to all axes
        // at once.
        r.diph = {sizeof r, sizeof r.diph, 0, DIPH_DEVICE};
        r.lMin = -1000;
        r.lMax = 1000;
        EXPECT_EQ(dev->SetProperty(DIPROP_RANGE, &r.diph), DI_OK);
        EXPECT_EQ(dev->Acquire(), DI_OK);
        return dev;
    }

    // Stays null when the case is skipped.
    IDirectInput8A* m_di = nullptr;
    // One reference per entry, dropped in TearDown.
    std::vector<IDirectInputDevice8A*> m_devices;
};

// Needs no fixture, as no call here gets as far as creating an interface. The version accepted is
// 0x0800: 0x0700 counts as too old and 0x0900 as too new, each with its own error.
TEST(DirectInputCreate, RefusesOtherVersionsAndInterfaces)
{
    // Starts non-null so that the check after the first call proves a failed call clears the
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &out, nullptr), DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, GUID_SysMouse, &out, nullptr), DIERR_NOINTERFACE);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, nullptr, nullptr), E_POINTER);
}

// Walks one keyboard through its whole life: refused setup, setup, acquiring, reading, and losing
// focus in two ways. Make is not used because the refusals come before a valid format and level
// are set.
TEST_F(DirectInputTest, KeyboardReadsKeysOnlyWhileTheWindowHasFocus)
{
    IDirectInputDevice8A* kb = nullptr;
    ASSERT_EQ(m_di->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DI_OK);
    m_devices.push_back(kb);
    // A refused format must leave the device without one, which the failing Acquire on the next
    // line confirms.
    EXPECT_EQ(kb->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);
    EXPECT_EQ(kb->Acquire(), DIERR_INVALIDPARAM); // no format yet
    ASSERT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_HANDLE);
    // Exclusive and non-exclusive contradict each other, so the pair is refused.
    EXPECT_EQ(kb->SetCooperativeLevel(FakeWindow(), DISCL_NONEXCLUSIVE | DISCL_EXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    ASSERT_EQ(kb->SetCooperativeLevel(FakeWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);

    BYTE keys[256];
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(kb->Acquire(), DI_OK);
    // DI_NOEFFECT is a success code too, so only an exact comparison tells a repeated Acquire from
    // a first one.
    EXPECT_EQ(kb->Acquire(), DI_NOEFFECT);
    // The keyboard format is 256 bytes, one per key code; a buffer of 100 does not match it.
    EXPECT_EQ(kb->GetDeviceState(100, keys), DIERR_INVALIDPARAM);

    // Keypad Enter (0x9C) and Return (0x1C) differ only in the top bit, so the Return check below
    // catches a lookup that drops it.
    ASSERT_TRUE(qplat::ScriptKey(DIK_A, true));
    ASSERT_TRUE(qplat::ScriptKey(DIK_NUMPADENTER, true));
    ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[DIK_A], 0x80);
    EXPECT_EQ(keys[DIK_NUMPADENTER], 0x80);
    EXPECT_EQ(keys[DIK_RETURN], 0);
    qplat::ScriptKey(DIK_NUMPADENTER, false);
    ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[DIK_NUMPADENTER], 0);

    // Background: reads fail and acquiring is refused until focus is back.
    qplat::ScriptFocus(false);
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
    EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);
    qplat::ScriptFocus(true);
    // No release was ever scripted for A, so a 0 here can only come from the focus loss clearing
    // it.
    ASSERT_EQ(kb->Acquire(), DI_OK);
    ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[DIK_A], 0) << "a key held when focus went away reads as released";

    // Focus lost and regained between two reads still takes the device away.
    qplat::ScriptFocus(false);
    qplat::ScriptFocus(true);
    // The device has to remember the loss: focus is back at the time of this read, yet it fails
    // until Acquire is called again.
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
    EXPECT_EQ(kb->Acquire(), DI_OK);
}

// Sends keys through SDL's own event queue instead of ScriptKey, which also covers the translation
// from SDL scancodes to key codes.
TEST_F(DirectInputTest, KeysPumpedFromSdlsQueueCountLikeScriptedOnes)
{
    IDirectInputDevice8A* kb = Make(GUID_SysKeyboard, &c_dfDIKeyboard);
    ASSERT_NE(kb, nullptr);
    ASSERT_EQ(kb->Acquire(), DI_OK);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_INTERNATIONAL4; // henkan
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e.key.keysym.scancode = SDL_SCANCODE_KP_8;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // Pushed events only wait in the queue; the keyboard state changes when they are pumped.
    qplat::PumpSdlEvents();
    BYTE keys[256];
    ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[DIK_CONVERT], 0x80);
    EXPECT_EQ(keys[DIK_NUMPAD8], 0x80);
    EXPECT_EQ(keys[DIK_UP], 0) << "the keypad 8 is not the arrow";
}

// Movement and wheel add up between reads, while buttons hold their state. SDL numbers middle 2
// and right 3, whereas DirectInput puts right at index 1 and middle at 2.
TEST_F(DirectInputTest, MouseButtonsInDirectInputOrderAndWheelIn120ths)
{
    IDirectInputDevice8A* mouse = Make(GUID_SysMouse, &c_dfDIMouse2);
    ASSERT_NE(mouse, nullptr);
    qplat::ScriptMouseMotion(50, 50); // before acquiring: not reported
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    qplat::ScriptMouseButton(1, true); // right
    qplat::ScriptMouseButton(2, true); // middle
    // Two notches of 120 give the 240 expected in lZ. The two motions below sum to 3 + 1 = 4 and
    // -4 + 1 = -3; the 50 sent before Acquire must not appear.
    qplat::ScriptMouseWheel(2);
    qplat::ScriptMouseMotion(3, -4);
    qplat::ScriptMouseMotion(1, 1);

    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_X2;
    // Handed straight to the dispatcher, so no pumping is needed. X2 is SDL button 5 and lands on
    // index 4.
    qplat::DispatchSdlEvent(e);

    DIMOUSESTATE2 s{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.lX, 4);
    EXPECT_EQ(s.lY, -3);
    EXPECT_EQ(s.lZ, 240);
    const BYTE expected[8] = {0, 0x80, 0x80, 0, 0x80, 0, 0, 0};
    EXPECT_EQ(std::memcmp(s.rgbButtons, expected, 8), 0);

    // Movement is per read.
    qplat::ScriptMouseWheel(-1);
    // The previous read used up the movement, so only the single notch back remains, while the
    // right button is still down.
    ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.lX, 0);
    EXPECT_EQ(s.lY, 0);
    EXPECT_EQ(s.lZ, -120);
    EXPECT_EQ(s.rgbButtons[1], 0x80);

    qplat::ScriptFocus(false);
    EXPECT_EQ(mouse->GetDeviceState(sizeof s, &s), DIERR_INPUTLOST);
    qplat::ScriptFocus(true);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.rgbButtons[1], 0) << "buttons held into the background read as released";
}

TEST_F(DirectInputTest, JoystickAxesHatsAndButtonsInTheStandardFormat)
{
    // Six axes, twelve buttons and two hats, so that the last of each and the first missing hat
    // can be checked.
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(6, 12, 2, "Test Stick");
    ASSERT_TRUE(stick.Attached());
    const auto list = Joysticks();
    ASSERT_EQ(list.size(), 1u);
    // 580 bytes is the full ANSI record: 4 + 16 + 16 + 4 + 260 + 260 + 16 + 2 + 2.
    EXPECT_EQ(list[0].dwSize, 580u);
    EXPECT_STREQ(list[0].tszProductName, "Test Stick");
    EXPECT_EQ(list[0].dwDevType, DI8DEVTYPE_JOYSTICK);

    IDirectInputDevice8A* joy = MakeJoystick(list[0]);
    ASSERT_NE(joy, nullptr);

    // Collects the object ids in enumeration order; the third one is used below to address the
    // axis that reads as lZ.
    std::vector<DWORD> axisTypes;
    ASSERT_EQ(joy->EnumObjects(
                  [](const DIDEVICEOBJECTINSTANCEA* o, LPVOID ref) {
                      static_cast<std::vector<DWORD>*>(ref)->push_back(o->dwType);
                      return DIENUM_CONTINUE;
                  },
                  &axisTypes, DIDFT_AXIS),
              DI_OK);
    ASSERT_EQ(axisTypes.size(), 6u);

    // One axis set to its own range by id.
    DIPROPRANGE r{};
    // The joystick is already acquired here, and the range change is still expected to succeed.
    r.diph = {sizeof r, sizeof r.diph, axisTypes[2], DIPH_BYID};
    r.lMin = 0;
    r.lMax = 100;
    EXPECT_EQ(joy->SetProperty(DIPROP_RANGE, &r.diph), DI_OK);
    // An empty range is refused and must not replace 0..100, which the later lZ of 100 confirms.
    r.lMin = 5;
    r.lMax = 5;
    EXPECT_EQ(joy->SetProperty(DIPROP_RANGE, &r.diph), DIERR_INVALIDPARAM);
    // Makes the range valid again (0..5), so the missing axis instance 40 is the only reason left
    // to refuse.
    r.lMin = 0;
    r.diph.dwObj = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(40);
    EXPECT_EQ(joy->SetProperty(DIPROP_RANGE, &r.diph), DIERR_OBJECTNOTFOUND);

    // Raw values scale to each axis's range: -32768 gives -1000, 32767 gives 1000, or 100 on the
    // third axis, and -16384, half way down, gives -500.
    stick.SetAxis(0, -32768);
    stick.SetAxis(1, 32767);
    stick.SetAxis(2, 32767);
    stick.SetAxis(3, 0);
    stick.SetAxis(5, -16384);
    stick.SetButton(0, true);
    stick.SetButton(11, true);
    stick.SetHat(0, SDL_HAT_RIGHTUP);
    ASSERT_EQ(joy->Poll(), DI_OK);
    DIJOYSTATE2 s{};
    ASSERT_EQ(joy->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.lX, -1000);
    EXPECT_EQ(s.lY, 1000);
    EXPECT_EQ(s.lZ, 100);
    EXPECT_EQ(s.lRx, 0);
    EXPECT_EQ(s.lRz, -500);
    EXPECT_EQ(s.rgbButtons[0], 0x80);
    EXPECT_EQ(s.rgbButtons[1], 0);
    EXPECT_EQ(s.rgbButtons[11], 0x80);
    // Hat angles are hundredths of a degree clockwise from up, so up-right at 45 degrees reads
    // 4500.
    EXPECT_EQ(s.rgdwPOV[0], 4500u);
    EXPECT_EQ(s.rgdwPOV[1], 0xFFFFFFFFu) << "a centred hat";
    EXPECT_EQ(s.rgdwPOV[2], 0xFFFFFFFFu) << "a hat the device does not have";

    // The other seven directions and the centre, in clockwise steps of 4500; up-right was checked
    // above.
    const struct {
        Uint8 hat;
        DWORD pov;
    } hats[] = {{SDL_HAT_UP, 0},         {SDL_HAT_RIGHT, 9000},    {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},
                {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000}, {SDL_HAT_LEFTUP, 31500}, {SDL_HAT_CENTERED, 0xFFFFFFFFu}};
    for (const auto& h : hats) {
        stick.SetHat(0, h.hat);
        joy->Poll();
        ASSERT_EQ(joy->GetDeviceState(sizeof s, &s), DI_OK);
        EXPECT_EQ(s.rgdwPOV[0], h.pov) << int(h.hat);
    }
}

TEST_F(DirectInputTest, JoystickPulledOutReadsReleasedAndComesBackWhenPluggedIn)
{
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 4, 1, "Replug Stick");
    const auto list = Joysticks();
    ASSERT_EQ(list.size(), 1u);
    IDirectInputDevice8A* joy = MakeJoystick(list[0]);
    ASSERT_NE(joy, nullptr);
    stick.SetButton(2, true);
    stick.SetAxis(0, 32767);
    stick.SetHat(0, SDL_HAT_DOWN);
    joy->Poll();
    DIJOYSTATE2 s{};
    ASSERT_EQ(joy->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.rgbButtons[2], 0x80);

    stick.Unplug();
    joy->Poll();
    // The read fails but still fills the buffer. The state held a pressed button and a full axis
    // before, so the rest values below must have been written by this call.
    EXPECT_EQ(joy->GetDeviceState(sizeof s, &s), DIERR_INPUTLOST);
    EXPECT_EQ(s.rgbButtons[2], 0);
    EXPECT_EQ(s.lX, 0);
    EXPECT_EQ(s.rgdwPOV[0], 0xFFFFFFFFu);
    EXPECT_EQ(joy->Acquire(), DIERR_UNPLUGGED);

    ASSERT_TRUE(stick.Plug());
    // The same device object works again without a new enumeration or CreateDevice.
    ASSERT_EQ(joy->Acquire(), DI_OK);
    stick.SetButton(3, true);
    joy->Poll();
    ASSERT_EQ(joy->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.rgbButtons[3], 0x80);
    // Zero is the middle of -1000..1000; a range starting at 0 would put the centred axis
    // elsewhere.
    EXPECT_EQ(s.lX, 0) << "the range set before the controller went away still holds";
}

// A pad SDL knows as a controller gets a fixed layout: the D-pad becomes the first hat, the right
// stick lZ and lRz, and the triggers the two sliders.
TEST_F(DirectInputTest, GameControllerReadsAsAGenericPad)
{
    qplat::VirtualPad pad = qplat::VirtualPad::Controller();
    const auto list = Joysticks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dwDevType, DI8DEVTYPE_GAMEPAD);
    IDirectInputDevice8A* joy = MakeJoystick(list[0]);
    ASSERT_NE(joy, nullptr);
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_START, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    joy->Poll();
    DIJOYSTATE2 s{};
    ASSERT_EQ(joy->GetDeviceState(sizeof s, &s), DI_OK);
    // Checks the set of pressed indices among the first twenty buttons; the other sixteen must
    // read 0.
    const int down[] = {0, 5, 6, 8};
    for (int b = 0; b < 20; ++b) {
        const bool expect = std::find(std::begin(down), std::end(down), b) != std::end(down);
        EXPECT_EQ(s.rgbButtons[b], expect ? 0x80 : 0) << b;
    }
    EXPECT_EQ(s.rgdwPOV[0], 27000u);
    // The right stick keeps SDL's direction, so down is positive here, unlike in XInput. A trigger
    // rests at the low end of the range, not in the middle.
    EXPECT_EQ(s.lZ, -1000);
    EXPECT_EQ(s.lRz, 1000);
    EXPECT_EQ(s.rglSlider[0], -1000) << "a trigger at rest";
    EXPECT_EQ(s.rglSlider[1], 1000);
}

TEST_F(DirectInputTest, DeviceInfoWantsTheFullRecord)
{
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 2, 0);
    const auto list = Joysticks();
    ASSERT_EQ(list.size(), 1u);
    IDirectInputDevice8A* joy = MakeJoystick(list[0]);
    ASSERT_NE(joy, nullptr);
    DIDEVICEINSTANCEA info{};
    // The caller states its record size in dwSize, and a wrong size is refused.
    info.dwSize = 100;
    EXPECT_EQ(joy->GetDeviceInfo(&info), DIERR_INVALIDPARAM);
    info.dwSize = sizeof info;
    ASSERT_EQ(joy->GetDeviceInfo(&info), DI_OK);
    EXPECT_TRUE(info.guidInstance == list[0].guidInstance);
    IDirectInputDevice8A* none = nullptr;
    GUID bogus = list[0].guidInstance;
    // Changing the first GUID field yields an id that no enumerated device has; creation must fail
    // and leave the pointer null.
    bogus.Data1 += 1000;
    EXPECT_EQ(m_di->CreateDevice(bogus, &none, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(none, nullptr);
}

} // namespace
