// The input method: composition and result strings, and its open state, on
// SDL2's text editing and text input events.
//
// SDL's events (through qplat::PumpSdlEvents) become the window messages a
// text field expects: WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION with the
// GCS_* flags of what changed, WM_IME_ENDCOMPOSITION, and WM_CHAR for text
// typed without composing. When the layer is first used it posts them to the
// windows (qplat::PostToSdlWindow) and installs its default processing as the
// window layer's hook; tests can put a sink of their own in
// (qplat::SetImeMessageSink). The field then reads the strings with
// ImmGetCompositionStringA. All strings are code page 932.
#pragma once

#include "platform/win32/Types.h"

#include <SDL.h>

#include <functional>

struct HIMC__;
using HIMC = HIMC__*;

constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr UINT WM_IME_KEYLAST = 0x010F;
constexpr UINT WM_IME_SETCONTEXT = 0x0281;
constexpr UINT WM_IME_NOTIFY = 0x0282;
constexpr UINT WM_IME_CHAR = 0x0286;

// WM_IME_COMPOSITION flags and ImmGetCompositionStringA indices.
constexpr DWORD GCS_COMPREADSTR = 0x0001;
constexpr DWORD GCS_COMPREADATTR = 0x0002;
constexpr DWORD GCS_COMPREADCLAUSE = 0x0004;
constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_COMPATTR = 0x0010;
constexpr DWORD GCS_COMPCLAUSE = 0x0020;
constexpr DWORD GCS_CURSORPOS = 0x0080;
constexpr DWORD GCS_DELTASTART = 0x0100;
constexpr DWORD GCS_RESULTREADSTR = 0x0200;
constexpr DWORD GCS_RESULTREADCLAUSE = 0x0400;
constexpr DWORD GCS_RESULTSTR = 0x0800;
constexpr DWORD GCS_RESULTCLAUSE = 0x1000;

// One attribute byte per composition byte.
constexpr BYTE ATTR_INPUT = 0x00;
constexpr BYTE ATTR_TARGET_CONVERTED = 0x01;
constexpr BYTE ATTR_CONVERTED = 0x02;
constexpr BYTE ATTR_TARGET_NOTCONVERTED = 0x03;
constexpr BYTE ATTR_INPUT_ERROR = 0x04;

constexpr LONG IMM_ERROR_NODATA = -1;
constexpr LONG IMM_ERROR_GENERAL = -2;

// WM_IME_NOTIFY codes.
constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;

// The process has one input context; any window gets it.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// GCS_COMPSTR, GCS_COMPATTR and GCS_RESULTSTR copy at most bufferSize bytes,
// never half a character, and return the bytes copied; a size of 0 asks for
// the full size. GCS_CURSORPOS returns the caret's byte offset in the
// composition. Each result is handed out once: a read takes the oldest result
// not yet read, or again the last one when no newer one waits.
LONG ImmGetCompositionStringA(HIMC context, DWORD index, LPVOID buffer, DWORD bufferSize);
// Open and closed are SDL_StartTextInput and SDL_StopTextInput, made on the
// main thread: from another thread the change is handed to the next pump.
// Text input runs while the input method is both open and enabled. It starts
// open and disabled: text input runs only while a field has enabled it.
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmGetOpenStatus(HIMC context);
// Returns the previous state.
BOOL WINNLSEnableIME(HWND window, BOOL enable);

namespace qplat {

// Receives every message the input method sends, in order, with the window
// SDL names (0: the window with the focus). By default the messages are
// posted to that window; with an empty sink nothing is sent.
using ImeMessageSink = std::function<void(Uint32 sdlWindowId, UINT message, WPARAM wParam, LPARAM lParam)>;
void SetImeMessageSink(ImeMessageSink sink);

// What the default window procedure does with the input method's messages: a
// result that the window did not take is handed on as WM_CHAR bytes.
LRESULT ImeDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Connects the layer to SDL's events and to the windows (it also happens at
// the layer's first use); the engine's text field calls it when it is made.
void InstallIme();

// True between WM_IME_STARTCOMPOSITION and WM_IME_ENDCOMPOSITION.
bool ImeIsComposing();

// Test seam: drops the composition, the results, the sink and the event
// listener, and puts the input method back to open and disabled, as before
// its first use (without calling SDL).
void ResetIme();

} // namespace qplat
