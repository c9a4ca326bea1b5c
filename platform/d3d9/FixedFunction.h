// Direct3D's fixed-function pipeline as generated GL programs: one program
// per combination of the states that change its code (FixedFunctionKey),
// everything else as uniforms. The GLSL is in shaders/FixedFunction.vert and
// shaders/FixedFunction.frag, embedded at build time.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include "platform/d3d9/GlCalls.h"

#include <cstdint>
#include <string>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace qplat::d3d9 {

class GlDrawContext;
struct DeviceState;
struct Layout;

// The states that change the generated code. Fog and specular add are
// uniforms of one program: a frame flips them between draws, and a program
// for every combination would cost the driver's memory for each. Lighting and
// pre-transformed vertices keep programs of their own: they change the vertex
// half, which the software renderer runs on the drawing thread, both sides of
// a branch alike, so unlit vertices (trails, sprites) keep their short code.
struct FixedFunctionKey {
    bool rhw = false;      // pre-transformed vertices
    bool lighting = false; // never with rhw
    bool texture = false;  // a texture bound at stage 0
    bool textureArray = false; // with texture: a layer of an array texture (merged sprites)
    DWORD alphaFunc = 0; // D3DCMP_*; 0 with the alpha test off
    DWORD colorOp = D3DTOP_DISABLE;
    DWORD alphaOp = D3DTOP_DISABLE;
    DWORD colorArg1 = 0;
    DWORD colorArg2 = 0;
    DWORD alphaArg1 = 0;
    DWORD alphaArg2 = 0;

    static FixedFunctionKey Of(const DeviceState& state, const Layout& layout, bool textureArray = false);
    // The key as the program cache holds it.
    std::uint64_t Packed() const;
};

// The program sources for a key.
std::string FixedFunctionVertexSource(const FixedFunctionKey& key);
std::string FixedFunctionFragmentSource(const FixedFunctionKey& key);

// The uniforms of the generated programs (kFfUniformNames).
enum FfUniform : int {
    kUWorldView,
    kUProj,
    kUNormalMatrix,
    kUViewport,
    kUHasColor,
    kUSources,
    kUMatDiffuse,
    kUMatAmbient,
    kUMatSpecular,
    kUMatEmissive,
    kUMatPower,
    kUAmbient,
    kULightCount,
    kULightType,
    kULightDiffuse,
    kULightSpecular,
    kULightAmbient,
    kULightPos,
    kULightDir,
    kULightAtt,
    kULightSpot,
    kULocalViewer,
    kUNormalize,
    kUSpecular,
    kUFogParams,
    kUFogMode,
    kUFogColor,
    kUTFactor,
    kUAlphaRef,
    kUFog,
    kFfUniformCount,
};

struct FfProgram {
    GLuint program = 0;
    std::uint64_t uploadedGen = ~0ull; // the generation its uniforms hold
    // Looked up once when the program is built; -1 for what it does not use.
    GLint loc[kFfUniformCount] = {};
    // What each uniform holds, so that a value sent already is not sent again.
    std::vector<std::uint8_t> held[kFfUniformCount];

    // Sends bytes through send(location) unless the program does not use the
    // uniform or holds these bytes already.
    template <class Send>
    void Set(FfUniform u, const void* bytes, std::size_t size, Send&& send);
};

template <class Send>
void FfProgram::Set(FfUniform u, const void* bytes, std::size_t size, Send&& send)
{
    if (loc[u] < 0)
        return;
    std::vector<std::uint8_t>& h = held[u];
    if (h.size() == size && std::memcmp(h.data(), bytes, size) == 0)
        return;
    h.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
    send(loc[u]);
}

class FixedFunction {
public:
    FixedFunction() = default;
    FixedFunction(const FixedFunction&) = delete;
    FixedFunction& operator=(const FixedFunction&) = delete;

    // The program for the state and layout, built and bound through gl the
    // first time; null when it does not build.
    FfProgram* Program(const DeviceState& state, const Layout& layout, GlDrawContext& gl, bool textureArray = false);
    // Builds, ahead of the draws that would meet them, the programs of the
    // state's stage setup and alpha test, pre-transformed, unlit and lit,
    // with and without a texture (and a layer of an array texture); fog and
    // specular are uniforms of those.
    void Prebuild(const DeviceState& state, GlDrawContext& gl);
    // Uploads the uniforms the program takes from the state, unless it holds
    // those of generation gen already. The program is bound.
    void Upload(FfProgram& program, const DeviceState& state, const Layout& layout, std::uint64_t gen);
    // Deletes every program (context current).
    void Release();

private:
    FfProgram* Build(const FixedFunctionKey& key, GlDrawContext& gl);

    std::unordered_map<std::uint64_t, FfProgram> m_programs;
};

// The device's alpha test as a program that applies it to its own output
// (an effect pass) takes it: the function, 0 with the test off.
GLint AlphaTestFunc(const DeviceState& state);
float AlphaTestRef(const DeviceState& state);

} // namespace qplat::d3d9
