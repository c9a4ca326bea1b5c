// The window wrapper made from the main dialog: through a recording dialog
// toolkit (what the wrapper asks of it, and the failures it must pass on),
// and through the tool's own toolkit on the offscreen platform.
#include "ToolFixture.h"

#include "engine/core/AppWindow.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace tooltest;

// A made-up handle that is only compared, never looked into.
HWND FakeDialog() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5150)); }

// Stands in for the toolkit and appends each move, show and update to one string, so a single
// comparison checks the arguments and the order together.
class RecordingDialogs final : public IAppDialogs {
public:
    HWND CreateDialogWindow(HINSTANCE, int id, WNDPROC proc) override
    {
        // Stored before the failure is decided, so a test can see which template was asked for
        // even when no window results.
        templateId = id;
        procedure = proc;
        return fail ? nullptr : FakeDialog();
    }
    // The left and top edges are not zero, so the size must come from right - left and bottom -
    // top: 701 - 100 = 601 wide, 450 - 50 = 400 high.
    BOOL GetWindowRect(HWND, RECT* rect) override
    {
        *rect = RECT{100, 50, 100 + 601, 50 + 400};
        return TRUE;
    }
    int GetSystemMetrics(int index) override { return index == SM_CXSCREEN ? 1920 : 1080; }
    BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) override
    {
        // A move of any window but the fake dialog is marked "elsewhere" and so fails the
        // comparison.
        calls += "move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                 std::to_string(height) + (window == FakeDialog() ? "" : " elsewhere") + ";";
        return TRUE;
    }
    BOOL ShowWindow(HWND, int command) override
    {
        calls += command == SW_SHOWNORMAL ? "show;" : "other show;";
        return FALSE;
    }
    BOOL UpdateWindow(HWND) override
    {
        calls += "update;";
        return TRUE;
    }

    bool fail = false;
    int templateId = 0;
    WNDPROC procedure = nullptr;
    std::string calls;
};

// Only its address matters: the recorder stores the procedure and does not call it.
LRESULT SomeProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

class CreateFromDialogTest : public ToolTest {
protected:
    // The toolkit pointer and the current directory belong to the whole process. Both are put back
    // so that later tests get neither a recorder that has gone out of scope nor a changed folder.
    void TearDown() override
    {
        CAppWindow::SetDialogs(nullptr);
        std::filesystem::current_path(m_cwd);
        ToolTest::TearDown();
    }
    // Set when the fixture is constructed, before a test body can change the directory.
    std::filesystem::path m_cwd = std::filesystem::current_path();
};

TEST_F(CreateFromDialogTest, FailuresMakeNoWindow)
{
    RecordingDialogs dialogs;
    CAppWindow window;
    // The wrapper is valid here, so the missing toolkit alone must cause the failure; the next two
    // calls vary one condition each in the same way.
    CAppWindow::SetDialogs(nullptr);
    EXPECT_EQ(CAppWindow::CreateFromDialog(GetModuleHandleA(nullptr), &window, SomeProc), 0) << "no toolkit";
    CAppWindow::SetDialogs(&dialogs);
    EXPECT_EQ(CAppWindow::CreateFromDialog(GetModuleHandleA(nullptr), nullptr, SomeProc), 0) << "no wrapper";
    dialogs.fail = true;
    EXPECT_EQ(CAppWindow::CreateFromDialog(GetModuleHandleA(nullptr), &window, SomeProc), 0);
    EXPECT_EQ(dialogs.templateId, 101);
    EXPECT_EQ(window.GetWindow(), nullptr);
    EXPECT_EQ(dialogs.calls, "") << "nothing shown or moved";
}

TEST_F(CreateFromDialogTest, TheMainDialogIsNamedCentredShownAndTheProgramsFolderCurrent)
{
    RecordingDialogs dialogs;
    CAppWindow::SetDialogs(&dialogs);
    // Starts from a folder other than the program's, so the check at the end proves that the call
    // changed it.
    std::filesystem::current_path("/");
    CAppWindow window;
    ASSERT_EQ(CAppWindow::CreateFromDialog(GetModuleHandleA(nullptr), &window, SomeProc), 1);
    EXPECT_EQ(dialogs.procedure, &SomeProc);
    EXPECT_EQ(window.GetWindow(), FakeDialog());
    EXPECT_STREQ(window.GetClassName(), "Dialog");
    // (1920 - 601) / 2 and (1080 - 400) / 2, in that order: centred, then shown.
    EXPECT_EQ(dialogs.calls, "move 659,340 601x400;show;update;");
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(exe).parent_path());
}

// The tool's start: its main dialog is the wrapper's window, on the screen.
TEST_F(CreateFromDialogTest, TheToolsMainDialogIsTheApplicationWindow)
{
    Start();
    const HWND main = app->GetMainDialog();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(qdlg::IsWindowVisible(main));
    EXPECT_EQ(qdlg::GetParent(main), nullptr) << "a top-level dialog";
    QWidget* w = qdlg::WidgetForTesting(main);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quorvane Config Tool"));
    RECT r{};
    ASSERT_TRUE(qdlg::GetWindowRect(main, &r));
    const int left = (qdlg::GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    const int top = (qdlg::GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    // One pixel of slack on each axis allows for rounding when the real toolkit places the dialog.
    EXPECT_LE(std::abs(r.left - left), 1);
    EXPECT_LE(std::abs(r.top - top), 1);
    EXPECT_FALSE(qdlg::IsWindowVisible(app->GetAddressDialog())) << "made hidden";
    EXPECT_EQ(qdlg::GetParent(app->GetAddressDialog()), nullptr) << "a window of its own";
}

} // namespace
