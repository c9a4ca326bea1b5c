// A headless device checks and counts every call and draws nothing; device
// loss runs the same states with or without GL.
#include "DeviceFixture.h"

#include <vector>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwVertex;

// Runs the fixture's device without GL and checks what a caller can still see: return codes,
// bindings, counters and the lost-device states. Each test mixes calls that must succeed with ones
// that must be refused, then looks at what they left behind. The order of calls matters
// throughout, since bindings, counts and the remaining lost checks carry over from one call to the
// next.
class Headless : public DeviceTest {
protected:
    void SetUp() override
    {
        // Set before the base runs, so that the choice is already made when it sets up the device.
        headless = true;
        DeviceTest::SetUp();
    }
};

TEST_F(Headless, EveryKindOfDrawIsCheckedAndCountedAndNoneReachesGl)
{
    RhwVertex v[4];
    d3dtest::Quad(v, 0, 0, 8, 8, 0xFFFFFFFF);
    const WORD idx[6] = {0, 1, 2, 0, 2, 3};
    const WORD bad[3] = {0, 1, 4}; // past the four vertices
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Room for four vertices here and six indices below: the limits that the later draws keep to
    // or overstep.
    ASSERT_EQ(device->CreateVertexBuffer(sizeof v, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof idx, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    // Two separate lines use all four vertices.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 2, v, sizeof(RhwVertex)), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, v, sizeof(RhwVertex)),
              D3D_OK);
    // The call declares four vertices, so indices 0 to 3 are valid and the 4 in bad is refused.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, bad, D3DFMT_INDEX16, v, sizeof(RhwVertex)),
              D3DERR_INVALIDCALL);
    // Bound only now, because the user-pointer draws above would have unbound stream 0 again.
    device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
    device->SetIndices(ib);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // Two triangles from index 3 need indices 3 to 8, but the buffer ends at 5.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    // A user-pointer draw unbinds stream 0, as on Direct3D; an indexed one the indices too.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, v, sizeof(RhwVertex)),
              D3D_OK);
    // Starts out non-null, so the null expected below can only come from the call; indices does
    // the same.
    IDirect3DVertexBuffer9* stream = vb;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stream, nullptr);
    IDirect3DIndexBuffer9* indices = ib;
    ASSERT_EQ(device->GetIndices(&indices), D3D_OK);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const auto stats = qplat::D3D9GetStats(device);
    // Six draws succeeded, each of two primitives; the two refused ones add to neither count.
    EXPECT_EQ(stats.draws, 6u);
    EXPECT_EQ(stats.primitives, 2u + 2u + 2u + 2u + 2u + 2u);
    EXPECT_EQ(stats.glDraws, 0u);
    EXPECT_EQ(stats.glCalls, 0u);
    EXPECT_EQ(stats.uploadBytes, 0u);
    EXPECT_EQ(stats.clears, 1u);
    EXPECT_EQ(stats.presents, 1u);
    // Nothing was drawn, so there is nothing to read.
    EXPECT_EQ(qplat::D3D9ReadPixel(device, 1, 1), 0u);
    std::vector<D3DCOLOR> pixels;
    // The sevens are markers: a failed read must leave the caller's size as it was.
    UINT w = 7, h = 7;
    EXPECT_FALSE(qplat::D3D9ReadBackBuffer(device, pixels, w, h));
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(w, 7u);
    // These two have no result to check; they only have to return on a device without GL.
    qplat::D3D9Flush(device);
    qplat::D3D9SetMergeDraws(device, false);
    vb->Release();
    ib->Release();
}

TEST_F(Headless, TargetsAndDepthSurfacesAreCheckedWithoutGl)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* bb = nullptr;
    IDirect3DSurface9* ds = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    // Starts out non-null to show that a refused creation clears the caller's pointer. The format
    // is refused because it holds colour, not depth.
    IDirect3DSurface9* refused = level;
    EXPECT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &refused,
                                                nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(refused, nullptr);
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &ds, nullptr),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(ds->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Usage, D3DUSAGE_DEPTHSTENCIL);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    D3DLOCKED_RECT r{};
    // D16 is not one of the lockable depth formats.
    EXPECT_EQ(ds->LockRect(&r, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(bb->LockRect(&r, nullptr, 0), D3DERR_INVALIDCALL);

    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    // Setting a render target resets the viewport to cover it, hence 16 without a call to
    // SetViewport.
    EXPECT_EQ(vp.Width, 16u);
    EXPECT_EQ(device->SetDepthStencilSurface(level), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetDepthStencilSurface(ds), D3D_OK);
    // The sizes may differ, as the copy scales. The two calls after it are refused: one has the
    // same surface as source and destination, the other copies depth into colour.
    EXPECT_EQ(device->StretchRect(bb, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
    EXPECT_EQ(device->StretchRect(level, nullptr, level, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(ds, nullptr, level, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    // The back buffer returns and the depth surface is unbound first, so the releases below drop
    // the test's own references to surfaces that are no longer bound, apart from the back buffer.
    ASSERT_EQ(device->SetRenderTarget(0, bb), D3D_OK);
    device->SetDepthStencilSurface(nullptr);
    ds->Release();
    bb->Release();
    level->Release();
    target->Release();
}

TEST_F(Headless, ALostDeviceReportsLostThenNotResetUntilAReset)
{
    // Two is the number of cooperative-level checks that still report the device lost; the third
    // reports it ready for a reset. The scene, present and reset calls in between use up none of
    // them.
    qplat::D3D9LoseDevice(device, 2);
    EXPECT_EQ(device->BeginScene(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST); // not while still lost
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Being ready for a reset is not enough to draw: scenes are still refused as lost until a
    // reset succeeds.
    EXPECT_EQ(device->BeginScene(), D3DERR_DEVICELOST);
    // Makes just the next reset fail. The device stays not reset, and the same parameters succeed
    // on the second try.
    qplat::D3D9FailResets(device, 1);
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    // No checks left: not reset at once.
    qplat::D3D9LoseDevice(device, 0);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
}

} // namespace
