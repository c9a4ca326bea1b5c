/*
 * Builds the list of arcade story pictures from the scene's own stage tables, so the cells follow
 * the rectangles the scene cuts. Sized gives a name its dimensions, CellOf turns a source
 * rectangle into whole pixels, and BuildInventory gathers the layouts under unique names.
 * ArcadePictureInventory builds the list on its first call and hands out the same one after that.
 */
#include "ArcadePictureCells.h"

#include "game/scenes/ArcadeStoryTables.h"

#include <set>
#include <utility>

namespace sample {
namespace {

constexpr unsigned kScreenWidth = 1024, kScreenHeight = 768;

// Atlas sizes: the smallest the scene's rectangles allow, in whole DXT
// blocks (the endings' atlas reaches x 2020 and y 1000).
struct AtlasSize {
    const char* name;
    unsigned width, height;
};
constexpr AtlasSize kAtlasSizes[] = {
    {"arcade_kaelin_hukidasi.dds", 256, 256}, {"arcade_torva_hukidasi.dds", 512, 512},
    {"arcade_fross_hukidasi.dds", 1024, 512}, {"arcade_miren_hukidasi.dds", 1024, 480},
    {"arcade_velsa_hukidasi.dds", 256, 512},  {"arcade_ilde_hukidasi.dds", 512, 316},
    {"arcade_end_hukidasi.dds", 2020, 1000},  {kArcadeRollAtlas, 1024, 920},
    {kArcadeWipeEdgePicture, 256, 768},
};

// The casts cut towards zero: an edge at 10.9 becomes 10, while whole-pixel edges pass unchanged.
ImageCell CellOf(const std::string& label, const FRect& r)
{
    return ImageCell{label, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                     static_cast<int>(r.bottom)};
}

// A name that is not in the table gets the full screen, 1024 x 768. The cells start empty, and
// only the balloon and roll atlases have them filled in by the caller.
ArcadePictureLayout Sized(const std::string& name)
{
    for (const AtlasSize& s : kAtlasSizes)
        if (name == s.name)
            return {name, s.width, s.height, {}};
    return {name, kScreenWidth, kScreenHeight, {}};
}

std::vector<ArcadePictureLayout> BuildInventory()
{
    std::vector<ArcadePictureLayout> list;
    std::set<std::string> seen;
    // The first layout under a name wins and a later one is dropped whole, cells included, so the
    // order of the calls below decides what a shared picture holds.
    const auto add = [&](ArcadePictureLayout l) {
        if (seen.insert(l.name).second)
            list.push_back(std::move(l));
    };
    // The longer ending comes last and lists every balloon of the shared atlas.
    for (int s = kArcadeStageCount - 1; s >= 0; --s) {
        const ArcadeStageData& stage = *FindArcadeStage(s);
        ArcadePictureLayout atlas = Sized(stage.balloonAtlas);
        for (std::uint32_t b = 0; b < stage.balloonCount; ++b)
            atlas.cells.push_back(CellOf("BALLOON " + std::to_string(b), stage.balloons[b].source));
        add(std::move(atlas));
    }
    for (int s = 0; s < kArcadeStageCount; ++s)
        for (std::uint32_t p = 0; p < FindArcadeStage(s)->pageCount; ++p)
            add(Sized(ArcadePageName(s, p)));
    add(Sized(kArcadeWipeEdgePicture));
    ArcadePictureLayout roll = Sized(kArcadeRollAtlas);
    for (int k = 0; k < kArcadeRollPictureCount; ++k)
        roll.cells.push_back(CellOf("ROLL " + std::to_string(k), ArcadeRollPicture(k)));
    add(std::move(roll));
    for (int s = kArcadeFirstEnding; s < kArcadeStageCount; ++s)
        add(Sized(ArcadeFinalPicture(s)));
    add(Sized(kArcadeLastPicture));
    return list;
}

} // namespace

const std::vector<ArcadePictureLayout>& ArcadePictureInventory()
{
    static const std::vector<ArcadePictureLayout> inventory = BuildInventory();
    return inventory;
}

} // namespace sample
