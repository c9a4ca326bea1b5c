// Effect text of the layer's own format (docs/platform-d3d9.md), parsed:
// parameters with their types, semantics and defaults, samplers, GLSL
// programs, and techniques of passes. D3DX9Effect.cpp makes GL programs of
// it; tools check files with ParseEffectText.
#pragma once

#include "platform/d3d9/D3DX9Effect.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qplat::d3d9 {

struct EffectParam {
    std::string name;
    std::string type;
    std::string semantic;
    UINT elements = 0;
    UINT floatsPer = 0; // 0 for textures
    std::vector<float> value;
    std::vector<float> defaults;
    IDirect3DBaseTexture9* texture = nullptr;
    std::uint64_t gen = 1;
    bool isInt() const { return type == "int" || type == "bool"; }
    UINT count() const { return std::max(1u, elements); }
};

struct EffectSampler {
    std::string name;
    std::string texture;
    DWORD minFilter = D3DTEXF_LINEAR;
    DWORD magFilter = D3DTEXF_LINEAR;
    DWORD mipFilter = D3DTEXF_NONE;
    DWORD addressU = D3DTADDRESS_WRAP;
    DWORD addressV = D3DTADDRESS_WRAP;
};

struct EffectProgramText {
    std::string name;
    bool vertex = true;
    std::string source;
};

struct EffectPass {
    std::string name;
    std::string vertex;
    std::string fragment;
};

struct EffectTechnique {
    std::string name;
    std::vector<EffectPass> passes;
};

// What effect text declares, in order.
struct EffectText {
    std::vector<EffectParam> params;
    std::vector<EffectSampler> samplers;
    std::vector<EffectProgramText> programs;
    std::vector<EffectTechnique> techniques;

    // The parameter a handle or name names; null for none.
    EffectParam* Find(D3DXHANDLE h)
    {
        if (h == nullptr)
            return nullptr;
        for (auto& p : params)
            if (p.name.c_str() == h || p.name == h)
                return &p;
        return nullptr;
    }
};

// The GLSL type of a parameter type; null for those without a value (textures).
const char* GlslType(const std::string& type);

// Parses size bytes of effect text into effect; false, with the reason and
// its line in error, when the text is not well formed.
bool ParseEffect(const char* data, std::size_t size, EffectText& effect, std::string& error);

std::vector<ID3DXEffect::ParameterInfo> ParameterInfos(const EffectText& e);
std::vector<std::string> TechniqueNames(const EffectText& e);

} // namespace qplat::d3d9
