// Off-screen render targets of one size that keep a copy of a finished
// frame and draw it back as a stretched, tinted sprite.
#pragma once

#include "engine/core/ResourceBase.h"
#include "platform/d3d9/D3D9.h"

class CGraphicsDevice;
class CResourceList;
class CTexture;
struct FRect;

class CFilter : public CResourceBase {
public:
    CFilter() = default;
    ~CFilter() override;
    CFilter(const CFilter&) = delete;
    CFilter& operator=(const CFilter&) = delete;

    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CFilter"; }

    // count render-target textures (filled opaque black) and one depth-stencil
    // surface. A failure leaves what was made for Release.
    int Create(UINT width, UINT height, D3DFORMAT targetFormat, D3DFORMAT depthFormat, UINT count);
    // Copies a rectangle of the back buffer (null: the client area) into a
    // rectangle of target index (null: its top-left client-sized corner).
    // Fractional edges are truncated.
    int Capture(const FRect* source, const FRect* destination, UINT index);
    // Target index stretched over destination (null: the client area) from
    // source (null: the whole target).
    int DrawTarget(const FRect* destination, const FRect* source, D3DCOLOR colour, UINT index);

    UINT GetTargetCount() const;
    CTexture* GetTarget(UINT index) const;
    IDirect3DSurface9* GetDepthStencil() const { return m_depthStencil; }

    // Published by the graphics device.
    static CGraphicsDevice* s_Device;

private:
    CResourceList* m_targets = nullptr;
    IDirect3DSurface9* m_depthStencil = nullptr;
};
