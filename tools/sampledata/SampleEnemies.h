// The sample enemies: for each model of the enemy table a folder
// Character/Enemy/<Name> with a keyed Data.gpk holding the model (with the
// eight enemy motions) and its textures, tagged with the folder path exactly
// as the enemy builds it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sample {

// The tool's keyed pack writer: the files `names` of `work` into `output`,
// tagged with the text `tag`.
using KeyedPackWriter = bool (*)(const std::filesystem::path& work, const std::vector<std::string>& names,
                                 const std::string& tag, const std::filesystem::path& output);

// Writes the enemy folders under `data`, building the files in `work`;
// false (with a message) on the first failure.
bool WriteSampleEnemies(const std::filesystem::path& data, const std::filesystem::path& work,
                        KeyedPackWriter pack);

} // namespace sample
