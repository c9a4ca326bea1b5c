// Draws. Each is checked against what it would read, counted, and then
// carried out by the back end.
#include "platform/d3d9/Device.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/ImageTypes.h"
#include "platform/d3d9/Resources.h"

#include <algorithm>
#include <limits>

namespace qplat::d3d9 {

// Runs only once a draw has passed all its checks, so refused draws never reach the statistics.
// The second figure adds up primitives, not vertices.
void Device::CountDraw(UINT primitiveCount)
{
    ++m_stats.draws;
    m_stats.primitives += primitiveCount;
}

// Finds how many whole vertices the streams in use can all supply, which is the smallest count
// among them. Streams that are unbound or have no stride set no limit; if none is left, the result
// is the largest 64-bit value. Both buffer-reading draws therefore check stream 0 themselves
// first.
std::uint64_t Device::StreamVertexCount() const
{
    // An FVF code reads stream 0 only; a declaration the streams it names.
    std::uint32_t used = 1;
    // Adds to stream 0 rather than replacing it, so stream 0 limits the count even when the
    // declaration names only others.
    if (m_state.declaration != nullptr)
        for (const Attrib& a : m_state.declaration->GetLayout().attribs)
            used |= 1u << a.stream;
    std::uint64_t vertices = std::numeric_limits<std::uint64_t>::max();
    for (UINT i = 0; i < kMaxStreams; ++i) {
        const Stream& st = m_state.streams[i];
        if ((used & (1u << i)) == 0 || st.buffer == nullptr || st.stride == 0)
            continue;
        // A buffer of 1000 bytes with offset 100 and stride 24 gives 900 / 24 = 37 vertices, the
        // partial one dropped. An offset at or past the end gives 0, where the unsigned
        // subtraction could wrap.
        const std::uint64_t size = st.buffer->m_data.size();
        vertices = std::min(vertices, size > st.offset ? (size - st.offset) / st.stride : 0);
    }
    return vertices;
}

// The UP draws bring a single vertex array, which stands in for stream 0; a declaration that names
// another stream is refused there.
bool Device::ReadsStream0Only() const
{
    if (m_state.declaration == nullptr)
        return true;
    const auto& attribs = m_state.declaration->GetLayout().attribs;
    return std::all_of(attribs.begin(), attribs.end(), [](const Attrib& a) { return a.stream == 0; });
}

// Clears offset and stride along with the buffer, since Direct3D leaves stream 0 unset after a UP
// draw. A later DrawPrimitive fails until a stream is set again.
void Device::UnbindStream0()
{
    if (m_state.streams[0].buffer != nullptr)
        m_state.streams[0].buffer->Release();
    m_state.streams[0] = Stream{};
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    Trace("DrawPrimitive", type, startVertex, primitiveCount);
    if (!m_inScene || primitiveCount == 0 || VertexCount(type, primitiveCount) == 0)
        return D3DERR_INVALIDCALL;
    const Stream& s = m_state.streams[0];
    if (s.buffer == nullptr || s.stride == 0)
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    // In 64 bits: a huge start vertex must not wrap back inside the buffers.
    if (std::uint64_t{startVertex} + count > StreamVertexCount())
        return D3DERR_INVALIDCALL;
    // Tested after the argument checks, so a malformed call reports D3DERR_INVALIDCALL even while
    // a texture is unreadable.
    if (m_state.unreadableTextures != 0)
        return D3DXERR_INVALIDDATA;
    CountDraw(primitiveCount);
    // Must come before the back end gets the new draw: if held render states really changed, the
    // waiting merged draw is sent with its old values first.
    SettleRenderStates();
    m_backend->DrawPrimitive(type, startVertex, count);
    return D3D_OK;
}

// The index range hints are not needed: the indices themselves are checked
// against the vertices the streams hold.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount)
{
    Trace("DrawIndexedPrimitive", type, startIndex, primitiveCount);
    if (!m_inScene || primitiveCount == 0 || VertexCount(type, primitiveCount) == 0)
        return D3DERR_INVALIDCALL;
    if (m_state.indices == nullptr || m_state.streams[0].buffer == nullptr || m_state.streams[0].stride == 0)
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    IndexBuffer& ib = *m_state.indices;
    const UINT isize = IndexSize(ib.m_format);
    // Start index 6 with 3 indices of 2 bytes needs (6 + 3) * 2 = 18 bytes.
    if ((std::uint64_t{startIndex} + count) * isize > ib.m_data.size())
        return D3DERR_INVALIDCALL;
    // The whole buffer's range decides at no cost; only when it reaches past
    // the vertices are the indices of this draw looked at.
    const std::uint64_t vertices = StreamVertexCount();
    // Signed 64-bit sums allow a negative base vertex. With 6 vertices, indices 4 to 9 and base -4
    // read vertices 0 to 5 and pass; base -5 would start at -1 and fails.
    auto inside = [&](UINT lo, UINT hi) {
        return std::int64_t{lo} + baseVertex >= 0 &&
               static_cast<std::uint64_t>(std::int64_t{hi} + baseVertex) < vertices;
    };
    if (!inside(ib.m_minIndex.load(std::memory_order_relaxed), ib.m_maxIndex.load(std::memory_order_relaxed))) {
        // A buffer holding indices 0 to 99 over 50 vertices still draws if this draw's own indices
        // stay within 0 to 49.
        UINT lo = 0, hi = 0;
        if (!ib.RangeOf(startIndex, count, lo, hi) || !inside(lo, hi))
            return D3DERR_INVALIDCALL;
    }
    if (m_state.unreadableTextures != 0)
        return D3DXERR_INVALIDDATA;
    CountDraw(primitiveCount);
    SettleRenderStates();
    m_backend->DrawIndexedPrimitive(type, baseVertex, startIndex, count);
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    Trace("DrawPrimitiveUP", type, primitiveCount, stride);
    const UINT count = VertexCount(type, primitiveCount);
    if (!m_inScene || vertices == nullptr || stride == 0 || count == 0 || !ReadsStream0Only())
        return D3DERR_INVALIDCALL;
    // Comes after the argument checks but before the texture check, so a draw failing with
    // D3DXERR_INVALIDDATA has still lost its stream 0 binding.
    UnbindStream0();
    if (m_state.unreadableTextures != 0)
        return D3DXERR_INVALIDDATA;
    CountDraw(primitiveCount);
    SettleRenderStates();
    m_backend->DrawPrimitiveUP(type, count, vertices, stride);
    return D3D_OK;
}

// The lowest index is not needed: every index is checked against numVertices.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT, UINT numVertices, UINT primitiveCount,
                                       const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    Trace("DrawIndexedPrimitiveUP", type, primitiveCount, stride);
    if (!m_inScene || vertices == nullptr || indices == nullptr || stride == 0 ||
        VertexCount(type, primitiveCount) == 0 || numVertices == 0 || !ReadsStream0Only())
        return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    // With numVertices 4, index 3 passes and 4 is refused. The scan precedes the unbinding, so a
    // bad index leaves the bindings as they were.
    for (UINT i = 0; i < count; ++i)
        if (IndexAt(indices, indexFormat, i) >= numVertices)
            return D3DERR_INVALIDCALL;
    UnbindStream0();
    // The index buffer binding is given up as well as stream 0, so a later DrawIndexedPrimitive
    // needs both set again.
    Drop(m_state.indices);
    if (m_state.unreadableTextures != 0)
        return D3DXERR_INVALIDDATA;
    CountDraw(primitiveCount);
    SettleRenderStates();
    m_backend->DrawIndexedPrimitiveUP(type, count, indices, indexFormat, vertices, numVertices, stride);
    return D3D_OK;
}

} // namespace qplat::d3d9
