/*
 * Tests the Win32 window layer over SDL: frame and client sizes, the message queue, key
 * translation, the cursor count, the save dialog and full-screen scaling. The fixture opens one
 * window whose procedure records what it receives in s_seen, and tests feed it either SDL events
 * or posted and sent messages. Posted messages wait in a queue until Drain or PeekMessageA takes
 * them, while sent ones run the procedure directly. The queue, the dialog provider and the desktop
 * size outlive a single test, so each is put back after use.
 */
#include "platform/win32/Window.h"

#include "platform/win32/Sdl.h"
#include "platform/win32/WindowTesting.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Filled by CALLBACK_Proc. SetUp clears it before the window is created, so it may already hold
// messages from creation; a test that counts entries clears it again.
std::vector<Seen> s_seen;
// When true, WM_CLOSE asks to quit with code 3 and the window stays; when false, DefWindowProcA
// handles the close and destroys it.
bool s_closeQuits = true;

LRESULT CALLBACK_Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    s_seen.push_back({m, wp, lp});
    if (m == WM_CLOSE && s_closeQuits) {
        PostQuitMessage(3);
        return 0;
    }
    // A distinct result lets a test see that SendMessageA hands back what the procedure returned.
    if (m == WM_USER + 1)
        return 41;
    return DefWindowProcA(w, m, wp, lp);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_seen.clear();
        s_closeQuits = true;
        qplat::ClearMessageQueue();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = CALLBACK_Proc;
        wc.lpszClassName = "WindowTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        // These are outer sizes. The caption frame takes 6 from the width and 25 from the height,
        // which leaves a client area of 1024 x 768.
        window = CreateWindowExA(0, "WindowTest", "Test", WS_CAPTION | WS_SYSMENU, 10, 20, 1024 + 6, 768 + 25, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // A test may have destroyed the window itself, as DefaultCloseDestroysTheWindow does.
        if (IsWindow(window))
            DestroyWindow(window);
        qplat::ClearMessageQueue();
    }
    // Runs a message loop until the queue is empty and returns what it took. Messages posted by
    // the procedure during dispatch are picked up in the same call. WM_QUIT is recorded but not
    // dispatched, and it ends the loop.
    std::vector<MSG> Drain()
    {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            out.push_back(m);
            if (m.message == WM_QUIT)
                break;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        return out;
    }
    // The SDL window's size and the client area's.
    void ExpectSizes(int sdlWidth, int sdlHeight, int clientWidth, int clientHeight)
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(qplat::GetSdlWindow(window), &w, &h);
        EXPECT_EQ(w, sdlWidth);
        EXPECT_EQ(h, sdlHeight);
        RECT r{};
        ASSERT_TRUE(GetClientRect(window, &r));
        EXPECT_EQ(r.right, clientWidth);
        EXPECT_EQ(r.bottom, clientHeight);
    }
    HWND window = nullptr;
};

TEST_F(WindowTest, CaptionFrameIsTakenOffTheSdlWindow)
{
    ExpectSizes(1024, 768, 1024, 768);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME), 25);

    // A popup window has no frame: its outer size is its client size.
    EXPECT_EQ(SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE)),
              static_cast<LONG>(WS_CAPTION | WS_SYSMENU));
    // With the popup style set, nothing is taken off for a frame, so 800 x 600 outside is 800 x
    // 600 inside.
    ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, 800, 600, SWP_SHOWWINDOW));
    ExpectSizes(800, 600, 800, 600);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), static_cast<LONG>(WS_POPUP | WS_VISIBLE));
}

TEST_F(WindowTest, ScreenSaverStaysOffWhileTheWindowLives)
{
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
}

TEST_F(WindowTest, CloseEventBecomesWmCloseAndQuitComesLast)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // The SDL window id is what ties the event to this window.
    e.window.windowID = SDL_GetWindowID(qplat::GetSdlWindow(window));
    SDL_PushEvent(&e);
    qplat::PumpSdlEvents(); // the event is queued when SDL delivers it
    // WM_CLOSE is dispatched while this message is still queued, so PostQuitMessage(3) runs before
    // it is taken out. WM_QUIT must come after it all the same.
    PostMessageA(window, WM_USER + 5, 7, 8);
    const auto msgs = Drain();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].message, WM_CLOSE);
    EXPECT_EQ(msgs[1].message, WM_USER + 5);
    EXPECT_EQ(msgs[2].message, WM_QUIT);
    EXPECT_EQ(msgs[2].wParam, 3u);
    EXPECT_EQ(qplat::PendingMessageCount(), 0);
}

TEST_F(WindowTest, DefaultCloseDestroysTheWindow)
{
    s_closeQuits = false;
    PostMessageA(window, WM_CLOSE, 0, 0);
    Drain();
    // The last two entries are looked at from the end, because creation may have recorded messages
    // before them.
    ASSERT_GE(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[s_seen.size() - 2].message, WM_CLOSE);
    EXPECT_EQ(s_seen.back().message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(qplat::GetSdlWindow(window), nullptr);
    // The procedure would answer 41, so 0 shows that a destroyed window's procedure is no longer
    // called.
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 0);
}

TEST_F(WindowTest, SendMessageRunsTheProcedureBeforeReturning)
{
    // Drops anything recorded during creation, so that the one entry expected below is the sent
    // message.
    s_seen.clear();
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 41);
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].message, WM_USER + 1);
    SendMessageA(window, WM_USER + 2, 0, 0);
    EXPECT_EQ(s_seen.back().message, WM_USER + 2);
    EXPECT_EQ(qplat::PendingMessageCount(), 0);
}

TEST_F(WindowTest, KeysBecomeKeyAndSystemKeyMessages)
{
    // Letter keys use their upper-case character as the virtual key. F10 counts as a system key
    // even without Alt, and Alt itself arrives as one with its own modifier already set.
    struct Case {
        SDL_Keycode key;
        Uint16 mod;
        Uint32 type;
        UINT message;
        WPARAM vk;
    } cases[] = {
        {SDLK_a, 0, SDL_KEYDOWN, WM_KEYDOWN, 'A'},
        {SDLK_a, 0, SDL_KEYUP, WM_KEYUP, 'A'},
        {SDLK_RETURN, 0, SDL_KEYDOWN, WM_KEYDOWN, VK_RETURN},
        {SDLK_F10, 0, SDL_KEYDOWN, WM_SYSKEYDOWN, VK_F10},
        {SDLK_F12, 0, SDL_KEYDOWN, WM_KEYDOWN, VK_F12},
        {SDLK_LALT, KMOD_LALT, SDL_KEYDOWN, WM_SYSKEYDOWN, VK_MENU},
        {SDLK_x, KMOD_LALT, SDL_KEYDOWN, WM_SYSKEYDOWN, 'X'},
        {SDLK_x, KMOD_LALT, SDL_KEYUP, WM_SYSKEYUP, 'X'},
    };
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = c.type;
        e.key.windowID = SDL_GetWindowID(qplat::GetSdlWindow(window));
        e.key.keysym.sym = c.key;
        e.key.keysym.mod = c.mod;
        // Dispatching directly bypasses SDL's queue, so the message is there for the peek that
        // follows.
        qplat::DispatchSdlEvent(e);
        MSG m{};
        ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << c.key;
        EXPECT_EQ(m.message, c.message) << c.key;
        EXPECT_EQ(m.wParam, c.vk) << c.key;
        EXPECT_EQ(m.hwnd, window);
        // Bit 31 is set for a key going up and bit 29 while Alt is held. F10 has no modifier, so
        // its bit 29 is clear although its message is a system one. The & 1 drops the sign bits
        // that shifting a negative lParam brings in.
        EXPECT_EQ((m.lParam >> 31) & 1, c.type == SDL_KEYUP ? 1 : 0);
        EXPECT_EQ((m.lParam >> 29) & 1, c.mod != 0 ? 1 : 0);
        // Enter also yields its character through TranslateMessage.
        if (TranslateMessage(&m)) {
            // The check for VK_RETURN applies to whichever row gets here, so a WM_CHAR from the
            // plain A key would fail the test.
            MSG ch{};
            ASSERT_TRUE(PeekMessageA(&ch, nullptr, 0, 0, PM_REMOVE));
            EXPECT_EQ(ch.message, WM_CHAR);
            EXPECT_EQ(ch.wParam, WPARAM(VK_RETURN));
        }
    }
    EXPECT_EQ(qplat::PendingMessageCount(), 0);
}

TEST_F(WindowTest, PeekFiltersAndKeeps)
{
    PostMessageA(window, WM_USER + 9, 0, 0);
    PostMessageA(window, WM_KEYDOWN, 'Q', 0);
    MSG m{};
    // The filter reaches past the older WM_USER + 9 to the key message, and PM_NOREMOVE leaves
    // both queued.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(qplat::PendingMessageCount(), 2);
    // Without a filter the oldest message comes first.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 9);
    // WM_KEYDOWN is still queued but lies outside the range, so the peek fails and the count stays
    // at 1.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(qplat::PendingMessageCount(), 1);
}

TEST(Cursor, DisplayCountDecidesVisibility)
{
    // The count is shared by the whole process, so the expected values are relative to where it
    // stood.
    const int start = qplat::CursorDisplayCount();
    EXPECT_EQ(ShowCursor(FALSE), start - 1);
    EXPECT_EQ(ShowCursor(FALSE), start - 2);
    EXPECT_EQ(ShowCursor(TRUE), start - 1);
    EXPECT_EQ(ShowCursor(TRUE), start);
    EXPECT_EQ(qplat::CursorDisplayCount(), start);
}

TEST(SaveFileDialog, ProviderSeesTheRequestAndFillsTheBuffer)
{
    qplat::SaveFileRequest seen;
    // The provider stays set after the call and writes to seen, so it is replaced before seen goes
    // out of scope.
    qplat::SetSaveFileDialogProvider([&](const qplat::SaveFileRequest& r, std::string& chosen) {
        seen = r;
        chosen = "/tmp/out/Game";
        return true;
    });
    char file[260] = "Start.grc";
    // Pairs of label and pattern, each ended by a NUL. The literal's own terminator supplies the
    // extra NUL that ends the list.
    const char filter[] = "Lists(*.grc)\0*.grc\0All\0*.*\0";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = "grc";
    ofn.lpstrTitle = "Save";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST;
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    // The slashes become backslashes, and the default extension is added because the chosen name
    // has none.
    EXPECT_STREQ(file, "\\tmp\\out\\Game.grc");
    // The file name starts after "\tmp\out\", which is 9 characters long.
    EXPECT_EQ(ofn.nFileOffset, 9);
    EXPECT_EQ(seen.title, "Save");
    EXPECT_EQ(seen.initialName, "Start.grc");
    ASSERT_EQ(seen.filters.size(), 2u);
    EXPECT_EQ(seen.filters[1].second, "*.*");
    EXPECT_TRUE(seen.overwritePrompt);

    // A cancelled dialog, and a name that does not fit, leave the buffer alone.
    qplat::SetSaveFileDialogProvider([](const qplat::SaveFileRequest&, std::string&) { return false; });
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
    qplat::SetSaveFileDialogProvider([](const qplat::SaveFileRequest&, std::string& chosen) {
        // 1 + 300 + 4 = 305 characters, more than the 260 the buffer holds.
        chosen = "/" + std::string(300, 'x') + ".grc";
        return true;
    });
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
    EXPECT_STREQ(file, "\\tmp\\out\\Game.grc");
    // Takes the provider away again, so later tests do not get this one.
    qplat::SetSaveFileDialogProvider(nullptr);
}

TEST(SaveFileDialog, WithoutADesktopTheDefaultFails)
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr || wayland != nullptr)
        GTEST_SKIP() << "a desktop is present";
    char file[260] = "x";
    OPENFILENAMEA ofn{};
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
}

TEST(PictureRect, FitsInProportionCentred)
{
    // A picture of w x h is fitted into an area of aw x ah; want is given as left, top, right,
    // bottom.
    struct Case {
        int w, h, aw, ah;
        RECT want;
    };
    const Case cases[] = {
        {1024, 768, 1920, 1080, {240, 0, 1680, 1080}}, // bars at the sides
        {1024, 768, 1280, 1024, {0, 32, 1280, 992}},   // bars above and below
        {1024, 768, 1024, 768, {0, 0, 1024, 768}},     // the same size
        {1024, 768, 800, 600, {0, 0, 800, 600}},       // smaller, same shape
        {640, 480, 1366, 768, {171, 0, 1195, 768}},    // 1024 wide, rounded
        {1024, 768, 0, 768, {0, 0, 0, 768}},           // no area: nothing to fit
    };
    for (const Case& c : cases) {
        // For 1024 x 768 in 1920 x 1080 the height is the limit: the width is 1080 * 4 / 3 = 1440,
        // and (1920 - 1440) / 2 = 240 is left at each side. In 1280 x 1024 the width is the limit:
        // the height is 960, with bars of 32.
        const RECT r = qplat::PictureRect(c.w, c.h, c.aw, c.ah);
        EXPECT_EQ(r.left, c.want.left) << c.aw << "x" << c.ah;
        EXPECT_EQ(r.top, c.want.top) << c.aw << "x" << c.ah;
        EXPECT_EQ(r.right, c.want.right) << c.aw << "x" << c.ah;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.aw << "x" << c.ah;
    }
}

TEST_F(WindowTest, FullScreenCoversTheDesktopAndMapsPointsBackThroughTheScale)
{
    // Fixes the desktop size so that the figures below do not depend on the machine; 0, 0 at the
    // end undoes it.
    qplat::SetDesktopSizeForTesting(1920, 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    SDL_Window* sdl = qplat::GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    qplat::SetWindowFullScreen(window, true);
    // A size the game gives meanwhile is the client's; the desktop stays covered.
    ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, 800 + 6, 600 + 25, SWP_NOMOVE));
    // The SDL window keeps the desktop's size, while the client area becomes the given size less
    // the frame.
    ExpectSizes(1920, 1080, 800, 600);

    // 800 x 600 shows as 1440 x 1080 from x 240: scale 1.8.
    struct Point {
        LONG x, y, wantX, wantY;
    };
    // x is (x - 240) / 1.8 and y is y / 1.8, rounded down: 1800 gives 866.67, so 866, and 100
    // gives -77.78, so -78. Points on the side bars are not clamped, so they fall outside 0 to
    // 799.
    for (const Point& p : {Point{240, 0, 0, 0}, Point{960, 540, 400, 300}, Point{1679, 1079, 799, 599},
                           Point{100, 540, -78, 300}, Point{1800, 10, 866, 5}}) {
        LONG x = p.x, y = p.y;
        qplat::SdlPointToClient(sdl, &x, &y);
        EXPECT_EQ(x, p.wantX) << p.x << ", " << p.y;
        EXPECT_EQ(y, p.wantY) << p.x << ", " << p.y;
    }

    // Back in a window: the client size it was given, points as they are.
    qplat::SetWindowFullScreen(window, false);
    ExpectSizes(800, 600, 800, 600);
    LONG x = 960, y = 540;
    // The window has no bars or scale now, so the same point that gave 400, 300 comes back
    // unchanged.
    qplat::SdlPointToClient(sdl, &x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    qplat::SetDesktopSizeForTesting(0, 0);
}

} // namespace
