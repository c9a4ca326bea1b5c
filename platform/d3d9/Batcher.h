// Merging of consecutive small draws. The engine draws sprites, glyphs and
// particles one small fan at a time, and trail ribbons one small indexed list
// from buffers of their own; triangle lists, strips and fans of the same
// vertex stride, with no state change in between, are gathered here (their
// vertices copied) as one indexed triangle list and sent as one GL draw.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include "platform/d3d9/GlCalls.h"

#include <vector>

namespace qplat::d3d9 {

class Batcher {
public:
    // What has been gathered, handed over to be drawn.
    struct Batch {
        std::vector<BYTE> vertices;
        std::vector<GLuint> indices; // triangle list, into vertices; empty for quads
        UINT stride = 0;
        // Made of four-vertex fans only (sprites, glyphs, particles): so many
        // quads, drawn with the back end's fixed quad indices.
        UINT quads = 0;
    };

    // Whether draws of the type can be merged.
    static bool Mergeable(D3DPRIMITIVETYPE type);

    bool Empty() const { return m_vertexCount == 0; }
    UINT VertexCount() const { return m_vertexCount; }
    // Whether vertexCount vertices of this stride can join what is gathered.
    bool Accepts(UINT stride, UINT vertexCount) const;
    // Adds a list, fan or strip of vertexCount vertices as list triangles.
    void Append(D3DPRIMITIVETYPE type, const void* vertices, UINT vertexCount, UINT stride);
    // Adds an indexed triangle list: vertexCount vertices from vertices, and
    // indexCount indices (16- or 32-bit) that read them as index - first.
    void AppendIndexed(const void* vertices, UINT vertexCount, UINT stride, const void* indices, bool wide,
                       UINT indexCount, UINT first);

    // Hands over what is gathered and starts again empty.
    Batch Take();
    // Takes a drawn batch's storage back, so that the next one needs none.
    void Recycle(Batch&& batch);
    void Discard();

private:
    // The quads gathered so far as list triangles, when something else joins.
    void UnfoldQuads();
    // Copies the vertices in; the index of the first of them.
    GLuint AddVertices(const void* vertices, UINT vertexCount, UINT stride);

    Batch m_batch;
    UINT m_vertexCount = 0;
};

} // namespace qplat::d3d9
