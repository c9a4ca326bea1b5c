// Test seams of the Direct3D 9 layer: injected faults, headless devices, the
// display-mode list, device loss, the call trace, counters and back-buffer
// read-back. Tests and benchmarks use these, and the game's --title-frame
// option reads its frame back; the engine never does.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qplat {

// Faults apply to objects created after they are set.
struct D3D9Faults {
    bool failCreate = false;          // Direct3DCreate9 returns null
    int failCreateDeviceAttempts = 0; // the first n CreateDevice calls fail
    bool noShaderSupport = false;     // caps report no vertex or pixel shaders
    bool noFullScreenFormats = false; // CheckDeviceType refuses every format
    bool failGetDeviceCaps = false;
    bool failGetRenderTarget = false;
    bool failGetDepthStencil = false;
    bool failSetViewport = false;
    // The GL back end takes the driver for one without these (GL before 4.4
    // and 4.3): vertices stream through glBufferSubData, and sprites from
    // several textures are draws of their own.
    bool noPersistentMapping = false;
    bool noCopyImage = false;
    // Each Present blocks this long, as a swap does on a display slower
    // than the game's pace (Sleep: a test clock that sleeps advances).
    DWORD presentMs = 0;
};
void SetD3D9Faults(const D3D9Faults& faults);
D3D9Faults GetD3D9Faults();

// Headless devices make no GL context: resources keep their CPU data and draws
// are counted, not executed.
void SetD3D9Headless(bool headless);
bool D3D9Headless();

// Replaces the display modes that SDL reports (an empty list means none).
void SetD3D9DisplayModes(const std::vector<D3DDISPLAYMODE>& modes);
void ClearD3D9DisplayModes();

// Loses the device: BeginScene and Present fail; TestCooperativeLevel reports
// D3DERR_DEVICELOST `lostChecks` times, then D3DERR_DEVICENOTRESET until a Reset.
void D3D9LoseDevice(IDirect3DDevice9* device, int lostChecks);
// The next n Reset calls fail.
void D3D9FailResets(IDirect3DDevice9* device, int n);

// The call trace: every device call while tracing is on.
struct D3D9Call {
    std::string method;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
};
void D3D9SetTracing(IDirect3DDevice9* device, bool on);
std::vector<D3D9Call> D3D9Trace(IDirect3DDevice9* device);
void D3D9ClearTrace(IDirect3DDevice9* device);
// Calls of one method in the trace (with first argument `a` when given).
int D3D9CountCalls(IDirect3DDevice9* device, const std::string& method);
int D3D9CountCalls(IDirect3DDevice9* device, const std::string& method, std::uint64_t a);

struct D3D9Stats {
    std::uint64_t draws = 0;       // draw calls made on the device
    std::uint64_t primitives = 0;
    std::uint64_t glDraws = 0;     // draw calls sent to GL
    std::uint64_t presents = 0;    // frames put on the window
    std::uint64_t clears = 0;
    std::uint64_t resets = 0;
    std::uint64_t glCalls = 0;     // GL calls the device made
    std::uint64_t uploadBytes = 0; // bytes it sent to GL: vertices, indices, texels, uniforms
    // uploadBytes by kind (they add up to it).
    std::uint64_t streamVertexBytes = 0; // user-pointer vertices written to the stream ring
    std::uint64_t streamIndexBytes = 0;  // user-pointer indices written to the index ring
    std::uint64_t bufferBytes = 0;       // vertex and index buffers filled from their CPU copy
    std::uint64_t texelBytes = 0;        // texture uploads
    std::uint64_t uniformBytes = 0;      // uniforms and constant vertex attributes
};
D3D9Stats D3D9GetStats(IDirect3DDevice9* device);
void D3D9ResetStats(IDirect3DDevice9* device);

// GL programs compiled and linked so far by every device of the process
// (fixed-function variants and effect passes).
std::uint64_t D3D9ProgramBuilds();

// Reads the back buffer (row 0 at the top) as D3DCOLOR values; false when headless.
bool D3D9ReadBackBuffer(IDirect3DDevice9* device, std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height);
D3DCOLOR D3D9ReadPixel(IDirect3DDevice9* device, UINT x, UINT y);
// The last frame the device put on its window, as the window showed it (row 0
// at the top): in full screen on a desktop of another size the back buffer
// scaled with its bars, else the back buffer. False when headless.
bool D3D9ReadWindowFrame(IDirect3DDevice9* device, std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height);
// Bytes a texture keeps in memory for its texels besides GL's: its levels'
// CPU copies and what it makes them from.
std::size_t D3D9TextureCpuBytes(IDirect3DTexture9* texture);
// Bytes the array textures that merged sprite draws read from take in GL.
std::size_t D3D9TextureArrayBytes(IDirect3DDevice9* device);
// Sends the pending merged draw to GL (tests and benchmarks).
void D3D9Flush(IDirect3DDevice9* device);
// True when the device draws with GL.
bool D3D9HasGl(IDirect3DDevice9* device);
// Whether consecutive user-pointer draws are merged (on by default).
void D3D9SetMergeDraws(IDirect3DDevice9* device, bool on);

} // namespace qplat
