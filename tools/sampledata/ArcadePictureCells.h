// What the arcade story's sample pictures look like: each picture of the
// Arcade pack with its size and, for the balloon and roll atlases, the cells
// the scene cuts out of it (each outlined and labelled with its id by the
// writer, so a wrong source rectangle shows its neighbour's label). Sizes
// are the smallest the scene's rectangles allow, in whole DXT blocks.
#pragma once

#include "SceneImageCells.h"

#include <string>
#include <vector>

namespace sample {

struct ArcadePictureLayout {
    std::string name; // entry name in the pack
    unsigned width, height;
    std::vector<ImageCell> cells;
};

// Each picture of the pack once: the pages of stages 0..7 (the endings
// share theirs), the six balloon atlases of the stories and the endings'
// one, the wipe edge, the roll atlas, the two final pictures and the last.
const std::vector<ArcadePictureLayout>& ArcadePictureInventory();

} // namespace sample
