// Merging of consecutive user-pointer draws: what the batcher makes of lists,
// fans and strips, and what the device sends to GL.
#include "DeviceFixture.h"

#include "platform/d3d9/Batcher.h"

#include <algorithm>
#include <cstring>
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

TEST(Batcher, IndexedListsReadTheirOwnVerticesAfterWhatIsGathered)
{
    // A quad, then an indexed list whose lowest index is 5, in 16 and in 32
    // bits: its indices come after the quad's vertices, less its lowest.
    const V quad[4] = {{1}, {2}, {3}, {4}};
    const V list[3] = {{5}, {6}, {7}};
    const WORD narrow[6] = {5, 7, 6, 7, 5, 6};
    const DWORD wide[6] = {5, 7, 6, 7, 5, 6};
    for (bool w : {false, true}) {
        Batcher b;
        b.Append(D3DPT_TRIANGLEFAN, quad, 4, sizeof(V));
        b.AppendIndexed(list, 3, sizeof(V), w ? static_cast<const void*>(wide) : narrow, w, 6, 5);
        b.Append(D3DPT_TRIANGLELIST, list, 3, sizeof(V));
        Batcher::Batch batch = b.Take();
        EXPECT_EQ(batch.quads, 0u) << w;
        EXPECT_EQ(batch.indices, (std::vector<GLuint>{0, 1, 2, 0, 2, 3, 4, 6, 5, 6, 4, 5, 7, 8, 9})) << w;
        ASSERT_EQ(batch.vertices.size(), 10 * sizeof(V));
        EXPECT_EQ(reinterpret_cast<const V*>(batch.vertices.data())[5].x, 6.0f);
    }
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
    // The bytes by kind: streamed vertices, texels; and they add up.
    EXPECT_GE(one.streamVertexBytes, sizeof v);
    EXPECT_GE(two.streamVertexBytes - one.streamVertexBytes, sizeof tv);
    EXPECT_EQ(two.texelBytes - one.texelBytes, 16u * 8 * 4);
    // Streamed indices and a filled vertex buffer.
    const WORD idx[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, tv, sizeof tv[0]),
              D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof tv, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* at = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &at, 0), D3D_OK);
    std::memcpy(at, tv, sizeof tv);
    vb->Unlock();
    device->SetStreamSource(0, vb, 0, sizeof tv[0]);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    qplat::D3D9Flush(device);
    const auto three = qplat::D3D9GetStats(device);
    EXPECT_GE(three.streamIndexBytes - two.streamIndexBytes, sizeof idx); // merged draws widen them
    EXPECT_EQ(three.bufferBytes - two.bufferBytes, sizeof tv);
    EXPECT_GT(three.uniformBytes, 0u);
    EXPECT_EQ(three.streamVertexBytes + three.streamIndexBytes + three.bufferBytes + three.texelBytes +
                  three.uniformBytes,
              three.uploadBytes);
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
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

// Sprites from several small textures in turn, as the engine draws a HUD or a
// font: merged into one GL draw that reads the textures as layers of an
// array, and the picture is the one separate draws give, pixel for pixel.
class SpritesFromManyTextures : public MergedDrawTest {
protected:
    static constexpr int kTextures = 5;
    IDirect3DTexture9* textures[kTextures] = {};

    void SetUp() override
    {
        MergedDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        for (int i = 0; i < kTextures; ++i) {
            ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i], nullptr),
                      D3D_OK);
            Fill(textures[i], static_cast<unsigned>(i));
        }
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->SetTexture(0, nullptr);
        for (IDirect3DTexture9* t : textures)
            if (t != nullptr)
                t->Release();
        MergedDrawTest::TearDown();
    }
    // Every level a pattern of its own, with alpha.
    static void Fill(IDirect3DTexture9* t, unsigned seed)
    {
        for (DWORD level = 0; level < t->GetLevelCount(); ++level) {
            D3DSURFACE_DESC d{};
            t->GetLevelDesc(level, &d);
            D3DLOCKED_RECT r{};
            ASSERT_EQ(t->LockRect(level, &r, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < d.Height; ++y)
                for (UINT x = 0; x < d.Width; ++x)
                    reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch)[x] =
                        (0x60u + 0x20u * ((x + y + seed) % 4)) << 24 | ((x * 37 + seed * 50) & 0xFF) << 16 |
                        ((y * 53 + level * 90) & 0xFF) << 8 | ((seed * 71 + x * y) & 0xFF);
            t->UnlockRect(level);
        }
    }
    // Overlapping sprites at fractional places, scaled up and down, in turn
    // from every texture: what blending and filtering make of them.
    std::vector<D3DCOLOR> Draw(bool merge)
    {
        qplat::D3D9SetMergeDraws(device, merge);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        qplat::D3D9ResetStats(device);
        for (int i = 0; i < 24; ++i) {
            device->SetTexture(0, textures[i % kTextures]);
            const float l = 1.3f + 2.7f * static_cast<float>(i), t = 0.6f + 1.1f * static_cast<float>(i % 7);
            const float size = 3.0f + static_cast<float>(i % 5) * 4.5f;
            const D3DCOLOR c = 0xFFFFFFFFu - static_cast<D3DCOLOR>(i) * 0x00050301u;
            const d3dtest::RhwTexVertex v[4] = {{l, t, 0, 1, c, -0.2f, 0.1f},
                                                {l + size, t, 0, 1, c, 1.3f, 0.1f},
                                                {l + size, t + size, 0, 1, c, 1.3f, 1.2f},
                                                {l, t + size, 0, 1, c, -0.2f, 1.2f}};
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
        }
        qplat::D3D9Flush(device);
        std::vector<D3DCOLOR> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(qplat::D3D9ReadBackBuffer(device, pixels, w, h));
        qplat::D3D9SetMergeDraws(device, true);
        return pixels;
    }
};

TEST_F(SpritesFromManyTextures, AreOneGlDrawWithThePictureOfSeparateDraws)
{
    const std::vector<D3DCOLOR> separate = Draw(false);
    EXPECT_EQ(qplat::D3D9GetStats(device).glDraws, 24u);
    const std::vector<D3DCOLOR> merged = Draw(true);
    EXPECT_EQ(qplat::D3D9GetStats(device).glDraws, 1u);
    ASSERT_EQ(merged.size(), separate.size());
    int differ = 0;
    for (std::size_t i = 0; i < merged.size(); ++i)
        differ += merged[i] != separate[i] ? 1 : 0;
    EXPECT_EQ(differ, 0);
    // The sprites are there at all: the picture is not the clear colour.
    EXPECT_NE(std::count(merged.begin(), merged.end(), 0xFF203040u), static_cast<long>(merged.size()));
}

// The copies for merged draws cost what the sprites placed need: a size
// that few sprites have takes a few layers, and a shelf grows as more come
// (these five 8x8 sprites pass the first shelf's room), still one GL draw.
TEST_F(SpritesFromManyTextures, TheirCopiesTakeRoomForTheSpritesPlacedAndGrowAsMoreCome)
{
    std::size_t layer = 0; // an 8x8 layer with its chain
    for (UINT s = 8; s >= 1; s /= 2)
        layer += static_cast<std::size_t>(s) * s * 4;
    const auto drawFirst = [&](int n) {
        qplat::D3D9SetMergeDraws(device, true);
        for (int i = 0; i < n; ++i) {
            device->SetTexture(0, textures[i]);
            const float l = 4.0f * static_cast<float>(i);
            const d3dtest::RhwTexVertex v[4] = {{l, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                                {l + 4, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                                {l + 4, 4, 0, 1, 0xFFFFFFFF, 1, 1},
                                                {l, 4, 0, 1, 0xFFFFFFFF, 0, 1}};
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
        }
        qplat::D3D9Flush(device);
    };
    drawFirst(2);
    EXPECT_EQ(qplat::D3D9TextureArrayBytes(device), 4 * layer);
    const std::vector<D3DCOLOR> separate = Draw(false);
    const std::vector<D3DCOLOR> merged = Draw(true);
    EXPECT_EQ(qplat::D3D9GetStats(device).glDraws, 1u);
    EXPECT_EQ(merged, separate);
    EXPECT_EQ(qplat::D3D9TextureArrayBytes(device), 8 * layer);
}

TEST_F(SpritesFromManyTextures, ATextureChangedOrGoneMeanwhileDrawsWhatItHeldWhenDrawn)
{
    const std::vector<D3DCOLOR> before = Draw(true);
    // A new picture in one texture reaches the next merged frame.
    Fill(textures[2], 9);
    const std::vector<D3DCOLOR> changed = Draw(true);
    EXPECT_EQ(qplat::D3D9GetStats(device).glDraws, 1u);
    const std::vector<D3DCOLOR> changedSeparate = Draw(false);
    EXPECT_EQ(changed, changedSeparate);
    EXPECT_NE(changed, before);
    // A texture released while the draw that reads it waits is still drawn.
    device->SetTexture(0, textures[0]);
    const d3dtest::RhwTexVertex v[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                        {16, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                        {16, 16, 0, 1, 0xFFFFFFFF, 1, 1},
                                        {0, 16, 0, 1, 0xFFFFFFFF, 0, 1}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    device->SetTexture(0, textures[1]);
    textures[0]->Release();
    textures[0] = nullptr;
    // A new texture may take the freed name; the waiting draw keeps its picture.
    IDirect3DTexture9* other = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr), D3D_OK);
    Fill(other, 3);
    const D3DCOLOR first = Pixel(4, 4); // sends the waiting draw
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[0], nullptr), D3D_OK);
    Fill(textures[0], 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, textures[0]);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    EXPECT_EQ(Pixel(4, 4), first);
    other->Release();
}

TEST_F(SpritesFromManyTextures, OtherSizesAndRenderTargetsAreDrawsOfTheirOwn)
{
    IDirect3DTexture9* wide = nullptr;
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &wide, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    const d3dtest::RhwTexVertex v[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                        {8, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                        {8, 8, 0, 1, 0xFFFFFFFF, 1, 1},
                                        {0, 8, 0, 1, 0xFFFFFFFF, 0, 1}};
    for (IDirect3DTexture9* t : {textures[0], textures[1], wide, textures[2], target, textures[3]}) {
        device->SetTexture(0, t);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    }
    // 0 and 1 together; the wide one; 2; the target; 3.
    EXPECT_EQ(GlDraws(), 5u);
    device->SetTexture(0, nullptr);
    wide->Release();
    target->Release();
}

// The same on a driver without persistent mapping or image copies.
class SpritesWithoutArrayCopies : public SpritesFromManyTextures {
protected:
    void SetUp() override
    {
        faults.noPersistentMapping = true;
        faults.noCopyImage = true;
        SpritesFromManyTextures::SetUp();
    }
};

TEST_F(SpritesWithoutArrayCopies, AreDrawsOfTheirOwnWithThePictureOfUnmergedDraws)
{
    const std::vector<D3DCOLOR> separate = Draw(false);
    const std::vector<D3DCOLOR> merged = Draw(true);
    EXPECT_EQ(qplat::D3D9GetStats(device).glDraws, 24u);
    EXPECT_EQ(merged, separate);
}

// More vertices in a frame than the ring holds: it starts again at its
// front, and every draw still reads its own vertices.
class StreamRingLaps : public MergedDrawTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        faults.noPersistentMapping = !GetParam();
        MergedDrawTest::SetUp();
    }
};

TEST_P(StreamRingLaps, EveryDrawOfAFrameLongerThanTheRingReadsItsOwnVertices)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // 192 cells of 4 x 4 pixels, each one draw of 4,002 vertices (a quad and
    // then triangles of no area): 15 MB, about two laps of the ring.
    constexpr UINT kVertices = 4002;
    std::vector<RhwVertex> v(kVertices);
    auto colourOf = [](int cell) {
        return 0xFF000000u | static_cast<D3DCOLOR>(cell * 40 % 256) << 16 | static_cast<D3DCOLOR>(cell * 13 % 256) << 8 |
               static_cast<D3DCOLOR>(255 - cell);
    };
    for (int cell = 0; cell < 192; ++cell) {
        const float x = static_cast<float>(cell % 16 * 4), y = static_cast<float>(cell / 16 * 4);
        const D3DCOLOR c = colourOf(cell);
        v[0] = {x, y, 0, 1, c};
        v[1] = {x + 4, y, 0, 1, c};
        v[2] = {x + 4, y + 4, 0, 1, c};
        v[3] = {x, y, 0, 1, c};
        v[4] = {x + 4, y + 4, 0, 1, c};
        v[5] = {x, y + 4, 0, 1, c};
        for (UINT k = 6; k < kVertices; ++k)
            v[k] = {x, y, 0, 1, c};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kVertices / 3, v.data(), sizeof(RhwVertex)), D3D_OK);
        // A state change between them: each is a GL draw of its own.
        device->SetRenderState(D3DRS_AMBIENT, static_cast<DWORD>(cell + 1));
    }
    EXPECT_EQ(GlDraws(), 192u);
    int wrong = 0;
    for (int cell = 0; cell < 192; ++cell)
        wrong += Pixel(static_cast<UINT>(cell % 16 * 4 + 2), static_cast<UINT>(cell / 16 * 4 + 2)) != colourOf(cell);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(MappedOrNot, StreamRingLaps, ::testing::Bool());

} // namespace
