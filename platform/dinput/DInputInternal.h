// What the DirectInput object and its devices share: the base of every
// device, the device descriptions, and how a controller is opened.
#pragma once

#include "platform/dinput/DInput.h"

#include "platform/dinput/InputScript.h"
#include "platform/dinput/InputTracker.h"
#include "platform/win32/ComObject.h"

#include <SDL.h>

#include <cstdint>

namespace qplat::dinput {

inline bool Fails(qplat::DirectInputFault f) { return qplat::DirectInputFaultSet(f); }

// The GUIDs a joystick is listed and described with.
GUID JoystickInstanceGuid(SDL_JoystickID id, const SDL_JoystickGUID& sdl);
GUID JoystickProductGuid(const SDL_JoystickGUID& sdl);

// One device description; names are converted to the ANSI code page.
void FillDeviceInstance(DIDEVICEINSTANCEA* info, const GUID& instance, const GUID& product, DWORD type,
                        const char* name, WORD usage);

// Opens SDL device `index`, as a game controller where SDL knows it as one.
SDL_Joystick* OpenJoystick(int index, SDL_GameController*& pad);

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

// The devices CreateDevice makes; each keeps its DirectInput object alive.
IDirectInputDevice8A* NewKeyboardDevice(CDirectInput* owner);
IDirectInputDevice8A* NewMouseDevice(CDirectInput* owner);
IDirectInputDevice8A* NewJoystickDevice(CDirectInput* owner, SDL_Joystick* joy, SDL_GameController* pad);

} // namespace qplat::dinput
