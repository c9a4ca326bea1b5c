/*
 * Moves, places and draws the four kinds of stage object: backdrops, sprites, models and effects.
 * Place puts an object at its base position, Update carries it along with the flow and, depending
 * on kind and edge mode, brings it back once it has left the screen, and Draw shows it. Each
 * object owns its picture, model or effect instance and its spheres; a clone gets its own. Setters
 * that reach into a picture or model do nothing until one is loaded, so loading comes first.
 * Sprite and effect placing draws random numbers, so the order of those calls matters.
 */
#include "game/race/StageObject.h"

#include "engine/core/ResourceBase.h"
#include "engine/effect/Effect.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/io/PackFile.h"
#include "engine/math/Random.h"
#include "engine/math/Trig.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;

// Objects leave by these two edges. One that is still beyond the right or top edge is on its way
// in and must not be put back, so those edges give false.
bool LeftByLeftOrBottom(const FRect& rect)
{
    int edge = -1;
    if (!IsRectOffScreen(&rect, &edge))
        return false;
    return edge == SCREEN_EDGE_LEFT || edge == SCREEN_EDGE_BOTTOM;
}

// A missing rectangle counts as size 0, which the backdrop's Draw takes as having nothing to
// stretch.
float SourceWidth(const FRect* r) { return r != nullptr ? r->right - r->left : 0.0f; }
float SourceHeight(const FRect* r) { return r != nullptr ? r->bottom - r->top : 0.0f; }

Vec3 ToVec3(const MapVec3& v) { return Vec3(v.x, v.y, v.z); }

// A new picture of its own in place of the old one, seeing the object's
// camera, from a loose file or from the pack. It stays, loaded or not.
bool LoadPicture(CImageSprite*& picture, CGameCamera* camera, bool fromPack, CqenPackFile* pack, const char* name)
{
    // Position and source rectangle are lost with the old picture, even when the new load fails,
    // so they have to be set again after loading.
    delete picture;
    picture = new CImageSprite();
    picture->SetCamera(camera);
    if (!fromPack)
        return picture->LoadFromFile(name);
    return pack != nullptr && picture->LoadFromPack(pack, name);
}

void SetPictureRect(CImageSprite* picture, const FRect& r)
{
    // The picture takes left, top, right, bottom, while FRect's constructor takes left, right,
    // top, bottom.
    if (picture != nullptr)
        picture->SetSourceRect(r.left, r.top, r.right, r.bottom);
}

// An array of count zero spheres; null for 0 (or when memory runs out, which
// the caller sees as count 0).
StageSphere* NewSpheres(std::uint32_t count)
{
    // The empty parentheses zero the elements; without them the offsets and radii could start with
    // garbage.
    return count != 0 ? new (std::nothrow) StageSphere[count]() : nullptr;
}

StageSphere* CopySpheres(const StageSphere* from, std::uint32_t count)
{
    // For count 0 the result is null and from is not read, so it may be null as well.
    StageSphere* to = NewSpheres(count);
    if (to != nullptr)
        std::copy(from, from + count, to);
    return to;
}

void ReplaceSpheres(StageSphere*& spheres, std::uint32_t& count, std::uint32_t newCount)
{
    delete[] spheres;
    spheres = NewSpheres(newCount);
    // The count follows the allocation and not the request, so the index checks elsewhere also
    // guard against a null array. The old spheres are not carried over, even for an equal count.
    count = spheres != nullptr ? newCount : 0;
}

Sphere SphereAt(const StageSphere* spheres, std::uint32_t count, std::uint32_t i, const Vec3& position)
{
    if (i >= count)
        return Sphere();
    // The offset is added without rotation or scale: an object at (10, 0, 5) with offset (0, 2, 0)
    // and radius 3 gives a sphere about (10, 2, 5), still of radius 3.
    return Sphere(position.Add(ToVec3(spheres[i].offset)), spheres[i].radius);
}

} // namespace

// Returns a small turn about y, in degrees, that grows as the object moves away from the view
// axis. It multiplies the y part of the cross product, whose length is the sine of the angle, by
// an eighth of the angle and by turnFactor. Straight ahead gives 0. With factor 1 and a level
// offset, 30 degrees to the side gives 0.5 x 15 x 0.25 = 1.875 and 90 degrees gives 11.25; the
// sign tells the side.
float StageTurnTowardCamera(const CGameCamera* camera, const Vec3& position, float turnFactor)
{
    if (camera == nullptr)
        return 0.0f;
    // The eye the view was built from, so that d and v agree.
    const Vec3& eye = camera->GetEye();
    const Vec3 d = position.Sub(eye).Normalized();
    const Vec3 v = camera->GetDirectionNormalized();
    // Rounding can put the dot of two unit vectors just past 1; acos of that
    // is NaN, which would spread into every position after it.
    const float a = qen::Acos(std::clamp(d.Dot(v), -1.0f, 1.0f));
    const Vec3 r = d.Cross(&v).MulScalar(a * 0.5f * kRadToDeg).MulScalar(0.25f * turnFactor);
    return r.y;
}

Vec3 StageSphereScreen(const CGameCamera* camera, const Sphere& sphere)
{
    if (camera == nullptr)
        return Vec3();
    // The result packs a circle into a vector: x and y are its centre on the logic screen and z
    // its radius. The radius is scaled by the view width alone and not by depth. On a logic screen
    // 640 wide, a view width of 20 and a radius of 2 would give 64.
    Vec3 out;
    ProjectToLogicScreen(camera, &sphere.centre, &out.x, &out.y, nullptr);
    float vw = 0.0f;
    camera->GetViewSize(&vw, nullptr);
    // No view width, no scale: 0 rather than an infinite circle.
    out.z = vw > 0.0f ? kLogicScreenWidth / vw * sphere.radius : 0.0f;
    return out;
}

// ---------------------------------------------------------------- base

void CStageObject::ViewSize(float* width, float* height) const
{
    // Both sizes are 0 without a camera, and either pointer may be null when the caller needs just
    // one of them.
    float w = 0.0f;
    float h = 0.0f;
    if (m_camera != nullptr)
        m_camera->GetViewSize(&w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

// ---------------------------------------------------------------- backdrop

CStageBackdrop::CStageBackdrop(const CStageBackdrop& other)
    : CStageObject(other),
      m_picture(other.m_picture != nullptr ? other.m_picture->Clone() : nullptr),
      m_panMode(other.m_panMode),
      m_panStart(other.m_panStart),
      m_panEnd(other.m_panEnd),
      m_panLength(other.m_panLength),
      m_panned(other.m_panned),
      m_fill(other.m_fill),
      m_wrapCount(other.m_wrapCount)
{
}

// The class name on the call makes plain that this class's own clean-up runs; a virtual call from
// a destructor would not reach a derived class anyway.
CStageBackdrop::~CStageBackdrop() { CStageBackdrop::ReleaseDrawable(); }

bool CStageBackdrop::Load(const char* fileName) { return LoadPicture(m_picture, m_camera, false, nullptr, fileName); }

bool CStageBackdrop::LoadFromPack(CqenPackFile* pack, const char* name)
{
    return LoadPicture(m_picture, m_camera, true, pack, name);
}

// The copy constructor clones the picture, so the two can be moved and cropped apart. The caller
// owns the result.
CStageObject* CStageBackdrop::Clone() const { return new CStageBackdrop(*this); }

void CStageBackdrop::Update()
{
    if (m_picture == nullptr || !InSegmentRange())
        return;
    if (m_panMode == 0) {
        // Scrolling: once the picture is a full view width to the left it jumps back against the
        // flow by wrapCount widths, each shortened by 0.05. With a view width of 20, wrapCount 2
        // and flow along -x, a picture at -20.3 moves forward by 39.9 to 19.6. Jumping from the
        // current position, not to a fixed one, keeps the overshoot.
        Vec3 p = m_picture->GetPosition()->Add(Step());
        float vw = 0.0f;
        ViewSize(&vw, nullptr);
        if (p.x < 0.0f && std::fabs(p.x) >= vw)
            p.SubAssign(m_flow.Normalized().MulScalar((vw - 0.05f) * static_cast<float>(m_wrapCount)));
        m_picture->SetPositionV(&p);
        return;
    }
    // Panning: the picture stays put while its source rectangle slides from start to end. It
    // advances by the length of the flow and stops at panLength: 50 of 200 gives t 0.25, so a left
    // edge going from 0 to 400 is at 100. Nothing here or in Place rewinds it.
    m_panned = std::min(m_panned + m_flow.Length(), m_panLength);
    // A pan of no length (a scroll record with the pan flag) is at its end.
    const float t = m_panLength > 0.0f ? m_panned / m_panLength : 1.0f;
    m_picture->SetSourceRect(m_panStart.left + (m_panEnd.left - m_panStart.left) * t,
                             m_panStart.top + (m_panEnd.top - m_panStart.top) * t,
                             m_panStart.right + (m_panEnd.right - m_panStart.right) * t,
                             m_panStart.bottom + (m_panEnd.bottom - m_panStart.bottom) * t);
}

void CStageBackdrop::Draw(CRenderList*)
{
    if (m_picture == nullptr || !InSegmentRange())
        return;
    if (m_fill == 0) {
        m_picture->DrawInWorld(0xFFFFFFFF, nullptr);
        return;
    }
    const FRect* source = m_picture->GetSourceRect();
    const float w = SourceWidth(source);
    const float h = SourceHeight(source);
    // An empty source has no size to stretch from: drawn as it is.
    if (w == 0.0f || h == 0.0f) {
        m_picture->DrawInWorld(0xFFFFFFFF, nullptr);
        return;
    }
    // Stretches the source to the whole logic screen, each axis by itself, so the proportions may
    // change. A 320 by 240 source on a 640 by 480 screen would get scale 2 in both.
    const Vec3 scale(kLogicScreenWidth / w, kLogicScreenHeight / h, 1.0f);
    m_picture->DrawInWorld(0xFFFFFFFF, &scale);
}

void CStageBackdrop::ReleaseDrawable()
{
    // With the picture null, Update, Draw and Place return at once and a second release does
    // nothing.
    delete m_picture;
    m_picture = nullptr;
}

void CStageBackdrop::Place()
{
    if (m_picture == nullptr)
        return;
    float vw = 0.0f;
    float vh = 0.0f;
    ViewSize(&vw, &vh);
    // The base x and y count in view sizes, not world units: 1.5 with a view width of 20 is 30.
    // Without fill a shorter picture is then raised by half the missing height, so one half as
    // tall as the screen goes up 4 in a view 16 high.
    Vec3 p = m_basePosition;
    p.x *= vw;
    p.y *= vh;
    // A picture shorter than the screen is raised until its top meets the view's.
    if (m_fill == 0)
        p.y += (1.0f - SourceHeight(m_picture->GetSourceRect()) / kLogicScreenHeight) * vh * 0.5f;
    m_picture->SetPositionV(&p);
}

void CStageBackdrop::SetCamera(CGameCamera* camera)
{
    // The picture keeps a camera pointer of its own, so both have to change together.
    CStageObject::SetCamera(camera);
    if (m_picture != nullptr)
        m_picture->SetCamera(camera);
}

void CStageBackdrop::SetPanStart(const FRect* r)
{
    // Null leaves the rectangle as it was.
    if (r != nullptr)
        m_panStart = *r;
}

void CStageBackdrop::SetPanEnd(const FRect* r)
{
    if (r != nullptr)
        m_panEnd = *r;
}

void CStageBackdrop::SetSourceRect(const FRect& r) { SetPictureRect(m_picture, r); }

// ---------------------------------------------------------------- sprite

CStageSpriteObject::CStageSpriteObject(const CStageSpriteObject& other)
    : CStageObject(other),
      m_picture(other.m_picture != nullptr ? other.m_picture->Clone() : nullptr),
      m_scatter(other.m_scatter)
{
}

CStageSpriteObject::~CStageSpriteObject() { CStageSpriteObject::ReleaseDrawable(); }

bool CStageSpriteObject::Load(const char* fileName) { return LoadPicture(m_picture, m_camera, false, nullptr, fileName); }

bool CStageSpriteObject::LoadFromPack(CqenPackFile* pack, const char* name)
{
    return LoadPicture(m_picture, m_camera, true, pack, name);
}

CStageObject* CStageSpriteObject::Clone() const { return new CStageSpriteObject(*this); }

void CStageSpriteObject::Update()
{
    // There is no test for the end here: a sprite past its end segment keeps drifting, but Place
    // then refuses to bring it back, so it leaves for good.
    if (m_picture == nullptr || !HasStarted())
        return;
    const Vec3 p = m_picture->GetPosition()->Add(Step());
    m_picture->SetPositionV(&p);
    // Objects of this mode wait for the map's PlaceObjects, whatever edge they have crossed.
    if (m_edgeMode == STAGE_EDGE_PLACE_ON_SEGMENT)
        return;
    FRect r;
    m_picture->GetScreenRect(&r);
    if (LeftByLeftOrBottom(r))
        Place();
}

void CStageSpriteObject::Draw(CRenderList*)
{
    // No segment test: a sprite that has not started is still drawn, resting where Place last put
    // it.
    if (m_picture != nullptr)
        m_picture->DrawInWorld(0xFFFFFFFF, nullptr);
}

void CStageSpriteObject::ReleaseDrawable()
{
    delete m_picture;
    m_picture = nullptr;
}

void CStageSpriteObject::Place()
{
    // The draw comes first, whatever the picture: every peer draws alike.
    if (HasEnded())
        return;
    // The scatter is drawn anew at each placing and added to the unchanged base, so offsets do not
    // build up over many returns.
    const Vec3 p = m_basePosition.Add(m_scatter.RandomInBox(1000));
    if (m_picture != nullptr)
        m_picture->SetPositionV(&p);
}

void CStageSpriteObject::SetCamera(CGameCamera* camera)
{
    CStageObject::SetCamera(camera);
    if (m_picture != nullptr)
        m_picture->SetCamera(camera);
}

void CStageSpriteObject::SetSourceRect(const FRect& r) { SetPictureRect(m_picture, r); }

// ---------------------------------------------------------------- model

CStageModelObject::CStageModelObject(const CStageModelObject& other)
    : CStageObject(other),
      m_model(other.m_model != nullptr ? other.m_model->Clone() : nullptr),
      m_turnFactor(other.m_turnFactor),
      m_spheres(CopySpheres(other.m_spheres, other.m_sphereCount))
{
    // Set in the body because it depends on whether the sphere array could be made; a failed copy
    // leaves count 0.
    m_sphereCount = m_spheres != nullptr ? other.m_sphereCount : 0;
}

CStageModelObject::~CStageModelObject() { CStageModelObject::ReleaseDrawable(); }

bool CStageModelObject::Load(const char* fileName)
{
    // A new model takes the place of the old one, whose position, rotation and scale go with it.
    // The spheres belong to this object and stay.
    delete m_model;
    m_model = new CActorModel();
    m_model->SetCamera(m_camera);
    return m_model->LoadFromFile(fileName, nullptr, nullptr, nullptr);
}

bool CStageModelObject::LoadFromPack(CqenPackFile* pack, const char* name)
{
    delete m_model;
    m_model = new CActorModel();
    m_model->SetCamera(m_camera);
    // Checked after the new model is made, so even a failed call leaves an empty model in place
    // and not the old one.
    if (pack == nullptr || name == nullptr)
        return false;
    // Kept in a local so the bytes stay there while the model is built from them; an entry that
    // cannot be read fails the load.
    const PackEntryData data = pack->ReadEntryData(name);
    return data && m_model->LoadFromPack(data.bytes, name, data.size, nullptr, nullptr, pack);
}

CStageObject* CStageModelObject::Clone() const { return new CStageModelObject(*this); }

void CStageModelObject::Update()
{
    if (m_model == nullptr || !HasStarted())
        return;
    const Vec3 p = m_model->GetPosition()->Add(Step());
    m_model->SetPositionV(&p);
    if (m_camera != nullptr) {
        Vec3 rotation = *m_model->GetRotation();
        // The turn is worked out from the position just moved to. Only y is replaced; x and z
        // rotation stay as they were.
        rotation.y = StageTurnTowardCamera(m_camera, p, m_turnFactor);
        m_model->SetRotationV(&rotation);
    }
    // A model past its end segment is not brought back, and this test is needed here because the
    // model's Place does not ask.
    if (m_edgeMode == STAGE_EDGE_PLACE_ON_SEGMENT || HasEnded())
        return;
    FRect r;
    m_model->GetScreenRect(&r);
    if (!LeftByLeftOrBottom(r))
        return;
    // Wrapping adds the offset to the current position and so keeps the overshoot: -12.3 with an
    // offset of 40 becomes 27.7. Repeats that share an offset therefore keep their spacing, while
    // the other branch returns the model exactly to its base.
    if (m_edgeMode == STAGE_EDGE_WRAP) {
        const Vec3 wrapped = m_model->GetPosition()->Add(m_wrapOffset);
        m_model->SetPositionV(&wrapped);
    } else {
        Place();
    }
}

void CStageModelObject::Draw(CRenderList*)
{
    if (m_model == nullptr)
        return;
    m_model->Draw();
    // The depth clear is meant for models drawn last and acts on more than the model's own area,
    // so it is skipped for one off screen or outside its segments.
    if ((m_flags & STAGE_FLAG_DRAW_LAST) == 0 || !InSegmentRange())
        return;
    FRect r;
    m_model->GetScreenRect(&r);
    // What is drawn after it must not hide behind it.
    if (!IsRectOffScreen(&r, nullptr) && g_GraphicsDevice != nullptr)
        g_GraphicsDevice->ClearDepth();
}

void CStageModelObject::ReleaseDrawable()
{
    // Pointers handed out earlier by GetPositionPtr or GetSphere are dead after this.
    delete m_model;
    m_model = nullptr;
    delete[] m_spheres;
    m_spheres = nullptr;
    m_sphereCount = 0;
}

void CStageModelObject::Place()
{
    // Unlike sprites and effects, a model is placed without random draws and without asking
    // whether it has ended.
    if (m_model != nullptr)
        m_model->SetPositionV(&m_basePosition);
}

void CStageModelObject::SetModelScale(Vec3 scale)
{
    // Scales the model alone; sphere offsets and radii stay in unscaled units.
    if (m_model != nullptr)
        m_model->SetScaleV(&scale);
}

void CStageModelObject::CreateSpheres(std::uint32_t count) { ReplaceSpheres(m_spheres, m_sphereCount, count); }

void CStageModelObject::SetSphere(const StageSphere& sphere, std::uint32_t i)
{
    if (i < m_sphereCount)
        m_spheres[i] = sphere;
}

const StageSphere* CStageModelObject::GetSphere(std::uint32_t i) const
{
    return i < m_sphereCount ? &m_spheres[i] : nullptr;
}

Sphere CStageModelObject::GetSphereWorld(std::uint32_t i) const
{
    return SphereAt(m_spheres, m_sphereCount, i, GetPosition());
}

Vec3 CStageModelObject::GetSphereScreen(std::uint32_t i) const
{
    // Without this check the default sphere for a bad index would be projected and look like a
    // real circle on the screen.
    if (i >= m_sphereCount)
        return Vec3();
    return StageSphereScreen(m_camera, GetSphereWorld(i));
}

Vec3 CStageModelObject::GetPosition() const { return *GetPositionPtr(); }

const Vec3* CStageModelObject::GetPositionPtr() const
{
    // Callers may keep the pointer to follow the model as it moves, but only until the model is
    // loaded anew or released. Without a model it leads to a zero position.
    return m_model != nullptr ? m_model->GetPositionPtr() : &m_zero;
}

// ---------------------------------------------------------------- effect

CStageEffectObject::CStageEffectObject() = default;

CStageEffectObject::CStageEffectObject(const CStageEffectObject& other)
    : CStageObject(other),
      m_position(other.m_position),
      m_scale(other.m_scale),
      m_rotation(other.m_rotation),
      m_turnFactor(other.m_turnFactor),
      m_dropThreshold(other.m_dropThreshold),
      m_spheres(CopySpheres(other.m_spheres, other.m_sphereCount))
{
    // The effect instance itself is not copied: two owners would both release it, and it reads the
    // other object's fields. The clone starts a fresh one, after the position, rotation and scale
    // it will read have been set.
    std::memcpy(m_name, other.m_name, sizeof m_name);
    m_sphereCount = m_spheres != nullptr ? other.m_sphereCount : 0;
    Play();
}

CStageEffectObject::~CStageEffectObject() { CStageEffectObject::ReleaseDrawable(); }

bool CStageEffectObject::Load(const char* name)
{
    // Clearing first and copying one byte less than the buffer keeps the name terminated; a longer
    // name is cut short. A null name gives an empty one, which plays nothing, and the result is
    // still true.
    std::memset(m_name, 0, sizeof m_name);
    if (name != nullptr)
        std::strncpy(m_name, name, sizeof m_name - 1);
    Play();
    return true;
}

void CStageEffectObject::Play()
{
    // The old instance is released before the checks, so an empty name or a missing manager leaves
    // the object silent and not still playing the last effect.
    if (m_effect != nullptr)
        m_effect->Release();
    m_effect = nullptr;
    if (g_EffectManager == nullptr || m_name[0] == '\0')
        return;
    // The instance reads these fields every frame: the object must outlive it.
    m_effect = g_EffectManager->Play(m_name, &m_position, &m_rotation, &m_scale, 0.0f, 0, 1, nullptr);
}

CStageObject* CStageEffectObject::Clone() const { return new CStageEffectObject(*this); }

void CStageEffectObject::Update()
{
    if (!InSegmentRange())
        return;
    // After the goal the course stands still; the effects keep animating.
    if (GetRacePhase() != RACE_PHASE_DECIDED)
        m_position.AddAssign(Step());
    if (m_camera != nullptr)
        m_rotation.y = StageTurnTowardCamera(m_camera, m_position, m_turnFactor);
    // A flagged object sinks by 0.3 per frame once its x has come down to the threshold drawn in
    // Place. A negative threshold means that it does not drop at all.
    if ((m_flags & STAGE_FLAG_DROP) != 0 && m_dropThreshold >= m_position.x && m_dropThreshold >= 0.0f)
        m_position.y -= 0.3f;
    if (m_effect == nullptr)
        return;
    m_effect->Update(0);
    // The object outlives a finished effect and goes on moving, but shows nothing: neither Update
    // nor Place starts it again.
    if (m_effect->IsFinished() != 0) {
        m_effect->Release();
        m_effect = nullptr;
        return;
    }
    if (m_edgeMode == STAGE_EDGE_PLACE_ON_SEGMENT || m_camera == nullptr)
        return;
    // The edge test needs a rectangle, but an effect gives just a point. On a screen 640 wide the
    // rectangle reaches 320 to either side, so the object returns once its point is more than
    // about 320 beyond the left edge.
    float sx = 0.0f;
    float sy = 0.0f;
    ProjectToLogicScreen(m_camera, &m_position, &sx, &sy, nullptr);
    // A screen-sized rectangle about the point: the effect is gone once
    // that has left, not when its centre has.
    const FRect r(sx - kLogicScreenWidth * 0.5f, sx + kLogicScreenWidth * 0.5f, sy - kLogicScreenHeight * 0.5f,
                  sy + kLogicScreenHeight * 0.5f);
    if (LeftByLeftOrBottom(r))
        Place();
}

void CStageEffectObject::Draw(CRenderList* list)
{
    if (m_effect != nullptr && InSegmentRange())
        m_effect->Draw(list);
}

void CStageEffectObject::ReleaseDrawable()
{
    // Back to the effect pool, which must still be there.
    if (m_effect != nullptr)
        m_effect->Release();
    m_effect = nullptr;
    delete[] m_spheres;
    m_spheres = nullptr;
    m_sphereCount = 0;
}

void CStageEffectObject::Place()
{
    // Asked before the random draw, so an ended object stays where it is and uses up no random
    // number.
    if (HasEnded())
        return;
    m_position = m_basePosition;
    // Gives -5 to 4.9 in steps of 0.1. A draw of 80 gives 3, so a dropping object starts to sink
    // at x 3; a draw of 20 gives -3, and it stays up. About half of the placings therefore drop.
    m_dropThreshold = (static_cast<float>(RandomBelow(100)) * 0.01f - 0.5f) * 10.0f;
}

void CStageEffectObject::CreateSpheres(std::uint32_t count) { ReplaceSpheres(m_spheres, m_sphereCount, count); }

void CStageEffectObject::SetSphere(const StageSphere& sphere, std::uint32_t i)
{
    if (i < m_sphereCount)
        m_spheres[i] = sphere;
}

const StageSphere* CStageEffectObject::GetSphere(std::uint32_t i) const
{
    return i < m_sphereCount ? &m_spheres[i] : nullptr;
}

Sphere CStageEffectObject::GetSphereWorld(std::uint32_t i) const
{
    // Built on the object's own position, so the spheres keep moving with it even after the effect
    // has finished.
    return SphereAt(m_spheres, m_sphereCount, i, m_position);
}

Vec3 CStageEffectObject::GetSphereScreen(std::uint32_t i) const
{
    // As for models, a bad index gives zeros and not a projected default sphere.
    if (i >= m_sphereCount)
        return Vec3();
    return StageSphereScreen(m_camera, GetSphereWorld(i));
}
