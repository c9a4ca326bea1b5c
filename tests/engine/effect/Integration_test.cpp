// The whole path on the offscreen GL driver: a model and two effect files
// written by our writers, loaded back, bound, played for a fixed number of
// frames at a fixed frame time, with the particle count checked on every
// frame and, on the last, the colours read back where the camera puts a few
// of the particles.
#include "EffectBuilder.h"
#include "EffectFixture.h"
#include "support/TempDir.h"

#include "engine/effect/EffectContainer.h"
#include "engine/graphics/RenderList.h"
#include "engine/model/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace efftest;

class EffectIntegrationTest : public EffectTest {
protected:
    EffectIntegrationTest() : EffectTest(false, 160, 120) {}
    void TearDown() override
    {
        controller.ReleaseAll();
        meshes.Resize(0);
        m_mesh.Release(0);
        EffectTest::TearDown();
    }
    CMesh m_mesh;
};

// Writes "spark" (three short-lived sparks) and "show" (a coloured burst, an
// animated mesh particle, a rising trail and two nested sparks) to folder.
void WriteEffects(const qtest::TempDir& dir)
{
    EffectBuilder spark("spark");
    AddBillboardBurst(spark, "white.png", 3, 0.3f, 1.0f).Particles().directionSpread = Vec3(1, 1, 1);
    ASSERT_EQ(spark.Get().Save(dir.file("spark.efc").c_str()), 1);

    EffectBuilder show("show");
    CEffectObject& burst = AddBillboardBurst(show, "Texture\\white.png", 8, 5.0f, 3.0f);
    Key(burst.m_positionTrack, 0.0f, Segment(Vec3(), Vec3(-4, 2, 0)));
    Key(burst.m_scalingTrack, 0.0f, Vec3(0.4f, 0.4f, 0.4f));
    burst.Params().blendMode = BLENDMODE_OPAQUE;
    burst.Particles().directionSpread = Vec3(1, 1, 0);
    burst.Particles().speedJitter = 0.5f;
    burst.Particles().colourJitter = Vec4(0.5f, 0.5f, 0.5f, 0.0f);
    burst.Particles().colourDecay = Vec4(0.1f, 0.0f, 0.2f, 0.0f);

    CEffectObject& mesh = AddMeshParticle(show, "Model\\spin.mdl");
    Key(mesh.m_positionTrack, 0.0f, Segment(Vec3(), Vec3(4, 2, 0)));
    mesh.Params().blendMode = BLENDMODE_OPAQUE;

    CEffectObject& trail = AddTrailEmitter(show, nullptr, 12, 0.05f, 0.5f);
    Key(trail.m_positionTrack, 0.0f, Segment(Vec3(), Vec3(6, -5, 0)));
    trail.SetResourceName(nullptr);
    trail.Params().depthSort = 1;
    trail.Params().blendMode = BLENDMODE_ALPHA;

    CEffectObject& nested = AddNested(show, "spark", 2);
    Key(nested.m_positionTrack, 0.0f, Segment(Vec3(), Vec3(0, 3, 0)));
    ASSERT_EQ(show.Get().Save(dir.file("show.efc").c_str()), 1);
}

// Particles of the scene after frame f (1-based) at 16 ms a frame.
int Expected(int f)
{
    const int burst = 8;
    const int trail = 1 + (f >= 32 ? 2 : 0) + (f >= 63 ? 2 : 0); // both keys at 0.5, 1.0
    const int mesh = 1;
    const int nested = 2 + (f < 19 ? 2 * 3 : 0); // sparks live 0.3 s
    return burst + trail + mesh + nested;
}

TEST_F(EffectIntegrationTest, FilesFromOurWritersPlayFrameByFrameAndShowWhereTheCameraSays)
{
    qtest::TempDir dir;
    ASSERT_EQ(WriteQuadModel(dir.file("spin.mdl"), true), 1);
    WriteEffects(dir);
    if (HasFatalFailure())
        return;

    // Loaded back from the files, as the resource controller would.
    ASSERT_EQ(m_mesh.LoadFromFile(dir.file("spin.mdl").c_str(), nullptr, nullptr, nullptr), 1);
    m_mesh.SetName("Data\\Model\\spin.mdl");
    meshes.Add(&m_mesh);
    MakeTexture("Data\\Texture\\white.png", 4, 4, 0xFFFFFFFF);
    auto* spark = new CEffectContainer();
    ASSERT_EQ(spark->Load(dir.file("spark.efc").c_str()), 1);
    Keep(spark);
    auto* show = new CEffectContainer();
    ASSERT_EQ(show->Load(dir.file("show.efc").c_str()), 1);
    Keep(show);
    for (CEffectContainer* c : {spark, show})
        c->BindResources(&meshes, &textures, &sounds, &effects);
    ASSERT_EQ(show->GetObjectCount(), 4u);
    ASSERT_EQ(show->GetObject(1)->GetResource(), &m_mesh);
    ASSERT_EQ(show->GetObject(3)->GetResource(), spark);

    SeedRandom(2024);
    SetFrameTime(16);
    CEffect* e = show->SpawnAt(&controller, nullptr, 1, nullptr);
    ASSERT_NE(e, nullptr);
    CCamera camera;
    Aim(camera, Vec3(0, 1, -14), Vec3(0, 1, 0));
    constexpr int kFrames = 90;
    for (int f = 1; f <= kFrames; ++f) {
        controller.UpdateAll(0);
        ASSERT_EQ(LiveParticles(), Expected(f)) << "frame " << f;
        ASSERT_EQ(camera.Apply(), 1);
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        CRenderList list("list", 2000, &device);
        controller.DrawAll(&list);
        list.Draw();
        D3D()->EndScene();
    }

    // The burst: each particle shows its own colour at its own place, where
    // no other particle's quad reaches.
    std::vector<const CParticle*> sparks;
    for (const CParticle* p = e->m_firstParticle; p != nullptr; p = p->m_next)
        sparks.push_back(p);
    ASSERT_EQ(sparks.size(), 8u);
    std::vector<Vec3> screen;
    for (const CParticle* p : sparks) {
        float x = 0, y = 0;
        camera.WorldToScreen(&p->m_position, &x, &y, nullptr);
        screen.emplace_back(x, y, 0);
    }
    int checked = 0;
    for (std::size_t i = 0; i < sparks.size(); ++i) {
        bool alone = true;
        for (std::size_t j = 0; j < sparks.size(); ++j)
            if (j != i && std::fabs(screen[i].x - screen[j].x) < 6 && std::fabs(screen[i].y - screen[j].y) < 6)
                alone = false;
        if (!alone)
            continue;
        const Vec4& c = sparks[i]->m_colour;
        const float want[3] = {c.x, c.y, c.z};
        EXPECT_TRUE(gfxtest::Near(Pixel(static_cast<UINT>(screen[i].x), static_cast<UINT>(screen[i].y)), want, 2))
            << "spark " << i;
        ++checked;
    }
    EXPECT_GE(checked, 3) << "enough sparks stand alone on the screen";

    // The mesh particle: the white quad (drawn skinned, so unlit) at (4, 2, 0).
    const CParticle* ring = e->m_nextSibling->m_firstParticle;
    ASSERT_NE(ring, nullptr);
    float mx = 0, my = 0;
    camera.WorldToScreen(&ring->m_position, &mx, &my, nullptr);
    EXPECT_EQ(Pixel(static_cast<UINT>(mx), static_cast<UINT>(my)), 0xFFFFFFFFu);
    // The trail's newest particle: its head pair bright on black.
    const CParticle* rising = e->m_nextSibling->m_nextSibling->m_firstParticle;
    for (; rising->m_next != nullptr; rising = rising->m_next) {
    }
    float tx = 0, ty = 0;
    const Vec3 below = rising->m_position.Sub(Vec3(0, 0.05f, 0));
    camera.WorldToScreen(&below, &tx, &ty, nullptr);
    EXPECT_GT(gfxtest::Channel(Pixel(static_cast<UINT>(tx), static_cast<UINT>(ty) + 1), 0), 150);
    // Nothing where nothing is.
    EXPECT_EQ(Pixel(2, 2), 0xFF000000u);
}

} // namespace
