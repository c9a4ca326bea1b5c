/*
 * Carries out the device's draws, clears, copies and presents in OpenGL. Small triangle draws are
 * gathered in a batcher and go out as one GL draw when EndMergedDraw runs; the other draws end
 * that batch first through BeginDraw, so the order of drawing is kept. Before a draw, PrepareDraw
 * turns the device's dirty flags into framebuffer, raster, program, texture and sampler changes,
 * and SetupAttribs points the attributes at the vertices. The members remember what GL has bound
 * so that repeated binds are skipped, and code that binds or deletes behind that record must set
 * the entry to kUnknownName. Open must succeed before other calls, with the context current on the
 * calling thread.
 */
#include "platform/d3d9/GlBackend.h"

#include "platform/d3d9/Core.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/GlState.h"
#include "platform/d3d9/Resources.h"
#include "platform/win32/Allocator.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qplat::d3d9 {

namespace {

// The state groups each kind of GL work depends on.
constexpr std::uint32_t kRasterGroups = kDirtyRenderStates | kDirtyViewport | kDirtyScissor | kDirtyTargets;
// A change in one of these groups bumps m_ffGen, the number by which the fixed-function code can
// tell that its uniforms are out of date. Render states and the viewport are in both sets, because
// they feed GL state as well as the programs.
constexpr std::uint32_t kFixedFunctionGroups = kDirtyRenderStates | kDirtyTextureStages | kDirtyTransforms |
                                               kDirtyMaterial | kDirtyLights | kDirtyViewport | kDirtyVertexInput;

// The rings user-pointer draws stream through; they grow when a draw needs more.
constexpr std::size_t kVertexRingSize = 8u << 20;
constexpr std::size_t kIndexRingSize = 2u << 20;

// The largest indexed draw that is merged: a trail ribbon is far below it,
// and so small a copy costs less than a GL draw of its own.
constexpr UINT kMaxMergedVertices = 1024;
// Six indices for each vertex allowed, 6144 in all. MergeIndexed tests this before it scans the
// indices, so the scan stays short too.
constexpr UINT kMaxMergedIndices = 6 * kMaxMergedVertices;

// epoxy gives the version as ten times the major number plus the minor, so 43 is GL 4.3, where
// image copies became core. Older contexts may still have them as an extension.
bool HasCopyImage()
{
    return epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
}

// Immutable, persistently mapped buffer storage is core from GL 4.4. Without it, or when the fault
// switch turns it off, Open tells the rings to work without a persistent mapping.
bool HasPersistentMapping()
{
    return epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage");
}

// The software renderer bins a frame's triangles in blocks it allocates while
// the frame is drawn and frees when it is done: tens of megabytes at the top
// of the heap. By default the C library hands such a top back to the system
// at once, and every frame then faults the same memory in afresh, which can
// cost more than drawing it; up to kKeptHeapTop is kept for the next frame.
// A large draw's scratch arrays stay in the heap, and large pictures are
// still mapped and given back whole when freed (platform/win32/Allocator.h).
constexpr int kKeptHeapTop = 64 << 20;

// The setting belongs to the process, not to a backend, so the static makes it once however many
// backends are opened.
void KeepFrameMemory()
{
    static const bool kept = qplat::KeepFreeHeapTop(kKeptHeapTop);
    (void)kept;
}

} // namespace

// Returns null when there is no window or the context cannot be made. A backend whose Open failed
// is destroyed here, and its destructor then makes no GL call because m_open is still false.
std::unique_ptr<Backend> CreateGlBackend(const BackendSetup& setup)
{
    auto backend = std::make_unique<GlBackend>(setup);
    if (setup.window == nullptr || !backend->Open())
        return nullptr;
    return backend;
}

// Makes no GL call. What can fail is left to Open, which needs the members set here.
GlBackend::GlBackend(const BackendSetup& setup)
    : m_core(setup.core), m_state(*setup.state), m_params(*setup.params), m_stats(*setup.stats),
      m_window(setup.window)
{
}

bool GlBackend::Open()
{
    const bool vsync = m_params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    // Set before the context is created, so that GL calls made during creation already have
    // counters to go to. It is taken back on failure, since the counters may not outlive the
    // failed device.
    t_glStats = &m_stats;
    if (!m_context.Create(m_window, vsync)) {
        t_glStats = nullptr;
        return false;
    }
    m_open = true;
    KeepFrameMemory();
    m_core->gl = true;
    // These hooks let code that knows only the core end the merged draw or drop a texture's
    // framebuffers. They capture this, so the destructor has to clear them.
    m_core->flush = [this] { EndMergedDraw(); };
    m_core->forgetTexture = [this](GLuint texture) { ForgetTexture(texture); };
    const qplat::D3D9Faults faults = qplat::GetD3D9Faults();
    const bool persistent = HasPersistentMapping() && !faults.noPersistentMapping;
    // Each ring gets the address of the backend's record of the bound buffer. Rings bind buffers
    // as well, and SetupAttribs and BindElements skip binds on the strength of that record.
    m_vertexRing.Open(GL_ARRAY_BUFFER, kVertexRingSize, persistent, &m_arrayBuffer);
    m_indexRing.Open(GL_ELEMENT_ARRAY_BUFFER, kIndexRingSize, persistent, &m_elementBuffer);
    glGenSamplers(kMaxSamplers, m_samplers);
    m_arrays.Open(HasCopyImage() && !faults.noCopyImage);
    return true;
}

// The context is made current first, since the deletes below act on whichever context is current.
// Textures are released while the core still has its GL hooks, and the context goes last, after
// everything that lives in it.
GlBackend::~GlBackend()
{
    if (!m_open)
        return;
    m_context.MakeCurrent();
    m_swapchain.Release();
    CollectGarbage();
    m_fixedFunction.Release();
    DropBatchTextures();
    m_arrays.Release();
    for (auto& [key, f] : m_fbos)
        glDeleteFramebuffers(1, &f);
    m_fbos.clear();
    glDeleteSamplers(kMaxSamplers, m_samplers);
    m_vertexRing.Release();
    m_indexRing.Release();
    if (m_quadIndices != 0)
        glDeleteBuffers(1, &m_quadIndices);
    {
        // Cleared under the core's lock, so that a thread holding that lock does not see the hooks
        // half taken away. From here on nothing may call back into this object.
        std::lock_guard l(m_core->lock);
        m_core->gl = false;
        m_core->flush = nullptr;
        m_core->forgetTexture = nullptr;
    }
    m_context.Destroy();
    if (t_glStats == &m_stats)
        t_glStats = nullptr;
}

void GlBackend::MakeCurrent()
{
    m_context.MakeCurrent();
    t_glStats = &m_stats;
}

// The surfaces are remembered because FramebufferFor compares the depth surface with m_autoDepth
// to decide whether the swap chain's own framebuffer will do. autoDepth may be null.
bool GlBackend::ResizeBackBuffer(Surface& backBuffer, Surface* autoDepth)
{
    m_backBuffer = &backBuffer;
    m_autoDepth = autoDepth;
    const bool ok = m_swapchain.Resize(backBuffer.m_width, backBuffer.m_height, m_params.EnableAutoDepthStencil);
    m_unitTexture[m_activeUnit] = kUnknownName; // the swap chain bound its texture and framebuffer
    m_framebuffer = kUnknownName;
    m_rasterDirty = true;
    return ok;
}

void GlBackend::CreateDepthStencil(Surface& surface)
{
    // Named at once (the filter creates its surface on the drawing thread);
    // the store comes with the first framebuffer that draws with it.
    glGenRenderbuffers(1, &surface.m_glRenderbuffer);
}

// Does nothing the second time, or for a surface without a renderbuffer name. FramebufferFor calls
// this before it attaches the surface, because a renderbuffer without storage would leave the
// framebuffer incomplete.
void GlBackend::MakeDepthStorage(Surface& surface)
{
    if (surface.m_glStorage || surface.m_glRenderbuffer == 0)
        return;
    glBindRenderbuffer(GL_RENDERBUFFER, surface.m_glRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(surface.m_width),
                          static_cast<GLsizei>(surface.m_height));
    surface.m_glStorage = true;
}

// The texture's own pixels go to GL before the level is marked as drawn into, so that drawing
// lands on top of them.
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
    // Taken whatever happens next: a batch whose layout is invalid, or whose program cannot be
    // prepared, is dropped without a draw, and its memory is still recycled.
    Batcher::Batch batch = m_batcher.Take();
    // The state is still the batch's: no setter has run since it began, but
    // for stage 0's texture when the batch reads a shelf.
    const Layout& layout = CurrentLayout();
    if (m_batchShelf >= 0) {
        if (layout.valid)
            DrawMergedFromShelf(layout, batch);
        m_batchShelf = -1;
        m_batchLayers.clear();
        DropBatchTextures();
    } else if (layout.valid && PrepareDraw(layout)) {
        DrawBatch(layout, batch.vertices.data(), batch.vertices.size(), batch.stride, batch);
    }
    m_batcher.Recycle(std::move(batch));
}

// The attributes point at the ring's start and the draw at its vertices
// through the base vertex: a draw with the layout of the last sets nothing.
void GlBackend::DrawBatch(const Layout& layout, const void* vertices, std::size_t bytes, UINT stride,
                          const Batcher::Batch& batch)
{
    // The ring is asked for an offset that is a multiple of the stride, as the division below
    // needs. With a stride of 24, an offset of 4800 gives base vertex 200, and index 3 reads the
    // ring's vertex 203.
    const std::size_t vb = m_vertexRing.Write(vertices, bytes, stride);
    const auto base = static_cast<GLint>(vb / stride);
    const StreamBase ring = RingBase();
    SetupAttribs(layout, &ring, &stride);
    // A batch made only of quads needs no indices of its own: the shared quad buffer already holds
    // six for each quad. Otherwise the batch's indices, which count from its first vertex, are
    // streamed too.
    if (batch.quads != 0) {
        BindQuadIndices(batch.quads);
        glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(batch.quads * 6), GL_UNSIGNED_INT, nullptr, base);
    } else {
        const std::size_t ib =
            m_indexRing.Write(batch.indices.data(), batch.indices.size() * sizeof(GLuint), sizeof(GLuint));
        BindElements(m_indexRing.Name());
        glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(batch.indices.size()), GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(ib), base);
    }
    ++m_stats.glDraws;
}

// Asked while stage 0 still has its old texture: true means the batch can go on after the change,
// with both pictures as layers of one texture array. False leaves the batch's shelf and layers as
// they were, so it can still be drawn the way it was begun. A null texture on either side, another
// stage or a program hook rules this out.
bool GlBackend::KeepMergedDrawAcross(DWORD stage, Texture* texture)
{
    Texture* current = m_state.textures[0];
    if (stage != 0 || !m_merge || m_batcher.Empty() || m_state.program != nullptr || texture == nullptr ||
        current == nullptr)
        return false;
    // Uploads bind on the active unit, a new shelf there too.
    ActiveUnit(0);
    // Placing a picture can make or replace arrays, which binds them on unit 0. A changed
    // generation tells that m_unitArray can no longer be relied on.
    const std::uint64_t shelves = m_arrays.Generation();
    int shelf = -1;
    float layer = 0;
    bool kept = false;
    if (m_batchShelf >= 0) {
        kept = m_arrays.Place(*texture, m_batchShelf, shelf, layer);
    } else {
        float first = 0;
        // The first change of texture: the old picture may go on any shelf, but the new one must
        // fit on that same shelf, because a draw reads one array.
        if (m_arrays.Place(*current, -1, shelf, first) && m_arrays.Place(*texture, shelf, shelf, layer)) {
            // What is gathered so far reads the first texture's layer.
            m_batchShelf = shelf;
            // One layer for each vertex gathered so far. With 40 vertices from a picture on layer
            // 3, this makes forty entries of 3; vertices appended after the change get m_layer
            // instead.
            m_batchLayers.assign(m_batcher.VertexCount(), first);
            HoldBatchTexture(current);
            kept = true;
        }
    }
    CatchUpTextureBinds();
    if (m_arrays.Generation() != shelves)
        m_unitArray = kUnknownName;
    if (!kept)
        return false;
    HoldBatchTexture(texture);
    m_layer = layer;
    return true;
}

// The game may release a texture before the merged draw that reads it goes out, so the batch keeps
// a reference. The search keeps it to one reference per texture, however often the game switches
// back to it.
void GlBackend::HoldBatchTexture(Texture* texture)
{
    if (std::find(m_batchTextures.begin(), m_batchTextures.end(), texture) != m_batchTextures.end())
        return;
    texture->AddRef();
    m_batchTextures.push_back(texture);
}

void GlBackend::DropBatchTextures()
{
    std::vector<Texture*> held;
    // The member list is emptied before the first Release, so that code run by a texture's last
    // release does not find pointers that are already given up.
    held.swap(m_batchTextures);
    for (Texture* t : held)
        t->Release();
}

void GlBackend::DrawMergedFromShelf(const Layout& layout, const Batcher::Batch& batch)
{
    // A picture changed since it was placed (a lock on another thread) is
    // copied again.
    ActiveUnit(0);
    const std::uint64_t shelves = m_arrays.Generation();
    for (Texture* t : m_batchTextures) {
        int shelf = -1;
        float layer = 0;
        // The shelf is given, so the picture stays where the gathered vertices expect it and their
        // layers remain right. The results are not needed for that reason.
        m_arrays.Place(*t, m_batchShelf, shelf, layer);
    }
    CatchUpTextureBinds();
    if (m_arrays.Generation() != shelves)
        m_unitArray = kUnknownName;
    if (!PrepareDraw(layout, true))
        return;
    // Each vertex with its layer after it.
    const UINT stride = batch.stride;
    // The layer is a float put after the vertex's own bytes. With a stride of 24 the wide vertex
    // is 28 bytes: vertex 2 starts at byte 56 and its layer lies at byte 80.
    const UINT wide = stride + static_cast<UINT>(sizeof(float));
    const std::size_t n = batch.vertices.size() / stride;
    m_scratchVertices.resize(n * wide);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(m_scratchVertices.data() + i * wide, batch.vertices.data() + i * stride, stride);
        std::memcpy(m_scratchVertices.data() + i * wide + stride, &m_batchLayers[i], sizeof(float));
    }
    Layout withLayer = layout;
    // The new attribute's offset is the old stride, just past the original data, on stream 0. It
    // is added to a copy, as the layout itself is shared with draws that have no layer.
    withLayer.attribs.push_back({kAttrTexLayer, 1, GL_FLOAT, GL_FALSE, stride, 0});
    DrawBatch(withLayer, m_scratchVertices.data(), m_scratchVertices.size(), wide, batch);
}

// Drops the gathered vertices without drawing them. The shelf, layers and texture references go
// too, or the next batch would begin with entries that belong to this one.
void GlBackend::DiscardMergedDraw()
{
    m_batcher.Discard();
    m_batchShelf = -1;
    m_batchLayers.clear();
    DropBatchTextures();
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
    // Bits gather here until BindSamplerStates uses the sampler: a draw brings only the samplers
    // it reads up to date.
    m_samplerDirty |= m_state.dirtySamplers;
    m_state.dirtySamplers = 0;
}

void GlBackend::ApplyRaster()
{
    // FramebufferFor may already have bound the framebuffer while making it. It then set
    // m_framebuffer, and the bind below is skipped.
    const GLuint framebuffer = FramebufferFor(m_state.renderTarget, m_state.depthStencil);
    if (m_framebuffer != framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        m_framebuffer = framebuffer;
    }
    ApplyRasterState(m_state, m_params.BackBufferFormat, m_raster);
    m_rasterDirty = false;
}

// A vertex declaration takes precedence over the FVF code. An FVF's layout is worked out on first
// use and then kept in the map.
const Layout& GlBackend::CurrentLayout()
{
    if (m_state.declaration != nullptr)
        return m_state.declaration->GetLayout();
    auto it = m_fvfLayouts.find(m_state.fvf);
    if (it == m_fvfLayouts.end())
        it = m_fvfLayouts.emplace(m_state.fvf, LayoutFromFvf(m_state.fvf)).first;
    return it->second;
}

// Null means the draw is to be skipped. The merged draw goes out first, since its vertices were
// given earlier and later ones may cover them.
const Layout* GlBackend::BeginDraw()
{
    EndMergedDraw();
    const Layout& layout = CurrentLayout();
    return layout.valid && PrepareDraw(layout) ? &layout : nullptr;
}

// Garbage is collected first, because that can make cached names unknown and the steps after it
// rely on them. Dirty flags come next, as they decide whether the raster state is applied. False
// means no usable program, and nothing may be drawn.
bool GlBackend::PrepareDraw(const Layout& layout, bool textureArray)
{
    CollectGarbage();
    TakeDirtyState();
    if (m_rasterDirty)
        ApplyRaster();
    if (ProgramHook* hook = m_state.program) {
        if (!hook->Prepare(*this))
            return false;
        // The alpha test is handed to the program because core GL has no such test; a shader has
        // to discard the pixels itself.
        hook->SetAlphaTest(AlphaTestFunc(m_state), AlphaTestRef(m_state));
        return true;
    }
    FfProgram* p = m_fixedFunction.Program(m_state, layout, *this, textureArray);
    if (p == nullptr)
        return false;
    // The program must be current before its uniforms are uploaded, as plain glUniform calls write
    // to the program in use.
    UseProgram(p->program);
    m_fixedFunction.Upload(*p, m_state, layout, m_ffGen);
    if (!textureArray) {
        BindTexture(0, m_state.textures[0], 0);
        return true;
    }
    const GLuint array = m_arrays.ArrayOf(m_batchShelf);
    // A texture unit has separate bindings for 2D textures and 2D arrays, so the array has its own
    // record and leaves m_unitTexture[0] valid.
    if (m_unitArray != array) {
        ActiveUnit(0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, array);
        m_unitArray = array;
    }
    BindSamplerStates(0, 0);
    return true;
}

GlBackend::StreamBase GlBackend::RingBase()
{
    // A grown ring is a new buffer; GL detached the old one from the
    // attributes, and its name may have come back.
    if (m_vertexRing.Name() != m_vertexRingName) {
        m_vertexRingName = m_vertexRing.Name();
        for (AttribBinding& b : m_attribs)
            b.buffer = kUnknownName;
    }
    return StreamBase{m_vertexRing.Name(), 0};
}

void GlBackend::CollectGarbage()
{
    // The deletion count shows whether names really went away. When it has not moved, the records
    // stay and the next draw can still skip its binds.
    m_core->CollectGarbage();
    if (m_core->deletions == m_seenDeletions)
        return;
    // GL unbinds what it deletes, and may hand the name out again.
    m_seenDeletions = m_core->deletions;
    m_arrayBuffer = m_elementBuffer = kUnknownName;
    for (AttribBinding& b : m_attribs)
        b.buffer = kUnknownName;
    for (GLuint unit = 0; unit < kMaxSamplers; ++unit)
        m_unitTexture[unit] = m_unitSampler[unit] = kUnknownName;
    m_framebuffer = kUnknownName;
}

void GlBackend::ActiveUnit(GLuint unit)
{
    if (m_activeUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        m_activeUnit = unit;
    }
}

// Uploads bind their texture on the active unit without telling this cache; the core's count
// reveals that one did. Call this before the active unit changes, or the wrong unit's entry is
// forgotten.
void GlBackend::CatchUpTextureBinds()
{
    if (m_core->textureBinds != m_seenTextureBinds) {
        m_seenTextureBinds = m_core->textureBinds;
        m_unitTexture[m_activeUnit] = kUnknownName;
    }
}

void GlBackend::BindSampler(GLuint unit, GLuint sampler)
{
    if (m_unitSampler[unit] != sampler) {
        glBindSampler(unit, sampler);
        m_unitSampler[unit] = sampler;
    }
}

// For callers that have a GL name already. Catching up comes before ActiveUnit, while the unit
// that an upload disturbed is still the active one.
void GlBackend::BindTexture2D(GLuint unit, GLuint texture, GLuint sampler)
{
    CatchUpTextureBinds();
    if (m_unitTexture[unit] != texture) {
        ActiveUnit(unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        m_unitTexture[unit] = texture;
    }
    BindSampler(unit, sampler);
}

void GlBackend::BindTexture(GLuint unit, Texture* texture, DWORD sampler)
{
    // An upload binds on the active unit: this one.
    ActiveUnit(unit);
    // No texture, or one whose upload fails, binds name 0. The sampler is then left alone, as
    // there is nothing for it to read.
    const bool drawable = texture != nullptr && texture->Upload();
    CatchUpTextureBinds();
    const GLuint name = drawable ? texture->m_gl : 0;
    if (m_unitTexture[unit] != name) {
        ActiveUnit(unit);
        glBindTexture(GL_TEXTURE_2D, name);
        m_unitTexture[unit] = name;
    }
    if (drawable)
        BindSamplerStates(unit, sampler);
}

void GlBackend::BindSamplerStates(GLuint unit, DWORD sampler)
{
    // Unit and sampler are numbered apart, so a sampler may serve a different unit. Sampler 3 has
    // dirty bit 8; its GL object is rewritten only when that bit is set. A number out of range
    // leaves the unit's sampler as it was.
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
        BindSampler(unit, m_samplers[sampler]);
    }
}

// Gives the framebuffer for a pair of surfaces, making it on first use. A null colour surface
// counts as the back buffer. With no depth surface, or the automatic one, the back buffer uses the
// swap chain's framebuffer; other pairs are kept in m_fbos.
GLuint GlBackend::FramebufferFor(Surface* color, Surface* depth)
{
    if (color == nullptr || color->m_kind == Surface::Kind::BackBuffer) {
        if (depth == nullptr || depth == m_autoDepth)
            return m_swapchain.Framebuffer();
    }
    GLuint colorTex = m_swapchain.ColorTexture();
    GLuint level = 0;
    if (color != nullptr && color->m_kind == Surface::Kind::TextureLevel && color->m_container != nullptr) {
        // The upload comes first so that the texture has its GL name and storage before it is
        // attached. It may bind the texture, hence the catching up.
        color->m_container->Upload();
        CatchUpTextureBinds();
        colorTex = color->m_container->m_gl;
        level = color->m_level;
    }
    GLuint depthRb = 0;
    if (depth != nullptr && depth == m_autoDepth) {
        depthRb = m_swapchain.DepthStencil();
    } else if (depth != nullptr) {
        MakeDepthStorage(*depth);
        depthRb = depth->m_glRenderbuffer;
    }
    // The low four bits hold the mip level, enough for the 14 levels of an 8192 texture. Texture 5
    // at level 2 gives 82, and ForgetTexture gets 5 back by shifting right by four. A depth name
    // of 0 stands for no depth buffer.
    const auto key = std::make_pair((colorTex << 4) | level, depthRb);
    auto it = m_fbos.find(key);
    if (it != m_fbos.end())
        return it->second;
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    m_framebuffer = f;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex, static_cast<GLint>(level));
    if (depthRb != 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb);
    m_fbos.emplace(key, f);
    return f;
}

// Framebuffers that draw into a texture go with it.
void GlBackend::ForgetTexture(GLuint texture)
{
    m_arrays.Forget(texture);
    for (auto it = m_fbos.begin(); it != m_fbos.end();) {
        // The shift drops the level, so framebuffers for every level of the texture are found.
        // They must go before GL reuses the texture's name, or a new texture would match the old
        // key.
        if ((it->first.first >> 4) == texture) {
            glDeleteFramebuffers(1, &it->second);
            it = m_fbos.erase(it);
        } else {
            ++it;
        }
    }
}

// Skips the GL call when the location already has these four values. Until the first call
// constantKnown is false, so the cached numbers are not taken for GL's.
void GlBackend::SetConstantAttrib(GLuint location, float x, float y, float z, float w)
{
    AttribBinding& b = m_attribs[location];
    const float v[4] = {x, y, z, w};
    if (b.constantKnown && std::equal(v, v + 4, b.constant))
        return;
    glVertexAttrib4f(location, x, y, z, w);
    std::copy(v, v + 4, b.constant);
    b.constantKnown = true;
}

void GlBackend::SetupAttribs(const Layout& layout, const StreamBase* bases, const UINT* strides)
{
    bool used[kAttrCount] = {};
    for (const Attrib& a : layout.attribs) {
        const StreamBase& base = bases[a.stream];
        // A stream without a buffer leaves its attributes unused, and the loop at the end gives
        // them their default values.
        if (base.buffer == 0)
            continue;
        used[a.location] = true;
        AttribBinding& b = m_attribs[a.location];
        const auto stride = static_cast<GLsizei>(strides[a.stream]);
        // Where the attribute of the first vertex lies in the buffer: a stream offset of 96 and an
        // attribute offset of 12 give byte 108.
        const std::uintptr_t offset = base.offset + a.offset;
        if (!b.enabled) {
            glEnableVertexAttribArray(a.location);
            b.enabled = true;
        }
        if (b.buffer == base.buffer && b.size == a.size && b.type == a.type && b.normalized == a.normalized &&
            b.stride == stride && b.offset == offset)
            continue;
        // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER at the call,
        // so the bind has to come first.
        if (m_arrayBuffer != base.buffer) {
            glBindBuffer(GL_ARRAY_BUFFER, base.buffer);
            m_arrayBuffer = base.buffer;
        }
        glVertexAttribPointer(a.location, a.size, a.type, a.normalized, stride, reinterpret_cast<const void*>(offset));
        b.buffer = base.buffer;
        b.size = a.size;
        b.type = a.type;
        b.normalized = a.normalized;
        b.stride = stride;
        b.offset = offset;
    }
    // What the vertices do not hold reads as Direct3D's defaults: white
    // diffuse, 0 elsewhere, w and texture q of 1.
    for (GLuint i = 0; i < kAttrCount; ++i) {
        if (used[i])
            continue;
        AttribBinding& b = m_attribs[i];
        if (b.enabled) {
            glDisableVertexAttribArray(i);
            b.enabled = false;
        }
        if (i == kAttrColor0)
            SetConstantAttrib(i, 1, 1, 1, 1);
        else
            SetConstantAttrib(i, 0, 0, 0, i == kAttrPosition || i >= kAttrTexCoord0 ? 1.0f : 0.0f);
    }
}

// Uploads every bound stream and points the layout's attributes at them.
void GlBackend::BindStreams(const Layout& layout)
{
    StreamBase bases[kMaxStreams];
    UINT strides[kMaxStreams] = {};
    for (UINT i = 0; i < kMaxStreams; ++i) {
        const Stream& st = m_state.streams[i];
        if (st.buffer == nullptr)
            continue;
        // Upload is given the record of the bound array buffer, which it may change by binding.
        // The stream's offset travels with the name and is added to each attribute in
        // SetupAttribs.
        bases[i] = {st.buffer->Upload(GL_ARRAY_BUFFER, m_arrayBuffer), st.offset};
        strides[i] = st.stride;
    }
    SetupAttribs(layout, bases, strides);
}

void GlBackend::BindElements(GLuint buffer)
{
    if (m_elementBuffer != buffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
        m_elementBuffer = buffer;
    }
}

void GlBackend::BindQuadIndices(UINT quads)
{
    if (m_quadIndices == 0)
        glGenBuffers(1, &m_quadIndices);
    // Bound even when it is already large enough, since the caller draws from it at once and
    // glBufferData below fills the bound buffer.
    BindElements(m_quadIndices);
    if (quads <= m_quadCapacity)
        return;
    // At least doubles, so growing is rare: with room for 4096, a request for 5000 makes 8192.
    // Each quad is two triangles sharing a diagonal; quad 1 has indices 4, 5, 6, 4, 6, 7.
    m_quadCapacity = std::max<UINT>(quads, std::max<UINT>(4096, m_quadCapacity * 2));
    std::vector<GLuint> idx;
    idx.reserve(static_cast<std::size_t>(m_quadCapacity) * 6);
    for (GLuint q = 0; q < m_quadCapacity; ++q)
        for (GLuint k : {0u, 1u, 2u, 0u, 2u, 3u})
            idx.push_back(4 * q + k);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(GLuint)), idx.data(),
                 GL_STATIC_DRAW);
}

void GlBackend::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    // A clear needs the same target and pending state as a draw, but no program or vertices, so it
    // repeats only the first steps of PrepareDraw.
    CollectGarbage();
    TakeDirtyState();
    if (m_rasterDirty)
        ApplyRaster();
    GLbitfield bits = 0;
    float c[4];
    ColorToFloats(color, c);
    // The masks and the scissor the clear needs go through the raster cache,
    // so that the next draw sets back only what differs.
    using C = GlRasterCache;
    if ((flags & D3DCLEAR_TARGET) != 0) {
        // glClear obeys the write masks, so a mask left by a draw would keep parts of the target
        // from being cleared. The depth and stencil masks below are opened for the same reason.
        if (!m_raster.Same(C::kColorMask, 1, 1, 1, 1))
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(c[0], c[1], c[2], c[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0) {
        if (!m_raster.Same(C::kDepthMask, 1))
            glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_STENCIL) != 0) {
        if (!m_raster.Same(C::kStencilMask, 0xFF))
            glStencilMask(0xFF);
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // Only the viewport (and the given rectangles within it) is cleared.
    const auto& vp = m_state.viewport;
    if (!m_raster.Same(C::kScissor, 1))
        glEnable(GL_SCISSOR_TEST);
    // The rectangles set below bypass the cache, so its record of the scissor rectangle must not
    // be believed afterwards.
    m_raster.Forget(C::kScissorRect);
    auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        // Cuts the rectangle to the viewport. If the viewport spans x 100 to 300, a rectangle from
        // 50 to 150 clears 100 to 150. An empty result is skipped, as glScissor refuses negative
        // sizes.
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
    // The masks and scissor now suit the clear, not the device's state; this makes the next draw
    // put them right.
    m_rasterDirty = true;
}

void GlBackend::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount)
{
    const Layout* layout = BeginDraw();
    if (layout == nullptr)
        return;
    BindStreams(*layout);
    glDrawArrays(GlPrimitive(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
    ++m_stats.glDraws;
}

// A vertex buffer written lately is rewritten for every draw (a trail
// ribbon): copying what a small list reads of it costs what uploading it
// would, and the draw then joins the merged draw as user-pointer vertices do.
// A buffer left unchanged is drawn from its GL copy.
bool GlBackend::MergeIndexed(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT indexCount)
{
    const Stream& s = m_state.streams[0];
    if (!m_merge || type != D3DPT_TRIANGLELIST || indexCount > kMaxMergedIndices || !s.buffer->WrittenLately())
        return false;
    const Layout& layout = CurrentLayout();
    if (!layout.valid ||
        std::any_of(layout.attribs.begin(), layout.attribs.end(), [](const Attrib& a) { return a.stream != 0; }))
        return false;
    VertexBuffer& vb = *s.buffer;
    IndexBuffer& ib = *m_state.indices;
    // Both held until the copies are made: another thread's lock must not
    // change the indices between the range found and the vertices copied.
    std::scoped_lock l(vb.m_lock, ib.m_lock);
    const bool wide = IndexSize(ib.m_format) == 4;
    const BYTE* indices = ib.m_data.data() + static_cast<std::size_t>(startIndex) * (wide ? 4 : 2);
    // The lowest and highest index give the range of vertices to copy. Indices from 100 to 103
    // give a count of 4; with a base vertex of 20, the copy starts at vertex 120.
    UINT lo = IndexAt(indices, ib.m_format, 0), hi = lo;
    for (UINT i = 1; i < indexCount; ++i) {
        const UINT v = IndexAt(indices, ib.m_format, i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const UINT count = hi - lo + 1;
    // The device checked the indices as the last unlock left them; a lock
    // still open may have written others since, so the copy is checked too.
    const std::int64_t start = std::int64_t{baseVertex} + lo;
    // The start is signed and 64 bits wide because the base vertex may be negative, and the byte
    // count is 64 bits wide so that large values do not wrap past the size test.
    if (count > kMaxMergedVertices || start < 0 ||
        s.offset + (static_cast<std::uint64_t>(start) + count) * s.stride > vb.m_data.size())
        return false;
    if (!m_batcher.Empty() && !m_batcher.Accepts(s.stride, count))
        EndMergedDraw();
    const BYTE* first = vb.m_data.data() + s.offset + static_cast<std::size_t>(start) * s.stride;
    // The lowest index goes along because only the range from it on was copied: index 103 with a
    // lowest of 100 means the fourth copied vertex.
    m_batcher.AppendIndexed(first, count, s.stride, indices, wide, indexCount, lo);
    // A batch on a shelf needs exactly one layer per vertex, as DrawMergedFromShelf reads them
    // side by side. DrawPrimitiveUP keeps the same rule.
    if (m_batchShelf >= 0)
        m_batchLayers.insert(m_batchLayers.end(), count, m_layer);
    return true;
}

void GlBackend::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT indexCount)
{
    if (MergeIndexed(type, baseVertex, startIndex, indexCount))
        return;
    const Layout* layout = BeginDraw();
    if (layout == nullptr)
        return;
    BindStreams(*layout);
    IndexBuffer& indices = *m_state.indices;
    const UINT isize = IndexSize(indices.m_format);
    indices.Upload(GL_ELEMENT_ARRAY_BUFFER, m_elementBuffer);
    // With an element buffer bound, GL takes the pointer as a byte offset: start index 30 of
    // 16-bit indices is byte 60. GL adds the base vertex to each index itself.
    glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(indexCount),
                             isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * isize),
                             baseVertex);
    ++m_stats.glDraws;
}

// The caller's vertices are good only during the call, so a merged draw has to take them now. A
// different stride, or more vertices than the batch accepts, ends the batch and starts a new one.
void GlBackend::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT vertexCount, const void* vertices, UINT stride)
{
    if (!m_merge || !Batcher::Mergeable(type)) {
        DrawUser(type, vertexCount, vertices, stride, nullptr, D3DFMT_INDEX16, vertexCount);
        return;
    }
    if (!m_batcher.Empty() && !m_batcher.Accepts(stride, vertexCount))
        EndMergedDraw();
    m_batcher.Append(type, vertices, vertexCount, stride);
    if (m_batchShelf >= 0)
        m_batchLayers.insert(m_batchLayers.end(), vertexCount, m_layer);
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
    const Layout* layout = BeginDraw();
    if (layout == nullptr)
        return;
    const std::size_t vb = m_vertexRing.Write(vertices, static_cast<std::size_t>(vertexCount) * stride, stride);
    const auto base = static_cast<GLint>(vb / stride);
    const StreamBase ring = RingBase();
    SetupAttribs(*layout, &ring, &stride);
    if (indices == nullptr) {
        glDrawArrays(GlPrimitive(type), base, static_cast<GLsizei>(count));
    } else {
        m_scratchIndices.resize(count);
        // Indices are widened to 32 bits, so the index ring holds one type whatever the caller's
        // format and offsets stay multiples of four.
        for (UINT i = 0; i < count; ++i)
            m_scratchIndices[i] = IndexAt(indices, indexFormat, i);
        const std::size_t ib = m_indexRing.Write(m_scratchIndices.data(), count * sizeof(GLuint), sizeof(GLuint));
        BindElements(m_indexRing.Name());
        glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(ib), base);
    }
    ++m_stats.glDraws;
}

void GlBackend::StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                            D3DTEXTUREFILTERTYPE filter)
{
    // Both framebuffers are looked up before either is bound for the copy, because making a new
    // one binds it for reading and drawing alike and would undo the first bind.
    const GLuint readFbo = FramebufferFor(&source, nullptr);
    const GLuint drawFbo = FramebufferFor(&dest, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    m_framebuffer = kUnknownName;
    // A blit obeys the scissor test, so a rectangle left by a draw would cut the copy short. The
    // change goes through the raster cache, and the next draw restores the device's setting.
    if (!m_raster.Same(GlRasterCache::kScissor, 0))
        glDisable(GL_SCISSOR_TEST);
    if (!m_raster.Same(GlRasterCache::kColorMask, 1, 1, 1, 1))
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const RECT& s = sourceRect;
    const RECT& d = destRect;
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // A texture level that was copied into now has its newest pixels in GL, just as if it had been
    // drawn into.
    if (dest.m_kind == Surface::Kind::TextureLevel && dest.m_container != nullptr)
        dest.m_container->MarkDrawnInto(dest.m_level);
    m_rasterDirty = true;
}

void GlBackend::Present()
{
    CollectGarbage();
    m_swapchain.Present(m_context.Window(), m_params.BackBufferWidth, m_params.BackBufferHeight);
    m_framebuffer = kUnknownName;
    m_raster.ForgetAll(); // the window's own framebuffer was drawn on
    m_rasterDirty = true;
}

// Reading goes through the swap chain, which may bind framebuffers of its own, so the record is
// dropped and the next draw binds its target again.
bool GlBackend::ReadBack(UINT x, UINT y, UINT width, UINT height, D3DCOLOR* out)
{
    m_swapchain.ReadBack(x, y, width, height, m_params.BackBufferFormat != D3DFMT_A8R8G8B8, out);
    m_framebuffer = kUnknownName;
    m_rasterDirty = true;
    return true;
}

bool GlBackend::ReadWindowFrame(std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height)
{
    m_swapchain.ReadWindowFrame(m_params.BackBufferWidth, m_params.BackBufferHeight,
                                m_params.BackBufferFormat != D3DFMT_A8R8G8B8, pixels, width, height);
    m_framebuffer = kUnknownName;
    m_rasterDirty = true;
    return true;
}

// Waits until GL has completed the commands given so far. A batch still being gathered is not
// among them, as it has not reached GL.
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

// Null textures and failed uploads give 0. The upload may bind on the active unit; BindTexture2D
// catches up on that before it trusts its records.
GLuint GlBackend::TextureName(IDirect3DBaseTexture9* texture)
{
    auto* t = static_cast<Texture*>(texture);
    return t != nullptr && t->Upload() ? t->m_gl : 0;
}

} // namespace qplat::d3d9
