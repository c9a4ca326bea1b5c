// The sample stages the build writes, one per folder of the stage table:
// their map files as the writer writes them, loaded as the course loads them,
// with every picture, model and effect they name at hand, and laid out so the
// race camera sees them and a race lasts about a minute.
#include "RaceFixture.h"

#include "engine/app/ResourceController.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/Texture.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelObject.h"
#include "game/base/ImageSprite.h"
#include "game/race/ActorModel.h"
#include "game/race/GameCamera.h"
#include "game/race/MapDataFile.h"
#include "game/race/RaceTypes.h"
#include "game/race/StageMap.h"
#include "platform/win32/File.h"
#include "tools/mapdata/MapDataWriter.h"
#include "tools/sampledata/SampleStages.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace racetest {
namespace {

// What the tests expect of one stage folder. Each flag is compared with whether the map's own
// parameter is nonzero, so a parameter that is on where the table says off fails too.
struct StageCase {
    const char* folder;
    bool night; // circles on (and every enemy kind)
    bool wind;
};

// NightForest is the one row with circles, which is why the enemy kinds and the blur picture are
// expected in full only there. A new stage folder gets the checks of the looping tests by a row
// here.
constexpr StageCase kStages[] = {
    {"Forest", false, false},      {"LargeLibrary", false, false}, {"Passage", false, false}, {"House", false, false},
    {"Stairs", false, true},       {"NightForest", true, true},    {"CMode", false, false}};

std::string StageFile(const char* folder, const char* name)
{
    return SampleData(std::string("Map/") + folder + "/" + name);
}

// Returns the parsed map and leaves the raw file in *bytes, which the write-back test compares.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value, so after
// a failure the caller goes on with whatever was parsed.
MapDataFile ReadMap(const char* folder, std::string* bytes)
{
    MapDataFile map;
    std::string why;
    EXPECT_TRUE(qplat::ReadWholeFile(StageFile(folder, "MapData.map").c_str(), *bytes, kMapFileMax)) << folder;
    EXPECT_TRUE(ParseMapDataFile(bytes->data(), bytes->size(), map, &why)) << folder << ": " << why;
    return map;
}

// Every name the map looks up in its pack: pictures first, then models.
std::set<std::string> Pictures(const MapDataFile& map)
{
    // A set, so a picture shared by several groups is loaded and checked once.
    std::set<std::string> names;
    for (const MapBackdropGroup& g : map.backdrops)
        names.insert(g.picture);
    for (const MapSpriteGroup& g : map.sprites)
        names.insert(g.picture);
    // No group names the blur picture; the circles parameter alone calls for it.
    if (map.params.circles != 0)
        names.insert(kStageBlurPicture);
    return names;
}

TEST(SampleStages, MapsWriteBackToTheirOwnBytesAndRaceForAboutAMinute)
{
    for (const StageCase& c : kStages) {
        SCOPED_TRACE(c.folder);
        std::string bytes;
        const MapDataFile map = ReadMap(c.folder, &bytes);
        std::string again;
        std::string why;
        ASSERT_TRUE(qmap::EncodeMapData(map, again, &why)) << why;
        // Comparing whole files catches a field the parser drops or the writer puts elsewhere,
        // which comparing two parsed maps could miss.
        EXPECT_EQ(again, bytes);

        const StageMapParams& p = map.params;
        EXPECT_EQ(p.circles != 0, c.night);
        EXPECT_EQ(p.wind != 0, c.wind);
        EXPECT_EQ(p.zoom, 1.0f);
        // The length of the flow times 0.125 is the distance per frame: a flow of length 2 gives
        // 0.25. The load test expects the same factor, with the sign turned.
        const float perFrame = std::hypot(p.flow.x, p.flow.y, p.flow.z) * 0.125f;
        EXPECT_GE(perFrame, 0.2f);
        EXPECT_LE(perFrame, 0.3f);
        // Counts 60 frames to the second. A course of 900 units at 0.25 a frame takes 3600 frames,
        // which is 60 seconds.
        const float seconds = p.courseLength / perFrame / 60.0f;
        EXPECT_GE(seconds, 45.0f);
        EXPECT_LE(seconds, 75.0f);
        // A last, partly filled segment counts as a whole one: 1010 units in segments of 100 make
        // 11.
        const double segments = std::ceil(p.courseLength / p.segmentLength);
        EXPECT_GE(segments, 8.0);
        EXPECT_LE(segments, 12.0);
        // Enemies of the table only; the night stage has every kind.
        ASSERT_FALSE(map.enemies.empty());
        std::set<int> kinds;
        for (const MapEnemyGroup& g : map.enemies) {
            EXPECT_GE(MapEnemyKind(g.model), 0) << g.model;
            EXPECT_GT(g.count, 0u) << g.model;
            kinds.insert(MapEnemyKind(g.model));
        }
        // Groups may repeat a kind, but the set holds it once, so its size reaches
        // ENEMY_KIND_COUNT only when no kind is absent. A negative kind would also add to the
        // size, but it has already failed above.
        if (c.night) {
            EXPECT_EQ(kinds.size(), static_cast<std::size_t>(ENEMY_KIND_COUNT));
        }
    }
}

TEST(SampleStages, ObjectsAreLaidOutForTheRaceCamera)
{
    CGameCamera camera;
    camera.SetPreset(8);
    float vw = 0;
    float vh = 0;
    camera.GetViewSize(&vw, &vh);
    // Guards the bounds below: with a width of 0, any positive x would pass as being off the right
    // edge.
    ASSERT_GT(vw, 10.0f);
    ASSERT_GT(vh, 7.5f);
    for (const StageCase& c : kStages) {
        SCOPED_TRACE(c.folder);
        std::string bytes;
        const MapDataFile map = ReadMap(c.folder, &bytes);

        // One instance anywhere in the stage is enough to set each of these; they are gathered
        // over all groups and tested once after the loop.
        bool wraps = false;
        bool pans = false;
        bool fills = false;
        for (const MapBackdropGroup& g : map.backdrops)
            for (const MapBackdropInstance& b : g.instances) {
                wraps |= b.form == kMapFormScroll && b.wrapCount == 2;
                pans |= b.form == kMapFormPan && b.panLength > 0;
                fills |= b.fill != 0;
            }
        EXPECT_TRUE(wraps && pans && fills);

        EXPECT_EQ(map.sprites.size(), 2u);
        for (const MapSpriteGroup& g : map.sprites) {
            bool repeated = false;
            for (const MapSpriteSubgroup& sg : g.subgroups)
                for (const MapSpriteInstance& s : sg.instances) {
                    repeated |= s.repeat > 0 && (s.scatter.x > 0 || s.scatter.y > 0);
                    // Scatter is counted as the largest shift from the base, so the two together
                    // must stay inside half the view. With a half height of 4, a base y of -3
                    // leaves room for a scatter of 1.
                    EXPECT_LE(std::fabs(s.base.y) + s.scatter.y, vh * 0.5f) << g.picture;
                }
            EXPECT_TRUE(repeated) << g.picture;
        }

        // Obstacles start off the right edge, within the view's height, with
        // spheres that can be hit and push; only scenery drawn in front of
        // everything may have none.
        std::set<std::uint32_t> edges;
        // The bits of all instances are joined, so the two wanted below may come from different
        // models.
        std::uint32_t flags = 0;
        bool ranged = false;
        for (const MapModelGroup& g : map.models) {
            // all_of is true for an empty range, so a group without instances also counts as in
            // front and may lack spheres.
            const bool inFront = std::all_of(g.instances.begin(), g.instances.end(),
                                             [](const MapModelInstance& m) { return (m.flags & 0x04) != 0; });
            ASSERT_TRUE(inFront || !g.spheres.empty()) << g.model;
            for (const StageSphere& s : g.spheres) {
                EXPECT_GT(s.radius, 0.2f) << g.model;
                EXPECT_LT(s.radius, 1.0f) << g.model;
                EXPECT_GT(s.push, 0.0f) << g.model;
            }
            for (const MapModelInstance& m : g.instances) {
                EXPECT_GT(m.base.x, vw * 0.5f) << g.model;
                EXPECT_LT(std::fabs(m.base.y), vh * 0.5f) << g.model;
                EXPECT_EQ(m.scale, (MapVec3{1, 1, 1})) << g.model << ": made in world units, drawn 1:1";
                // An object at the left edge, -vw/2, moved by more than vw lands beyond +vw/2.
                // With a width of 12, an offset of 12.5 takes it from -6 to 6.5, where it is out
                // of sight.
                if (m.edgeMode == 2) {
                    EXPECT_GT(m.wrapOffset.x, vw) << g.model << ": wraps round off the right edge";
                }
                edges.insert(m.edgeMode);
                flags |= m.flags;
                ranged |= m.firstSegment != 0 || m.endSegment != 0;
            }
        }
        // Equality of the sets asks for each of the three edge modes at least once and rejects any
        // other value.
        EXPECT_EQ(edges, (std::set<std::uint32_t>{0, 1, 2}));
        EXPECT_EQ(flags & 0x0C, 0x0Cu) << "a perch and one drawn last";
        EXPECT_TRUE(ranged);

        bool drops = false;
        for (const MapEffectGroup& g : map.effects) {
            // Effects get no exception for scenery: a group without spheres stops the test.
            ASSERT_FALSE(g.spheres.empty()) << g.effect;
            for (const MapEffectInstance& e : g.instances) {
                EXPECT_GT(e.base.x, vw * 0.5f) << g.effect;
                EXPECT_LT(std::fabs(e.base.y), vh * 0.5f) << g.effect;
                // Compares the whole flag word, so an instance with a further bit set does not
                // count.
                drops |= e.flags == 0x01;
            }
        }
        EXPECT_TRUE(drops);
    }
}

// A suite of its own, because googletest does not let TEST and TEST_F share a suite name.
class SampleStagesLoad : public HeadlessTest {};

TEST_F(SampleStagesLoad, EachStageLoadsFromItsFolderAsTheCourseLoadsIt)
{
    CGameCamera camera;
    camera.SetPreset(8);
    // Load is given a bare file name, so the test has to enter the stage folder. The starting
    // directory is kept and put back before the result is asserted; a failed load then leaves the
    // process where it was.
    char caller[1024] = {};
    ASSERT_NE(GetCurrentDirectoryA(sizeof caller, caller), 0u);
    for (const StageCase& c : kStages) {
        SCOPED_TRACE(c.folder);
        std::string bytes;
        const MapDataFile file = ReadMap(c.folder, &bytes);
        ASSERT_NE(SetCurrentDirectoryA(SampleData(std::string("Map/") + c.folder).c_str()), 0);
        CStageMap map;
        map.SetCamera(&camera);
        const bool loaded = map.Load("MapData.map");
        SetCurrentDirectoryA(caller);
        ASSERT_TRUE(loaded);
        // The map data keeps the values of the file, while the parameters hold what the race uses:
        // a flow.x of 2 in the file stays 2 here and becomes -0.25 below.
        EXPECT_EQ(map.GetMapData(), file);
        EXPECT_EQ(map.GetParams().flow.x, file.params.flow.x * -0.125f) << "moves left";
        EXPECT_LT(map.GetParams().flow.x, 0.0f);
        EXPECT_EQ(map.GetParams().circles != 0, c.night);
        // Every enemy of the groups, from the sample enemy packs.
        std::size_t enemies = 0;
        for (const MapEnemyGroup& g : file.enemies)
            enemies += g.count;
        EXPECT_EQ(map.GetEnemyList().size(), enemies);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SampleStagesLoad, ThePackHoldsAndLoadsEveryPictureAndModelTheMapNames)
{
    for (const StageCase& c : kStages) {
        SCOPED_TRACE(c.folder);
        std::string bytes;
        const MapDataFile map = ReadMap(c.folder, &bytes);
        const std::string path = StageFile(c.folder, "Data.gpk");
        CqenPackFile pack;
        ASSERT_TRUE(pack.OpenKeyed(path.c_str(), Crc32String("Map"), kGameKeyByte)) << pack.GetErrorText();
        // A second pack object, so the refused open cannot disturb the one the rest of the loop
        // reads from.
        CqenPackFile byFolder;
        EXPECT_FALSE(byFolder.OpenKeyed(path.c_str(), Crc32String(c.folder), kGameKeyByte))
            << "every stage pack has the tag of \"Map\"";

        EXPECT_EQ(pack.FindEntry(kStageBlurPicture) != nullptr, c.night);
        for (const std::string& name : Pictures(map)) {
            CImageSprite sprite;
            ASSERT_TRUE(sprite.LoadFromPack(&pack, name.c_str())) << name;
            const unsigned w = sprite.GetTexture()->GetWidth();
            const unsigned h = sprite.GetTexture()->GetHeight();
            // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95
            // is 64. Zero would pass that test too, but the lower bound of 64 shuts it out.
            EXPECT_TRUE(w >= 64 && (w & (w - 1)) == 0 && h >= 64 && (h & (h - 1)) == 0) << name;
        }
        for (const MapModelGroup& g : map.models) {
            std::uint8_t* entry = pack.ReadEntry(g.model.c_str());
            ASSERT_NE(entry, nullptr) << g.model;
            // As the stage loads its obstacles: no texture or shader list.
            CActorModel model;
            const bool ok = model.LoadFromPack(entry, g.model.c_str(), pack.FindEntry(g.model.c_str())->size, nullptr,
                                               nullptr, &pack);
            // The caller owns the buffer from ReadEntry. It is freed before the assertion so a
            // failure does not leak it, and the model is examined afterwards, so it must not point
            // into the buffer.
            AlignedFree(entry);
            ASSERT_TRUE(ok) << g.model;
            const CModelObject* o = model.GetMesh()->GetModelObject(0);
            ASSERT_NE(o, nullptr);
            EXPECT_TRUE(SubsetsDrawEveryIndex(*o)) << g.model;
            ASSERT_EQ(o->GetMaterials().GetCount(), 1u);
            const CList<CTexture*>* textures = o->GetMaterials().GetAt(0).textures;
            ASSERT_TRUE(textures != nullptr && textures->GetCount() == 1 && textures->GetAt(0) != nullptr) << g.model;
            EXPECT_EQ(textures->GetAt(0)->GetWidth(), 64u) << g.model;
        }
    }
    EXPECT_TRUE(boxes.empty());
}

TEST(SampleStages, TheBlurPictureIsClearInTheMiddleAndDarkensToItsRim)
{
    CqenPackFile pack;
    ASSERT_TRUE(pack.OpenKeyed(StageFile("NightForest", "Data.gpk").c_str(), Crc32String("Map"), kGameKeyByte));
    ASSERT_NE(pack.FindEntry(kStageBlurPicture), nullptr);
    std::uint8_t* entry = pack.ReadEntry(kStageBlurPicture);
    ASSERT_NE(entry, nullptr);
    // Copied so the entry can be freed at once and the assertions below may return early.
    const std::vector<BYTE> dds(entry, entry + pack.FindEntry(kStageBlurPicture)->size);
    AlignedFree(entry);

    constexpr std::size_t kHeader = 128; // "DDS " and the 124-byte header, then A8R8G8B8 rows
    // 128 + 262144 bytes leave room for one 256 by 256 level and no smaller ones, which the
    // offsets in texel rely on.
    ASSERT_EQ(dds.size(), kHeader + 256u * 256u * 4u);
    auto texel = [&](unsigned x, unsigned y) {
        const BYTE* p = dds.data() + kHeader + (static_cast<std::size_t>(y) * 256 + x) * 4;
        // The bytes lie blue, green, red, alpha, so alpha ends in the top eight bits. The last
        // byte is widened before the shift because 128 or more shifted by 24 does not fit a signed
        // int.
        return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    };
    // Drawn over the racer in its circle: nothing over the racer itself.
    EXPECT_EQ(texel(128, 128) >> 24, 0u);
    EXPECT_EQ(texel(160, 128) >> 24, 0u);
    EXPECT_GE(texel(0, 0) >> 24, 250u);
    EXPECT_GE(texel(0, 128) >> 24, 250u);
    std::uint32_t last = 0;
    // Walks the middle row from the centre to the right in 16 steps. The colour must stay black
    // and the alpha may hold or rise, but not fall.
    for (unsigned x = 128; x < 256; x += 8) {
        const std::uint32_t t = texel(x, 128);
        EXPECT_EQ(t & 0xFFFFFFu, 0u) << x;
        EXPECT_GE(t >> 24, last) << x;
        last = t >> 24;
    }
    // The walk would accept a flat stretch, so this asks for a true rise towards the rim.
    EXPECT_GT(texel(240, 128) >> 24, texel(200, 128) >> 24);
}

TEST_F(SampleStagesLoad, EveryEffectTheStagesNameIsInTheEffectListAndKeepsRunning)
{
    char caller[1024] = {};
    ASSERT_NE(GetCurrentDirectoryA(sizeof caller, caller), 0u);
    ASSERT_NE(SetCurrentDirectoryA(SampleData("Effect").c_str()), 0);
    CResourceController resources;
    const int loaded = resources.Load("zrk.grc", 1);
    SetCurrentDirectoryA(caller);
    ASSERT_EQ(loaded, 1);
    // Stages may share an effect; the set counts it once, so the size can be compared with the
    // number of sample effects.
    std::set<std::string> named;
    for (const StageCase& c : kStages) {
        std::string bytes;
        for (const MapEffectGroup& g : ReadMap(c.folder, &bytes).effects)
            named.insert(g.effect);
    }
    EXPECT_EQ(named.size(), std::size_t(sample::kStageEffectCount));
    for (const std::string& name : named) {
        auto* e = static_cast<CEffectContainer*>(resources.GetEffectContainerList()->FindByName(name.c_str()));
        ASSERT_NE(e, nullptr) << name;
        ASSERT_GE(e->GetObjectCount(), 1u);
        EXPECT_EQ(e->GetObject(0)->Params().lifetime, 0.0f) << name << " must loop: the stage removes it";
    }
    resources.Release(0);
}

} // namespace
} // namespace racetest
