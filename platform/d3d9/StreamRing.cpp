#include "platform/d3d9/StreamRing.h"

#include <algorithm>
#include <cstring>

namespace qplat::d3d9 {

namespace {

// A fence not reached within this is waited on again.
constexpr GLuint64 kFenceWaitNs = 1'000'000'000;

} // namespace

void StreamRing::Open(GLenum target, std::size_t size, bool persistent, GLuint* bound)
{
    m_target = target;
    m_bound = bound;
    m_wantPersistent = persistent;
    Allocate(size);
}

void StreamRing::Release()
{
    for (GLsync& f : m_fences) {
        if (f != nullptr)
            glDeleteSync(f);
        f = nullptr;
    }
    if (m_name != 0) {
        if (m_map != nullptr) {
            Bind();
            glUnmapBuffer(m_target);
        }
        glDeleteBuffers(1, &m_name);
        if (*m_bound == m_name)
            *m_bound = 0;
    }
    m_name = 0;
    m_map = nullptr;
    m_size = m_used = 0;
}

void StreamRing::Bind()
{
    if (*m_bound != m_name) {
        glBindBuffer(m_target, m_name);
        *m_bound = m_name;
    }
}

void StreamRing::Allocate(std::size_t size)
{
    Release();
    glGenBuffers(1, &m_name);
    Bind();
    m_size = size;
    m_used = 0;
    m_quarter = 0;
    if (m_wantPersistent) {
        const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glBufferStorage(m_target, static_cast<GLsizeiptr>(size), nullptr, flags);
        m_map = static_cast<unsigned char*>(glMapBufferRange(m_target, 0, static_cast<GLsizeiptr>(size), flags));
        if (m_map != nullptr)
            return;
        // Not mapped after all: a plain buffer under a new name.
        glDeleteBuffers(1, &m_name);
        *m_bound = 0;
        glGenBuffers(1, &m_name);
        Bind();
        m_wantPersistent = false;
    }
    glBufferData(m_target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
}

void StreamRing::Guard(std::size_t begin, std::size_t end, bool wrapped)
{
    const std::size_t quarter = m_size / kQuarters;
    const int first = static_cast<int>(std::min<std::size_t>(begin / quarter, kQuarters - 1));
    const int last = static_cast<int>(std::min<std::size_t>((end - 1) / quarter, kQuarters - 1));
    if (wrapped || first != m_quarter) {
        // Every draw that reads the quarters left behind has been sent: a
        // fence after them. A lap that ends where it began fences all four.
        int q = m_quarter;
        do {
            if (m_fences[q] != nullptr)
                glDeleteSync(m_fences[q]);
            m_fences[q] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            q = (q + 1) % kQuarters;
        } while (q != first);
    }
    // The quarters written now wait for the draws that read them last lap.
    for (int q = first;; q = (q + 1) % kQuarters) {
        if (GLsync f = m_fences[q]) {
            while (glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNs) == GL_TIMEOUT_EXPIRED) {
            }
            glDeleteSync(f);
            m_fences[q] = nullptr;
        }
        if (q == last)
            break;
    }
    m_quarter = last;
}

std::size_t StreamRing::Write(const void* data, std::size_t bytes, std::size_t align)
{
    std::size_t at = (m_used + align - 1) / align * align;
    bool wrapped = false;
    if (at + bytes > m_size) {
        if (bytes > m_size / 2) {
            // More than the ring takes in one piece: a larger ring.
            Allocate(std::max(bytes * 2, m_size * 2));
        } else {
            wrapped = true;
            if (m_map == nullptr) {
                // The draws sent so far keep the old storage.
                Bind();
                glBufferData(m_target, static_cast<GLsizeiptr>(m_size), nullptr, GL_STREAM_DRAW);
            }
        }
        at = 0;
    }
    if (m_map != nullptr) {
        Guard(at, at + bytes, wrapped);
        std::memcpy(m_map + at, data, bytes);
        CountGlBytes(bytes, StreamKind(m_target)); // sent to GL as surely as through a call
    } else {
        Bind();
        glBufferSubData(m_target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), data);
    }
    m_used = at + bytes;
    return at;
}

} // namespace qplat::d3d9
