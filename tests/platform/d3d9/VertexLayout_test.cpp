// FVF codes and declarations as GL attributes: offsets, sizes and types as
// Direct3D lays the vertices out.
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/VertexLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qplat::d3d9;

// Returns a pointer into the layout's own attribute list, good only while that layout lives, and
// nullptr when no attribute uses the location. The tests read nullptr as "this vertex has no such
// element".
const Attrib* Find(const Layout& l, GLuint location)
{
    for (const Attrib& a : l.attribs)
        if (a.location == location)
            return &a;
    return nullptr;
}

TEST(VertexLayout, FvfElementsFollowEachOtherInDirect3DsOrder)
{
    // Position, normal, point size, diffuse, specular, texture coordinates.
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 |
                      D3DFVF_TEXCOORDSIZE3(1);
    // Three floats of position end at 12 and three of normal at 24; the point size takes the 4
    // bytes up to the diffuse colour at 28. Specular follows at 32, the first texture set at 36
    // with the default two floats, the second at 44 with three, so the vertex ends at 56.
    const Layout l = LayoutFromFvf(fvf);
    ASSERT_TRUE(l.valid);
    EXPECT_FALSE(l.rhw);
    EXPECT_TRUE(l.hasNormal && l.hasDiffuse && l.hasSpecular);
    EXPECT_EQ(l.texCoords, 2);
    struct Want {
        GLuint location;
        UINT offset;
        GLint size;
    };
    // The point size has no row, but its 4 bytes show in the colour offsets. GL_BGRA in place of a
    // component count makes GL read the bytes as blue, green, red, alpha, the order a D3DCOLOR has
    // in memory.
    const Want want[] = {{kAttrPosition, 0, 3}, {kAttrNormal, 12, 3},       {kAttrColor0, 28, GL_BGRA},
                         {kAttrColor1, 32, GL_BGRA}, {kAttrTexCoord0, 36, 2}, {kAttrTexCoord0 + 1, 44, 3}};
    for (const Want& w : want) {
        const Attrib* a = Find(l, w.location);
        ASSERT_NE(a, nullptr) << w.location;
        EXPECT_EQ(a->offset, w.offset) << w.location;
        EXPECT_EQ(a->size, w.size) << w.location;
    }
    EXPECT_EQ(l.stride, 56u);
    // D3DCOLOR is four normalised bytes.
    EXPECT_EQ(Find(l, kAttrColor0)->type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
    EXPECT_EQ(Find(l, kAttrColor0)->normalized, GL_TRUE);
}

TEST(VertexLayout, PreTransformedAndSingleFloatCoordinates)
{
    // Four floats of position put the colour at 16, and one float of texture coordinate at 20 ends
    // the vertex at 24. The one-float size has to be asked for, because a set without a size flag
    // has two.
    const Layout l = LayoutFromFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0));
    ASSERT_TRUE(l.valid);
    EXPECT_TRUE(l.rhw);
    EXPECT_EQ(Find(l, kAttrPosition)->size, 4);
    EXPECT_EQ(Find(l, kAttrColor0)->offset, 16u);
    EXPECT_EQ(Find(l, kAttrTexCoord0)->size, 1);
    EXPECT_EQ(l.stride, 24u);
    EXPECT_FALSE(l.hasNormal);
}

TEST(VertexLayout, BlendWeightFormatsCarryOneToFiveBetas)
{
    // Betas are floats after the position; with a LASTBETA flag the last one
    // holds the four blend indices instead.
    struct Case {
        DWORD fvf;
        GLint weights;      // 0: no weight attribute
        UINT indexOffset;   // 0: no index attribute
        UINT normalOffset;
        UINT stride;
    };
    // Every beta adds 4 bytes after the 12 of the position. Five betas with an index flag fill 12
    // to 32: four weights at 12, the indices at 28, then the normal at 32 and a stride of 44. One
    // beta with the flag is all indices, so no weight attribute remains.
    const Case cases[] = {
        {D3DFVF_XYZB1 | D3DFVF_NORMAL, 1, 0, 16, 28},
        {D3DFVF_XYZB2 | D3DFVF_NORMAL, 2, 0, 20, 32},
        {D3DFVF_XYZB3 | D3DFVF_NORMAL, 3, 0, 24, 36},
        {D3DFVF_XYZB4 | D3DFVF_NORMAL, 4, 0, 28, 40},
        {D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL, 0, 12, 16, 28},
        {D3DFVF_XYZB3 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_NORMAL, 2, 20, 24, 36},
        {D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL, 4, 28, 32, 44},
    };
    for (const Case& c : cases) {
        const Layout l = LayoutFromFvf(c.fvf);
        ASSERT_TRUE(l.valid) << std::hex << c.fvf;
        const Attrib* w = Find(l, kAttrBlendWeight);
        const Attrib* i = Find(l, kAttrBlendIndices);
        if (c.weights == 0) {
            EXPECT_EQ(w, nullptr) << std::hex << c.fvf;
        } else {
            ASSERT_NE(w, nullptr) << std::hex << c.fvf;
            EXPECT_EQ(w->offset, 12u) << std::hex << c.fvf;
            EXPECT_EQ(w->size, c.weights) << std::hex << c.fvf;
        }
        // Offset 0 belongs to the position in all these cases, so 0 is free to mean "no index
        // attribute".
        if (c.indexOffset == 0) {
            EXPECT_EQ(i, nullptr) << std::hex << c.fvf;
        } else {
            ASSERT_NE(i, nullptr) << std::hex << c.fvf;
            EXPECT_EQ(i->offset, c.indexOffset) << std::hex << c.fvf;
        }
        EXPECT_EQ(Find(l, kAttrNormal)->offset, c.normalOffset) << std::hex << c.fvf;
        EXPECT_EQ(l.stride, c.stride) << std::hex << c.fvf;
    }
}

TEST(VertexLayout, CodesThatAreNoFormatAreInvalid)
{
    EXPECT_FALSE(LayoutFromFvf(D3DFVF_XYZ | 0x4000).valid); // a position kind that does not exist
    // The count field is wide enough to hold 9, but Direct3D has only eight texture coordinate
    // sets, so the number itself has to be checked.
    EXPECT_FALSE(LayoutFromFvf(D3DFVF_XYZ | (9u << D3DFVF_TEXCOUNT_SHIFT)).valid);
    EXPECT_TRUE(LayoutFromFvf(0).valid); // no position: nothing to read, nothing wrong
}

TEST(VertexLayout, DeclarationsMapUsagesToLocations)
{
    const std::vector<D3DVERTEXELEMENT9> elements = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
        {1, 0, D3DDECLTYPE_SHORT2N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 7}, // past the shaders' four
    };
    const Layout l = LayoutFromDeclaration(elements);
    ASSERT_TRUE(l.valid);
    EXPECT_TRUE(l.rhw);
    EXPECT_TRUE(l.hasSpecular);
    EXPECT_FALSE(l.hasDiffuse);
    // The count is the highest usable set index plus one, not the number of sets present: only set
    // 2 is kept here, and the answer is 3.
    EXPECT_EQ(l.texCoords, 3);
    // Four elements give three attributes. Set 7 is dropped without making the layout invalid,
    // unlike the unknown type below.
    ASSERT_EQ(l.attribs.size(), 3u);
    const Attrib* tex = Find(l, kAttrTexCoord0 + 2);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->stream, 1u);
    EXPECT_EQ(tex->type, static_cast<GLenum>(GL_SHORT));
    EXPECT_EQ(tex->normalized, GL_TRUE);
    EXPECT_EQ(Find(l, kAttrColor1)->offset, 16u);
    const std::vector<D3DVERTEXELEMENT9> unknownType = {
        {0, 0, D3DDECLTYPE_UNUSED, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}};
    EXPECT_FALSE(LayoutFromDeclaration(unknownType).valid);
}

TEST(VertexLayout, DeclarationObjectsTakeOnlyWhatTheDeviceReadsAndGiveItBack)
{
    const D3DVERTEXELEMENT9 good[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                      {0, 12, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
                                      D3DDECL_END()};
    // The object starts with one reference, owned by the caller; the Release further down brings
    // it to 0, after which d must not be used.
    VertexDeclaration* d = VertexDeclaration::FromElements(good);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->GetLayout().valid);
    UINT count = 0;
    // With no array the call only reports the size, so a caller can ask first and then allocate.
    EXPECT_EQ(d->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u); // with the end mark
    D3DVERTEXELEMENT9 out[3] = {};
    // One element short: the call fails instead of handing out a declaration without its end mark.
    UINT small = 2;
    EXPECT_EQ(d->GetDeclaration(out, &small), D3DERR_INVALIDCALL);
    ASSERT_EQ(d->GetDeclaration(out, &count), D3D_OK);
    EXPECT_EQ(out[1].Usage, D3DDECLUSAGE_BLENDINDICES);
    EXPECT_EQ(out[2].Stream, D3DDECL_END().Stream);
    EXPECT_EQ(d->GetDeclaration(out, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->Release(), 0u);

    // Streams count from 0, so kMaxStreams is the first index out of range.
    const D3DVERTEXELEMENT9 badStream[] = {
        {kMaxStreams, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    EXPECT_EQ(VertexDeclaration::FromElements(badStream), nullptr);
    const D3DVERTEXELEMENT9 badType[] = {
        {0, 0, D3DDECLTYPE_UNUSED, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    EXPECT_EQ(VertexDeclaration::FromElements(badType), nullptr);
    // No end mark within the longest declaration.
    std::vector<D3DVERTEXELEMENT9> endless(MAXD3DDECLLENGTH,
                                           {0, 0, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0});
    // The array holds exactly MAXD3DDECLLENGTH elements, so the search for the end mark must stop
    // there; one more read would leave the array.
    EXPECT_EQ(VertexDeclaration::FromElements(endless.data()), nullptr);
}

TEST(VertexLayout, VerticesReadByADraw)
{
    // For n primitives: n points, 2n for separate lines, n+1 for a line strip, 3n for separate
    // triangles, n+2 for strips and fans.
    EXPECT_EQ(VertexCount(D3DPT_POINTLIST, 5), 5u);
    EXPECT_EQ(VertexCount(D3DPT_LINELIST, 5), 10u);
    EXPECT_EQ(VertexCount(D3DPT_LINESTRIP, 5), 6u);
    EXPECT_EQ(VertexCount(D3DPT_TRIANGLELIST, 5), 15u);
    EXPECT_EQ(VertexCount(D3DPT_TRIANGLESTRIP, 5), 7u);
    EXPECT_EQ(VertexCount(D3DPT_TRIANGLEFAN, 5), 7u);
    EXPECT_EQ(VertexCount(static_cast<D3DPRIMITIVETYPE>(0), 5), 0u);
    // Counts past 32 bits are no count at all, not a wrapped small one.
    EXPECT_EQ(VertexCount(D3DPT_TRIANGLELIST, 0x55555555u), 0xFFFFFFFFu);
    // 3 * 0x55555555 is 0xFFFFFFFF and just fits. One triangle more gives 0x100000002, which would
    // wrap to 2.
    EXPECT_EQ(VertexCount(D3DPT_TRIANGLELIST, 0x55555556u), 0u);
    // This product and the two sums below reach exactly 2^32, one past the largest count.
    EXPECT_EQ(VertexCount(D3DPT_LINELIST, 0x80000000u), 0u);
    EXPECT_EQ(VertexCount(D3DPT_TRIANGLEFAN, 0xFFFFFFFEu), 0u);
    EXPECT_EQ(VertexCount(D3DPT_LINESTRIP, 0xFFFFFFFFu), 0u);
}

} // namespace
