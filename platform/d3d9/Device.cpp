// The device's entry points: every call is checked and traced here, the state
// it sets kept in DeviceState, and the work handed to the back end.
#include "platform/d3d9/Device.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/ProgramHook.h"
#include "platform/d3d9/Resources.h"
#include "platform/win32/Sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qplat::d3d9 {

namespace {

// The largest vertex or index buffer the device makes.
constexpr UINT kMaxBufferSize = 256u << 20;

std::uint64_t P(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

template <class T>
HRESULT CopyOut(T* out, const T& v)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = v;
    return D3D_OK;
}

// Hands out v with a reference for the caller.
template <class T, class U>
HRESULT RefOut(T** out, U* v)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = v;
    if (v != nullptr)
        v->AddRef();
    return D3D_OK;
}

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
      m_caps(setup.caps), m_backend(CreateHeadlessBackend())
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
    }
    if (!CreateBackBuffer(w, h))
        return D3DERR_OUTOFVIDEOMEMORY;
    if (!params.Windowed && m_sdl != nullptr)
        SDL_SetWindowFullscreen(m_sdl, SDL_WINDOW_FULLSCREEN);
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
    m_backend->DiscardMergedDraw();
    m_state.DropBindings();
    // GL goes first: what the bindings held is deleted with the context.
    m_backend.reset();
    Drop(m_backBuffer);
    Drop(m_autoDepth);
    if (m_sdl != nullptr && !m_params.Windowed)
        SDL_SetWindowFullscreen(m_sdl, 0);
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

template <class T>
bool Device::Change(T& slot, const T& value)
{
    if (std::memcmp(&slot, &value, sizeof(T)) == 0)
        return false;
    EndMergedDraw();
    slot = value;
    return true;
}

template <class T>
bool Device::ChangeBinding(T*& slot, T* value)
{
    if (slot == value)
        return false;
    EndMergedDraw();
    Rebind(slot, value);
    return true;
}

void Device::CountDraw(UINT primitiveCount)
{
    ++m_stats.draws;
    m_stats.primitives += primitiveCount;
}

namespace {

// What Direct3D documents as a light: a known type; for point and spot lights
// a range from 0 to the square root of the largest float and attenuations of
// 0 or more; for a spot light 0 <= theta <= phi <= pi.
bool IsValidLight(const D3DLIGHT9& light)
{
    const float kPi = 3.14159265f;
    auto nonNegative = [](float f) { return f >= 0.0f; }; // false for NaN too
    switch (light.Type) {
    case D3DLIGHT_DIRECTIONAL: return true; // range, attenuation and cone are not used
    case D3DLIGHT_SPOT:
        if (!(light.Theta >= 0.0f && light.Theta <= light.Phi && light.Phi <= kPi) || std::isnan(light.Falloff))
            return false;
        [[fallthrough]];
    case D3DLIGHT_POINT:
        return nonNegative(light.Range) && light.Range <= std::sqrt(std::numeric_limits<float>::max()) &&
               nonNegative(light.Attenuation0) && nonNegative(light.Attenuation1) && nonNegative(light.Attenuation2);
    }
    return false;
}

} // namespace

std::uint64_t Device::StreamVertexCount() const
{
    // An FVF code reads stream 0 only; a declaration the streams it names.
    std::uint32_t used = 1;
    if (m_state.declaration != nullptr)
        for (const Attrib& a : m_state.declaration->GetLayout().attribs)
            used |= 1u << a.stream;
    std::uint64_t vertices = std::numeric_limits<std::uint64_t>::max();
    for (UINT i = 0; i < kMaxStreams; ++i) {
        const Stream& st = m_state.streams[i];
        if ((used & (1u << i)) == 0 || st.buffer == nullptr || st.stride == 0)
            continue;
        const std::uint64_t size = st.buffer->m_data.size();
        vertices = std::min(vertices, size > st.offset ? (size - st.offset) / st.stride : 0);
    }
    return vertices;
}

void Device::UnbindStream0()
{
    if (m_state.streams[0].buffer != nullptr) {
        EndMergedDraw();
        m_state.streams[0].buffer->Release();
    }
    m_state.streams[0] = Stream{};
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
    if (m_sdl != nullptr) {
        if (!params->Windowed) {
            SDL_DisplayMode mode{};
            mode.w = static_cast<int>(w);
            mode.h = static_cast<int>(h);
            SDL_SetWindowDisplayMode(m_sdl, &mode);
            SDL_SetWindowFullscreen(m_sdl, SDL_WINDOW_FULLSCREEN);
        } else {
            SDL_SetWindowFullscreen(m_sdl, 0);
        }
    }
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

// Targets and resources.

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    Trace("GetRenderTarget", index);
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0 || qplat::GetD3D9Faults().failGetRenderTarget || m_state.renderTarget == nullptr)
        return index != 0 ? D3DERR_NOTFOUND : D3DERR_INVALIDCALL;
    *surface = m_state.renderTarget;
    m_state.renderTarget->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    Trace("GetDepthStencilSurface");
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (qplat::GetD3D9Faults().failGetDepthStencil || m_state.depthStencil == nullptr)
        return D3DERR_NOTFOUND;
    *surface = m_state.depthStencil;
    m_state.depthStencil->AddRef();
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    Trace("SetRenderTarget", index, P(surface));
    auto* s = static_cast<Surface*>(surface);
    if (index != 0 || s == nullptr || s->m_kind == Surface::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    if (s->m_kind == Surface::Kind::TextureLevel && (s->m_info.usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    Rebind(m_state.renderTarget, s);
    // What is drawn into a texture level is read back at its next lock.
    if (s->m_kind == Surface::Kind::TextureLevel && s->m_container != nullptr)
        m_backend->TextureTargetBound(*s->m_container, s->m_level);
    // As on Direct3D, the viewport becomes the whole new target.
    m_state.viewport = D3DVIEWPORT9{0, 0, s->m_width, s->m_height, 0.0f, 1.0f};
    m_state.MarkDirty(kDirtyTargets | kDirtyViewport);
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    Trace("SetDepthStencilSurface", P(surface));
    auto* s = static_cast<Surface*>(surface);
    if (s != nullptr && s->m_kind != Surface::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    Rebind(m_state.depthStencil, s);
    m_state.MarkDirty(kDirtyTargets);
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*)
{
    Trace("CreateTexture", width, height, format);
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    *texture = Texture::Create(m_core, width, height, levels, usage, format, pool);
    return *texture != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

// Multisampling is not offered; the discard flag changes nothing here.
HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                          BOOL, IDirect3DSurface9** surface, HANDLE*)
{
    Trace("CreateDepthStencilSurface", width, height, format);
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize ||
        !IsDepthStencilFormat(format))
        return D3DERR_INVALIDCALL;
    auto* s = new StandaloneSurface(Surface::Kind::DepthStencil, D3DPOOL_DEFAULT, 0);
    s->m_info.core = m_core;
    s->m_width = width;
    s->m_height = height;
    s->m_format = format;
    m_backend->CreateDepthStencil(*s);
    *surface = s;
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    Trace("StretchRect", P(source), P(dest), filter);
    auto* from = static_cast<Surface*>(source);
    auto* to = static_cast<Surface*>(dest);
    if (from == nullptr || to == nullptr || from == to)
        return D3DERR_INVALIDCALL;
    if (from->m_kind == Surface::Kind::DepthStencil || to->m_kind == Surface::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    if (to->m_kind == Surface::Kind::TextureLevel && (to->m_info.usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    const RECT s = sourceRect != nullptr
                       ? *sourceRect
                       : RECT{0, 0, static_cast<LONG>(from->m_width), static_cast<LONG>(from->m_height)};
    const RECT d =
        destRect != nullptr ? *destRect : RECT{0, 0, static_cast<LONG>(to->m_width), static_cast<LONG>(to->m_height)};
    auto inside = [](const RECT& r, const Surface* surf) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<LONG>(surf->m_width) && r.bottom <= static_cast<LONG>(surf->m_height);
    };
    if (!inside(s, from) || !inside(d, to))
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    m_backend->StretchRect(*from, s, *to, d, filter);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE*)
{
    Trace("CreateVertexBuffer", length, usage, fvf);
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > kMaxBufferSize)
        return D3DERR_INVALIDCALL;
    *buffer = VertexBuffer::Create(m_core, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE*)
{
    Trace("CreateIndexBuffer", length, usage, format);
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > kMaxBufferSize || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = IndexBuffer::Create(m_core, length, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl)
{
    Trace("CreateVertexDeclaration", P(elements));
    if (decl == nullptr)
        return D3DERR_INVALIDCALL;
    *decl = nullptr;
    if (elements == nullptr)
        return D3DERR_INVALIDCALL;
    *decl = VertexDeclaration::FromElements(elements);
    return *decl != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

// States.

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport)
{
    Trace("SetViewport", viewport != nullptr ? viewport->X : 0, viewport != nullptr ? viewport->Y : 0,
          viewport != nullptr ? (static_cast<std::uint64_t>(viewport->Width) << 32 | viewport->Height) : 0);
    if (viewport == nullptr || qplat::GetD3D9Faults().failSetViewport)
        return D3DERR_INVALIDCALL;
    const Surface* target = m_state.renderTarget;
    const UINT tw = target != nullptr ? target->m_width : m_params.BackBufferWidth;
    const UINT th = target != nullptr ? target->m_height : m_params.BackBufferHeight;
    const D3DVIEWPORT9& vp = *viewport;
    // Sums in 64 bits: a huge width must not wrap back inside the target.
    if (vp.Width == 0 || vp.Height == 0 || std::uint64_t{vp.X} + vp.Width > tw || std::uint64_t{vp.Y} + vp.Height > th)
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    m_state.viewport = vp;
    m_state.MarkDirty(kDirtyViewport);
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport)
{
    Trace("GetViewport");
    return CopyOut(viewport, m_state.viewport);
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    Trace("SetTransform", state);
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    D3DMATRIX* target = m_state.Transform(state);
    if (target == nullptr) // texture transforms are off by default and never turned on
        return state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7 ? D3D_OK : D3DERR_INVALIDCALL;
    if (Change(*target, *matrix))
        m_state.MarkDirty(kDirtyTransforms);
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    Trace("GetTransform");
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    const D3DMATRIX* slot = m_state.Transform(state);
    *matrix = slot != nullptr ? *slot : Identity();
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material)
{
    Trace("SetMaterial");
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    if (Change(m_state.material, *material))
        m_state.MarkDirty(kDirtyMaterial);
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material)
{
    Trace("GetMaterial");
    return CopyOut(material, m_state.material);
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light)
{
    Trace("SetLight", index);
    if (light == nullptr || !IsValidLight(*light))
        return D3DERR_INVALIDCALL;
    auto it = m_state.lights.find(index);
    if (it != m_state.lights.end()) {
        if (Change(it->second, *light))
            m_state.MarkDirty(kDirtyLights);
        return D3D_OK;
    }
    EndMergedDraw();
    m_state.lights.emplace(index, *light);
    m_state.MarkDirty(kDirtyLights);
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light)
{
    Trace("GetLight", index);
    auto it = m_state.lights.find(index);
    if (light == nullptr || it == m_state.lights.end())
        return D3DERR_INVALIDCALL;
    *light = it->second;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    Trace("LightEnable", index, static_cast<std::uint64_t>(enable));
    const bool on = enable != FALSE;
    auto it = m_state.lightEnabled.find(index);
    const bool wasOn = it != m_state.lightEnabled.end() && it->second;
    if (on && !wasOn && m_state.EnabledLights() >= kMaxActiveLights)
        return D3DERR_INVALIDCALL; // more than the caps' MaxActiveLights
    if (it != m_state.lightEnabled.end() && wasOn == on)
        return D3D_OK;
    EndMergedDraw();
    if (m_state.lights.find(index) == m_state.lights.end()) {
        // Direct3D enables a light never set with its default: white, directional, down +z.
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = {1, 1, 1, 0};
        l.Direction = {0, 0, 1};
        m_state.lights[index] = l;
    }
    m_state.lightEnabled[index] = on;
    m_state.MarkDirty(kDirtyLights);
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable)
{
    Trace("GetLightEnable", index);
    if (enable == nullptr || m_state.lights.find(index) == m_state.lights.end())
        return D3DERR_INVALIDCALL;
    auto it = m_state.lightEnabled.find(index);
    *enable = it != m_state.lightEnabled.end() && it->second ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    Trace("SetRenderState", state, value);
    if (state >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    if (Change(m_state.renderStates[state], value))
        m_state.MarkDirty(kDirtyRenderStates);
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    Trace("GetRenderState");
    if (state >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    return CopyOut(value, m_state.renderStates[state]);
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    Trace("SetTextureStageState", stage, type, value);
    if (stage >= kMaxTextureStages || type >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    if (Change(m_state.textureStages[stage][type], value))
        m_state.MarkDirty(kDirtyTextureStages);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    Trace("GetTextureStageState");
    if (stage >= kMaxTextureStages || type >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    return CopyOut(value, m_state.textureStages[stage][type]);
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    Trace("SetSamplerState", sampler, type, value);
    if (sampler >= kMaxSamplers || type >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    if (Change(m_state.samplers[sampler][type], value))
        m_state.MarkSamplerDirty(sampler);
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    Trace("GetSamplerState");
    if (sampler >= kMaxSamplers || type >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    return CopyOut(value, m_state.samplers[sampler][type]);
}

HRESULT Device::SetScissorRect(const RECT* rect)
{
    Trace("SetScissorRect");
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    m_state.scissor = *rect;
    m_state.MarkDirty(kDirtyScissor);
    return D3D_OK;
}

// Bindings.

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    Trace("SetTexture", stage, P(texture));
    if (stage >= kMaxSamplers)
        return D3DERR_INVALIDCALL;
    auto* t = static_cast<Texture*>(texture);
    if (m_state.textures[stage] == t)
        return D3D_OK;
    // Sprites from several textures may go on as one merged draw.
    if (!m_backend->KeepMergedDrawAcross(stage, t))
        EndMergedDraw();
    Rebind(m_state.textures[stage], t);
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    Trace("GetTexture");
    if (stage >= kMaxSamplers)
        return D3DERR_INVALIDCALL;
    return RefOut(texture, m_state.textures[stage]);
}

HRESULT Device::SetFVF(DWORD fvf)
{
    Trace("SetFVF", fvf);
    if (m_state.fvf == fvf && m_state.declaration == nullptr)
        return D3D_OK;
    EndMergedDraw();
    m_state.fvf = fvf;
    Drop(m_state.declaration);
    m_state.MarkDirty(kDirtyVertexInput);
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf)
{
    Trace("GetFVF");
    return CopyOut(fvf, m_state.fvf);
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    Trace("SetVertexDeclaration", P(decl));
    if (ChangeBinding(m_state.declaration, static_cast<VertexDeclaration*>(decl))) {
        m_state.fvf = 0;
        m_state.MarkDirty(kDirtyVertexInput);
    }
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl)
{
    Trace("GetVertexDeclaration");
    return RefOut(decl, m_state.declaration);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    Trace("SetStreamSource", stream, P(buffer), (static_cast<std::uint64_t>(offset) << 32) | stride);
    if (stream >= kMaxStreams)
        return D3DERR_INVALIDCALL;
    auto* vb = static_cast<VertexBuffer*>(buffer);
    Stream& s = m_state.streams[stream];
    if (s.buffer == vb && s.offset == offset && s.stride == stride)
        return D3D_OK;
    EndMergedDraw();
    Rebind(s.buffer, vb);
    s.offset = offset;
    s.stride = stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    Trace("GetStreamSource");
    if (stream >= kMaxStreams || buffer == nullptr || offset == nullptr || stride == nullptr)
        return D3DERR_INVALIDCALL;
    const Stream& s = m_state.streams[stream];
    RefOut(buffer, s.buffer);
    *offset = s.offset;
    *stride = s.stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices)
{
    Trace("SetIndices", P(indices));
    ChangeBinding(m_state.indices, static_cast<IndexBuffer*>(indices));
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices)
{
    Trace("GetIndices");
    return RefOut(indices, m_state.indices);
}

// Draws. Each is checked against what it would read, counted, and then
// carried out by the back end.

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    Trace("DrawPrimitive", type, startVertex, primitiveCount);
    if (!m_inScene || primitiveCount == 0 || VertexCount(type, primitiveCount) == 0)
        return D3DERR_INVALIDCALL;
    const Stream& s = m_state.streams[0];
    if (s.buffer == nullptr || s.stride == 0)
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    // In 64 bits: a huge start vertex must not wrap back inside the buffers.
    if (std::uint64_t{startVertex} + count > StreamVertexCount())
        return D3DERR_INVALIDCALL;
    CountDraw(primitiveCount);
    m_backend->DrawPrimitive(type, startVertex, count);
    return D3D_OK;
}

// The index range hints are not needed: the indices themselves are checked
// against the vertices the streams hold.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount)
{
    Trace("DrawIndexedPrimitive", type, startIndex, primitiveCount);
    if (!m_inScene || primitiveCount == 0 || VertexCount(type, primitiveCount) == 0)
        return D3DERR_INVALIDCALL;
    if (m_state.indices == nullptr || m_state.streams[0].buffer == nullptr || m_state.streams[0].stride == 0)
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    IndexBuffer& ib = *m_state.indices;
    const UINT isize = IndexSize(ib.m_format);
    if ((std::uint64_t{startIndex} + count) * isize > ib.m_data.size())
        return D3DERR_INVALIDCALL;
    // The whole buffer's range decides at no cost; only when it reaches past
    // the vertices are the indices of this draw looked at.
    const std::uint64_t vertices = StreamVertexCount();
    auto inside = [&](UINT lo, UINT hi) {
        return std::int64_t{lo} + baseVertex >= 0 &&
               static_cast<std::uint64_t>(std::int64_t{hi} + baseVertex) < vertices;
    };
    if (!inside(ib.m_minIndex.load(std::memory_order_relaxed), ib.m_maxIndex.load(std::memory_order_relaxed))) {
        UINT lo = 0, hi = 0;
        if (!ib.RangeOf(startIndex, count, lo, hi) || !inside(lo, hi))
            return D3DERR_INVALIDCALL;
    }
    CountDraw(primitiveCount);
    m_backend->DrawIndexedPrimitive(type, baseVertex, startIndex, count);
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    Trace("DrawPrimitiveUP", type, primitiveCount, stride);
    const UINT count = VertexCount(type, primitiveCount);
    if (!m_inScene || vertices == nullptr || stride == 0 || count == 0)
        return D3DERR_INVALIDCALL;
    UnbindStream0();
    CountDraw(primitiveCount);
    m_backend->DrawPrimitiveUP(type, count, vertices, stride);
    return D3D_OK;
}

// The lowest index is not needed: every index is checked against numVertices.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT, UINT numVertices, UINT primitiveCount,
                                       const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    Trace("DrawIndexedPrimitiveUP", type, primitiveCount, stride);
    if (!m_inScene || vertices == nullptr || indices == nullptr || stride == 0 ||
        VertexCount(type, primitiveCount) == 0 || numVertices == 0)
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    for (UINT i = 0; i < count; ++i)
        if (IndexAt(indices, indexFormat, i) >= numVertices)
            return D3DERR_INVALIDCALL;
    UnbindStream0();
    if (m_state.indices != nullptr) {
        EndMergedDraw();
        Drop(m_state.indices);
    }
    CountDraw(primitiveCount);
    m_backend->DrawIndexedPrimitiveUP(type, count, indices, indexFormat, vertices, numVertices, stride);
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
    d->m_backend->PrepareShaders();
    CompileEffectsOf(device, *gl);
    return D3D_OK;
}
