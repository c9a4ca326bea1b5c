// GL names die on the drawing thread, at its next collection.
#include "platform/d3d9/Core.h"

namespace qplat::d3d9 {

// Makes no GL call, so any thread may queue a name. Once gl is false the name is dropped, since
// objects go with their context.
void Core::Defer(std::vector<GLuint>& dead, GLuint name)
{
    if (name == 0)
        return;
    std::lock_guard l(lock);
    if (gl)
        dead.push_back(name);
}

void Core::CollectGarbage()
{
    std::vector<GLuint> b, t, r, p, s;
    {
        // The lists are emptied under the lock but worked through outside it, so forgetTexture may
        // itself queue names without deadlocking.
        std::lock_guard l(lock);
        b.swap(deadBuffers);
        t.swap(deadTextures);
        r.swap(deadRenderbuffers);
        p.swap(deadPrograms);
        s.swap(deadSamplers);
    }
    if (!b.empty() || !t.empty() || !r.empty() || !p.empty() || !s.empty())
        ++deletions;
    for (GLuint name : p)
        glDeleteProgram(name);
    if (!s.empty())
        glDeleteSamplers(static_cast<GLsizei>(s.size()), s.data());
    if (!b.empty())
        glDeleteBuffers(static_cast<GLsizei>(b.size()), b.data());
    // Users of a texture are told while its name is still valid, before GL can give it out again.
    for (GLuint name : t)
        if (forgetTexture)
            forgetTexture(name);
    if (!t.empty())
        glDeleteTextures(static_cast<GLsizei>(t.size()), t.data());
    if (!r.empty())
        glDeleteRenderbuffers(static_cast<GLsizei>(r.size()), r.data());
}

} // namespace qplat::d3d9
