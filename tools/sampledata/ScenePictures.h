// The scene set's pictures in the sample data: the loading picture pack
// Console\Load.gpk and the screen images of the inventory (SceneImageCells.h),
// each cell drawn as what the scenes use it for (SceneArt.h).
#pragma once

#include "KeyedPack.h"
#include "SceneImageCells.h"

#include "platform/d3d9/ImageTypes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sample {

// Writes the file whole; false with the reason otherwise.
bool WritePictureFile(const std::filesystem::path& p, const std::vector<BYTE>& bytes, std::string* error);

// Writes the inventory's images other than the cut-ins into `work`, adding
// their names to `names`; false with the reason otherwise.
bool WriteSceneImages(const std::filesystem::path& work, std::vector<std::string>& names, std::string* error);

// Data\Console\Load.gpk keyed by "Load": the 1024x1024 loading picture, the
// screen above and a wheel with one marked spoke in the spinner's cell.
bool WriteLoadPack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                   std::string* error);

} // namespace sample
