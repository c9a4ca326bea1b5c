// The stage packs' pictures drawn as what they are, chosen by the picture's
// name: skies (day, the night's moon and stars, the challenge's dusk) that
// pan, tree lines along the bottom, undergrowth, leaves and fireflies in the
// air, and the bark, rock, stump and lantern textures of the obstacles.
#pragma once

#include "SampleStages.h"

#include <cairo.h>

#include <vector>

namespace sample {

// A texture of bark, stone or wood over the whole w x h canvas: the base
// colour with streaks (grain) or speckles.
void DrawSurface(cairo_t* cr, double w, double h, D3DCOLOR base, bool streaks, unsigned seed);

// The DDS of the picture (A8R8G8B8: the tree lines and sprites need their alpha).
std::vector<BYTE> StagePictureDds(const StagePicture& picture);

} // namespace sample
