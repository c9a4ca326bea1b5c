// The engine's one vertex record: a model object's vertex and a primitive
// list's entry are the same record, held by the same list type.
#pragma once

#include "engine/math/Math.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct TexCoord2 {
    float u = 0.0f;
    float v = 0.0f;
};

struct ModelVertex {
    Vec3 position;
    Vec3 normal;
    TexCoord2 uv0;
    TexCoord2 uv1;
    TexCoord2 uv2;
    TexCoord2 uv3;
    Vec4 colour; // r, g, b, a in 0..1
    Vec3 extra;  // the model files' vertex-format flag 0x20
    std::uint8_t influenceCount = 0; // 0..4
    std::uint8_t boneIndices[4] = {}; // frame indices modulo 256
    float weights[4] = {};
};

// A primitive list reads position, normal, uv0 and colour; the rest stays zero.
using PrimitiveEntry = ModelVertex;

// Lists copy the records byte for byte and start them zero-filled.
static_assert(std::is_trivially_copyable_v<ModelVertex>);
static_assert(offsetof(ModelVertex, normal) == 12 && offsetof(ModelVertex, uv0) == 24 &&
              offsetof(ModelVertex, colour) == 56 && offsetof(ModelVertex, extra) == 72 &&
              offsetof(ModelVertex, influenceCount) == 84 && offsetof(ModelVertex, boneIndices) == 85 &&
              offsetof(ModelVertex, weights) == 92 && sizeof(ModelVertex) == 108);
