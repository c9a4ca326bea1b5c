// Merging of consecutive user-pointer draws. The engine draws sprites, glyphs
// and particles one small fan at a time; triangle lists, strips and fans of
// the same vertex stride, with no state change in between, are gathered here
// as one indexed triangle list and sent as one GL draw.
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

    // Hands over what is gathered and starts again empty.
    Batch Take();
    // Takes a drawn batch's storage back, so that the next one needs none.
    void Recycle(Batch&& batch);
    void Discard();

private:
    // The quads gathered so far as list triangles, when something else joins.
    void UnfoldQuads();

    Batch m_batch;
    UINT m_vertexCount = 0;
};

} // namespace qplat::d3d9
