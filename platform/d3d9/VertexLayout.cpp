/*
 * Turns Direct3D vertex formats into Layout values, whose attribute lists carry the GL location,
 * component type and offset of what the shaders read. An FVF code is walked in its fixed field
 * order while a running offset grows into the stride; a declaration brings its own offsets and
 * streams, so its stride stays 0. VertexDeclaration checks and copies an element array once,
 * derives its layout then, and hands the elements back with the end mark restored. Test a layout's
 * valid flag first, since a failed conversion can leave attributes behind.
 */
#include "platform/d3d9/VertexLayout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qplat::d3d9 {

// Indexed by AttribLocation, so the order must match that enum: entry 6 is kAttrTexCoord0's name.
const char* const kAttrNames[kAttrCount] = {"a_Position", "a_BlendWeight", "a_BlendIndices", "a_Normal",
                                            "a_Color0",   "a_Color1",      "a_TexCoord0",    "a_TexCoord1",
                                            "a_TexCoord2", "a_TexCoord3", "a_TexLayer"};

namespace {

// Floats in texture coordinate set i of an FVF code.
int TexCoordSize(DWORD fvf, int i)
{
    // Each set has two bits from bit 16 up, set 2 at bits 20 and 21. Zero bits mean two floats, so
    // a code that gives no sizes gets ordinary 2D coordinates.
    switch ((fvf >> (16 + 2 * i)) & 3) {
    case D3DFVF_TEXTUREFORMAT2: return 2;
    case D3DFVF_TEXTUREFORMAT3: return 3;
    case D3DFVF_TEXTUREFORMAT4: return 4;
    default: return 1; // D3DFVF_TEXTUREFORMAT1
    }
}

// The texture coordinate sets an FVF code names; more than this is not a format.
constexpr int kMaxFvfTexCoords = 8;
// Sets that reach the shaders (kAttrTexCoord0 + 0..3); the others only take room.
constexpr int kTexCoordAttribs = 4;

} // namespace

// Position, normal and one default texture set give offsets 0, 12 and 24 and a stride of 32.
// Fields that become no attribute must still advance the offset, or all later ones would be read
// from the wrong place.
Layout LayoutFromFvf(DWORD fvf)
{
    Layout l;
    UINT off = 0;
    const DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZRHW) {
        l.rhw = true;
        l.attribs.push_back({kAttrPosition, 4, GL_FLOAT, GL_FALSE, off, 0});
        off += 16;
    } else if (pos == D3DFVF_XYZ || (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5)) {
        l.attribs.push_back({kAttrPosition, 3, GL_FLOAT, GL_FALSE, off, 0});
        off += 12;
        if (pos != D3DFVF_XYZ) {
            // D3DFVF_XYZB1 (6) to D3DFVF_XYZB5 (14): one to five betas.
            const int betas = static_cast<int>((pos - D3DFVF_XYZRHW) / 2);
            // The last beta may hold four packed indices instead of a weight. D3DFVF_XYZB4 with
            // D3DFVF_LASTBETA_UBYTE4 gives (12 - 4) / 2 = 4 betas: three weights at offset 12,
            // then indices at 24.
            const bool lastIndex = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            const int weights = betas - (lastIndex ? 1 : 0);
            if (weights > 0) {
                // A GL attribute has at most four components, so a fifth weight is not passed on,
                // though the offset below still counts its four bytes.
                l.attribs.push_back({kAttrBlendWeight, std::min(weights, 4), GL_FLOAT, GL_FALSE, off, 0});
                off += 4 * static_cast<UINT>(weights);
            }
            if (lastIndex) {
                if ((fvf & D3DFVF_LASTBETA_D3DCOLOR) != 0)
                    l.attribs.push_back({kAttrBlendIndices, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off, 0});
                else
                    l.attribs.push_back({kAttrBlendIndices, 4, GL_UNSIGNED_BYTE, GL_FALSE, off, 0});
                off += 4;
            }
        }
    } else if (pos != 0) {
        return l;
    }
    if ((fvf & D3DFVF_NORMAL) != 0) {
        l.hasNormal = true;
        l.attribs.push_back({kAttrNormal, 3, GL_FLOAT, GL_FALSE, off, 0});
        off += 12;
    }
    // Point size has no attribute here; its four bytes are only stepped over.
    if ((fvf & D3DFVF_PSIZE) != 0)
        off += 4;
    if ((fvf & D3DFVF_DIFFUSE) != 0) {
        l.hasDiffuse = true;
        l.attribs.push_back({kAttrColor0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off, 0});
        off += 4;
    }
    if ((fvf & D3DFVF_SPECULAR) != 0) {
        l.hasSpecular = true;
        l.attribs.push_back({kAttrColor1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off, 0});
        off += 4;
    }
    const int texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (texCount > kMaxFvfTexCoords)
        return l;
    for (int i = 0; i < texCount; ++i) {
        const int size = TexCoordSize(fvf, i);
        if (i < kTexCoordAttribs)
            l.attribs.push_back({kAttrTexCoord0 + static_cast<GLuint>(i), size, GL_FLOAT, GL_FALSE, off, 0});
        off += 4 * static_cast<UINT>(size);
    }
    // Counts every set in the code, up to eight, even those beyond the four that become
    // attributes.
    l.texCoords = texCount;
    l.stride = off;
    l.valid = true;
    return l;
}

// An unknown type makes the whole layout invalid, while an element whose usage or index has no
// location is just left out. The type is checked first, so even an element that would be left out
// must have a known one.
Layout LayoutFromDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements)
{
    Layout l;
    for (const auto& e : elements) {
        Attrib a;
        a.offset = e.Offset;
        a.stream = e.Stream;
        switch (e.Type) {
        case D3DDECLTYPE_FLOAT1: a.size = 1; break;
        case D3DDECLTYPE_FLOAT2: a.size = 2; break;
        case D3DDECLTYPE_FLOAT3: a.size = 3; break;
        case D3DDECLTYPE_FLOAT4: a.size = 4; break;
        // GL takes GL_BGRA as a size only with normalized data; it puts D3DCOLOR's blue, green,
        // red, alpha bytes in RGBA order for the shader.
        case D3DDECLTYPE_D3DCOLOR: a.size = GL_BGRA; a.type = GL_UNSIGNED_BYTE; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_UBYTE4: a.size = 4; a.type = GL_UNSIGNED_BYTE; break;
        case D3DDECLTYPE_UBYTE4N: a.size = 4; a.type = GL_UNSIGNED_BYTE; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_SHORT2: a.size = 2; a.type = GL_SHORT; break;
        case D3DDECLTYPE_SHORT4: a.size = 4; a.type = GL_SHORT; break;
        case D3DDECLTYPE_SHORT2N: a.size = 2; a.type = GL_SHORT; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_SHORT4N: a.size = 4; a.type = GL_SHORT; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_USHORT2N: a.size = 2; a.type = GL_UNSIGNED_SHORT; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_USHORT4N: a.size = 4; a.type = GL_UNSIGNED_SHORT; a.normalized = GL_TRUE; break;
        default: return l;
        }
        switch (e.Usage) {
        case D3DDECLUSAGE_POSITIONT: l.rhw = true; [[fallthrough]];
        case D3DDECLUSAGE_POSITION:
            if (e.UsageIndex != 0)
                continue;
            a.location = kAttrPosition;
            break;
        case D3DDECLUSAGE_BLENDWEIGHT: a.location = kAttrBlendWeight; break;
        case D3DDECLUSAGE_BLENDINDICES: a.location = kAttrBlendIndices; break;
        case D3DDECLUSAGE_NORMAL:
            if (e.UsageIndex != 0)
                continue;
            a.location = kAttrNormal;
            l.hasNormal = true;
            break;
        case D3DDECLUSAGE_COLOR:
            if (e.UsageIndex > 1)
                continue;
            a.location = kAttrColor0 + e.UsageIndex;
            (e.UsageIndex == 0 ? l.hasDiffuse : l.hasSpecular) = true;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (e.UsageIndex >= kTexCoordAttribs)
                continue;
            a.location = kAttrTexCoord0 + e.UsageIndex;
            // The highest index plus one, not a count: a declaration with set 2 alone gives 3.
            l.texCoords = std::max(l.texCoords, e.UsageIndex + 1);
            break;
        default: continue;
        }
        l.attribs.push_back(a);
    }
    l.valid = true;
    return l;
}

// With zero primitives a line strip still gives 1 and a triangle strip or fan 2, so a zero result
// does not stand for an empty draw.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitiveCount)
{
    // In 32 bits, 1431655766 listed triangles would come to 2 vertices instead of 4294967298.
    const std::uint64_t n = primitiveCount;
    std::uint64_t count = 0;
    switch (type) {
    case D3DPT_POINTLIST: count = n; break;
    case D3DPT_LINELIST: count = n * 2; break;
    case D3DPT_LINESTRIP: count = n + 1; break;
    case D3DPT_TRIANGLELIST: count = n * 3; break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: count = n + 2; break;
    default: return 0;
    }
    // A count past 32 bits would wrap to a small one that passes every check.
    return count <= std::numeric_limits<UINT>::max() ? static_cast<UINT>(count) : 0;
}

// The array must not be null. An array that starts with the end mark gives a valid declaration
// without attributes.
VertexDeclaration* VertexDeclaration::FromElements(const D3DVERTEXELEMENT9* elements)
{
    std::vector<D3DVERTEXELEMENT9> list;
    for (int i = 0; i < MAXD3DDECLLENGTH && elements[i].Stream != D3DDECL_END().Stream; ++i) {
        // LayoutFromDeclaration handles each type up to D3DDECLTYPE_USHORT4N, so a declaration
        // that gets past this check has a valid layout.
        if (elements[i].Stream >= kMaxStreams || elements[i].Type > D3DDECLTYPE_USHORT4N)
            return nullptr;
        list.push_back(elements[i]);
    }
    // A full list means no end mark was met within MAXD3DDECLLENGTH entries; the mark itself
    // counts towards that limit.
    if (list.size() >= MAXD3DDECLLENGTH)
        return nullptr;
    auto* d = new VertexDeclaration();
    d->m_elements = std::move(list);
    d->m_layout = LayoutFromDeclaration(d->m_elements);
    return d;
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (count == nullptr)
        return D3DERR_INVALIDCALL;
    // One more than the stored elements, for the end mark. A caller can pass null elements to
    // learn this size, then call again with an array; if that is too small, nothing is written,
    // not even the count.
    const UINT n = static_cast<UINT>(m_elements.size()) + 1;
    if (elements != nullptr) {
        if (*count < n)
            return D3DERR_INVALIDCALL;
        std::copy(m_elements.begin(), m_elements.end(), elements);
        elements[n - 1] = D3DDECL_END();
    }
    *count = n;
    return D3D_OK;
}

} // namespace qplat::d3d9
