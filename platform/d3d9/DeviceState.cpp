/*
 * Puts the tracked Direct3D state at its defaults, manages the references its bindings hold, and
 * answers lookups on it. SetDefaults fills in every plain value, lets DropBindings release what
 * was bound, then binds the implicit surfaces and marks everything dirty so that the back end
 * applies it all again. The lookups change nothing; whoever writes through the pointer Transform
 * returns must mark the transforms dirty.
 */
#include "platform/d3d9/DeviceState.h"

#include "platform/d3d9/Resources.h"

#include <algorithm>

namespace qplat::d3d9 {

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// The old bindings are released before the two surfaces are bound, so the caller must hold its own
// references on them. Either may be null.
void DeviceState::SetDefaults(const D3DPRESENT_PARAMETERS& params, Surface* backBuffer, Surface* autoDepth)
{
    auto& rs = renderStates;
    // States not named below stay at 0.
    rs.fill(0);
    // Depth testing starts on only when the device was asked for an automatic depth surface.
    rs[D3DRS_ZENABLE] = params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Float states are stored as bit patterns: 1.0f is kept as 0x3F800000, not as the integer 1.
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_COLORWRITEENABLE] = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE |
                                 D3DCOLORWRITEENABLE_ALPHA;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (DWORD s = 0; s < kMaxTextureStages; ++s) {
        auto& tss = textureStages[s];
        std::fill(std::begin(tss), std::end(tss), 0u);
        // Stage 0 modulates the texture with the diffuse colour; the others are off.
        tss[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        tss[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        tss[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        tss[D3DTSS_TEXCOORDINDEX] = s;
    }
    for (DWORD s = 0; s < kMaxSamplers; ++s) {
        auto& samp = samplers[s];
        std::fill(std::begin(samp), std::end(samp), 0u);
        samp[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        samp[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        samp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        samp[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        samp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        samp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        samp[D3DSAMP_MAXANISOTROPY] = 1;
    }
    worlds.assign(kMaxWorldMatrices, Identity());
    view = Identity();
    projection = Identity();
    material = D3DMATERIAL9{};
    lights.clear();
    lightEnabled.clear();
    viewport = D3DVIEWPORT9{0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    scissor = RECT{0, 0, static_cast<LONG>(params.BackBufferWidth), static_cast<LONG>(params.BackBufferHeight)};
    fvf = 0;
    // Releases the old targets too, so it has to run before the new ones are bound.
    DropBindings();
    Rebind(renderTarget, backBuffer);
    Rebind(depthStencil, autoDepth);
    // Simply cleared, with no release, because this pointer holds no reference.
    program = nullptr;
    dirty = kDirtyAll;
    dirtySamplers = kAllSamplersDirty;
}

// Every slot ends up null, so a second call releases nothing. No dirty bit is set here;
// SetDefaults does that itself.
void DeviceState::DropBindings()
{
    Drop(declaration);
    for (auto& s : streams) {
        Drop(s.buffer);
        s = Stream{};
    }
    Drop(indices);
    for (auto& t : textures)
        Drop(t);
    // The bits describe the textures just dropped; left set, they would keep failing draws.
    unreadableTextures = 0;
    Drop(renderTarget);
    Drop(depthStencil);
}

// Lights switched off stay in the map as false, so its size would count too many.
DWORD DeviceState::EnabledLights() const
{
    DWORD n = 0;
    for (const auto& [index, on] : lightEnabled)
        n += on ? 1 : 0;
    return n;
}

D3DMATRIX* DeviceState::Transform(D3DTRANSFORMSTATETYPE state)
{
    if (state == D3DTS_VIEW)
        return &view;
    if (state == D3DTS_PROJECTION)
        return &projection;
    // World matrices occupy consecutive state numbers: D3DTS_WORLDMATRIX(3) gives worlds[3], and
    // the number after the last matrix falls through to null.
    if (state >= D3DTS_WORLD && state < D3DTS_WORLDMATRIX(kMaxWorldMatrices))
        return &worlds[state - D3DTS_WORLD];
    return nullptr;
}

Layout DeviceState::CurrentLayout() const
{
    // A bound declaration takes precedence over the FVF code.
    if (declaration != nullptr)
        return declaration->GetLayout();
    return LayoutFromFvf(fvf);
}

} // namespace qplat::d3d9
