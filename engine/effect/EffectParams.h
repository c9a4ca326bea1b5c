// The settings an effect object carries: its effect block, its particle
// block and its trail edges, with the numbers that files and callers use.
#pragma once

#include "engine/math/Math.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CTexture;

// What an effect object's particles show (EffectParams::kind).
enum EffectKind : std::uint8_t {
    EFFECT_KIND_TEXTURE = 0,
    EFFECT_KIND_MESH = 1,
    EFFECT_KIND_SOUND = 2,
    EFFECT_KIND_EFFECT = 3,
};

// EffectParams::flags. Other bits are kept and written back unchanged.
enum : std::uint32_t {
    EFFECT_FLAG_NO_ROTATION = 0x1,
    EFFECT_FLAG_FACE_AWAY = 0x2,
    EFFECT_FLAG_NO_FOG = 0x4,
    EFFECT_FLAG_RADIAL = 0x8,
    EFFECT_FLAG_DETACH_ALL = 0x20,
    EFFECT_FLAG_ROTATION_TRACK_ONLY = 0x40,
    EFFECT_FLAG_DETACH_POSITION = 0x80,
    EFFECT_FLAG_DETACH_ROTATION = 0x100,
    EFFECT_FLAG_DETACH_SCALE = 0x200,
    EFFECT_FLAG_DETACH_COLOUR = 0x400,
};

// EffectParams::rotationOrder: the lowest set bit chooses; none means ZXY.
enum : std::uint32_t {
    ROTATION_ORDER_ZXY = 0x1,
    ROTATION_ORDER_XYZ = 0x2,
    ROTATION_ORDER_YZX = 0x4,
    ROTATION_ORDER_ZYX = 0x8,
    ROTATION_ORDER_XZY = 0x10,
    ROTATION_ORDER_YXZ = 0x20,
};

// EffectParams::billboardMode; any other value is axis-constrained.
enum BillboardMode : std::int32_t {
    BILLBOARD_NONE = 0,
    BILLBOARD_CAMERA_SPACE = 1,
    BILLBOARD_FACE_CAMERA = 2,
    BILLBOARD_TURN_Y = 3,
};

// 60 bytes in the file and in memory.
struct EffectParams {
    float lifetime = 0.0f; // seconds; 0 or less: no limit
    std::uint8_t kind = EFFECT_KIND_TEXTURE;
    std::uint8_t unused[3] = {};
    float radius = 0.0f;
    Vec3 billboardAxis;
    std::int32_t depthSort = 0;
    std::int32_t billboardMode = BILLBOARD_NONE;
    std::int32_t blendMode = 0;
    std::int32_t priority = 0;
    std::int32_t renderTarget = 0;
    std::int32_t wrapMode = 1;
    std::uint32_t flags = 0;
    std::int32_t volumeOffset = 0; // hundredths of a decibel
    std::uint32_t rotationOrder = ROTATION_ORDER_ZXY;
};

// 156 bytes in the file and in memory.
struct ParticleParams {
    float particleLifetime = 0.0f; // seconds; 0 or less: as long as its effect
    Vec3 emitOffset;
    Vec3 positionJitter;
    Vec3 rotationJitter; // degrees
    Vec3 scaleJitter;
    Vec3 scaleDecay; // per second
    Vec3 direction;
    Vec3 directionSpread;
    Vec3 spin; // degrees per second
    Vec4 colourJitter;
    Vec4 colourDecay; // per second
    float speed = 0.0f;
    float speedJitter = 0.0f;
    float gravity = 0.0f;
    std::uint32_t unused = 0;
    std::int32_t chainMode = 0;
    std::uint32_t traceCount = 0; // set from the trace list by the writer
};

// One trail edge: a strip of `length` vertex pairs on every particle.
struct TracePoint {
    Vec3 edgeA; // in the particle's frame, scaled by its scale
    Vec3 edgeB;
    float alphaFade = 0.0f; // per update, from every older pair
    float shrink = 0.0f;    // per update, B towards A by this fraction
    std::uint32_t length = 0;
    char* textureName = nullptr; // owned (AlignedAlloc), or null
    CTexture* texture = nullptr; // bound, not owned
};

static_assert(sizeof(EffectParams) == 60 && offsetof(EffectParams, kind) == 4 && offsetof(EffectParams, radius) == 8 &&
              offsetof(EffectParams, billboardAxis) == 12 && offsetof(EffectParams, depthSort) == 24 &&
              offsetof(EffectParams, wrapMode) == 44 && offsetof(EffectParams, rotationOrder) == 56);
static_assert(offsetof(EffectParams, billboardMode) == 28 && offsetof(EffectParams, blendMode) == 32 &&
              offsetof(EffectParams, priority) == 36 && offsetof(EffectParams, renderTarget) == 40 &&
              offsetof(EffectParams, flags) == 48 && offsetof(EffectParams, volumeOffset) == 52);
static_assert(sizeof(ParticleParams) == 156 && offsetof(ParticleParams, emitOffset) == 4 &&
              offsetof(ParticleParams, positionJitter) == 16 && offsetof(ParticleParams, rotationJitter) == 28 &&
              offsetof(ParticleParams, scaleJitter) == 40 && offsetof(ParticleParams, scaleDecay) == 52 &&
              offsetof(ParticleParams, direction) == 64 && offsetof(ParticleParams, directionSpread) == 76 &&
              offsetof(ParticleParams, spin) == 88 && offsetof(ParticleParams, colourJitter) == 100 &&
              offsetof(ParticleParams, colourDecay) == 116 && offsetof(ParticleParams, speed) == 132 &&
              offsetof(ParticleParams, speedJitter) == 136 && offsetof(ParticleParams, gravity) == 140 &&
              offsetof(ParticleParams, unused) == 144 && offsetof(ParticleParams, chainMode) == 148 &&
              offsetof(ParticleParams, traceCount) == 152);
// Both blocks hold only 4-byte little-endian fields (and kind's bytes), so
// they are read and written as the blocks they mirror.
static_assert(std::is_trivially_copyable_v<EffectParams> && std::is_trivially_copyable_v<ParticleParams> &&
              std::is_trivially_copyable_v<TracePoint>);

// Limits of what a file may ask for.
inline constexpr std::uint32_t kEffectParamsBytes = 60;
inline constexpr std::uint32_t kParticleParamsBytes = 156;
// The reader's form of a trace entry: a u32 that is ignored (0 when we
// write), the edges, fade, shrink, length and the texture-name length.
inline constexpr std::uint32_t kTraceEntryBytes = 44;
// A strip of more pairs would need vertices past what 16-bit indices reach.
inline constexpr std::uint32_t kMaxTraceLength = 32768;
// Trail edges one object may carry; every particle makes a strip of each.
inline constexpr std::uint32_t kMaxTraceEntries = 256;
// The smallest effect-object record: empty names and tracks, both blocks.
inline constexpr std::uint32_t kMinObjectRecordBytes = 484;
// How deep effects nested through particles may go: a container that names
// itself would otherwise nest until the pools run dry, one level a frame
// deeper on the stack.
inline constexpr std::uint32_t kMaxEffectNesting = 8;

// The rotation matrix of degrees in the order a rotationOrder value chooses.
Matrix4& SetRotationInOrder(Matrix4& out, const Vec3* degrees, std::uint32_t rotationOrder);
