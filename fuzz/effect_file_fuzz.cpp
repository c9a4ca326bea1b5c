// Effect containers (.efc) over arbitrary bytes: a damaged file must fail
// whole without reading or allocating past the input and leave the
// container as it was; one that loads must save back to bytes that load
// and save again identically, and must play (update, draw, release) within
// the pools without a fault.
#include "engine/core/FrameTimer.h"
#include "engine/effect/Effect.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/EffectObject.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int LoadFrom(CEffectContainer& c, const void* data, std::size_t size)
{
    std::FILE* f = fmemopen(const_cast<void*>(data), size, "rb");
    if (f == nullptr)
        std::abort();
    const int r = c.LoadFromStream(f);
    std::fclose(f);
    return r;
}

void Play(CEffectContainer& c)
{
    // No device: nothing is drawn, but every update, trail and nested
    // effect runs. Small pools, so a file that asks for more finds the end.
    CEffectController controller;
    if (controller.Create(nullptr, 64, 256) != 1)
        std::abort();
    CResourceList effects;
    effects.Add(&c); // a nested object may name its own container
    c.BindResources(nullptr, nullptr, nullptr, &effects);
    SetFrameTime(16);
    const Vec3 at(1, 2, 3);
    c.SpawnAt(&controller, &at, 1, nullptr);
    CEffect* mine = c.SpawnStatic(&controller, nullptr, &at, &at, 0, nullptr);
    for (int frame = 0; frame < 24; ++frame) {
        controller.UpdateAll(0);
        controller.DrawAll(nullptr);
        if (mine != nullptr) {
            mine->Update(0);
            mine->Draw(nullptr);
            if (mine->IsFinished() != 0) {
                mine->Release(0);
                mine = nullptr;
            }
        }
        if (controller.GetParticlePool().GetLiveCount() > 256 || controller.GetLiveTrailStrips() > 256)
            std::abort();
    }
    if (mine != nullptr)
        mine->Release(0);
    controller.ReleaseAll();
    if (controller.GetEffectPool().GetLiveCount() != 0 || controller.GetParticlePool().GetLiveCount() != 0 ||
        controller.GetLiveTrailStrips() != 0 || controller.GetLiveTrailVertices() != 0)
        std::abort(); // every instance and strip went back
    effects.Resize(0);
    controller.Release(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    CEffectContainer c;
    c.SetName("before");
    if (LoadFrom(c, data, size) != 1) {
        if (c.GetName() == nullptr || std::strcmp(c.GetName(), "before") != 0 || c.GetObjectCount() != 0)
            std::abort(); // nothing half-loaded
        c.Release(0);
        return 0;
    }
    std::string once;
    if (!c.SaveToBytes(once))
        std::abort(); // what loads can be written
    CEffectContainer again;
    if (LoadFrom(again, once.data(), once.size()) != 1)
        std::abort();
    std::string twice;
    if (!again.SaveToBytes(twice) || twice != once)
        std::abort(); // a second save gives the same bytes
    again.Release(0);
    Play(c);
    c.Release(0);
    return 0;
}
