// A small render target that the loading draws into so that the GL driver
// builds its code for a draw state before a race needs it: llvmpipe compiles
// at the first draw of each new combination of program, blend, depth,
// texture shape and vertex layout (30-50 ms of the drawing thread), not when
// a program is linked. Nothing drawn here reaches the window.
#pragma once

#include "engine/graphics/GraphicsDevice.h"
#include "platform/d3d9/D3D9.h"

#include <functional>
#include <vector>

// The target of the back buffer's format with a depth buffer of its own, set
// on the device while it lives, with the race world's states (Set3DStates);
// target, depth buffer, viewport, the three transforms and the device's
// cached states are put back when it goes.
class CWarmTarget {
public:
    static constexpr UINT kSize = 16;

    explicit CWarmTarget(CGraphicsDevice* device);
    ~CWarmTarget();
    CWarmTarget(const CWarmTarget&) = delete;
    CWarmTarget& operator=(const CWarmTarget&) = delete;

    bool Ready() const { return m_ready; }

private:
    static int TransformIndex(D3DTRANSFORMSTATETYPE t) { return t == D3DTS_WORLD ? 0 : t == D3DTS_VIEW ? 1 : 2; }

    CGraphicsDevice* m_device;
    IDirect3DDevice9* m_d3d;
    RenderStateCache m_oldStates;
    IDirect3DSurface9* m_oldTarget = nullptr;
    IDirect3DSurface9* m_oldDepth = nullptr;
    D3DVIEWPORT9 m_oldViewport{};
    D3DMATRIX m_oldTransforms[3]{};
    IDirect3DTexture9* m_texture = nullptr;
    IDirect3DSurface9* m_surface = nullptr;
    IDirect3DSurface9* m_depth = nullptr;
    bool m_ready = false;
    bool m_ownScene = false; // the scene begun here, for draws made outside one
};

// draw() run into a warm target under the race world's states (depth test on
// and off, depth writes on) with each of the given blend modes in force, as
// a model that keeps the device's blend mode may meet them in a race.
void WarmDrawStates(CGraphicsDevice* device, const std::vector<DWORD>& blendModes, const std::function<void()>& draw);
