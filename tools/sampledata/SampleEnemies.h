// The sample enemies: for each model of the enemy table a folder
// Character/Enemy/<Name> with a keyed Data.gpk holding the model (with the
// eight enemy motions) and its textures, tagged with the folder path exactly
// as the enemy builds it.
#pragma once

#include "KeyedPack.h"

#include <filesystem>

namespace sample {

// Writes the enemy folders under `data`, building the files in `work`;
// false (with a message) on the first failure.
bool WriteSampleEnemies(const std::filesystem::path& data, const std::filesystem::path& work,
                        KeyedPackWriter pack);

} // namespace sample
