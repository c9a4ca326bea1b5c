// The records a model is made of: index blocks and subsets, materials, the
// block grid, bone weights and spring parameters, and the animation entries
// that tie a bone to its key-frame tracks.
#pragma once

#include "engine/core/KeyFrameList.h"
#include "engine/core/List.h"
#include "engine/graphics/ModelVertex.h"
#include "engine/math/Geometry.h"
#include "engine/math/Math.h"

#include <cstdint>

class CModelBlock;
class CModelBone;
class CShader;
class CTexture;

// Drawn as indexCount / 3 triangles of a list starting at firstIndex.
struct ModelSubset {
    std::int32_t firstIndex = 0;
    std::int32_t indexCount = 0;
};

struct ModelIndexBlock {
    CList<std::int32_t> indices;
    CList<ModelSubset> subsets; // subset i belongs to material i
};

// The frame indices of a vertex's influences at full width. ModelVertex keeps
// them in bytes, which is what the GPU palette (at most 75 frames) reads; the
// CPU skinning of larger skeletons reads these.
struct ModelBoneIndexSet {
    std::uint32_t index[4] = {};
};

struct ModelVertexList {
    CList<ModelVertex> vertices;
    std::uint32_t flags = 0;  // the file's vertex-format flags
    std::uint32_t stride = 0; // the file's bytes per vertex; 56 once the buffers are built
    CList<ModelBoneIndexSet> boneIndices; // one per vertex
};

struct ModelMaterial {
    char* name; // owned
    Vec4 diffuse;
    Vec4 ambient;
    Vec4 specular;
    Vec4 emissive;
    std::int32_t blendMode; // 0 keeps the device's mode, 1..6 select one
    std::int32_t valueA;    // kept and written back, not interpreted
    std::int32_t valueB;
    float power;
    CList<CTexture*>* textures; // entries may be null; null for no texture
    std::uint32_t ownsTextures; // 1: created for this material and deleted with it
    CShader* effect;            // loaded and released with the material; the draw does not select it
    std::uint32_t ownsEffect;
};

struct ModelBlockGrid {
    Vec3 vectors[4];              // as the file holds them
    std::uint16_t counts[3] = {}; // cells along x, y, z
    CList<CModelBlock*>* blocks = nullptr; // null when the file has no grid
};

struct BoneWeight {
    std::uint16_t objectIndex;
    std::int32_t vertexIndex;
    float weight;
};

struct BoneSpring {
    std::int32_t kind = 0; // 0 an ordinary bone, anything else a spring bone
    float damping = 0.0f;
    float radiusFactor = 0.0f; // above 0: the bone's sphere is an obstacle for spring bones
    Sphere sphere;             // of the vertices the bone weights, in model space
};

struct AnimationEntry {
    CModelBone* bone;
    char* name; // the bone's own name buffer
    CKeyFrameList<Vec3>* position;
    CKeyFrameList<Vec3>* scaling;
    CKeyFrameList<Quaternion>* rotation;
};

// Lists copy these records byte for byte.
static_assert(std::is_trivially_copyable_v<ModelMaterial> && std::is_trivially_copyable_v<BoneWeight> &&
              std::is_trivially_copyable_v<AnimationEntry> && std::is_trivially_copyable_v<ModelSubset> &&
              std::is_trivially_copyable_v<ModelBoneIndexSet>);
