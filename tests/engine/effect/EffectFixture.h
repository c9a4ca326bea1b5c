// A device (headless unless a test wants pixels), an effect controller with
// the game's pool sizes, resource lists to bind against, and the globals a
// test touches (frame time, generator) put back afterwards.
#pragma once

#include "EffectBuilder.h"
#include "engine/graphics/GraphicsFixture.h"
#include "engine/graphics/SceneFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "engine/effect/Effect.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/Particle.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "engine/math/Random.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace efftest {

inline constexpr std::uint32_t kGameEffects = 2000;
inline constexpr std::uint32_t kGameParticles = 4000;

// Every particle under an effect chain, in the order the runtime walks
// them: per instance its own chain (each particle, its nested effect, its
// children, then the next), then its first child, then its next sibling.
inline void VisitParticles(const CEffect* effect, const std::function<void(const CParticle&)>& visit)
{
    std::vector<const CParticle*> particles;
    std::vector<const CEffect*> effects{effect};
    while (!effects.empty()) {
        const CEffect* e = effects.back();
        effects.pop_back();
        if (e == nullptr)
            continue;
        effects.push_back(e->m_nextSibling);
        effects.push_back(e->m_firstChild);
        particles.push_back(e->m_firstParticle);
        while (!particles.empty()) {
            const CParticle* p = particles.back();
            particles.pop_back();
            if (p == nullptr)
                continue;
            visit(*p);
            particles.push_back(p->m_next);
            particles.push_back(p->m_firstChild);
            if (p->m_subEffect != nullptr)
                VisitParticles(p->m_subEffect, visit);
        }
    }
}

inline std::vector<const CParticle*> ParticlesOf(const CEffect* effect)
{
    std::vector<const CParticle*> out;
    VisitParticles(effect, [&](const CParticle& p) { out.push_back(&p); });
    return out;
}

// FNV-1a over the bit patterns of what a particle shows and where.
inline std::uint64_t HashParticles(const CEffectController& controller)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    };
    std::uint32_t count = 0;
    for (const CEffect* e = controller.GetLiveList(); e != nullptr; e = e->m_liveNext) {
        VisitParticles(e, [&](const CParticle& p) {
            mix(&p.m_position, sizeof p.m_position);
            mix(&p.m_colour, sizeof p.m_colour);
            mix(&p.m_scale, sizeof p.m_scale);
            mix(&p.m_rotation, sizeof p.m_rotation);
            ++count;
        });
    }
    mix(&count, sizeof count);
    return h;
}

// The scene tests' camera aim, buffer read-back and vector comparison.
using gfxtest::Aim;
using gfxtest::ReadBuffer;
using gfxtest::VecNear;

inline bool SameState(const RandomState& a, const RandomState& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

class EffectTest : public gfxtest::GraphicsTest {
protected:
    explicit EffectTest(bool headlessDevice = true, int w = 64, int h = 48)
    {
        headless = headlessDevice;
        width = w;
        height = h;
    }
    void SetUp() override
    {
        m_random = g_RandomState;
        SeedRandom(12345);
        SetFrameTime(16);
        GraphicsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_EQ(controller.Create(&device, kGameEffects, kGameParticles), 1);
    }
    void TearDown() override
    {
        controller.Release(0);
        for (CEffectContainer* c : m_containers) {
            c->Release(0);
            delete c;
        }
        m_containers.clear();
        for (CTexture* t : m_textures) {
            t->Release(0);
            delete t;
        }
        m_textures.clear();
        textures.Resize(0);
        effects.Resize(0);
        device.SetCamera(nullptr);
        SetCurrentCamera(nullptr);
        GraphicsTest::TearDown();
        g_RandomState = m_random;
    }

    // A solid texture named `name`, in the texture list.
    CTexture* MakeTexture(const char* name, UINT w, UINT h, D3DCOLOR colour = 0xFFFFFFFF)
    {
        auto* t = new CTexture();
        EXPECT_EQ(t->Create(w, h, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 1);
        t->Fill(colour);
        t->SetName(name);
        m_textures.push_back(t);
        textures.Add(t);
        return t;
    }
    // Keeps a container until the test ends, bound to the fixture's lists
    // and listed among the effects.
    CEffectContainer* Keep(CEffectContainer* c)
    {
        m_containers.push_back(c);
        effects.Add(c);
        return c;
    }
    CEffectContainer* KeepBound(EffectBuilder& b)
    {
        CEffectContainer* c = Keep(b.Take());
        c->BindResources(&meshes, &textures, &sounds, &effects);
        return c;
    }

    int LiveParticles() { return controller.GetParticlePool().GetLiveCount(); }
    int LiveEffects() { return controller.GetEffectPool().GetLiveCount(); }

    CEffectController controller;
    CResourceList textures, meshes, sounds, effects;
    FrameTimerKeeper timer;

private:
    RandomState m_random{};
    std::vector<CTexture*> m_textures;
    std::vector<CEffectContainer*> m_containers;
};

} // namespace efftest
