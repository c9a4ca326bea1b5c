// The back end that draws with GL: it applies the device's state to GL before
// each draw (what is marked dirty), draws with the generated fixed-function
// program or an effect pass's, merges consecutive user-pointer draws, and
// owns the context and the back buffer.
#pragma once

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/Batcher.h"
#include "platform/d3d9/Context.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/FixedFunction.h"
#include "platform/d3d9/ProgramHook.h"
#include "platform/d3d9/Swapchain.h"

#include <map>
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
    void Finish() override;
    void PrepareShaders() override;

    void UseProgram(GLuint program) override;
    GLuint TextureName(IDirect3DBaseTexture9* texture) override;

private:
    // A buffer that user-pointer draws append to, started again (larger if
    // need be) when what comes does not fit.
    struct StreamBuffer {
        GLenum target = GL_ARRAY_BUFFER;
        std::size_t minSize = 0;
        std::size_t align = 1;
        GLuint name = 0;
        std::size_t size = 0;
        std::size_t used = 0;
        // Where the bytes went.
        std::size_t Append(const void* data, std::size_t bytes);
    };

    // Moves what the device marked dirty into what this back end must redo.
    void TakeDirtyState();
    void ApplyRaster();
    // Ends the merged draw and prepares one with the current state; false
    // when the state cannot draw.
    bool BeginDraw(Layout& layout);
    bool PrepareDraw(const Layout& layout);
    void BindTexture(GLuint unit, Texture* texture, DWORD sampler);
    GLuint FramebufferFor(Surface* color, Surface* depth);
    void ForgetTexture(GLuint texture);
    void SetupAttribs(const Layout& layout, const std::vector<std::pair<GLuint, std::size_t>>& streamBases,
                      const UINT* strides);
    void BindStreams(const Layout& layout);
    void DrawUser(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride, const void* indices,
                  D3DFORMAT indexFormat, UINT vertexCount);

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
    StreamBuffer m_vertexStream{GL_ARRAY_BUFFER, 4u << 20, 16};
    StreamBuffer m_indexStream{GL_ELEMENT_ARRAY_BUFFER, 1u << 20, 1};
    GLuint m_samplers[kMaxSamplers] = {};
    std::map<std::pair<GLuint, GLuint>, GLuint> m_fbos; // (texture/level key, depth) -> fbo

    // What the state's dirty bits have turned into here.
    bool m_rasterDirty = true;
    std::uint32_t m_samplerDirty = kAllSamplersDirty;
    std::uint64_t m_ffGen = 1; // generation of the fixed-function uniforms
    GLuint m_currentProgram = 0;
};

} // namespace qplat::d3d9
