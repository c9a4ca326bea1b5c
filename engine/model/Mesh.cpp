/*
 * Owns a model's objects, frames, bone groups and animations and ties their loading, bounds and
 * drawing together. Both loaders empty the mesh, let a CAnalysMesh fill its lists, then go through
 * FinishLoad, which makes the mesh's own controller and the bone spheres. Drawing picks one effect
 * for the whole mesh and hands it to each object in turn, after the controller has built and
 * uploaded its palette when the mesh is animated. Controllers borrow the frame and animation
 * lists, so they depend on the mesh's contents staying in place.
 */
#include "engine/model/Mesh.h"

#include "engine/graphics/GraphicsDevice.h"
#include "engine/model/AnalysMesh.h"
#include "engine/model/AnimationController.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "engine/model/WriteMesh.h"

#include <new>

CGraphicsDevice* CMesh::s_Device = nullptr;

namespace {

// Runs during static initialisation and hands over the address of s_Device, not its value. While
// the pointer is still null, both loaders return 0.
struct Publisher {
    Publisher() { CGraphicsDevice::RegisterDevicePointer(&CMesh::s_Device); }
} s_publisher;

} // namespace

CMesh::CMesh()
{
    SetType(RESOURCE_MESH);
}

CMesh::~CMesh()
{
    CMesh::Release();
}

// Each list is cut to zero length after its elements are deleted, so a second run, such as Release
// followed by the destructor, finds nothing to delete twice.
void CMesh::ReleaseContents()
{
    // The controller points into the frames: it goes first.
    if (m_controller != nullptr) {
        m_controller->Destroy();
        m_controller = nullptr;
    }
    for (std::uint32_t i = 0; i < m_objects.GetCount(); ++i)
        delete m_objects.GetAt(i);
    m_objects.Resize(0);
    for (std::uint32_t i = 0; i < m_frames.GetCount(); ++i)
        delete m_frames.GetAt(i);
    m_frames.Resize(0);
    for (std::uint32_t i = 0; i < m_boneGroups.GetCount(); ++i)
        delete m_boneGroups.GetAt(i);
    m_boneGroups.Resize(0);
    for (std::uint32_t i = 0; i < m_animations.GetCount(); ++i)
        delete m_animations.GetAt(i);
    m_animations.Resize(0);
}

int CMesh::Release(int unused)
{
    ReleaseContents();
    return CResourceBase::Release(unused);
}

// The cast is unchecked: m_objects must hold nothing but CModelObject. An index past the end gives
// null, which ComputeBoneSphere relies on for weights that name a missing object.
CModelObject* CMesh::GetModelObject(std::uint32_t i) const
{
    return i < m_objects.GetCount() ? static_cast<CModelObject*>(m_objects.GetAt(i)) : nullptr;
}

CModelBone* CMesh::GetFrame(std::uint32_t i) const
{
    return i < m_frames.GetCount() ? static_cast<CModelBone*>(m_frames.GetAt(i)) : nullptr;
}

// Expects m_controller to be null, as the loaders' ReleaseContents leaves it; an older controller
// would be overwritten without being destroyed. If no controller can be made the contents go
// again, but the name set here stays.
int CMesh::FinishLoad(const char* name)
{
    SetName(name);
    m_controller = CreateAnimationController();
    if (m_controller == nullptr) {
        ReleaseContents();
        return 0;
    }
    m_controller->ResetPose();
    for (std::uint32_t i = 0; i < m_frames.GetCount(); ++i)
        ComputeBoneSphere(&GetFrame(i)->m_spring.sphere, i);
    return 1;
}

int CMesh::LoadFromMemory(const void* bytes, const char* name, std::uint32_t size, CResourceList* textures,
                          CResourceList* effects, CqenPackFile* pack)
{
    if (bytes == nullptr || name == nullptr || size == 0 || s_Device == nullptr)
        return 0;
    // Argument failures return before this point and keep the old model; from here on a failure
    // leaves the mesh empty.
    ReleaseContents();
    CAnalysMesh reader;
    if (!reader.LoadMemory(bytes, size))
        return 0;
    // A damaged image leaves nothing half-built behind: the mesh is empty
    // and can be loaded again.
    if (!reader.ReadModel(this, name, textures, effects, pack)) {
        ReleaseContents();
        return 0;
    }
    reader.Clear();
    return FinishLoad(name);
}

int CMesh::LoadFromFile(const char* path, CResourceList* textures, CResourceList* effects, CqenPackFile* pack)
{
    if (path == nullptr || s_Device == nullptr)
        return 0;
    ReleaseContents();
    CAnalysMesh reader;
    if (!reader.LoadFile(path))
        return 0;
    if (!reader.ReadModel(this, path, textures, effects, pack)) {
        ReleaseContents();
        return 0;
    }
    reader.Clear();
    return FinishLoad(path);
}

int CMesh::Save(const char* path)
{
    if (path == nullptr)
        return 0;
    CWriteMesh writer;
    return writer.Write(this, path);
}

// Each object's box is a centre (a) and half extents (b), as is the result. On one axis, boxes 0±1
// and 5±2 give lo -1 and hi 7, hence centre 3 and half extent 4.
int CMesh::GetBoundingBox(Segment* out) const
{
    if (out == nullptr)
        return 0;
    Vec3 lo;
    Vec3 hi;
    for (std::uint32_t i = 0; i < m_objects.GetCount(); ++i) {
        Segment box;
        if (!GetModelObject(i)->GetBoundingBox(&box))
            return 0;
        const Vec3 max = box.a.Add(box.b);
        const Vec3 min = box.a.Sub(box.b);
        // The first box seeds both corners; merging it with their initial values instead could
        // stretch the result beyond the objects.
        if (i == 0) {
            lo = min;
            hi = max;
        } else {
            lo.MinAssign(&min);
            hi.MaxAssign(&max);
        }
    }
    *out = Segment(hi.Add(lo).MulScalar(0.5f), hi.Sub(lo).MulScalar(0.5f));
    return 1;
}

int CMesh::GetBoundingSphere(Sphere* out) const
{
    if (out == nullptr)
        return 0;
    Vec3 sum;
    float bestRadius = 0.0f;
    Vec3 bestCentre;
    const std::uint32_t n = m_objects.GetCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        Sphere s;
        if (!GetModelObject(i)->GetBoundingSphere(&s))
            return 0;
        sum.AddAssign(s.centre);
        if (s.radius > bestRadius) {
            bestRadius = s.radius;
            bestCentre = s.centre;
        }
    }
    const Vec3 centre = n != 0 ? sum.DivScalar(static_cast<float>(n)) : sum;
    *out = Sphere(centre, bestRadius + centre.Sub(bestCentre).Length());
    return 1;
}

// Two passes over the bone's weights: the mean of the vertex positions, then the largest distance
// from it. Vertices at x = 0, 0 and 3 give centre 1 and radius 2; a vertex listed twice counts
// twice in the mean.
int CMesh::ComputeBoneSphere(Sphere* out, std::uint32_t frameIndex)
{
    CModelBone* bone = GetFrame(frameIndex);
    if (out == nullptr || bone == nullptr)
        return 0;
    // Both passes resolve weights through this, so an entry that names no vertex is left out of
    // the mean and the radius alike. The sign test comes before the cast, which would turn -1 into
    // 4294967295.
    const auto position = [this](const BoneWeight& w, Vec3* p) {
        CModelObject* o = GetModelObject(w.objectIndex);
        if (o == nullptr || w.vertexIndex < 0)
            return false;
        const ModelVertex* v = o->GetVertexList().vertices.GetItem(static_cast<std::uint32_t>(w.vertexIndex));
        if (v == nullptr)
            return false;
        *p = v->position;
        return true;
    };
    Vec3 sum;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < bone->m_weights.GetCount(); ++i) {
        Vec3 p;
        if (position(bone->m_weights.GetAt(i), &p)) {
            sum.AddAssign(p);
            ++count;
        }
    }
    // A bone that weights no vertex gets the zero sphere.
    const Vec3 centre = count != 0 ? sum.DivScalar(static_cast<float>(count)) : Vec3();
    float radius = 0.0f;
    for (std::uint32_t i = 0; i < bone->m_weights.GetCount(); ++i) {
        Vec3 p;
        if (position(bone->m_weights.GetAt(i), &p)) {
            const float d = p.Sub(centre).Length();
            if (d > radius)
                radius = d;
        }
    }
    *out = Sphere(centre, radius);
    return 1;
}

// Shared by Draw and DrawAnimated so that both choose the same path. The limit is inclusive, and
// null sends the objects down the path without an effect.
CShader* CMesh::EffectForDraw() const
{
    return g_DefaultEffect != nullptr && m_frames.GetCount() <= kMaxPaletteBones ? g_DefaultEffect : nullptr;
}

int CMesh::Draw(const Matrix4* world, const Vec4* colour)
{
    CShader* effect = EffectForDraw();
    // Stops at the first object that fails; those before it have already been drawn.
    for (std::uint32_t i = 0; i < m_objects.GetCount(); ++i)
        if (!GetModelObject(i)->Draw(world, colour, nullptr, effect))
            return 0;
    return 1;
}

int CMesh::DrawAnimated(const Matrix4* world, const Vec4* colour, CAnimationController* controller)
{
    if (controller == nullptr || controller->GetBoneCount() == 0)
        return Draw(world, colour);
    // Must come before UploadPalette, which sends the matrices built here. It also steps the
    // spring bones, so every animated draw moves them on.
    controller->UpdateWorld(world);
    // Only the GPU path reads the effect's palette; a larger skeleton is
    // skinned on the CPU and would not fit the effect's 75 matrices anyway.
    CShader* effect = EffectForDraw();
    controller->UploadPalette("g_WorldMatrixArray", effect);
    for (std::uint32_t i = 0; i < m_objects.GetCount(); ++i)
        if (!GetModelObject(i)->Draw(world, colour, controller, effect))
            return 0;
    return 1;
}

// The controller keeps pointers to this mesh's lists and frames, so a caller must destroy its own
// before the mesh is released, reloaded or deleted. Null when the allocation fails.
CAnimationController* CMesh::CreateAnimationController()
{
    return new (std::nothrow) CAnimationController(&m_frames, &m_animations);
}
