// The main window: creation, client size, style and placement, the
// executable's folder as the current folder, and the save-file dialog.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Window.h"

#include <cstdint>

// Sent to the main window by the graphics device around a device reset: lost
// before the device is reset (drop what lives on the device), reset once it
// is back and its states are set (make it again).
constexpr UINT kDeviceLostMessage = WM_USER + 1;
constexpr UINT kDeviceResetMessage = WM_USER + 2;

// The window calls CAppWindow::CreateFromDialog needs of a dialog toolkit.
// The engine knows none; the settings tool installs its dialog layer here.
class IAppDialogs {
public:
    virtual ~IAppDialogs() = default;
    // A modeless dialog from one of the program's templates, with no parent;
    // null when it cannot be made.
    virtual HWND CreateDialogWindow(HINSTANCE instance, int templateId, WNDPROC dialogProc) = 0;
    virtual BOOL GetWindowRect(HWND window, RECT* rect) = 0;
    virtual int GetSystemMetrics(int index) = 0;
    virtual BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) = 0;
    virtual BOOL ShowWindow(HWND window, int command) = 0;
    virtual BOOL UpdateWindow(HWND window) = 0;
};

class CAppWindow {
public:
    CAppWindow() = default;
    ~CAppWindow() { Release(); }
    CAppWindow(const CAppWindow&) = delete;
    CAppWindow& operator=(const CAppWindow&) = delete;

    int Create(HINSTANCE instance, const char* className, int x, int y, int clientWidth, int clientHeight,
               DWORD style, int iconId, WNDPROC proc, HWND parent);
    BOOL Resize(int clientWidth, int clientHeight, UINT flags, HWND insertAfter);
    // Makes the modeless main dialog (template 101) the window of the
    // wrapper: named "Dialog", centred on the screen and shown, with the
    // executable's folder current. 0 when the dialog cannot be made or no
    // dialog toolkit is installed.
    static int CreateFromDialog(HINSTANCE instance, CAppWindow* window, WNDPROC dialogProc);
    // The toolkit CreateFromDialog uses (not owned; null: none).
    static void SetDialogs(IAppDialogs* dialogs);
    // Moves a dialog of that toolkit to the middle of the screen at its
    // present size; nothing without a toolkit.
    static void CentreDialog(HWND dialog);
    void SetModuleDirectory(const char* path);
    // `file` holds at least MAX_PATH (260) characters, the initial name on entry.
    int SaveFileDialog(char* file, const char* title, const char* filter, const char* defaultExtension);
    void SetClassName(const char* text);
    void SetStyle(DWORD style);
    void ShowCursor(BOOL show);
    void Release();

    int GetClientWidth() const { return m_clientWidth; }
    int GetClientHeight() const { return m_clientHeight; }
    HWND GetWindow() const { return m_window; }
    HINSTANCE GetInstance() const { return m_instance; }
    const char* GetClassName() const { return m_className; }
    const char* GetModuleDirectory() const { return m_moduleDirectory; }
    DWORD GetStyle() const { return m_style; }

private:
    HINSTANCE m_instance = nullptr;
    HWND m_window = nullptr;
    char* m_className = nullptr;
    char m_moduleDirectory[MAX_PATH] = {};
    std::int32_t m_clientWidth = 0;
    std::int32_t m_clientHeight = 0;
    DWORD m_style = 0;
};

// Translates and dispatches every waiting message of the thread; false as
// soon as the quit message is taken (the frame loop then ends).
bool DispatchWaitingMessages();
