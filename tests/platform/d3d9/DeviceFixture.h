// A window and a device for the layer's tests, drawing on GL unless headless.
#pragma once

#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/D3DX9Effect.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>

namespace d3dtest {

inline LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

struct RhwVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

struct RhwTexVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

class DeviceTest : public ::testing::Test {
protected:
    bool headless = false;
    qplat::D3D9Faults faults{}; // for the device the fixture makes
    void SetUp() override
    {
        // Mesa's shader disk cache runs a thread that the leak checker
        // cannot stop at exit; tests gain nothing from the cache.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        qplat::SetD3D9Faults(faults);
        qplat::SetD3D9Headless(headless);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "D3DTest";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "D3DTest", "D3DTest", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.hDeviceWindow = window;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device), D3D_OK);
        ASSERT_EQ(pp.BackBufferWidth, 64u);
        ASSERT_EQ(pp.BackBufferHeight, 48u);
        ASSERT_EQ(qplat::D3D9HasGl(device), !headless);
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->Release();
        if (d3d != nullptr)
            d3d->Release();
        DestroyWindow(window);
        qplat::SetD3D9Headless(false);
        qplat::SetD3D9Faults({});
    }

    D3DCOLOR Pixel(UINT x, UINT y) { return qplat::D3D9ReadPixel(device, x, y); }

    // A scene cleared to black, then the effect's first pass over the whole
    // back buffer.
    void DrawEffectOverScreen(ID3DXEffect* fx)
    {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(D3DFVF_XYZ);
        const float quad[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
        UINT passes = 0;
        ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(fx->BeginPass(0), D3D_OK);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
        fx->EndPass();
        fx->End();
        device->EndScene();
    }

    // Inside a scene: the texture stretched over the whole 64x48 back buffer,
    // in the states the caller has set.
    void DrawTextureOverScreen(IDirect3DBaseTexture9* t)
    {
        device->SetTexture(0, t);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        RhwTexVertex v[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                             {64, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                             {64, 48, 0, 1, 0xFFFFFFFF, 1, 1},
                             {0, 48, 0, 1, 0xFFFFFFFF, 0, 1}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwTexVertex)), D3D_OK);
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

inline void Quad(RhwVertex (&v)[4], float l, float t, float r, float b, D3DCOLOR c, float z = 0.0f)
{
    v[0] = {l, t, z, 1, c};
    v[1] = {r, t, z, 1, c};
    v[2] = {r, b, z, 1, c};
    v[3] = {l, b, z, 1, c};
}

} // namespace d3dtest
