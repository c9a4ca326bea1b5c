/*
 * Creates software joysticks through SDL's virtual joystick interface and feeds them axis, button
 * and hat values. Construction acquires SDL and plugs the device in; destruction unplugs it, then
 * releases SDL and frees the rumble record. That record lives on the heap because SDL keeps its
 * address for the rumble callback, so it must stay put when the pad object is moved.
 */
#include "platform/dinput/VirtualPad.h"

#include "platform/win32/Sdl.h"

#include <utility>

namespace {

constexpr Uint32 kSubsystems = SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

// SDL calls this with the userdata set in Plug. The count is raised last, so a reader who sees it
// change also sees speeds at least that recent; 0 reports success.
int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high)
{
    auto* s = static_cast<qplat::VirtualPad::Shared*>(userdata);
    s->low.store(low);
    s->high.store(high);
    s->calls.fetch_add(1);
    return 0;
}

} // namespace

namespace qplat {

VirtualPad VirtualPad::Controller(const std::string& name)
{
    return VirtualPad(true, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, name);
}

VirtualPad VirtualPad::Joystick(int axes, int buttons, int hats, const std::string& name)
{
    return VirtualPad(false, axes, buttons, hats, name);
}

// Failure does not throw: the pad is simply left unattached, which Attached reports.
VirtualPad::VirtualPad(bool controller, int axes, int buttons, int hats, std::string name)
    : m_controller(controller), m_axes(axes), m_buttons(buttons), m_hats(hats), m_name(std::move(name)),
      m_state(new Shared)
{
    m_sdl = AcquireSdl(kSubsystems);
    if (m_sdl)
        Plug();
}

// The emptied source releases nothing when destroyed, but its rumble getters must not be called,
// since its m_state is null.
VirtualPad::VirtualPad(VirtualPad&& other) noexcept
    : m_controller(other.m_controller), m_axes(other.m_axes), m_buttons(other.m_buttons), m_hats(other.m_hats),
      m_name(std::move(other.m_name)), m_state(std::exchange(other.m_state, nullptr)),
      m_device(std::exchange(other.m_device, nullptr)), m_sdl(std::exchange(other.m_sdl, false))
{
}

VirtualPad::~VirtualPad()
{
    // Must come first, while SDL and the record that the callback writes to still exist.
    Unplug();
    if (m_sdl)
        ReleaseSdl(kSubsystems);
    delete m_state;
}

bool VirtualPad::Plug()
{
    if (m_device != nullptr)
        return true;
    if (!m_sdl)
        return false;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(m_controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN);
    desc.naxes = static_cast<Uint16>(m_axes);
    desc.nbuttons = static_cast<Uint16>(m_buttons);
    desc.nhats = static_cast<Uint16>(m_hats);
    desc.name = m_name.c_str();
    desc.userdata = m_state;
    desc.Rumble = RecordRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
        return false;
    // Opened here so the values can be set; the engine opens its own handle.
    m_device = SDL_JoystickOpen(index);
    if (m_device == nullptr) {
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    return true;
}

void VirtualPad::Unplug()
{
    if (m_device == nullptr)
        return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(m_device);
    // Detaching takes a device index, which can shift as devices come and go, so the current one
    // is found through the stable instance id.
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_JoystickClose(m_device);
    m_device = nullptr;
}

void VirtualPad::SetAxis(int axis, Sint16 value)
{
    if (m_device == nullptr)
        return;
    // For triggers, 0 becomes -32768 and 16384 becomes 0. Full pull is handled separately because
    // 32767 * 2 - 32768 is 32766, one short of the top.
    int raw = value;
    // A controller's trigger is the whole joystick axis seen as 0..32767.
    if (m_controller && (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT))
        raw = value >= 32767 ? 32767 : (value < 0 ? 0 : value) * 2 - 32768;
    SDL_JoystickSetVirtualAxis(m_device, axis, static_cast<Sint16>(raw));
}

void VirtualPad::SetButton(int button, bool down)
{
    if (m_device != nullptr)
        SDL_JoystickSetVirtualButton(m_device, button, down ? 1 : 0);
}

void VirtualPad::SetHat(int hat, Uint8 value)
{
    if (m_device != nullptr)
        SDL_JoystickSetVirtualHat(m_device, hat, value);
}

} // namespace qplat
