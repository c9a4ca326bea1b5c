// The spell card's cut-in picture, loaded from the sample console pack as
// the race scenes load it and read back from an offscreen GL device at two
// window sizes: it covers the left half of the layout screen at the start,
// slides right, grows about its centre and fades, and is gone when faded.
// The draw takes nothing from the race's random numbers.
#include "engine/core/ResourceBase.h"
#include "WindowSizeTest.h"
#include "engine/graphics/Texture.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/race/RaceTypes.h"
#include "game/race/Racer.h"
#include "game/race/SpellCardController.h"
#include "game/support/GameStateGuard.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Texel (x, y) of the torva cut-in as the sample data set stores it: an
// A8R8G8B8 DDS, 128 bytes of header, then rows of B, G, R, A.
D3DCOLOR s_torva[1024 * 768];

class SpellCutInDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        g_ScreenScaleX = static_cast<float>(width) / 1024.0f;
        g_ScreenScaleY = static_cast<float>(height) / 768.0f;
        CqenPackFile pack;
        const std::string path = std::string(QUORVANE_SAMPLE_DATA) + "/Console/Data.gpk";
        ASSERT_TRUE(pack.OpenKeyed(path.c_str(), Crc32String("Console"), kGameKeyByte));
        // Scene images 15-20: every character's cut-in, at the full layout size.
        for (int c = 0; c < kCharacterCount; ++c) {
            const std::string name = std::string("image_cutin_") + kCharacterStems[c] + ".dds";
            ASSERT_TRUE(pictures[c].LoadFromPack(&pack, name.c_str())) << name;
            if (c == 1) {
                std::uint8_t* bytes = pack.ReadEntry(name.c_str());
                ASSERT_NE(bytes, nullptr);
                ASSERT_EQ(pack.FindEntry(name.c_str())->size, 128u + 1024u * 768u * 4u);
                std::memcpy(s_torva, bytes + 128, sizeof s_torva);
                AlignedFree(bytes);
            }
            EXPECT_EQ(pictures[c].GetTexture()->GetWidth(), 1024u) << name;
            EXPECT_EQ(pictures[c].GetTexture()->GetHeight(), 768u) << name;
        }
        racer = std::make_unique<CRacer>();
        racer->SetCharacter(1);
        racer->SetControlState(RACER_HUMAN);
        slots[0] = racer.get();
        racer->SetSpellCutIn(&pictures[1]);
        card = racer->GetSpellCard();
        ASSERT_TRUE(card->Bind(0, slots, nullptr));
    }
    void TearDown() override
    {
        racer.reset();
        for (CImageSprite& p : pictures)
            p.ReleaseTexture();
        WindowSizeTest::TearDown();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(card->Update());
    }
    // Draws the cut-in; the random generator is watched over the draw.
    void Draw()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        // The race scenes' HUD pass.
        device.Set2DStates();
        const RandomState before = g_RandomState;
        card->DrawCutIn();
        EXPECT_EQ(std::memcmp(&before, &g_RandomState, sizeof before), 0) << "no random draw in the cut-in draw";
        // Sprite draws reach the buffer at the end of the scene.
        D3D()->EndScene();
        pixels.assign(static_cast<std::size_t>(width) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y) * width + x] =
                    Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFFu;
    }
    // The pixel under a layout point.
    D3DCOLOR At(float lx, float ly) const
    {
        const int x = static_cast<int>(lx * static_cast<float>(width) / 1024.0f);
        const int y = static_cast<int>(ly * static_cast<float>(height) / 768.0f);
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
    // Each channel of c near `share` of the picture's texel (tx, ty): the
    // points looked at lie where the picture is a smooth sky, so filtering
    // at either window size changes little.
    static bool FieldAt(D3DCOLOR c, float share, int tx, int ty)
    {
        const D3DCOLOR texel = s_torva[ty * 1024 + tx];
        for (int shift : {0, 8, 16}) {
            const float want = static_cast<float>((texel >> shift) & 0xFF) * share;
            const float got = static_cast<float>((c >> shift) & 0xFF);
            if (std::fabs(got - want) > 6.0f)
                return false;
        }
        return true;
    }

    gametest::GameStateGuard guard;
    CImageSprite pictures[kCharacterCount];
    std::unique_ptr<CRacer> racer;
    CRacer* slots[4] = {};
    CSpellCardController* card = nullptr;
    std::vector<D3DCOLOR> pixels;
};

TEST_P(SpellCutInDraw, CoversTheLeftHalfThenSlidesGrowsAndFades)
{
    Draw();
    EXPECT_EQ(At(100.0f, 100.0f), 0u) << "bound: hidden until a spell starts";

    ASSERT_TRUE(card->Start());
    Draw();
    // Its right half on the left half of the screen.
    EXPECT_TRUE(FieldAt(At(100.0f, 100.0f), 1.0f, 612, 100)) << std::hex << At(100.0f, 100.0f);
    EXPECT_TRUE(FieldAt(At(480.0f, 700.0f), 1.0f, 992, 700)) << std::hex << At(480.0f, 700.0f);
    EXPECT_EQ(At(540.0f, 100.0f), 0u) << "the right half is still clear";
    EXPECT_EQ(At(1000.0f, 400.0f), 0u);

    // Twenty frames: half faded, at x = -512 x 0.95^20 and 1.075 times its
    // size about its centre, so its right edge is near layout 879.
    Frames(20);
    EXPECT_NEAR(card->GetCutIn()->GetAlpha(), 0.5f, 1e-4f);
    Draw();
    // Layout x maps to texel (x - 328) / 1.075 + 512, y to (y - 384) / 1.075 + 384.
    EXPECT_TRUE(FieldAt(At(100.0f, 100.0f), 0.5f, 300, 120)) << std::hex << At(100.0f, 100.0f);
    EXPECT_TRUE(FieldAt(At(850.0f, 100.0f), 0.5f, 997, 120)) << std::hex << At(850.0f, 100.0f);
    EXPECT_EQ(At(910.0f, 100.0f), 0u);
    EXPECT_NE(At(512.0f, 2.0f), 0u) << "grown past the top edge";

    // Faded out: nothing shows, though the card still draws it.
    Frames(25);
    Draw();
    EXPECT_EQ(At(100.0f, 100.0f), 0u);
    EXPECT_EQ(At(600.0f, 400.0f), 0u);
    EXPECT_EQ(At(850.0f, 100.0f), 0u);
}

TEST_P(SpellCutInDraw, NothingIsDrawnWithoutAPicture)
{
    racer->SetSpellCutIn(nullptr);
    ASSERT_TRUE(card->Start());
    Draw();
    for (D3DCOLOR c : pixels)
        ASSERT_EQ(c, 0u);
    EXPECT_TRUE(card->IsActive()) << "the spell runs without one";
}

QUORVANE_AT_TWO_WINDOW_SIZES(SpellCutInDraw);

} // namespace
