/*
 * Keeps an object's transform and derives from it the world matrix, the world centre and the
 * position and size on the logic screen. Derived values are not updated by the setters:
 * UpdateProjection refreshes them, and the methods that return a centre, circle or matrix call it
 * first. Zoom and view size come through one installed lens shared by all cameras, with fallbacks
 * while its functions are null. The camera is borrowed and may be null, in which case projection
 * and screen placement are skipped.
 */
#include "game/base/GameObject.h"

#include "engine/graphics/Camera.h"
#include "engine/math/Trig.h"
#include "game/base/ScreenHelpers.h"

#include <cmath>

namespace {

// The game camera's near plane, for cameras that have none.
constexpr float kDefaultNearZ = 0.1f;

GameCameraLens s_lens;

} // namespace

void SetGameCameraLens(const GameCameraLens& lens)
{
    s_lens = lens;
}

float GetCameraZoom(const CCamera* camera)
{
    if (camera == nullptr)
        return 1.0f;
    return s_lens.zoom != nullptr ? s_lens.zoom(camera) : 1.0f;
}

// A null camera yields 0 x 0, and either output may be null when the caller wants one side only.
void GetCameraViewSize(const CCamera* camera, float* width, float* height)
{
    float w = 0.0f;
    float h = 0.0f;
    if (camera != nullptr) {
        if (s_lens.viewSize != nullptr) {
            s_lens.viewSize(camera, &w, &h);
        } else {
            w = camera->GetProjection()->orthoWidth;
            h = camera->GetProjection()->orthoHeight;
        }
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

CGameObject::CGameObject()
{
    // The move vector, still zero at this point, serves as the zero centre offset. The radius and
    // screen size base given here replace the defaults of the base class.
    SetCollisionParams(&m_moveVector, 0.625f, 250.0f, 1.0f, 1.5f);
}

// The screen coordinates are not copied either; they stay 0 until the first UpdateProjection with
// a camera. The copy borrows the same camera.
CGameObject::CGameObject(const CGameObject& other)
    : CGameObjectBase(other),
      m_world(other.m_world),
      m_positionCache(other.m_positionCache),
      m_rotationCache(other.m_rotationCache),
      m_scaleCache(other.m_scaleCache),
      m_centreOffset(other.m_centreOffset),
      m_camera(other.m_camera),
      m_position(other.m_position),
      m_rotation(other.m_rotation),
      m_scale(other.m_scale),
      m_alpha(other.m_alpha),
      m_blinkPhase(other.m_blinkPhase)
{
}

void CGameObject::SetCollisionParams(const Vec3* offset, float radius, float screenSizeBase, float mass, float factor)
{
    m_centreOffsetBase.CopyFromPtr(offset);
    m_radius = radius;
    m_screenSizeBase = screenSizeBase;
    m_mass = mass;
    m_factor = factor;
}

Vec3* CGameObject::GetPosition()
{
    // Writing through the returned pointer changes the cache, not the object, and the next call
    // overwrites it. The rotation and scale getters work the same way.
    m_positionCache = m_position;
    return &m_positionCache;
}

Vec3* CGameObject::GetRotation()
{
    m_rotationCache = m_rotation;
    return &m_rotationCache;
}

Vec3* CGameObject::GetScale()
{
    m_scaleCache = m_scale;
    return &m_scaleCache;
}

Vec3 CGameObject::GetScaleFactor() const
{
    return m_scale.MulScalar(0.01f);
}

void CGameObject::UpdateProjection()
{
    m_rotationCache = m_rotation;
    if (m_camera != nullptr) {
        ProjectToLogicScreen(m_camera, &m_position, &m_screenX, &m_screenY, nullptr);
        ProjectToLogicScreen(m_camera, &m_centreOffset, &m_screenX2, &m_screenY2, nullptr);
    }
    // Needs no camera, so the centre is refreshed even when nothing is projected. At position (10,
    // 0, 0), offset (0, 5, 0) and scale 200 the factor is 2 and the centre (10, 10, 0).
    m_worldCentre = m_position.Add(m_centreOffset.MulComponents(GetScaleFactor()));
}

Vec3 CGameObject::GetWorldCenter()
{
    UpdateProjection();
    return m_worldCentre;
}

void CGameObject::BuildWorldMatrix(Matrix4* out)
{
    UpdateProjection();
    // Setting the rotation starts the matrix afresh, so repeated builds do not accumulate. The
    // translation comes last so that the scale does not affect it. The scale is used as it stands
    // here, not in hundredths as for the world centre.
    m_world.SetRotationXYZ(&m_rotation);
    Matrix4::ScaleRowsBy(&m_scale, &m_world);
    Matrix4::TranslateBy(&m_world, &m_position);
    if (out != nullptr)
        *out = m_world;
}

Vec3 CGameObject::GetScreenCircle()
{
    UpdateProjection();
    if (m_camera == nullptr)
        return Vec3();
    Vec3 circle;
    ProjectToLogicScreen(m_camera, &m_worldCentre, &circle.x, &circle.y, nullptr);
    // Depth is measured along z alone, not as the distance to the eye. With a base of 250, depth
    // 10 and zoom 1 the radius is 25.
    const float depth = std::fabs(m_worldCentre.z - m_camera->GetEye().z);
    const float nearZ = m_camera->GetProjection()->nearZ > 0.0f ? m_camera->GetProjection()->nearZ : kDefaultNearZ;
    // In the eye plane the radius would be infinite and hit everything; an
    // object nearer than the near plane is not on the screen at all.
    circle.z = depth >= nearZ ? m_screenSizeBase / depth * GetCameraZoom(m_camera) : 0.0f;
    return circle;
}

void CGameObject::PlaceAtScreen(float x, float y, float distance, float sx, float sy)
{
    if (m_camera == nullptr)
        return;
    Vec3 ray;
    m_camera->ScreenToRay(x * sx, y * sy, &ray);
    m_position = m_camera->GetEye().Add(ray.MulScalar(distance));
}

void CGameObject::PlaceAtScreenDepth(float x, float y, float depth, float sx, float sy)
{
    if (m_camera == nullptr)
        return;
    Vec3 ray;
    m_camera->ScreenToRay(x * sx, y * sy, &ray);
    // A ray parallel to the screen never reaches that depth.
    if (!(std::fabs(ray.z) > 1e-6f))
        return;
    // Dividing by ray.z makes the z offset exactly the depth, whatever the ray's length: with
    // ray.z 0.5 and depth 10 the ray is multiplied by 20.
    m_position = m_camera->GetEye().Add(ray.MulScalar(depth / ray.z));
}

void CGameObject::Blink(float period)
{
    // Written as a negated test so that NaN also ends the blink and restores full opacity, like a
    // zero or negative period.
    if (!(period > 0.0f)) {
        m_blinkPhase = 0.0f;
        m_alpha = 1.0f;
        return;
    }
    // A period of 1 second advances 3 degrees a call: alpha reaches 0 at 90 degrees, after 30
    // calls, and the phase wraps after 60. A period of 1/60 second or less wraps on every call and
    // stays opaque.
    m_blinkPhase += 180.0f / (period * 60.0f);
    if (!(m_blinkPhase < 180.0f))
        m_blinkPhase = 0.0f;
    m_alpha = 1.0f - qen::Sin(std::fmod(m_blinkPhase, 180.0f) * kDegToRad);
}
