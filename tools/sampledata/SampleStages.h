// The sample stages: what each stage folder's map names and what its pack
// must hold, as data. The tool writes the pictures, models and files; the
// tests read the stage effect names from here to find them in the effect list.
#pragma once

#include "game/race/MapDataFile.h"
#include "platform/d3d9/ImageTypes.h"

#include <string>
#include <vector>

namespace sample {

// The effects the stages place; they run until the stage removes them.
inline constexpr const char* kStageEffectNames[] = {"stage_leaf_01", "stage_wisp_01", "stage_ember_01",
                                                     "stage_dust_01"};
inline constexpr int kStageEffectCount = sizeof kStageEffectNames / sizeof kStageEffectNames[0];

// A labelled placeholder picture of the stage pack.
struct StagePicture {
    std::string name;
    unsigned width = 0, height = 0;
    D3DCOLOR colour = 0;
    std::string label;
};

// A box obstacle of the stage pack (half extents in model units).
struct StageModel {
    std::string name;
    std::string texture; // one of the stage's pictures
    float halfX = 0, halfY = 0, halfZ = 0;
};

struct SampleStage {
    std::string folder; // under Data/Map, as the stage folder table names it
    MapDataFile map;
    std::vector<StagePicture> pictures; // the blur picture of the circles is not among them
    std::vector<StageModel> models;
};

// One per folder of the stage table: "Forest" (stage 0, daytime), the indoor
// "LargeLibrary" (1), "Passage" (2, a torchlit passage with a draught),
// "House" (3) and "Stairs" (4, a draught), "NightForest" (5, circles and
// wind) and "CMode" (6, the challenge's).
std::vector<SampleStage> BuildSampleStages();

// A white disc whose alpha falls from opaque at the centre to 0 at the rim,
// size x size texels (A8R8G8B8 DDS): the circles' blur picture.
std::vector<BYTE> BlurDiscDds(unsigned size);

} // namespace sample
