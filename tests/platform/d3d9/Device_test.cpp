/*
 * Draws small scenes on a GL-backed 64x48 device and reads single pixels back to check clears,
 * edge coverage, culling, colour order and vertex fog against Direct3D 9's rules. Two tests look
 * at refused calls as well: drawing or presenting at the wrong point of a scene, and passing
 * vertices under a declaration that needs a second stream. Drawing has to stand between BeginScene
 * and EndScene, and the pixels are read after the scene is closed. States and back buffer contents
 * carry over from one scene to the next within a test, and some checks depend on that.
 */
#include "DeviceFixture.h"

#include <cstring>
#include <vector>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwVertex;

TEST_F(DeviceTest, ClearFillsOnlyTheViewport)
{
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Runs while the viewport still covers the whole target, so it lays down the background that
    // the second clear must leave alone.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
    // The top right quarter: columns 32 to 63, rows 0 to 23. Were rows counted from the bottom, as
    // GL does, pixel (40, 30) would turn red in place of (40, 5).
    D3DVIEWPORT9 vp{32, 0, 32, 24, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(Pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(Pixel(40, 5), 0xFFFF0000u);  // row 5 counts from the top
    EXPECT_EQ(Pixel(40, 30), 0xFF102030u);
    // Comes after the pixel reads, because the swap chain uses D3DSWAPEFFECT_DISCARD and the back
    // buffer's contents are undefined once presented.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(qplat::D3D9GetStats(device).presents, 1u);
}

// Left and top edges belong to the quad, right and bottom edges do not. GL puts pixel centres at
// halves, so without a correction between the two conventions the edge pixels could fall on the
// wrong side.
TEST_F(DeviceTest, PreTransformedQuadCoversThePixelsOfItsEdges)
{
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    RhwVertex v[4];
    d3dtest::Quad(v, 10, 5, 20, 15, 0xFF00FF00);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    device->EndScene();
    // Pixel centres lie on whole coordinates: 10..19 and 5..14 are inside.
    EXPECT_EQ(Pixel(10, 5), 0xFF00FF00u);
    // The last pixel inside in both directions; the four reads after it step one pixel over each
    // edge.
    EXPECT_EQ(Pixel(19, 14), 0xFF00FF00u);
    EXPECT_EQ(Pixel(9, 10), 0xFF000000u);
    EXPECT_EQ(Pixel(20, 10), 0xFF000000u);
    EXPECT_EQ(Pixel(10, 4), 0xFF000000u);
    EXPECT_EQ(Pixel(10, 15), 0xFF000000u);
}

TEST_F(DeviceTest, CullModeCcwRemovesCounterClockwiseTriangles)
{
    // The default cull mode is D3DCULL_CCW: clockwise on screen is the front.
    device->BeginScene();
    // Depth is not cleared here. The triangles lie at z 0, which passes the default less-or-equal
    // test against any stored depth.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Right along the top, then down and back to the left: clockwise with y pointing down. The
    // blue triangle below goes down first, which makes it counter-clockwise.
    RhwVertex cw[3] = {{2, 2, 0, 1, 0xFFFF0000}, {30, 2, 0, 1, 0xFFFF0000}, {2, 30, 0, 1, 0xFFFF0000}};
    RhwVertex ccw[3] = {{34, 2, 0, 1, 0xFF0000FF}, {34, 30, 0, 1, 0xFF0000FF}, {62, 2, 0, 1, 0xFF0000FF}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(RhwVertex));
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(RhwVertex));
    device->EndScene();
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(37, 5), 0xFF000000u);
    // D3DCULL_CW removes the other one.
    device->BeginScene();
    // Nothing is cleared before this draw, so the pixel just read as black turns blue only if the
    // same triangle now passes.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(RhwVertex));
    device->EndScene();
    EXPECT_EQ(Pixel(37, 5), 0xFF0000FFu);
}

TEST_F(DeviceTest, ColourBytesAreBgra)
{
    device->BeginScene();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    RhwVertex v[4];
    // Red, green and blue all differ, so a mix-up shows: with red and blue swapped the pixel would
    // read 0xFF996633.
    d3dtest::Quad(v, 0, 0, 64, 48, 0xFF336699);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    device->EndScene();
    EXPECT_EQ(Pixel(30, 30), 0xFF336699u);
}

// Walks through the scene state: a draw and an EndScene are refused before any BeginScene, then a
// second BeginScene and a Present are refused while the scene is open.
TEST_F(DeviceTest, DrawsOutsideASceneFail)
{
    RhwVertex v[4];
    d3dtest::Quad(v, 0, 0, 4, 4, 0xFFFFFFFF);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

// Vertices passed with the call are stream 0: a declaration that reads
// another stream refuses such a draw and draws nothing, rather than reading
// a stream the call never had.
TEST_F(DeviceTest, ADrawOfPassedVerticesRefusesADeclarationOfOtherStreams)
{
    const D3DVERTEXELEMENT9 twoStreams[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    // The colour sits at byte 16, right after the four floats, which is the layout of RhwVertex.
    const D3DVERTEXELEMENT9 oneStream[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* two = nullptr;
    IDirect3DVertexDeclaration9* one = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(twoStreams, &two), D3D_OK);
    ASSERT_EQ(device->CreateVertexDeclaration(oneStream, &one), D3D_OK);
    RhwVertex v[4];
    d3dtest::Quad(v, 0, 0, 8, 8, 0xFF00FF00);
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetVertexDeclaration(two);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v,
                                             sizeof(RhwVertex)),
              D3DERR_INVALIDCALL);
    device->EndScene();
    // Still the clear colour, so the refused calls left no pixels behind.
    EXPECT_EQ(Pixel(4, 4), 0xFF000000u);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetVertexDeclaration(one);
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v,
                                             sizeof(RhwVertex)),
              D3D_OK);
    device->EndScene();
    EXPECT_EQ(Pixel(4, 4), 0xFF00FF00u);
    // Takes the declaration off the device before the test gives up its own references.
    device->SetVertexDeclaration(nullptr);
    one->Release();
    two->Release();
}

} // namespace

namespace {

// The transforms are still identity, so z 0.5 is the fog depth and corners at -1 and 1 fill the
// screen. The linear factor is (1 - 0.5) / (1 - 0) = 0.5, half vertex colour and half fog. White
// mixed with red keeps red at 255 and brings green and blue to 127.5, hence 128 give or take 1.
TEST_F(DeviceTest, LinearVertexFogMixesTowardsTheFogColourByDepth)
{
    // Matches D3DFVF_XYZ | D3DFVF_DIFFUSE byte for byte: three floats, then the colour.
    struct V {
        float x, y, z;
        D3DCOLOR c;
    };
    auto f = [](float v) {
        DWORD d;
        std::memcpy(&d, &v, 4);
        return d;
    };
    const V quad[4] = {{-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF},
                       {-1, -1, 0.5f, 0xFFFFFFFF}};
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGSTART, f(0.0f));
    device->SetRenderState(D3DRS_FOGEND, f(1.0f));
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
    device->EndScene();
    const D3DCOLOR c = Pixel(20, 20);
    EXPECT_EQ((c >> 16) & 0xFF, 0xFFu);
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 128, 1);
    // Fog off: the vertex colour alone.
    device->BeginScene();
    // The quad is drawn again at the same depth without a clear; it passes because the default
    // depth test accepts equal values.
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
    device->EndScene();
    EXPECT_EQ(Pixel(20, 20), 0xFFFFFFFFu);
}

} // namespace
