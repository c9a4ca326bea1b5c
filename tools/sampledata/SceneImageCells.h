// What the sample screen images look like: for each of the scene set's
// images (by index into kSceneImageNames) its size and the cells the scenes
// cut out of it. The writer outlines and labels every cell, so a source
// rectangle that points at the wrong place shows its neighbour's label.
// An image without cells is drawn whole (full-screen backgrounds, and
// images whose cells are not known yet).
#pragma once

#include <string>
#include <vector>

namespace sample {

struct ImageCell {
    std::string label;
    int left, top, right, bottom; // texels, right and bottom exclusive
    // A frame drawn over something the scene shows through it: only a
    // border this many texels wide is painted, the inside is transparent.
    int hollowBorder = 0;
};

struct SceneImageLayout {
    int image; // index into kSceneImageNames
    unsigned width, height;
    std::vector<ImageCell> cells;
};

// One entry per scene image, in index order; the cut-ins (15-20) are drawn
// by the cut-in writer and listed here only for their size.
const std::vector<SceneImageLayout>& SceneImageInventory();

} // namespace sample
