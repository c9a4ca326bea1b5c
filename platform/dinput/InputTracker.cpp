/*
 * Keeps the current keys, mouse and focus up to date from SDL events, for devices to read whenever
 * they like. Attach takes a starting snapshot and registers OnEvent as a listener, and the
 * matching last Detach removes it. One mutex guards the state, so events and readers may come from
 * different threads.
 */
#include "platform/dinput/InputTracker.h"

#include "platform/dinput/KeyCodes.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Window.h"

#include <cmath>
#include <cstring>

namespace qplat::detail {

namespace {

// SDL's button numbers in DirectInput's order: left, right, middle, then the
// side buttons.
int MouseButtonIndex(Uint8 sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: break;
    }
    // SDL's 4 to 8 become 3 to 7, the last index of Mouse::buttons; higher numbers give -1 and are
    // ignored.
    if (sdlButton >= SDL_BUTTON_X1 && sdlButton <= 8)
        return sdlButton - 1;
    return -1;
}

} // namespace

InputTracker& InputTracker::Get()
{
    static InputTracker tracker;
    return tracker;
}

void InputTracker::Attach()
{
    std::lock_guard lock(m_mutex);
    if (m_refs++ > 0)
        return;
    // Only the first user gets here. Keys already held are taken from SDL, since their press
    // events came before the listener existed. The focus loss count is not reset.
    m_focused = SDL_GetKeyboardFocus() != nullptr;
    std::memset(m_scancodes, 0, sizeof m_scancodes);
    int count = 0;
    const Uint8* sdlKeys = SDL_GetKeyboardState(&count);
    for (int i = 0; sdlKeys != nullptr && i < count && i < SDL_NUM_SCANCODES; ++i)
        m_scancodes[i] = sdlKeys[i] != 0;
    m_mouse = Mouse{};
    m_listener = qplat::AddSdlEventListener([this](const SDL_Event& e) { OnEvent(e); });
}

void InputTracker::Detach()
{
    int listener = 0;
    {
        std::lock_guard lock(m_mutex);
        // A surplus Detach is ignored, so the count cannot go negative.
        if (m_refs == 0 || --m_refs > 0)
            return;
        listener = m_listener;
        m_listener = 0;
    }
    // Called with the mutex released, because OnEvent takes the same mutex when the hub calls it.
    qplat::RemoveSdlEventListener(listener);
}

bool InputTracker::Focused()
{
    std::lock_guard lock(m_mutex);
    return m_focused;
}

std::uint64_t InputTracker::FocusLosses()
{
    std::lock_guard lock(m_mutex);
    return m_focusLosses;
}

void InputTracker::CopyKeys(BYTE out[256])
{
    std::lock_guard lock(m_mutex);
    std::memset(out, 0, 256);
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        if (!m_scancodes[i])
            continue;
        // Keys without a DirectInput code give 0 and are left out. Entries are only ever set after
        // the clearing, so if two scancodes share a code, either one held is enough.
        const BYTE dik = qplat::DikFromScancode(static_cast<SDL_Scancode>(i));
        if (dik != 0)
            out[dik] = 0x80;
    }
}

InputTracker::Mouse InputTracker::GetMouse()
{
    std::lock_guard lock(m_mutex);
    return m_mouse;
}

// The caller must hold m_mutex; it is not recursive, so locking here would deadlock.
void InputTracker::LoseFocusLocked()
{
    // As on Windows, nothing stays held for an application in the background.
    m_focused = false;
    // Movement totals are kept, so a reader that takes differences sees no jump.
    ++m_focusLosses;
    std::memset(m_scancodes, 0, sizeof m_scancodes);
    std::memset(m_mouse.buttons, 0, sizeof m_mouse.buttons);
}

void InputTracker::OnEvent(const SDL_Event& e)
{
    std::lock_guard lock(m_mutex);
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The scancode indexes an array, so values outside it are dropped.
        const auto sc = static_cast<unsigned>(e.key.keysym.scancode);
        if (sc < SDL_NUM_SCANCODES)
            m_scancodes[sc] = e.type == SDL_KEYDOWN;
        break;
    }
    case SDL_MOUSEMOTION:
        m_mouse.x += e.motion.xrel;
        m_mouse.y += e.motion.yrel;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int i = MouseButtonIndex(e.button.button);
        if (i >= 0)
            m_mouse.buttons[i] = e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
        break;
    }
    case SDL_MOUSEWHEEL: {
        float notches = e.wheel.preciseY;
        if (notches == 0.0f)
            notches = static_cast<float>(e.wheel.y);
        // SDL flips the sign for reversed scrolling; this restores the physical direction.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        // Half a notch adds 60, one notch back takes away 120.
        m_mouse.wheel += static_cast<std::int64_t>(std::lround(static_cast<double>(notches) * WHEEL_DELTA));
        break;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            m_focused = true;
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            LoseFocusLocked();
        break;
    default:
        break;
    }
}

} // namespace qplat::detail
