/*
 * Drives the application object through its whole life on a headless device, a sound sink and a
 * captured message box. The tests call Init, send or post window messages, draw, and call Release,
 * then look at the members, the globals, the cursor count and the recorded calls. Messages come
 * back through ProgramProc, which finds the application by a file-wide pointer, so the fixture
 * must set that pointer before Init and clear it only after Release. Faults are switched on per
 * case and have to be cleared again, since they live outside the application object.
 */
#include "engine/app/Application.h"

#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/input/InputManager.h"
#include "engine/sound/Sound.h"
#include "engine/graphics/TextInput.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dinput/InputScript.h"
#include "platform/dsound/DSound.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Counts what reaches the device-loss slots, in order.
class RecordingApp : public CApplication {
public:
    std::vector<std::string> calls;
    // The base method still runs and its result is returned, so recording does not change the
    // behaviour under test.
    int OnDeviceLost() override
    {
        calls.push_back("lost");
        return CApplication::OnDeviceLost();
    }
    int OnDeviceReset() override
    {
        calls.push_back("reset");
        return CApplication::OnDeviceReset();
    }
};

// The window procedure is a plain function without an object of its own, so it reaches the current
// test's application through this pointer.
RecordingApp* s_app = nullptr;
// What was still alive when the window went (it goes last).
struct AliveAtDestroy {
    bool seen = false;
    // These start as true, meaning still alive, so a destroy message that was never recorded
    // cannot pass for a clean teardown.
    bool device = true, sound = true, input = true, com = true;
};
AliveAtDestroy s_atDestroy;

// The program's window procedure: default handling until the application
// object exists (CreateWindowEx runs it before Init returns).
LRESULT ProgramProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_DESTROY) {
        if (s_app != nullptr) {
            s_atDestroy.seen = true;
            // Looks at both the application's member and the global pointer, because either one
            // left set would mean the device outlived the window.
            s_atDestroy.device = s_app->GetGraphicsDevice() != nullptr || GetGraphicsDevice() != nullptr;
            s_atDestroy.sound = s_app->GetSound() != nullptr || g_Sound != nullptr;
            s_atDestroy.input = s_app->GetInputManager() != nullptr;
            s_atDestroy.com = s_app->GetComInit() != nullptr;
        }
        // Posts the quit that ends a message loop, also when no application is set.
        PostQuitMessage(0);
        return 0;
    }
    return s_app != nullptr ? s_app->WindowProc(w, m, wp, lp) : DefWindowProcA(w, m, wp, lp);
}

class ApplicationTest : public ::testing::Test {
protected:
    // Declared before the application, so it is built first and destroyed after it.
    FrameTimerKeeper keepClock;
    RecordingApp app;
    std::vector<qplat::MessageBoxRecord> boxes;

    // Everything is redirected before Init runs, since Init already opens the window, device,
    // sound and input.
    void SetUp() override
    {
        // The last argument 0 keeps a value that is already set in the environment.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        qplat::SetD3D9Headless(true);
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        // The sink records each box and answers OK at once, so a failing Init does not wait for a
        // user.
        qplat::SetMessageBoxSink([this](const qplat::MessageBoxRecord& r) {
            boxes.push_back(r);
            return IDOK;
        });
        s_app = &app;
    }
    void TearDown() override
    {
        // Release comes while s_app is still set, because destroying the window calls ProgramProc,
        // which needs the application. A test that already released loses nothing, as a second
        // call is harmless.
        app.Release();
        s_app = nullptr;
        // Init lowers the process-wide cursor count, and Release does not have to raise it; the
        // loop brings it back to 0 for the next test.
        while (ShowCursorCount() < 0)
            ShowCursor(TRUE);
        // A quit left in the queue by the window's destruction would otherwise be found by the
        // next test's Pump.
        qplat::ClearMessageQueue();
        qplat::ClearMessageBoxSink();
        qplat::SetD3D9Faults({});
        qplat::SetD3D9Headless(false);
        qplat::ClearDirectSoundFailures();
        qplat::ClearDirectInputFaults();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
    }
    static int ShowCursorCount() { return qplat::CursorDisplayCount(); }
    int InitApp() { return app.Init(GetModuleHandleA(nullptr), ProgramProc); }
    // Valid only between a successful Init and Release, as the window object is gone otherwise.
    HWND Window() const { return app.GetAppWindow()->GetWindow(); }
    // Dispatches what is queued; true when WM_QUIT came.
    bool Pump()
    {
        MSG msg{};
        // Stops at the first quit message and leaves what follows it in the queue.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return true;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return false;
    }
};

TEST_F(ApplicationTest, InitCreatesEverythingAndReleaseTakesItAllDown)
{
    const int cursor = ShowCursorCount();
    ASSERT_EQ(InitApp(), 1);
    ASSERT_NE(app.GetAppWindow(), nullptr);
    EXPECT_STREQ(app.GetAppWindow()->GetClassName(), "ZRK");
    EXPECT_EQ(app.GetAppWindow()->GetClientWidth(), 1024);
    EXPECT_EQ(app.GetAppWindow()->GetClientHeight(), 768);
    EXPECT_EQ(app.GetAppWindow()->GetStyle(), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
    ASSERT_NE(app.GetGraphicsDevice(), nullptr);
    EXPECT_EQ(GetGraphicsDevice(), app.GetGraphicsDevice());
    ASSERT_NE(app.GetSound(), nullptr);
    ASSERT_NE(app.GetInputManager(), nullptr);
    ASSERT_NE(app.GetComInit(), nullptr);
    EXPECT_EQ(app.GetTextInput(), nullptr);
    EXPECT_EQ(GetFramePeriodMs(), 16u);
    // The window hid the cursor once and Init once more.
    EXPECT_EQ(ShowCursorCount(), cursor - 2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(app.Update(), 1);
    EXPECT_EQ(app.Draw(), 1);

    // The handle is kept aside because Release drops the window object, and the test asks about
    // the window afterwards.
    const HWND w = Window();
    // The record is shared by all tests of the file, so what earlier teardowns wrote must be wiped
    // before this Release.
    s_atDestroy = {};
    EXPECT_EQ(app.Release(), 1);
    // The window went last, after every other member.
    EXPECT_TRUE(s_atDestroy.seen);
    EXPECT_FALSE(s_atDestroy.device);
    EXPECT_FALSE(s_atDestroy.sound);
    EXPECT_FALSE(s_atDestroy.input);
    EXPECT_FALSE(s_atDestroy.com);
    EXPECT_EQ(g_Sound, nullptr);
    EXPECT_EQ(app.GetAppWindow(), nullptr);
    EXPECT_EQ(app.GetGraphicsDevice(), nullptr);
    EXPECT_EQ(app.GetSound(), nullptr);
    EXPECT_EQ(app.GetInputManager(), nullptr);
    EXPECT_EQ(app.GetComInit(), nullptr);
    EXPECT_EQ(GetGraphicsDevice(), nullptr);
    EXPECT_FALSE(IsWindow(w));
    // A second release finds nothing to do.
    EXPECT_EQ(app.Release(), 1);
}

// One way to make Init fail, with the message it must show and how far it got. The number made
// follows the order of creation: a 3 means window, device and sound exist but input does not.
struct FailureCase {
    const char* name;
    std::function<void()> inject;
    const char* message; // UTF-8, or null for none
    int made;            // members made before the failure stopped Init: window, device, sound, input
};

TEST_F(ApplicationTest, EachFailureStopsInitWithItsMessage)
{
    // A failing device still counts as made, because its object exists before its own setup fails;
    // hence 2 and not 1. The same holds for sound with 3 and input with 4.
    const std::vector<FailureCase> cases = {
        {"device", [] {
             qplat::D3D9Faults f;
             f.failCreate = true;
             qplat::SetD3D9Faults(f);
         },
         "Direct3Dオブジェクトの生成に失敗しました", 2},
        {"device attempts", [] {
             qplat::D3D9Faults f;
             f.failCreateDeviceAttempts = 4;
             qplat::SetD3D9Faults(f);
         },
         "Direct3Dデバイスの生成に失敗しました", 2},
        {"sound", [] { qplat::InjectDirectSoundFailure(qplat::DsFailure::Create); },
         "DirectSound8オブジェクトの生成に失敗しました", 3},
        {"input", [] { qplat::SetDirectInputFault(qplat::DirectInputFault::Create, true); },
         "DirectInput8オブジェクトの生成に失敗しました", 4},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // The fault is armed just before Init, after the old boxes were dropped, so exactly one
        // box belongs to this case.
        c.inject();
        const int cursor = ShowCursorCount();
        EXPECT_EQ(InitApp(), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, "Error");
        // What was made stays for the owner; nothing after the failure was made.
        EXPECT_EQ(app.GetAppWindow() != nullptr, c.made >= 1);
        EXPECT_EQ(app.GetGraphicsDevice() != nullptr, c.made >= 2);
        EXPECT_EQ(app.GetSound() != nullptr, c.made >= 3);
        EXPECT_EQ(app.GetInputManager() != nullptr, c.made >= 4);
        EXPECT_EQ(app.GetComInit(), nullptr);
        // Init stops before it sets the frame period, which is 16 after a full start.
        EXPECT_EQ(GetFramePeriodMs(), 0u);
        EXPECT_EQ(ShowCursorCount(), cursor - 1); // only the window's own hiding
        // Release must cope with a partly built application and still report success.
        EXPECT_EQ(app.Release(), 1);
        EXPECT_EQ(app.GetAppWindow(), nullptr);
        EXPECT_EQ(app.GetGraphicsDevice(), nullptr);
        EXPECT_EQ(GetGraphicsDevice(), nullptr);
        // Gives back the one step the window took from the cursor count, so it does not sink with
        // each case.
        ShowCursor(TRUE);
        // A fault that stayed armed would stop the next case too early and with the wrong message.
        qplat::SetD3D9Faults({});
        qplat::ClearDirectSoundFailures();
        qplat::ClearDirectInputFaults();
    }
}

// Without an instance handle the window cannot be made, and Init must stop there, before device
// and sound. Release afterwards still returns 1.
TEST_F(ApplicationTest, NoInstanceMeansNoWindowAndNothingElse)
{
    EXPECT_EQ(app.Init(nullptr, ProgramProc), 0);
    EXPECT_EQ(app.GetGraphicsDevice(), nullptr);
    EXPECT_EQ(app.GetSound(), nullptr);
    EXPECT_EQ(GetGraphicsDevice(), nullptr);
    EXPECT_EQ(app.Release(), 1);
}

TEST_F(ApplicationTest, SystemKeysScreenSaverAndDeviceSlots)
{
    ASSERT_EQ(InitApp(), 1);
    const HWND w = Window();
    // Bit 29 of the parameter says that Alt is held. Alt alone, F10 and F12 are answered with 0
    // and must neither close the window nor queue a quit.
    for (UINT m : {WM_SYSKEYDOWN, WM_SYSKEYUP})
        for (int vk : {VK_MENU, VK_F10, VK_F12})
            EXPECT_EQ(SendMessageA(w, m, static_cast<WPARAM>(vk), LPARAM(1) << 29), 0) << m << " " << vk;
    EXPECT_FALSE(Pump());
    EXPECT_TRUE(IsWindow(w));

    // The result 1 marks the screen saver command as taken. The comparison is exact: the same
    // command with its lowest bit set gives 0, as does the monitor power command.
    EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_MONITORPOWER, 0), 0);
    EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_SCREENSAVE | 1, 0), 0);

    EXPECT_EQ(SendMessageA(w, kDeviceLostMessage, 0, 0), 0);
    EXPECT_EQ(SendMessageA(w, kDeviceResetMessage, 0, 0), 0);
    // Each message reached its own slot once, in the order sent.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"lost", "reset"}));
    EXPECT_FALSE(Pump());
}

TEST_F(ApplicationTest, AltF4ClosesAndTheCloseQuits)
{
    ASSERT_EQ(InitApp(), 1);
    const HWND w = Window();
    // A text field sees system keys but does not use them.
    CTextInput field;
    field.Init(260);
    field.SetEnabled(1);
    app.SetTextInput(&field);
    // The key is posted, not sent, with repeat count 1 and the Alt bit, so it goes through the
    // same queue and dispatch as a real key press.
    ASSERT_TRUE(PostMessageA(w, WM_SYSKEYDOWN, VK_F4, 1 | (LPARAM(1) << 29)));
    EXPECT_TRUE(Pump());
    // The close was taken as a quit; the window stays for Release.
    EXPECT_TRUE(IsWindow(w));
    // The field is a local of this test, while the application is released later in TearDown, so
    // the pointer must be taken back first.
    app.SetTextInput(nullptr);
}

TEST_F(ApplicationTest, TheTextFieldSeesMessagesFirst)
{
    ASSERT_EQ(InitApp(), 1);
    const HWND w = Window();
    CTextInput field;
    field.Init(260);
    field.SetEnabled(1);
    app.SetTextInput(&field);
    for (char c : std::string("hi"))
        PostMessageA(w, WM_CHAR, static_cast<WPARAM>(c), 1);
    // Two typed characters put the caret at 2, and the left arrow moves it to 1. Both results show
    // that the field received the queued messages in order.
    PostMessageA(w, WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_FALSE(Pump());
    char text[260] = {};
    field.GetText(text);
    EXPECT_STREQ(text, "hi");
    EXPECT_EQ(field.GetCaret(), 1);
    // A key the field swallows returns 0 at once; the device slots still work.
    EXPECT_EQ(SendMessageA(w, WM_KEYDOWN, VK_F1, 1), 0);
    EXPECT_EQ(SendMessageA(w, kDeviceLostMessage, 0, 0), 0);
    EXPECT_EQ(app.calls, std::vector<std::string>{"lost"});
    // Messages the field leaves go on: the close still quits.
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Pump());
    // A disabled field passes everything on.
    field.SetEnabled(0);
    // The result 1 comes from the application's own handling of the command, so the message got
    // past the field.
    EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    app.SetTextInput(nullptr);
}

TEST_F(ApplicationTest, WithoutMembersTheRoutingStillWorks)
{
    // A tool that never called Init still routes through the base.
    RecordingApp bare;
    // No window exists here, so the handle is null; these two messages are handled without using
    // it.
    EXPECT_EQ(bare.WindowProc(nullptr, kDeviceResetMessage, 0, 0), 0);
    EXPECT_EQ(bare.WindowProc(nullptr, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(bare.calls, std::vector<std::string>{"reset"});
    EXPECT_EQ(bare.Update(), 1);
    EXPECT_EQ(bare.Draw(), 1);
    EXPECT_EQ(bare.Release(), 1);
}

// The loss is found and repaired within one Draw. Pump is not called, so both notices must arrive
// directly, and lost has to come before reset.
TEST_F(ApplicationTest, ADeviceResetCallsTheSlotsInsideDraw)
{
    ASSERT_EQ(InitApp(), 1);
    qplat::D3D9LoseDevice(app.GetGraphicsDevice()->GetD3DDevice(), 0);
    EXPECT_EQ(app.Draw(), 1);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"lost", "reset"}));
}

} // namespace
