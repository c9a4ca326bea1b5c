/*
 * Converts a parsed .x model into the bytes of an .mdl file and chooses where that file goes.
 * ConvertToMdl parses the source into a tree; WriteMdl flattens the tree into lists, builds a
 * temporary CMesh from them and passes it to CWriteMesh::Encode, so the file layout is known in
 * one place only. Positions in those lists double as object and bone numbers, which ties skin
 * weights and animations to what was built before them. ChooseMdlPath works on its own: it prefers
 * the source's folder and falls back to one under the user's folder. The folder override and the
 * writable check are shared by all converters.
 */
#include "engine/model/XFileConverter.h"

#include "engine/core/FileName.h"
#include "engine/graphics/Texture.h"
#include "engine/math/Crc32.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "engine/model/WriteMesh.h"
#include "engine/model/XModel.h"
#include "platform/win32/File.h"

#include <unistd.h>

#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Empty means no override; UserModelFolder then derives the folder from the user's data folder.
std::string s_userModelFolder;

// Whether new files can be made in a folder: a file is made and removed, so
// a read-only mount or a folder of another user counts as not writable.
bool ProbeWritable(const std::string& osFolder)
{
    // A cheap refusal first: making an entry in a folder needs both write and search permission.
    // Only the file made below proves that it really works.
    if (::access(osFolder.c_str(), W_OK | X_OK) != 0)
        return false;
    std::string probe = osFolder + "/.qen-write-probe-XXXXXX";
    // mkstemp replaces the six X characters in place, so the buffer must be writable, and
    // afterwards probe holds the real name that unlink needs.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Never null: SetModelFolderWritableCheck puts ProbeWritable back when it is given null.
bool (*s_writable)(const std::string&) = ProbeWritable;

// The text must not be null. Returns null if the allocation fails; otherwise the caller owns the
// copy, terminator included.
char* OwnedCopy(const char* s)
{
    const std::size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(AlignedAlloc(n, 16));
    if (p != nullptr)
        std::memcpy(p, s, n);
    return p;
}

// The mesh under construction; deleting it frees everything added so far.
struct MeshHolder {
    MeshHolder() : mesh(new CMesh()) {}
    ~MeshHolder() { delete mesh; }
    MeshHolder(const MeshHolder&) = delete;
    MeshHolder& operator=(const MeshHolder&) = delete;
    CMesh* mesh;
};

// The cast is unchecked, so R must be the record type that belongs to the given template type. The
// order of the result matters, as positions in it are used as numbers later.
template <typename R>
std::vector<R*> Collect(const CqenXModel& tree, std::uint8_t type)
{
    std::vector<XRecord*> records;
    tree.CollectNodes(type, records);
    std::vector<R*> out;
    out.reserve(records.size());
    for (XRecord* r : records)
        out.push_back(static_cast<R*>(r));
    return out;
}

// A miss, a null item included, gives list.size(), so callers must compare the result before using
// it as an index.
template <typename R>
std::size_t PositionOf(const std::vector<R*>& list, const R* item)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == item)
            return i;
    return list.size();
}

// Makes every missing folder of an engine path (the last part is the file).
void CreateFolders(const std::string& enginePath)
{
    for (std::size_t i = 1; i < enginePath.size(); ++i)
        if (enginePath[i] == '\\')
            CreateDirectoryA(enginePath.substr(0, i).c_str(), nullptr);
}

} // namespace

CXFileConverter::~CXFileConverter() = default;

// The tree has to live until WriteMdl returns, because the lists built there point into its
// records.
int CXFileConverter::ConvertToMdl(const char* xPath, const char* mdlPath)
{
    ClearError();
    if (xPath == nullptr || mdlPath == nullptr)
        return Fail("no source or no target path");
    CqenXModel tree;
    if (!Parse(&tree, xPath))
        return 0;
    std::string bytes;
    if (!WriteMdl(bytes, tree))
        return 0;
    // Written whole under a temporary name: a failure leaves no file that
    // would load as a model.
    if (!qplat::WriteFileAtomically(mdlPath, bytes.data(), bytes.size()))
        return Fail("the model file cannot be written");
    return 1;
}

// Returns the indices of the keys worth writing: the first, the last and each one that differs
// enough from the last key kept. For the x values 0, 0.00002, 0.00004, 0.00004 with y and z
// constant it keeps 0, 2 and 3. Comparing with the last kept key, not with the neighbour, stops a
// slow drift of tiny steps from being dropped whole. No keys give an empty result.
std::vector<std::uint32_t> CXFileConverter::KeptKeys(const XAnimationKeyData& keys)
{
    std::vector<std::uint32_t> kept;
    const std::size_t n = keys.keys.size();
    if (n == 0)
        return kept;
    kept.push_back(0);
    const std::uint32_t compared = keys.keyType == XKEY_ROTATION ? 4 : 3;
    const bool reduce = keys.keyType == XKEY_ROTATION || keys.keyType == XKEY_SCALING || keys.keyType == XKEY_POSITION;
    std::uint32_t reference = 0;
    for (std::uint32_t i = 1; i < n; ++i) {
        // The last key is kept even if nothing changed, so the track still reaches its end time.
        // Key types other than the three above keep all their keys.
        bool keep = !reduce || i + 1 == n;
        const XKey& a = keys.keys[i];
        const XKey& r = keys.keys[reference];
        // Only components that both keys have are compared, which keeps the reads inside each
        // key's own values.
        for (std::uint32_t v = 0; !keep && v < compared && v < a.count && v < r.count; ++v) {
            const float d = keys.values[a.first + v] - keys.values[r.first + v];
            keep = std::fabs(d) >= 0.00003f;
        }
        if (keep) {
            kept.push_back(i);
            reference = i;
        }
    }
    return kept;
}

// Works in four passes: meshes to objects, frames to bones, parent links, then animation sets. The
// output is filled only at the very end, so it is empty after a failure. The tree is const, but
// its frame records still receive their boneNumber here.
int CXFileConverter::WriteMdl(std::string& file, const CqenXModel& tree)
{
    file.clear();
    const auto meshes = Collect<XMeshData>(tree, XTEMPLATE_MESH);
    const auto frames = Collect<XFrameData>(tree, XTEMPLATE_FRAME);
    const auto skins = Collect<XSkinWeightsData>(tree, XTEMPLATE_SKIN_WEIGHTS);
    const auto sets = Collect<XAnimationSetData>(tree, XTEMPLATE_ANIMATION_SET);
    if (meshes.empty())
        return Fail("no mesh in the file");
    // Each object, bone and animation is added to this mesh right after it is made, so an early
    // return frees everything through the holder.
    MeshHolder holder;
    CMesh& mesh = *holder.mesh;
    // The longest use is "Animation_" with a 20-digit number: 10 + 20 + 1 = 31 bytes.
    char generated[32];

    for (std::size_t p = 0; p < meshes.size(); ++p) {
        const XMeshData& x = *meshes[p];
        if (x.vertices.size() > static_cast<std::size_t>(kMdlIndexLimit))
            return Fail("a mesh with more vertices than 16-bit indices reach");
        auto* o = new CModelObject();
        if (o == nullptr)
            return Fail("out of memory");
        mesh.GetModelObjects()->Add(o);
        std::snprintf(generated, sizeof generated, "Mesh_%zu", p + 1);
        o->SetName(x.name != nullptr ? x.name : generated);
        ModelVertexList& list = o->GetVertexList();
        // The same flags for every object, whatever the source holds. What is missing is filled in
        // below: a derived normal, zero texture coordinates, white.
        list.flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
        for (std::size_t i = 0; i < x.vertices.size(); ++i) {
            ModelVertex v{};
            v.position = x.vertices[i];
            // Normals, texture coordinates and colours are looked up by vertex number, so a list
            // that is present needs an entry for each vertex.
            if (x.normals != nullptr) {
                v.normal = x.normals->normals[i];
            } else {
                // Without normals the direction from the model's origin to the vertex serves as
                // one: (0, 3, 4) has length 5 and gives (0, 0.6, 0.8). A vertex at the origin has
                // no direction, and the test avoids dividing by zero.
                const float len = std::sqrt(v.position.x * v.position.x + v.position.y * v.position.y +
                                            v.position.z * v.position.z);
                v.normal = len > 0.0f ? Vec3(v.position.x / len, v.position.y / len, v.position.z / len) : Vec3();
            }
            if (x.textureCoords != nullptr)
                v.uv0 = TexCoord2{x.textureCoords->coords[i].u, x.textureCoords->coords[i].v};
            v.colour = x.colours != nullptr ? x.colours->colours[i].colour : Vec4(1.0f, 1.0f, 1.0f, 1.0f);
            list.vertices.Add(v);
        }
        ModelIndexBlock& block = o->GetIndexBlock();
        for (const std::uint16_t index : x.indices)
            block.indices.Add(index);
        // Subset i is drawn with material i, so ranges and materials must both keep their source
        // order.
        for (const XMaterialRange& r : x.ranges)
            block.subsets.Add(ModelSubset{r.firstIndex, r.indexCount});
        for (const XMaterialData* m : x.materialList->materials) {
            ModelMaterial out{};
            out.name = m->name != nullptr ? OwnedCopy(m->name) : nullptr; // the writer numbers unnamed ones
            out.diffuse = m->diffuse;
            out.ambient = m->ambient;
            out.specular = m->specular;
            out.emissive = m->emissive;
            out.blendMode = m->blendMode;
            out.valueA = -1;
            out.valueB = -1;
            out.power = m->power;
            // Only a material with exactly one texture gets a list; otherwise textures stays null
            // and the writer emits no texture chunk.
            if (m->textureCount == 1 && m->texture != nullptr) {
                // Only the name goes into the file; the model loads its own.
                out.textures = new CList<CTexture*>();
                // Marks the list and its texture as the material's own, to be deleted with it.
                out.ownsTextures = 1;
                auto* t = new CTexture();
                if (out.textures == nullptr || t == nullptr) {
                    delete t;
                    // Added although incomplete, so that the name and the list already allocated
                    // are freed with the mesh.
                    o->GetMaterials().Add(out);
                    return Fail("out of memory");
                }
                t->SetName(m->texture->GetName());
                out.textures->Add(t);
            }
            // The record is copied byte for byte and has no destructor, so from here on the mesh
            // owns the name and the textures.
            o->GetMaterials().Add(out);
        }
    }

    // Frames become bones after the reader's "root"; each keeps its number.
    auto* root = new CModelBone();
    if (root == nullptr)
        return Fail("out of memory");
    root->SetName("root");
    // Must be the first frame, because the writer skips frame 0.
    mesh.GetFrameList()->Add(root);
    // Runs parallel to frames; an entry stays null when its frame is not written.
    std::vector<CModelBone*> boneOf(frames.size(), nullptr);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        XFrameData& x = *frames[f];
        // Set for skipped frames too, so the number is the position among all frames of the tree.
        x.boneNumber = static_cast<std::uint32_t>(f);
        std::size_t weights = 0;
        for (const XSkinWeightsData* s : skins)
            if (s->frame == &x)
                weights += s->vertices.size();
        // A frame is dropped only if it has no name, no weights and no children, so that nothing
        // refers to it.
        if (x.name == nullptr && weights == 0 && x.children.empty())
            continue;
        auto* b = new CModelBone();
        if (b == nullptr)
            return Fail("out of memory");
        mesh.GetFrameList()->Add(b);
        boneOf[f] = b;
        std::snprintf(generated, sizeof generated, "Bone_%zu", f);
        b->SetName(x.name != nullptr ? x.name : generated);
        // The position in the mesh's frame list, where the root is 0. If frame 1 was skipped,
        // frame 2 is still called Bone_2 but gets index 2 instead of 3.
        b->m_index = static_cast<std::int32_t>(mesh.GetFrameList()->GetCount() - 1);
        b->m_local = x.transform != nullptr ? x.transform->matrix : Matrix4();
        // A frame may have several skin records, such as one for each mesh it moves. Their weights
        // gather on one bone, each marked with the number of its object.
        for (const XSkinWeightsData* s : skins) {
            if (s->frame != &x)
                continue;
            b->m_offset = s->offset;
            // Objects were added in the order of meshes, so the position found here is also the
            // object number in the file. It has to fit the 16 bits of objectIndex.
            const std::size_t object = PositionOf(meshes, static_cast<const XMeshData*>(s->mesh));
            if (object >= meshes.size() || object > 0xFFFF)
                return Fail("skin weights of no written mesh");
            for (std::size_t i = 0; i < s->vertices.size(); ++i) {
                const std::int32_t v = s->vertices[i];
                // The sign is tested before the cast, which would turn a negative number into a
                // huge one. A mesh of 8 vertices accepts 0 to 7.
                if (v < 0 || static_cast<std::size_t>(v) >= meshes[object]->vertices.size())
                    return Fail("a skin weight for a vertex the mesh does not have");
                b->m_weights.Add(BoneWeight{static_cast<std::uint16_t>(object), v, s->weights[i]});
            }
        }
    }
    // A second pass, because a parent can be linked only once its bone exists, whatever the order
    // of the frames. A frame without a parent hangs from the root.
    for (std::size_t f = 0; f < frames.size(); ++f) {
        CModelBone* b = boneOf[f];
        if (b == nullptr)
            continue;
        const XFrameData* parent = frames[f]->parent;
        const std::size_t at = PositionOf(frames, parent);
        // A parent that is not written is not found by the reader either.
        b->m_parent = parent == nullptr ? root : (at < frames.size() ? boneOf[at] : nullptr);
        if (b->m_parent != nullptr)
            b->m_parent->m_children.Add(b);
    }

    for (std::size_t p = 0; p < sets.size(); ++p) {
        const XAnimationSetData& x = *sets[p];
        auto* a = new CModelAnimation();
        if (a == nullptr)
            return Fail("out of memory");
        mesh.GetAnimationList()->Add(a);
        std::snprintf(generated, sizeof generated, "Animation_%zu", p);
        a->SetName(x.name != nullptr ? x.name : generated);
        a->m_length = x.endTime;
        for (const XAnimationData* anim : x.animations) {
            // Tracks refer to bones by name in the file. A named frame is never dropped in the
            // bone pass, which is why the bone found below is used without a null test.
            if (anim->frame == nullptr || anim->frame->name == nullptr)
                continue; // nothing to play it on
            CModelBone* bone = boneOf[PositionOf(frames, static_cast<const XFrameData*>(anim->frame))];
            AnimationEntry e{};
            e.bone = bone;
            e.name = bone->GetName();
            a->m_entries.Add(e);
            // The tracks are attached to the stored entry, not to the local copy, so a failure
            // further down still leaves them with the animation. The reference holds because
            // nothing is added to m_entries while it is in use.
            AnimationEntry& entry = *a->m_entries.GetItem(a->m_entries.GetCount() - 1);
            for (const XAnimationKeyData* k : anim->keys) {
                const std::vector<std::uint32_t> kept = KeptKeys(*k);
                const auto count = static_cast<std::uint32_t>(kept.size());
                if (k->keyType == XKEY_ROTATION) {
                    // An entry has one slot per kind of track, and a second record would overwrite
                    // the pointer to the first.
                    if (entry.rotation != nullptr)
                        return Fail("two rotation key records in one animation");
                    // Made with its final number of keys, which are then filled in place.
                    entry.rotation = new CKeyFrameList<Quaternion>("Rotation", count);
                    for (std::uint32_t i = 0; i < count; ++i) {
                        const XKey& key = k->keys[kept[i]];
                        // The source stores a rotation as w, x, y, z, while the constructor takes
                        // w last. The 0 between time and value is the key's ease.
                        const float* v = k->values.data() + key.first;
                        *entry.rotation->GetPtr(i) = KeyFrame<Quaternion>{
                            static_cast<float>(static_cast<std::uint32_t>(key.time)), 0.0f,
                            Quaternion(v[1], v[2], v[3], v[0])};
                    }
                } else {
                    // A reference to the pointer itself, so that the assignment below fills the
                    // entry's slot.
                    CKeyFrameList<Vec3>*& track = k->keyType == XKEY_SCALING ? entry.scaling : entry.position;
                    if (track != nullptr)
                        return Fail("two scaling or position key records in one animation");
                    track = new CKeyFrameList<Vec3>(k->keyType == XKEY_SCALING ? "Scaling" : "Position", count);
                    for (std::uint32_t i = 0; i < count; ++i) {
                        const XKey& key = k->keys[kept[i]];
                        const float* v = k->values.data() + key.first;
                        *track->GetPtr(i) = KeyFrame<Vec3>{static_cast<float>(static_cast<std::uint32_t>(key.time)),
                                                           0.0f, Vec3(v[0], v[1], v[2])};
                    }
                }
            }
        }
    }
    if (!CWriteMesh::Encode(mesh, file)) {
        // Encode can stop halfway, and the caller must not see a partial file.
        file.clear();
        return Fail("the model cannot be written");
    }
    return 1;
}

// An override wins over the user's data folder. An empty result means there is no such folder.
std::string CXFileConverter::UserModelFolder()
{
    if (!s_userModelFolder.empty())
        return s_userModelFolder;
    const std::string user = qplat::UserDataFolder();
    return user.empty() ? std::string() : user + "\\QEN\\Models";
}

// Null or an empty string removes the override.
void CXFileConverter::SetUserModelFolder(const char* folder)
{
    s_userModelFolder = folder != nullptr ? folder : "";
}

// Returns an empty string if there is no source path or no place to write. Calling it can create
// folders, though not the model file.
std::string CXFileConverter::ChooseMdlPath(const char* xPath)
{
    if (xPath == nullptr || *xPath == 0)
        return {};
    std::string beside = xPath;
    const std::size_t n = beside.size();
    // Only a final .x is replaced: "tree.X" gives "tree.mdl", while "tree.mesh" gives
    // "tree.mesh.mdl".
    if (n >= 2 && beside[n - 2] == '.' && (beside[n - 1] == 'x' || beside[n - 1] == 'X'))
        beside.resize(n - 2);
    beside += ".mdl";
    // Points into beside, which therefore must not change from here on. The folder cut off before
    // it keeps its trailing separator.
    const char* filePart = PathFindFileNamePart(beside.c_str());
    const std::string folder(beside.c_str(), filePart);
    const std::string osFolder = folder.empty() ? std::string(".") : qplat::MapPath(folder);
    if (s_writable(osFolder))
        return beside;
    // A folder we may not write to (an installed game's): one folder per
    // source folder under the user's, so equal names elsewhere do not meet.
    std::string full = folder;
    // A folder that does not start with a separator gets the current directory in front, so that
    // the same relative name used from two places yields two tags.
    if (full.empty() || (full[0] != '\\' && full[0] != '/')) {
        char current[1024];
        const DWORD len = GetCurrentDirectoryA(sizeof current, current);
        // If the buffer is too small the call returns the size it needs, and 0 if it fails; in
        // both cases the folder is used as given.
        if (len > 0 && len < sizeof current)
            full = std::string(current) + "\\" + full;
    }
    // No home folder: nowhere that is the user's own to write.
    const std::string userFolder = UserModelFolder();
    if (userFolder.empty())
        return {};
    char tag[16];
    // The checksum covers the folder only, so files of one source folder share a target folder,
    // and the same source gives the same path each time. It is padded to eight hex digits.
    std::snprintf(tag, sizeof tag, "%08X", qen::Crc32Bytes(full.data(), full.size()));
    std::string target = userFolder + "\\" + tag + "\\" + filePart;
    // Made now, so that the later write to this path finds its folder.
    CreateFolders(target);
    return target;
}

namespace qen {

// The check receives the folder as mapped for the operating system, not the engine path. Null
// restores the built-in probe.
void SetModelFolderWritableCheck(bool (*check)(const std::string& osFolder))
{
    s_writable = check != nullptr ? check : ProbeWritable;
}

} // namespace qen
