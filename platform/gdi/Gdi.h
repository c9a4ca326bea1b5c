// Fonts, device contexts, text metrics and glyph outlines, on FreeType and
// fontconfig.
//
// Strings and character codes are code page 932, as the engine keeps them; a
// double-byte character is passed as (lead << 8) | trail. Face names resolve
// to installed fonts through fontconfig (see qplat::ResolveFontFace). Every
// call is safe from any thread.
#pragma once

#include "platform/win32/Types.h"

#include <string>

// POINT belongs to the window layer; this header stands in for it where that
// layer is not part of the tree.
#if __has_include("platform/win32/Window.h")
#include "platform/win32/Window.h"
#else
struct POINT {
    LONG x;
    LONG y;
};
#endif

struct SIZE {
    LONG cx;
    LONG cy;
};

struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
// A font is a GDI object; the distinct name only documents intent.
using HFONT = HGDIOBJ;
struct HDC__;
using HDC = HDC__*;

// 16.16 fixed-point number.
struct FIXED {
    WORD fract;
    SHORT value;
};

struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    SHORT gmCellIncX;
    SHORT gmCellIncY;
};

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// Weights.
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_HEAVY = 900;

// Character sets.
constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD SYMBOL_CHARSET = 2;
constexpr DWORD SHIFTJIS_CHARSET = 128;

// Precision and quality.
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD OUT_TT_PRECIS = 4;
constexpr DWORD OUT_TT_ONLY_PRECIS = 7;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DRAFT_QUALITY = 1;
constexpr DWORD PROOF_QUALITY = 2;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD ANTIALIASED_QUALITY = 4;

// Pitch and family.
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr DWORD VARIABLE_PITCH = 2;
constexpr DWORD FF_DONTCARE = 0x00;
constexpr DWORD FF_ROMAN = 0x10;
constexpr DWORD FF_SWISS = 0x20;
constexpr DWORD FF_MODERN = 0x30;
constexpr DWORD FF_SCRIPT = 0x40;
constexpr DWORD FF_DECORATIVE = 0x50;

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means variable pitch.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

// GetGlyphOutlineA formats.
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_NATIVE = 2;
constexpr UINT GGO_BEZIER = 3;
constexpr UINT GGO_GRAY2_BITMAP = 4;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr UINT GGO_GLYPH_INDEX = 0x0080;
constexpr UINT GGO_UNHINTED = 0x0100;

constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
inline HGDIOBJ const HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(-1));

// Bitmap compressions (BI_RGB is the win32 layer's) and the colour space of
// a version 4 bitmap header, for the writers of bitmap files.
constexpr DWORD BI_BITFIELDS = 3;
constexpr DWORD LCS_sRGB = 0x73524742; // 'sRGB'

// Stock objects.
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirectA(const LOGFONTA* logFont);
HGDIOBJ GetStockObject(int index);
// Fonts still selected into a device context live on until they are
// deselected or the context goes; the handle is dead at once.
BOOL DeleteObject(HGDIOBJ object);
// Fills a LOGFONTA for a font; with a null buffer returns the size needed.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);

// The screen's context (a null window) or a window's. Each call makes a
// context of its own, freed by ReleaseDC.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Returns the previously selected font, or null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// One line: control characters take no room.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
// With a null buffer or a size of 0, returns the size of the data; a buffer
// that is too small fails with GDI_ERROR. Bitmap rows run top to bottom and
// are padded to 4 bytes. GGO_NATIVE and GGO_BEZIER are not offered.
DWORD GetGlyphOutlineA(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, LPVOID buffer,
                       const MAT2* matrix);

namespace qplat {

// The installed font a face name stands for.
struct ResolvedFont {
    std::string file;   // path of the font file
    int index = 0;      // face index inside the file
    std::string family; // fontconfig's first family name, UTF-8
    bool exact = false; // the name itself is an installed family
};

// Maps a face name (code page 932, as in LOGFONTA) with its pitch and family
// byte to an installed font. The Windows Japanese faces go to their nearest
// installed counterpart; unknown names, and fonts that cannot show Japanese
// when the character set asks for it, fall back to a Japanese Gothic. Empty
// file when no usable font is installed at all.
ResolvedFont ResolveFontFace(const char* faceName, BYTE pitchAndFamily = FIXED_PITCH | FF_MODERN,
                             BYTE charSet = SHIFTJIS_CHARSET);

// The file a font handle was opened from, or empty for a dead handle.
std::string FontFileOf(HFONT font);

// Test seam: GDI objects and device contexts alive.
int LiveGdiObjects();

} // namespace qplat
