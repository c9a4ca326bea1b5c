// The generated fixed-function programs: every combination of the states that
// change their code builds and draws, and the alpha test compares as Direct3D.
#include "DeviceFixture.h"

#include <string>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwVertex;

class FixedFunctionTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT r{};
        ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (int i = 0; i < 4; ++i)
            static_cast<D3DCOLOR*>(r.pBits)[i] = 0x80C08040;
        texture->UnlockRect(0);
        device->BeginScene();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }
    void TearDown() override
    {
        if (device != nullptr) {
            device->EndScene();
            device->SetTexture(0, nullptr);
        }
        if (texture != nullptr)
            texture->Release();
        DeviceTest::TearDown();
    }

    // One draw with the current states; true when it reached GL, which it
    // does only when its program built.
    bool DrawsWithGl(bool transformed)
    {
        const auto before = qplat::D3D9GetStats(device).glDraws;
        if (transformed) {
            struct V {
                float x, y, z, nx, ny, nz;
                D3DCOLOR diffuse, specular;
                float u, v;
            };
            const V v[3] = {{-1, 1, 0.5f, 0, 0, -1, 0xFF808080, 0xFF202020, 0, 0},
                            {1, 1, 0.5f, 0, 0, -1, 0xFF808080, 0xFF202020, 1, 0},
                            {-1, -1, 0.5f, 0, 0, -1, 0xFF808080, 0xFF202020, 0, 1}};
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3D_OK);
        } else {
            const d3dtest::RhwTexVertex v[3] = {
                {0, 0, 0, 1, 0xFF808080, 0, 0}, {64, 0, 0, 1, 0xFF808080, 1, 0}, {0, 48, 0, 1, 0xFF808080, 0, 1}};
            device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3D_OK);
        }
        qplat::D3D9Flush(device);
        return qplat::D3D9GetStats(device).glDraws == before + 1;
    }

    IDirect3DTexture9* texture = nullptr;
};

const D3DTEXTUREOP kOps[] = {
    D3DTOP_DISABLE,    D3DTOP_SELECTARG1,  D3DTOP_SELECTARG2,        D3DTOP_MODULATE,          D3DTOP_MODULATE2X,
    D3DTOP_MODULATE4X, D3DTOP_ADD,         D3DTOP_ADDSIGNED,         D3DTOP_ADDSIGNED2X,       D3DTOP_SUBTRACT,
    D3DTOP_ADDSMOOTH,  D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_BLENDFACTORALPHA,
    D3DTOP_BLENDCURRENTALPHA,
};

TEST_F(FixedFunctionTest, EveryStageOperationBuildsAProgram)
{
    for (IDirect3DTexture9* t : {texture, static_cast<IDirect3DTexture9*>(nullptr)}) {
        device->SetTexture(0, t);
        for (D3DTEXTUREOP color : kOps) {
            for (D3DTEXTUREOP alpha : {D3DTOP_DISABLE, D3DTOP_MODULATE, color}) {
                device->SetTextureStageState(0, D3DTSS_COLOROP, color);
                device->SetTextureStageState(0, D3DTSS_ALPHAOP, alpha);
                EXPECT_TRUE(DrawsWithGl(false))
                    << "colour op " << color << ", alpha op " << alpha << (t != nullptr ? ", textured" : "");
            }
        }
    }
}

TEST_F(FixedFunctionTest, EveryArgumentAndModifierBuildsAProgram)
{
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_ADD);
    const DWORD args[] = {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR,
                          D3DTA_SPECULAR, D3DTA_TEMP, D3DTA_CONSTANT};
    const DWORD modifiers[] = {0, D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE, D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE};
    for (DWORD a : args) {
        for (DWORD m : modifiers) {
            device->SetTextureStageState(0, D3DTSS_COLORARG1, a | m);
            device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE | m);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG1, a | m);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE | m);
            EXPECT_TRUE(DrawsWithGl(false)) << "argument " << a << ", modifiers " << m;
        }
    }
}

TEST_F(FixedFunctionTest, LightingFogSpecularAndAlphaTestsBuildPrograms)
{
    device->SetTexture(0, texture);
    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {1, 1, 1, 1};
    point.Specular = {1, 1, 1, 1};
    point.Position = {0, 0, -1};
    point.Range = 10;
    point.Attenuation0 = 1;
    device->SetLight(1, &point);
    device->LightEnable(0, TRUE); // Direct3D's default light, directional
    device->LightEnable(1, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 8;
    device->SetMaterial(&material);
    for (BOOL lighting : {FALSE, TRUE}) {
        for (DWORD fog : {static_cast<DWORD>(D3DFOG_NONE), static_cast<DWORD>(D3DFOG_EXP),
                          static_cast<DWORD>(D3DFOG_EXP2), static_cast<DWORD>(D3DFOG_LINEAR)}) {
            for (BOOL specular : {FALSE, TRUE}) {
                device->SetRenderState(D3DRS_LIGHTING, lighting);
                device->SetRenderState(D3DRS_FOGENABLE, fog != D3DFOG_NONE);
                device->SetRenderState(D3DRS_FOGVERTEXMODE, fog);
                device->SetRenderState(D3DRS_SPECULARENABLE, specular);
                for (bool transformed : {false, true})
                    EXPECT_TRUE(DrawsWithGl(transformed)) << "lighting " << lighting << ", fog " << fog
                                                          << ", specular " << specular << ", rhw " << !transformed;
            }
        }
    }
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func) {
        device->SetRenderState(D3DRS_ALPHAFUNC, func);
        EXPECT_TRUE(DrawsWithGl(false)) << "alpha function " << func;
    }
}

TEST_F(FixedFunctionTest, TheAlphaTestComparesTheEightBitAlphaWithTheReference)
{
    // Vertex alpha 0x80 reaches the test: stage 0 takes the diffuse alpha.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct Case {
        DWORD func;
        DWORD ref;
        bool drawn;
    };
    const Case cases[] = {
        {D3DCMP_NEVER, 0, false},        {D3DCMP_LESS, 0x80, false},     {D3DCMP_LESS, 0x81, true},
        {D3DCMP_EQUAL, 0x80, true},      {D3DCMP_EQUAL, 0x7F, false},    {D3DCMP_LESSEQUAL, 0x80, true},
        {D3DCMP_GREATER, 0x80, false},   {D3DCMP_GREATER, 0x7F, true},   {D3DCMP_NOTEQUAL, 0x80, false},
        {D3DCMP_GREATEREQUAL, 0x80, true}, {D3DCMP_ALWAYS, 0xFF, true},
        // Functions Direct3D does not have pass everything, whatever the
        // functions before them built.
        {D3DCMP_NEVER, 0, false},        {17, 0, true},                  {12, 0xFF, true},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        device->SetRenderState(D3DRS_ALPHAREF, c.ref);
        RhwVertex v[4];
        d3dtest::Quad(v, 0, 0, 64, 48, 0x80FFFFFF);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
        EXPECT_EQ(Pixel(20, 20), c.drawn ? 0xFFFFFFFFu : 0xFF000000u) << "function " << c.func << ", ref " << c.ref;
    }
}

} // namespace
