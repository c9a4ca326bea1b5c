// One Direct3D light on the engine's root class: colours, position,
// direction, range, attenuation and spot cone, applied to a device light
// index, and saved or loaded as a small binary record.
#pragma once

#include "engine/core/ResourceBase.h"
#include "engine/math/Math.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CGraphicsDevice;

// The light types of Direct3D, as the record stores them.
enum : std::uint8_t {
    LIGHTTYPE_NONE = 0,
    LIGHTTYPE_POINT = 1,
    LIGHTTYPE_SPOT = 2,
    LIGHTTYPE_DIRECTIONAL = 3,
};

// The record of a light in a file, little-endian and packed, no header:
//   u32 n        name length with its terminating zero; 0 for no name
//   n bytes      the name, zero included
//   3 x f32      position
//   3 x f32      direction
//   f32          range
//   3 x u32      diffuse, ambient, specular (A8R8G8B8)
//   u8           type
//   6 x f32      attenuation 0, 1, 2, falloff, theta, phi
// Records follow each other in one file without padding.
struct LightRecord {
    static constexpr std::size_t kFixedSize = 65;      // everything after the name
    static constexpr std::uint32_t kMaxNameLength = 4096; // longer names are refused both ways
    static constexpr std::size_t SizeFor(std::uint32_t nameLength) { return 4 + nameLength + kFixedSize; }
};

class CLight : public CResourceBase {
public:
    static constexpr std::uint32_t kDefaultDiffuse = 0xFFFFFFFFu;
    static constexpr std::uint32_t kDefaultAmbient = 0xFF888888u;
    static constexpr std::uint32_t kDefaultSpecular = 0xFFBBBBBBu;

    // Named "Light", white diffuse, grey ambient and specular, no type yet.
    CLight();
    ~CLight() override;
    CLight(const CLight&) = delete;
    CLight& operator=(const CLight&) = delete;

    const char* GetClassName() const override { return "CLight"; }
    // With an open file: at its current position, left open. Without one the
    // path is opened and closed here. 1 only for a whole record; a failed
    // load leaves the light as it was.
    virtual int Load(const char* path, std::FILE* file);
    // 1 only when the whole record reached the file (a stream is flushed;
    // a path is written to a temporary file and renamed over the old one).
    virtual int Save(const char* path, std::FILE* file);

    // Normalised direction (kept for null), the three colours, directional.
    CLight* SetDirectional(const Vec3* direction, std::uint32_t diffuse, std::uint32_t ambient,
                           std::uint32_t specular);
    // Sets and enables device light `index`, lighting on. 0 without a device
    // or when the device refuses the light.
    int Apply(std::uint8_t index);

    // Published by the graphics device.
    static CGraphicsDevice* s_Device;

    Vec3 m_position;
    Vec3 m_direction;
    float m_range = 0.0f;
    std::uint32_t m_diffuse = kDefaultDiffuse;
    std::uint32_t m_ambient = kDefaultAmbient;
    std::uint32_t m_specular = kDefaultSpecular;
    std::uint8_t m_type = LIGHTTYPE_NONE;
    float m_attenuation0 = 1.0f;
    float m_attenuation1 = 0.0f;
    float m_attenuation2 = 0.0f;
    float m_falloff = 0.0f;
    float m_theta = 0.0f; // radians, inner cone
    float m_phi = 0.0f;   // radians, outer cone
};
