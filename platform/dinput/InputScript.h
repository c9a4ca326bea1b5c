// Scripted input: keys, text, mouse and focus fed through the SDL event hub as if
// SDL had delivered them, a settable cursor, and injected DirectInput
// failures. Used by the tests and by the game's scripted playthroughs.
#pragma once

#include "platform/win32/Types.h"

#include <vector>

namespace qplat {

// Presses or releases the key with this DirectInput code. False when no SDL
// key produces the code; nothing is sent then.
bool ScriptKey(BYTE dik, bool down);
// Focus gained or lost by the game's window. Without focus the keyboard and
// the mouse read as released, as for a background window on Windows.
void ScriptFocus(bool focused);
// DirectInput's button numbers: 0 left, 1 right, 2 middle, 3 and 4 the side
// buttons, up to 7.
// Text as the window's text input delivers it: `ScriptText` is text typed
// or a conversion's result (UTF-8), `ScriptComposition` a conversion still
// being edited, with the caret after `caret` characters (-1: at its end).
// Both go to the input method layer as SDL's own events would.
void ScriptText(const char* utf8);
void ScriptComposition(const char* utf8, int caret = -1);
void ScriptMouseButton(int diButton, bool down);
void ScriptMouseWheel(int notches);
void ScriptMouseMotion(int dx, int dy);

// A timed sequence of key and mouse-button presses for scripted play: each
// step goes down on its frame and up a number of frames later. Call
// Advance once per frame, before the frame's input poll. Two presses of one
// key need a frame between them; one that starts as another ends continues it.
class KeyScript {
public:
    KeyScript& Key(BYTE dik, int atFrame, int forFrames = 1);
    KeyScript& MouseButton(int diButton, int atFrame, int forFrames = 1);
    // Sends what falls due on the current frame, then moves to the next.
    void Advance();
    int Frame() const { return m_frame; }
    bool Done() const;

private:
    struct Step {
        bool mouse;
        int code;
        int down;
        int up;
    };
    std::vector<Step> m_steps;
    int m_frame = 0;
};

// While set, the cursor's client position is this, whatever the mouse does.
void SetScriptedCursor(int x, int y);
void ClearScriptedCursor();

// Failures of single DirectInput calls, one bit per call, until cleared.
enum class DirectInputFault : unsigned {
    Create,
    KeyboardCreate,
    KeyboardFormat,
    KeyboardCooperative,
    MouseCreate,
    MouseFormat,
    MouseCooperative,
    EnumDevices,
    JoystickCreate,
    JoystickFormat,
    JoystickCooperative,
    JoystickEnumObjects,
    JoystickRange,
    JoystickInfo,
};
void SetDirectInputFault(DirectInputFault fault, bool fail);
void ClearDirectInputFaults();
bool DirectInputFaultSet(DirectInputFault fault);

} // namespace qplat
