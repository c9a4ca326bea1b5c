// The arcade story's pack in the sample data set: it opens with the
// "Arcade" tag only, holds every picture the story loads for each stage and
// nothing else, each at its inventory size, and every balloon and roll
// rectangle the story cuts lies inside its atlas.
#include "game/race/RaceFixture.h"

#include "engine/graphics/Texture.h"
#include "game/base/ImageSprite.h"
#include "game/scenes/ArcadeStoryTables.h"
#include "tools/sampledata/ArcadePictureCells.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace racetest {
namespace {

// The tag is turned into its CRC-32 and passed as the key together with the game's key byte, so
// another tag gives another number and the pack refuses to open.
bool OpenArcadePack(CqenPackFile& pack, const char* tag)
{
    return pack.OpenKeyed(SampleData("Arcade/Data.gpk").c_str(), Crc32String(tag), kGameKeyByte);
}

// The map points into the inventory itself, which must therefore outlive it. A name listed twice
// is entered only once, so a map smaller than the inventory reveals a duplicate.
std::map<std::string, const sample::ArcadePictureLayout*> InventoryByName()
{
    std::map<std::string, const sample::ArcadePictureLayout*> byName;
    for (const sample::ArcadePictureLayout& l : sample::ArcadePictureInventory())
        byName.emplace(l.name, &l);
    return byName;
}

// What the story loads at `stage`, in its order.
std::vector<std::string> StagePictures(int stage)
{
    // The stage is not checked for null, so callers must pass one from 0 to kArcadeStageCount - 1.
    // Some names, such as the wipe's edge, are returned for each stage, and a caller that counts
    // pictures has to drop the repeats.
    const ArcadeStageData& data = *FindArcadeStage(stage);
    std::vector<std::string> names;
    for (std::uint32_t p = 0; p < data.pageCount; ++p)
        names.push_back(ArcadePageName(stage, p));
    names.emplace_back(data.balloonAtlas);
    names.emplace_back(kArcadeWipeEdgePicture);
    // The ending stages come last in the numbering and load three more pictures than the others:
    // the roll's atlas, their own final picture and the last one.
    if (stage >= kArcadeFirstEnding) {
        names.emplace_back(kArcadeRollAtlas);
        names.emplace_back(ArcadeFinalPicture(stage));
        names.emplace_back(kArcadeLastPicture);
    }
    return names;
}

// The right and bottom edges lie just past the last pixel, so in a picture 1024 wide a right edge
// of 1024 is inside and 1025 is not. An empty or reversed rectangle fails as well.
bool Inside(const FRect& r, const sample::ArcadePictureLayout& l)
{
    return r.left >= 0.0f && r.top >= 0.0f && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<float>(l.width) && r.bottom <= static_cast<float>(l.height);
}

TEST(SampleArcadePack, OpensWithItsTagOnly)
{
    CqenPackFile pack;
    EXPECT_TRUE(OpenArcadePack(pack, kArcadePackTag)) << pack.GetErrorText();
    CqenPackFile wrong;
    EXPECT_FALSE(OpenArcadePack(wrong, "Console"));
}

TEST(SampleArcadePack, EveryRectangleTheStoryCutsLiesInsideItsPicture)
{
    const auto byName = InventoryByName();
    ASSERT_EQ(byName.size(), sample::ArcadePictureInventory().size()) << "each picture listed once";
    for (int s = 0; s < kArcadeStageCount; ++s) {
        SCOPED_TRACE("stage " + std::to_string(s));
        const ArcadeStageData& data = *FindArcadeStage(s);
        // Counting only reports a missing name and goes on to the next. The at() calls below would
        // throw for it.
        for (const std::string& name : StagePictures(s))
            EXPECT_EQ(byName.count(name), 1u) << name;
        const sample::ArcadePictureLayout& atlas = *byName.at(data.balloonAtlas);
        for (std::uint32_t p = 0; p < data.pageCount; ++p) {
            EXPECT_EQ(byName.at(ArcadePageName(s, p))->width, 1024u);
            EXPECT_EQ(byName.at(ArcadePageName(s, p))->height, 768u);
            for (std::uint32_t i = 0; i < ArcadePageBalloonCount(data, p); ++i) {
                const ArcadeBalloon* b = ArcadePageBalloon(data, p, i);
                ASSERT_NE(b, nullptr) << "page " << p << " balloon " << i;
                EXPECT_TRUE(Inside(b->source, atlas)) << "page " << p << " balloon " << i;
            }
        }
    }
    // All endings share this one atlas, so its rectangles are checked once, outside the loop over
    // the stages.
    const sample::ArcadePictureLayout& roll = *byName.at(kArcadeRollAtlas);
    for (int k = 0; k < kArcadeRollPictureCount; ++k)
        EXPECT_TRUE(Inside(ArcadeRollPicture(k), roll)) << "roll picture " << k;
    EXPECT_EQ(roll.cells.size(), std::size_t(kArcadeRollPictureCount));
    const sample::ArcadePictureLayout& edge = *byName.at(kArcadeWipeEdgePicture);
    // The four values are left, right, top and bottom: a strip 256 wide and 768 high, as tall as a
    // page.
    EXPECT_TRUE(Inside(FRect(0, 256, 0, 768), edge));
    for (const sample::ArcadePictureLayout& l : sample::ArcadePictureInventory())
        for (const sample::ImageCell& c : l.cells)
            EXPECT_TRUE(c.right <= int(l.width) && c.bottom <= int(l.height)) << l.name << " " << c.label;
}

class SampleArcadePictures : public HeadlessTest {};

// Three checks together fix the contents: the pack has as many entries as the inventory, each
// picture the story loads is found at its listed size, and the story loads as many different
// pictures as the inventory lists. An extra or unused entry would upset one of the counts.
TEST_F(SampleArcadePictures, ThePackHoldsEveryPictureTheStoryLoadsAtItsSize)
{
    CqenPackFile pack;
    ASSERT_TRUE(OpenArcadePack(pack, kArcadePackTag)) << pack.GetErrorText();
    const auto byName = InventoryByName();
    EXPECT_EQ(pack.GetCount(), static_cast<std::uint32_t>(byName.size()));
    std::set<std::string> loaded;
    for (int s = 0; s < kArcadeStageCount; ++s)
        for (const std::string& name : StagePictures(s)) {
            // Pictures shared between stages are loaded the first time only, and the set keeps the
            // number of different names for the count at the end.
            if (!loaded.insert(name).second)
                continue;
            SCOPED_TRACE(name);
            CImageSprite sprite;
            // A failed load ends the test here, before the texture of an empty sprite is asked for
            // its size.
            ASSERT_TRUE(sprite.LoadFromPack(&pack, name.c_str()));
            EXPECT_EQ(sprite.GetTexture()->GetWidth(), byName.at(name)->width);
            EXPECT_EQ(sprite.GetTexture()->GetHeight(), byName.at(name)->height);
        }
    EXPECT_EQ(loaded.size(), byName.size()) << "the pack holds nothing the story does not load";
    EXPECT_TRUE(boxes.empty());
}

} // namespace
} // namespace racetest
