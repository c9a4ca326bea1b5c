// How the Direct3D object makes a device: all that Direct3D9.cpp knows of it.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace qplat::d3d9 {

// Lights enabled at once (the caps' MaxActiveLights): LightEnable refuses one
// more, and the generated program has room for these.
constexpr DWORD kMaxActiveLights = 8;

struct DeviceSetup {
    HWND window = nullptr; // the device window, else the focus window
    D3DCAPS9 caps{};       // what GetDeviceCaps reports
    bool headless = false; // no GL context
    DWORD presentMs = 0;   // how long each Present blocks (a test seam)
};

// Makes a device for params, which are completed (the client size of a
// windowed device, the default format and count) and written back as
// Direct3D does; a D3DERR_* code when it cannot be made.
HRESULT CreateDevice(const DeviceSetup& setup, D3DPRESENT_PARAMETERS& params, IDirect3DDevice9** device);

} // namespace qplat::d3d9
