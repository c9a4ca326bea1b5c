// The Direct3D 9 device on OpenGL 3.3 core.
#include "platform/d3d9/Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace qplat::d3d9;

namespace {

DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

float BitsFloat(DWORD d)
{
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

std::uint64_t P(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

GLenum GlCompare(DWORD f)
{
    switch (f) {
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

GLenum GlBlend(DWORD b)
{
    switch (b) {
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
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

void ColorToFloats(D3DCOLOR c, float out[4])
{
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>((c >> 24) & 0xFF) / 255.0f;
}

bool Inverse3(const float m[3][3], float out[3][3])
{
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0.0f || !std::isfinite(det))
        return false;
    const float id = 1.0f / det;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
    return true;
}

// Stores v in slot unless it holds it already; a change ends the merged draw
// first. True when the slot changed.
template <class T>
bool Change(DeviceImpl& d, T& slot, const T& v)
{
    if (std::memcmp(&slot, &v, sizeof(T)) == 0)
        return false;
    d.Changing();
    slot = v;
    return true;
}

// Binds v in slot (see Rebind) unless it is bound there already; true when
// the binding changed.
template <class T>
bool ChangeBinding(DeviceImpl& d, T*& slot, T* v)
{
    if (slot == v)
        return false;
    d.Changing();
    Rebind(slot, v);
    return true;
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
template <class T>
HRESULT RefOut(T** out, T* v)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = v;
    if (v != nullptr)
        v->AddRef();
    return D3D_OK;
}

// The matrix a transform state sets; null for the others.
D3DMATRIX* TransformSlot(DeviceImpl& d, D3DTRANSFORMSTATETYPE state)
{
    if (state == D3DTS_VIEW)
        return &d.view;
    if (state == D3DTS_PROJECTION)
        return &d.proj;
    if (state >= D3DTS_WORLD && state < D3DTS_WORLD + 256)
        return &d.worlds[state - D3DTS_WORLD];
    return nullptr;
}

// Every object bound to the device, given up.
void DropBindings(DeviceImpl& d)
{
    Drop(d.decl);
    for (auto& s : d.streams) {
        Drop(s.buffer);
        s = Stream{};
    }
    Drop(d.indices);
    for (auto& t : d.textures)
        Drop(t);
    Drop(d.renderTarget);
    Drop(d.depthStencil);
}

UINT IndexAt(const void* indices, D3DFORMAT format, UINT i)
{
    return format == D3DFMT_INDEX32 ? static_cast<const std::uint32_t*>(indices)[i]
                                    : static_cast<const std::uint16_t*>(indices)[i];
}

// Ends the merged draw and prepares one with the current state; false when
// the state cannot draw.
bool BeginDraw(DeviceImpl& d, Layout& layout)
{
    d.Changing();
    layout = d.CurrentLayout();
    return layout.valid && d.PrepareDraw(layout);
}

// Counts an accepted draw; true when there is GL to draw it with.
bool CountDraw(DeviceImpl& d, UINT primitiveCount)
{
    ++d.stats.draws;
    d.stats.primitives += primitiveCount;
    return d.core->gl;
}

// As on Direct3D, a user-pointer draw leaves stream 0 unbound.
void UnbindStream0(DeviceImpl& d)
{
    if (d.streams[0].buffer != nullptr) {
        d.Changing();
        d.streams[0].buffer->Release();
    }
    d.streams[0] = Stream{};
}

// Back-buffer texels from (x, y), w by h, rows as GL gives them; a target
// without alpha reads opaque.
void ReadBackRect(DeviceImpl& d, UINT x, UINT y, UINT w, UINT h, D3DCOLOR* out)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d.backFbo);
    glReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                 GL_BGRA, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    d.glStateDirty = true;
    if (d.params.BackBufferFormat != D3DFMT_A8R8G8B8)
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
            out[i] |= 0xFF000000u;
}

// Appends bytes to a stream buffer, starting it again (larger if need be)
// when they do not fit; returns where they went.
std::size_t AppendStream(GLenum target, GLuint name, std::size_t& size, std::size_t& used, const void* data,
                         std::size_t bytes, std::size_t minSize, std::size_t align)
{
    glBindBuffer(target, name);
    if (used + bytes > size) {
        size = std::max<std::size_t>(size, std::max<std::size_t>(bytes, minSize));
        glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
        used = 0;
    }
    glBufferSubData(target, static_cast<GLintptr>(used), static_cast<GLsizeiptr>(bytes), data);
    const std::size_t base = used;
    used += (bytes + align - 1) & ~(align - 1);
    return base;
}

} // namespace

namespace qplat::d3d9 {

bool DeviceImpl::CreateGl()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    context = SDL_GL_CreateContext(sdl);
    if (context == nullptr)
        return false;
    SDL_GL_MakeCurrent(sdl, context);
    if (epoxy_gl_version() < 33 || (epoxy_gl_version() < 45 && !epoxy_has_gl_extension("GL_ARB_clip_control"))) {
        SDL_GL_DeleteContext(context);
        context = nullptr;
        return false;
    }
    const bool vsync = params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    core->gl = true;
    core->flush = [this] { Changing(); };
    core->forgetTexture = [this](GLuint tex) {
        for (auto it = fbos.begin(); it != fbos.end();) {
            if ((it->first.first >> 4) == tex) {
                glDeleteFramebuffers(1, &it->second);
                it = fbos.erase(it);
            } else {
                ++it;
            }
        }
    };
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &streamVbo);
    glGenBuffers(1, &streamIbo);
    glGenSamplers(16, samplers);
    for (bool& d : samplerDirty)
        d = true;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
}

void DeviceImpl::DestroyGl()
{
    if (!core->gl)
        return;
    SDL_GL_MakeCurrent(sdl, context);
    core->CollectGarbage();
    for (auto& [k, p] : ffPrograms)
        glDeleteProgram(p.program);
    ffPrograms.clear();
    for (auto& [k, f] : fbos)
        glDeleteFramebuffers(1, &f);
    fbos.clear();
    glDeleteSamplers(16, samplers);
    glDeleteBuffers(1, &streamVbo);
    glDeleteBuffers(1, &streamIbo);
    glDeleteVertexArrays(1, &vao);
    {
        std::lock_guard l(core->lock);
        core->gl = false;
        core->flush = nullptr;
        core->forgetTexture = nullptr;
    }
    SDL_GL_DeleteContext(context);
    context = nullptr;
}

bool DeviceImpl::CreateBackBuffer(UINT w, UINT h)
{
    if (backBuffer == nullptr) {
        backBuffer = new IDirect3DSurface9();
        backBuffer->m_kind = IDirect3DSurface9::Kind::BackBuffer;
        backBuffer->m_pool = D3DPOOL_DEFAULT;
        backBuffer->m_usage = D3DUSAGE_RENDERTARGET;
    }
    backBuffer->m_width = w;
    backBuffer->m_height = h;
    backBuffer->m_format = params.BackBufferFormat;
    if (params.EnableAutoDepthStencil && autoDepth == nullptr) {
        autoDepth = new IDirect3DSurface9();
        autoDepth->m_kind = IDirect3DSurface9::Kind::DepthStencil;
        autoDepth->m_pool = D3DPOOL_DEFAULT;
    }
    if (autoDepth != nullptr) {
        autoDepth->m_width = w;
        autoDepth->m_height = h;
        autoDepth->m_format = params.AutoDepthStencilFormat;
    }
    if (!core->gl)
        return true;
    if (backColor == 0)
        glGenTextures(1, &backColor);
    glBindTexture(GL_TEXTURE_2D, backColor);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (backDepth == 0)
        glGenRenderbuffers(1, &backDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, backDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    if (autoDepth != nullptr)
        autoDepth->m_glRenderbuffer = 0; // the device owns backDepth
    if (backFbo == 0)
        glGenFramebuffers(1, &backFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backColor, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              params.EnableAutoDepthStencil ? backDepth : 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glStateDirty = true;
    return ok;
}

void DeviceImpl::ReleaseBackBuffer()
{
    if (core->gl) {
        if (backFbo != 0)
            glDeleteFramebuffers(1, &backFbo);
        if (backColor != 0)
            glDeleteTextures(1, &backColor);
        if (backDepth != 0)
            glDeleteRenderbuffers(1, &backDepth);
    }
    backFbo = backColor = backDepth = 0;
}

void DeviceImpl::SetDefaultState()
{
    rs.fill(0);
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
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (DWORD s = 0; s < 8; ++s) {
        std::fill(std::begin(tss[s]), std::end(tss[s]), 0u);
        tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        tss[s][D3DTSS_TEXCOORDINDEX] = s;
    }
    for (DWORD s = 0; s < 16; ++s) {
        std::fill(std::begin(samp[s]), std::end(samp[s]), 0u);
        samp[s][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        samp[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        samp[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        samp[s][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        samp[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        samp[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        samp[s][D3DSAMP_MAXANISOTROPY] = 1;
        samplerDirty[s] = true;
    }
    worlds.assign(256, Identity());
    view = Identity();
    proj = Identity();
    material = D3DMATERIAL9{};
    lights.clear();
    lightOn.clear();
    viewport = D3DVIEWPORT9{0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    scissor = RECT{0, 0, static_cast<LONG>(params.BackBufferWidth), static_cast<LONG>(params.BackBufferHeight)};
    fvf = 0;
    DropBindings(*this);
    renderTarget = backBuffer;
    renderTarget->AddRef();
    depthStencil = autoDepth;
    if (depthStencil != nullptr)
        depthStencil->AddRef();
    hook = nullptr;
    glStateDirty = true;
    ++ffGen;
}

Layout DeviceImpl::CurrentLayout() const
{
    if (decl != nullptr)
        return LayoutFromDeclaration(decl->m_elements);
    return LayoutFromFvf(fvf);
}

GLuint DeviceImpl::FramebufferFor(IDirect3DSurface9* color, IDirect3DSurface9* depth)
{
    if (color == nullptr || color->m_kind == IDirect3DSurface9::Kind::BackBuffer) {
        if (depth == nullptr || depth == autoDepth)
            return backFbo;
    }
    GLuint colorTex = backColor;
    GLuint level = 0;
    if (color != nullptr && color->m_kind == IDirect3DSurface9::Kind::TextureLevel && color->m_container != nullptr) {
        UploadTexture(color->m_container);
        colorTex = color->m_container->m_gl;
        level = color->m_level;
    }
    GLuint depthRb = 0;
    if (depth != nullptr)
        depthRb = depth == autoDepth ? backDepth : depth->m_glRenderbuffer;
    const auto key = std::make_pair((colorTex << 4) | level, depthRb);
    auto it = fbos.find(key);
    if (it != fbos.end())
        return it->second;
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex,
                           static_cast<GLint>(level));
    if (depthRb != 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb);
    fbos.emplace(key, f);
    return f;
}

bool DeviceImpl::UploadTexture(IDirect3DBaseTexture9* t)
{
    if (t == nullptr || !core->gl)
        return false;
    std::lock_guard l(t->m_lock);
    GlFormat f;
    if (!GlFormatOf(t->m_format, f))
        return false;
    const bool fresh = t->m_gl == 0;
    if (!fresh && !t->m_anyDirty)
        return true;
    if (fresh) {
        glGenTextures(1, &t->m_gl);
        glBindTexture(GL_TEXTURE_2D, t->m_gl);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->m_levels.size()) - 1);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    } else {
        glBindTexture(GL_TEXTURE_2D, t->m_gl);
    }
    for (std::size_t i = 0; i < t->m_levels.size(); ++i) {
        auto& lv = t->m_levels[i];
        if (!fresh && !lv.dirty)
            continue;
        const RECT& r = lv.dirtyRect;
        if (fresh) {
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), f.internal, static_cast<GLsizei>(lv.width),
                         static_cast<GLsizei>(lv.height), 0, f.format, f.type, lv.bytes.data());
        } else if (r.right > r.left && r.bottom > r.top) {
            // Only the locked area: a glyph atlas gains a line at a time.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(lv.width));
            glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), r.left, r.top, r.right - r.left, r.bottom - r.top,
                            f.format, f.type,
                            lv.bytes.data() + static_cast<std::size_t>(r.top) * lv.pitch +
                                static_cast<std::size_t>(r.left) * f.bytes);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        lv.dirty = false;
        lv.dirtyRect = RECT{};
    }
    t->m_anyDirty = false;
    return true;
}

void DeviceImpl::BindTexture(GLuint unit, IDirect3DBaseTexture9* t, DWORD s)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    if (t == nullptr || !UploadTexture(t)) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, t->m_gl);
    if (s < 16) {
        if (samplerDirty[s]) {
            GLuint sm = samplers[s];
            SetGlSamplerStates(sm, samp[s][D3DSAMP_ADDRESSU], samp[s][D3DSAMP_ADDRESSV], samp[s][D3DSAMP_MAGFILTER],
                               samp[s][D3DSAMP_MINFILTER], samp[s][D3DSAMP_MIPFILTER]);
            float border[4];
            ColorToFloats(samp[s][D3DSAMP_BORDERCOLOR], border);
            glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
            samplerDirty[s] = false;
        }
        glBindSampler(unit, samplers[s]);
    }
}

void DeviceImpl::ApplyRasterState()
{
    const GLuint fbo = FramebufferFor(renderTarget, depthStencil);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(static_cast<GLint>(viewport.X), static_cast<GLint>(viewport.Y),
               static_cast<GLsizei>(viewport.Width), static_cast<GLsizei>(viewport.Height));
    glDepthRange(viewport.MinZ, viewport.MaxZ);

    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            glBlendFuncSeparate(GlBlend(rs[D3DRS_SRCBLEND]), GlBlend(rs[D3DRS_DESTBLEND]),
                                GlBlend(rs[D3DRS_SRCBLENDALPHA]), GlBlend(rs[D3DRS_DESTBLENDALPHA]));
            glBlendEquationSeparate(GlBlendOp(rs[D3DRS_BLENDOP]), GlBlendOp(rs[D3DRS_BLENDOPALPHA]));
        } else {
            glBlendFunc(GlBlend(rs[D3DRS_SRCBLEND]), GlBlend(rs[D3DRS_DESTBLEND]));
            glBlendEquation(GlBlendOp(rs[D3DRS_BLENDOP]));
        }
        float bf[4];
        ColorToFloats(rs[D3DRS_BLENDFACTOR], bf);
        glBlendColor(bf[0], bf[1], bf[2], bf[3]);
    } else {
        glDisable(GL_BLEND);
    }

    const bool hasDepth = depthStencil != nullptr;
    if (hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
        glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }

    // Direct3D's front face is clockwise on screen; with the upper-left
    // origin GL measures winding on the same picture, so screen-clockwise
    // is GL's clockwise and D3DCULL_CCW culls GL's counter-clockwise faces.
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_FRONT : GL_BACK);
    }

    if (hasDepth && rs[D3DRS_STENCILENABLE]) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GlCompare(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF),
                      rs[D3DRS_STENCILMASK] & 0xFF);
        glStencilOp(GlStencilOp(rs[D3DRS_STENCILFAIL]), GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                    GlStencilOp(rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    const DWORD cw = rs[D3DRS_COLORWRITEENABLE];
    D3DFORMAT target = renderTarget != nullptr ? renderTarget->m_format : params.BackBufferFormat;
    // A target without alpha keeps reading 1 as its alpha.
    const bool targetAlpha = target == D3DFMT_A8R8G8B8 || target == D3DFMT_A1R5G5B5 || target == D3DFMT_A4R4G4B4 ||
                             target == D3DFMT_A8B8G8R8 || target == D3DFMT_A8;
    glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0 && targetAlpha);
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                     : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                             : GL_FILL);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor.left, scissor.top, std::max(0, static_cast<int>(scissor.right - scissor.left)),
                  std::max(0, static_cast<int>(scissor.bottom - scissor.top)));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glStateDirty = false;
}

namespace {

// Texture stage argument as GLSL.
std::string StageArg(DWORD a, bool alpha)
{
    std::string base;
    switch (a & 0xF) {
    case D3DTA_TEXTURE: base = "tex"; break;
    case D3DTA_TFACTOR: base = "u_TFactor"; break;
    case D3DTA_SPECULAR: base = "v_Specular"; break;
    case D3DTA_TEMP: base = "vec4(0.0)"; break;
    default: base = "v_Diffuse"; break; // diffuse, and current at stage 0
    }
    if ((a & D3DTA_COMPLEMENT) != 0)
        base = "(vec4(1.0) - " + base + ")";
    if ((a & D3DTA_ALPHAREPLICATE) != 0 || alpha)
        return base + (alpha ? ".a" : ".aaa");
    return base + ".rgb";
}

std::string StageOp(DWORD op, const std::string& a1, const std::string& a2, bool alpha)
{
    const std::string one = alpha ? "1.0" : "vec3(1.0)";
    const std::string half = alpha ? "0.5" : "vec3(0.5)";
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "(" + a1 + " * " + a2 + ") * 2.0";
    case D3DTOP_MODULATE4X: return "(" + a1 + " * " + a2 + ") * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - " + half;
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - " + half + ") * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " * (" + one + " - " + a1 + ")";
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", v_Diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_TFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", v_Diffuse.a)";
    default: return alpha ? "v_Diffuse.a" : "v_Diffuse.rgb";
    }
}

const char* const kFfVertex = R"(
uniform mat4 u_WorldView;
uniform mat4 u_Proj;
uniform mat3 u_NormalMatrix;
uniform vec4 u_Viewport;
uniform ivec2 u_HasColor;
uniform ivec4 u_Sources;
uniform vec4 u_MatDiffuse;
uniform vec4 u_MatAmbient;
uniform vec4 u_MatSpecular;
uniform vec4 u_MatEmissive;
uniform float u_MatPower;
uniform vec4 u_Ambient;
uniform int u_LightCount;
uniform int u_LightType[8];
uniform vec4 u_LightDiffuse[8];
uniform vec4 u_LightSpecular[8];
uniform vec4 u_LightAmbient[8];
uniform vec3 u_LightPos[8];
uniform vec3 u_LightDir[8];
uniform vec4 u_LightAtt[8];
uniform int u_LocalViewer;
uniform int u_Normalize;
uniform int u_Specular;
uniform vec4 u_FogParams;
uniform int u_FogMode;
in vec4 a_Position;
in vec3 a_Normal;
in vec4 a_Color0;
in vec4 a_Color1;
in vec4 a_TexCoord0;
out vec4 v_Diffuse;
out vec4 v_Specular;
out vec2 v_Tex;
out float v_Fog;

vec4 Source(int s, vec4 m)
{
    if (s == 1 && u_HasColor.x != 0) return a_Color0;
    if (s == 2 && u_HasColor.y != 0) return a_Color1;
    return m;
}

void main()
{
    vec4 viewPos = vec4(0.0, 0.0, 0.0, 1.0);
#ifdef RHW
    float w = a_Position.w != 0.0 ? 1.0 / a_Position.w : 1.0;
    // Direct3D 9 puts pixel centres on whole coordinates and fills the top
    // and left edges; a shift a little under half a pixel gives both.
    const float kShift = 0.5 - 1.0 / 64.0;
    vec2 ndc = vec2(((a_Position.x + kShift) - u_Viewport.x) / u_Viewport.z * 2.0 - 1.0,
                    1.0 - ((a_Position.y + kShift) - u_Viewport.y) / u_Viewport.w * 2.0);
    gl_Position = vec4(ndc * w, a_Position.z * w, w);
#else
    viewPos = u_WorldView * vec4(a_Position.xyz, 1.0);
    gl_Position = u_Proj * viewPos;
#endif
    vec4 diffuse = u_HasColor.x != 0 ? a_Color0 : vec4(1.0);
    vec4 specular = u_HasColor.y != 0 ? a_Color1 : vec4(0.0);
#if defined(LIGHTING) && !defined(RHW)
    vec4 cd = Source(u_Sources.x, u_MatDiffuse);
    vec4 ca = Source(u_Sources.y, u_MatAmbient);
    vec4 cs = Source(u_Sources.z, u_MatSpecular);
    vec4 ce = Source(u_Sources.w, u_MatEmissive);
    vec3 n = u_NormalMatrix * a_Normal;
    if (u_Normalize != 0 && dot(n, n) > 0.0) n = normalize(n);
    vec3 sumA = vec3(0.0), sumD = vec3(0.0), sumS = vec3(0.0);
    for (int i = 0; i < u_LightCount; ++i) {
        vec3 l;
        float att = 1.0;
        if (u_LightType[i] == 3) {
            l = -u_LightDir[i];
            if (dot(l, l) > 0.0) l = normalize(l);
        } else {
            vec3 d = u_LightPos[i] - viewPos.xyz;
            float dist = length(d);
            l = dist > 0.0 ? d / dist : vec3(0.0);
            if (dist > u_LightAtt[i].w) att = 0.0;
            else att = 1.0 / max(u_LightAtt[i].x + u_LightAtt[i].y * dist + u_LightAtt[i].z * dist * dist, 1e-20);
        }
        float ndl = max(dot(n, l), 0.0);
        sumA += u_LightAmbient[i].rgb * att;
        sumD += u_LightDiffuse[i].rgb * ndl * att;
        if (u_Specular != 0 && ndl > 0.0 && u_MatPower > 0.0) {
            vec3 v = u_LocalViewer != 0 ? normalize(-viewPos.xyz) : vec3(0.0, 0.0, -1.0);
            vec3 h = normalize(l + v);
            sumS += u_LightSpecular[i].rgb * pow(max(dot(n, h), 0.0), u_MatPower) * att;
        }
    }
    v_Diffuse = vec4(clamp(ce.rgb + ca.rgb * (u_Ambient.rgb + sumA) + cd.rgb * sumD, 0.0, 1.0), clamp(cd.a, 0.0, 1.0));
    v_Specular = vec4(clamp(cs.rgb * sumS, 0.0, 1.0), specular.a);
#else
    v_Diffuse = diffuse;
    v_Specular = specular;
#endif
    v_Tex = a_TexCoord0.xy;
    v_Fog = 1.0;
#ifdef FOG
    float z = abs(viewPos.z);
    if (u_FogMode == 3) v_Fog = (u_FogParams.y - z) / (u_FogParams.y - u_FogParams.x);
    else if (u_FogMode == 1) v_Fog = exp(-z * u_FogParams.z);
    else if (u_FogMode == 2) v_Fog = exp(-(z * u_FogParams.z) * (z * u_FogParams.z));
    else v_Fog = specular.a;
#endif
}
)";

} // namespace

FfProgram* DeviceImpl::FixedFunctionProgram(const Layout& layout)
{
    const bool lighting = rs[D3DRS_LIGHTING] != 0 && !layout.rhw;
    const bool fog = rs[D3DRS_FOGENABLE] != 0 && !layout.rhw;
    const DWORD alphaFunc = rs[D3DRS_ALPHATESTENABLE] ? rs[D3DRS_ALPHAFUNC] : 0;
    DWORD cop = tss[0][D3DTSS_COLOROP], aop = tss[0][D3DTSS_ALPHAOP];
    const bool texBound = textures[0] != nullptr;
    const bool specAdd = rs[D3DRS_SPECULARENABLE] != 0;
    std::uint64_t key = 0;
    key |= layout.rhw ? 1 : 0;
    key |= (lighting ? 1ull : 0) << 1;
    key |= (fog ? 1ull : 0) << 2;
    key |= (texBound ? 1ull : 0) << 3;
    key |= (specAdd ? 1ull : 0) << 4;
    key |= static_cast<std::uint64_t>(alphaFunc & 0xF) << 5;
    key |= static_cast<std::uint64_t>(cop & 0x1F) << 9;
    key |= static_cast<std::uint64_t>(aop & 0x1F) << 14;
    key |= static_cast<std::uint64_t>(tss[0][D3DTSS_COLORARG1] & 0x3F) << 19;
    key |= static_cast<std::uint64_t>(tss[0][D3DTSS_COLORARG2] & 0x3F) << 25;
    key |= static_cast<std::uint64_t>(tss[0][D3DTSS_ALPHAARG1] & 0x3F) << 31;
    key |= static_cast<std::uint64_t>(tss[0][D3DTSS_ALPHAARG2] & 0x3F) << 37;
    auto it = ffPrograms.find(key);
    if (it != ffPrograms.end())
        return &it->second;

    std::string defs = "#version 330 core\n";
    if (layout.rhw)
        defs += "#define RHW\n";
    if (lighting)
        defs += "#define LIGHTING\n";
    if (fog)
        defs += "#define FOG\n";
    std::string color = "v_Diffuse.rgb", alpha = "v_Diffuse.a";
    if (cop != D3DTOP_DISABLE) {
        color = StageOp(cop, StageArg(tss[0][D3DTSS_COLORARG1], false), StageArg(tss[0][D3DTSS_COLORARG2], false),
                        false);
        if (aop != D3DTOP_DISABLE)
            alpha = StageOp(aop, StageArg(tss[0][D3DTSS_ALPHAARG1], true), StageArg(tss[0][D3DTSS_ALPHAARG2], true),
                            true);
    }
    std::string fs = defs + R"(
uniform sampler2D u_Tex0;
uniform vec4 u_TFactor;
uniform vec4 u_FogColor;
uniform float u_AlphaRef;
in vec4 v_Diffuse;
in vec4 v_Specular;
in vec2 v_Tex;
in float v_Fog;
out vec4 o_Color;
void main()
{
)";
    fs += texBound ? "    vec4 tex = texture(u_Tex0, v_Tex);\n" : "    vec4 tex = vec4(1.0);\n";
    fs += "    vec4 col = clamp(vec4(" + color + ", " + alpha + "), 0.0, 1.0);\n";
    if (specAdd)
        fs += "    col.rgb = min(col.rgb + v_Specular.rgb, vec3(1.0));\n";
    if (fog)
        fs += "    col.rgb = mix(u_FogColor.rgb, col.rgb, clamp(v_Fog, 0.0, 1.0));\n";
    if (alphaFunc != 0 && alphaFunc != D3DCMP_ALWAYS) {
        static const char* const ops[] = {"", "false", "<", "==", "<=", ">", "!=", ">="};
        fs += "    float a8 = floor(col.a * 255.0 + 0.5);\n";
        if (alphaFunc == D3DCMP_NEVER)
            fs += "    discard;\n";
        else
            fs += std::string("    if (!(a8 ") + ops[alphaFunc] + " u_AlphaRef)) discard;\n";
    }
    fs += "    o_Color = col;\n}\n";
    std::string log;
    FfProgram p;
    p.program = BuildProgram(defs + kFfVertex, fs, &log);
    if (p.program == 0) {
        std::fprintf(stderr, "d3d9: fixed-function shader failed: %s\n", log.c_str());
        return nullptr;
    }
    glUseProgram(p.program);
    glUniform1i(p.Loc("u_Tex0"), 0);
    currentProgram = p.program;
    return &ffPrograms.emplace(key, std::move(p)).first->second;
}

void DeviceImpl::UploadFixedFunction(FfProgram& p, const Layout& layout)
{
    if (p.uploadedGen == ffGen)
        return;
    p.uploadedGen = ffGen;
    D3DMATRIX wv;
    Multiply(worlds[0], view, wv);
    glUniformMatrix4fv(p.Loc("u_WorldView"), 1, GL_FALSE, &wv.m[0][0]);
    glUniformMatrix4fv(p.Loc("u_Proj"), 1, GL_FALSE, &proj.m[0][0]);
    float m3[3][3], inv[3][3], nm[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m3[i][j] = wv.m[i][j];
    if (!Inverse3(m3, inv))
        std::memcpy(inv, m3, sizeof inv);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            nm[i][j] = inv[j][i];
    glUniformMatrix3fv(p.Loc("u_NormalMatrix"), 1, GL_FALSE, &nm[0][0]);
    glUniform4f(p.Loc("u_Viewport"), static_cast<float>(viewport.X), static_cast<float>(viewport.Y),
                static_cast<float>(std::max<DWORD>(1, viewport.Width)),
                static_cast<float>(std::max<DWORD>(1, viewport.Height)));
    glUniform2i(p.Loc("u_HasColor"), layout.hasDiffuse ? 1 : 0, layout.hasSpecular ? 1 : 0);
    const bool cv = rs[D3DRS_COLORVERTEX] != 0;
    glUniform4i(p.Loc("u_Sources"), cv ? static_cast<GLint>(rs[D3DRS_DIFFUSEMATERIALSOURCE]) : 0,
                cv ? static_cast<GLint>(rs[D3DRS_AMBIENTMATERIALSOURCE]) : 0,
                cv ? static_cast<GLint>(rs[D3DRS_SPECULARMATERIALSOURCE]) : 0,
                cv ? static_cast<GLint>(rs[D3DRS_EMISSIVEMATERIALSOURCE]) : 0);
    glUniform4fv(p.Loc("u_MatDiffuse"), 1, &material.Diffuse.r);
    glUniform4fv(p.Loc("u_MatAmbient"), 1, &material.Ambient.r);
    glUniform4fv(p.Loc("u_MatSpecular"), 1, &material.Specular.r);
    glUniform4fv(p.Loc("u_MatEmissive"), 1, &material.Emissive.r);
    glUniform1f(p.Loc("u_MatPower"), material.Power);
    float c[4];
    ColorToFloats(rs[D3DRS_AMBIENT], c);
    glUniform4fv(p.Loc("u_Ambient"), 1, c);
    int count = 0;
    GLint types[8] = {};
    float diff[8][4] = {}, spec[8][4] = {}, amb[8][4] = {}, pos[8][3] = {}, dir[8][3] = {}, att[8][4] = {};
    for (const auto& [index, on] : lightOn) {
        if (!on || count == 8)
            continue;
        auto it = lights.find(index);
        if (it == lights.end())
            continue;
        const D3DLIGHT9& l = it->second;
        types[count] = static_cast<GLint>(l.Type);
        std::memcpy(diff[count], &l.Diffuse, 16);
        std::memcpy(spec[count], &l.Specular, 16);
        std::memcpy(amb[count], &l.Ambient, 16);
        // Light position and direction go to view space (row vectors).
        for (int j = 0; j < 3; ++j) {
            pos[count][j] = l.Position.x * view.m[0][j] + l.Position.y * view.m[1][j] + l.Position.z * view.m[2][j] +
                            view.m[3][j];
            dir[count][j] = l.Direction.x * view.m[0][j] + l.Direction.y * view.m[1][j] + l.Direction.z * view.m[2][j];
        }
        att[count][0] = l.Attenuation0;
        att[count][1] = l.Attenuation1;
        att[count][2] = l.Attenuation2;
        att[count][3] = l.Range > 0 ? l.Range : 3.4e38f;
        ++count;
    }
    glUniform1i(p.Loc("u_LightCount"), count);
    glUniform1iv(p.Loc("u_LightType"), 8, types);
    glUniform4fv(p.Loc("u_LightDiffuse"), 8, &diff[0][0]);
    glUniform4fv(p.Loc("u_LightSpecular"), 8, &spec[0][0]);
    glUniform4fv(p.Loc("u_LightAmbient"), 8, &amb[0][0]);
    glUniform3fv(p.Loc("u_LightPos"), 8, &pos[0][0]);
    glUniform3fv(p.Loc("u_LightDir"), 8, &dir[0][0]);
    glUniform4fv(p.Loc("u_LightAtt"), 8, &att[0][0]);
    glUniform1i(p.Loc("u_LocalViewer"), rs[D3DRS_LOCALVIEWER] ? 1 : 0);
    glUniform1i(p.Loc("u_Normalize"), rs[D3DRS_NORMALIZENORMALS] ? 1 : 0);
    glUniform1i(p.Loc("u_Specular"), rs[D3DRS_SPECULARENABLE] ? 1 : 0);
    glUniform4f(p.Loc("u_FogParams"), BitsFloat(rs[D3DRS_FOGSTART]), BitsFloat(rs[D3DRS_FOGEND]),
                BitsFloat(rs[D3DRS_FOGDENSITY]), 0.0f);
    const DWORD fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
    glUniform1i(p.Loc("u_FogMode"), static_cast<GLint>(fogMode));
    ColorToFloats(rs[D3DRS_FOGCOLOR], c);
    glUniform4fv(p.Loc("u_FogColor"), 1, c);
    ColorToFloats(rs[D3DRS_TEXTUREFACTOR], c);
    glUniform4fv(p.Loc("u_TFactor"), 1, c);
    glUniform1f(p.Loc("u_AlphaRef"), static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
}

void DeviceImpl::AlphaTestUniforms(GLint funcLoc, GLint refLoc)
{
    if (funcLoc >= 0)
        glUniform1i(funcLoc, rs[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC]) : 0);
    if (refLoc >= 0)
        glUniform1f(refLoc, static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
}

bool DeviceImpl::PrepareDraw(const Layout& layout)
{
    core->CollectGarbage();
    if (glStateDirty)
        ApplyRasterState();
    if (hook != nullptr) {
        if (!hook->Prepare(*this))
            return false;
        AlphaTestUniforms(hook->AlphaFuncLocation(), hook->AlphaRefLocation());
        return true;
    }
    FfProgram* p = FixedFunctionProgram(layout);
    if (p == nullptr)
        return false;
    if (currentProgram != p->program) {
        glUseProgram(p->program);
        currentProgram = p->program;
    }
    UploadFixedFunction(*p, layout);
    BindTexture(0, textures[0], 0);
    return true;
}

void DeviceImpl::SetupAttribs(const Layout& layout, const std::vector<std::pair<GLuint, std::size_t>>& bases,
                              const UINT* strides)
{
    bool used[kAttrCount] = {};
    for (const Attrib& a : layout.attribs) {
        if (a.stream >= bases.size() || bases[a.stream].first == 0)
            continue;
        glBindBuffer(GL_ARRAY_BUFFER, bases[a.stream].first);
        const void* ptr = reinterpret_cast<const void*>(bases[a.stream].second + a.offset);
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.size, a.type, a.normalized, static_cast<GLsizei>(strides[a.stream]), ptr);
        used[a.location] = true;
    }
    for (GLuint i = 0; i < kAttrCount; ++i) {
        if (used[i])
            continue;
        glDisableVertexAttribArray(i);
        if (i == kAttrColor0)
            glVertexAttrib4f(i, 1, 1, 1, 1);
        else
            glVertexAttrib4f(i, 0, 0, 0, i == kAttrPosition || i >= kAttrTexCoord0 ? 1.0f : 0.0f);
    }
}

void DeviceImpl::StreamUpload(const void* verts, std::size_t bytes, const GLuint* idx, std::size_t count,
                              std::size_t& vertexBase, std::size_t& indexBase)
{
    vertexBase = AppendStream(GL_ARRAY_BUFFER, streamVbo, streamVboSize, streamVboUsed, verts, bytes, 4u << 20, 16);
    indexBase = 0;
    if (idx != nullptr && count > 0)
        indexBase = AppendStream(GL_ELEMENT_ARRAY_BUFFER, streamIbo, streamIboSize, streamIboUsed, idx,
                                 count * sizeof(GLuint), 1u << 20, 1);
}

void DeviceImpl::FlushBatch()
{
    if (batchIdx.empty())
        return;
    std::vector<BYTE> verts;
    std::vector<GLuint> idx;
    verts.swap(batchVerts);
    idx.swap(batchIdx);
    const UINT stride = batchStride;
    batchVertexCount = 0;
    // The state is still the batch's: no setter has run since it began.
    Layout layout = CurrentLayout();
    if (layout.valid && PrepareDraw(layout)) {
        std::size_t vb = 0, ib = 0;
        StreamUpload(verts.data(), verts.size(), idx.data(), idx.size(), vb, ib);
        SetupAttribs(layout, {{streamVbo, vb}}, &stride);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(ib));
        ++stats.glDraws;
    }
    verts.clear();
    idx.clear();
    batchVerts.swap(verts);
    batchIdx.swap(idx);
}

HRESULT DeviceImpl::DrawDirect(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride,
                               const void* indices16or32, D3DFORMAT indexFormat, UINT vertexCount)
{
    Layout layout;
    if (!BeginDraw(*this, layout))
        return D3D_OK;
    const UINT count = VertexCount(type, primitiveCount);
    std::vector<GLuint> idx;
    if (indices16or32 != nullptr) {
        idx.resize(count);
        for (UINT i = 0; i < count; ++i)
            idx[i] = IndexAt(indices16or32, indexFormat, i);
    }
    std::size_t vb = 0, ib = 0;
    StreamUpload(vertices, static_cast<std::size_t>(vertexCount) * stride, idx.empty() ? nullptr : idx.data(),
                 idx.size(), vb, ib);
    SetupAttribs(layout, {{streamVbo, vb}}, &stride);
    if (idx.empty()) {
        glDrawArrays(GlPrimitive(type), 0, static_cast<GLsizei>(count));
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo);
        glDrawElements(GlPrimitive(type), static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(ib));
    }
    ++stats.glDraws;
    return D3D_OK;
}

bool DeviceImpl::ReadBack(std::vector<D3DCOLOR>& pixels, UINT& w, UINT& h)
{
    if (!core->gl)
        return false;
    Changing();
    w = params.BackBufferWidth;
    h = params.BackBufferHeight;
    pixels.assign(static_cast<std::size_t>(w) * h, 0);
    ReadBackRect(*this, 0, 0, w, h, pixels.data());
    return true;
}

} // namespace qplat::d3d9

// The device's calls.

IDirect3DDevice9::~IDirect3DDevice9()
{
    if (m == nullptr)
        return;
    m->batchIdx.clear();
    DropBindings(*m);
    if (m->core->gl) {
        SDL_GL_MakeCurrent(m->sdl, m->context);
        m->ReleaseBackBuffer();
    }
    m->DestroyGl();
    Drop(m->backBuffer);
    Drop(m->autoDepth);
    if (m->sdl != nullptr && !m->params.Windowed)
        SDL_SetWindowFullscreen(m->sdl, 0);
    delete m;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel()
{
    m->Trace("TestCooperativeLevel");
    if (!m->lost)
        return D3D_OK;
    if (m->lostChecks > 0) {
        --m->lostChecks;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    m->Trace("GetDeviceCaps");
    return CopyOut(caps, m->caps);
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params)
{
    m->Trace("Reset", P(params));
    if (params == nullptr)
        return D3DERR_INVALIDCALL;
    if (m->lost && m->lostChecks > 0)
        return D3DERR_DEVICELOST;
    if (m->failResets > 0) {
        --m->failResets;
        return D3DERR_INVALIDCALL;
    }
    m->Changing();
    // As on Direct3D: no outside reference to the implicit surfaces, and no
    // resource of the default pool, may be alive.
    const ULONG bbHeld = m->renderTarget == m->backBuffer ? 2 : 1;
    const ULONG dsHeld = m->autoDepth != nullptr && m->depthStencil == m->autoDepth ? 2 : 1;
    int defaultAlive;
    {
        std::lock_guard l(m->core->lock);
        defaultAlive = m->core->defaultPoolAlive;
    }
    if (m->backBuffer->RefCount() > bbHeld || (m->autoDepth != nullptr && m->autoDepth->RefCount() > dsHeld) ||
        defaultAlive > 0)
        return D3DERR_INVALIDCALL;

    UINT w = params->BackBufferWidth;
    UINT h = params->BackBufferHeight;
    if (params->Windowed && (w == 0 || h == 0)) {
        RECT r{};
        if (m->window != nullptr && GetClientRect(m->window, &r)) {
            w = w == 0 ? static_cast<UINT>(r.right) : w;
            h = h == 0 ? static_cast<UINT>(r.bottom) : h;
        }
    }
    if (w == 0 || h == 0)
        return D3DERR_INVALIDCALL;
    m->params = *params;
    if (m->params.BackBufferFormat == D3DFMT_UNKNOWN)
        m->params.BackBufferFormat = D3DFMT_X8R8G8B8;
    m->params.BackBufferWidth = w;
    m->params.BackBufferHeight = h;
    if (m->sdl != nullptr) {
        if (!params->Windowed) {
            SDL_DisplayMode mode{};
            mode.w = static_cast<int>(w);
            mode.h = static_cast<int>(h);
            SDL_SetWindowDisplayMode(m->sdl, &mode);
            SDL_SetWindowFullscreen(m->sdl, SDL_WINDOW_FULLSCREEN);
        } else {
            SDL_SetWindowFullscreen(m->sdl, 0);
        }
    }
    if (m->core->gl)
        SDL_GL_MakeCurrent(m->sdl, m->context);
    if (!m->CreateBackBuffer(w, h))
        return D3DERR_INVALIDCALL;
    m->SetDefaultState();
    m->lost = false;
    m->lostChecks = 0;
    m->inScene = false;
    ++m->stats.resets;
    params->BackBufferWidth = w;
    params->BackBufferHeight = h;
    params->BackBufferFormat = m->params.BackBufferFormat;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*)
{
    m->Trace("Present");
    if (m->lost)
        return D3DERR_DEVICELOST;
    if (m->inScene)
        return D3DERR_INVALIDCALL;
    m->Changing();
    ++m->stats.presents;
    if (!m->core->gl)
        return D3D_OK;
    m->core->CollectGarbage();
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(m->sdl, &ww, &wh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m->backFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Row 0 of the back buffer is the top of the picture.
    const GLint bw = static_cast<GLint>(m->params.BackBufferWidth);
    const GLint bh = static_cast<GLint>(m->params.BackBufferHeight);
    glBlitFramebuffer(0, 0, bw, bh, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT,
                      bw == ww && bh == wh ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(m->sdl);
    m->glStateDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    m->Trace("BeginScene");
    if (m->lost)
        return D3DERR_DEVICELOST;
    if (m->inScene)
        return D3DERR_INVALIDCALL;
    m->inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    m->Trace("EndScene");
    if (!m->inScene)
        return D3DERR_INVALIDCALL;
    m->Changing();
    m->inScene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil)
{
    m->Trace("Clear", flags, color, stencil);
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && m->depthStencil == nullptr)
        return D3DERR_INVALIDCALL;
    m->Changing();
    ++m->stats.clears;
    if (!m->core->gl)
        return D3D_OK;
    m->core->CollectGarbage();
    if (m->glStateDirty)
        m->ApplyRasterState();
    GLbitfield bits = 0;
    float c[4];
    ColorToFloats(color, c);
    if ((flags & D3DCLEAR_TARGET) != 0) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(c[0], c[1], c[2], c[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0) {
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_STENCIL) != 0) {
        glStencilMask(0xFF);
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // Only the viewport (and the given rectangles within it) is cleared.
    const auto& vp = m->viewport;
    glEnable(GL_SCISSOR_TEST);
    auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        x1 = std::max<LONG>(x1, static_cast<LONG>(vp.X));
        y1 = std::max<LONG>(y1, static_cast<LONG>(vp.Y));
        x2 = std::min<LONG>(x2, static_cast<LONG>(vp.X + vp.Width));
        y2 = std::min<LONG>(y2, static_cast<LONG>(vp.Y + vp.Height));
        if (x2 <= x1 || y2 <= y1)
            return;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(bits);
    };
    if (count == 0 || rects == nullptr) {
        clearRect(static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                  static_cast<LONG>(vp.Y + vp.Height));
    } else {
        for (DWORD i = 0; i < count; ++i)
            clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    m->glStateDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    m->Trace("GetRenderTarget", index);
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0 || qplat::GetD3D9Faults().failGetRenderTarget || m->renderTarget == nullptr)
        return index != 0 ? D3DERR_NOTFOUND : D3DERR_INVALIDCALL;
    *surface = m->renderTarget;
    m->renderTarget->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    m->Trace("GetDepthStencilSurface");
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (qplat::GetD3D9Faults().failGetDepthStencil || m->depthStencil == nullptr)
        return D3DERR_NOTFOUND;
    *surface = m->depthStencil;
    m->depthStencil->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    m->Trace("SetRenderTarget", index, P(surface));
    if (index != 0 || surface == nullptr || surface->m_kind == IDirect3DSurface9::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    if (surface->m_kind == IDirect3DSurface9::Kind::TextureLevel && (surface->m_usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    m->Changing();
    Rebind(m->renderTarget, surface);
    // What is drawn into a texture level is read back at its next lock.
    if (surface->m_kind == IDirect3DSurface9::Kind::TextureLevel && surface->m_container != nullptr &&
        m->core->gl) {
        m->UploadTexture(surface->m_container);
        std::lock_guard l(surface->m_container->m_lock);
        surface->m_container->m_levels[surface->m_level].cpuStale = true;
    }
    // As on Direct3D, the viewport becomes the whole new target.
    m->viewport = D3DVIEWPORT9{0, 0, surface->m_width, surface->m_height, 0.0f, 1.0f};
    m->glStateDirty = true;
    ++m->ffGen;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    m->Trace("SetDepthStencilSurface", P(surface));
    if (surface != nullptr && surface->m_kind != IDirect3DSurface9::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    m->Changing();
    Rebind(m->depthStencil, surface);
    m->glStateDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*)
{
    m->Trace("CreateTexture", width, height, format);
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    *texture = IDirect3DTexture9::Make(m->core, width, height, levels, usage, format, pool);
    return *texture != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                                    DWORD, BOOL, IDirect3DSurface9** surface, HANDLE*)
{
    m->Trace("CreateDepthStencilSurface", width, height, format);
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        (format != D3DFMT_D24S8 && format != D3DFMT_D24X8 && format != D3DFMT_D16))
        return D3DERR_INVALIDCALL;
    auto* s = new IDirect3DSurface9();
    s->m_kind = IDirect3DSurface9::Kind::DepthStencil;
    s->m_core = m->core;
    s->m_pool = D3DPOOL_DEFAULT;
    s->m_width = width;
    s->m_height = height;
    s->m_format = format;
    if (m->core->gl) {
        // Made at once: the filter creates its surface on the drawing thread.
        glGenRenderbuffers(1, &s->m_glRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, s->m_glRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                              static_cast<GLsizei>(height));
    }
    s->TrackDefaultPool();
    *surface = s;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sr, IDirect3DSurface9* dest,
                                      const RECT* dr, D3DTEXTUREFILTERTYPE filter)
{
    m->Trace("StretchRect", P(source), P(dest), filter);
    if (source == nullptr || dest == nullptr || source == dest)
        return D3DERR_INVALIDCALL;
    if (source->m_kind == IDirect3DSurface9::Kind::DepthStencil || dest->m_kind == IDirect3DSurface9::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    if (dest->m_kind == IDirect3DSurface9::Kind::TextureLevel && (dest->m_usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    RECT s = sr != nullptr ? *sr : RECT{0, 0, static_cast<LONG>(source->m_width), static_cast<LONG>(source->m_height)};
    RECT d = dr != nullptr ? *dr : RECT{0, 0, static_cast<LONG>(dest->m_width), static_cast<LONG>(dest->m_height)};
    auto inside = [](const RECT& r, const IDirect3DSurface9* surf) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<LONG>(surf->m_width) && r.bottom <= static_cast<LONG>(surf->m_height);
    };
    if (!inside(s, source) || !inside(d, dest))
        return D3DERR_INVALIDCALL;
    m->Changing();
    if (!m->core->gl)
        return D3D_OK;
    const GLuint readFbo = m->FramebufferFor(source, nullptr);
    const GLuint drawFbo = m->FramebufferFor(dest, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    if (dest->m_kind == IDirect3DSurface9::Kind::TextureLevel && dest->m_container != nullptr) {
        std::lock_guard l(dest->m_container->m_lock);
        dest->m_container->m_levels[dest->m_level].cpuStale = true;
    }
    m->glStateDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, HANDLE*)
{
    m->Trace("CreateVertexBuffer", length, usage, fvf);
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (256u << 20))
        return D3DERR_INVALIDCALL;
    *buffer = IDirect3DVertexBuffer9::Make(m->core, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, HANDLE*)
{
    m->Trace("CreateIndexBuffer", length, usage, format);
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (256u << 20) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = IDirect3DIndexBuffer9::Make(m->core, length, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out)
{
    m->Trace("CreateVertexDeclaration", P(elements));
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (elements == nullptr)
        return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    for (int i = 0; i < MAXD3DDECLLENGTH && elements[i].Stream != 0xFF; ++i) {
        if (elements[i].Stream >= 16 || elements[i].Type > D3DDECLTYPE_USHORT4N)
            return D3DERR_INVALIDCALL;
        list.push_back(elements[i]);
    }
    if (list.size() >= MAXD3DDECLLENGTH)
        return D3DERR_INVALIDCALL;
    class Decl : public IDirect3DVertexDeclaration9 {};
    auto* d = new Decl();
    d->m_elements = std::move(list);
    *out = d;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp)
{
    m->Trace("SetViewport", vp != nullptr ? vp->X : 0, vp != nullptr ? vp->Y : 0,
             vp != nullptr ? (static_cast<std::uint64_t>(vp->Width) << 32 | vp->Height) : 0);
    if (vp == nullptr || qplat::GetD3D9Faults().failSetViewport)
        return D3DERR_INVALIDCALL;
    const UINT tw = m->renderTarget != nullptr ? m->renderTarget->m_width : m->params.BackBufferWidth;
    const UINT th = m->renderTarget != nullptr ? m->renderTarget->m_height : m->params.BackBufferHeight;
    if (vp->Width == 0 || vp->Height == 0 || vp->X + vp->Width > tw || vp->Y + vp->Height > th || vp->X > tw ||
        vp->Y > th)
        return D3DERR_INVALIDCALL;
    m->Changing();
    m->viewport = *vp;
    m->glStateDirty = true;
    ++m->ffGen;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp)
{
    m->Trace("GetViewport");
    return CopyOut(vp, m->viewport);
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    m->Trace("SetTransform", state);
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    D3DMATRIX* target = TransformSlot(*m, state);
    if (target == nullptr) // texture transforms are off by default and never turned on
        return state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7 ? D3D_OK : D3DERR_INVALIDCALL;
    if (Change(*m, *target, *matrix))
        ++m->ffGen;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    m->Trace("GetTransform");
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    const D3DMATRIX* slot = TransformSlot(*m, state);
    *matrix = slot != nullptr ? *slot : Identity();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material)
{
    m->Trace("SetMaterial");
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    if (Change(*m, m->material, *material))
        ++m->ffGen;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material)
{
    m->Trace("GetMaterial");
    return CopyOut(material, m->material);
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light)
{
    m->Trace("SetLight", index);
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    m->Changing();
    m->lights[index] = *light;
    ++m->ffGen;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light)
{
    m->Trace("GetLight");
    auto it = m->lights.find(index);
    if (light == nullptr || it == m->lights.end())
        return D3DERR_INVALIDCALL;
    *light = it->second;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable)
{
    m->Trace("LightEnable", index, static_cast<std::uint64_t>(enable));
    m->Changing();
    if (m->lights.find(index) == m->lights.end()) {
        // Direct3D enables a light never set with its default: white, directional, down +z.
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = {1, 1, 1, 0};
        l.Direction = {0, 0, 1};
        m->lights[index] = l;
    }
    m->lightOn[index] = enable != FALSE;
    ++m->ffGen;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    m->Trace("SetRenderState", state, value);
    if (state >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    if (Change(*m, m->rs[state], value)) {
        m->glStateDirty = true;
        ++m->ffGen;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    m->Trace("GetRenderState");
    if (state >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    return CopyOut(value, m->rs[state]);
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    m->Trace("SetTextureStageState", stage, type, value);
    if (stage >= 8 || type >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    if (Change(*m, m->tss[stage][type], value))
        ++m->ffGen;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    m->Trace("GetTextureStageState");
    if (stage >= 8 || type >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    return CopyOut(value, m->tss[stage][type]);
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    m->Trace("SetSamplerState", sampler, type, value);
    if (sampler >= 16 || type >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    if (Change(*m, m->samp[sampler][type], value))
        m->samplerDirty[sampler] = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    m->Trace("GetSamplerState");
    if (sampler >= 16 || type >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    return CopyOut(value, m->samp[sampler][type]);
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect)
{
    m->Trace("SetScissorRect");
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    m->Changing();
    m->scissor = *rect;
    m->glStateDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    m->Trace("SetTexture", stage, P(texture));
    if (stage >= 16)
        return D3DERR_INVALIDCALL;
    ChangeBinding(*m, m->textures[stage], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    m->Trace("GetTexture");
    if (stage >= 16)
        return D3DERR_INVALIDCALL;
    return RefOut(texture, m->textures[stage]);
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf)
{
    m->Trace("SetFVF", fvf);
    if (m->fvf == fvf && m->decl == nullptr)
        return D3D_OK;
    m->Changing();
    m->fvf = fvf;
    Drop(m->decl);
    ++m->ffGen;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf)
{
    m->Trace("GetFVF");
    return CopyOut(fvf, m->fvf);
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    m->Trace("SetVertexDeclaration", P(decl));
    if (ChangeBinding(*m, m->decl, decl)) {
        m->fvf = 0;
        ++m->ffGen;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl)
{
    m->Trace("GetVertexDeclaration");
    return RefOut(decl, m->decl);
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    m->Trace("SetStreamSource", stream, P(buffer), (static_cast<std::uint64_t>(offset) << 32) | stride);
    if (stream >= 16)
        return D3DERR_INVALIDCALL;
    auto& s = m->streams[stream];
    if (s.buffer == buffer && s.offset == offset && s.stride == stride)
        return D3D_OK;
    m->Changing();
    Rebind(s.buffer, buffer);
    s.offset = offset;
    s.stride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    m->Trace("GetStreamSource");
    if (stream >= 16 || buffer == nullptr || offset == nullptr || stride == nullptr)
        return D3DERR_INVALIDCALL;
    RefOut(buffer, m->streams[stream].buffer);
    *offset = m->streams[stream].offset;
    *stride = m->streams[stream].stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* ib)
{
    m->Trace("SetIndices", P(ib));
    ChangeBinding(*m, m->indices, ib);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** ib)
{
    m->Trace("GetIndices");
    return RefOut(ib, m->indices);
}

namespace {

bool UploadBuffer(DeviceImpl& d, GLenum target, GLuint& name, std::mutex& lock, std::vector<BYTE>& data, bool& dirty)
{
    std::lock_guard l(lock);
    if (name == 0) {
        glGenBuffers(1, &name);
        dirty = true;
    }
    glBindBuffer(target, name);
    if (dirty) {
        glBufferData(target, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STATIC_DRAW);
        dirty = false;
    }
    (void)d;
    return true;
}

// Uploads every bound stream and points the layout's attributes at them.
void BindStreams(DeviceImpl& d, const Layout& layout)
{
    std::vector<std::pair<GLuint, std::size_t>> bases(16);
    UINT strides[16] = {};
    for (UINT i = 0; i < 16; ++i) {
        auto& st = d.streams[i];
        if (st.buffer == nullptr)
            continue;
        UploadBuffer(d, GL_ARRAY_BUFFER, st.buffer->m_gl, st.buffer->m_lock, st.buffer->m_data, st.buffer->m_dirty);
        bases[i] = {st.buffer->m_gl, st.offset};
        strides[i] = st.stride;
    }
    d.SetupAttribs(layout, bases, strides);
}

} // namespace

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    m->Trace("DrawPrimitive", type, startVertex, primitiveCount);
    if (!m->inScene || primitiveCount == 0 || VertexCount(type, primitiveCount) == 0)
        return D3DERR_INVALIDCALL;
    auto& s = m->streams[0];
    if (s.buffer == nullptr || s.stride == 0)
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    if (static_cast<std::uint64_t>(s.offset) + static_cast<std::uint64_t>(startVertex + count) * s.stride >
        s.buffer->m_data.size())
        return D3DERR_INVALIDCALL;
    Layout layout;
    if (!CountDraw(*m, primitiveCount) || !BeginDraw(*m, layout))
        return D3D_OK;
    BindStreams(*m, layout);
    glDrawArrays(GlPrimitive(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    ++m->stats.glDraws;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                               UINT numVertices, UINT startIndex, UINT primitiveCount)
{
    m->Trace("DrawIndexedPrimitive", type, startIndex, primitiveCount);
    (void)minIndex;
    (void)numVertices;
    if (!m->inScene || primitiveCount == 0 || VertexCount(type, primitiveCount) == 0)
        return D3DERR_INVALIDCALL;
    if (m->indices == nullptr || m->streams[0].buffer == nullptr || m->streams[0].stride == 0)
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    const UINT isize = m->indices->m_format == D3DFMT_INDEX32 ? 4 : 2;
    if ((static_cast<std::uint64_t>(startIndex) + count) * isize > m->indices->m_data.size())
        return D3DERR_INVALIDCALL;
    Layout layout;
    if (!CountDraw(*m, primitiveCount) || !BeginDraw(*m, layout))
        return D3D_OK;
    BindStreams(*m, layout);
    UploadBuffer(*m, GL_ELEMENT_ARRAY_BUFFER, m->indices->m_gl, m->indices->m_lock, m->indices->m_data,
                 m->indices->m_dirty);
    glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(count),
                             isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * isize),
                             baseVertex);
    ++m->stats.glDraws;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    m->Trace("DrawPrimitiveUP", type, primitiveCount, stride);
    const UINT count = VertexCount(type, primitiveCount);
    if (!m->inScene || vertices == nullptr || stride == 0 || count == 0)
        return D3DERR_INVALIDCALL;
    UnbindStream0(*m);
    if (!CountDraw(*m, primitiveCount))
        return D3D_OK;
    const bool triangles = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLEFAN || type == D3DPT_TRIANGLESTRIP;
    if (!m->merge || !triangles)
        return m->DrawDirect(type, primitiveCount, vertices, stride, nullptr, D3DFMT_INDEX16, count);
    if (!m->batchIdx.empty() && (m->batchStride != stride || m->batchVertexCount + count > (1u << 20)))
        m->FlushBatch();
    m->batchStride = stride;
    const GLuint base = m->batchVertexCount;
    const BYTE* v = static_cast<const BYTE*>(vertices);
    m->batchVerts.insert(m->batchVerts.end(), v, v + static_cast<std::size_t>(count) * stride);
    auto& idx = m->batchIdx;
    if (type == D3DPT_TRIANGLELIST) {
        for (GLuint i = 0; i < count; ++i)
            idx.push_back(base + i);
    } else if (type == D3DPT_TRIANGLEFAN) {
        for (GLuint i = 1; i + 1 < count; ++i) {
            idx.push_back(base);
            idx.push_back(base + i);
            idx.push_back(base + i + 1);
        }
    } else {
        for (GLuint i = 0; i + 2 < count; ++i) {
            // Odd strip triangles swap two corners to keep the winding.
            if ((i & 1) == 0) {
                idx.push_back(base + i);
                idx.push_back(base + i + 1);
            } else {
                idx.push_back(base + i + 1);
                idx.push_back(base + i);
            }
            idx.push_back(base + i + 2);
        }
    }
    m->batchVertexCount += count;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT, UINT numVertices, UINT primitiveCount,
                                                 const void* idx, D3DFORMAT indexFormat, const void* vertices,
                                                 UINT stride)
{
    m->Trace("DrawIndexedPrimitiveUP", type, primitiveCount, stride);
    if (!m->inScene || vertices == nullptr || idx == nullptr || stride == 0 ||
        VertexCount(type, primitiveCount) == 0 || numVertices == 0)
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    for (UINT i = 0; i < count; ++i)
        if (IndexAt(idx, indexFormat, i) >= numVertices)
            return D3DERR_INVALIDCALL;
    UnbindStream0(*m);
    if (m->indices != nullptr) {
        m->Changing();
        m->indices->Release();
        m->indices = nullptr;
    }
    if (!CountDraw(*m, primitiveCount))
        return D3D_OK;
    return m->DrawDirect(type, primitiveCount, vertices, stride, idx, indexFormat, numVertices);
}

namespace qplat {

void D3D9LoseDevice(IDirect3DDevice9* device, int lostChecks)
{
    if (device == nullptr)
        return;
    device->m->lost = true;
    device->m->lostChecks = lostChecks;
}

void D3D9FailResets(IDirect3DDevice9* device, int n)
{
    if (device != nullptr)
        device->m->failResets = n;
}

void D3D9SetTracing(IDirect3DDevice9* device, bool on)
{
    if (device != nullptr)
        device->m->tracing = on;
}

std::vector<D3D9Call> D3D9Trace(IDirect3DDevice9* device)
{
    if (device == nullptr)
        return {};
    std::lock_guard l(device->m->traceLock);
    return device->m->trace;
}

void D3D9ClearTrace(IDirect3DDevice9* device)
{
    if (device == nullptr)
        return;
    std::lock_guard l(device->m->traceLock);
    device->m->trace.clear();
}

int D3D9CountCalls(IDirect3DDevice9* device, const std::string& method)
{
    const auto t = D3D9Trace(device);
    return static_cast<int>(std::count_if(t.begin(), t.end(), [&](const D3D9Call& c) { return c.method == method; }));
}

int D3D9CountCalls(IDirect3DDevice9* device, const std::string& method, std::uint64_t a)
{
    const auto t = D3D9Trace(device);
    return static_cast<int>(
        std::count_if(t.begin(), t.end(), [&](const D3D9Call& c) { return c.method == method && c.a == a; }));
}

D3D9Stats D3D9GetStats(IDirect3DDevice9* device)
{
    return device != nullptr ? device->m->stats : D3D9Stats{};
}

void D3D9ResetStats(IDirect3DDevice9* device)
{
    if (device != nullptr)
        device->m->stats = D3D9Stats{};
}

bool D3D9ReadBackBuffer(IDirect3DDevice9* device, std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height)
{
    return device != nullptr && device->m->ReadBack(pixels, width, height);
}

D3DCOLOR D3D9ReadPixel(IDirect3DDevice9* device, UINT x, UINT y)
{
    if (device == nullptr || !device->m->core->gl)
        return 0;
    device->m->Changing();
    D3DCOLOR c = 0;
    ReadBackRect(*device->m, x, y, 1, 1, &c);
    return c;
}

void D3D9Flush(IDirect3DDevice9* device)
{
    if (device != nullptr) {
        device->m->Changing();
        if (device->m->core->gl)
            glFinish();
    }
}

bool D3D9HasGl(IDirect3DDevice9* device)
{
    return device != nullptr && device->m->core->gl;
}

void D3D9SetMergeDraws(IDirect3DDevice9* device, bool on)
{
    if (device != nullptr) {
        device->m->Changing();
        device->m->merge = on;
    }
}

} // namespace qplat
