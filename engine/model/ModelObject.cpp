/*
 * Turns the CPU-side vertex and index lists of a model into Direct3D 9 buffers, measures its
 * bounds and frees what it owns. Building a model or sub-mesh goes through BuildBuffers, which
 * packs the vertices into the 56-byte GPU layout and then makes the declaration and the 16-bit
 * index buffer; a block builds an index buffer alone, because it indexes its owner's vertices. The
 * lists stay filled after the upload, so the buffers can be rebuilt from them and the bounds are
 * read from them.
 */
#include "engine/model/ModelObject.h"

#include "common/ByteOrder.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"
#include "engine/math/Numeric.h"

#include <cstring>

CGraphicsDevice* CModelObject::s_Device = nullptr;
CGraphicsDevice* CModelBlock::s_Device = nullptr;
CGraphicsDevice* CLowModelObject::s_Device = nullptr;

namespace {

// Registers the addresses of the three static device pointers during static initialisation. The
// pointers are constant-initialised to null before this constructor runs, so their own
// initialisation cannot overwrite a value stored later.
struct Publisher {
    Publisher()
    {
        CGraphicsDevice::RegisterDevicePointer(&CModelObject::s_Device);
        CGraphicsDevice::RegisterDevicePointer(&CModelBlock::s_Device);
        CGraphicsDevice::RegisterDevicePointer(&CLowModelObject::s_Device);
    }
} s_publisher;

IDirect3DDevice9* D3D(CGraphicsDevice* device)
{
    return device != nullptr ? device->GetD3DDevice() : nullptr;
}

// Taking the pointer by reference lets it be nulled here, so a repeated release does nothing and a
// rebuild starts from null.
template <typename T>
void ReleaseInterface(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// The offsets have to match the words PackVertex writes: word n lies at byte 4 * n, so the normal
// in word 8 is at 32 and uv0 in word 12 at 48. The last element ends at 48 + 8 = 56, which is
// kModelGpuStride.
const D3DVERTEXELEMENT9 kModelDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
    {0, 28, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 44, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 48, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Copies the bits of the float unchanged; memcpy does this without breaking the aliasing rules.
void PutFloat(std::uint32_t* word, float f) { std::memcpy(word, &f, 4); }

// One ModelVertex as the 14 words of the GPU vertex.
void PackVertex(const ModelVertex& v, std::uint32_t* w)
{
    PutFloat(w + 0, v.position.x);
    PutFloat(w + 1, v.position.y);
    PutFloat(w + 2, v.position.z);
    if (v.influenceCount == 0) {
        // Weighted to no bone: frame 0 carries it, whose palette entry is the
        // world matrix, so it stays where the rest pose has it instead of
        // collapsing to the origin when the mesh is drawn skinned.
        PutFloat(w + 3, 1.0f);
        PutFloat(w + 4, 0.0f);
        PutFloat(w + 5, 0.0f);
        PutFloat(w + 6, 0.0f);
        w[7] = 0;
    } else {
        for (int i = 0; i < 4; ++i)
            PutFloat(w + 3 + i, v.weights[i]);
        // The first index goes into the lowest byte: indices 5, 2, 0, 0 become 0x00000205.
        w[7] = LoadLe32(v.boneIndices);
    }
    PutFloat(w + 8, v.normal.x);
    PutFloat(w + 9, v.normal.y);
    PutFloat(w + 10, v.normal.z);
    // Saturated, not wrapped: an over-bright channel stays bright.
    w[11] = PackArgb(v.colour.x, v.colour.y, v.colour.z, v.colour.w);
    PutFloat(w + 12, v.uv0.u);
    PutFloat(w + 13, v.uv0.v);
}

int BuildIndexBuffer(IDirect3DDevice9* d, const ModelIndexBlock& block, IDirect3DIndexBuffer9** out)
{
    const std::uint32_t n = block.indices.GetCount();
    // The product is taken in 64 bits because the byte size is passed as 32 bits: 0x80000000
    // indices would otherwise wrap to a size of 0.
    if (static_cast<std::uint64_t>(n) * 2 > 0xFFFFFFFFu)
        return 0;
    if (FAILED(d->CreateIndexBuffer(n * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, out, nullptr)))
        return 0;
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer. On failure the buffer just created stays in
    // *out, where the owner's Release finds it.
    if (FAILED((*out)->Lock(0, 0, &data, 0)) || data == nullptr)
        return 0;
    auto* dst = static_cast<std::uint16_t*>(data);
    // The reader refuses values outside 0..65535, so nothing is cut here.
    for (std::uint32_t i = 0; i < n; ++i)
        dst[i] = static_cast<std::uint16_t>(block.indices.GetAt(i));
    (*out)->Unlock();
    return 1;
}

// Steps shared by model objects and sub-meshes: vertex buffer, declaration,
// index buffer. Objects made before a failure stay for the owner's release.
int BuildBuffers(IDirect3DDevice9* d, ModelVertexList& list, const ModelIndexBlock& block,
                 IDirect3DVertexBuffer9** vb, IDirect3DIndexBuffer9** ib, IDirect3DVertexDeclaration9** decl)
{
    // The old objects go first, because the create calls below overwrite these pointers and would
    // leak them. This comes before the device test, so a rebuild without a device ends with three
    // null pointers, not stale buffers.
    ReleaseInterface(*vb);
    ReleaseInterface(*ib);
    ReleaseInterface(*decl);
    if (d == nullptr)
        return 0;
    const std::uint32_t n = list.vertices.GetCount();
    // Same guard as for the indices: at 56 bytes a vertex, 76,695,845 vertices are the first count
    // refused.
    if (static_cast<std::uint64_t>(n) * kModelGpuStride > 0xFFFFFFFFu)
        return 0;
    // The managed pool lets Direct3D restore the contents after a device reset. The FVF argument
    // is 0 because the layout comes from the declaration.
    if (FAILED(d->CreateVertexBuffer(n * kModelGpuStride, 0, 0, D3DPOOL_MANAGED, vb, nullptr)))
        return 0;
    list.stride = kModelGpuStride;
    void* data = nullptr;
    if (FAILED((*vb)->Lock(0, 0, &data, 0)) || data == nullptr)
        return 0;
    auto* words = static_cast<std::uint32_t*>(data);
    for (std::uint32_t i = 0; i < n; ++i)
        PackVertex(list.vertices.GetAt(i), words + 14 * static_cast<std::size_t>(i));
    (*vb)->Unlock();
    if (FAILED(d->CreateVertexDeclaration(kModelDeclaration, decl)))
        return 0;
    return BuildIndexBuffer(d, block, ib);
}

void ClearIndexBlock(ModelIndexBlock& block)
{
    block.indices.Resize(0);
    block.subsets.Resize(0);
}

void ClearVertexList(ModelVertexList& list)
{
    list.vertices.Resize(0);
    list.boneIndices.Resize(0);
}

} // namespace

void ReleaseModelMaterial(ModelMaterial& m)
{
    AlignedFree(m.name);
    if (m.textures != nullptr) {
        // The flag covers the textures only. The list object belongs to the material either way
        // and is deleted below even when its textures are shared.
        if (m.ownsTextures != 0) {
            for (std::uint32_t i = 0; i < m.textures->GetCount(); ++i) {
                CTexture* t = m.textures->GetAt(i);
                if (t != nullptr) {
                    t->Release();
                    delete t;
                }
            }
        }
        delete m.textures;
    }
    if (m.effect != nullptr && m.ownsEffect != 0) {
        m.effect->Release();
        delete m.effect;
    }
    // Leaves no dangling pointer and no ownership flag in the record, which may still sit in a
    // list.
    std::memset(static_cast<void*>(&m), 0, sizeof m);
}

// --- CModelBlock ---

CModelBlock::CModelBlock(const Segment& box, ModelVertexList* vertices, ModelIndexBlock* indices,
                         CList<ModelMaterial>* materials)
    : m_box(box), m_ownerVertices(vertices), m_ownerIndices(indices), m_ownerMaterials(materials)
{
}

CModelBlock::~CModelBlock()
{
    CModelBlock::Release();
}

// The owner's vertices, indices and materials are only referred to, so they are left alone.
int CModelBlock::Release(int unused)
{
    ReleaseInterface(m_indexBuffer);
    ClearIndexBlock(m_indexBlock);
    return CResourceBase::Release(unused);
}

int CModelBlock::CreateIndexBuffer()
{
    if (m_indexBlock.indices.GetCount() == 0)
        return 1;
    // BuildIndexBuffer overwrites the pointer without releasing what it held.
    ReleaseInterface(m_indexBuffer);
    IDirect3DDevice9* d = D3D(s_Device);
    return d != nullptr ? BuildIndexBuffer(d, m_indexBlock, &m_indexBuffer) : 0;
}

// --- CLowModelObject ---

CLowModelObject::~CLowModelObject()
{
    CLowModelObject::Release();
}

int CLowModelObject::Release(int unused)
{
    ReleaseInterface(m_vertexBuffer);
    ReleaseInterface(m_indexBuffer);
    ReleaseInterface(m_declaration);
    ClearVertexList(m_vertices);
    ClearIndexBlock(m_indexBlock);
    return CResourceBase::Release(unused);
}

int CLowModelObject::CreateBuffers()
{
    m_declarationKey = kModelDeclarationKey;
    return BuildBuffers(D3D(s_Device), m_vertices, m_indexBlock, &m_vertexBuffer, &m_indexBuffer, &m_declaration);
}

// --- CModelObject ---

CModelObject::~CModelObject()
{
    CModelObject::Release();
}

void CModelObject::ReleaseMaterials()
{
    // GetPtr gives the record inside the list, so the zeroing done by ReleaseModelMaterial reaches
    // the stored entry. The list is emptied only after every record has freed what it owns.
    for (std::uint32_t i = 0; i < m_materials.GetCount(); ++i)
        ReleaseModelMaterial(*m_materials.GetPtr(i));
    m_materials.Resize(0);
}

void CModelObject::ReleaseBlocks()
{
    if (m_grid.blocks == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_grid.blocks->GetCount(); ++i)
        delete m_grid.blocks->GetAt(i);
    delete m_grid.blocks;
    m_grid.blocks = nullptr;
}

int CModelObject::Release(int unused)
{
    ReleaseInterface(m_vertexBuffer);
    ReleaseInterface(m_indexBuffer);
    ReleaseInterface(m_declaration);
    // The flag describes the contents of the vertex buffer, which is gone now.
    m_skinned = false;
    ClearVertexList(m_vertices);
    ClearIndexBlock(m_indexBlock);
    ReleaseMaterials();
    if (m_subMeshes != nullptr) {
        for (std::uint32_t i = 0; i < m_subMeshes->GetCount(); ++i)
            delete m_subMeshes->GetAt(i);
        delete m_subMeshes;
        m_subMeshes = nullptr;
    }
    // Blocks hold pointers to this object's lists, which are already emptied here. That is
    // harmless, because a block's destructor never follows them.
    ReleaseBlocks();
    return CResourceBase::Release(unused);
}

// The object takes ownership: Release deletes the sub-mesh, so it has to come from new and must
// not be deleted elsewhere.
int CModelObject::AddSubMesh(CLowModelObject* subMesh)
{
    if (m_subMeshes == nullptr) {
        m_subMeshes = new CList<CLowModelObject*>();
        if (m_subMeshes == nullptr)
            return 0;
    }
    return m_subMeshes->Add(subMesh);
}

// Ownership passes to the grid, and ReleaseBlocks deletes the block.
int CModelObject::AddBlock(CModelBlock* block)
{
    if (m_grid.blocks == nullptr) {
        m_grid.blocks = new CList<CModelBlock*>();
        if (m_grid.blocks == nullptr)
            return 0;
    }
    return m_grid.blocks->Add(block);
}

int CModelObject::CreateBuffers()
{
    m_declarationKey = kModelDeclarationKey;
    // The new buffer is filled from the lists, so it holds the rest pose whatever an earlier CPU
    // skin had left.
    m_skinned = false;
    if (!BuildBuffers(D3D(s_Device), m_vertices, m_indexBlock, &m_vertexBuffer, &m_indexBuffer, &m_declaration))
        return 0;
    // Reached only when the object's own buffers were built. Entries are used without a null test,
    // here and for the blocks below.
    if (m_subMeshes != nullptr)
        for (std::uint32_t i = 0; i < m_subMeshes->GetCount(); ++i)
            m_subMeshes->GetAt(i)->CreateBuffers();
    if (m_grid.blocks != nullptr)
        for (std::uint32_t i = 0; i < m_grid.blocks->GetCount(); ++i)
            m_grid.blocks->GetAt(i)->CreateIndexBuffer();
    return 1;
}

// The box is axis-aligned and covers the rest positions in the list, not a skinned pose. An object
// without vertices gets a default Segment and still counts as success.
int CModelObject::GetBoundingBox(Segment* out) const
{
    if (out == nullptr)
        return 0;
    const std::uint32_t n = m_vertices.vertices.GetCount();
    if (n == 0) {
        *out = Segment();
        return 1;
    }
    // Starting from the first vertex, not from zero, keeps the origin out of the box. With lo (-1,
    // 0, 2) and hi (3, 4, 2) the result is centre (1, 2, 2) and half extent (2, 2, 0).
    Vec3 lo = m_vertices.vertices.GetAt(0).position;
    Vec3 hi = lo;
    for (std::uint32_t i = 1; i < n; ++i) {
        const Vec3 p = m_vertices.vertices.GetAt(i).position;
        lo.MinAssign(&p);
        hi.MaxAssign(&p);
    }
    *out = Segment(hi.Add(lo).MulScalar(0.5f), hi.Sub(lo).MulScalar(0.5f));
    return 1;
}

// Two passes over the rest positions: the first finds their mean, the second the largest distance
// from it. The sphere holds every vertex but need not be the smallest: for x values 0, 0 and 6 the
// centre is 2 and the radius 4, though radius 3 around 3 would do.
int CModelObject::GetBoundingSphere(Sphere* out) const
{
    if (out == nullptr)
        return 0;
    const std::uint32_t n = m_vertices.vertices.GetCount();
    if (n == 0) {
        *out = Sphere();
        return 1;
    }
    Vec3 sum;
    for (std::uint32_t i = 0; i < n; ++i)
        sum.AddAssign(m_vertices.vertices.GetAt(i).position);
    // The early return above keeps n from being 0 here.
    const Vec3 centre = sum.DivScalar(static_cast<float>(n));
    float radius = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float d = m_vertices.vertices.GetAt(i).position.Sub(centre).Length();
        if (d > radius)
            radius = d;
    }
    *out = Sphere(centre, radius);
    return 1;
}
