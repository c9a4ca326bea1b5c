// Joysticks and game controllers: their objects, axis ranges and state,
// and taking a controller back when it is plugged in again.
#include "platform/dinput/DInputInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace qplat::dinput {

namespace {

// Which SDL joysticks are held by a DirectInput device, so that a device
// that lost its controller takes back the same kind of controller, and not
// one that another device already reads.
std::mutex s_claimMutex;
// SDL instance ids, guarded by s_claimMutex: Attach adds one, Detach removes it.
std::set<SDL_JoystickID> s_claimed;

// The order is shared by kSlotOffsets, kSlotNames, m_min and m_max, and Attach casts plain axis
// numbers to these values, so a slot cannot move on its own.
enum AxisSlot { SLOT_X, SLOT_Y, SLOT_Z, SLOT_RX, SLOT_RY, SLOT_RZ, SLOT_S0, SLOT_S1, SLOT_COUNT };
constexpr DWORD kSlotOffsets[SLOT_COUNT] = {DIJOFS_X,  DIJOFS_Y,  DIJOFS_Z,         DIJOFS_RX,
                                            DIJOFS_RY, DIJOFS_RZ, DIJOFS_SLIDER(0), DIJOFS_SLIDER(1)};
constexpr const char* kSlotNames[SLOT_COUNT] = {"X Axis",     "Y Axis",     "Z Axis",  "X Rotation",
                                                "Y Rotation", "Z Rotation", "Slider", "Slider"};

// The buttons of a recognised game controller, in the order of a generic
// pad: the same physical button then has the same pad-button number whether
// the engine reads the controller as a joystick or as an XInput pad.
constexpr SDL_GameControllerButton kPadButtons[] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_INVALID,    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,     SDL_CONTROLLER_BUTTON_MISC1,      SDL_CONTROLLER_BUTTON_PADDLE1,
    SDL_CONTROLLER_BUTTON_PADDLE2,   SDL_CONTROLLER_BUTTON_PADDLE3,    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};
constexpr int kPadButtonCount = static_cast<int>(sizeof kPadButtons / sizeof kPadButtons[0]);
// The two SDL_CONTROLLER_BUTTON_INVALID places in kPadButtons: SDL has the triggers as axes, so
// ReadButton works these out itself. The indices must follow the table.
constexpr int kLeftTriggerButton = 4;
constexpr int kRightTriggerButton = 5;
// Half of the trigger's travel, like the XInput pad's 128 of 255.
constexpr Sint16 kTriggerPressed = 16384;
// A point of view hat at rest (its low word 0xFFFF is what readers test).
constexpr DWORD kPovCentred = 0xFFFFFFFFu;

// Hundredths of a degree clockwise from up, so each eighth of a turn adds 4500. Combinations not
// listed read as centred.
DWORD PovFromHat(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
    }
}

// SDL's -32768..32767 onto the range set for the axis, rounded to nearest.
LONG ScaleAxis(int raw, LONG lo, LONG hi)
{
    // 64 bits, because the difference of two LONGs and the product below can overflow 32.
    const std::int64_t span = static_cast<std::int64_t>(hi) - lo;
    const std::int64_t num = (static_cast<std::int64_t>(raw) + 32768) * span;
    // Divides by 65535 with half a step added, all doubled to stay in integers. For -1000..1000,
    // raw 0 gives 1000 steps above lo, which is 0; -32768 gives lo and 32767 gives hi exactly. The
    // rounding relies on hi being above lo.
    return static_cast<LONG>(lo + (2 * num + 65535) / 131070);
}

// Owns one open SDL joystick, either plain or through SDL's game controller mapping when m_pad is
// set. Attach fixes the layout of axes, buttons and hats, and EnumObjects, SetProperty and
// ReadState all follow that layout. If the controller is pulled out, ReadState ends the
// acquisition, and the next Acquire looks for a replacement through OnAcquire.
class CJoystickDevice final : public CDeviceBase {
public:
    CJoystickDevice(CDirectInput* owner, SDL_Joystick* joy, SDL_GameController* pad)
        : CDeviceBase(owner, &c_dfDIJoystick2, qplat::DirectInputFault::JoystickFormat,
                      qplat::DirectInputFault::JoystickCooperative)
    {
        Attach(joy, pad);
        // Kept for the device's whole life and not touched by Attach or Detach, since OnAcquire
        // needs it to recognise the controller after the old handle is gone.
        m_sdlGuid = SDL_JoystickGetGUID(joy);
        // Set here and not in Attach, so ranges chosen through SetProperty survive a reconnection.
        for (int i = 0; i < SLOT_COUNT; ++i) {
            m_min[i] = 0;
            m_max[i] = 65535;
        }
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override
    {
        if (callback == nullptr)
            return DIERR_INVALIDPARAM;
        if (Fails(qplat::DirectInputFault::JoystickEnumObjects))
            return DIERR_GENERIC;
        // DIDFT_ALL is zero and has no bit to test, so it needs its own comparison.
        const bool all = flags == DIDFT_ALL;
        // One record is reused for every object, so a callback must copy what it wants to keep.
        DIDEVICEOBJECTINSTANCEA o{};
        o.dwSize = sizeof o;
        // Reports one object, named already; true when the callback stops.
        auto report = [&](DWORD offset, DWORD type, int instance) {
            o.dwOfs = offset;
            // The instance number sits beside the type bits; for an axis it is the number
            // SetProperty expects with DIPH_BYID.
            o.dwType = type | DIDFT_MAKEINSTANCE(static_cast<DWORD>(instance));
            return callback(&o, ref) == DIENUM_STOP;
        };
        if (all || (flags & DIDFT_AXIS) != 0) {
            // k is the axis's position in this device, not its slot: on a game controller axis 3
            // is SLOT_RZ, reported as "Z Rotation".
            for (int k = 0; k < m_axisCount; ++k) {
                std::strcpy(o.tszName, kSlotNames[m_axisSlot[k]]);
                if (report(kSlotOffsets[m_axisSlot[k]], DIDFT_ABSAXIS, k))
                    return DI_OK;
            }
        }
        if (all || (flags & DIDFT_BUTTON) != 0) {
            for (int b = 0; b < m_buttonCount; ++b) {
                std::snprintf(o.tszName, sizeof o.tszName, "Button %d", b);
                if (report(DIJOFS_BUTTON(static_cast<DWORD>(b)), DIDFT_PSHBUTTON, b))
                    return DI_OK;
            }
        }
        if (all || (flags & DIDFT_POV) != 0) {
            for (int h = 0; h < m_hatCount; ++h) {
                std::snprintf(o.tszName, sizeof o.tszName, "Hat Switch %d", h);
                if (report(DIJOFS_POV(static_cast<DWORD>(h)), DIDFT_POV, h))
                    return DI_OK;
            }
        }
        return DI_OK;
    }

    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override
    {
        if (header == nullptr)
            return DIERR_INVALIDPARAM;
        // The property is recognised by address, not by the GUID's contents, so a copy of
        // DIPROP_RANGE would be refused.
        if (&property != &DIPROP_RANGE)
            return DIERR_UNSUPPORTED;
        if (Fails(qplat::DirectInputFault::JoystickRange))
            return DIERR_GENERIC;
        // Both sizes must match before the header may be read as the larger DIPROPRANGE.
        if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
        // Equal limits are refused too, which keeps the span in ScaleAxis above zero.
        if (range->lMin >= range->lMax)
            return DIERR_INVALIDPARAM;
        bool found = false;
        for (int k = 0; k < m_axisCount; ++k) {
            const AxisSlot slot = m_axisSlot[k];
            bool match = false;
            // Selects axes in one of three ways: the whole device, with dwObj zero; the offset in
            // the state structure; or the id EnumObjects reported, which must carry an axis bit.
            switch (header->dwHow) {
            case DIPH_DEVICE:
                if (header->dwObj != 0)
                    return DIERR_INVALIDPARAM;
                match = true;
                break;
            case DIPH_BYOFFSET: match = header->dwObj == kSlotOffsets[slot]; break;
            case DIPH_BYID:
                match = (header->dwObj & DIDFT_AXIS) != 0 &&
                        DIDFT_GETINSTANCE(header->dwObj) == static_cast<DWORD>(k);
                break;
            default: return DIERR_INVALIDPARAM;
            }
            if (match) {
                // Stored by slot, because ReadState looks the range up by slot.
                m_min[slot] = range->lMin;
                m_max[slot] = range->lMax;
                found = true;
            }
        }
        // Also the answer for a controller without axes, where the loop never runs.
        return found ? DI_OK : DIERR_OBJECTNOTFOUND;
    }

    HRESULT Poll() override
    {
        const HRESULT hr = CDeviceBase::Poll();
        if (FAILED(hr))
            return hr;
        // ReadState takes whatever SDL last gathered, so without this update, or SDL's own event
        // handling, it would repeat old values. The base's DI_NOEFFECT counts as success and gets
        // this far.
        SDL_JoystickUpdate();
        return DI_OK;
    }

protected:
    // Must give back the claim as well as the handle, or no other device could take this
    // controller again.
    ~CJoystickDevice() override { Detach(); }

    HRESULT ReadState(LPVOID data) override
    {
        // Slots for which the controller has no axis stay 0 in a normal read.
        DIJOYSTATE2 s{};
        for (DWORD& pov : s.rgdwPOV)
            pov = kPovCentred;
        if (m_joy == nullptr || SDL_JoystickGetAttached(m_joy) != SDL_TRUE) {
            // A controller that was pulled out reads as let go, so nothing
            // it held stays held while it is away.
            for (int i = 0; i < SLOT_COUNT; ++i)
                SlotRef(s, static_cast<AxisSlot>(i)) = ScaleAxis(0, m_min[i], m_max[i]);
            // The caller's buffer is filled although the call fails, so code that ignores the
            // result still sees released controls.
            std::memcpy(data, &s, sizeof s);
            // Further reads give DIERR_NOTACQUIRED until Acquire succeeds, and that is what starts
            // the search for the controller.
            m_acquired = false;
            return DIERR_INPUTLOST;
        }
        for (int k = 0; k < m_axisCount; ++k) {
            const AxisSlot slot = m_axisSlot[k];
            SlotRef(s, slot) = ScaleAxis(ReadAxis(k), m_min[slot], m_max[slot]);
        }
        // 128 buttons and 4 hats are the sizes of the arrays in DIJOYSTATE2.
        for (int b = 0; b < m_buttonCount && b < 128; ++b)
            s.rgbButtons[b] = ReadButton(b) ? 0x80 : 0;
        for (int h = 0; h < m_hatCount && h < 4; ++h)
            s.rgdwPOV[h] = PovFromHat(ReadHat(h));
        // GetDeviceState has already checked the caller's size against the data format.
        std::memcpy(data, &s, sizeof s);
        return DI_OK;
    }

    HRESULT Describe(DIDEVICEINSTANCEA* info) override
    {
        if (Fails(qplat::DirectInputFault::JoystickInfo))
            return DIERR_GENERIC;
        // After a Detach the name is empty and the type falls back to joystick, while m_id still
        // holds the last instance.
        FillDeviceInstance(info, JoystickInstanceGuid(m_id, m_sdlGuid), JoystickProductGuid(m_sdlGuid),
                           m_pad != nullptr ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK,
                           m_joy != nullptr ? SDL_JoystickName(m_joy) : "",
                           m_pad != nullptr ? HID_USAGE_GENERIC_GAMEPAD : HID_USAGE_GENERIC_JOYSTICK);
        return DI_OK;
    }

    // A controller plugged in again comes back as a new SDL device; take the
    // first free one of the same kind, as DirectInput finds the same device
    // again on Windows.
    HRESULT OnAcquire() override
    {
        // Acquiring again after Unacquire or a loss of focus keeps the same handle and claim.
        if (m_joy != nullptr && SDL_JoystickGetAttached(m_joy) == SDL_TRUE)
            return DI_OK;
        // Closes the dead handle and frees its claim before the search, so a failed search leaves
        // m_joy null.
        Detach();
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            // The GUID describes a kind of controller, not a single unit, so two equal pads both
            // match; the claims below tell them apart.
            if (std::memcmp(SDL_JoystickGetDeviceGUID(i).data, m_sdlGuid.data, sizeof m_sdlGuid.data) != 0)
                continue;
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            {
                // Held for the lookup only: Attach locks the same mutex further down.
                std::lock_guard lock(s_claimMutex);
                if (s_claimed.count(id) != 0)
                    continue;
            }
            SDL_GameController* pad = nullptr;
            SDL_Joystick* joy = OpenJoystick(i, pad);
            if (joy == nullptr)
                continue;
            Attach(joy, pad);
            return DI_OK;
        }
        // Acquire passes this on and the device stays unacquired; each later Acquire searches
        // again.
        return DIERR_UNPLUGGED;
    }

private:
    // Takes over both handles; `joy` must be open. Any earlier controller must have gone through
    // Detach first, or its handle and claim would be lost.
    void Attach(SDL_Joystick* joy, SDL_GameController* pad)
    {
        m_joy = joy;
        m_pad = pad;
        m_id = SDL_JoystickInstanceID(joy);
        {
            std::lock_guard lock(s_claimMutex);
            s_claimed.insert(m_id);
        }
        if (pad != nullptr) {
            // Left stick, right stick, then the two triggers as sliders. ReadAxis lists SDL's axes
            // in this same order, so the two tables must change together.
            const AxisSlot slots[] = {SLOT_X, SLOT_Y, SLOT_Z, SLOT_RZ, SLOT_S0, SLOT_S1};
            m_axisCount = 6;
            std::copy(std::begin(slots), std::end(slots), m_axisSlot);
            m_buttonCount = kPadButtonCount;
            m_hatCount = 1;
            return;
        }
        // SDL reports an error as a negative count, which the clamp turns into no axes; the upper
        // limit protects m_axisSlot.
        const int axes = std::clamp(SDL_JoystickNumAxes(joy), 0, static_cast<int>(SLOT_COUNT));
        m_axisCount = axes;
        if (axes == 4) {
            // Most four-axis pads report X, Y, Z and Z rotation.
            const AxisSlot slots[] = {SLOT_X, SLOT_Y, SLOT_Z, SLOT_RZ};
            std::copy(std::begin(slots), std::end(slots), m_axisSlot);
        } else {
            // Axis k takes slot k: five axes become X, Y, Z, X rotation and Y rotation.
            for (int k = 0; k < axes; ++k)
                m_axisSlot[k] = static_cast<AxisSlot>(k);
        }
        m_buttonCount = std::clamp(SDL_JoystickNumButtons(joy), 0, 128);
        m_hatCount = std::clamp(SDL_JoystickNumHats(joy), 0, 4);
    }

    // Does nothing when no controller is held, so OnAcquire and the destructor can both call it
    // freely.
    void Detach()
    {
        if (m_joy == nullptr)
            return;
        {
            std::lock_guard lock(s_claimMutex);
            s_claimed.erase(m_id);
        }
        // Closing the game controller also closes the joystick beneath it, so only one of the two
        // may be closed.
        if (m_pad != nullptr)
            SDL_GameControllerClose(m_pad);
        else
            SDL_JoystickClose(m_joy);
        m_joy = nullptr;
        m_pad = nullptr;
    }

    // Returns a reference into `s`, for writing. The default case stands for SLOT_S1; SLOT_COUNT
    // must not be passed.
    static LONG& SlotRef(DIJOYSTATE2& s, AxisSlot slot)
    {
        switch (slot) {
        case SLOT_X: return s.lX;
        case SLOT_Y: return s.lY;
        case SLOT_Z: return s.lZ;
        case SLOT_RX: return s.lRx;
        case SLOT_RY: return s.lRy;
        case SLOT_RZ: return s.lRz;
        case SLOT_S0: return s.rglSlider[0];
        default: return s.rglSlider[1];
        }
    }

    int ReadAxis(int k) const
    {
        if (m_pad == nullptr)
            return SDL_JoystickGetAxis(m_joy, k);
        static constexpr SDL_GameControllerAxis kAxes[] = {
            SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
            SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
        // SDL gives triggers as 0 to 32767, and doubling spreads them over the full axis: 0
        // becomes -32767, 16384 becomes 1 and 32767 stays.
        const int v = SDL_GameControllerGetAxis(m_pad, kAxes[k]);
        // Triggers rest at the bottom of their range, as on Windows.
        return k >= 4 ? std::min(v * 2 - 32767, 32767) : v;
    }

    bool ReadButton(int b) const
    {
        if (m_pad == nullptr)
            return SDL_JoystickGetButton(m_joy, b) != 0;
        if (b == kLeftTriggerButton)
            return SDL_GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >= kTriggerPressed;
        if (b == kRightTriggerButton)
            return SDL_GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= kTriggerPressed;
        // The two invalid table entries never reach this call, as the trigger checks above return
        // first.
        return SDL_GameControllerGetButton(m_pad, kPadButtons[b]) != 0;
    }

    Uint8 ReadHat(int h) const
    {
        if (m_pad == nullptr)
            return SDL_JoystickGetHat(m_joy, h);
        // The four direction buttons are gathered into one hat value, so up with right makes
        // SDL_HAT_RIGHTUP and PovFromHat gives 4500. `h` is not needed, as Attach gives a game
        // controller one hat.
        Uint8 hat = SDL_HAT_CENTERED;
        if (SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_DPAD_UP))
            hat |= SDL_HAT_UP;
        if (SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
            hat |= SDL_HAT_DOWN;
        if (SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
            hat |= SDL_HAT_LEFT;
        if (SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
            hat |= SDL_HAT_RIGHT;
        // Opposite directions together are not a direction.
        if ((hat & (SDL_HAT_UP | SDL_HAT_DOWN)) == (SDL_HAT_UP | SDL_HAT_DOWN))
            hat &= static_cast<Uint8>(~(SDL_HAT_UP | SDL_HAT_DOWN));
        // Each pair is cancelled separately: up, down and left together still read as left, 27000.
        if ((hat & (SDL_HAT_LEFT | SDL_HAT_RIGHT)) == (SDL_HAT_LEFT | SDL_HAT_RIGHT))
            hat &= static_cast<Uint8>(~(SDL_HAT_LEFT | SDL_HAT_RIGHT));
        return hat;
    }

    // Null from Detach until the next Attach.
    SDL_Joystick* m_joy = nullptr;
    // When set, m_joy belongs to it and is not closed separately.
    SDL_GameController* m_pad = nullptr;
    SDL_JoystickID m_id = -1;
    SDL_JoystickGUID m_sdlGuid{};
    int m_axisCount = 0;
    // Only the first m_axisCount entries are meaningful.
    AxisSlot m_axisSlot[SLOT_COUNT] = {};
    int m_buttonCount = 0;
    int m_hatCount = 0;
    // Indexed by slot, not by axis number, like m_max.
    LONG m_min[SLOT_COUNT] = {};
    LONG m_max[SLOT_COUNT] = {};
};

} // namespace

// The device takes over `joy` and `pad` and closes them itself, so the caller must not.
IDirectInputDevice8A* NewJoystickDevice(CDirectInput* owner, SDL_Joystick* joy, SDL_GameController* pad)
{
    return new CJoystickDevice(owner, joy, pad);
}

} // namespace qplat::dinput
