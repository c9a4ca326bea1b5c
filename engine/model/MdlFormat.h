// Constants of the .mdl model file: the magic, the chunk types and the
// vertex-format flags. Little-endian, no padding; every chunk is
//   i32 type, i32 size, payload, i32 -1
// and a container's nested chunks stand between its payload and its -1.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char kMdlMagic[] = "QEN MODEL VER 0.01 FILE";
inline constexpr std::size_t kMdlMagicSize = sizeof kMdlMagic - 1; // 23, stored without a NUL

enum MdlChunkType : std::int32_t {
    MDL_CHUNK_END = -1,
    MDL_CHUNK_MESH = 0,
    MDL_CHUNK_VERTICES = 1,
    MDL_CHUNK_INDICES = 2,
    MDL_CHUNK_MATERIAL_LIST = 3,
    MDL_CHUNK_MATERIAL = 4,
    MDL_CHUNK_TEXTURE = 5,
    MDL_CHUNK_EFFECT_FILE = 6,
    MDL_CHUNK_BONE = 7,
    MDL_CHUNK_BONE_GROUP = 8,
    MDL_CHUNK_ANIMATION = 9,
    MDL_CHUNK_TRACK = 10,
    MDL_CHUNK_BLOCK_GRID = 11,
    MDL_CHUNK_SUB_MESH = 12,
};

// Vertex-format flags: which fields a vertex record holds. The record keeps
// them in the order position, normal, uv0, uv1, uv2, uv3, colour, extra
// (not the order of the bits).
enum : std::uint32_t {
    MDL_VERTEX_POSITION = 0x1,
    MDL_VERTEX_NORMAL = 0x2,
    MDL_VERTEX_UV0 = 0x4,
    MDL_VERTEX_COLOUR = 0x8,
    MDL_VERTEX_EXTRA = 0x20,
    MDL_VERTEX_UV1 = 0x40,
    MDL_VERTEX_UV2 = 0x80,
    MDL_VERTEX_UV3 = 0x100,
};

// Key-block kinds of a track chunk.
enum MdlKeyKind : std::int32_t {
    MDL_KEYS_ROTATION = 0, // f32 time, w, x, y, z, f32 ease
    MDL_KEYS_SCALING = 1,  // f32 time, x, y, z, f32 ease
    MDL_KEYS_POSITION = 2, // the same
};

// Bytes of one vertex record with these flags.
constexpr std::uint32_t MdlVertexRecordBytes(std::uint32_t flags)
{
    std::uint32_t n = 0;
    if (flags & MDL_VERTEX_POSITION)
        n += 12;
    if (flags & MDL_VERTEX_NORMAL)
        n += 12;
    for (std::uint32_t uv : {MDL_VERTEX_UV0, MDL_VERTEX_UV1, MDL_VERTEX_UV2, MDL_VERTEX_UV3})
        if (flags & uv)
            n += 8;
    if (flags & MDL_VERTEX_COLOUR)
        n += 16;
    if (flags & MDL_VERTEX_EXTRA)
        n += 12;
    return n;
}

// A vertex list whose records hold no bytes (no data flag set) cannot be
// bounded by the file's size; it is bounded by what 16-bit indices reach.
inline constexpr std::uint32_t kMdlMaxEmptyVertexRecords = 65536;
// Index values reach the draw as 16 bits.
inline constexpr std::int64_t kMdlIndexLimit = 65536;
