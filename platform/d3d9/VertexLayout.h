// Vertex layouts: FVF codes and vertex declarations as GL attributes at fixed
// locations by usage, and the declaration object.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/win32/ComObject.h"

#include "platform/d3d9/GlCalls.h"

#include <vector>

namespace qplat::d3d9 {

// Generic attribute locations, by vertex element usage. Effect and generated
// shaders bind their inputs to these names (kAttrNames).
enum AttribLocation : GLuint {
    kAttrPosition = 0,
    kAttrBlendWeight = 1,
    kAttrBlendIndices = 2,
    kAttrNormal = 3,
    kAttrColor0 = 4,
    kAttrColor1 = 5,
    kAttrTexCoord0 = 6, // to kAttrTexCoord0 + 3
    kAttrTexLayer = 10, // merged sprites' array layer (the layer's own, not Direct3D's)
    kAttrCount = 11,
};
extern const char* const kAttrNames[kAttrCount];

// Vertex stream slots of a device (SetStreamSource, declaration elements).
constexpr UINT kMaxStreams = 16;

struct Attrib {
    GLuint location = 0;
    GLint size = 0; // or GL_BGRA, for D3DCOLOR
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
    UINT offset = 0;
    UINT stream = 0;
};

struct Layout {
    bool valid = false;
    std::vector<Attrib> attribs;
    bool rhw = false; // pre-transformed positions
    bool hasNormal = false;
    bool hasDiffuse = false;
    bool hasSpecular = false;
    int texCoords = 0;
    UINT stride = 0; // FVF layouts
};
Layout LayoutFromFvf(DWORD fvf);
Layout LayoutFromDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements);

// Vertices a draw of `primitiveCount` primitives reads; 0 for an unknown type
// and for a count that does not fit in 32 bits.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitiveCount);

class VertexDeclaration final : public qplat::ComObject<IDirect3DVertexDeclaration9> {
public:
    // The declaration of the elements up to the end mark; null when they are
    // not a declaration the device takes.
    static VertexDeclaration* FromElements(const D3DVERTEXELEMENT9* elements);

    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }
    const Layout& GetLayout() const { return m_layout; }

private:
    VertexDeclaration() = default;
    ~VertexDeclaration() override = default;

    std::vector<D3DVERTEXELEMENT9> m_elements; // without the end mark
    Layout m_layout;                           // what the elements give; they never change
};

} // namespace qplat::d3d9
