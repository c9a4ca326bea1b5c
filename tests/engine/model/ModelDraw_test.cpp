// The draw paths, read back from the picture: skinned on the GPU through
// the default effect, skinned on the CPU (more frames than the palette, or
// no default effect), and plain through the fixed-function pipeline.
#include "ModelFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/Light.h"
#include "engine/graphics/Texture.h"

#include <cctype>

namespace mdltest {
namespace {

// One unit is one pixel: x from -32 to 32, y from 24 at the top to -24.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

constexpr D3DCOLOR kBlack = 0xFF000000u;
constexpr D3DCOLOR kRed = 0xFFFF0000u;
constexpr D3DCOLOR kGreen = 0xFF00FF00u;
constexpr D3DCOLOR kYellow = 0xFFFFFF00u;

// The figure drawn away from the origin, so a world matrix applied twice shows.
constexpr float kWorldX = -6.0f;
constexpr float kWorldY = 6.0f;

class DrawTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        width = kWidth;
        height = kHeight;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
        SetFrameTime(0);
        camera.SetViewport(0, 0, kWidth, kHeight);
        camera.SetOrtho(static_cast<float>(kWidth), static_cast<float>(kHeight), 1.0f, 100.0f);
        const Vec3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
        camera.LookAt(&eye, &at, &up);
        ASSERT_EQ(camera.Apply(), 1);
        device.SetCullMode(D3DCULL_NONE);
        device.SetLighting(FALSE);
        world.m[12] = kWorldX;
        world.m[13] = kWorldY;
    }
    void TearDown() override
    {
        if (controller != nullptr)
            controller->Destroy();
        delete mesh;
        GraphicsTest::TearDown();
    }
    CMesh* Load(const std::string& bytes)
    {
        mesh = new CMesh();
        EXPECT_EQ(mesh->LoadFromMemory(bytes.data(), "draw.mdl", static_cast<std::uint32_t>(bytes.size()), nullptr,
                                       nullptr, nullptr),
                  1);
        controller = mesh->CreateAnimationController();
        return mesh;
    }
    void Begin() { ASSERT_EQ(device.BeginSceneAndClear(), 1); }
    void End() { device.EndSceneAndPresent(); }
    // The pixel that holds model point (x, y) of the figure drawn at `world`.
    D3DCOLOR Pixel(float x, float y)
    {
        return qplat::D3D9ReadPixel(D3D(), static_cast<UINT>(32.0f + kWorldX + x),
                                    static_cast<UINT>(24.0f - kWorldY - y));
    }

    FrameTimerKeeper timer;
    CCamera camera;
    Matrix4 world;
    CMesh* mesh = nullptr;
    CAnimationController* controller = nullptr;
};

// Where the turned arm lies: the engine's quaternion matrix turns +x to -y
// for a positive turn about z, so the arm hangs from the shoulder.
constexpr float kTurnedArmX = kShoulderX;
constexpr float kTurnedArmY = -8.0f;
constexpr float kRestArmX = 12.0f;

struct Path {
    const char* what;
    int extraBones;
    bool gpu;
};

class SkinnedDraw : public DrawTest, public ::testing::WithParamInterface<Path> {};

TEST_P(SkinnedDraw, TheTurnedArmIsDrawnWhereTheTurnPutsIt)
{
    const Path& p = GetParam();
    ASSERT_NE(g_DefaultEffect, nullptr);
    Load(FigureBytes({.extraBones = p.extraBones}));
    controller->Play(0, 0.0f, 0, ANIM_START_UNLESS_HELD);
    controller->Advance(1.0f);
    Trace(true);
    Begin();
    ASSERT_EQ(mesh->DrawAnimated(&world, nullptr, controller), 1);
    EXPECT_EQ(Pixel(0, 0), kRed);                         // the body
    EXPECT_EQ(Pixel(kTurnedArmX, kTurnedArmY), kGreen);   // the arm, turned down
    EXPECT_EQ(Pixel(kTurnedArmX, kTurnedArmY - 6), kGreen);
    EXPECT_EQ(Pixel(kRestArmX, 0), kBlack);               // not where it was
    // Weighted to no bone: where the rest pose has it, moved by the world.
    EXPECT_EQ(Pixel(kFreeX + 2, kFreeY + 2), kYellow);
    End();
    // The CPU path sets materials; the effect does not.
    EXPECT_EQ(Calls("SetMaterial") > 0, !p.gpu);
}

INSTANTIATE_TEST_SUITE_P(Paths, SkinnedDraw,
                         ::testing::Values(Path{"GPU, 5 frames", 0, true}, Path{"GPU, 75 frames", 70, true},
                                           Path{"CPU, 76 frames", 71, false}, Path{"CPU, 300 frames", 295, false}),
                         [](const ::testing::TestParamInfo<Path>& i) {
                             std::string s = i.param.what;
                             for (char& c : s)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return s;
                         });

TEST_F(DrawTest, AStaticDrawAfterACpuSkinShowsTheRestPose)
{
    Load(FigureBytes({.extraBones = 80}));
    controller->Play(0, 0.0f, 0, ANIM_START_UNLESS_HELD);
    controller->Advance(1.0f);
    Begin();
    ASSERT_EQ(mesh->DrawAnimated(&world, nullptr, controller), 1);
    EXPECT_EQ(Pixel(kTurnedArmX, kTurnedArmY), kGreen);
    End();
    Begin();
    ASSERT_EQ(mesh->Draw(&world, nullptr), 1);
    EXPECT_EQ(Pixel(kRestArmX, 0), kGreen);
    EXPECT_EQ(Pixel(kTurnedArmX, kTurnedArmY), kBlack);
    End();
}

TEST_F(DrawTest, TheColourArgumentFadesTheSkinnedModel)
{
    Load(FigureBytes());
    controller->Play(0, 0.0f, 0, ANIM_START_UNLESS_HELD);
    Begin();
    const Vec4 half(1.0f, 1.0f, 1.0f, 0.5f);
    ASSERT_EQ(mesh->DrawAnimated(&world, &half, controller), 1);
    // Alpha-blended over black: half the arm's green.
    const float want[3] = {0.0f, 0.5f, 0.0f};
    EXPECT_TRUE(gfxtest::Near(Pixel(kRestArmX, 0), want, 2));
    End();
}

// A device without shader support has no default effect: every draw takes
// the fixed-function path.
class FixedDraw : public DrawTest {
protected:
    void SetUp() override
    {
        faults.noShaderSupport = true;
        DrawTest::SetUp();
        ASSERT_EQ(g_DefaultEffect, nullptr);
    }
};

TEST_F(FixedDraw, WithoutTheDefaultEffectTheArmIsSkinnedOnTheCpu)
{
    Load(FigureBytes());
    controller->Play(0, 0.0f, 0, ANIM_START_UNLESS_HELD);
    controller->Advance(1.0f);
    Begin();
    ASSERT_EQ(mesh->DrawAnimated(&world, nullptr, controller), 1);
    EXPECT_EQ(Pixel(kTurnedArmX, kTurnedArmY), kGreen);
    EXPECT_EQ(Pixel(kRestArmX, 0), kBlack);
    EXPECT_EQ(Pixel(kFreeX + 2, kFreeY + 2), kYellow);
    End();
}

TEST_F(FixedDraw, APlainModelIsLitByALightWithItsMaterialsColours)
{
    Load(FigureBytes());
    // The material's diffuse colour lights the model, not the vertex colour.
    Object(*mesh, 0)->GetMaterial(0)->diffuse = Vec4(0.5f, 0.25f, 1.0f, 1.0f);
    struct Case {
        const char* what;
        Vec3 direction;
        float lit[3];
    } cases[] = {
        {"facing the light", Vec3(0, 0, 1), {0.5f, 0.25f, 1.0f}},
        {"facing away", Vec3(0, 0, -1), {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLight light;
        light.SetDirectional(&c.direction, 0xFFFFFFFFu, 0xFF888888u, 0u);
        ASSERT_EQ(light.Apply(0), 1);
        Begin();
        ASSERT_EQ(mesh->Draw(&world, nullptr), 1);
        EXPECT_TRUE(gfxtest::Near(Pixel(0, 0), c.lit, 2));
        EXPECT_TRUE(gfxtest::Near(Pixel(kRestArmX, 0), c.lit, 2));
        End();
    }
    // The caller's material source is as it was.
    DWORD source = 0;
    ASSERT_EQ(D3D()->GetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, &source), D3D_OK);
    EXPECT_EQ(source, DWORD{D3DMCS_COLOR1});
}

// --- what the draws send, on a device without GL ---

class DrawCalls : public ModelTest {};

TEST_F(DrawCalls, AMaterialsBlendModeHoldsForItsDrawOnly)
{
    CMesh* m = Load(FigureBytes());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(device.GetBlendMode(), DWORD{BLENDMODE_ALPHA});
    for (std::int32_t mode : {0, 4}) {
        SCOPED_TRACE(mode);
        Object(*m, 0)->GetMaterial(0)->blendMode = mode;
        for (bool gpu : {true, false}) {
            Trace(true);
            CShader* effect = gpu ? g_DefaultEffect : nullptr;
            ASSERT_EQ(Object(*m, 0)->Draw(nullptr, nullptr, nullptr, effect), 1);
            // Mode 0 leaves the device's mode alone; mode 4 is set, then the
            // mode in force before is put back.
            EXPECT_EQ(Calls("SetRenderState", D3DRS_DESTBLEND), mode == 0 ? 0 : 2);
            EXPECT_EQ(device.GetBlendMode(), DWORD{BLENDMODE_ALPHA});
        }
    }
}

TEST_F(DrawCalls, TheFixedPathBindsEveryTextureOfTheListToItsStage)
{
    CMesh* m = Load(FigureBytes());
    ASSERT_NE(m, nullptr);
    ModelMaterial& mat = *Object(*m, 0)->GetMaterial(0);
    mat.textures = new CList<CTexture*>();
    mat.ownsTextures = 1;
    CTexture* textures[2];
    for (CTexture*& t : textures) {
        t = new CTexture();
        ASSERT_EQ(t->Create(4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 1);
        mat.textures->Add(t);
    }
    mat.textures->Add(nullptr); // a slot the game emptied: stage 2 unbound
    Trace(true);
    ASSERT_EQ(Object(*m, 0)->Draw(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Calls("SetTexture", 0), 1);
    EXPECT_EQ(Calls("SetTexture", 1), 1);
    EXPECT_EQ(Calls("SetTexture", 2), 1);
    D3D()->SetTexture(1, nullptr);
    device.SetTexture(nullptr);
}

TEST_F(DrawCalls, ADrawNeedsBuffers)
{
    CModelObject empty;
    EXPECT_EQ(empty.Draw(nullptr, nullptr, nullptr, g_DefaultEffect), 0);
    EXPECT_EQ(empty.SkinOnCpu(nullptr), 0);
    CMesh none;
    EXPECT_EQ(none.Draw(nullptr, nullptr), 1); // nothing to draw
    EXPECT_EQ(none.DrawAnimated(nullptr, nullptr, nullptr), 1);
}

} // namespace
} // namespace mdltest
