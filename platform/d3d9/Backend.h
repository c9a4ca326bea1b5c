// What carries out a device's work. The device (Device.cpp) checks every call
// and keeps the state (DeviceState) and the counters; a back end does the
// rest. The GL back end draws; the headless one has no context, so resources
// keep their CPU data and draws are counted by the device, not executed.
#pragma once

#include "platform/d3d9/D3D9Testing.h"

#include <memory>
#include <vector>

struct SDL_Window;

namespace qplat::d3d9 {

struct Core;
struct DeviceState;
class GlDrawContext;
class Surface;
class Texture;

class Backend {
public:
    virtual ~Backend() = default;

    // The GL side that effects draw with; null when there is none.
    virtual GlDrawContext* Gl() = 0;
    // Makes the device's context current on this thread.
    virtual void MakeCurrent() = 0;
    // Gives the back buffer the size of the implicit surfaces (autoDepth may
    // be null); false when it cannot be made.
    virtual bool ResizeBackBuffer(Surface& backBuffer, Surface* autoDepth) = 0;
    // Gives a new depth-stencil surface its storage.
    virtual void CreateDepthStencil(Surface& surface) = 0;
    // A level of the texture became the render target: what is drawn into it
    // reaches its next lock.
    virtual void TextureTargetBound(Texture& texture, UINT level) = 0;

    // Sends the merged draw, if one is pending, before anything it uses changes.
    virtual void EndMergedDraw() = 0;
    virtual bool MergedDrawPending() const = 0;
    // Stage's texture is about to become texture: true when the pending merged
    // draw goes on across the change (its vertices then say which texture
    // they read); false when it must be sent first.
    virtual bool KeepMergedDrawAcross(DWORD stage, Texture* texture) = 0;
    // Forgets the pending merged draw without drawing it (the device is going).
    virtual void DiscardMergedDraw() = 0;
    virtual void SetMergeDraws(bool on) = 0;

    // The work of the calls of the same names, which the device has checked
    // and counted. Vertex and index counts are what the draw reads.
    virtual void Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual void DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount) = 0;
    virtual void DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT indexCount) = 0;
    virtual void DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT vertexCount, const void* vertices, UINT stride) = 0;
    virtual void DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT indexCount, const void* indices,
                                        D3DFORMAT indexFormat, const void* vertices, UINT vertexCount,
                                        UINT stride) = 0;
    virtual void StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                             D3DTEXTUREFILTERTYPE filter) = 0;
    virtual void Present() = 0;

    // Back-buffer texels from (x, y), width by height, row 0 at the top;
    // false when there is no picture to read.
    virtual bool ReadBack(UINT x, UINT y, UINT width, UINT height, D3DCOLOR* out) = 0;
    // The last frame put on the window (row 0 at the top) and its size;
    // false when there is no picture to read.
    virtual bool ReadWindowFrame(std::vector<D3DCOLOR>&, UINT&, UINT&) { return false; }
    // The bytes the array textures of merged sprite draws take.
    virtual std::size_t TextureArrayBytes() const { return 0; }
    // Waits for the work sent so far.
    virtual void Finish() = 0;
    // Builds the generated programs that the current state's draws may need
    // (nothing without GL).
    virtual void PrepareShaders() {}
};

// What a back end works from. All of it is the device's and outlives the
// back end.
struct BackendSetup {
    std::shared_ptr<Core> core;
    DeviceState* state = nullptr;
    const D3DPRESENT_PARAMETERS* params = nullptr;
    D3D9Stats* stats = nullptr;
    SDL_Window* window = nullptr;
};

// Null when the window offers no GL 3.3 core context with clip control.
std::unique_ptr<Backend> CreateGlBackend(const BackendSetup& setup);
std::unique_ptr<Backend> CreateHeadlessBackend();

} // namespace qplat::d3d9
