// The GL context of a device: 3.3 core with clip control, on the device
// window, set up for Direct3D's conventions (upper-left origin, depth 0..1,
// byte-aligned rows).
#pragma once

#include <SDL.h>

#include "platform/d3d9/GlCalls.h"

namespace qplat::d3d9 {

class Context {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { Destroy(); }

    // Makes the context and leaves it current on this thread; false when the
    // driver offers no GL 3.3 core context with clip control on the window.
    bool Create(SDL_Window* window, bool vsync);
    void Destroy();
    void MakeCurrent();

    SDL_Window* Window() const { return m_window; }

private:
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    GLuint m_vertexArray = 0; // core profiles draw with a vertex array bound
};

} // namespace qplat::d3d9
