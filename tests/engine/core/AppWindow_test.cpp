/*
 * Checks the window wrapper from Create through changes of mode to Release, then its save dialog,
 * and the paired start and end of COM. Create and SetModuleDirectory change the current folder of
 * the whole process and Create hides the cursor, so the window tests note the folder first and put
 * things back at the end. One window is taken from framed to full screen and back, with SetStyle
 * ahead of each Resize because the style decides the frame and the position. Sizes are read back
 * through Win32 calls as well as from the wrapper.
 */
#include "engine/core/AppWindow.h"
#include "engine/core/ComInit.h"

#include "platform/win32/Com.h"
#include "platform/win32/File.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

namespace {

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

std::string Cwd()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

TEST(AppWindow, CreateCentresTheFramedWindowAndEntersTheExecutableFolder)
{
    const std::string before = Cwd();
    const int cursor = qplat::CursorDisplayCount();
    CAppWindow app;
    // A null instance is refused with 0. The same object is then created for real, so the refusal
    // must leave it usable.
    EXPECT_EQ(app.Create(nullptr, "ZRK", -1, -1, 1024, 768, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 105, Proc,
                         nullptr),
              0);
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr), "ZRK", -1, -1, 1024, 768, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                         105, Proc, nullptr),
              1);
    EXPECT_STREQ(app.GetClassName(), "ZRK");
    EXPECT_EQ(app.GetClientWidth(), 1024);
    EXPECT_EQ(app.GetClientHeight(), 768);
    // Outer 1030 x 793 on a 1024 x 768 screen: (-6 / 2, -25 / 2), truncated toward zero.
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(app.GetWindow(), &r));
    // The frame adds 6 to the width and 25 to the height: 1024 + 6 = 1030 and 768 + 25 = 793. On a
    // screen of 1024 x 768 this gives left -3 and top -12, since -25 / 2 drops the half.
    EXPECT_EQ(r.left, (sw - 1030) / 2);
    EXPECT_EQ(r.top, (sh - 793) / 2);
    EXPECT_EQ(r.right - r.left, 1030);
    RECT c{};
    ASSERT_TRUE(GetClientRect(app.GetWindow(), &c));
    EXPECT_EQ(c.right, 1024);
    EXPECT_EQ(c.bottom, 768);
    // The count was taken before both Create calls, so one less means that the refused call did
    // not hide the cursor and the good one hid it once.
    EXPECT_EQ(qplat::CursorDisplayCount(), cursor - 1);

    // The module folder ends with a backslash and is now the current folder.
    char exe[260];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string folder = exe;
    // The + 1 keeps the backslash, which GetModuleDirectory is expected to return too.
    folder.erase(folder.find_last_of('\\') + 1);
    EXPECT_EQ(app.GetModuleDirectory(), folder);
    // getcwd gives no slash at the end, so one is added to match the mapped folder.
    EXPECT_EQ(Cwd() + "/", qplat::MapPath(folder));

    // Full screen: popup style at (0, 0) with exactly the client size.
    app.SetStyle(WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(app.Resize(800, 600, SWP_SHOWWINDOW, HWND_TOP));
    ASSERT_TRUE(GetWindowRect(app.GetWindow(), &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    EXPECT_EQ(app.GetClientWidth(), 800);

    // Back to a window: centred again with the frame.
    app.SetStyle(0x00CA0000);
    ASSERT_TRUE(app.Resize(640, 480, SWP_SHOWWINDOW, HWND_NOTOPMOST));
    ASSERT_TRUE(GetWindowRect(app.GetWindow(), &r));
    // The frame is the same as before, so 640 x 480 becomes 646 x 505 outside.
    EXPECT_EQ(r.left, (sw - 646) / 2);
    EXPECT_EQ(r.top, (sh - 505) / 2);

    // Makes up for the one hide done by Create, so the display count is back where it was for
    // later tests.
    ShowCursor(TRUE);
    DestroyWindow(app.GetWindow());
    app.Release();
    EXPECT_EQ(app.GetClassName(), nullptr);
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(AppWindow, SaveDialogRestoresTheModuleFolderEitherWay)
{
    const std::string before = Cwd();
    qtest::TempDir dir;
    CAppWindow app;
    // Setting the folder also enters it, as the next line checks. It is the folder the dialog has
    // to come back to.
    app.SetModuleDirectory(qplat::ToEnginePath(dir.path() + "/").c_str());
    EXPECT_EQ(Cwd(), dir.path());
    for (bool choose : {true, false}) {
        qplat::SetSaveFileDialogProvider([&](const qplat::SaveFileRequest& r, std::string& chosen) {
            EXPECT_EQ(r.defaultExtension, "grc");
            // A dialog may wander off to another folder.
            EXPECT_EQ(chdir("/"), 0);
            // The path is filled in even when the dialog is cancelled, so only the returned value
            // can tell the two cases apart.
            chosen = "/tmp/list.grc";
            return choose;
        });
        char file[260] = {};
        // The filter is a row of NUL-separated strings in pairs, a label and its pattern. It ends
        // with two NULs, the second being the literal's own.
        EXPECT_EQ(app.SaveFileDialog(file, "Save", "List(*.grc)\0*.grc\0", "grc"), choose ? 1 : 0);
        EXPECT_EQ(Cwd(), dir.path());
        if (choose) {
            // The host path comes back as an engine path, with backslashes.
            EXPECT_STREQ(file, "\\tmp\\list.grc");
        }
    }
    qplat::SetSaveFileDialogProvider(nullptr);
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(ComInit, InitAndReleasePair)
{
    // The count belongs to the whole process, so the test checks the change against this value and
    // not against zero.
    const int before = qplat::ComInitCount();
    CComInit com;
    EXPECT_EQ(com.Init(), 1);
    EXPECT_EQ(qplat::ComInitCount(), before + 1);
    com.Release();
    EXPECT_EQ(qplat::ComInitCount(), before);
}

} // namespace
