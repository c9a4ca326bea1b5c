// The stage map file (MapData.map) as plain data: the 64-byte parameters
// and the five group sections, with every value as the file stores it (the
// flow too: the stage map scales it when it takes the parameters).
//
// Little-endian, no header and no trailer; names are char[128] holding at
// most 127 bytes, NUL-padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kMapNameSize = 128;
inline constexpr std::size_t kMapNameMax = kMapNameSize - 1;
// A map is a few hundred kilobytes; anything far past that is not one.
inline constexpr std::size_t kMapFileMax = std::size_t(16) << 20;
// Repeats and enemy clones cost no bytes of the file, so they have bounds of
// their own: far more than any stage places, far less than memory allows.
inline constexpr std::uint32_t kMapRepeatMax = 1024;
inline constexpr std::uint32_t kMapEnemyMax = 256;
inline constexpr std::uint32_t kMapObjectMax = 1u << 16;
// Backdrop forms: 1 pans, 0 scrolls; the reader takes no other.
inline constexpr std::uint32_t kMapFormScroll = 0;
inline constexpr std::uint32_t kMapFormPan = 1;

struct MapVec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const MapVec3&) const = default;
};

struct MapRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MapRect&) const = default;
};

// The first 64 bytes of the file.
struct StageMapParams {
    float courseLength = 0;
    float segmentLength = 0;
    float zoom = 0;
    MapVec3 flow; // stored x -8 relative to the movement per frame
    std::int32_t wind = 0;
    std::int32_t circles = 0;
    float reserved0[3] = {};
    std::uint8_t reserved1[16] = {};
    std::int32_t reserved2 = 0;
    bool operator==(const StageMapParams&) const = default;
};
inline constexpr std::size_t kStageMapParamsSize = 64;

struct StageSphere {
    MapVec3 offset;
    float radius = 0;
    float push = 0;
    bool operator==(const StageSphere&) const = default;
};

struct MapBackdropInstance {
    std::uint32_t form = kMapFormScroll;
    MapRect source;   // the scroll's source, or the pan's start
    MapRect panEnd;   // pan only
    float panLength = 0; // pan only
    std::uint32_t fill = 0;
    MapVec3 base;
    float speedFactor = 0; // scroll only
    std::uint32_t firstSegment = 0;
    std::uint32_t endSegment = 0;
    std::uint32_t wrapCount = 0; // scroll only
    bool operator==(const MapBackdropInstance&) const = default;
};

struct MapBackdropGroup {
    std::string picture;
    std::vector<MapBackdropInstance> instances;
    bool operator==(const MapBackdropGroup&) const = default;
};

struct MapSpriteInstance {
    MapVec3 base;
    MapVec3 scatter;
    float speedFactor = 0;
    std::uint32_t firstSegment = 0;
    std::uint32_t endSegment = 0;
    std::uint32_t edgeMode = 0;
    std::uint32_t flags = 0;
    std::uint32_t repeat = 0;
    MapVec3 step;
    bool operator==(const MapSpriteInstance&) const = default;
};

struct MapSpriteSubgroup {
    MapRect source;
    std::vector<MapSpriteInstance> instances;
    bool operator==(const MapSpriteSubgroup&) const = default;
};

struct MapSpriteGroup {
    std::string picture;
    std::vector<MapSpriteSubgroup> subgroups;
    bool operator==(const MapSpriteGroup&) const = default;
};

struct MapModelInstance {
    MapVec3 base;
    MapVec3 wrapOffset;
    float speedFactor = 0;
    std::uint32_t firstSegment = 0;
    std::uint32_t endSegment = 0;
    std::uint32_t edgeMode = 0;
    float turnFactor = 0;
    MapVec3 scale;
    std::uint32_t flags = 0;
    std::uint32_t repeat = 0;
    MapVec3 step;
    bool operator==(const MapModelInstance&) const = default;
};

struct MapModelGroup {
    std::string model;
    std::vector<StageSphere> spheres;
    std::vector<MapModelInstance> instances;
    bool operator==(const MapModelGroup&) const = default;
};

struct MapEffectInstance {
    MapVec3 base;
    float speedFactor = 0;
    std::uint32_t firstSegment = 0;
    std::uint32_t endSegment = 0;
    std::uint32_t edgeMode = 0;
    float turnFactor = 0;
    MapVec3 scale;
    std::uint32_t flags = 0;
    bool operator==(const MapEffectInstance&) const = default;
};

struct MapEffectGroup {
    std::string effect;
    std::vector<StageSphere> spheres;
    std::vector<MapEffectInstance> instances;
    bool operator==(const MapEffectGroup&) const = default;
};

struct MapEnemyGroup {
    std::string model; // one of the enemy table's model names
    std::uint32_t count = 0;
    bool operator==(const MapEnemyGroup&) const = default;
};

struct MapDataFile {
    StageMapParams params;
    std::vector<MapBackdropGroup> backdrops;
    std::vector<MapSpriteGroup> sprites;
    std::vector<MapModelGroup> models;
    std::vector<MapEffectGroup> effects;
    std::vector<MapEnemyGroup> enemies;
    bool operator==(const MapDataFile&) const = default;
};

// Whether a map can be placed: zoom, segment length and flow length above 0
// and finite; forms 0 and 1 only; pan lengths above 0; source rectangles with
// width and height above 0; names of 1 to 127 bytes; enemy models from the
// enemy table; repeats, enemies and placed objects within the bounds above.
// A reason goes to error.
bool ValidateMapData(const MapDataFile& map, std::string* error);

// The file's bytes; false with a reason for a short file, a count past the
// bytes left, a name without its NUL in its field, bytes after the enemy
// groups, or a map that fails the check above. out is changed only on success.
bool ParseMapDataFile(const void* bytes, std::size_t size, MapDataFile& out, std::string* error);

// The index in the enemy table of a model name, or -1.
int MapEnemyKind(const std::string& model);
