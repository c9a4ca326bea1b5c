/*
 * Creates and tears down the GL context that a device draws with. Create asks SDL for the context,
 * makes it current, tests what the driver really gave, and only then sets the state that stays for
 * the context's life. Destroy undoes this and does nothing when there is no context.
 */
#include "platform/d3d9/Context.h"

namespace qplat::d3d9 {

// Each thread has its own pointer, null until set on that thread.
constinit thread_local D3D9Stats* t_glStats = nullptr;

namespace {

// GL 3.3 core, and 4.5 or ARB_clip_control for Direct3D's origin and depth range.
bool Usable()
{
    // The version is ten times major plus minor: 33 passes only with the extension, 45 without it.
    // Needs a current context.
    const int version = epoxy_gl_version();
    return version >= 33 && (version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
}

} // namespace

bool Context::Create(SDL_Window* window, bool vsync)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The device draws into its own back buffer; the window needs colour only.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    m_context = SDL_GL_CreateContext(window);
    if (m_context == nullptr)
        return false;
    m_window = window;
    SDL_GL_MakeCurrent(window, m_context);
    if (!Usable()) {
        SDL_GL_DeleteContext(m_context);
        m_context = nullptr;
        m_window = nullptr;
        return false;
    }
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    // Rows are packed without padding: three 16-bit texels take 6 bytes, where GL's default
    // alignment of 4 would step 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
}

void Context::Destroy()
{
    if (m_context == nullptr)
        return;
    // The vertex array is deleted from whichever context is current, so it has to be this one.
    SDL_GL_MakeCurrent(m_window, m_context);
    glDeleteVertexArrays(1, &m_vertexArray);
    m_vertexArray = 0;
    SDL_GL_DeleteContext(m_context);
    m_context = nullptr;
    m_window = nullptr;
}

void Context::MakeCurrent()
{
    SDL_GL_MakeCurrent(m_window, m_context);
}

} // namespace qplat::d3d9
