/*
 * Draws a grid of vertex rows whose contents change while its topology does not. Create sizes the
 * entries and both buffers and writes the indices once; the owner then fills the entries and sets
 * the vertex count, and Draw packs those entries into the vertex buffer and draws the rows that
 * are complete. Indices are laid down row pair by row pair, so drawing fewer rows only means using
 * a shorter run from the start of the index buffer. Create, PackedSize and Draw must agree on the
 * vertex layout, and Create, WriteIndices and PrimitiveCount on the index pattern.
 */
#include "engine/graphics/PrimitiveList.h"

#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderList.h"
#include "engine/graphics/Texture.h"

#include <algorithm>
#include <cstring>
#include <limits>

CGraphicsDevice* CPrimitiveList::s_Device = nullptr;

namespace {

struct Publisher {
    Publisher() { CGraphicsDevice::RegisterDevicePointer(&CPrimitiveList::s_Device); }
} s_publisher;

// Direct3D takes buffer lengths as UINT, so sizes are worked out in 64 bits and compared with this
// before they are narrowed.
constexpr std::uint64_t kMaxBufferBytes = std::numeric_limits<UINT>::max();

template <class T>
void ReleaseCom(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// One index of `size` bytes at out.
std::uint8_t* PutIndex(std::uint8_t* out, std::uint32_t index, std::uint32_t size)
{
    if (size == 2) {
        // The narrowing loses nothing: Create refuses 16-bit indices for more than 65536 vertices,
        // so the largest index is 65535.
        const auto v = static_cast<std::uint16_t>(index);
        std::memcpy(out, &v, 2);
    } else {
        std::memcpy(out, &index, 4);
    }
    return out + size;
}

} // namespace

CPrimitiveList::~CPrimitiveList()
{
    CPrimitiveList::Release();
}

void CPrimitiveList::ReleaseBuffers()
{
    ReleaseCom(m_vertexBuffer);
    ReleaseCom(m_indexBuffer);
}

// Pointers are nulled as they are freed, so the destructor can follow an explicit Release. The
// texture is only borrowed and is not released here; it must outlive its use in Draw.
int CPrimitiveList::Release(int unused)
{
    if (m_entries != nullptr) {
        m_entries->Release(0);
        delete m_entries;
        m_entries = nullptr;
    }
    ReleaseBuffers();
    return CObjectBase::Release(unused);
}

// Must add up the same components that Draw copies. All four give 12 + 12 + 4 + 8 = 36 bytes;
// without normals it is 24.
std::uint32_t CPrimitiveList::PackedSize(DWORD fvf)
{
    std::uint32_t size = 0;
    if ((fvf & D3DFVF_XYZ) != 0)
        size += 12;
    if ((fvf & D3DFVF_NORMAL) != 0)
        size += 12;
    if ((fvf & D3DFVF_DIFFUSE) != 0)
        size += 4;
    if ((fvf & D3DFVF_TEX1) != 0)
        size += 8;
    return size;
}

// With 2 columns, 10 rows and 7 vertices, n is 7, which holds 3 whole rows, so 2 row pairs of 4
// triangles give 8. The odd seventh vertex adds nothing.
std::uint32_t CPrimitiveList::PrimitiveCount(std::uint32_t columns, std::uint32_t rows, std::uint32_t vertexCount)
{
    if (columns == 0)
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(vertexCount, static_cast<std::uint64_t>(columns) * rows);
    const std::uint64_t wholeRows = n / columns;
    if (wholeRows < 2)
        return 0;
    return static_cast<std::uint32_t>((wholeRows - 1) * 2 * columns);
}

int CPrimitiveList::Create(std::uint32_t columns, std::uint32_t rows, std::uint32_t vertexSize, DWORD fvf,
                           std::uint32_t indexSize)
{
    // A second Create starts afresh instead of leaking the first one's buffers.
    if (m_entries != nullptr) {
        m_entries->Release(0);
        delete m_entries;
        m_entries = nullptr;
    }
    ReleaseBuffers();
    m_columns = columns;
    m_rows = rows;
    m_vertexSize = vertexSize;
    m_fvf = fvf;
    m_indexSize = indexSize == 2 ? 2 : 4;

    // No grid whose records alone would pass the largest buffer is allocated.
    const std::uint64_t vertices = static_cast<std::uint64_t>(columns) * rows;
    // At 108 bytes a record this allows at most 39768215 vertices, which also keeps the cast to 32
    // bits and the 64-bit products below from overflowing.
    if (vertices == 0 || vertices * sizeof(PrimitiveEntry) > kMaxBufferBytes)
        return 0;
    m_entries = new CList<PrimitiveEntry>();
    if (m_entries == nullptr)
        return 0;
    if (!m_entries->Resize(static_cast<std::uint32_t>(vertices))) {
        delete m_entries;
        m_entries = nullptr;
        return 0;
    }

    // The index pattern fills its buffer exactly only for an even column
    // count and at least one pair of rows; 16-bit indices must reach the last
    // vertex; each vertex must hold what Draw writes into it.
    const std::uint64_t vertexBytes = vertices * vertexSize;
    // Each row pair has columns / 2 quads of 12 indices, thus 6 x columns. A 2 x 10 grid needs 2 x
    // 6 x 9 = 108 indices, or 216 bytes at 16 bits.
    const std::uint64_t indexBytes = static_cast<std::uint64_t>(columns) * 6 * (rows - 1) * m_indexSize;
    // A vertexSize of 0 passes the PackedSize test when the format packs nothing, hence the
    // separate test of vertexBytes for zero.
    if (columns % 2 != 0 || rows < 2 || (m_indexSize == 2 && vertices > 65536) || vertexSize < PackedSize(fvf) ||
        vertexBytes == 0 || vertexBytes > kMaxBufferBytes || indexBytes > kMaxBufferBytes)
        return 0;
    if (s_Device == nullptr || s_Device->GetD3DDevice() == nullptr)
        return 0;
    IDirect3DDevice9* d = s_Device->GetD3DDevice();
    // Managed buffers are restored by Direct3D after a device reset, so the indices need writing
    // only once.
    if (FAILED(d->CreateVertexBuffer(static_cast<UINT>(vertexBytes), 0, fvf, D3DPOOL_MANAGED, &m_vertexBuffer,
                                     nullptr)) ||
        m_vertexBuffer == nullptr) {
        m_vertexBuffer = nullptr;
        return 0;
    }
    const D3DFORMAT indexFormat = m_indexSize == 2 ? D3DFMT_INDEX16 : D3DFMT_INDEX32;
    if (FAILED(d->CreateIndexBuffer(static_cast<UINT>(indexBytes), 0, indexFormat, D3DPOOL_MANAGED, &m_indexBuffer,
                                    nullptr)) ||
        m_indexBuffer == nullptr) {
        // Cleared first so that ReleaseBuffers frees only the vertex buffer and does not touch
        // what a failed call left here.
        m_indexBuffer = nullptr;
        ReleaseBuffers();
        return 0;
    }
    // Indices that were never written are never drawn.
    if (!WriteIndices()) {
        ReleaseBuffers();
        return 0;
    }
    return 1;
}

int CPrimitiveList::WriteIndices()
{
    void* locked = nullptr;
    if (FAILED(m_indexBuffer->Lock(0, 0, &locked, 0)) || locked == nullptr)
        return 0;
    auto* out = static_cast<std::uint8_t*>(locked);
    const std::uint32_t c = m_columns;
    // Written as i + 1 < m_rows so that no unsigned subtraction can wrap.
    for (std::uint32_t i = 0; i + 1 < m_rows; ++i) {
        for (std::uint32_t j = 0; j < c; j += 2) {
            // Columns are taken in separate pairs: with 4 columns, 0-1 and 2-3 form quads and
            // nothing joins 1 to 2. For 2 columns the first quad is a = 0, b = 1, cc = 2, dd = 3.
            const std::uint32_t a = i * c + j;
            const std::uint32_t b = i * c + (j + 1) % c;
            const std::uint32_t cc = a + c;
            const std::uint32_t dd = b + c;
            // One quad as two triangles, then again with the other winding.
            for (std::uint32_t index : {a, cc, b, cc, dd, b, a, b, cc, cc, b, dd})
                out = PutIndex(out, index, m_indexSize);
        }
    }
    m_indexBuffer->Unlock();
    return 1;
}

int CPrimitiveList::Draw(CRenderList* list)
{
    if (m_vertexBuffer == nullptr || m_indexBuffer == nullptr || m_entries == nullptr)
        return 0;
    // Only the pointer is queued; the entries are read when the render list calls back with the
    // stored null argument, which skips this branch. The object must live until then.
    if (list != nullptr && m_depthSort != 0)
        return list->Add(this, nullptr);
    if (s_Device == nullptr || s_Device->GetD3DDevice() == nullptr)
        return 0;
    // The owner's count is not trusted past the entries the buffer holds.
    const std::uint32_t n = std::min(m_verticesInUse, m_entries->GetCount());
    // Worked out before the lock, so an empty or single-row strip succeeds without touching the
    // buffer or any device state.
    const std::uint32_t primitives = PrimitiveCount(m_columns, m_rows, n);
    if (primitives == 0)
        return 1;

    void* locked = nullptr;
    if (FAILED(m_vertexBuffer->Lock(0, 0, &locked, 0)) || locked == nullptr)
        return 0;
    auto* base = static_cast<std::uint8_t*>(locked);
    const bool position = (m_fvf & D3DFVF_XYZ) != 0;
    const bool normal = (m_fvf & D3DFVF_NORMAL) != 0;
    const bool diffuse = (m_fvf & D3DFVF_DIFFUSE) != 0;
    const bool tex = (m_fvf & D3DFVF_TEX1) != 0;
    const PrimitiveEntry* entries = m_entries->GetPtr(0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const PrimitiveEntry& e = entries[i];
        // Restarted from the stride for each vertex, so a vertexSize above the packed size just
        // leaves unwritten bytes at the end. The order position, normal, diffuse, texture is the
        // one the FVF prescribes.
        std::uint8_t* out = base + static_cast<std::size_t>(i) * m_vertexSize;
        if (position) {
            std::memcpy(out, &e.position, 12);
            out += 12;
        }
        if (normal) {
            std::memcpy(out, &e.normal, 12);
            out += 12;
        }
        if (diffuse) {
            const std::uint32_t argb = e.colour.ToArgb();
            std::memcpy(out, &argb, 4);
            out += 4;
        }
        if (tex)
            std::memcpy(out, &e.uv0, 8);
    }
    // Must come before the draw call, as Direct3D does not draw from a locked buffer.
    m_vertexBuffer->Unlock();

    D3DMATRIX world;
    static_assert(sizeof(world) == sizeof(m_world.m));
    std::memcpy(&world, m_world.m, sizeof(world));
    s_Device->SetWorldTransform(&world);
    s_Device->SetStreamSource(m_vertexBuffer, m_vertexSize);
    s_Device->SetIndices(m_indexBuffer);
    // Without normals there is nothing to light.
    const bool unlit = !normal && s_Device->GetStateCache().lighting != FALSE;
    if (unlit)
        s_Device->SetLighting(FALSE);
    s_Device->SetBlendMode(static_cast<DWORD>(m_blendMode));
    s_Device->SetTexture(m_texture != nullptr ? m_texture->GetTexture() : nullptr);
    s_Device->SetFVF(m_fvf);
    // Rounds down to whole rows: 7 vertices in 2 columns give 6, the range that the drawn indices
    // stay within.
    const std::uint32_t drawnVertices = n / m_columns * m_columns;
    s_Device->GetD3DDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, drawnVertices, 0, primitives);
    // Turned back on only if it was turned off above, so later objects find the lighting they
    // expect.
    if (unlit)
        s_Device->SetLighting(TRUE);
    return 1;
}
