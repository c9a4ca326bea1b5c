/*
 * Creates a window of its own class, or wraps a dialog made by the installed toolkit, and keeps
 * the handle, instance and size for later calls. Both ways end by making the executable's folder
 * current, which needs m_instance set first; the save dialog returns to that folder. Sizes passed
 * in are client sizes, widened by the caption and frame metrics when the style has a caption. The
 * message pump at the end serves the whole thread, not one window.
 */
#include "engine/core/AppWindow.h"

#include "engine/core/ResourceBase.h"
#include "platform/win32/File.h"

#include <cstring>

namespace {

constexpr int kMainDialogTemplate = 101;

IAppDialogs* s_dialogs = nullptr;

// Outer size of a window with this client size and style.
void OuterSize(DWORD style, int& w, int& h)
{
    // WS_CAPTION is two bits, so a style with the border bit alone must not match. With a frame of
    // 3 and a caption of 19, 640x480 grows to 646x505.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        w += 2 * GetSystemMetrics(SM_CXDLGFRAME);
        h += GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME);
    }
}

// The top-left corner that puts a window of this outer size in the middle of
// the screen the metrics describe: negative when the window is the larger.
template <class Metrics> POINT CentredOnScreen(Metrics metrics, int w, int h)
{
    // A window 800 wide on a screen 640 wide starts at -80, so both sides are cut equally.
    return POINT{(metrics(SM_CXSCREEN) - w) / 2, (metrics(SM_CYSCREEN) - h) / 2};
}

POINT CentredOnDisplay(int w, int h) { return CentredOnScreen(GetSystemMetrics, w, h); }

} // namespace

int CAppWindow::Create(HINSTANCE instance, const char* className, int x, int y, int clientWidth, int clientHeight,
                       DWORD style, int iconId, WNDPROC proc, HWND parent)
{
    if (instance == nullptr)
        return 0;
    m_instance = instance;
    SetClassName(className);
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    m_style = style;

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(static_cast<WORD>(iconId)));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Windows expects a system colour index plus one here, which keeps index 0 apart from a null
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = m_className != nullptr ? m_className : "";
    RegisterClassExA(&wc);

    int w = clientWidth;
    int h = clientHeight;
    OuterSize(style, w, h);
    const POINT centre = CentredOnDisplay(w, h);
    // Each axis is tested alone: a negative x centres across while a given y is kept.
    if (x < 0)
        x = centre.x;
    if (y < 0)
        y = centre.y;

    // The one name serves as both window class and title.
    const char* name = m_className != nullptr ? m_className : "";
    m_window = CreateWindowExA(0, name, name, style, x, y, w, h, parent, nullptr, instance, nullptr);
    if (m_window == nullptr)
        return 0;
    ShowWindow(m_window, SW_SHOWNORMAL);
    UpdateWindow(m_window);
    SetModuleDirectory(nullptr);
    ShowCursor(FALSE);
    return 1;
}

void CAppWindow::SetDialogs(IAppDialogs* dialogs) { s_dialogs = dialogs; }

int CAppWindow::CreateFromDialog(HINSTANCE instance, CAppWindow* window, WNDPROC dialogProc)
{
    if (window == nullptr || s_dialogs == nullptr)
        return 0;
    const HWND dialog = s_dialogs->CreateDialogWindow(instance, kMainDialogTemplate, dialogProc);
    if (dialog == nullptr)
        return 0;
    window->m_instance = instance;
    window->m_window = dialog;
    window->SetClassName("Dialog");
    // For a dialog the stored size is the whole window rectangle, frame included.
    RECT r{};
    s_dialogs->GetWindowRect(dialog, &r);
    window->m_clientWidth = r.right - r.left;
    window->m_clientHeight = r.bottom - r.top;
    CentreDialog(dialog);
    s_dialogs->ShowWindow(dialog, SW_SHOWNORMAL);
    s_dialogs->UpdateWindow(dialog);
    window->SetModuleDirectory(nullptr);
    return 1;
}

void CAppWindow::CentreDialog(HWND dialog)
{
    if (s_dialogs == nullptr)
        return;
    RECT r{};
    s_dialogs->GetWindowRect(dialog, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // The metrics come through the toolkit, like the rectangle they are compared with.
    const POINT at = CentredOnScreen([](int index) { return s_dialogs->GetSystemMetrics(index); }, w, h);
    s_dialogs->MoveWindow(dialog, at.x, at.y, w, h, FALSE);
}

BOOL CAppWindow::Resize(int clientWidth, int clientHeight, UINT flags, HWND insertAfter)
{
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    int w = clientWidth;
    int h = clientHeight;
    int x = 0;
    int y = 0;
    // Without a caption the client size is the outer size and the window goes to the top-left
    // corner. SWP_NOMOVE in flags makes Windows ignore the position.
    if ((m_style & WS_CAPTION) == WS_CAPTION) {
        OuterSize(m_style, w, h);
        const POINT centre = CentredOnDisplay(w, h);
        x = centre.x;
        y = centre.y;
    }
    return SetWindowPos(m_window, insertAfter, x, y, w, h, flags);
}

void CAppWindow::SetModuleDirectory(const char* path)
{
    if (path != nullptr) {
        // strncpy writes no NUL when the path fills the buffer, so the last byte is set by hand.
        std::strncpy(m_moduleDirectory, path, sizeof m_moduleDirectory - 1);
        m_moduleDirectory[sizeof m_moduleDirectory - 1] = 0;
    } else {
        char full[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameA(m_instance, full, sizeof full);
        // A path cut short by the buffer would name the wrong folder.
        if (n == 0 || n >= sizeof full) {
            m_moduleDirectory[0] = 0;
            return;
        }
        std::memcpy(m_moduleDirectory, full, sizeof full);
        char* last = std::strrchr(m_moduleDirectory, '\\');
        // Clears the file name but keeps the backslash, so a file name can be appended directly:
        // "C:\app\main.exe" becomes "C:\app\".
        if (last != nullptr)
            std::memset(last + 1, 0, static_cast<std::size_t>(m_moduleDirectory + sizeof m_moduleDirectory - (last + 1)));
    }
    SetCurrentDirectoryA(m_moduleDirectory);
}

int CAppWindow::SaveFileDialog(char* file, const char* title, const char* filter, const char* defaultExtension)
{
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_window;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = defaultExtension;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT;
    const BOOL ok = file != nullptr ? GetSaveFileNameA(&ofn) : FALSE;
    // The dialog can change the current folder while the user browses, so it is put back after a
    // cancel too.
    SetCurrentDirectoryA(m_moduleDirectory);
    return ok ? 1 : 0;
}

void CAppWindow::SetClassName(const char* text)
{
    // The old name is freed before the new one is copied, so text must not point into m_className.
    AlignedFree(m_className);
    m_className = nullptr;
    if (text == nullptr)
        return;
    const std::size_t n = std::strlen(text) + 1;
    m_className = static_cast<char*>(AlignedAlloc(n, 16));
    if (m_className != nullptr)
        std::memcpy(m_className, text, n);
}

void CAppWindow::SetStyle(DWORD style)
{
    // Resize measures the frame from m_style, so it has to follow the window's real style.
    m_style = style;
    SetWindowLongA(m_window, GWL_STYLE, static_cast<LONG>(style));
}

// Windows keeps a display count, not a switch: two hides need two shows before the cursor is back.
void CAppWindow::ShowCursor(BOOL show)
{
    ::ShowCursor(show);
}

// Frees the name only; the window itself is not destroyed and m_window keeps its value.
void CAppWindow::Release()
{
    AlignedFree(m_className);
    m_className = nullptr;
}

bool DispatchWaitingMessages()
{
    MSG msg{};
    // The null window takes messages for every window of the thread. Messages queued behind
    // WM_QUIT are left undispatched.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}
