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

enum Part { kBodyBone = 1, kWingL, kWingR, kHead };

struct Rect {
    float x0, y0, x1, y1;
};

// Model units: the race draws racers at scale 100 (x 0.01), about one world unit across.
constexpr Rect kBody{-0.35f, -0.2f, 0.35f, 0.2f};
constexpr Rect kWingLeft{-0.75f, 0.0f, -0.3f, 0.25f};
constexpr Rect kWingRight{0.3f, 0.0f, 0.75f, 0.25f};
constexpr Rect kHeadRect{0.25f, 0.1f, 0.55f, 0.4f};

// Appends a textured quad facing -z; returns its first vertex.
std::uint32_t AddQuad(CModelObject& o, const Rect& r, std::uint32_t uvColumn)
{
    ModelVertexList& list = o.GetVertexList();
    const std::uint32_t first = list.vertices.GetCount();
    const float px[4] = {r.x0, r.x1, r.x1, r.x0};
    const float py[4] = {r.y1, r.y1, r.y0, r.y0};
    const float u[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        ModelVertex vx{};
        vx.position = Vec3(px[i], py[i], 0.0f);
        vx.normal = Vec3(0.0f, 0.0f, -1.0f);
        // Wings show the right half of the body picture, the body its left.
        vx.uv0 = TexCoord2{uvColumn == 0 ? u[i] : 0.5f + u[i] * 0.5f, v[i]};
        vx.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        list.vertices.Add(vx);
    }
    CList<std::int32_t>& idx = o.GetIndexBlock().indices;
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
        idx.Add(static_cast<std::int32_t>(first + k));
    return first;
}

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

void Carry(CModelBone& bone, std::uint32_t firstVertex)
{
    for (std::uint32_t v = firstVertex; v < firstVertex + 4; ++v)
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

void AddBox(CModelObject& o, const Vec3& half)
{
    ModelVertexList& list = o.GetVertexList();
    CList<std::int32_t>& idx = o.GetIndexBlock().indices;
    const float su[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float sv[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    const float tu[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float tv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (const Face& f : kBoxFaces) {
        const std::uint32_t first = list.vertices.GetCount();
        for (int i = 0; i < 4; ++i) {
            ModelVertex vx{};
            const Vec3 p = f.normal.Add(f.u.MulScalar(su[i])).Add(f.v.MulScalar(sv[i]));
            vx.position = Vec3(p.x * half.x, p.y * half.y, p.z * half.z);
            vx.normal = f.normal;
            vx.uv0 = TexCoord2{tu[i], tv[i]};
            vx.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
            list.vertices.Add(vx);
        }
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
            idx.Add(static_cast<std::int32_t>(first + k));
    }
}

} // namespace

CMesh* BuildObstacleMesh(const std::string& name, const std::string& texture, float halfX, float halfY,
                         float halfZ)
{
    auto* mesh = new CMesh();
    mesh->SetName(name.c_str());
    auto* o = new CModelObject();
    o->SetName("Obstacle");
    AddBox(*o, Vec3(halfX, halfY, halfZ));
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
    const std::uint32_t head = AddQuad(*o, kHeadRect, 0);
    const std::uint32_t body = AddQuad(*o, kBody, 0);
    const std::uint32_t wingL = AddQuad(*o, kWingLeft, 1);
    const std::uint32_t wingR = AddQuad(*o, kWingRight, 1);
    o->GetVertexList().flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    o->GetIndexBlock().subsets.Add(ModelSubset{0, 6});
    o->GetIndexBlock().subsets.Add(ModelSubset{6, 18});
    o->GetMaterials().Add(TexturedMaterial("Head", headTexture));
    o->GetMaterials().Add(TexturedMaterial("Body", bodyTexture));
    mesh->GetModelObjects()->Add(o);

    auto* root = new CModelBone();
    root->SetName("root");
    mesh->GetFrameList()->Add(root);
    CModelBone* b = AddFrame(*mesh, "Body", root, 0.0f, 0.0f, 0.0f, 0.0f);
    CModelBone* wl = AddFrame(*mesh, "WingL", b, -0.3f, 0.05f, -0.3f, 0.05f);
    CModelBone* wr = AddFrame(*mesh, "WingR", b, 0.3f, 0.05f, 0.3f, 0.05f);
    CModelBone* h = AddFrame(*mesh, "Head", b, 0.3f, 0.15f, 0.3f, 0.15f);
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
