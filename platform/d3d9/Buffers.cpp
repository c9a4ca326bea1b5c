// Vertex and index buffers.
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Resources.h"

#include <algorithm>

namespace qplat::d3d9 {

// Makes no GL call, so it can run on any thread; the GL buffer is made by the first Upload. The
// data starts as zeros.
template <class Interface>
Buffer<Interface>::Buffer(std::shared_ptr<Core> core, UINT length, DWORD usage, D3DPOOL pool)
{
    m_info.core = std::move(core);
    m_info.usage = usage;
    m_info.pool = pool;
    m_data.assign(length, 0);
}

// Only queues the GL name, which Core deletes at a later collection. A buffer that was never
// uploaded passes 0, which Core ignores.
template <class Interface>
Buffer<Interface>::~Buffer()
{
    m_info.core->DeleteBuffer(m_gl);
}

template <class Interface>
HRESULT Buffer<Interface>::Lock(UINT offset, UINT size, void** data, DWORD)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    // Subtracting after the offset test keeps offset + size from overflowing: in 100 bytes, offset
    // 90 with size 20 fails because 20 > 10. A size of 0 passes and yields the pointer at offset.
    if (offset > m_data.size() || size > m_data.size() - offset)
        return D3DERR_INVALIDCALL;
    // A pending merged draw holds copies of the vertices and indices it
    // read, so it need not be sent first.
    std::lock_guard l(m_lock);
    ++m_locks;
    *data = m_data.data() + offset;
    return D3D_OK;
}

template <class Interface>
HRESULT Buffer<Interface>::Unlock()
{
    std::lock_guard l(m_lock);
    if (m_locks == 0)
        return D3DERR_INVALIDCALL;
    --m_locks;
    m_dirty = true;
    // One more than the scenes begun, so after 7 scenes this stores 8, and an unlock before the
    // first scene stores 1 rather than 0.
    m_writtenScene.store(m_info.core->scenes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Runs with m_lock held, which is why IndexBuffer::Changed reads the data without locking.
    Changed();
    return D3D_OK;
}

// Brings the GL copy up to date and leaves it bound to target. The caller's bound must match the
// real GL binding: if it wrongly equalled m_gl, the bind would be skipped and the data would go
// into another buffer.
template <class Interface>
GLuint Buffer<Interface>::Upload(GLenum target, GLuint& bound)
{
    std::lock_guard l(m_lock);
    if (m_gl == 0) {
        glGenBuffers(1, &m_gl);
        m_dirty = true;
    }
    if (bound != m_gl) {
        glBindBuffer(target, m_gl);
        bound = m_gl;
    }
    if (m_dirty) {
        // Sends the whole buffer, however little was locked. Draws already issued keep the old
        // contents, as glBufferData replaces the storage.
        glBufferData(target, static_cast<GLsizeiptr>(m_data.size()), m_data.data(), GL_STATIC_DRAW);
        m_dirty = false;
    }
    return m_gl;
}

// The member bodies are in this source file, so other files can link only to the kinds
// instantiated here.
template class Buffer<IDirect3DVertexBuffer9>;
template class Buffer<IDirect3DIndexBuffer9>;

VertexBuffer* VertexBuffer::Create(std::shared_ptr<Core> core, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
{
    auto* b = new VertexBuffer(std::move(core), length, usage, pool);
    b->m_fvf = fvf;
    return b;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = D3DVERTEXBUFFER_DESC{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, m_info.usage, m_info.pool,
                                 static_cast<UINT>(m_data.size()), m_fvf};
    return D3D_OK;
}

IndexBuffer* IndexBuffer::Create(std::shared_ptr<Core> core, UINT length, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool)
{
    auto* b = new IndexBuffer(std::move(core), length, usage, pool);
    b->m_format = format;
    return b;
}

// Scans the indices on each call, under the lock; indices 5, 2, 9 give 2 and 9. On false the
// outputs are left untouched.
bool IndexBuffer::RangeOf(UINT first, UINT count, UINT& minIndex, UINT& maxIndex)
{
    std::lock_guard l(m_lock);
    const std::size_t size = IndexSize(m_format);
    const std::size_t held = m_data.size() / size;
    // Twelve bytes of 16-bit indices hold 6, so first 4 with count 3 fails because 3 > 2. Passing
    // also means first + count cannot wrap in the loop below.
    if (count == 0 || first > held || count > held - first)
        return false;
    UINT lo = IndexAt(m_data.data(), m_format, first), hi = lo;
    for (UINT i = first + 1; i < first + count; ++i) {
        const UINT v = IndexAt(m_data.data(), m_format, i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    minIndex = lo;
    maxIndex = hi;
    return true;
}

// The whole buffer again: a lock may have lowered the largest index as well
// as raised it.
void IndexBuffer::Changed()
{
    const std::size_t count = m_data.size() / IndexSize(m_format);
    UINT lo = 0, hi = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const UINT v = IndexAt(m_data.data(), m_format, static_cast<UINT>(i));
        // The first index seeds the minimum, which would otherwise stay at 0. An empty buffer
        // reports 0 for both ends.
        lo = i == 0 ? v : std::min(lo, v);
        hi = std::max(hi, v);
    }
    m_minIndex.store(lo, std::memory_order_relaxed);
    m_maxIndex.store(hi, std::memory_order_relaxed);
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = D3DINDEXBUFFER_DESC{m_format, D3DRTYPE_INDEXBUFFER, m_info.usage, m_info.pool,
                                static_cast<UINT>(m_data.size())};
    return D3D_OK;
}

} // namespace qplat::d3d9
