// Fixed-function lighting and fog against Direct3D 9's formulas, worked out
// by hand here: a quad facing the eye, lit per vertex, whose four corners are
// lit alike (the lights sit on its axis), so every pixel shows the formula's
// colour. Light slots, their getters and their checks run headless.
#include "DeviceFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using d3dtest::DeviceTest;

struct Rgb {
    double r, g, b;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

Rgb Of(D3DCOLORVALUE c) { return {c.r, c.g, c.b}; }
Rgb Of(D3DCOLOR c) { return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0}; }

DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

constexpr double kPi = 3.14159265358979;

// Within one step of 255 of the formula's colour, saturated.
::testing::AssertionResult Shows(D3DCOLOR got, Rgb want)
{
    const double w[3] = {want.r, want.g, want.b};
    for (int i = 0; i < 3; ++i) {
        const int expected = static_cast<int>(std::lround(std::clamp(w[i], 0.0, 1.0) * 255.0));
        const int channel = static_cast<int>((got >> (16 - 8 * i)) & 0xFF);
        if (std::abs(channel - expected) > 1)
            return ::testing::AssertionFailure() << "channel " << i << " is " << channel << ", want " << expected
                                                 << " (pixel " << std::hex << got << ")";
    }
    return ::testing::AssertionSuccess();
}

struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};

struct ColouredLitVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse, specular;
};

// With identity transforms, view space is where the vertices are: the quad
// covers the screen at depth 0.5 and faces the eye at the origin.
const float kCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
constexpr float kQuadZ = 0.5f;
// The point and spot lights sit on the quad's axis, 2 in front of it: each
// corner is sqrt(6) away, and sees the light at cos a = 2 / sqrt(6).
const D3DVECTOR kOnAxis = {0, 0, kQuadZ - 2.0f};
const double kCornerDistance = std::sqrt(6.0);
const double kCornerCos = 2.0 / std::sqrt(6.0);

class LightingTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        material.Diffuse = {0.8f, 0.6f, 0.4f, 1};
        material.Ambient = {0.5f, 0.5f, 0.5f, 1};
        material.Emissive = {0.05f, 0.1f, 0.0f, 0};
        material.Specular = {1, 1, 1, 1};
        material.Power = 10;
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_AMBIENT, kGlobalAmbient);
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->EndScene();
        DeviceTest::TearDown();
    }

    // Light 0 alone, set to l; the centre pixel of the lit quad.
    D3DCOLOR LitBy(const D3DLIGHT9& l)
    {
        EXPECT_EQ(device->SetLight(0, &l), D3D_OK);
        EXPECT_EQ(device->LightEnable(0, TRUE), D3D_OK);
        return DrawQuad();
    }
    D3DCOLOR DrawQuad()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        LitVertex v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = {kCorners[i][0], kCorners[i][1], kQuadZ, 0, 0, -1};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
        return Pixel(32, 24);
    }
    static D3DLIGHT9 Light(D3DLIGHTTYPE type)
    {
        D3DLIGHT9 l{};
        l.Type = type;
        l.Diffuse = {1.0f, 0.8f, 0.6f, 1};
        l.Ambient = {0.1f, 0.2f, 0.3f, 1};
        l.Specular = {0.5f, 0.5f, 0.5f, 1};
        l.Position = kOnAxis;
        l.Direction = {0, 0, 1};
        l.Range = 10;
        l.Attenuation0 = 1;
        return l;
    }
    // Emissive + ambient x (global ambient + the light's ambient x k) +
    // diffuse x the light's diffuse x (N.L) x k, k the attenuation and spot
    // factor.
    Rgb Formula(const D3DLIGHT9& l, double ndl, double k) const
    {
        return Of(material.Emissive) + Of(material.Ambient) * (Of(kGlobalAmbient) + Of(l.Ambient) * k) +
               Of(material.Diffuse) * Of(l.Diffuse) * (ndl * k);
    }
    // What no light reaches: emissive + ambient x global ambient.
    Rgb AmbientOnly() const { return Of(material.Emissive) + Of(material.Ambient) * Of(kGlobalAmbient); }

    static constexpr D3DCOLOR kGlobalAmbient = 0xFF202020;
    D3DMATERIAL9 material{};
};

TEST_F(LightingTest, ADirectionalLightLightsByTheCosineOfItsAngle)
{
    D3DLIGHT9 l = Light(D3DLIGHT_DIRECTIONAL);
    l.Direction = {0.6f, 0, 0.8f}; // N.L = 0.8 everywhere
    l.Range = 0;                   // range and attenuation are not a directional light's
    l.Attenuation0 = 0;
    EXPECT_TRUE(Shows(LitBy(l), Formula(l, 0.8, 1.0)));
    // Not normalised by the caller: the direction alone counts.
    l.Direction = {3.0f, 0, 4.0f};
    EXPECT_TRUE(Shows(LitBy(l), Formula(l, 0.8, 1.0)));
}

TEST_F(LightingTest, APointLightFadesWithItsThreeAttenuationTermsAndEndsAtItsRange)
{
    D3DLIGHT9 l = Light(D3DLIGHT_POINT);
    l.Attenuation0 = 0.5f;
    l.Attenuation1 = 0.1f;
    l.Attenuation2 = 0.05f;
    const double d = kCornerDistance;
    const double att = 1.0 / (0.5 + 0.1 * d + 0.05 * d * d);
    struct Case {
        float range;
        bool reached;
    };
    const Case cases[] = {{10.0f, true}, {2.5f, true}, {2.4f, false}, {0.0f, false}};
    for (const Case& c : cases) {
        l.Range = c.range;
        // Beyond its range the light gives nothing, its ambient part included.
        EXPECT_TRUE(Shows(LitBy(l), c.reached ? Formula(l, kCornerCos, att) : AmbientOnly())) << "range " << c.range;
    }
}

TEST_F(LightingTest, ASpotLightIsFullInsideThetaGradedUpToPhiAndDarkOutside)
{
    D3DLIGHT9 l = Light(D3DLIGHT_SPOT);
    l.Attenuation0 = 1.25f;
    const double att = 0.8;
    auto deg = [](double a) { return static_cast<float>(a * kPi / 180.0); };
    // The corners are 35.26 degrees off the spot's axis.
    struct Case {
        double theta, phi, falloff, spot;
    };
    // Theta 40 and phi 100: half angles of 20 and 50 degrees.
    const double cosInner = std::cos(20 * kPi / 180), cosOuter = std::cos(50 * kPi / 180);
    const double graded = (kCornerCos - cosOuter) / (cosInner - cosOuter);
    const Case cases[] = {
        {80, 100, 1, 1.0},             // inside the inner cone
        {40, 100, 2, graded * graded}, // between the cones, falloff 2
        {40, 100, 1, graded},          // falloff 1
        {40, 100, 0, 1.0},             // falloff 0: flat across the penumbra
        {20, 60, 1, 0.0},              // outside the outer cone
        {80, 80, 1, 1.0},              // equal cones: a hard edge, inside it
        {60, 60, 1, 0.0},              // and outside it
    };
    for (const Case& c : cases) {
        l.Theta = deg(c.theta);
        l.Phi = deg(c.phi);
        l.Falloff = static_cast<float>(c.falloff);
        const Rgb want = c.spot > 0 ? Formula(l, kCornerCos, att * c.spot) : AmbientOnly();
        EXPECT_TRUE(Shows(LitBy(l), want)) << "theta " << c.theta << ", phi " << c.phi << ", falloff " << c.falloff;
    }
    // Turned away, the surface is outside the cone.
    l.Theta = deg(80);
    l.Phi = deg(100);
    l.Direction = {0, 0, -1};
    EXPECT_TRUE(Shows(LitBy(l), AmbientOnly()));
}

TEST_F(LightingTest, SpecularAddsTheHalfwayTermWhenEnabled)
{
    // Diffuse 0.2 from a light straight on; no ambient, no emissive.
    material = D3DMATERIAL9{};
    material.Diffuse = {0.2f, 0.2f, 0.2f, 1};
    material.Specular = {1, 0.5f, 0.25f, 1};
    material.Power = 10;
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    D3DLIGHT9 l = Light(D3DLIGHT_DIRECTIONAL);
    l.Diffuse = {1, 1, 1, 1};
    l.Ambient = {0, 0, 0, 0};
    l.Specular = {0.5f, 0.5f, 0.5f, 1};
    l.Direction = {0, 0, 1};
    const Rgb diffuse{0.2, 0.2, 0.2};
    const Rgb spec = Of(material.Specular) * Of(l.Specular);
    // A local viewer sees the corner (1, 1, 0.5) along (-2, -2, -1) / 3:
    // H = normalize(L + V) makes N.H = 2 / sqrt(6) there.
    const double local = std::pow(2.0 / std::sqrt(6.0), 10.0);
    struct Case {
        BOOL enable, localViewer;
        Rgb want;
    };
    const Case cases[] = {
        {FALSE, TRUE, diffuse},
        {TRUE, FALSE, diffuse + spec},       // a viewer at infinity: H = N
        {TRUE, TRUE, diffuse + spec * local},
    };
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_SPECULARENABLE, c.enable);
        device->SetRenderState(D3DRS_LOCALVIEWER, c.localViewer);
        EXPECT_TRUE(Shows(LitBy(l), c.want)) << "specular " << c.enable << ", local viewer " << c.localViewer;
    }
    // A material power of 0 gives no highlight.
    material.Power = 0;
    device->SetMaterial(&material);
    EXPECT_TRUE(Shows(LitBy(l), diffuse));
}

TEST_F(LightingTest, MaterialColourSourcesTakeVertexColoursOrTheMaterial)
{
    const D3DCOLOR vd = 0xFF4080C0, vs = 0xFF302010;
    material.Diffuse = {0.9f, 0.1f, 0.1f, 1};
    material.Ambient = {0.1f, 0.9f, 0.1f, 1};
    material.Emissive = {0, 0, 0.2f, 0};
    material.Specular = {0.3f, 0.3f, 0.3f, 1};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF1A1A1A);
    D3DLIGHT9 l = Light(D3DLIGHT_DIRECTIONAL);
    l.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    l.Ambient = {0.2f, 0.2f, 0.2f, 1};
    ASSERT_EQ(device->SetLight(0, &l), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
    const Rgb md = Of(material.Diffuse), ma = Of(material.Ambient), me = Of(material.Emissive);
    const Rgb ambientLight = Of(D3DCOLOR{0xFF1A1A1A}) + Of(l.Ambient);
    auto formula = [&](Rgb ce, Rgb ca, Rgb cd) { return ce + ca * ambientLight + cd * Of(l.Diffuse); };
    struct Case {
        const char* name;
        BOOL colorVertex;
        DWORD diffuse, ambient, emissive;
        Rgb want;
    };
    const Case cases[] = {
        {"defaults", TRUE, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL, formula(me, ma, Of(vd))},
        {"no colour vertex", FALSE, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL, formula(me, ma, md)},
        {"diffuse from the material", TRUE, D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_MATERIAL, formula(me, ma, md)},
        {"diffuse from the specular colour", TRUE, D3DMCS_COLOR2, D3DMCS_MATERIAL, D3DMCS_MATERIAL,
         formula(me, ma, Of(vs))},
        {"ambient from the diffuse colour", TRUE, D3DMCS_COLOR1, D3DMCS_COLOR1, D3DMCS_MATERIAL,
         formula(me, Of(vd), Of(vd))},
        {"emissive from the specular colour", TRUE, D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_COLOR2,
         formula(Of(vs), ma, md)},
        {"everything from colours, colour vertex off", FALSE, D3DMCS_COLOR2, D3DMCS_COLOR1, D3DMCS_COLOR2,
         formula(me, ma, md)},
    };
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_COLORVERTEX, c.colorVertex);
        device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuse);
        device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, c.ambient);
        device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, c.emissive);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ColouredLitVertex v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = {kCorners[i][0], kCorners[i][1], kQuadZ, 0, 0, -1, vd, vs};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
        EXPECT_TRUE(Shows(Pixel(32, 24), c.want)) << c.name;
    }
    // A source the vertices do not have falls back to the material.
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR2);
    device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    EXPECT_TRUE(Shows(DrawQuad(), formula(me, ma, md)));
}

TEST_F(LightingTest, GlobalAmbientScalesTheMaterialAmbient)
{
    material.Ambient = {0.5f, 0.75f, 1.0f, 1};
    material.Emissive = {0.1f, 0, 0, 0};
    device->SetMaterial(&material);
    for (D3DCOLOR ambient : {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu, 0xFF204060u}) {
        device->SetRenderState(D3DRS_AMBIENT, ambient); // no light is enabled
        EXPECT_TRUE(Shows(DrawQuad(), Of(material.Emissive) + Of(material.Ambient) * Of(ambient)))
            << std::hex << ambient;
    }
}

TEST_F(LightingTest, LightsAtAnyIndexUpToTheEightTheCapsAllow)
{
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    ASSERT_EQ(caps.MaxActiveLights, 8u);
    material = D3DMATERIAL9{};
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    auto directional = [](float r, float g, float b) {
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = {r, g, b, 1};
        l.Direction = {0, 0, 1};
        return l;
    };
    // Index 100 alone.
    const D3DLIGHT9 red = directional(0.3f, 0, 0);
    ASSERT_EQ(device->SetLight(100, &red), D3D_OK);
    ASSERT_EQ(device->LightEnable(100, TRUE), D3D_OK);
    EXPECT_TRUE(Shows(DrawQuad(), Rgb{0.3, 0, 0}));
    // Seven more make eight; a ninth is refused and lights nothing.
    const D3DLIGHT9 grey = directional(0.1f, 0.1f, 0.1f);
    for (DWORD i = 0; i < 7; ++i) {
        ASSERT_EQ(device->SetLight(i, &grey), D3D_OK);
        ASSERT_EQ(device->LightEnable(i, TRUE), D3D_OK) << i;
    }
    const D3DLIGHT9 green = directional(0, 0.3f, 0);
    ASSERT_EQ(device->SetLight(50, &green), D3D_OK);
    EXPECT_EQ(device->LightEnable(50, TRUE), D3DERR_INVALIDCALL);
    EXPECT_TRUE(Shows(DrawQuad(), Rgb{1.0, 0.7, 0.7}));
    // With one of the eight off, the ninth goes on.
    ASSERT_EQ(device->LightEnable(3, FALSE), D3D_OK);
    ASSERT_EQ(device->LightEnable(50, TRUE), D3D_OK);
    EXPECT_TRUE(Shows(DrawQuad(), Rgb{0.9, 0.9, 0.6}));
}

// Fog on an unlit white quad at view depth 0.5, unless a case says otherwise.
class FogTest : public LightingTest {
protected:
    void SetUp() override
    {
        LightingTest::SetUp();
        if (HasFatalFailure())
            return;
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
        device->SetRenderState(D3DRS_FOGSTART, Bits(0.2f));
        device->SetRenderState(D3DRS_FOGEND, Bits(1.2f));
        device->SetRenderState(D3DRS_FOGDENSITY, Bits(1.5f));
    }
    // A quad whose left edge lies at depth zl and right edge at zr.
    void DrawWhite(float zl, float zr)
    {
        struct V {
            float x, y, z;
            D3DCOLOR c;
        };
        const V v[4] = {{-1, 1, zl, 0xFFFFFFFF}, {1, 1, zr, 0xFFFFFFFF}, {1, -1, zr, 0xFFFFFFFF},
                        {-1, -1, zl, 0xFFFFFFFF}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    }
    // f of the colour, 1 - f of the blue fog.
    static Rgb Fogged(double f) { return Rgb{f, f, 1.0}; }
};

TEST_F(FogTest, EachModeGivesItsFormulasFactorAtAKnownDepth)
{
    const double z = 0.5;
    struct Case {
        const char* name;
        DWORD vertexMode, tableMode;
        double f;
    };
    const Case cases[] = {
        {"linear vertex fog", D3DFOG_LINEAR, D3DFOG_NONE, (1.2 - z) / (1.2 - 0.2)},
        {"linear table fog", D3DFOG_NONE, D3DFOG_LINEAR, (1.2 - z) / (1.2 - 0.2)},
        {"table fog wins over vertex fog", D3DFOG_EXP, D3DFOG_LINEAR, (1.2 - z) / (1.2 - 0.2)},
        {"exp", D3DFOG_EXP, D3DFOG_NONE, std::exp(-1.5 * z)},
        {"exp2", D3DFOG_NONE, D3DFOG_EXP2, std::exp(-(1.5 * z) * (1.5 * z))},
    };
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        DrawWhite(0.5f, 0.5f);
        EXPECT_TRUE(Shows(Pixel(32, 24), Fogged(c.f))) << c.name;
    }
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    DrawWhite(0.5f, 0.5f);
    EXPECT_EQ(Pixel(32, 24), 0xFFFFFFFFu);
}

TEST_F(FogTest, LinearFogIsTakenPerPixelAcrossAQuadThatRunsPastTheFogEnd)
{
    // Depth 0.2 at the left edge to 2.2 at the right; the projection keeps it
    // inside the depth range. Past the end (depth 1.2, the middle) the fog is
    // whole: a clamp at the vertices would show grey there.
    D3DMATRIX proj{};
    proj.m[0][0] = proj.m[1][1] = proj.m[3][3] = 1;
    proj.m[2][2] = 0.25f;
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    DrawWhite(0.2f, 2.2f);
    for (UINT x : {4u, 12u, 24u, 31u, 40u, 60u}) {
        const double z = 0.2 + 2.0 * (x + 0.5) / 64.0;
        const double f = std::clamp((1.2 - z) / 1.0, 0.0, 1.0);
        EXPECT_TRUE(Shows(Pixel(x, 24), Fogged(f))) << "column " << x;
    }
    // Start and end at one depth: a wall there, no division by zero.
    device->SetRenderState(D3DRS_FOGSTART, Bits(1.2f));
    DrawWhite(0.2f, 2.2f);
    EXPECT_TRUE(Shows(Pixel(12, 24), Fogged(1.0)));
    EXPECT_TRUE(Shows(Pixel(52, 24), Fogged(0.0)));
}

TEST_F(FogTest, FogFollowsLitColours)
{
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    D3DLIGHT9 l = Light(D3DLIGHT_DIRECTIONAL);
    l.Direction = {0.6f, 0, 0.8f};
    const double f = (1.2 - 0.5) / 1.0;
    EXPECT_TRUE(Shows(LitBy(l), Formula(l, 0.8, 1.0) * f));
}

// The light slots themselves: what is set is what is read, bad lights are
// refused and lose nothing.
class HeadlessLights : public DeviceTest {
protected:
    void SetUp() override
    {
        headless = true;
        DeviceTest::SetUp();
    }
    static D3DLIGHT9 Spot()
    {
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_SPOT;
        l.Diffuse = {1, 0.5f, 0.25f, 1};
        l.Position = {1, 2, 3};
        l.Direction = {0, -1, 0};
        l.Range = 50;
        l.Falloff = 1;
        l.Attenuation0 = 1;
        l.Attenuation2 = 0.01f;
        l.Theta = 0.5f;
        l.Phi = 1.0f;
        return l;
    }
    static bool Same(const D3DLIGHT9& a, const D3DLIGHT9& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

TEST_F(HeadlessLights, GettersAnswerWhatWasSetAndEnabled)
{
    D3DLIGHT9 got{};
    BOOL on = 7;
    EXPECT_EQ(device->GetLight(3, &got), D3DERR_INVALIDCALL); // never set
    EXPECT_EQ(device->GetLightEnable(3, &on), D3DERR_INVALIDCALL);
    EXPECT_EQ(on, 7);

    const D3DLIGHT9 spot = Spot();
    ASSERT_EQ(device->SetLight(3, &spot), D3D_OK);
    ASSERT_EQ(device->GetLight(3, &got), D3D_OK);
    EXPECT_TRUE(Same(got, spot));
    ASSERT_EQ(device->GetLightEnable(3, &on), D3D_OK);
    EXPECT_EQ(on, FALSE); // set, not enabled
    ASSERT_EQ(device->LightEnable(3, TRUE), D3D_OK);
    ASSERT_EQ(device->GetLightEnable(3, &on), D3D_OK);
    EXPECT_EQ(on, TRUE);
    // Set again, an enabled light stays enabled.
    D3DLIGHT9 other = spot;
    other.Type = D3DLIGHT_POINT;
    ASSERT_EQ(device->SetLight(3, &other), D3D_OK);
    ASSERT_EQ(device->GetLightEnable(3, &on), D3D_OK);
    EXPECT_EQ(on, TRUE);
    ASSERT_EQ(device->GetLight(3, &got), D3D_OK);
    EXPECT_TRUE(Same(got, other));

    // Enabling a light never set gives it Direct3D's default light.
    ASSERT_EQ(device->LightEnable(1000, TRUE), D3D_OK);
    ASSERT_EQ(device->GetLight(1000, &got), D3D_OK);
    EXPECT_EQ(got.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(got.Diffuse.r, 1.0f);
    EXPECT_EQ(got.Direction.z, 1.0f);
    EXPECT_EQ(device->GetLight(3, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetLightEnable(3, nullptr), D3DERR_INVALIDCALL);

    // A reset forgets every light.
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->GetLight(3, &got), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetLightEnable(1000, &on), D3DERR_INVALIDCALL);
}

TEST_F(HeadlessLights, LightsOutsideDirect3DsRangesAreRefusedAndTheOldOneKept)
{
    const D3DLIGHT9 good = Spot();
    ASSERT_EQ(device->SetLight(0, &good), D3D_OK);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        void (*change)(D3DLIGHT9&, float nan);
    };
    const Case cases[] = {
        {"no type", [](D3DLIGHT9& l, float) { l.Type = static_cast<D3DLIGHTTYPE>(0); }},
        {"unknown type", [](D3DLIGHT9& l, float) { l.Type = static_cast<D3DLIGHTTYPE>(4); }},
        {"negative range", [](D3DLIGHT9& l, float) { l.Range = -1; }},
        {"range past sqrt(FLT_MAX)", [](D3DLIGHT9& l, float) { l.Range = 2e19f; }},
        {"range NaN", [](D3DLIGHT9& l, float n) { l.Range = n; }},
        {"negative attenuation", [](D3DLIGHT9& l, float) { l.Attenuation1 = -0.5f; }},
        {"attenuation NaN", [](D3DLIGHT9& l, float n) { l.Attenuation2 = n; }},
        {"theta past phi", [](D3DLIGHT9& l, float) { l.Theta = 1.5f; }},
        {"negative theta", [](D3DLIGHT9& l, float) { l.Theta = -0.1f; }},
        {"phi past pi", [](D3DLIGHT9& l, float) { l.Phi = 3.2f; }},
        {"falloff NaN", [](D3DLIGHT9& l, float n) { l.Falloff = n; }},
    };
    for (const Case& c : cases) {
        D3DLIGHT9 bad = good;
        c.change(bad, nan);
        EXPECT_EQ(device->SetLight(0, &bad), D3DERR_INVALIDCALL) << c.name;
        D3DLIGHT9 got{};
        ASSERT_EQ(device->GetLight(0, &got), D3D_OK);
        EXPECT_TRUE(Same(got, good)) << c.name;
    }
    EXPECT_EQ(device->SetLight(0, nullptr), D3DERR_INVALIDCALL);
    // What a light type does not use is not checked: a point light's cone, a
    // directional light's range and attenuation.
    D3DLIGHT9 point = good;
    point.Type = D3DLIGHT_POINT;
    point.Theta = 5;
    EXPECT_EQ(device->SetLight(1, &point), D3D_OK);
    D3DLIGHT9 directional = good;
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Range = -1;
    directional.Attenuation0 = -1;
    EXPECT_EQ(device->SetLight(2, &directional), D3D_OK);
}

TEST_F(HeadlessLights, AtMostEightAreEnabledAtOnce)
{
    const DWORD indices[] = {0, 2, 4, 9, 31, 64, 1000, 0xFFFFFFFF};
    for (DWORD i : indices)
        ASSERT_EQ(device->LightEnable(i, TRUE), D3D_OK) << i;
    ASSERT_EQ(device->LightEnable(0xFFFFFFFF, TRUE), D3D_OK); // already on: no ninth
    const D3DLIGHT9 spot = Spot();
    ASSERT_EQ(device->SetLight(5, &spot), D3D_OK);
    EXPECT_EQ(device->LightEnable(5, TRUE), D3DERR_INVALIDCALL);
    BOOL on = TRUE;
    ASSERT_EQ(device->GetLightEnable(5, &on), D3D_OK);
    EXPECT_EQ(on, FALSE);
    // A refused light never set stays unset.
    EXPECT_EQ(device->LightEnable(6, TRUE), D3DERR_INVALIDCALL);
    D3DLIGHT9 got{};
    EXPECT_EQ(device->GetLight(6, &got), D3DERR_INVALIDCALL);
    // Turning lights off is never refused, and makes room.
    EXPECT_EQ(device->LightEnable(6, FALSE), D3D_OK);
    EXPECT_EQ(device->LightEnable(9, FALSE), D3D_OK);
    EXPECT_EQ(device->LightEnable(5, TRUE), D3D_OK);
}

} // namespace
