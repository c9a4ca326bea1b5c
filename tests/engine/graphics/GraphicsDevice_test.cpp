/*
 * Tests the graphics device at two levels: which Direct3D calls it makes, and what colours come
 * out. The headless fixtures record calls in a trace and check the state cache, recovery from a
 * lost device, display-mode changes and failures during creation. The GlDevice tests draw quads
 * and read the pixels back. Most fixtures create the device in SetUp; CreationFaults leaves that
 * to its tests, which must set their faults first. Trace(true) is called just before the steps
 * whose calls are to be counted.
 */
#include "GraphicsFixture.h"

#include "platform/win32/Time.h"

#include <algorithm>
#include <cmath>

namespace {

using gfxtest::GraphicsTest;
using gfxtest::RhwVertex;

// Gives each test a created device that has no GL behind it, so calls can be traced and counted
// but no pixels are drawn.
class HeadlessDevice : public GraphicsTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which prepares the environment the device is then created in.
        headless = true;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_FALSE(qplat::D3D9HasGl(D3D()));
    }
};

TEST_F(HeadlessDevice, CreationPublishesAndDefaultStatesGoThroughTheCache)
{
    EXPECT_EQ(GetGraphicsDevice(), &device);
    EXPECT_EQ(CShader::s_Device, &device);
    ASSERT_NE(g_DefaultEffect, nullptr);
    EXPECT_STREQ(g_DefaultEffect->GetName(), "Default.shd");
    // Creation leaves the cache filled with the default states, among them this FVF and blend mode
    // 1. Later tests start from these values.
    EXPECT_EQ(device.GetStateCache().fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(device.GetBlendMode(), 1u);
    EXPECT_NE(device.GetBackBuffer(), nullptr);
    EXPECT_EQ(device.GetPresentParameters().BackBufferWidth, 64u);
    EXPECT_EQ(device.GetFullScreenFormat(), D3DFMT_X8R8G8B8);

    // SetDefaultStates with a cache that already holds its values: the
    // cached setters stay silent, the direct calls are made.
    Trace(true);
    device.SetDefaultStates();
    // These 16 calls bypass the cache and are made every time. The FVF, texture and stream setters
    // below compare with the cache, find their values there and send nothing.
    EXPECT_EQ(Calls("SetTextureStageState"), 6);
    EXPECT_EQ(Calls("SetSamplerState"), 2);
    EXPECT_EQ(Calls("SetRenderState"), 8);
    EXPECT_EQ(Calls("SetFVF"), 0);
    EXPECT_EQ(Calls("SetTexture"), 0);
    EXPECT_EQ(Calls("SetStreamSource"), 0);
}

// Each setter gets 2, 2 and 3. The repeated 2 must be swallowed, which leaves two device calls for
// that render state.
TEST_F(HeadlessDevice, CachedSettersCallTheDeviceOnlyOnAChange)
{
    struct Case {
        const char* name;
        std::function<void(DWORD)> set;
        D3DRENDERSTATETYPE state;
    } cases[] = {
        {"ambient", [&](DWORD v) { device.SetAmbient(v); }, D3DRS_AMBIENT},
        {"cull", [&](DWORD v) { device.SetCullMode(v); }, D3DRS_CULLMODE},
        {"lighting", [&](DWORD v) { device.SetLighting(v); }, D3DRS_LIGHTING},
        {"fog", [&](DWORD v) { device.SetFogEnable(v); }, D3DRS_FOGENABLE},
        {"z", [&](DWORD v) { device.SetZEnable(v); }, D3DRS_ZENABLE},
        {"zwrite", [&](DWORD v) { device.SetZWriteEnable(v); }, D3DRS_ZWRITEENABLE},
    };
    for (const Case& c : cases) {
        // Restarts the trace, so each setter is counted on its own.
        Trace(true);
        c.set(2);
        c.set(2);
        c.set(3);
        EXPECT_EQ(Calls("SetRenderState", c.state), 2) << c.name;
    }
    Trace(true);
    device.Set2DStates();
    // The loop above left its states at 3, so the first Set2DStates has something to send. The
    // second finds everything cached, and the trace must not grow.
    const int first = static_cast<int>(qplat::D3D9Trace(D3D()).size());
    EXPECT_GT(first, 0);
    device.Set2DStates();
    EXPECT_EQ(static_cast<int>(qplat::D3D9Trace(D3D()).size()), first);
}

TEST_F(HeadlessDevice, BlendModeSevenSetsNothingButIsCached)
{
    Trace(true);
    // Mode 1 is already cached from creation, so this sends nothing.
    device.SetBlendMode(1);
    EXPECT_EQ(Calls("SetRenderState"), 0);
    device.SetBlendMode(7);
    EXPECT_EQ(Calls("SetRenderState"), 0);
    EXPECT_EQ(device.GetBlendMode(), 7u);
    // The device still has the settings of mode 1, but the cache now says 7, so all three blend
    // states are sent again.
    device.SetBlendMode(1);
    EXPECT_EQ(Calls("SetRenderState", D3DRS_SRCBLEND), 1);
    EXPECT_EQ(Calls("SetRenderState", D3DRS_DESTBLEND), 1);
    EXPECT_EQ(Calls("SetRenderState", D3DRS_BLENDOP), 1);
    const auto t = qplat::D3D9Trace(D3D());
    // In the trace, a is the render state and b its value. The source factor is sent before the
    // destination factor.
    EXPECT_EQ(t[0].b, static_cast<std::uint64_t>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(t[1].b, static_cast<std::uint64_t>(D3DBLEND_INVSRCALPHA));
}

TEST_F(HeadlessDevice, KeyedDeclarationAndFvfClearEachOther)
{
    const D3DVERTEXELEMENT9 elems[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* a = nullptr;
    IDirect3DVertexDeclaration9* b = nullptr;
    // Two separate objects with the same layout, so the test can tell whether the key or the
    // pointer decides.
    ASSERT_EQ(D3D()->CreateVertexDeclaration(elems, &a), D3D_OK);
    ASSERT_EQ(D3D()->CreateVertexDeclaration(elems, &b), D3D_OK);
    Trace(true);
    device.SetVertexDeclaration(a, 1);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 1);
    // A vertex format is described either by an FVF or by a declaration. Setting one clears the
    // other in the cache, so that going back to it is sent again.
    EXPECT_EQ(device.GetStateCache().fvf, 0u);
    // Another declaration under the cached key is taken for the same layout.
    device.SetVertexDeclaration(b, 1);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 1);
    EXPECT_EQ(device.GetStateCache().declaration, a);
    // An FVF clears the key, so the keyed call is sent again.
    device.SetFVF(0x144);
    EXPECT_EQ(Calls("SetFVF"), 1);
    EXPECT_EQ(device.GetStateCache().declarationKey, 0);
    device.SetVertexDeclaration(b, 1);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 2);
    // The one-argument form clears key and FVF too.
    device.SetVertexDeclaration(a);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 3);
    EXPECT_EQ(device.GetStateCache().declarationKey, 0);
    device.SetVertexDeclaration(b, 1);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 4);
    device.SetFVF(0x144);
    EXPECT_EQ(Calls("SetFVF"), 2);
    // The declaration is taken off the device and out of the cache before both objects are
    // released.
    device.SetVertexDeclaration(nullptr);
    a->Release();
    b->Release();
}

TEST_F(HeadlessDevice, UserPointerDrawForgetsStreamZero)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(D3D()->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(D3D()->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    Trace(true);
    // The stream and index setters compare only the buffer pointer, so of these four calls just
    // two reach the device.
    device.SetStreamSource(vb, 16);
    device.SetStreamSource(vb, 20); // the stride takes no part
    device.SetIndices(ib);
    device.SetIndices(ib);
    EXPECT_EQ(Calls("SetStreamSource"), 1);
    EXPECT_EQ(Calls("SetIndices"), 1);
    RhwVertex v[4];
    gfxtest::Quad(v, 0, 0, 4, 4, 0xFFFFFFFF);
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    // A draw from user memory leaves stream 0 unset in Direct3D. The cache has to forget the
    // buffer too, or the next SetStreamSource would be skipped and a later draw would have no
    // vertices; the index buffer is sent again as well.
    EXPECT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    device.SetStreamSource(vb, 16);
    device.SetIndices(ib);
    EXPECT_EQ(Calls("SetStreamSource"), 2);
    EXPECT_EQ(Calls("SetIndices"), 2);
    EXPECT_EQ(device.EndSceneAndPresent(), 1);
    // Headless draws are counted, not executed.
    const auto stats = qplat::D3D9GetStats(D3D());
    EXPECT_GE(stats.draws, 1u);
    EXPECT_EQ(stats.glDraws, 0u);
    // Unbinding empties the cache of these pointers before the buffers go. A later buffer at the
    // same address would otherwise be taken for one already set.
    device.SetStreamSource(nullptr, 0);
    device.SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(HeadlessDevice, ReleaseTwiceIsHarmless)
{
    device.Release();
    device.Release();
    // Release also clears the pointers that other code reads: the global device, the default
    // effect and the device used by CShader.
    EXPECT_EQ(GetGraphicsDevice(), nullptr);
    EXPECT_EQ(g_DefaultEffect, nullptr);
    EXPECT_EQ(CShader::s_Device, nullptr);
    EXPECT_EQ(device.GetD3DDevice(), nullptr);
}

TEST_F(HeadlessDevice, RegisteredPointersFollowTheDevice)
{
    static CGraphicsDevice* s_slot = nullptr;
    // Registering fills the slot at once with the current device, and Release sets it back to
    // null.
    CGraphicsDevice::RegisterDevicePointer(&s_slot);
    EXPECT_EQ(s_slot, &device);
    device.Release();
    EXPECT_EQ(s_slot, nullptr);
    // The slot is taken off the list again so that devices of later tests don't write to it.
    CGraphicsDevice::UnregisterDevicePointer(&s_slot);
}

// Device loss, reset and display-mode changes.
class RecoverTest : public HeadlessDevice {
protected:
    void SetUp() override
    {
        HeadlessDevice::SetUp();
        // Runs the waits on a test clock, so that they can be compared to the exact millisecond.
        qplat::SetTestClock(1000, true);
    }
    void TearDown() override
    {
        qplat::ClearTestClock();
        HeadlessDevice::TearDown();
    }
};

TEST_F(RecoverTest, LostFramesSleepAndPresentNothingThenResetInOrder)
{
    // The device stays lost for three frames. On the fourth it is ready for a reset.
    qplat::D3D9LoseDevice(D3D(), 3);
    qplat::D3D9ResetStats(D3D());
    ID3DXEffect* before = g_DefaultEffect->GetEffect();
    CShader* defaultEffect = g_DefaultEffect;
    // A marker that is not null: finding nullptr afterwards proves both that the handler ran and
    // that the surface was already gone.
    IDirect3DSurface9* surfaceAtLost = reinterpret_cast<IDirect3DSurface9*>(1);
    gfxtest::g_onMessage = [&](UINT m) {
        if (m == kDeviceLostMessage)
            surfaceAtLost = device.GetBackBuffer();
    };
    for (int frame = 0; frame < 3; ++frame) {
        const DWORD t0 = timeGetTime();
        // A lost frame returns 0 after one wait of 500 ms. It sends no message and presents
        // nothing, and the caller just tries again on the next frame.
        EXPECT_EQ(device.BeginSceneAndClear(), 0) << frame;
        EXPECT_EQ(timeGetTime() - t0, 500u) << frame;
    }
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).presents, 0u);
    EXPECT_TRUE(gfxtest::g_seen.empty());

    // Not reset: kDeviceLostMessage, the reset, the default states, the new default
    // effect, then kDeviceResetMessage; and the frame begins.
    Trace(true);
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    ASSERT_EQ(gfxtest::g_seen.size(), 2u);
    EXPECT_EQ(gfxtest::g_seen[0].message, kDeviceLostMessage);
    EXPECT_EQ(gfxtest::g_seen[1].message, kDeviceResetMessage);
    EXPECT_EQ(surfaceAtLost, nullptr); // surfaces are released before kDeviceLostMessage
    const auto trace = qplat::D3D9Trace(D3D());
    // The trace length stands for "not found". The loop keeps the first Reset but the last setting
    // of the alpha reference, and if either is missing the comparisons below fail.
    std::size_t reset = trace.size(), alphaRef = trace.size();
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].method == "Reset" && reset == trace.size())
            reset = i;
        if (trace[i].method == "SetRenderState" && trace[i].a == D3DRS_ALPHAREF && trace[i].b == 5)
            alphaRef = i;
    }
    // traceLength is how many calls had been traced when the message arrived. A call with an index
    // at or above it came after the message, and one with a lower index came before.
    EXPECT_GE(reset, gfxtest::g_seen[0].traceLength);
    EXPECT_LT(reset, alphaRef);
    EXPECT_LT(alphaRef, gfxtest::g_seen[1].traceLength);
    // Code that holds the CShader pointer can keep it across a reset: the object stays and only
    // the effect inside it is replaced.
    EXPECT_EQ(g_DefaultEffect, defaultEffect);
    EXPECT_NE(g_DefaultEffect->GetEffect(), before);
    EXPECT_NE(device.GetBackBuffer(), nullptr);
    // The scene began after the reset, so the frame can be drawn and shown.
    EXPECT_EQ(device.EndSceneAndPresent(), 1);
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).presents, 1u);
}

TEST_F(RecoverTest, CacheIsResentAfterAReset)
{
    // Fills the cache with the 2D states before the device is lost. If the cache survived the
    // reset, the second Set2DStates would send nothing and the device would keep its default
    // culling.
    device.Set2DStates();
    // A count of 0 skips the lost frames, so the next BeginSceneAndClear goes straight to the
    // reset.
    qplat::D3D9LoseDevice(D3D(), 0);
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    device.EndSceneAndPresent();
    // The reset put culling back to its default; the cache does not pretend otherwise.
    Trace(true);
    device.Set2DStates();
    EXPECT_EQ(Calls("SetRenderState", D3DRS_CULLMODE), 1);
    EXPECT_EQ(Calls("SetRenderState", D3DRS_LIGHTING), 1);
    DWORD cull = 0;
    // Asks the device itself, since the cache could hold the right value while the device does
    // not.
    D3D()->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));
}

TEST_F(RecoverTest, ResetFailingTwiceRetriesNextFrame)
{
    qplat::D3D9LoseDevice(D3D(), 0);
    // Both attempts of one frame fail, and each costs a wait of 500 ms, so the frame returns 0
    // after 1000 ms.
    qplat::D3D9FailResets(D3D(), 2);
    const DWORD t0 = timeGetTime();
    EXPECT_EQ(device.BeginSceneAndClear(), 0);
    EXPECT_EQ(timeGetTime() - t0, 1000u);
    // kDeviceLostMessage was sent once for the two attempts, and kDeviceResetMessage has to wait
    // until a reset succeeds.
    ASSERT_EQ(gfxtest::g_seen.size(), 1u);
    EXPECT_EQ(gfxtest::g_seen[0].message, kDeviceLostMessage);
    EXPECT_EQ(device.BeginSceneAndClear(), 1);
    EXPECT_EQ(gfxtest::g_seen.back().message, kDeviceResetMessage);
    device.EndSceneAndPresent();
}

TEST_F(RecoverTest, MissingSurfacesAfterAResetAreRetriedNextFrame)
{
    qplat::D3D9LoseDevice(D3D(), 0);
    qplat::D3D9Faults f;
    // The reset itself succeeds here, but the back buffer can't be fetched afterwards. The frame
    // must count as failed, because there is nothing to draw into.
    f.failGetRenderTarget = true;
    qplat::SetD3D9Faults(f);
    EXPECT_EQ(device.BeginSceneAndClear(), 0);
    EXPECT_EQ(device.GetBackBuffer(), nullptr);
    ASSERT_EQ(gfxtest::g_seen.size(), 1u); // no kDeviceResetMessage without the surfaces
    qplat::SetD3D9Faults({});
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    EXPECT_NE(device.GetBackBuffer(), nullptr);
    // The retry runs the whole path again and adds two messages to the one from the failed frame.
    ASSERT_EQ(gfxtest::g_seen.size(), 3u);
    EXPECT_EQ(gfxtest::g_seen[2].message, kDeviceResetMessage);
    EXPECT_EQ(device.EndSceneAndPresent(), 1);
}

TEST_F(RecoverTest, ChangeDisplayModeRunsTheResetPath)
{
    // 1000 x 700 is no listed mode: a window of that size.
    ASSERT_GT(device.GetDisplayModeCount(), 0u);
    // The first argument is 0 for full screen and 1 for a window. Full screen is asked for here,
    // but a size that isn't listed falls back to a window.
    ASSERT_EQ(device.ChangeDisplayMode(0, 1000, 700), 1);
    EXPECT_EQ(device.IsWindowed(), 1);
    EXPECT_EQ(device.GetPresentParameters().BackBufferWidth, 1000u);
    EXPECT_EQ(device.GetPresentParameters().BackBufferHeight, 700u);
    EXPECT_EQ(app.GetClientWidth(), 1000);
    EXPECT_EQ(app.GetStyle(), 0x00CA0000u);
    RECT r{};
    GetClientRect(app.GetWindow(), &r);
    // Measures the client area, so the 1000 pixels are what can be drawn on, without the window
    // frame.
    EXPECT_EQ(r.right, 1000);
    ASSERT_EQ(gfxtest::g_seen.size(), 2u);
    EXPECT_EQ(gfxtest::g_seen[0].message, kDeviceLostMessage);
    EXPECT_EQ(gfxtest::g_seen[1].message, kDeviceResetMessage);

    // A listed size goes full screen with a popup style.
    const D3DDISPLAYMODE listed = device.GetDisplayModes()[0];
    ASSERT_EQ(device.ChangeDisplayMode(0, static_cast<int>(listed.Width), static_cast<int>(listed.Height)), 1);
    EXPECT_EQ(device.IsWindowed(), 0);
    EXPECT_EQ(app.GetStyle(), 0x90000000u);
    EXPECT_EQ(device.GetPresentParameters().BackBufferWidth, listed.Width);
    EXPECT_EQ(device.GetPresentParameters().Windowed, FALSE);

    // A default-pool resource kept across kDeviceLostMessage (the title's film, the
    // versus filter) lives through the reset: nothing is lost on GL.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(D3D()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                   nullptr),
              D3D_OK);
    // The texture is still alive during this change and is released only afterwards, so the reset
    // must succeed with a default-pool resource outstanding.
    EXPECT_EQ(device.ChangeDisplayMode(1, 640, 480), 1);
    EXPECT_EQ(device.GetPresentParameters().BackBufferWidth, 640u);
    target->Release();
}

// Offers the device no full-screen format at all. The fault is set before the base SetUp, so it is
// in force when the device looks for its formats.
class NoFullScreen : public GraphicsTest {
protected:
    void SetUp() override
    {
        headless = true;
        faults.noFullScreenFormats = true;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
    }
};

TEST_F(NoFullScreen, EveryRequestIsWindowed)
{
    EXPECT_EQ(device.GetFullScreenFormat(), D3DFMT_UNKNOWN);
    EXPECT_EQ(device.GetDisplayModeCount(), 0u);
    qplat::SetTestClock(0, true);
    // Even an explicit request for full screen ends as a window and still counts as a success.
    EXPECT_EQ(device.ChangeDisplayMode(0, 64, 48), 1);
    EXPECT_EQ(device.IsWindowed(), 1);
    qplat::ClearTestClock();
}

// Leaves the device uncreated, because each test has to set its faults before it calls Create.
class CreationFaults : public GraphicsTest {
protected:
    void SetUp() override
    {
        headless = true;
        GraphicsTest::SetUp();
    }
};

TEST_F(CreationFaults, FailuresShowTheirMessageAndReturnZero)
{
    qplat::D3D9Faults f;
    f.failCreate = true;
    qplat::SetD3D9Faults(f);
    EXPECT_EQ(device.Create(&app), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Direct3D\u30aa\u30d6\u30b8\u30a7\u30af\u30c8\u306e\u751f\u6210\u306b\u5931\u6557\u3057\u307e\u3057\u305f");
    EXPECT_EQ(boxes[0].caption, "Error");
    // Release also cleans up after a failed Create, so the next attempt starts from an empty
    // device.
    device.Release();

    f = {};
    // Creating the device is tried four times with different settings. Four failures use up all
    // the attempts and bring up the second message.
    f.failCreateDeviceAttempts = 4;
    qplat::SetD3D9Faults(f);
    EXPECT_EQ(device.Create(&app), 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Direct3D\u30c7\u30d0\u30a4\u30b9\u306e\u751f\u6210\u306b\u5931\u6557\u3057\u307e\u3057\u305f");
    device.Release();

    // The fourth attempt (reference device) still succeeds.
    f.failCreateDeviceAttempts = 3;
    qplat::SetD3D9Faults(f);
    EXPECT_EQ(device.Create(&app), 1);
    // Three failures followed by a success show no message: the user hears of it only when the
    // last attempt has failed too.
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(device.Create(nullptr), 0);
}

TEST_F(CreationFaults, WithoutShadersThereIsNoDefaultEffect)
{
    qplat::D3D9Faults f;
    f.noShaderSupport = true;
    qplat::SetD3D9Faults(f);
    // Missing shader support does not make creation fail. Code that uses g_DefaultEffect must
    // therefore be ready for it to be null.
    EXPECT_EQ(device.Create(&app), 1);
    EXPECT_EQ(g_DefaultEffect, nullptr);
    EXPECT_EQ(GetGraphicsDevice(), &device);
}

TEST_F(CreationFaults, SurfaceOrViewportFailureReturnsZeroWithoutMessage)
{
    // Each pass switches on just one of the three faults, so each failure is seen alone. Release
    // makes room for the next Create.
    for (int which = 0; which < 3; ++which) {
        qplat::D3D9Faults f;
        f.failGetRenderTarget = which == 0;
        f.failGetDepthStencil = which == 1;
        f.failSetViewport = which == 2;
        qplat::SetD3D9Faults(f);
        EXPECT_EQ(device.Create(&app), 0) << which;
        device.Release();
    }
    EXPECT_TRUE(boxes.empty());
}

// Drawing on GL.
class GlDevice : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
    }
    // Covers the area 64 x 48 with one colour using the current blend mode. The size is fixed and
    // does not follow the back buffer.
    void Fill(D3DCOLOR c)
    {
        RhwVertex v[4];
        gfxtest::Quad(v, 0, 0, 64, 48, c);
        device.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    }
};

TEST_F(GlDevice, FirstFrameIsBlack)
{
    // No scene has been drawn yet, so creation itself must leave the back buffer black and opaque.
    EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(63, 47), 0xFF000000u);
}

TEST_F(GlDevice, DisplayModeChangeResizesTheBackBuffer)
{
    qplat::SetTestClock(0, true);
    ASSERT_EQ(device.ChangeDisplayMode(1, 80, 60), 1);
    qplat::ClearTestClock();
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    device.Set2DStates();
    Fill(0xFF00FF00);
    device.EndSceneAndPresent();
    std::vector<D3DCOLOR> pixels;
    UINT w = 0, h = 0;
    ASSERT_TRUE(qplat::D3D9ReadBackBuffer(D3D(), pixels, w, h));
    EXPECT_EQ(w, 80u);
    EXPECT_EQ(h, 60u);
    // The rows are now 80 pixels long, so pixel (10, 10) has the index 10 * 80 + 10 = 810.
    EXPECT_EQ(pixels[10 * 80 + 10], 0xFF00FF00u);
    EXPECT_EQ(pixels[50 * 80 + 70], 0xFF000000u); // the fill covers the old 64 x 48 only
}

TEST_F(GlDevice, BlendPresetsGiveTheirColours)
{
    // The two fill colours below as fractions, red first: 51 / 255 is 0.2 and 204 / 255 is 0.8.
    const float d[3] = {0.2f, 0.4f, 0.6f};
    const float s[3] = {0.8f, 0.4f, 0.2f};
    const float a = 128.0f / 255.0f;
    // Modes 2 to 5 can leave the range from 0 to 1, and the hardware clamps the result. In mode 3
    // red is 0.2 - 0.8 * 0.502, which is below zero and becomes 0.
    auto sat = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    // Gives one channel of the result from source and destination. For red, mode 1 is 0.8 * 0.502
    // + 0.2 * 0.498, about 0.50; mode 5 is 0.8 * 0.2 + 0.2 = 0.36 and mode 6 is 0.8 * 0.8 = 0.64.
    struct Case {
        DWORD mode;
        std::function<float(float, float)> f;
    } cases[] = {
        {0, [&](float sv, float) { return sv; }},
        {1, [&](float sv, float dv) { return sv * a + dv * (1 - a); }},
        {2, [&](float sv, float dv) { return sat(sv * a + dv); }},
        {3, [&](float sv, float dv) { return sat(dv - sv * a); }},
        {4, [&](float sv, float dv) { return sat(sv + dv); }},
        {5, [&](float sv, float dv) { return sat(sv * dv + dv); }},
        {6, [&](float sv, float dv) { return sv * (1 - dv); }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set2DStates();
        // The background is laid down without blending, so each mode meets the same destination
        // colour.
        device.SetBlendMode(0);
        Fill(D3DCOLOR_ARGB(255, 51, 102, 153));
        device.SetBlendMode(c.mode);
        Fill(D3DCOLOR_ARGB(128, 204, 102, 51));
        device.EndSceneAndPresent();
        float want[3];
        for (int i = 0; i < 3; ++i)
            want[i] = c.f(s[i], d[i]);
        EXPECT_TRUE(gfxtest::Near(Pixel(10, 10), want)) << "mode " << c.mode;
    }
}

TEST_F(GlDevice, StateSetsDecideDepthAndCulling)
{
    // 3D: depth test on, so a farther quad drawn later stays hidden; a
    // counter-clockwise triangle is culled.
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    device.Set3DStates();
    device.SetBlendMode(0);
    device.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    RhwVertex near[4], far[4];
    // A smaller z is nearer: 0.2 must win over 0.8 in the left half, while the right half has only
    // the far quad.
    gfxtest::Quad(near, 0, 0, 32, 48, 0xFFFF0000, 0.2f);
    gfxtest::Quad(far, 0, 0, 64, 48, 0xFF00FF00, 0.8f);
    device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, near, sizeof(RhwVertex));
    device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, far, sizeof(RhwVertex));
    // The corners run down the left side and then up to the right, which is counter-clockwise on
    // screen. At z 0.1 the triangle is nearer than both quads, so only culling can keep it hidden.
    RhwVertex ccw[3] = {{40, 2, 0.1f, 1, 0xFF0000FF}, {40, 40, 0.1f, 1, 0xFF0000FF}, {62, 2, 0.1f, 1, 0xFF0000FF}};
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(RhwVertex));
    device.EndSceneAndPresent();
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(50, 30), 0xFF00FF00u);
    // This pixel lies inside the triangle. Green shows that the triangle was dropped, and the same
    // pixel turns blue in the 2D part.
    EXPECT_EQ(Pixel(42, 5), 0xFF00FF00u);

    // 2D: no depth test and no culling: later draws cover earlier ones.
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    device.Set2DStates();
    device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, near, sizeof(RhwVertex));
    device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, far, sizeof(RhwVertex));
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(RhwVertex));
    device.EndSceneAndPresent();
    EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(Pixel(42, 5), 0xFF0000FFu);
}

TEST_F(GlDevice, AlphaTestOfTheDefaultStatesDropsNearlyClearPixels)
{
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    device.Set2DStates();
    // Without blending, a pixel that passes the test is written as plain white. With mode 1 an
    // alpha of 6 would be hardly visible, and the two halves would be hard to tell apart.
    device.SetBlendMode(0);
    RhwVertex v[4];
    // The alpha reference is 5 and only greater values pass, so 5 is the highest alpha that is
    // dropped and 6 the lowest that is drawn.
    gfxtest::Quad(v, 0, 0, 32, 48, D3DCOLOR_ARGB(5, 255, 255, 255));
    device.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    gfxtest::Quad(v, 32, 0, 64, 48, D3DCOLOR_ARGB(6, 255, 255, 255));
    device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    device.EndSceneAndPresent();
    EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
    EXPECT_EQ(Pixel(40, 10), 0xFFFFFFFFu);
}

TEST_F(GlDevice, SpritesOfOneStateMergeIntoOneGlDraw)
{
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    device.Set2DStates();
    device.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Counting starts after the state changes, so only the draws of this test are in the totals.
    qplat::D3D9ResetStats(D3D());
    for (int i = 0; i < 8; ++i) {
        RhwVertex v[4];
        // Eight quads, each 8 wide, fill the row from 0 to 64, with red rising in steps of 30 up
        // to 210. The vertex array is used anew each time, so merging has to copy the vertices at
        // the call.
        gfxtest::Quad(v, static_cast<float>(i * 8), 0, static_cast<float>(i * 8 + 8), 8,
                      D3DCOLOR_ARGB(255, 30 * i, 0, 0));
        device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    }
    device.SetBlendMode(4); // a change of state ends the run
    RhwVertex v[4];
    gfxtest::Quad(v, 0, 10, 8, 18, 0xFF0000FF);
    device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    device.EndSceneAndPresent();
    // Nine draws were asked for but only two were sent on: the run of eight and the one after the
    // blend change. The counts are read after the frame has ended, when no run is waiting any
    // more.
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).draws, 9u);
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).glDraws, 2u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Pixel(static_cast<UINT>(i * 8 + 4), 4), D3DCOLOR_ARGB(255, 30 * i, 0, 0)) << i;
    // Mode 4 adds the source to the destination, and on the black background the blue comes out
    // unchanged.
    EXPECT_EQ(Pixel(4, 14), 0xFF0000FFu);
}

} // namespace
