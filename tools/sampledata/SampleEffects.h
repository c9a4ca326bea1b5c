// The sample effects: one small container per effect name, a burst of
// billboards from one labelled texture, as the engine's writer writes it.
#pragma once

#include <string>

class CEffectContainer;

namespace sample {

inline constexpr char kEffectTexture[] = "effect_spark.dds";

// Whether the race keeps this effect running until it removes it (bodies,
// barriers, back effects, the stages' effects) rather than letting it end on its own.
bool IsLoopingEffect(const std::string& name);
// The container named `name`; the caller releases and deletes it.
CEffectContainer* BuildSampleEffect(const std::string& name);

} // namespace sample
