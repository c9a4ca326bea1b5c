// The generated fixed-function programs: every combination of the states that
// change their code builds and draws, fog and specular are served by one
// program, and the alpha test compares as Direct3D.
#include "DeviceFixture.h"

#include <string>
#include <vector>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwVertex;

// An untransformed vertex with a normal, both colours and a texture
// coordinate.
struct LitVertex {
    // The fields follow the order Direct3D fixes for a vertex format: position, normal, diffuse,
    // specular, texture coordinates. DrawsWithGl and DrawCell pass the size of one element as the
    // stride, so a field moved or added here must match the format flags they set.
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse, specular;
    float u, v;
};

// Keeps one scene open around each test body, with a small texture ready to bind. Tests that only
// ask whether a program builds go through DrawsWithGl; the others draw and read pixels back.
class FixedFunctionTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the lines below would run on a device that may not exist.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT r{};
        ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
        // Half alpha and three different colour channels (red C0, green 80, blue 40), the same in
        // all four texels, so the texture coordinate does not alter the colour sampled.
        for (int i = 0; i < 4; ++i)
            static_cast<D3DCOLOR*>(r.pBits)[i] = 0x80C08040;
        texture->UnlockRect(0);
        device->BeginScene();
        // With culling and depth off, neither the winding of a triangle nor what was drawn there
        // before can reject it. The tests clear only the colour target and draw over the same
        // pixels repeatedly.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so both pointers may still
        // be null here. The texture is unbound and released before the base class tears down.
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
        // The GL draw count is read before the draw and again after a flush, so a draw held back
        // until then is counted too. It must grow by exactly one, so nothing may be pending on
        // entry. The HRESULT is checked apart from this and does not decide the result.
        const auto before = qplat::D3D9GetStats(device).glDraws;
        if (transformed) {
            // Here `transformed` means the device does the transforming. Under Direct3D's default
            // identity matrices these positions are already clip space, and the normals point
            // along -z, towards the viewer.
            const LitVertex v[3] = {{-1, 1, 0.5f, 0, 0, -1, 0xFF808080, 0xFF202020, 0, 0},
                            {1, 1, 0.5f, 0, 0, -1, 0xFF808080, 0xFF202020, 1, 0},
                            {-1, -1, 0.5f, 0, 0, -1, 0xFF808080, 0xFF202020, 0, 1}};
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3D_OK);
        } else {
            // Positions in pixels: the triangle covers the upper left half of the 64x48 back
            // buffer. No specular colour is supplied in this layout.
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

// An operation is covered only if it is listed here.
const D3DTEXTUREOP kOps[] = {
    D3DTOP_DISABLE,    D3DTOP_SELECTARG1,  D3DTOP_SELECTARG2,        D3DTOP_MODULATE,          D3DTOP_MODULATE2X,
    D3DTOP_MODULATE4X, D3DTOP_ADD,         D3DTOP_ADDSIGNED,         D3DTOP_ADDSIGNED2X,       D3DTOP_SUBTRACT,
    D3DTOP_ADDSMOOTH,  D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_BLENDFACTORALPHA,
    D3DTOP_BLENDCURRENTALPHA,
};

TEST_F(FixedFunctionTest, EveryStageOperationBuildsAProgram)
{
    // Fifteen colour operations, three alpha operations and two texture bindings make 90 draws.
    // The null pass covers stages that read a texture when none is bound.
    for (IDirect3DTexture9* t : {texture, static_cast<IDirect3DTexture9*>(nullptr)}) {
        device->SetTexture(0, t);
        for (D3DTEXTUREOP color : kOps) {
            // The third choice repeats the colour operation for alpha. For D3DTOP_DISABLE and
            // D3DTOP_MODULATE it doubles one of the first two, which costs only a repeated draw.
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
    // Modulate and add both read their two arguments, so each argument and modifier set below
    // matters to the result.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_ADD);
    const DWORD args[] = {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR,
                          D3DTA_SPECULAR, D3DTA_TEMP, D3DTA_CONSTANT};
    // The modifiers are flag bits outside the argument selector, so they combine with it by OR.
    // Seven arguments with four modifier sets give 28 draws.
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
    // In front of the vertices, on the side their normals face, and well inside the range of 10.
    point.Position = {0, 0, -1};
    point.Range = 10;
    // Attenuation divides by a0 + a1*d + a2*d*d. With the other two left at zero this keeps the
    // divisor at 1; all three at zero would divide by zero.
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
                // Vertex fog is exercised here, while DrawCell uses the table mode.
                device->SetRenderState(D3DRS_FOGVERTEXMODE, fog);
                device->SetRenderState(D3DRS_SPECULARENABLE, specular);
                // Two lighting, four fog, two specular and two vertex settings make 32 draws. The
                // message prints `rhw` as the inverse of `transformed`.
                for (bool transformed : {false, true})
                    EXPECT_TRUE(DrawsWithGl(transformed)) << "lighting " << lighting << ", fog " << fog
                                                          << ", specular " << specular << ", rhw " << !transformed;
            }
        }
    }
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The comparison functions are consecutive values, so the loop can count through them.
    // Lighting, linear fog and specular stay on from the last pass above. D3DCMP_NEVER must also
    // return true: the count is of draws issued, not of pixels that survive.
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func) {
        device->SetRenderState(D3DRS_ALPHAFUNC, func);
        EXPECT_TRUE(DrawsWithGl(false)) << "alpha function " << func;
    }
}

TEST_F(FixedFunctionTest, TheAlphaTestComparesTheEightBitAlphaWithTheReference)
{
    // Vertex alpha 0x80 reaches the test: stage 0 takes the diffuse alpha.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The argument is not set here: Direct3D's default second alpha argument is the current
    // colour, which in stage 0 is the diffuse.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct Case {
        DWORD func;
        DWORD ref;
        bool drawn;
    };
    // The references sit at 0x80 and one step to either side, so an error of one in 255 flips a
    // result. LESS passes when alpha is below the reference: 0x80 against 0x80 fails, against 0x81
    // it passes. The second NEVER stands just before function 17 so that a function wrongly kept
    // from the previous case would leave the screen black.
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
        // Each case starts from black, so white left by an earlier case cannot pass for a draw.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        device->SetRenderState(D3DRS_ALPHAREF, c.ref);
        RhwVertex v[4];
        d3dtest::Quad(v, 0, 0, 64, 48, 0x80FFFFFF);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
        EXPECT_EQ(Pixel(20, 20), c.drawn ? 0xFFFFFFFFu : 0xFF000000u) << "function " << c.func << ", ref " << c.ref;
    }
}

// The switches a frame flips between draws, one 8 x 8 cell of the back
// buffer each.
struct Switches {
    bool lighting;
    DWORD fog; // D3DFOG_NONE: fog off
    bool specular;
    // Chooses the vertex layout in DrawCell: pixel positions when true, positions the device
    // transforms when false.
    bool rhw;
    bool textured;
};

std::vector<Switches> EverySwitch()
{
    std::vector<Switches> all;
    // The nesting order is relied on by the `at` lambda in the last test. Specular varies fastest,
    // so the index is 24*rhw + 12*textured + 6*lighting + 2*fog + specular, with fog counted by
    // its place in the list. A further value in any loop would exceed the 48 cells.
    for (bool rhw : {false, true})
        for (bool textured : {false, true})
            for (bool lighting : {false, true})
                for (DWORD fog : {static_cast<DWORD>(D3DFOG_NONE), static_cast<DWORD>(D3DFOG_LINEAR),
                                  static_cast<DWORD>(D3DFOG_EXP)})
                    for (bool specular : {false, true})
                        all.push_back({lighting, fog, specular, rhw, textured});
    return all; // 48 cells: the 64 x 48 back buffer
}

// Fixes the light, material, fog parameters and stage operations once, so that the cells differ
// only by the fields of Switches.
class SharedProgramTest : public FixedFunctionTest {
protected:
    void SetUp() override
    {
        FixedFunctionTest::SetUp();
        if (HasFatalFailure())
            return;
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {0.25f, 1, 0.5f, 1};
        light.Specular = {1, 1, 1, 1};
        light.Ambient = {0.1f, 0.1f, 0.1f, 1};
        // The light travels along +z, straight against the normals, so the diffuse term is at full
        // strength. With Direct3D's default material sources, an untextured vertex colour of about
        // (0.50, 0.25, 0.75) becomes about (0.23, 0.35, 0.48), ambient included, which is clearly
        // different from unlit.
        light.Direction = {0, 0, 1};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = {1, 1, 1, 1};
        material.Ambient = {1, 1, 1, 1};
        material.Specular = {1, 1, 1, 1};
        material.Power = 4;
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
        // At the vertices' depth of 0.5, linear fog keeps (1 - 0.5) / 1 = 0.5 of the colour and
        // exponential fog keeps exp(-1.5 * 0.5), about 0.47. The gap is small but enough for the
        // check that the two modes differ; other values could make them meet.
        const float start = 0.0f, end = 1.0f, density = 1.5f;
        device->SetRenderState(D3DRS_FOGSTART, Bits(start));
        device->SetRenderState(D3DRS_FOGEND, Bits(end));
        device->SetRenderState(D3DRS_FOGDENSITY, Bits(density));
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    }

    // Render states take a DWORD, and the float ones expect the float's bit pattern: 1.0f must
    // arrive as 0x3F800000, not as the integer 1. Copying the bytes avoids the aliasing trouble of
    // a pointer cast.
    static DWORD Bits(float f)
    {
        DWORD d = 0;
        std::memcpy(&d, &f, sizeof d);
        return d;
    }

    // Draws the case in cell i (8 x 8 pixels, eight to a row).
    void DrawCell(const Switches& c, int i)
    {
        // Cell 35, for example, is column 3 of row 4, so its corner is at pixel (24, 32).
        const UINT x = static_cast<UINT>(i % 8) * 8, y = static_cast<UINT>(i / 8) * 8;
        const D3DVIEWPORT9 viewport{x, y, 8, 8, 0.0f, 1.0f};
        device->SetViewport(&viewport);
        // Every switch is set on each call, whatever its value, so no cell inherits a state from
        // the one drawn before it.
        device->SetRenderState(D3DRS_LIGHTING, c.lighting);
        device->SetRenderState(D3DRS_FOGENABLE, c.fog != D3DFOG_NONE);
        device->SetRenderState(D3DRS_FOGTABLEMODE, c.fog);
        device->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
        device->SetTexture(0, c.textured ? texture : nullptr);
        if (c.rhw) {
            struct V {
                float x, y, z, rhw;
                D3DCOLOR diffuse, specular;
                float u, v;
            };
            // Pre-transformed positions are not moved by the viewport, so the cell's corner is
            // added to them here.
            const auto l = static_cast<float>(x), t = static_cast<float>(y);
            const V v[4] = {{l, t, 0.5f, 1, 0xFF8040C0, 0x80404040, 0, 0},
                            {l + 8, t, 0.5f, 1, 0xFF8040C0, 0x80404040, 1, 0},
                            {l + 8, t + 8, 0.5f, 1, 0xFF8040C0, 0x80404040, 1, 1},
                            {l, t + 8, 0.5f, 1, 0xFF8040C0, 0x80404040, 0, 1}};
            device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
            return;
        }
        // Spans the whole of clip space, which the viewport maps onto the cell. Colours and
        // texture coordinates equal those of the pre-transformed quad, so the two differ only in
        // the processing they get.
        const LitVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFF8040C0, 0x80404040, 0, 0},
                        {1, 1, 0.5f, 0, 0, -1, 0xFF8040C0, 0x80404040, 1, 0},
                        {1, -1, 0.5f, 0, 0, -1, 0xFF8040C0, 0x80404040, 1, 1},
                        {-1, -1, 0.5f, 0, 0, -1, 0xFF8040C0, 0x80404040, 0, 1}};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    }

    // Reads a pixel near the middle of the cell, clear of its edges. The four corners share their
    // colours and the texture is uniform, so one pixel stands for the whole cell.
    D3DCOLOR CellColour(int i) { return Pixel(static_cast<UINT>(i % 8) * 8 + 4, static_cast<UINT>(i / 8) * 8 + 4); }
};

TEST_F(SharedProgramTest, TheBuildAheadCoversEverySwitchAFrameFlipsWithNinePrograms)
{
    // The counter takes no device and may already be above zero, so only differences between
    // readings are compared.
    const std::uint64_t before = qplat::D3D9ProgramBuilds();
    ASSERT_EQ(D3D9PrepareShaders(device), D3D_OK);
    // Untextured, textured, and a layer of an array texture (merged
    // sprites), for pre-transformed, unlit and lit vertices; fog and
    // specular are uniforms of those.
    EXPECT_EQ(qplat::D3D9ProgramBuilds() - before, 9u);

    const std::uint64_t prepared = qplat::D3D9ProgramBuilds();
    const std::vector<Switches> all = EverySwitch();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    for (std::size_t i = 0; i < all.size(); ++i)
        DrawCell(all[i], static_cast<int>(i));
    // The flush comes before the last reading so that a program built only when held draws are
    // submitted would still be counted.
    qplat::D3D9Flush(device);
    EXPECT_EQ(qplat::D3D9ProgramBuilds(), prepared) << "no switch built a program";
}

TEST_F(SharedProgramTest, EachSwitchDrawsTheSameWhateverTheSharedProgramDrewBefore)
{
    const std::vector<Switches> all = EverySwitch();
    const auto frame = [&](auto&& drawAll) {
        // DrawCell leaves the viewport on its last cell, and Clear is confined to the viewport, so
        // the whole one must be restored first.
        const D3DVIEWPORT9 whole{0, 0, 64, 48, 0.0f, 1.0f};
        device->SetViewport(&whole);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        drawAll();
        qplat::D3D9Flush(device);
        std::vector<D3DCOLOR> cells;
        for (std::size_t i = 0; i < all.size(); ++i)
            cells.push_back(CellColour(static_cast<int>(i)));
        return cells;
    };
    const int n = static_cast<int>(all.size());
    const std::vector<D3DCOLOR> together = frame([&] {
        for (int i = 0; i < n; ++i)
            DrawCell(all[static_cast<std::size_t>(i)], i);
    });
    // In reverse, each inner cell follows its other neighbour, so state left behind by a
    // predecessor would change its colour.
    const std::vector<D3DCOLOR> backwards = frame([&] {
        for (int i = n - 1; i >= 0; --i)
            DrawCell(all[static_cast<std::size_t>(i)], i);
    });
    // Each cell drawn first with every switch the other way, then over it
    // with its own.
    const std::vector<D3DCOLOR> afterOpposite = frame([&] {
        for (int i = 0; i < n; ++i) {
            const Switches& c = all[static_cast<std::size_t>(i)];
            // Cell 0, with everything off, is preceded by the combination of cell 47:
            // pre-transformed, textured, lit, exponential fog and specular. Linear and exponential
            // fog both turn into none.
            const Switches opposite{!c.lighting, c.fog == D3DFOG_NONE ? static_cast<DWORD>(D3DFOG_EXP)
                                                                      : static_cast<DWORD>(D3DFOG_NONE),
                                    !c.specular, !c.rhw, !c.textured};
            DrawCell(opposite, i);
            DrawCell(c, i);
        }
    });
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Switches& c = all[i];
        const std::string what = "lighting " + std::to_string(c.lighting) + ", fog " + std::to_string(c.fog) +
                                 ", specular " + std::to_string(c.specular) + ", rhw " + std::to_string(c.rhw) +
                                 ", textured " + std::to_string(c.textured);
        // These compare frames only with each other and would hold even if no switch had any
        // effect; the checks after the loop rule that out.
        EXPECT_EQ(backwards[i], together[i]) << what;
        EXPECT_EQ(afterOpposite[i], together[i]) << what;
    }
    // The switches show (cells 0..11 untransformed and untextured, 24..35
    // the same pre-transformed): lighting and fog change a transformed cell,
    // neither touches a pre-transformed one, specular adds to both.
    const auto at = [&](bool rhw, bool lighting, int fog, bool specular) {
        return together[static_cast<std::size_t>((rhw ? 24 : 0) + (lighting ? 6 : 0) + fog * 2 + (specular ? 1 : 0))];
    };
    EXPECT_NE(at(false, true, 0, false), at(false, false, 0, false)) << "lighting";
    EXPECT_NE(at(false, false, 1, false), at(false, false, 0, false)) << "linear fog";
    EXPECT_NE(at(false, false, 2, false), at(false, false, 1, false)) << "exp fog";
    EXPECT_NE(at(false, false, 0, true), at(false, false, 0, false)) << "specular";
    EXPECT_NE(at(true, false, 0, true), at(true, false, 0, false)) << "specular, pre-transformed";
    EXPECT_EQ(at(true, true, 0, false), at(true, false, 0, false)) << "no lighting when pre-transformed";
    EXPECT_EQ(at(true, false, 1, false), at(true, false, 0, false)) << "no fog when pre-transformed";
    EXPECT_EQ(at(true, true, 2, true), at(true, false, 0, true)) << "neither, with specular";
}

} // namespace
