/*
 * Produces model data for tests in two forms: a live CMesh assembled object by object, and a byte
 * stream written field by field. BuildFigure fills the mesh in a fixed order: geometry, then
 * frames, then weights, groups and animations, since later steps refer to vertex numbers and bone
 * pointers made earlier. FigureBytes passes that mesh through the encoder and keeps only the
 * bytes. MdlBytes works without a mesh: its calls append to one buffer, and a stack of open chunks
 * lets Close fill in each size afterwards, so every opening call needs its own Close, innermost
 * first.
 */
#include "ModelBuilder.h"

#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "engine/model/WriteMesh.h"

#include <cmath>
#include <cstring>

namespace mdltest {

// Dividing by 360 rather than 180 gives the half angle a quaternion needs. For 90 degrees, half is
// about 0.785, giving (0, 0, 0.707, 0.707).
Quaternion TurnZ(float degrees)
{
    const double half = degrees * 3.14159265358979323846 / 360.0;
    return Quaternion(0.0f, 0.0f, static_cast<float>(std::sin(half)), static_cast<float>(std::cos(half)));
}

namespace {

// Writes the offset into elements 12 to 14, the same places MdlBytes::Translation uses; the other
// elements keep what the default constructor gave them.
Matrix4 Translation(float x, float y, float z)
{
    Matrix4 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Gives each material a heap copy of its name instead of a pointer to a literal. The extra byte in
// both the allocation and the copy carries the terminator.
char* OwnedName(const char* s)
{
    auto* p = static_cast<char*>(AlignedAlloc(std::strlen(s) + 1, 16));
    std::memcpy(p, s, std::strlen(s) + 1);
    return p;
}

// Two opposite corners in the z = 0 plane. The colour pointer must lead to four readable floats,
// which AddQuad copies into each vertex.
struct Quad {
    float x0, y0, x1, y1;
    const float* colour;
};

void AddQuad(CModelObject& o, const Quad& q)
{
    ModelVertexList& list = o.GetVertexList();
    // Taken before the vertices go in, so the indices below point at this quad. The second quad
    // has base 4 and yields 4, 5, 6 and 4, 6, 7.
    const std::uint32_t base = list.vertices.GetCount();
    const float xs[4] = {q.x0, q.x1, q.x1, q.x0};
    const float ys[4] = {q.y0, q.y0, q.y1, q.y1};
    for (int i = 0; i < 4; ++i) {
        ModelVertex v{};
        v.position = Vec3(xs[i], ys[i], 0.0f);
        v.normal = Vec3(0.0f, 0.0f, -1.0f);
        v.uv0 = TexCoord2{static_cast<float>(i & 1), static_cast<float>(i >> 1)};
        v.colour = Vec4(q.colour[0], q.colour[1], q.colour[2], q.colour[3]);
        list.vertices.Add(v);
    }
    CList<std::int32_t>& idx = o.GetIndexBlock().indices;
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
        idx.Add(static_cast<std::int32_t>(base + k));
}

// Appends a bone to the frame list and links it to a parent given by frame index. The parent must
// already be in the list; an index past the end leaves the new bone unlinked. The caller supplies
// the rest world matrix, which is not computed from the parent chain, so it has to agree with the
// local matrices.
CModelBone* AddBone(CMesh& mesh, const char* name, std::uint32_t parent, const Matrix4& local,
                    const Matrix4& worldAtRest, bool identityOffset)
{
    auto* b = new CModelBone();
    b->SetName(name);
    CResourceList& frames = *mesh.GetFrameList();
    if (parent < frames.GetCount()) {
        b->m_parent = static_cast<CModelBone*>(frames.GetAt(parent));
        b->m_parent->m_children.Add(b);
    }
    b->m_local = local;
    // The offset takes model space back to bone space at rest. With identityOffset set it stays at
    // its default, and the rest rotation below follows from whichever was chosen, so it has to be
    // read after this step.
    if (!identityOffset)
        b->m_offset = worldAtRest.Inverse();
    b->m_restRotation = b->m_offset.GetRotation();
    // Read before the Add, so the stored index equals the bone's own position in the list.
    b->m_index = static_cast<std::int32_t>(frames.GetCount());
    frames.Add(b);
    return b;
}

// Binds a run of consecutive vertices wholly to one bone: first 4 and count 4 cover vertices 4 to
// 7, each with weight 1.
void Weigh(CModelBone& b, std::uint32_t first, std::uint32_t count)
{
    for (std::uint32_t v = first; v < first + count; ++v)
        b.m_weights.Add(BoneWeight{0, static_cast<std::int32_t>(v), 1.0f});
}

// Sizes the list from the initialiser and fills the slots in the order given. Nothing sorts the
// keys, so callers list them by rising time.
template <typename T>
CKeyFrameList<T>* Track(const char* name, std::initializer_list<std::pair<float, T>> keys)
{
    auto* t = new CKeyFrameList<T>(name, static_cast<std::uint32_t>(keys.size()));
    std::uint32_t i = 0;
    for (const auto& [time, value] : keys)
        *t->GetPtr(i++) = KeyFrame<T>{time, 0.0f, value};
    return t;
}

ModelMaterial Material(const char* name, const Vec4& diffuse)
{
    ModelMaterial m{};
    m.name = OwnedName(name);
    m.diffuse = diffuse;
    m.ambient = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m.specular = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m.emissive = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m.valueA = -1;
    m.valueB = 7;
    m.power = 2.0f;
    return m;
}

} // namespace

// Builds the figure on the heap and hands it to the caller, who deletes it, as FigureBytes does.
// The vertex ranges noted beside the quads are relied on by the Weigh calls further down, so
// reordering or inserting quads means changing those too.
CMesh* BuildFigure(const FigureOptions& options)
{
    auto* mesh = new CMesh();
    auto* o = new CModelObject();
    o->SetName("Figure");
    AddQuad(*o, {-4, -4, 4, 4, kBodyColour});                                   // 0..3 body
    AddQuad(*o, {kShoulderX, -kArmHalfWidth, kArmEnd, kArmHalfWidth, kArmColour}); // 4..7 arm
    AddQuad(*o, {-1, kHairTop, 1, kHairTop - 6, kHairColour});                  // 8..11 hair 1
    AddQuad(*o, {-1, kHairTop - 6, 1, kHairTop - 12, kHairColour});             // 12..15 hair 2
    AddQuad(*o, {kFreeX, kFreeY, kFreeX + 4, kFreeY + 4, kFreeColour});          // 16..19 no bone
    o->GetVertexList().flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    // Counted after the last quad, so one subset spans all five: 5 * 6 = 30 indices.
    const std::int32_t all = static_cast<std::int32_t>(o->GetIndexBlock().indices.GetCount());
    o->GetIndexBlock().subsets.Add(ModelSubset{0, all});
    o->GetMaterials().Add(Material("Skin", Vec4(1.0f, 1.0f, 1.0f, 1.0f)));
    if (options.extras) {
        // A second material drawing nothing, with two textures and an effect
        // file (neither can be loaded: they are kept under their names).
        ModelMaterial cloth = Material("Cloth", Vec4(0.5f, 0.25f, 1.0f, 0.75f));
        cloth.blendMode = 4;
        cloth.textures = new CList<CTexture*>();
        cloth.ownsTextures = 1;
        for (const char* n : {"tex\\cloth.png", "tex\\cloth-spec.png"}) {
            auto* t = new CTexture();
            t->SetName(n);
            cloth.textures->Add(t);
        }
        cloth.effect = new CShader();
        cloth.effect->SetName("fx\\cloth.fx");
        cloth.ownsEffect = 1;
        o->GetMaterials().Add(cloth);
        // An empty range, so that there are as many subsets as materials while the second one
        // draws nothing.
        o->GetIndexBlock().subsets.Add(ModelSubset{0, 0});
        auto* sub = new CLowModelObject();
        sub->SetName("Low");
        for (int i = 0; i < 3; ++i) {
            ModelVertex v{};
            v.position = Vec3(static_cast<float>(i), 1.0f, 2.0f);
            v.extra = Vec3(3.0f, 4.0f, 5.0f);
            v.uv3 = TexCoord2{0.5f, 0.25f};
            sub->GetVertexList().vertices.Add(v);
        }
        sub->GetVertexList().flags = MDL_VERTEX_POSITION | MDL_VERTEX_EXTRA | MDL_VERTEX_UV3;
        for (std::int32_t i : {0, 1, 2})
            sub->GetIndexBlock().indices.Add(i);
        sub->GetIndexBlock().subsets.Add(ModelSubset{0, 3});
        o->AddSubMesh(sub);
        ModelBlockGrid& grid = o->GetBlockGrid();
        grid.vectors[0] = Vec3(1, 2, 3);
        grid.vectors[3] = Vec3(-1, -2, -3);
        // 2 * 1 * 1 cells, matching the two blocks added below.
        grid.counts[0] = 2;
        grid.counts[1] = 1;
        grid.counts[2] = 1;
        for (int c = 0; c < 2; ++c) {
            // Each block is handed pointers to the object's own vertex, index and material lists
            // rather than lists of its own.
            auto* block = new CModelBlock(Segment(Vec3(static_cast<float>(c), 0, 0), Vec3(0.5f, 0.5f, 0.5f)),
                                          &o->GetVertexList(), &o->GetIndexBlock(), &o->GetMaterials());
            block->SetName(c == 0 ? "Cell0" : "Cell1");
            // Block 0 takes 0, 1, 2 from the body quad and block 1 takes 4, 5, 6 from the arm
            // quad.
            for (std::int32_t i : {0, 1, 2})
                block->GetIndexBlock().indices.Add(i + 4 * c);
            block->GetIndexBlock().subsets.Add(ModelSubset{0, 3});
            o->AddBlock(block);
        }
    }
    mesh->GetModelObjects()->Add(o);

    // Frames. The rest world of each is its local times its parent's.
    auto* root = new CModelBone();
    root->SetName("root");
    mesh->GetFrameList()->Add(root);
    const bool io = options.identityOffsets;
    CModelBone* body = AddBone(*mesh, "Body", kRoot, Matrix4(), Matrix4(), io);
    CModelBone* arm = AddBone(*mesh, "Arm", kBody, Translation(kShoulderX, 0, 0), Translation(kShoulderX, 0, 0), io);
    CModelBone* hair1 =
        AddBone(*mesh, "Hair1", kBody, Translation(0, kHairTop, 0), Translation(0, kHairTop, 0), io);
    // Hair2 sits 6 below Hair1, so its rest world height is kHairTop - 6, the top edge of the quad
    // it carries.
    CModelBone* hair2 = AddBone(*mesh, "Hair2", kHair1, Translation(0, -6, 0), Translation(0, kHairTop - 6, 0), io);
    // Vertices 16 to 19 are left out on purpose, giving the figure a part that no bone moves.
    Weigh(*body, 0, 4);
    Weigh(*arm, 4, 4);
    Weigh(*hair1, 8, 4);
    Weigh(*hair2, 12, 4);
    if (options.springs) {
        for (CModelBone* h : {hair1, hair2}) {
            h->m_spring.kind = 1;
            h->m_spring.damping = options.hairDamping;
        }
    }
    body->m_spring.radiusFactor = 0.0f;
    // These come after the named bones, so their indices start at 5 and the earlier ones do not
    // shift. They carry no weights, and a count of zero or less adds none.
    for (int i = 0; i < options.extraBones; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Extra%d", i);
        AddBone(*mesh, name, kBody, Translation(0, 0, 1), Translation(0, 0, 1), io);
    }

    auto* group = new CBoneGroup();
    group->SetName("Arms");
    // The arm goes in before the body, the reverse of their order in the frame list.
    group->Add(arm);
    group->Add(body);
    mesh->GetBoneGroups()->Add(group);

    auto* wave = new CModelAnimation();
    wave->SetName("Wave");
    // Equal to the time of the last key, so the track spans the whole animation; Stretch keeps to
    // the same rule.
    wave->m_length = 4800;
    AnimationEntry e{};
    e.bone = arm;
    e.name = arm->GetName();
    e.rotation = Track<Quaternion>("Rotation", {{0.0f, TurnZ(0.0f)}, {4800.0f, TurnZ(kWaveDegrees)}});
    wave->m_entries.Add(e);
    mesh->GetAnimationList()->Add(wave);

    auto* stretch = new CModelAnimation();
    stretch->SetName("Stretch");
    stretch->m_length = 4800;
    AnimationEntry s{};
    s.bone = arm;
    s.name = arm->GetName();
    s.scaling = Track<Vec3>("Scaling", {{0.0f, Vec3(1, 1, 1)}, {4800.0f, Vec3(2, 1, 1)}});
    // The first key repeats the arm's rest translation, so the movement starts from the rest pose
    // and rises by 4 in y.
    s.position = Track<Vec3>("Position", {{0.0f, Vec3(kShoulderX, 0, 0)}, {4800.0f, Vec3(kShoulderX, 4, 0)}});
    stretch->m_entries.Add(s);
    AnimationEntry b{};
    b.bone = body;
    b.name = body->GetName();
    b.rotation = Track<Quaternion>("Rotation", {{0.0f, TurnZ(0.0f)}, {4800.0f, TurnZ(kStretchBodyDegrees)}});
    stretch->m_entries.Add(b);
    mesh->GetAnimationList()->Add(stretch);
    return mesh;
}

std::string FigureBytes(const FigureOptions& options)
{
    CMesh* mesh = BuildFigure(options);
    std::string bytes;
    CWriteMesh::Encode(*mesh, bytes);
    delete mesh;
    return bytes;
}

// --- MdlBytes ---

MdlBytes& MdlBytes::Magic()
{
    m_bytes.append(kMdlMagic, kMdlMagicSize);
    return *this;
}

// Writes the low byte first whatever the host's byte order. The unsigned cast makes the shifts
// well defined for negatives: 258 becomes 02 01 00 00 and -1 becomes four FF bytes.
MdlBytes& MdlBytes::I32(std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    return *this;
}

MdlBytes& MdlBytes::U16(std::uint16_t v)
{
    m_bytes.push_back(static_cast<char>(v & 0xFF));
    m_bytes.push_back(static_cast<char>(v >> 8));
    return *this;
}

// Copies the bit pattern instead of converting the value, so 1.0f is stored as 00 00 80 3F.
MdlBytes& MdlBytes::F32(float v)
{
    std::int32_t bits;
    std::memcpy(&bits, &v, 4);
    return I32(bits);
}

// Null and the empty string give the same result, a lone terminator.
MdlBytes& MdlBytes::Str(const char* s)
{
    if (s != nullptr)
        m_bytes.append(s);
    m_bytes.push_back('\0');
    return *this;
}

MdlBytes& MdlBytes::V3(float x, float y, float z)
{
    return F32(x).F32(y).F32(z);
}

MdlBytes& MdlBytes::Identity()
{
    return Translation(0, 0, 0);
}

MdlBytes& MdlBytes::Translation(float x, float y, float z)
{
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (float f : m)
        F32(f);
    return *this;
}

// Appends without framing; inside an open chunk these bytes count towards its size.
MdlBytes& MdlBytes::Raw(const std::string& bytes)
{
    m_bytes += bytes;
    return *this;
}

// Writes the type and a zero size, then remembers where the body starts. The flag false tells
// Close to replace that zero.
MdlBytes& MdlBytes::Open(std::int32_t type)
{
    I32(type).I32(0);
    m_open.emplace_back(m_bytes.size(), false);
    return *this;
}

// The flag true makes Close leave the stated size alone, even when it differs from the body's real
// length.
MdlBytes& MdlBytes::OpenSized(std::int32_t type, std::int32_t size)
{
    I32(type).I32(size);
    m_open.emplace_back(m_bytes.size(), true);
    return *this;
}

// Needs a chunk still open, because it pops the most recent one. The size is measured before the
// closing -1 is written, so it leaves out that chunk's own terminator but includes nested chunks
// whole, with theirs.
MdlBytes& MdlBytes::Close()
{
    const auto [at, given] = m_open.back();
    m_open.pop_back();
    if (!given) {
        const auto n = static_cast<std::uint32_t>(m_bytes.size() - at);
        for (int i = 0; i < 4; ++i)
            m_bytes[at - 4 + static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    return I32(-1);
}

// The flags go into the header unchanged, but only the position and normal bits add data here: 12
// bytes per vertex for each.
MdlBytes& MdlBytes::Vertices(const std::vector<Vec3>& positions, std::uint32_t flags)
{
    Open(MDL_CHUNK_VERTICES).I32(static_cast<std::int32_t>(positions.size())).I32(static_cast<std::int32_t>(flags));
    for (const Vec3& p : positions) {
        if (flags & MDL_VERTEX_POSITION)
            V3(p.x, p.y, p.z);
        if (flags & MDL_VERTEX_NORMAL)
            V3(0, 0, -1);
    }
    return Close();
}

MdlBytes& MdlBytes::Indices(const std::vector<std::int32_t>& indices, const std::vector<std::pair<int, int>>& subsets)
{
    Open(MDL_CHUNK_INDICES).I32(static_cast<std::int32_t>(indices.size()));
    for (std::int32_t i : indices)
        I32(i);
    I32(static_cast<std::int32_t>(subsets.size()));
    for (const auto& [first, count] : subsets)
        I32(first).I32(count);
    return Close();
}

// Nests one material chunk in a list chunk. With the name "Skin" the inner body is 5 + 64 + 16 =
// 85 bytes, and the outer one is 4 + 8 + 85 + 4 = 101.
MdlBytes& MdlBytes::OneMaterial(const char* name)
{
    Open(MDL_CHUNK_MATERIAL_LIST).I32(1);
    Open(MDL_CHUNK_MATERIAL).Str(name);
    for (int i = 0; i < 16; ++i)
        F32(1.0f);
    I32(0).I32(-1).I32(-1).F32(0.0f);
    Close(); // the material's -1 closes its record
    return Close();
}

// Refers to the parent by name, not by index; a null parent is written as an empty string. Each
// listed vertex takes 10 bytes and gets full weight.
MdlBytes& MdlBytes::Bone(const char* name, const char* parent, const std::vector<std::int32_t>& vertices,
                         std::int32_t springKind)
{
    Open(MDL_CHUNK_BONE).Str(name).Str(parent).Identity().Identity();
    I32(static_cast<std::int32_t>(vertices.size()));
    for (std::int32_t v : vertices)
        U16(0).I32(v).F32(1.0f);
    I32(springKind).F32(0.0f).F32(0.0f);
    return Close();
}

// The smallest mesh built here: one triangle, one subset, one material and no bones. The magic
// precedes the mesh chunk, so it is not part of that chunk's size, and the last Close must run
// before the bytes are taken.
std::string TriangleBytes()
{
    MdlBytes b;
    b.Magic().Open(MDL_CHUNK_MESH).Str("Tri");
    b.Vertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)});
    b.Indices({0, 1, 2}, {{0, 3}});
    b.OneMaterial();
    b.Close();
    return b.str();
}

} // namespace mdltest
