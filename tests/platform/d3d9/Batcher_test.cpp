// Merging of consecutive user-pointer draws: what the batcher makes of lists,
// fans and strips, and what the device sends to GL.
#include "DeviceFixture.h"

#include "platform/d3d9/Batcher.h"

#include <vector>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwVertex;
using qplat::d3d9::Batcher;

struct V {
    float x;
};

std::vector<GLuint> Indices(D3DPRIMITIVETYPE type, UINT count)
{
    std::vector<V> v(count);
    Batcher b;
    b.Append(type, v.data(), count, sizeof(V));
    return b.Take().indices;
}

TEST(Batcher, ListsFansAndStripsBecomeListTrianglesThatKeepTheirWinding)
{
    EXPECT_EQ(Indices(D3DPT_TRIANGLELIST, 6), (std::vector<GLuint>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Indices(D3DPT_TRIANGLEFAN, 5), (std::vector<GLuint>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    // Odd strip triangles are wound the other way round by the strip; the
    // list swaps two corners to give them the even ones' winding.
    EXPECT_EQ(Indices(D3DPT_TRIANGLESTRIP, 5), (std::vector<GLuint>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
}

TEST(Batcher, LaterDrawsIndexPastTheVerticesBeforeThem)
{
    const V fan[4] = {{1}, {2}, {3}, {4}};
    const V list[3] = {{5}, {6}, {7}};
    Batcher b;
    EXPECT_TRUE(b.Empty());
    b.Append(D3DPT_TRIANGLEFAN, fan, 4, sizeof(V));
    EXPECT_FALSE(b.Empty());
    ASSERT_TRUE(b.Accepts(sizeof(V), 3));
    b.Append(D3DPT_TRIANGLELIST, list, 3, sizeof(V));
    Batcher::Batch batch = b.Take();
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(batch.stride, sizeof(V));
    EXPECT_EQ(batch.indices, (std::vector<GLuint>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
    ASSERT_EQ(batch.vertices.size(), 7 * sizeof(V));
    const auto* got = reinterpret_cast<const V*>(batch.vertices.data());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(got[i].x, static_cast<float>(i + 1)) << i;
    // What is gathered after a take starts again at index 0.
    b.Recycle(std::move(batch));
    b.Append(D3DPT_TRIANGLELIST, list, 3, sizeof(V));
    EXPECT_EQ(b.Take().indices, (std::vector<GLuint>{0, 1, 2}));
}

TEST(Batcher, FansOfFourAreCountedAsQuadsUntilSomethingElseJoins)
{
    const V quad[4] = {};
    const V fan[5] = {};
    Batcher b;
    b.Append(D3DPT_TRIANGLEFAN, quad, 4, sizeof(V));
    b.Append(D3DPT_TRIANGLEFAN, quad, 4, sizeof(V));
    Batcher::Batch quads = b.Take();
    EXPECT_EQ(quads.quads, 2u);
    EXPECT_TRUE(quads.indices.empty());
    EXPECT_EQ(quads.vertices.size(), 8 * sizeof(V));
    b.Recycle(std::move(quads));
    // A fan of five after two quads: the quads become list triangles first.
    b.Append(D3DPT_TRIANGLEFAN, quad, 4, sizeof(V));
    b.Append(D3DPT_TRIANGLEFAN, fan, 5, sizeof(V));
    b.Append(D3DPT_TRIANGLEFAN, quad, 4, sizeof(V));
    Batcher::Batch mixed = b.Take();
    EXPECT_EQ(mixed.quads, 0u);
    EXPECT_EQ(mixed.indices, (std::vector<GLuint>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 4, 7, 8, 9, 10, 11, 9, 11, 12}));
}

TEST(Batcher, OnlyTrianglesOfTheSameStrideAndABoundedCountMerge)
{
    EXPECT_TRUE(Batcher::Mergeable(D3DPT_TRIANGLELIST));
    EXPECT_TRUE(Batcher::Mergeable(D3DPT_TRIANGLEFAN));
    EXPECT_TRUE(Batcher::Mergeable(D3DPT_TRIANGLESTRIP));
    EXPECT_FALSE(Batcher::Mergeable(D3DPT_LINELIST));
    EXPECT_FALSE(Batcher::Mergeable(D3DPT_POINTLIST));
    const V three[3] = {};
    Batcher b;
    b.Append(D3DPT_TRIANGLELIST, three, 3, sizeof(V));
    EXPECT_FALSE(b.Accepts(2 * sizeof(V), 3));
    EXPECT_FALSE(b.Accepts(sizeof(V), 1u << 20));
    EXPECT_TRUE(b.Accepts(sizeof(V), (1u << 20) - 3));
    b.Discard();
    EXPECT_TRUE(b.Empty());
}

class MergedDrawTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        qplat::D3D9ResetStats(device);
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->EndScene();
        DeviceTest::TearDown();
    }
    std::uint64_t GlDraws()
    {
        qplat::D3D9Flush(device);
        return qplat::D3D9GetStats(device).glDraws;
    }
};

TEST_F(MergedDrawTest, ConsecutiveFansWithTheSameStateAreOneGlDraw)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (int i = 0; i < 8; ++i) {
        RhwVertex v[4];
        d3dtest::Quad(v, static_cast<float>(8 * i), 0, static_cast<float>(8 * i + 8), 8, 0xFF00FF00);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    }
    EXPECT_EQ(GlDraws(), 1u);
    EXPECT_EQ(qplat::D3D9GetStats(device).draws, 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Pixel(8 * i + 4, 4), 0xFF00FF00u) << i;
}

TEST_F(MergedDrawTest, TheDeviceCountsItsGlCallsAndTheBytesItSends)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RhwVertex v[4];
    d3dtest::Quad(v, 0, 0, 8, 8, 0xFF00FF00);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    qplat::D3D9Flush(device);
    const auto one = qplat::D3D9GetStats(device);
    EXPECT_GT(one.glCalls, one.glDraws);
    EXPECT_GE(one.uploadBytes, sizeof v);
    // Another draw sends at least its vertices; a texture sends its texels.
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    device->SetTexture(0, t);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const d3dtest::RhwTexVertex tv[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                         {8, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                         {8, 8, 0, 1, 0xFFFFFFFF, 1, 1},
                                         {0, 8, 0, 1, 0xFFFFFFFF, 0, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, tv, sizeof tv[0]), D3D_OK);
    qplat::D3D9Flush(device);
    const auto two = qplat::D3D9GetStats(device);
    EXPECT_GT(two.glCalls, one.glCalls);
    EXPECT_GE(two.uploadBytes - one.uploadBytes, sizeof tv + 16 * 8 * 4);
    qplat::D3D9ResetStats(device);
    EXPECT_EQ(qplat::D3D9GetStats(device).glCalls, 0u);
    EXPECT_EQ(qplat::D3D9GetStats(device).uploadBytes, 0u);
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(MergedDrawTest, MergedStripsSurviveBackFaceCulling)
{
    // Clockwise on screen, the front under the default D3DCULL_CCW; the
    // second triangle of each strip is odd.
    auto strip = [&](float l, float r, D3DCOLOR c) {
        const RhwVertex v[4] = {{l, 0, 0, 1, c}, {r, 0, 0, 1, c}, {l, 16, 0, 1, c}, {r, 16, 0, 1, c}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwVertex)), D3D_OK);
    };
    strip(0, 16, 0xFFFF0000);
    strip(16, 32, 0xFF0000FF);
    EXPECT_EQ(GlDraws(), 1u);
    EXPECT_EQ(Pixel(3, 3), 0xFFFF0000u);   // first triangle
    EXPECT_EQ(Pixel(13, 13), 0xFFFF0000u); // second, odd triangle
    EXPECT_EQ(Pixel(29, 13), 0xFF0000FFu);
}

TEST_F(MergedDrawTest, AnotherStrideOrMergingTurnedOffSplitsTheDraw)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    struct Wide {
        RhwVertex v;
        float pad;
    };
    RhwVertex v[4];
    d3dtest::Quad(v, 0, 0, 8, 8, 0xFFFF0000);
    Wide w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = {v[i], 0.0f};
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, w, sizeof(Wide));
    EXPECT_EQ(GlDraws(), 2u);
    qplat::D3D9SetMergeDraws(device, false);
    qplat::D3D9ResetStats(device);
    for (int i = 0; i < 3; ++i)
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    EXPECT_EQ(GlDraws(), 3u);
}

TEST_F(MergedDrawTest, ALockOnTheDrawingThreadSendsTheDrawThatUsesTheTexture)
{
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    auto fill = [&](D3DCOLOR c) {
        D3DLOCKED_RECT r{};
        ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        *static_cast<D3DCOLOR*>(r.pBits) = c;
        t->UnlockRect(0);
    };
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, t);
    auto quad = [&](float l, float r) {
        const d3dtest::RhwTexVertex v[4] = {{l, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                            {r, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                            {r, 16, 0, 1, 0xFFFFFFFF, 1, 1},
                                            {l, 16, 0, 1, 0xFFFFFFFF, 0, 1}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    };
    fill(0xFFFF0000);
    quad(0, 16);
    fill(0xFF00FF00); // the pending draw goes first, with red
    quad(16, 32);
    EXPECT_EQ(Pixel(8, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(24, 8), 0xFF00FF00u);
    device->SetTexture(0, nullptr);
    t->Release();
}

} // namespace
