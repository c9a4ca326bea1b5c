// The Direct3D 9 interfaces the engine draws through, on OpenGL 3.3 core.
//
// The device renders into its own back buffer (a framebuffer object) with the
// upper-left origin and a 0..1 depth range, and flips it onto the window at
// Present. Fixed-function states are a shader generated per state set.
// Resources keep a CPU copy and may be created on any thread; every GL call is
// made on the thread that created the device, at first use or after Unlock.
// See docs/platform-d3d9.md.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IDirect3DDevice9;
class IDirect3DTexture9;

namespace qplat::d3d9 {
struct Core;
struct DeviceImpl;
} // namespace qplat::d3d9

namespace qplat::d3d9 {

// The reference count of every object of the layer. (The COM base interface
// is the sound layer's; nothing here needs QueryInterface.)
class RefCounted {
public:
    virtual ULONG AddRef();
    virtual ULONG Release();

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    std::atomic<ULONG> m_refs{1};
};

} // namespace qplat::d3d9

class IDirect3DResource9 : public qplat::d3d9::RefCounted {
public:
    virtual D3DRESOURCETYPE GetType() const = 0;

    // Layer internals.
    D3DPOOL m_pool = D3DPOOL_MANAGED;
    DWORD m_usage = 0;
    std::shared_ptr<qplat::d3d9::Core> m_core;
    // Counts the resource while it lives, when it is in the default pool.
    void TrackDefaultPool();

protected:
    ~IDirect3DResource9() override;
    bool m_trackedDefault = false;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VERTEXBUFFER; }

    // Layer internals.
    static IDirect3DVertexBuffer9* Make(std::shared_ptr<qplat::d3d9::Core> core, UINT length, DWORD usage, DWORD fvf,
                                        D3DPOOL pool);
    std::mutex m_lock;
    std::vector<BYTE> m_data;
    DWORD m_fvf = 0;
    unsigned m_gl = 0;
    bool m_dirty = true;
    int m_locks = 0;

protected:
    ~IDirect3DVertexBuffer9() override;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_INDEXBUFFER; }

    static IDirect3DIndexBuffer9* Make(std::shared_ptr<qplat::d3d9::Core> core, UINT length, DWORD usage,
                                       D3DFORMAT format, D3DPOOL pool);
    std::mutex m_lock;
    std::vector<BYTE> m_data;
    D3DFORMAT m_format = D3DFMT_INDEX16;
    unsigned m_gl = 0;
    bool m_dirty = true;
    int m_locks = 0;

protected:
    ~IDirect3DIndexBuffer9() override;
};

class IDirect3DVertexDeclaration9 : public qplat::d3d9::RefCounted {
public:
    // `count` in: capacity of `elements` (ignored when elements is null); out: entries with the end mark.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count);

    std::vector<D3DVERTEXELEMENT9> m_elements; // without the end mark
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_SURFACE; }

    // Layer internals. A surface is a texture level, the device's back buffer,
    // or a depth-stencil surface.
    enum class Kind { TextureLevel, BackBuffer, DepthStencil };
    Kind m_kind = Kind::TextureLevel;
    IDirect3DTexture9* m_container = nullptr; // texture levels share its count
    UINT m_level = 0;
    UINT m_width = 0;
    UINT m_height = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    unsigned m_glRenderbuffer = 0;
    ULONG RefCount() const { return m_refs.load(); }
    ~IDirect3DSurface9() override;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    DWORD GetLevelCount() const { return static_cast<DWORD>(m_levels.size()); }

    struct Level {
        UINT width = 0;
        UINT height = 0;
        UINT pitch = 0;
        std::vector<BYTE> bytes;
        bool dirty = true;   // CPU copy newer than GL
        bool cpuStale = false; // GL newer than CPU copy (drawn into)
        bool locked = false;
        RECT lockRect{};  // what the current lock may write
        RECT dirtyRect{}; // what the next upload sends, when dirty
    };
    std::mutex m_lock;
    std::vector<Level> m_levels;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    unsigned m_gl = 0;
    bool m_anyDirty = true;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_TEXTURE; }

    static IDirect3DTexture9* Make(std::shared_ptr<qplat::d3d9::Core> core, UINT width, UINT height, UINT levels,
                                   DWORD usage, D3DFORMAT format, D3DPOOL pool);
    std::vector<std::unique_ptr<IDirect3DSurface9, void (*)(IDirect3DSurface9*)>> m_surfaces;

protected:
    ~IDirect3DTexture9() override;
};

class IDirect3DDevice9 : public qplat::d3d9::RefCounted {
public:
    HRESULT TestCooperativeLevel();
    HRESULT GetDeviceCaps(D3DCAPS9* caps);
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);

    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* shared);
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl);

    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture);
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl);
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices);

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);

    // Layer internals.
    qplat::d3d9::DeviceImpl* m = nullptr;

protected:
    friend class IDirect3D9;
    IDirect3DDevice9() = default;
    ~IDirect3DDevice9() override;
};

class IDirect3D9 : public qplat::d3d9::RefCounted {
public:
    UINT GetAdapterCount();
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode);
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

    friend IDirect3D9* Direct3DCreate9(UINT sdkVersion);

protected:
    IDirect3D9() = default;
    std::vector<D3DDISPLAYMODE> m_modes;
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);

namespace qplat {

// Test seams. Faults apply to objects created after they are set.
struct D3D9Faults {
    bool failCreate = false;          // Direct3DCreate9 returns null
    int failCreateDeviceAttempts = 0; // the first n CreateDevice calls fail
    bool noShaderSupport = false;     // caps report no vertex or pixel shaders
    bool noFullScreenFormats = false; // CheckDeviceType refuses every format
    bool failGetDeviceCaps = false;
    bool failGetRenderTarget = false;
    bool failGetDepthStencil = false;
    bool failSetViewport = false;
};
void SetD3D9Faults(const D3D9Faults& faults);
D3D9Faults GetD3D9Faults();

// Headless devices make no GL context: resources keep their CPU data and draws
// are counted, not executed.
void SetD3D9Headless(bool headless);
bool D3D9Headless();

// Replaces the display modes that SDL reports (an empty list means none).
void SetD3D9DisplayModes(const std::vector<D3DDISPLAYMODE>& modes);
void ClearD3D9DisplayModes();

// Loses the device: BeginScene and Present fail; TestCooperativeLevel reports
// D3DERR_DEVICELOST `lostChecks` times, then D3DERR_DEVICENOTRESET until a Reset.
void D3D9LoseDevice(IDirect3DDevice9* device, int lostChecks);
// The next n Reset calls fail.
void D3D9FailResets(IDirect3DDevice9* device, int n);

// The call trace: every device call while tracing is on.
struct D3D9Call {
    std::string method;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
};
void D3D9SetTracing(IDirect3DDevice9* device, bool on);
std::vector<D3D9Call> D3D9Trace(IDirect3DDevice9* device);
void D3D9ClearTrace(IDirect3DDevice9* device);
// Calls of one method in the trace (with first argument `a` when given).
int D3D9CountCalls(IDirect3DDevice9* device, const std::string& method);
int D3D9CountCalls(IDirect3DDevice9* device, const std::string& method, std::uint64_t a);

struct D3D9Stats {
    std::uint64_t draws = 0;       // draw calls made on the device
    std::uint64_t primitives = 0;
    std::uint64_t glDraws = 0;     // draw calls sent to GL
    std::uint64_t presents = 0;    // frames put on the window
    std::uint64_t clears = 0;
    std::uint64_t resets = 0;
};
D3D9Stats D3D9GetStats(IDirect3DDevice9* device);
void D3D9ResetStats(IDirect3DDevice9* device);

// Reads the back buffer (row 0 at the top) as D3DCOLOR values; false when headless.
bool D3D9ReadBackBuffer(IDirect3DDevice9* device, std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height);
D3DCOLOR D3D9ReadPixel(IDirect3DDevice9* device, UINT x, UINT y);
// Sends the pending merged draw to GL (tests and benchmarks).
void D3D9Flush(IDirect3DDevice9* device);
// True when the device draws with GL.
bool D3D9HasGl(IDirect3DDevice9* device);
// Whether consecutive user-pointer draws are merged (on by default).
void D3D9SetMergeDraws(IDirect3DDevice9* device, bool on);

} // namespace qplat
