// A 640x480 device with sprite pictures, and checks of what a draw covered.
#pragma once

#include "GraphicsFixture.h"

#include "engine/graphics/Texture.h"
#include "tools/imagelib/ImageWriter.h"

#include <string>
#include <vector>

namespace gfxtest {

constexpr D3DCOLOR kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kYellow = 0xFFFFFF00;
constexpr D3DCOLOR kBlack = 0xFF000000;

// w x h in four solid quadrants: red, blue / white, yellow.
inline std::vector<D3DCOLOR> Quadrants(UINT w, UINT h)
{
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(w) * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            px[y * w + x] = y < h / 2 ? (x < w / 2 ? kRed : kBlue) : (x < w / 2 ? kWhite : kYellow);
    return px;
}

inline int Diff(D3DCOLOR a, D3DCOLOR b)
{
    int m = 0;
    for (int s = 0; s < 32; s += 8)
        m = std::max(m, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
    return m;
}

class SpriteTest : public GraphicsTest {
protected:
    SpriteTest()
    {
        width = 640;
        height = 480;
    }
    void SetUp() override
    {
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
        ASSERT_EQ(Load(quad, Quadrants(32, 16), 32, 16, "Quad"), 1);
    }
    void TearDown() override
    {
        CGraphicsDevice::s_ViewportOriginOf = nullptr;
        device.SetCamera(nullptr);
        quad.Release();
        GraphicsTest::TearDown();
    }

    static int Load(CTexture& t, const std::vector<D3DCOLOR>& px, UINT w, UINT h, const char* name)
    {
        const auto file = qimg::EncodeDds(D3DFMT_A8R8G8B8, w, h, px.data());
        return t.LoadFromMemory(file.data(), name, static_cast<UINT>(file.size()));
    }

    // A frame in the 2D state set, point-sampled so that texels land exactly.
    void Begin()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set2DStates();
        D3D()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3D()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    void End() { D3D()->EndScene(); }

    bool Lit(int x, int y)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        return Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) != kBlack;
    }

    // Exactly columns l..r-1 of the middle row and rows t..b-1 of the middle
    // column are drawn (the pixels just outside are not).
    ::testing::AssertionResult Covers(int l, int t, int r, int b)
    {
        const int my = (t + b) / 2, mx = (l + r) / 2;
        if (!Lit(l, my) || !Lit(r - 1, my) || Lit(l - 1, my) || Lit(r, my))
            return ::testing::AssertionFailure() << "columns: " << Lit(l - 1, my) << Lit(l, my) << " .. "
                                                 << Lit(r - 1, my) << Lit(r, my) << " at row " << my;
        if (!Lit(mx, t) || !Lit(mx, b - 1) || Lit(mx, t - 1) || Lit(mx, b))
            return ::testing::AssertionFailure() << "rows: " << Lit(mx, t - 1) << Lit(mx, t) << " .. "
                                                 << Lit(mx, b - 1) << Lit(mx, b) << " at column " << mx;
        return ::testing::AssertionSuccess();
    }

    // Colours at the middles of the four quarters of a rectangle: top-left,
    // top-right, bottom-left, bottom-right.
    ::testing::AssertionResult Shows(int l, int t, int r, int b, const D3DCOLOR (&want)[4], int tolerance = 0)
    {
        const int qx[4] = {l + (r - l) / 4, r - 1 - (r - l) / 4, l + (r - l) / 4, r - 1 - (r - l) / 4};
        const int qy[4] = {t + (b - t) / 4, t + (b - t) / 4, b - 1 - (b - t) / 4, b - 1 - (b - t) / 4};
        for (int i = 0; i < 4; ++i) {
            const D3DCOLOR got = Pixel(static_cast<UINT>(qx[i]), static_cast<UINT>(qy[i]));
            if (Diff(got, want[i]) > tolerance)
                return ::testing::AssertionFailure() << "quarter " << i << " at (" << qx[i] << ", " << qy[i]
                                                     << ") is " << std::hex << got << ", want " << want[i];
        }
        return ::testing::AssertionSuccess();
    }

    CTexture quad; // 32 x 16
};

} // namespace gfxtest
