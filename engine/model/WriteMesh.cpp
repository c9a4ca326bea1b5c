/*
 * Turns a mesh held in memory into the bytes of a model file. Encode appends the magic, the
 * objects, the bones, the bone groups and the animations, in that order, to one string through an
 * Out. Chunks nest: each begins with its type and an empty size, then its payload, and is closed
 * by patching the size and adding an end marker. Vertex, material and track chunks carry a size
 * that differs from their payload length by a rule of their own. Write encodes everything before
 * it touches the disk, so a mesh that fails to encode leaves the target path alone.
 */
#include "engine/model/WriteMesh.h"

#include "common/ByteOrder.h"
#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "platform/win32/File.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Appends little-endian values to a string of the caller, which must outlive this object. A chunk
// is remembered by its offset, not by a pointer, so the string may reallocate as it grows and an
// outer chunk stays valid while inner ones are opened and closed.
class Out {
public:
    explicit Out(std::string& s) : m_s(s) {}

    void Raw(const void* p, std::size_t n) { m_s.append(static_cast<const char*>(p), n); }
    void I32(std::int32_t v) { AppendLe32(m_s, static_cast<std::uint32_t>(v)); }
    void U32(std::uint32_t v) { AppendLe32(m_s, v); }
    void U16(std::uint16_t v) { AppendLe16(m_s, v); }
    void F32(float f)
    {
        // The bit pattern goes out as it is, so negative zero and NaN keep their bits. memcpy is
        // the well-defined way to read a float as an integer.
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        AppendLe32(m_s, bits);
    }
    void V3(const Vec3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Mat(const Matrix4& m)
    {
        for (float f : m.m)
            F32(f);
    }
    // The bytes and the NUL; a null name is the NUL alone.
    void Str(const char* s)
    {
        if (s != nullptr)
            Raw(s, std::strlen(s));
        m_s.push_back('\0');
    }

    // Type and a size to be filled in by Close; returns where the payload starts.
    std::size_t Open(std::int32_t type)
    {
        // Opened on an empty string, the type takes bytes 0 to 3 and the size bytes 4 to 7, and 8
        // is returned. Close finds the size again at payload - 4, so nothing may come between the
        // size and the payload.
        I32(type);
        I32(0);
        return m_s.size();
    }
    // Counts all bytes since Open, with the type, size and end marker of nested chunks. Take it
    // before Close, which appends this chunk's own end marker.
    std::size_t Length(std::size_t payload) const { return m_s.size() - payload; }
    // The end marker, with the payload's length as the size.
    void Close(std::size_t payload) { Close(payload, Length(payload)); }
    // The end marker, with a size of the chunk type's own rule.
    void Close(std::size_t payload, std::uint64_t size)
    {
        Patch(payload - 4, static_cast<std::uint32_t>(size));
        I32(MDL_CHUNK_END);
    }

private:
    void Patch(std::size_t at, std::uint32_t v) { PatchLe32(m_s, at, v); }

    std::string& m_s;
};

// The number of bytes Str writes for the same name, and it must stay in step with Str: "ab" gives
// 3, a null name gives 1. The material sizes are built from it.
std::size_t NameBytes(const char* s)
{
    return (s != nullptr ? std::strlen(s) : 0) + 1;
}

// Writes the count, the flags and then one packed record per vertex. A field is present only if
// its flag is set, in the fixed order position, normal, UV sets, colour, extra, so the flags
// describe the record layout. The bone indices of the list are not written; influences go out with
// the bones.
void WriteVertices(Out& out, const ModelVertexList& list)
{
    const std::uint32_t flags = list.flags;
    const std::uint32_t n = list.vertices.GetCount();
    // The size counts the position's 12 bytes whether or not the records
    // hold it.
    const std::uint64_t perVertex = 12 + MdlVertexRecordBytes(flags & ~std::uint32_t(MDL_VERTEX_POSITION));
    const std::size_t at = out.Open(MDL_CHUNK_VERTICES);
    out.I32(static_cast<std::int32_t>(n));
    out.U32(flags);
    for (std::uint32_t i = 0; i < n; ++i) {
        const ModelVertex& v = *list.vertices.GetItem(i);
        if (flags & MDL_VERTEX_POSITION)
            out.V3(v.position);
        if (flags & MDL_VERTEX_NORMAL)
            out.V3(v.normal);
        // The two arrays run in parallel: flag k decides about UV set k, so a file may hold set 2
        // without set 1.
        const TexCoord2* uvs[4] = {&v.uv0, &v.uv1, &v.uv2, &v.uv3};
        const std::uint32_t bits[4] = {MDL_VERTEX_UV0, MDL_VERTEX_UV1, MDL_VERTEX_UV2, MDL_VERTEX_UV3};
        for (int k = 0; k < 4; ++k) {
            if (flags & bits[k]) {
                out.F32(uvs[k]->u);
                out.F32(uvs[k]->v);
            }
        }
        if (flags & MDL_VERTEX_COLOUR) {
            out.F32(v.colour.x);
            out.F32(v.colour.y);
            out.F32(v.colour.z);
            out.F32(v.colour.w);
        }
        if (flags & MDL_VERTEX_EXTRA)
            out.V3(v.extra);
    }
    // The 8 is the count and the flags, so an empty list has size 8. The product is taken in 64
    // bits.
    out.Close(at, 8 + static_cast<std::uint64_t>(n) * perVertex);
}

// Indices are written 32 bits wide. With 6 indices and 1 subset the payload is 4 + 24 + 4 + 8 = 40
// bytes.
void WriteIndexPayload(Out& out, const ModelIndexBlock& block)
{
    out.I32(static_cast<std::int32_t>(block.indices.GetCount()));
    for (std::uint32_t i = 0; i < block.indices.GetCount(); ++i)
        out.I32(block.indices.GetAt(i));
    out.I32(static_cast<std::int32_t>(block.subsets.GetCount()));
    for (std::uint32_t i = 0; i < block.subsets.GetCount(); ++i) {
        out.I32(block.subsets.GetAt(i).firstIndex);
        out.I32(block.subsets.GetAt(i).indexCount);
    }
}

void WriteIndices(Out& out, const ModelIndexBlock& block)
{
    const std::size_t at = out.Open(MDL_CHUNK_INDICES);
    WriteIndexPayload(out, block);
    out.Close(at);
}

// The list chunk holds the count and one nested chunk per material. The list is closed with its
// real length, so it does count the effect chunks that each material's size leaves out.
void WriteMaterials(Out& out, const CList<ModelMaterial>& materials)
{
    const std::size_t list = out.Open(MDL_CHUNK_MATERIAL_LIST);
    out.I32(static_cast<std::int32_t>(materials.GetCount()));
    for (std::uint32_t i = 0; i < materials.GetCount(); ++i) {
        // A byte copy of the record: name, textures and effect still belong to the mesh and must
        // not be freed here.
        const ModelMaterial m = materials.GetAt(i);
        char generated[32];
        const char* name = m.name;
        if (name == nullptr) {
            // Numbered from 1, so an unnamed first material becomes Material_1. The buffer is
            // declared outside this block because the name is measured again for the size below.
            std::snprintf(generated, sizeof generated, "Material_%u", i + 1);
            name = generated;
        }
        const std::size_t at = out.Open(MDL_CHUNK_MATERIAL);
        out.Str(name);
        for (const Vec4* c : {&m.diffuse, &m.ambient, &m.specular, &m.emissive}) {
            out.F32(c->x);
            out.F32(c->y);
            out.F32(c->z);
            out.F32(c->w);
        }
        // These four fields take 16 bytes and the four colours above 64. With 12 for the chunk's
        // type, size and end marker that is the 92 below; a material named "wood" without textures
        // gets 92 + 5 = 97.
        out.I32(m.blendMode);
        out.I32(m.valueA);
        out.I32(m.valueB);
        out.F32(m.power);
        // The material's size counts its own frame and its texture chunks,
        // not the effect-file chunk.
        std::size_t size = 92 + NameBytes(name);
        if (m.textures != nullptr) {
            for (std::uint32_t t = 0; t < m.textures->GetCount(); ++t) {
                CTexture* texture = m.textures->GetAt(t);
                // A null entry is written as an empty name instead of being left out, so the
                // textures after it keep their positions.
                const char* textureName = texture != nullptr ? texture->GetName() : nullptr;
                const std::size_t chunk = out.Open(MDL_CHUNK_TEXTURE);
                out.Str(textureName);
                out.Close(chunk);
                // 12 is the texture chunk's type, size and end marker. A texture named "a.dds"
                // adds 12 + 6 = 18.
                size += 12 + NameBytes(textureName);
            }
        }
        if (m.effect != nullptr) {
            const std::size_t chunk = out.Open(MDL_CHUNK_EFFECT_FILE);
            out.Str(m.effect->GetName());
            out.Close(chunk);
        }
        out.Close(at, size);
    }
    out.Close(list);
}

// The grid's block list must not be null; WriteObject checks that first. Counts of 4, 1 and 4 need
// exactly 16 blocks, and a mismatch is found before any byte of the grid is written.
bool WriteBlockGrid(Out& out, const ModelBlockGrid& grid)
{
    const CList<CModelBlock*>& blocks = *grid.blocks;
    // The reader takes the cell count from the grid's size.
    if (std::uint64_t(grid.counts[0]) * grid.counts[1] * grid.counts[2] != blocks.GetCount())
        return false;
    const std::size_t at = out.Open(MDL_CHUNK_BLOCK_GRID);
    for (const Vec3& v : grid.vectors)
        out.V3(v);
    for (std::uint16_t c : grid.counts)
        out.U16(c);
    for (std::uint32_t i = 0; i < blocks.GetCount(); ++i) {
        const CModelBlock* b = blocks.GetAt(i);
        out.V3(b->GetBox().a);
        out.V3(b->GetBox().b);
        out.Str(b->GetName());
        WriteIndices(out, b->GetIndexBlock());
    }
    out.Close(at);
    return true;
}

// On false the mesh chunk stays open, with its size still 0 and no end marker, so the caller has
// to discard the string.
bool WriteObject(Out& out, const CModelObject& object)
{
    const std::size_t at = out.Open(MDL_CHUNK_MESH);
    out.Str(object.GetName());
    WriteVertices(out, object.GetVertexList());
    WriteIndices(out, object.GetIndexBlock());
    WriteMaterials(out, object.GetMaterials());
    if (object.GetBlockGrid().blocks != nullptr && !WriteBlockGrid(out, object.GetBlockGrid()))
        return false;
    // A sub-mesh has its own vertices and indices but no material list.
    if (const CList<CLowModelObject*>* subs = object.GetSubMeshes()) {
        for (std::uint32_t i = 0; i < subs->GetCount(); ++i) {
            const CLowModelObject* sub = subs->GetAt(i);
            const std::size_t s = out.Open(MDL_CHUNK_SUB_MESH);
            out.Str(sub->GetName());
            out.F32(sub->GetValue());
            WriteVertices(out, sub->GetVertexList());
            WriteIndices(out, sub->GetIndexBlock());
            out.Close(s);
        }
    }
    out.Close(at);
    return true;
}

// The parent is written by name, and as an empty name if there is none. Each weight takes 2 + 4 +
// 4 = 10 bytes, written field by field because the struct in memory may hold padding. The spring's
// sphere is left out, as it is derived from the weighted vertices.
void WriteBone(Out& out, const CModelBone& bone)
{
    const std::size_t at = out.Open(MDL_CHUNK_BONE);
    out.Str(bone.GetName());
    out.Str(bone.m_parent != nullptr ? bone.m_parent->GetName() : nullptr);
    out.Mat(bone.m_local);
    out.Mat(bone.m_offset);
    out.I32(static_cast<std::int32_t>(bone.m_weights.GetCount()));
    for (std::uint32_t i = 0; i < bone.m_weights.GetCount(); ++i) {
        const BoneWeight w = bone.m_weights.GetAt(i);
        out.U16(w.objectIndex);
        out.I32(w.vertexIndex);
        out.F32(w.weight);
    }
    out.I32(bone.m_spring.kind);
    out.F32(bone.m_spring.damping);
    out.F32(bone.m_spring.radiusFactor);
    out.Close(at);
}

void WriteGroup(Out& out, const CBoneGroup& group)
{
    const std::size_t at = out.Open(MDL_CHUNK_BONE_GROUP);
    out.Str(group.GetName());
    out.I32(static_cast<std::int32_t>(group.GetCount()));
    for (std::uint32_t i = 0; i < group.GetCount(); ++i) {
        const CModelBone* bone = group.GetAt(i);
        // An empty name stands for a null member, so the number of names still matches the count
        // written above.
        out.Str(bone != nullptr ? bone->GetName() : nullptr);
    }
    out.Close(at);
}

// A missing or empty track writes nothing at all, not even its kind. Each key is time, value,
// ease: 20 bytes for a Vec3, 24 for a Quaternion, whose w goes first.
template <typename T>
void WriteKeys(Out& out, const CKeyFrameList<T>* track, MdlKeyKind kind)
{
    if (track == nullptr || track->GetCount() == 0)
        return;
    out.I32(kind);
    out.I32(static_cast<std::int32_t>(track->GetCount()));
    for (std::uint32_t i = 0; i < track->GetCount(); ++i) {
        const KeyFrame<T> key = track->GetAt(i);
        out.F32(key.time);
        // Chosen at compile time, since Vec3 has no w and an ordinary if would not compile for it.
        if constexpr (std::is_same_v<T, Quaternion>) {
            out.F32(key.value.w);
            out.F32(key.value.x);
            out.F32(key.value.y);
            out.F32(key.value.z);
        } else {
            out.V3(key.value);
        }
        out.F32(key.ease);
    }
}

void WriteAnimation(Out& out, const CModelAnimation& animation)
{
    const std::size_t at = out.Open(MDL_CHUNK_ANIMATION);
    out.Str(animation.GetName());
    out.I32(animation.m_length);
    // No track count is written, so an entry can be skipped without any number to correct.
    for (std::uint32_t i = 0; i < animation.m_entries.GetCount(); ++i) {
        const AnimationEntry e = animation.m_entries.GetAt(i);
        // A track that found no bone when it was read names nothing to play.
        if (e.bone == nullptr)
            continue;
        // A track for a bone named "hip" with one position key has 4 + 4 + 4 + 20 = 32 payload
        // bytes and is given the size 40.
        const std::size_t track = out.Open(MDL_CHUNK_TRACK);
        out.Str(e.bone->GetName());
        WriteKeys(out, e.rotation, MDL_KEYS_ROTATION);
        WriteKeys(out, e.scaling, MDL_KEYS_SCALING);
        WriteKeys(out, e.position, MDL_KEYS_POSITION);
        // This writer's track size is the payload plus 8.
        out.Close(track, out.Length(track) + 8);
    }
    out.Close(at);
}

} // namespace

// The string is emptied first and may hold a partial file on false. Bone weights refer to objects
// by number, groups and tracks to bones by name, so each part comes after what it refers to.
bool CWriteMesh::Encode(const CMesh& mesh, std::string& out)
{
    out.clear();
    Out o(out);
    o.Raw(kMdlMagic, kMdlMagicSize);
    // The resource lists are untyped, and the casts below rely on each list holding only its own
    // kind of resource.
    const CResourceList& objects = *mesh.GetModelObjects();
    for (std::uint32_t i = 0; i < objects.GetCount(); ++i)
        if (!WriteObject(o, *static_cast<const CModelObject*>(objects.GetAt(i))))
            return false;
    // Frame 0, the root, is made again by the reader.
    const CResourceList& frames = *mesh.GetFrameList();
    for (std::uint32_t i = 1; i < frames.GetCount(); ++i)
        WriteBone(o, *static_cast<const CModelBone*>(frames.GetAt(i)));
    const CList<CBoneGroup*>& groups = *mesh.GetBoneGroups();
    for (std::uint32_t i = 0; i < groups.GetCount(); ++i)
        WriteGroup(o, *groups.GetAt(i));
    const CResourceList& animations = *mesh.GetAnimationList();
    for (std::uint32_t i = 0; i < animations.GetCount(); ++i)
        WriteAnimation(o, *static_cast<const CModelAnimation*>(animations.GetAt(i)));
    return true;
}

// Returns 0 for a null argument, a mesh that cannot be encoded or a failed file write.
int CWriteMesh::Write(const CMesh* mesh, const char* path)
{
    if (mesh == nullptr || path == nullptr)
        return 0;
    std::string bytes;
    if (!Encode(*mesh, bytes))
        return 0;
    return qplat::WriteFileAtomically(path, bytes.data(), bytes.size()) ? 1 : 0;
}
