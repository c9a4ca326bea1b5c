// The arcade story's pictures in the sample data: the keyed pack
// Data\Arcade\Data.gpk ("Arcade") with every picture of the inventory
// (ArcadePictureCells.h). Pages and whole pictures are labelled with their
// names, atlas cells with their ids.
#pragma once

#include "KeyedPack.h"

#include <filesystem>
#include <string>

namespace sample {

bool WriteArcadePack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                     std::string* error);

} // namespace sample
