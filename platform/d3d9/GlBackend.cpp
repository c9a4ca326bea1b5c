#include "platform/d3d9/GlBackend.h"

#include "platform/d3d9/Core.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/GlState.h"
#include "platform/d3d9/Resources.h"

#include <algorithm>

namespace qplat::d3d9 {

namespace {

// The state groups each kind of GL work depends on.
constexpr std::uint32_t kRasterGroups = kDirtyRenderStates | kDirtyViewport | kDirtyScissor | kDirtyTargets;
constexpr std::uint32_t kFixedFunctionGroups = kDirtyRenderStates | kDirtyTextureStages | kDirtyTransforms |
                                               kDirtyMaterial | kDirtyLights | kDirtyViewport | kDirtyVertexInput;

} // namespace

std::unique_ptr<Backend> CreateGlBackend(const BackendSetup& setup)
{
    auto backend = std::make_unique<GlBackend>(setup);
    if (setup.window == nullptr || !backend->Open())
        return nullptr;
    return backend;
}

GlBackend::GlBackend(const BackendSetup& setup)
    : m_core(setup.core), m_state(*setup.state), m_params(*setup.params), m_stats(*setup.stats),
      m_window(setup.window)
{
}

bool GlBackend::Open()
{
    const bool vsync = m_params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!m_context.Create(m_window, vsync))
        return false;
    m_open = true;
    m_core->gl = true;
    m_core->flush = [this] { EndMergedDraw(); };
    m_core->forgetTexture = [this](GLuint texture) { ForgetTexture(texture); };
    glGenBuffers(1, &m_vertexStream.name);
    glGenBuffers(1, &m_indexStream.name);
    glGenSamplers(kMaxSamplers, m_samplers);
    return true;
}

GlBackend::~GlBackend()
{
    if (!m_open)
        return;
    m_context.MakeCurrent();
    m_swapchain.Release();
    m_core->CollectGarbage();
    m_fixedFunction.Release();
    for (auto& [key, f] : m_fbos)
        glDeleteFramebuffers(1, &f);
    m_fbos.clear();
    glDeleteSamplers(kMaxSamplers, m_samplers);
    glDeleteBuffers(1, &m_vertexStream.name);
    glDeleteBuffers(1, &m_indexStream.name);
    {
        std::lock_guard l(m_core->lock);
        m_core->gl = false;
        m_core->flush = nullptr;
        m_core->forgetTexture = nullptr;
    }
    m_context.Destroy();
}

void GlBackend::MakeCurrent()
{
    m_context.MakeCurrent();
}

bool GlBackend::ResizeBackBuffer(Surface& backBuffer, Surface* autoDepth)
{
    m_backBuffer = &backBuffer;
    m_autoDepth = autoDepth;
    const bool ok = m_swapchain.Resize(backBuffer.m_width, backBuffer.m_height, m_params.EnableAutoDepthStencil);
    m_rasterDirty = true;
    return ok;
}

void GlBackend::CreateDepthStencil(Surface& surface)
{
    // Made at once: the filter creates its surface on the drawing thread.
    glGenRenderbuffers(1, &surface.m_glRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, surface.m_glRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(surface.m_width),
                          static_cast<GLsizei>(surface.m_height));
}

void GlBackend::TextureTargetBound(Texture& texture, UINT level)
{
    texture.Upload();
    texture.MarkDrawnInto(level);
}

// Merged draws.

void GlBackend::EndMergedDraw()
{
    if (m_batcher.Empty())
        return;
    Batcher::Batch batch = m_batcher.Take();
    // The state is still the batch's: no setter has run since it began.
    const Layout layout = m_state.CurrentLayout();
    if (layout.valid && PrepareDraw(layout)) {
        const std::size_t vb = m_vertexStream.Append(batch.vertices.data(), batch.vertices.size());
        const std::size_t ib = m_indexStream.Append(batch.indices.data(), batch.indices.size() * sizeof(GLuint));
        SetupAttribs(layout, {{m_vertexStream.name, vb}}, &batch.stride);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexStream.name);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.indices.size()), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(ib));
        ++m_stats.glDraws;
    }
    m_batcher.Recycle(std::move(batch));
}

void GlBackend::DiscardMergedDraw()
{
    m_batcher.Discard();
}

void GlBackend::SetMergeDraws(bool on)
{
    m_merge = on;
}

// Draws.

void GlBackend::TakeDirtyState()
{
    const std::uint32_t dirty = m_state.dirty;
    m_state.dirty = 0;
    if ((dirty & kRasterGroups) != 0)
        m_rasterDirty = true;
    if ((dirty & kFixedFunctionGroups) != 0)
        ++m_ffGen;
    m_samplerDirty |= m_state.dirtySamplers;
    m_state.dirtySamplers = 0;
}

void GlBackend::ApplyRaster()
{
    glBindFramebuffer(GL_FRAMEBUFFER, FramebufferFor(m_state.renderTarget, m_state.depthStencil));
    ApplyRasterState(m_state, m_params.BackBufferFormat);
    m_rasterDirty = false;
}

bool GlBackend::BeginDraw(Layout& layout)
{
    EndMergedDraw();
    layout = m_state.CurrentLayout();
    return layout.valid && PrepareDraw(layout);
}

bool GlBackend::PrepareDraw(const Layout& layout)
{
    m_core->CollectGarbage();
    TakeDirtyState();
    if (m_rasterDirty)
        ApplyRaster();
    if (ProgramHook* hook = m_state.program) {
        if (!hook->Prepare(*this))
            return false;
        SetAlphaTestUniforms(m_state, hook->AlphaFuncLocation(), hook->AlphaRefLocation());
        return true;
    }
    FfProgram* p = m_fixedFunction.Program(m_state, layout, *this);
    if (p == nullptr)
        return false;
    UseProgram(p->program);
    m_fixedFunction.Upload(*p, m_state, layout, m_ffGen);
    BindTexture(0, m_state.textures[0], 0);
    return true;
}

void GlBackend::BindTexture(GLuint unit, Texture* texture, DWORD sampler)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    if (texture == nullptr || !texture->Upload()) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture->m_gl);
    if (sampler < kMaxSamplers) {
        const std::uint32_t bit = 1u << sampler;
        if ((m_samplerDirty & bit) != 0) {
            const GLuint sm = m_samplers[sampler];
            const auto& s = m_state.samplers[sampler];
            SetGlSamplerStates(sm, s[D3DSAMP_ADDRESSU], s[D3DSAMP_ADDRESSV], s[D3DSAMP_MAGFILTER],
                               s[D3DSAMP_MINFILTER], s[D3DSAMP_MIPFILTER]);
            float border[4];
            ColorToFloats(s[D3DSAMP_BORDERCOLOR], border);
            glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
            m_samplerDirty &= ~bit;
        }
        glBindSampler(unit, m_samplers[sampler]);
    }
}

GLuint GlBackend::FramebufferFor(Surface* color, Surface* depth)
{
    if (color == nullptr || color->m_kind == Surface::Kind::BackBuffer) {
        if (depth == nullptr || depth == m_autoDepth)
            return m_swapchain.Framebuffer();
    }
    GLuint colorTex = m_swapchain.ColorTexture();
    GLuint level = 0;
    if (color != nullptr && color->m_kind == Surface::Kind::TextureLevel && color->m_container != nullptr) {
        color->m_container->Upload();
        colorTex = color->m_container->m_gl;
        level = color->m_level;
    }
    GLuint depthRb = 0;
    if (depth != nullptr)
        depthRb = depth == m_autoDepth ? m_swapchain.DepthStencil() : depth->m_glRenderbuffer;
    const auto key = std::make_pair((colorTex << 4) | level, depthRb);
    auto it = m_fbos.find(key);
    if (it != m_fbos.end())
        return it->second;
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex, static_cast<GLint>(level));
    if (depthRb != 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb);
    m_fbos.emplace(key, f);
    return f;
}

// Framebuffers that draw into a texture go with it.
void GlBackend::ForgetTexture(GLuint texture)
{
    for (auto it = m_fbos.begin(); it != m_fbos.end();) {
        if ((it->first.first >> 4) == texture) {
            glDeleteFramebuffers(1, &it->second);
            it = m_fbos.erase(it);
        } else {
            ++it;
        }
    }
}

void GlBackend::SetupAttribs(const Layout& layout, const std::vector<std::pair<GLuint, std::size_t>>& streamBases,
                             const UINT* strides)
{
    bool used[kAttrCount] = {};
    for (const Attrib& a : layout.attribs) {
        if (a.stream >= streamBases.size() || streamBases[a.stream].first == 0)
            continue;
        glBindBuffer(GL_ARRAY_BUFFER, streamBases[a.stream].first);
        const void* ptr = reinterpret_cast<const void*>(streamBases[a.stream].second + a.offset);
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.size, a.type, a.normalized, static_cast<GLsizei>(strides[a.stream]), ptr);
        used[a.location] = true;
    }
    // What the vertices do not hold reads as Direct3D's defaults: white
    // diffuse, 0 elsewhere, w and texture q of 1.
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

// Uploads every bound stream and points the layout's attributes at them.
void GlBackend::BindStreams(const Layout& layout)
{
    std::vector<std::pair<GLuint, std::size_t>> bases(kMaxStreams);
    UINT strides[kMaxStreams] = {};
    for (UINT i = 0; i < kMaxStreams; ++i) {
        const Stream& st = m_state.streams[i];
        if (st.buffer == nullptr)
            continue;
        bases[i] = {st.buffer->Upload(GL_ARRAY_BUFFER), st.offset};
        strides[i] = st.stride;
    }
    SetupAttribs(layout, bases, strides);
}

std::size_t GlBackend::StreamBuffer::Append(const void* data, std::size_t bytes)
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

void GlBackend::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    m_core->CollectGarbage();
    TakeDirtyState();
    if (m_rasterDirty)
        ApplyRaster();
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
    const auto& vp = m_state.viewport;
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
    m_rasterDirty = true;
}

void GlBackend::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount)
{
    Layout layout;
    if (!BeginDraw(layout))
        return;
    BindStreams(layout);
    glDrawArrays(GlPrimitive(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
    ++m_stats.glDraws;
}

void GlBackend::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT indexCount)
{
    Layout layout;
    if (!BeginDraw(layout))
        return;
    BindStreams(layout);
    IndexBuffer& indices = *m_state.indices;
    const UINT isize = IndexSize(indices.m_format);
    indices.Upload(GL_ELEMENT_ARRAY_BUFFER);
    glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(indexCount),
                             isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * isize),
                             baseVertex);
    ++m_stats.glDraws;
}

void GlBackend::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT vertexCount, const void* vertices, UINT stride)
{
    if (!m_merge || !Batcher::Mergeable(type)) {
        DrawUser(type, vertexCount, vertices, stride, nullptr, D3DFMT_INDEX16, vertexCount);
        return;
    }
    if (!m_batcher.Empty() && !m_batcher.Accepts(stride, vertexCount))
        EndMergedDraw();
    m_batcher.Append(type, vertices, vertexCount, stride);
}

void GlBackend::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT indexCount, const void* indices,
                                       D3DFORMAT indexFormat, const void* vertices, UINT vertexCount, UINT stride)
{
    DrawUser(type, indexCount, vertices, stride, indices, indexFormat, vertexCount);
}

// One user-pointer draw of its own: count vertices, or count indices into
// vertexCount vertices.
void GlBackend::DrawUser(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride, const void* indices,
                         D3DFORMAT indexFormat, UINT vertexCount)
{
    Layout layout;
    if (!BeginDraw(layout))
        return;
    std::vector<GLuint> idx;
    if (indices != nullptr) {
        idx.resize(count);
        for (UINT i = 0; i < count; ++i)
            idx[i] = IndexAt(indices, indexFormat, i);
    }
    const std::size_t vb = m_vertexStream.Append(vertices, static_cast<std::size_t>(vertexCount) * stride);
    std::size_t ib = 0;
    if (!idx.empty())
        ib = m_indexStream.Append(idx.data(), idx.size() * sizeof(GLuint));
    SetupAttribs(layout, {{m_vertexStream.name, vb}}, &stride);
    if (idx.empty()) {
        glDrawArrays(GlPrimitive(type), 0, static_cast<GLsizei>(count));
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexStream.name);
        glDrawElements(GlPrimitive(type), static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(ib));
    }
    ++m_stats.glDraws;
}

void GlBackend::StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                            D3DTEXTUREFILTERTYPE filter)
{
    const GLuint readFbo = FramebufferFor(&source, nullptr);
    const GLuint drawFbo = FramebufferFor(&dest, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const RECT& s = sourceRect;
    const RECT& d = destRect;
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    if (dest.m_kind == Surface::Kind::TextureLevel && dest.m_container != nullptr)
        dest.m_container->MarkDrawnInto(dest.m_level);
    m_rasterDirty = true;
}

void GlBackend::Present()
{
    m_core->CollectGarbage();
    m_swapchain.Present(m_context.Window(), m_params.BackBufferWidth, m_params.BackBufferHeight);
    m_rasterDirty = true;
}

bool GlBackend::ReadBack(UINT x, UINT y, UINT width, UINT height, D3DCOLOR* out)
{
    m_swapchain.ReadBack(x, y, width, height, m_params.BackBufferFormat != D3DFMT_A8R8G8B8, out);
    m_rasterDirty = true;
    return true;
}

void GlBackend::Finish()
{
    glFinish();
}

void GlBackend::PrepareShaders()
{
    // The pending merged draw goes with the program it was begun with.
    EndMergedDraw();
    m_fixedFunction.Prebuild(m_state, *this);
}

void GlBackend::UseProgram(GLuint program)
{
    if (m_currentProgram != program) {
        glUseProgram(program);
        m_currentProgram = program;
    }
}

GLuint GlBackend::TextureName(IDirect3DBaseTexture9* texture)
{
    auto* t = static_cast<Texture*>(texture);
    return t != nullptr && t->Upload() ? t->m_gl : 0;
}

} // namespace qplat::d3d9
