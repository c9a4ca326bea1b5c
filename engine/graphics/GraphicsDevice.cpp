/*
 * Owns the Direct3D 9 object, device and main surfaces, and puts a cache of render states and
 * bindings between callers and the device. Create opens the device, copies its real state into the
 * cache, sets defaults and only then publishes the pointer to the global and to registered slots.
 * A frame runs from BeginSceneAndClear to EndSceneAndPresent, and a failure in either leads to
 * Recover, which resets the device and rereads the cache. Setters skip values the cache already
 * holds, so cached states must be changed through them. Release undoes Create and may be called
 * again.
 */
#include "engine/graphics/GraphicsDevice.h"

#include "engine/core/AppWindow.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// Null until Create reaches Publish, and null again once the published device is released.
CGraphicsDevice* g_GraphicsDevice = nullptr;
// Hook that turns the camera into a viewport origin. While it is null, GetViewportOrigin answers
// 0, 0.
CGraphicsDevice::ViewportOriginOf CGraphicsDevice::s_ViewportOriginOf = nullptr;

namespace {

// "Direct3Dオブジェクトの生成に失敗しました" and "Direct3Dデバイスの生成に失敗しました" in Shift-JIS.
const char kNoDirect3D[] = "Direct3D\x83I\x83u\x83W\x83""F\x83N\x83g\x82\xCC\x90\xB6\x90\xAC\x82\xC9\x8E\xB8\x94s"
                           "\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// The literal is split before "f" and "C" because a hex escape takes in every hex digit that
// follows it: "\x83f" would be read as one oversized character, not as a byte and a letter.
const char kNoDevice[] = "Direct3D\x83""f\x83o\x83""C\x83X\x82\xCC\x90\xB6\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5"
                         "\x82\xDC\x82\xB5\x82\xBD";

// The render states of each blend preset, by preset number.
struct BlendRow {
    DWORD src, dest, op;
};
// Rows are indexed by preset number, so their order must follow the BLENDMODE_ values. Each result
// is source × src, combined by op with destination × dest. In row 3, a source of 200 at half alpha
// over 150 gives 150 - 100 = 50, because REVSUBTRACT takes the source from the destination. Row 6
// gives source × (1 - destination), so a white source inverts the picture.
const BlendRow kBlendRows[BLENDMODE_COUNT] = {
    {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
    {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ONE, D3DBLENDOP_ADD},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
};

// Writes straight to the device and leaves the cache alone: the caller has to record the preset in
// m_cache.blendMode. The factors take effect because SetDefaultStates turns alpha blending on.
void ApplyBlendRow(IDirect3DDevice9* device, const BlendRow& row)
{
    device->SetRenderState(D3DRS_SRCBLEND, row.src);
    device->SetRenderState(D3DRS_DESTBLEND, row.dest);
    device->SetRenderState(D3DRS_BLENDOP, row.op);
}

// Answers 0 if the query fails. Direct3D refuses such queries on a pure device, so adding
// D3DCREATE_PUREDEVICE to Create's flags would break ReadCacheFromDevice.
DWORD RenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    DWORD v = 0;
    device->GetRenderState(state, &v);
    return v;
}

std::mutex s_slotMutex;
// The list is built on first use, so a slot registered during another file's static initialisation
// finds it ready. Callers hold s_slotMutex while they use it.
std::vector<CGraphicsDevice**>& Slots()
{
    static std::vector<CGraphicsDevice**> slots;
    return slots;
}

// Sets the global and every registered slot to the same pointer, or clears them all with null.
void Publish(CGraphicsDevice* device)
{
    g_GraphicsDevice = device;
    std::lock_guard l(s_slotMutex);
    for (CGraphicsDevice** s : Slots())
        *s = device;
}

// A render state reaches the device only when it differs from the cached one.
void SetCachedState(IDirect3DDevice9* device, DWORD& cached, D3DRENDERSTATETYPE state, DWORD value)
{
    // Without a device the value is still cached, and Create later overwrites it with what the new
    // device reports.
    if (cached == value)
        return;
    cached = value;
    if (device != nullptr)
        device->SetRenderState(state, value);
}

// In order of preference: ProbeCapsAndFormats takes the first one the adapter accepts as the
// full-screen format.
const D3DFORMAT kCandidates[5] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};

} // namespace

CGraphicsDevice* GetGraphicsDevice()
{
    return g_GraphicsDevice;
}

// The slot gets the current pointer at once and later ones through Publish, so registering works
// before or after Create. Registering a slot twice keeps one entry.
void CGraphicsDevice::RegisterDevicePointer(CGraphicsDevice** slot)
{
    if (slot == nullptr)
        return;
    std::lock_guard l(s_slotMutex);
    if (std::find(Slots().begin(), Slots().end(), slot) == Slots().end())
        Slots().push_back(slot);
    *slot = g_GraphicsDevice;
}

// Must run before the slot's storage goes away, since Publish writes through every address in the
// list. The slot keeps its last value, and an unknown slot is ignored.
void CGraphicsDevice::UnregisterDevicePointer(CGraphicsDevice** slot)
{
    std::lock_guard l(s_slotMutex);
    std::erase(Slots(), slot);
}

CGraphicsDevice::CGraphicsDevice() = default;

CGraphicsDevice::~CGraphicsDevice()
{
    Release();
}

// Fills m_present for CreateDevice and Reset. It reads m_desktop when windowed, and the window's
// client size and m_fullScreenFormat when full screen, so those must be current beforehand.
void CGraphicsDevice::BuildPresentParameters()
{
    m_present = D3DPRESENT_PARAMETERS{};
    m_present.Windowed = m_windowed;
    m_present.hDeviceWindow = m_window != nullptr ? m_window->GetWindow() : nullptr;
    m_present.BackBufferCount = 1;
    m_present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_present.EnableAutoDepthStencil = TRUE;
    // The format has stencil bits, which the stencil clear at the start of each frame depends on.
    m_present.AutoDepthStencilFormat = D3DFMT_D24S8;
    m_present.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    if (m_windowed) {
        // A size of 0 in windowed mode makes Direct3D use the client area of the window.
        m_present.BackBufferWidth = 0;
        m_present.BackBufferHeight = 0;
        m_present.BackBufferFormat = m_desktop.Format;
    } else {
        m_present.BackBufferWidth = static_cast<UINT>(m_window->GetClientWidth());
        m_present.BackBufferHeight = static_cast<UINT>(m_window->GetClientHeight());
        m_present.BackBufferFormat = m_fullScreenFormat;
    }
}

// Needs m_device and m_deviceType, so it runs after a device has been created. The arrays it
// allocates are freed by Release.
int CGraphicsDevice::ProbeCapsAndFormats()
{
    D3DCAPS9 caps{};
    if (FAILED(m_device->GetDeviceCaps(&caps)))
        return 0;
    m_maxStreams = caps.MaxStreams;
    m_vertexShaderVersion = caps.VertexShaderVersion;
    m_pixelShaderVersion = caps.PixelShaderVersion;
    // At least one element, because stream 0 is used whatever the caps report.
    const DWORD n = std::max<DWORD>(1, m_maxStreams);
    m_cache.streamBuffers = new IDirect3DVertexBuffer9*[n]();
    m_cache.streamOffsets = new UINT[n]();
    m_formats = new D3DFORMAT[5]();
    for (int i = 0; i < 5; ++i)
        m_formats[i] = SUCCEEDED(m_d3d->CheckDeviceType(D3DADAPTER_DEFAULT, m_deviceType, kCandidates[i],
                                                        kCandidates[i], FALSE))
                           ? kCandidates[i]
                           : D3DFMT_UNKNOWN;
    m_fullScreenFormat = D3DFMT_UNKNOWN;
    for (int i = 0; i < 5; ++i) {
        if (m_formats[i] != D3DFMT_UNKNOWN) {
            m_fullScreenFormat = m_formats[i];
            break;
        }
    }
    m_modeCount = m_d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, m_fullScreenFormat);
    if (m_modeCount > 0) {
        // Modes that fail to enumerate leave no gaps. If the second of three fails, the third is
        // written to index 1 and the count becomes 2.
        m_modes = new D3DDISPLAYMODE[m_modeCount]();
        UINT kept = 0;
        for (UINT i = 0; i < m_modeCount; ++i)
            if (SUCCEEDED(m_d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, m_fullScreenFormat, i, &m_modes[kept])))
                ++kept;
        m_modeCount = kept;
    }
    return 1;
}

// Each getter adds a reference, which ReleaseSurfaces gives back.
int CGraphicsDevice::TakeSurfaces()
{
    if (FAILED(m_device->GetRenderTarget(0, &m_backBuffer)))
        return 0;
    if (FAILED(m_device->GetDepthStencilSurface(&m_depthStencil)))
        return 0;
    return 1;
}

// Must run before Reset, which fails while references to the old back buffer or depth surface are
// held.
void CGraphicsDevice::ReleaseSurfaces()
{
    if (m_backBuffer != nullptr) {
        m_backBuffer->Release();
        m_backBuffer = nullptr;
    }
    if (m_depthStencil != nullptr) {
        m_depthStencil->Release();
        m_depthStencil = nullptr;
    }
}

// Returns 1 only when the device is ready and published. After a failure, whatever was already
// made stays in the members until Release or the destructor frees it.
int CGraphicsDevice::Create(CAppWindow* window)
{
    if (window == nullptr)
        return 0;
    m_window = window;
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (m_d3d == nullptr) {
        MessageBoxA(nullptr, kNoDirect3D, "Error", MB_OK);
        return 0;
    }
    // Read before BuildPresentParameters, which uses the desktop format for a windowed back
    // buffer.
    m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &m_desktop);
    BuildPresentParameters();
    struct Attempt {
        D3DDEVTYPE type;
        DWORD flags;
    };
    // Tried from top to bottom until one succeeds: three ways of vertex processing on the hardware
    // device, then the reference rasteriser.
    const Attempt attempts[4] = {
        {D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED},
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED},
        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED},
        {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED},
    };
    for (const Attempt& a : attempts) {
        if (SUCCEEDED(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, a.type, window->GetWindow(), a.flags, &m_present,
                                          &m_device))) {
            m_deviceType = a.type;
            break;
        }
        // Keeps the pointer null after a failed attempt, so the check after the loop sees only a
        // real success.
        m_device = nullptr;
    }
    if (m_device == nullptr) {
        MessageBoxA(nullptr, kNoDevice, "Error", MB_OK);
        return 0;
    }
    if (!ProbeCapsAndFormats() || !TakeSurfaces())
        return 0;
    // The device starts with Direct3D's defaults, not with the cache's zeros
    // (lighting and depth writes are on): a setter asking for 0 must reach it.
    ReadCacheFromDevice();
    // Covers the whole back buffer. CreateDevice replaces the zero size of windowed mode in
    // m_present with the real one.
    const D3DVIEWPORT9 vp{0, 0, m_present.BackBufferWidth, m_present.BackBufferHeight, 0.0f, 1.0f};
    if (FAILED(m_device->SetViewport(&vp)))
        return 0;
    SetDefaultStates();
    SetBlendMode(BLENDMODE_ALPHA);
    // Presents one black frame. The device is not published yet, so a Recover in here leaves the
    // default effect alone, which does not exist so far.
    BeginSceneAndClear();
    EndSceneAndPresent();
    Publish(this);
    // Version codes carry the major number above the minor, so a plain comparison works: vertex
    // shader 2.0 is 0xFFFE0200, above 0xFFFE0101 for 1.1. Publishing comes first because
    // MakeDefaultEffect is given no device, and Release and Recover handle the effect only for the
    // published one.
    if (m_vertexShaderVersion >= D3DVS_VERSION(1, 1) && m_pixelShaderVersion >= D3DPS_VERSION(1, 1))
        MakeDefaultEffect();
    return 1;
}

void CGraphicsDevice::Release()
{
    delete[] m_formats;
    m_formats = nullptr;
    delete[] m_modes;
    m_modes = nullptr;
    m_modeCount = 0;
    delete[] m_cache.streamBuffers;
    m_cache.streamBuffers = nullptr;
    delete[] m_cache.streamOffsets;
    m_cache.streamOffsets = nullptr;
    ReleaseSurfaces();
    // The effect goes while the device is still alive and published. A device that was never
    // published does not touch it.
    if (g_GraphicsDevice == this)
        FreeDefaultEffect();
    if (m_device != nullptr) {
        m_device->Release();
        m_device = nullptr;
    }
    if (m_d3d != nullptr) {
        m_d3d->Release();
        m_d3d = nullptr;
    }
    // Another device may be the published one, and its pointer must then stay.
    if (g_GraphicsDevice == this)
        Publish(nullptr);
}

// Returns 1 only with a scene open and cleared. On 0 there is nothing to draw into, and the next
// frame tries again.
int CGraphicsDevice::BeginSceneAndClear()
{
    if (m_device == nullptr)
        return 0;
    // A reset that could not take the surfaces back is tried again here.
    if (m_backBuffer == nullptr || FAILED(m_device->BeginScene())) {
        if (!Recover())
            return 0;
        // The frame is drawn only inside a scene: begin it after the reset.
        if (FAILED(m_device->BeginScene()))
            return 0;
    }
    Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    return 1;
}

int CGraphicsDevice::EndSceneAndPresent()
{
    if (m_device == nullptr || FAILED(m_device->EndScene()))
        return 0;
    // When Present fails the result is Recover's, so 1 can also mean that the device was reset and
    // this frame was not shown.
    if (FAILED(m_device->Present(nullptr, nullptr, nullptr, nullptr)))
        return Recover();
    return 1;
}

void CGraphicsDevice::ReadCacheFromDevice()
{
    // Read once after creation and after each reset, never per draw: the
    // getters then answer what the device holds, and a setter skips only a
    // value the device really has.
    m_cache.ambient = RenderState(m_device, D3DRS_AMBIENT);
    m_cache.cullMode = RenderState(m_device, D3DRS_CULLMODE);
    m_cache.lighting = RenderState(m_device, D3DRS_LIGHTING);
    m_cache.fog = RenderState(m_device, D3DRS_FOGENABLE);
    m_cache.zEnable = RenderState(m_device, D3DRS_ZENABLE);
    m_cache.zWrite = RenderState(m_device, D3DRS_ZWRITEENABLE);
    const BlendRow held{RenderState(m_device, D3DRS_SRCBLEND), RenderState(m_device, D3DRS_DESTBLEND),
                        RenderState(m_device, D3DRS_BLENDOP)};
    // BLENDMODE_COUNT marks "no match yet". Direct3D's default blend of ONE, ZERO, ADD matches row
    // 0, so that preset is the one recorded for a fresh or reset device.
    m_cache.blendMode = BLENDMODE_COUNT;
    for (DWORD mode = 0; mode < BLENDMODE_COUNT; ++mode) {
        const BlendRow& r = kBlendRows[mode];
        if (r.src == held.src && r.dest == held.dest && r.op == held.op) {
            m_cache.blendMode = mode;
            break;
        }
    }
    // A blend no preset gives cannot be named: the device is given the opaque one.
    if (m_cache.blendMode == BLENDMODE_COUNT) {
        ApplyBlendRow(m_device, kBlendRows[BLENDMODE_OPAQUE]);
        m_cache.blendMode = BLENDMODE_OPAQUE;
    }

    // Bindings: the cache keeps no reference of its own.
    IDirect3DBaseTexture9* texture = nullptr;
    m_device->GetTexture(0, &texture);
    m_cache.texture = texture;
    if (m_cache.streamBuffers != nullptr) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0, stride = 0;
        m_device->GetStreamSource(0, &buffer, &offset, &stride);
        m_cache.streamBuffers[0] = buffer;
        m_cache.streamOffsets[0] = offset;
        if (buffer != nullptr)
            buffer->Release();
    }
    IDirect3DIndexBuffer9* indices = nullptr;
    m_device->GetIndices(&indices);
    m_cache.indexBuffer = indices;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    m_device->GetVertexDeclaration(&declaration);
    m_cache.declaration = declaration;
    // The device knows nothing of keys, so 0 records that none is known.
    m_cache.declarationKey = 0;
    DWORD fvf = 0;
    m_device->GetFVF(&fvf);
    m_cache.fvf = fvf;
    // The getters added these references. The cache only compares the pointers, and holding on to
    // them would keep resources alive and could make a later Reset fail.
    if (texture != nullptr)
        texture->Release();
    if (indices != nullptr)
        indices->Release();
    if (declaration != nullptr)
        declaration->Release();
}

// Resets the device with m_present and rebuilds what a reset destroys. It returns 1 only when all
// of it succeeded. A healthy device is reset too, which is how ChangeDisplayMode applies new
// parameters.
int CGraphicsDevice::Recover()
{
    if (m_device == nullptr)
        return 0;
    const HRESULT hr = m_device->TestCooperativeLevel();
    // A lost device cannot be reset yet. The pause keeps the frame loop from spinning until a
    // later call finds it ready.
    if (hr == D3DERR_DEVICELOST) {
        Sleep(500);
        return 0;
    }
    if (FAILED(hr) && hr != D3DERR_DEVICENOTRESET)
        return 0;
    ReleaseSurfaces();
    HWND hwnd = m_window != nullptr ? m_window->GetWindow() : nullptr;
    // SendMessage returns only after the window has handled the message, so resources that block a
    // reset can be dropped before Reset runs. The message is sent again on every failed try, so
    // its handler must cope with repeats.
    SendMessageA(hwnd, kDeviceLostMessage, 0, 0);
    if (FAILED(m_device->Reset(&m_present))) {
        Sleep(1000);
        if (FAILED(m_device->Reset(&m_present)))
            return 0;
    }
    // Reset puts the states back to Direct3D's defaults. With the old cache, the setters in
    // SetDefaultStates would skip values the device no longer has.
    ReadCacheFromDevice();
    // A missing back buffer would reach the filter's capture: try again next frame.
    if (!TakeSurfaces())
        return 0;
    SetDefaultStates();
    if (g_GraphicsDevice == this && !RemakeDefaultEffect())
        return 0;
    // Sent last, when surfaces, states and default effect are in place for handlers that rebuild
    // their own resources.
    SendMessageA(hwnd, kDeviceResetMessage, 0, 0);
    return 1;
}

// Full screen is granted only for a size that exactly matches an enumerated mode; any other size,
// such as 1000 by 700 when no mode has it, gives a window. If the reset fails, m_windowed and
// m_present keep the new mode, and the next Recover uses it.
int CGraphicsDevice::ChangeDisplayMode(int windowed, int width, int height)
{
    if (m_device == nullptr || m_window == nullptr)
        return 0;
    if (windowed != 0) {
        m_windowed = 1;
    } else {
        m_windowed = 1;
        for (UINT i = 0; i < m_modeCount; ++i) {
            if (m_modes[i].Width == static_cast<UINT>(width) && m_modes[i].Height == static_cast<UINT>(height)) {
                m_windowed = 0;
                break;
            }
        }
    }
    HWND after = m_windowed ? HWND_NOTOPMOST : HWND_TOP;
    // Comes before BuildPresentParameters, which takes the full-screen back-buffer size from the
    // client area.
    m_window->Resize(width, height, SWP_SHOWWINDOW, after);
    m_window->SetStyle(m_windowed ? WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX : WS_POPUP | WS_VISIBLE);
    BuildPresentParameters();
    if (!Recover())
        return 0;
    // The first Resize ran under the old style and before the reset, so the size is applied again.
    m_window->Resize(width, height, SWP_SHOWWINDOW, after);
    return 1;
}

void CGraphicsDevice::SetBlendMode(DWORD mode)
{
    if (mode == m_cache.blendMode)
        return;
    if (mode < BLENDMODE_COUNT && m_device != nullptr)
        ApplyBlendRow(m_device, kBlendRows[mode]);
    m_cache.blendMode = mode;
}

// Ambient and fog are not set here: after Set2DStates they stay white and off until the caller
// changes them.
void CGraphicsDevice::Set3DStates()
{
    SetZEnable(D3DZB_TRUE);
    SetZWriteEnable(TRUE);
    SetLighting(TRUE);
    SetCullMode(D3DCULL_CCW);
}

void CGraphicsDevice::Set2DStates()
{
    SetAmbient(0xFFFFFFFF);
    SetZEnable(D3DZB_FALSE);
    SetZWriteEnable(FALSE);
    SetLighting(FALSE);
    SetFogEnable(FALSE);
    SetCullMode(D3DCULL_NONE);
}

// Cached states go through their setters to keep the cache in step; the direct calls are for
// states the cache does not hold. Blend mode, culling, lighting and fog are left as they are.
void CGraphicsDevice::SetDefaultStates()
{
    if (m_device == nullptr)
        return;
    // Colour and alpha are both texture × diffuse, so a white vertex colour shows the texture
    // unchanged and vertex alpha fades it.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Pixels pass only with alpha above 5 of 255: 5 is dropped and 6 is drawn. Dropped pixels
    // write no depth either.
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_device->SetRenderState(D3DRS_ALPHAREF, 5);
    SetAmbient(0xFF000000);
    SetZEnable(D3DZB_TRUE);
    m_device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    m_device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    SetTexture(nullptr);
    SetStreamSource(nullptr, 0);
    SetIndices(nullptr);
    SetVertexDeclaration(nullptr);
    SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
}

void CGraphicsDevice::PrepareShaders()
{
    if (m_device != nullptr)
        D3D9PrepareShaders(m_device);
}

void CGraphicsDevice::SetAmbient(DWORD colour)
{
    SetCachedState(m_device, m_cache.ambient, D3DRS_AMBIENT, colour);
}

void CGraphicsDevice::SetCullMode(DWORD value)
{
    SetCachedState(m_device, m_cache.cullMode, D3DRS_CULLMODE, value);
}

void CGraphicsDevice::SetLighting(DWORD value)
{
    SetCachedState(m_device, m_cache.lighting, D3DRS_LIGHTING, value);
}

void CGraphicsDevice::SetFogEnable(DWORD value)
{
    SetCachedState(m_device, m_cache.fog, D3DRS_FOGENABLE, value);
}

void CGraphicsDevice::SetZEnable(DWORD value)
{
    SetCachedState(m_device, m_cache.zEnable, D3DRS_ZENABLE, value);
}

void CGraphicsDevice::SetZWriteEnable(DWORD value)
{
    SetCachedState(m_device, m_cache.zWrite, D3DRS_ZWRITEENABLE, value);
}

void CGraphicsDevice::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (m_cache.texture == texture)
        return;
    m_cache.texture = texture;
    if (m_device != nullptr)
        m_device->SetTexture(0, texture);
}

// Only stream 0 is used, with offset 0. The arrays exist only between Create and Release; outside
// that span nothing is compared.
void CGraphicsDevice::SetStreamSource(IDirect3DVertexBuffer9* buffer, UINT stride)
{
    if (m_cache.streamBuffers != nullptr) {
        if (m_cache.streamBuffers[0] == buffer && m_cache.streamOffsets[0] == 0)
            return;
        m_cache.streamBuffers[0] = buffer;
        m_cache.streamOffsets[0] = 0;
    }
    if (m_device != nullptr)
        m_device->SetStreamSource(0, buffer, 0, stride);
}

void CGraphicsDevice::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    if (m_cache.indexBuffer == buffer)
        return;
    m_cache.indexBuffer = buffer;
    if (m_device != nullptr)
        m_device->SetIndices(buffer);
}

void CGraphicsDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    if (m_cache.declaration == declaration)
        return;
    m_cache.declaration = declaration;
    m_cache.declarationKey = 0;
    // A declaration and an FVF replace each other on the device. If the FVF stayed cached, setting
    // FVF A, then a declaration, then A again would skip the last call and draw with the
    // declaration.
    m_cache.fvf = 0;
    if (m_device != nullptr)
        m_device->SetVertexDeclaration(declaration);
}

// A match of either pointer or key skips the call, so declarations sharing a key must describe the
// same layout. Keys should be nonzero, because 0 stands for "no key" in the cache.
void CGraphicsDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration, int key)
{
    if (m_cache.declaration == declaration || m_cache.declarationKey == key)
        return;
    m_cache.declaration = declaration;
    m_cache.declarationKey = key;
    m_cache.fvf = 0;
    if (m_device != nullptr)
        m_device->SetVertexDeclaration(declaration);
}

void CGraphicsDevice::SetFVF(DWORD fvf)
{
    if (m_cache.fvf == fvf)
        return;
    m_cache.fvf = fvf;
    // Forgotten for the same reason in the other direction: setting the earlier declaration again
    // must reach the device.
    m_cache.declaration = nullptr;
    m_cache.declarationKey = 0;
    if (m_device != nullptr)
        m_device->SetFVF(fvf);
}

// Not cached, so each call reaches the device.
void CGraphicsDevice::SetWorldTransform(const D3DMATRIX* matrix)
{
    if (m_device != nullptr)
        m_device->SetTransform(D3DTS_WORLD, matrix);
}

HRESULT CGraphicsDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    // A user-pointer draw unbinds stream 0 and the indices.
    if (m_cache.streamBuffers != nullptr) {
        m_cache.streamBuffers[0] = nullptr;
        m_cache.streamOffsets[0] = 0;
    }
    // Forgetting the bindings makes the next SetStreamSource or SetIndices reach the device even
    // for the buffer that was bound before this draw.
    m_cache.indexBuffer = nullptr;
    if (m_device == nullptr)
        return D3DERR_INVALIDCALL;
    return m_device->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}

// With no rectangles given, the clear covers the current viewport, not necessarily the whole
// target. The values are opaque black, the farthest depth and stencil 0; flags choose which of
// them are written.
void CGraphicsDevice::Clear(DWORD flags)
{
    if (m_device != nullptr)
        m_device->Clear(0, nullptr, flags, 0xFF000000, 1.0f, 0);
}

void CGraphicsDevice::ClearDepth()
{
    Clear(D3DCLEAR_ZBUFFER);
}

void CGraphicsDevice::ClearStencil()
{
    Clear(D3DCLEAR_STENCIL);
}

// Either pointer may be null if the caller needs only one coordinate.
void CGraphicsDevice::GetViewportOrigin(float* x, float* y) const
{
    float vx = 0, vy = 0;
    if (m_camera != nullptr && s_ViewportOriginOf != nullptr)
        s_ViewportOriginOf(m_camera, &vx, &vy);
    if (x != nullptr)
        *x = vx;
    if (y != nullptr)
        *y = vy;
}
