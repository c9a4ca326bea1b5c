// The device's life: creation, reset and loss, frames and scenes, clearing,
// and the side of it that effects see.
#include "platform/d3d9/Device.h"
#include "platform/d3d9/DeviceCalls.h"
#include "platform/d3d9/GlProgram.h"

#include "platform/d3d9/ProgramHook.h"
#include "platform/d3d9/Resources.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Time.h"

#include <SDL.h>

namespace qplat::d3d9 {

using namespace device_detail;

namespace {

// The back-buffer size params ask for: a windowed device takes its window's
// client size for a side of 0. 0 when there is none.
void BackBufferSize(const D3DPRESENT_PARAMETERS& params, HWND window, UINT& width, UINT& height)
{
    width = params.BackBufferWidth;
    height = params.BackBufferHeight;
    if (params.Windowed && (width == 0 || height == 0)) {
        RECT r{};
        if (window != nullptr && GetClientRect(window, &r)) {
            width = width == 0 ? static_cast<UINT>(r.right) : width;
            height = height == 0 ? static_cast<UINT>(r.bottom) : height;
        }
    }
}

Device* Impl(IDirect3DDevice9* device)
{
    return static_cast<Device*>(device);
}

} // namespace

HRESULT CreateDevice(const DeviceSetup& setup, D3DPRESENT_PARAMETERS& params, IDirect3DDevice9** device)
{
    auto* d = new Device(setup);
    const HRESULT hr = d->Open(setup.headless, params);
    if (FAILED(hr)) {
        d->Release();
        return hr;
    }
    *device = d;
    return D3D_OK;
}

Device::Device(const DeviceSetup& setup)
    : m_core(std::make_shared<Core>()), m_window(setup.window), m_sdl(qplat::GetSdlWindow(setup.window)),
      m_caps(setup.caps), m_presentMs(setup.presentMs), m_backend(CreateHeadlessBackend())
{
    m_core->drawThread = std::this_thread::get_id();
}

HRESULT Device::Open(bool headless, D3DPRESENT_PARAMETERS& params)
{
    m_params = params;
    UINT w = 0, h = 0;
    BackBufferSize(params, m_window, w, h);
    if (w == 0 || h == 0)
        return D3DERR_INVALIDCALL;
    if (params.BackBufferFormat == D3DFMT_UNKNOWN)
        m_params.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_params.BackBufferWidth = w;
    m_params.BackBufferHeight = h;
    if (params.BackBufferCount == 0)
        m_params.BackBufferCount = 1;

    if (!headless) {
        auto gl = CreateGlBackend(BackendSetup{m_core, &m_state, &m_params, &m_stats, m_sdl});
        if (gl == nullptr)
            return D3DERR_NOTAVAILABLE;
        m_backend = std::move(gl);
        // A texture lock sends the pending draw through the device, which
        // holds render states back for it.
        m_core->flush = [this] { EndMergedDraw(); };
    }
    if (!CreateBackBuffer(w, h))
        return D3DERR_OUTOFVIDEOMEMORY;
    if (!params.Windowed)
        qplat::SetWindowFullScreen(m_window, true);
    SetDefaultState();
    // Direct3D writes the real size back for a windowed device.
    params.BackBufferWidth = w;
    params.BackBufferHeight = h;
    params.BackBufferFormat = m_params.BackBufferFormat;
    params.BackBufferCount = m_params.BackBufferCount;
    return D3D_OK;
}

Device::~Device()
{
    m_heldCount = 0;
    m_backend->DiscardMergedDraw();
    m_state.DropBindings();
    // GL goes first: what the bindings held is deleted with the context.
    m_backend.reset();
    Drop(m_backBuffer);
    Drop(m_autoDepth);
    if (!m_params.Windowed)
        qplat::SetWindowFullScreen(m_window, false);
}

bool Device::CreateBackBuffer(UINT width, UINT height)
{
    if (m_backBuffer == nullptr)
        m_backBuffer = new StandaloneSurface(Surface::Kind::BackBuffer, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    m_backBuffer->m_width = width;
    m_backBuffer->m_height = height;
    m_backBuffer->m_format = m_params.BackBufferFormat;
    // Parameters without an automatic depth surface leave the device none.
    if (!m_params.EnableAutoDepthStencil)
        Drop(m_autoDepth);
    else if (m_autoDepth == nullptr)
        m_autoDepth = new StandaloneSurface(Surface::Kind::DepthStencil, D3DPOOL_DEFAULT, 0);
    if (m_autoDepth != nullptr) {
        m_autoDepth->m_width = width;
        m_autoDepth->m_height = height;
        m_autoDepth->m_format = m_params.AutoDepthStencilFormat;
    }
    return m_backend->ResizeBackBuffer(*m_backBuffer, m_autoDepth);
}

void Device::SetDefaultState()
{
    m_state.SetDefaults(m_params, m_backBuffer, m_autoDepth);
}

// Frames, scenes and clearing.

HRESULT Device::TestCooperativeLevel()
{
    Trace("TestCooperativeLevel");
    switch (m_loss) {
    case Loss::None: return D3D_OK;
    case Loss::Lost:
        if (--m_lostChecks <= 0)
            m_loss = Loss::NotReset;
        return D3DERR_DEVICELOST;
    case Loss::NotReset: return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    Trace("GetDeviceCaps");
    return CopyOut(caps, m_caps);
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params)
{
    Trace("Reset", P(params));
    if (params == nullptr)
        return D3DERR_INVALIDCALL;
    if (m_loss == Loss::Lost)
        return D3DERR_DEVICELOST;
    if (m_failResets > 0) {
        --m_failResets;
        return D3DERR_INVALIDCALL;
    }
    EndMergedDraw();
    // GL loses nothing in a reset, so resources of the default pool live on
    // with their contents. The implicit surfaces do not: they change size (the
    // depth surface may go), so, as on Direct3D, nobody but the device may
    // hold them.
    const ULONG bbHeld = m_state.renderTarget == m_backBuffer ? 2 : 1;
    const ULONG dsHeld = m_autoDepth != nullptr && m_state.depthStencil == m_autoDepth ? 2 : 1;
    if (m_backBuffer->RefCount() > bbHeld || (m_autoDepth != nullptr && m_autoDepth->RefCount() > dsHeld))
        return D3DERR_INVALIDCALL;

    UINT w = 0, h = 0;
    BackBufferSize(*params, m_window, w, h);
    if (w == 0 || h == 0)
        return D3DERR_INVALIDCALL;
    m_params = *params;
    if (m_params.BackBufferFormat == D3DFMT_UNKNOWN)
        m_params.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_params.BackBufferWidth = w;
    m_params.BackBufferHeight = h;
    // The desktop's own full screen, the display's mode unchanged: Present
    // scales the back buffer onto it.
    qplat::SetWindowFullScreen(m_window, params->Windowed == FALSE);
    m_backend->MakeCurrent();
    if (!CreateBackBuffer(w, h))
        return D3DERR_INVALIDCALL;
    SetDefaultState();
    m_loss = Loss::None;
    m_lostChecks = 0;
    m_inScene = false;
    ++m_stats.resets;
    params->BackBufferWidth = w;
    params->BackBufferHeight = h;
    params->BackBufferFormat = m_params.BackBufferFormat;
    return D3D_OK;
}

// The rectangles and window override are not used: the whole back buffer
// goes onto the device window.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*)
{
    Trace("Present");
    if (m_loss != Loss::None)
        return D3DERR_DEVICELOST;
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    ++m_stats.presents;
    m_backend->Present();
    if (m_presentMs != 0)
        Sleep(m_presentMs);
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    Trace("BeginScene");
    if (m_loss != Loss::None)
        return D3DERR_DEVICELOST;
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    m_core->scenes.fetch_add(1, std::memory_order_relaxed);
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    Trace("EndScene");
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    m_inScene = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    Trace("Clear", flags, color, stencil);
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && m_state.depthStencil == nullptr)
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    ++m_stats.clears;
    m_backend->Clear(count, rects, flags, color, z, stencil);
    return D3D_OK;
}

// The device side of effects (ProgramHook.h).

std::shared_ptr<Core> DeviceCore(IDirect3DDevice9* device)
{
    return Impl(device)->m_core;
}

GlDrawContext* DeviceGl(IDirect3DDevice9* device)
{
    return Impl(device)->m_backend->Gl();
}

ProgramHook* ActiveProgramHook(IDirect3DDevice9* device)
{
    return Impl(device)->m_state.program;
}

void SetProgramHook(IDirect3DDevice9* device, ProgramHook* hook)
{
    Device* d = Impl(device);
    d->EndMergedDraw();
    d->m_state.program = hook;
}

void EndMergedDraw(IDirect3DDevice9* device)
{
    Impl(device)->EndMergedDraw();
}

} // namespace qplat::d3d9

HRESULT D3D9PrepareShaders(IDirect3DDevice9* device)
{
    using namespace qplat::d3d9;
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    Device* d = Impl(device);
    GlDrawContext* gl = d->m_backend->Gl();
    if (gl == nullptr)
        return D3D_OK;
    if (!d->m_core->OnDrawThread())
        return D3DERR_INVALIDCALL;
    d->EndMergedDraw();
    d->m_backend->PrepareShaders();
    CompileEffectsOf(device, *gl);
    // Everything a frame draws with is built now.
    ReleaseProgramCompiler();
    return D3D_OK;
}
