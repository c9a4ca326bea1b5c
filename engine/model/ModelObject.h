// A model object: one vertex set with its indices and materials and its GPU
// buffers, drawn skinned through an effect or through the fixed-function
// pipeline. Its block grid (CModelBlock) and sub-meshes (CLowModelObject)
// are loaded, built, kept and saved, but no draw uses them.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "engine/model/ModelRecords.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

class CAnimationController;
class CGraphicsDevice;
class CLowModelObject;
class CShader;

// The GPU vertex of every model object: 14 words.
//   0  position x, y, z      12  weights 0..3       28  bone indices, one byte each, index 0 lowest
//   32 normal x, y, z        44  colour (A8R8G8B8)   48  uv0
inline constexpr UINT kModelGpuStride = 56;
// The key under which every model object's declaration (all the same layout)
// is cached by the device.
inline constexpr int kModelDeclarationKey = 1;
// The default effect's palette: meshes with more frames are drawn through the
// fixed-function pipeline and skinned on the CPU.
inline constexpr std::uint32_t kMaxPaletteBones = 75;

// Frees the name, the owned textures and the texture list, and the owned
// effect, and zeroes the record.
void ReleaseModelMaterial(ModelMaterial& m);

// A grid cell: a box and its own indices into its owner's vertices.
class CModelBlock : public CResourceBase {
public:
    CModelBlock(const Segment& box, ModelVertexList* vertices, ModelIndexBlock* indices,
                CList<ModelMaterial>* materials);
    ~CModelBlock() override;
    CModelBlock(const CModelBlock&) = delete;
    CModelBlock& operator=(const CModelBlock&) = delete;

    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CModelBlock"; }

    // 1 at once without indices; 0 on a device error.
    int CreateIndexBuffer();

    const Segment& GetBox() const { return m_box; }
    ModelIndexBlock& GetIndexBlock() { return m_indexBlock; }
    const ModelIndexBlock& GetIndexBlock() const { return m_indexBlock; }
    // The owner's lists the cell's indices refer to (not owned).
    ModelVertexList* GetOwnerVertices() const { return m_ownerVertices; }
    ModelIndexBlock* GetOwnerIndices() const { return m_ownerIndices; }
    CList<ModelMaterial>* GetOwnerMaterials() const { return m_ownerMaterials; }
    IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_indexBuffer; }

    static CGraphicsDevice* s_Device;

private:
    Segment m_box; // centre, half extent
    ModelVertexList* m_ownerVertices;
    ModelIndexBlock* m_ownerIndices;
    CList<ModelMaterial>* m_ownerMaterials;
    ModelIndexBlock m_indexBlock;
    IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
};

// A named sub-mesh with its own vertices and indices.
class CLowModelObject : public CResourceBase {
public:
    CLowModelObject() = default;
    ~CLowModelObject() override;
    CLowModelObject(const CLowModelObject&) = delete;
    CLowModelObject& operator=(const CLowModelObject&) = delete;

    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CLowModelObject"; }

    int CreateBuffers();

    float GetValue() const { return m_value; } // the file's float is read and dropped: always 0
    ModelVertexList& GetVertexList() { return m_vertices; }
    const ModelVertexList& GetVertexList() const { return m_vertices; }
    ModelIndexBlock& GetIndexBlock() { return m_indexBlock; }
    const ModelIndexBlock& GetIndexBlock() const { return m_indexBlock; }
    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_vertexBuffer; }
    IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_indexBuffer; }

    static CGraphicsDevice* s_Device;

private:
    float m_value = 0.0f;
    ModelVertexList m_vertices;
    ModelIndexBlock m_indexBlock;
    IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    int m_declarationKey = kModelDeclarationKey;
};

class CModelObject : public CResourceBase {
public:
    CModelObject() = default;
    ~CModelObject() override;
    CModelObject(const CModelObject&) = delete;
    CModelObject& operator=(const CModelObject&) = delete;

    // Device objects, lists, materials (with what they own), sub-meshes and blocks.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CModelObject"; }

    // The vertex buffer (56 bytes a vertex), the declaration and the 16-bit
    // index buffer from the lists, then the sub-meshes' and blocks' buffers
    // (whose results do not count). 0 on a device error.
    int CreateBuffers();

    // DrawSkinned when an effect is given, else DrawPlain. 0 when the object
    // has no buffers or there is no device.
    int Draw(const Matrix4* world, const Vec4* colour, CAnimationController* controller, CShader* effect);
    int DrawSkinned(const Matrix4* world, const Vec4* colour, CAnimationController* controller, CShader* effect);
    int DrawPlain(const Matrix4* world, const Vec4* colour, CAnimationController* controller);
    // Positions and normals of the vertex buffer in the pose of the
    // controller's palette; 0 when the buffer cannot be locked.
    int SkinOnCpu(CAnimationController* controller);

    int GetBoundingBox(Segment* out) const;
    int GetBoundingSphere(Sphere* out) const;

    ModelVertexList& GetVertexList() { return m_vertices; }
    const ModelVertexList& GetVertexList() const { return m_vertices; }
    ModelIndexBlock& GetIndexBlock() { return m_indexBlock; }
    const ModelIndexBlock& GetIndexBlock() const { return m_indexBlock; }
    CList<ModelMaterial>& GetMaterials() { return m_materials; }
    const CList<ModelMaterial>& GetMaterials() const { return m_materials; }
    // Null when i is not below the count. The game copies records and swaps
    // slot 0 of their texture lists for one draw; the draw accepts null entries.
    ModelMaterial* GetMaterial(std::uint32_t i) { return m_materials.GetItem(i); }
    ModelBlockGrid& GetBlockGrid() { return m_grid; }
    const ModelBlockGrid& GetBlockGrid() const { return m_grid; }
    CList<CLowModelObject*>* GetSubMeshes() const { return m_subMeshes; }
    // Appends, creating the list at the first one; 0 when memory runs out.
    int AddSubMesh(CLowModelObject* subMesh);
    int AddBlock(CModelBlock* block);
    // Frees every material with what it owns and empties the list.
    void ReleaseMaterials();
    // Deletes every block and the list.
    void ReleaseBlocks();

    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_vertexBuffer; }
    IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_indexBuffer; }
    IDirect3DVertexDeclaration9* GetDeclaration() const { return m_declaration; }

    static CGraphicsDevice* s_Device;

private:
    // Puts the rest positions and normals back after a CPU skin.
    void RestoreRestPose();

    ModelVertexList m_vertices;
    ModelIndexBlock m_indexBlock;
    CList<ModelMaterial> m_materials;
    ModelBlockGrid m_grid;
    CList<CLowModelObject*>* m_subMeshes = nullptr;
    IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    int m_declarationKey = kModelDeclarationKey;
    bool m_skinned = false; // the vertex buffer holds a CPU-skinned pose
};
