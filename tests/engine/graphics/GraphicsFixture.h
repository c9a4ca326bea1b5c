// A main window and the graphics device on it, for the graphics tests.
#pragma once

#include "engine/core/AppWindow.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shader.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/win32/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace gfxtest {

// What the window procedure saw, with the length of the device trace then.
struct Seen {
    // The two device messages are the ones recorded here; the other messages go to DefWindowProcA
    // unrecorded.
    UINT message;
    // Places the message among the device calls: while the trace is not cleared, entries at lower
    // indices came before the message. It is 0 when there is no current device.
    std::size_t traceLength;
};
inline std::vector<Seen> g_seen;
inline std::function<void(UINT)> g_onMessage;

// A window procedure has no fixture pointer, so it reports through the two globals above, which
// SetUp resets.
inline LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == kDeviceLostMessage || m == kDeviceResetMessage) {
        CGraphicsDevice* d = GetGraphicsDevice();
        g_seen.push_back({m, d != nullptr ? qplat::D3D9Trace(d->GetD3DDevice()).size() : 0});
        // The record is pushed first, so a callback finds its own message at the back of g_seen.
        if (g_onMessage)
            g_onMessage(m);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

class GraphicsTest : public ::testing::Test {
protected:
    // SetUp reads these four, so a derived fixture has to set them in its constructor or before it
    // calls this SetUp.
    bool headless = false;
    int width = 64;
    int height = 48;
    qplat::D3D9Faults faults{};

    void SetUp() override
    {
        // Mesa's shader disk cache runs a thread that the leak checker
        // cannot stop at exit; tests gain nothing from the cache.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        g_seen.clear();
        g_onMessage = nullptr;
        qplat::SetD3D9Faults(faults);
        qplat::SetD3D9Headless(headless);
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        qplat::SetMessageBoxSink([this](const qplat::MessageBoxRecord& r) {
            boxes.push_back(r);
            return IDOK;
        });
        // Only the window is made here, not the device. A failed assertion returns from this SetUp
        // alone, so an overriding SetUp must check HasFatalFailure before going on.
        ASSERT_EQ(app.Create(GetModuleHandleA(nullptr), "GfxTest", 0, 0, width, height, WS_POPUP, 105, Proc, nullptr), 1);
    }
    void TearDown() override
    {
        // The device goes before the window it was made on. TearDown also runs after a failed
        // SetUp, hence the null check on the window.
        device.Release();
        if (app.GetWindow() != nullptr)
            DestroyWindow(app.GetWindow());
        app.Release();
        ShowCursor(TRUE);
        qplat::ClearMessageBoxSink();
        qplat::SetD3D9Headless(false);
        qplat::SetD3D9Faults({});
        qplat::ClearD3D9DisplayModes();
        g_onMessage = nullptr;
    }

    IDirect3DDevice9* D3D() const { return device.GetD3DDevice(); }
    D3DCOLOR Pixel(UINT x, UINT y) { return qplat::D3D9ReadPixel(D3D(), x, y); }
    // Switching in either direction empties the trace, so counts must be read before Trace(false).
    void Trace(bool on)
    {
        qplat::D3D9ClearTrace(D3D());
        qplat::D3D9SetTracing(D3D(), on);
    }
    int Calls(const char* method) { return qplat::D3D9CountCalls(D3D(), method); }
    int Calls(const char* method, std::uint64_t a) { return qplat::D3D9CountCalls(D3D(), method, a); }

    CAppWindow app;
    CGraphicsDevice device;
    std::vector<qplat::MessageBoxRecord> boxes;
};

// Laid out for D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats, then the colour, with positions
// already in screen space.
struct RhwVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

// Corners run clockwise from the top left, so a triangle fan draws them as 0-1-2 and 0-2-3.
inline void Quad(RhwVertex (&v)[4], float l, float t, float r, float b, D3DCOLOR c, float z = 0.0f)
{
    v[0] = {l, t, z, 1, c};
    v[1] = {r, t, z, 1, c};
    v[2] = {r, b, z, 1, c};
    v[3] = {l, b, z, 1, c};
}

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of an ARGB colour.
inline int Channel(D3DCOLOR c, int i)
{
    const int shift[4] = {16, 8, 0, 24};
    return static_cast<int>((c >> shift[i]) & 0xFF);
}

// Alpha is not compared. A wanted 0.5 becomes 128 (127.5 + 0.5, truncated). Values above 1 are not
// clamped, so expected sums have to stay within 0 to 1.
inline ::testing::AssertionResult Near(D3DCOLOR got, const float want[3], int tolerance = 1)
{
    for (int i = 0; i < 3; ++i) {
        const int w = static_cast<int>(want[i] * 255.0f + 0.5f);
        if (std::abs(Channel(got, i) - w) > tolerance)
            return ::testing::AssertionFailure() << "channel " << i << " is " << Channel(got, i) << ", want " << w
                                                 << " (pixel " << std::hex << got << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace gfxtest
