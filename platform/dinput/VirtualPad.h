// Controllers that exist only in software (SDL virtual joysticks), for tests
// and scripted play: plug them in, move them, pull them out.
#pragma once

#include <SDL.h>

#include <atomic>
#include <string>

namespace qplat {

class VirtualPad {
public:
    // A game controller: seen as an XInput pad and as a DirectInput joystick.
    // Buttons and axes are numbered as SDL_GameControllerButton and
    // SDL_GameControllerAxis; its triggers take 0..32767 and rest at 0.
    static VirtualPad Controller(const std::string& name = "Virtual Pad");
    // A plain joystick, seen by DirectInput only. Axes are -32768..32767,
    // hats take SDL_HAT_* values.
    static VirtualPad Joystick(int axes, int buttons, int hats, const std::string& name = "Virtual Stick");

    VirtualPad(VirtualPad&& other) noexcept;
    VirtualPad& operator=(VirtualPad&&) = delete;
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;
    ~VirtualPad();

    bool Attached() const { return m_device != nullptr; }
    // Pulls the controller out; Plug puts the same kind of controller back.
    void Unplug();
    bool Plug();

    void SetAxis(int axis, Sint16 value);
    void SetButton(int button, bool down);
    void SetHat(int hat, Uint8 value);

    // The last rumble SDL asked of the device (low, high frequency motor).
    Uint16 RumbleLow() const { return m_state->low.load(); }
    Uint16 RumbleHigh() const { return m_state->high.load(); }
    int RumbleCalls() const { return m_state->calls.load(); }

    struct Shared {
        std::atomic<Uint16> low{0};
        std::atomic<Uint16> high{0};
        std::atomic<int> calls{0};
    };

private:
    VirtualPad(bool controller, int axes, int buttons, int hats, std::string name);

    bool m_controller = false;
    int m_axes = 0;
    int m_buttons = 0;
    int m_hats = 0;
    std::string m_name;
    Shared* m_state = nullptr;
    SDL_Joystick* m_device = nullptr;
    bool m_sdl = false;
};

} // namespace qplat
