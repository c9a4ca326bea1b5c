// Writes the seed corpora of the fuzz targets with the engine's own writers:
//   fuzz_seeds OUTDIR  ->  OUTDIR/<target>, one folder per fuzz target
#include "engine/app/ResourceController.h"
#include "engine/app/SceneData.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"
#include "engine/math/Crc32.h"
#include "engine/io/PackFile.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "engine/model/WriteMesh.h"
#include "game/online/RankingFormat.h"
#include "game/race/ColourSetFile.h"
#include "game/race/MapDataFile.h"
#include "game/save/SaveData.h"
#include "game/save/SaveDataTesting.h"
#include "net/PeerMessage.h"
#include "net/UPnPText.h"
#include "platform/win32/File.h"
#include "tools/imagelib/ImageWriter.h"
#include "tools/mapdata/MapDataWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An ofstream does not create folders, so the parent of p must exist already. A path that can't be
// opened leaves the stream failed, the write then does nothing, and the caller gets false.
bool Put(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The low byte comes first whatever the host's order: 0x12345678 becomes 78 56 34 12.
std::string Le32(std::uint32_t v)
{
    std::string s(4, '\0');
    StoreLe32(reinterpret_cast<std::uint8_t*>(s.data()), v);
    return s;
}

// The float's bit pattern is copied, not its value converted, so 1.5f goes out as 0x3FC00000, the
// bytes 00 00 C0 3F. The memcpy also avoids reading a float through an integer pointer, which the
// language doesn't allow.
std::string F32(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Le32(bits);
}

// Effect containers as the engine's writer writes them: empty, a burst with
// a trail, a looping chain, a container that nests itself, a sound key.
bool WriteEffectSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    // Adds the object to the container before it is fully filled in. The pointer returned is for
    // setting the remaining fields, and callers use it only until the container is passed to save.
    const auto object = [](CEffectContainer& c, const char* name, const char* resource, EffectKind kind) {
        auto* o = new CEffectObject();
        o->SetName(name);
        o->SetResourceName(resource);
        o->Params().kind = kind;
        c.AddObject(o);
        return o;
    };
    // Nothing is written when serialising fails, but Release runs either way. A container is
    // therefore finished with after this call, and all its tracks and parameters have to be set
    // before it.
    const auto save = [&](CEffectContainer& c, const char* file) {
        std::string bytes;
        const bool ok = c.SaveToBytes(bytes) && Put(dir / file, bytes);
        c.Release(0);
        return ok;
    };
    // Results are gathered with &=, which always evaluates its right side. One seed that fails
    // doesn't stop the later ones from being written, yet ok can't become true again.
    bool ok = true;
    CEffectContainer empty;
    empty.SetName("empty");
    ok &= save(empty, "empty.efc");

    CEffectContainer burst;
    burst.SetName("burst");
    CEffectObject* b = object(burst, "sparks", "Texture\\spark.png", EFFECT_KIND_TEXTURE);
    b->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, 12});
    b->m_colourTrack.Add(KeyFrame<Vec4>{0.5f, 0.25f, Vec4(1, 0.5f, 0.25f, 1)});
    b->Particles().emitOffset = Vec3(1, 0, 0);
    b->Particles().positionJitter = Vec3(0.1f, 0.1f, 0.1f);
    b->Particles().speed = 2.0f;
    b->Particles().speedJitter = 0.5f;
    b->Particles().particleLifetime = 0.5f;
    TracePoint t;
    t.edgeA = Vec3(-0.5f, 0, 0);
    t.edgeB = Vec3(0.5f, 0, 0);
    t.alphaFade = 0.1f;
    t.shrink = 0.2f;
    t.length = 8;
    // The field is a non-const pointer, so the literal needs the cast. A literal lasts for the
    // whole run but must never be written through this pointer.
    t.textureName = const_cast<char*>("Texture\\trail.png");
    b->AddTracePoint(t);
    b->Params().billboardMode = 2;
    b->Params().depthSort = 1;
    b->SetAuxName("aux");
    ok &= save(burst, "burst.efc");

    CEffectContainer chain;
    chain.SetName("chain");
    CEffectObject* c = object(chain, "links", "Texture\\link.png", EFFECT_KIND_TEXTURE);
    // Gives three keys of value 3, at 0, 0.25 and 0.5, on a track that is then set to loop.
    for (float time : {0.0f, 0.25f, 0.5f})
        c->m_particleTrack.Add(KeyFrame<std::int32_t>{time, 0.0f, 3});
    c->m_particleTrack.SetLoop(1);
    c->Particles().chainMode = 1;
    c->Particles().direction = Vec3(0, 1, 0);
    c->Particles().speed = 1.0f;
    c->Params().flags = 0x2 | 0x80;
    c->Params().lifetime = 3.0f;
    ok &= save(chain, "chain.efc");

    CEffectContainer nested;
    nested.SetName("nested");
    // The resource name equals the name given to the container just above, and that match is what
    // makes it refer to itself. Renaming one without the other would lose the recursive case.
    CEffectObject* n = object(nested, "self", "nested", EFFECT_KIND_EFFECT);
    n->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, 2});
    n->m_positionTrack.Add(KeyFrame<Segment>{0.0f, 0.0f, Segment(Vec3(0, 1, 0), Vec3(1, 1, 1))});
    n->m_positionTrack.Add(KeyFrame<Segment>{1.0f, 0.0f, Segment(Vec3(0, 2, 0), Vec3(2, 0, 0))});
    CEffectObject* s = object(nested, "hit", "Sound\\Se_hit.wav", EFFECT_KIND_SOUND);
    s->m_playTrack.Add(KeyFrame<float>{0.1f, 0.0f, 1.0f});
    s->Params().volumeOffset = -500;
    ok &= save(nested, "nested.efc");
    return ok;
}


// Models, written by the engine's writer: the magic alone, a triangle, and a
// small skeleton with two animations, a spring chain, a bone group, a block
// grid and a sub-mesh.
CModelBone* SeedBone(CMesh& mesh, const char* name, std::uint32_t parent, float y, std::int32_t spring)
{
    // Adds one bone to the mesh's frame list. The parent is given by its position there, so
    // parents have to be added before their children.
    auto* b = new CModelBone();
    b->SetName(name);
    CResourceList& frames = *mesh.GetFrameList();
    // A parent position past the end of the list, as with an empty list, leaves the bone without a
    // parent instead of failing. Otherwise the link is made both ways, from child to parent and
    // from parent to child.
    if (parent < frames.GetCount()) {
        b->m_parent = static_cast<CModelBone*>(frames.GetAt(parent));
        b->m_parent->m_children.Add(b);
    }
    // Element 13 is the y translation in a matrix that keeps its translation in the fourth row, so
    // y is the bone's offset from its parent.
    b->m_local.m[13] = y;
    b->m_spring.kind = spring;
    b->m_spring.damping = 2.0f;
    b->m_spring.radiusFactor = spring != 0 ? 0.5f : 0.0f;
    // The count is read before the Add, so the index equals the position the bone is about to
    // take. Swapping these two lines would make every index one too high.
    b->m_index = static_cast<std::int32_t>(frames.GetCount());
    frames.Add(b);
    return b;
}

// Builds a ladder two vertices wide in the z = 0 plane. Vertex 5, for example, falls in row 2 at
// (1, 2). The object carries one subset and one material.
CModelObject* SeedObject(const char* name, int vertices)
{
    auto* o = new CModelObject();
    o->SetName(name);
    ModelVertexList& list = o->GetVertexList();
    // UV0 is declared here though the loop below sets no texture coordinates, so they keep the
    // values that v{} gives them.
    list.flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    for (int i = 0; i < vertices; ++i) {
        ModelVertex v{};
        const int row = i / 2; // two vertices a row
        v.position = Vec3(static_cast<float>(i % 2), static_cast<float>(row), 0.0f);
        v.normal = Vec3(0.0f, 0.0f, -1.0f);
        v.colour = Vec4(1.0f, 0.5f, 0.25f, 1.0f);
        list.vertices.Add(v);
    }
    // Each vertex from the third on closes a triangle with the two before it: 0,1,2 then 1,2,3, so
    // the winding alternates. Three vertices give one triangle, eight give six with 18 indices,
    // and fewer than three give none.
    for (int i = 0; i + 2 < vertices; ++i)
        for (int k : {0, 1, 2})
            o->GetIndexBlock().indices.Add(i + k);
    // The subset spans the whole index list. Its length is the index count, so it can be added
    // only after the loop has filled the list.
    o->GetIndexBlock().subsets.Add(ModelSubset{0, static_cast<std::int32_t>(o->GetIndexBlock().indices.GetCount())});
    ModelMaterial m{};
    m.diffuse = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    m.blendMode = 1;
    m.valueA = -1;
    m.valueB = -1;
    o->GetMaterials().Add(m);
    return o;
}

bool WriteModelSeeds(const fs::path& root)
{
    const fs::path dir = root / "model_reader";
    fs::create_directories(dir);
    // The writer takes an engine path, so the file's absolute path is converted first. Its success
    // value is exactly 1, and that is compared instead of being taken as a bool.
    const auto write = [&](const char* name, const CMesh& mesh) {
        return CWriteMesh().Write(&mesh, qplat::ToEnginePath(fs::absolute(dir / name).string()).c_str()) == 1;
    };
    bool ok = true;
    CMesh empty;
    ok &= write("magic.mdl", empty);
    CMesh triangle;
    triangle.GetModelObjects()->Add(SeedObject("Triangle", 3));
    ok &= write("triangle.mdl", triangle);

    CMesh figure;
    CModelObject* body = SeedObject("Body", 8);
    // The two flags are added to the four that SeedObject sets. The matching vertex fields keep
    // their initial values.
    body->GetVertexList().flags |= MDL_VERTEX_EXTRA | MDL_VERTEX_UV1;
    auto* sub = new CLowModelObject();
    sub->SetName("Low");
    sub->GetVertexList().flags = MDL_VERTEX_POSITION;
    // The three points lie on one line, at x = 0, 1 and 2 with y = 1, so the sub-mesh is a single
    // triangle with no area.
    for (int i = 0; i < 3; ++i) {
        ModelVertex v{};
        v.position = Vec3(static_cast<float>(i), 1.0f, 0.0f);
        sub->GetVertexList().vertices.Add(v);
        sub->GetIndexBlock().indices.Add(i);
    }
    sub->GetIndexBlock().subsets.Add(ModelSubset{0, 3});
    body->AddSubMesh(sub);
    ModelBlockGrid& grid = body->GetBlockGrid();
    // A grid of one cell in each direction, matched by the single block added below.
    grid.counts[0] = grid.counts[1] = grid.counts[2] = 1;
    auto* cell = new CModelBlock(Segment(Vec3(0.5f, 0.5f, 0.0f), Vec3(0.5f, 0.5f, 0.5f)), &body->GetVertexList(),
                                 &body->GetIndexBlock(), &body->GetMaterials());
    cell->SetName("Cell");
    // In the body these vertices are (0,0), (1,0) and (0,1), so the cell holds the body's first
    // triangle.
    for (std::int32_t i : {0, 1, 2})
        cell->GetIndexBlock().indices.Add(i);
    cell->GetIndexBlock().subsets.Add(ModelSubset{0, 3});
    body->AddBlock(cell);
    figure.GetModelObjects()->Add(body);
    // The root is added directly and takes position 0. The parent numbers below count from it:
    // Spine is 1, Arm 2, Hair1 3 and Hair2 4.
    auto* rootFrame = new CModelBone();
    rootFrame->SetName("root");
    figure.GetFrameList()->Add(rootFrame);
    CModelBone* spine = SeedBone(figure, "Spine", 0, 0.0f, 0);
    CModelBone* arm = SeedBone(figure, "Arm", 1, 2.0f, 0);
    SeedBone(figure, "Hair1", 1, -1.0f, 1);
    SeedBone(figure, "Hair2", 3, -1.0f, 1);
    // Deals the body's eight vertices out in turn to the four bones after the root: Spine gets 0
    // and 4, Arm 1 and 5, Hair1 2 and 6, Hair2 3 and 7. The root gets none.
    for (std::int32_t v = 0; v < 8; ++v)
        static_cast<CModelBone*>(figure.GetFrameList()->GetAt(1 + static_cast<std::uint32_t>(v % 4)))
            ->m_weights.Add(BoneWeight{0, v, 1.0f});
    // Vertex 0 already belongs to Spine, so this gives one vertex that two bones share.
    arm->m_weights.Add(BoneWeight{0, 0, 0.5f});
    auto* group = new CBoneGroup();
    group->SetName("Upper");
    group->Add(spine);
    group->Add(arm);
    figure.GetBoneGroups()->Add(group);
    for (int a = 0; a < 2; ++a) {
        auto* anim = new CModelAnimation();
        anim->SetName(a == 0 ? "Wave" : "Walk");
        anim->m_length = 4800;
        AnimationEntry e{};
        e.bone = a == 0 ? arm : spine;
        e.name = e.bone->GetName();
        // The list is created with two keys, which are then filled in place. Key 0 gets the
        // identity rotation. Key 1, at 4800 and so at the animation's full length, gets a quarter
        // turn about z.
        e.rotation = new CKeyFrameList<Quaternion>("Rotation", 2);
        e.rotation->GetPtr(0)->value = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
        *e.rotation->GetPtr(1) = KeyFrame<Quaternion>{4800.0f, 0.25f, Quaternion(0.0f, 0.0f, 0.7071068f, 0.7071068f)};
        // Only the second key is filled in, halfway through the length of 4800. The first stays as
        // the constructor left it.
        e.position = new CKeyFrameList<Vec3>("Position", 2);
        *e.position->GetPtr(1) = KeyFrame<Vec3>{2400.0f, 0.0f, Vec3(0.0f, 1.0f, 0.0f)};
        // Only the second animation has a scaling track. In the first, e{} leaves the pointer
        // null, so the seed holds entries both with and without one.
        if (a == 1) {
            e.scaling = new CKeyFrameList<Vec3>("Scaling", 1);
            e.scaling->GetPtr(0)->value = Vec3(1.0f, 2.0f, 1.0f);
        }
        anim->m_entries.Add(e);
        figure.GetAnimationList()->Add(anim);
    }
    ok &= write("figure.mdl", figure);
    return ok;
}

// Resource lists and scene files (the first byte picks the reader: bit 0 a
// scene, bit 1 assets on), written by the controller's record writer and the
// scene writer; and text X files of the kinds the converter reads.
bool WriteResourceSeeds(const fs::path& root)
{
    const fs::path lists = root / "resource_list", x = root / "xfile";
    fs::create_directories(lists);
    fs::create_directories(x);
    bool ok = true;
    // Builds a list in memory: four zero bytes, then the records, then an "EOF" record if end is
    // set. Each step is joined with &&, so nothing more is written after the first failure.
    const auto list = [&](const char* name, char selector, const std::vector<const char*>& records, bool end) {
        char* bytes = nullptr;
        std::size_t size = 0;
        std::FILE* f = open_memstream(&bytes, &size);
        bool good = f != nullptr && std::fwrite("\0\0\0\0", 1, 4, f) == 4;
        for (const char* r : records)
            good = good && WriteResourceRecord(f, r);
        if (end)
            good = good && WriteResourceRecord(f, "EOF");
        // The buffer and size of a memory stream are certain only after a flush or close, so this
        // has to come before the bytes are copied out.
        if (f != nullptr)
            std::fclose(f);
        // The size is passed explicitly because the data starts with NUL bytes, which would end a
        // C string at once. If the stream never opened, bytes is null and the size 0, so only the
        // selector remains.
        const std::string out = std::string(1, selector) + std::string(bytes != nullptr ? bytes : "", size);
        std::free(bytes);
        return good && Put(lists / name, out);
    };
    ok &= list("empty.grc", 0, {}, true);
    ok &= list("kinds.grc", 0, {"Other\\a.txt", "Texture\\a.png", "Effect\\a.efc", "Scene\\a.sce", "Data\\a.gpk", "a.x"}, true);
    ok &= list("assets.grc", 2, {"Other\\notes.txt", "Model\\a.mdl"}, true);
    // The one list without its "EOF" record, so the reader meets the end of the data where it
    // expects another record.
    ok &= list("noend.grc", 0, {"Other\\a.txt"}, false);
    // The scene writer only takes a path, so the scene goes through a temporary file that is read
    // back to get the selector byte in front.
    const fs::path scratch = root / "scene-scratch.sce";
    CSceneData scene;
    scene.SetName("Title");
    ok &= scene.Write(qplat::ToEnginePath(fs::absolute(scratch).string()).c_str()) == 1;
    std::ifstream in(scratch, std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable. Without them the line
    // would declare a function.
    const std::string sce((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok &= Put(lists / "title.sce", std::string(1, '\x01') + sce);
    // The length of 5 keeps the selector and all four zero bytes. Built from the literal alone,
    // the string would stop after the first byte.
    ok &= Put(lists / "empty.sce", std::string("\x01\0\0\0\0", 5));
    // The output folder holds one folder per fuzz target, so the temporary file must not stay in
    // it.
    fs::remove(scratch);

    // The mesh mixes a triangle with a quad and gives each its own material, the first named and
    // textured, the second with neither name nor texture.
    ok &= Put(x / "static.x",
              "xof 0303txt 0032\ntemplate Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433> DWORD n; }\n"
              "Mesh Box { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 3;0,1,2;, 4;0,1,2,3;;\n"
              " MeshNormals { 4; 0;0;1;, 0;0;1;, 0;0;1;, 0;0;1;; 2; 3;0,1,2;, 4;0,1,2,3;; }\n"
              " MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }\n"
              " MeshVertexColors { 4; 0;1;0;0;1;, 1;0;1;0;1;, 2;0;0;1;1;, 3;1;1;1;1;; }\n"
              " MeshMaterialList { 2; 2; 0, 1;; Material Red { 1;0;0;1;; 5; 1;1;1;; 0;0;0;; TextureFilename { \"r.png\"; } }\n"
              "  Material { 0;1;0;1;; 1; 0;0;0;; 0;0;0;; } } }\n");
    // Arm sits at x = 4 and its skin offset holds x = -4, the inverse, so the two cancel in the
    // rest pose. The animation has two rotation keys, one scale key and two position keys.
    ok &= Put(x / "skinned.x",
              "xof 0303txt 0032\nFrame Body { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
              " Frame Arm { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,4,0,0,1;; } }\n"
              " Mesh Skin { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
              "  MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }\n"
              "  XSkinMeshHeader { 1; 1; 2; }\n"
              "  SkinWeights { \"Arm\"; 2; 0, 1; 0.5, 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,-4,0,0,1;; } } }\n"
              "AnimTicksPerSecond { 4800; }\n"
              "AnimationSet Wave { Animation { {Arm} AnimationKey { 0; 2; 0;4;1,0,0,0;;, 4800;4;0,0,0,1;;; }\n"
              " AnimationKey { 1; 1; 0;3;1,1,1;;; } AnimationKey { 2; 2; 0;3;4,0,0;;, 4800;3;4,4,0;;; } } }\n");
    return ok;
}
} // namespace

// Config.dat and Record.dat as the game writes them, each behind the byte
// that picks the file in the save target: the defaults, and a config with
// address lists.
bool WriteSaveSeeds(const fs::path& root)
{
    const fs::path dir = root / "save_data", home = root / "seed-files" / "save-home";
    fs::create_directories(dir);
    fs::create_directories(home);
    // The save folder is looked up through this variable, so it has to be set before GetSaveFolder
    // runs. Otherwise the seeds would be written into the user's real save folder.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    char folder[kSavePathMax];
    if (!GetSaveFolder(folder, kSaveProductFolder, sizeof folder))
        return false;
    const fs::path saved = home / kSaveMakerFolder / kSaveProductFolder;
    // A missing file reads as an empty string, and empty counts as failure, so a save that never
    // reached the disk can't turn into a seed of one byte.
    auto copy = [&](const char* file, char which, const char* name) {
        std::ifstream in(saved / file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !bytes.empty() && Put(dir / name, std::string(1, which) + bytes);
    };
    // The same bytes on every run: the fuzz gate starts from them.
    SetSaveDateForTesting(2026, 1, 1);
    CSaveData save;
    save.SetConfigDefaults();
    save.SetRecordDefaults();
    // Both files have to be on disk before they are copied. From here on && stops at the first
    // failure, since each step needs the one before it.
    bool ok = save.WriteConfig() && save.WriteRecord();
    ok = ok && copy("Config.dat", '\0', "config-defaults") && copy("Record.dat", '\1', "record-defaults");
    // Octets are kept as text, which lets one entry hold a wildcard "*" and a number with leading
    // zeros beside plain ones.
    IpEntry allow{};
    std::strcpy(allow.octet[0], "192");
    std::strcpy(allow.octet[1], "168");
    std::strcpy(allow.octet[2], "*");
    std::strcpy(allow.octet[3], "005");
    // The same entry goes into both lists. Writing the config again replaces Config.dat, which is
    // why the copy with the defaults had to be taken earlier.
    ok = ok && save.AddAddress(ADDRESS_LIST_ALLOW, &allow) && save.AddAddress(ADDRESS_LIST_DENY, &allow) &&
         save.WriteConfig() && copy("Config.dat", '\0', "config-lists");
    return ok;
}

// Colour sets as the sample data's writer writes them, behind the byte that
// gives the colour target the model's slot count: a racer's two slots, one
// slot with a 127-byte name, and the text list of the first.
bool WriteColourSetSeeds(const fs::path& root)
{
    const fs::path dir = root / "colour_set";
    fs::create_directories(dir);
    ColourSetData racer;
    // The slots differ in length, three names and four, and the variation count follows the
    // longer. The text seed below repeats this data, with the second slot's names running over two
    // lines and "0 4" giving the last two values.
    racer.slots = {{"kaelin_face_01.dds", "kaelin_face_02.dds", "kaelin_face_03.dds"},
                   {"kaelin_tex_01.dds", "kaelin_tex_02.dds", "kaelin_tex_03.dds", "kaelin_tex_04.dds"}};
    racer.designated = 0;
    racer.variationCount = 4;
    ColourSetData longest;
    longest.slots = {{std::string(kColourNameMax, 'n')}};
    longest.variationCount = 1;
    std::string a, b;
    // Both sets are encoded before anything is written, so a failed encoding leaves no seed from
    // this function behind.
    if (!EncodeColourSetFile(racer, a, nullptr) || !EncodeColourSetFile(longest, b, nullptr))
        return false;
    // The first byte: slot count in the low bits, the text reader with 0x80.
    return Put(dir / "racer.col", std::string(1, '\x02') + a) &&
           Put(dir / "long-name.col", std::string(1, '\x01') + b) &&
           Put(dir / "racer.txt", std::string(1, '\x82') +
                                      "3 kaelin_face_01.dds kaelin_face_02.dds kaelin_face_03.dds\n"
                                      "4 kaelin_tex_01.dds kaelin_tex_02.dds\n"
                                      "  kaelin_tex_03.dds kaelin_tex_04.dds\n0 4\n");
}

// Stage maps as the map writer writes them: the parameters alone, and a
// night stage with every section, both backdrop forms, repeats of 0 and 2,
// spheres and enemies.
bool WriteMapDataSeeds(const fs::path& root)
{
    const fs::path dir = root / "map_data";
    fs::create_directories(dir);
    MapDataFile plain;
    plain.params.courseLength = 6000;
    // With a course length of 6000 this gives 30 segments, the end segment of both backdrops
    // below, so they last for the whole course.
    plain.params.segmentLength = 200;
    plain.params.zoom = 1;
    plain.params.flow = {8, 0, 0};
    // A copy, so it must come after the shared parameters are set. The changes below don't reach
    // the plain map.
    MapDataFile night = plain;
    night.params.wind = 1;
    night.params.circles = 1;
    MapBackdropInstance scroll;
    scroll.source = {0, 0, 256, 256};
    scroll.base = {0, 0, 80};
    scroll.speedFactor = 0.25f;
    scroll.endSegment = 30;
    scroll.wrapCount = 2;
    MapBackdropInstance pan;
    pan.form = kMapFormPan;
    pan.source = {0, 0, 512, 256};
    // The end rectangle is the source moved 512 to the right, its own width, so start and end
    // touch without overlapping. The pan length of 3000 is half the course.
    pan.panEnd = {512, 0, 1024, 256};
    pan.panLength = 3000;
    pan.fill = 1;
    pan.endSegment = 30;
    night.backdrops = {{"night_sky.dds", {pan, scroll}}};
    MapSpriteInstance star;
    star.base = {12, 4, 20};
    star.scatter = {2, 2, 0};
    star.speedFactor = 1;
    star.endSegment = 10;
    star.flags = 0x02;
    star.repeat = 2;
    star.step = {10, 0, 0};
    // Copied once star is complete, so it differs only in its repeat of 0. The step is still set,
    // which gives a step with no repeats to apply it to.
    MapSpriteInstance lone = star;
    lone.repeat = 0;
    // One texture with two source rectangles: the first is used by both instances, the second by
    // the lone one.
    night.sprites = {{"star.dds", {{{0, 0, 32, 32}, {star, lone}}, {{32, 0, 64, 32}, {lone}}}}};
    MapModelInstance rock;
    rock.base = {30, -2, 0};
    rock.speedFactor = 1;
    rock.endSegment = 20;
    rock.scale = {1, 1, 1};
    rock.flags = 0x08;
    rock.repeat = 2;
    rock.step = {0, 4, 0};
    night.models = {{"rock.mdl", {{{0, 0, 0}, 1.5f, 0.2f}, {{0, 1, 0}, 1, 0.1f}}, {rock}}};
    MapEffectInstance gust;
    gust.base = {40, 0, 0};
    gust.speedFactor = 1;
    gust.endSegment = 5;
    gust.scale = {1, 1, 1};
    night.effects = {{"wind_01", {{{0, 0, 0}, 3, 0.5f}}, {gust}}};
    night.enemies = {{"pako.mdl", 1}, {"yurei.mdl", 2}};
    std::string a, b;
    return qmap::EncodeMapData(plain, a, nullptr) && qmap::EncodeMapData(night, b, nullptr) &&
           Put(dir / "plain.map", a) && Put(dir / "night.map", b);
}

namespace {

// The length in the header is a separate argument and isn't checked against the body, so a seed
// can announce more or less than it carries.
std::string PeerMessage(std::uint16_t command, std::int32_t length, const std::string& body)
{
    std::uint8_t header[kPeerHeaderSize];
    EncodePeerHeader({command, 1, length}, header);
    return std::string(reinterpret_cast<const char*>(header), kPeerHeaderSize) + body;
}

// Peer streams: the first byte picks the read sizes (see peer_stream_fuzz),
// then messages as peers send them: keep-alives, header-only messages, a
// chat-sized body, a cut-off tail, a length at and past the cap.
bool WritePeerStreamSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    // A run of six messages whose lengths all match their bodies, from 0 to 281 bytes. The other
    // seeds reuse it as valid traffic around a damaged message.
    const std::string game = PeerMessage(0, 46, std::string(46, 'j')) + PeerMessage(2, 0, "") +
                             PeerMessage(1021, 281, std::string(281, 'c')) + PeerMessage(PEER_PING, 0, "") +
                             PeerMessage(PEER_PONG, 0, "") + PeerMessage(8, 3, "abc");
    const auto seed = [&](const char* name, char spread, const std::string& stream) {
        return Put(dir / name, std::string(1, spread) + stream);
    };
    bool ok = true;
    ok &= seed("whole.bin", 0, game);
    ok &= seed("bytewise.bin", 1, game);
    ok &= seed("split-headers.bin", 11, game + game);
    // Keeps only five bytes of the last message, so the stream ends before that message is
    // complete.
    ok &= seed("cut-off.bin", 32, game + PeerMessage(9, 6, "ab").substr(0, 5));
    ok &= seed("at-cap.bin", static_cast<char>(255),
               PeerMessage(5, static_cast<std::int32_t>(kMaxPeerBodyLength), std::string(kMaxPeerBodyLength, 'm')));
    // Announces the largest 32-bit length with a single byte of body, then goes on with valid
    // messages, so there is data behind the bad header.
    ok &= seed("past-cap.bin", 3, PeerMessage(3, 0x7FFFFFFF, "x") + game);
    // The negative length stands between two valid runs, so the reader has accepted messages
    // before it meets the bad one.
    ok &= seed("negative.bin", 5, game + PeerMessage(3, -8, "") + game);
    return ok;
}

// Router answers: the first byte picks the reader (see upnp_reply_fuzz).
bool WriteUPnPReplySeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    // The same arguments build the request below, and their client address is the one in the entry
    // answer, so the two seeds describe the same mapping.
    const UPnPMappingArguments args{16000, "TCP", 16000, "192.168.1.5", "Game16000TCP"};
    const std::string type = "urn:schemas-upnp-org:service:WANIPConnection:1";
    bool ok = true;
    ok &= Put(dir / "search.bin", std::string(1, 0) + "HTTP/1.1 200 OK\r\nST: x\r\n"
                                                       "LOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n");
    // Holds two services with different control paths, so a reader has to pair each type with its
    // own path. The first uses the same type string as the request seed.
    ok &= Put(dir / "description.bin",
              std::string(1, 1) + "<root><serviceList><service><serviceType>" + type +
                  "</serviceType><controlURL>/ctl/IPConn</controlURL></service><service><serviceType>"
                  "urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType><controlURL>/ctl/PPP</controlURL>"
                  "</service></serviceList></root>");
    ok &= Put(dir / "entry.bin", std::string(1, 2) + "HTTP/1.1 200 OK\r\n\r\n<s:Envelope><NewInternalClient>"
                                                      "192.168.1.5</NewInternalClient></s:Envelope>");
    // A request, not an answer, given to the same reader as the entry: text shaped like HTTP with
    // a SOAP body but without a reply's status line.
    ok &= Put(dir / "request.bin", std::string(1, 2) + BuildUPnPSoapRequest(UPnPAction::GetSpecificPortMappingEntry,
                                                                            "/ctl/IPConn", type, "192.168.1.1",
                                                                            5000, args));
    return ok;
}

// Record server streams: the first byte picks the read sizes (see
// ranking_reply_fuzz), then a whole reply, a short one, or request frames.
bool WriteRankingReplySeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    NameRecord rows[kNameRanks] = {};
    // Scores fall by 1000 a row from 20000, so the table is already in descending order. The
    // arithmetic is unsigned and would wrap from a 22nd row on.
    for (int i = 0; i < kNameRanks; ++i)
        rows[i].score = 20000u - 1000u * static_cast<unsigned>(i);
    const auto reply = BuildRankingReply(kRankingDefaultKey, kRankingDownload, rows);
    // Built from iterators, not from a pointer, because the reply is binary and may contain NUL
    // bytes.
    const std::string whole(reply.begin(), reply.end());
    std::uint8_t row[kNameRecordBytes] = {};
    const auto upload = BuildRankingFrame(kRankingDefaultKey, kRankingUpload, row, sizeof row);
    const auto download = BuildRankingFrame(kRankingDefaultKey, kRankingDownload, nullptr, 0);
    bool ok = true;
    ok &= Put(dir / "reply.bin", std::string(1, 0) + whole);
    // Four bytes follow the complete reply, so the reader has to cope with data past its end.
    ok &= Put(dir / "reply-pieces.bin", std::string(1, 13) + whole + "tail");
    // Keeps at most the first 200 bytes of the reply.
    ok &= Put(dir / "short.bin", std::string(1, 3) + whole.substr(0, 200));
    ok &= Put(dir / "upload.bin", std::string(1, 1) + std::string(upload.begin(), upload.end()));
    ok &= Put(dir / "download.bin", std::string(1, 0) + std::string(download.begin(), download.end()));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    // Absolute: the writers may change the current folder, and the save
    // folder is taken from the environment as a full path.
    const fs::path root = fs::absolute(argv[1]);
    const fs::path text = root / "text_reader", binary = root / "binary_reader", pack = root / "pack_reader",
                   work = root / "seed-files";
    for (const fs::path& d : {text, binary, pack, work})
        fs::create_directories(d);
    bool ok = true;

    // Text: the kinds of source the tokeniser meets.
    ok &= Put(text / "xfile.x",
              "xof 0302txt 0032\r\n// a comment\r\nFrame Root {\r\n  FrameTransformMatrix {\r\n"
              "    1.000000,0.000000,0.000000,0.000000,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,1.5,-2.25,3e2,1.0;;\r\n  }\r\n"
              "  Mesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }\r\n"
              "  TextureFilename { \"tex\\\\\x95\x5C.png\"; }\r\n}\r\n");
    // In the two-byte characters here the second byte, 0x7B or 0x5C, is also the ASCII code of an
    // opening brace or a backslash. A tokeniser that goes byte by byte would take it for syntax.
    ok &= Put(text / "tokens.txt", "a,b;;c { { } } \"quoted // text\" 42 -7 0x1p3 \x83\x7B\x95\x5C //\n end");
    // The text ends on the first byte of a two-byte character, so looking for the second would run
    // past the end.
    ok &= Put(text / "lead-at-end.txt", "word \x95");

    // Binary: little-endian records as the model files hold them.
    std::string b = std::string("\x01\x02\x03\x04", 4) + Le32(0x12345678) + F32(1.5f) + "name" + std::string(1, '\0');
    // Sixteen floats bring the record to 81 bytes: 4 + 4 + 4 + 5 + 64. The same bytes are packed
    // again below as model.mdl.
    for (int i = 0; i < 16; ++i)
        b += F32(static_cast<float>(i));
    ok &= Put(binary / "records.bin", b);
    // Three bytes, too few for any 4-byte value.
    ok &= Put(binary / "short.bin", std::string("\x05\x34\x12", 3));

    // Packs, written by the writers, plain and keyed.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "hello"}, {"empty", ""}, {"model.mdl", b}, {"sub\\tex.png", std::string(3000, 'p')}};
    std::vector<std::string> paths;
    std::vector<qen::PackSource> sources;
    for (const auto& [name, bytes] : files) {
        // The files on disk get plain numbers, file0, file1 and so on. The names stored in the
        // packs come from the table, so they can hold a backslash.
        const fs::path p = work / ("file" + std::to_string(paths.size()));
        ok &= Put(p, bytes);
        paths.push_back(qplat::ToEnginePath(fs::absolute(p).string()));
    }
    // A second loop, because sources keeps raw pointers into paths. Taken while paths was still
    // growing, they could dangle once the vector moved its strings.
    for (std::size_t i = 0; i < files.size(); ++i)
        sources.push_back({files[i].first.c_str(), paths[i].c_str()});
    qen::PackWriteOptions plain;
    qen::PackWriteOptions keyed;
    keyed.keyed = true;
    keyed.tag = Crc32String("Map");
    keyed.fixedKey = 0x5A; // not a fresh key each run: the seeds stay the same bytes
    const auto out = [&](const char* n) { return qplat::ToEnginePath(fs::absolute(pack / n).string()); };
    ok &= qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), plain, out("plain.gpk").c_str());
    ok &= qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), keyed, out("keyed.gpk").c_str());
    // A count of 1 takes only the first source, a.txt.
    ok &= qen::WritePack(sources.data(), 1, plain, out("one.gpk").c_str());
    ok &= qen::WritePack(nullptr, 0, plain, out("empty.gpk").c_str());
    ok &= qen::WritePack(nullptr, 0, keyed, out("empty-keyed.gpk").c_str());
    // The pack writer reads its sources from this folder, so it can go only after the last pack is
    // written.
    fs::remove_all(work);

    // Images: a small picture in each format the loader reads.
    const fs::path image = root / "image_decode";
    fs::create_directories(image);
    D3DCOLOR pixels[4 * 3];
    // Each colour channel is i * 0x15, giving opaque greys from black to 0xE7E7E7 at i = 11. No
    // channel carries into the next.
    for (int i = 0; i < 12; ++i)
        pixels[i] = 0xFF000000u | static_cast<D3DCOLOR>(i * 0x151515u);
    pixels[5] = 0xFF00FF00u; // the colour key
    const auto putImage = [&](const char* name, const std::vector<BYTE>& bytes) {
        return Put(image / name, std::string(bytes.begin(), bytes.end()));
    };
    ok &= putImage("a.dds", qimg::EncodeDds(D3DFMT_A8R8G8B8, 4, 3, pixels));
    ok &= putImage("rgb565.dds", qimg::EncodeDds(D3DFMT_R5G6B5, 4, 3, pixels));
    // DXT formats store blocks of 4 by 4 pixels, so a height of 3 leaves the last row of the block
    // outside the picture.
    ok &= putImage("dxt1.dds", qimg::EncodeDds(D3DFMT_DXT1, 4, 3, pixels));
    ok &= putImage("dxt5.dds", qimg::EncodeDds(D3DFMT_DXT5, 4, 3, pixels, 2));
    ok &= putImage("a.png", qimg::EncodePng(4, 3, pixels, true));
    ok &= putImage("grey.png", qimg::EncodePngGrey(4, 3, pixels, false));
    ok &= putImage("a.bmp", qimg::EncodeBmp(4, 3, pixels, qimg::BmpKind::Rgb24));
    ok &= putImage("a.tga", qimg::EncodeTga(4, 3, pixels, true));
    ok &= putImage("a.jpg", qimg::EncodeJpeg(4, 3, pixels, 80));

    ok &= WriteEffectSeeds(root / "effect_file");

    ok &= WriteModelSeeds(root);
    ok &= WriteSaveSeeds(root);

    ok &= WriteResourceSeeds(root);
    ok &= WriteColourSetSeeds(root);
    ok &= WriteMapDataSeeds(root);
    ok &= WritePeerStreamSeeds(root / "peer_stream");
    ok &= WriteUPnPReplySeeds(root / "upnp_reply");
    ok &= WriteRankingReplySeeds(root / "ranking_reply");

    // Reached after every writer has run, whatever failed before, so the folder may hold a partial
    // set. Exit code 1 tells this apart from 2, a wrong command line.
    if (!ok) {
        std::fprintf(stderr, "fuzz_seeds: could not write the seeds under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
