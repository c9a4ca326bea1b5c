#include "platform/d3d9/GlProgram.h"

#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/VertexLayout.h"

#include <atomic>

namespace qplat::d3d9 {

namespace {

// Programs built so far, in every device of the process: a build stalls the
// frame it lands in, so tests look for builds inside a race.
std::atomic<std::uint64_t> s_programBuilds{0};

GLuint Compile(GLenum kind, const std::string& src, std::string* log)
{
    GLuint s = glCreateShader(kind);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (log != nullptr) {
            char buf[2048] = {};
            glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
            *log += buf;
        }
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string* log)
{
    s_programBuilds.fetch_add(1, std::memory_order_relaxed);
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex, log);
    GLuint fs = vs != 0 ? Compile(GL_FRAGMENT_SHADER, fragment, log) : 0;
    if (vs == 0 || fs == 0) {
        if (vs != 0)
            glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    for (GLuint i = 0; i < kAttrCount; ++i)
        glBindAttribLocation(p, i, kAttrNames[i]);
    glBindFragDataLocation(p, 0, "o_Color");
    glLinkProgram(p);
    // A linked program needs its shader objects no more: detached and
    // deleted, the driver frees their sources and compiled code at once.
    glDetachShader(p, vs);
    glDetachShader(p, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (log != nullptr) {
            char buf[2048] = {};
            glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
            *log += buf;
        }
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

void ReleaseProgramCompiler()
{
    glReleaseShaderCompiler();
}

} // namespace qplat::d3d9

namespace qplat {

std::uint64_t D3D9ProgramBuilds() { return d3d9::s_programBuilds.load(std::memory_order_relaxed); }

} // namespace qplat
