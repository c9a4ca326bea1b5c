// Placed objects of the game: collision parameters, a transform in degrees,
// a movement vector, an alpha that can blink, a camera and the projection to
// the screen. The base of image sprites, actor models, items and shots.
//
// Screen positions and circles are on the 1024x768 logic screen (the same on
// every peer whatever its window size); a drawing caller that wants window
// pixels multiplies by g_ScreenScaleX/Y.
#pragma once

#include "engine/math/Math.h"

class CCamera;

class CGameObjectBase {
public:
    CGameObjectBase() = default;
    CGameObjectBase(const CGameObjectBase&) = default;
    CGameObjectBase& operator=(const CGameObjectBase&) = delete;
    virtual ~CGameObjectBase() = default;

    float GetMass() const { return m_mass; }

protected:
    Vec3 m_centreOffsetBase;
    float m_radius = 1.0f;
    float m_screenSizeBase = 420.0f; // projected radius = base / depth x zoom
    float m_mass = 1.0f;
    float m_factor = 1.5f;
};

// What a game object asks of its camera beyond the engine camera: the game
// camera's zoom and view size. The game camera installs them; a plain engine
// camera has zoom 1 and its orthographic size as its view size.
struct GameCameraLens {
    float (*zoom)(const CCamera* camera) = nullptr;
    void (*viewSize)(const CCamera* camera, float* width, float* height) = nullptr;
};
void SetGameCameraLens(const GameCameraLens& lens);
float GetCameraZoom(const CCamera* camera);
void GetCameraViewSize(const CCamera* camera, float* width, float* height);

class CGameObject : public CGameObjectBase {
public:
    CGameObject();
    // Copies the base, the matrix, the caches, the centre offset, the camera
    // and the transform; the movement vector and the world centre start at zero.
    CGameObject(const CGameObject& other);
    CGameObject& operator=(const CGameObject&) = delete;
    ~CGameObject() override = default;

    void SetCollisionParams(const Vec3* offset, float radius, float screenSizeBase, float mass, float factor);

    CCamera* GetCamera() const { return m_camera; }
    void SetCamera(CCamera* camera) { m_camera = camera; }
    float GetAlpha() const { return m_alpha; }
    void SetAlpha(float alpha) { m_alpha = alpha; }

    void SetPosition(float x, float y, float z) { m_position.Set(x, y, z); }
    void SetPositionV(const Vec3* v) { m_position.CopyFromPtr(v); }
    // The getters copy the stored values into a cache and return the cache.
    Vec3* GetPosition();
    void SetRotation(float x, float y, float z) { m_rotation.Set(x, y, z); }
    void SetRotationV(const Vec3* v) { m_rotation.CopyFromPtr(v); }
    Vec3* GetRotation();
    void SetScale(float x, float y, float z) { m_scale.Set(x, y, z); }
    void SetScaleV(const Vec3* v) { m_scale.CopyFromPtr(v); }
    Vec3* GetScale();
    void SetMoveVector(const Vec3* v) { m_moveVector.CopyFromPtr(v); }
    void SetMoveVectorXYZ(float x, float y, float z) { m_moveVector.Set(x, y, z); }
    Vec3* GetMoveVector() { return &m_moveVector; }
    void SetCenterOffset(const Vec3* v) { m_centreOffset.CopyFromPtr(v); }
    Vec3* GetCenterOffset() { return &m_centreOffset; }
    float GetScreenSizeBase() const { return m_screenSizeBase; }
    float GetScreenX() const { return m_screenX; }
    float GetScreenY() const { return m_screenY; }

    // scale x 0.01
    Vec3 GetScaleFactor() const;
    // Projects the position (and the centre offset as a point) through the
    // camera and refreshes the world centre: position + centre offset x
    // scale x 0.01.
    void UpdateProjection();
    Vec3 GetWorldCenter();
    // Stable addresses for effects that follow the object every frame.
    const Vec3* GetWorldCenterPtr()
    {
        UpdateProjection();
        return &m_worldCentre;
    }
    const Vec3* GetPositionPtr() const { return &m_position; }
    const Vec3* GetRotationPtr() const { return &m_rotation; }
    // Rotation (X, Y, Z in degrees), rows scaled, then translated; into out
    // when given.
    void BuildWorldMatrix(Matrix4* out);
    const Matrix4& GetWorldMatrix() const { return m_world; }
    // (x, y, radius) on the logic screen: radius = screen size base / depth x
    // zoom; 0 for an object nearer the eye than the camera's near plane.
    Vec3 GetScreenCircle();
    // On the camera ray through the layout point (x, y) (window pixels x * sx,
    // y * sy), `distance` from the eye; ...Depth puts it `depth` in front of
    // the eye along z.
    void PlaceAtScreen(float x, float y, float distance, float sx, float sy);
    void PlaceAtScreenDepth(float x, float y, float depth, float sx, float sy);
    // One frame of a blink of `period` seconds at 60 frames per second:
    // opaque, transparent, opaque.
    void Blink(float period);

protected:
    Matrix4 m_world;
    Vec3 m_moveVector;
    Vec3 m_positionCache;
    Vec3 m_rotationCache;
    Vec3 m_scaleCache;
    Vec3 m_centreOffset; // hundredths of the scale
    Vec3 m_worldCentre;
    float m_screenX = 0.0f;
    float m_screenY = 0.0f;
    float m_screenX2 = 0.0f;
    float m_screenY2 = 0.0f;
    CCamera* m_camera = nullptr; // borrowed
    Vec3 m_position;
    Vec3 m_rotation; // degrees
    Vec3 m_scale{1.0f, 1.0f, 1.0f};
    float m_alpha = 1.0f;
    float m_blinkPhase = 0.0f; // degrees, 0..180
};
