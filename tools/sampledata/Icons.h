// The programs' icons, drawn for the desktop: a rounded tile of day sky
// with a racer flying across it for the game; the same tile under a gear
// for the settings tool, so the two tell apart in a menu.
#pragma once

#include "platform/d3d9/ImageTypes.h"

#include <vector>

namespace sample {

enum class IconKind { Game, Settings };

// The sizes the desktop's hicolor theme takes, in pixels.
inline constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// The icon at size x size, straight ARGB rows top to bottom; outside the
// tile the pixels are transparent.
std::vector<D3DCOLOR> DrawIcon(IconKind kind, int size);

} // namespace sample
