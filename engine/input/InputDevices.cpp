/*
 * Opens the keyboard, the mouse and the joysticks through DirectInput and keeps a polled copy of
 * each one's state. Init must come first: it creates the DirectInput object, then the devices, and
 * sets up the joysticks once their enumeration has ended. Each poll then reads the device state
 * and turns the high-bit button flags into 0 or 1. A device whose read fails is acquired again for
 * a later poll. ReleaseDevices undoes Init at any stage it reached.
 */
#include "engine/input/InputDevices.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <cstring>

namespace {

// Texts are kept in UTF-8 here and shown as the Shift-JIS the box expects.
void ShowError(const char* utf8)
{
    MessageBoxA(nullptr, qplat::Utf8ToCp932(utf8).c_str(), "Error", MB_OK);
}

// DirectInput reports a pressed key or button in the high bit: 0x80 becomes 1, 0x7F becomes 0.
BYTE Normalise(BYTE b) { return (b & 0x80) != 0 ? 1 : 0; }

// Carries the device through the untyped reference of EnumObjects to EnumAxisCallback.
struct AxisEnum {
    IDirectInputDevice8A* device;
};

// The keyboard or the mouse, with the message for each step that can fail.
struct SystemDevice {
    const GUID& guid;
    const DIDATAFORMAT& format;
    const char* createError;
    const char* formatError;
    const char* levelError;
};

// Creates the device into *device, sets its format and a shared foreground
// level, and acquires it; false once a step fails, after its message.
bool OpenSystemDevice(IDirectInput8A* input, const SystemDevice& d, HWND window, IDirectInputDevice8A** device)
{
    if (FAILED(input->CreateDevice(d.guid, device, nullptr))) {
        ShowError(d.createError);
        return false;
    }
    // From here on a failure leaves the created device in *device, where ReleaseDevices later
    // finds and releases it.
    if (FAILED((*device)->SetDataFormat(&d.format))) {
        ShowError(d.formatError);
        return false;
    }
    if (FAILED((*device)->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
        ShowError(d.levelError);
        return false;
    }
    (*device)->Acquire();
    return true;
}

} // namespace

CInputDevices::~CInputDevices() { ReleaseDevices(); }

// Fills the slots from the front, so m_joystickCount is also the next free index. A joystick that
// cannot be created ends the search, and those found before it are kept.
BOOL CInputDevices::EnumJoystickCallback(const DIDEVICEINSTANCEA* instance, LPVOID ref)
{
    auto* self = static_cast<CInputDevices*>(ref);
    if (self->m_joystickCount >= INPUT_MAX_JOYSTICKS)
        return DIENUM_STOP;
    IDirectInputDevice8A* dev = nullptr;
    if (FAILED(self->m_directInput->CreateDevice(instance->guidInstance, &dev, nullptr)) || dev == nullptr)
        return DIENUM_STOP;
    self->m_joysticks[self->m_joystickCount++] = dev;
    return self->m_joystickCount >= INPUT_MAX_JOYSTICKS ? DIENUM_STOP : DIENUM_CONTINUE;
}

BOOL CInputDevices::EnumAxisCallback(const DIDEVICEOBJECTINSTANCEA* object, LPVOID ref)
{
    auto* e = static_cast<AxisEnum*>(ref);
    // Every axis gets the range -1000..1000, which the thresholds and the factor 0.001 of the pad
    // update rely on: a full push of 1000 becomes 1.0.
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(DIPROPRANGE);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwHow = DIPH_BYID;
    range.diph.dwObj = object->dwType;
    range.lMin = -1000;
    range.lMax = 1000;
    if (FAILED(e->device->SetProperty(DIPROP_RANGE, &range.diph)))
        return DIENUM_STOP;
    return DIENUM_CONTINUE;
}

// Works on one enumerated slot. A failed step empties the slot without lowering m_joystickCount,
// so slots can have gaps and users must test the pointer, not the count.
void CInputDevices::SetUpJoystick(int n)
{
    IDirectInputDevice8A*& dev = m_joysticks[n];
    if (dev == nullptr)
        return;
    // Data format and cooperative level have to be set before the device is acquired.
    if (FAILED(dev->SetDataFormat(&c_dfDIJoystick2)) ||
        FAILED(dev->SetCooperativeLevel(m_window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
        dev->Release();
        dev = nullptr;
        return;
    }
    AxisEnum e{dev};
    if (FAILED(dev->EnumObjects(EnumAxisCallback, &e, DIDFT_AXIS))) {
        // The slot is emptied too, so no poll touches the released device.
        dev->Release();
        dev = nullptr;
        return;
    }
    m_joystickInfo[n].dwSize = sizeof(DIDEVICEINSTANCEA);
    // A joystick left unacquired here is acquired by PollJoysticks after its first failed read.
    if (SUCCEEDED(dev->GetDeviceInfo(&m_joystickInfo[n])))
        dev->Acquire();
}

// Returns 1 only when keyboard, mouse and enumeration succeed; having no joystick is no failure.
// After a 0, what was already created stays in the members for ReleaseDevices.
int CInputDevices::Init(HWND window)
{
    if (window == nullptr)
        return 0;
    m_window = window;

    void* di = nullptr;
    if (FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &di, nullptr))) {
        ShowError("DirectInput8オブジェクトの生成に失敗しました");
        return 0;
    }
    m_directInput = static_cast<IDirectInput8A*>(di);

    const SystemDevice keyboard{GUID_SysKeyboard, c_dfDIKeyboard, "DirectInput8\nキーボードオブジェクトの生成に失敗しました",
                                "DirectInput8\nキーボードのデータ設定に失敗しました",
                                "DirectInput8\nキーボードの協調設定に失敗しました"};
    if (!OpenSystemDevice(m_directInput, keyboard, window, &m_keyboard))
        return 0;
    const SystemDevice mouse{GUID_SysMouse, c_dfDIMouse2, "DirectInput8\nマウスオブジェクトの生成に失敗しました",
                             "DirectInput8\nマウスのデータ設定に失敗しました", "DirectInput8\nマウスの協調設定に失敗しました"};
    if (!OpenSystemDevice(m_directInput, mouse, window, &m_mouse))
        return 0;

    if (FAILED(m_directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumJoystickCallback, this, DIEDFL_ATTACHEDONLY))) {
        for (IDirectInputDevice8A*& dev : m_joysticks) {
            if (dev != nullptr) {
                dev->Release();
                dev = nullptr;
            }
        }
        m_joystickCount = 0;
        return 0;
    }
    for (int n = 0; n < m_joystickCount; ++n)
        SetUpJoystick(n);
    return 1;
}

void CInputDevices::PollJoysticks()
{
    for (int n = 0; n < INPUT_MAX_JOYSTICKS; ++n) {
        IDirectInputDevice8A* dev = m_joysticks[n];
        if (dev == nullptr)
            continue;
        // Some devices deliver new data only when polled. The result is not needed, since the read
        // below reports a lost device.
        dev->Poll();
        m_previousJoystick[n] = m_currentJoystick[n];
        DIJOYSTATE2 state = m_lastReadJoystick[n];
        if (FAILED(dev->GetDeviceState(sizeof(DIJOYSTATE2), &state))) {
            dev->Acquire();
        } else {
            for (int b = 0; b < 32; ++b)
                state.rgbButtons[b] = Normalise(state.rgbButtons[b]);
        }
        m_lastReadJoystick[n] = state;
        m_currentJoystick[n] = state;
    }
}

void CInputDevices::PollKeyboard()
{
    // Saved before the read, because WasKeyPressed compares the two arrays.
    std::memcpy(m_previousKeyboard, m_currentKeyboard, sizeof m_currentKeyboard);
    if (m_keyboard == nullptr || FAILED(m_keyboard->GetDeviceState(sizeof m_currentKeyboard, m_currentKeyboard))) {
        if (m_keyboard != nullptr)
            m_keyboard->Acquire();
        // When the read fails, as after a loss of focus, all keys count as up, so none stays
        // stuck. Joysticks instead keep their last state.
        std::memset(m_currentKeyboard, 0, sizeof m_currentKeyboard);
        return;
    }
    for (BYTE& b : m_currentKeyboard)
        b = Normalise(b);
}

void CInputDevices::PollMouse()
{
    if (m_mouse == nullptr || FAILED(m_mouse->GetDeviceState(sizeof m_mouseState, &m_mouseState))) {
        if (m_mouse != nullptr)
            m_mouse->Acquire();
        // Clears the movement and wheel too; otherwise the last wheel step would count again on
        // each failed poll.
        m_mouseState = DIMOUSESTATE2{};
        return;
    }
    for (BYTE& b : m_mouseState.rgbButtons)
        b = Normalise(b);
}

void CInputDevices::ReleaseDevices()
{
    // Setting the pointer to null lets ReleaseDevices run twice, as it does when the derived
    // destructor is followed by this class's own.
    auto drop = [](IDirectInputDevice8A*& dev) {
        if (dev == nullptr)
            return;
        dev->Unacquire();
        dev->Release();
        dev = nullptr;
    };
    drop(m_keyboard);
    drop(m_mouse);
    for (IDirectInputDevice8A*& dev : m_joysticks)
        drop(dev);
    if (m_directInput != nullptr) {
        m_directInput->Release();
        m_directInput = nullptr;
    }
}
