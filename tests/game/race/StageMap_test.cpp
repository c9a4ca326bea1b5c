// The stage map's load from a stage folder: the keyed pack and the map
// file, the objects made from it (repeats included), the flow taken as
// movement per frame, the passes of a frame, and the game's messages and an
// empty map on every failure.
#include "StageFolder.h"

#include "engine/math/Random.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/race/Enemy.h"
#include "game/race/GameCamera.h"
#include "game/race/StageMap.h"
#include "platform/win32/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace racetest {
namespace {

// Builds a stage with a small, countable set of each kind: two backdrops, one sprite instance with
// two repeats, one model, one effect and no enemies. The tests change single fields of this map,
// so a different count here breaks their expected list sizes. The circles argument decides whether
// the load needs the blur picture.
MapDataFile FullStage(std::int32_t circles)
{
    MapDataFile m;
    m.params.courseLength = 3000;
    m.params.segmentLength = 100;
    m.params.zoom = 1.5f;
    // The file's flow of 8 comes out of the load as -1 per frame in GetParams, so objects of speed
    // factor 1 move one unit left each racing frame. GetMapData still holds the 8.
    m.params.flow = {8, 0, 0};
    m.params.circles = circles;
    MapBackdropInstance scroll;
    scroll.source = {0, 0, 64, 32};
    scroll.speedFactor = 0.5f;
    scroll.wrapCount = 2;
    MapBackdropInstance pan;
    pan.form = kMapFormPan;
    pan.source = {0, 0, 32, 32};
    pan.panEnd = {32, 0, 64, 32};
    pan.panLength = 100;
    pan.fill = 1;
    m.backdrops = {{kTestSky, {scroll, pan}}};
    MapSpriteInstance s;
    s.base = {1, 2, 3};
    s.speedFactor = 1;
    s.repeat = 2;
    // The first repeat takes step 0 and the second takes step 1, so with a base x of 1 the three
    // sprites stand at 1, 1 and 11.
    s.step = {10, 0, 0};
    m.sprites = {{kTestSky, {{{0, 0, 16, 16}, {s}}}}};
    MapModelInstance model;
    model.base = {5, 0, 0};
    model.speedFactor = 1;
    model.scale = {1, 1, 1};
    // The sprite above keeps its default edge mode while this model gets a placing one. The
    // segment switch test relies on that difference.
    model.edgeMode = STAGE_EDGE_PLACE;
    m.models = {{kTestModel, {{{0, 0, 0}, 0.5f, 1.0f}}, {model}}};
    MapEffectInstance effect;
    effect.base = {2, 1, 0};
    effect.speedFactor = 1;
    effect.scale = {1, 1, 1};
    m.effects = {{"kaze", {}, {effect}}};
    return m;
}

class StageMapLoad : public HeadlessTest {
protected:
    // The working directory is noted before anything changes it, and the map gets its camera
    // before the first load.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        char here[4096];
        ASSERT_NE(GetCurrentDirectoryA(sizeof here, here), 0u);
        m_caller = here;
        camera.SetPreset(8);
        map.SetCamera(&camera);
    }
    // The map gives up its objects while the base fixture is still up. The failure test ends with
    // the stage folder as working directory, so the old one is put back before the StageFolder
    // member is destroyed.
    void TearDown() override
    {
        map.Release();
        SetCurrentDirectoryA(m_caller.c_str());
        HeadlessTest::TearDown();
    }
    // Writes the stage and loads it from its folder, as the course does.
    bool Load(const MapDataFile& m, bool withBlur = true)
    {
        // An ASSERT macro needs a function returning void, so a failed write is recorded here and
        // the load goes on to return its own result.
        EXPECT_TRUE(stage.Write("Forest", m, withBlur));
        // The map is asked for a bare file name, so the working directory decides which stage
        // folder it reads.
        SetCurrentDirectoryA(stage.StagePath("Forest").c_str());
        const bool ok = map.Load("MapData.map");
        SetCurrentDirectoryA(m_caller.c_str());
        return ok;
    }
    // Empty means equal to freshly constructed data and parameters, with no objects and no blur
    // sprite. It is checked both after a release and after a failed load.
    void ExpectEmpty()
    {
        EXPECT_EQ(map.GetMapData(), MapDataFile{});
        EXPECT_EQ(map.GetParams(), StageMapParams{});
        EXPECT_TRUE(map.GetBackdropList().empty());
        EXPECT_TRUE(map.GetSpriteList().empty());
        EXPECT_TRUE(map.GetModelList().empty());
        EXPECT_TRUE(map.GetEffectList().empty());
        EXPECT_TRUE(map.GetEnemyList().empty());
        EXPECT_EQ(map.GetBlurSprite(), nullptr);
    }

    StageFolder stage;
    // Members are destroyed in reverse order, so the camera must stand before the map that was
    // given its address.
    CGameCamera camera;
    CStageMap map;

private:
    std::string m_caller;
};

TEST_F(StageMapLoad, MakesEveryObjectWithItsRepeatsAndTakesTheFlowPerFrame)
{
    ASSERT_TRUE(Load(FullStage(1)));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(map.GetParams().flow, (MapVec3{-1, 0, 0}));
    EXPECT_EQ(map.GetMapData().params.flow.x, 8.0f);
    ASSERT_EQ(map.GetBackdropList().size(), 2u);
    // The pan form in the map record shows up as a non-zero pan mode, and the default form as
    // zero. The order of the records is kept.
    EXPECT_EQ(map.GetBackdropList()[0]->GetPanMode(), 0);
    EXPECT_NE(map.GetBackdropList()[1]->GetPanMode(), 0);
    EXPECT_FLOAT_EQ(map.GetBackdropList()[0]->GetSpeedFactor(), 0.5f);
    // The instance and two repeats, the first where the instance is.
    ASSERT_EQ(map.GetSpriteList().size(), 3u);
    const float xs[3] = {1, 1, 11};
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(map.GetSpriteList()[i]->GetBasePosition().x, xs[i]);
    // Clones share the prototype's picture.
    EXPECT_EQ(map.GetSpriteList()[0]->GetPicture()->GetTexture(), map.GetSpriteList()[2]->GetPicture()->GetTexture());
    ASSERT_EQ(map.GetModelList().size(), 1u);
    EXPECT_EQ(map.GetModelList()[0]->GetSphereCount(), 1u);
    EXPECT_EQ(map.GetModelList()[0]->GetPosition().x, 5.0f);
    ASSERT_EQ(map.GetEffectList().size(), 1u);
    EXPECT_STREQ(map.GetEffectList()[0]->GetName(), "kaze");
    EXPECT_NE(map.GetBlurSprite(), nullptr);
    // TearDown releases the map once more, so Release has to accept a map that is already empty.
    map.Release();
    ExpectEmpty();
}

// Each case first loads a good stage, so an empty map afterwards shows that the failed load also
// cleared the objects and data of the stage before it.
TEST_F(StageMapLoad, EveryFailureLeavesTheMapEmptyWithTheGameMessage)
{
    struct Case {
        const char* what;
        MapDataFile map;
        bool withBlur;
        bool dropPack;
        bool dropFile;
        bool damage;
        const char* text; // nullptr: no message
    };
    // The changed maps start from a stage without circles, so the blur picture cannot be the
    // reason they fail.
    MapDataFile missingPicture = FullStage(0);
    missingPicture.sprites[0].picture = "no-such.dds";
    MapDataFile missingModel = FullStage(0);
    missingModel.models[0].model = "no-such.mdl";
    // This test puts no Character folder beside the stage, so the enemy model cannot be found.
    MapDataFile withEnemies = FullStage(0);
    withEnemies.enemies = {{"zibby.mdl", 3}};
    const Case cases[] = {
        {"no pack", FullStage(0), true, true, false, false, "Data.gpkが開けません"},
        {"no map file", FullStage(0), true, false, true, false, "MapData.mapが開けません"},
        {"a damaged map file", FullStage(0), true, false, false, true, "MapData.mapのロードに失敗しました"},
        {"circles without the blur picture", FullStage(1), false, false, false, false, nullptr},
        {"a picture the pack lacks", missingPicture, true, false, false, false, nullptr},
        {"a model the pack lacks", missingModel, true, false, false, false, nullptr},
        {"an enemy without its enemy folder", withEnemies, true, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The good load writes the stage afresh, which also brings back whatever the previous case
        // removed or shortened.
        ASSERT_TRUE(Load(FullStage(1))) << "a stage loaded before";
        ASSERT_TRUE(stage.Write("Forest", c.map, c.withBlur));
        const std::filesystem::path folder = stage.StagePath("Forest");
        if (c.dropPack)
            std::filesystem::remove(folder / "Data.gpk");
        if (c.dropFile)
            std::filesystem::remove(folder / "MapData.map");
        // One byte less leaves a file that opens but ends too early, which gives the loading
        // message and not the opening one.
        if (c.damage)
            std::filesystem::resize_file(folder / "MapData.map", std::filesystem::file_size(folder / "MapData.map") - 1);
        boxes.clear();
        // The fixture's Load would write the folder again and undo the damage, so the map is
        // loaded directly here.
        SetCurrentDirectoryA(folder.string().c_str());
        EXPECT_FALSE(map.Load("MapData.map"));
        if (c.text != nullptr) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, "Error");
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        ExpectEmpty();
    }
}

// Follows an enemy from its group in the map file to its perch: loading makes the clones, Begin
// hands out the perch, and the first racing frame puts the enemy on it.
TEST_F(StageMapLoad, EnemyGroupsMakeClonesAndAPakoPerchesOnTheLastPerchModel)
{
    // The sample enemy folders where a stage folder finds them.
    std::filesystem::create_directories(std::filesystem::path(stage.Root()) / "Character");
    std::filesystem::copy(SampleData("Character/Enemy"),
                          std::filesystem::path(stage.Root()) / "Character" / "Enemy",
                          std::filesystem::copy_options::recursive);
    MapDataFile m = FullStage(0);
    MapModelInstance in = m.models[0].instances[0];
    in.edgeMode = STAGE_EDGE_PLACE;
    m.models[0].instances.clear();
    // The perch models carry flag 0x08: numbers 0 and 2. Number 3 comes later in the list but has
    // only 0x04, so taking simply the last model would fail.
    for (const auto& [x, flags] : {std::pair{5.0f, 0x08u}, std::pair{7.0f, 0x00u}, std::pair{9.0f, 0x08u},
                                   std::pair{11.0f, 0x04u}}) {
        in.base = {x, -4.0f, 0.0f};
        in.flags = flags;
        m.models[0].instances.push_back(in);
    }
    // The clones come out in group order, two of the first and then one of the second, which is
    // why the pako is enemy number 2.
    m.enemies = {{"zibby.mdl", 2}, {"pako.mdl", 1}};
    ASSERT_TRUE(Load(m));
    ASSERT_EQ(map.GetEnemyList().size(), 3u);
    const std::uint8_t kinds[3] = {ENEMY_ZIBBY, ENEMY_ZIBBY, ENEMY_PAKO};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(map.GetEnemyList()[i]->GetKind(), kinds[i]);
    EXPECT_NE(map.GetEnemyList()[0]->GetBody(), nullptr);

    map.Begin(nullptr);
    CEnemy& pako = *map.GetEnemyList()[2];
    // The perch is the address of the model's own position, not a copy, so the enemy can follow
    // the model as it moves.
    EXPECT_EQ(pako.GetPerch(), map.GetModelList()[2]->GetPositionPtr()) << "the later of the two perch models";
    EXPECT_EQ(map.GetEnemyList()[0]->GetPerch(), nullptr);
    EXPECT_EQ(pako.GetPosition().y, -10.0f) << "set up before it had its perch";
    EXPECT_EQ(pako.GetRespawnCount(), 1);
    // Its first frame starts at x = 0, where it may jump: a seed where it does not.
    const RandomState saved = g_RandomState;
    std::uint32_t seed = 1;
    // The step is taken on a copy, so the global state still stands at the seed when the loop ends
    // and the update draws the very number tested here. A number divisible by 20 is the one to
    // avoid.
    for (;; ++seed) {
        SeedRandom(seed);
        RandomState copy = g_RandomState;
        if (XorShift128Step(copy) % 20 != 0)
            break;
    }
    SetRacePhase(RACE_PHASE_RACING);
    map.Update();
    g_RandomState = saved;
    // Read after the update, since the model moved from 9 to 8 in that frame. The enemy stands 6
    // above the perch height of -4, so at 2.
    const Vec3 perch = map.GetModelList()[2]->GetPosition();
    EXPECT_FLOAT_EQ(perch.x, 8.0f) << "the perch moved with the stage";
    EXPECT_FLOAT_EQ(pako.GetPosition().x, perch.x);
    EXPECT_FLOAT_EQ(pako.GetPosition().y, perch.y + 6.0f);
    SetRacePhase(RACE_PHASE_NOT_RACING);
}

// The first update runs in the decided phase and must leave sprite and model where they are. The
// second, in the racing phase, moves both by -1, which shows that they were able to move.
TEST_F(StageMapLoad, AfterTheGoalOnlyEffectObjectsAndEnemiesRun)
{
    ASSERT_TRUE(Load(FullStage(0)));
    map.Begin(nullptr);
    CStageSpriteObject& sprite = *map.GetSpriteList()[0];
    CStageModelObject& model = *map.GetModelList()[0];
    const float spriteX = sprite.GetPicture()->GetPositionPtr()->x;
    const float modelX = model.GetPosition().x;
    SetRacePhase(RACE_PHASE_DECIDED);
    map.Update();
    EXPECT_EQ(sprite.GetPicture()->GetPositionPtr()->x, spriteX);
    EXPECT_EQ(model.GetPosition().x, modelX);
    SetRacePhase(RACE_PHASE_RACING);
    map.Update();
    EXPECT_FLOAT_EQ(sprite.GetPicture()->GetPositionPtr()->x, spriteX - 1.0f);
    EXPECT_FLOAT_EQ(model.GetPosition().x, modelX - 1.0f);
    SetRacePhase(RACE_PHASE_NOT_RACING);
}

TEST_F(StageMapLoad, ASegmentSwitchPutsBackOnlyObjectsOfEdgeModeZero)
{
    ASSERT_TRUE(Load(FullStage(0)));
    map.Begin(nullptr);
    SetRacePhase(RACE_PHASE_RACING);
    // Three frames at -1 take the sprite from 1 to -2 and the model from 5 to 2. After the switch
    // the sprite is back at 1 and the model is still at 2.
    for (int i = 0; i < 3; ++i)
        map.Update();
    // SetSegment passes the new number to the sprites, and PlaceObjects then puts objects back, so
    // the placing already works with the new segment.
    map.SetSegment(1);
    map.PlaceObjects();
    EXPECT_EQ(map.GetSpriteList()[0]->GetCurrentSegment(), 1u);
    EXPECT_EQ(map.GetBackdropList()[0]->GetCurrentSegment(), 0u) << "backdrops are not told";
    EXPECT_FLOAT_EQ(map.GetSpriteList()[0]->GetPicture()->GetPositionPtr()->x, 1.0f) << "edge mode 0: back at its start";
    EXPECT_FLOAT_EQ(map.GetModelList()[0]->GetPosition().x, 2.0f) << "edge mode 1 stays where it went";
    SetRacePhase(RACE_PHASE_NOT_RACING);
}

} // namespace
} // namespace racetest
