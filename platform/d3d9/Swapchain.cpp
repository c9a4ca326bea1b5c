/*
 * Keeps a framebuffer for drawing and copies it to the window, in one blit when the sizes match or
 * in two through a frame of the window's size when they differ. Present notes in m_lastScaled
 * which way it went, and ReadWindowFrame goes by that to pick the framebuffer it reads. GL names
 * are generated when first needed and are zero otherwise, so Resize can be repeated and can follow
 * Release. The methods change framebuffer bindings without restoring them, so a caller has to bind
 * its own target again afterwards.
 */
#include "platform/d3d9/Swapchain.h"

#include "platform/win32/Window.h"

#include <cstddef>

namespace qplat::d3d9 {

bool Swapchain::Resize(UINT width, UINT height, bool depthStencil)
{
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    // A repeated call keeps the names and only redefines the storage behind them, so a name
    // obtained earlier from ColorTexture() stays valid.
    if (m_color == 0)
        glGenTextures(1, &m_color);
    glBindTexture(GL_TEXTURE_2D, m_color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 is allocated. With GL's default maximum level, a mipmapping filter would find
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (m_depthStencil == 0)
        glGenRenderbuffers(1, &m_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    if (m_framebuffer == 0)
        glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_color, 0);
    // Attaching 0 detaches what an earlier call may have attached; the renderbuffer keeps its
    // storage either way.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencil ? m_depthStencil : 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void Swapchain::Release()
{
    if (m_framebuffer != 0)
        glDeleteFramebuffers(1, &m_framebuffer);
    if (m_color != 0)
        glDeleteTextures(1, &m_color);
    if (m_depthStencil != 0)
        glDeleteRenderbuffers(1, &m_depthStencil);
    if (m_frame != 0)
        glDeleteFramebuffers(1, &m_frame);
    if (m_frameColor != 0)
        glDeleteRenderbuffers(1, &m_frameColor);
    m_framebuffer = m_color = m_depthStencil = m_frame = m_frameColor = 0;
    // A size of zero differs from the drawable sizes Present lets through, so the next
    // ComposeScaled gives its new renderbuffer storage.
    m_frameWidth = m_frameHeight = 0;
    m_lastScaled = false;
}

// Reads from the framebuffer Present has bound for reading, and relies on its scissor and colour
// mask settings, which glClear obeys. Leaves m_frame bound for drawing, also on failure.
bool Swapchain::ComposeScaled(UINT width, UINT height, int frameWidth, int frameHeight)
{
    if (m_frame == 0) {
        glGenFramebuffers(1, &m_frame);
        glGenRenderbuffers(1, &m_frameColor);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_frame);
    if (m_frameWidth != frameWidth || m_frameHeight != frameHeight) {
        glBindRenderbuffer(GL_RENDERBUFFER, m_frameColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, frameWidth, frameHeight);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_frameColor);
        m_frameWidth = frameWidth;
        m_frameHeight = frameHeight;
    }
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    // The bars.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const RECT r = qplat::PictureRect(static_cast<int>(width), static_cast<int>(height), frameWidth, frameHeight);
    // Both keep row 0 at the top: no flip here.
    glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), r.left, r.top, r.right, r.bottom,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    return true;
}

void Swapchain::Present(SDL_Window* window, UINT width, UINT height)
{
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window, &ww, &wh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A scissor left over from drawing would clip the blits as well as the clear.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Row 0 of the back buffer is the top of the picture.
    const auto bw = static_cast<GLint>(width);
    const auto bh = static_cast<GLint>(height);
    // The size tests come first, so a drawable of zero size never reaches ComposeScaled. If
    // composing fails, the plain blit below stretches the picture over the whole drawable.
    m_lastScaled = (bw != ww || bh != wh) && ww > 0 && wh > 0 && ComposeScaled(width, height, ww, wh);
    if (m_lastScaled) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_frame);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The destination runs from wh down to 0, which flips the rows: with wh = 480, source row
        // 0 lands in window row 479, the top one in GL.
        glBlitFramebuffer(0, 0, ww, wh, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, bw, bh, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    SDL_GL_SwapWindow(window);
}

void Swapchain::ReadWindowFrame(UINT backBufferWidth, UINT backBufferHeight, bool opaque,
                                std::vector<D3DCOLOR>& out, UINT& width, UINT& height)
{
    if (!m_lastScaled) {
        width = backBufferWidth;
        height = backBufferHeight;
        out.assign(static_cast<std::size_t>(width) * height, 0);
        ReadBack(0, 0, width, height, opaque, out.data());
        return;
    }
    width = static_cast<UINT>(m_frameWidth);
    height = static_cast<UINT>(m_frameHeight);
    out.assign(static_cast<std::size_t>(width) * height, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_frame);
    glReadPixels(0, 0, m_frameWidth, m_frameHeight, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The blit carried the back buffer's alpha along, so it is set to 1 here whatever `opaque`
    // says.
    for (D3DCOLOR& c : out)
        c |= 0xFF000000u;
}

void Swapchain::ReadBack(UINT x, UINT y, UINT w, UINT h, bool opaque, D3DCOLOR* out)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                 GL_BGRA, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (opaque)
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
            out[i] |= 0xFF000000u;
}

} // namespace qplat::d3d9
