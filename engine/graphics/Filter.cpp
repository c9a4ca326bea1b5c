/*
 * Keeps copies of the back buffer in a list of render-target textures and draws them back
 * stretched and tinted. Create makes the textures and a depth-stencil surface, Capture fills one
 * texture from the back buffer, and DrawTarget draws one. Both find their texture through
 * GetTarget, so a bad index or a filter that was not created ends in a result of 0. The device
 * pointer is shared by all filters and is filled in from outside through its registered address.
 */
#include "engine/graphics/Filter.h"

#include "engine/core/AppWindow.h"
#include "engine/math/Geometry.h"
#include "engine/core/List.h"
#include "engine/math/Numeric.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"

CGraphicsDevice* CFilter::s_Device = nullptr;

namespace {

// The constructor of this static object runs during static initialisation and hands over the
// address of s_Device. The pointer itself is constant-initialised to null, so no later initialiser
// can wipe a value written through that address.
struct Publisher {
    Publisher() { CGraphicsDevice::RegisterDevicePointer(&CFilter::s_Device); }
} s_publisher;

// Whole pixels, truncated toward zero.
RECT ToRECT(const FRect& r)
{
    return RECT{TruncToInt32(r.left), TruncToInt32(r.top), TruncToInt32(r.right), TruncToInt32(r.bottom)};
}

// Reads s_Device without a test, so callers check it first, as Capture does. With no window, the
// back-buffer size stands in for the client area.
RECT ClientRect()
{
    CAppWindow* w = CFilter::s_Device->GetWindow();
    if (w != nullptr)
        return RECT{0, 0, w->GetClientWidth(), w->GetClientHeight()};
    const D3DPRESENT_PARAMETERS& pp = CFilter::s_Device->GetPresentParameters();
    return RECT{0, 0, static_cast<LONG>(pp.BackBufferWidth), static_cast<LONG>(pp.BackBufferHeight)};
}

} // namespace

CFilter::~CFilter()
{
    CFilter::Release();
}

// The filter owns the textures in the list, so each is released and deleted before the list that
// holds the pointers. Members are set to null on the way, which lets Create, the destructor and a
// caller all run this more than once.
int CFilter::Release(int unused)
{
    if (m_depthStencil != nullptr) {
        m_depthStencil->Release();
        m_depthStencil = nullptr;
    }
    if (m_targets != nullptr) {
        for (UINT i = 0; i < m_targets->GetCount(); ++i) {
            CResourceBase* t = m_targets->GetAt(i);
            if (t != nullptr) {
                t->Release();
                delete t;
            }
        }
        m_targets->Release();
        delete m_targets;
        m_targets = nullptr;
    }
    return CResourceBase::Release(unused);
}

UINT CFilter::GetTargetCount() const
{
    return m_targets != nullptr ? m_targets->GetCount() : 0;
}

CTexture* CFilter::GetTarget(UINT index) const
{
    // The index is unsigned, so a negative number passed in becomes a huge one and is refused here
    // too.
    if (m_targets == nullptr || index >= m_targets->GetCount())
        return nullptr;
    return static_cast<CTexture*>(m_targets->GetAt(index));
}

int CFilter::Create(UINT width, UINT height, D3DFORMAT targetFormat, D3DFORMAT depthFormat, UINT count)
{
    // A second Create replaces the first instead of leaking it.
    Release();
    if (s_Device == nullptr || s_Device->GetD3DDevice() == nullptr)
        return 0;
    m_targets = new CResourceList(count);
    if (m_targets == nullptr || m_targets->GetCount() != count)
        return 0;
    for (UINT i = 0; i < count; ++i) {
        CTexture* t = new CTexture();
        if (t == nullptr)
            return 0;
        // The texture goes into the list before it is created, so if its creation or fill fails it
        // already has an owner and Release will free it.
        m_targets->SetAt(t, i);
        if (!t->Create(width, height, D3DUSAGE_RENDERTARGET, targetFormat, D3DPOOL_DEFAULT) || !t->Fill(0xFF000000u))
            return 0;
    }
    IDirect3DSurface9* s = nullptr;
    // TRUE asks for a discardable surface: its depth contents need not survive once another depth
    // surface is set.
    if (FAILED(s_Device->GetD3DDevice()->CreateDepthStencilSurface(width, height, depthFormat, D3DMULTISAMPLE_NONE, 0,
                                                                    TRUE, &s, nullptr)) ||
        s == nullptr)
        return 0;
    m_depthStencil = s;
    return 1;
}

int CFilter::Capture(const FRect* source, const FRect* destination, UINT index)
{
    CTexture* target = GetTarget(index);
    if (target == nullptr || target->GetTexture() == nullptr || s_Device == nullptr)
        return 0;
    IDirect3DDevice9* d = s_Device->GetD3DDevice();
    IDirect3DSurface9* back = s_Device->GetBackBuffer();
    IDirect3DSurface9* level = target->GetSurface();
    if (d == nullptr || back == nullptr || level == nullptr)
        return 0;
    const RECT dst = destination != nullptr ? ToRECT(*destination) : ClientRect();
    const RECT src = source != nullptr ? ToRECT(*source) : ClientRect();
    // With point filtering, rectangles of equal size copy texel for texel; unequal ones are scaled
    // without blending neighbours.
    return SUCCEEDED(d->StretchRect(back, &src, level, &dst, D3DTEXF_POINT)) ? 1 : 0;
}

int CFilter::DrawTarget(const FRect* destination, const FRect* source, D3DCOLOR colour, UINT index)
{
    CTexture* target = GetTarget(index);
    if (target == nullptr || target->GetTexture() == nullptr)
        return 0;
    // The draw's own result: a failed draw is not reported as done.
    return SUCCEEDED(target->DrawStretched(destination, source, colour, TEXCORNER_AS_STORED)) ? 1 : 0;
}
