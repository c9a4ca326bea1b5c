// Reset on GL: the back buffer and the automatic depth surface take the new
// size, resources of every pool live on with their contents, and what the
// new parameters leave out (the automatic depth surface) is gone.
#include "DeviceFixture.h"

#include <cstring>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwTexVertex;
using d3dtest::RhwVertex;

// Fixture for tests that reset a device and read pixels back. The helpers use fatal assertions,
// which return from the enclosing function only, so they return void and hand results out by
// reference. A failure inside one marks the test failed but lets its caller run on.
class ResetTest : public DeviceTest {
protected:
    D3DPRESENT_PARAMETERS Params(UINT width, UINT height, bool autoDepth = true) const
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.hDeviceWindow = window;
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        // Only this flag decides whether a depth surface is made; the format below is filled in
        // either way.
        pp.EnableAutoDepthStencil = autoDepth ? TRUE : FALSE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return pp;
    }
    static void SizeOf(IDirect3DSurface9* s, UINT& w, UINT& h)
    {
        D3DSURFACE_DESC d{};
        ASSERT_EQ(s->GetDesc(&d), D3D_OK);
        w = d.Width;
        h = d.Height;
    }
    // Measures whatever is bound as target 0 and depth at the time of the call, so the device's
    // own surfaces must be bound. Each getter adds a reference, which is dropped again here.
    void ImplicitSizes(UINT& bw, UINT& bh, UINT& dw, UINT& dh)
    {
        IDirect3DSurface9* bb = nullptr;
        IDirect3DSurface9* ds = nullptr;
        ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
        ASSERT_EQ(device->GetDepthStencilSurface(&ds), D3D_OK);
        SizeOf(bb, bw, bh);
        SizeOf(ds, dw, dh);
        bb->Release();
        ds->Release();
    }
    // Draws in pixel coordinates, as the vertices are already transformed. Call it between
    // BeginScene and EndScene; z is the value the depth test sees.
    void Rect(float l, float t, float r, float b, D3DCOLOR c, float z = 0.0f)
    {
        RhwVertex v[4];
        d3dtest::Quad(v, l, t, r, b, c, z);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    }
    // Reads one texel of level 0 and expects a 32-bit format. The top byte is forced to 0xFF
    // because X8 formats leave it undefined. The 0 of a failed lock therefore never equals a
    // colour that was read.
    static D3DCOLOR Texel(IDirect3DTexture9* t, UINT x, UINT y)
    {
        D3DLOCKED_RECT r{};
        if (FAILED(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY)))
            return 0;
        // Pitch counts bytes, so the row is stepped on a BYTE pointer before the cast; x then
        // counts whole texels.
        const D3DCOLOR c = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(r.pBits) + y * r.Pitch)[x];
        t->UnlockRect(0);
        return c | 0xFF000000u;
    }
};

TEST_F(ResetTest, ARenderTargetTextureLivesThroughAResizeAsTargetAndSource)
{
    // The versus filter's kind of target, drawn into before the reset.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    // As large as the 32x32 target, so the two can be bound together later.
    ASSERT_EQ(device->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    // Setting a render target also sets the viewport to its full size, so this turns all 32x32
    // texels red.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, bb), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // Given back before the reset, and fetched anew after it.
    bb->Release();

    UINT bw = 0, bh = 0, dw = 0, dh = 0;
    ImplicitSizes(bw, bh, dw, dh);
    EXPECT_EQ(bw, 64u);
    EXPECT_EQ(dh, 48u);
    D3DPRESENT_PARAMETERS pp = Params(96, 72);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    ImplicitSizes(bw, bh, dw, dh);
    EXPECT_EQ(bw, 96u);
    EXPECT_EQ(bh, 72u);
    EXPECT_EQ(dw, 96u);
    EXPECT_EQ(dh, 72u);
    D3DVIEWPORT9 vp{};
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.Width, 96u);
    EXPECT_EQ(vp.Height, 72u);
    // Nothing is lost: the target keeps what was drawn into it.
    EXPECT_EQ(Texel(target, 5, 5), 0xFFFF0000u);

    // As a target again, with its own depth surface...
    IDirect3DSurface9* autoDepth = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&autoDepth), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    // With depth at the far value 1, the quad at z 0 below passes the test.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Only the right half turns blue. The left half keeps the red from before the reset, so one
    // texture shows both old contents and new drawing.
    Rect(16, 0, 32, 32, 0xFF0000FF);
    ASSERT_EQ(device->SetRenderTarget(0, bb), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(autoDepth), D3D_OK);
    bb->Release();
    autoDepth->Release();
    // ...and as a source over the whole new back buffer.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, target);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // The 32 texel columns stretch over 96 pixels, three each, so red meets blue at x = 48. White
    // diffuse leaves the texture's colours unchanged.
    const RhwTexVertex v[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                               {96, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                               {96, 72, 0, 1, 0xFFFFFFFF, 1, 1},
                               {0, 72, 0, 1, 0xFFFFFFFF, 0, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);
    EXPECT_EQ(Pixel(10, 60), 0xFFFF0000u); // beyond the old 48 rows
    EXPECT_EQ(Pixel(90, 60), 0xFF0000FFu); // beyond the old 64 columns
    EXPECT_EQ(Texel(target, 20, 5), 0xFF0000FFu);
    depth->Release();
    level->Release();
    target->Release();
}

TEST_F(ResetTest, ManagedBuffersDrawIndexedAfterAReset)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(RhwVertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    RhwVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    RhwVertex quad[4];
    d3dtest::Quad(quad, 40, 40, 80, 64, 0xFF00FF00);
    std::memcpy(v, quad, sizeof quad);
    vb->Unlock();
    WORD* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    const WORD tri[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, tri, sizeof tri);
    ib->Unlock();
    // Sets all it needs on each call, since a reset drops both bindings and render states. The
    // clear to black means that any green comes from this draw.
    auto draw = [&] {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
        device->SetIndices(ib);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    };
    draw(); // uploads both buffers
    EXPECT_EQ(Pixel(50, 45), 0xFF00FF00u);
    D3DPRESENT_PARAMETERS pp = Params(96, 72);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    // The reset unbound them; bound again they draw at the new size.
    IDirect3DVertexBuffer9* bound = vb;
    // bound starts out non-null, so finding null below proves that the getter wrote it.
    UINT offset = 1, stride = 1;
    ASSERT_EQ(device->GetStreamSource(0, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    draw();
    // Inside the quad (40 to 80 by 40 to 64) but outside the old 64x48 area, so it shows green
    // only at the new size. The next pixel, x = 90, lies right of the quad and keeps the clear
    // colour.
    EXPECT_EQ(Pixel(70, 60), 0xFF00FF00u);
    EXPECT_EQ(Pixel(90, 60), 0xFF000000u);
    // Drops the device's references, so that the releases below are the last ones.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

TEST_F(ResetTest, ParametersWithoutAnAutomaticDepthSurfaceLeaveNoneBound)
{
    // Same size as before, so the missing depth surface is the only change under test.
    D3DPRESENT_PARAMETERS pp = Params(64, 48, false);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    // A non-null marker that is never dereferenced; the failing getter must overwrite it with
    // null.
    IDirect3DSurface9* ds = reinterpret_cast<IDirect3DSurface9*>(1);
    EXPECT_EQ(device->GetDepthStencilSurface(&ds), D3DERR_NOTFOUND);
    EXPECT_EQ(ds, nullptr);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // Drawing goes on without a depth test: the later, farther quad covers.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Turned on explicitly, so it is the missing surface and not the state that leaves depth
    // untested.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Rect(0, 0, 64, 48, 0xFFFF0000, 0.2f);
    // With a depth test, 0.8 would fail against the stored 0.2 and red would stay.
    Rect(0, 0, 64, 48, 0xFF00FF00, 0.8f);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(Pixel(30, 20), 0xFF00FF00u);

    // Asked for again, a fresh automatic surface tests depth.
    pp = Params(64, 48, true);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&ds), D3D_OK);
    ds->Release();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    // The reset put lighting back to its default. Depth testing is not set here, because it
    // defaults to on when there is an automatic depth surface.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    Rect(0, 0, 64, 48, 0xFFFF0000, 0.2f);
    Rect(0, 0, 64, 48, 0xFF00FF00, 0.8f);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // The same two quads now end the other way: 0.2 passes against the cleared 1.0, then 0.8 is
    // rejected.
    EXPECT_EQ(Pixel(30, 20), 0xFFFF0000u);
}

} // namespace
