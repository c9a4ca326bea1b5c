// The colour table's texture swap, read back from an offscreen GL device: a
// variant draws with its own picture, and the shared model is left with its
// base picture for the next draw.
#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/graphics/GraphicsFixture.h"
#include "engine/graphics/Texture.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "engine/model/AnimationController.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelObject.h"
#include "game/race/ActorModel.h"
#include "game/race/GameCamera.h"

#include <functional>
#include <memory>
#include <string>

namespace {

class ColourSwapDraw : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        width = 512;
        height = 384;
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
        SetFrameTime(0);
        const std::string folder = std::string(QUORVANE_SAMPLE_DATA) + "/Character/Player/Kaelin/";
        ASSERT_TRUE(pack.OpenKeyed((folder + "Data.gpk").c_str(), Crc32String("Kaelin"), kGameKeyByte));
        std::uint8_t* bytes = pack.ReadEntry("kaelin.mdl");
        ASSERT_NE(bytes, nullptr);
        body = std::make_unique<CActorModel>();
        const bool ok = body->LoadFromPack(bytes, "kaelin.mdl", pack.FindEntry("kaelin.mdl")->size, &textures,
                                           nullptr, &pack);
        AlignedFree(bytes);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(body->LoadColourSets((folder + "Textures.col").c_str(), &pack, &textures));
        camera = std::make_unique<CGameCamera>();
        camera->SetPreset(8);
        body->SetCamera(camera.get());
        device.SetCullMode(D3DCULL_NONE);
        device.SetLighting(FALSE);
    }
    void TearDown() override
    {
        body.reset();
        camera.reset();
        for (std::uint32_t i = 0; i < textures.GetCount(); ++i)
            delete textures.GetAt(i);
        GraphicsTest::TearDown();
    }
    // The pixel under a point of the body's front, away from its label, border and head.
    D3DCOLOR Drawn(const std::function<void()>& draw)
    {
        EXPECT_EQ(device.BeginSceneAndClear(), 1);
        draw();
        const Vec3 at(-0.08f, -0.05f, 0.0f);
        float x = 0, y = 0;
        camera->WorldToScreen(&at, &x, &y, nullptr);
        const D3DCOLOR c = Pixel(static_cast<UINT>(x), static_cast<UINT>(y));
        device.EndSceneAndPresent();
        return c;
    }
    CTexture* BodyTexture() const { return body->GetMesh()->GetModelObject(0)->GetMaterial(1)->textures->GetAt(0); }

    FrameTimerKeeper timer;
    CResourceList textures;
    CqenPackFile pack;
    std::unique_ptr<CGameCamera> camera;
    std::unique_ptr<CActorModel> body;
};

TEST_F(ColourSwapDraw, AVariantDrawsItsOwnPictureAndTheBaseComesBackAfterIt)
{
    CTexture* base = BodyTexture();
    ASSERT_NE(base, nullptr);
    ASSERT_STREQ(base->GetName(), "kaelin_tex_01.dds");
    const D3DCOLOR first = Drawn([&] { body->Draw(); });
    EXPECT_NE(first, 0xFF000000u) << "the body is where the test looks";

    body->GetColourSets()->slots[1].current = 1;
    const D3DCOLOR variant1 = Drawn([&] { body->Draw(); });
    EXPECT_NE(variant1, first);
    EXPECT_EQ(BodyTexture(), base) << "the swap is undone right after the draw";

    // The next draw of the shared model without a colour choice shows the base.
    std::unique_ptr<CActorModel> plain(body->Clone());
    plain->GetColourSets()->Free();
    EXPECT_EQ(Drawn([&] { plain->Draw(); }), first);
    // Two clones with their own choices each draw their own picture.
    std::unique_ptr<CActorModel> other(body->Clone());
    other->GetColourSets()->slots[1].current = 2;
    const D3DCOLOR variant2 = Drawn([&] { other->Draw(); });
    EXPECT_NE(variant2, variant1);
    EXPECT_NE(variant2, first);
    EXPECT_EQ(Drawn([&] { body->Draw(); }), variant1);
    EXPECT_EQ(BodyTexture(), base);
}

} // namespace
