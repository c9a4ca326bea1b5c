// Direct3D states as GL states: the mappings of their values, and the raster
// state of a DeviceState applied to GL.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include "platform/d3d9/GlCalls.h"

namespace qplat::d3d9 {

struct DeviceState;

GLenum GlCompare(DWORD func);
GLenum GlBlend(DWORD blend);
GLenum GlBlendOp(DWORD op);
GLenum GlStencilOp(DWORD op);
GLenum GlPrimitive(D3DPRIMITIVETYPE type);
// A D3DCOLOR as red, green, blue, alpha in 0..1.
void ColorToFloats(D3DCOLOR color, float out[4]);

// Address and filter states onto a GL sampler object.
void SetGlSamplerStates(GLuint sampler, DWORD addressU, DWORD addressV, DWORD magFilter, DWORD minFilter,
                        DWORD mipFilter);

// What ApplyRasterState last sent, one slot a GL call, so that a state set
// again to what GL holds makes no call. Whoever changes those GL states
// elsewhere forgets their slots.
class GlRasterCache {
public:
    enum Slot {
        kViewport,
        kDepthRange,
        kBlend,
        kBlendFunc,
        kBlendEquation,
        kBlendColor,
        kDepthTest,
        kDepthFunc,
        kDepthMask,
        kCull,
        kFrontFace,
        kCullFace,
        kStencil,
        kStencilFunc,
        kStencilOp,
        kStencilMask,
        kColorMask,
        kPolygonMode,
        kScissor,
        kScissorRect,
        kSlotCount,
    };
    // True when the slot holds these values already; else they are kept as
    // what it holds from now on.
    bool Same(Slot slot, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0, std::uint64_t d = 0);
    void Forget(Slot slot) { m_known &= ~(1u << slot); }
    void ForgetAll() { m_known = 0; }

private:
    std::uint32_t m_known = 0;
    std::uint64_t m_values[kSlotCount][4] = {};
};

// Viewport, blending, depth, culling, stencil, colour writes, fill mode and
// scissor, onto the bound framebuffer. backBufferFormat is the target's when
// no render target is bound.
void ApplyRasterState(const DeviceState& state, D3DFORMAT backBufferFormat, GlRasterCache& cache);

} // namespace qplat::d3d9
