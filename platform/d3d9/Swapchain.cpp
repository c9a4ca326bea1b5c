#include "platform/d3d9/Swapchain.h"

#include <cstddef>

namespace qplat::d3d9 {

bool Swapchain::Resize(UINT width, UINT height, bool depthStencil)
{
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    if (m_color == 0)
        glGenTextures(1, &m_color);
    glBindTexture(GL_TEXTURE_2D, m_color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (m_depthStencil == 0)
        glGenRenderbuffers(1, &m_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    if (m_framebuffer == 0)
        glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_color, 0);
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
    m_framebuffer = m_color = m_depthStencil = 0;
}

void Swapchain::Present(SDL_Window* window, UINT width, UINT height)
{
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window, &ww, &wh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Row 0 of the back buffer is the top of the picture.
    const auto bw = static_cast<GLint>(width);
    const auto bh = static_cast<GLint>(height);
    glBlitFramebuffer(0, 0, bw, bh, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, bw == ww && bh == wh ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window);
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
