// Particles on screen (GL on the offscreen driver): billboards facing the
// camera, trails fading out and staying out, mesh particles lit, each read
// back where the camera puts them.
#include "EffectBuilder.h"
#include "EffectFixture.h"
#include "support/TempDir.h"

#include "engine/effect/EffectContainer.h"
#include "engine/graphics/RenderList.h"
#include "engine/model/Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace efftest;

constexpr D3DCOLOR kBlack = 0xFF000000u;

class EffectDrawTest : public EffectTest {
protected:
    EffectDrawTest() : EffectTest(false, 128, 128) {}
    void SetUp() override
    {
        EffectTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
    }
    void TearDown() override
    {
        for (CMesh* m : m_meshes) {
            m->Release(0);
            delete m;
        }
        meshes.Resize(0);
        EffectTest::TearDown();
    }

    // A frame with the 3-D states: the controller's effects through a
    // render list, with the camera applied.
    void DrawFrame(CCamera& camera)
    {
        ASSERT_EQ(camera.Apply(), 1);
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        CRenderList list("list", 2000, &device);
        controller.DrawAll(&list);
        list.Draw();
        D3D()->EndScene();
    }

    D3DCOLOR PixelAt(const CCamera& camera, const Vec3& world, int dx = 0, int dy = 0)
    {
        float x = 0, y = 0;
        camera.WorldToScreen(&world, &x, &y, nullptr);
        const int px = static_cast<int>(std::floor(x)) + dx;
        const int py = static_cast<int>(std::floor(y)) + dy;
        if (px < 0 || py < 0 || px >= width || py >= height)
            return 0;
        return Pixel(static_cast<UINT>(px), static_cast<UINT>(py));
    }

    CMesh* LoadMesh(const std::string& path, const char* name)
    {
        auto* mesh = new CMesh();
        EXPECT_EQ(mesh->LoadFromFile(path.c_str(), nullptr, nullptr, nullptr), 1);
        mesh->SetName(name);
        m_meshes.push_back(mesh);
        meshes.Add(mesh);
        return mesh;
    }

    std::vector<CMesh*> m_meshes;
};

TEST_F(EffectDrawTest, BillboardsFaceTheCameraWhereverItStands)
{
    MakeTexture("spark.png", 2, 2, 0xFFFF0000);
    EffectBuilder b("spark");
    CEffectObject& o = AddBillboardBurst(b, "spark.png", 1);
    o.Params().blendMode = BLENDMODE_OPAQUE;
    Key(o.m_scalingTrack, 0.0f, Vec3(2, 2, 2)); // a 2 x 2 quad
    KeepBound(b)->SpawnAt(&controller, nullptr, 1, nullptr);
    controller.UpdateAll(0);
    for (const Vec3& eye : {Vec3(0, 0, -6), Vec3(4, 3, -4), Vec3(-5, -1, 2), Vec3(0, 5, 0.5f)}) {
        SCOPED_TRACE(testing::Message() << eye.x << ", " << eye.y << ", " << eye.z);
        CCamera camera;
        Aim(camera, eye, Vec3(0, 0, 0));
        DrawFrame(camera);
        EXPECT_EQ(PixelAt(camera, Vec3(0, 0, 0)), 0xFFFF0000u);
        // Its corners lie along the camera's own right and up: just inside
        // them it is red, just outside black, from every side.
        const Matrix4& bb = *camera.GetBillboard();
        const Vec3 right(bb.m[0], bb.m[1], bb.m[2]), up(bb.m[4], bb.m[5], bb.m[6]);
        for (float sx : {-1.0f, 1.0f}) {
            for (float sy : {-1.0f, 1.0f}) {
                const Vec3 inside = right.MulScalar(sx * 0.9f).Add(up.MulScalar(sy * 0.9f));
                const Vec3 outside = right.MulScalar(sx * 1.1f).Add(up.MulScalar(sy * 1.1f));
                EXPECT_EQ(PixelAt(camera, inside), 0xFFFF0000u) << sx << " " << sy;
                EXPECT_EQ(PixelAt(camera, outside), kBlack) << sx << " " << sy;
            }
        }
    }
}

TEST_F(EffectDrawTest, ARunOfBillboardsIsOneDrawWithThePixelsOfSeparateOnes)
{
    MakeTexture("spark.png", 4, 4, 0xFFFFFFFF);
    EffectBuilder b("many");
    CEffectObject& o = AddBillboardBurst(b, "spark.png", 40, 0.0f, 0.0f);
    o.Params().blendMode = BLENDMODE_OPAQUE;
    o.Particles().positionJitter = Vec3(3, 3, 3);
    o.Particles().colourJitter = Vec4(0.5f, 0.5f, 0.5f, 0);
    o.Particles().rotationJitter = Vec3(0, 0, 45);
    Key(o.m_scalingTrack, 0.0f, Vec3(1.5f, 1.5f, 1.5f));
    CEffect* e = KeepBound(b)->SpawnAt(&controller, nullptr, 0, nullptr);
    e->Update(0);
    CCamera camera;
    Aim(camera, Vec3(2, 3, -9), Vec3(0, 0, 0));
    ASSERT_EQ(camera.Apply(), 1);
    const auto frame = [&](const std::function<void()>& draw, std::vector<D3DCOLOR>& pixels) {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        device.SetFogEnable(TRUE);
        qplat::D3D9ResetStats(D3D());
        draw();
        D3D()->EndScene();
        qplat::D3D9Flush(D3D());
        UINT w = 0, h = 0;
        ASSERT_TRUE(qplat::D3D9ReadBackBuffer(D3D(), pixels, w, h));
        // The run leaves lighting and fog as it found them.
        EXPECT_EQ(device.GetStateCache().lighting, static_cast<DWORD>(TRUE));
        EXPECT_EQ(device.GetFogEnable(), static_cast<DWORD>(TRUE));
    };
    std::vector<D3DCOLOR> run, separate;
    frame([&] { e->Draw(nullptr); }, run);
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).glDraws, 1u);
    frame(
        [&] {
            for (CParticle* p = e->m_firstParticle; p != nullptr; p = p->m_next)
                p->Draw(nullptr); // each through CTexture::DrawBillboard3D
        },
        separate);
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).glDraws, 40u);
    ASSERT_EQ(run.size(), separate.size());
    int lit = 0, differing = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        lit += run[i] != kBlack ? 1 : 0;
        differing += run[i] != separate[i] ? 1 : 0;
    }
    EXPECT_GT(lit, 2000);
    EXPECT_EQ(differing, 0);
    e->Release(0);
}

TEST_F(EffectDrawTest, TrailsFadeAlongTheirLengthAndStayTransparent)
{
    SetFrameTime(200);
    EffectBuilder b("trail");
    // Only a trail: no picture of its own, drawn through the render list.
    CEffectObject& o = AddTrailEmitter(b, nullptr, 10, 0.2f);
    o.SetResourceName(nullptr);
    o.m_particleTrack.Resize(0);
    Key(o.m_particleTrack, 0.0f, 1);
    o.Particles().particleLifetime = 0.0f;
    o.Params().depthSort = 1;
    o.Params().blendMode = BLENDMODE_ALPHA;
    const Vec3 at(0, -4, 0);
    KeepBound(b)->SpawnAt(&controller, &at, 1, nullptr);
    CCamera camera;
    Aim(camera, Vec3(0, 0, -8), Vec3(0, 0, 0));
    ASSERT_EQ(camera.Apply(), 1);
    for (int i = 0; i < 10; ++i)
        controller.UpdateAll(0);
    DrawFrame(camera);

    // The particle rose 0.4 an update; pair k lies k updates below the head
    // at alpha 1 - 0.2 k: bright at the head, black from pair 5 on (never
    // wrapped back to opaque).
    const CParticle* p = controller.GetLiveList()->m_firstParticle;
    ASSERT_NE(p, nullptr);
    int previous = 256;
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const Vec3 pair(0, p->m_position.y - 0.4f * static_cast<float>(k), 0);
        const D3DCOLOR c = PixelAt(camera, pair, 0, k == 0 ? 1 : 0);
        const int level = gfxtest::Channel(c, 1);
        const float alpha = std::max(0.0f, 1.0f - 0.2f * static_cast<float>(k));
        EXPECT_NEAR(level, alpha * 255.0f, 6.0f);
        EXPECT_LE(level, previous);
        previous = level;
    }
    EXPECT_EQ(PixelAt(camera, Vec3(2.0f, p->m_position.y - 1.0f, 0)), kBlack) << "beside the strip";

    // Further updates keep the faded end black: nothing wraps back.
    for (int i = 0; i < 20; ++i)
        controller.UpdateAll(0);
    const float y = p->m_position.y - 2.0f;
    Aim(camera, Vec3(0, y, -8), Vec3(0, y, 0));
    DrawFrame(camera);
    EXPECT_GT(gfxtest::Channel(PixelAt(camera, Vec3(0, p->m_position.y, 0), 0, 1), 1), 200) << "the head is lit";
    for (int k = 5; k < 10; ++k)
        EXPECT_EQ(PixelAt(camera, Vec3(0, p->m_position.y - 0.4f * static_cast<float>(k), 0)), kBlack) << k;
}

TEST_F(EffectDrawTest, MeshParticlesAreLitAndFollowTheirParticle)
{
    qtest::TempDir dir;
    ASSERT_EQ(WriteQuadModel(dir.file("quad.mdl"), false), 1);
    LoadMesh(dir.file("quad.mdl"), "Model\\quad.mdl");
    EffectBuilder b("mesh");
    CEffectObject& o = AddMeshParticle(b, "quad.mdl");
    o.Params().blendMode = BLENDMODE_OPAQUE;
    o.Particles().direction = Vec3(1, 0, 0);
    o.Particles().speed = 1.0f;
    CEffectContainer* container = KeepBound(b);
    ASSERT_NE(o.GetResource(), nullptr);
    ASSERT_NE(g_DefaultEffect, nullptr);
    const Vec3 at(-1, 0, 0);
    container->SpawnAt(&controller, &at, 1, nullptr);
    SetFrameTime(250);
    for (int i = 0; i < 4; ++i)
        controller.UpdateAll(0); // one second: the particle stands at the origin
    const CParticle* p = controller.GetLiveList()->m_firstParticle;
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->m_position.x, 0.0f, 1e-5f);
    CCamera camera;
    Aim(camera, Vec3(0, 0, -5), Vec3(0, 0, 0));
    DrawFrame(camera);
    // The default effect's light (0, -0.8, 0.6) on a normal of (0, 0, -1):
    // 0.6 of the white material.
    const D3DCOLOR c = PixelAt(camera, Vec3(0, 0, 0));
    const float want[3] = {0.6f, 0.6f, 0.6f};
    EXPECT_TRUE(gfxtest::Near(c, want, 2));
    EXPECT_EQ(PixelAt(camera, Vec3(0.9f, 0.9f, 0)), c) << "the whole quad";
    EXPECT_EQ(PixelAt(camera, Vec3(1.2f, 0, 0)), kBlack);
    // The particle's colour reaches the material.
    o.Particles().colourDecay = Vec4(0.5f, 0, 0, 0);
    controller.UpdateAll(0);
    DrawFrame(camera);
    const float faded[3] = {0.6f * (1.0f - 0.5f * 1.25f), 0.6f, 0.6f};
    EXPECT_TRUE(gfxtest::Near(PixelAt(camera, p->m_position), faded, 3));
}

} // namespace

// The loading's warm-up: each texture a particle shows goes to the driver and
// is drawn with its blend mode, in a target of its own, and the device is
// left as it was: the frame drawn around it shows nothing of it, and the
// effect's first draw afterwards uploads no texel.
TEST_F(EffectDrawTest, WarmingDrawsEveryParticleTextureOffScreenAndPutsTheDeviceBack)
{
    MakeTexture("spark.png", 8, 8, 0xFFFF0000);
    MakeTexture("smoke.png", 16, 16, 0xFF00FF00);
    EffectBuilder b("pair");
    AddBillboardBurst(b, "spark.png", 3).Params().blendMode = BLENDMODE_ADD;
    AddBillboardBurst(b, "smoke.png", 3).Params().blendMode = BLENDMODE_SUBTRACT_BY_ALPHA;
    AddSoundKey(b, "none.wav"); // no texture: passed over
    CEffectContainer* c = KeepBound(b);

    ASSERT_EQ(device.BeginSceneAndClear(), 1);
    device.Set2DStates();
    device.SetBlendMode(BLENDMODE_MULTIPLY_ADD);
    const D3DVIEWPORT9 viewport{4, 6, 40, 30, 0.0f, 1.0f};
    ASSERT_EQ(D3D()->SetViewport(&viewport), D3D_OK);
    IDirect3DSurface9* targetBefore = nullptr;
    ASSERT_EQ(D3D()->GetRenderTarget(0, &targetBefore), D3D_OK);
    const RenderStateCache before = device.GetStateCache();
    qplat::D3D9ResetStats(D3D());
    WarmParticleTextures(&device, &effects);
    qplat::D3D9Flush(D3D());
    const qplat::D3D9Stats warm = qplat::D3D9GetStats(D3D());
    EXPECT_GE(warm.texelBytes, 8u * 8 * 4 + 16u * 16 * 4);
    EXPECT_GE(warm.glDraws, 2u);

    D3DVIEWPORT9 after{};
    ASSERT_EQ(D3D()->GetViewport(&after), D3D_OK);
    EXPECT_EQ(after.X, viewport.X);
    EXPECT_EQ(after.Y, viewport.Y);
    EXPECT_EQ(after.Width, viewport.Width);
    EXPECT_EQ(after.Height, viewport.Height);
    IDirect3DSurface9* targetAfter = nullptr;
    ASSERT_EQ(D3D()->GetRenderTarget(0, &targetAfter), D3D_OK);
    EXPECT_EQ(targetAfter, targetBefore);
    targetAfter->Release();
    targetBefore->Release();
    const RenderStateCache& now = device.GetStateCache();
    EXPECT_EQ(now.blendMode, before.blendMode);
    EXPECT_EQ(now.zEnable, before.zEnable);
    EXPECT_EQ(now.zWrite, before.zWrite);
    EXPECT_EQ(now.lighting, before.lighting);
    EXPECT_EQ(now.fog, before.fog);
    EXPECT_EQ(now.cullMode, before.cullMode);
    D3D()->EndScene();
    qplat::D3D9Flush(D3D());
    UINT w = 0, h = 0;
    std::vector<D3DCOLOR> pixels;
    ASSERT_TRUE(qplat::D3D9ReadBackBuffer(D3D(), pixels, w, h));
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), pixels[0]), static_cast<std::ptrdiff_t>(pixels.size()))
        << "the warm-up drew on the window's frame";

    CEffect* e = c->SpawnAt(&controller, nullptr, 1, nullptr); // managed: DrawAll draws it
    ASSERT_NE(e, nullptr);
    e->Update(0);
    ASSERT_EQ(ParticlesOf(e).size(), 6u);
    CCamera camera;
    Aim(camera, Vec3(0, 0, -6), Vec3(0, 0, 0));
    qplat::D3D9ResetStats(D3D());
    DrawFrame(camera);
    qplat::D3D9Flush(D3D());
    EXPECT_GT(qplat::D3D9GetStats(D3D()).glDraws, 0u);
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).texelBytes, 0u);
}
