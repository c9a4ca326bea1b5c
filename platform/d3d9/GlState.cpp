/*
 * Turns Direct3D 9 state values into GL ones and brings GL's raster state in line with a device's.
 * The small mapping functions translate one enum value each and fall back to a fixed GL value for
 * anything they do not list. ApplyRasterState works out what GL should hold from the render
 * states, viewport, scissor and bound surfaces, and asks the GlRasterCache slot for it before
 * making the call, so unchanged state costs no GL call. This needs the cache to match the context:
 * state changed behind its back would make a later call be skipped wrongly. SetGlSamplerStates
 * writes to a sampler object without such a cache.
 */
#include "platform/d3d9/GlState.h"

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Resources.h"

#include <algorithm>

namespace qplat::d3d9 {

// Serves both the depth and the stencil test. D3DCMP_ALWAYS takes the default, as does an unknown
// value, which therefore lets everything pass.
GLenum GlCompare(DWORD func)
{
    switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The blend factor modes become GL's constant colour, which ApplyRasterState sets from
// D3DRS_BLENDFACTOR. Colour factors may be used for alpha as well, where GL takes their alpha
// component.
GLenum GlBlend(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// Both APIs subtract the same way round: SUBTRACT is source minus destination, REVSUBTRACT the
// opposite. D3DBLENDOP_ADD takes the default.
GLenum GlBlendOp(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum GlStencilOp(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    // The names cross over: Direct3D's plain INCR and DECR wrap, while GL's clamp. At 255, INCRSAT
    // stays at 255 and INCR goes to 0.
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Triangle lists take the default.
GLenum GlPrimitive(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// D3DCOLOR is 0xAARRGGBB and out is in GL's order of red, green, blue, alpha: 0x80FF4000 gives
// about 1.0, 0.251, 0.0, 0.502.
void ColorToFloats(D3DCOLOR color, float out[4])
{
    out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(color & 0xFF) / 255.0f;
    out[3] = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
}

void SetGlSamplerStates(GLuint sampler, DWORD addressU, DWORD addressV, DWORD magFilter, DWORD minFilter,
                        DWORD mipFilter)
{
    // D3DTADDRESS_WRAP and any mode not named here repeat.
    auto wrap = [](DWORD a) {
        return a == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT
               : a == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE
               : a == D3DTADDRESS_BORDER ? GL_CLAMP_TO_BORDER
                                          : GL_REPEAT;
    };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(addressU));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(addressV));
    // Filters above D3DTEXF_LINEAR, such as anisotropic, count as linear; D3DTEXF_NONE and
    // D3DTEXF_POINT count as nearest.
    const bool minLinear = minFilter >= D3DTEXF_LINEAR;
    // GL keeps the minifying and the mip filter in one value. Linear with a point mip filter
    // becomes GL_LINEAR_MIPMAP_NEAREST; without a mip filter it stays GL_LINEAR, which reads the
    // base level alone.
    GLint minf = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mipFilter == D3DTEXF_POINT)
        minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mipFilter >= D3DTEXF_LINEAR)
        minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minf);
}

// Tells whether the slot holds these values and, if not, stores them at once. A false answer thus
// obliges the caller to make the GL call, or the cache would claim a value GL does not have.
bool GlRasterCache::Same(Slot slot, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    std::uint64_t* v = m_values[slot];
    const std::uint32_t bit = 1u << slot;
    // The known bit tells a slot not yet set from one that holds zeros. With one bit per slot in
    // 32 bits, slot must stay below 32.
    if ((m_known & bit) != 0 && v[0] == a && v[1] == b && v[2] == c && v[3] == d)
        return true;
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
    m_known |= bit;
    return false;
}

namespace {

// glEnable or glDisable of cap, unless the slot holds it.
void Toggle(GlRasterCache& cache, GlRasterCache::Slot slot, GLenum cap, bool on)
{
    if (cache.Same(slot, on ? 1 : 0))
        return;
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

// The settings of a disabled feature are left alone in both GL and the cache, and are compared
// again when it is turned on. backBufferFormat matters when no render target is set.
void ApplyRasterState(const DeviceState& state, D3DFORMAT backBufferFormat, GlRasterCache& cache)
{
    using C = GlRasterCache;
    const auto& rs = state.renderStates;
    const auto& viewport = state.viewport;
    if (!cache.Same(C::kViewport, viewport.X, viewport.Y, viewport.Width, viewport.Height))
        glViewport(static_cast<GLint>(viewport.X), static_cast<GLint>(viewport.Y),
                   static_cast<GLsizei>(viewport.Width), static_cast<GLsizei>(viewport.Height));
    // Slots hold integers, so floats go in through FloatBits; a plain cast would make 0.25 and
    // 0.75 both 0 and miss the change.
    if (!cache.Same(C::kDepthRange, FloatBits(viewport.MinZ), FloatBits(viewport.MaxZ)))
        glDepthRange(viewport.MinZ, viewport.MaxZ);

    Toggle(cache, C::kBlend, GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        // One function for colour and alpha is the separate form with both alike.
        const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
        const GLenum src = GlBlend(rs[D3DRS_SRCBLEND]), dst = GlBlend(rs[D3DRS_DESTBLEND]);
        const GLenum srcA = separate ? GlBlend(rs[D3DRS_SRCBLENDALPHA]) : src;
        const GLenum dstA = separate ? GlBlend(rs[D3DRS_DESTBLENDALPHA]) : dst;
        // All four factors share a slot because one GL call sets them together.
        if (!cache.Same(C::kBlendFunc, src, dst, srcA, dstA))
            glBlendFuncSeparate(src, dst, srcA, dstA);
        const GLenum op = GlBlendOp(rs[D3DRS_BLENDOP]);
        const GLenum opA = separate ? GlBlendOp(rs[D3DRS_BLENDOPALPHA]) : op;
        if (!cache.Same(C::kBlendEquation, op, opA))
            glBlendEquationSeparate(op, opA);
        float bf[4];
        ColorToFloats(rs[D3DRS_BLENDFACTOR], bf);
        if (!cache.Same(C::kBlendColor, FloatBits(bf[0]), FloatBits(bf[1]), FloatBits(bf[2]), FloatBits(bf[3])))
            glBlendColor(bf[0], bf[1], bf[2], bf[3]);
    }

    // Without a depth-stencil surface both tests are off, whatever the render states ask for.
    const bool hasDepth = state.depthStencil != nullptr;
    const bool depth = hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    Toggle(cache, C::kDepthTest, GL_DEPTH_TEST, depth);
    // The test of depth comes first so that the cache does not record a function GL was not given.
    if (depth && !cache.Same(C::kDepthFunc, GlCompare(rs[D3DRS_ZFUNC])))
        glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
    // GL's depth mask also governs glClear, so a depth clear needs it on whatever a draw left
    // here.
    const bool depthWrite = depth && rs[D3DRS_ZWRITEENABLE] != 0;
    if (!cache.Same(C::kDepthMask, depthWrite ? 1 : 0))
        glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);

    // Direct3D's front face is clockwise on screen; with the upper-left
    // origin GL measures winding on the same picture, so screen-clockwise
    // is GL's clockwise and D3DCULL_CCW culls GL's counter-clockwise faces.
    const bool cull = rs[D3DRS_CULLMODE] != D3DCULL_NONE;
    Toggle(cache, C::kCull, GL_CULL_FACE, cull);
    if (cull) {
        // The front face stays the same for both cull modes, and the culled side below makes the
        // difference.
        if (!cache.Same(C::kFrontFace, GL_CCW))
            glFrontFace(GL_CCW);
        const GLenum face = rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_FRONT : GL_BACK;
        if (!cache.Same(C::kCullFace, face))
            glCullFace(face);
    }

    // Stencil values, masks and the reference are 8-bit.
    const bool stencil = hasDepth && rs[D3DRS_STENCILENABLE] != 0;
    Toggle(cache, C::kStencil, GL_STENCIL_TEST, stencil);
    if (stencil) {
        const GLenum func = GlCompare(rs[D3DRS_STENCILFUNC]);
        // Cutting to the low byte matters for the reference: 0x100 becomes 0, where GL would clamp
        // it to 255.
        const DWORD ref = rs[D3DRS_STENCILREF] & 0xFF, mask = rs[D3DRS_STENCILMASK] & 0xFF;
        if (!cache.Same(C::kStencilFunc, func, ref, mask))
            glStencilFunc(func, static_cast<GLint>(ref), mask);
        const GLenum fail = GlStencilOp(rs[D3DRS_STENCILFAIL]), zfail = GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                     pass = GlStencilOp(rs[D3DRS_STENCILPASS]);
        if (!cache.Same(C::kStencilOp, fail, zfail, pass))
            glStencilOp(fail, zfail, pass);
        if (!cache.Same(C::kStencilMask, rs[D3DRS_STENCILWRITEMASK] & 0xFF))
            glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    }

    const DWORD cw = rs[D3DRS_COLORWRITEENABLE];
    const D3DFORMAT target = state.renderTarget != nullptr ? state.renderTarget->m_format : backBufferFormat;
    const bool r = (cw & D3DCOLORWRITEENABLE_RED) != 0, g = (cw & D3DCOLORWRITEENABLE_GREEN) != 0,
               b = (cw & D3DCOLORWRITEENABLE_BLUE) != 0,
               a = (cw & D3DCOLORWRITEENABLE_ALPHA) != 0 && TargetKeepsAlpha(target);
    // Alpha writes stay off for a target format that TargetKeepsAlpha turns down, even when the
    // render state enables them.
    if (!cache.Same(C::kColorMask, r, g, b, a))
        glColorMask(r, g, b, a);
    const GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                        : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                : GL_FILL;
    if (!cache.Same(C::kPolygonMode, fill))
        glPolygonMode(GL_FRONT_AND_BACK, fill);
    const bool scissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
    Toggle(cache, C::kScissor, GL_SCISSOR_TEST, scissor);
    if (scissor) {
        const RECT& sc = state.scissor;
        // An inverted rectangle gets a size of 0 and clips everything. A negative size would make
        // glScissor fail and leave the old rectangle in force.
        const int w = std::max(0, static_cast<int>(sc.right - sc.left));
        const int h = std::max(0, static_cast<int>(sc.bottom - sc.top));
        if (!cache.Same(C::kScissorRect, static_cast<std::uint32_t>(sc.left), static_cast<std::uint32_t>(sc.top),
                        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)))
            glScissor(sc.left, sc.top, w, h);
    }
}

} // namespace qplat::d3d9
