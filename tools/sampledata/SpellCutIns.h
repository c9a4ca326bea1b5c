// The console pack of the sample data set, Console\Data.gpk keyed by
// "Console": every screen image of the scene set, the six spell cut-in
// pictures the race scenes hand to the racers' spell cards among them,
// image_cutin_<stem>.dds at the full 1024x768 of the cut-in's draw.
#pragma once

#include "KeyedPack.h"

#include <filesystem>
#include <string>

namespace sample {

inline constexpr unsigned kCutInWidth = 1024;
inline constexpr unsigned kCutInHeight = 768;

// "image_cutin_<stem>.dds" of character 0-5.
std::string CutInPictureName(int character);

// Writes the pictures into stage/Console and packs them as
// data/Console/Data.gpk; false with the reason otherwise.
bool WriteConsolePack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                      std::string* error);

} // namespace sample
