// The system keyboard and mouse, read from the input tracker.
#include "platform/dinput/DInputInternal.h"

#include "platform/dinput/InputTracker.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qplat::dinput {

namespace {

// Converts a UTF-8 name to code page 932 and writes at most MAX_PATH bytes, terminator included,
// so dst must have that much room. A null name becomes an empty string.
void CopyName(CHAR* dst, const char* utf8)
{
    const std::string sjis = qplat::Utf8ToCp932(utf8 != nullptr ? utf8 : "");
    // Cut on a character boundary so the name stays valid text.
    std::size_t n = 0;
    // Counts whole characters that fit in 259 bytes. With n at 258, a two-byte character would
    // reach 260, so the loop stops and the terminator goes at 258.
    while (n < sjis.size()) {
        const std::size_t len = qplat::Cp932CharLength(sjis, n);
        if (n + len > MAX_PATH - 1)
            break;
        n += len;
    }
    std::memcpy(dst, sjis.data(), n);
    dst[n] = '\0';
}

} // namespace

// Overwrites the whole structure, including the caller's dwSize. Fields not set below stay zero,
// and the one name serves as both instance and product name.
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

namespace {

class CKeyboardDevice final : public CDeviceBase {
public:
    explicit CKeyboardDevice(CDirectInput* owner)
        : CDeviceBase(owner, &c_dfDIKeyboard, qplat::DirectInputFault::KeyboardFormat,
                      qplat::DirectInputFault::KeyboardCooperative)
    {
    }

protected:
    // The key array is written straight into the caller's buffer, which must be large enough for
    // the keyboard format given to the base class.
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
    // Reports movement since the previous read: the tracker holds running totals, and subtracting
    // the last snapshot makes them relative. Each read therefore consumes the movement it returns.
    HRESULT ReadState(LPVOID data) override
    {
        const auto now = qplat::detail::InputTracker::Get().GetMouse();
        DIMOUSESTATE2 s{};
        s.lX = Delta(now.x, m_last.x);
        s.lY = Delta(now.y, m_last.y);
        s.lZ = Delta(now.wheel, m_last.wheel);
        // Buttons are current states, not differences, so they are copied unchanged.
        std::memcpy(s.rgbButtons, now.buttons, sizeof s.rgbButtons);
        // Stores the same snapshot used above; fetching a fresh one here could lose movement that
        // arrived in between.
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
    // Subtracts in 64 bits and then clamps, so a huge jump saturates at the LONG limits instead of
    // wrapping to the opposite direction.
    static LONG Delta(std::int64_t now, std::int64_t before)
    {
        const std::int64_t d = now - before;
        return static_cast<LONG>(std::clamp<std::int64_t>(d, INT32_MIN, INT32_MAX));
    }

    // Baseline for the next difference, set by OnAcquire and advanced by each ReadState.
    qplat::detail::InputTracker::Mouse m_last;
};

} // namespace

IDirectInputDevice8A* NewKeyboardDevice(CDirectInput* owner) { return new CKeyboardDevice(owner); }

IDirectInputDevice8A* NewMouseDevice(CDirectInput* owner) { return new CMouseDevice(owner); }

} // namespace qplat::dinput
