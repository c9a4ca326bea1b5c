// A state changed between two draws reaches the second draw and not the
// first: the draws in between are merged, and each group of states reaches GL
// through its own dirty bit.
#include "DeviceFixture.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwVertex;

// Takes bits 16 to 23: for 0xFFFF8000 the result is 255.
int Red(D3DCOLOR c)
{
    return static_cast<int>((c >> 16) & 0xFF);
}

// The process's resident size now, from /proc.
long ResidentKb()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    // A failure gives 0, here and when fewer than two numbers are read. A running process never
    // has a resident size of 0, so the caller can tell the difference.
    if (f == nullptr)
        return 0;
    long size = 0;
    long resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    // The second number counts pages. With pages of 4096 bytes the factor is 4, so 1000 pages are
    // 4000 KB.
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Takes bits 8 to 15: for 0xFFFF8000 the result is 128.
int Green(D3DCOLOR c)
{
    return static_cast<int>((c >> 8) & 0xFF);
}

// Keeps one scene open around the whole test body, so that a test can change states between draws
// without ending the scene. Set-up clears to opaque black and selects unlit, pre-transformed,
// coloured vertices; a test then draws, changes one thing, draws elsewhere and compares a pixel
// from each area.
class StateChangeTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A failed ASSERT in the base set-up returns only from that function, so it has to be
        // checked here before the device is used.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    }
    void TearDown() override
    {
        // Tear-down also runs after a failed set-up, when there may be no device. The scene is
        // ended before the base class cleans up.
        if (device != nullptr)
            device->EndScene();
        DeviceTest::TearDown();
    }

    // Draws a rectangle given in pixels. Each call is a draw of its own, so a state set between
    // two calls must affect only the second.
    void Rect(float l, float t, float r, float b, D3DCOLOR c, float z = 0.0f)
    {
        RhwVertex v[4];
        d3dtest::Quad(v, l, t, r, b, c, z);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    }
    void LeftHalf(D3DCOLOR c) { Rect(0, 0, 32, 48, c); }
    void RightHalf(D3DCOLOR c) { Rect(32, 0, 64, 48, c); }
};

TEST_F(StateChangeTest, BlendingIsARasterState)
{
    // The vertex alpha reaches the blend: stage 0 selects the diffuse alpha.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    // Blending is still off here, so the alpha of 0x80 has no effect and the red stays full.
    LeftHalf(0x80FF0000);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    RightHalf(0x80FF0000);
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    // Red at alpha 128/255 over black gives 255 x 128/255 = 128.
    EXPECT_NEAR(Red(Pixel(50, 10)), 128, 2);
}

TEST_F(StateChangeTest, TextureFactorIsAFixedFunctionUniform)
{
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    // Only the factor changes between the two draws, while the stage setup stays the same. White
    // vertices would show up if the factor were not used.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    LeftHalf(0xFFFFFFFF);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    RightHalf(0xFFFFFFFF);
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(50, 10), 0xFF00FF00u);
}

TEST_F(StateChangeTest, TextureStageOperationsChangeTheProgram)
{
    // The factor is blue and both halves have red vertices, so the colour on each side shows which
    // stage operation was in force.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    LeftHalf(0xFFFF0000);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    RightHalf(0xFFFF0000);
    EXPECT_EQ(Pixel(10, 10), 0xFF0000FFu);
    EXPECT_EQ(Pixel(50, 10), 0xFFFF0000u);
}

TEST_F(StateChangeTest, SamplerFiltersReachTheNextDraw)
{
    // Two texels, black and white, across the back buffer.
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    static_cast<D3DCOLOR*>(r.pBits)[0] = 0xFF000000;
    static_cast<D3DCOLOR*>(r.pBits)[1] = 0xFFFFFFFF;
    t->UnlockRect(0);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, t);
    // Clamping keeps the linear filter from mixing in the texel from the opposite edge, as
    // wrapping would.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    auto band = [&](float top, float bottom) {
        const d3dtest::RhwTexVertex v[4] = {{0, top, 0, 1, 0xFFFFFFFF, 0, 0},
                                            {64, top, 0, 1, 0xFFFFFFFF, 1, 0},
                                            {64, bottom, 0, 1, 0xFFFFFFFF, 1, 1},
                                            {0, bottom, 0, 1, 0xFFFFFFFF, 0, 1}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    };
    // Drawn with the default magnification filter, which is point sampling.
    band(0, 24);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    band(24, 48);
    // Point sampling: the left texel up to the middle; linear: grey between the texel centres.
    EXPECT_EQ(Pixel(31, 10), 0xFF000000u);
    // Each texel is 32 pixels wide, so column 32 lies about halfway between the two texel centres
    // and mixes black and white in nearly equal parts.
    EXPECT_NEAR(Green(Pixel(32, 36)), 128, 6);
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(StateChangeTest, TheViewportReachesTheRasterAndThePixelMapping)
{
    Rect(40, 0, 48, 24, 0xFFFF0000);
    D3DVIEWPORT9 vp{32, 24, 32, 24, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    Rect(40, 24, 48, 48, 0xFF00FF00);
    Rect(0, 24, 8, 48, 0xFF0000FF); // outside the viewport
    EXPECT_EQ(Pixel(44, 10), 0xFFFF0000u);
    // Pre-transformed positions stay screen positions inside the new viewport.
    EXPECT_EQ(Pixel(44, 36), 0xFF00FF00u);
    // If positions were scaled into the viewport, x from 40 to 48 would become 32 + 20 to 32 + 24,
    // or 52 to 56, and this pixel would be green.
    EXPECT_EQ(Pixel(54, 36), 0xFF000000u);
    EXPECT_EQ(Pixel(4, 36), 0xFF000000u);
}

TEST_F(StateChangeTest, TheScissorRectangleAloneReachesTheNextDraw)
{
    // The test is enabled before the first draw, with a rectangle covering everything. Between the
    // draws only the rectangle changes, so that change alone has to be noticed.
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    const RECT all{0, 0, 64, 48};
    device->SetScissorRect(&all);
    Rect(0, 0, 64, 48, 0xFFFF0000);
    const RECT corner{0, 0, 16, 16};
    device->SetScissorRect(&corner);
    Rect(0, 0, 64, 48, 0xFF00FF00);
    EXPECT_EQ(Pixel(8, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(40, 40), 0xFFFF0000u);
}

TEST_F(StateChangeTest, TheVertexFormatDecidesWhetherColoursComeFromTheVertices)
{
    LeftHalf(0xFFFF0000);
    struct Plain {
        float x, y, z, rhw;
    };
    const Plain v[4] = {{32, 0, 0, 1}, {64, 0, 0, 1}, {64, 48, 0, 1}, {32, 48, 0, 1}};
    device->SetFVF(D3DFVF_XYZRHW);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(50, 10), 0xFFFFFFFFu); // no colour reads white
}

TEST_F(StateChangeTest, UnbindingTheDepthSurfaceTurnsTheDepthTestOff)
{
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0); // everything is nearer than 0.5
    Rect(0, 0, 32, 48, 0xFFFF0000, 0.5f);                   // hidden
    IDirect3DSurface9* ds = nullptr;
    // The reference taken here keeps the surface at hand while it is unbound, so that it can be
    // bound again before the test ends.
    ASSERT_EQ(device->GetDepthStencilSurface(&ds), D3D_OK);
    device->SetDepthStencilSurface(nullptr);
    // This has the same depth as the hidden rectangle, so it can only appear because no depth test
    // takes place.
    Rect(32, 0, 64, 48, 0xFF00FF00, 0.5f);
    EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
    EXPECT_EQ(Pixel(50, 10), 0xFF00FF00u);
    device->SetDepthStencilSurface(ds);
    ds->Release();
}

// A depth surface made by the caller takes no memory until something draws
// with it (a 2048 x 2048 one is 16 MB), and then holds depth as the device's
// own does.
TEST_F(StateChangeTest, MadeDepthSurfaceCostsNothingUntilDrawnWith)
{
    const long before = ResidentKb();
    // Guards against a failed reading, which would make the comparison below meaningless.
    ASSERT_GT(before, 0);
    IDirect3DSurface9* big = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(2048, 2048, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &big, nullptr),
              D3D_OK);
    // The limit is half of the 16 MB that the surface would take, which leaves room for other
    // memory the process may use in the meantime.
    EXPECT_LT(ResidentKb() - before, 8 * 1024);
    big->Release();

    IDirect3DSurface9* own = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 48, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &own, nullptr),
              D3D_OK);
    IDirect3DSurface9* saved = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&saved), D3D_OK);
    // The clear to 0 must reach this surface alone. If it reached the device's own as well, the
    // green rectangle drawn later at 0.5 would be hidden too.
    ASSERT_EQ(device->SetDepthStencilSurface(own), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    Rect(0, 0, 32, 48, 0xFFFF0000, 0.5f); // behind the cleared depth
    device->SetDepthStencilSurface(saved);
    Rect(32, 0, 64, 48, 0xFF00FF00, 0.5f); // the device's own depth is still 1
    EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
    EXPECT_EQ(Pixel(50, 10), 0xFF00FF00u);
    saved->Release();
    own->Release();
}

// Untransformed and lit: transforms, the material and the lights are uniforms.
class LitStateChangeTest : public StateChangeTest {
protected:
    struct LitVertex {
        float x, y, z;
        float nx, ny, nz;
    };
    void SetUp() override
    {
        StateChangeTest::SetUp();
        if (HasFatalFailure())
            return;
        // Replaces the unlit, pre-transformed setup made by the base class. With a white light
        // shining straight at the quads, the pixel colour equals the material's diffuse colour.
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0, 0, 1};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        Material({1, 1, 1, 1});
    }
    void Material(D3DCOLORVALUE diffuse)
    {
        // Ambient and emissive stay at zero, so a surface that no light reaches comes out black.
        D3DMATERIAL9 m{};
        m.Diffuse = diffuse;
        device->SetMaterial(&m);
    }
    // A quad of clip-space x from l to r over the whole height, facing the light.
    void Quad(float l, float r)
    {
        const LitVertex v[4] = {{l, 1, 0.5f, 0, 0, -1}, {r, 1, 0.5f, 0, 0, -1}, {r, -1, 0.5f, 0, 0, -1},
                                {l, -1, 0.5f, 0, 0, -1}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    }
};

TEST_F(LitStateChangeTest, TheMaterialReachesTheNextDraw)
{
    Material({1, 0, 0, 1});
    Quad(-1, 0);
    Material({0, 1, 0, 1});
    Quad(0, 1);
    EXPECT_EQ(Pixel(10, 24), 0xFFFF0000u);
    EXPECT_EQ(Pixel(50, 24), 0xFF00FF00u);
}

TEST_F(LitStateChangeTest, TheLightsReachTheNextDraw)
{
    Quad(-1, 0);
    D3DLIGHT9 blue{};
    blue.Type = D3DLIGHT_DIRECTIONAL;
    blue.Diffuse = {0, 0, 1, 1};
    blue.Direction = {0, 0, 1};
    // Replaces the light in slot 0, which stays enabled, so the new colour has to arrive without
    // another enabling call.
    device->SetLight(0, &blue);
    Quad(0, 1);
    EXPECT_EQ(Pixel(10, 24), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(50, 24), 0xFF0000FFu);
    // A light turned off lights nothing.
    device->LightEnable(0, FALSE);
    // Covers the left half again at the same depth. The default comparison accepts equal depth, so
    // the black quad replaces the white one.
    Quad(-1, 0);
    EXPECT_EQ(Pixel(10, 24), 0xFF000000u);
}

TEST_F(LitStateChangeTest, TheWorldTransformReachesTheNextDraw)
{
    Material({1, 0, 0, 1});
    Quad(-0.25f, 0.0f); // pixels 24..31
    D3DMATRIX world{};
    for (int i = 0; i < 4; ++i)
        world.m[i][i] = 1.0f;
    // Clip space is 2 units wide over 64 pixels, so 0.5 moves the quad 16 pixels to the right.
    world.m[3][0] = 0.5f; // row vectors: the translation is the last row
    device->SetTransform(D3DTS_WORLD, &world);
    Material({0, 1, 0, 1});
    Quad(-0.25f, 0.0f); // moved to pixels 40..47
    EXPECT_EQ(Pixel(28, 24), 0xFFFF0000u);
    EXPECT_EQ(Pixel(44, 24), 0xFF00FF00u);
    // This column lies between the two quads, 24..31 and 40..47, and must stay black.
    EXPECT_EQ(Pixel(36, 24), 0xFF000000u);
}

} // namespace
