/*
 * Turns script calls into SDL events and passes each one to DispatchSdlEvent at once, so listeners
 * handle it like real input. KeyScript adds timing: its steps are stored first, and Advance sends
 * those that fall due through the same functions. The cursor takes another path: its scripted
 * position lives in three atomics, which GetCursorClientPos consults before it asks SDL.
 */
#include "platform/dinput/InputScript.h"

#include "platform/dinput/Cursor.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

namespace {

// The two coordinates below count only while this is true.
std::atomic<bool> s_cursorScripted{false};
std::atomic<int> s_cursorX{0};
std::atomic<int> s_cursorY{0};

Uint32 FocusedWindowId()
{
    SDL_Window* w = SDL_GetKeyboardFocus();
    return w != nullptr ? SDL_GetWindowID(w) : 0;
}

// DirectInput puts right before middle and SDL the reverse, so these are mapped by name. The rest
// shift by one: 3 becomes 4, SDL's first side button, and 7 becomes 8.
Uint8 SdlMouseButton(int diButton)
{
    switch (diButton) {
    case 0: return SDL_BUTTON_LEFT;
    case 1: return SDL_BUTTON_RIGHT;
    case 2: return SDL_BUTTON_MIDDLE;
    default: return static_cast<Uint8>(diButton + 1);
    }
}

// How many bytes of `text` from `at`, at most `limit`, end on a whole UTF-8
// character: SDL cuts text into its events' fixed arrays that way.
std::size_t WholeCharacters(std::string_view text, std::size_t at, std::size_t limit)
{
    // Backs up while the first byte left out is a continuation byte. With a limit of 31 and a
    // three-byte character starting at byte 30, n drops from 31 to 30 and the character waits for
    // the next event. `at` must not exceed the text's size, or the unsigned subtraction wraps.
    std::size_t n = std::min(text.size() - at, limit);
    while (n > 0 && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

namespace qplat {

bool ScriptKey(BYTE dik, bool down)
{
    const SDL_Scancode sc = ScancodeFromDik(dik);
    if (sc == SDL_SCANCODE_UNKNOWN)
        return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    e.key.windowID = FocusedWindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    DispatchSdlEvent(e);
    return true;
}

// A loss makes InputTracker release all keys and buttons and raise its loss count, so a later gain
// does not revive foreground devices: they must be acquired again.
void ScriptFocus(bool focused)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.timestamp = SDL_GetTicks();
    e.window.windowID = FocusedWindowId();
    e.window.event = focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    DispatchSdlEvent(e);
}

void ScriptText(const char* utf8)
{
    const std::string_view text = utf8 != nullptr ? utf8 : "";
    std::size_t at = 0;
    while (at < text.size()) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.timestamp = SDL_GetTicks();
        e.text.windowID = FocusedWindowId();
        // The byte held back keeps its zero from the initialiser and ends the string.
        const std::size_t n = WholeCharacters(text, at, sizeof e.text.text - 1);
        // Only a malformed run of continuation bytes gives 0 here; without the break the loop
        // would never advance.
        if (n == 0)
            break;
        std::memcpy(e.text.text, text.data() + at, n);
        DispatchSdlEvent(e);
        at += n;
    }
}

// Sends one event even for null or empty text, unlike ScriptText, and drops what does not fit
// instead of splitting it.
void ScriptComposition(const char* utf8, int caret)
{
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.timestamp = SDL_GetTicks();
    e.edit.windowID = FocusedWindowId();
    const std::string_view text = utf8 != nullptr ? utf8 : "";
    const std::size_t n = WholeCharacters(text, 0, sizeof e.edit.text - 1);
    std::memcpy(e.edit.text, text.data(), n);
    // Counts characters, not bytes, by skipping continuation bytes: a two-byte letter followed by
    // "a" puts the caret at 2. Only the bytes kept are counted.
    if (caret < 0) {
        caret = 0;
        for (std::size_t i = 0; i < n; ++i)
            caret += (static_cast<unsigned char>(e.edit.text[i]) & 0xC0) != 0x80 ? 1 : 0;
    }
    e.edit.start = caret;
    e.edit.length = 0;
    DispatchSdlEvent(e);
}

void ScriptMouseButton(int diButton, bool down)
{
    if (diButton < 0 || diButton > 7)
        return;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.timestamp = SDL_GetTicks();
    e.button.windowID = FocusedWindowId();
    e.button.button = SdlMouseButton(diButton);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    DispatchSdlEvent(e);
}

void ScriptMouseWheel(int notches)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.timestamp = SDL_GetTicks();
    e.wheel.windowID = FocusedWindowId();
    e.wheel.y = notches;
    // InputTracker reads preciseY first and y only when that is zero, so both carry the same
    // value.
    e.wheel.preciseY = static_cast<float>(notches);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    DispatchSdlEvent(e);
}

// Only the relative movement is filled in. It adds to the tracker's totals and leaves the scripted
// cursor where it is.
void ScriptMouseMotion(int dx, int dy)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.timestamp = SDL_GetTicks();
    e.motion.windowID = FocusedWindowId();
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    DispatchSdlEvent(e);
}

// Key(dik, 3, 2) goes down on frame 3 and up on frame 5. A length of zero or less counts as 1.
// Advance matches frames exactly, so a step added for a frame already past is not pressed.
KeyScript& KeyScript::Key(BYTE dik, int atFrame, int forFrames)
{
    m_steps.push_back({false, dik, atFrame, atFrame + (forFrames > 0 ? forFrames : 1)});
    return *this;
}

KeyScript& KeyScript::MouseButton(int diButton, int atFrame, int forFrames)
{
    m_steps.push_back({true, diButton, atFrame, atFrame + (forFrames > 0 ? forFrames : 1)});
    return *this;
}

void KeyScript::Advance()
{
    auto apply = [this](bool down) {
        for (const Step& s : m_steps) {
            if ((down ? s.down : s.up) != m_frame)
                continue;
            if (s.mouse)
                ScriptMouseButton(s.code, down);
            else
                ScriptKey(static_cast<BYTE>(s.code), down);
        }
    };
    // Releases first, so a key pressed again on the frame it lets go is down.
    apply(false);
    apply(true);
    ++m_frame;
}

// A release on frame 5 is sent while m_frame is 5, so this turns true once Advance has moved on to
// 6. An empty script is done at once.
bool KeyScript::Done() const
{
    for (const Step& s : m_steps) {
        if (s.up >= m_frame)
            return false;
    }
    return true;
}

void SetScriptedCursor(int x, int y)
{
    s_cursorX.store(x);
    s_cursorY.store(y);
    // Stored last, so a reader that sees the flag finds a position already written.
    s_cursorScripted.store(true);
}

void ClearScriptedCursor() { s_cursorScripted.store(false); }

bool GetCursorClientPos(HWND window, LONG* x, LONG* y)
{
    if (x == nullptr || y == nullptr)
        return false;
    // Comes before the SDL check, so a scripted cursor works without SDL's video subsystem.
    if (s_cursorScripted.load()) {
        *x = s_cursorX.load();
        *y = s_cursorY.load();
        return true;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    int gx = 0;
    int gy = 0;
    // SDL's window points; in full screen the client area is the scaled
    // picture, so they map back through the scale.
    if (SDL_Window* w = SDL_GetMouseFocus(); w != nullptr) {
        SDL_GetMouseState(&gx, &gy);
        *x = gx;
        *y = gy;
        SdlPointToClient(w, x, y);
        return true;
    }
    // No window of ours is under the mouse, so the desktop position is made relative to the
    // focused window: 500 with the window at 200 gives 300. The result may be negative or beyond
    // the window.
    SDL_GetGlobalMouseState(&gx, &gy);
    int wx = 0;
    int wy = 0;
    SDL_Window* w = SDL_GetKeyboardFocus();
    if (w != nullptr)
        SDL_GetWindowPosition(w, &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
    // Unfocused, the point counts from the desktop's corner, where a
    // full-screen window starts: its scale still applies.
    SdlPointToClient(w != nullptr ? w : GetSdlWindow(window), x, y);
    return true;
}

} // namespace qplat
