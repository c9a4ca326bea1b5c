// The gallery: the whole game booted on the offscreen driver with real
// drawing, walked through its scenes on scripted keys as a player would,
// one PNG of the frame the game drew per scene.
#pragma once

#include "RaceRig.h"

#include <string>

namespace racerig {

// Writes <folder>/<scene>.png for each scene it reaches and prints one line
// per picture; 0 when every scene was reached, 1 otherwise (the pictures
// taken so far stay).
int TakeScreenshots(const RigOptions& options, const std::string& folder);

} // namespace racerig
