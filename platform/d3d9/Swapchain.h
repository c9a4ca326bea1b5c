// The off-screen back buffer a device draws into (an RGBA8 colour texture and
// a depth-24/stencil-8 renderbuffer on one framebuffer), and its way onto the
// window at Present. Row 0 is the top of the picture, as in Direct3D.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include <SDL.h>

#include <vector>

#include "platform/d3d9/GlCalls.h"

namespace qplat::d3d9 {

class Swapchain {
public:
    Swapchain() = default;
    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;

    // Makes or resizes the back buffer; the depth-stencil renderbuffer is
    // attached when the device has an automatic one. False when the
    // framebuffer is not complete.
    bool Resize(UINT width, UINT height, bool depthStencil);
    // Deletes the GL objects (context current).
    void Release();

    GLuint Framebuffer() const { return m_framebuffer; }
    GLuint ColorTexture() const { return m_color; }
    GLuint DepthStencil() const { return m_depthStencil; }

    // Blits width by height texels onto the window, flipped into GL's
    // lower-left window origin, and swaps. A drawable of another size (full
    // screen on a desktop of another size) shows the picture scaled to fit,
    // proportions kept, black bars beside it: composed in a frame of the
    // drawable's size first, which then goes onto the window as it is.
    void Present(SDL_Window* window, UINT width, UINT height);
    // The last frame put on the window, row 0 at the top, and its size; the
    // back buffer itself when it went on unscaled.
    void ReadWindowFrame(UINT backBufferWidth, UINT backBufferHeight, bool opaque, std::vector<D3DCOLOR>& out,
                         UINT& width, UINT& height);
    // Texels from (x, y), w by h, rows as GL gives them; `opaque` for a back
    // buffer without alpha, which reads alpha 1.
    void ReadBack(UINT x, UINT y, UINT w, UINT h, bool opaque, D3DCOLOR* out);

private:
    bool ComposeScaled(UINT width, UINT height, int frameWidth, int frameHeight);

    // The window's frame when the picture is scaled (row 0 at the top).
    GLuint m_frame = 0;
    GLuint m_frameColor = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    bool m_lastScaled = false;
    GLuint m_color = 0;
    GLuint m_depthStencil = 0;
    GLuint m_framebuffer = 0;
};

} // namespace qplat::d3d9
