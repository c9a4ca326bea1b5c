#include "platform/dinput/XInput.h"

#include "platform/win32/Sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// SDL rumble needs a length; the speeds are sent again while they last,
// so a pad does not stop on its own but does stop soon after the program does.
constexpr Uint32 kRumbleMs = 500;
constexpr Uint64 kRumbleRefreshMs = 200;

struct Slot {
    SDL_GameController* pad = nullptr;
    SDL_JoystickID id = -1;
    XINPUT_STATE last{};
    bool haveLast = false;
    XINPUT_VIBRATION vibration{};
    Uint64 sentAt = 0;
};

std::mutex s_mutex;
Slot s_slots[XUSER_MAX_COUNT];
bool s_sdlStarted = false;
// Joysticks already found not to be game controllers: looking a device up in
// SDL's controller mappings is slow, and this runs on every read.
std::set<SDL_JoystickID> s_plainJoysticks;

// Like loading the XInput library, the first call starts SDL's controller
// support, and it stays up for the rest of the process.
bool StartLocked()
{
    if (!s_sdlStarted) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        s_sdlStarted = qplat::AcquireSdl(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }
    return s_sdlStarted;
}

void SendRumbleLocked(Slot& s)
{
    SDL_GameControllerRumble(s.pad, s.vibration.wLeftMotorSpeed, s.vibration.wRightMotorSpeed, kRumbleMs);
    s.sentAt = SDL_GetTicks64();
}

// Frees the slots of pads that went away and gives new pads the lowest free
// slot, in SDL's device order. Only reads bring SDL's state up to date; a
// set follows the read of the same frame.
void RefreshLocked(bool update)
{
    if (update)
        SDL_GameControllerUpdate();
    for (Slot& s : s_slots) {
        if (s.pad != nullptr && SDL_GameControllerGetAttached(s.pad) != SDL_TRUE) {
            SDL_GameControllerClose(s.pad);
            s = Slot{};
        }
    }
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (s_plainJoysticks.count(id) != 0)
            continue;
        bool known = false;
        Slot* freeSlot = nullptr;
        for (Slot& s : s_slots) {
            if (s.pad != nullptr && s.id == id)
                known = true;
            if (s.pad == nullptr && freeSlot == nullptr)
                freeSlot = &s;
        }
        if (known || freeSlot == nullptr)
            continue;
        if (SDL_IsGameController(i) != SDL_TRUE) {
            s_plainJoysticks.insert(id);
            continue;
        }
        SDL_GameController* pad = SDL_GameControllerOpen(i);
        if (pad == nullptr)
            continue;
        *freeSlot = Slot{};
        freeSlot->pad = pad;
        freeSlot->id = id;
    }
}

SHORT Thumb(int v) { return static_cast<SHORT>(std::clamp(v, -32768, 32767)); }

// SDL's down-positive vertical axis, turned up-positive; -32768 has no
// positive twin, so the top end is 32767.
SHORT ThumbUp(int v) { return Thumb(-v); }

BYTE Trigger(int v) { return static_cast<BYTE>((std::clamp(v, 0, 32767) * 255 + 16383) / 32767); }

void ReadLocked(Slot& s, XINPUT_GAMEPAD& g)
{
    struct ButtonBit {
        SDL_GameControllerButton button;
        WORD bit;
    };
    static constexpr ButtonBit kBits[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
    };
    g = XINPUT_GAMEPAD{};
    for (const ButtonBit& b : kBits) {
        if (SDL_GameControllerGetButton(s.pad, b.button) != 0)
            g.wButtons = static_cast<WORD>(g.wButtons | b.bit);
    }
    g.bLeftTrigger = Trigger(SDL_GameControllerGetAxis(s.pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    g.bRightTrigger = Trigger(SDL_GameControllerGetAxis(s.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    g.sThumbLX = Thumb(SDL_GameControllerGetAxis(s.pad, SDL_CONTROLLER_AXIS_LEFTX));
    g.sThumbLY = ThumbUp(SDL_GameControllerGetAxis(s.pad, SDL_CONTROLLER_AXIS_LEFTY));
    g.sThumbRX = Thumb(SDL_GameControllerGetAxis(s.pad, SDL_CONTROLLER_AXIS_RIGHTX));
    g.sThumbRY = ThumbUp(SDL_GameControllerGetAxis(s.pad, SDL_CONTROLLER_AXIS_RIGHTY));
}

// Under s_mutex: whether a running rumble is due to be sent again.
bool RumbleDueLocked(const Slot& s)
{
    return (s.vibration.wLeftMotorSpeed != 0 || s.vibration.wRightMotorSpeed != 0) &&
           SDL_GetTicks64() - s.sentAt >= kRumbleRefreshMs;
}

// Under s_mutex: the slot of the pad at `userIndex`, null when none is
// connected there. `update` as for RefreshLocked.
Slot* ConnectedSlotLocked(DWORD userIndex, bool update)
{
    if (!StartLocked())
        return nullptr;
    RefreshLocked(update);
    Slot& s = s_slots[userIndex];
    return s.pad != nullptr ? &s : nullptr;
}

} // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state)
{
    if (userIndex >= XUSER_MAX_COUNT || state == nullptr)
        return ERROR_BAD_ARGUMENTS;
    std::lock_guard lock(s_mutex);
    Slot* slot = ConnectedSlotLocked(userIndex, true);
    if (slot == nullptr)
        return ERROR_DEVICE_NOT_CONNECTED;
    Slot& s = *slot;
    XINPUT_GAMEPAD g{};
    ReadLocked(s, g);
    if (!s.haveLast || std::memcmp(&g, &s.last.Gamepad, sizeof g) != 0) {
        s.last.dwPacketNumber += 1;
        s.last.Gamepad = g;
        s.haveLast = true;
    }
    if (RumbleDueLocked(s))
        SendRumbleLocked(s);
    *state = s.last;
    return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration)
{
    if (userIndex >= XUSER_MAX_COUNT || vibration == nullptr)
        return ERROR_BAD_ARGUMENTS;
    std::lock_guard lock(s_mutex);
    Slot* slot = ConnectedSlotLocked(userIndex, false);
    if (slot == nullptr)
        return ERROR_DEVICE_NOT_CONNECTED;
    Slot& s = *slot;
    const bool changed = s.vibration.wLeftMotorSpeed != vibration->wLeftMotorSpeed ||
                         s.vibration.wRightMotorSpeed != vibration->wRightMotorSpeed;
    s.vibration = *vibration;
    if (changed || RumbleDueLocked(s))
        SendRumbleLocked(s);
    // A pad without motors still takes the call, as on Windows.
    return ERROR_SUCCESS;
}
