// A drawable strip mesh: a grid of vertex rows in a managed vertex buffer
// that its owner rewrites every frame, drawn from a fixed index buffer as
// double-sided triangles. The particles' trail ribbons are 2 columns wide.
#pragma once

#include "engine/core/List.h"
#include "engine/core/ObjectBase.h"
#include "engine/graphics/ModelVertex.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

class CGraphicsDevice;
class CRenderList;
class CTexture;

class CPrimitiveList : public CObjectBase {
public:
    CPrimitiveList() = default;
    ~CPrimitiveList() override;
    CPrimitiveList(const CPrimitiveList&) = delete;
    CPrimitiveList& operator=(const CPrimitiveList&) = delete;

    // The entries list, the vertex buffer and the index buffer, then the root's.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CPrimitiveList"; }
    int Init(std::int32_t) override { return 1; }
    int Update(std::int32_t) override { return 1; }
    // With a render list and the depth-sort flag set, hands itself to the
    // list; otherwise uploads the vertices in use and draws the whole rows
    // among them now. 0 without buffers or when the vertex buffer cannot be
    // locked.
    int Draw(CRenderList* list) override;
    // columns x rows entries and the buffers. columns must be even and rows at
    // least 2; 16-bit indices (indexSize 2; any other size is 32-bit) must
    // reach every vertex; vertexSize must hold what the format packs. On a
    // refused grid or a failed buffer the entries may stay (sized columns x
    // rows), but no buffer does, so Draw refuses.
    virtual int Create(std::uint32_t columns, std::uint32_t rows, std::uint32_t vertexSize, DWORD fvf,
                       std::uint32_t indexSize);

    // Null until Create has made it.
    CList<PrimitiveEntry>* GetEntries() const { return m_entries; }
    CPrimitiveList* SetVertexCount(std::uint32_t count)
    {
        m_verticesInUse = count;
        return this;
    }
    std::uint32_t GetVertexCount() const { return m_verticesInUse; }
    CPrimitiveList* SetTexture(CTexture* texture)
    {
        m_texture = texture;
        return this;
    }
    CTexture* GetTexture() const { return m_texture; }

    std::uint32_t GetColumns() const { return m_columns; }
    std::uint32_t GetRows() const { return m_rows; }
    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_vertexBuffer; }
    IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_indexBuffer; }

    // Bytes of one vertex that Draw writes for these format bits.
    static std::uint32_t PackedSize(DWORD fvf);
    // Triangles drawn for a vertex count: the whole rows among them, less
    // one, times 2 x columns; 0 below two whole rows.
    static std::uint32_t PrimitiveCount(std::uint32_t columns, std::uint32_t rows, std::uint32_t vertexCount);

    // Published by the graphics device.
    static CGraphicsDevice* s_Device;

protected:
    void ReleaseBuffers();
    int WriteIndices();

    CList<PrimitiveEntry>* m_entries = nullptr;
    IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
    std::uint32_t m_columns = 0;
    std::uint32_t m_rows = 0;
    std::uint32_t m_vertexSize = 0;
    DWORD m_fvf = 0;
    std::uint32_t m_indexSize = 0; // 2 or 4
    std::uint32_t m_verticesInUse = 0;
    CTexture* m_texture = nullptr;
};
