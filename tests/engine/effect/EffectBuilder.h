// Effect containers for the effect tests, made in code with the engine's
// classes instead of binary fixtures, and the helpers that fill tracks.
#pragma once

#include "engine/core/KeyFrameList.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"

#include <cstdint>
#include <string>

namespace efftest {

template <typename T>
void Key(CKeyFrameList<T>& track, float time, const T& value, float ease = 0.0f)
{
    track.Add(KeyFrame<T>{time, ease, value});
}

// Builds one container object by object; each Add returns the new object
// for the test to adjust.
class EffectBuilder {
public:
    explicit EffectBuilder(const char* name);
    ~EffectBuilder();
    EffectBuilder(const EffectBuilder&) = delete;
    EffectBuilder& operator=(const EffectBuilder&) = delete;

    // An object showing `resource` (null for none) as `kind`, with an empty
    // "Particle" track (so it emits nothing until a key is added).
    CEffectObject& Add(const char* name, const char* resource, EffectKind kind);
    // The container; the builder no longer owns it (delete after Release).
    CEffectContainer* Take();
    CEffectContainer& Get() { return *m_container; }

private:
    CEffectContainer* m_container;
};

// Ready-made objects, added to a builder:
// - a billboard burst: `count` particles at time 0 from one texture, each
//   living `lifetime` seconds, flying along +x at `speed`;
CEffectObject& AddBillboardBurst(EffectBuilder& b, const char* texture, std::int32_t count, float lifetime = 0.0f,
                                 float speed = 0.0f);
// - an emitter with a trail: one particle every `period` seconds (a looping
//   track), with one trace entry of `length` pairs and fade `fade`;
CEffectObject& AddTrailEmitter(EffectBuilder& b, const char* texture, std::uint32_t length, float fade,
                               float period = 0.5f);
// - a mesh particle: one particle at time 0 showing `mesh`, animation 0;
CEffectObject& AddMeshParticle(EffectBuilder& b, const char* mesh);
// - a nested effect: `count` particles each playing the container `inner`;
CEffectObject& AddNested(EffectBuilder& b, const char* inner, std::int32_t count = 1);
// - a sound key: a sound object whose "Play" track has one key at `time`.
CEffectObject& AddSoundKey(EffectBuilder& b, const char* sound, float time = 0.0f, float value = 1.0f);

// A model for mesh particles, built with the model classes and written by
// the model writer to path: one 2 x 2 quad in the xy plane facing -z, white,
// with a white material, a frame "Body" holding all four vertices, and (when
// animated) an animation "Spin" turning the body 90 degrees about z in one
// second. 1 when the file was written.
int WriteQuadModel(const std::string& path, bool animated);

// A container of every kind above with all of its fields set to something
// other than their defaults (a trail with a texture name, an auxiliary name,
// unused bytes), for the format tests.
CEffectContainer* FullContainer();
// Its bytes as the writer writes them.
std::string Bytes(CEffectContainer& container);

} // namespace efftest
