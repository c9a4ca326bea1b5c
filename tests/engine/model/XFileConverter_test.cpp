// The X converter: hand-written text X files become .mdl files that the
// model reader loads with their meshes, materials, bones and animations.

#include "ModelFixture.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "engine/model/XFileConverter.h"
#include "engine/model/XFileConverterTesting.h"
#include "engine/model/XModel.h"
#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

using mdltest::ModelTest;

// A quad of two triangles with normals, coordinates and two materials,
// behind a template declaration the reader skips.
const char kStaticX[] = R"(xof 0303txt 0032
template Mesh {
 <3D82AB44-62DA-11cf-AB39-0020AF71E433>
 DWORD nVertices;
 array Vector vertices[nVertices];
}
// a comment { with a brace
Mesh Box {
 4;
 0.0;0.0;0.0;, 10.0;0.0;0.0;, 10.0;10.0;0.0;, 0.0;10.0;0.0;;
 2;
 3;0,1,2;, 3;0,2,3;;
 MeshNormals { 4; 0;0;-1;, 0;0;-1;, 0;0;-1;, 0;0;-1;; 2; 3;0,1,2;, 3;0,2,3;; }
 MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }
 MeshMaterialList {
  2; 2; 0, 1;;
  Material Red { 1.0;0.0;0.0;1.0;; 5.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;;
   TextureFilename { "red.png"; }
  }
  Material { 0.0;1.0;0.0;0.5;; 2.0; 0.0;0.0;0.0;; 0.25;0.0;0.0;; }
 }
}
)";

// A body frame with an arm frame under it, a quad skinned to both, and an
// animation set turning and holding the arm.
const char kSkinnedX[] = R"(xof 0302txt 0064
Frame Body {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
 Frame Arm {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 4,0,0,1;; }
 }
 Mesh Skin {
  4; -4;-4;0;, 4;-4;0;, 4;4;0;, -4;4;0;;
  1; 4;0,1,2,3;;
  MeshMaterialList { 1; 1; 0;; Material Skin { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }
  XSkinMeshHeader { 1; 1; 2; }
  SkinWeights { "Body"; 2; 0, 3; 1.0, 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }
  SkinWeights { "Arm"; 2; 1, 2; 0.5, 0.75; 1,0,0,0,0,1,0,0,0,0,1,0,-4,0,0,1;; }
 }
}
AnimTicksPerSecond { 30; }
AnimationSet Wave {
 Animation {
  {Arm}
  AnimationKey { 0; 4; 0;4;1,0,0,0;;, 1200;4;1,0,0,0.00001;;, 2400;4;1,0,0,0.00002;;, 4800;4;1,0,0,0.00004;;; }
  AnimationKey { 2; 3; 0;3;4,0,0;;, 2400;3;4,0,0;;, 4800;3;4,0,0;;; }
 }
 Animation { { Nowhere } AnimationKey { 1; 1; 0;3;1,1,1;;; } }
}
)";

// Adds the text-format header, so a case passes just the top-level instances. Cases about a wrong
// header spell out their whole text instead.
std::string WithMesh(const std::string& body)
{
    return "xof 0303txt 0032\n" + body;
}

// Declares one material, one face entry and material index 0, so it fits a mesh of exactly one
// face. A mesh with more faces needs its own list with an entry for each.
const char kGoodMaterialList[] = "MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }";

// `extra` lands inside the mesh after its faces, where material lists, normals, colours and skin
// weights belong. `faces` replaces the whole face block including its count, which lets a case
// break the faces alone. The mesh is closed at the end, so text appended to the result is at top
// level again.
std::string Triangle(const std::string& extra, const std::string& faces = "1; 3;0,1,2;;")
{
    return WithMesh("Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; " + faces + " " + extra + " }\n");
}

// Runs text through the whole path: the source is written into a temporary folder, converted to a
// .mdl there, read back and loaded by the model reader. Assertions thus look at what the reader
// sees, not at the converter's own structures.
class XFileTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // The user model folder is kept in static state of the converter, so it is pointed into
        // this test's own folder. ChooseMdlPath falls back to it when the source's folder is not
        // writable.
        CXFileConverter::SetUserModelFolder(qplat::ToEnginePath(dir.path() + "/user").c_str());
    }
    void TearDown() override
    {
        // Both settings outlive the fixture object. They are cleared here and not at the end of a
        // test body, because a failed ASSERT leaves the body early while TearDown still runs.
        CXFileConverter::SetUserModelFolder(nullptr);
        qen::SetModelFolderWritableCheck(nullptr);
        ModelTest::TearDown();
    }

    // Converts `text` written as name.x; the loaded mesh, or null.
    CMesh* Convert(const std::string& text, const char* name = "model")
    {
        // The name picks both the source and the target file. A test that converts a second text
        // gives it another name, so that the first pair of files stays as it was.
        const std::string x = dir.file(std::string(name) + ".x");
        dir.write(std::string(name) + ".x", text);
        CXFileConverter converter;
        if (!converter.ConvertToMdl(x.c_str(), dir.file(std::string(name) + ".mdl").c_str())) {
            // Set when the conversion itself fails. If the conversion succeeds but its output
            // cannot be read or loaded, the result is null and `error` keeps its earlier value, so
            // an empty message points at the reading side.
            error = converter.GetErrorText();
            return nullptr;
        }
        return LoadFile(dir.file(std::string(name) + ".mdl"));
    }
    // Converts a fixture written by another program.
    CMesh* ConvertFixture(const char* file)
    {
        std::string text;
        if (!qplat::ReadWholeFile((std::string(QEN_TEST_FIXTURES "/") + file).c_str(), text)) {
            error = std::string("no fixture ") + file;
            return nullptr;
        }
        return Convert(text);
    }
    CMesh* LoadFile(const std::string& path)
    {
        std::string bytes;
        if (!qplat::ReadWholeFile(path.c_str(), bytes))
            return nullptr;
        return Load(bytes);
    }

    qtest::TempDir dir;
    std::string error;
};

TEST_F(XFileTest, StaticMeshKeepsVerticesFacesMaterialsAndTextureNames)
{
    CMesh* mesh = Convert(kStaticX);
    ASSERT_NE(mesh, nullptr) << error;
    ASSERT_EQ(mesh->GetModelObjects()->GetCount(), 1u);
    CModelObject& o = *mdltest::Object(*mesh, 0);
    EXPECT_STREQ(o.GetName(), "Box");
    const ModelVertexList& v = o.GetVertexList();
    ASSERT_EQ(v.vertices.GetCount(), 4u);
    // Where the file places them, with its normals and coordinates.
    EXPECT_EQ(v.vertices.GetAt(2).position.x, 10.0f);
    EXPECT_EQ(v.vertices.GetAt(2).position.y, 10.0f);
    EXPECT_EQ(v.vertices.GetAt(1).normal.z, -1.0f);
    EXPECT_EQ(v.vertices.GetAt(2).uv0.u, 1.0f);
    EXPECT_EQ(v.vertices.GetAt(3).uv0.v, 1.0f);
    // The source has no vertex colours, so this opaque alpha is a default filled in on the way.
    EXPECT_EQ(v.vertices.GetAt(0).colour.w, 1.0f);
    const ModelIndexBlock& idx = o.GetIndexBlock();
    ASSERT_EQ(idx.indices.GetCount(), 6u);
    const int want[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(idx.indices.GetAt(static_cast<std::uint32_t>(i)), want[i]);
    // One subset for each material. The faces use materials 0 and 1 in turn, so the second range
    // starts after the three indices of the first triangle.
    ASSERT_EQ(idx.subsets.GetCount(), 2u);
    EXPECT_EQ(idx.subsets.GetAt(1).firstIndex, 3);
    EXPECT_EQ(idx.subsets.GetAt(1).indexCount, 3);
    ASSERT_EQ(o.GetMaterials().GetCount(), 2u);
    const ModelMaterial& red = *o.GetMaterial(0);
    EXPECT_STREQ(red.name, "Red");
    EXPECT_EQ(red.diffuse.x, 1.0f);
    // An X material lists a face colour, a power, a specular and an emissive colour, but no
    // ambient one, so this value is supplied by the conversion. The specular and emissive colours
    // have three components in the file; their w of 1 is supplied too.
    EXPECT_EQ(red.ambient.x, 1.0f);
    EXPECT_EQ(red.specular.w, 1.0f);
    EXPECT_EQ(red.power, 5.0f);
    EXPECT_EQ(red.valueA, -1);
    EXPECT_EQ(red.valueB, -1);
    ASSERT_NE(red.textures, nullptr);
    ASSERT_EQ(red.textures->GetCount(), 1u);
    EXPECT_STREQ(red.textures->GetAt(0)->GetName(), "red.png");
    const ModelMaterial& second = *o.GetMaterial(1);
    // The second material has no name in the source. The made-up name counts from one, so index 1
    // becomes Material_2.
    EXPECT_STREQ(second.name, "Material_2");
    EXPECT_EQ(second.diffuse.w, 0.5f);
    EXPECT_EQ(second.emissive.x, 0.25f);
    EXPECT_EQ(second.emissive.w, 1.0f);
    EXPECT_EQ(second.textures, nullptr);
}

TEST_F(XFileTest, SkinnedMeshBecomesBonesWeightsAndReducedTracks)
{
    CMesh* mesh = Convert(kSkinnedX);
    ASSERT_NE(mesh, nullptr) << error;
    // The file has two frames; the root above them is added by the conversion. A parent comes
    // before its child in the list, which is why Body is 1 and Arm is 2.
    ASSERT_EQ(mesh->GetFrameList()->GetCount(), 3u); // root, Body, Arm
    CModelBone* body = mdltest::Frame(*mesh, 1);
    CModelBone* arm = mdltest::Frame(*mesh, 2);
    EXPECT_STREQ(body->GetName(), "Body");
    EXPECT_EQ(body->m_parent, mdltest::Frame(*mesh, 0));
    EXPECT_EQ(arm->m_parent, body);
    // Element 12 is the x translation. The frame puts the arm at +4 and the skin offset takes 4
    // away again, so in the rest pose the two cancel and the skinned vertices stay in place.
    EXPECT_EQ(arm->m_local.m[12], 4.0f);
    EXPECT_EQ(arm->m_offset.m[12], -4.0f);
    ASSERT_EQ(arm->m_weights.GetCount(), 2u);
    // The file gives Arm the vertices 1 and 2 with weights 0.5 and 0.75, and Body does not touch
    // either. The weight of 0.75 comes through as written, not scaled up to make the vertex's sum
    // one.
    EXPECT_EQ(arm->m_weights.GetAt(0).vertexIndex, 1);
    EXPECT_EQ(arm->m_weights.GetAt(1).weight, 0.75f);
    EXPECT_EQ(body->m_weights.GetCount(), 2u);
    // The quad's vertices stay where the file has them; the frames are not
    // applied to them.
    EXPECT_EQ(mdltest::Object(*mesh, 0)->GetVertexList().vertices.GetAt(1).position.x, 4.0f);

    ASSERT_EQ(mesh->GetAnimationList()->GetCount(), 1u);
    CModelAnimation* wave = mdltest::Animation(*mesh, 0);
    EXPECT_STREQ(wave->GetName(), "Wave");
    // The length is the time of the last key in the file's own ticks. The file's
    // AnimTicksPerSecond of 30 does not rescale it.
    EXPECT_EQ(wave->m_length, 4800);
    // The animation of a frame that does not exist is left out.
    ASSERT_EQ(wave->m_entries.GetCount(), 1u);
    const AnimationEntry e = wave->m_entries.GetAt(0);
    // The file names the frame by a reference; after loading, the entry points at the very bone
    // object in the mesh's frame list.
    EXPECT_EQ(e.bone, arm);
    // Keys 1 and 2 differ from key 0 by less than 0.00003; key 3 is the last.
    ASSERT_NE(e.rotation, nullptr);
    ASSERT_EQ(e.rotation->GetCount(), 2u);
    EXPECT_EQ(e.rotation->GetAt(1).time, 4800.0f);
    // A rotation key in an X file is written w first: 1,0,0,0.00004. The loaded quaternion has w
    // as its last member, so the file's fourth number must arrive in z and its first in w. A
    // mix-up of the order would show in these two lines.
    EXPECT_EQ(e.rotation->GetAt(1).value.z, 0.00004f);
    EXPECT_EQ(e.rotation->GetAt(1).value.w, 1.0f);
    ASSERT_NE(e.position, nullptr);
    EXPECT_EQ(e.position->GetCount(), 2u); // never changes: the first and the last
    // The animation has no scaling record, and a missing track is a null pointer, not an empty
    // list.
    EXPECT_EQ(e.scaling, nullptr);
}

// Exporters of skinned, animated models write meshes without a material
// list: such a mesh gets one white material over all its faces.
TEST_F(XFileTest, AnExportersSkinnedMeshWithoutAMaterialListGetsOneWhiteMaterial)
{
    CMesh* mesh = ConvertFixture("skinned-no-material-list.x");
    ASSERT_NE(mesh, nullptr) << error;
    ASSERT_EQ(mesh->GetModelObjects()->GetCount(), 1u);
    CModelObject& o = *mdltest::Object(*mesh, 0);
    EXPECT_STREQ(o.GetName(), "Body_Mesh");
    EXPECT_EQ(o.GetVertexList().vertices.GetCount(), 6u);
    const ModelIndexBlock& idx = o.GetIndexBlock();
    ASSERT_EQ(idx.indices.GetCount(), 12u); // two quads
    ASSERT_EQ(idx.subsets.GetCount(), 1u);
    EXPECT_EQ(idx.subsets.GetAt(0).firstIndex, 0);
    // With no list to split the faces, one subset has to cover both quads: 2 quads x 2 triangles x
    // 3 indices = 12.
    EXPECT_EQ(idx.subsets.GetAt(0).indexCount, 12);
    ASSERT_EQ(o.GetMaterials().GetCount(), 1u);
    const ModelMaterial& m = o.GetMaterials().GetAt(0);
    for (const Vec4& c : {m.diffuse, m.ambient}) {
        EXPECT_EQ(c.x, 1.0f);
        EXPECT_EQ(c.y, 1.0f);
        EXPECT_EQ(c.z, 1.0f);
        EXPECT_EQ(c.w, 1.0f);
    }
    EXPECT_EQ(m.emissive.x, 0.0f);
    EXPECT_EQ(m.textures, nullptr);

    // root, Scene_Root, Hips, Spine, Body; each bone keeps its weights.
    ASSERT_EQ(mesh->GetFrameList()->GetCount(), 5u);
    CModelBone* hips = mdltest::Frame(*mesh, 2);
    CModelBone* spine = mdltest::Frame(*mesh, 3);
    EXPECT_STREQ(hips->GetName(), "Hips");
    EXPECT_STREQ(spine->GetName(), "Spine");
    EXPECT_EQ(spine->m_parent, hips);
    EXPECT_EQ(hips->m_weights.GetCount(), 4u);
    EXPECT_EQ(spine->m_weights.GetCount(), 4u);
    EXPECT_EQ(spine->m_offset.m[13], -4.0f);
    ASSERT_EQ(mesh->GetAnimationList()->GetCount(), 1u);
    CModelAnimation* bend = mdltest::Animation(*mesh, 0);
    EXPECT_STREQ(bend->GetName(), "Bend");
    EXPECT_EQ(bend->m_length, 4800);
    EXPECT_EQ(bend->m_entries.GetCount(), 2u);
}

TEST_F(XFileTest, APolygonOfMoreThanFourCornersBecomesAFan)
{
    // An exporter's pentagon and triangle (fixtures/README.md), its winding
    // turned: 5;4,3,2,1,0; and 3;7,6,5;.
    CMesh* mesh = ConvertFixture("pentagon-assimp.x");
    ASSERT_NE(mesh, nullptr) << error;
    ASSERT_EQ(mesh->GetModelObjects()->GetCount(), 1u);
    const ModelIndexBlock& idx = mdltest::Object(*mesh, 0)->GetIndexBlock();
    // Each fan starts at its polygon's first corner and keeps the winding. The corners 4,3,2,1,0
    // give (4,3,2), (4,2,1) and (4,1,0): n corners make n - 2 triangles. The last three indices
    // are the separate triangle.
    const std::uint16_t want[] = {4, 3, 2, 4, 2, 1, 4, 1, 0, 7, 6, 5};
    ASSERT_EQ(idx.indices.GetCount(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(idx.indices.GetAt(i), want[i]) << i;
    ASSERT_EQ(idx.subsets.GetCount(), 1u);
    EXPECT_EQ(idx.subsets.GetAt(0).indexCount, 12);

    // Faces of several sizes under two materials: each material's range
    // counts three indices for each triangle of its fans.
    CMesh* mixed = Convert(WithMesh("Mesh M { 6; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, -1;1;0;, -1;0;0;; 3; "
                                    "6;0,1,2,3,4,5;, 4;0,1,2,3;, 5;1,2,3,4,5;; "
                                    "MeshMaterialList { 2; 3; 1, 0, 1;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } "
                                    "Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; } } }\n"),
                           "mixed");
    ASSERT_NE(mixed, nullptr) << error;
    const ModelIndexBlock& m = mdltest::Object(*mixed, 0)->GetIndexBlock();
    // The faces use materials 1, 0, 1. A subset sits at its material's position in the list, but
    // here the index ranges follow the order in which the materials first appear. Material 1 comes
    // first with the hexagon (4 triangles, 12 indices) and the pentagon (3 triangles, 9 indices),
    // then material 0 with the quad's 6 from index 21.
    ASSERT_EQ(m.subsets.GetCount(), 2u);
    EXPECT_EQ(m.subsets.GetAt(1).firstIndex, 0);
    EXPECT_EQ(m.subsets.GetAt(1).indexCount, 12 + 9);
    EXPECT_EQ(m.subsets.GetAt(0).firstIndex, 21);
    EXPECT_EQ(m.subsets.GetAt(0).indexCount, 6);
    ASSERT_EQ(m.indices.GetCount(), 27u);
    EXPECT_EQ(m.indices.GetAt(9), 0); // the hexagon's last triangle: 0, 4, 5
    EXPECT_EQ(m.indices.GetAt(10), 4);
    EXPECT_EQ(m.indices.GetAt(11), 5);
    EXPECT_EQ(m.indices.GetAt(12), 1); // then the pentagon's first: 1, 2, 3
}

TEST_F(XFileTest, GeneratedNamesAndWhichFramesAreWritten)
{
    // An unnamed mesh, an unnamed top frame with a child, an unnamed leaf
    // frame without weights, an unnamed animation set.
    const std::string text = WithMesh("Frame { Frame Leaf { } Frame { } }\n"
                                      "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; " +
                                      std::string(kGoodMaterialList) +
                                      " }\nAnimationSet { Animation { {Leaf} AnimationKey { 2; 1; 0;3;1,2,3;;; } } }\n");
    CMesh* mesh = Convert(text);
    ASSERT_NE(mesh, nullptr) << error;
    EXPECT_STREQ(mdltest::Object(*mesh, 0)->GetName(), "Mesh_1");
    // The unnamed top frame is written because it has a child, and Leaf because it has a name. The
    // other child has no name, no children and no weights, so it is dropped. Generated frame and
    // animation names count from 0, while the mesh name above counts from 1.
    ASSERT_EQ(mesh->GetFrameList()->GetCount(), 3u); // root, Bone_0, Leaf
    EXPECT_STREQ(mdltest::Frame(*mesh, 1)->GetName(), "Bone_0");
    EXPECT_STREQ(mdltest::Frame(*mesh, 1)->m_parent->GetName(), "root");
    EXPECT_STREQ(mdltest::Frame(*mesh, 2)->GetName(), "Leaf");
    EXPECT_EQ(mdltest::Frame(*mesh, 2)->m_parent, mdltest::Frame(*mesh, 1));
    EXPECT_STREQ(mdltest::Animation(*mesh, 0)->GetName(), "Animation_0");
    // A key record of one key keeps it.
    ASSERT_EQ(mdltest::Animation(*mesh, 0)->m_entries.GetCount(), 1u);
    EXPECT_EQ(mdltest::Animation(*mesh, 0)->m_entries.GetAt(0).position->GetCount(), 1u);
}

TEST_F(XFileTest, ManyChildFramesAndFacesOfMixedMaterialsKeepEverything)
{
    // 256 child frames would count as none in 8 bits.
    std::string frames = "Frame Top {";
    for (int i = 0; i < 256; ++i)
        frames += " Frame F" + std::to_string(i) + " { }";
    frames += " }\n";
    // Faces of materials 0, 1, 0: each material's range covers its faces.
    const std::string mesh = "Mesh M { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 3; 3;0,1,2;, 3;1,3,2;, 3;0,2,3;; "
                             "MeshMaterialList { 2; 3; 0, 1, 0;; Material A { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } "
                             "Material B { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";
    CMesh* m = Convert(WithMesh(frames + mesh));
    ASSERT_NE(m, nullptr) << error;
    // 256 children, their parent Top and the added root make 258. The last child is therefore at
    // index 257, and Top is at index 1.
    EXPECT_EQ(m->GetFrameList()->GetCount(), 258u);
    EXPECT_EQ(mdltest::Frame(*m, 257)->m_parent, mdltest::Frame(*m, 1));
    const ModelIndexBlock& idx = mdltest::Object(*m, 0)->GetIndexBlock();
    // The faces are regrouped by material: the first and third, then the second. The index list
    // becomes 0,1,2, 0,2,3, 1,3,2, so material 0 covers six indices from 0 and material 1 three
    // from 6.
    EXPECT_EQ(idx.subsets.GetAt(0).firstIndex, 0);
    EXPECT_EQ(idx.subsets.GetAt(0).indexCount, 6);
    EXPECT_EQ(idx.subsets.GetAt(1).firstIndex, 6);
    EXPECT_EQ(idx.subsets.GetAt(1).indexCount, 3);
    EXPECT_EQ(idx.indices.GetAt(3), 0); // the third face follows the first
    EXPECT_EQ(idx.indices.GetAt(7), 3);
}

TEST_F(XFileTest, MalformedFilesFailAndLeaveNoModelFile)
{
    const std::string good = kGoodMaterialList;
    std::string longToken(300, 'a');
    // Material A is defined ahead of the mesh so that the references have something to name. The
    // mesh itself is otherwise complete, which leaves the number of references as the reason to
    // fail.
    std::string fiveRefs = "Material A { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; }\n"
                           "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; " +
                           good + " {A} {A} {A} {A} {A} }\n";
    // Most cases break one thing in an otherwise good file. The key cases declare frame F because
    // an animation of an unknown frame is simply left out, and the bad key would then prove
    // nothing about the frame's track. The coordinate 1e99 is a valid number in text but too large
    // for a float, whose limit is about 3.4e38. The cut at 60 characters falls inside the face's
    // index list.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"binary header", "xof 0303bin 0032Mesh M { }"},
        {"compressed header", "xof 0303tzip0032"},
        {"short header", "xof 03"},
        {"no mesh", WithMesh("Frame F { }\n")},
        {"more corners than 16-bit indices name", Triangle(good, "1; 65536;0,1,2;;")},
        {"two vertices in a face", Triangle(good, "1; 2;0,1;;")},
        {"face index past the vertices", Triangle(good, "1; 3;0,1,7;;")},
        {"material index past the list", Triangle("MeshMaterialList { 1; 1; 3;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }")},
        {"fewer face materials than faces", Triangle("MeshMaterialList { 1; 0; ; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }")},
        {"fewer materials than the count", Triangle("MeshMaterialList { 2; 1; 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }")},
        {"fewer normals than vertices", Triangle(good + " MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; }")},
        {"fewer coordinates than vertices", Triangle(good + " MeshTextureCoords { 2; 0;0;, 1;1;; }")},
        {"fewer colours than vertices", Triangle(good + " MeshVertexColors { 1; 0;1;1;1;1;; }")},
        {"a fifth reference", WithMesh(fiveRefs)},
        {"key record without keys", Triangle(good) + "Frame F { } AnimationSet { Animation { {F} AnimationKey { 0; 0; } } }"},
        {"rotation key of three values", Triangle(good) + "Frame F { } AnimationSet { Animation { {F} AnimationKey { 0; 1; 0;3;1,0,0;;; } } }"},
        {"unknown key type", Triangle(good) + "Frame F { } AnimationSet { Animation { {F} AnimationKey { 4; 1; 0;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;; } } }"},
        {"skin weight past the vertices", Triangle(good + " SkinWeights { \"F\"; 1; 9; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }") + "Frame F { }"},
        {"skin weights in no mesh", Triangle(good) + "Frame F { SkinWeights { \"F\"; 0; ; ; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }"},
        {"text ends inside an instance", Triangle(good).substr(0, 60)},
        {"token too long", Triangle(good) + "Frame " + longToken + " { }"},
        {"count past the data", WithMesh("Mesh M { 99999999; 0;0;0;; }")},
        {"not a number", Triangle(good, "1; 3;0,x,2;;")},
        {"an infinite coordinate", WithMesh("Mesh M { 3; 0;0;1e99;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; " + good + " }")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new converter for each case, so that the error text checked below cannot be left over
        // from the case before.
        CXFileConverter converter;
        dir.write("bad.x", c.text);
        EXPECT_EQ(converter.ConvertToMdl(dir.file("bad.x").c_str(), dir.file("bad.mdl").c_str()), 0);
        EXPECT_FALSE(converter.GetErrorText().empty());
        struct stat st {};
        // stat returns 0 when the file exists, so a non-zero result is the wanted one: a failed
        // conversion leaves nothing that a later load could take for a model.
        EXPECT_NE(::stat(dir.file("bad.mdl").c_str(), &st), 0) << "a .mdl was left behind";
    }
    // A missing file fails the same way.
    CXFileConverter converter;
    EXPECT_EQ(converter.ConvertToMdl(dir.file("missing.x").c_str(), dir.file("missing.mdl").c_str()), 0);
}

// Each key is measured against the last one kept, not against its neighbour. Neighbours here are
// only 0.00002 apart, so comparing those would drop both middle keys and lose a slow drift that
// adds up.
TEST_F(XFileTest, KeyReductionComparesWithTheLastKeptKey)
{
    XAnimationKeyData keys;
    keys.keyType = XKEY_POSITION;
    // Drifts by 0.00002 a key: key 2 is 0.00004 from key 0 and kept; key 3
    // is only 0.00002 from key 2 but the last.
    const float xs[] = {0.0f, 0.00002f, 0.00004f, 0.00006f};
    for (std::uint32_t i = 0; i < 4; ++i) {
        // A key holds its time, the index of its first number in the flat value array and how many
        // numbers it has. Position keys have three, so key i starts at i * 3.
        keys.keys.push_back(XKey{static_cast<std::int32_t>(i * 100), i * 3, 3});
        keys.values.insert(keys.values.end(), {xs[i], 0.0f, 0.0f});
    }
    EXPECT_EQ(CXFileConverter::KeptKeys(keys), (std::vector<std::uint32_t>{0, 2, 3}));
    // With a single key, the first and the last are the same one, and it must be listed once. The
    // value array keeps its extra numbers; key 0 still refers to the first three.
    keys.keys.resize(1);
    EXPECT_EQ(CXFileConverter::KeptKeys(keys), (std::vector<std::uint32_t>{0}));
}

TEST_F(XFileTest, OutputGoesBesideTheSourceOnlyWhereItsFolderIsWritable)
{
    const std::string folder = qplat::ToEnginePath(dir.path());
    const std::string source = folder + "\\Model\\a.x";
    ::mkdir(dir.file("Model").c_str(), 0755);
    EXPECT_EQ(CXFileConverter::ChooseMdlPath(source.c_str()), folder + "\\Model\\a.mdl");

    // Makes every folder count as read-only without touching real permissions. TearDown puts the
    // default check back.
    qen::SetModelFolderWritableCheck([](const std::string&) { return false; });
    const std::string elsewhere = CXFileConverter::ChooseMdlPath(source.c_str());
    const std::string user = qplat::ToEnginePath(dir.path() + "/user");
    // An ASSERT, since the next line counts six characters back from the end of this path. The
    // target must begin with the user folder set in SetUp.
    ASSERT_EQ(elsewhere.compare(0, user.size(), user), 0) << elsewhere;
    EXPECT_EQ(elsewhere.substr(elsewhere.size() - 6), "\\a.mdl");
    // Sources of the same name in other folders do not share a target.
    const std::string other = folder + "\\Other\\a.x";
    // Both sources are called a.x. If the target depended on the file name alone, converting one
    // would overwrite the other's model.
    EXPECT_NE(CXFileConverter::ChooseMdlPath(other.c_str()), elsewhere);
    // The folder is made, so the conversion can write there.
    dir.write("Model/a.x", kStaticX);
    CXFileConverter converter;
    ASSERT_EQ(converter.ConvertToMdl(source.c_str(), elsewhere.c_str()), 1) << converter.GetErrorText();
    // The chosen path is in the engine's form, so it is mapped to a host path before the file is
    // read back.
    EXPECT_NE(LoadFile(qplat::MapPath(elsewhere)), nullptr);
    struct stat st {};
    EXPECT_NE(::stat(dir.file("Model/a.mdl").c_str(), &st), 0);
}

// Drawn on the GL device: a body quad under frame Body and an arm quad under
// frame Arm, whose position key lifts it by 6. Vertex colours mark them.
const char kLiftX[] = R"(xof 0302txt 0032
Frame Body {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
 Frame Arm {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 4,0,0,1;; }
 }
 Mesh Figure {
  8;
  -12;-4;0;, -4;-4;0;, -4;4;0;, -12;4;0;,
  4;-2;0;, 16;-2;0;, 16;2;0;, 4;2;0;;
  4; 3;0,1,2;, 3;0,2,3;, 3;4,5,6;, 3;4,6,7;;
  MeshVertexColors { 8; 0;1;0;0;1;;, 1;1;0;0;1;;, 2;1;0;0;1;;, 3;1;0;0;1;;,
                        4;0;1;0;1;;, 5;0;1;0;1;;, 6;0;1;0;1;;, 7;0;1;0;1;;; }
  MeshMaterialList { 1; 4; 0,0,0,0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }
  SkinWeights { "Body"; 4; 0,1,2,3; 1,1,1,1; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }
  SkinWeights { "Arm"; 4; 4,5,6,7; 1,1,1,1; 1,0,0,0,0,1,0,0,0,0,1,0,-4,0,0,1;; }
 }
}
AnimationSet Lift {
 Animation { {Arm} AnimationKey { 2; 2; 0;3;4,0,0;;, 4800;3;4,6,0;;; } }
}
)";

// Draws a converted model on the GL device and reads pixels back, which checks frames, skin
// offsets, weights and keys together. The camera is set up so that model units can be used
// directly as pixel positions.
class XFileDrawTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which prepares the graphics side. The last argument 0
        // keeps a value that the environment already has.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        GraphicsTest::SetUp(); // 64 x 48
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
        camera.SetViewport(0, 0, 64, 48);
        // The view is as wide and high as the viewport, 64 x 48, which makes one unit one pixel.
        // The eye is 10 in front of the quads at z = 0, well between the near plane 1 and the far
        // plane 100.
        camera.SetOrtho(64.0f, 48.0f, 1.0f, 100.0f);
        const Vec3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
        camera.LookAt(&eye, &at, &up);
        ASSERT_EQ(camera.Apply(), 1);
        // Without culling the winding of the quads does not matter, and without lighting their
        // vertex colours reach the screen unshaded, so the test can compare exact colours.
        device.SetCullMode(D3DCULL_NONE);
        device.SetLighting(FALSE);
    }
    void TearDown() override
    {
        // The controller goes before the mesh it was created from, and both go before the base
        // class takes the device down. Either may still be null if an assertion failed early.
        if (controller != nullptr)
            controller->Destroy();
        delete mesh;
        GraphicsTest::TearDown();
    }
    // One unit is one pixel, the origin at the centre, y up.
    D3DCOLOR Pixel(float x, float y)
    {
        // Rows count downwards, hence the minus: the point (10, 3) is read at column 42, row 21.
        // The cast cuts off fractions.
        return qplat::D3D9ReadPixel(D3D(), static_cast<UINT>(32.0f + x), static_cast<UINT>(24.0f - y));
    }

    qtest::TempDir dir;
    FrameTimerKeeper timer;
    CCamera camera;
    CMesh* mesh = nullptr;
    CAnimationController* controller = nullptr;
};

TEST_F(XFileDrawTest, AConvertedModelDrawsWhereItsFramesAndKeysPlaceIt)
{
    ASSERT_NE(g_DefaultEffect, nullptr);
    dir.write("lift.x", kLiftX);
    CXFileConverter converter;
    ASSERT_EQ(converter.ConvertToMdl(dir.file("lift.x").c_str(), dir.file("lift.mdl").c_str()), 1)
        << converter.GetErrorText();
    std::string bytes;
    ASSERT_TRUE(qplat::ReadWholeFile(dir.file("lift.mdl").c_str(), bytes));
    // Held in the fixture member at once, so TearDown frees it even if loading fails.
    mesh = new CMesh();
    ASSERT_EQ(mesh->LoadFromMemory(bytes.data(), "lift.mdl", static_cast<std::uint32_t>(bytes.size()), nullptr,
                                   nullptr, nullptr),
              1);
    controller = mesh->CreateAnimationController();
    ASSERT_NE(controller, nullptr);

    const Matrix4 world;
    struct Case {
        float seconds;
        float armY; // where the key puts the arm's centre
    };
    // The key lifts the arm from 0 to 6 over 4800 ticks, which play in one second: half a second
    // is tick 2400 and a height of 3. At one second the arm must still be at 6, not back at the
    // start.
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 3.0f}, Case{1.0f, 6.0f}}) {
        SCOPED_TRACE(c.seconds);
        // Starts again from time 0 for each case, so the seconds advanced are the position in the
        // animation and do not add up over the loop.
        controller->Play(0, 0.0f, 0, ANIM_START_RELEASE_HOLD);
        controller->Advance(c.seconds);
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        ASSERT_EQ(mesh->DrawAnimated(&world, nullptr, controller), 1);
        EXPECT_EQ(Pixel(-8, 0), 0xFFFF0000u);          // the body, unmoved
        // The key's x of 4 and the skin offset of -4 cancel, so the arm keeps its x range of 4 to
        // 16 and moves in y alone. The probe at x = 10 is its middle.
        EXPECT_EQ(Pixel(10, c.armY), 0xFF00FF00u);      // the arm, lifted by its key
        // The arm reaches 2 above and below its centre, so 3.5 lies outside it and shows the black
        // background.
        EXPECT_EQ(Pixel(10, c.armY + 3.5f), 0xFF000000u); // and no higher
        if (c.armY > 0.0f) {
            // At a height of 3 this probe is at y = -0.5, inside the place the arm covers at rest.
            // Black there shows that the whole arm moved and was not stretched upwards.
            EXPECT_EQ(Pixel(10, c.armY - 3.5f), 0xFF000000u);
        }
        device.EndSceneAndPresent();
    }
}

} // namespace
