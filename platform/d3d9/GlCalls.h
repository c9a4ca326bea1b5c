// Every GL call of the layer goes through here, so that a device can count
// the calls and the bytes it sends (D3D9Stats::glCalls, uploadBytes and its
// kinds). The
// layer's files include this instead of <epoxy/gl.h>: each GL name below is
// epoxy's entry point behind a counter of the device whose context is
// current on this thread. The cost is a thread-local load and an add.
#pragma once

#include "platform/d3d9/D3D9Testing.h"

#include <epoxy/gl.h>

#include <cstdint>

namespace qplat::d3d9 {

// The counters of the device whose context is current on this thread; null
// when none is.
extern constinit thread_local D3D9Stats* t_glStats;

// Adds one to the device's call count before the entry point runs, so a call GL then rejects is
// counted too. With no device current on this thread the pointer is null and nothing is counted,
// yet the GL call itself still goes ahead.
inline void CountGl()
{
    // The thread-local is read once into a local, so the test and the add use the same pointer.
    if (D3D9Stats* s = t_glStats)
        ++s->glCalls;
}

// A call that sends bytes of one kind (a counter of D3D9Stats).
inline void CountGl(std::uint64_t bytes, std::uint64_t D3D9Stats::* kind)
{
    // kind is a pointer to member, which lets one function serve the buffer, stream, texel and
    // uniform counters.
    if (D3D9Stats* s = t_glStats) {
        ++s->glCalls;
        // The bytes go into the total and into one kind, so the kinds split uploadBytes rather
        // than add to it. Passing &D3D9Stats::uploadBytes as the kind would count the same bytes
        // twice.
        s->uploadBytes += bytes;
        s->*kind += bytes;
    }
}

// Bytes that reach GL without a call (a mapped buffer).
inline void CountGlBytes(std::uint64_t bytes, std::uint64_t D3D9Stats::* kind)
{
    // glCalls stays as it is: writing through a mapped pointer is a plain memory store, and the
    // mapping itself was counted by glMapBufferRange.
    if (D3D9Stats* s = t_glStats) {
        s->uploadBytes += bytes;
        s->*kind += bytes;
    }
}

// What bytes written to a buffer bound at target are: a stream ring's
// writes are sub-data (or mapped), a buffer's fill is whole-store data.
inline std::uint64_t D3D9Stats::* StreamKind(GLenum target)
{
    // Any target other than the element array counts as vertex data, so a further kind of stream
    // would need its own case here.
    return target == GL_ELEMENT_ARRAY_BUFFER ? &D3D9Stats::streamIndexBytes : &D3D9Stats::streamVertexBytes;
}

// A GL entry point counted as one call that sends nothing.
template <auto& Fn>
struct CountedGl {
    // Fn is bound by reference because epoxy's entry points are function pointer variables that it
    // fills in when first used; each call reads the pointer as it is by then. Arguments are taken
    // by value with their own deduced types and converted when Fn is called.
    template <class... A>
    static auto Call(A... a)
    {
        // Counting first lets the result be returned directly, and the same form then works for
        // entry points that return void.
        CountGl();
        return Fn(a...);
    }
};

// Bytes a texel of a pixel transfer takes.
inline std::uint64_t GlTexelBytes(GLenum format, GLenum type)
{
    // Four channels is the fallback, which covers GL_RGBA and GL_BGRA; the formats with fewer are
    // picked out below.
    std::uint64_t channels = 4;
    if (format == GL_RED)
        channels = 1;
    else if (format == GL_RG)
        channels = 2;
    else if (format == GL_RGB || format == GL_BGR)
        channels = 3;
    // The type decides whether the channels matter: GL_RGB with GL_UNSIGNED_BYTE takes 3 bytes and
    // GL_RED with GL_FLOAT takes 4, while a packed type holds the whole texel in one value. A type
    // not listed counts 2 bytes whatever the format, so a newly used type of another size needs
    // its own case.
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE: return channels;
    case GL_FLOAT: return channels * 4;
    case GL_UNSIGNED_INT_8_8_8_8_REV: return 4;
    default: return 2; // the packed 16-bit types
    }
}

// The calls that send data, counted with what they send.
inline void CountedBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    // Null data makes a store without filling it, so the call counts but no bytes do. Otherwise
    // size must not be negative, as the cast would turn it into a huge count.
    CountGl(data != nullptr ? static_cast<std::uint64_t>(size) : 0, &D3D9Stats::bufferBytes);
    epoxy_glBufferData(target, size, data, usage);
}
inline void CountedBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    // The target picks the counter: bytes for GL_ELEMENT_ARRAY_BUFFER count as stream indices, the
    // rest as stream vertices.
    CountGl(static_cast<std::uint64_t>(size), StreamKind(target));
    epoxy_glBufferSubData(target, offset, size, data);
}
inline void CountedTexImage2D(GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height, GLint border,
                              GLenum format, GLenum type, const void* data)
{
    // Both sides are widened before they are multiplied, since a 16384 x 16384 image at 16 bytes a
    // texel is 2^32 bytes, one more than 32 bits hold. A 256 x 128 image in GL_BGRA with
    // GL_UNSIGNED_INT_8_8_8_8_REV counts 32768 * 4 = 131072. Null data allocates the level and
    // counts no bytes. Row padding set with glPixelStorei is not included.
    CountGl(data != nullptr ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                  GlTexelBytes(format, type)
                            : 0,
            &D3D9Stats::texelBytes);
    epoxy_glTexImage2D(target, level, internal, width, height, border, format, type, data);
}
inline void CountedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                 GLenum format, GLenum type, const void* data)
{
    // Counts just the rectangle replaced, not the whole level. There is no test for null as in
    // CountedTexImage2D, because this call allocates nothing and exists to transfer texels.
    CountGl(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * GlTexelBytes(format, type),
            &D3D9Stats::texelBytes);
    epoxy_glTexSubImage2D(target, level, x, y, width, height, format, type, data);
}

// Uniforms: count values of `Bytes` bytes each.
template <auto& Fn, std::uint64_t Bytes>
struct CountedUniformV {
    // T is deduced from the pointer, so the float and the integer vector calls share this
    // template.
    template <class T>
    static void Call(GLint location, GLsizei count, const T* values)
    {
        // Bytes is the size of one element of the array: glUniform4fv with a count of 3 adds 16 *
        // 3 = 48. A location of -1, which GL ignores silently, is counted like any other.
        CountGl(Bytes * static_cast<std::uint64_t>(count), &D3D9Stats::uniformBytes);
        Fn(location, count, values);
    }
};
// Apart from CountedUniformV because the matrix calls take a transpose flag between the count and
// the values.
template <auto& Fn, std::uint64_t Bytes>
struct CountedUniformMatrix {
    static void Call(GLint location, GLsizei count, GLboolean transpose, const GLfloat* values)
    {
        CountGl(Bytes * static_cast<std::uint64_t>(count), &D3D9Stats::uniformBytes);
        Fn(location, count, transpose, values);
    }
};
// Bytes is given by the macro and not summed from the arguments, whose types may differ from the
// entry point's: a double literal passed to glUniform1f is 8 bytes here but reaches GL as a 4-byte
// float.
template <auto& Fn, std::uint64_t Bytes>
struct CountedUniform {
    template <class... A>
    static void Call(A... a)
    {
        CountGl(Bytes, &D3D9Stats::uniformBytes);
        Fn(a...);
    }
};

} // namespace qplat::d3d9

// The argument stands next to ##, so the preprocessor pastes it without expanding it first;
// glClear becomes epoxy_glClear even though glClear is itself a macro by then. The leading ::
// makes the result work from whatever namespace the caller is in.
#define QGL_COUNTED(name) ::qplat::d3d9::CountedGl<epoxy_##name>::Call

#undef glBufferData
// epoxy's header has already defined these names as macros, so each must be undefined before it
// gets a new meaning. The wrappers above call the epoxy_ names directly and so do not come back
// through these macros.
#define glBufferData ::qplat::d3d9::CountedBufferData
#undef glBufferSubData
#define glBufferSubData ::qplat::d3d9::CountedBufferSubData
#undef glTexImage2D
#define glTexImage2D ::qplat::d3d9::CountedTexImage2D
#undef glTexSubImage2D
#define glTexSubImage2D ::qplat::d3d9::CountedTexSubImage2D

#undef glUniform1f
// The number is the size of the values alone, without the location: components times 4 bytes.
// Nothing checks it against the entry point, so a new line must get it right.
#define glUniform1f ::qplat::d3d9::CountedUniform<epoxy_glUniform1f, 4>::Call
#undef glUniform1i
#define glUniform1i ::qplat::d3d9::CountedUniform<epoxy_glUniform1i, 4>::Call
#undef glUniform2i
#define glUniform2i ::qplat::d3d9::CountedUniform<epoxy_glUniform2i, 8>::Call
#undef glUniform4f
#define glUniform4f ::qplat::d3d9::CountedUniform<epoxy_glUniform4f, 16>::Call
#undef glUniform4i
#define glUniform4i ::qplat::d3d9::CountedUniform<epoxy_glUniform4i, 16>::Call
#undef glVertexAttrib4f
// A constant vertex attribute is four floats sent by a call, much like a uniform, and is counted
// with the uniform bytes.
#define glVertexAttrib4f ::qplat::d3d9::CountedUniform<epoxy_glVertexAttrib4f, 16>::Call
#undef glUniform1fv
// Here the number is the size of one array element; the template multiplies it by the count.
#define glUniform1fv ::qplat::d3d9::CountedUniformV<epoxy_glUniform1fv, 4>::Call
#undef glUniform1iv
#define glUniform1iv ::qplat::d3d9::CountedUniformV<epoxy_glUniform1iv, 4>::Call
#undef glUniform2fv
#define glUniform2fv ::qplat::d3d9::CountedUniformV<epoxy_glUniform2fv, 8>::Call
#undef glUniform3fv
#define glUniform3fv ::qplat::d3d9::CountedUniformV<epoxy_glUniform3fv, 12>::Call
#undef glUniform4fv
#define glUniform4fv ::qplat::d3d9::CountedUniformV<epoxy_glUniform4fv, 16>::Call
#undef glUniformMatrix3fv
#define glUniformMatrix3fv ::qplat::d3d9::CountedUniformMatrix<epoxy_glUniformMatrix3fv, 36>::Call
#undef glUniformMatrix3x4fv
// GL names the columns first, so this is 3 columns of 4 rows: 12 floats, 48 bytes.
#define glUniformMatrix3x4fv ::qplat::d3d9::CountedUniformMatrix<epoxy_glUniformMatrix3x4fv, 48>::Call
#undef glUniformMatrix4fv
#define glUniformMatrix4fv ::qplat::d3d9::CountedUniformMatrix<epoxy_glUniformMatrix4fv, 64>::Call

// The rest: one call each.
#undef glActiveTexture
// A GL name without a pair of lines in this list still works but goes straight to epoxy uncounted,
// so a new entry point used by the layer has to be added here.
#define glActiveTexture QGL_COUNTED(glActiveTexture)
#undef glAttachShader
#define glAttachShader QGL_COUNTED(glAttachShader)
#undef glBindAttribLocation
#define glBindAttribLocation QGL_COUNTED(glBindAttribLocation)
#undef glBindBuffer
#define glBindBuffer QGL_COUNTED(glBindBuffer)
#undef glBindFragDataLocation
#define glBindFragDataLocation QGL_COUNTED(glBindFragDataLocation)
#undef glBindFramebuffer
#define glBindFramebuffer QGL_COUNTED(glBindFramebuffer)
#undef glBindRenderbuffer
#define glBindRenderbuffer QGL_COUNTED(glBindRenderbuffer)
#undef glBindSampler
#define glBindSampler QGL_COUNTED(glBindSampler)
#undef glBindTexture
#define glBindTexture QGL_COUNTED(glBindTexture)
#undef glBindVertexArray
#define glBindVertexArray QGL_COUNTED(glBindVertexArray)
#undef glBlendColor
#define glBlendColor QGL_COUNTED(glBlendColor)
#undef glBlendEquation
#define glBlendEquation QGL_COUNTED(glBlendEquation)
#undef glBlendEquationSeparate
#define glBlendEquationSeparate QGL_COUNTED(glBlendEquationSeparate)
#undef glBlendFunc
#define glBlendFunc QGL_COUNTED(glBlendFunc)
#undef glBlendFuncSeparate
#define glBlendFuncSeparate QGL_COUNTED(glBlendFuncSeparate)
#undef glBlitFramebuffer
#define glBlitFramebuffer QGL_COUNTED(glBlitFramebuffer)
#undef glCheckFramebufferStatus
#define glCheckFramebufferStatus QGL_COUNTED(glCheckFramebufferStatus)
#undef glClear
#define glClear QGL_COUNTED(glClear)
#undef glClearColor
#define glClearColor QGL_COUNTED(glClearColor)
#undef glClearDepth
#define glClearDepth QGL_COUNTED(glClearDepth)
#undef glClearStencil
#define glClearStencil QGL_COUNTED(glClearStencil)
#undef glClipControl
#define glClipControl QGL_COUNTED(glClipControl)
#undef glColorMask
#define glColorMask QGL_COUNTED(glColorMask)
#undef glCompileShader
#define glCompileShader QGL_COUNTED(glCompileShader)
#undef glCreateProgram
#define glCreateProgram QGL_COUNTED(glCreateProgram)
#undef glCreateShader
#define glCreateShader QGL_COUNTED(glCreateShader)
#undef glCullFace
#define glCullFace QGL_COUNTED(glCullFace)
#undef glDeleteBuffers
#define glDeleteBuffers QGL_COUNTED(glDeleteBuffers)
#undef glDeleteFramebuffers
#define glDeleteFramebuffers QGL_COUNTED(glDeleteFramebuffers)
#undef glDeleteProgram
#define glDeleteProgram QGL_COUNTED(glDeleteProgram)
#undef glDeleteRenderbuffers
#define glDeleteRenderbuffers QGL_COUNTED(glDeleteRenderbuffers)
#undef glDeleteSamplers
#define glDeleteSamplers QGL_COUNTED(glDeleteSamplers)
#undef glDeleteShader
#define glDeleteShader QGL_COUNTED(glDeleteShader)
#undef glDeleteTextures
#define glDeleteTextures QGL_COUNTED(glDeleteTextures)
#undef glDetachShader
#define glDetachShader QGL_COUNTED(glDetachShader)
#undef glReleaseShaderCompiler
#define glReleaseShaderCompiler QGL_COUNTED(glReleaseShaderCompiler)
#undef glDeleteVertexArrays
#define glDeleteVertexArrays QGL_COUNTED(glDeleteVertexArrays)
#undef glDepthFunc
#define glDepthFunc QGL_COUNTED(glDepthFunc)
#undef glDepthMask
#define glDepthMask QGL_COUNTED(glDepthMask)
#undef glDepthRange
#define glDepthRange QGL_COUNTED(glDepthRange)
#undef glDisable
#define glDisable QGL_COUNTED(glDisable)
#undef glDisableVertexAttribArray
#define glDisableVertexAttribArray QGL_COUNTED(glDisableVertexAttribArray)
#undef glBufferStorage
// Counts the call but no bytes, even if initial data is passed.
#define glBufferStorage QGL_COUNTED(glBufferStorage)
#undef glMapBufferRange
// The size mapped says nothing of how much gets written, so whoever writes through the pointer
// reports the bytes with CountGlBytes.
#define glMapBufferRange QGL_COUNTED(glMapBufferRange)
#undef glUnmapBuffer
#define glUnmapBuffer QGL_COUNTED(glUnmapBuffer)
#undef glFenceSync
#define glFenceSync QGL_COUNTED(glFenceSync)
#undef glClientWaitSync
// The wait's result passes through the template, so callers can test it as usual. Each poll in a
// loop counts as a call.
#define glClientWaitSync QGL_COUNTED(glClientWaitSync)
#undef glDeleteSync
#define glDeleteSync QGL_COUNTED(glDeleteSync)
#undef glCopyImageSubData
// Copies between images inside GL, so no bytes are sent.
#define glCopyImageSubData QGL_COUNTED(glCopyImageSubData)
#undef glTexImage3D
// Unlike glTexImage2D this adds no texel bytes, which fits making a store with null data; texels
// passed here would not show in texelBytes.
#define glTexImage3D QGL_COUNTED(glTexImage3D)
#undef glDrawElementsInstancedBaseVertex
#define glDrawElementsInstancedBaseVertex QGL_COUNTED(glDrawElementsInstancedBaseVertex)
#undef glDrawArrays
#define glDrawArrays QGL_COUNTED(glDrawArrays)
#undef glDrawElements
// The index offset has to arrive as a pointer, such as nullptr for the buffer's start: a literal 0
// would be deduced as int and would not convert inside the template. The same holds for
// glVertexAttribPointer.
#define glDrawElements QGL_COUNTED(glDrawElements)
#undef glDrawElementsBaseVertex
#define glDrawElementsBaseVertex QGL_COUNTED(glDrawElementsBaseVertex)
#undef glEnable
#define glEnable QGL_COUNTED(glEnable)
#undef glEnableVertexAttribArray
#define glEnableVertexAttribArray QGL_COUNTED(glEnableVertexAttribArray)
#undef glFinish
#define glFinish QGL_COUNTED(glFinish)
#undef glFramebufferRenderbuffer
#define glFramebufferRenderbuffer QGL_COUNTED(glFramebufferRenderbuffer)
#undef glFramebufferTexture2D
#define glFramebufferTexture2D QGL_COUNTED(glFramebufferTexture2D)
#undef glFrontFace
#define glFrontFace QGL_COUNTED(glFrontFace)
#undef glGenBuffers
#define glGenBuffers QGL_COUNTED(glGenBuffers)
#undef glGenFramebuffers
#define glGenFramebuffers QGL_COUNTED(glGenFramebuffers)
#undef glGenRenderbuffers
#define glGenRenderbuffers QGL_COUNTED(glGenRenderbuffers)
#undef glGenSamplers
#define glGenSamplers QGL_COUNTED(glGenSamplers)
#undef glGenTextures
#define glGenTextures QGL_COUNTED(glGenTextures)
#undef glGenVertexArrays
#define glGenVertexArrays QGL_COUNTED(glGenVertexArrays)
#undef glGetProgramInfoLog
#define glGetProgramInfoLog QGL_COUNTED(glGetProgramInfoLog)
#undef glGetProgramiv
#define glGetProgramiv QGL_COUNTED(glGetProgramiv)
#undef glGetShaderInfoLog
#define glGetShaderInfoLog QGL_COUNTED(glGetShaderInfoLog)
#undef glGetShaderiv
#define glGetShaderiv QGL_COUNTED(glGetShaderiv)
#undef glGetTexImage
#define glGetTexImage QGL_COUNTED(glGetTexImage)
#undef glGetUniformLocation
#define glGetUniformLocation QGL_COUNTED(glGetUniformLocation)
#undef glLinkProgram
#define glLinkProgram QGL_COUNTED(glLinkProgram)
#undef glPixelStorei
#define glPixelStorei QGL_COUNTED(glPixelStorei)
#undef glPolygonMode
#define glPolygonMode QGL_COUNTED(glPolygonMode)
#undef glReadPixels
// Bytes read back travel the other way and are not part of uploadBytes, here as in glGetTexImage.
#define glReadPixels QGL_COUNTED(glReadPixels)
#undef glRenderbufferStorage
#define glRenderbufferStorage QGL_COUNTED(glRenderbufferStorage)
#undef glSamplerParameterfv
#define glSamplerParameterfv QGL_COUNTED(glSamplerParameterfv)
#undef glSamplerParameteri
#define glSamplerParameteri QGL_COUNTED(glSamplerParameteri)
#undef glScissor
#define glScissor QGL_COUNTED(glScissor)
#undef glShaderSource
#define glShaderSource QGL_COUNTED(glShaderSource)
#undef glStencilFunc
#define glStencilFunc QGL_COUNTED(glStencilFunc)
#undef glStencilMask
#define glStencilMask QGL_COUNTED(glStencilMask)
#undef glStencilOp
#define glStencilOp QGL_COUNTED(glStencilOp)
#undef glTexParameteri
#define glTexParameteri QGL_COUNTED(glTexParameteri)
#undef glTexParameteriv
#define glTexParameteriv QGL_COUNTED(glTexParameteriv)
#undef glUseProgram
#define glUseProgram QGL_COUNTED(glUseProgram)
#undef glVertexAttribPointer
#define glVertexAttribPointer QGL_COUNTED(glVertexAttribPointer)
#undef glViewport
#define glViewport QGL_COUNTED(glViewport)
