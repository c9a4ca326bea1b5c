/*
 * Compiles effect text into CShader objects and checks what they accept, refuse and draw. The
 * HeadlessShader tests look at return values, the parameter table and the kept copy of the source,
 * with no pixels involved. The GlShader tests set parameters on the shared g_DefaultEffect, build
 * a rectangle with Quad, send it through Draw and compare Pixel with a colour worked out by hand.
 * Creating the device comes first, because g_DefaultEffect is used only after that. Parameters
 * stay set from one draw to the next, so a test sets what its expected colours depend on before it
 * draws.
 */
#include "GraphicsFixture.h"

#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <cstring>

namespace {

using gfxtest::GraphicsTest;

// The members are all made of 4-byte parts, so they pack without gaps at offsets 0, 12, 28, 32, 44
// and 48. kModelLayout repeats those offsets by hand; change both together.
struct ModelVertex {
    float pos[3];
    float weights[4];
    D3DCOLOR indices; // first index in the lowest byte
    float normal[3];
    D3DCOLOR color;
    float uv[2];
};
// 12 + 16 + 4 + 12 + 4 + 8 = 56. Draw passes sizeof(ModelVertex) as the stride, so padding would
// make the device read later vertices from the wrong place.
static_assert(sizeof(ModelVertex) == 56);

// The second column is the byte offset in ModelVertex. In Direct3D a D3DCOLOR element reaches the
// shader as red, green, blue, alpha scaled to 0..1, so the lowest byte of the bone indices arrives
// as the third component, not the first.
const D3DVERTEXELEMENT9 kModelLayout[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
    {0, 28, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
    {0, 44, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
    {0, 48, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Shared by the tests and writable, so copy it before changing an element, as Translation does.
float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Taking the matrix by reference to an array keeps its length in the type: sizeof m is 64 bytes
// here, where a plain pointer parameter would give the size of a pointer.
void Translation(float (&m)[16], float x)
{
    std::memcpy(m, kIdentity, sizeof m);
    // Element 12 starts the fourth row. A row vector (x, y, z, 1) multiplies that row by its 1, so
    // the value is simply added to x.
    m[12] = x;
}

class HeadlessShader : public GraphicsTest {
protected:
    void SetUp() override
    {
        // The flag goes first, so the base SetUp already runs with it in place.
        headless = true;
        GraphicsTest::SetUp();
    }
};

TEST_F(HeadlessShader, CreationNeedsBytesANameASizeAndADevice)
{
    CShader s;
    EXPECT_EQ(s.CreateFromMemory(g_DefaultEffectText, "x", g_DefaultEffectSize, 0, 1), 0); // no device yet
    ASSERT_EQ(device.Create(&app), 1);
    // From here one argument is wrong at a time and the others are good, so a 0 can be put down to
    // that argument alone.
    EXPECT_EQ(s.CreateFromMemory(g_DefaultEffectText, "x", 0, 0, 1), 0);
    EXPECT_EQ(s.CreateFromMemory(nullptr, "x", 10, 0, 1), 0);
    EXPECT_EQ(s.CreateFromMemory(g_DefaultEffectText, nullptr, g_DefaultEffectSize, 0, 1), 0);
    // The failed attempts must leave neither an effect nor a name behind.
    EXPECT_EQ(s.GetEffect(), nullptr);
    EXPECT_EQ(s.GetName(), nullptr);
    EXPECT_EQ(s.CreateFromFile(nullptr, 0), 0);
    EXPECT_EQ(s.CreateFromFile("no\\such\\file.fx", 0), 0);
    EXPECT_STREQ(s.GetClassName(), "CShader");
    EXPECT_EQ(s.GetType(), RESOURCE_SHADER);
    // Broken effect text fails and leaves the object empty.
    const char bad[] = "parameter float4 g_A = 1, 2;\ntechnique T { pass P { vertex = Missing; fragment = Missing; } }";
    // The size counts the text without its terminating zero, hence the - 1. The text gives a
    // float4 two defaults and names shaders that it does not define.
    EXPECT_EQ(s.CreateFromMemory(bad, "bad", sizeof bad - 1, 0, 1), 0);
    EXPECT_EQ(s.GetEffect(), nullptr);
    // The <<< block is never closed, so the parser has to give up at the end of the given size
    // instead of searching on past it.
    const char unterminated[] = "vertex V <<< void main() {}";
    EXPECT_EQ(s.CreateFromMemory(unterminated, "bad", sizeof unterminated - 1, 0, 1), 0);
}

TEST_F(HeadlessShader, DefaultEffectDeclaresItsParametersAndTechniquesInOrder)
{
    ASSERT_EQ(device.Create(&app), 1);
    ASSERT_NE(g_DefaultEffect, nullptr);
    const auto params = g_DefaultEffect->GetEffect()->Parameters();
    // `first` lists only the leading default values, not necessarily all of them: g_WorldMatrix
    // has four here for sixteen floats. `elements` is 0 for a parameter that is not an array.
    struct Want {
        const char* name;
        const char* type;
        const char* semantic;
        UINT elements;
        std::vector<float> first;
    } want[] = {
        {"g_LightDir", "float3", "", 0, {0, -0.8f, 0.6f}},
        {"g_LightDiffuse", "float4", "", 0, {1, 1, 1, 1}},
        {"g_WorldAmbient", "float4", "", 0, {0.4f, 0.4f, 0.4f, 0.4f}},
        {"g_MaterialAmbient", "float4", "MATERIALAMBIENT", 0, {1, 1, 1, 1}},
        {"g_MaterialDiffuse", "float4", "MATERIALDIFFUSE", 0, {1, 1, 1, 1}},
        {"g_MaterialSpecular", "float4", "MATERIALSPECULAR", 0, {0, 0, 0, 0}},
        {"g_MaterialEmissive", "float4", "MATERIALEMISSIVE", 0, {0, 0, 0, 0}},
        {"g_MaterialPower", "float", "", 0, {0}},
        {"g_WorldMatrix", "float4x4", "WORLDMATRIX", 0, {0, 0, 0, 0}},
        {"g_WorldMatrixArray", "float4x3", "WORLDMATRIXARRAY", 75, {0, 0, 0}},
        {"g_ViewProj", "float4x4", "VIEWPROJECTION", 0, {0, 0, 0, 0}},
        {"g_FogStart", "float", "", 0, {0}},
        {"g_FogEnd", "float", "", 0, {0}},
        {"g_Texture", "texture", "", 0, {}},
        {"g_AddUV", "float2", "", 0, {0, 0}},
        {"g_CurBones", "int", "", 0, {4}},
        {"g_samScene", "sampler", "", 0, {}},
    };
    // Fatal on purpose: the loop uses one index for both lists, and a shorter `want` would be read
    // past its end.
    ASSERT_EQ(params.size(), std::size(want));
    for (std::size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(params[i].name, want[i].name);
        EXPECT_EQ(params[i].type, want[i].type) << want[i].name;
        EXPECT_EQ(params[i].semantic, want[i].semantic) << want[i].name;
        EXPECT_EQ(params[i].elements, want[i].elements) << want[i].name;
        // Also fatal, since the inner loop reads defaults[k] for as many values as `first` holds.
        ASSERT_GE(params[i].defaults.size(), want[i].first.size()) << want[i].name;
        for (std::size_t k = 0; k < want[i].first.size(); ++k)
            EXPECT_FLOAT_EQ(params[i].defaults[k], want[i].first[k]) << want[i].name << " " << k;
    }
    // Entry 9 is g_WorldMatrixArray: 75 matrices of 4 x 3 floats make 900 defaults, though the
    // source table checks only three.
    EXPECT_EQ(params[9].defaults.size(), 75u * 12u);
    const std::vector<std::string> techniques = {"SkinningVersion_20",
                                                 "SkinningVersion_11",
                                                 "SkinningNonTextureVersion_20",
                                                 "SkinningNonTextureVersion_11",
                                                 "Version_20",
                                                 "Version_11",
                                                 "NonTextureVersion_20",
                                                 "NonTextureVersion_11"};
    // Comparing the vectors whole makes the order count as well as the names.
    EXPECT_EQ(g_DefaultEffect->GetEffect()->Techniques(), techniques);
}

TEST_F(HeadlessShader, SettersWorkByNameAndRefuseWhatIsMissing)
{
    ASSERT_EQ(device.Create(&app), 1);
    CShader& s = *g_DefaultEffect;
    const float uv[2] = {0.25f, 0};
    EXPECT_EQ(s.SetValue("g_AddUV", uv, 8), 1);
    // uv is only 8 bytes long, so the size has to be refused before anything is copied from it.
    EXPECT_EQ(s.SetValue("g_AddUV", uv, 12), 0); // more than the parameter holds
    EXPECT_EQ(s.SetValue("g_Missing", uv, 8), 0);
    EXPECT_EQ(s.SetInt("g_CurBones", 4), 1);
    const float v[4] = {1, 0.5f, 0.25f, 1};
    EXPECT_EQ(s.SetVector("g_MaterialDiffuse", v), 1);
    EXPECT_EQ(s.SetMatrix("g_WorldMatrix", kIdentity), 1);
    // A float2 cannot take a matrix: finding the name is not enough, the parameter must fit the
    // value too.
    EXPECT_EQ(s.SetMatrix("g_AddUV", kIdentity), 0);
    EXPECT_EQ(s.SetTechnique("Version_20"), 1);
    EXPECT_EQ(s.SetTechnique("NoSuchTechnique"), 0);
    // The cast picks the CTexture overload, which refuses null. Clearing a texture goes through
    // the IDirect3DBaseTexture9 overload, as in GlShader::TearDown.
    EXPECT_EQ(s.SetTexture("g_Texture", static_cast<CTexture*>(nullptr)), 0);
    // One matrix more than the parameter has elements, so the call with 76 points at valid memory
    // and can only fail on its count.
    float bones[76][16];
    for (auto& b : bones)
        std::memcpy(b, kIdentity, sizeof b);
    // 75 is the largest count accepted. The source matrices are full 4 x 4 ones, 16 floats apart,
    // although the parameter is declared float4x3.
    EXPECT_EQ(s.SetMatrixArray("g_WorldMatrixArray", &bones[0][0], 75), 1);
    EXPECT_EQ(s.SetMatrixArray("g_WorldMatrixArray", &bones[0][0], 76), 0);
    D3DXVECTOR4 got{};
    ASSERT_EQ(s.GetEffect()->GetVector("g_MaterialDiffuse", &got), D3D_OK);
    EXPECT_FLOAT_EQ(got.y, 0.5f);
    // A null pass count still begins the effect.
    EXPECT_EQ(s.Begin(nullptr, 0), 1);
    EXPECT_EQ(s.BeginPass(0), 1);
    EXPECT_EQ(s.EndPass(), 1);
    EXPECT_EQ(s.End(), 1);
    // Starts at a value the technique does not have, so the 1 below must have been written by
    // Begin.
    UINT passes = 9;
    EXPECT_EQ(s.Begin(&passes, 0), 1);
    EXPECT_EQ(passes, 1u);
    // With one pass, index 0 is the only valid one. A refused BeginPass needs no EndPass, and End
    // still succeeds.
    EXPECT_EQ(s.BeginPass(1), 0);
    EXPECT_EQ(s.End(), 1);
}

TEST_F(HeadlessShader, RecreatingFromItsOwnKeptCopyIsSafe)
{
    ASSERT_EQ(device.Create(&app), 1);
    CShader s;
    ASSERT_EQ(s.CreateFromMemory(g_DefaultEffectText, "Copy.shd", g_DefaultEffectSize, 0, 1), 1);
    ASSERT_NE(s.GetKeptCopy(), nullptr);
    // A different address shows that the shader holds its own copy and does not point at the
    // caller's text.
    EXPECT_NE(s.GetKeptCopy(), static_cast<const void*>(g_DefaultEffectText));
    // The source is the very buffer that this call replaces. Freeing the old copy before the new
    // effect and copy are made would read freed memory.
    ASSERT_EQ(s.CreateFromMemory(s.GetKeptCopy(), "Copy.shd", s.GetKeptCopySize(), 0, 1), 1);
    EXPECT_EQ(s.GetKeptCopySize(), g_DefaultEffectSize);
    EXPECT_EQ(std::memcmp(s.GetKeptCopy(), g_DefaultEffectText, static_cast<std::size_t>(g_DefaultEffectSize)), 0);
    // The last argument is now 0: no copy is kept, and the one from the call before must go too.
    ASSERT_EQ(s.CreateFromMemory(g_DefaultEffectText, "NoCopy.shd", g_DefaultEffectSize, 0, 0), 1);
    EXPECT_EQ(s.GetKeptCopy(), nullptr);
    s.Release();
}

TEST_F(HeadlessShader, CreateFromFileNamesTheEffectByItsPath)
{
    ASSERT_EQ(device.Create(&app), 1);
    qtest::TempDir dir;
    // The length is passed explicitly, so the file gets exactly g_DefaultEffectSize bytes.
    dir.write("Model.fx", std::string(g_DefaultEffectText, static_cast<std::size_t>(g_DefaultEffectSize)));
    const std::string path = qplat::ToEnginePath(dir.file("Model.fx"));
    CShader s;
    ASSERT_EQ(s.CreateFromFile(path.c_str(), 0), 1);
    EXPECT_EQ(std::string(s.GetName()), path);
    EXPECT_EQ(s.GetKeptCopy(), nullptr);
    EXPECT_EQ(s.SetTechnique("Version_20"), 1);
    dir.write("Broken.fx", "technique T { }");
    // The object held a working effect until now. A failed creation drops that one as well, so the
    // caller is left with null rather than the old effect.
    EXPECT_EQ(s.CreateFromFile(qplat::ToEnginePath(dir.file("Broken.fx")).c_str(), 0), 0);
    EXPECT_EQ(s.GetEffect(), nullptr);
}

class GlShader : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // These steps build on each other: creating the device sets up g_DefaultEffect, and the
        // vertex declaration is made by the Direct3D device.
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_NE(g_DefaultEffect, nullptr);
        ASSERT_EQ(D3D()->CreateVertexDeclaration(kModelLayout, &decl), D3D_OK);
    }
    void TearDown() override
    {
        // Draw leaves decl set on the device, so it is taken off before this fixture gives up its
        // reference. The null checks matter because TearDown also runs when SetUp stopped early.
        device.SetVertexDeclaration(nullptr);
        if (decl != nullptr)
            decl->Release();
        if (texture != nullptr) {
            // The effect outlasts this step and must not go on naming a texture that is about to
            // be released. The device has to be alive for both, so the base TearDown comes last.
            g_DefaultEffect->SetTexture("g_Texture", static_cast<IDirect3DBaseTexture9*>(nullptr));
            texture->Release();
        }
        GraphicsTest::TearDown();
    }

    // Draws `count` vertices as a triangle fan with a technique of the default effect.
    void Draw(const char* technique, const ModelVertex* v, UINT primitives, DWORD blend = 0)
    {
        // A fan of n triangles reads n + 2 vertices, so `v` must hold at least primitives + 2: the
        // four corners of a Quad go with primitives = 2.
        CShader& s = *g_DefaultEffect;
        ASSERT_EQ(s.SetTechnique(technique), 1);
        // With both matrices identity, vertex positions are clip-space coordinates already, moved
        // only by the bones in the skinning techniques.
        ASSERT_EQ(s.SetMatrix("g_WorldMatrix", kIdentity), 1);
        ASSERT_EQ(s.SetMatrix("g_ViewProj", kIdentity), 1);
        device.SetVertexDeclaration(decl, 1);
        // Without culling or depth testing, winding does not matter and a second quad at the same
        // depth covers the first.
        device.SetCullMode(D3DCULL_NONE);
        device.SetZEnable(0);
        device.SetBlendMode(blend);
        UINT passes = 0;
        ASSERT_EQ(s.Begin(&passes, 0), 1);
        for (UINT p = 0; p < passes; ++p) {
            ASSERT_EQ(s.BeginPass(p), 1);
            ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLEFAN, primitives, v, sizeof(ModelVertex)), D3D_OK);
            ASSERT_EQ(s.EndPass(), 1);
        }
        ASSERT_EQ(s.End(), 1);
    }

    // A quad in clip space from x0 to x1, full height.
    static void Quad(ModelVertex (&q)[4], float x0, float x1, D3DCOLOR color, D3DCOLOR indices, const float (&w)[4])
    {
        // The corners run clockwise from the top left, so the fan's triangles (0, 1, 2) and (0, 2,
        // 3) fill the rectangle. Texture v grows downwards while clip y grows upwards.
        const float xy[4][2] = {{x0, 1}, {x1, 1}, {x1, -1}, {x0, -1}};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            // Clears what the lines below leave unset, such as the x and z of the normal.
            q[i] = ModelVertex{};
            q[i].pos[0] = xy[i][0];
            q[i].pos[1] = xy[i][1];
            q[i].pos[2] = 0.5f;
            std::memcpy(q[i].weights, w, sizeof w);
            q[i].indices = indices;
            q[i].normal[1] = 1.0f;
            q[i].color = color;
            q[i].uv[0] = uv[i][0];
            q[i].uv[1] = uv[i][1];
        }
    }

    void MakeStripeTexture()
    {
        // One row and one mip level: with a single row the pitch does not matter, and 16 bytes can
        // be copied straight in. TearDown releases the texture.
        ASSERT_EQ(D3D()->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT r{};
        ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
        const D3DCOLOR texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        std::memcpy(r.pBits, texels, sizeof texels);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        ASSERT_EQ(g_DefaultEffect->SetTexture("g_Texture", texture), 1);
    }

    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

TEST_F(GlShader, StaticTechniqueLightsByNormalLightEmissiveAndDiffuse)
{
    const float diffuse[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    const float emissive[4] = {0.1f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(g_DefaultEffect->SetVector("g_MaterialDiffuse", diffuse), 1);
    ASSERT_EQ(g_DefaultEffect->SetVector("g_MaterialEmissive", emissive), 1);
    ModelVertex q[4];
    Quad(q, -1, 1, 0xFFFFFFFF, 0, {1, 0, 0, 0});
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    // Red is (0.8 + 0.1) * 0.5 = 0.45, green 0.8 and blue 0.8 * 0.25 = 0.2. The world ambient
    // default of 0.4 has no part in these sums.
    Draw("NonTextureVersion_20", q, 2);
    // Normal (0, 1, 0) against the light (0, -0.8, 0.6): 0.8.
    const float want[3] = {(0.8f + 0.1f) * 0.5f, 0.8f, 0.8f * 0.25f};
    EXPECT_TRUE(gfxtest::Near(Pixel(20, 20), want));

    // The vertex colour multiplies the lit colour; a normal facing away gets emissive only.
    for (auto& v : q) {
        v.color = 0xFF808080;
        v.normal[1] = -1.0f;
    }
    // Drawn over the first quad without a clear. The light term would be -0.8 and counts as 0,
    // leaving red at 0.1 * 0.5 * 0.502, about 0.025.
    Draw("NonTextureVersion_11", q, 2);
    const float dark[3] = {0.1f * 0.5f * (128.0f / 255.0f), 0.0f, 0.0f};
    EXPECT_TRUE(gfxtest::Near(Pixel(20, 20), dark));
    device.EndSceneAndPresent();
}

TEST_F(GlShader, AddUVShiftsStaticModelsOnly)
{
    MakeStripeTexture();
    const float white[4] = {1, 1, 1, 1};
    // With the light term at 0, white emissive lets the texels through unchanged, so they can be
    // compared exactly.
    ASSERT_EQ(g_DefaultEffect->SetVector("g_MaterialEmissive", white), 1);
    float bones[16];
    std::memcpy(bones, kIdentity, sizeof bones);
    ASSERT_EQ(g_DefaultEffect->SetMatrixArray("g_WorldMatrixArray", bones, 1), 1);
    const D3DCOLOR texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    ModelVertex q[4];
    Quad(q, -1, 1, 0xFFFFFFFF, 0, {1, 0, 0, 0});
    for (auto& v : q)
        v.normal[1] = 0; // no light: emissive white alone
    // `expectOffset` is the shift in whole texels: 0.25 of a texture four texels wide is 1, and
    // the skinning technique is expected to ignore it.
    struct Case {
        const char* technique;
        float shift;
        int expectOffset;
    } cases[] = {
        {"Version_20", 0.0f, 0},
        {"Version_20", 0.25f, 1},
        {"SkinningVersion_20", 0.25f, 0},
    };
    for (const Case& c : cases) {
        const float uv[2] = {c.shift, 0};
        ASSERT_EQ(g_DefaultEffect->SetValue("g_AddUV", uv, 8), 1);
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        // Four pixels by one show the four texels one to one.
        const D3DVIEWPORT9 vp{0, 0, 4, 1, 0.0f, 1.0f};
        ASSERT_EQ(D3D()->SetViewport(&vp), D3D_OK);
        Draw(c.technique, q, 2);
        // With offset 1, column 3 expects texel (3 + 1) % 4 = 0, so the coordinate has to wrap
        // round to red.
        for (UINT x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(x, 0), texels[(x + static_cast<UINT>(c.expectOffset)) % 4])
                << c.technique << " shift " << c.shift << " x " << x;
        device.EndSceneAndPresent();
    }
}

TEST_F(GlShader, SkinnedVerticesFollowTheirBones)
{
    // Bone 1 and bone 74 move by one clip unit: half the width.
    float bones[75][16];
    for (auto& b : bones)
        std::memcpy(b, kIdentity, sizeof b);
    Translation(bones[1], 1.0f);
    Translation(bones[74], 1.0f);
    ASSERT_EQ(g_DefaultEffect->SetMatrixArray("g_WorldMatrixArray", &bones[0][0], 75), 1);
    // Indices are read from the lowest byte up, and weights count in order until they reach 1. For
    // 0x4A0100 the bones are 0, 1 and 74 (0x4A), so the move is 0.25 * 0 + 0.25 * 1 + 0.5 * 1 =
    // 0.75. The pixel columns hold for a target 64 pixels wide, where half a clip unit is 16
    // pixels.
    struct Case {
        float w[4];
        D3DCOLOR indices;
        UINT lit; // a pixel column inside the drawn quad
        UINT dark;
    } cases[] = {
        {{1, 0.5f, 0, 0}, 0x0100, 4, 20},      // bone 0 alone: x -1..-0.5
        {{0.5f, 0.5f, 0, 0}, 0x0100, 20, 4},   // half and half: x -0.5..0
        {{1, 0, 0, 0}, 74, 36, 4},             // bone 74: x 0..0.5
        {{0.25f, 0.25f, 0.5f, 0}, 0x4A0100, 36, 4}, // three bones count: moved 0.75
        {{0.25f, 0.25f, 0.25f, 0.25f}, 0x4A010000, 28, 12}, // the fourth counts: moved 0.5, not 0.25
        {{0.5f, 0.25f, 0.25f, 1}, 0x01000000, 4, 20},     // the first three make 1: the fourth is left out
    };
    for (const Case& c : cases) {
        ModelVertex q[4];
        // The quad fills only the leftmost quarter, so a move of 0.5 takes it off its old columns
        // entirely.
        Quad(q, -1, -0.5f, 0xFF00FF00, c.indices, c.w);
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        Draw("SkinningNonTextureVersion_20", q, 2);
        EXPECT_EQ(Pixel(c.lit, 20), 0xFF00FF00u) << c.w[0] << "," << c.w[1] << "," << c.w[2];
        EXPECT_EQ(Pixel(c.dark, 20), 0xFF000000u) << c.w[0] << "," << c.w[1] << "," << c.w[2];
        device.EndSceneAndPresent();
    }
}

TEST_F(GlShader, AlphaIsTheMaterialsWhenSkinnedAndTimesTheVertexWhenStatic)
{
    const float diffuse[4] = {1, 1, 1, 0.5f};
    const float white[4] = {1, 1, 1, 1};
    ASSERT_EQ(g_DefaultEffect->SetVector("g_MaterialDiffuse", diffuse), 1);
    ASSERT_EQ(g_DefaultEffect->SetVector("g_MaterialEmissive", white), 1);
    float bone[16];
    std::memcpy(bone, kIdentity, sizeof bone);
    ASSERT_EQ(g_DefaultEffect->SetMatrixArray("g_WorldMatrixArray", bone, 1), 1);
    ModelVertex q[4];
    // The vertex alpha is 0x40, or 64 / 255, and differs from the material's 0.5, so the result
    // shows which of them was used.
    Quad(q, -1, 1, 0x40FFFFFF, 0, {1, 0, 0, 0});
    for (auto& v : q)
        v.normal[1] = 0;
    // Alpha-blended over black, the colour shows the alpha.
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    Draw("SkinningNonTextureVersion_20", q, 2, 1);
    const float skinned[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(gfxtest::Near(Pixel(10, 10), skinned));
    device.EndSceneAndPresent();
    // Blending mixes with what is already there, so the second technique needs a fresh black
    // background.
    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    Draw("NonTextureVersion_20", q, 2, 1);
    // 0.5 * 64 / 255 is about 0.125, a quarter of what the skinned quad shows.
    const float a = 0.5f * (64.0f / 255.0f);
    const float lit[3] = {a, a, a};
    EXPECT_TRUE(gfxtest::Near(Pixel(10, 10), lit));
    device.EndSceneAndPresent();
}

} // namespace
