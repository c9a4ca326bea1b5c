// Keyboard, mouse and focus as DirectInput reads them, gathered from the SDL
// event hub. Internal to the layer.
#pragma once

#include "platform/win32/Types.h"

#include <SDL.h>

#include <cstdint>
#include <mutex>

namespace qplat::detail {

class InputTracker {
public:
    static InputTracker& Get();

    // Listening starts with the first DirectInput object and ends with the last.
    void Attach();
    void Detach();

    bool Focused();
    // Grows by one on every loss of focus: a foreground device acquired under
    // an older count has been taken away since.
    std::uint64_t FocusLosses();

    void CopyKeys(BYTE out[256]);

    struct Mouse {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t wheel = 0; // 120 per notch
        BYTE buttons[8] = {};
    };
    // Running totals of the movement since listening started.
    Mouse GetMouse();

    void OnEvent(const SDL_Event& e);

private:
    void LoseFocusLocked();

    std::mutex m_mutex;
    int m_refs = 0;
    int m_listener = 0;
    bool m_focused = false;
    std::uint64_t m_focusLosses = 0;
    bool m_scancodes[SDL_NUM_SCANCODES] = {};
    Mouse m_mouse;
};

} // namespace qplat::detail
