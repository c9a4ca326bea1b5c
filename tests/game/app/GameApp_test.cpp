/*
 * Checks the application's frame pacing, command-line switch, window procedure and shutdown
 * without a running game. The pacing tests drive Update and Draw through the global frame counters
 * and a settable clock, so elapsed time is exact. The window and shutdown tests put recording
 * subclasses behind the game's global pointers and compare the events they log with an expected
 * list. Because those globals, the clock and the message queue outlive a test, each test that
 * changes them has to restore them before it ends.
 */
#include "game/app/GameApp.h"

#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/graphics/FontTexture.h"
#include "engine/graphics/RenderList.h"
#include "engine/graphics/TextInput.h"
#include "game/app/GameAppTesting.h"
#include "game/base/GameGlobals.h"
#include "game/base/Timers.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "platform/win32/Time.h"
#include "platform/win32/Window.h"
#include "platform/winsock/NetStartup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The frame clock's globals and the test clock, put back after each test.
class AppStateTest : public ::testing::Test {
protected:
    // Draw and Update carry these counters from one call to the next, so every test has to start
    // from zero for its expected sums to hold.
    void SetUp() override
    {
        g_FrameAccumMs = 0;
        g_LastUpdateMs = 0;
        g_SkippedDraws = 0;
        g_ExcludedMs = 0;
    }
    void TearDown() override
    {
        qplat::ClearTestClock();
        g_FrameAccumMs = 0;
        g_LastUpdateMs = 0;
        g_SkippedDraws = 0;
        g_ExcludedMs = 0;
    }
    FrameTimerKeeper timer;
};

using FrameSkip = AppStateTest;

TEST_F(FrameSkip, FortyMillisecondsSkipTwiceThenDrawWithoutWaiting)
{
    CGameApp app;
    struct Step {
        int expectedResult;
        int skipsAfter;
        std::uint32_t accumAfter;
    };
    // 40 ms is above 18 and above 36, so two draws are skipped and the time stays pending. It is
    // not above 54, so the third call draws and clears both counters. That call still returns 0
    // because skips were pending.
    const Step steps[] = {{0, 1, 40}, {0, 2, 40}, {0, 0, 0}};
    g_FrameAccumMs = 40;
    for (const Step& s : steps) {
        EXPECT_EQ(app.Draw(), s.expectedResult);
        EXPECT_EQ(g_SkippedDraws, s.skipsAfter);
        EXPECT_EQ(g_FrameAccumMs, s.accumAfter);
    }
    EXPECT_EQ(app.Draw(), 1) << "a draw with no skip pending reports a drawn frame";
}

TEST(FrameSkipRule, BudgetOfEighteenPerPendingFrameAndAtMostEightSkips)
{
    struct Case {
        std::uint32_t accum;
        int skips;
        bool skip;
    };
    // The cases fit a skip when accum > 18 * (skips + 1) and skips < 8. The limits are exclusive:
    // 36 ms with one skip draws, 37 ms skips. The largest 32-bit value shows that the cap of eight
    // holds however much time is pending.
    const Case cases[] = {
        {18, 0, false},         {19, 0, true},          {36, 1, false},     {37, 1, true},
        {40, 2, false},         {0xFFFFFFFFu, 7, true}, {0xFFFFFFFFu, 8, false},
        {1000, 8, false},       {0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShouldSkipDraw(c.accum, c.skips), c.skip) << c.accum << " ms, " << c.skips << " skipped";
}

TEST_F(FrameSkip, ASlowMachineStillDrawsEveryNinthFrame)
{
    CGameApp app;
    int results[9] = {};
    for (int& r : results) {
        // A skipped draw leaves the accumulated time alone, so this grows to 4500 ms by the ninth
        // pass. That is far above the ninth budget of 162 ms, so only the cap on skips can force
        // the draw.
        g_FrameAccumMs += 500;
        r = app.Draw();
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(results[i], 0) << i;
    // The result is 0 for a skipped draw and for a draw that ends a run of skips. The cleared
    // counters below are what tell the two apart.
    EXPECT_EQ(results[8], 0) << "drawn, but with skips pending";
    EXPECT_EQ(g_SkippedDraws, 0);
    EXPECT_EQ(g_FrameAccumMs, 0u);
}

using FrameClock = AppStateTest;

TEST_F(FrameClock, AccumulatesElapsedTimeLessTheExcludedTimeAcrossTheWrap)
{
    CGameApp app;
    struct Tick {
        DWORD now;
        std::uint32_t excluded;
        std::uint32_t accumAfter;
    };
    // Clock and last update start equal, 16 ms before the 32-bit wrap, so the first tick counts
    // only its own 10 ms. Unsigned subtraction then gives 0x06 - 0xFFFFFFFA = 12 across the wrap.
    qplat::SetTestClock(0xFFFFFFF0u);
    g_LastUpdateMs = 0xFFFFFFF0u;
    const Tick ticks[] = {
        {0xFFFFFFFAu, 0, 10},
        {0x00000006u, 0, 22},  // the clock wrapped: 12 ms
        {0x00000016u, 4, 34},  // 16 ms, 4 of them waiting for a peer
        {0x00000018u, 50, 34}, // more left out than passed counts nothing
        {0x00000020u, 0, 42},
    };
    for (const Tick& t : ticks) {
        qplat::SetTestClock(t.now);
        // Excluded time applies to one update only: Update uses it up and sets it back to zero,
        // which the last check of the loop confirms.
        g_ExcludedMs = t.excluded;
        EXPECT_EQ(app.Update(), 1);
        EXPECT_EQ(g_FrameAccumMs, t.accumAfter) << "at " << t.now;
        EXPECT_EQ(g_LastUpdateMs, t.now);
        EXPECT_EQ(g_ExcludedMs, 0u);
    }
}

TEST_F(FrameClock, TheFirstFrameMeasuresFromInitNotFromTheClocksStart)
{
    CGameApp app;
    qplat::SetTestClock(7'000'000u);
    // Without an instance the window, and with it Init, fails at once.
    EXPECT_EQ(app.Init(nullptr, GameWindowProc), 0);
    // Init has to stamp the clock before it tries the window, since the stamp is there even though
    // Init failed. Otherwise the first update would count all 7,000,000 ms as elapsed and the
    // first draws would be skipped.
    EXPECT_EQ(g_LastUpdateMs, 7'000'000u);
    qplat::AdvanceTestClock(16);
    app.Update();
    EXPECT_EQ(g_FrameAccumMs, 16u);
    EXPECT_EQ(app.Draw(), 1) << "the first frame is drawn, not skipped";
}

TEST(AltAssets, OnlyTheExactSingleArgumentY)
{
    struct Case {
        std::vector<const char*> args;
        int expected;
    };
    const Case cases[] = {
        {{"quorvane", "Y"}, 1},      {{"quorvane", "y"}, 0}, {{"quorvane", " Y"}, 0},
        {{"quorvane", "Y "}, 0},     {{"quorvane", "YY"}, 0}, {{"quorvane", ""}, 0},
        {{"quorvane", "Y", "Y"}, 0}, {{"quorvane"}, 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.args)
            shown += std::string("[") + a + "]";
        EXPECT_EQ(ParseAltAssets(static_cast<int>(c.args.size()), c.args.data()), c.expected) << shown;
    }
    // With a count of zero the argument array must not be read, as it is null here.
    EXPECT_EQ(ParseAltAssets(0, nullptr), 0);
}

// Takes every waiting message; true when a quit was among them.
bool DrainForQuit()
{
    bool quit = false;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0)
        quit = quit || msg.message == WM_QUIT;
    return quit;
}

// Points at the running test's local list. It has to be null again before that list goes out of
// scope, or a later Record would write to a dead vector.
std::vector<std::string>* s_events = nullptr;

void Record(const char* what)
{
    if (s_events != nullptr)
        s_events->emplace_back(what);
}

class RecordingFont : public CFontTexture {
public:
    ~RecordingFont() override { Record("font deleted"); }
    int Release(int unused = 0) override
    {
        Record("font released");
        return CFontTexture::Release(unused);
    }
};

class RecordingCamera : public CGameCamera {
public:
    ~RecordingCamera() override { Record("camera deleted"); }
};

class RecordingRenderList : public CRenderList {
public:
    RecordingRenderList() : CRenderList("test", 4, nullptr) {}
    ~RecordingRenderList() override { Record("render list deleted"); }
};

TEST(GameWindowProc, RoutesToTheApplicationOnceItExists)
{
    ASSERT_EQ(g_GameApp, nullptr);
    // A quit left in the queue by earlier code would make the WM_DESTROY check below pass for the
    // wrong reason.
    DrainForQuit();
    EXPECT_EQ(GameWindowProc(nullptr, WM_DESTROY, 0, 0), 0);
    EXPECT_TRUE(DrainForQuit()) << "WM_DESTROY before the application exists still quits";

    std::vector<std::string> events;
    s_events = &events;
    CFontTexture* const savedFont = g_Font;
    RecordingFont font;
    g_Font = &font;
    GameWindowProc(nullptr, kDeviceLostMessage, 0, 0);
    EXPECT_TRUE(events.empty()) << "no application yet: the device's messages go nowhere";

    {
        CGameApp app;
        g_GameApp = &app;
        GameWindowProc(nullptr, kDeviceLostMessage, 0, 0);
        EXPECT_EQ(events, std::vector<std::string>{"font released"});
        EXPECT_EQ(GameWindowProc(nullptr, WM_CLOSE, 0, 0), 0);
        EXPECT_TRUE(DrainForQuit()) << "the framework turns a close into a quit";
        // The font lives on the stack, while the application's teardown deletes what g_Font points
        // to. The saved pointer therefore goes back before app leaves its scope.
        g_Font = savedFont;
        g_GameApp = nullptr;
        FrameTimerKeeper timer;
    }
    s_events = nullptr;
}

// The loading thread "finishes" after a few polls; every report of the
// teardown is recorded with what the application looked like at the time.
class SlowLoadingApp : public CGameApp {
public:
    mutable int polls = 0;
    int pollsUntilDone = 3;
    mutable bool finished = false;

protected:
    bool IsLoadingFinished() const override
    {
        // With pollsUntilDone at 3, polls one to three answer false and the fourth answers true.
        // The members are mutable because the overridden method is const.
        finished = ++polls > pollsUntilDone;
        return finished;
    }
};

SlowLoadingApp* s_observed = nullptr;
// The startup count belongs to the whole process, so the observer compares against this baseline
// and not against zero.
int s_startupsBefore = 0;

void ObserveShutdown(ShutdownStep step, const CGameApp& app)
{
    // Indexed by the value of ShutdownStep, so the names must stay in the enum's order. The range
    // checks below guard the lookup if a step is added.
    static const char* const names[] = {"loading finished", "text input cleared", "match left",
                                        "net cleaned up",   "director deleted",   "timers freed",
                                        "shared objects deleted", "framework released"};
    const auto index = static_cast<int>(step);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 8);
    Record(names[index]);
    ASSERT_EQ(&app, s_observed);
    EXPECT_TRUE(s_observed->finished) << names[index] << " ran while the loading thread was still working";
    if (step >= ShutdownStep::TEXT_INPUT_CLEARED) {
        EXPECT_EQ(app.GetTextInput(), nullptr) << names[index];
    }
    // A step is reported after its work is done: the count is one above the baseline until
    // NET_CLEANED_UP and back at it from that step on. The text input and timer checks switch at
    // their own steps in the same way.
    const int startups = step < ShutdownStep::NET_CLEANED_UP ? s_startupsBefore + 1 : s_startupsBefore;
    EXPECT_EQ(qplat::NetStartupCount(), startups) << names[index];
    const int stopped = step < ShutdownStep::TIMERS_FREED ? 0 : 1;
    EXPECT_EQ(IsTimerStopped(kTimerCountdown), stopped) << names[index];
}

TEST(GameAppShutdown, WaitsForLoadingThenTearsDownInOrderOnce)
{
    FrameTimerKeeper timer;
    qplat::SetTestClock(1000);
    std::vector<std::string> events;
    s_events = &events;
    CTextInput field;
    s_startupsBefore = qplat::NetStartupCount();
    ASSERT_TRUE(NetStartup());
    StartTimer(kTimerCountdown);
    // Release deletes these four through the globals, so they must come from the heap. The effect
    // manager records nothing; only its null pointer at the end shows that it was handled.
    g_GameCamera = new RecordingCamera();
    g_RenderList = new RecordingRenderList();
    g_Font = new RecordingFont();
    g_EffectManager = new CEffectManager();

    auto* app = new SlowLoadingApp();
    app->SetTextInput(&field);
    s_observed = app;
    SetShutdownObserverForTesting(ObserveShutdown);
    EXPECT_EQ(app->Release(), 1);
    SetShutdownObserverForTesting(nullptr);

    EXPECT_EQ(app->polls, 4);
    // Each unfinished poll waits 10 ms on the test clock and the fourth, successful one does not
    // wait: 1000 + 3 * 10 = 1030.
    EXPECT_EQ(timeGetTime(), 1030u) << "three 10 ms polls before the loading finished";
    // The recorders' deletions fall between "timers freed" and "shared objects deleted", which
    // fixes the order within that step too: camera, render list, font.
    const std::vector<std::string> expected = {
        "loading finished", "text input cleared", "match left", "net cleaned up", "director deleted",
        "timers freed",     "camera deleted",     "render list deleted",
        "font deleted",     "shared objects deleted", "framework released"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(g_GameCamera, nullptr);
    EXPECT_EQ(g_RenderList, nullptr);
    EXPECT_EQ(g_Font, nullptr);
    EXPECT_EQ(g_EffectManager, nullptr);

    events.clear();
    delete app;
    EXPECT_TRUE(events.empty()) << "the destructor after Release tears nothing down twice";
    s_events = nullptr;
    s_observed = nullptr;
    // This test has no fixture to clean up after it, so it gives back the clock and the timers
    // itself.
    qplat::ClearTestClock();
    ResetTimers();
}

} // namespace
