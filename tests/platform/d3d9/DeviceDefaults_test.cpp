// Every state starts at Direct3D 9's documented default, and Reset brings each
// one back: the engine was written against those defaults.
#include "DeviceFixture.h"

#include <cstring>

namespace {

using d3dtest::DeviceTest;

// Direct3D 9 takes its float states as raw DWORDs, so the expected value must be the float's bit
// pattern and not a converted number. Bits(1.0f) gives 0x3F800000, where a plain cast would give
// 1.
DWORD Bits(float f)
{
    DWORD d;
    // Copying the bytes keeps the pattern without breaking the aliasing rules, as reading through
    // a cast pointer would.
    std::memcpy(&d, &f, 4);
    return d;
}

// One row serves two uses: ExpectDefaults compares the device with it, and the reset test derives
// from it a value that is sure to differ.
struct RenderStateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// The device is made with an automatic depth-stencil surface (DeviceFixture).
const RenderStateDefault kRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, Bits(0.0f)},
    {D3DRS_FOGEND, Bits(1.0f)},
    {D3DRS_FOGDENSITY, Bits(1.0f)},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_POINTSIZE, Bits(1.0f)},
    {D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE |
                                 D3DCOLORWRITEENABLE_ALPHA},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Runs the checks on a device without GL, since they read back stored state and draw nothing.
class HeadlessDefaults : public DeviceTest {
protected:
    void SetUp() override
    {
        // Must be set before the base SetUp, which hands the flag to the layer ahead of creating
        // the device.
        headless = true;
        DeviceTest::SetUp();
    }

    // Reads the state back through the device's getters and compares it with the defaults. It
    // holds for a device just made and for one just reset, as long as both have the automatic
    // depth surface and a 64x48 back buffer. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void ExpectDefaults()
    {
        for (const auto& d : kRenderStates) {
            // No row of the table has this value, so a getter that reports success without writing
            // is caught.
            DWORD v = 0xDEADBEEF;
            ASSERT_EQ(device->GetRenderState(d.state, &v), D3D_OK);
            EXPECT_EQ(v, d.value) << "render state " << d.state;
        }
        for (DWORD stage = 0; stage < 8; ++stage) {
            // The lambda returns a value, so it can only use EXPECT: a failing ASSERT does a bare
            // return, which needs a void function.
            auto tss = [&](D3DTEXTURESTAGESTATETYPE type) {
                DWORD v = 0xDEADBEEF;
                EXPECT_EQ(device->GetTextureStageState(stage, type, &v), D3D_OK);
                return v;
            };
            // Stage 0 modulates the texture by the diffuse colour; every other stage is off.
            EXPECT_EQ(tss(D3DTSS_COLOROP), stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE) << stage;
            // Alpha differs from colour at stage 0: it takes the first argument, the texture's
            // alpha, and leaves the diffuse alpha out.
            EXPECT_EQ(tss(D3DTSS_ALPHAOP), stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE) << stage;
            EXPECT_EQ(tss(D3DTSS_COLORARG1), D3DTA_TEXTURE) << stage;
            EXPECT_EQ(tss(D3DTSS_COLORARG2), D3DTA_CURRENT) << stage;
            EXPECT_EQ(tss(D3DTSS_ALPHAARG1), D3DTA_TEXTURE) << stage;
            EXPECT_EQ(tss(D3DTSS_ALPHAARG2), D3DTA_CURRENT) << stage;
            // Each stage starts on the coordinate set of its own number, so stage 3 expects 3.
            EXPECT_EQ(tss(D3DTSS_TEXCOORDINDEX), stage) << stage;
            EXPECT_EQ(tss(D3DTSS_TEXTURETRANSFORMFLAGS), 0u) << stage;
        }
        for (DWORD s = 0; s < 16; ++s) {
            auto samp = [&](D3DSAMPLERSTATETYPE type) {
                DWORD v = 0xDEADBEEF;
                EXPECT_EQ(device->GetSamplerState(s, type, &v), D3D_OK);
                return v;
            };
            EXPECT_EQ(samp(D3DSAMP_ADDRESSU), D3DTADDRESS_WRAP) << s;
            EXPECT_EQ(samp(D3DSAMP_ADDRESSV), D3DTADDRESS_WRAP) << s;
            EXPECT_EQ(samp(D3DSAMP_ADDRESSW), D3DTADDRESS_WRAP) << s;
            EXPECT_EQ(samp(D3DSAMP_BORDERCOLOR), 0u) << s;
            EXPECT_EQ(samp(D3DSAMP_MAGFILTER), D3DTEXF_POINT) << s;
            EXPECT_EQ(samp(D3DSAMP_MINFILTER), D3DTEXF_POINT) << s;
            EXPECT_EQ(samp(D3DSAMP_MIPFILTER), D3DTEXF_NONE) << s;
            EXPECT_EQ(samp(D3DSAMP_MAXANISOTROPY), 1u) << s;
        }
        // D3DTS_WORLD is world matrix 0, so with 255 both ends of the world matrix range are
        // covered.
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_WORLD, D3DTS_WORLDMATRIX(255)}) {
            // Starts as all zeros, so a getter that writes nothing fails on the diagonal, where 1
            // is expected.
            D3DMATRIX m{};
            ASSERT_EQ(device->GetTransform(t, &m), D3D_OK);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f) << t;
        }
        D3DMATERIAL9 material{};
        // Not zero, so the comparison below fails if GetMaterial leaves the structure alone.
        material.Power = 5;
        ASSERT_EQ(device->GetMaterial(&material), D3D_OK);
        const D3DMATERIAL9 zero{};
        EXPECT_EQ(std::memcmp(&material, &zero, sizeof zero), 0);
        D3DLIGHT9 light{};
        EXPECT_EQ(device->GetLight(0, &light), D3DERR_INVALIDCALL); // no light is set
        D3DVIEWPORT9 vp{};
        ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
        EXPECT_EQ(vp.X, 0u);
        EXPECT_EQ(vp.Y, 0u);
        EXPECT_EQ(vp.Width, 64u);
        EXPECT_EQ(vp.Height, 48u);
        EXPECT_EQ(vp.MinZ, 0.0f);
        EXPECT_EQ(vp.MaxZ, 1.0f);
        // Not zero for the same reason: the default of 0 has to come from the device.
        DWORD fvf = 1;
        ASSERT_EQ(device->GetFVF(&fvf), D3D_OK);
        EXPECT_EQ(fvf, 0u);
    }
};

TEST_F(HeadlessDefaults, EveryStateStartsAtItsDocumentedDefaultAndResetRestoresIt)
{
    ExpectDefaults();
    // Flipping bits with a nonzero mask changes each value whatever it was: TRUE becomes 0x5B and
    // D3DCULL_CCW, 3, becomes 0x59. Many results are no valid setting, so the test also needs
    // SetRenderState to accept them as they are.
    for (const auto& d : kRenderStates)
        ASSERT_EQ(device->SetRenderState(d.state, d.value ^ 0x5A), D3D_OK);
    for (DWORD stage = 0; stage < 8; ++stage)
        for (D3DTEXTURESTAGESTATETYPE t : {D3DTSS_COLOROP, D3DTSS_ALPHAOP, D3DTSS_COLORARG1, D3DTSS_TEXCOORDINDEX})
            ASSERT_EQ(device->SetTextureStageState(stage, t, 7), D3D_OK);
    for (DWORD s = 0; s < 16; ++s)
        ASSERT_EQ(device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
    D3DMATRIX m{};
    m.m[0][1] = 2.0f;
    device->SetTransform(D3DTS_VIEW, &m);
    device->SetTransform(D3DTS_WORLDMATRIX(255), &m);
    D3DMATERIAL9 material{};
    material.Power = 3;
    device->SetMaterial(&material);
    // In Direct3D 9, enabling a light that was never set creates a default one. If it outlived the
    // Reset, GetLight(0) in ExpectDefaults would succeed.
    device->LightEnable(0, TRUE);
    // Lies inside the 64x48 target, so it is accepted, and all six fields differ from the
    // defaults.
    const D3DVIEWPORT9 vp{8, 8, 8, 8, 0.25f, 0.5f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    device->SetFVF(D3DFVF_XYZ);

    // The back buffer size stays 0, which in windowed mode means the window's client size, so the
    // viewport is expected at 64x48 again. The depth surface has to be asked for again too, or
    // D3DRS_ZENABLE would come back as D3DZB_FALSE.
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    ExpectDefaults();
}

// The default of D3DRS_ZENABLE depends on the present parameters. The fixture's device had a depth
// surface and began with the test on; this Reset asks for none, so the state must turn to off
// rather than return to its first value.
TEST_F(HeadlessDefaults, WithoutAnAutomaticDepthSurfaceTheDepthTestStartsOff)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.hDeviceWindow = window;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    DWORD z = 0xDEADBEEF;
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &z), D3D_OK);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_FALSE));
}

} // namespace
