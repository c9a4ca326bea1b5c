// What a stage shows besides the characters: backdrops that scroll or pan
// behind the race, scattered sprites, model obstacles and effect objects.
// They move with the stage's flow, live in a range of course segments and
// say what happens when they leave the screen. The stage map makes one
// prototype per group and places clones of it; clones share the prototype's
// picture or model, and each effect object plays its own instance.
//
// Screen tests run on the 1024x768 logic screen, like the racers' own, so
// every peer of an online race gets the same answers at any window size.
#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "game/race/MapDataFile.h"

#include <cstddef>
#include <cstdint>

class CActorModel;
class CEffect;
class CGameCamera;
class CImageSprite;
class CRenderList;
class CqenPackFile;

// Object flags.
enum StageObjectFlag : std::uint32_t {
    STAGE_FLAG_DROP = 0x01,       // effect objects: sinks past its drop threshold
    STAGE_FLAG_DRAW_LAST = 0x04,  // models: drawn last without depth test, then the depth cleared
    STAGE_FLAG_PERCH = 0x08,      // models: perch of the kind-3 enemies
    STAGE_FLAG_NO_WARNING = 0x10, // models, effects: never raises the obstacle warning
    STAGE_FLAG_ALWAYS_HITS = 0x20, // models, effects: hits through guard and spell
};

// Edge modes: what an object does when it leaves by the left or bottom edge.
enum StageEdgeMode : std::uint32_t {
    STAGE_EDGE_PLACE_ON_SEGMENT = 0, // put back at its start at every segment switch
    STAGE_EDGE_PLACE = 1,            // put back at its start
    STAGE_EDGE_WRAP = 2,             // models: moved by the wrap offset
};

class CStageObject {
public:
    CStageObject() = default;
    CStageObject(const CStageObject&) = default;
    CStageObject& operator=(const CStageObject&) = delete;
    virtual ~CStageObject() = default;

    // The drawable from a loose file (pictures, models) or the named effect.
    virtual bool Load(const char* name) = 0;
    // A new object of the same kind and settings, sharing what can be shared.
    virtual CStageObject* Clone() const = 0;
    virtual void SetFlow(Vec3 flow) { m_flow = flow; }
    virtual void Update() = 0;
    virtual void Draw(CRenderList* list) = 0;
    virtual void ReleaseDrawable() = 0;
    // Puts the drawable at its start position.
    virtual void Place() = 0;
    virtual void SetCamera(CGameCamera* camera) { m_camera = camera; }

    CGameCamera* GetCamera() const { return m_camera; }
    const Vec3& GetFlow() const { return m_flow; }
    const Vec3& GetBasePosition() const { return m_basePosition; }
    void SetBasePosition(Vec3 p) { m_basePosition = p; }
    void SetWrapOffset(Vec3 v) { m_wrapOffset = v; }
    const Vec3& GetWrapOffset() const { return m_wrapOffset; }
    void SetSpeedFactor(float f) { m_speedFactor = f; }
    float GetSpeedFactor() const { return m_speedFactor; }
    void SetFirstSegment(std::uint32_t s) { m_firstSegment = s; }
    std::uint32_t GetFirstSegment() const { return m_firstSegment; }
    void SetEndSegment(std::uint32_t s) { m_endSegment = s; }
    std::uint32_t GetEndSegment() const { return m_endSegment; }
    void SetCurrentSegment(std::uint32_t s) { m_currentSegment = s; }
    std::uint32_t GetCurrentSegment() const { return m_currentSegment; }
    void SetFlags(std::uint32_t f) { m_flags = f; }
    std::uint32_t GetFlags() const { return m_flags; }
    void SetEdgeMode(std::uint32_t m) { m_edgeMode = m; }
    std::uint32_t GetEdgeMode() const { return m_edgeMode; }

    // The two halves of the segment-range test, and both.
    bool HasStarted() const { return m_firstSegment == 0 || m_currentSegment >= m_firstSegment; }
    bool HasEnded() const { return m_endSegment != 0 && m_currentSegment >= m_endSegment; }
    bool InSegmentRange() const { return HasStarted() && !HasEnded(); }

protected:
    // The camera's view size; (0, 0) without a camera.
    void ViewSize(float* width, float* height) const;
    // flow x speed factor.
    Vec3 Step() const { return m_flow.MulScalar(m_speedFactor); }

    Vec3 m_flow;
    Vec3 m_basePosition;
    Vec3 m_wrapOffset;
    float m_speedFactor = 1.0f;
    std::uint32_t m_firstSegment = 0;
    std::uint32_t m_endSegment = 0;
    std::uint32_t m_currentSegment = 0;
    std::uint32_t m_flags = 0;
    std::uint32_t m_edgeMode = STAGE_EDGE_PLACE_ON_SEGMENT;
    CGameCamera* m_camera = nullptr; // borrowed
};

// A picture behind the race. Its base position is in view widths and
// heights. It scrolls with the flow (wrapping round by the view width times
// the wrap count) or pans its source rectangle from a start to an end.
class CStageBackdrop : public CStageObject {
public:
    CStageBackdrop() = default;
    CStageBackdrop(const CStageBackdrop& other);
    ~CStageBackdrop() override;

    bool Load(const char* fileName) override;
    bool LoadFromPack(CqenPackFile* pack, const char* name);
    CStageObject* Clone() const override;
    void Update() override;
    void Draw(CRenderList* list) override;
    void ReleaseDrawable() override;
    void Place() override;
    // Also hands the camera to the picture.
    void SetCamera(CGameCamera* camera) override;

    void SetPanMode(std::uint32_t mode) { m_panMode = static_cast<std::uint8_t>(mode & 0xFF); }
    std::uint8_t GetPanMode() const { return m_panMode; }
    // A null rectangle changes nothing.
    void SetPanStart(const FRect* r);
    void SetPanEnd(const FRect* r);
    void SetPanLength(float length) { m_panLength = length; }
    float GetPanned() const { return m_panned; }
    void SetFill(std::int32_t fill) { m_fill = fill; }
    void SetWrapCount(std::uint32_t count) { m_wrapCount = static_cast<std::uint8_t>(count & 0xFF); }
    void SetSourceRect(const FRect& r);
    CImageSprite* GetPicture() const { return m_picture; }

private:
    CImageSprite* m_picture = nullptr; // owned; its texture shared with clones
    std::uint8_t m_panMode = 0;
    FRect m_panStart;
    FRect m_panEnd;
    float m_panLength = 0.0f;
    float m_panned = 0.0f;
    std::int32_t m_fill = 0;
    std::uint8_t m_wrapCount = 1;
};

// A picture placed on the course with a random offset (the race's shared
// generator, so every peer places it alike).
class CStageSpriteObject : public CStageObject {
public:
    CStageSpriteObject() = default;
    CStageSpriteObject(const CStageSpriteObject& other);
    ~CStageSpriteObject() override;

    bool Load(const char* fileName) override;
    bool LoadFromPack(CqenPackFile* pack, const char* name);
    CStageObject* Clone() const override;
    void Update() override;
    void Draw(CRenderList* list) override;
    void ReleaseDrawable() override;
    void Place() override;
    void SetCamera(CGameCamera* camera) override;

    void SetScatter(Vec3 scatter) { m_scatter = scatter; }
    void SetSourceRect(const FRect& r);
    CImageSprite* GetPicture() const { return m_picture; }

private:
    CImageSprite* m_picture = nullptr; // owned; its texture shared with clones
    Vec3 m_scatter;
};

// A model with collision spheres. Sphere centres are offsets from the
// model's position, neither scaled nor rotated.
class CStageModelObject : public CStageObject {
public:
    CStageModelObject() = default;
    CStageModelObject(const CStageModelObject& other);
    ~CStageModelObject() override;

    bool Load(const char* fileName) override;
    // False when the entry is missing, unreadable or not a model.
    bool LoadFromPack(CqenPackFile* pack, const char* name);
    CStageObject* Clone() const override;
    void Update() override;
    void Draw(CRenderList* list) override;
    void ReleaseDrawable() override;
    void Place() override;

    void SetTurnFactor(float f) { m_turnFactor = f; }
    void SetModelScale(Vec3 scale);
    // count spheres with zero centres (any earlier ones dropped).
    void CreateSpheres(std::uint32_t count);
    // Copies the record when i < count.
    void SetSphere(const StageSphere& sphere, std::uint32_t i);
    std::uint32_t GetSphereCount() const { return m_sphereCount; }
    // Null when i >= count.
    const StageSphere* GetSphere(std::uint32_t i) const;
    // A zero sphere when i >= count.
    Sphere GetSphereWorld(std::uint32_t i) const;
    // Logic-screen (x, y, radius); zeros when i >= count.
    Vec3 GetSphereScreen(std::uint32_t i) const;
    // The model's position; zeros without a model.
    Vec3 GetPosition() const;
    // Stays valid and current while the object keeps its model (the perch of
    // an enemy); a new Load replaces the model, and with it this address.
    const Vec3* GetPositionPtr() const;
    CActorModel* GetModel() const { return m_model; }

private:
    CActorModel* m_model = nullptr; // owned; its mesh shared with clones
    float m_turnFactor = 0.0f;
    std::uint32_t m_sphereCount = 0;
    StageSphere* m_spheres = nullptr; // owned
    Vec3 m_zero;
};

// A named effect of the effect manager placed on the course, with collision
// spheres; it can sink once past its drop threshold.
class CStageEffectObject : public CStageObject {
public:
    static constexpr std::size_t kNameSize = 260;

    CStageEffectObject();
    // Copies the settings and plays a new instance of the effect.
    CStageEffectObject(const CStageEffectObject& other);
    ~CStageEffectObject() override;

    // Plays the named effect (unmanaged, following the object); true even
    // when no loaded effect has that name (the object then shows nothing).
    bool Load(const char* name) override;
    CStageObject* Clone() const override;
    void Update() override;
    void Draw(CRenderList* list) override;
    void ReleaseDrawable() override;
    void Place() override;

    void SetTurnFactor(float f) { m_turnFactor = f; }
    void SetScale(Vec3 scale) { m_scale = scale; }
    void CreateSpheres(std::uint32_t count);
    void SetSphere(const StageSphere& sphere, std::uint32_t i);
    std::uint32_t GetSphereCount() const { return m_sphereCount; }
    const StageSphere* GetSphere(std::uint32_t i) const;
    Sphere GetSphereWorld(std::uint32_t i) const;
    Vec3 GetSphereScreen(std::uint32_t i) const;
    float GetDropThreshold() const { return m_dropThreshold; }
    void SetDropThreshold(float t) { m_dropThreshold = t; }
    const Vec3& GetPosition() const { return m_position; }
    const Vec3& GetRotation() const { return m_rotation; }
    const char* GetName() const { return m_name; }
    CEffect* GetEffect() const { return m_effect; }

private:
    void Play();

    CEffect* m_effect = nullptr; // owned (back to its pool on release)
    char m_name[kNameSize] = {};
    Vec3 m_position;
    Vec3 m_scale{1.0f, 1.0f, 1.0f};
    Vec3 m_rotation; // degrees
    float m_turnFactor = 0.0f;
    float m_dropThreshold = 0.0f;
    std::uint32_t m_sphereCount = 0;
    StageSphere* m_spheres = nullptr; // owned
};

// The turn toward the camera of models and effect objects: the rotation
// about y, in degrees, of an object at `position` with `turnFactor`.
float StageTurnTowardCamera(const CGameCamera* camera, const Vec3& position, float turnFactor);
// The logic-screen circle of a world sphere seen by `camera` (radius scaled
// by 1024 / view width).
Vec3 StageSphereScreen(const CGameCamera* camera, const Sphere& sphere);
