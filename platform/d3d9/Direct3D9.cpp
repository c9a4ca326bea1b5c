// The Direct3D object: adapters, display modes, capabilities, device creation;
// and the seams that shape them (faults, headless devices, display modes).
#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/DeviceFactory.h"
#include "platform/d3d9/Formats.h"
#include "platform/win32/ComObject.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Window.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

namespace {

// Guards the s_ variables below. It is not recursive, so code that holds it must not call Faults()
// or D3D9Headless(), which lock it themselves.
std::mutex s_seamMutex;
qplat::D3D9Faults s_faults;
bool s_headless = false;
// Kept apart from the list so that an empty list counts as an override too: it means no modes, not
// the display's own.
bool s_modesOverridden = false;
std::vector<D3DDISPLAYMODE> s_modes;
// CreateDevice calls failed on purpose since the faults were last set.
int s_failedCreates = 0;

// Hands out a copy, so a caller can test several faults from one consistent set without holding
// the lock.
qplat::D3D9Faults Faults()
{
    std::lock_guard l(s_seamMutex);
    return s_faults;
}

// Picture sizes full screen offers beside the display's own modes: full
// screen is the desktop's own size with the picture scaled onto it, so any
// of these that fits on the desktop shows.
constexpr struct {
    UINT width, height;
} kPictureSizes[] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
                     {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900},  {1600, 900},
                     {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}};

// Builds the list in a fixed order: the display's own modes, the desktop mode, then the picture
// sizes that fit. That order is what EnumAdapterModes indexes. Without SDL video the list is
// empty.
std::vector<D3DDISPLAYMODE> SdlModes()
{
    std::vector<D3DDISPLAYMODE> out;
    if (!qplat::AcquireSdl(SDL_INIT_VIDEO))
        return out;
    // A mode is a duplicate when size and refresh rate both match; the format needs no test
    // because each entry added here has the same one. If the display lists 1280x720 at 60 and 75
    // and the desktop runs at 60, both stay and the picture size 1280x720 is dropped.
    const auto add = [&out](const D3DDISPLAYMODE& d) {
        if (std::none_of(out.begin(), out.end(), [&](const D3DDISPLAYMODE& o) {
                return o.Width == d.Width && o.Height == d.Height && o.RefreshRate == d.RefreshRate;
            }))
            out.push_back(d);
    };
    int desktopWidth = 0, desktopHeight = 0;
    qplat::GetDesktopSize(&desktopWidth, &desktopHeight);
    SDL_DisplayMode desktop{};
    // Falls back to 60 when the query fails or SDL reports 0, its value for an unspecified rate.
    const UINT refresh =
        SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.refresh_rate > 0 ? desktop.refresh_rate : 60;
    const auto dw = static_cast<UINT>(desktopWidth), dh = static_cast<UINT>(desktopHeight);
    // SDL returns a negative number on failure; as n is signed, the loop then simply doesn't run.
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0)
            continue;
        // Never larger than the desktop, whose size full screen keeps.
        if (static_cast<UINT>(m.w) <= dw && static_cast<UINT>(m.h) <= dh)
            add({static_cast<UINT>(m.w), static_cast<UINT>(m.h), static_cast<UINT>(m.refresh_rate), D3DFMT_X8R8G8B8});
    }
    // Added without a size test, so the list has the desktop size even when SDL enumerates
    // nothing.
    add({dw, dh, refresh, D3DFMT_X8R8G8B8});
    // Both sides must fit. On a 1920x1080 desktop 1680x1050 is offered, but 1600x1200 is not,
    // because 1200 exceeds 1080.
    for (const auto& size : kPictureSizes)
        if (size.width <= dw && size.height <= dh)
            add({size.width, size.height, refresh, D3DFMT_X8R8G8B8});
    // Pairs with the AcquireSdl above; the early return there happens only when nothing was
    // acquired.
    qplat::ReleaseSdl(SDL_INIT_VIDEO);
    return out;
}

class Direct3D final : public qplat::ComObject<IDirect3D9> {
public:
    explicit Direct3D(std::vector<D3DDISPLAYMODE> modes) : m_modes(std::move(modes)) {}

    UINT GetAdapterCount() override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

private:
    // Private, so outside code can't delete the object directly and has to go through its
    // reference count.
    ~Direct3D() override = default;

    // Fixed at construction: a later SetD3D9DisplayModes or ClearD3D9DisplayModes affects only
    // objects created after it.
    std::vector<D3DDISPLAYMODE> m_modes;
};

UINT Direct3D::GetAdapterCount()
{
    // With a single adapter, the methods below accept index 0 alone.
    return 1;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (adapter != 0 || mode == nullptr)
        return D3DERR_INVALIDCALL;
    *mode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    // The 1024x768 mode set just before stands as the answer when SDL video can't be had, so the
    // call still succeeds.
    if (qplat::AcquireSdl(SDL_INIT_VIDEO)) {
        int w = 0, h = 0;
        qplat::GetDesktopSize(&w, &h);
        SDL_DisplayMode m{};
        const int refresh = SDL_GetDesktopDisplayMode(0, &m) == 0 && m.refresh_rate > 0 ? m.refresh_rate : 60;
        *mode = D3DDISPLAYMODE{static_cast<UINT>(w), static_cast<UINT>(h), static_cast<UINT>(refresh),
                               D3DFMT_X8R8G8B8};
        qplat::ReleaseSdl(SDL_INIT_VIDEO);
    }
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    // The fault is read on each call, so setting it also empties the mode list of objects that
    // already exist.
    if (adapter != 0 || !qplat::d3d9::IsDisplayFormat(format) || Faults().noFullScreenFormats)
        return 0;
    return static_cast<UINT>(m_modes.size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode)
{
    // Taking the limit from GetAdapterModeCount applies its format and fault checks here too: a
    // count of 0 rejects every index.
    if (adapter != 0 || mode == nullptr || index >= GetAdapterModeCount(adapter, format))
        return D3DERR_INVALIDCALL;
    *mode = m_modes[index];
    // One list serves all the display formats, so the stored format is replaced by the one asked
    // for.
    mode->Format = format;
    return D3D_OK;
}

// Every device type draws the same here.
HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                  BOOL windowed)
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    // The fault touches full screen only; a windowed request goes on to the ordinary format
    // checks.
    if (Faults().noFullScreenFormats && !windowed)
        return D3DERR_NOTAVAILABLE;
    if (!qplat::d3d9::IsDisplayFormat(displayFormat) || !qplat::d3d9::IsBackBufferFormat(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (adapter != 0 || caps == nullptr)
        return D3DERR_INVALIDCALL;
    // One copy serves the failure test and the shader versions below, so a change of faults midway
    // can't mix two sets.
    const auto f = Faults();
    if (f.failGetDeviceCaps)
        return D3DERR_NOTAVAILABLE;
    *caps = D3DCAPS9{};
    caps->DeviceType = type;
    caps->MaxTextureWidth = qplat::d3d9::kMaxSurfaceSize;
    caps->MaxTextureHeight = qplat::d3d9::kMaxSurfaceSize;
    caps->MaxStreams = 16;
    caps->MaxStreamStride = 255;
    // Version 0.0 is not a plain 0, since the macro also sets the shader type bits in the high
    // word. Comparing it with D3DVS_VERSION(1, 1) still shows it as lower.
    caps->VertexShaderVersion = f.noShaderSupport ? D3DVS_VERSION(0, 0) : D3DVS_VERSION(3, 0);
    caps->MaxVertexShaderConst = 256;
    caps->PixelShaderVersion = f.noShaderSupport ? D3DPS_VERSION(0, 0) : D3DPS_VERSION(3, 0);
    caps->MaxActiveLights = qplat::d3d9::kMaxActiveLights;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxTextureBlendStages = 8;
    caps->MaxPrimitiveCount = 0xFFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    return D3D_OK;
}

// Every device processes vertices alike, so the behaviour flags change nothing.
HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** device)
{
    // Tested apart from the other arguments because the next step writes through it; the failures
    // below then leave the caller with a null device.
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || params == nullptr)
        return D3DERR_INVALIDCALL;
    // Has to be read before the block below, which locks the same mutex.
    const auto faults = Faults();
    {
        std::lock_guard l(s_seamMutex);
        // The test and the increment share one lock, so concurrent calls can't use up the same
        // attempt. With 2 attempts set to fail, the count goes 0, 1, 2 and the third call gets
        // through. Calls turned away for bad arguments are not counted.
        if (s_failedCreates < faults.failCreateDeviceAttempts) {
            ++s_failedCreates;
            return D3DERR_NOTAVAILABLE;
        }
    }
    qplat::d3d9::DeviceSetup setup;
    // The window in the parameters wins; the focus window is used only when that one is null.
    setup.window = params->hDeviceWindow != nullptr ? params->hDeviceWindow : focusWindow;
    // Caps that fail to come (an injected fault) stay all 0.
    GetDeviceCaps(0, type, &setup.caps);
    // Locks s_seamMutex again, which is why the block above has ended by now.
    setup.headless = qplat::D3D9Headless();
    setup.presentMs = faults.presentMs;
    return qplat::d3d9::CreateDevice(setup, *params, device);
}

} // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION || Faults().failCreate)
        return nullptr;
    bool overridden;
    std::vector<D3DDISPLAYMODE> modes;
    {
        // The seam state is copied out under the lock so that SdlModes runs without it.
        std::lock_guard l(s_seamMutex);
        overridden = s_modesOverridden;
        modes = s_modes;
    }
    // Only the chosen side is evaluated, so overridden modes keep SDL from being asked for the
    // display's modes.
    return new Direct3D(overridden ? std::move(modes) : SdlModes());
}

namespace qplat {

void SetD3D9Faults(const D3D9Faults& faults)
{
    std::lock_guard l(s_seamMutex);
    s_faults = faults;
    // Setting faults starts the count afresh, even when the same faults are set again.
    s_failedCreates = 0;
}

D3D9Faults GetD3D9Faults()
{
    return Faults();
}

void SetD3D9Headless(bool headless)
{
    std::lock_guard l(s_seamMutex);
    s_headless = headless;
}

bool D3D9Headless()
{
    std::lock_guard l(s_seamMutex);
    return s_headless;
}

void SetD3D9DisplayModes(const std::vector<D3DDISPLAYMODE>& modes)
{
    std::lock_guard l(s_seamMutex);
    s_modesOverridden = true;
    s_modes = modes;
}

void ClearD3D9DisplayModes()
{
    std::lock_guard l(s_seamMutex);
    s_modesOverridden = false;
    s_modes.clear();
}

} // namespace qplat
