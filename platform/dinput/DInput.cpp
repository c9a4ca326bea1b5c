#include "platform/dinput/DInput.h"

#include "platform/dinput/InputScript.h"
#include "platform/dinput/InputTracker.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ComObject.h"
#include "platform/win32/Sdl.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

const GUID DIPROP_RANGE = {0x00000004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

// The object format size is that of the 32-bit object records; no record
// is kept, as only these three formats are accepted.
constexpr DWORD kObjectFormatSize = 16;
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), kObjectFormatSize, 0, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), kObjectFormatSize, DIDF_RELAXIS, sizeof(DIMOUSESTATE2), 0,
                                   nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), kObjectFormatSize, DIDF_ABSAXIS, sizeof(DIJOYSTATE2), 0,
                                      nullptr};

namespace {

constexpr Uint32 kSdlControllers = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

std::atomic<unsigned> g_faults{0};

bool Fails(qplat::DirectInputFault f) { return qplat::DirectInputFaultSet(f); }

// Joysticks are told apart by SDL's instance id, which is new for every
// connection; the rest of the GUID marks it as ours.
constexpr WORD kJoyGuidData2 = 0x5153;
constexpr WORD kJoyGuidData3 = 0x4A59;

GUID JoystickInstanceGuid(SDL_JoystickID id, const SDL_JoystickGUID& sdl)
{
    GUID g{};
    g.Data1 = static_cast<DWORD>(id);
    g.Data2 = kJoyGuidData2;
    g.Data3 = kJoyGuidData3;
    std::memcpy(g.Data4, sdl.data, 8);
    return g;
}

GUID JoystickProductGuid(const SDL_JoystickGUID& sdl)
{
    GUID g{};
    std::memcpy(&g.Data1, sdl.data, 4);
    std::memcpy(&g.Data2, sdl.data + 4, 2);
    std::memcpy(&g.Data3, sdl.data + 6, 2);
    std::memcpy(g.Data4, sdl.data + 8, 8);
    return g;
}

bool IsJoystickGuid(const GUID& g) { return g.Data2 == kJoyGuidData2 && g.Data3 == kJoyGuidData3; }

int DeviceIndexOf(SDL_JoystickID id)
{
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            return i;
    }
    return -1;
}

void CopyName(CHAR* dst, const char* utf8)
{
    const std::string sjis = qplat::Utf8ToCp932(utf8 != nullptr ? utf8 : "");
    // Cut on a character boundary so the name stays valid text.
    std::size_t n = 0;
    while (n < sjis.size()) {
        const std::size_t len = qplat::Cp932CharLength(sjis, n);
        if (n + len > MAX_PATH - 1)
            break;
        n += len;
    }
    std::memcpy(dst, sjis.data(), n);
    dst[n] = '\0';
}

// One device description; names are converted to the ANSI code page.
void FillDeviceInstance(DIDEVICEINSTANCEA* info, const GUID& instance, const GUID& product, DWORD type,
                        const char* name, WORD usage)
{
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof(DIDEVICEINSTANCEA);
    info->guidInstance = instance;
    info->guidProduct = product;
    info->dwDevType = type;
    CopyName(info->tszInstanceName, name);
    CopyName(info->tszProductName, name);
    info->wUsagePage = HID_USAGE_PAGE_GENERIC;
    info->wUsage = usage;
}

// Opens SDL device `index`, as a game controller where SDL knows it as one.
SDL_Joystick* OpenJoystick(int index, SDL_GameController*& pad)
{
    pad = SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
    return pad != nullptr ? SDL_GameControllerGetJoystick(pad) : SDL_JoystickOpen(index);
}

void FillJoystickInstance(DIDEVICEINSTANCEA* info, int deviceIndex)
{
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    const SDL_JoystickGUID sdlGuid = SDL_JoystickGetDeviceGUID(deviceIndex);
    const bool pad = SDL_IsGameController(deviceIndex) == SDL_TRUE;
    FillDeviceInstance(info, JoystickInstanceGuid(id, sdlGuid), JoystickProductGuid(sdlGuid),
                       pad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK, SDL_JoystickNameForIndex(deviceIndex),
                       pad ? HID_USAGE_GENERIC_GAMEPAD : HID_USAGE_GENERIC_JOYSTICK);
}

class CDirectInput;

// What every device shares: reference count, format, cooperative level and
// the acquired state with DirectInput's foreground rule.
class CDeviceBase : public qplat::ComObject<IDirectInputDevice8A> {
public:
    CDeviceBase(CDirectInput* owner, const DIDATAFORMAT* accepted, qplat::DirectInputFault formatFault,
                qplat::DirectInputFault coopFault);

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID, DWORD) override
    {
        return callback == nullptr ? DIERR_INVALIDPARAM : DI_OK;
    }
    HRESULT SetProperty(REFGUID, const DIPROPHEADER* header) override
    {
        return header == nullptr ? DIERR_INVALIDPARAM : DIERR_UNSUPPORTED;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        if (Fails(m_formatFault))
            return DIERR_GENERIC;
        if (format != m_accepted)
            return DIERR_INVALIDPARAM;
        if (m_acquired)
            return DIERR_ACQUIRED;
        m_hasFormat = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        if (Fails(m_coopFault))
            return DIERR_GENERIC;
        const bool excl = (flags & DISCL_EXCLUSIVE) != 0;
        const bool nonExcl = (flags & DISCL_NONEXCLUSIVE) != 0;
        const bool fore = (flags & DISCL_FOREGROUND) != 0;
        const bool back = (flags & DISCL_BACKGROUND) != 0;
        if (excl == nonExcl || fore == back)
            return DIERR_INVALIDPARAM;
        if (fore && window == nullptr)
            return DIERR_HANDLE;
        if (m_acquired)
            return DIERR_ACQUIRED;
        m_window = window;
        m_foreground = fore;
        return DI_OK;
    }

    HRESULT Acquire() override
    {
        if (!m_hasFormat)
            return DIERR_INVALIDPARAM;
        if (m_acquired && !LostFocus())
            return DI_NOEFFECT;
        m_acquired = false;
        if (m_foreground && !qplat::detail::InputTracker::Get().Focused())
            return DIERR_OTHERAPPHASPRIO;
        const HRESULT hr = OnAcquire();
        if (FAILED(hr))
            return hr;
        m_focusLosses = qplat::detail::InputTracker::Get().FocusLosses();
        m_acquired = true;
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        if (!m_acquired)
            return DI_NOEFFECT;
        m_acquired = false;
        return DI_OK;
    }

    HRESULT Poll() override
    {
        if (!m_acquired)
            return DIERR_NOTACQUIRED;
        return DI_NOEFFECT;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) final
    {
        const HRESULT hr = CheckRead(size, data);
        if (FAILED(hr))
            return hr;
        return ReadState(data);
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) final
    {
        if (info == nullptr || info->dwSize != sizeof(DIDEVICEINSTANCEA))
            return DIERR_INVALIDPARAM;
        return Describe(info);
    }

protected:
    ~CDeviceBase() override;

    virtual HRESULT OnAcquire() { return DI_OK; }
    // The device's own part of GetDeviceState, once the checks every read
    // makes have passed: `data` holds the format's size.
    virtual HRESULT ReadState(LPVOID data) = 0;
    // The device's own part of GetDeviceInfo, for a record of the right size.
    virtual HRESULT Describe(DIDEVICEINSTANCEA* info) = 0;

    // A foreground device is taken away when its window loses focus, even
    // if focus has come back since.
    bool LostFocus() const
    {
        if (!m_foreground)
            return false;
        auto& tracker = qplat::detail::InputTracker::Get();
        return !tracker.Focused() || tracker.FocusLosses() != m_focusLosses;
    }

    // The checks every read makes first; DI_OK when the read may go on.
    HRESULT CheckRead(DWORD size, LPVOID data)
    {
        if (data == nullptr || size != m_accepted->dwDataSize)
            return DIERR_INVALIDPARAM;
        if (!m_acquired)
            return DIERR_NOTACQUIRED;
        if (LostFocus()) {
            m_acquired = false;
            return DIERR_INPUTLOST;
        }
        return DI_OK;
    }

    bool m_acquired = false;

private:
    CDirectInput* m_owner;
    const DIDATAFORMAT* m_accepted;
    qplat::DirectInputFault m_formatFault;
    qplat::DirectInputFault m_coopFault;
    bool m_hasFormat = false;
    bool m_foreground = false;
    HWND m_window = nullptr;
    std::uint64_t m_focusLosses = 0;
};

class CKeyboardDevice final : public CDeviceBase {
public:
    explicit CKeyboardDevice(CDirectInput* owner)
        : CDeviceBase(owner, &c_dfDIKeyboard, qplat::DirectInputFault::KeyboardFormat,
                      qplat::DirectInputFault::KeyboardCooperative)
    {
    }

protected:
    HRESULT ReadState(LPVOID data) override
    {
        qplat::detail::InputTracker::Get().CopyKeys(static_cast<BYTE*>(data));
        return DI_OK;
    }

    HRESULT Describe(DIDEVICEINSTANCEA* info) override
    {
        FillDeviceInstance(info, GUID_SysKeyboard, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, "Keyboard",
                           HID_USAGE_GENERIC_KEYBOARD);
        return DI_OK;
    }
};

class CMouseDevice final : public CDeviceBase {
public:
    explicit CMouseDevice(CDirectInput* owner)
        : CDeviceBase(owner, &c_dfDIMouse2, qplat::DirectInputFault::MouseFormat,
                      qplat::DirectInputFault::MouseCooperative)
    {
    }

protected:
    HRESULT ReadState(LPVOID data) override
    {
        const auto now = qplat::detail::InputTracker::Get().GetMouse();
        DIMOUSESTATE2 s{};
        s.lX = Delta(now.x, m_last.x);
        s.lY = Delta(now.y, m_last.y);
        s.lZ = Delta(now.wheel, m_last.wheel);
        std::memcpy(s.rgbButtons, now.buttons, sizeof s.rgbButtons);
        m_last = now;
        std::memcpy(data, &s, sizeof s);
        return DI_OK;
    }

    HRESULT Describe(DIDEVICEINSTANCEA* info) override
    {
        FillDeviceInstance(info, GUID_SysMouse, GUID_SysMouse, DI8DEVTYPE_MOUSE, "Mouse", HID_USAGE_GENERIC_MOUSE);
        return DI_OK;
    }

    // Movement made before the device was acquired is not reported.
    HRESULT OnAcquire() override
    {
        m_last = qplat::detail::InputTracker::Get().GetMouse();
        return DI_OK;
    }

private:
    static LONG Delta(std::int64_t now, std::int64_t before)
    {
        const std::int64_t d = now - before;
        return static_cast<LONG>(std::clamp<std::int64_t>(d, INT32_MIN, INT32_MAX));
    }

    qplat::detail::InputTracker::Mouse m_last;
};

// Which SDL joysticks are held by a DirectInput device, so that a device
// that lost its controller takes back the same kind of controller, and not
// one that another device already reads.
std::mutex g_claimMutex;
std::set<SDL_JoystickID> g_claimed;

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
constexpr int kLeftTriggerButton = 4;
constexpr int kRightTriggerButton = 5;
// Half of the trigger's travel, like the XInput pad's 128 of 255.
constexpr Sint16 kTriggerPressed = 16384;
// A point of view hat at rest (its low word 0xFFFF is what readers test).
constexpr DWORD kPovCentred = 0xFFFFFFFFu;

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
    const std::int64_t span = static_cast<std::int64_t>(hi) - lo;
    const std::int64_t num = (static_cast<std::int64_t>(raw) + 32768) * span;
    return static_cast<LONG>(lo + (2 * num + 65535) / 131070);
}

class CJoystickDevice final : public CDeviceBase {
public:
    CJoystickDevice(CDirectInput* owner, SDL_Joystick* joy, SDL_GameController* pad)
        : CDeviceBase(owner, &c_dfDIJoystick2, qplat::DirectInputFault::JoystickFormat,
                      qplat::DirectInputFault::JoystickCooperative)
    {
        Attach(joy, pad);
        m_sdlGuid = SDL_JoystickGetGUID(joy);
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
        const bool all = flags == DIDFT_ALL;
        DIDEVICEOBJECTINSTANCEA o{};
        o.dwSize = sizeof o;
        // Reports one object, named already; true when the callback stops.
        auto report = [&](DWORD offset, DWORD type, int instance) {
            o.dwOfs = offset;
            o.dwType = type | DIDFT_MAKEINSTANCE(static_cast<DWORD>(instance));
            return callback(&o, ref) == DIENUM_STOP;
        };
        if (all || (flags & DIDFT_AXIS) != 0) {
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
        if (&property != &DIPROP_RANGE)
            return DIERR_UNSUPPORTED;
        if (Fails(qplat::DirectInputFault::JoystickRange))
            return DIERR_GENERIC;
        if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
        if (range->lMin >= range->lMax)
            return DIERR_INVALIDPARAM;
        bool found = false;
        for (int k = 0; k < m_axisCount; ++k) {
            const AxisSlot slot = m_axisSlot[k];
            bool match = false;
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
                m_min[slot] = range->lMin;
                m_max[slot] = range->lMax;
                found = true;
            }
        }
        return found ? DI_OK : DIERR_OBJECTNOTFOUND;
    }

    HRESULT Poll() override
    {
        const HRESULT hr = CDeviceBase::Poll();
        if (FAILED(hr))
            return hr;
        SDL_JoystickUpdate();
        return DI_OK;
    }

protected:
    ~CJoystickDevice() override { Detach(); }

    HRESULT ReadState(LPVOID data) override
    {
        DIJOYSTATE2 s{};
        for (DWORD& pov : s.rgdwPOV)
            pov = kPovCentred;
        if (m_joy == nullptr || SDL_JoystickGetAttached(m_joy) != SDL_TRUE) {
            // A controller that was pulled out reads as let go, so nothing
            // it held stays held while it is away.
            for (int i = 0; i < SLOT_COUNT; ++i)
                SlotRef(s, static_cast<AxisSlot>(i)) = ScaleAxis(0, m_min[i], m_max[i]);
            std::memcpy(data, &s, sizeof s);
            m_acquired = false;
            return DIERR_INPUTLOST;
        }
        for (int k = 0; k < m_axisCount; ++k) {
            const AxisSlot slot = m_axisSlot[k];
            SlotRef(s, slot) = ScaleAxis(ReadAxis(k), m_min[slot], m_max[slot]);
        }
        for (int b = 0; b < m_buttonCount && b < 128; ++b)
            s.rgbButtons[b] = ReadButton(b) ? 0x80 : 0;
        for (int h = 0; h < m_hatCount && h < 4; ++h)
            s.rgdwPOV[h] = PovFromHat(ReadHat(h));
        std::memcpy(data, &s, sizeof s);
        return DI_OK;
    }

    HRESULT Describe(DIDEVICEINSTANCEA* info) override
    {
        if (Fails(qplat::DirectInputFault::JoystickInfo))
            return DIERR_GENERIC;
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
        if (m_joy != nullptr && SDL_JoystickGetAttached(m_joy) == SDL_TRUE)
            return DI_OK;
        Detach();
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            if (std::memcmp(SDL_JoystickGetDeviceGUID(i).data, m_sdlGuid.data, sizeof m_sdlGuid.data) != 0)
                continue;
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            {
                std::lock_guard lock(g_claimMutex);
                if (g_claimed.count(id) != 0)
                    continue;
            }
            SDL_GameController* pad = nullptr;
            SDL_Joystick* joy = OpenJoystick(i, pad);
            if (joy == nullptr)
                continue;
            Attach(joy, pad);
            return DI_OK;
        }
        return DIERR_UNPLUGGED;
    }

private:
    void Attach(SDL_Joystick* joy, SDL_GameController* pad)
    {
        m_joy = joy;
        m_pad = pad;
        m_id = SDL_JoystickInstanceID(joy);
        {
            std::lock_guard lock(g_claimMutex);
            g_claimed.insert(m_id);
        }
        if (pad != nullptr) {
            const AxisSlot slots[] = {SLOT_X, SLOT_Y, SLOT_Z, SLOT_RZ, SLOT_S0, SLOT_S1};
            m_axisCount = 6;
            std::copy(std::begin(slots), std::end(slots), m_axisSlot);
            m_buttonCount = kPadButtonCount;
            m_hatCount = 1;
            return;
        }
        const int axes = std::clamp(SDL_JoystickNumAxes(joy), 0, static_cast<int>(SLOT_COUNT));
        m_axisCount = axes;
        if (axes == 4) {
            // Most four-axis pads report X, Y, Z and Z rotation.
            const AxisSlot slots[] = {SLOT_X, SLOT_Y, SLOT_Z, SLOT_RZ};
            std::copy(std::begin(slots), std::end(slots), m_axisSlot);
        } else {
            for (int k = 0; k < axes; ++k)
                m_axisSlot[k] = static_cast<AxisSlot>(k);
        }
        m_buttonCount = std::clamp(SDL_JoystickNumButtons(joy), 0, 128);
        m_hatCount = std::clamp(SDL_JoystickNumHats(joy), 0, 4);
    }

    void Detach()
    {
        if (m_joy == nullptr)
            return;
        {
            std::lock_guard lock(g_claimMutex);
            g_claimed.erase(m_id);
        }
        if (m_pad != nullptr)
            SDL_GameControllerClose(m_pad);
        else
            SDL_JoystickClose(m_joy);
        m_joy = nullptr;
        m_pad = nullptr;
    }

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
        return SDL_GameControllerGetButton(m_pad, kPadButtons[b]) != 0;
    }

    Uint8 ReadHat(int h) const
    {
        if (m_pad == nullptr)
            return SDL_JoystickGetHat(m_joy, h);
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
        if ((hat & (SDL_HAT_LEFT | SDL_HAT_RIGHT)) == (SDL_HAT_LEFT | SDL_HAT_RIGHT))
            hat &= static_cast<Uint8>(~(SDL_HAT_LEFT | SDL_HAT_RIGHT));
        return hat;
    }

    SDL_Joystick* m_joy = nullptr;
    SDL_GameController* m_pad = nullptr;
    SDL_JoystickID m_id = -1;
    SDL_JoystickGUID m_sdlGuid{};
    int m_axisCount = 0;
    AxisSlot m_axisSlot[SLOT_COUNT] = {};
    int m_buttonCount = 0;
    int m_hatCount = 0;
    LONG m_min[SLOT_COUNT] = {};
    LONG m_max[SLOT_COUNT] = {};
};

class CDirectInput final : public qplat::ComObject<IDirectInput8A> {
public:
    explicit CDirectInput(bool controllers) : m_controllers(controllers)
    {
        qplat::detail::InputTracker::Get().Attach();
    }

    HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN) override
    {
        if (device == nullptr)
            return E_POINTER;
        *device = nullptr;
        if (guid == GUID_SysKeyboard) {
            if (Fails(qplat::DirectInputFault::KeyboardCreate))
                return DIERR_GENERIC;
            *device = new CKeyboardDevice(this);
            return DI_OK;
        }
        if (guid == GUID_SysMouse) {
            if (Fails(qplat::DirectInputFault::MouseCreate))
                return DIERR_GENERIC;
            *device = new CMouseDevice(this);
            return DI_OK;
        }
        if (!IsJoystickGuid(guid) || !m_controllers)
            return DIERR_DEVICENOTREG;
        if (Fails(qplat::DirectInputFault::JoystickCreate))
            return DIERR_GENERIC;
        const int index = DeviceIndexOf(static_cast<SDL_JoystickID>(guid.Data1));
        if (index < 0)
            return DIERR_DEVICENOTREG;
        SDL_GameController* pad = nullptr;
        SDL_Joystick* joy = OpenJoystick(index, pad);
        if (joy == nullptr)
            return DIERR_DEVICENOTREG;
        *device = new CJoystickDevice(this, joy, pad);
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD) override
    {
        if (callback == nullptr)
            return DIERR_INVALIDPARAM;
        if (Fails(qplat::DirectInputFault::EnumDevices))
            return DIERR_GENERIC;
        DIDEVICEINSTANCEA info{};
        info.dwSize = sizeof info;
        // Lists a system device of the class asked for; true when the
        // callback stops the enumeration.
        auto listSystem = [&](DWORD devClass, REFGUID guid) {
            if (devType != DI8DEVCLASS_ALL && devType != devClass)
                return false;
            LPDIRECTINPUTDEVICE8A dev = nullptr;
            if (FAILED(CreateDevice(guid, &dev, nullptr)))
                return false;
            dev->GetDeviceInfo(&info);
            dev->Release();
            return callback(&info, ref) == DIENUM_STOP;
        };
        if (listSystem(DI8DEVCLASS_POINTER, GUID_SysMouse) || listSystem(DI8DEVCLASS_KEYBOARD, GUID_SysKeyboard))
            return DI_OK;
        if (m_controllers && (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_GAMECTRL)) {
            // Every joystick is attached; SDL lists only those.
            SDL_JoystickUpdate();
            const int n = SDL_NumJoysticks();
            for (int i = 0; i < n; ++i) {
                FillJoystickInstance(&info, i);
                if (callback(&info, ref) == DIENUM_STOP)
                    return DI_OK;
            }
        }
        return DI_OK;
    }

private:
    ~CDirectInput() override
    {
        qplat::detail::InputTracker::Get().Detach();
        if (m_controllers)
            qplat::ReleaseSdl(kSdlControllers);
        qplat::ReleaseSdl(SDL_INIT_EVENTS);
    }

    bool m_controllers;
};

CDeviceBase::CDeviceBase(CDirectInput* owner, const DIDATAFORMAT* accepted, qplat::DirectInputFault formatFault,
                         qplat::DirectInputFault coopFault)
    : m_owner(owner), m_accepted(accepted), m_formatFault(formatFault), m_coopFault(coopFault)
{
    // A device keeps its DirectInput object, and so SDL, alive.
    m_owner->AddRef();
}

CDeviceBase::~CDeviceBase() { m_owner->Release(); }

} // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (version < DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION)
        return DIERR_BETADIRECTINPUTVERSION;
    if (!(iid == IID_IDirectInput8A))
        return DIERR_NOINTERFACE;
    if (Fails(qplat::DirectInputFault::Create))
        return DIERR_GENERIC;
    // XInput pads answer in the background on Windows; the foreground rule
    // of the DirectInput devices is applied here, not by SDL.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!qplat::AcquireSdl(SDL_INIT_EVENTS))
        return DIERR_GENERIC;
    // Without SDL's controller support the keyboard and mouse still work,
    // and no controller is listed.
    const bool controllers = qplat::AcquireSdl(kSdlControllers);
    if (!controllers)
        std::fprintf(stderr, "input: no controller support: %s\n", SDL_GetError());
    *out = static_cast<IDirectInput8A*>(new CDirectInput(controllers));
    return DI_OK;
}

namespace qplat {

void SetDirectInputFault(DirectInputFault fault, bool fail)
{
    const unsigned bit = 1u << static_cast<unsigned>(fault);
    if (fail)
        g_faults.fetch_or(bit);
    else
        g_faults.fetch_and(~bit);
}

void ClearDirectInputFaults() { g_faults.store(0); }

bool DirectInputFaultSet(DirectInputFault fault)
{
    return (g_faults.load() & (1u << static_cast<unsigned>(fault))) != 0;
}

} // namespace qplat
