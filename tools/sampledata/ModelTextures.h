// The pictures on the sample models, drawn: a racer's head (skin, its hair
// colour over the crown and the back, and a face of one of three
// expressions at the front, where the head's wrap puts it), and a body atlas
// whose regions the model's parts map onto: clothes, trim, hair, skin, wings
// and boots, in one colour set's colours. The enemies use the same layout
// in colours of their own.
#pragma once

#include "platform/d3d9/ImageTypes.h"

#include <vector>

namespace sample {

// A region of the body atlas, in texture coordinates (v downwards).
struct AtlasRect {
    float u0, v0, u1, v1;
};
enum class AtlasPart { Clothes, Trim, Hair, Skin, Wing, Dark, Count };
AtlasRect AtlasRegion(AtlasPart part);

// The head wrap: u runs once round the head (the front, -z, at u = 0.5) and
// v from the crown (0) to the chin (1).
inline constexpr unsigned kModelTextureSize = 128;
inline constexpr int kRacerExpressions = 3;  // 1 the usual face, 2 hurt, 3 glad
inline constexpr int kRacerColourSets = 4;

// DDS (A8R8G8B8) pictures, kModelTextureSize square.
std::vector<BYTE> RacerFaceDds(int character, int expression);
std::vector<BYTE> RacerBodyDds(int character, int colourSet);
// Enemy kind 0-3; `n` 1 the head wrap, 2 the body atlas.
std::vector<BYTE> EnemyTextureDds(int kind, int n);

} // namespace sample
