// Message boxes. Every box is also written to stderr; under tests a sink
// records it and nothing blocks.
#pragma once

#include "platform/win32/Types.h"

#include <cstdint>
#include <functional>
#include <string>

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Text and caption are Shift-JIS.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace qplat {

struct MessageBoxRecord {
    std::string text;    // UTF-8
    std::string caption; // UTF-8
    UINT type = 0;
};

// Test seam: while a sink is set, boxes go to it (and to stderr) and the sink's
// answer is returned; nothing is shown.
using MessageBoxSink = std::function<int(const MessageBoxRecord&)>;
void SetMessageBoxSink(MessageBoxSink sink);
void ClearMessageBoxSink();

// How many boxes any thread has asked for so far: a caller that would tell a
// failure sees whether something below it already did.
std::uint32_t MessageBoxesAskedFor();

// Shows on the main thread the boxes that other threads asked for.
void ShowPendingMessageBoxes();

// While a box is up the program's own loop does not run, and neither SIGTERM
// (SDL turns it into its quit event) nor the close of a window would reach
// it. So a box's own loop asks this every few tens of milliseconds, on the
// main thread: it pumps SDL's events (their listeners keep what they mean,
// the window's close as WM_CLOSE, for the program's loop) and answers true
// once one of them asked the program to end: SDL's quit or a window's close.
// The box then goes, answered as its close box would (ClosedBoxAnswer), and
// the program ends as its quit makes it end. Once asked, it stays asked: the
// boxes still to come only go to stderr.
bool QuitAskedUnderBox();
// The answer of a box that was closed rather than answered: IDCANCEL for
// MB_OKCANCEL, IDNO for MB_YESNO, IDOK for MB_OK.
int ClosedBoxAnswer(UINT type);

// What shows a box on the desktop; SDL's box while none is set. SDL's X11 box
// draws with a core X font that has no Japanese glyphs, so a program whose
// boxes speak Japanese installs one that can (platform/dialogs has it). The
// sink still comes first, and every box still goes to stderr.
using MessageBoxPresenter = int (*)(const MessageBoxRecord& box);
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
MessageBoxPresenter GetMessageBoxPresenter();

} // namespace qplat
