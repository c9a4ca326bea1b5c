// The one graphics device of the program, with its render-state cache.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstdint>

class CAppWindow;
class CCamera;
class CShader;

// The blend presets of CGraphicsDevice::SetBlendMode. The numbers are stored
// in model materials and effect parameter blocks.
enum : DWORD {
    BLENDMODE_OPAQUE = 0,
    BLENDMODE_ALPHA = 1,            // the default
    BLENDMODE_ADD_BY_ALPHA = 2,
    BLENDMODE_SUBTRACT_BY_ALPHA = 3,
    BLENDMODE_ADD = 4,
    BLENDMODE_MULTIPLY_ADD = 5,     // source times destination plus destination
    BLENDMODE_INVERT_MULTIPLY = 6,  // source times the inverted destination
    BLENDMODE_COUNT = 7,
};

// What the device holds of these states and bindings: read from it after
// creation and after each reset, then the values last sent through the
// cached setters.
struct RenderStateCache {
    DWORD ambient = 0;
    DWORD blendMode = 0;
    DWORD cullMode = 0;
    DWORD lighting = 0;
    DWORD fog = 0;
    DWORD zEnable = 0;
    DWORD zWrite = 0;
    IDirect3DBaseTexture9* texture = nullptr;
    IDirect3DVertexBuffer9** streamBuffers = nullptr;
    UINT* streamOffsets = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    int declarationKey = 0;
    DWORD fvf = 0;
};

class CGraphicsDevice {
public:
    CGraphicsDevice();
    ~CGraphicsDevice();
    CGraphicsDevice(const CGraphicsDevice&) = delete;
    CGraphicsDevice& operator=(const CGraphicsDevice&) = delete;

    int Create(CAppWindow* window);
    void Release();
    int BeginSceneAndClear();
    int EndSceneAndPresent();
    int Recover();
    int ChangeDisplayMode(int windowed, int width, int height);

    void SetBlendMode(DWORD mode);
    void Set3DStates();
    void Set2DStates();
    void SetDefaultStates();
    // Builds the device's shader programs now, so that no later frame stops
    // to build one; the states must be the ones frames draw with.
    void PrepareShaders();

    void SetAmbient(DWORD colour);
    void SetCullMode(DWORD value);
    void SetLighting(DWORD value);
    void SetFogEnable(DWORD value);
    void SetZEnable(DWORD value);
    void SetZWriteEnable(DWORD value);
    void SetTexture(IDirect3DBaseTexture9* texture);
    void SetStreamSource(IDirect3DVertexBuffer9* buffer, UINT stride);
    void SetIndices(IDirect3DIndexBuffer9* buffer);
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration, int key);
    void SetFVF(DWORD fvf);

    void SetWorldTransform(const D3DMATRIX* matrix);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    void Clear(DWORD flags);
    void ClearDepth();
    void ClearStencil();

    IDirect3DDevice9* GetD3DDevice() const { return m_device; }
    CAppWindow* GetWindow() const { return m_window; }
    IDirect3DSurface9* GetBackBuffer() const { return m_backBuffer; }
    IDirect3DSurface9* GetDepthStencil() const { return m_depthStencil; }
    CCamera* GetCamera() const { return m_camera; }
    void SetCamera(CCamera* camera) { m_camera = camera; }
    const RenderStateCache& GetStateCache() const { return m_cache; }
    DWORD GetBlendMode() const { return m_cache.blendMode; }
    DWORD GetFogEnable() const { return m_cache.fog; }
    void GetViewportOrigin(float* x, float* y) const;
    int IsWindowed() const { return m_windowed; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_present; }
    UINT GetDisplayModeCount() const { return m_modeCount; }
    const D3DDISPLAYMODE* GetDisplayModes() const { return m_modes; }
    D3DFORMAT GetFullScreenFormat() const { return m_fullScreenFormat; }

    // Class-wide device pointers of other classes, set by Create and cleared by
    // Release. A class registers its pointer once, before the device is created.
    static void RegisterDevicePointer(CGraphicsDevice** slot);
    static void UnregisterDevicePointer(CGraphicsDevice** slot);

    // The current camera's viewport origin; installed by the camera class.
    using ViewportOriginOf = void (*)(const CCamera*, float* x, float* y);
    static ViewportOriginOf s_ViewportOriginOf;

private:
    void BuildPresentParameters();
    int ProbeCapsAndFormats();
    int TakeSurfaces();
    void ReleaseSurfaces();
    int CreateDefaultEffect(CShader* shader);
    // g_DefaultEffect made from the built-in text, made again after a reset
    // (false when that fails), and freed.
    void MakeDefaultEffect();
    int RemakeDefaultEffect();
    void FreeDefaultEffect();
    // The cache made to hold what the device holds (after creation and resets).
    void ReadCacheFromDevice();

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    D3DPRESENT_PARAMETERS m_present{};
    D3DDISPLAYMODE m_desktop{};
    D3DFORMAT m_fullScreenFormat = D3DFMT_UNKNOWN;
    IDirect3DSurface9* m_backBuffer = nullptr;
    IDirect3DSurface9* m_depthStencil = nullptr;
    D3DDEVTYPE m_deviceType = D3DDEVTYPE_HAL;
    DWORD m_maxStreams = 0;
    DWORD m_vertexShaderVersion = 0;
    DWORD m_pixelShaderVersion = 0;
    D3DFORMAT* m_formats = nullptr; // 5 entries
    UINT m_modeCount = 0;
    D3DDISPLAYMODE* m_modes = nullptr;
    RenderStateCache m_cache;
    int m_windowed = 1;
    CAppWindow* m_window = nullptr;
    CCamera* m_camera = nullptr;
};

extern CGraphicsDevice* g_GraphicsDevice;
extern CShader* g_DefaultEffect;
CGraphicsDevice* GetGraphicsDevice();

// The built-in default effect, in the effect text format.
extern const char* const g_DefaultEffectText;
extern const int g_DefaultEffectSize;
