// The state and binding entry points: viewport, transforms, material and
// lights, render, stage and sampler states, scissor; textures, vertex input,
// streams and indices, all kept in DeviceState.
#include "platform/d3d9/Device.h"
#include "platform/d3d9/DeviceCalls.h"

#include "platform/d3d9/ImageTypes.h"
#include "platform/d3d9/Resources.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace qplat::d3d9 {

using namespace device_detail;

namespace {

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

template <class T>
bool Device::Change(T& slot, const T& value)
{
    // Bit for bit: a state set again with the very same bits is no change,
    // a NaN included; any other value (even -0 for 0) is sent on.
    if (std::memcmp(&slot, &value, sizeof(T)) == 0) // NOLINT(bugprone-suspicious-memory-comparison)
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
    DWORD& slot = m_state.renderStates[state];
    if (slot == value)
        return D3D_OK;
    if (!HoldRenderState(state))
        EndMergedDraw();
    slot = value;
    m_state.MarkDirty(kDirtyRenderStates);
    return D3D_OK;
}

bool Device::HoldRenderState(D3DRENDERSTATETYPE state)
{
    if (!m_backend->MergedDrawPending())
        return false;
    for (int i = 0; i < m_heldCount; ++i)
        if (m_held[i].state == state)
            return true; // the first value held is the draw's
    if (m_heldCount == kMaxHeldRenderStates)
        return false;
    m_held[m_heldCount++] = {state, m_state.renderStates[state]};
    return true;
}

void Device::SettleRenderStates()
{
    if (m_heldCount == 0)
        return;
    const int n = m_heldCount;
    m_heldCount = 0;
    bool back = true;
    for (int i = 0; i < n; ++i)
        back = back && m_state.renderStates[m_held[i].state] == m_held[i].value;
    if (back)
        return;
    // The waiting draw goes with its own values, then the new ones return.
    for (int i = 0; i < n; ++i)
        std::swap(m_state.renderStates[m_held[i].state], m_held[i].value);
    m_backend->EndMergedDraw();
    for (int i = 0; i < n; ++i)
        std::swap(m_state.renderStates[m_held[i].state], m_held[i].value);
    m_state.MarkDirty(kDirtyRenderStates);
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
    SettleRenderStates();
    if (!m_backend->KeepMergedDrawAcross(stage, t))
        EndMergedDraw();
    Rebind(m_state.textures[stage], t);
    // A picture kept as where its file lies is read back now, off the GL
    // path, so that a file gone bad fails the draws instead of drawing blank.
    const std::uint32_t bit = 1u << stage;
    if (t != nullptr && t->NeedsFetch() && !t->FetchSource()) {
        m_state.unreadableTextures |= bit;
        return D3DXERR_INVALIDDATA;
    }
    m_state.unreadableTextures &= ~bit;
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
    // The merged draw holds copies of what it read from the streams.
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
    // As the streams: the merged draw holds copies of the indices it read.
    Rebind(m_state.indices, static_cast<IndexBuffer*>(indices));
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices)
{
    Trace("GetIndices");
    return RefOut(indices, m_state.indices);
}

} // namespace qplat::d3d9
