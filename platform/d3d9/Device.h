// The device: Direct3D 9's entry points. It checks every call, keeps the state
// (DeviceState), counts and traces, and hands the work to its back end (GL or
// headless).
#pragma once

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/DeviceFactory.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/win32/ComObject.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct SDL_Window;

namespace qplat::d3d9 {

class StandaloneSurface;

class Device final : public qplat::ComObject<IDirect3DDevice9> {
public:
    explicit Device(const DeviceSetup& setup);

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* shared) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    // Render-target levels only: the level takes the colour at its next
    // upload, in bands, with no CPU copy; a rectangle goes through a lock.
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;

    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;

    // The rest of creation (CreateDevice); D3D_OK or why it failed.
    HRESULT Open(bool headless, D3DPRESENT_PARAMETERS& params);

    // Layer internals: the test seams (DeviceTesting.cpp) and effects
    // (ProgramHook.h) reach these.

    // Whether the device is lost (test seams): TestCooperativeLevel reports
    // D3DERR_DEVICELOST while lost, then D3DERR_DEVICENOTRESET until a Reset.
    enum class Loss { None, Lost, NotReset };

    void Trace(const char* method, std::uint64_t a = 0, std::uint64_t b = 0, std::uint64_t c = 0)
    {
        if (m_tracing.load(std::memory_order_relaxed)) {
            std::lock_guard l(m_traceLock);
            m_trace.push_back(D3D9Call{method, a, b, c});
        }
    }
    // A state is about to change: the merged draw ends here.
    void EndMergedDraw()
    {
        SettleRenderStates();
        m_backend->EndMergedDraw();
    }
    // Render states changed while a merged draw waits are held back here
    // with the values the draw was made with: the engine turns a state off
    // for one draw and on again after it, and the next draw, made with the
    // same states again, still joins. Before anything else reaches the back
    // end, the draw goes on when every state is back, or is sent with its
    // own values first.
    void SettleRenderStates();

    std::shared_ptr<Core> m_core;
    HWND m_window = nullptr;
    SDL_Window* m_sdl = nullptr;
    D3DPRESENT_PARAMETERS m_params{};
    D3DCAPS9 m_caps{};
    DWORD m_presentMs = 0;

    Loss m_loss = Loss::None;
    int m_lostChecks = 0; // left to report while Loss::Lost
    int m_failResets = 0;
    bool m_inScene = false;

    std::atomic<bool> m_tracing{false};
    std::mutex m_traceLock; // resources may be created on other threads
    std::vector<D3D9Call> m_trace;
    D3D9Stats m_stats;

    DeviceState m_state;
    StandaloneSurface* m_backBuffer = nullptr;
    StandaloneSurface* m_autoDepth = nullptr;
    // Headless until a GL back end replaces it, so never null.
    std::unique_ptr<Backend> m_backend;

    struct HeldRenderState {
        D3DRENDERSTATETYPE state;
        DWORD value; // the pending merged draw's
    };
    static constexpr int kMaxHeldRenderStates = 8;
    HeldRenderState m_held[kMaxHeldRenderStates] = {};
    int m_heldCount = 0;

private:
    ~Device() override;

    // The implicit surfaces at this size, and the back buffer behind them.
    bool CreateBackBuffer(UINT width, UINT height);
    void SetDefaultState();
    // Stores value in slot unless it holds it already; a change ends the
    // merged draw first. True when the slot changed.
    template <class T>
    bool Change(T& slot, const T& value);
    // Binds value in slot (see Rebind) unless it is bound there already.
    template <class T>
    bool ChangeBinding(T*& slot, T* value);
    // Counts an accepted draw.
    void CountDraw(UINT primitiveCount);
    // Holds a render state's value back for the pending merged draw; false
    // when none waits or no room is left (the draw must end first).
    bool HoldRenderState(D3DRENDERSTATETYPE state);
    // Vertices every stream the vertex input reads holds (from its offset);
    // the largest number when none limits them.
    std::uint64_t StreamVertexCount() const;
    // Whether the vertices a draw reads are all in stream 0, as they must be
    // for vertices passed with the call.
    bool ReadsStream0Only() const;
    // As on Direct3D, a user-pointer draw leaves stream 0 unbound.
    void UnbindStream0();
};

} // namespace qplat::d3d9
