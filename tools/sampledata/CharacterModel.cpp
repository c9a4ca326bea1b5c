#include "CharacterModel.h"

#include "engine/core/KeyFrameList.h"
#include "engine/graphics/Texture.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "game/race/RaceTypes.h"

#include <cmath>
#include <cstring>

namespace sample {
namespace {


// The racer is made as such models are: in hundredths of a world unit, under a
// root frame that scales it by 0.01. Its bounds (in model units) times the
// game object's 0.01 are then the world size it is drawn at, which is what
// the race's push-apart needs. A box per part, so it shows from the front
// (the select screens) and from the side (the race turns it by -90 degrees
// about y, its front, -z, to the flight direction, +x).
constexpr float kModelUnitsPerWorld = 100.0f;

struct Box {
    Vec3 centre; // world units
    Vec3 half;
};

// About 0.8 x 0.55 world units seen from the side, the race's racer frame,
// and 0.4 from the centre to the farthest corner: a little more than the
// race's contact circle (250 logic pixels at depth 7, 0.376 units), so that
// two racers pushed apart leave each other's circle.
constexpr Box kBody{{0.0f, 0.0f, 0.0f}, {0.155f, 0.11f, 0.265f}};
constexpr Box kWingLeft{{-0.23f, 0.11f, 0.035f}, {0.09f, 0.09f, 0.13f}};
constexpr Box kWingRight{{0.23f, 0.11f, 0.035f}, {0.09f, 0.09f, 0.13f}};
constexpr Box kHeadBox{{0.0f, 0.12f, -0.24f}, {0.09f, 0.09f, 0.09f}};

char* CopyName(const char* s)
{
    const std::size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(AlignedAlloc(n, 16));
    std::memcpy(p, s, n);
    return p;
}

ModelMaterial TexturedMaterial(const char* name, const std::string& texture)
{
    ModelMaterial m{};
    m.name = CopyName(name);
    m.diffuse = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    m.ambient = Vec4(0.5f, 0.5f, 0.5f, 1.0f);
    m.specular = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m.emissive = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m.textures = new CList<CTexture*>();
    m.ownsTextures = 1;
    auto* t = new CTexture();
    t->SetName(texture.c_str());
    m.textures->Add(t);
    return m;
}

Matrix4 At(float x, float y)
{
    Matrix4 m;
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

CModelBone* AddFrame(CMesh& mesh, const char* name, CModelBone* parent, float x, float y, float worldX,
                     float worldY)
{
    auto* b = new CModelBone();
    b->SetName(name);
    if (parent != nullptr) {
        b->m_parent = parent;
        parent->m_children.Add(b);
    }
    b->m_local = At(x, y);
    b->m_offset = At(worldX, worldY).Inverse();
    b->m_restRotation = b->m_offset.GetRotation();
    b->m_index = static_cast<std::int32_t>(mesh.GetFrameList()->GetCount());
    mesh.GetFrameList()->Add(b);
    return b;
}

constexpr std::uint32_t kBoxVertices = 24;

void Carry(CModelBone& bone, std::uint32_t firstVertex)
{
    for (std::uint32_t v = firstVertex; v < firstVertex + kBoxVertices; ++v)
        bone.m_weights.Add(BoneWeight{0, static_cast<std::int32_t>(v), 1.0f});
}

Quaternion AboutZ(float degrees)
{
    const double half = degrees * 3.14159265358979323846 / 360.0;
    return Quaternion(0.0f, 0.0f, static_cast<float>(std::sin(half)), static_cast<float>(std::cos(half)));
}

CKeyFrameList<Quaternion>* Swing(float degrees)
{
    auto* t = new CKeyFrameList<Quaternion>("Rotation", 3);
    *t->GetPtr(0) = KeyFrame<Quaternion>{0.0f, 0.0f, AboutZ(0.0f)};
    *t->GetPtr(1) = KeyFrame<Quaternion>{2400.0f, 0.0f, AboutZ(degrees)};
    *t->GetPtr(2) = KeyFrame<Quaternion>{4800.0f, 0.0f, AboutZ(0.0f)};
    return t;
}

AnimationEntry Entry(CModelBone* bone, float degrees)
{
    AnimationEntry e{};
    e.bone = bone;
    e.name = bone->GetName();
    e.rotation = Swing(degrees);
    return e;
}

struct Face {
    Vec3 normal, u, v; // u x v = -normal, so the corners run clockwise seen from outside
};

constexpr Face kBoxFaces[6] = {
    {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0)},  {Vec3(0, 0, 1), Vec3(-1, 0, 0), Vec3(0, 1, 0)},
    {Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)},   {Vec3(-1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0)},
    {Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)},   {Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0, 0, -1)},
};

// Appends a box about `centre` with these half extents, every face showing
// the whole picture; returns its first vertex (24 follow).
std::uint32_t AddBox(CModelObject& o, const Vec3& centre, const Vec3& half)
{
    ModelVertexList& list = o.GetVertexList();
    CList<std::int32_t>& idx = o.GetIndexBlock().indices;
    const std::uint32_t start = list.vertices.GetCount();
    const float su[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float sv[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    const float tu[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float tv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (const Face& f : kBoxFaces) {
        const std::uint32_t first = list.vertices.GetCount();
        for (int i = 0; i < 4; ++i) {
            ModelVertex vx{};
            const Vec3 p = f.normal.Add(f.u.MulScalar(su[i])).Add(f.v.MulScalar(sv[i]));
            vx.position = Vec3(centre.x + p.x * half.x, centre.y + p.y * half.y, centre.z + p.z * half.z);
            vx.normal = f.normal;
            vx.uv0 = TexCoord2{tu[i], tv[i]};
            vx.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
            list.vertices.Add(vx);
        }
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
            idx.Add(static_cast<std::int32_t>(first + k));
    }
    return start;
}

std::uint32_t AddPart(CModelObject& o, const Box& part)
{
    return AddBox(o, part.centre.MulScalar(kModelUnitsPerWorld), part.half.MulScalar(kModelUnitsPerWorld));
}

} // namespace

CMesh* BuildObstacleMesh(const std::string& name, const std::string& texture, float halfX, float halfY,
                         float halfZ)
{
    auto* mesh = new CMesh();
    mesh->SetName(name.c_str());
    auto* o = new CModelObject();
    o->SetName("Obstacle");
    AddBox(*o, Vec3(), Vec3(halfX, halfY, halfZ));
    o->GetVertexList().flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    o->GetIndexBlock().subsets.Add(ModelSubset{0, 36});
    o->GetMaterials().Add(TexturedMaterial("Surface", texture));
    mesh->GetModelObjects()->Add(o);
    return mesh;
}

CMesh* BuildCharacterMesh(const std::string& name, const std::string& headTexture, const std::string& bodyTexture)
{
    return BuildCharacterMesh(name, headTexture, bodyTexture, kRacerMotionNames, RACER_MOTION_COUNT);
}

CMesh* BuildCharacterMesh(const std::string& name, const std::string& headTexture, const std::string& bodyTexture,
                          const char* const* motions, int motionCount)
{
    auto* mesh = new CMesh();
    mesh->SetName(name.c_str());
    auto* o = new CModelObject();
    o->SetName("Racer");
    // Material 0 draws the head (indices 0..5), material 1 the rest.
    const std::uint32_t head = AddPart(*o, kHeadBox);
    const std::uint32_t body = AddPart(*o, kBody);
    const std::uint32_t wingL = AddPart(*o, kWingLeft);
    const std::uint32_t wingR = AddPart(*o, kWingRight);
    o->GetVertexList().flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    o->GetIndexBlock().subsets.Add(ModelSubset{0, 36});
    o->GetIndexBlock().subsets.Add(ModelSubset{36, 108});
    o->GetMaterials().Add(TexturedMaterial("Head", headTexture));
    o->GetMaterials().Add(TexturedMaterial("Body", bodyTexture));
    mesh->GetModelObjects()->Add(o);

    auto* root = new CModelBone();
    root->SetName("root");
    mesh->GetFrameList()->Add(root);
    // The model file keeps no root of its own: the scale is a frame of its
    // own below it, one that no motion moves.
    CModelBone* units = AddFrame(*mesh, "Units", root, 0.0f, 0.0f, 0.0f, 0.0f);
    units->m_local.m[0] = units->m_local.m[5] = units->m_local.m[10] = 1.0f / kModelUnitsPerWorld;
    // Each joint where its part meets the body, in model units.
    const auto joint = [](const Box& part, float towardBody) {
        return Vec3(part.centre.x * towardBody, part.centre.y, part.centre.z).MulScalar(kModelUnitsPerWorld);
    };
    const Vec3 leftJoint = joint(kWingLeft, 0.5f);
    const Vec3 rightJoint = joint(kWingRight, 0.5f);
    const Vec3 neck = joint(kHeadBox, 1.0f);
    CModelBone* b = AddFrame(*mesh, "Body", units, 0.0f, 0.0f, 0.0f, 0.0f);
    CModelBone* wl = AddFrame(*mesh, "WingL", b, leftJoint.x, leftJoint.y, leftJoint.x, leftJoint.y);
    CModelBone* wr = AddFrame(*mesh, "WingR", b, rightJoint.x, rightJoint.y, rightJoint.x, rightJoint.y);
    CModelBone* h = AddFrame(*mesh, "Head", b, neck.x, neck.y, neck.x, neck.y);
    Carry(*h, head);
    Carry(*b, body);
    Carry(*wl, wingL);
    Carry(*wr, wingR);

    // One second each; the wings beat wider and the body tilts more the
    // later the motion stands in the table, so each motion looks its own.
    for (int m = 0; m < motionCount; ++m) {
        auto* a = new CModelAnimation();
        a->SetName(motions[m]);
        a->m_length = 4800;
        const float beat = 20.0f + 2.0f * static_cast<float>(m);
        a->m_entries.Add(Entry(wl, -beat));
        a->m_entries.Add(Entry(wr, beat));
        a->m_entries.Add(Entry(b, static_cast<float>(m % 5) * 4.0f - 8.0f));
        a->m_entries.Add(Entry(h, static_cast<float>(m % 3) * 6.0f - 6.0f));
        mesh->GetAnimationList()->Add(a);
    }
    return mesh;
}

} // namespace sample
