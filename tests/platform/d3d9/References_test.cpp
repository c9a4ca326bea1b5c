// Reference counts of the layer's objects: one count per object, shared by a
// texture and its levels, and the references the device and effects hold.
#include "DeviceFixture.h"

#include "platform/d3d9/D3DX9Effect.h"

namespace {

using d3dtest::DeviceTest;

class HeadlessReferences : public DeviceTest {
protected:
    void SetUp() override
    {
        headless = true;
        DeviceTest::SetUp();
    }
    // The count as it stands, without changing it.
    template <class T>
    static ULONG Count(T* object)
    {
        object->AddRef();
        return object->Release();
    }
};

TEST_F(HeadlessReferences, TheLevelsOfATextureShareItsCount)
{
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    EXPECT_EQ(Count(t), 1u);
    IDirect3DSurface9* level0 = nullptr;
    IDirect3DSurface9* level2 = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level0), D3D_OK);
    ASSERT_EQ(t->GetSurfaceLevel(2, &level2), D3D_OK);
    EXPECT_EQ(Count(t), 3u);
    EXPECT_EQ(Count(level0), 3u);
    EXPECT_EQ(level2->AddRef(), 4u);
    EXPECT_EQ(t->Release(), 3u);
    EXPECT_EQ(level2->Release(), 2u);
    // The texture lives while only a level is held, and goes with its last reference.
    EXPECT_EQ(t->Release(), 1u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(level0->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(level0->Release(), 0u);
}

TEST_F(HeadlessReferences, TheDeviceHoldsWhatIsBoundUntilItIsUnbound)
{
    IDirect3DTexture9* t = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);

    device->SetTexture(3, t);
    device->SetTexture(3, t); // binding what is bound takes no second reference
    device->SetStreamSource(2, vb, 0, 16);
    device->SetIndices(ib);
    device->SetVertexDeclaration(decl);
    EXPECT_EQ(Count(t), 2u);
    EXPECT_EQ(Count(vb), 2u);
    EXPECT_EQ(Count(ib), 2u);
    EXPECT_EQ(Count(decl), 2u);

    // What the getters hand out carries a reference of its own.
    IDirect3DBaseTexture9* got = nullptr;
    ASSERT_EQ(device->GetTexture(3, &got), D3D_OK);
    EXPECT_EQ(got, t);
    EXPECT_EQ(got->Release(), 2u);

    // Our references go; the device's keep the objects.
    EXPECT_EQ(t->Release(), 1u);
    EXPECT_EQ(vb->Release(), 1u);
    EXPECT_EQ(ib->Release(), 1u);
    EXPECT_EQ(decl->Release(), 1u);
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 1, stride = 0;
    ASSERT_EQ(device->GetStreamSource(2, &stream, &offset, &stride), D3D_OK);
    D3DVERTEXBUFFER_DESC vbDesc{};
    ASSERT_EQ(stream->GetDesc(&vbDesc), D3D_OK);
    EXPECT_EQ(vbDesc.Size, 64u);
    EXPECT_EQ(stride, 16u);
    stream->Release();

    // Setting an FVF code gives the declaration up; unbinding the rest too.
    // Each object goes with that last reference (the sanitizer build sees any
    // that stays or goes early).
    device->SetFVF(D3DFVF_XYZ);
    IDirect3DVertexDeclaration9* none = decl;
    ASSERT_EQ(device->GetVertexDeclaration(&none), D3D_OK);
    EXPECT_EQ(none, nullptr);
    device->SetTexture(3, nullptr);
    device->SetStreamSource(2, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

TEST_F(HeadlessReferences, ResetGivesUpEveryBindingButTheImplicitSurfaces)
{
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    device->SetTexture(0, t);
    EXPECT_EQ(Count(t), 2u);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(Count(t), 1u);
    IDirect3DSurface9* bb = nullptr;
    IDirect3DSurface9* ds = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&ds), D3D_OK);
    // The device's own reference, the binding's and ours.
    EXPECT_EQ(Count(bb), 3u);
    EXPECT_EQ(Count(ds), 3u);
    bb->Release();
    ds->Release();
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(HeadlessReferences, AnEffectHoldsItsDeviceAndTheTexturesItIsGiven)
{
    const char text[] = R"(parameter texture g_Texture;
sampler g_Sampler { texture = g_Texture; }
vertex V <<< void main() { gl_Position = a_Position; } >>>
fragment F <<< void main() { o_Color = texture(g_Sampler, vec2(0.5)); } >>>
technique T { pass P { vertex = V; fragment = F; } }
)";
    const ULONG before = Count(device);
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, text, sizeof text - 1, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3D_OK);
    EXPECT_EQ(Count(device), before + 1);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    ASSERT_EQ(fx->SetTexture("g_Texture", t), D3D_OK);
    EXPECT_EQ(Count(t), 2u);
    EXPECT_EQ(fx->Release(), 0u);
    EXPECT_EQ(Count(device), before);
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(HeadlessReferences, ErrorBuffersCountLikeEverythingElse)
{
    const char broken[] = "technique T { pass P { vertex = V; fragment = F; } }";
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(device, broken, sizeof broken - 1, nullptr, nullptr, 0, nullptr, &fx, &errors), E_FAIL);
    ASSERT_NE(errors, nullptr);
    EXPECT_GT(errors->GetBufferSize(), 0u);
    EXPECT_NE(errors->GetBufferPointer(), nullptr);
    EXPECT_EQ(errors->AddRef(), 2u);
    EXPECT_EQ(errors->Release(), 1u);
    EXPECT_EQ(errors->Release(), 0u);
}

} // namespace
