// The game's camera: an eye and a target, a zoom that sets the field of
// view (60 degrees at zoom 1), a perspective or a fixed-size (orthographic)
// projection, the presets of the scenes, and the conversions between the
// 1024x768 logical screen, the device screen and the plane looked at.
#pragma once

#include "engine/graphics/Camera.h"
#include "engine/math/Geometry.h"

#include <cstdint>

enum GameCameraMode : std::int32_t {
    CAMERA_PERSPECTIVE = 0,
    CAMERA_FIXED_SIZE = 1,
};

class CGameCamera : public CCamera {
public:
    static constexpr float kBaseFov = 60.0f;
    static constexpr float kNear = 0.1f;
    static constexpr float kFar = 1500.0f;
    // A zoom whose field of view reaches this is refused: the view would
    // fold over (60 / zoom at 180 degrees and beyond), and 0 would divide.
    static constexpr float kMaxFov = 179.0f;

    // Zoom 1, perspective, the whole back buffer; not aimed, not applied.
    CGameCamera();
    ~CGameCamera() override;
    const char* GetClassName() const override { return "CGameCamera"; }

    // A width or height of 0 takes the back buffer's; the screen rectangle follows.
    void SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    int Apply() { return CCamera::Apply(); }

    using CCamera::GetEye;
    void GetEye(Vec3* out) const;
    float GetZoom() const { return m_zoom; }
    GameCameraMode GetMode() const { return m_mode; }
    void GetViewSize(float* width, float* height) const;
    void GetScreenRect(FRect* out) const;
    // A logical-screen point on the plane looked at.
    void ScreenToView(float x, float y, Vec3* out) const;
    // The ray through a back-buffer point for either projection: from the
    // eye in perspective; in the fixed-size view every ray runs along the
    // view from the point of the eye plane under the screen point (the
    // engine camera's ScreenToRay is the perspective ray only).
    void ScreenToRayFrom(float x, float y, Vec3* origin, Vec3* direction) const;
    float GetEyeDistance(const Vec3* point) const;

    void UpdateFixedSize();
    // Ignored for a zoom that is not finite, not above 0, or whose field of
    // view would reach kMaxFov (a failed or damaged map gives 0).
    void SetZoom(float zoom);
    void SetPreset(std::int32_t kind);

private:
    void Reproject();
    void CopyViewSize();

    Vec3 m_eyePoint;
    Vec3 m_targetPoint;
    GameCameraMode m_mode = CAMERA_PERSPECTIVE;
    FRect m_screenRect;
    float m_zoom = 1.0f;
    float m_viewWidth = 0.0f;
    float m_viewHeight = 0.0f;
};
