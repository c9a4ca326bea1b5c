// The primitive list: its buffers and index pattern, the grids it refuses,
// the vertex packing per format bit, the draw it makes for each count, its
// lighting switch, a double-sided strip on screen, and trails of several
// textures and blends through the render list.
#include "SceneFixture.h"

#include "engine/graphics/RenderList.h"
#include "engine/graphics/Texture.h"
#include "platform/win32/ComObject.h"
#include "tools/imagelib/ImageWriter.h"

#include <algorithm>
#include <vector>

namespace {

using namespace gfxtest;

constexpr DWORD kTrailFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x142

class PrimitiveListTest : public SceneTest {
protected:
    void TearDown() override
    {
        list.Release();
        SceneTest::TearDown();
    }

    template <class T>
    static std::vector<T> Indices(CPrimitiveList& l)
    {
        D3DINDEXBUFFER_DESC desc{};
        l.GetIndexBuffer()->GetDesc(&desc);
        const auto bytes = ReadBuffer(l.GetIndexBuffer(), desc.Size);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    CPrimitiveList list;
};

TEST_F(PrimitiveListTest, TheTrailGridMakesItsEntriesBuffersAndIndexPattern)
{
    Trace(true);
    ASSERT_EQ(list.Create(2, 4, 24, kTrailFvf, 2), 1);
    ASSERT_NE(list.GetEntries(), nullptr);
    EXPECT_EQ(list.GetEntries()->GetCount(), 8u);
    EXPECT_EQ(Calls("CreateVertexBuffer", 192), 1);
    EXPECT_EQ(Calls("CreateIndexBuffer", 72), 1);
    D3DVERTEXBUFFER_DESC vb{};
    ASSERT_EQ(list.GetVertexBuffer()->GetDesc(&vb), D3D_OK);
    EXPECT_EQ(vb.Size, 192u);
    EXPECT_EQ(vb.FVF, kTrailFvf);
    EXPECT_EQ(vb.Pool, D3DPOOL_MANAGED);
    D3DINDEXBUFFER_DESC ib{};
    ASSERT_EQ(list.GetIndexBuffer()->GetDesc(&ib), D3D_OK);
    EXPECT_EQ(ib.Format, D3DFMT_INDEX16);
    EXPECT_EQ(ib.Pool, D3DPOOL_MANAGED);
    // Each quad twice, once per winding; row i is row 0 moved by 2i.
    const std::vector<std::uint16_t> want = {0, 2, 1, 2, 3, 1, 0, 1, 2, 2, 1, 3, //
                                             2, 4, 3, 4, 5, 3, 2, 3, 4, 4, 3, 5, //
                                             4, 6, 5, 6, 7, 5, 4, 5, 6, 6, 5, 7};
    EXPECT_EQ(Indices<std::uint16_t>(list), want);
    // Records start zero-filled.
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(list.GetEntries()->GetPtr(i)->colour.w, 0.0f);
}

// Four columns give two quads a row; any index size but 2 is 32-bit.
TEST_F(PrimitiveListTest, WiderGridsAnd32BitIndices)
{
    for (std::uint32_t size : {4u, 3u, 0u}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(list.Create(4, 3, 36, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, size), 1);
        D3DINDEXBUFFER_DESC ib{};
        list.GetIndexBuffer()->GetDesc(&ib);
        EXPECT_EQ(ib.Format, D3DFMT_INDEX32);
        EXPECT_EQ(ib.Size, 4u * 6 * 2 * 4);
        const std::vector<std::uint32_t> want = {0, 4, 1, 4, 5, 1, 0, 1, 4, 4, 1, 5, //
                                                 2, 6, 3, 6, 7, 3, 2, 3, 6, 6, 3, 7, //
                                                 4, 8, 5, 8, 9, 5, 4, 5, 8, 8, 5, 9, //
                                                 6, 10, 7, 10, 11, 7, 6, 7, 10, 10, 7, 11};
        EXPECT_EQ(Indices<std::uint32_t>(list), want);
    }
}

// Grids whose pattern would not fit its buffer, whose 16-bit indices would
// wrap, or whose vertices could not hold what Draw writes, make no buffer:
// Draw then refuses instead of reading past one.
TEST_F(PrimitiveListTest, UnusableGridsMakeNoBuffers)
{
    struct Case {
        const char* what;
        std::uint32_t columns, rows, vertexSize;
        DWORD fvf;
        std::uint32_t indexSize;
        bool entries; // the records are still made, sized columns x rows
    };
    const Case cases[] = {
        {"odd columns", 3, 4, 24, kTrailFvf, 2, true},
        {"one column", 1, 4, 24, kTrailFvf, 2, true},
        {"no columns", 0, 4, 24, kTrailFvf, 2, false},
        {"one row", 2, 1, 24, kTrailFvf, 2, true},
        {"no rows", 2, 0, 24, kTrailFvf, 2, false},
        {"16-bit indices that wrap", 2, 32769, 24, kTrailFvf, 2, true},
        {"vertex smaller than its format", 2, 4, 20, kTrailFvf, 2, true},
        {"normal without room", 2, 4, 24, kTrailFvf | D3DFVF_NORMAL, 2, true},
        {"2^32 vertices", 65536, 65536, 24, kTrailFvf, 4, false},
        {"records past any buffer", 2, 0x7FFFFFFF, 24, kTrailFvf, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace(true);
        EXPECT_EQ(list.Create(c.columns, c.rows, c.vertexSize, c.fvf, c.indexSize), 0);
        EXPECT_EQ(list.GetVertexBuffer(), nullptr);
        EXPECT_EQ(list.GetIndexBuffer(), nullptr);
        EXPECT_EQ(Calls("CreateIndexBuffer"), 0);
        ASSERT_EQ(list.GetEntries() != nullptr, c.entries);
        if (c.entries) {
            EXPECT_EQ(list.GetEntries()->GetCount(), c.columns * c.rows);
        }
        list.SetVertexCount(c.columns * c.rows);
        ASSERT_EQ(D3D()->BeginScene(), D3D_OK);
        EXPECT_EQ(list.Draw(nullptr), 0);
        D3D()->EndScene();
        EXPECT_EQ(Calls("DrawIndexedPrimitive"), 0);
    }
}

TEST_F(PrimitiveListTest, SixteenBitIndicesReachTheLastOfTheirVertices)
{
    ASSERT_EQ(list.Create(2, 32768, 24, kTrailFvf, 2), 1);
    EXPECT_EQ(Indices<std::uint16_t>(list).back(), 65535);
    ASSERT_EQ(list.Create(2, 32769, 24, kTrailFvf, 4), 1);
    EXPECT_EQ(Indices<std::uint32_t>(list).back(), 65537u);
}

// The triangles drawn for each count of vertices in use: whole rows only,
// never more than the list holds, nothing below two rows.
TEST_F(PrimitiveListTest, DrawsTheWholeRowsOfTheVerticesInUse)
{
    struct Case {
        std::uint32_t columns, rows, inUse, triangles;
    };
    const Case cases[] = {
        {2, 4, 0, 0},  {2, 4, 1, 0},  {2, 4, 2, 0},  {2, 4, 3, 0},          {2, 4, 4, 4},
        {2, 4, 5, 4},  {2, 4, 6, 8},  {2, 4, 8, 12}, {2, 4, 9, 12},         {2, 4, 1000, 12},
        {2, 4, 0xFFFFFFFFu, 12},      {4, 3, 8, 8},  {4, 3, 11, 8},         {4, 3, 12, 16},
        {2, 32, 64, 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows << ", " << c.inUse << " in use");
        ASSERT_EQ(list.Create(c.columns, c.rows, 24, kTrailFvf, 2), 1);
        list.SetVertexCount(c.inUse);
        EXPECT_EQ(list.GetVertexCount(), c.inUse);
        EXPECT_EQ(CPrimitiveList::PrimitiveCount(c.columns, c.rows, c.inUse), c.triangles);
        Trace(true);
        qplat::D3D9ResetStats(D3D());
        ASSERT_EQ(D3D()->BeginScene(), D3D_OK);
        EXPECT_EQ(list.Draw(nullptr), 1);
        D3D()->EndScene();
        const auto draws = IndexedDraws();
        if (c.triangles == 0) {
            EXPECT_TRUE(draws.empty());
        } else {
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_EQ(draws[0], c.triangles);
            // The device took the draw: it reads inside the index buffer.
            EXPECT_EQ(qplat::D3D9GetStats(D3D()).draws, 1u);
            EXPECT_EQ(qplat::D3D9GetStats(D3D()).primitives, c.triangles);
        }
    }
}

// Each format bit packs its part of the record, in Direct3D's order; colours
// are saturated A8R8G8B8 (bytes B, G, R, A).
TEST_F(PrimitiveListTest, PacksWhatEachFormatBitAsksFor)
{
    struct Case {
        DWORD fvf;
        std::uint32_t stride;
    };
    const Case cases[] = {{D3DFVF_XYZ, 12},
                          {D3DFVF_XYZ | D3DFVF_NORMAL, 24},
                          {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},
                          {D3DFVF_XYZ | D3DFVF_TEX1, 20},
                          {kTrailFvf, 24},
                          {kTrailFvf | D3DFVF_NORMAL, 36},
                          {kTrailFvf, 32}}; // room to spare
    const Vec4 colours[4] = {Vec4(1, 0.5f, 0.25f, 0.75f), Vec4(2, -1, 0.5f, 1), Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 1)};
    const std::uint8_t packed[4][4] = {{0x3F, 0x7F, 0xFF, 0xBF}, {0x7F, 0x00, 0xFF, 0xFF}, {0, 0, 0, 0},
                                       {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fvf 0x" << std::hex << c.fvf << std::dec << ", stride " << c.stride);
        EXPECT_EQ(CPrimitiveList::PackedSize(c.fvf), c.stride == 32 ? 24u : c.stride);
        ASSERT_EQ(list.Create(2, 2, c.stride, c.fvf, 2), 1);
        for (std::uint32_t i = 0; i < 4; ++i) {
            PrimitiveEntry* e = list.GetEntries()->GetPtr(i);
            const float k = static_cast<float>(i + 1);
            e->position = Vec3(k, 10 * k, 100 * k);
            e->normal = Vec3(-k, -2 * k, -3 * k);
            e->uv0 = TexCoord2{k / 8, 1 - k / 8};
            e->uv1 = TexCoord2{99, 99}; // never packed
            e->colour = colours[i];
            e->extra = Vec3(99, 99, 99);
        }
        list.SetVertexCount(4);
        Matrix4 world;
        world.m[12] = 5.0f;
        list.m_world = world;
        ASSERT_EQ(D3D()->BeginScene(), D3D_OK);
        ASSERT_EQ(list.Draw(nullptr), 1);
        D3D()->EndScene();
        D3DMATRIX sent{};
        D3D()->GetTransform(D3DTS_WORLD, &sent);
        EXPECT_EQ(std::memcmp(&sent, world.m, 64), 0);
        const auto bytes = ReadBuffer(list.GetVertexBuffer(), 4 * c.stride);
        for (std::uint32_t i = 0; i < 4; ++i) {
            std::vector<std::uint8_t> want;
            auto put = [&want](const void* p, std::size_t n) {
                want.insert(want.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
            };
            const PrimitiveEntry* e = list.GetEntries()->GetPtr(i);
            if ((c.fvf & D3DFVF_XYZ) != 0)
                put(&e->position, 12);
            if ((c.fvf & D3DFVF_NORMAL) != 0)
                put(&e->normal, 12);
            if ((c.fvf & D3DFVF_DIFFUSE) != 0)
                put(packed[i], 4);
            if ((c.fvf & D3DFVF_TEX1) != 0)
                put(&e->uv0, 8);
            want.resize(c.stride, 0); // the spare bytes stay as they were made
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + i * c.stride, bytes.begin() + (i + 1) * c.stride),
                      want)
                << "vertex " << i;
        }
    }
}

// Vertices without normals are drawn unlit, and lighting is as it was after.
TEST_F(PrimitiveListTest, LightingIsOffOnlyWhileAnUnlitFormatDraws)
{
    struct Case {
        DWORD fvf;
        std::uint32_t stride;
        DWORD before;
        bool switched;
    };
    for (const Case& c : {Case{kTrailFvf, 24, TRUE, true}, Case{kTrailFvf, 24, FALSE, false},
                          Case{kTrailFvf | D3DFVF_NORMAL, 36, TRUE, false},
                          Case{kTrailFvf | D3DFVF_NORMAL, 36, FALSE, false}}) {
        SCOPED_TRACE(::testing::Message() << "fvf 0x" << std::hex << c.fvf << ", lighting " << c.before);
        ASSERT_EQ(list.Create(2, 2, c.stride, c.fvf, 2), 1);
        list.SetVertexCount(4);
        device.SetLighting(c.before);
        Trace(true);
        ASSERT_EQ(D3D()->BeginScene(), D3D_OK);
        ASSERT_EQ(list.Draw(nullptr), 1);
        D3D()->EndScene();
        const int draw = Find("DrawIndexedPrimitive");
        ASSERT_GE(draw, 0);
        const int off = Find("SetRenderState", 0, D3DRS_LIGHTING);
        if (c.switched) {
            ASSERT_GE(off, 0);
            EXPECT_LT(off, draw);
            EXPECT_EQ(qplat::D3D9Trace(D3D())[static_cast<std::size_t>(off)].b, static_cast<std::uint64_t>(FALSE));
            const int on = Find("SetRenderState", static_cast<std::size_t>(draw), D3DRS_LIGHTING);
            ASSERT_GT(on, draw);
            EXPECT_EQ(qplat::D3D9Trace(D3D())[static_cast<std::size_t>(on)].b, static_cast<std::uint64_t>(TRUE));
        } else {
            EXPECT_EQ(off, -1);
        }
        EXPECT_EQ(device.GetStateCache().lighting, c.before);
    }
}

// A vertex buffer that cannot be locked.
class UnlockableBuffer : public qplat::ComObject<IDirect3DVertexBuffer9> {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT, UINT, void** data, DWORD) override
    {
        if (data != nullptr)
            *data = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT Unlock() override { return D3DERR_INVALIDCALL; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return D3DERR_INVALIDCALL; }
};

class ListWithBrokenLock : public CPrimitiveList {
public:
    void BreakLock()
    {
        m_vertexBuffer->Release();
        m_vertexBuffer = new UnlockableBuffer();
    }
};

TEST_F(PrimitiveListTest, AVertexBufferThatCannotBeLockedIsNotDrawn)
{
    ListWithBrokenLock broken;
    ASSERT_EQ(broken.Create(2, 4, 24, kTrailFvf, 2), 1);
    broken.SetVertexCount(8);
    broken.BreakLock();
    Trace(true);
    ASSERT_EQ(D3D()->BeginScene(), D3D_OK);
    EXPECT_EQ(broken.Draw(nullptr), 0);
    D3D()->EndScene();
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 0);
    broken.Release();
}

TEST_F(PrimitiveListTest, WithoutBuffersNothingIsDrawn)
{
    EXPECT_STREQ(list.GetClassName(), "CPrimitiveList");
    EXPECT_EQ(list.GetEntries(), nullptr);
    EXPECT_EQ(list.Init(0), 1);
    EXPECT_EQ(list.Update(0), 1);
    list.SetVertexCount(8);
    Trace(true);
    EXPECT_EQ(list.Draw(nullptr), 0);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 0);
}

// With the depth-sort flag a list hands itself to the render list (argument
// null), which draws it later; without a render list it draws at once.
TEST_F(PrimitiveListTest, DepthSortedListsDrawThroughTheRenderList)
{
    CCamera camera;
    Aim(camera, Vec3(0, 0, -5), Vec3(0, 0, 0));
    ASSERT_EQ(camera.Apply(), 1);
    CRenderList renderList("list", 4, &device);
    ASSERT_EQ(list.Create(2, 4, 24, kTrailFvf, 2), 1);
    list.SetVertexCount(8);
    list.m_depthSort = 1;
    list.m_drawArg = &list; // overwritten by Add
    Trace(true);
    ASSERT_EQ(D3D()->BeginScene(), D3D_OK);
    EXPECT_EQ(list.Draw(&renderList), 1);
    EXPECT_TRUE(IndexedDraws().empty());
    ASSERT_EQ(renderList.GetEntryCount(), 1u);
    EXPECT_EQ(renderList.GetEntry(0), &list);
    EXPECT_EQ(list.m_drawArg, nullptr);
    EXPECT_EQ(renderList.Draw(), 1);
    EXPECT_EQ(IndexedDraws(), std::vector<std::uint64_t>{12});
    EXPECT_EQ(list.Draw(nullptr), 1);
    D3D()->EndScene();
    EXPECT_EQ(IndexedDraws().size(), 2u);
}

// Release and a second Create give the buffers back (the count a holder of
// an extra reference sees drops to 0 when it lets go).
TEST_F(PrimitiveListTest, ReleaseAndRecreateGiveTheBuffersBack)
{
    ASSERT_EQ(list.Create(2, 4, 24, kTrailFvf, 2), 1);
    IDirect3DVertexBuffer9* vb = list.GetVertexBuffer();
    IDirect3DIndexBuffer9* ib = list.GetIndexBuffer();
    vb->AddRef();
    ib->AddRef();
    ASSERT_EQ(list.Create(2, 8, 24, kTrailFvf, 2), 1);
    EXPECT_NE(list.GetVertexBuffer(), vb);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
    EXPECT_EQ(list.GetEntries()->GetCount(), 16u);
    vb = list.GetVertexBuffer();
    vb->AddRef();
    list.SetName("strip");
    EXPECT_EQ(list.Release(0), 1);
    EXPECT_EQ(list.GetVertexBuffer(), nullptr);
    EXPECT_EQ(list.GetIndexBuffer(), nullptr);
    EXPECT_EQ(list.GetEntries(), nullptr);
    EXPECT_EQ(list.GetName(), nullptr);
    EXPECT_EQ(vb->Release(), 0u);
}

// On screen: a ribbon in vertex colours, lit or not, shows from the front
// and from behind with back faces culled.
class PrimitiveListPixels : public SceneTest {
protected:
    PrimitiveListPixels() : SceneTest(false, 64, 48) {}
    void TearDown() override
    {
        strip.Release();
        SceneTest::TearDown();
    }
    CPrimitiveList strip;
};

TEST_F(PrimitiveListPixels, TheStripShowsFromBothSides)
{
    ASSERT_EQ(strip.Create(2, 3, 24, kTrailFvf, 2), 1);
    for (std::uint32_t i = 0; i < 6; ++i) {
        PrimitiveEntry* e = strip.GetEntries()->GetPtr(i);
        e->position = Vec3(i % 2 == 0 ? -1.0f : 1.0f, 1.0f - static_cast<float>(i / 2), 0.0f);
        e->colour = Vec4(1.0f, 0.5f, 0.25f, 1.0f);
    }
    strip.SetVertexCount(6);
    strip.m_blendMode = BLENDMODE_OPAQUE;
    const float want[3] = {1.0f, 127.0f / 255.0f, 63.0f / 255.0f};
    for (float side : {-5.0f, 5.0f}) {
        SCOPED_TRACE(side);
        CCamera camera;
        Aim(camera, Vec3(0, 0, side), Vec3(0, 0, 0));
        ASSERT_EQ(camera.Apply(), 1);
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        ASSERT_EQ(strip.Draw(nullptr), 1);
        D3D()->EndScene();
        EXPECT_TRUE(Near(Pixel(32, 24), want));
        EXPECT_EQ(Pixel(2, 2), 0xFF000000u); // outside the ribbon
        device.SetCamera(nullptr);
    }
}

// Trails through the render list as a burst of particles leaves them: most
// adding by alpha, drawn together, and between them strips of two textures,
// one alpha-blended and one opaque. The layer may gather the plain ones into
// one draw; the frame is the one each strip drawn on its own gives.
class TrailPixels : public PrimitiveListPixels {
protected:
    static constexpr int kStrips = 10;
    CPrimitiveList strips[kStrips];
    CTexture textures[2];

    void SetUp() override
    {
        PrimitiveListPixels::SetUp();
        if (HasFatalFailure())
            return;
        for (int t = 0; t < 2; ++t) {
            std::vector<D3DCOLOR> px(8 * 8);
            for (int i = 0; i < 64; ++i)
                px[static_cast<std::size_t>(i)] = (t == 0 ? 0xC0FF8020u : 0xA02080FFu) ^ static_cast<D3DCOLOR>(i * 0x030507);
            const auto file = qimg::EncodeDds(D3DFMT_A8R8G8B8, 8, 8, px.data());
            ASSERT_EQ(textures[t].LoadFromMemory(file.data(), t == 0 ? "A" : "B", static_cast<UINT>(file.size())), 1);
        }
        for (int k = 0; k < kStrips; ++k) {
            CPrimitiveList& p = strips[k];
            ASSERT_EQ(p.Create(2, 4, 24, kTrailFvf, 2), 1);
            p.m_depthSort = 1;
            p.m_blendMode = k == 4 ? BLENDMODE_ALPHA : k == 8 ? BLENDMODE_OPAQUE : BLENDMODE_ADD_BY_ALPHA;
            if (k == 6 || k == 7)
                p.SetTexture(&textures[k - 6]);
        }
    }
    void TearDown() override
    {
        for (CPrimitiveList& p : strips)
            p.Release();
        for (CTexture& t : textures)
            t.Release();
        PrimitiveListPixels::TearDown();
    }
    // Each strip a slanted ribbon, nearer the further it is to the right, so
    // that the depth order is the list order reversed and neighbours overlap.
    void Fill(int frame)
    {
        for (int k = 0; k < kStrips; ++k) {
            PrimitiveEntry* e = strips[k].GetEntries()->GetPtr(0);
            for (std::uint32_t i = 0; i < 8; ++i) {
                const float row = static_cast<float>(i >> 1); // the vertex pair
                const float x = -2.2f + 0.45f * static_cast<float>(k) + 0.1f * row + (i % 2 == 0 ? 0.0f : 0.7f);
                e[i].position = Vec3(x, 1.5f - row, 0.5f - 0.1f * static_cast<float>(k) + 0.01f * frame);
                e[i].colour = Vec4(0.2f + 0.08f * static_cast<float>(k), 0.9f - 0.07f * row, 0.5f, 0.35f + 0.2f * row);
                e[i].uv0.u = row / 3.0f;
                e[i].uv0.v = i % 2 == 0 ? 0.0f : 1.0f;
            }
            strips[k].SetVertexCount(8);
            strips[k].m_position = e[0].position;
        }
    }
    std::vector<D3DCOLOR> Frame(bool merge)
    {
        qplat::D3D9SetMergeDraws(D3D(), merge);
        CCamera camera;
        Aim(camera, Vec3(0, 0, -5), Vec3(0, 0, 0));
        EXPECT_EQ(camera.Apply(), 1);
        CRenderList renderList("trails", 16, &device);
        EXPECT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        qplat::D3D9ResetStats(D3D());
        Fill(0);
        for (CPrimitiveList& p : strips)
            EXPECT_EQ(p.Draw(&renderList), 1);
        EXPECT_EQ(renderList.Draw(), 1);
        D3D()->EndScene();
        std::vector<D3DCOLOR> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(qplat::D3D9ReadBackBuffer(D3D(), pixels, w, h));
        qplat::D3D9SetMergeDraws(D3D(), true);
        device.SetCamera(nullptr);
        return pixels;
    }
};

TEST_F(TrailPixels, StripsOfOtherTexturesAndBlendsBetweenGatheredOnesKeepTheirPlaceAndStates)
{
    const std::vector<D3DCOLOR> separate = Frame(false);
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).glDraws, static_cast<std::uint64_t>(kStrips));
    const std::vector<D3DCOLOR> gathered = Frame(true);
    const std::uint64_t glDraws = qplat::D3D9GetStats(D3D()).glDraws;
    EXPECT_EQ(qplat::D3D9GetStats(D3D()).draws, static_cast<std::uint64_t>(kStrips));
    // Drawn far to near: 9, 8 (opaque), 7 and 6 (textured), 5, 4 (alpha), 3-0.
    EXPECT_LE(glDraws, 6u);
    EXPECT_GE(glDraws, 4u);
    ASSERT_EQ(gathered.size(), separate.size());
    EXPECT_EQ(gathered, separate);
    // Something of every strip is on screen: more than a few colours.
    std::vector<D3DCOLOR> colours = gathered;
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20);
}

} // namespace
