// A view and a projection for the device: eye, target and up, the
// left-handed look-at view, an orthographic or perspective projection and a
// viewport in back-buffer pixels. It projects world points to the screen and
// screen points to world rays, and keeps the inverse of its view rotation for
// billboards. The game's camera derives from it and adds its own fields.
#pragma once

#include "engine/math/Math.h"

#include <cstdint>

class CGraphicsDevice;

// What a derived camera reads and writes of the projection.
struct CameraProjection {
    float fov = 0.0f;    // degrees
    float aspect = 0.0f; // width over height
    float orthoWidth = 0.0f;
    float orthoHeight = 0.0f;
    float nearZ = 0.0f;
    float farZ = 0.0f;
    Matrix4 projection;
    std::uint32_t viewportX = 0;
    std::uint32_t viewportY = 0;
    std::uint32_t viewportWidth = 0;
    std::uint32_t viewportHeight = 0;
};

class CCamera {
public:
    // Every member zero, the matrices included.
    CCamera();
    // Clears the device's current camera and the scene code's when either is
    // this camera, so neither is left pointing at a dead one.
    virtual ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    virtual const char* GetClassName() const { return "CCamera"; }

    // A width or height of 0 takes the back buffer's (kept as 0 without a device).
    void SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    // Direct3D's left-handed orthographic form.
    CCamera* SetOrtho(float width, float height, float nearZ, float farZ);
    // Direct3D's left-handed perspective form; a negative aspect takes the
    // window's client width over height when there is a device.
    CCamera* SetPerspective(int fovDegrees, float aspect, float nearZ, float farZ);
    // View, angles (pitch, yaw, 0), distance and billboard; nothing when any
    // pointer is null.
    void LookAt(const Vec3* eye, const Vec3* at, const Vec3* up);
    // Viewport (depth 0..1), view and projection to the device, and this
    // camera becomes the device's current camera. 0 without a device or when
    // the device refuses the viewport.
    int Apply();

    // view * projection into out; returns out.
    Matrix4* GetViewProjection(Matrix4* out) const;
    // Back-buffer position (and depth into z when given) of a world point.
    // Points behind the eye come out mirrored; a point in the eye plane comes
    // out far off the screen rather than at infinity.
    void WorldToScreen(const Vec3* point, float* x, float* y, float* z) const;
    // Unit world direction of the ray from the eye through a back-buffer
    // point, the inverse of WorldToScreen for any viewport.
    void ScreenToRay(float x, float y, Vec3* out) const;
    void ScreenToWorldRay(float x, float y, Vec3* out) const { ScreenToRay(x, y, out); }
    Vec3 GetDirection() const { return m_target.Sub(m_eye); }
    Vec3 GetDirectionNormalized() const { return GetDirection().Normalized(); }

    Matrix4* GetView() { return &m_view; }
    const Matrix4* GetView() const { return &m_view; }
    Matrix4* GetBillboard() { return &m_billboard; }
    const Matrix4* GetBillboard() const { return &m_billboard; }
    CameraProjection* GetProjection() { return &m_projection; }
    const CameraProjection* GetProjection() const { return &m_projection; }
    const Vec3& GetEye() const { return m_eye; }
    const Vec3& GetTarget() const { return m_target; }
    const Vec3& GetUp() const { return m_up; }
    float GetDistance() const { return m_distance; }
    const Vec3& GetAngles() const { return m_angles; }

    // The viewport origin of a camera, for the device's 2D draws.
    static void ViewportOriginOf(const CCamera* camera, float* x, float* y);

    // Published by the graphics device.
    static CGraphicsDevice* s_Device;

protected:
    Vec3 m_eye;
    Vec3 m_target;
    Vec3 m_up;
    float m_distance = 0.0f; // minus the eye-to-target distance
    Vec3 m_angles;           // degrees: pitch, yaw, 0
    Matrix4 m_view;
    Matrix4 m_billboard;
    CameraProjection m_projection;
};

// The camera the scene code made current: not owned, null at start, apart
// from the device's current camera.
void SetCurrentCamera(CCamera* camera);
CCamera* GetCurrentCamera();
