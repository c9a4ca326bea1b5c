// The back end that draws with GL: it applies the device's state to GL before
// each draw (what is marked dirty), draws with the generated fixed-function
// program or an effect pass's, merges consecutive user-pointer draws and
// small indexed draws from buffers rewritten for them, and owns the context
// and the back buffer.
#pragma once

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/Batcher.h"
#include "platform/d3d9/Context.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/FixedFunction.h"
#include "platform/d3d9/GlState.h"
#include "platform/d3d9/ProgramHook.h"
#include "platform/d3d9/StreamRing.h"
#include "platform/d3d9/Swapchain.h"
#include "platform/d3d9/TextureArrays.h"
#include "platform/d3d9/VertexLayout.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qplat::d3d9 {

class GlBackend final : public Backend, public GlDrawContext {
public:
    explicit GlBackend(const BackendSetup& setup);
    ~GlBackend() override;
    GlBackend(const GlBackend&) = delete;
    GlBackend& operator=(const GlBackend&) = delete;

    // Makes the context and the GL objects the device draws with; false when
    // the window offers no usable context.
    bool Open();

    GlDrawContext* Gl() override { return this; }
    void MakeCurrent() override;
    bool ResizeBackBuffer(Surface& backBuffer, Surface* autoDepth) override;
    void CreateDepthStencil(Surface& surface) override;
    void TextureTargetBound(Texture& texture, UINT level) override;

    void EndMergedDraw() override;
    bool MergedDrawPending() const override { return !m_batcher.Empty(); }
    bool KeepMergedDrawAcross(DWORD stage, Texture* texture) override;
    void DiscardMergedDraw() override;
    void SetMergeDraws(bool on) override;

    void Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    void DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount) override;
    void DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT indexCount) override;
    void DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT vertexCount, const void* vertices, UINT stride) override;
    void DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT indexCount, const void* indices, D3DFORMAT indexFormat,
                                const void* vertices, UINT vertexCount, UINT stride) override;
    void StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                     D3DTEXTUREFILTERTYPE filter) override;
    void Present() override;

    bool ReadBack(UINT x, UINT y, UINT width, UINT height, D3DCOLOR* out) override;
    bool ReadWindowFrame(std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height) override;
    std::size_t TextureArrayBytes() const override { return m_arrays.Bytes(); }
    void Finish() override;
    void PrepareShaders() override;

    void UseProgram(GLuint program) override;
    GLuint TextureName(IDirect3DBaseTexture9* texture) override;
    void BindTexture2D(GLuint unit, GLuint texture, GLuint sampler) override;

private:
    // Where a vertex stream's data lies in GL.
    struct StreamBase {
        GLuint buffer = 0;
        std::size_t offset = 0;
    };
    // What GL holds for a vertex attribute, so that a draw with the layout
    // of the last one sets none of them again.
    struct AttribBinding {
        bool enabled = false;
        GLuint buffer = 0;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        GLsizei stride = 0;
        std::uintptr_t offset = 0;
        bool constantKnown = false; // the value read while disabled
        float constant[4] = {};
    };
    static constexpr GLuint kUnknownName = ~0u;

    // Moves what the device marked dirty into what this back end must redo.
    void TakeDirtyState();
    void ApplyRaster();
    // Ends the merged draw and prepares one with the current state; false
    // when the state cannot draw.
    const Layout* BeginDraw();
    // The layout of the bound declaration or FVF code, made once per code.
    const Layout& CurrentLayout();
    // textureArray: stage 0 reads the merged draw's texture shelf.
    bool PrepareDraw(const Layout& layout, bool textureArray = false);
    void BindSamplerStates(GLuint unit, DWORD sampler);
    // The merged draw's textures as layers of one shelf, its vertices with
    // their layers.
    void DrawMergedFromShelf(const Layout& layout, const Batcher::Batch& batch);
    void DropBatchTextures();
    void HoldBatchTexture(Texture* texture);
    void DrawBatch(const Layout& layout, const void* vertices, std::size_t bytes, UINT stride,
                   const Batcher::Batch& batch);
    void BindTexture(GLuint unit, Texture* texture, DWORD sampler);
    // A depth-stencil surface's store, made on its first framebuffer.
    void MakeDepthStorage(Surface& surface);
    GLuint FramebufferFor(Surface* color, Surface* depth);
    void ForgetTexture(GLuint texture);
    void SetupAttribs(const Layout& layout, const StreamBase* bases, const UINT* strides);
    void SetConstantAttrib(GLuint location, float x, float y, float z, float w);
    void BindStreams(const Layout& layout);
    // Deletes what waits on this thread; bindings of deleted names are forgotten.
    void CollectGarbage();
    // The vertex ring as a stream, after its latest write.
    StreamBase RingBase();
    void ActiveUnit(GLuint unit);
    void BindSampler(GLuint unit, GLuint sampler);
    // What the drawing thread bound outside the back end makes the active
    // unit's texture unknown.
    void CatchUpTextureBinds();
    void BindElements(GLuint buffer);
    // A buffer of quad indices (0 1 2 0 2 3, 4 5 6 4 6 7, ...) for at least
    // `quads` quads, bound.
    void BindQuadIndices(UINT quads);
    void DrawUser(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride, const void* indices,
                  D3DFORMAT indexFormat, UINT vertexCount);
    // Adds a small indexed list from a buffer written lately to the merged
    // draw; false when the draw is not one to merge.
    bool MergeIndexed(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT indexCount);

    std::shared_ptr<Core> m_core;
    DeviceState& m_state;
    const D3DPRESENT_PARAMETERS& m_params;
    D3D9Stats& m_stats;
    SDL_Window* m_window = nullptr;
    bool m_open = false;

    Context m_context;
    Swapchain m_swapchain;
    Surface* m_backBuffer = nullptr; // the device's; it outlives this
    Surface* m_autoDepth = nullptr;
    FixedFunction m_fixedFunction;
    Batcher m_batcher;
    bool m_merge = true;
    StreamRing m_vertexRing;
    StreamRing m_indexRing;
    GLuint m_quadIndices = 0;
    UINT m_quadCapacity = 0;
    std::vector<GLuint> m_scratchIndices;
    GLuint m_samplers[kMaxSamplers] = {};

    // What GL holds: buffers, attributes, texture units.
    GLuint m_arrayBuffer = 0;
    GLuint m_elementBuffer = 0;
    AttribBinding m_attribs[kAttrCount];
    GLuint m_activeUnit = 0;
    GLuint m_unitTexture[kMaxSamplers] = {};
    GLuint m_unitSampler[kMaxSamplers] = {};
    std::uint64_t m_seenTextureBinds = 0;
    std::uint64_t m_seenDeletions = 0;
    GLuint m_vertexRingName = 0; // the ring's buffer the attributes were set for
    GLuint m_unitArray = kUnknownName; // the array texture bound to unit 0
    GLuint m_framebuffer = kUnknownName;
    GlRasterCache m_raster;
    std::unordered_map<DWORD, Layout> m_fvfLayouts;

    // Sprites from several textures in one merged draw.
    TextureArrays m_arrays;
    int m_batchShelf = -1;             // the shelf the pending draw reads; -1: its one texture
    std::vector<float> m_batchLayers;  // per vertex gathered, while it reads a shelf
    float m_layer = 0;                 // the layer of the current texture there
    std::vector<Texture*> m_batchTextures; // held until the draw is sent
    std::vector<BYTE> m_scratchVertices;
    std::map<std::pair<GLuint, GLuint>, GLuint> m_fbos; // (texture/level key, depth) -> fbo

    // What the state's dirty bits have turned into here.
    bool m_rasterDirty = true;
    std::uint32_t m_samplerDirty = kAllSamplersDirty;
    std::uint64_t m_ffGen = 1; // generation of the fixed-function uniforms
    GLuint m_currentProgram = 0;
};

} // namespace qplat::d3d9
