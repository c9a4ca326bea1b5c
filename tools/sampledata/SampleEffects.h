// The sample effects: one small container per effect name, a burst of
// billboards from one of four generated radial textures (a soft round
// particle, a glow with a halo, a four-rayed spark, a streak for trails),
// tinted by what the effect is, as the engine's writer writes it.
#pragma once

#include "platform/d3d9/ImageTypes.h"

#include <string>
#include <vector>

class CEffectContainer;

namespace sample {

inline constexpr const char* kEffectTextures[] = {"effect_soft.dds", "effect_glow.dds", "effect_spark.dds",
                                                  "effect_trail.dds"};
inline constexpr int kEffectTextureCount = 4;
inline constexpr unsigned kEffectTextureSize = 64;
// Kept for callers that name the one texture every effect used to share.
inline constexpr char kEffectTexture[] = "effect_spark.dds";

// White texels whose alpha carries the shape of texture `which`, size x size.
std::vector<D3DCOLOR> EffectTexturePixels(int which, unsigned size);

// Whether the race keeps this effect running until it removes it (bodies,
// barriers, back effects, the stages' effects) rather than letting it end on its own.
bool IsLoopingEffect(const std::string& name);
// The container named `name`; the caller releases and deletes it.
CEffectContainer* BuildSampleEffect(const std::string& name);

} // namespace sample
