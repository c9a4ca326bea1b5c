/*
 * Builds view and projection matrices for Direct3D 9 and converts between world points and
 * back-buffer pixels. SetViewport, SetOrtho or SetPerspective, and LookAt fill the camera's
 * members without touching the device state; Apply then sends them to the device and makes the
 * camera current there. WorldToScreen and ScreenToRay work from the same members, so they need
 * those set but not Apply. Matrices take row vectors, so the view is multiplied first and
 * translation sits in elements 12 to 14. The device pointer is shared by all cameras and may be
 * null.
 */
#include "engine/graphics/Camera.h"

#include "engine/core/AppWindow.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/math/Trig.h"

#include <atomic>
#include <cmath>
#include <cstring>

CGraphicsDevice* CCamera::s_Device = nullptr;

namespace {

// The loading thread may set it while the main thread reads it.
std::atomic<CCamera*> g_CurrentCamera{nullptr};

// The constructor of the static instance does the registration during static initialisation, so no
// camera has to exist first. It hands over the address of s_Device, not its value, which lets the
// pointer be filled in later.
struct Publisher {
    Publisher()
    {
        CGraphicsDevice::RegisterDevicePointer(&CCamera::s_Device);
        CGraphicsDevice::s_ViewportOriginOf = &CCamera::ViewportOriginOf;
    }
} s_publisher;

// Below this |w| a point counts as lying in the eye plane: dividing by it
// still gives a finite position, far off the screen on the point's side.
constexpr float kMinW = 1e-6f;

constexpr Matrix4 kZeroMatrix(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

D3DMATRIX ToD3D(const Matrix4& m)
{
    D3DMATRIX d;
    // The copy takes its size from the destination, so a size mismatch would read past the source
    // or leave part of it out.
    static_assert(sizeof(d) == sizeof(m.m));
    std::memcpy(&d, m.m, sizeof(d));
    return d;
}

// A camera without a projection divides by 0: the centre of the screen
// instead of infinities that would normalise to NaN.
float DivOrZero(float n, float d)
{
    return d != 0.0f ? n / d : 0.0f;
}

} // namespace

CCamera::CCamera()
{
    m_view = kZeroMatrix;
    m_billboard = kZeroMatrix;
    m_projection.projection = kZeroMatrix;
}

CCamera::~CCamera()
{
    if (s_Device != nullptr && s_Device->GetCamera() == this)
        s_Device->SetCamera(nullptr);
    // The exchange needs a modifiable expected value and overwrites it on failure, hence the local
    // copy. Comparing and clearing in one atomic step keeps a camera set meanwhile by another
    // thread from being wiped.
    CCamera* self = this;
    g_CurrentCamera.compare_exchange_strong(self, nullptr);
}

void CCamera::SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    m_projection.viewportX = x;
    m_projection.viewportY = y;
    m_projection.viewportWidth = width;
    m_projection.viewportHeight = height;
    if (s_Device == nullptr)
        return;
    // The back buffer's size is copied here once. After it changes, a full-size viewport needs
    // another call.
    const D3DPRESENT_PARAMETERS& pp = s_Device->GetPresentParameters();
    if (width == 0)
        m_projection.viewportWidth = pp.BackBufferWidth;
    if (height == 0)
        m_projection.viewportHeight = pp.BackBufferHeight;
}

// Depth maps nearZ to 0 and farZ to 1: with 1 and 101, element 10 is 0.01 and element 14 is -0.01,
// so z = 101 gives 1.01 - 0.01 = 1. Width, height and the depth range must not be zero, since each
// is a divisor.
CCamera* CCamera::SetOrtho(float width, float height, float nearZ, float farZ)
{
    m_projection.orthoWidth = width;
    m_projection.orthoHeight = height;
    m_projection.nearZ = nearZ;
    m_projection.farZ = farZ;
    Matrix4& p = m_projection.projection;
    p.SetIdentity();
    p.m[0] = 2.0f / width;
    p.m[5] = 2.0f / height;
    p.m[10] = 1.0f / (farZ - nearZ);
    p.m[14] = nearZ / (nearZ - farZ);
    return this;
}

CCamera* CCamera::SetPerspective(int fovDegrees, float aspect, float nearZ, float farZ)
{
    m_projection.fov = static_cast<float>(fovDegrees);
    if (aspect < 0.0f && s_Device != nullptr) {
        const CAppWindow* w = s_Device->GetWindow();
        const D3DPRESENT_PARAMETERS& pp = s_Device->GetPresentParameters();
        // The client area may differ in shape from the back buffer, so it comes first; a zero size
        // falls through to the back buffer, which avoids dividing by zero.
        if (w != nullptr && w->GetClientWidth() > 0 && w->GetClientHeight() > 0)
            aspect = static_cast<float>(w->GetClientWidth()) / static_cast<float>(w->GetClientHeight());
        else if (pp.BackBufferWidth > 0 && pp.BackBufferHeight > 0)
            aspect = static_cast<float>(pp.BackBufferWidth) / static_cast<float>(pp.BackBufferHeight);
    }
    m_projection.aspect = aspect;
    m_projection.nearZ = nearZ;
    m_projection.farZ = farZ;
    // The product is rounded to single precision before it is halved.
    const float radians = m_projection.fov * kDegToRad;
    const float half = radians * 0.5f;
    const float t = qen::Tan(half);
    Matrix4& p = m_projection.projection;
    p.SetIdentity();
    // The field of view is the full vertical angle. At 90 degrees and aspect 2, t is 1, so the x
    // scale is 0.5 and the y scale 1.
    p.m[0] = 1.0f / (t * aspect);
    p.m[5] = 1.0f / t;
    p.m[10] = farZ / (farZ - nearZ);
    // With element 15 at zero, this makes w the view-space depth, so the later division by w
    // shrinks distant points.
    p.m[11] = 1.0f;
    p.m[14] = nearZ * farZ / (nearZ - farZ);
    p.m[15] = 0.0f;
    return this;
}

void CCamera::LookAt(const Vec3* eye, const Vec3* at, const Vec3* up)
{
    if (eye == nullptr || at == nullptr || up == nullptr)
        return;
    m_eye = *eye;
    m_target = *at;
    m_up = *up;
    Vec3 b = eye->Sub(*at);
    m_distance = -b.Length();
    b = b.Normalized();
    // The horizontal length is |x| + |z|, not the Euclidean one.
    const float yaw = RadToDeg(qen::Atan2(b.x, b.z)) + 180.0f;
    // For an eye offset of (1, 2, 1) this gives atan(2 / 2) = 45 degrees, where the Euclidean
    // length would give about 54.7.
    const float pitch = RadToDeg(qen::Atan2(b.y, std::fabs(b.x) + std::fabs(b.z)));
    m_angles = Vec3(pitch, yaw, 0.0f);
    const Vec3 f = b.Negate();
    // Up need not be perpendicular to the view direction, because u is rebuilt from f and r. It
    // must not be parallel to it: the cross product would be zero and leave no right axis.
    const Vec3 r = up->Cross(&f).Normalized();
    const Vec3 u = f.Cross(&r).Normalized();
    m_view = Matrix4(r.x, u.x, f.x, 0.0f, r.y, u.y, f.y, 0.0f, r.z, u.z, f.z, 0.0f, -r.Dot(*eye), -u.Dot(*eye),
                     -f.Dot(*eye), 1.0f);
    // Dropping the translation leaves the rotation alone, so its inverse turns camera axes into
    // world axes without moving a billboard.
    Matrix4 rotation = m_view;
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
    rotation.m[15] = 1.0f;
    m_billboard = rotation.Inverse();
}

int CCamera::Apply()
{
    if (s_Device == nullptr || s_Device->GetD3DDevice() == nullptr)
        return 0;
    IDirect3DDevice9* d = s_Device->GetD3DDevice();
    const D3DVIEWPORT9 vp{m_projection.viewportX, m_projection.viewportY, m_projection.viewportWidth,
                          m_projection.viewportHeight, 0.0f, 1.0f};
    // A refusal returns before the transforms and the current camera are changed.
    if (FAILED(d->SetViewport(&vp)))
        return 0;
    const D3DMATRIX view = ToD3D(m_view);
    const D3DMATRIX projection = ToD3D(m_projection.projection);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    // Installed here as well: the 2D draws must read this class's origin.
    CGraphicsDevice::s_ViewportOriginOf = &CCamera::ViewportOriginOf;
    s_Device->SetCamera(this);
    return 1;
}

Matrix4* CCamera::GetViewProjection(Matrix4* out) const
{
    if (out != nullptr)
        *out = m_view.Multiply(m_projection.projection);
    return out;
}

void CCamera::WorldToScreen(const Vec3* point, float* x, float* y, float* z) const
{
    if (point == nullptr || x == nullptr || y == nullptr)
        return;
    Vec4 v(point->x, point->y, point->z, 1.0f);
    v.Transform(m_view);
    v.Transform(m_projection.projection);
    float w = v.w;
    if (std::fabs(w) < kMinW)
        w = std::copysign(kMinW, w);
    // For a viewport at x = 100 that is 800 wide, x / w = 0.5 lands on 100 + 400 * 1.5 = 700. Y is
    // flipped because screen rows grow downwards.
    const float vx = static_cast<float>(m_projection.viewportX);
    const float vy = static_cast<float>(m_projection.viewportY);
    const float vw = static_cast<float>(m_projection.viewportWidth);
    const float vh = static_cast<float>(m_projection.viewportHeight);
    *x = vx + vw * 0.5f * (v.x / w + 1.0f);
    *y = vy + vh * 0.5f * (1.0f - v.y / w);
    if (z != nullptr)
        *z = v.z / w;
}

void CCamera::ScreenToRay(float x, float y, Vec3* out) const
{
    if (out == nullptr)
        return;
    Matrix4 inverse;
    m_view.InverseTo(inverse);
    const float vx = static_cast<float>(m_projection.viewportX);
    const float vy = static_cast<float>(m_projection.viewportY);
    const float vw = static_cast<float>(m_projection.viewportWidth);
    const float vh = static_cast<float>(m_projection.viewportHeight);
    const Matrix4& p = m_projection.projection;
    // Relative to the viewport's own origin; at the origin x - 0 is x exactly.
    // A viewport without a size looks through its centre.
    const float nx = vw > 0.0f ? (x - vx) * 2.0f / vw - 1.0f : 0.0f;
    const float ny = vh > 0.0f ? (y - vy) * 2.0f / vh - 1.0f : 0.0f;
    // Undoes the projection at view depth 1. Pixel 700 in that 800-wide viewport gives nx = 0.5,
    // and an x scale of 0.5 turns it into a = 1.
    const float a = DivOrZero(nx, p.m[0]);
    const float b = -DivOrZero(ny, p.m[5]);
    Vec3 direction;
    Vec3(a, b, 1.0f).TransformNormal(inverse, &direction);
    *out = direction.Normalized();
}

// A null camera yields the origin (0, 0), so 2D draws work before any camera is applied.
void CCamera::ViewportOriginOf(const CCamera* camera, float* x, float* y)
{
    const float ox = camera != nullptr ? static_cast<float>(camera->m_projection.viewportX) : 0.0f;
    const float oy = camera != nullptr ? static_cast<float>(camera->m_projection.viewportY) : 0.0f;
    if (x != nullptr)
        *x = ox;
    if (y != nullptr)
        *y = oy;
}

void SetCurrentCamera(CCamera* camera)
{
    g_CurrentCamera.store(camera);
}

// The atomic covers the pointer, not the camera's lifetime: a caller must make sure the camera
// outlives its use of the result.
CCamera* GetCurrentCamera()
{
    return g_CurrentCamera.load();
}
