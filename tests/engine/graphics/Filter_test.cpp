// CFilter: a frame copied into a large target and drawn back.
#include "TextureFixture.h"

#include "engine/math/Geometry.h"
#include "engine/graphics/Filter.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/win32/Time.h"

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace gfxtest;

namespace {

// The process's resident size and its peak (VmRSS, VmHWM), in MB.
double StatusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}
double ResidentMb() { return StatusMb("VmRSS:"); }
double PeakResidentMb() { return StatusMb("VmHWM:"); }
// The kernel starts the peak again from the resident size now.
bool ResetPeakResident()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

class FilterTest : public GraphicsTest {
protected:
    FilterTest()
    {
        width = 1024;
        height = 768;
    }
    void SetUp() override
    {
        GraphicsTest::SetUp();
        ASSERT_EQ(device.Create(&app), 1);
        ASSERT_TRUE(qplat::D3D9HasGl(D3D()));
    }
    void TearDown() override
    {
        filter.Release();
        GraphicsTest::TearDown();
    }

    // The frame to keep: red rows 0..99, a blue column 0..9 below them, the
    // rest green; ends with the scene, as a finished frame does.
    void DrawPicture()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        D3D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00C000, 1.0f, 0);
        const D3DRECT top{0, 0, 1024, 100};
        const D3DRECT left{0, 100, 10, 768};
        D3D()->Clear(1, &top, D3DCLEAR_TARGET, kRed, 1.0f, 0);
        D3D()->Clear(1, &left, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
        D3D()->EndScene();
    }
    void BeginBlack()
    {
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        device.Set2DStates();
        D3D()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3D()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    D3DCOLOR Texel(UINT index, UINT x, UINT y)
    {
        IDirect3DTexture9* t = filter.GetTarget(index)->GetTexture();
        D3DLOCKED_RECT r{};
        if (FAILED(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        const D3DCOLOR c = *reinterpret_cast<const D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch + x * 4);
        t->UnlockRect(0);
        return c | 0xFF000000u; // X8R8G8B8
    }

    CFilter filter;
};

} // namespace

TEST_F(FilterTest, AWindowCapturedIntoTheTopLeftOfALargeTargetComesBackTheRightWayUp)
{
    ASSERT_EQ(filter.Create(2048, 2048, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1), 1);
    EXPECT_STREQ(filter.GetClassName(), "CFilter");
    EXPECT_EQ(filter.GetType(), 0);
    ASSERT_EQ(filter.GetTargetCount(), 1u);
    ASSERT_NE(filter.GetDepthStencil(), nullptr);
    EXPECT_EQ(filter.GetTarget(0)->GetWidth(), 2048u);
    EXPECT_EQ(Texel(0, 2047, 2047), kBlack); // filled opaque black

    DrawPicture();
    ASSERT_EQ(filter.Capture(nullptr, nullptr, 0), 1);
    EXPECT_EQ(Texel(0, 500, 99), kRed);
    EXPECT_EQ(Texel(0, 500, 100), 0xFF00C000u);
    EXPECT_EQ(Texel(0, 9, 700), kBlue);
    EXPECT_EQ(Texel(0, 1023, 767), 0xFF00C000u);
    EXPECT_EQ(Texel(0, 1024, 767), kBlack); // outside the copy
    EXPECT_EQ(Texel(0, 1023, 768), kBlack);

    // The kept part over the whole window shows the frame exactly.
    BeginBlack();
    const FRect kept(0.0f, 1024.0f, 0.0f, 768.0f);
    ASSERT_EQ(filter.DrawTarget(nullptr, &kept, 0xFFFFFFFF, 0), 1);
    D3D()->EndScene();
    EXPECT_EQ(Pixel(0, 0), kRed);
    EXPECT_EQ(Pixel(1023, 99), kRed);
    EXPECT_EQ(Pixel(1023, 100), 0xFF00C000u);
    EXPECT_EQ(Pixel(9, 767), kBlue);
    EXPECT_EQ(Pixel(10, 767), 0xFF00C000u);
    EXPECT_EQ(Pixel(1023, 767), 0xFF00C000u);

    // The whole target: the frame in the top-left quarter, black elsewhere.
    BeginBlack();
    ASSERT_EQ(filter.DrawTarget(nullptr, nullptr, 0xFFFFFFFF, 0), 1);
    D3D()->EndScene();
    EXPECT_EQ(Pixel(100, 20), kRed);
    EXPECT_EQ(Pixel(2, 200), kBlue); // 1024 x 768 of 2048 x 2048 shows as 512 x 288
    EXPECT_EQ(Pixel(400, 200), 0xFF00C000u);
    EXPECT_EQ(Pixel(400, 300), kBlack);
    EXPECT_EQ(Pixel(600, 100), kBlack);
    EXPECT_EQ(Pixel(100, 500), kBlack);

    // Tinted and faded, as the game fades its kept frame.
    BeginBlack();
    ASSERT_EQ(filter.DrawTarget(nullptr, &kept, 0x80FFFFFF, 0), 1);
    D3D()->EndScene();
    EXPECT_LE(Diff(Pixel(500, 50), 0xFF800000), 1);
}

// A render target is filled on the device: no copy of its texels is made on
// the CPU and sent up (16 MB for the setup's 2048x2048 target, held beside
// GL's store at the unlock), and the caller's target and viewport stay.
TEST_F(FilterTest, ARenderTargetIsFilledOnTheDeviceWithoutACopyOfItsTexels)
{
    CTexture target;
    ASSERT_EQ(target.Create(2048, 2048, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT), 1);
    const D3DVIEWPORT9 corner{10, 20, 300, 200, 0.0f, 1.0f};
    ASSERT_EQ(D3D()->SetViewport(&corner), D3D_OK);
    IDirect3DSurface9* before = nullptr;
    ASSERT_EQ(D3D()->GetRenderTarget(0, &before), D3D_OK);
    qplat::D3D9ResetStats(D3D());

    IDirect3DSurface9* depthBefore = nullptr;
    ASSERT_EQ(D3D()->GetDepthStencilSurface(&depthBefore), D3D_OK);
    const double residentBefore = ResidentMb();
    ASSERT_TRUE(ResetPeakResident());

    ASSERT_EQ(target.Fill(0xFF336699u), 1);
    qplat::D3D9Flush(D3D());
    // The driver's store of the level is all that grows (16 MB); a fill
    // through a copy peaked at three times that.
    EXPECT_LT(PeakResidentMb() - residentBefore, 24.0);
    EXPECT_EQ(qplat::D3D9TextureCpuBytes(target.GetTexture()), 0u);

    IDirect3DSurface9* after = nullptr;
    ASSERT_EQ(D3D()->GetRenderTarget(0, &after), D3D_OK);
    EXPECT_EQ(after, before);
    after->Release();
    before->Release();
    IDirect3DSurface9* depthAfter = nullptr;
    ASSERT_EQ(D3D()->GetDepthStencilSurface(&depthAfter), D3D_OK);
    EXPECT_EQ(depthAfter, depthBefore);
    if (depthAfter != nullptr)
        depthAfter->Release();
    if (depthBefore != nullptr)
        depthBefore->Release();
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(D3D()->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.X, 10u);
    EXPECT_EQ(viewport.Y, 20u);
    EXPECT_EQ(viewport.Width, 300u);
    EXPECT_EQ(viewport.Height, 200u);

    D3DLOCKED_RECT r{};
    ASSERT_EQ(target.GetTexture()->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* rows = static_cast<const BYTE*>(r.pBits);
    for (const UINT at : {0u, 800u, 1100u, 2047u})
        EXPECT_EQ(*reinterpret_cast<const D3DCOLOR*>(rows + at * r.Pitch + at * 4) | 0xFF000000u, 0xFF336699u) << at;
    target.GetTexture()->UnlockRect(0);
    target.Release(0);
}

TEST_F(FilterTest, FractionalRectanglesAreTruncatedToWholePixels)
{
    ASSERT_EQ(filter.Create(256, 256, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1), 1);
    DrawPicture();
    // Source 0.9..150.9 and destination 0.5..150.5 are both 0..150.
    const FRect src(0.9f, 150.9f, 50.9f, 200.9f);
    const FRect dst(0.5f, 150.5f, 0.5f, 150.5f);
    ASSERT_EQ(filter.Capture(&src, &dst, 0), 1);
    EXPECT_EQ(Texel(0, 0, 0), kRed);      // source row 50, column 0
    EXPECT_EQ(Texel(0, 0, 49), kRed);     // source row 99
    EXPECT_EQ(Texel(0, 0, 50), kBlue);    // source row 100: the blue column starts at 0
    EXPECT_EQ(Texel(0, 9, 149), kBlue);
    EXPECT_EQ(Texel(0, 10, 149), 0xFF00C000u);
    EXPECT_EQ(Texel(0, 149, 149), 0xFF00C000u);
    EXPECT_EQ(Texel(0, 150, 149), kBlack);
    EXPECT_EQ(Texel(0, 149, 150), kBlack);
    // A rectangle outside either surface fails and copies nothing.
    const FRect tooWide(0.0f, 1025.0f, 0.0f, 10.0f);
    const FRect outside(250.0f, 300.0f, 0.0f, 10.0f);
    EXPECT_EQ(filter.Capture(&tooWide, nullptr, 0), 0);
    const FRect small(0.0f, 50.0f, 0.0f, 10.0f);
    EXPECT_EQ(filter.Capture(&small, &outside, 0), 0);
    EXPECT_EQ(filter.Capture(nullptr, nullptr, 0), 0); // 1024 x 768 does not fit 256 x 256
    EXPECT_EQ(Texel(0, 200, 200), kBlack);
}

TEST_F(FilterTest, IndicesAreCheckedAndCountZeroMakesOnlyTheDepthSurface)
{
    ASSERT_EQ(filter.Create(64, 64, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 2), 1);
    EXPECT_EQ(filter.GetTargetCount(), 2u);
    const FRect r(0.0f, 64.0f, 0.0f, 64.0f);
    DrawPicture();
    EXPECT_EQ(filter.Capture(&r, &r, 1), 1);
    EXPECT_EQ(filter.Capture(&r, &r, 2), 0);
    EXPECT_EQ(filter.DrawTarget(&r, nullptr, 0xFFFFFFFF, 2), 0);
    EXPECT_EQ(filter.DrawTarget(&r, nullptr, 0xFFFFFFFF, 0xFFFFFFFFu), 0);

    CFilter none;
    EXPECT_EQ(none.Capture(nullptr, nullptr, 0), 0);
    EXPECT_EQ(none.DrawTarget(nullptr, nullptr, 0xFFFFFFFF, 0), 0);
    ASSERT_EQ(none.Create(64, 64, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0), 1);
    EXPECT_NE(none.GetDepthStencil(), nullptr);
    EXPECT_EQ(none.GetTargetCount(), 0u);
    EXPECT_EQ(none.Capture(nullptr, nullptr, 0), 0);
    EXPECT_EQ(none.DrawTarget(nullptr, nullptr, 0xFFFFFFFF, 0), 0);
    none.Release();
    none.Release(); // twice is harmless
}

TEST_F(FilterTest, AFailedCreateKeepsWhatItMadeForRelease)
{
    // The depth format fails after both targets were made.
    ASSERT_EQ(filter.Create(64, 64, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 2), 0);
    EXPECT_EQ(filter.GetTargetCount(), 2u);
    EXPECT_NE(filter.GetTarget(1)->GetTexture(), nullptr);
    EXPECT_EQ(filter.GetDepthStencil(), nullptr);
    // A target format the device cannot render to fails at the first target.
    CFilter bad;
    EXPECT_EQ(bad.Create(64, 64, D3DFMT_DXT1, D3DFMT_D24S8, 3), 0);
    EXPECT_EQ(bad.GetTarget(0)->GetTexture(), nullptr);
    EXPECT_EQ(bad.GetTarget(1), nullptr);
    EXPECT_EQ(bad.DrawTarget(nullptr, nullptr, 0xFFFFFFFF, 0), 0);
    // Created again, the filter replaces what it held.
    ASSERT_EQ(filter.Create(32, 32, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1), 1);
    EXPECT_EQ(filter.GetTargetCount(), 1u);
    EXPECT_EQ(filter.GetTarget(0)->GetWidth(), 32u);
}

TEST_F(FilterTest, AnOwnerThatReleasesOnDeviceLossLetsTheResetRun)
{
    ASSERT_EQ(filter.Create(2048, 2048, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1), 1);
    // Alive through a reset, the filter lives on (unlike Direct3D, where the
    // reset would fail until it is released).
    qplat::SetTestClock(0, true); // the retry's wait passes at once
    EXPECT_EQ(device.ChangeDisplayMode(1, 1024, 768), 1);
    EXPECT_NE(filter.GetTarget(0)->GetTexture(), nullptr);
    g_onMessage = [this](UINT m) {
        if (m == kDeviceLostMessage)
            filter.Release();
        else if (m == kDeviceResetMessage)
            filter.Create(2048, 2048, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1);
    };
    const int changed = device.ChangeDisplayMode(1, 1024, 768);
    qplat::ClearTestClock();
    g_onMessage = nullptr;
    ASSERT_EQ(changed, 1);
    ASSERT_EQ(filter.GetTargetCount(), 1u);
    DrawPicture();
    ASSERT_EQ(filter.Capture(nullptr, nullptr, 0), 1);
    EXPECT_EQ(Texel(0, 5, 5), kRed);
    EXPECT_EQ(Texel(0, 5, 500), kBlue);
}

// A new target is opaque black with no copy of it, made on this thread or
// on the loading thread: the colour goes to GL in bands, not through a
// 16 MB lock.
TEST_F(FilterTest, ANewTargetIsBlackAndHoldsNoCopyWhereverItWasMade)
{
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "made on the loading thread" : "made on the drawing thread");
        int made = 0;
        if (elsewhere) {
            std::thread loader([&] { made = filter.Create(2048, 2048, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1); });
            loader.join();
        } else {
            made = filter.Create(2048, 2048, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1);
        }
        ASSERT_EQ(made, 1);
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(filter.GetTarget(0)->GetTexture()), 0u);
        // Drawn over a white frame, it covers it in black, edge to edge.
        ASSERT_EQ(device.BeginSceneAndClear(), 1);
        D3D()->Clear(0, nullptr, D3DCLEAR_TARGET, kWhite, 1.0f, 0);
        device.Set2DStates();
        const FRect whole(0.0f, 1024.0f, 0.0f, 768.0f);
        EXPECT_EQ(filter.DrawTarget(&whole, &whole, 0xFFFFFFFFu, 0), 1);
        D3D()->EndScene();
        for (const auto& [x, y] : {std::pair{0u, 0u}, {1023u, 0u}, {512u, 384u}, {0u, 767u}, {1023u, 767u}})
            EXPECT_EQ(Pixel(x, y), kBlack) << x << ", " << y;
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(filter.GetTarget(0)->GetTexture()), 0u);
        // The last row of the target too.
        EXPECT_EQ(Texel(0, 2047, 2047), kBlack);
        filter.Release();
    }
}
