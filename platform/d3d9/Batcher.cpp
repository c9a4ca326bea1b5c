/*
 * Gathers the vertices and indices of successive draws into one batch, which Take hands over and
 * Recycle later refills with the spent storage. Each draw copies its vertices in through
 * AddVertices and writes its indices from the position that returns. While only four-vertex fans
 * come in, a count stands in for the indices; the first other draw turns it into real ones. The
 * append methods check neither stride nor room, so Accepts comes first when something is already
 * gathered.
 */
#include "platform/d3d9/Batcher.h"

#include <cstdint>
#include <utility>

namespace qplat::d3d9 {

namespace {

// Vertices of one merged draw: the index stays small and the buffer bounded.
constexpr UINT kMaxBatchVertices = 1u << 20;

} // namespace

bool Batcher::Mergeable(D3DPRIMITIVETYPE type)
{
    return type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLEFAN || type == D3DPT_TRIANGLESTRIP;
}

// Take and Discard leave the old stride in place, so the answer means something only while the
// batch is not empty.
bool Batcher::Accepts(UINT stride, UINT vertexCount) const
{
    return m_batch.stride == stride && m_vertexCount + vertexCount <= kMaxBatchVertices;
}

void Batcher::UnfoldQuads()
{
    auto& idx = m_batch.indices;
    // The quads lie at the front of the batch, so quad q owns vertices 4q to 4q + 3: quad 1 gives
    // 4, 5, 6, 4, 6, 7, the same split as a fan.
    for (GLuint q = 0; q < m_batch.quads; ++q)
        for (GLuint k : {0u, 1u, 2u, 0u, 2u, 3u})
            idx.push_back(4 * q + k);
    m_batch.quads = 0;
}

GLuint Batcher::AddVertices(const void* vertices, UINT vertexCount, UINT stride)
{
    m_batch.stride = stride;
    const GLuint base = m_vertexCount;
    const BYTE* v = static_cast<const BYTE*>(vertices);
    m_batch.vertices.insert(m_batch.vertices.end(), v, v + static_cast<std::size_t>(vertexCount) * stride);
    m_vertexCount += vertexCount;
    return base;
}

void Batcher::Append(D3DPRIMITIVETYPE type, const void* vertices, UINT vertexCount, UINT stride)
{
    const bool quad = type == D3DPT_TRIANGLEFAN && vertexCount == 4;
    const bool quadsSoFar = m_batch.indices.empty();
    const GLuint base = AddVertices(vertices, vertexCount, stride);
    if (quad && quadsSoFar) {
        ++m_batch.quads;
        return;
    }
    // Must come before this draw's own indices are written, or the quads would be drawn after it.
    if (m_batch.quads != 0)
        UnfoldQuads();
    auto& idx = m_batch.indices;
    if (type == D3DPT_TRIANGLELIST) {
        for (GLuint i = 0; i < vertexCount; ++i)
            idx.push_back(base + i);
    } else if (type == D3DPT_TRIANGLEFAN) {
        for (GLuint i = 1; i + 1 < vertexCount; ++i) {
            idx.push_back(base);
            idx.push_back(base + i);
            idx.push_back(base + i + 1);
        }
    } else {
        // Five strip vertices at base 0 give 0 1 2, 2 1 3, 2 3 4.
        for (GLuint i = 0; i + 2 < vertexCount; ++i) {
            // Odd strip triangles swap two corners to keep the winding.
            if ((i & 1) == 0) {
                idx.push_back(base + i);
                idx.push_back(base + i + 1);
            } else {
                idx.push_back(base + i + 1);
                idx.push_back(base + i);
            }
            idx.push_back(base + i + 2);
        }
    }
}

void Batcher::AppendIndexed(const void* vertices, UINT vertexCount, UINT stride, const void* indices, bool wide,
                            UINT indexCount, UINT first)
{
    if (m_batch.quads != 0)
        UnfoldQuads();
    // With 100 vertices gathered and first 40, base is 60 and index 42 becomes 102; with 10
    // gathered, base wraps, yet index 42 still lands on 12.
    const GLuint base = AddVertices(vertices, vertexCount, stride) - first;
    auto& idx = m_batch.indices;
    const std::size_t at = idx.size();
    idx.resize(at + indexCount);
    GLuint* out = idx.data() + at;
    // Unsigned arithmetic: base may wrap below 0, index - first never does.
    if (wide) {
        const auto* in = static_cast<const std::uint32_t*>(indices);
        for (UINT i = 0; i < indexCount; ++i)
            out[i] = base + in[i];
    } else {
        const auto* in = static_cast<const std::uint16_t*>(indices);
        for (UINT i = 0; i < indexCount; ++i)
            out[i] = base + in[i];
    }
}

Batcher::Batch Batcher::Take()
{
    Batch out;
    out.vertices.swap(m_batch.vertices);
    out.indices.swap(m_batch.indices);
    out.stride = m_batch.stride;
    out.quads = m_batch.quads;
    m_batch.quads = 0;
    m_vertexCount = 0;
    return out;
}

void Batcher::Recycle(Batch&& batch)
{
    // Clearing keeps the capacity. Call this before anything new is gathered, since the swap would
    // carry that off.
    batch.vertices.clear();
    batch.indices.clear();
    m_batch.vertices.swap(batch.vertices);
    m_batch.indices.swap(batch.indices);
}

void Batcher::Discard()
{
    m_batch.vertices.clear();
    m_batch.indices.clear();
    m_batch.quads = 0;
    m_vertexCount = 0;
}

} // namespace qplat::d3d9
