/*
 * Exercises a Direct3D 9 layer that draws through GL, from resource locking and device reset to
 * call tracing, texture upload, copies between surfaces, fixed-function lighting and shader
 * builds. Tests on the headless fixture check return codes, stored data and counters, while those
 * on the plain fixture draw into a 64x48 back buffer and compare single pixels. Resources and
 * effects may be made on a loader thread, but the tests join it before they use the result and do
 * all drawing on their own thread. References taken during a test are released before it ends,
 * usually after the object is unbound from the device.
 */
#include "DeviceFixture.h"

#include "platform/d3d9/D3DX9Effect.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwVertex;

// Runs the device without GL output. The flag is set before the base set-up runs, so that it
// already holds when that code does its work.
class HeadlessLayer : public DeviceTest {
protected:
    void SetUp() override
    {
        headless = true;
        DeviceTest::SetUp();
    }
};

// Follows one texture and one vertex buffer through creation, locking and a draw. Calls with bad
// ranges must be refused without disturbing the state that the next valid call relies on.
TEST_F(HeadlessLayer, ResourcesKeepTheirCpuDataAndDrawsAreCounted)
{
    IDirect3DTexture9* t = nullptr;
    // A level count of 0 asks for the full mip chain, down to 1x1.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 4u); // 8x4, 4x2, 2x1, 1x1
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    // The pitch is in bytes: 8 texels of 4 bytes each make 32.
    EXPECT_EQ(r.Pitch, 32);
    // With 8 texels to a row, index 9 is row 1, column 1. The partial lock below starts at that
    // same texel.
    static_cast<D3DCOLOR*>(r.pBits)[9] = 0x12345678;
    EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3DERR_INVALIDCALL); // already locked
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    // Right and bottom are exclusive, so this covers texels (1, 1) and (2, 1). The pointer from a
    // partial lock addresses the corner of the area and not the start of the level, so element 0
    // must be the value written above.
    const RECT part{1, 1, 3, 2};
    ASSERT_EQ(t->LockRect(0, &r, &part, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<D3DCOLOR*>(r.pBits)[0], 0x12345678u);
    t->UnlockRect(0);
    // The right edge of 9 exceeds the width of 8. The texture is unlocked at this point, so the
    // refusal can only come from the rectangle.
    const RECT outside{6, 0, 9, 1};
    EXPECT_EQ(t->LockRect(0, &r, &outside, 0), D3DERR_INVALIDCALL);

    IDirect3DSurface9* level = nullptr;
    // Level 1 is half the size of level 0 in each direction, 4x2. The surface comes with a
    // reference of its own, which is released once the description has been read.
    ASSERT_EQ(t->GetSurfaceLevel(1, &level), D3D_OK);
    D3DSURFACE_DESC desc{};
    level->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    level->Release();
    // The four levels are numbered 0 to 3, so 4 is the first index past the chain.
    EXPECT_EQ(t->GetSurfaceLevel(4, &level), D3DERR_INVALIDCALL);

    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(RhwVertex) * 3, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 100, &p, 0), D3DERR_INVALIDCALL); // past the end
    // Offset 0 with size 0 locks the whole buffer. It succeeds because the refused lock before it
    // left nothing locked, and for the same reason the second of the two unlocks below has nothing
    // to undo and fails.
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    vb->Unlock();
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);

    device->BeginScene();
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
    // One triangle from vertex 0 uses vertices 0 to 2, which is the entire buffer. Starting at
    // vertex 1 would need vertex 3, which does not exist.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL); // reads past the buffer
    device->EndScene();
    const auto stats = qplat::D3D9GetStats(device);
    // Only the accepted draw is counted. The GL counter stays at 0 and the back buffer cannot be
    // read, since a headless device passes nothing on to GL.
    EXPECT_EQ(stats.draws, 1u);
    EXPECT_EQ(stats.glDraws, 0u);
    std::vector<D3DCOLOR> pixels;
    UINT w = 0, h = 0;
    EXPECT_FALSE(qplat::D3D9ReadBackBuffer(device, pixels, w, h));
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    t->Release();
}

TEST_F(HeadlessLayer, ResetNeedsTheImplicitSurfacesFreeButKeepsTheDefaultPool)
{
    // The back buffer size is left at 0, which for a windowed device means the size of the window.
    // The reset writes the size it chose back into this structure, which is why the width is later
    // expected to be 64.
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Held from outside, the back buffer or the automatic depth surface
    // stops the reset, as on Direct3D.
    for (int which = 0; which < 2; ++which) {
        // Turn 0 holds the back buffer and turn 1 the depth surface. Each getter adds a reference,
        // and releasing it before the next turn makes sure that a single surface is the cause of
        // each refusal.
        IDirect3DSurface9* held = nullptr;
        ASSERT_EQ(which == 0 ? device->GetRenderTarget(0, &held) : device->GetDepthStencilSurface(&held), D3D_OK);
        EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL) << which;
        held->Release();
    }
    // Resources of the default pool live through it.
    IDirect3DSurface9* ds = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &ds, nullptr),
              D3D_OK);
    // Moves the state away from its default, so that the check after the reset can tell a restored
    // value from one that was never changed.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(ds->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    // Binding the surface shows that it is still usable after the reset and not merely readable.
    // The test then drops its own reference while the device has it bound.
    EXPECT_EQ(device->SetDepthStencilSurface(ds), D3D_OK);
    ds->Release();
    EXPECT_EQ(pp.BackBufferWidth, 64u);
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW)); // states are back to their defaults
    // The two refused attempts do not count as resets.
    EXPECT_EQ(qplat::D3D9GetStats(device).resets, 1u);
}

TEST_F(HeadlessLayer, TraceRecordsEveryCall)
{
    qplat::D3D9SetTracing(device, true);
    // The same value is set twice on purpose: a call that changes nothing must still be recorded.
    // With the texture call that makes three entries, two of them for this state.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTexture(0, nullptr);
    const auto trace = qplat::D3D9Trace(device);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].method, "SetRenderState");
    // For this method, the field holds the first argument, the state being set. The count below
    // filters on the same argument.
    EXPECT_EQ(trace[0].a, static_cast<std::uint64_t>(D3DRS_ZENABLE));
    EXPECT_EQ(qplat::D3D9CountCalls(device, "SetRenderState", D3DRS_ZENABLE), 2);
    qplat::D3D9SetTracing(device, false);
    // With tracing off the call adds no entry, but the three recorded earlier can still be read.
    device->SetTexture(0, nullptr);
    EXPECT_EQ(qplat::D3D9Trace(device).size(), 3u);
}

TEST_F(DeviceTest, TexturesMadeOnAnotherThreadUploadWhenFirstDrawn)
{
    IDirect3DTexture9* t = nullptr;
    // A failed ASSERT inside the lambda leaves only the lambda, not the test. The pointer is
    // therefore checked again after the join, which also has to come before any use because the
    // lambda writes through a reference to it.
    std::thread loader([&] {
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT r{};
        ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        // Two rows of two texels are written as one run of four, which relies on a pitch of
        // exactly 8 bytes.
        for (int i = 0; i < 4; ++i)
            static_cast<D3DCOLOR*>(r.pBits)[i] = 0x00FF8000; // alpha 0: X8 reads it as opaque
        t->UnlockRect(0);
    });
    loader.join();
    ASSERT_NE(t, nullptr);
    device->BeginScene();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The alpha test turns a wrong alpha into a missing picture. If the stored alpha of 0 were
    // used, 0 > 5 would fail and nothing would be drawn; read as opaque, 255 > 5 passes.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 5);
    DrawTextureOverScreen(t);
    device->EndScene();
    EXPECT_EQ(Pixel(30, 20), 0xFFFF8000u);
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(DeviceTest, LockedAreasOfADrawnTextureReachTheScreen)
{
    // 8x8 texels over 64x48 pixels: texel (u, v) covers pixels from
    // (8u, 6v), point-sampled.
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // Fills an area, or the whole level for a null pointer, with one colour. The pointer starts at
    // the corner of the area, but the pitch is that of the whole level, so rows are stepped in
    // bytes: for a 2x2 area, two texels are written and the next row begins one full pitch further
    // on.
    auto fill = [&](const RECT* area, D3DCOLOR c) {
        D3DLOCKED_RECT r{};
        ASSERT_EQ(t->LockRect(0, &r, area, 0), D3D_OK);
        const LONG w = area ? area->right - area->left : 8, h = area ? area->bottom - area->top : 8;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch)[x] = c;
        t->UnlockRect(0);
    };
    auto draw = [&] {
        device->BeginScene();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        DrawTextureOverScreen(t);
        device->EndScene();
    };
    // Samples the middle of a texel's 8x6 pixel block, away from its edges. Texel (2, 2) covers
    // pixels 16..23 by 12..17 and is read at (20, 15).
    auto at = [&](int u, int v) { return Pixel(8 * u + 4, 6 * v + 3); };
    fill(nullptr, 0xFFFF0000);
    // This draw has to come before the partial locks, so that they change a texture that has
    // already been used.
    draw();
    ASSERT_EQ(at(2, 2), 0xFFFF0000u);
    // Two locks before the next draw: both areas go up, and what lies
    // between them keeps its texels.
    const RECT a{1, 1, 3, 3}, b{5, 5, 7, 7};
    fill(&a, 0xFF00FF00);
    fill(&b, 0xFF0000FF);
    draw();
    EXPECT_EQ(at(1, 1), 0xFF00FF00u);
    EXPECT_EQ(at(2, 2), 0xFF00FF00u);
    EXPECT_EQ(at(6, 6), 0xFF0000FFu);
    // Texel (4, 4) is in neither area but inside the box that encloses both, while (0, 0) and (7,
    // 7) are outside that box. All three must keep the first fill.
    EXPECT_EQ(at(4, 4), 0xFFFF0000u);
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(at(7, 7), 0xFFFF0000u);
    // A later whole lock sends everything again.
    fill(nullptr, 0xFFFFFFFF);
    draw();
    EXPECT_EQ(at(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(at(6, 6), 0xFFFFFFFFu);
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(DeviceTest, StretchRectCopiesTheBackBufferIntoATarget)
{
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // The red band at the top makes the picture differ from its mirror image. If the copy were
    // upside down, row 5 would come from row 42 and show blue.
    const D3DRECT top{0, 0, 64, 10};
    device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device->EndScene();
    IDirect3DTexture9* target = nullptr;
    // The target is larger than the copied 64x48 area, so that texels outside the copy can be
    // checked as well.
    ASSERT_EQ(device->CreateTexture(128, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    const RECT dst{0, 0, 64, 48};
    ASSERT_EQ(device->StretchRect(bb, nullptr, level, &dst, D3DTEXF_POINT), D3D_OK);
    // One pixel wider than the back buffer, so the call must fail. It uses the same destination as
    // the good copy, whose result is read afterwards.
    const RECT tooBig{0, 0, 65, 48};
    EXPECT_EQ(device->StretchRect(bb, &tooBig, level, &dst, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT r{};
    // Locking the render target gives the CPU the contents that the device produced.
    ASSERT_EQ(target->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* px = static_cast<const D3DCOLOR*>(r.pBits);
    const int pitch = r.Pitch / 4;
    // The format has no alpha, so the top byte is forced to FF before comparing and only the
    // colour counts.
    EXPECT_EQ(px[5 * pitch + 5] | 0xFF000000u, 0xFFFF0000u);  // top rows stay on top
    EXPECT_EQ(px[30 * pitch + 5] | 0xFF000000u, 0xFF0000FFu);
    EXPECT_EQ(px[100 * pitch + 100], 0u); // outside the copy: still cleared
    target->UnlockRect(0);
    level->Release();
    bb->Release();
    target->Release();
}

TEST_F(DeviceTest, FixedFunctionLightsWithOneDirectionalLightMaterialAndAmbient)
{
    struct LitVertex {
        float x, y, z;
        float nx, ny, nz;
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(LitVertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    LitVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    // The transforms are left at their identity defaults, so these are clip-space corners covering
    // the whole screen. They run clockwise from the top left, as do the two indexed triangles,
    // because the default cull mode drops counter-clockwise ones.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i)
        v[i] = {corners[i][0], corners[i][1], 0.5f, 0, 0, -1};
    vb->Unlock();
    WORD* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    const WORD tri[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, tri, sizeof tri);
    ib->Unlock();

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    // The light shines along +z and the normals point along -z, so N . -L is exactly 1 and the
    // diffuse term is not reduced.
    light.Direction = {0, 0, 1};
    ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
    D3DMATERIAL9 mat{};
    mat.Diffuse = {0.5f, 0.25f, 0.0f, 1};
    mat.Ambient = {1, 1, 1, 1};
    mat.Emissive = {0, 0, 0.25f, 0};
    device->SetMaterial(&mat);
    // Each channel is 0x20, or 32 of 255. The material's ambient of 1 passes it on unchanged.
    device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetStreamSource(0, vb, 0, sizeof(LitVertex));
    device->SetIndices(ib);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    device->EndScene();
    // emissive + ambient x global ambient + diffuse x (N . -L)
    const D3DCOLOR c = Pixel(32, 24);
    const float amb = 32.0f / 255.0f;
    // In steps of 255 the channels should be about 159.5, 95.75 and 95.75. Blue has no diffuse
    // part; its value is the emissive 0.25 plus the ambient.
    const float want[3] = {amb + 0.5f, amb + 0.25f, 0.25f + amb};
    for (int i = 0; i < 3; ++i) {
        // Shifts of 16, 8 and 0 take red, green and blue in turn. The tolerance below allows one
        // step for rounding.
        const int got = static_cast<int>((c >> (16 - 8 * i)) & 0xFF);
        EXPECT_NEAR(got, want[i] * 255.0f, 1.01) << i;
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(DeviceTest, EffectMadeOnAnotherThreadCompilesWhenFirstUsed)
{
    const char text[] = R"(parameter float4 g_Colour = 0, 1, 0, 1;
vertex V <<< void main() { gl_Position = vec4(a_Position.xy, 0.5, 1.0); } >>>
fragment F <<< void main() { o_Color = g_Colour; } >>>
technique T { pass P { vertex = V; fragment = F; } }
)";
    ID3DXEffect* fx = nullptr;
    std::thread loader([&] {
        EXPECT_EQ(D3DXCreateEffect(device, text, sizeof text - 1, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3D_OK);
    });
    loader.join();
    ASSERT_NE(fx, nullptr);
    const D3DXVECTOR4 red{1, 0, 0, 1};
    // The value is set before the first draw with the effect. The parameter's default is green, so
    // a red screen proves that the value was kept until the program came into use.
    ASSERT_EQ(fx->SetVector("g_Colour", &red), D3D_OK);
    DrawEffectOverScreen(fx);
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    fx->Release();

    // A program that does not compile fails creation on the drawing thread.
    const char broken[] = R"(vertex V <<< void main() { this is not glsl } >>>
fragment F <<< void main() { o_Color = vec4(1.0); } >>>
technique T { pass P { vertex = V; fragment = F; } }
)";
    ID3DXBuffer* errors = nullptr;
    // The pointer still holds the released effect from above, so the null check that follows shows
    // that a failed creation overwrites it. The error text comes in a buffer that the caller has
    // to release.
    EXPECT_EQ(D3DXCreateEffect(device, broken, sizeof broken - 1, nullptr, nullptr, 0, nullptr, &fx, &errors), E_FAIL);
    EXPECT_EQ(fx, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_GT(errors->GetBufferSize(), 0u);
    errors->Release();
}

TEST_F(DeviceTest, AProgramFirstNeededAfterTheBuildAheadStillBuildsAndDraws)
{
    // The build ahead lets the driver's compiler go; what comes later takes
    // it up again.
    ASSERT_EQ(D3D9PrepareShaders(device), D3D_OK);
    const char text[] = R"(parameter float4 g_Colour = 0, 0, 1, 1;
vertex V <<< void main() { gl_Position = vec4(a_Position.xy, 0.5, 1.0); } >>>
fragment F <<< void main() { o_Color = g_Colour; } >>>
technique T { pass P { vertex = V; fragment = F; } }
)";
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, text, sizeof text - 1, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3D_OK);
    DrawEffectOverScreen(fx);
    EXPECT_EQ(Pixel(10, 10), 0xFF0000FFu) << "the effect built after the build ahead drew";
    fx->Release();

    // A fixed-function stage setup the build ahead did not cover.
    const std::uint64_t before = qplat::D3D9ProgramBuilds();
    device->BeginScene();
    // Takes the colour from the texture factor alone. The vertices are white and the factor green,
    // so the pixel tells which of them was used.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d3dtest::RhwVertex v[4];
    d3dtest::Quad(v, 0, 0, 64, 48, 0xFFFFFFFF);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    device->EndScene();
    // Draws may be held back to be merged, so they are flushed before the counter is read. The
    // starting count was taken after the effect had drawn, which leaves exactly one new program
    // for this stage setup.
    qplat::D3D9Flush(device);
    EXPECT_EQ(qplat::D3D9ProgramBuilds(), before + 1);
    EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u) << "the program built after the build ahead drew";
}

TEST_F(DeviceTest, PreparedShadersLeaveNothingToBuildForTheFramesThatFollow)
{
    // Both passes name the same pair of programs.
    const char text[] = R"(parameter float4 g_Colour = 0, 1, 0, 1;
vertex V <<< void main() { gl_Position = vec4(a_Position.xy, 0.5, 1.0); } >>>
fragment F <<< void main() { o_Color = g_Colour; } >>>
technique T { pass P { vertex = V; fragment = F; } pass Q { vertex = V; fragment = F; } }
)";
    ID3DXEffect* fx = nullptr;
    std::thread loader([&] {
        EXPECT_EQ(D3DXCreateEffect(device, text, sizeof text - 1, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3D_OK);
        EXPECT_EQ(D3D9PrepareShaders(device), D3DERR_INVALIDCALL) << "only the drawing thread builds";
    });
    loader.join();
    ASSERT_NE(fx, nullptr);
    // The states a frame runs with; then the build, then the frame.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    ASSERT_EQ(D3D9PrepareShaders(device), D3D_OK);
    // The count is taken after the first build. Both the second call and the whole frame below are
    // measured against it, and neither may raise it.
    const std::uint64_t built = qplat::D3D9ProgramBuilds();
    EXPECT_EQ(D3D9PrepareShaders(device), D3D_OK);
    EXPECT_EQ(qplat::D3D9ProgramBuilds(), built) << "built once";

    IDirect3DTexture9* t = nullptr;
    // The texels are never written, because the loop only needs a texture to be bound or not.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    const float quad[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    // Every switch a frame flips, with and without a texture.
    for (int bits = 0; bits < 16; ++bits) {
        // Each bit drives one switch: 1 lighting, 2 fog, 4 specular and 8 the texture. For
        // example, 10 is 8 + 2, so fog and the texture are on and the other two off. Sixteen
        // values with two vertex formats each give 32 draws.
        device->SetRenderState(D3DRS_LIGHTING, (bits & 1) != 0);
        device->SetRenderState(D3DRS_FOGENABLE, (bits & 2) != 0);
        device->SetRenderState(D3DRS_SPECULARENABLE, (bits & 4) != 0);
        device->SetTexture(0, (bits & 8) != 0 ? t : nullptr);
        device->SetFVF(D3DFVF_XYZ);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
        d3dtest::RhwVertex v[4];
        d3dtest::Quad(v, 0, 0, 8, 8, 0xFFFFFFFF);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]);
    }
    device->SetTexture(0, nullptr);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    for (UINT p = 0; p < passes; ++p) {
        ASSERT_EQ(fx->BeginPass(p), D3D_OK);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
        fx->EndPass();
    }
    fx->End();
    device->EndScene();
    // Without the flush, draws still waiting could build a program after the counter had been
    // compared.
    qplat::D3D9Flush(device);
    EXPECT_EQ(qplat::D3D9ProgramBuilds(), built) << "the frame built nothing";
    EXPECT_EQ(Pixel(40, 30), 0xFF00FF00u) << "the effect drew";
    t->Release();
    fx->Release();
}

} // namespace

namespace {

TEST_F(DeviceTest, DrawingIntoATextureTargetAndBack)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* bb = nullptr;
    IDirect3DSurface9* ds = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    // The back buffer and its depth surface are fetched before the switch, because the test has to
    // bind both again afterwards.
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&ds), D3D_OK);
    device->BeginScene();
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    device->SetDepthStencilSurface(nullptr);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 16u); // the viewport follows the new target
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL); // no depth surface
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    RhwVertex v[4];
    // Pre-transformed positions are pixels of the current target, so x from 8 to 16 is the right
    // half of the 16-pixel width. Column 3 keeps the clear colour and column 12 gets the quad.
    d3dtest::Quad(v, 8, 0, 16, 8, 0xFF00FF00);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    ASSERT_EQ(device->SetRenderTarget(0, bb), D3D_OK);
    device->SetDepthStencilSurface(ds);
    device->EndScene();
    D3DLOCKED_RECT r{};
    ASSERT_EQ(target->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* px = static_cast<const D3DCOLOR*>(r.pBits);
    // Indexes row 2 with 16 texels to a row, so it relies on the rows being tightly packed.
    EXPECT_EQ(px[2 * 16 + 3], 0x80FF0000u); // an alpha target keeps its alpha
    EXPECT_EQ(px[2 * 16 + 12], 0xFF00FF00u);
    target->UnlockRect(0);
    // A depth surface is not accepted as a colour target.
    EXPECT_EQ(device->SetRenderTarget(0, ds), D3DERR_INVALIDCALL);
    ds->Release();
    bb->Release();
    level->Release();
    target->Release();
}

} // namespace
