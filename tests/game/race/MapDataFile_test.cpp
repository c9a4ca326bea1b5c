// The stage map file: the layout the writer writes and the reader reads, a
// round trip of every section, and every damaged or hostile file failing
// with a reason, quickly, and leaving the output untouched.
#include "game/race/MapDataFile.h"
#include "tools/mapdata/MapDataWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

// Copies the bytes, since a count in the file need not be aligned for a direct read. The caller
// makes sure that four bytes exist at the offset.
std::uint32_t U32At(const std::string& s, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Both writers overwrite four bytes in place and keep the length, so a file damaged with them
// differs in that one field.
void PutU32(std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(s.data() + at, &v, 4); }
void PutF32(std::string& s, std::size_t at, float v) { std::memcpy(s.data() + at, &v, 4); }

// The least a valid map needs: segment length and zoom above zero and a flow that is not zero. The
// failure tests also use it as the known content of an output that must stay untouched.
MapDataFile Params()
{
    MapDataFile m;
    m.params.courseLength = 3000;
    m.params.segmentLength = 100;
    m.params.zoom = 1;
    // Only x is set, so clearing that one float makes the whole flow zero, as the damage table
    // does.
    m.params.flow = {8, 0, 0};
    return m;
}

// One of everything: each count below is 1, so the offsets are fixed.
MapDataFile OneOfEach()
{
    // Adding a record here moves the offsets listed below, which then have to be changed too.
    // Longer or shorter names do not: each takes a fixed 128 bytes, as from 68 to 196 for the
    // backdrop.
    MapDataFile m = Params();
    MapBackdropInstance scroll;
    scroll.source = {0, 0, 256, 128};
    scroll.fill = 1;
    scroll.base = {0, 0, 50};
    scroll.speedFactor = 0.5f;
    scroll.endSegment = 30;
    scroll.wrapCount = 3;
    m.backdrops = {{"sky.dds", {scroll}}};
    MapSpriteInstance sprite;
    sprite.base = {10, 2, 5};
    sprite.scatter = {1, 1, 0};
    sprite.speedFactor = 1;
    sprite.firstSegment = 2;
    sprite.endSegment = 9;
    sprite.edgeMode = 1;
    sprite.flags = 0x02;
    sprite.repeat = 2;
    sprite.step = {10, 0, 0};
    m.sprites = {{"cloud.dds", {{{0, 0, 64, 64}, {sprite}}}}};
    MapModelInstance model;
    model.base = {20, -3, 0};
    model.wrapOffset = {0, 6, 0};
    model.speedFactor = 1;
    model.endSegment = 12;
    model.turnFactor = 0.25f;
    model.scale = {1, 1, 1};
    model.flags = 0x08;
    model.repeat = 0;
    m.models = {{"rock.mdl", {{{0, 1, 0}, 2.5f, 0.1f}}, {model}}};
    MapEffectInstance effect;
    effect.base = {30, 0, 0};
    effect.speedFactor = 1;
    effect.endSegment = 4;
    effect.scale = {2, 2, 2};
    effect.flags = 0x01;
    m.effects = {{"wind_01", {{{0, 0, 0}, 4, 0.5f}}, {effect}}};
    m.enemies = {{"pako.mdl", 2}};
    return m;
}

// Offsets in the file of OneOfEach.
constexpr std::size_t kBackdropGroups = 64, kBackdropName = 68, kBackdropCount = 196, kBackdropForm = 200,
                      kSpriteGroups = 252, kSpriteName = 256, kSubgroups = 384, kSpriteSource = 388,
                      kSpriteCount = 404, kSpriteRepeat = 452, kModelGroups = 468, kSpheres = 600,
                      kModelCount = 624, kModelRepeat = 688, kEffectGroups = 704, kEffectSpheres = 836,
                      kEffectCount = 860, kEnemyGroups = 912, kEnemyName = 916, kEnemyCount = 1044,
                      kOneOfEachSize = 1048;

std::string Encode(const MapDataFile& m)
{
    std::string bytes, why;
    // Not a fatal assertion, because GoogleTest allows those only in functions returning void.
    EXPECT_TRUE(qmap::EncodeMapData(m, bytes, &why)) << why;
    return bytes;
}

TEST(MapDataFile, WritesTheLayoutAtItsOffsets)
{
    const std::string b = Encode(OneOfEach());
    // Fatal, since the reads below use fixed offsets into a file of this size.
    ASSERT_EQ(b.size(), kOneOfEachSize);
    float flowX;
    // The floats start with course length at 0, segment length at 4 and zoom at 8, which puts the
    // flow at 12.
    std::memcpy(&flowX, b.data() + 12, 4);
    EXPECT_EQ(flowX, 8.0f);
    for (std::size_t at : {kBackdropGroups, kBackdropCount, kSpriteGroups, kSubgroups, kSpriteCount, kModelGroups,
                           kSpheres, kModelCount, kEffectGroups, kEffectSpheres, kEffectCount, kEnemyGroups})
        EXPECT_EQ(U32At(b, at), 1u) << "count at " << at;
    EXPECT_EQ(U32At(b, kBackdropForm), 0u);
    EXPECT_EQ(U32At(b, kSpriteRepeat), 2u);
    EXPECT_EQ(U32At(b, kEnemyCount), 2u);
    // The explicit length keeps the terminating zero in the comparison; built from the literal
    // alone, the string would end before it.
    EXPECT_EQ(b.substr(kEnemyName, 9), std::string("pako.mdl\0", 9));
    // The name has 7 characters, so the other 128 - 7 = 121 bytes have to be zero.
    EXPECT_EQ(b.substr(kBackdropName + 7, 121), std::string(121, '\0'));
}

TEST(MapDataFile, AnEmptyMapIsItsParametersAndFiveZeroCounts)
{
    const std::string b = Encode(Params());
    ASSERT_EQ(b.size(), 64u + 5 * 4);
    MapDataFile back;
    // The reason is optional, so a null pointer is accepted for it.
    ASSERT_TRUE(ParseMapDataFile(b.data(), b.size(), back, nullptr));
    EXPECT_TRUE(back.backdrops.empty() && back.sprites.empty() && back.models.empty() && back.effects.empty() &&
                back.enemies.empty());
}

TEST(MapDataFile, EverySectionReadsBackAsWritten)
{
    MapDataFile m = OneOfEach();
    MapBackdropInstance pan;
    pan.form = kMapFormPan;
    pan.source = {0, 0, 512, 256};
    pan.panEnd = {256, 0, 768, 256};
    pan.panLength = 1200;
    pan.base = {0, 0, 60};
    pan.firstSegment = 5;
    pan.endSegment = 25;
    // The name has the greatest length allowed. The group mixes a pan with a scroll, whose records
    // are laid out differently, so the reader has to choose the layout for each instance and not
    // for each group.
    m.backdrops.push_back({std::string(kMapNameMax, 'p'), {pan, m.backdrops[0].instances[0]}});
    m.params.circles = 1;
    m.params.wind = 1;
    // Reserved fields get values other than zero, so that a reader or writer that skipped them
    // would fail the comparison.
    m.params.reserved0[1] = 7.5f;
    m.params.reserved1[15] = 0xAB;
    m.params.reserved2 = -3;
    // Adding an element of a vector to the same vector is allowed, even when it has to grow.
    m.models[0].instances.push_back(m.models[0].instances[0]);
    m.models[0].instances[1].repeat = 2;
    m.enemies.push_back({"orvinel.mdl", 1});
    const std::string b = Encode(m);
    MapDataFile back;
    std::string why;
    ASSERT_TRUE(ParseMapDataFile(b.data(), b.size(), back, &why)) << why;
    EXPECT_EQ(back, m);
    EXPECT_EQ(back.backdrops[1].picture.size(), kMapNameMax);
    EXPECT_EQ(back.params.flow.x, 8.0f) << "the reader keeps the flow as stored";
    // The kind follows from the model name, whatever the number of clones or the place in the
    // list.
    EXPECT_EQ(MapEnemyKind(back.enemies[0].model), 3);
    EXPECT_EQ(MapEnemyKind(back.enemies[1].model), 0);
}

// Each count is bounded by the smallest record it counts, not a larger one:
// a section of many instances at the end of the file still reads.
TEST(MapDataFile, ManyInstancesInTheLastFilledSectionRead)
{
    const MapDataFile one = OneOfEach();
    MapDataFile backdrops = Params(), sprites = Params(), models = Params(), effects = Params();
    MapBackdropInstance pan;
    pan.form = kMapFormPan;
    pan.source = pan.panEnd = {0, 0, 8, 8};
    pan.panLength = 10;
    backdrops.backdrops = {{"sky.dds", std::vector<MapBackdropInstance>(20, pan)}};
    sprites.sprites = one.sprites;
    // Adds 19 default instances to the one already there, so the defaults have to be valid as
    // well.
    sprites.sprites[0].subgroups[0].instances.resize(20);
    models.models = one.models;
    models.models[0].instances.resize(20);
    effects.effects = one.effects;
    effects.effects[0].instances.resize(20);
    // After the filled section only zero counts follow, 16 bytes at most. With 20 records, a size
    // assumed one byte too large would ask for 20 bytes more than the records fill, and the file
    // would be refused.
    for (const MapDataFile* m : {&backdrops, &sprites, &models, &effects}) {
        const std::string b = Encode(*m);
        MapDataFile back;
        std::string why;
        EXPECT_TRUE(ParseMapDataFile(b.data(), b.size(), back, &why)) << why;
        EXPECT_EQ(back, *m);
    }
}

TEST(MapDataFile, EveryShorterFileFails)
{
    const std::string b = Encode(OneOfEach());
    for (std::size_t n = 0; n < b.size(); ++n) {
        // The output has parameters but no sections, so a section stored before the failure was
        // found would show up in the comparison.
        MapDataFile out = Params();
        std::string why;
        // The first bad length ends the test, which avoids a report for each of the thousand or so
        // lengths.
        ASSERT_FALSE(ParseMapDataFile(b.data(), n, out, &why)) << n << " bytes";
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(out, Params()) << "the output is untouched";
    }
}

TEST(MapDataFile, DamagedFilesFailWithAReason)
{
    const std::string good = Encode(OneOfEach());
    struct Case {
        const char* what;
        void (*damage)(std::string&);
        const char* reason; // part of the reason given
    };
    // Counts have to be checked against the bytes left before anything is sized by them.
    // 0x10000000 subgroups of at least 20 bytes, a 16-byte rectangle and a count, come to
    // 5368709120, which no longer fits in 32 bits. The rectangle cases set right or bottom to 0,
    // equal to left or top, which leaves no width or height.
    const Case cases[] = {
        {"backdrop groups", [](std::string& b) { PutU32(b, kBackdropGroups, 0xFFFFFFFFu); }, "count"},
        {"backdrop instances", [](std::string& b) { PutU32(b, kBackdropCount, 0x7FFFFFFFu); }, "count"},
        {"sprite groups", [](std::string& b) { PutU32(b, kSpriteGroups, 0xFFFFFFFFu); }, "count"},
        {"subgroups", [](std::string& b) { PutU32(b, kSubgroups, 0x10000000u); }, "count"},
        {"sprite instances", [](std::string& b) { PutU32(b, kSpriteCount, 0xFFFFFFFFu); }, "count"},
        {"model groups", [](std::string& b) { PutU32(b, kModelGroups, 0xFFFFFFFFu); }, "count"},
        {"spheres", [](std::string& b) { PutU32(b, kSpheres, 0xFFFFFFFFu); }, "count"},
        {"model instances", [](std::string& b) { PutU32(b, kModelCount, 0xFFFFFFFFu); }, "count"},
        {"effect groups", [](std::string& b) { PutU32(b, kEffectGroups, 0xFFFFFFFFu); }, "count"},
        {"effect spheres", [](std::string& b) { PutU32(b, kEffectSpheres, 0xFFFFFFFFu); }, "count"},
        {"effect instances", [](std::string& b) { PutU32(b, kEffectCount, 0xFFFFFFFFu); }, "count"},
        {"enemy groups", [](std::string& b) { PutU32(b, kEnemyGroups, 0xFFFFFFFFu); }, "count"},
        {"enemy clones", [](std::string& b) { PutU32(b, kEnemyCount, 0xFFFFFFFFu); }, "enemies"},
        {"sprite repeats", [](std::string& b) { PutU32(b, kSpriteRepeat, 0xFFFFFFFFu); }, "repeat"},
        {"model repeats", [](std::string& b) { PutU32(b, kModelRepeat, kMapRepeatMax + 1); }, "repeat"},
        {"unterminated name", [](std::string& b) { std::memset(b.data() + kSpriteName, 'x', kMapNameSize); },
         "name"},
        {"empty name", [](std::string& b) { b[kBackdropName] = '\0'; }, "name"},
        {"trailing byte", [](std::string& b) { b.push_back('\0'); }, "after the enemy"},
        // 257 has the low byte of the pan form but the layout of the scroll.
        {"form 257", [](std::string& b) { PutU32(b, kBackdropForm, 257); }, "form"},
        {"form 2", [](std::string& b) { PutU32(b, kBackdropForm, 2); }, "form"},
        {"zero zoom", [](std::string& b) { PutF32(b, 8, 0.0f); }, "zoom"},
        {"negative zoom", [](std::string& b) { PutF32(b, 8, -1.0f); }, "zoom"},
        {"NaN zoom", [](std::string& b) { PutF32(b, 8, std::numeric_limits<float>::quiet_NaN()); }, "zoom"},
        {"zero segment", [](std::string& b) { PutF32(b, 4, 0.0f); }, "segment"},
        {"zero flow", [](std::string& b) { PutF32(b, 12, 0.0f); }, "flow"},
        {"infinite flow", [](std::string& b) { PutF32(b, 16, std::numeric_limits<float>::infinity()); }, "flow"},
        {"zero-width backdrop", [](std::string& b) { PutF32(b, kBackdropForm + 4 + 8, 0.0f); }, "rectangle"},
        {"zero-height sprite", [](std::string& b) { PutF32(b, kSpriteSource + 12, 0.0f); }, "rectangle"},
        {"enemy path", [](std::string& b) { std::memcpy(b.data() + kEnemyName, "../../x\0", 8); }, "enemy"},
        {"enemy case", [](std::string& b) { std::memcpy(b.data() + kEnemyName, "Pako.mdl", 8); }, "enemy"},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that one damage does not hide behind another.
        std::string b = good;
        c.damage(b);
        MapDataFile out = Params();
        std::string why;
        EXPECT_FALSE(ParseMapDataFile(b.data(), b.size(), out, &why)) << c.what;
        // The reason is compared too, so a file refused because of some other field does not pass
        // as correct.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(out, Params()) << c.what;
    }
}

TEST(MapDataFile, APanNeedsALengthAndAnEndRectangle)
{
    MapDataFile m = Params();
    MapBackdropInstance pan;
    pan.form = kMapFormPan;
    pan.source = {0, 0, 64, 64};
    pan.panEnd = {0, 0, 64, 64};
    m.backdrops = {{"sky.dds", {pan}}};
    std::string bytes, why;
    // The length has not been set, and it is reported although both rectangles are good.
    EXPECT_FALSE(qmap::EncodeMapData(m, bytes, &why));
    EXPECT_NE(why.find("pan length"), std::string::npos) << why;
    m.backdrops[0].instances[0].panLength = 100;
    // With the length repaired, the end rectangle is now the one fault: right equals left, so it
    // has no width.
    m.backdrops[0].instances[0].panEnd.right = 0;
    EXPECT_FALSE(qmap::EncodeMapData(m, bytes, &why));
    EXPECT_NE(why.find("rectangle"), std::string::npos) << why;
    EXPECT_TRUE(bytes.empty()) << "the writer writes nothing for a map the reader would refuse";
}

TEST(MapDataFile, PlacedObjectsAreBoundedOverTheWholeMap)
{
    // Each instance within its repeat bound, the sum past the map's.
    MapDataFile m = Params();
    // The division below rounds down, so the repeats alone add up to no more than kMapObjectMax;
    // the map lies just past the limit.
    MapSpriteInstance s;
    s.repeat = kMapRepeatMax;
    // The smallest rectangle with an area, so that the map is not refused for its picture.
    m.sprites = {{"cloud.dds", {{{0, 0, 1, 1}, std::vector<MapSpriteInstance>(kMapObjectMax / kMapRepeatMax, s)}}}};
    std::string why;
    EXPECT_FALSE(ValidateMapData(m, &why));
    EXPECT_NE(why.find("too many"), std::string::npos) << why;
    // One instance fewer is accepted although each still repeats kMapRepeatMax times, which shows
    // that the sum was refused and not the single repeat.
    m.sprites[0].subgroups[0].instances.pop_back();
    EXPECT_TRUE(ValidateMapData(m, &why)) << why;
}

} // namespace
