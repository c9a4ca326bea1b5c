// Everything a device tracks of Direct3D's state, with Direct3D 9's documented
// defaults, and one dirty bit per group of states. The device (Device.cpp)
// writes it and marks what changed; the GL back end reads it and applies what
// is marked before the next draw. Reset and tests see the same one place.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/VertexLayout.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace qplat::d3d9 {

class IndexBuffer;
class ProgramHook;
class Surface;
class Texture;
class VertexBuffer;

constexpr DWORD kMaxTextureStages = 8;
constexpr DWORD kMaxSamplers = 16;
constexpr DWORD kMaxWorldMatrices = 256;

// Groups of states, as bits of DeviceState::dirty: a set bit says the group
// changed since the back end last looked. Bindings of streams, indices and
// textures have none: every draw looks at them.
enum DirtyGroup : std::uint32_t {
    kDirtyRenderStates = 1u << 0,
    kDirtyTextureStages = 1u << 1,
    kDirtyTransforms = 1u << 2,
    kDirtyMaterial = 1u << 3,
    kDirtyLights = 1u << 4,
    kDirtyViewport = 1u << 5,
    kDirtyScissor = 1u << 6,
    kDirtyVertexInput = 1u << 7, // the FVF code or the declaration
    kDirtyTargets = 1u << 8,     // render target and depth-stencil surface
    kDirtyAll = (1u << 9) - 1,
};
constexpr std::uint32_t kAllSamplersDirty = (1u << kMaxSamplers) - 1;

struct Stream {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

// Render states that hold floats keep their bits.
inline DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

inline float BitsFloat(DWORD d)
{
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

D3DMATRIX Identity();

struct DeviceState {
    std::array<DWORD, D3DRS_COUNT> renderStates{};
    DWORD textureStages[kMaxTextureStages][D3DTSS_COUNT] = {};
    DWORD samplers[kMaxSamplers][D3DSAMP_COUNT] = {};
    std::vector<D3DMATRIX> worlds = std::vector<D3DMATRIX>(kMaxWorldMatrices, Identity());
    D3DMATRIX view = Identity();
    D3DMATRIX projection = Identity();
    D3DMATERIAL9 material{};
    std::map<DWORD, D3DLIGHT9> lights;
    std::map<DWORD, bool> lightEnabled;
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    DWORD fvf = 0;

    // Bindings. Each holds a reference on what it names, as on Direct3D.
    VertexDeclaration* declaration = nullptr;
    Stream streams[kMaxStreams];
    IndexBuffer* indices = nullptr;
    Texture* textures[kMaxSamplers] = {};
    // Stages whose texture's file could not be read back: draws fail.
    std::uint32_t unreadableTextures = 0;
    Surface* renderTarget = nullptr;
    Surface* depthStencil = nullptr;
    // The effect pass drawing instead of the generated program; the effect
    // clears it before it goes, so it holds no reference.
    ProgramHook* program = nullptr;

    std::uint32_t dirty = kDirtyAll;                  // DirtyGroup bits
    std::uint32_t dirtySamplers = kAllSamplersDirty; // one bit per sampler

    void MarkDirty(std::uint32_t groups) { dirty |= groups; }
    // Lights enabled now.
    DWORD EnabledLights() const;
    void MarkSamplerDirty(DWORD sampler) { dirtySamplers |= 1u << sampler; }

    // Every state at Direct3D 9's documented default for a device with these
    // parameters, every binding given up, and the implicit surfaces bound as
    // the targets; everything marked dirty.
    void SetDefaults(const D3DPRESENT_PARAMETERS& params, Surface* backBuffer, Surface* autoDepth);
    // Gives up the reference every binding holds.
    void DropBindings();
    // The matrix a transform state sets; null for the others.
    D3DMATRIX* Transform(D3DTRANSFORMSTATETYPE state);
    // The layout the bound declaration or FVF code gives.
    Layout CurrentLayout() const;
};

// Makes slot hold v: a reference on the new object first, then the old one
// given up, so that binding the object already held is safe.
template <class T>
void Rebind(T*& slot, T* v)
{
    if (v != nullptr)
        v->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = v;
}

// Gives up the reference slot holds, if any.
template <class T>
void Drop(T*& slot)
{
    if (slot != nullptr)
        slot->Release();
    slot = nullptr;
}

} // namespace qplat::d3d9
