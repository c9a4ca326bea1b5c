// The graphics device across a display-mode change: default-pool resources
// the game keeps alive (the title's film, the versus filter) do not stop it,
// and the render-state cache answers what the device holds afterwards.
#include "GraphicsFixture.h"

#include "engine/graphics/Filter.h"
#include "engine/graphics/Texture.h"
#include "engine/math/Geometry.h"
#include "platform/win32/Time.h"

namespace {

using gfxtest::GraphicsTest;

DWORD DeviceState(IDirect3DDevice9* d, D3DRENDERSTATETYPE s)
{
    DWORD v = 0xDEADBEEF;
    EXPECT_EQ(d->GetRenderState(s, &v), D3D_OK);
    return v;
}

class HeadlessReset : public GraphicsTest {
protected:
    void SetUp() override
    {
        headless = true;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        qplat::SetTestClock(1000, true); // a failed reset's wait passes at once
    }
    void TearDown() override
    {
        qplat::ClearTestClock();
        GraphicsTest::TearDown();
    }
};

TEST_F(HeadlessReset, CachedStatesAfterADisplayModeChangeAreTheDevicesOwn)
{
    // Every cached state away from its Direct3D default first.
    device.SetFogEnable(TRUE);
    device.SetLighting(FALSE);
    device.SetZWriteEnable(FALSE);
    device.SetZEnable(D3DZB_FALSE);
    device.SetCullMode(D3DCULL_NONE);
    device.SetAmbient(0xFF123456);
    device.SetBlendMode(BLENDMODE_ADD);
    ASSERT_EQ(device.ChangeDisplayMode(1, 80, 60), 1);

    const RenderStateCache& cache = device.GetStateCache();
    struct Case {
        const char* name;
        DWORD cached;
        D3DRENDERSTATETYPE state;
        std::function<void(DWORD)> set;
    };
    const Case cases[] = {
        {"fog", cache.fog, D3DRS_FOGENABLE, [&](DWORD v) { device.SetFogEnable(v); }},
        {"lighting", cache.lighting, D3DRS_LIGHTING, [&](DWORD v) { device.SetLighting(v); }},
        {"z write", cache.zWrite, D3DRS_ZWRITEENABLE, [&](DWORD v) { device.SetZWriteEnable(v); }},
        {"z enable", cache.zEnable, D3DRS_ZENABLE, [&](DWORD v) { device.SetZEnable(v); }},
        {"cull", cache.cullMode, D3DRS_CULLMODE, [&](DWORD v) { device.SetCullMode(v); }},
        {"ambient", cache.ambient, D3DRS_AMBIENT, [&](DWORD v) { device.SetAmbient(v); }},
    };
    for (const Case& c : cases) {
        const DWORD held = DeviceState(D3D(), c.state);
        EXPECT_EQ(c.cached, held) << c.name;
        // What the device holds is not sent again; anything else is, once.
        Trace(true);
        c.set(held);
        EXPECT_EQ(Calls("SetRenderState", c.state), 0) << c.name;
        c.set(held ^ 1);
        c.set(held ^ 1);
        EXPECT_EQ(Calls("SetRenderState", c.state), 1) << c.name;
        c.set(held);
    }
    EXPECT_EQ(device.GetFogEnable(), DeviceState(D3D(), D3DRS_FOGENABLE));
    EXPECT_EQ(device.GetFogEnable(), static_cast<DWORD>(FALSE));
    // The reset's blend (one, zero, add) is the opaque preset.
    EXPECT_EQ(device.GetBlendMode(), static_cast<DWORD>(BLENDMODE_OPAQUE));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
    Trace(true);
    device.SetBlendMode(BLENDMODE_OPAQUE);
    EXPECT_EQ(Calls("SetRenderState"), 0);
    // The game's kDeviceResetMessage selects 0, then 1: the second reaches the device.
    device.SetBlendMode(BLENDMODE_ALPHA);
    EXPECT_EQ(Calls("SetRenderState", D3DRS_SRCBLEND), 1);
    EXPECT_EQ(DeviceState(D3D(), D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));

    // Bindings: what the reset and the default states left.
    DWORD fvf = 0;
    D3D()->GetFVF(&fvf);
    EXPECT_EQ(cache.fvf, fvf);
    EXPECT_EQ(cache.texture, nullptr);
    EXPECT_EQ(cache.indexBuffer, nullptr);
    EXPECT_EQ(cache.declaration, nullptr);
    EXPECT_EQ(cache.streamBuffers[0], nullptr);
}

TEST_F(HeadlessReset, RememberAndRestoreAfterAResetPutsBackWhatTheDeviceHad)
{
    device.Set3DStates();
    device.SetBlendMode(BLENDMODE_ALPHA);
    ASSERT_EQ(device.ChangeDisplayMode(1, 80, 60), 1);

    // A billboard: lighting and fog off for the draw, back on only if they were.
    const DWORD lighting = device.GetStateCache().lighting;
    const DWORD fog = device.GetStateCache().fog;
    device.SetLighting(0);
    device.SetFogEnable(0);
    if (lighting != 0)
        device.SetLighting(1);
    if (fog != 0)
        device.SetFogEnable(1);
    EXPECT_EQ(DeviceState(D3D(), D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_LIGHTING), static_cast<DWORD>(TRUE)); // the reset's default

    // A model: the material's blend for its draw, then the one before.
    const DWORD before = device.GetBlendMode();
    device.SetBlendMode(BLENDMODE_ADD);
    EXPECT_EQ(DeviceState(D3D(), D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    device.SetBlendMode(before);
    EXPECT_EQ(DeviceState(D3D(), D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_BLENDOP), static_cast<DWORD>(D3DBLENDOP_ADD));

    // A particle without fog: remembered through GetFogEnable.
    const DWORD particleFog = device.GetFogEnable();
    device.SetFogEnable(0);
    if (particleFog != 0)
        device.SetFogEnable(1);
    EXPECT_EQ(DeviceState(D3D(), D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
}

TEST_F(HeadlessReset, AfterCreationTheCacheHoldsTheDevicesDefaults)
{
    // Direct3D starts with lighting, depth writes and the depth test on and
    // counter-clockwise culling: the cache says so, so the 2D set turns them off.
    const RenderStateCache& cache = device.GetStateCache();
    EXPECT_EQ(cache.lighting, DeviceState(D3D(), D3DRS_LIGHTING));
    EXPECT_EQ(cache.zWrite, DeviceState(D3D(), D3DRS_ZWRITEENABLE));
    EXPECT_EQ(cache.cullMode, DeviceState(D3D(), D3DRS_CULLMODE));
    EXPECT_EQ(cache.zEnable, DeviceState(D3D(), D3DRS_ZENABLE));
    device.Set2DStates();
    EXPECT_EQ(DeviceState(D3D(), D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(DeviceState(D3D(), D3DRS_AMBIENT), 0xFFFFFFFFu);
}

// On GL, with the game's own filter alive through the change.
class GlReset : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
        qplat::SetTestClock(1000, true);
    }
    void TearDown() override
    {
        filter.Release();
        film.Release();
        qplat::ClearTestClock();
        GraphicsTest::TearDown();
    }
    D3DCOLOR Texel(UINT x, UINT y)
    {
        IDirect3DTexture9* t = filter.GetTarget(0)->GetTexture();
        D3DLOCKED_RECT r{};
        if (FAILED(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        const D3DCOLOR c = *reinterpret_cast<const D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch + x * 4);
        t->UnlockRect(0);
        return c | 0xFF000000u;
    }
    CFilter filter;
    CTexture film;
};

TEST_F(GlReset, ADisplayModeChangeWithALiveFilterDrawsAtTheNewSize)
{
    ASSERT_EQ(filter.Create(128, 128, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1), 1);
    ASSERT_EQ(film.Create(32, 32, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT), 1);
    // The game's loss handler releases only its font: the filter stays.
    ASSERT_EQ(device.ChangeDisplayMode(1, 80, 60), 1);
    ASSERT_EQ(gfxtest::g_seen.size(), 2u);
    D3DSURFACE_DESC desc{};
    ASSERT_NE(device.GetBackBuffer(), nullptr);
    ASSERT_EQ(device.GetBackBuffer()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 80u);
    EXPECT_EQ(desc.Height, 60u);
    ASSERT_NE(filter.GetTarget(0)->GetTexture(), nullptr);

    // A frame with red beyond the old 64 x 48, kept by the filter...
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    D3D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00C000, 1.0f, 0);
    const D3DRECT corner{64, 48, 80, 60};
    D3D()->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    D3D()->EndScene();
    ASSERT_EQ(filter.Capture(nullptr, nullptr, 0), 1);
    EXPECT_EQ(Texel(70, 55), 0xFFFF0000u);
    EXPECT_EQ(Texel(10, 10), 0xFF00C000u);
    EXPECT_EQ(Texel(90, 10), 0xFF000000u); // past the 80 columns copied

    // ...and drawn back over the whole new back buffer.
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    device.Set2DStates();
    device.SetBlendMode(BLENDMODE_OPAQUE);
    D3D()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D3D()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    const FRect kept(0.0f, 80.0f, 0.0f, 60.0f);
    ASSERT_EQ(filter.DrawTarget(nullptr, &kept, 0xFFFFFFFF, 0), 1);
    D3D()->EndScene();
    EXPECT_EQ(Pixel(70, 55), 0xFFFF0000u);
    EXPECT_EQ(Pixel(79, 59), 0xFFFF0000u);
    EXPECT_EQ(Pixel(10, 10), 0xFF00C000u);

    // The film's target takes drawing after the change too.
    IDirect3DSurface9* level = film.GetSurface();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    ASSERT_EQ(D3D()->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(D3D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(D3D()->SetRenderTarget(0, device.GetBackBuffer()), D3D_OK);
    D3D()->EndScene();
    D3DLOCKED_RECT r{};
    ASSERT_EQ(film.GetTexture()->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<const D3DCOLOR*>(r.pBits) | 0xFF000000u, 0xFF0000FFu);
    film.GetTexture()->UnlockRect(0);

    // Back to the first size, still with both alive.
    ASSERT_EQ(device.ChangeDisplayMode(1, 64, 48), 1);
    ASSERT_EQ(device.GetBackBuffer()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
}

} // namespace
