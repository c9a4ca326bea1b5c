/*
 * Holds the eye, the target and the zoom of the view and turns screen points into points or rays.
 * Every change of zoom or preset runs through Reproject, which rebuilds the projection for the
 * current mode and refreshes the cached view size, and then Apply. The constructor installs two
 * lens functions, so that code holding only a CCamera can still ask for zoom and view size.
 */
#include "game/race/GameCamera.h"

#include "engine/math/Numeric.h"
#include "engine/math/Trig.h"
#include "game/base/GameObject.h"
#include "game/base/ScreenHelpers.h"

#include <cmath>

namespace {

float LensZoom(const CCamera* camera)
{
    const auto* c = dynamic_cast<const CGameCamera*>(camera);
    return c != nullptr ? c->GetZoom() : 1.0f;
}

void LensViewSize(const CCamera* camera, float* width, float* height)
{
    if (const auto* c = dynamic_cast<const CGameCamera*>(camera)) {
        c->GetViewSize(width, height);
        return;
    }
    // Another kind of camera has no cached view size, so its orthographic size stands in; a null
    // camera gives 0 by 0.
    const CameraProjection* p = camera != nullptr ? camera->GetProjection() : nullptr;
    if (width != nullptr)
        *width = p != nullptr ? p->orthoWidth : 0.0f;
    if (height != nullptr)
        *height = p != nullptr ? p->orthoHeight : 0.0f;
}

} // namespace

CGameCamera::CGameCamera()
{
    SetGameCameraLens(GameCameraLens{LensZoom, LensViewSize});
    SetViewport(0, 0, 0, 0);
    SetPerspective(static_cast<int>(kBaseFov), -1.0f, kNear, kFar);
    CopyViewSize();
}

CGameCamera::~CGameCamera() = default;

void CGameCamera::SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    CCamera::SetViewport(x, y, width, height);
    m_screenRect = FRect();
    // Read back from the projection, not from the arguments, since a width or height of 0 has been
    // replaced there.
    m_screenRect.right = static_cast<float>(m_projection.viewportWidth);
    m_screenRect.bottom = static_cast<float>(m_projection.viewportHeight);
}

void CGameCamera::GetEye(Vec3* out) const
{
    if (out != nullptr)
        *out = m_eyePoint;
}

void CGameCamera::GetViewSize(float* width, float* height) const
{
    if (width != nullptr)
        *width = m_viewWidth;
    if (height != nullptr)
        *height = m_viewHeight;
}

void CGameCamera::GetScreenRect(FRect* out) const
{
    if (out != nullptr)
        *out = m_screenRect;
}

void CGameCamera::ScreenToView(float x, float y, Vec3* out) const
{
    if (out == nullptr)
        return;
    // Half the view size times the offset from the centre (512, 384), with y turned to point up:
    // (768, 192) gives a quarter of the width and a quarter of the height.
    out->x = (x - 512.0f) / 512.0f * m_viewWidth * 0.5f;
    out->y = (384.0f - y) / 384.0f * m_viewHeight * 0.5f;
    out->z = 0.0f;
}

void CGameCamera::ScreenToRayFrom(float x, float y, Vec3* origin, Vec3* direction) const
{
    if (m_mode != CAMERA_FIXED_SIZE) {
        if (origin != nullptr)
            *origin = CCamera::GetEye();
        ScreenToRay(x, y, direction);
        return;
    }
    Matrix4 inverse;
    m_view.InverseTo(inverse);
    const float vw = static_cast<float>(m_projection.viewportWidth);
    const float vh = static_cast<float>(m_projection.viewportHeight);
    // Runs from -1 to 1 across the viewport; an empty viewport gives 0, the view axis, instead of
    // a division by zero.
    const float nx = vw > 0.0f ? (x - static_cast<float>(m_projection.viewportX)) * 2.0f / vw - 1.0f : 0.0f;
    const float ny = vh > 0.0f ? (y - static_cast<float>(m_projection.viewportY)) * 2.0f / vh - 1.0f : 0.0f;
    // In view space the point lies half the ortho size times the normalised
    // position off the axis; rays all run along +z.
    const Vec3 offset(nx * m_projection.orthoWidth * 0.5f, -ny * m_projection.orthoHeight * 0.5f, 0.0f);
    Vec3 world;
    offset.TransformNormal(inverse, &world);
    if (origin != nullptr)
        *origin = CCamera::GetEye().Add(world);
    if (direction != nullptr) {
        Vec3 forward;
        Vec3(0.0f, 0.0f, 1.0f).TransformNormal(inverse, &forward);
        *direction = forward.Normalized();
    }
}

float CGameCamera::GetEyeDistance(const Vec3* point) const
{
    return Vec3Distance(&m_eyePoint, point);
}

void CGameCamera::UpdateFixedSize()
{
    const float d = Vec3Distance(&m_eyePoint, &m_targetPoint);
    // The factor halves the angle and turns degrees into radians. The result is the height a
    // perspective view would show at the target: 60 degrees at distance 7 give about 8.08, and a
    // width of about 10.78.
    const float height = qen::Tan(m_projection.fov * 0.008726646f) * d * 2.0f;
    const float width = height * 1024.0f / 768.0f;
    SetOrtho(width, height, kNear, kFar);
}

void CGameCamera::CopyViewSize()
{
    m_viewWidth = m_projection.orthoWidth;
    m_viewHeight = m_projection.orthoHeight;
}

void CGameCamera::Reproject()
{
    if (m_mode == CAMERA_FIXED_SIZE)
        UpdateFixedSize();
    else
        SetPerspective(TruncToInt32(m_projection.fov), -1.0f, kNear, kFar);
    CopyViewSize();
}

void CGameCamera::SetZoom(float zoom)
{
    if (!std::isfinite(zoom) || !(zoom > 0.0f) || !(kBaseFov / zoom < kMaxFov))
        return;
    m_zoom = zoom;
    // Set before Reproject, because both of its branches read the field of view.
    m_projection.fov = kBaseFov / zoom;
    Reproject();
    Apply();
}

void CGameCamera::SetPreset(std::int32_t kind)
{
    switch (kind) {
    case 3:
    case 4:
    case 6:
        m_eyePoint = Vec3(0.0f, 0.0f, -4.0f);
        m_targetPoint = Vec3();
        // The mode must be set before SetZoom, whose Reproject chooses the projection by it.
        m_mode = CAMERA_PERSPECTIVE;
        SetZoom(1.0f);
        break;
    case 7:
    case 8:
        m_eyePoint = Vec3(0.0f, 0.0f, -7.0f);
        m_targetPoint = Vec3();
        m_mode = CAMERA_FIXED_SIZE;
        break;
    default:
        break;
    }
    const Vec3 up(0.0f, 1.0f, 0.0f);
    LookAt(&m_eyePoint, &m_targetPoint, &up);
    // Comes after the eye and target are set, as the fixed size depends on their distance. An
    // unlisted kind keeps both and is only aimed and applied again.
    Reproject();
    Apply();
}
