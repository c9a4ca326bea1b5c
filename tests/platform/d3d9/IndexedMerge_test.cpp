// Small indexed draws from vertex buffers rewritten for them (trail ribbons)
// merged into one GL draw, and render states turned off for one draw and on
// again after it: the picture is the one separate draws give, states and
// order kept, read back from the frame.
#include "DeviceFixture.h"

#include <cstring>
#include <vector>

namespace {

using d3dtest::DeviceTest;
using d3dtest::RhwTexVertex;

constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A ribbon of its own: a vertex buffer of rows x 2 vertices and 16-bit
// indices of each quad twice, one per winding, as the primitive list writes.
struct Ribbon {
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    UINT rows = 0;

    bool Create(IDirect3DDevice9* d, UINT r)
    {
        rows = r;
        if (FAILED(d->CreateVertexBuffer(r * 2 * sizeof(RhwTexVertex), 0, kFvf, D3DPOOL_MANAGED, &vb, nullptr)) ||
            FAILED(d->CreateIndexBuffer((r - 1) * 12 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr)))
            return false;
        void* p = nullptr;
        if (FAILED(ib->Lock(0, 0, &p, 0)))
            return false;
        auto* out = static_cast<WORD*>(p);
        for (WORD i = 0; i + 1u < r; ++i) {
            const WORD a = static_cast<WORD>(2 * i), b = a + 1, c = a + 2, dd = a + 3;
            for (WORD k : {a, c, b, c, dd, b, a, b, c, c, b, dd})
                *out++ = k;
        }
        ib->Unlock();
        return true;
    }
    // Rewrites the vertices: a slanted band from (x, 0) down the buffer.
    void Write(float x, float w, D3DCOLOR top, D3DCOLOR bottom)
    {
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        auto* v = static_cast<RhwTexVertex*>(p);
        for (UINT i = 0; i < rows; ++i) {
            const float y = 48.0f * static_cast<float>(i) / static_cast<float>(rows - 1);
            const float shift = 0.3f * y;
            const D3DCOLOR c = i < rows / 2 ? top : bottom;
            const float u = static_cast<float>(i) / static_cast<float>(rows - 1);
            v[2 * i] = {x + shift, y, 0.5f, 1, c, u, 0};
            v[2 * i + 1] = {x + w + shift, y, 0.5f, 1, c, u, 1};
        }
        vb->Unlock();
    }
    HRESULT Draw(IDirect3DDevice9* d)
    {
        d->SetStreamSource(0, vb, 0, sizeof(RhwTexVertex));
        d->SetIndices(ib);
        return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, rows * 2, 0, (rows - 1) * 4);
    }
    void Release()
    {
        if (vb != nullptr)
            vb->Release();
        if (ib != nullptr)
            ib->Release();
        vb = nullptr;
        ib = nullptr;
    }
};

class IndexedMerge : public DeviceTest {
protected:
    static constexpr int kRibbons = 12;
    Ribbon ribbons[kRibbons];
    IDirect3DTexture9* textures[2] = {};

    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        for (Ribbon& r : ribbons)
            ASSERT_TRUE(r.Create(device, 8));
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr),
                      D3D_OK);
            Fill(t, t == 0 ? 0x80FF4000u : 0xC00040FFu);
        }
    }
    void TearDown() override
    {
        if (device != nullptr) {
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
            device->SetTexture(0, nullptr);
        }
        for (Ribbon& r : ribbons)
            r.Release();
        for (IDirect3DTexture9* t : textures)
            if (t != nullptr)
                t->Release();
        DeviceTest::TearDown();
    }
    void Fill(int t, D3DCOLOR c)
    {
        D3DLOCKED_RECT r{};
        ASSERT_EQ(textures[t]->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch)[x] =
                    c ^ static_cast<D3DCOLOR>((x + 4 * y) * 0x00091307u);
        textures[t]->UnlockRect(0);
    }
    void BeginFrame()
    {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(kFvf);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        // Alpha from the vertices, textured or not: blending shows the order.
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        qplat::D3D9ResetStats(device);
    }
    // Each ribbon rewritten and drawn in turn, overlapping its neighbours, as
    // the render list draws trails: fog (which would paint them black) is
    // off for each draw and on after it, as the primitive list turns
    // lighting off for its draw and on again. `between` runs before ribbon
    // i's draw.
    template <class F>
    std::vector<D3DCOLOR> Frame(bool merge, F between)
    {
        qplat::D3D9SetMergeDraws(device, merge);
        BeginFrame();
        for (int i = 0; i < kRibbons; ++i) {
            const D3DCOLOR top = 0x90000000u | static_cast<D3DCOLOR>(i * 0x151F0B) | 0x00400000u;
            ribbons[i].Write(2.0f + 4.0f * static_cast<float>(i), 9.0f, top, top ^ 0x00FFFFFFu);
            between(i);
            device->SetRenderState(D3DRS_FOGENABLE, FALSE);
            EXPECT_EQ(ribbons[i].Draw(device), D3D_OK);
            device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        }
        device->EndScene();
        std::vector<D3DCOLOR> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(qplat::D3D9ReadBackBuffer(device, pixels, w, h));
        qplat::D3D9SetMergeDraws(device, true);
        return pixels;
    }
    static int Differ(const std::vector<D3DCOLOR>& a, const std::vector<D3DCOLOR>& b)
    {
        if (a.size() != b.size())
            return -1;
        int n = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    }
};

TEST_F(IndexedMerge, RibbonsRewrittenForTheirDrawsAreOneGlDrawWithThePictureOfSeparateDraws)
{
    auto nothing = [](int) {};
    const std::vector<D3DCOLOR> separate = Frame(false, nothing);
    EXPECT_EQ(qplat::D3D9GetStats(device).glDraws, static_cast<std::uint64_t>(kRibbons));
    const std::vector<D3DCOLOR> merged = Frame(true, nothing);
    EXPECT_EQ(qplat::D3D9GetStats(device).glDraws, 1u);
    EXPECT_EQ(qplat::D3D9GetStats(device).draws, static_cast<std::uint64_t>(kRibbons));
    EXPECT_EQ(Differ(merged, separate), 0);
    // The ribbons are there, and overlap: the picture is not the clear colour.
    EXPECT_GT(Differ(merged, std::vector<D3DCOLOR>(merged.size(), 0xFF102030u)), 64 * 48 / 3);
}

// Between mergeable ribbons: a texture, a blend that stays, a blend set and
// put back, a viewport. Each ribbon keeps its place and its states.
TEST_F(IndexedMerge, TexturesAndBlendsBetweenThemKeepTheirOrderAndStates)
{
    auto changes = [&](int i) {
        switch (i) {
        case 3: device->SetTexture(0, textures[0]); break;
        case 5: device->SetTexture(0, nullptr); break;
        case 6: device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE); break; // stays: additive from here
        case 8: device->SetTexture(0, textures[1]); break;
        case 9:
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA); // back as it was
            break;
        case 10: device->SetTexture(0, nullptr); break;
        default: break;
        }
    };
    const std::vector<D3DCOLOR> separate = Frame(false, changes);
    const std::vector<D3DCOLOR> merged = Frame(true, changes);
    const std::uint64_t glDraws = qplat::D3D9GetStats(device).glDraws;
    // 0-2, 3-4, 5, 6-7, 8, 9, 10-11 at most; fewer where the textures share a draw.
    EXPECT_GT(glDraws, 1u);
    EXPECT_LE(glDraws, 7u);
    EXPECT_EQ(Differ(merged, separate), 0);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// A render state left changed after a draw: the waiting draw goes with its
// own value, whatever sends it (the next draw, a texture lock on the drawing
// thread, a read-back), and the next draw with the new one.
TEST_F(IndexedMerge, AStateLeftChangedSendsTheWaitingDrawWithItsOwnValue)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d3dtest::RhwVertex left[4], right[4];
    d3dtest::Quad(left, 0, 0, 16, 16, 0x80FF0000);
    d3dtest::Quad(right, 8, 0, 24, 16, 0x8000FF00);
    enum class Sender { NextDraw, TextureLock, ReadBack };
    for (Sender s : {Sender::NextDraw, Sender::TextureLock, Sender::ReadBack}) {
        SCOPED_TRACE(static_cast<int>(s));
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, left, sizeof left[0]), D3D_OK);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        if (s == Sender::TextureLock) {
            Fill(0, 0xFF000000);
        } else if (s == Sender::ReadBack) {
            EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u); // drawn opaque: blending came after it
        }
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, right, sizeof right[0]), D3D_OK);
        device->EndScene();
        EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
        const D3DCOLOR over = Pixel(12, 4), alone = Pixel(20, 4);
        EXPECT_NEAR(static_cast<int>((over >> 16) & 0xFF), 127, 2); // half of the red under it
        EXPECT_NEAR(static_cast<int>((over >> 8) & 0xFF), 128, 2);
        EXPECT_NEAR(static_cast<int>((alone >> 8) & 0xFF), 128, 2);
        EXPECT_EQ(alone & 0x00FF00FFu, 0u);
    }
}

// A vertex buffer left unchanged since the scene before the last is drawn
// from its GL copy, uploaded once.
TEST_F(IndexedMerge, BuffersLeftUnchangedAreDrawnFromTheirGlCopies)
{
    ribbons[0].Write(4, 9, 0xFF808080, 0xFF808080);
    ribbons[1].Write(20, 9, 0xFF808080, 0xFF808080);
    std::uint64_t draws[3] = {}, bytes[3] = {};
    for (int scene = 0; scene < 3; ++scene) {
        BeginFrame();
        ribbons[0].Draw(device);
        ribbons[1].Draw(device);
        device->EndScene();
        qplat::D3D9Flush(device);
        draws[scene] = qplat::D3D9GetStats(device).glDraws;
        bytes[scene] = qplat::D3D9GetStats(device).bufferBytes;
    }
    // Written before the first scene: merged in it, from GL after it.
    EXPECT_EQ(draws[0], 1u);
    EXPECT_EQ(bytes[0], 0u);
    EXPECT_EQ(draws[2], 2u);
    // Each vertex and index buffer once.
    EXPECT_EQ(bytes[1] + bytes[2], 2u * (8 * 2 * sizeof(RhwTexVertex) + 7 * 12 * sizeof(WORD)));
}

// A ribbon rewritten while its first draw waits: the waiting draw keeps what
// it read and the second reads the new vertices. A draw of more vertices than
// a merged draw copies between them (1,500 rows) is a GL draw of its own.
TEST_F(IndexedMerge, ABufferRewrittenWhileItsDrawWaitsDrawsBothVersions)
{
    Ribbon large;
    ASSERT_TRUE(large.Create(device, 1500));
    large.Write(60, 2, 0xFF00FF00, 0xFF00FF00);
    for (bool between : {false, true}) {
        SCOPED_TRACE(between);
        BeginFrame();
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        ribbons[0].Write(0, 8, 0xFFFF0000, 0xFFFF0000);
        ribbons[0].Draw(device);
        if (between)
            large.Draw(device);
        ribbons[0].Write(40, 8, 0xFF0000FF, 0xFF0000FF);
        ribbons[0].Draw(device);
        device->EndScene();
        qplat::D3D9Flush(device);
        EXPECT_EQ(qplat::D3D9GetStats(device).glDraws, between ? 3u : 1u);
        EXPECT_EQ(Pixel(3, 1), 0xFFFF0000u);
        EXPECT_EQ(Pixel(43, 1), 0xFF0000FFu);
        EXPECT_EQ(Pixel(61, 1), between ? 0xFF00FF00u : 0xFF102030u);
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    large.Release();
}

} // namespace
