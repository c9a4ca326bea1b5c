// The Direct3D object: adapters, display modes, capabilities, device creation.
#include "platform/d3d9/Internal.h"

#include "platform/win32/Sdl.h"

#include <algorithm>

using namespace qplat::d3d9;

namespace {

std::mutex g_seamMutex;
qplat::D3D9Faults g_faults;
bool g_headless = false;
bool g_modesOverridden = false;
std::vector<D3DDISPLAYMODE> g_modes;
int g_failedCreates = 0;

qplat::D3D9Faults Faults()
{
    std::lock_guard l(g_seamMutex);
    return g_faults;
}

bool IsDisplayFormat(D3DFORMAT f)
{
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5;
}

bool IsBackBufferFormat(D3DFORMAT f)
{
    return IsDisplayFormat(f) || f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5;
}

std::vector<D3DDISPLAYMODE> SdlModes()
{
    std::vector<D3DDISPLAYMODE> out;
    if (!qplat::AcquireSdl(SDL_INIT_VIDEO))
        return out;
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0)
            continue;
        D3DDISPLAYMODE d{static_cast<UINT>(m.w), static_cast<UINT>(m.h), static_cast<UINT>(m.refresh_rate),
                         D3DFMT_X8R8G8B8};
        if (std::none_of(out.begin(), out.end(), [&](const D3DDISPLAYMODE& o) {
                return o.Width == d.Width && o.Height == d.Height && o.RefreshRate == d.RefreshRate;
            }))
            out.push_back(d);
    }
    // Some drivers list no modes; the desktop mode is always one.
    if (out.empty()) {
        SDL_DisplayMode m{};
        if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0)
            out.push_back({static_cast<UINT>(m.w), static_cast<UINT>(m.h), static_cast<UINT>(m.refresh_rate),
                           D3DFMT_X8R8G8B8});
    }
    qplat::ReleaseSdl(SDL_INIT_VIDEO);
    return out;
}

} // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION || Faults().failCreate)
        return nullptr;
    auto* d = new IDirect3D9();
    {
        std::lock_guard l(g_seamMutex);
        if (g_modesOverridden)
            d->m_modes = g_modes;
    }
    bool overridden;
    {
        std::lock_guard l(g_seamMutex);
        overridden = g_modesOverridden;
    }
    if (!overridden)
        d->m_modes = SdlModes();
    return d;
}

UINT IDirect3D9::GetAdapterCount()
{
    return 1;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (adapter != 0 || mode == nullptr)
        return D3DERR_INVALIDCALL;
    *mode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    if (qplat::AcquireSdl(SDL_INIT_VIDEO)) {
        SDL_DisplayMode m{};
        if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0)
            *mode = D3DDISPLAYMODE{static_cast<UINT>(m.w), static_cast<UINT>(m.h),
                                   static_cast<UINT>(m.refresh_rate), D3DFMT_X8R8G8B8};
        qplat::ReleaseSdl(SDL_INIT_VIDEO);
    }
    return D3D_OK;
}

UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter != 0 || !IsDisplayFormat(format) || Faults().noFullScreenFormats)
        return 0;
    return static_cast<UINT>(m_modes.size());
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode)
{
    if (adapter != 0 || mode == nullptr || index >= GetAdapterModeCount(adapter, format))
        return D3DERR_INVALIDCALL;
    *mode = m_modes[index];
    mode->Format = format;
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                    BOOL windowed)
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    if (Faults().noFullScreenFormats && !windowed)
        return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(displayFormat) || !IsBackBufferFormat(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (adapter != 0 || caps == nullptr)
        return D3DERR_INVALIDCALL;
    const auto f = Faults();
    if (f.failGetDeviceCaps)
        return D3DERR_NOTAVAILABLE;
    *caps = D3DCAPS9{};
    caps->DeviceType = type;
    caps->MaxTextureWidth = 8192;
    caps->MaxTextureHeight = 8192;
    caps->MaxStreams = 16;
    caps->MaxStreamStride = 255;
    caps->VertexShaderVersion = f.noShaderSupport ? D3DVS_VERSION(0, 0) : D3DVS_VERSION(3, 0);
    caps->MaxVertexShaderConst = 256;
    caps->PixelShaderVersion = f.noShaderSupport ? D3DPS_VERSION(0, 0) : D3DPS_VERSION(3, 0);
    caps->MaxActiveLights = 8;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxTextureBlendStages = 8;
    caps->MaxPrimitiveCount = 0xFFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (adapter != 0 || params == nullptr)
        return D3DERR_INVALIDCALL;
    const auto faults = Faults();
    {
        std::lock_guard l(g_seamMutex);
        if (g_failedCreates < faults.failCreateDeviceAttempts) {
            ++g_failedCreates;
            return D3DERR_NOTAVAILABLE;
        }
    }
    HWND window = params->hDeviceWindow != nullptr ? params->hDeviceWindow : focusWindow;
    auto* dev = new IDirect3DDevice9();
    auto* m = new DeviceImpl();
    dev->m = m;
    m->self = dev;
    m->core = std::make_shared<Core>();
    m->window = window;
    m->sdl = qplat::GetSdlWindow(window);
    m->params = *params;
    GetDeviceCaps(0, type, &m->caps);
    m->noShaders = faults.noShaderSupport;
    m->core->headless = qplat::D3D9Headless();
    m->core->drawThread = std::this_thread::get_id();

    UINT w = params->BackBufferWidth;
    UINT h = params->BackBufferHeight;
    if (params->Windowed && (w == 0 || h == 0)) {
        RECT r{};
        if (window != nullptr && GetClientRect(window, &r)) {
            w = w == 0 ? static_cast<UINT>(r.right) : w;
            h = h == 0 ? static_cast<UINT>(r.bottom) : h;
        }
    }
    if (w == 0 || h == 0) {
        dev->Release();
        return D3DERR_INVALIDCALL;
    }
    if (params->BackBufferFormat == D3DFMT_UNKNOWN)
        m->params.BackBufferFormat = D3DFMT_X8R8G8B8;
    m->params.BackBufferWidth = w;
    m->params.BackBufferHeight = h;
    if (params->BackBufferCount == 0)
        m->params.BackBufferCount = 1;

    if (!m->core->headless) {
        if (m->sdl == nullptr || !m->CreateGl()) {
            dev->Release();
            return D3DERR_NOTAVAILABLE;
        }
    }
    if (!m->CreateBackBuffer(w, h)) {
        dev->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    if (!params->Windowed && m->sdl != nullptr)
        SDL_SetWindowFullscreen(m->sdl, SDL_WINDOW_FULLSCREEN);
    m->SetDefaultState();
    // Direct3D writes the real size back for a windowed device.
    params->BackBufferWidth = w;
    params->BackBufferHeight = h;
    params->BackBufferFormat = m->params.BackBufferFormat;
    params->BackBufferCount = m->params.BackBufferCount;
    *out = dev;
    return D3D_OK;
}

namespace qplat {

void SetD3D9Faults(const D3D9Faults& faults)
{
    std::lock_guard l(g_seamMutex);
    g_faults = faults;
    g_failedCreates = 0;
}

D3D9Faults GetD3D9Faults()
{
    return Faults();
}

void SetD3D9Headless(bool headless)
{
    std::lock_guard l(g_seamMutex);
    g_headless = headless;
}

bool D3D9Headless()
{
    std::lock_guard l(g_seamMutex);
    return g_headless;
}

void SetD3D9DisplayModes(const std::vector<D3DDISPLAYMODE>& modes)
{
    std::lock_guard l(g_seamMutex);
    g_modesOverridden = true;
    g_modes = modes;
}

void ClearD3D9DisplayModes()
{
    std::lock_guard l(g_seamMutex);
    g_modesOverridden = false;
    g_modes.clear();
}

} // namespace qplat
