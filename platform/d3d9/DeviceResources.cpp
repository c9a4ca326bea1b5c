// Targets and resources: the render target and depth surface, creating
// textures, surfaces, buffers and declarations, and copies between surfaces.
#include "platform/d3d9/Device.h"
#include "platform/d3d9/DeviceCalls.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Resources.h"

namespace qplat::d3d9 {

using namespace device_detail;

namespace {

// The largest vertex or index buffer the device makes.
constexpr UINT kMaxBufferSize = 256u << 20;

} // namespace

// The caller receives its own reference and must release it. The output is nulled before the
// remaining checks, so a failed call leaves no stale pointer behind.
HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    Trace("GetRenderTarget", index);
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // An index other than 0 reports D3DERR_NOTFOUND, whatever else holds; a missing target or the
    // fault switch on index 0 reports D3DERR_INVALIDCALL.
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
    // Having no depth surface bound is an ordinary state, reported as D3DERR_NOTFOUND with a null
    // output. On success the caller owns one reference.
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
    // Only target 0 exists, and it cannot be unbound: null is refused here, while
    // SetDepthStencilSurface accepts it.
    if (index != 0 || s == nullptr || s->m_kind == Surface::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    // A texture level qualifies only if its texture was created with render target usage.
    if (s->m_kind == Surface::Kind::TextureLevel && (s->m_info.usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    // The waiting merged draw belongs to the old target, so it has to go out before the binding
    // changes. Refused calls return earlier and leave it waiting.
    EndMergedDraw();
    Rebind(m_state.renderTarget, s);
    // What is drawn into a texture level is read back at its next lock.
    if (s->m_kind == Surface::Kind::TextureLevel && s->m_container != nullptr)
        m_backend->TextureTargetBound(*s->m_container, s->m_level);
    // As on Direct3D, the viewport becomes the whole new target.
    m_state.viewport = D3DVIEWPORT9{0, 0, s->m_width, s->m_height, 0.0f, 1.0f};
    // The viewport is reset and marked even when the same surface is bound again, so a caller
    // wanting a smaller one must set it after this call. The scissor rectangle is left alone.
    m_state.MarkDirty(kDirtyTargets | kDirtyViewport);
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    Trace("SetDepthStencilSurface", P(surface));
    auto* s = static_cast<Surface*>(surface);
    // Null is valid and unbinds the depth surface. Any other surface must be of the depth-stencil
    // kind.
    if (s != nullptr && s->m_kind != Surface::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    // Sent while the old depth surface is still bound, since the waiting draw was issued against
    // it.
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
    // Direct3D allows render target textures only in the default pool.
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    *texture = Texture::Create(m_core, width, height, levels, usage, format, pool);
    // Size, level and format limits are left to Texture::Create; a null from it is the only
    // failure seen here.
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
    // Each side may be from 1 up to and including kMaxSurfaceSize, and colour formats are refused.
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize ||
        !IsDepthStencilFormat(format))
        return D3DERR_INVALIDCALL;
    auto* s = new StandaloneSurface(Surface::Kind::DepthStencil, D3DPOOL_DEFAULT, 0);
    // Core, size and format are filled in before the back end is handed the surface. Creating it
    // binds nothing; SetDepthStencilSurface does that.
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
    // Copying within one surface is refused, even between rectangles that do not overlap.
    if (from == nullptr || to == nullptr || from == to)
        return D3DERR_INVALIDCALL;
    if (from->m_kind == Surface::Kind::DepthStencil || to->m_kind == Surface::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    // Only the destination needs render target usage; a plain texture level may be the source.
    if (to->m_kind == Surface::Kind::TextureLevel && (to->m_info.usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    // A null rectangle stands for the whole surface. The two rectangles may differ in size, and
    // the filter goes on to the back end.
    const RECT s = sourceRect != nullptr
                       ? *sourceRect
                       : RECT{0, 0, static_cast<LONG>(from->m_width), static_cast<LONG>(from->m_height)};
    const RECT d =
        destRect != nullptr ? *destRect : RECT{0, 0, static_cast<LONG>(to->m_width), static_cast<LONG>(to->m_height)};
    // Right and bottom are exclusive: on a surface 64 wide, 0 to 64 passes and 0 to 65 does not.
    // Empty and mirrored rectangles fail too, because left must be below right and top below
    // bottom.
    auto inside = [](const RECT& r, const Surface* surf) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<LONG>(surf->m_width) && r.bottom <= static_cast<LONG>(surf->m_height);
    };
    if (!inside(s, from) || !inside(d, to))
        return D3DERR_INVALIDCALL;
    // The waiting draw may write to the source or the destination, so it must land before the copy
    // to keep the order of calls.
    EndMergedDraw();
    m_backend->StretchRect(*from, s, *to, d, filter);
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    Trace("ColorFill", P(surface), color);
    auto* to = static_cast<Surface*>(surface);
    // Only levels of render target textures can be filled; every other kind of surface, depth
    // surfaces included, is refused.
    if (to == nullptr || to->m_kind != Surface::Kind::TextureLevel || to->m_container == nullptr ||
        (to->m_info.usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    EndMergedDraw();
    // The rectangle is passed on as given, null included, and the result is whatever FillLevel
    // returns.
    return to->m_container->FillLevel(to->m_level, rect, color);
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE*)
{
    Trace("CreateVertexBuffer", length, usage, fvf);
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The length is in bytes, and exactly kMaxBufferSize (268435456) is still accepted.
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
    // The length counts bytes here too, so six 16-bit indices need 12. Only the two index formats
    // are let through.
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
    // The array comes without a length, so it must finish with Direct3D's end marker element. A
    // null result from FromElements becomes D3DERR_INVALIDCALL.
    if (elements == nullptr)
        return D3DERR_INVALIDCALL;
    *decl = VertexDeclaration::FromElements(elements);
    return *decl != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

} // namespace qplat::d3d9
