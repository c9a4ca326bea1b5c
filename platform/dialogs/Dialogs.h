// Modeless dialogs and their controls, on Qt 6 Widgets: the part of Windows'
// dialog manager and common controls that the settings tool uses, with
// Windows' names, message numbers and behaviour.
//
// Dialog windows are not platform/win32's SDL windows, so the calls that
// both layers name the same (ShowWindow, SendMessageA, DestroyWindow, the
// message loop) live in namespace qdlg. Handles are ordinary HWND values
// that only this layer resolves; a destroyed handle is never reused and
// every call refuses it. Texts of the A functions are Shift-JIS (CP932);
// length limits count CP932 bytes, as in an ANSI dialog. Main thread only.
#pragma once

#include "platform/dialogs/DialogTemplate.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Types.h"
#include "platform/win32/Window.h"

#include <functional>

// Messages beyond platform/win32's.
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

// WM_COMMAND notification codes (HIWORD of wParam).
constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD EN_CHANGE = 0x0300;

// Button messages.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

// Edit messages.
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;

// Combo box messages.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;

// List box messages.
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr LRESULT LB_ERR = -1;

// Trackbar messages.
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6; // lParam: LOWORD minimum, HIWORD maximum (signed)
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;

// Tab control messages and notifications.
constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_INSERTITEMA = TCM_FIRST + 7;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
constexpr UINT TCN_FIRST = 0u - 550u;
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;
constexpr UINT TCIF_TEXT = 0x0001;

struct TCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
constexpr DWORD ICC_TAB_CLASSES = 0x00000008;

// MsgWaitForMultipleObjects.
constexpr DWORD QS_ALLINPUT = 0x04FF;

// Virtual keys beyond platform/win32's.
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_KANA = 0x15;
constexpr int VK_KANJI = 0x19;
constexpr int VK_CONVERT = 0x1C;
constexpr int VK_NONCONVERT = 0x1D;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;
constexpr int VK_SLEEP = 0x5F;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_OEM_1 = 0xBA;    // ';' on a US keyboard
constexpr int VK_OEM_PLUS = 0xBB; // '='
constexpr int VK_OEM_3 = 0xC0;    // '`'
constexpr int VK_OEM_4 = 0xDB;    // '['
constexpr int VK_OEM_5 = 0xDC;    // '\'
constexpr int VK_OEM_6 = 0xDD;    // ']'
constexpr int VK_OEM_7 = 0xDE;    // '\''

constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(static_cast<DWORD>(low) | static_cast<DWORD>(high) << 16); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(static_cast<DWORD>(low) | static_cast<DWORD>(high) << 16); }

// A dialog procedure: non-zero when it handled the message. (Windows' answer
// type is INT_PTR, of LRESULT's width.)
using DLGPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace qdlg {

// The program's dialog resources, by id: CreateDialogParamA finds its
// template here (MAKEINTRESOURCEA(id)). The template must outlive its use.
void AddDialogResource(int id, const DialogTemplate* dialogTemplate);

// Creates the dialog and its controls, hidden unless the template has
// WS_VISIBLE; sends WM_INITDIALOG. A WS_CHILD dialog of a dialog that holds
// a tab control is one of its pages: it lies in the tab control's display
// area, laid out there, whatever MoveWindow is asked. Null on failure (no
// such template, a child without a parent dialog).
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam);
// Sends WM_DESTROY to the dialog and then to its child dialogs; the handles
// are dead from then on.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// SW_HIDE hides; every other command shows (a top-level window is raised
// and activated). Answers whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL IsWindowVisible(HWND window);
// Top-level windows move (their size is their layout's); pages and
// controls keep the place their layout gives them.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Screen coordinates, outer frame for a top-level window.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
// Returns the offset added (LOWORD x, HIWORD y), 0 on failure.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// SM_CXSCREEN and SM_CYSCREEN: the primary screen.
int GetSystemMetrics(int index);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
HWND GetParent(HWND window);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int bufferSize);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// At most bufferSize - 1 bytes and a NUL, never half a character.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferSize);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// The control (or dialog) with the keyboard focus; null when none of this
// layer's windows has it (another program is active).
HWND GetFocus();
// Answers the window that had the focus.
HWND SetFocus(HWND window);

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes);

// Text and caption in Shift-JIS. Shown as a Qt message box, and written to
// stderr; where no box can be shown (offscreen, QUORVANE_NO_MESSAGE_BOX)
// it goes to platform/win32's MessageBoxA, whose sink tests use.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Makes Qt's message box the one platform/win32's MessageBoxA shows, for a
// program whose window is SDL's (the game): SDL's own X11 box has no font
// with Japanese glyphs, Qt's uses the desktop's fonts through fontconfig.
// The sink and the stderr copy stay platform/win32's.
void InstallQtMessageBoxes();
// The box itself: UTF-8 text and caption, answered with the button's id.
int ShowQtMessageBox(const qplat::MessageBoxRecord& box);

// The message loop. PeekMessageA first lets Qt deliver what is waiting (the
// dialog procedures run from there, as DispatchMessage would run them),
// then answers posted messages, then WM_QUIT once PostQuitMessage asked.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// With no handles: waits until something arrives for the windows (handling
// it) or the time is up. WAIT_OBJECT_0 when something came, else WAIT_TIMEOUT.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);

// A key as it reached a control with a key hook.
struct KeyEvent {
    HWND control;
    bool down;
    bool autoRepeat;
    // The Linux input (evdev) code of the physical key: X11's and Wayland's
    // key codes less 8. 0 when the window system gave none.
    UINT evdevCode;
    // Windows' virtual key of the key's meaning (VK_*), 0 when none.
    int virtualKey;
    bool keypad; // the key is on the numeric keypad
};
// True when the hook takes the key: then nothing else sees it (no focus
// move by Tab, no default button by Enter, no close by Escape).
using KeyHook = std::function<bool(const KeyEvent&)>;
// Every key press and release that reaches the control while it has the
// focus goes to the hook first. An empty hook removes it.
void SetKeyHook(HWND control, KeyHook hook);

// Destroys every window (without messages) and the Qt application this
// layer made, if it made one. Windows made afterwards start afresh.
void ShutdownDialogs();

} // namespace qdlg
