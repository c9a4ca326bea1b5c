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

// Viewport, blending, depth, culling, stencil, colour writes, fill mode and
// scissor, onto the bound framebuffer. backBufferFormat is the target's when
// no render target is bound.
void ApplyRasterState(const DeviceState& state, D3DFORMAT backBufferFormat);

} // namespace qplat::d3d9
