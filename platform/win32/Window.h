// Windows, their messages and the message queue, on SDL2.
//
// One SDL window stands behind each HWND. SDL events reach the window through
// the event hub (qplat::PumpSdlEvents), which PeekMessageA drives; they are
// turned into the Windows messages the engine handles. Messages are queued
// per process and taken on the main thread, as the engine has one window.
#pragma once

#include "platform/win32/Types.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_USER = 0x0400;

// WM_SYSCOMMAND codes.
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

// Virtual keys that the engine names.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_NUMPAD1 = 0x61;
constexpr int VK_NUMPAD2 = 0x62;
constexpr int VK_NUMPAD3 = 0x63;
constexpr int VK_NUMPAD4 = 0x64;
constexpr int VK_NUMPAD5 = 0x65;
constexpr int VK_NUMPAD6 = 0x66;
constexpr int VK_NUMPAD7 = 0x67;
constexpr int VK_NUMPAD8 = 0x68;
constexpr int VK_NUMPAD9 = 0x69;
constexpr int VK_F1 = 0x70;
constexpr int VK_F4 = 0x73;
constexpr int VK_F10 = 0x79;
constexpr int VK_F12 = 0x7B;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_OEM_COMMA = 0xBC;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;
constexpr int VK_OEM_2 = 0xBF; // '/' and '?' on a US keyboard

// Key message flags: HIWORD(lParam) of WM_KEYDOWN and its kin.
constexpr WORD KF_ALTDOWN = 0x2000;
constexpr WORD KF_REPEAT = 0x4000;
constexpr WORD KF_UP = 0x8000;

// One notch of a mouse wheel.
constexpr int WHEEL_DELTA = 120;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
constexpr int GWL_STYLE = -16;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr int COLOR_WINDOW = 5;

// ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// SetWindowPos.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// System metrics. The frame sizes are those of a classic dialog frame; the
// layer takes them off again when it sizes the SDL window, whose size is the
// client area (the desktop draws its own frame).
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;

struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id)); }
// A resource name that is a 16-bit id (MAKEINTRESOURCEA) rather than a string.
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }
inline LPCSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);

HINSTANCE GetModuleHandleA(LPCSTR moduleName);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG GetWindowLongA(HWND window, int index);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
int GetSystemMetrics(int index);
// Display count: the cursor shows while it is 0 or more. Returns the new count.
int ShowCursor(BOOL show);

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once, on the calling thread, and returns its result.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The save-file dialog.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};

// Shows the dialog (see qplat::SaveFileDialog). TRUE when a file was chosen:
// lpstrFile then holds its engine path (Shift-JIS with '\').
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);

namespace qplat {

// The SDL window behind a handle; null for an unknown or destroyed one.
SDL_Window* GetSdlWindow(HWND window);
// Creates the SDL windows with SDL_WINDOW_OPENGL (the device draws into them).
// On by default.
void SetWindowsUseOpenGL(bool on);

// The cursor's display count (ShowCursor).
int CursorDisplayCount();

// The desktop's size: SDL's desktop mode of the first display (or the size a
// test set, WindowTesting.h); 1024 x 768 when SDL cannot say.
void GetDesktopSize(int* width, int* height);

// Full screen is the desktop's own size, with no change of the display's
// mode: the window covers the desktop and shows its client area's picture
// scaled to fit, proportions kept, with bars where the shapes differ. The
// client size (GetClientRect) stays what SetWindowPos gave it.
void SetWindowFullScreen(HWND window, bool on);
// Where a width x height picture shows in an area of areaWidth x areaHeight:
// as large as fits, proportions kept, centred.
RECT PictureRect(int width, int height, int areaWidth, int areaHeight);
// A point in SDL's coordinates of that window as a client-area point: the
// same in a window, mapped back through the scale in full screen.
void SdlPointToClient(SDL_Window* sdl, LONG* x, LONG* y);

// The program's icons, which a Windows program carries in its own file:
// LoadIconA(instance, MAKEINTRESOURCEA(id)) finds the one added under id,
// and a window of a class with it shows it. `argb` holds size x size straight
// ARGB rows, top to bottom, and lives as long as the program.
void AddIconResource(WORD id, int size, const std::uint32_t* argb);

// What a save-file dialog is asked for, in UTF-8 with '/'.
struct SaveFileRequest {
    std::string title;
    std::string initialName;
    std::vector<std::pair<std::string, std::string>> filters; // description, pattern
    std::string defaultExtension;
    bool overwritePrompt = false;
};

// Answers a save-file request: true and the chosen OS path, or false.
using SaveFileDialogProvider = std::function<bool(const SaveFileRequest&, std::string& chosen)>;
// Replaces the dialog (tests script it); an empty provider restores the
// default, which runs zenity or kdialog when a desktop offers one and else fails.
void SetSaveFileDialogProvider(SaveFileDialogProvider provider);

// Hooks for a layer above that turns its own events into window messages
// (the input method): it posts them with PostToSdlWindow, and DefWindowProcA
// hands every message it does not handle itself to the installed hook.
// Posts to the window SDL knows by that id (0 or unknown: the first window).
void PostToSdlWindow(std::uint32_t sdlWindowId, UINT message, WPARAM wParam, LPARAM lParam);
using DefaultMessageHook = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SetDefaultMessageHook(DefaultMessageHook hook);

// Number of messages waiting in the queue (tests).
int PendingMessageCount();
// Drops every queued message and the quit request (tests).
void ClearMessageQueue();

} // namespace qplat
