// What a draw or a viewport is checked against before it reaches GL: the
// indices against the vertices the streams hold, start vertices and counts
// in 64 bits, viewports against their target.
#include "DeviceFixture.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwVertex;

// Gives each test a four-vertex buffer on stream 0, an FVF code that matches it and an open scene.
// Without GL there are no pixels to read, so the tests judge a draw by its result code and by the
// device's draw counter.
class HeadlessDraws : public DeviceTest {
protected:
    void SetUp() override
    {
        headless = true;
        DeviceTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the code below could go on with a null device.
        if (HasFatalFailure())
            return;
        // Four vertices.
        ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(RhwVertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        // A vertex takes 20 bytes, so the 80-byte buffer holds vertices 0 to 3.
        device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
        // Opened for all tests here, since a draw outside a scene fails with the same
        // D3DERR_INVALIDCALL that the range checks return, and the two could not be told apart.
        ASSERT_EQ(device->BeginScene(), D3D_OK);
    }
    // Also runs after a SetUp that stopped halfway, so each pointer is tested first. The buffers
    // are unbound and released before the base class releases the device they came from.
    void TearDown() override
    {
        if (device != nullptr) {
            device->EndScene();
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
        }
        if (ib != nullptr)
            ib->Release();
        if (vb != nullptr)
            vb->Release();
        DeviceTest::TearDown();
    }

    // A bound index buffer of the format holding these indices.
    void Indices(D3DFORMAT format, const std::vector<std::uint32_t>& indices)
    {
        // A test may call this many times. The earlier buffer is unbound and released first, as
        // the pointer is about to be overwritten.
        if (ib != nullptr) {
            device->SetIndices(nullptr);
            ib->Release();
        }
        const UINT size = format == D3DFMT_INDEX32 ? 4 : 2;
        ASSERT_EQ(device->CreateIndexBuffer(static_cast<UINT>(indices.size()) * size, 0, format, D3DPOOL_MANAGED, &ib,
                                            nullptr),
                  D3D_OK);
        // Write works on the member `ib`, so the buffer must already exist at this point.
        Write(0, indices);
        device->SetIndices(ib);
    }
    // Writes indices from index `first` through a lock of just that range.
    void Write(UINT first, const std::vector<std::uint32_t>& indices)
    {
        // The index size comes from the buffer itself, so callers can't pass one that disagrees
        // with it.
        D3DINDEXBUFFER_DESC desc{};
        ib->GetDesc(&desc);
        const UINT size = desc.Format == D3DFMT_INDEX32 ? 4 : 2;
        void* p = nullptr;
        // Lock counts in bytes, not indices: Write(4, {7}) on a 16-bit buffer locks two bytes from
        // byte 8. The narrow range matters to the relock test, where a change to one index must be
        // noticed without the rest being written again.
        ASSERT_EQ(ib->Lock(first * size, static_cast<UINT>(indices.size()) * size, &p, 0), D3D_OK);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (size == 4)
                static_cast<std::uint32_t*>(p)[i] = indices[i];
            else
                static_cast<std::uint16_t*>(p)[i] = static_cast<std::uint16_t>(indices[i]);
        }
        ASSERT_EQ(ib->Unlock(), D3D_OK);
    }
    // Always declares the vertex range as 0 to 3, whatever the buffer holds, so a refusal has to
    // come from the indices actually stored. `startIndex` counts indices, not triangles.
    HRESULT Draw(INT baseVertex, UINT startIndex = 0, UINT triangles = 1)
    {
        return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, 4, startIndex, triangles);
    }

    // Owned by the fixture; TearDown releases it.
    IDirect3DVertexBuffer9* vb = nullptr;
    // Stays null until a test calls Indices, and is then owned by the fixture.
    IDirect3DIndexBuffer9* ib = nullptr;
};

// A draw is allowed when each index plus the base vertex falls within 0 to 3.
TEST_F(HeadlessDraws, IndicesAreCheckedAgainstTheVerticesOfTheStream)
{
    struct Case {
        const char* name;
        D3DFORMAT format;
        std::vector<std::uint32_t> indices;
        // Added to the indices and may be negative, so the sum can miss the stream at either end.
        INT baseVertex;
        bool drawn;
    };
    // Base 2 takes index 2 to vertex 4, one too far, while base -1 takes 1, 2, 3 to 0, 1, 2. Two
    // rows catch narrow arithmetic: 0x10001 cut to 16 bits is 1, and 0xFFFFFFFF plus base 1 wraps
    // to 0 in 32 bits; both would look like valid vertices.
    const Case cases[] = {
        {"in range", D3DFMT_INDEX16, {0, 1, 2}, 0, true},
        {"the last vertex", D3DFMT_INDEX16, {0, 1, 3}, 0, true},
        {"one past", D3DFMT_INDEX16, {0, 1, 4}, 0, false},
        {"far past", D3DFMT_INDEX16, {0, 60000, 2}, 0, false},
        {"base vertex up to the last", D3DFMT_INDEX16, {0, 1, 2}, 1, true},
        {"base vertex pushing it past", D3DFMT_INDEX16, {0, 1, 2}, 2, false},
        {"negative base vertex before the first", D3DFMT_INDEX16, {0, 1, 2}, -1, false},
        {"negative base vertex kept inside", D3DFMT_INDEX16, {1, 2, 3}, -1, true},
        {"32-bit in range", D3DFMT_INDEX32, {0, 3, 2}, 0, true},
        {"32-bit one past", D3DFMT_INDEX32, {0, 4, 2}, 0, false},
        {"32-bit past 16 bits", D3DFMT_INDEX32, {0, 0x10001, 2}, 0, false},
        {"32-bit far past with base", D3DFMT_INDEX32, {0, 0xFFFFFFFF, 2}, 1, false},
    };
    for (const Case& c : cases) {
        Indices(c.format, c.indices);
        // Taken anew for each case, so the counter shows whether this one draw went through: up by
        // one if accepted, unchanged if refused.
        const auto before = qplat::D3D9GetStats(device).draws;
        EXPECT_EQ(Draw(c.baseVertex), c.drawn ? D3D_OK : D3DERR_INVALIDCALL) << c.name;
        EXPECT_EQ(qplat::D3D9GetStats(device).draws, before + (c.drawn ? 1 : 0)) << c.name;
    }
}

TEST_F(HeadlessDraws, TheStreamOffsetLeavesFewerVertices)
{
    Indices(D3DFMT_INDEX16, {0, 1, 3});
    // The offset of 20 bytes leaves 60 of the 80, so the vertices are now 0 to 2 and index 3 is
    // out of reach.
    device->SetStreamSource(0, vb, sizeof(RhwVertex), sizeof(RhwVertex)); // three vertices left
    EXPECT_EQ(Draw(0), D3DERR_INVALIDCALL);
    // Replaces the 3, so the indices are 0, 1, 2 and just fit.
    Write(2, {2});
    EXPECT_EQ(Draw(0), D3D_OK);
    // A stride wider than the vertices: two of them.
    device->SetStreamSource(0, vb, 0, 2 * sizeof(RhwVertex));
    // At a stride of 40 bytes the buffer holds vertices 0 and 1, so index 2 is refused.
    EXPECT_EQ(Draw(0), D3DERR_INVALIDCALL);
}

// The stream with the fewest vertices sets the limit, but only among streams the current
// declaration or FVF code reads. Here that is stream 1 with its two colours.
TEST_F(HeadlessDraws, EveryStreamADeclarationReadsLimitsTheDraw)
{
    // Positions from stream 0 (four), colours from stream 1 (two).
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    IDirect3DVertexBuffer9* colours = nullptr;
    IDirect3DVertexBuffer9* unused = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(2 * 4, 0, 0, D3DPOOL_MANAGED, &colours, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(4, 0, 0, D3DPOOL_MANAGED, &unused, nullptr), D3D_OK);
    device->SetVertexDeclaration(decl);
    device->SetStreamSource(0, vb, 0, 16);
    device->SetStreamSource(1, colours, 0, 4);
    device->SetStreamSource(2, unused, 0, 4); // named by nothing: no limit
    // A triangle needs three vertices and stream 1 has two. The line list below needs two and
    // passes.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_LINELIST, 0, 1), D3D_OK);
    // The repeated index makes an empty triangle, which is fine here: only the largest index, 1,
    // counts.
    Indices(D3DFMT_INDEX16, {0, 1, 1});
    EXPECT_EQ(Draw(0), D3D_OK);
    Write(2, {2});
    EXPECT_EQ(Draw(0), D3DERR_INVALIDCALL);
    // With an FVF code only stream 0 is read.
    device->SetFVF(D3DFVF_XYZRHW);
    // The index buffer still ends in 2, which was refused a moment ago; now the two-colour stream
    // no longer matters.
    EXPECT_EQ(Draw(0), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // Streams 1 and 2 are cleared by hand because the fixture's TearDown only unbinds stream 0.
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetStreamSource(2, nullptr, 0, 0);
    unused->Release();
    colours->Release();
    decl->Release();
}

// Whatever is remembered about a buffer's largest index must follow later writes in both
// directions. A maximum that could only grow would stay at 7 and refuse the draw after the 2 is
// written back.
TEST_F(HeadlessDraws, ARelockThatRaisesOrLowersTheLargestIndexCounts)
{
    Indices(D3DFMT_INDEX16, {0, 1, 2, 0, 2, 3});
    EXPECT_EQ(Draw(0, 0, 2), D3D_OK);
    Write(4, {7}); // raised past the vertices
    EXPECT_EQ(Draw(0, 0, 2), D3DERR_INVALIDCALL);
    Write(4, {2}); // lowered again
    EXPECT_EQ(Draw(0, 0, 2), D3D_OK);
    EXPECT_EQ(Draw(1, 0, 2), D3DERR_INVALIDCALL); // 3 + 1
    // Overwrites the only 3. The largest index is now 2, so base vertex 1 reaches vertex 3, the
    // last one.
    Write(5, {1});
    EXPECT_EQ(Draw(1, 0, 2), D3D_OK); // now at most 2 + 1
}

TEST_F(HeadlessDraws, OnlyTheIndicesADrawReadsDecideWhenTheBufferReachesFurther)
{
    // The second triangle's indices lie past the vertices; the first's do not.
    Indices(D3DFMT_INDEX16, {0, 1, 2, 0, 9, 3});
    EXPECT_EQ(Draw(0, 0, 1), D3D_OK);
    // Starts at the fourth index and reads 0, 9, 3; the 9 is past the vertices.
    EXPECT_EQ(Draw(0, 3, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(Draw(0, 0, 2), D3DERR_INVALIDCALL);
    // Would read indices 4 to 6, but the buffer ends at 5.
    EXPECT_EQ(Draw(0, 4, 1), D3DERR_INVALIDCALL); // past the buffer's end too
}

// Each huge count or start is picked so that 32-bit arithmetic would give a small number that fits
// the four vertices or three indices. The checks must therefore add and multiply in 64 bits.
TEST_F(HeadlessDraws, CountsAndStartsDoNotWrapPastTheChecks)
{
    Indices(D3DFMT_INDEX16, {0, 1, 2});
    // Read before the table is built, because the draws run inside its initialiser.
    const auto before = qplat::D3D9GetStats(device).draws;
    struct Case {
        const char* name;
        HRESULT hr;
    };
    // A strip of n triangles needs n + 2 vertices, so 0xFFFFFFFF asks for 0x100000001, or 1 in 32
    // bits. The line count doubles to 0x100000002, or 2. Start index 0xFFFFFFFF plus three indices
    // also wraps to 2. The start vertex of 2 needs no wrap: 2 + 3 is simply more than 4.
    const Case cases[] = {
        // 0xFFFFFFFE + 3 wraps to 1 in 32 bits.
        {"huge start vertex", device->DrawPrimitive(D3DPT_TRIANGLELIST, 0xFFFFFFFEu, 1)},
        {"start vertex at the end", device->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1)},
        // 0x55555556 triangles are 0x100000002 vertices: 2 in 32 bits.
        {"huge triangle count", device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x55555556u)},
        {"huge line count", device->DrawPrimitive(D3DPT_LINELIST, 0, 0x80000001u)},
        {"strip count at the limit", device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 0xFFFFFFFFu)},
        {"huge indexed count", device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 0x55555556u)},
        {"huge start index", device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0xFFFFFFFFu, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hr, D3DERR_INVALIDCALL) << c.name;
    EXPECT_EQ(qplat::D3D9GetStats(device).draws, before);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3D_OK); // vertices 1..3
    // Two strip triangles use four vertices, so this fits exactly.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
}

// A viewport must have some width and height and lie wholly inside the current render target. A
// refused one must leave the stored viewport as it was.
TEST_F(DeviceTest, ViewportsOutsideTheTargetAreRefusedAndTheOldOneKept)
{
    struct Case {
        D3DVIEWPORT9 vp;
        bool taken;
    };
    // The target is 64x48, so 32 + 32 and 63 + 1 just fit. The last wrapping row puts the overflow
    // in X: 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits.
    const Case backBuffer[] = {
        {{0, 0, 64, 48, 0, 1}, true},
        {{32, 24, 32, 24, 0, 1}, true},
        {{63, 47, 1, 1, 0.25f, 0.5f}, true},
        {{0, 0, 65, 48, 0, 1}, false},
        {{0, 0, 64, 49, 0, 1}, false},
        {{64, 0, 1, 1, 0, 1}, false},
        {{0, 48, 1, 1, 0, 1}, false},
        {{10, 0, 0xFFFFFFF8u, 48, 0, 1}, false}, // 10 + width wraps to 2 in 32 bits
        {{0, 10, 64, 0xFFFFFFF8u, 0, 1}, false},
        {{0xFFFFFFF0u, 0, 0x20, 48, 0, 1}, false},
        {{0, 0, 0, 48, 0, 1}, false},
        {{0, 0, 64, 0, 0, 1}, false},
    };
    // Set again before each case. Its position and size, 1, 2, 3, 4, match no refused case, so
    // even a partly stored viewport would show.
    const D3DVIEWPORT9 known{1, 2, 3, 4, 0, 1};
    for (const Case& c : backBuffer) {
        ASSERT_EQ(device->SetViewport(&known), D3D_OK);
        EXPECT_EQ(device->SetViewport(&c.vp), c.taken ? D3D_OK : D3DERR_INVALIDCALL)
            << c.vp.X << "," << c.vp.Y << " " << c.vp.Width << "x" << c.vp.Height;
        D3DVIEWPORT9 got{};
        ASSERT_EQ(device->GetViewport(&got), D3D_OK);
        // The structure is four DWORDs and two floats without padding, so comparing bytes is
        // exact.
        EXPECT_EQ(std::memcmp(&got, c.taken ? &c.vp : &known, sizeof got), 0) << c.vp.X << "," << c.vp.Y;
    }
    EXPECT_EQ(device->SetViewport(nullptr), D3DERR_INVALIDCALL);

    // A texture target is the measure while it is bound.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    // Fetched before the target is switched, so that the back buffer can be put back afterwards.
    // The call adds a reference, which is released at the end.
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    // One fits the 16x8 texture exactly, one is a column too wide, and the last fits only the back
    // buffer.
    const D3DVIEWPORT9 whole{0, 0, 16, 8, 0, 1}, wider{0, 0, 17, 8, 0, 1}, screen{0, 0, 64, 48, 0, 1};
    EXPECT_EQ(device->SetViewport(&whole), D3D_OK);
    EXPECT_EQ(device->SetViewport(&wider), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetViewport(&screen), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetRenderTarget(0, bb), D3D_OK);
    // The same viewport that was refused a moment ago is accepted, so the limit follows the bound
    // target.
    EXPECT_EQ(device->SetViewport(&screen), D3D_OK);
    bb->Release();
    level->Release();
    target->Release();
}

// The same checks reach drawing: what passes draws, with 16- and 32-bit
// indices alike.
class IndexedDraws : public DeviceTest {
protected:
    // Leaves `headless` false, so these draws reach GL and can be checked by pixel. The depth
    // clear to 1.0 lets the first draw of each test pass the depth test.
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    // Unbinds what a test may have left on the device if an ASSERT cut it short before its own
    // cleanup.
    void TearDown() override
    {
        if (device != nullptr) {
            device->EndScene();
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
        }
        DeviceTest::TearDown();
    }
};

TEST_F(IndexedDraws, ThirtyTwoBitIndicesDrawPastTheSixteenBitRange)
{
    // 70,000 vertices; the quad's four sit at the end, beyond 65,535.
    constexpr UINT kVertices = 70000;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(kVertices * sizeof(RhwVertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    RhwVertex* v = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    for (UINT i = 0; i < kVertices; ++i)
        v[i] = {0, 0, 0, 1, 0xFFFF0000}; // degenerate, red
    RhwVertex quad[4];
    d3dtest::Quad(quad, 8, 8, 40, 40, 0xFF00FF00);
    std::memcpy(v + kVertices - 4, quad, sizeof quad);
    vb->Unlock();
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    std::uint32_t* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    // This is 69996. Cut to 16 bits it would be 4460, one of the red vertices that all share a
    // single point, so the quad would vanish instead of turning green.
    const std::uint32_t k = kVertices - 4;
    const std::uint32_t tri[6] = {k, k + 1, k + 2, k, k + 2, k + 3};
    std::memcpy(idx, tri, sizeof tri);
    ib->Unlock();
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
    device->SetIndices(ib);
    // The declared range starts at k and spans four vertices, matching the indices k to k + 3.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, k, 4, 0, 2), D3D_OK);
    EXPECT_EQ(Pixel(20, 20), 0xFF00FF00u);
    EXPECT_EQ(Pixel(50, 20), 0xFF000000u);
    // The same quad through a negative base vertex and small indices.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // These are 70000 to 70003, all just past the end. Base vertex 0 is therefore refused, while
    // -4 brings them back to 69996 to 69999, the same quad.
    const std::uint32_t low[6] = {k + 4, k + 5, k + 6, k + 4, k + 6, k + 7};
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    std::memcpy(idx, low, sizeof low);
    ib->Unlock();
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -4, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(Pixel(20, 20), 0xFF00FF00u);
    // The buffers belong to this test, so they leave the device before being released here; the
    // fixture's TearDown comes later.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

TEST_F(IndexedDraws, DepthWritesOffLetLaterFartherDrawsThrough)
{
    // A near red quad, then a far green one over the same pixels.
    auto rect = [&](float l, float r, float z, D3DCOLOR c) {
        RhwVertex v[4];
        d3dtest::Quad(v, l, 0, r, 48, c, z);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    };
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Drawn with writes off, so the left half keeps the cleared depth of 1.0. The right half,
    // drawn next with writes on, stores 0.2.
    rect(0, 32, 0.2f, 0xFFFF0000);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    rect(32, 64, 0.2f, 0xFFFF0000);
    // One quad over both halves: 0.6 passes against 1.0 on the left and fails against 0.2 on the
    // right.
    rect(0, 64, 0.6f, 0xFF00FF00);
    EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u); // the near quad left no depth
    EXPECT_EQ(Pixel(50, 10), 0xFFFF0000u); // this one did
    // Off again, the depth test still holds: a farther quad stays hidden.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // At 0.9 it lies behind the stored 0.2. If switching off writes also switched off the test,
    // the pixel would turn blue.
    rect(32, 64, 0.9f, 0xFF0000FF);
    EXPECT_EQ(Pixel(50, 10), 0xFFFF0000u);
}

TEST_F(IndexedDraws, ADoubleSidedTriangleListShowsBothSidesUnderCounterClockwiseCulling)
{
    // One quad of a two-wide strip as the primitive list writes it: each
    // triangle twice, once in each winding (A C B, C D B, A B C, C B D).
    struct V {
        float x, y, z;
        D3DCOLOR c;
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(V), 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb,
                                         nullptr),
              D3D_OK);
    V* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    // In the order A, B, C, D: top left, top right, bottom left, bottom right. View and projection
    // are identity, so the quad covers the middle half of the screen each way, around pixel (32,
    // 24).
    const V corners[4] = {{-0.5f, 0.5f, 0.5f, 0xFF00FF00}, {0.5f, 0.5f, 0.5f, 0xFF00FF00},
                          {-0.5f, -0.5f, 0.5f, 0xFF00FF00}, {0.5f, -0.5f, 0.5f, 0xFF00FF00}};
    std::memcpy(v, corners, sizeof corners);
    vb->Unlock();
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    std::uint16_t* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    // The first six indices run counter-clockwise on screen and the last six clockwise. The order
    // matters, because a draw of two triangles reads only the first six.
    const std::uint16_t pattern[12] = {0, 2, 1, 2, 3, 1, 0, 1, 2, 2, 1, 3};
    std::memcpy(idx, pattern, sizeof pattern);
    ib->Unlock();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vb, 0, sizeof(V));
    device->SetIndices(ib);
    // Culls counter-clockwise triangles, so from the front the first two disappear and only the
    // second pair can show.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK);
    D3DMATRIX world{};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1;
    for (float side : {1.0f, -1.0f}) {
        // Mirrored in x, the strip is seen from behind.
        world.m[0][0] = side;
        // Negating x reverses each triangle's winding on screen, so with side -1 the first pair
        // becomes visible and the second pair is culled.
        device->SetTransform(D3DTS_WORLD, &world);
        for (UINT triangles : {2u, 4u}) {
            // Cleared for each of the four combinations, so a quad left by the round before can't
            // pass for this one.
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, triangles), D3D_OK);
            // One winding alone shows one side only; both windings show both.
            const bool shown = triangles == 4 || side < 0;
            // With two triangles the front view expects black and the mirrored view green; with
            // four, both expect green.
            EXPECT_EQ(Pixel(32, 24), shown ? 0xFF00FF00u : 0xFF000000u)
                << (side > 0 ? "front" : "back") << ", " << triangles << " triangles";
        }
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

} // namespace
