#include "SampleEffects.h"

#include "SampleStages.h"

#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"
#include "game/race/RaceTypes.h"

#include <cstdlib>

namespace sample {

bool IsLoopingEffect(const std::string& name)
{
    if (name.rfind("back_", 0) == 0 || name.rfind("baria_", 0) == 0 || name == "wind_01" || name == "conf_bind")
        return true;
    // The spell shots held on the racer last as long as the spell.
    for (const char* held : {"torva_sp1_01_01", "velsa_sp1_01_01", "miren_sp1_01_01", "ilde_sp1_01_01"})
        if (name == held)
            return true;
    for (const char* item : kItemEffectNames)
        if (name == item)
            return true;
    for (const char* stage : kStageEffectNames)
        if (name == stage)
            return true;
    return false;
}

CEffectContainer* BuildSampleEffect(const std::string& name)
{
    auto* c = new CEffectContainer();
    c->SetName(name.c_str());
    auto* o = new CEffectObject();
    o->SetName("spark");
    o->SetResourceName(kEffectTexture);
    if (c->AddObject(o) == 0) {
        delete o;
        c->Release(0);
        delete c;
        return nullptr;
    }
    const bool looping = IsLoopingEffect(name);
    EffectParams& p = o->Params();
    p.kind = EFFECT_KIND_TEXTURE;
    p.billboardMode = BILLBOARD_FACE_CAMERA;
    p.lifetime = looping ? 0.0f : 1.0f;
    ParticleParams& q = o->Particles();
    q.particleLifetime = 0.5f;
    q.direction = Vec3(0.0f, 1.0f, 0.0f);
    q.speed = 0.02f;
    // A burst at 0; the ones that keep running loop a half-second track, so
    // a held item or a body effect goes on showing (the closing key fires
    // the first one again, so it emits nothing itself).
    o->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, 6});
    if (looping) {
        o->m_particleTrack.Add(KeyFrame<std::int32_t>{0.5f, 0.0f, 0});
        o->m_particleTrack.SetLoop(1);
    }
    return c;
}

} // namespace sample
