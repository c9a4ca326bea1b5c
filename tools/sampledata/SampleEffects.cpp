#include "SampleEffects.h"

#include "SampleStages.h"

#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"
#include "game/race/RaceTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sample {
namespace {

enum Look { kSoft, kGlow, kSpark, kTrail };

struct Style {
    Look look;
    float r, g, b;
    std::int32_t blend; // the device's blend mode
};

bool Has(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

// The look of an effect from its name: hits and shots spark, bodies and
// barriers glow in their owner's colour, wind streaks, items and leaves are
// soft round particles.
Style StyleOf(const std::string& name)
{
    static const struct {
        const char* stem;
        float r, g, b;
    } kOwners[] = {{"kaelin", 1.0f, 0.45f, 0.35f}, {"torva", 0.45f, 0.65f, 1.0f}, {"fross", 0.6f, 1.0f, 1.0f},
                   {"velsa", 0.8f, 0.5f, 1.0f},   {"miren", 1.0f, 0.7f, 0.3f},  {"ilde", 0.55f, 1.0f, 0.5f}};
    // Glows blend by alpha so that their colour shows on a bright sky; sparks,
    // trails and wisps add light.
    constexpr std::int32_t kAlpha = 1, kAdd = 2;
    if (Has(name, "wind") || name == "kaze")
        return {kTrail, 0.85f, 0.95f, 1.0f, kAdd};
    if (name == "stage_leaf_01")
        return {kSoft, 0.6f, 0.85f, 0.3f, kAlpha};
    if (name == "stage_wisp_01")
        return {kGlow, 0.5f, 0.8f, 1.0f, kAdd};
    if (name == "stage_ember_01")
        return {kGlow, 1.0f, 0.6f, 0.25f, kAdd};
    if (name == "stage_dust_01")
        return {kSoft, 0.95f, 0.9f, 0.75f, kAlpha};
    if (Has(name, "attack") || Has(name, "damage") || Has(name, "damega") || Has(name, "conf") ||
        name == "away")
        return {kSpark, 1.0f, 0.85f, 0.4f, kAdd};
    for (const auto& o : kOwners)
        if (name.rfind(o.stem, 0) == 0 || Has(name, (std::string("_") + o.stem).c_str()))
            return {Has(name, "_sp1_") ? kTrail : kGlow, o.r, o.g, o.b, Has(name, "_sp1_") ? kAdd : kAlpha};
    if (Has(name, "baria"))
        return {kGlow, 0.5f, 0.85f, 1.0f, kAlpha};
    if (Has(name, "spel"))
        return {kGlow, 1.0f, 0.9f, 0.4f, kAlpha};
    if (Has(name, "enemy"))
        return {kGlow, 0.9f, 0.4f, 0.9f, kAlpha};
    if (name == "up" || name == "item_get")
        return {kSpark, 1.0f, 1.0f, 0.7f, kAdd};
    return {kSoft, 1.0f, 0.95f, 0.75f, kAlpha};
}

double Smooth(double t) { return t <= 0 ? 0 : t >= 1 ? 1 : t * t * (3 - 2 * t); }

} // namespace

std::vector<D3DCOLOR> EffectTexturePixels(int which, unsigned size)
{
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(size) * size);
    const double c = (size - 1) * 0.5, rim = size * 0.5;
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const double dx = (x - c) / rim, dy = (y - c) / rim, d = std::hypot(dx, dy);
            double a = 0.0;
            switch (which) {
            case kSoft: // a round particle with a soft edge
                a = 1.0 - Smooth((d - 0.45) / 0.5);
                break;
            case kGlow: // a bright core, a falling glow and a faint halo ring
                a = std::exp(-d * d * 6.0) + 0.35 * std::exp(-std::pow((d - 0.7) / 0.08, 2.0));
                break;
            case kSpark: { // a core and four thin rays
                const double rays = std::exp(-std::fabs(dx) * 18.0) + std::exp(-std::fabs(dy) * 18.0);
                a = std::exp(-d * d * 14.0) + 0.8 * rays * (1.0 - Smooth(d));
                break;
            }
            default: // a streak, bright along the middle row, fading to the left
                a = std::exp(-dy * dy * 20.0) * Smooth((dx + 1.0) / 1.2) * (1.0 - Smooth((dx - 0.8) / 0.2));
                break;
            }
            a = std::clamp(a, 0.0, 1.0);
            if (x == 0 || y == 0 || x + 1 == size || y + 1 == size)
                a = 0.0; // clamped sampling shows no edge
            px[static_cast<std::size_t>(y) * size + x] = (static_cast<D3DCOLOR>(std::lround(a * 255.0)) << 24) |
                                                         0x00FFFFFFu;
        }
    return px;
}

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

namespace {

// A hit or a knock-out: what a player must not miss, since in arcade a touch
// ends the stage. A white flash and a ring of sparks flying out; a knock-out's
// effect stands at the racer's centre just off the screen, turned so that
// its up points back in, so its sparks fan upward and reach well inside.
bool IsHitCue(const std::string& name)
{
    return Has(name, "damage") || Has(name, "damega") || name == "away";
}

CEffectObject* AddObject(CEffectContainer* c, const char* name, Look look)
{
    auto* o = new CEffectObject();
    o->SetName(name);
    o->SetResourceName(kEffectTextures[look]);
    if (c->AddObject(o) == 0) {
        delete o;
        return nullptr;
    }
    EffectParams& p = o->Params();
    p.kind = EFFECT_KIND_TEXTURE;
    p.billboardMode = BILLBOARD_FACE_CAMERA;
    p.lifetime = 1.0f;
    p.blendMode = 2; // additive: light over whatever is behind
    return o;
}

bool AddHitCue(CEffectContainer* c, const std::string& name, const Style& style)
{
    const bool away = name == "away";
    CEffectObject* flash = AddObject(c, "flash", kSoft);
    if (flash == nullptr)
        return false;
    ParticleParams& f = flash->Particles();
    f.particleLifetime = away ? 0.5f : 0.35f;
    f.direction = Vec3(0.0f, 1.0f, 0.0f);
    f.speed = away ? 9.0f : 0.0f;
    f.colourDecay = Vec4(0.0f, 0.0f, 0.0f, away ? 1.8f : 2.8f);
    f.scaleDecay = Vec3(-1.2f, -1.2f, 0.0f); // it swells as it fades
    flash->m_colourTrack.Add(KeyFrame<Vec4>{0.0f, 0.0f, Vec4(1.0f, 1.0f, 1.0f, 0.9f)});
    const float size = away ? 2.6f : 1.8f;
    flash->m_scalingTrack.Add(KeyFrame<Vec3>{0.0f, 0.0f, Vec3(size, size, size)});
    flash->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, 1});
    // Sparks: a full ring for a hit, a fan round "up" for a knock-out.
    constexpr int kSparks = 10;
    constexpr double kPi = 3.14159265358979;
    for (int k = 0; k < kSparks; ++k) {
        const std::string sparkName = "spark " + std::to_string(k);
        CEffectObject* o = AddObject(c, sparkName.c_str(), kSpark);
        if (o == nullptr)
            return false;
        const double angle = away ? (k - (kSparks - 1) * 0.5) * (kPi * 0.4 / (kSparks - 1))
                                  : k * (2.0 * kPi / kSparks);
        ParticleParams& q = o->Particles();
        q.particleLifetime = away ? 0.5f : 0.45f;
        q.direction = Vec3(static_cast<float>(std::sin(angle)), static_cast<float>(std::cos(angle)), 0.0f);
        q.speed = away ? 14.0f : 5.0f;
        q.scaleDecay = Vec3(0.8f, 0.8f, 0.0f);
        q.colourDecay = Vec4(0.0f, 0.0f, 0.0f, 1.6f);
        o->m_colourTrack.Add(KeyFrame<Vec4>{0.0f, 0.0f, Vec4(1.0f, 0.5f * (1.0f + style.g), 0.5f * (1.0f + style.b), 1.0f)});
        o->m_scalingTrack.Add(KeyFrame<Vec3>{0.0f, 0.0f, Vec3(2.0f, 2.0f, 2.0f)});
        o->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, 1});
    }
    return true;
}

} // namespace

CEffectContainer* BuildSampleEffect(const std::string& name)
{
    auto* c = new CEffectContainer();
    c->SetName(name.c_str());
    const Style style = StyleOf(name);
    if (IsHitCue(name)) {
        if (AddHitCue(c, name, style))
            return c;
        c->Release(0);
        delete c;
        return nullptr;
    }
    auto* o = new CEffectObject();
    o->SetName("spark");
    o->SetResourceName(kEffectTextures[style.look]);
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
    p.blendMode = style.blend;
    ParticleParams& q = o->Particles();
    q.particleLifetime = 0.5f;
    q.direction = Vec3(0.0f, 1.0f, 0.0f);
    q.speed = 0.02f;
    // Fading and shrinking as they go. No jitter: a particle's jitter draws
    // from the game's own generator, which the race's determinism keeps to
    // itself; the bursts below spread the particles along the effect's path.
    q.scaleDecay = style.look == kSoft ? Vec3(0.4f, 0.4f, 0.0f) : Vec3(0.0f, 0.0f, 0.0f);
    q.colourDecay = Vec4(0.0f, 0.0f, 0.0f, 1.6f);
    q.spin = style.look == kSpark ? Vec3(0.0f, 0.0f, 180.0f) : Vec3(0.0f, 0.0f, 0.0f);
    // Half the billboard's size and a little see-through: a glow round a
    // racer, not a disc over it.
    o->m_colourTrack.Add(KeyFrame<Vec4>{0.0f, 0.0f, Vec4(style.r, style.g, style.b, 0.8f)});
    o->m_scalingTrack.Add(KeyFrame<Vec3>{0.0f, 0.0f, Vec3(0.5f, 0.5f, 0.5f)});
    // A burst at 0; the ones that keep running loop a half-second track, so
    // a held item or a body effect goes on showing (the closing key fires
    // the first one again, so it emits nothing itself).
    o->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, 3});
    o->m_particleTrack.Add(KeyFrame<std::int32_t>{0.15f, 0.0f, 3});
    if (looping) {
        o->m_particleTrack.Add(KeyFrame<std::int32_t>{0.5f, 0.0f, 0});
        o->m_particleTrack.SetLoop(1);
    }
    return c;
}

} // namespace sample
