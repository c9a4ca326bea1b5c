// The game's window icon, the resource its window class loads: the desktop
// icon's drawing, written into the build by the icon tool
// (tools/sampledata/IconsMain.cpp) and built into the program.
#pragma once

#include <cstdint>

inline constexpr int kGameIconSize = 64;
// Straight ARGB rows, top to bottom.
extern const std::uint32_t kGameIconPixels[kGameIconSize * kGameIconSize];
