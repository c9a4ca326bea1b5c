/*
 * Runs a caller's draws into a small off-screen target under each pairing of depth test and blend
 * mode, so the driver meets those states before the real drawing does. CWarmTarget saves the
 * device's state and switches it over when built, and puts it back when destroyed; WarmDrawStates
 * keeps one alive around its loops.
 */
#include "engine/graphics/WarmTarget.h"

// The device must not be null: it is read before the body runs. The states are taken here, ahead
// of Set3DStates changing them.
CWarmTarget::CWarmTarget(CGraphicsDevice* device)
    : m_device(device), m_d3d(device->GetD3DDevice()), m_oldStates(device->GetStateCache())
{
    IDirect3DDevice9* d3d = m_d3d;
    if (d3d == nullptr || FAILED(d3d->GetRenderTarget(0, &m_oldTarget)) || FAILED(d3d->GetViewport(&m_oldViewport)))
        return;
    d3d->GetDepthStencilSurface(&m_oldDepth);
    for (const D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        d3d->GetTransform(t, &m_oldTransforms[TransformIndex(t)]);
    // The back buffer's and the automatic depth buffer's formats: the
    // driver's code depends on what it draws into, too.
    D3DSURFACE_DESC desc{};
    m_oldTarget->GetDesc(&desc);
    // Binding the target comes last in the chain, so a failure at any step leaves the device's own
    // target set, and the destructor releases whatever was made.
    if (FAILED(d3d->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT, &m_texture,
                                  nullptr)) ||
        FAILED(m_texture->GetSurfaceLevel(0, &m_surface)) ||
        FAILED(d3d->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &m_depth,
                                              nullptr)) ||
        FAILED(d3d->SetRenderTarget(0, m_surface)))
        return;
    d3d->SetDepthStencilSurface(m_depth);
    // Draws count only inside a scene; the race's loading runs outside one.
    m_ownScene = SUCCEEDED(d3d->BeginScene());
    d3d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    static const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    d3d->SetTransform(D3DTS_VIEW, &kIdentity);
    d3d->SetTransform(D3DTS_PROJECTION, &kIdentity);
    device->Set3DStates(); // as the race world is drawn
    m_ready = true;
}

CWarmTarget::~CWarmTarget()
{
    // Holds even after a partial construction: the saved target is released whenever it was
    // obtained, but device state is restored after full success alone.
    if (m_oldTarget != nullptr) {
        if (m_ready) {
            if (m_ownScene)
                m_d3d->EndScene();
            // The target goes first, because setting it resets the viewport.
            m_d3d->SetRenderTarget(0, m_oldTarget);
            m_d3d->SetDepthStencilSurface(m_oldDepth);
            m_d3d->SetViewport(&m_oldViewport);
            for (const D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
                m_d3d->SetTransform(t, &m_oldTransforms[TransformIndex(t)]);
            m_device->SetZWriteEnable(m_oldStates.zWrite);
            m_device->SetZEnable(m_oldStates.zEnable);
            m_device->SetFogEnable(m_oldStates.fog);
            m_device->SetLighting(m_oldStates.lighting);
            m_device->SetCullMode(m_oldStates.cullMode);
            m_device->SetBlendMode(m_oldStates.blendMode);
        }
        m_oldTarget->Release();
    }
    const auto release = [](auto* p) {
        if (p != nullptr)
            p->Release();
    };
    // By now the device no longer draws into these.
    release(m_oldDepth);
    release(m_depth);
    release(m_surface);
    release(m_texture);
}

// Calls draw twice per blend mode: three modes make six calls, an empty list none.
void WarmDrawStates(CGraphicsDevice* device, const std::vector<DWORD>& blendModes, const std::function<void()>& draw)
{
    if (device == nullptr)
        return;
    // A named object, so the restoring destructor waits until the loops are over.
    const CWarmTarget target(device);
    if (!target.Ready())
        return;
    // A model drawn last in the world is drawn with the depth test off.
    for (const DWORD z : {D3DZB_TRUE, D3DZB_FALSE}) {
        device->SetZEnable(z);
        for (const DWORD mode : blendModes) {
            device->SetBlendMode(mode);
            draw();
        }
    }
}
