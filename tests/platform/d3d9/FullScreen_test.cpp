// Full screen keeps the desktop's size: the device's modes never exceed it,
// and a back buffer of another size goes on the window scaled to fit, in
// proportion, with black bars.
#include "DeviceFixture.h"

#include "platform/win32/WindowTesting.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace {

using d3dtest::DeviceTest;
using d3dtest::Quad;
using d3dtest::RhwVertex;

// Fakes the desktop's size and checks through the Direct3D interface what full screen makes of it.
// The mode test makes its own Direct3D object for each faked desktop and walks its whole mode
// list. The presenting tests use the fixture's device instead: reset it, draw four coloured
// quadrants, present, then read back the window's frame and the back buffer. The faked size is
// shared by both, so it is set before the object is made or the device reset, and put back to 0 x
// 0 at the end.
struct DesktopModes {
    int width, height;
    std::vector<std::pair<UINT, UINT>> listed, notListed;
};

TEST(FullScreenModes, TheGamesSizesAreListedUpToTheDesktopsOwn)
{
    // The sizes not listed fail on one side as well as on both: 1366 x 768 is too wide for 1280 x
    // 1024 though low enough, and 1920 x 1200 is only too high for 1920 x 1080. Modes in neither
    // column may appear.
    const DesktopModes cases[] = {
        // A display with one mode of another size still shows 1024 x 768.
        {1280, 1024, {{1280, 1024}, {1024, 768}, {800, 600}, {640, 480}}, {{1920, 1080}, {1366, 768}}},
        {1920, 1080, {{1920, 1080}, {1280, 720}, {1024, 768}}, {{1920, 1200}, {2560, 1440}}},
        {800, 600, {{800, 600}, {640, 480}}, {{1024, 768}}},
    };
    for (const DesktopModes& c : cases) {
        qplat::SetDesktopSizeForTesting(c.width, c.height);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DDISPLAYMODE desktop{};
        ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
        EXPECT_EQ(desktop.Width, static_cast<UINT>(c.width));
        EXPECT_EQ(desktop.Height, static_cast<UINT>(c.height));
        std::vector<std::pair<UINT, UINT>> modes;
        const UINT n = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
        for (UINT i = 0; i < n; ++i) {
            D3DDISPLAYMODE m{};
            ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
            // Every mode is held to the desktop's size here, so one that is too large fails even
            // if the case doesn't name it.
            EXPECT_LE(m.Width, desktop.Width) << c.width << "x" << c.height;
            EXPECT_LE(m.Height, desktop.Height) << c.width << "x" << c.height;
            modes.emplace_back(m.Width, m.Height);
        }
        for (const auto& size : c.listed)
            EXPECT_NE(std::find(modes.begin(), modes.end(), size), modes.end())
                << size.first << "x" << size.second << " on " << c.width << "x" << c.height;
        for (const auto& size : c.notListed)
            EXPECT_EQ(std::find(modes.begin(), modes.end(), size), modes.end())
                << size.first << "x" << size.second << " on " << c.width << "x" << c.height;
        d3d->Release();
    }
    // Without this the last case's 800 x 600 would stay set for the tests that follow.
    qplat::SetDesktopSizeForTesting(0, 0);
}

class FullScreenPresent : public DeviceTest {
protected:
    void TearDown() override
    {
        // The base goes first, while the test's desktop size still holds. Google Test calls this
        // after a failed assertion too, so the faked size does not leak.
        DeviceTest::TearDown();
        qplat::SetDesktopSizeForTesting(0, 0);
    }

    // Quadrants of the 64 x 48 back buffer: red, green over blue, white.
    void DrawQuadrants()
    {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        // A reset puts the render states back to their defaults, so they are set on each call and
        // not once per test. With culling off, the winding of the quads does not matter.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // The edges at 32 and 24 halve the 64 x 48 buffer, and the four colours differ, so a
        // flipped or mirrored picture shows.
        const struct {
            float l, t, r, b;
            D3DCOLOR c;
        } quads[] = {{0, 0, 32, 24, 0xFFFF0000},
                     {32, 0, 64, 24, 0xFF00FF00},
                     {0, 24, 32, 48, 0xFF0000FF},
                     {32, 24, 64, 48, 0xFFFFFFFF}};
        for (const auto& q : quads) {
            RhwVertex v[4];
            Quad(v, q.l, q.t, q.r, q.b, q.c);
            device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]);
        }
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    D3DPRESENT_PARAMETERS Params(BOOL windowed)
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = windowed;
        pp.hDeviceWindow = window;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        // In a window, zero makes Direct3D take the client area's size, which the test expects to
        // be 64 x 48; full screen has to name its size.
        pp.BackBufferWidth = windowed ? 0 : 64;
        pp.BackBufferHeight = windowed ? 0 : 48;
        pp.BackBufferCount = 1;
        // The depth buffer is needed because DrawQuadrants clears depth along with colour.
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return pp;
    }
};

TEST_F(FullScreenPresent, TheBackBufferShowsScaledInProportionWithBlackBarsAndBackInAWindowAsItIs)
{
    // 64 x 48 on 160 x 90: scale 1.875, the picture 120 x 90 from x 20.
    qplat::SetDesktopSizeForTesting(160, 90);
    D3DPRESENT_PARAMETERS full = Params(FALSE);
    ASSERT_EQ(device->Reset(&full), D3D_OK);
    DrawQuadrants();
    std::vector<D3DCOLOR> frame;
    UINT w = 0, h = 0;
    ASSERT_TRUE(qplat::D3D9ReadWindowFrame(device, frame, w, h));
    ASSERT_EQ(w, 160u);
    ASSERT_EQ(h, 90u);
    // Rows run from the top, w pixels each. The mask drops alpha, so only the colours are
    // compared.
    const auto at = [&](UINT x, UINT y) { return frame[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF; };
    struct Probe {
        UINT x, y;
        D3DCOLOR want;
    };
    // The picture covers x 20 to 139, so 19 and 140 are the nearest bar pixels, and 21 and 138 lie
    // one pixel inside its edges. Probe (110, 20) maps back to x (110 - 20) / 1.875 = 48 and y
    // 10.7, in the green quadrant.
    for (const Probe& p : {Probe{0, 45, 0}, Probe{19, 10, 0}, Probe{140, 80, 0}, Probe{159, 45, 0},
                           Probe{50, 20, 0xFF0000}, Probe{110, 20, 0x00FF00}, Probe{50, 70, 0x0000FF},
                           Probe{110, 70, 0xFFFFFF}, Probe{21, 1, 0xFF0000}, Probe{138, 88, 0xFFFFFF}})
        EXPECT_EQ(at(p.x, p.y), p.want) << p.x << ", " << p.y;
    // The game's own picture is still its back buffer's.
    std::vector<D3DCOLOR> back;
    UINT bw = 0, bh = 0;
    ASSERT_TRUE(qplat::D3D9ReadBackBuffer(device, back, bw, bh));
    EXPECT_EQ(bw, 64u);
    EXPECT_EQ(bh, 48u);
    EXPECT_EQ(back[0] & 0xFFFFFF, 0xFF0000u);

    D3DPRESENT_PARAMETERS windowed = Params(TRUE);
    ASSERT_EQ(device->Reset(&windowed), D3D_OK);
    DrawQuadrants();
    ASSERT_TRUE(qplat::D3D9ReadWindowFrame(device, frame, w, h));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    EXPECT_EQ(frame[0] & 0xFFFFFF, 0xFF0000u);
    // The last pixel of the top row; 47 * 64 below is the first of the bottom row. Together they
    // show that the picture is neither flipped nor mirrored.
    EXPECT_EQ(frame[63] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(frame[47 * 64] & 0xFFFFFF, 0x0000FFu);
}

} // namespace
