// The stage map's load from a stage folder: the keyed pack and the map file,
// the flow taken as movement per frame, and the game's messages and an empty
// map on every failure.
#include "game/race/StageMap.h"

#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"
#include "support/TempDir.h"
#include "tools/mapdata/MapDataWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

MapDataFile Stage(std::int32_t circles)
{
    MapDataFile m;
    m.params.courseLength = 3000;
    m.params.segmentLength = 100;
    m.params.zoom = 1.5f;
    m.params.flow = {8, 0, 0};
    m.params.circles = circles;
    MapSpriteInstance s;
    s.repeat = 2;
    s.step = {10, 0, 0};
    m.sprites = {{"cloud.dds", {{{0, 0, 64, 64}, {s}}}}};
    m.enemies = {{"zibby.mdl", 3}};
    return m;
}

class StageMapLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        char here[1024];
        ASSERT_NE(GetCurrentDirectoryA(sizeof here, here), 0u);
        m_caller = here;
        ASSERT_NE(SetCurrentDirectoryA(dir.path().c_str()), 0);
        qplat::SetMessageBoxSink([this](const qplat::MessageBoxRecord& r) {
            boxes.push_back(r);
            return 1;
        });
    }
    void TearDown() override
    {
        qplat::ClearMessageBoxSink();
        SetCurrentDirectoryA(m_caller.c_str());
    }
    // The stage pack, with the blur picture or without.
    void WritePack(bool blur)
    {
        dir.write("bokasi", "not a picture: the map only looks it up");
        const std::string picture = dir.file("bokasi");
        const qen::PackSource source{kStageBlurPicture, picture.c_str()};
        qen::PackWriteOptions keyed;
        keyed.keyed = true;
        keyed.tag = Crc32String("Map");
        ASSERT_TRUE(qen::WritePack(&source, blur ? 1u : 0u, keyed, dir.file("Data.gpk").c_str()));
    }
    void WriteMap(const MapDataFile& m)
    {
        std::string why;
        ASSERT_TRUE(qmap::WriteMapDataFile(m, dir.file("MapData.map").c_str(), &why)) << why;
    }
    void ExpectEmpty(const CStageMap& map)
    {
        EXPECT_EQ(map.GetMapData(), MapDataFile{});
        EXPECT_EQ(map.GetParams(), StageMapParams{});
    }

    qtest::TempDir dir;
    std::vector<qplat::MessageBoxRecord> boxes;

private:
    std::string m_caller;
};

TEST_F(StageMapLoad, ReadsTheStageAndTakesTheFlowPerFrame)
{
    WritePack(true);
    WriteMap(Stage(1));
    CStageMap map;
    ASSERT_TRUE(map.Load("MapData.map"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(map.GetParams().flow, (MapVec3{-1, 0, 0}));
    EXPECT_EQ(map.GetParams().zoom, 1.5f);
    EXPECT_EQ(map.GetMapData().params.flow.x, 8.0f);
    EXPECT_EQ(map.GetMapData().sprites, Stage(1).sprites);
    EXPECT_EQ(map.GetMapData().enemies, Stage(1).enemies);
    map.Release();
    ExpectEmpty(map);
}

TEST_F(StageMapLoad, AMissingFileShowsItsNameAndCannotOpen)
{
    WritePack(false);
    CStageMap map;
    EXPECT_FALSE(map.Load("MapData.map"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "MapData.mapが開けません");
    EXPECT_EQ(boxes[0].caption, "Error");
}

TEST_F(StageMapLoad, ADamagedFileFailsAndLeavesNothingOfTheLastStage)
{
    WritePack(false);
    WriteMap(Stage(0));
    CStageMap map;
    ASSERT_TRUE(map.Load("MapData.map"));
    std::string bytes = dir.read("MapData.map");
    bytes.resize(bytes.size() - 1);
    dir.write("MapData.map", bytes);
    EXPECT_FALSE(map.Load("MapData.map"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "MapData.mapのロードに失敗しました");
    ExpectEmpty(map);
}

TEST_F(StageMapLoad, FailsWithoutItsPackOrTheCirclesPicture)
{
    WriteMap(Stage(1));
    CStageMap map;
    EXPECT_FALSE(map.Load("MapData.map")) << "no pack";
    EXPECT_TRUE(boxes.empty()) << "a missing pack has no message";
    WritePack(false);
    EXPECT_FALSE(map.Load("MapData.map")) << "circles without the blur picture";
    ExpectEmpty(map);
    WriteMap(Stage(0));
    EXPECT_TRUE(map.Load("MapData.map")) << "no circles, no blur picture needed";
}

} // namespace
