// What the room scene's files share: the fade of a phase, and the settings.
#pragma once

#include "engine/math/Math.h"
#include "game/base/GameGlobals.h"

#include <cmath>

namespace roomscene {

inline float FadeOf(float degrees) { return 1.0f - std::sin(std::fmod(degrees, 180.0f) * kDegToRad); }

inline CSaveData* Settings() { return GetSaveData(); }

} // namespace roomscene
