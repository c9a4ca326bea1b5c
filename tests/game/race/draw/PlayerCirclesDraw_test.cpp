// The night stage's darkness read back from an offscreen GL device at two
// window sizes: black outside every racer's circle, the blur picture inside,
// and where two circles overlap each pixel shows the nearer racer's only.
#include "WindowSizeTest.h"
#include "game/base/GameGlobals.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/ActorModel.h"
#include "game/race/CourseController.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/race/StageFolder.h"
#include "game/support/GameStateGuard.h"
#include "platform/win32/File.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

using racetest::StageFolder;

class PlayerCirclesDraw : public racedraw::WindowSizeTest {
protected:
    void SetUp() override
    {
        WindowSizeTest::SetUp();
        if (HasFatalFailure())
            return;
        SetScreenScale(width, height);
        camera.SetPreset(8);
        MapDataFile night = racetest::PlainCourse();
        night.params.circles = 1;
        ASSERT_TRUE(stage.Write(kStageFolders[5], night));
        char here[4096] = {};
        ASSERT_NE(GetCurrentDirectoryA(sizeof here, here), 0u);
        SetCurrentDirectoryA(stage.Root().c_str());
        course.SetStageNumber(5);
        const bool loaded = course.Load(&camera);
        SetCurrentDirectoryA(here);
        ASSERT_TRUE(loaded);
        CqenPackFile pack;
        ASSERT_TRUE(pack.OpenKeyed((stage.StagePath(kStageFolders[5]) + "/Data.gpk").c_str(), Crc32String("Map"),
                                   kGameKeyByte));
        for (int i = 0; i < 4; ++i) {
            slots[i] = &racer[i];
            racer[i].SetCamera(&camera);
            racer[i].SetControlState(RACER_ABSENT);
        }
        ASSERT_TRUE(course.Begin(slots));
        // Two racers on the middle row of the screen, a circle's radius apart.
        for (int i = 0; i < 2; ++i) {
            const PackEntryData model = pack.ReadEntryData(racetest::kTestModel);
            ASSERT_TRUE(model);
            auto body = std::make_unique<CActorModel>();
            body->SetCamera(&camera);
            ASSERT_TRUE(body->LoadFromPack(model.bytes, racetest::kTestModel, model.size, nullptr, nullptr, &pack));
            racer[i].SetBody(body.release());
            racer[i].SetControlState(RACER_HUMAN);
            racer[i].SetBodyPosition(i == 0 ? -1.35f : 1.35f, 0.0f, 0.0f);
            racer[i].GetScreenPos(&centre[i]);
        }
    }
    void TearDown() override
    {
        course.Release();
        for (CRacer& r : racer)
            r.SetBody(nullptr);
        WindowSizeTest::TearDown();
    }
    void Draw()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        camera.Apply();
        GameDrawRect2D(nullptr, 0xFF808080); // a grey scene under the darkness
        course.DrawPlayerCircles(&device);
    }
    // The red channel at a logic-screen point.
    int Red(float lx, float ly)
    {
        const auto x = static_cast<UINT>(lx * static_cast<float>(width) / 1024.0f);
        const auto y = static_cast<UINT>(ly * static_cast<float>(height) / 768.0f);
        return gfxtest::Channel(Pixel(x, y), 0);
    }
    // What the blur over the grey scene gives at d logic pixels from a racer.
    static int Expected(float d)
    {
        const float a = std::max(0.0f, 1.0f - d / 256.0f);
        return static_cast<int>(a * 255.0f + (1.0f - a) * 128.0f + 0.5f);
    }

    gametest::GameStateGuard guard;
    StageFolder stage;
    CGameCamera camera;
    CCourseController course;
    CRacer racer[4];
    CRacer* slots[4] = {};
    Vec3 centre[2];
};

TEST_P(PlayerCirclesDraw, DarkOutsideTheCirclesAndEachPixelShowsTheNearerRacer)
{
    Draw();
    const float gap = centre[1].x - centre[0].x;
    ASSERT_GT(gap, 200.0f);
    ASSERT_LT(gap, 320.0f);
    const float y = centre[0].y;
    EXPECT_NEAR(Red(centre[0].x, y), 255, 8) << "the blur's bright middle";
    EXPECT_NEAR(Red(centre[1].x, y), 255, 8);
    EXPECT_LE(Red(8.0f, 8.0f), 2) << "outside every circle the screen is black";
    EXPECT_LE(Red(centre[1].x + 300.0f, y), 2) << "just outside a circle";
    // A point 0.3 of a radius from racer 1, farther from racer 0: racer 1's
    // blur only (racer 0's would be dimmer, both together brighter).
    const float d1 = 0.3f * 256.0f;
    const float px = centre[1].x - d1;
    EXPECT_NEAR(Red(px, y), Expected(d1), 10);
    EXPECT_GT(std::abs(Red(px, y) - Expected(px - centre[0].x)), 15) << "not racer 0's blur";
    // A point inside racer 0's circle on its far side from racer 1.
    EXPECT_NEAR(Red(centre[0].x - 128.0f, y), Expected(128.0f), 10);
    device.EndSceneAndPresent();
}

TEST_P(PlayerCirclesDraw, ADayStageDrawsNoDarkness)
{
    ASSERT_TRUE(stage.Write(kStageFolders[5], racetest::PlainCourse()));
    char here[4096] = {};
    ASSERT_NE(GetCurrentDirectoryA(sizeof here, here), 0u);
    SetCurrentDirectoryA(stage.Root().c_str());
    ASSERT_TRUE(course.Load(&camera));
    SetCurrentDirectoryA(here);
    ASSERT_TRUE(course.Begin(slots));
    Draw();
    EXPECT_NEAR(Red(8.0f, 8.0f), 128, 2);
    device.EndSceneAndPresent();
}

QUORVANE_AT_TWO_WINDOW_SIZES(PlayerCirclesDraw);

} // namespace
