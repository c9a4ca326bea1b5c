// The .mdl reader and writer: round trips, the format's rules, and damaged
// images that must fail cleanly.
#include "ModelFixture.h"

#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"
#include "engine/model/AnalysMesh.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/WriteMesh.h"
#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace mdltest {
namespace {

using Model = ModelTest;

std::string Encode(const CMesh& mesh)
{
    std::string out;
    EXPECT_TRUE(CWriteMesh::Encode(mesh, out));
    return out;
}

void ExpectEmpty(const CMesh& m)
{
    EXPECT_EQ(m.GetModelObjects()->GetCount(), 0u);
    EXPECT_EQ(m.GetFrameList()->GetCount(), 0u);
    EXPECT_EQ(m.GetBoneGroups()->GetCount(), 0u);
    EXPECT_EQ(m.GetAnimationList()->GetCount(), 0u);
    EXPECT_EQ(m.GetAnimationController(), nullptr);
}

TEST_F(Model, WrittenModelReadsBackEqualAndWritesTheSameBytes)
{
    for (bool extras : {false, true}) {
        SCOPED_TRACE(extras ? "with sub-mesh, grid, textures, effect" : "plain");
        FigureOptions o;
        o.extras = extras;
        const std::string bytes = FigureBytes(o);
        CMesh* first = Load(bytes);
        ASSERT_NE(first, nullptr);
        // What the writer made, the reader takes and the writer gives back.
        EXPECT_EQ(Encode(*first), bytes);
        CMesh* second = Load(Encode(*first));
        ASSERT_NE(second, nullptr);
        ExpectSameMesh(*first, *second);
    }
}

TEST_F(Model, SavedTwiceTheFileIsByteIdentical)
{
    qtest::TempDir dir;
    CMesh* mesh = Load(FigureBytes({.extras = true}));
    ASSERT_NE(mesh, nullptr);
    const std::string a = dir.file("a.mdl");
    const std::string b = dir.file("b.mdl");
    ASSERT_EQ(mesh->Save(a.c_str()), 1);
    ASSERT_EQ(mesh->Save(b.c_str()), 1);
    std::string fa;
    std::string fb;
    ASSERT_TRUE(qplat::ReadWholeFile(a.c_str(), fa));
    ASSERT_TRUE(qplat::ReadWholeFile(b.c_str(), fb));
    EXPECT_EQ(fa, fb);
    EXPECT_EQ(fa, Encode(*mesh));
    // The file loads as the mesh it was written from.
    CMesh again;
    ASSERT_EQ(again.LoadFromFile(a.c_str(), nullptr, nullptr, nullptr), 1);
    ExpectSameMesh(*mesh, again);
    EXPECT_STREQ(again.GetName(), a.c_str());
}

TEST_F(Model, AFailedSaveLeavesTheOldFileAndSaysSo)
{
    qtest::TempDir dir;
    CMesh* mesh = Load(FigureBytes());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Save(nullptr), 0);
    EXPECT_EQ(mesh->Save(dir.file("no-such-folder/x.mdl").c_str()), 0);
    // A grid whose size does not match its cells cannot be read back: refused.
    CModelObject& o = *Object(*mesh, 0);
    ASSERT_EQ(o.AddBlock(new CModelBlock(Segment(), &o.GetVertexList(), &o.GetIndexBlock(), &o.GetMaterials())), 1);
    const std::string path = dir.file("kept.mdl");
    ASSERT_TRUE(qplat::WriteFileAtomically(path.c_str(), "old", 3));
    EXPECT_EQ(mesh->Save(path.c_str()), 0);
    std::string kept;
    ASSERT_TRUE(qplat::ReadWholeFile(path.c_str(), kept));
    EXPECT_EQ(kept, "old");
}

TEST_F(Model, ReaderFillsTheMeshAsTheFormatSays)
{
    CMesh* mesh = Load(FigureBytes());
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "test.mdl");
    EXPECT_EQ(mesh->GetType(), RESOURCE_MESH);
    // The first bone of the file makes "root" first, so it is frame 1.
    ASSERT_EQ(mesh->GetFrameList()->GetCount(), kFigureFrames);
    EXPECT_STREQ(Frame(*mesh, 0)->GetName(), "root");
    EXPECT_EQ(Frame(*mesh, 0)->m_parent, nullptr);
    EXPECT_EQ(Frame(*mesh, kBody)->m_parent, Frame(*mesh, 0));
    EXPECT_EQ(Frame(*mesh, kHair2)->m_parent, Frame(*mesh, kHair1));
    ASSERT_EQ(Frame(*mesh, kBody)->m_children.GetCount(), 2u);
    EXPECT_EQ(Frame(*mesh, kBody)->m_children.GetAt(0), Frame(*mesh, kArm));
    // Influences come from the bones' weights.
    const ModelVertexList& v = Object(*mesh, 0)->GetVertexList();
    EXPECT_EQ(v.vertices.GetItem(4)->influenceCount, 1);
    EXPECT_EQ(v.vertices.GetItem(4)->boneIndices[0], kArm);
    EXPECT_EQ(v.vertices.GetItem(4)->weights[0], 1.0f);
    EXPECT_EQ(v.vertices.GetItem(16)->influenceCount, 0); // the free quad
    EXPECT_EQ(v.stride, kModelGpuStride);                // built
    EXPECT_NE(Object(*mesh, 0)->GetVertexBuffer(), nullptr);
    // Bone spheres: the mean and the farthest vertex of what each bone weights.
    const Sphere& s = Frame(*mesh, kHair1)->m_spring.sphere;
    EXPECT_FLOAT_EQ(s.centre.y, kHairTop - 3);
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(1.0f + 9.0f));
    EXPECT_EQ(Frame(*mesh, 0)->m_spring.sphere.radius, 0.0f); // weights nothing
    // The mesh's own controller exists, in the rest pose.
    ASSERT_NE(mesh->GetAnimationController(), nullptr);
    EXPECT_EQ(mesh->GetAnimationController()->GetBoneCount(), kFigureFrames);
    ASSERT_EQ(mesh->GetBoneGroups()->GetCount(), 1u);
    EXPECT_STREQ(mesh->GetBoneGroups()->GetAt(0)->GetName(), "Arms");
}

TEST_F(Model, EdgesOfTheFormat)
{
    // The magic alone: an empty model.
    MdlBytes magic;
    magic.Magic();
    CMesh* empty = Load(magic.str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetModelObjects()->GetCount(), 0u);
    EXPECT_EQ(empty->GetFrameList()->GetCount(), 0u);

    // A top-level -1 ends the read; what follows is never looked at.
    MdlBytes stop;
    stop.Raw(TriangleBytes()).I32(-1).Raw("garbage that is no chunk");
    CMesh* stopped = Load(stop.str());
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->GetModelObjects()->GetCount(), 1u);

    // A texture chunk at the top level and an animation inside a mesh are
    // skipped by their sizes.
    MdlBytes skipped;
    skipped.Magic().Open(MDL_CHUNK_TEXTURE).Str("stray.png").Close();
    skipped.Open(MDL_CHUNK_MESH).Str("M").Open(MDL_CHUNK_ANIMATION).Str("inside").I32(9).Close();
    skipped.Vertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}).Indices({0, 1, 2}, {{0, 3}}).OneMaterial().Close();
    CMesh* s = Load(skipped.str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetModelObjects()->GetCount(), 1u);
    EXPECT_EQ(s->GetAnimationList()->GetCount(), 0u);

    // Without normals, a vertex's normal is its position normalised; its
    // colour is white. Written back, the object still holds no normals.
    CModelObject& tri = *Object(*s, 0);
    EXPECT_FLOAT_EQ(tri.GetVertexList().vertices.GetItem(1)->normal.x, 1.0f);
    EXPECT_EQ(tri.GetVertexList().vertices.GetItem(0)->normal.LengthSq(), 0.0f);
    EXPECT_EQ(tri.GetVertexList().vertices.GetItem(2)->colour.w, 1.0f);
    CMesh* back = Load(Encode(*s));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Object(*back, 0)->GetVertexList().flags, std::uint32_t(MDL_VERTEX_POSITION));
}

TEST_F(Model, BonesGiveInfluencesUpToFourAndKeepWhatNamesNothing)
{
    MdlBytes b;
    b.Magic().Open(MDL_CHUNK_MESH).Str("M");
    b.Vertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}).Indices({0, 1, 2}, {{0, 3}}).OneMaterial().Close();
    // Vertex 0 is named by five bones; the fifth adds nothing. Vertex 9 and
    // object 3 do not exist: the weights stay and move nothing.
    for (const char* n : {"A", "B", "C", "D", "E"})
        b.Bone(n, "root", {0});
    b.Open(MDL_CHUNK_BONE).Str("Far").Str("nobody").Identity().Identity().I32(2);
    b.U16(0).I32(9).F32(1.0f).U16(3).I32(0).F32(1.0f);
    b.I32(0).F32(0).F32(0).Close();
    CMesh* mesh = Load(b.str());
    ASSERT_NE(mesh, nullptr);
    const ModelVertex& v = *Object(*mesh, 0)->GetVertexList().vertices.GetItem(0);
    EXPECT_EQ(v.influenceCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v.boneIndices[i], 1 + i);
    CModelBone* far = Frame(*mesh, 6);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->m_parent, nullptr); // unknown parent: added without one
    EXPECT_EQ(far->m_weights.GetCount(), 2u);
    EXPECT_EQ(far->m_spring.sphere.radius, 0.0f);
}

TEST_F(Model, FramesPastTwoHundredFiftyFiveKeepTheirFullIndexForTheCpu)
{
    MdlBytes b;
    b.Magic().Open(MDL_CHUNK_MESH).Str("M");
    b.Vertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}).Indices({0, 1, 2}, {{0, 3}}).OneMaterial().Close();
    for (int i = 1; i < 300; ++i) {
        const std::string name = "B" + std::to_string(i);
        b.Bone(name.c_str(), "root", i == 299 ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
    }
    CMesh* mesh = Load(b.str());
    ASSERT_NE(mesh, nullptr);
    const ModelVertexList& list = Object(*mesh, 0)->GetVertexList();
    EXPECT_EQ(list.vertices.GetItem(1)->boneIndices[0], 299 % 256); // the byte the GPU palette would read
    EXPECT_EQ(list.boneIndices.GetItem(1)->index[0], 299u);
    // Skinned on the CPU, the vertex follows frame 299, not frame 43.
    CAnimationController* c = mesh->CreateAnimationController();
    Matrix4 up;
    up.m[13] = 5.0f;
    c->GetBoneList().GetPtr(299)->local = up;
    c->UpdateWorld(nullptr);
    CModelObject& o = *Object(*mesh, 0);
    ASSERT_EQ(o.SkinOnCpu(c), 1);
    void* data = nullptr;
    ASSERT_EQ(o.GetVertexBuffer()->Lock(0, 0, &data, 0), D3D_OK);
    float p[3];
    std::memcpy(p, static_cast<const char*>(data) + kModelGpuStride, sizeof p);
    o.GetVertexBuffer()->Unlock();
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 5.0f);
    c->Destroy();
}

TEST_F(Model, TracksReadTheirKeyBlocksInFileOrder)
{
    MdlBytes b;
    b.Magic().Bone("Arm", "root");
    b.Open(MDL_CHUNK_ANIMATION).Str("Anim").I32(4800);
    b.Open(MDL_CHUNK_TRACK).Str("Arm");
    // Two rotation blocks, of 3 and 2 keys: one track of 5.
    for (int block = 0; block < 2; ++block) {
        const int k = block == 0 ? 3 : 2;
        b.I32(MDL_KEYS_ROTATION).I32(k);
        for (int i = 0; i < k; ++i)
            b.F32(static_cast<float>(10 * (block * 3 + i))).F32(1).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.5f);
    }
    b.I32(MDL_KEYS_POSITION).I32(1).F32(0).V3(1, 2, 3).F32(0.25f);
    // A block of no keys makes no track: the bone keeps its rest scale.
    b.I32(MDL_KEYS_SCALING).I32(0);
    b.Close();
    b.Open(MDL_CHUNK_TRACK).Str("NoSuchBone").I32(MDL_KEYS_SCALING).I32(1).F32(0).V3(1, 1, 1).F32(0).Close();
    b.Close();
    CMesh* mesh = Load(b.str());
    ASSERT_NE(mesh, nullptr);
    const CModelAnimation& a = *Animation(*mesh, 0);
    EXPECT_EQ(a.m_length, 4800);
    ASSERT_EQ(a.m_entries.GetCount(), 2u);
    const AnimationEntry arm = a.m_entries.GetAt(0);
    EXPECT_EQ(arm.bone, Frame(*mesh, 1));
    EXPECT_EQ(arm.name, Frame(*mesh, 1)->GetName());
    ASSERT_NE(arm.rotation, nullptr);
    EXPECT_STREQ(arm.rotation->GetName(), "Rotation");
    ASSERT_EQ(arm.rotation->GetCount(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(arm.rotation->GetAt(i).time, 10.0f * static_cast<float>(i));
    // Stored as (x, y, z, w); the file keeps w first.
    const Quaternion q = arm.rotation->GetAt(0).value;
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.1f);
    EXPECT_EQ(q.z, 0.3f);
    EXPECT_EQ(arm.rotation->GetAt(0).ease, 0.5f);
    ASSERT_NE(arm.position, nullptr);
    EXPECT_EQ(arm.position->GetAt(0).value.y, 2.0f);
    EXPECT_EQ(arm.scaling, nullptr) << "an empty block";
    // A track naming no bone is kept, and left out when written.
    EXPECT_EQ(a.m_entries.GetAt(1).bone, nullptr);
    EXPECT_EQ(a.m_entries.GetAt(1).name, nullptr);
    CMesh* back = Load(Encode(*mesh));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Animation(*back, 0)->m_entries.GetCount(), 1u);
}

TEST_F(Model, WriterSizesFollowTheFormat)
{
    // A track's size is its payload plus 8; a material's counts its own
    // frame and its textures, not its effect file; the vertices' size
    // counts a position in every record.
    CMesh* mesh = Load(FigureBytes({.extras = true}));
    ASSERT_NE(mesh, nullptr);
    const std::string bytes = Encode(*mesh);
    const auto at = [&](std::size_t p) {
        std::int32_t v;
        std::memcpy(&v, bytes.data() + p, 4);
        return v;
    };
    // The first track follows "Wave", its NUL and the animation's length.
    const std::size_t track = bytes.find("Wave") + 5 + 4;
    ASSERT_EQ(at(track), MDL_CHUNK_TRACK);
    // Payload: "Arm\0", one rotation block of 2 keys.
    EXPECT_EQ(at(track + 4), 4 + 8 + 2 * 24 + 8);
    const std::size_t cloth = bytes.find("Cloth");
    ASSERT_NE(cloth, std::string::npos);
    EXPECT_EQ(at(cloth - 4), 92 + 6 + (12 + 14) + (12 + 19));
    const std::size_t low = bytes.find("Low");
    const std::size_t vertices = low + 4 + 4; // the name, the float
    EXPECT_EQ(at(vertices), MDL_CHUNK_VERTICES);
    EXPECT_EQ(at(vertices + 4), 8 + 3 * (12 + 8 + 12));
}

TEST_F(Model, SharedListsLendTexturesAndEffectsByFileName)
{
    CResourceList textures;
    CResourceList effects;
    auto* known = new CTexture();
    known->SetName("other\\folder\\cloth.png");
    textures.Add(known);
    const std::string bytes = FigureBytes({.extras = true});
    CMesh* shared = Load(bytes, &textures, &effects);
    ASSERT_NE(shared, nullptr);
    const ModelMaterial& m = *Object(*shared, 0)->GetMaterial(1);
    EXPECT_EQ(m.ownsTextures, 0u);
    ASSERT_EQ(m.textures->GetCount(), 2u);
    EXPECT_EQ(m.textures->GetAt(0), known); // the same file name under another folder
    // The one not found was made, added to the shared list and kept by name.
    EXPECT_EQ(textures.GetCount(), 2u);
    EXPECT_STREQ(m.textures->GetAt(1)->GetName(), "tex\\cloth-spec.png");
    EXPECT_EQ(m.ownsEffect, 0u);
    ASSERT_EQ(effects.GetCount(), 1u);
    EXPECT_EQ(m.effect, effects.GetAt(0));
    // A second model finds the effect now in the list.
    CMesh* again = Load(bytes, &textures, &effects);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Object(*again, 0)->GetMaterial(1)->effect, effects.GetAt(0));
    EXPECT_EQ(effects.GetCount(), 1u);
    // Without the lists the material owns what it made.
    CMesh* own = Load(bytes);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Object(*own, 0)->GetMaterial(1)->ownsTextures, 1u);
    EXPECT_EQ(Object(*own, 0)->GetMaterial(1)->ownsEffect, 1u);
    meshes.clear();
    for (std::uint32_t i = 0; i < textures.GetCount(); ++i)
        delete textures.GetAt(i);
    for (std::uint32_t i = 0; i < effects.GetCount(); ++i)
        delete effects.GetAt(i);
}

TEST_F(Model, BufferHoldsTheFourteenWordVertexAndSixteenBitIndices)
{
    MdlBytes b;
    b.Magic().Open(MDL_CHUNK_MESH).Str("M");
    b.Open(MDL_CHUNK_VERTICES).I32(2).I32(MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR);
    b.V3(1, 2, 3).V3(0, 1, 0).F32(0.25f).F32(0.75f).F32(1.5f).F32(0.5f).F32(-0.5f).F32(1.0f);
    b.V3(4, 5, 6).V3(0, 0, 1).F32(0).F32(0).F32(1).F32(1).F32(1).F32(1);
    b.Close();
    b.Indices({1, 0, 1}, {{0, 3}}).OneMaterial().Close();
    b.Bone("A", "root", {0}).Bone("B", "root", {0}).Bone("C", "root", {0});
    CMesh* mesh = Load(b.str());
    ASSERT_NE(mesh, nullptr);
    CModelObject& o = *Object(*mesh, 0);
    void* data = nullptr;
    ASSERT_EQ(o.GetVertexBuffer()->Lock(0, 0, &data, 0), D3D_OK);
    std::uint32_t w[28];
    std::memcpy(w, data, sizeof w);
    o.GetVertexBuffer()->Unlock();
    const auto f = [&](int i) {
        float v;
        std::memcpy(&v, &w[i], 4);
        return v;
    };
    EXPECT_EQ(f(0), 1.0f);
    EXPECT_EQ(f(2), 3.0f);
    EXPECT_EQ(f(3), 1.0f); // three influences of weight 1, the fourth 0
    EXPECT_EQ(f(6), 0.0f);
    EXPECT_EQ(w[7], 0x00030201u); // indices 1, 2, 3 and a fresh 0, the first lowest
    EXPECT_EQ(f(9), 1.0f);
    // Colour (1.5, 0.5, -0.5, 1): saturated, not wrapped.
    EXPECT_EQ(w[11], 0xFFFF7F00u);
    EXPECT_EQ(f(12), 0.25f);
    EXPECT_EQ(f(13), 0.75f);
    // Weighted to no bone: carried by frame 0 with weight 1.
    EXPECT_EQ(f(14 + 3), 1.0f);
    EXPECT_EQ(w[14 + 7], 0u);
    EXPECT_EQ(f(14 + 0), 4.0f);
    ASSERT_EQ(o.GetIndexBuffer()->Lock(0, 0, &data, 0), D3D_OK);
    std::uint16_t idx[3];
    std::memcpy(idx, data, sizeof idx);
    o.GetIndexBuffer()->Unlock();
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 0);
    D3DVERTEXELEMENT9 elements[8];
    UINT n = 8;
    ASSERT_EQ(o.GetDeclaration()->GetDeclaration(elements, &n), D3D_OK);
    ASSERT_EQ(n, 7u); // six and the end mark
    const BYTE usages[6] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_BLENDWEIGHT, D3DDECLUSAGE_BLENDINDICES,
                            D3DDECLUSAGE_NORMAL,   D3DDECLUSAGE_COLOR,       D3DDECLUSAGE_TEXCOORD};
    const WORD offsets[6] = {0, 12, 28, 32, 44, 48};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(elements[i].Usage, usages[i]);
        EXPECT_EQ(elements[i].Offset, offsets[i]);
    }
    EXPECT_EQ(elements[2].Type, D3DDECLTYPE_D3DCOLOR);
}

TEST_F(Model, BoundsOfObjectsAndMeshes)
{
    CMesh* mesh = Load(FigureBytes());
    ASSERT_NE(mesh, nullptr);
    Segment box;
    ASSERT_EQ(mesh->GetBoundingBox(&box), 1);
    // x from the free quad's -20 to the arm's 20; y from -20 to 4.
    EXPECT_FLOAT_EQ(box.a.x, 0.0f);
    EXPECT_FLOAT_EQ(box.b.x, 20.0f);
    EXPECT_FLOAT_EQ(box.a.y, -8.0f);
    EXPECT_FLOAT_EQ(box.b.y, 12.0f);
    EXPECT_EQ(mesh->GetBoundingBox(nullptr), 0);
    Sphere s;
    ASSERT_EQ(mesh->GetBoundingSphere(&s), 1);
    Sphere o;
    ASSERT_EQ(Object(*mesh, 0)->GetBoundingSphere(&o), 1);
    // One object: the sphere is its own.
    EXPECT_FLOAT_EQ(s.radius, o.radius);
    EXPECT_EQ(mesh->ComputeBoneSphere(&s, kFigureFrames), 0);
    EXPECT_EQ(mesh->ComputeBoneSphere(nullptr, 0), 0);
    // An empty mesh: the zero box and sphere.
    CMesh empty;
    ASSERT_EQ(empty.GetBoundingBox(&box), 1);
    EXPECT_EQ(box.b.x, 0.0f);
    ASSERT_EQ(empty.GetBoundingSphere(&s), 1);
    EXPECT_EQ(s.radius, 0.0f);
}

// --- damaged images ---

struct Damaged {
    const char* what;
    std::function<std::string()> bytes;
};

// A triangle object whose chunks are written by the caller.
std::string Mesh(const std::function<void(MdlBytes&)>& body)
{
    MdlBytes b;
    b.Magic().Open(MDL_CHUNK_MESH).Str("M");
    body(b);
    b.Close();
    return b.str();
}

void Triangle(MdlBytes& b, const std::vector<std::int32_t>& indices = {0, 1, 2},
              const std::vector<std::pair<int, int>>& subsets = {{0, 3}})
{
    b.Vertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}).Indices(indices, subsets).OneMaterial();
}

const Damaged kDamaged[] = {
    {"no magic", [] { return std::string("QEN MODEL VER 0.02 FILE"); }},
    {"shorter than the magic", [] { return std::string("QEN MODEL"); }},
    {"a skipped chunk with a negative size",
     [] {
         MdlBytes b;
         b.Magic().OpenSized(5, 0).Close().OpenSized(5, -12).Close();
         return b.str();
     }},
    {"a skipped chunk with a size past the data",
     [] {
         MdlBytes b;
         b.Magic().OpenSized(5, 0x7FFFFFFF).Close();
         return b.str();
     }},
    {"a negative size inside a mesh",
     [] { return Mesh([](MdlBytes& b) { Triangle(b); b.OpenSized(40, -8).Close(); }); }},
    {"a skipped chunk not followed by -1",
     [] {
         MdlBytes b;
         b.Magic().OpenSized(5, 4).I32(7).I32(0);
         return b.str();
     }},
    {"a known chunk not closed by -1",
     [] {
         return Mesh([](MdlBytes& b) {
             b.Open(MDL_CHUNK_VERTICES).I32(0).I32(0).I32(0); // 0 where the -1 belongs
             b.Close();
         });
     }},
    {"a mesh the data ends in", [] { std::string s = TriangleBytes(); return s.substr(0, s.size() - 4); }},
    {"a name the data ends in",
     [] {
         MdlBytes b;
         b.Magic().I32(MDL_CHUNK_MESH).I32(0).Raw("Unending");
         return b.str();
     }},
    {"a negative vertex count", [] { return Mesh([](MdlBytes& b) { b.Open(1).I32(-1).I32(1).Close(); }); }},
    {"a vertex count past the data",
     [] { return Mesh([](MdlBytes& b) { b.Open(1).I32(1000000).I32(1).V3(0, 0, 0).Close(); }); }},
    {"vertex records of no bytes, two billion of them",
     [] { return Mesh([](MdlBytes& b) { b.Open(1).I32(0x7FFFFFFF).I32(0x10).Close(); }); }},
    {"an index count past the data",
     [] {
         return Mesh([](MdlBytes& b) {
             b.Vertices({Vec3(0, 0, 0)}).Open(2).I32(0x20000000).I32(0).Close();
         });
     }},
    {"a negative index count", [] { return Mesh([](MdlBytes& b) { b.Open(2).I32(-3).I32(0).Close(); }); }},
    {"a subset count past the data",
     [] { return Mesh([](MdlBytes& b) { b.Open(2).I32(0).I32(0x10000000).Close(); }); }},
    {"an index past the vertices", [] { return Mesh([](MdlBytes& b) { Triangle(b, {0, 1, 3}); }); }},
    {"a negative index", [] { return Mesh([](MdlBytes& b) { Triangle(b, {0, -1, 2}); }); }},
    {"an index past 16 bits", [] { return Mesh([](MdlBytes& b) { Triangle(b, {0, 65536, 2}); }); }},
    {"a subset past the indices", [] { return Mesh([](MdlBytes& b) { Triangle(b, {0, 1, 2}, {{0, 6}}); }); }},
    {"a subset reaching past 32 bits",
     [] { return Mesh([](MdlBytes& b) { Triangle(b, {0, 1, 2}, {{0x7FFFFFFF, 0x7FFFFFFF}}); }); }},
    {"a subset with a negative first index",
     [] { return Mesh([](MdlBytes& b) { Triangle(b, {0, 1, 2}, {{-3, 3}}); }); }},
    {"a subset with a negative count", [] { return Mesh([](MdlBytes& b) { Triangle(b, {0, 1, 2}, {{0, -3}}); }); }},
    {"the indices before the vertices, past them",
     [] {
         return Mesh([](MdlBytes& b) {
             b.Indices({0, 1, 5}, {{0, 3}}).Vertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)});
         });
     }},
    {"a material count past the data",
     [] { return Mesh([](MdlBytes& b) { b.Open(3).I32(1000000).Close(); }); }},
    {"a negative material count", [] { return Mesh([](MdlBytes& b) { b.Open(3).I32(-1).Close(); }); }},
    {"a block grid of 65535 cubed cells",
     [] {
         return Mesh([](MdlBytes& b) {
             Triangle(b);
             b.Open(11).V3(0, 0, 0).V3(0, 0, 0).V3(0, 0, 0).V3(0, 0, 0).U16(65535).U16(65535).U16(65535).Close();
         });
     }},
    {"a block cell whose indices are not an indices chunk",
     [] {
         return Mesh([](MdlBytes& b) {
             Triangle(b);
             b.Open(11).V3(0, 0, 0).V3(0, 0, 0).V3(0, 0, 0).V3(0, 0, 0).U16(1).U16(1).U16(1);
             b.V3(0, 0, 0).V3(1, 1, 1).Str("cell").Open(3).I32(0).I32(0).Close().Close();
         });
     }},
    {"a block cell index past the vertices",
     [] {
         return Mesh([](MdlBytes& b) {
             Triangle(b);
             b.Open(11).V3(0, 0, 0).V3(0, 0, 0).V3(0, 0, 0).V3(0, 0, 0).U16(1).U16(1).U16(1);
             b.V3(0, 0, 0).V3(1, 1, 1).Str("cell").Indices({0, 1, 7}, {{0, 3}}).Close();
         });
     }},
    {"a sub-mesh index past its vertices",
     [] {
         return Mesh([](MdlBytes& b) {
             Triangle(b);
             b.Open(12).Str("low").F32(0).Vertices({Vec3(0, 0, 0)}).Indices({0, 1, 0}, {{0, 3}}).Close();
         });
     }},
    {"a weight count past the data",
     [] {
         MdlBytes b;
         b.Raw(TriangleBytes()).Open(7).Str("B").Str("root").Identity().Identity().I32(100000).Close();
         return b.str();
     }},
    {"a bone group count past the data",
     [] {
         MdlBytes b;
         b.Raw(TriangleBytes()).Open(8).Str("G").I32(1000).Str("x").Close();
         return b.str();
     }},
    {"a key count past the data",
     [] {
         MdlBytes b;
         b.Raw(TriangleBytes()).Bone("A", "root").Open(9).Str("Anim").I32(0).Open(10).Str("A");
         b.I32(MDL_KEYS_ROTATION).I32(0x7FFFFFFF).Close().Close();
         return b.str();
     }},
    {"a key block of an unknown kind",
     [] {
         MdlBytes b;
         b.Raw(TriangleBytes()).Bone("A", "root").Open(9).Str("Anim").I32(0).Open(10).Str("A");
         b.I32(3).I32(0).Close().Close();
         return b.str();
     }},
    {"a track the data ends in",
     [] {
         MdlBytes b;
         b.Raw(TriangleBytes()).Bone("A", "root").I32(9).I32(0).Str("Anim").I32(0).I32(10).I32(0).Str("A");
         b.I32(MDL_KEYS_SCALING).I32(1).F32(0).V3(1, 1, 1).F32(0);
         return b.str();
     }},
    {"an object with no vertices (no buffer can hold it)",
     [] { return Mesh([](MdlBytes& b) { b.Indices({}, {}).OneMaterial(); }); }},
};

TEST_F(Model, DamagedImagesFailAndLeaveTheMeshEmptyAndUsable)
{
    const std::string good = FigureBytes();
    for (const Damaged& d : kDamaged) {
        SCOPED_TRACE(d.what);
        const std::string bytes = d.bytes();
        CMesh mesh;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(mesh.LoadFromMemory(bytes.data(), "bad.mdl", static_cast<std::uint32_t>(bytes.size()), nullptr,
                                      nullptr, nullptr),
                  0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ExpectEmpty(mesh);
        // Usable: a good image loads into it afterwards.
        EXPECT_EQ(mesh.LoadFromMemory(good.data(), "good.mdl", static_cast<std::uint32_t>(good.size()), nullptr,
                                      nullptr, nullptr),
                  1);
        EXPECT_EQ(mesh.GetFrameList()->GetCount(), kFigureFrames);
    }
}

TEST_F(Model, CountsThatCostNoFileBytesAllocateNothing)
{
    // Five million vertex records of no bytes (no data flag) would be half a
    // gigabyte of zeroed records for a file of 60 bytes.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const std::string bytes = Mesh([](MdlBytes& b) { b.Open(1).I32(5000000).I32(0x10).Close(); });
    CMesh mesh;
    EXPECT_EQ(mesh.LoadFromMemory(bytes.data(), "big.mdl", static_cast<std::uint32_t>(bytes.size()), nullptr, nullptr,
                                  nullptr),
              0);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024); // kilobytes
}

TEST_F(Model, EveryCutOfAFileFailsUnlessItEndsBetweenChunks)
{
    const std::string bytes = FigureBytes({.extras = true});
    // Where a top-level chunk ends, the shorter file is whole.
    std::vector<bool> boundary(bytes.size() + 1, false);
    CAnalysMesh scan;
    ASSERT_EQ(scan.LoadMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size())), 1);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        CMesh mesh;
        const int ok = n == 0 ? 0
                              : mesh.LoadFromMemory(bytes.data(), "cut.mdl", static_cast<std::uint32_t>(n), nullptr,
                                                    nullptr, nullptr);
        if (ok == 0) {
            ExpectEmpty(mesh);
            continue;
        }
        boundary[n] = true;
        // A whole shorter file holds fewer chunks, never a part of one.
        std::string again;
        ASSERT_TRUE(CWriteMesh::Encode(mesh, again));
        EXPECT_EQ(again, bytes.substr(0, n)) << "cut at " << n;
    }
    // Only the magic and the ends of the top-level chunks: the magic, one
    // object, four bones, one group, two animations.
    int wholes = 0;
    for (bool b : boundary)
        wholes += b ? 1 : 0;
    EXPECT_EQ(wholes, 1 + 1 + 4 + 1 + 2 - 1); // the full length is not among the cuts
}

TEST_F(Model, LoadNeedsBytesANameASizeAndADevice)
{
    const std::string bytes = TriangleBytes();
    CMesh mesh;
    EXPECT_EQ(mesh.LoadFromMemory(nullptr, "x", 10, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mesh.LoadFromMemory(bytes.data(), nullptr, static_cast<std::uint32_t>(bytes.size()), nullptr, nullptr,
                                  nullptr),
              0);
    EXPECT_EQ(mesh.LoadFromMemory(bytes.data(), "x", 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mesh.LoadFromFile("no\\such\\model.mdl", nullptr, nullptr, nullptr), 0);
    device.Release();
    EXPECT_EQ(mesh.LoadFromMemory(bytes.data(), "x", static_cast<std::uint32_t>(bytes.size()), nullptr, nullptr,
                                  nullptr),
              0);
    EXPECT_STREQ(mesh.GetClassName(), "CMesh");
    CAnalysMesh reader;
    EXPECT_STREQ(reader.GetClassName(), "CAnalysMesh");
    CWriteMesh writer;
    EXPECT_STREQ(writer.GetClassName(), "CWriteMesh");
}

// Damaged files the fuzzer found that load, kept where the fuzz replay runs
// them too: written, read and written again, they must write the same bytes.
TEST_F(Model, FuzzerFoundFilesWriteTheSameBytesAfterAReload)
{
    const std::filesystem::path kept = QEN_TEST_FIXTURES "/../../../../fuzz/regressions/model_reader";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kept))
        if (entry.path().extension() == ".mdl")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 2u) << kept;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string bytes;
        ASSERT_TRUE(qplat::ReadWholeFile(file.c_str(), bytes));
        CMesh* first = Load(bytes);
        ASSERT_NE(first, nullptr);
        const std::string once = Encode(*first);
        CMesh* second = Load(once);
        ASSERT_NE(second, nullptr);
        const std::string twice = Encode(*second);
        ASSERT_EQ(twice.size(), once.size());
        std::size_t at = 0;
        while (at < once.size() && once[at] == twice[at])
            ++at;
        EXPECT_EQ(at, once.size()) << "the writes part at byte " << at;
    }
}

} // namespace
} // namespace mdltest
