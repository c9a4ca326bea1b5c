// The DirectInput object: creation, device creation and enumeration, and
// the injected failures of the test seam.
#include "platform/dinput/DInput.h"
#include "platform/dinput/DInputInternal.h"
#include "platform/dinput/InputScript.h"
#include "platform/dinput/InputTracker.h"
#include "platform/win32/Sdl.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>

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

std::atomic<unsigned> s_faults{0};

} // namespace

namespace qplat::dinput {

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

// Opens SDL device `index`, as a game controller where SDL knows it as one.
SDL_Joystick* OpenJoystick(int index, SDL_GameController*& pad)
{
    pad = SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
    return pad != nullptr ? SDL_GameControllerGetJoystick(pad) : SDL_JoystickOpen(index);
}

namespace {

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

void FillJoystickInstance(DIDEVICEINSTANCEA* info, int deviceIndex)
{
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    const SDL_JoystickGUID sdlGuid = SDL_JoystickGetDeviceGUID(deviceIndex);
    const bool pad = SDL_IsGameController(deviceIndex) == SDL_TRUE;
    FillDeviceInstance(info, JoystickInstanceGuid(id, sdlGuid), JoystickProductGuid(sdlGuid),
                       pad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK, SDL_JoystickNameForIndex(deviceIndex),
                       pad ? HID_USAGE_GENERIC_GAMEPAD : HID_USAGE_GENERIC_JOYSTICK);
}

} // namespace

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
            *device = NewKeyboardDevice(this);
            return DI_OK;
        }
        if (guid == GUID_SysMouse) {
            if (Fails(qplat::DirectInputFault::MouseCreate))
                return DIERR_GENERIC;
            *device = NewMouseDevice(this);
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
        *device = NewJoystickDevice(this, joy, pad);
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

// Here, where the DirectInput object is complete.
CDeviceBase::CDeviceBase(CDirectInput* owner, const DIDATAFORMAT* accepted, qplat::DirectInputFault formatFault,
                         qplat::DirectInputFault coopFault)
    : m_owner(owner), m_accepted(accepted), m_formatFault(formatFault), m_coopFault(coopFault)
{
    // A device keeps its DirectInput object, and so SDL, alive.
    m_owner->AddRef();
}

CDeviceBase::~CDeviceBase() { m_owner->Release(); }

} // namespace qplat::dinput

using qplat::dinput::CDirectInput;
using qplat::dinput::Fails;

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
        s_faults.fetch_or(bit);
    else
        s_faults.fetch_and(~bit);
}

void ClearDirectInputFaults() { s_faults.store(0); }

bool DirectInputFaultSet(DirectInputFault fault)
{
    return (s_faults.load() & (1u << static_cast<unsigned>(fault))) != 0;
}

} // namespace qplat
