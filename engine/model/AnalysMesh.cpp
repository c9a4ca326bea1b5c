/*
 * Walks a tagged chunk stream from a bounds-checked cursor and builds model objects, bones, bone
 * groups and animations straight into the caller's mesh. ReadModel checks the leading magic, lets
 * MdlParser::Run dispatch the top-level chunks, then creates the buffers of the mesh's objects.
 * The readers share one position, and most chunks close with a -1 that a reader, or the container
 * loop around nested chunks, must consume. Order in the data matters: bone weights reach only
 * objects already read, and parents, groups and tracks find only bones already read. A new object
 * stays with a scoped owner until the list that keeps it has accepted it.
 */
#include "engine/model/AnalysMesh.h"

#include "engine/core/List.h"
#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"

#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace {

// Bytes() copies multi-byte values straight from the file into integers and floats with no
// swapping, so a big-endian build would read them reversed.
static_assert(std::endian::native == std::endian::little, "records are copied as they stand");

// Frees an engine object on every way out unless it was handed on.
template <typename T>
class Owned {
public:
    // Takes over p, which must come from new. The pattern throughout is to hand get() to a list's
    // Add and call release() only once Add has succeeded, so a refused object is still deleted
    // here.
    explicit Owned(T* p) : m_p(p) {}
    ~Owned() { delete m_p; }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    // Leaves null behind, so the destructor then deletes nothing and the caller alone answers for
    // the object.
    T* release()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p;
};

// Null comes back both for an empty name and for a failed allocation, so a caller that must tell
// them apart tests the string first, as ReadMaterialFields does. The copy is freed with
// AlignedFree.
char* CopyName(const std::string& s)
{
    if (s.empty())
        return nullptr;
    auto* p = static_cast<char*>(AlignedAlloc(s.size() + 1, 16));
    if (p != nullptr)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The pointer borrows the string's own buffer: it is good only while s lives unchanged.
const char* NameOrNull(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

// Every value, count, size and index of the file is checked here against
// the bytes that are left; any failure ends the read.
class MdlParser {
public:
    // position must not exceed size, or Left() would wrap round. Frames already in the mesh are
    // remembered first, so bones in this data can name them as parents.
    MdlParser(const std::uint8_t* data, std::uint32_t size, std::uint32_t position, CMesh& mesh,
              CResourceList* textures, CResourceList* effects, CqenPackFile* pack)
        : m_data(data), m_size(size), m_pos(position), m_mesh(mesh), m_textures(textures), m_effects(effects),
          m_pack(pack)
    {
        CResourceList& frames = *mesh.GetFrameList();
        for (std::uint32_t i = 0; i < frames.GetCount(); ++i)
            Remember(static_cast<CModelBone*>(frames.GetAt(i)));
    }

    bool Run();
    std::uint32_t Position() const { return m_pos; }

private:
    // Cannot wrap, because each step forward is first tested against this value and m_pos
    // therefore never passes m_size.
    std::uint32_t Left() const { return m_size - m_pos; }

    // Copies n bytes and moves on, or fails with both the output and the position untouched. The
    // copy also makes the alignment of the source irrelevant.
    bool Bytes(void* out, std::uint32_t n)
    {
        if (n > Left())
            return false;
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool I32(std::int32_t& v) { return Bytes(&v, 4); }
    bool U32(std::uint32_t& v) { return Bytes(&v, 4); }
    bool U16(std::uint16_t& v) { return Bytes(&v, 2); }
    bool F32(float& v) { return Bytes(&v, 4); }
    // Writes 12 bytes over the vector in one go, which relies on Vec3 being three packed floats.
    bool V3(Vec3& v) { return Bytes(&v, 12); }
    bool Mat(Matrix4& m) { return Bytes(m.m, 64); }
    // Up to and past the NUL; a string the data ends inside is a cut file.
    bool Str(std::string& s)
    {
        // The search is limited to the bytes left, so a missing NUL cannot lead it past the data.
        const void* end = std::memchr(m_data + m_pos, 0, Left());
        if (end == nullptr)
            return false;
        // The length leaves out the NUL but the step below includes it: for "abc" n is 3 and the
        // position moves by 4.
        const auto n = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(end) - (m_data + m_pos));
        s.assign(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n + 1;
        return true;
    }
    // A count of elements of at least minBytes each that the data can hold.
    bool Count(std::int32_t& n, std::uint32_t minBytes)
    {
        // The sign is tested before the cast, and the product is taken in 64 bits: a count of
        // 0x40000000 at 4 bytes each would wrap to 0 in 32 bits and pass. This must come before a
        // list is sized from the count, so that a damaged count cannot ask for a huge allocation.
        return I32(n) && n >= 0 && static_cast<std::uint64_t>(n) * minBytes <= Left();
    }
    bool End()
    {
        // The four bytes are consumed even when they are not the end mark; callers treat that as
        // failure and do not try again.
        std::int32_t v = 0;
        return I32(v) && v == MDL_CHUNK_END;
    }
    // A chunk not handled where it stands: its size must lie inside the
    // data (a negative size would step back onto the chunk for ever).
    bool Skip(std::int32_t size)
    {
        if (size < 0 || static_cast<std::uint32_t>(size) > Left())
            return false;
        // The size covers the payload without the closing -1, which End() takes next.
        m_pos += static_cast<std::uint32_t>(size);
        return End();
    }

    // No means that nothing was consumed and the chunk may be skipped by its size; Failed ends the
    // whole read.
    enum class Handled { No, Yes, Failed };
    // Nested chunks up to the container's -1; a container the data ends in
    // is a cut file.
    template <typename F>
    bool Container(F&& handle)
    {
        for (;;) {
            std::int32_t type = 0;
            if (!I32(type))
                return false;
            if (type == MDL_CHUNK_END)
                return true;
            std::int32_t size = 0;
            if (!I32(size))
                return false;
            // The size is used only for skipping. A handler that answers Yes must leave the
            // position at the next chunk type or at the container's -1, because nothing here
            // realigns it.
            const Handled h = handle(type);
            if (h == Handled::Failed)
                return false;
            if (h == Handled::No && !Skip(size))
                return false;
        }
    }

    // Bones without a name are left out, so no lookup can return them.
    void Remember(CModelBone* bone)
    {
        if (bone != nullptr && bone->GetName() != nullptr)
            m_bones.emplace(bone->GetName(), bone); // the first of a name, as FindByName
    }
    // Null stands for both an empty name and an unknown one; callers decide whether that matters.
    CModelBone* FindBone(const std::string& name) const
    {
        if (name.empty())
            return nullptr;
        const auto it = m_bones.find(name);
        return it != m_bones.end() ? it->second : nullptr;
    }

    bool ReadMesh();
    bool ReadVertices(ModelVertexList& list);
    bool ReadIndexPayload(ModelIndexBlock& block);
    bool ReadIndices(ModelIndexBlock& block) { return ReadIndexPayload(block) && End(); }
    bool ReadMaterialList(CModelObject& object);
    bool ReadMaterialFields(ModelMaterial& m);
    bool ReadTexture(ModelMaterial& m);
    bool ReadEffect(ModelMaterial& m);
    bool ReadBlockGrid(CModelObject& object);
    bool ReadSubMesh(CModelObject& object);
    bool ReadBone();
    bool ReadBoneGroup();
    bool ReadAnimation();
    bool ReadTrack(CModelAnimation& animation);
    template <typename T>
    bool ReadKeys(CKeyFrameList<T>*& track, const char* name, std::int32_t count);

    const std::uint8_t* m_data;
    std::uint32_t m_size;
    std::uint32_t m_pos;
    CMesh& m_mesh;
    CResourceList* m_textures;
    CResourceList* m_effects;
    CqenPackFile* m_pack;
    // Looks bones up by a copy of their name without owning them. During the read a bone is
    // entered only after the frame list has accepted it, so a bone that failed half way is never
    // found.
    std::unordered_map<std::string, CModelBone*> m_bones;
};

// Succeeds at a top-level -1 or when the data ends exactly between two chunks. One to three stray
// bytes at the end fail, since no chunk type can be read from them.
bool MdlParser::Run()
{
    while (m_pos < m_size) {
        std::int32_t type = 0;
        if (!I32(type))
            return false;
        if (type == MDL_CHUNK_END)
            return true; // what follows is never looked at
        std::int32_t size = 0;
        if (!I32(size))
            return false;
        bool ok = true;
        switch (type) {
        case MDL_CHUNK_MESH: ok = ReadMesh(); break;
        case MDL_CHUNK_BONE: ok = ReadBone(); break;
        case MDL_CHUNK_BONE_GROUP: ok = ReadBoneGroup(); break;
        case MDL_CHUNK_ANIMATION: ok = ReadAnimation(); break;
        // Only unknown chunks rely on the stored size; the readers above find their own end.
        default: ok = Skip(size); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Index values inside the vertices and the 16-bit range, subsets inside the
// index list: the GPU would otherwise read past the buffers.
bool IndicesFit(const ModelIndexBlock& block, std::uint32_t vertexCount)
{
    // The smaller of the two bounds: with 3 vertices the values 0 to 2 pass, and with none any
    // index fails. The type is 64-bit so that an unsigned count and a signed index compare
    // correctly.
    const std::int64_t limit = vertexCount < kMdlIndexLimit ? vertexCount : kMdlIndexLimit;
    const std::uint32_t n = block.indices.GetCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t v = block.indices.GetAt(i);
        if (v < 0 || v >= limit)
            return false;
    }
    for (std::uint32_t i = 0; i < block.subsets.GetCount(); ++i) {
        const ModelSubset s = block.subsets.GetAt(i);
        // The sum is widened because firstIndex 2147483647 plus 1 would overflow 32 bits. A subset
        // may end exactly at the list's end: with 6 indices, 3 + 3 passes and 4 + 3 fails.
        if (s.firstIndex < 0 || s.indexCount < 0 ||
            static_cast<std::int64_t>(s.firstIndex) + s.indexCount > static_cast<std::int64_t>(n))
            return false;
    }
    return true;
}

// Blocks carry their own indices but draw on the object's vertices, so both are held to the same
// vertex count. Sub-meshes have vertices of their own and are checked in ReadSubMesh.
bool ObjectIndicesFit(CModelObject& object)
{
    const std::uint32_t vertices = object.GetVertexList().vertices.GetCount();
    if (!IndicesFit(object.GetIndexBlock(), vertices))
        return false;
    if (const CList<CModelBlock*>* blocks = object.GetBlockGrid().blocks)
        for (std::uint32_t i = 0; i < blocks->GetCount(); ++i)
            if (!IndicesFit(blocks->GetAt(i)->GetIndexBlock(), vertices))
                return false;
    return true;
}

bool MdlParser::ReadMesh()
{
    std::string name;
    if (!Str(name))
        return false;
    // Nothing of the object reaches the mesh until Add below; each earlier return deletes it with
    // whatever was read so far.
    Owned<CModelObject> object(new CModelObject());
    if (object.get() == nullptr)
        return false;
    object->SetName(NameOrNull(name));
    // Nested chunks may come in any order. The loop also consumes the -1 that closes the mesh
    // chunk, so there is no End() afterwards.
    const bool ok = Container([&](std::int32_t type) {
        bool r = true;
        switch (type) {
        case MDL_CHUNK_VERTICES: r = ReadVertices(object->GetVertexList()); break;
        case MDL_CHUNK_INDICES: r = ReadIndices(object->GetIndexBlock()); break;
        case MDL_CHUNK_MATERIAL_LIST: r = ReadMaterialList(*object.get()); break;
        case MDL_CHUNK_BLOCK_GRID: r = ReadBlockGrid(*object.get()); break;
        case MDL_CHUNK_SUB_MESH: r = ReadSubMesh(*object.get()); break;
        default: return Handled::No;
        }
        return r ? Handled::Yes : Handled::Failed;
    });
    // The vertices may follow the indices, so the indices are checked once
    // the whole object is read.
    if (!ok || !ObjectIndicesFit(*object.get()) || !m_mesh.GetModelObjects()->Add(object.get()))
        return false;
    object.release();
    return true;
}

bool MdlParser::ReadVertices(ModelVertexList& list)
{
    std::int32_t n = 0;
    std::uint32_t flags = 0;
    if (!I32(n) || !U32(flags) || n < 0)
        return false;
    // Bytes that one vertex takes in the file for these flags. It differs from the stride worked
    // out below and serves only to bound the count before anything is allocated.
    const std::uint32_t record = MdlVertexRecordBytes(flags);
    // Records of no bytes cost nothing in the file: their count is bounded
    // by what the 16-bit indices can reach instead.
    if (record != 0 ? static_cast<std::uint64_t>(n) * record > Left()
                    : static_cast<std::uint32_t>(n) > kMdlMaxEmptyVertexRecords)
        return false;
    const auto count = static_cast<std::uint32_t>(n);
    // A second vertices chunk replaces the first: start from zeroed records.
    list.vertices.Resize(0);
    // Kept at the same length as the vertices, because ReadBone uses one vertex number for both
    // lists.
    list.boneIndices.Resize(0);
    if (count != 0 && (!list.vertices.Resize(count) || !list.boneIndices.Resize(count)))
        return false;
    list.flags = flags;
    // The file's bytes per vertex as the reader counts them: the normal and
    // the colour (at 4 bytes) in every case.
    std::uint32_t stride = 12 + 4;
    if (flags & MDL_VERTEX_POSITION)
        stride += 12;
    for (std::uint32_t uv : {MDL_VERTEX_UV0, MDL_VERTEX_UV1, MDL_VERTEX_UV2, MDL_VERTEX_UV3})
        if (flags & uv)
            stride += 8;
    if (flags & MDL_VERTEX_EXTRA)
        stride += 12;
    // With only position and UV0 set this is 16 + 12 + 8 = 36, although the loop below reads just
    // 20 bytes per vertex. It must not be used to step through the file.
    list.stride = stride;
    // The order of these tests is the order of the fields in the file. Once a read fails, the &&
    // chain stops further reads for that vertex.
    for (std::uint32_t i = 0; i < count; ++i) {
        ModelVertex& v = *list.vertices.GetPtr(i);
        bool ok = true;
        if (flags & MDL_VERTEX_POSITION)
            ok = ok && V3(v.position);
        if (flags & MDL_VERTEX_NORMAL)
            ok = ok && V3(v.normal);
        if (flags & MDL_VERTEX_UV0)
            ok = ok && Bytes(&v.uv0, 8);
        if (flags & MDL_VERTEX_UV1)
            ok = ok && Bytes(&v.uv1, 8);
        if (flags & MDL_VERTEX_UV2)
            ok = ok && Bytes(&v.uv2, 8);
        if (flags & MDL_VERTEX_UV3)
            ok = ok && Bytes(&v.uv3, 8);
        if (flags & MDL_VERTEX_COLOUR)
            ok = ok && Bytes(&v.colour, 16);
        if (flags & MDL_VERTEX_EXTRA)
            ok = ok && V3(v.extra);
        if (!ok)
            return false;
        // Without stored normals the direction from the origin to the vertex stands in: position
        // (0, 3, 4) gives (0, 0.6, 0.8). The position must therefore be read first.
        if (!(flags & MDL_VERTEX_NORMAL))
            v.normal = v.position.Normalized();
        // Opaque white leaves a colour unchanged when multiplied by it.
        if (!(flags & MDL_VERTEX_COLOUR))
            v.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    }
    return End();
}

// Reads an index count and the indices, then a subset count and the subsets. Values are only
// copied here; their ranges are checked by IndicesFit once the vertex count is known.
bool MdlParser::ReadIndexPayload(ModelIndexBlock& block)
{
    std::int32_t n = 0;
    if (!Count(n, 4))
        return false;
    block.indices.Resize(0);
    if (n != 0 && !block.indices.Resize(static_cast<std::uint32_t>(n)))
        return false;
    // n * 4 cannot wrap in 32 bits, since Count has just shown that the product fits in the bytes
    // left. An empty list is passed over so that element 0 is never asked for.
    if (n != 0 && !Bytes(block.indices.GetPtr(0), static_cast<std::uint32_t>(n) * 4))
        return false;
    std::int32_t m = 0;
    // Counted only now, so the bound is what remains after the indices.
    if (!Count(m, 8))
        return false;
    block.subsets.Resize(0);
    if (m != 0 && !block.subsets.Resize(static_cast<std::uint32_t>(m)))
        return false;
    // The subsets are copied as one array, so a change in the struct's size would shift every
    // record after the first.
    static_assert(sizeof(ModelSubset) == 8);
    return m == 0 || Bytes(block.subsets.GetPtr(0), static_cast<std::uint32_t>(m) * 8);
}

bool MdlParser::ReadMaterialList(CModelObject& object)
{
    std::int32_t n = 0;
    // Each record needs at least the -1 that closes it.
    if (!Count(n, 4))
        return false;
    CList<ModelMaterial>& list = object.GetMaterials();
    // A second material list replaces the first, so the old entries go before the list is sized
    // anew.
    object.ReleaseMaterials();
    if (n != 0 && !list.Resize(static_cast<std::uint32_t>(n)))
        return false;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
        // The list already has its final length, so this reference stays valid while the nested
        // chunks fill the record in.
        ModelMaterial& m = *list.GetPtr(i);
        // When chunks repeat within one material, textures add up, while the fields and the effect
        // are replaced.
        const bool ok = Container([&](std::int32_t type) {
            bool r = true;
            switch (type) {
            case MDL_CHUNK_MATERIAL: r = ReadMaterialFields(m); break;
            case MDL_CHUNK_TEXTURE: r = ReadTexture(m); break;
            case MDL_CHUNK_EFFECT_FILE: r = ReadEffect(m); break;
            default: return Handled::No;
            }
            return r ? Handled::Yes : Handled::Failed;
        });
        if (!ok)
            return false;
    }
    return End();
}

bool MdlParser::ReadMaterialFields(ModelMaterial& m)
{
    std::string name;
    if (!Str(name))
        return false;
    // Read into a local block first, so the four colours change only when all the numbers have
    // been read.
    float colours[16];
    if (!Bytes(colours, sizeof colours) || !I32(m.blendMode) || !I32(m.valueA) || !I32(m.valueB) || !F32(m.power))
        return false;
    m.diffuse = Vec4(colours[0], colours[1], colours[2], colours[3]);
    m.ambient = Vec4(colours[4], colours[5], colours[6], colours[7]);
    m.specular = Vec4(colours[8], colours[9], colours[10], colours[11]);
    m.emissive = Vec4(colours[12], colours[13], colours[14], colours[15]);
    // The fields may be read twice for one material. Clearing the pointer matters when the new
    // name is empty, as the member would otherwise still point at freed memory.
    AlignedFree(m.name);
    m.name = nullptr;
    // With the empty case ruled out, null from CopyName can only mean a failed allocation.
    if (!name.empty() && (m.name = CopyName(name)) == nullptr)
        return false;
    return true;
}

// Takes a matching texture from the shared list if there is one, otherwise makes and loads a new
// one. With a shared list that list owns the texture and the material merely refers to it; without
// one the material owns it.
bool MdlParser::ReadTexture(ModelMaterial& m)
{
    std::string name;
    if (!Str(name))
        return false;
    // Made at the first texture chunk; later chunks of the same material append to it.
    if (m.textures == nullptr && (m.textures = new CList<CTexture*>()) == nullptr)
        return false;
    const char* n = NameOrNull(name);
    if (m_textures != nullptr) {
        // One flag covers all the material's textures. That works because m_textures stays the
        // same for the whole read, so owned and borrowed textures do not mix.
        m.ownsTextures = 0;
        // Only the file-name parts count: a texture loaded under another
        // folder with the same file name is the same texture.
        if (auto* found = static_cast<CTexture*>(m_textures->FindByFileName(n)))
            return m.textures->Add(found) && End();
    } else {
        m.ownsTextures = 1;
    }
    Owned<CTexture> texture(new CTexture());
    if (texture.get() == nullptr)
        return false;
    // When a pack is given it is the only source tried here; there is no second attempt from a
    // loose file.
    const int loaded = m_pack != nullptr ? texture->LoadFromPack(m_pack, n) : texture->LoadFromFile(n);
    // A texture that cannot be loaded is kept under its name.
    if (!loaded)
        texture->SetName(n);
    if (m_textures != nullptr) {
        if (!m_textures->Add(texture.get()))
            return false;
        // If the next Add fails, the texture stays in the shared list and must not be deleted
        // here.
        CTexture* t = texture.release(); // the shared list owns it now
        return m.textures->Add(t) && End();
    }
    if (!m.textures->Add(texture.get()))
        return false;
    texture.release();
    return End();
}

// Follows the same ownership split as ReadTexture, but a material holds a single effect and new
// ones are created from a file even when a pack is given.
bool MdlParser::ReadEffect(ModelMaterial& m)
{
    std::string name;
    if (!Str(name))
        return false;
    const char* n = NameOrNull(name);
    CShader* effect = nullptr;
    bool owned = false;
    if (m_effects != nullptr)
        effect = static_cast<CShader*>(m_effects->FindByFileName(n));
    if (effect == nullptr) {
        Owned<CShader> made(new CShader());
        if (made.get() == nullptr)
            return false;
        if (!made->CreateFromFile(n, 0))
            made->SetName(n);
        if (m_effects != nullptr && !m_effects->Add(made.get()))
            return false;
        // Without a shared list nothing else would free the effect, so the material is marked as
        // its owner.
        owned = m_effects == nullptr;
        effect = made.release();
    }
    // A later effect-file chunk replaces an earlier one.
    if (m.effect != nullptr && m.ownsEffect != 0) {
        // Reached only after the new effect exists, so an earlier failure leaves the old one in
        // place. A borrowed effect is left alone, since the shared list still holds it.
        m.effect->Release();
        delete m.effect;
    }
    m.effect = effect;
    m.ownsEffect = owned ? 1 : 0;
    return End();
}

bool MdlParser::ReadBlockGrid(CModelObject& object)
{
    ModelBlockGrid& grid = object.GetBlockGrid();
    object.ReleaseBlocks();
    Vec3 vectors[4];
    std::uint16_t counts[3] = {};
    if (!V3(vectors[0]) || !V3(vectors[1]) || !V3(vectors[2]) || !V3(vectors[3]) || !U16(counts[0]) ||
        !U16(counts[1]) || !U16(counts[2]))
        return false;
    // Three 16-bit counts can multiply to almost 2^48, far beyond 32 bits. The test below needs 45
    // bytes per cell, so a 2 x 2 x 1 grid needs at least 180; a zero count gives no cells and an
    // empty block list.
    const std::uint64_t cells = std::uint64_t(counts[0]) * counts[1] * counts[2];
    // A cell holds at least its box, a NUL and an empty indices chunk.
    if (cells * (24 + 1 + 20) > Left())
        return false;
    for (int i = 0; i < 4; ++i)
        grid.vectors[i] = vectors[i];
    for (int i = 0; i < 3; ++i)
        grid.counts[i] = counts[i];
    if ((grid.blocks = new CList<CModelBlock*>()) == nullptr)
        return false;
    for (std::uint64_t c = 0; c < cells; ++c) {
        Vec3 centre;
        Vec3 half;
        std::string name;
        if (!V3(centre) || !V3(half) || !Str(name))
            return false;
        // The block receives the addresses of the object's own lists, so it relies on the object
        // outliving it.
        Owned<CModelBlock> block(new CModelBlock(Segment(centre, half), &object.GetVertexList(),
                                                 &object.GetIndexBlock(), &object.GetMaterials()));
        if (block.get() == nullptr)
            return false;
        block->SetName(NameOrNull(name));
        std::int32_t type = 0;
        std::int32_t size = 0;
        // Each cell must hold exactly one indices chunk at this place; another type fails instead
        // of being skipped. The size is read only to get past it.
        if (!I32(type) || type != MDL_CHUNK_INDICES || !I32(size) || !ReadIndices(block->GetIndexBlock()))
            return false;
        if (!object.AddBlock(block.get()))
            return false;
        block.release();
    }
    return End();
}

bool MdlParser::ReadSubMesh(CModelObject& object)
{
    std::string name;
    float dropped = 0.0f;
    // The number after the name is read to move past its 4 bytes and then dropped.
    if (!Str(name) || !F32(dropped))
        return false;
    Owned<CLowModelObject> sub(new CLowModelObject());
    if (sub.get() == nullptr)
        return false;
    sub->SetName(NameOrNull(name));
    const bool ok = Container([&](std::int32_t type) {
        bool r = true;
        switch (type) {
        case MDL_CHUNK_VERTICES: r = ReadVertices(sub->GetVertexList()); break;
        case MDL_CHUNK_INDICES: r = ReadIndices(sub->GetIndexBlock()); break;
        default: return Handled::No;
        }
        return r ? Handled::Yes : Handled::Failed;
    });
    // Checked against the sub-mesh's own vertices, and only after all its chunks, because the
    // indices may come first.
    if (!ok || !IndicesFit(sub->GetIndexBlock(), sub->GetVertexList().vertices.GetCount()) ||
        !object.AddSubMesh(sub.get()))
        return false;
    sub.release();
    return true;
}

bool MdlParser::ReadBone()
{
    std::string name;
    std::string parentName;
    if (!Str(name) || !Str(parentName))
        return false;
    CResourceList& frames = *m_mesh.GetFrameList();
    // The first bone of a file makes the root frame first.
    if (frames.GetCount() == 0) {
        // The root takes index 0, so the first bone from the file gets 1. It is remembered like
        // the others, so bones can name "root" as their parent.
        Owned<CModelBone> root(new CModelBone());
        if (root.get() == nullptr)
            return false;
        root->SetName("root");
        root->m_index = 0;
        if (!frames.Add(root.get()))
            return false;
        Remember(root.release());
    }
    Owned<CModelBone> bone(new CModelBone());
    if (bone.get() == nullptr)
        return false;
    bone->SetName(NameOrNull(name));
    // Looked up before this bone is remembered, so a parent must come earlier in the data. An
    // unknown parent is no failure: the bone is kept without one.
    CModelBone* parent = FindBone(parentName);
    if (!Mat(bone->m_local) || !Mat(bone->m_offset))
        return false;
    bone->m_restRotation = bone->m_offset.GetRotation();
    std::int32_t w = 0;
    // One weight record takes 2 + 4 + 4 = 10 bytes. The fields are read one by one below, so
    // padding in BoneWeight does not matter.
    if (!Count(w, 10))
        return false;
    if (w != 0 && !bone->m_weights.Resize(static_cast<std::uint32_t>(w)))
        return false;
    // The place the bone will take in the frame list. It is needed now, before the bone is added,
    // because the weights write it into the vertices.
    const std::uint32_t index = frames.GetCount();
    CResourceList& objects = *m_mesh.GetModelObjects();
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(w); ++i) {
        BoneWeight& bw = *bone->m_weights.GetPtr(i);
        if (!U16(bw.objectIndex) || !I32(bw.vertexIndex) || !F32(bw.weight))
            return false;
        // Weights naming what is not there stay in the list and move nothing.
        if (bw.objectIndex >= objects.GetCount() || bw.vertexIndex < 0)
            continue;
        ModelVertexList& list = static_cast<CModelObject*>(objects.GetAt(bw.objectIndex))->GetVertexList();
        const auto v = static_cast<std::uint32_t>(bw.vertexIndex);
        ModelVertex* vertex = list.vertices.GetItem(v);
        // A vertex has room for four influences, filled in file order. A fifth is not applied,
        // though its record stays in the bone's weights.
        if (vertex == nullptr || vertex->influenceCount >= 4)
            continue;
        const int k = vertex->influenceCount;
        // The byte keeps only the low 8 bits and the parallel set keeps the whole number: bone 300
        // is stored as 44 here and as 300 there.
        vertex->boneIndices[k] = static_cast<std::uint8_t>(index & 0xFF); // what the GPU palette reads
        if (ModelBoneIndexSet* full = list.boneIndices.GetItem(v))
            full->index[k] = index;
        vertex->weights[k] = bw.weight;
        vertex->influenceCount = static_cast<std::uint8_t>(k + 1);
    }
    if (!I32(bone->m_spring.kind) || !F32(bone->m_spring.damping) || !F32(bone->m_spring.radiusFactor) || !End())
        return false;
    bone->m_index = static_cast<std::int32_t>(index);
    // Linked to its parent only once it is whole, so a failed bone leaves no
    // pointer behind.
    if (parent != nullptr && !parent->m_children.Add(bone.get()))
        return false;
    bone->m_parent = parent;
    if (!frames.Add(bone.get())) {
        // The bone was the last child added. Without this the parent would keep a pointer to an
        // object that is deleted on return.
        if (parent != nullptr)
            parent->m_children.RemoveAt(parent->m_children.GetCount() - 1);
        return false;
    }
    Remember(bone.release());
    return true;
}

bool MdlParser::ReadBoneGroup()
{
    std::string name;
    std::int32_t n = 0;
    // A name takes at least its NUL, so one byte per entry is the smallest possible.
    if (!Str(name) || !Count(n, 1))
        return false;
    Owned<CBoneGroup> group(new CBoneGroup());
    if (group.get() == nullptr)
        return false;
    group->SetName(NameOrNull(name));
    for (std::int32_t i = 0; i < n; ++i) {
        std::string bone;
        // Names are resolved against the bones read so far, so a group has to follow its bones in
        // the data.
        if (!Str(bone) || !group->Add(FindBone(bone)))
            return false;
    }
    if (!End() || !m_mesh.GetBoneGroups()->Add(group.get()))
        return false;
    group.release();
    return true;
}

bool MdlParser::ReadAnimation()
{
    std::string name;
    Owned<CModelAnimation> animation(new CModelAnimation());
    if (animation.get() == nullptr || !Str(name) || !I32(animation->m_length))
        return false;
    animation->SetName(NameOrNull(name));
    // Chunks other than tracks are skipped by their size, and the animation's closing -1 is
    // consumed by the loop.
    const bool ok = Container([&](std::int32_t type) {
        if (type != MDL_CHUNK_TRACK)
            return Handled::No;
        return ReadTrack(*animation.get()) ? Handled::Yes : Handled::Failed;
    });
    if (!ok || !m_mesh.GetAnimationList()->Add(animation.get()))
        return false;
    animation.release();
    return true;
}

// Creates the track at the first block with keys and extends it at later ones. On failure a
// half-filled track stays in the caller's entry, and ReadTrack releases it.
template <typename T>
bool MdlParser::ReadKeys(CKeyFrameList<T>*& track, const char* name, std::int32_t count)
{
    const std::uint32_t k = static_cast<std::uint32_t>(count);
    // A block of no keys makes no track: an empty track would hold the bone
    // at the track's default (a zero scale, the origin) where no track keeps
    // its rest pose, and the writer writes no block for it, so the file
    // written back would pose, and bind, the bone otherwise.
    if (k == 0)
        return true;
    std::uint32_t first = 0;
    if (track == nullptr) {
        // The constructor cannot return a failure, so a count other than k shows that the keys
        // were not allocated.
        if ((track = new CKeyFrameList<T>(name, k)) == nullptr || track->GetCount() != k)
            return false;
    } else {
        // A second block of the same kind: its keys follow the first's.
        first = track->GetCount();
        // Tested by subtraction so that first + k cannot wrap. With 3 keys present and 2 more to
        // read, first is 3 and the new ones land at 3 and 4.
        if (k > UINT32_MAX - first || !track->Resize(first + k))
            return false;
    }
    for (std::uint32_t i = 0; i < k; ++i) {
        KeyFrame<T>& key = *track->GetPtr(first + i);
        bool ok = F32(key.time);
        if constexpr (std::is_same_v<T, Quaternion>) {
            // The file stores w first. Reading by component keeps this independent of how
            // Quaternion lays out its members.
            ok = ok && F32(key.value.w) && F32(key.value.x) && F32(key.value.y) && F32(key.value.z);
        } else {
            ok = ok && V3(key.value);
        }
        if (!ok || !F32(key.ease))
            return false;
    }
    return true;
}

bool MdlParser::ReadTrack(CModelAnimation& animation)
{
    std::string name;
    if (!Str(name))
        return false;
    // Zeroed so that the three track pointers start as null, which is how ReadKeys tells a first
    // block from a later one.
    AnimationEntry entry{};
    // A track naming no bone is read and kept; nothing plays it.
    if (CModelBone* bone = FindBone(name)) {
        entry.bone = bone;
        // Points at the bone's own name, because the local string is gone when this method
        // returns.
        entry.name = bone->GetName();
    }
    bool ok = true;
    for (;;) {
        std::int32_t kind = 0;
        if (!I32(kind)) {
            ok = false;
            break;
        }
        if (kind == MDL_CHUNK_END)
            break;
        std::int32_t k = 0;
        // A rotation key is time, four components and ease, 4 + 16 + 4 = 24 bytes; the other kinds
        // have three components, 4 + 12 + 4 = 20.
        const std::uint32_t keyBytes = kind == MDL_KEYS_ROTATION ? 24 : 20;
        // Key blocks carry a count but no byte size, so an unknown kind cannot be stepped over and
        // has to fail.
        if ((kind != MDL_KEYS_ROTATION && kind != MDL_KEYS_SCALING && kind != MDL_KEYS_POSITION) ||
            !Count(k, keyBytes)) {
            ok = false;
            break;
        }
        if (kind == MDL_KEYS_ROTATION)
            ok = ReadKeys(entry.rotation, "Rotation", k);
        else if (kind == MDL_KEYS_SCALING)
            ok = ReadKeys(entry.scaling, "Scaling", k);
        else
            ok = ReadKeys(entry.position, "Position", k);
        if (!ok)
            break;
    }
    // The entry has no scoped owner, so failures inside the loop break out to this one place,
    // where the tracks made so far are released. After a successful Add the animation holds them.
    if (!ok || !animation.m_entries.Add(entry)) {
        ReleaseAnimationEntry(entry);
        return false;
    }
    return true;
}

} // namespace

CAnalysMesh::~CAnalysMesh()
{
    // The qualified name calls the base class's version directly, without virtual dispatch.
    CqenReadBinary::Clear();
}

int CAnalysMesh::ReadModel(CMesh* mesh, const char* name, CResourceList* textures, CResourceList* effects,
                           CqenPackFile* pack)
{
    (void)name; // the caller names the mesh
    // The size is tested before the comparison, so the magic is never compared against fewer bytes
    // than it has.
    if (mesh == nullptr || GetData() == nullptr || GetSize() < kMdlMagicSize ||
        std::memcmp(GetData(), kMdlMagic, kMdlMagicSize) != 0)
        return 0;
    m_textures = textures;
    m_effects = effects;
    m_pack = pack;
    MdlParser parser(GetData(), GetSize(), static_cast<std::uint32_t>(kMdlMagicSize), *mesh, textures, effects,
                     pack);
    const bool ok = parser.Run();
    // Set on failure too, so the reader's position then shows how far parsing got.
    SetPosition(parser.Position());
    if (!ok)
        return 0;
    CResourceList& objects = *mesh->GetModelObjects();
    // Buffers wait until parsing is over because bone chunks still write weights and indices into
    // vertices read earlier. The loop covers all objects in the mesh, including any that were
    // there before this call.
    for (std::uint32_t i = 0; i < objects.GetCount(); ++i)
        if (!static_cast<CModelObject*>(objects.GetAt(i))->CreateBuffers())
            return 0;
    return 1;
}
