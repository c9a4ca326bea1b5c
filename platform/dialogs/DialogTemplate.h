// Dialog templates: what a Windows dialog resource holds (the dialog's style,
// size, caption and font, and each control's class, style, text and
// rectangle in dialog units), plus where the dialog layer's grid layout puts
// each control. The layout keeps the template's order and its sizes: a
// control is at least as wide as its rectangle (list boxes and group boxes
// also as tall), texts never clip, and a large vertical gap in the template
// becomes stretch.
#pragma once

#include "platform/win32/Types.h"

#include <vector>

// Window and dialog styles beyond platform/win32's.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
// The same bits as WS_MINIMIZEBOX and WS_MAXIMIZEBOX, as on Windows: they
// mean group and tab stop on controls.
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_SETFONT = 0x00000040;
constexpr DWORD DS_MODALFRAME = 0x00000080;

// Control classes.
inline constexpr const char* WC_BUTTONA = "Button";
inline constexpr const char* WC_STATICA = "Static";
inline constexpr const char* WC_EDITA = "Edit";
inline constexpr const char* WC_COMBOBOXA = "ComboBox";
inline constexpr const char* WC_LISTBOXA = "ListBox";
inline constexpr const char* TRACKBAR_CLASSA = "msctls_trackbar32";
inline constexpr const char* WC_TABCONTROLA = "SysTabControl32";

// Button styles.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_TYPEMASK = 0xF;
// Static styles.
constexpr DWORD SS_LEFT = 0x0;
// Edit styles.
constexpr DWORD ES_LEFT = 0x0;
constexpr DWORD ES_CENTER = 0x1;
constexpr DWORD ES_AUTOHSCROLL = 0x80;
constexpr DWORD ES_READONLY = 0x800;
// Combo box styles.
constexpr DWORD CBS_DROPDOWN = 0x2;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD CBS_TYPEMASK = 0x3;
constexpr DWORD CBS_AUTOHSCROLL = 0x40;
constexpr DWORD CBS_SORT = 0x100;
// List box styles.
constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD LBS_SORT = 0x2;
// Trackbar styles.
constexpr DWORD TBS_HORZ = 0x0;
constexpr DWORD TBS_BOTH = 0x8;
constexpr DWORD TBS_NOTICKS = 0x10;

constexpr int IDC_STATIC = -1;

// Row and column of a control in its container's grid (the dialog, or the
// group box it sits in). Controls sit at the left of their cell unless
// alignRight; group boxes and tab controls fill it.
struct DialogCell {
    short row = 0;
    short column = 0;
    short rowSpan = 1;
    short columnSpan = 1;
    bool alignRight = false;
};

// The rows and columns of a container's grid that take its extra space
// (where the template leaves a gap); none given: a row below and a column
// right of everything.
struct DialogStretch {
    std::vector<short> rows;
    std::vector<short> columns;
};

struct DialogItem {
    int id = IDC_STATIC;
    const char* className = WC_STATICA;
    DWORD style = 0;
    const char* text = ""; // UTF-8, as a compiled resource holds Unicode text
    short x = 0;           // dialog units
    short y = 0;
    short cx = 0;
    short cy = 0;
    DialogCell cell;
    std::vector<DialogItem> children; // a group box's controls
    DialogStretch stretch;            // of a group box's grid
};

struct DialogTemplate {
    DWORD style = 0;
    short cx = 0; // dialog units
    short cy = 0;
    const char* caption = ""; // UTF-8
    // The resource's font. The layer shows every dialog in the desktop's
    // dialog font instead, and measures dialog units in it.
    const char* fontName = "";
    int pointSize = 0;
    std::vector<DialogItem> items;
    DialogStretch stretch;
};
