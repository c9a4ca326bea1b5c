// The buffer that user-pointer draws stream through. Vertices and indices of
// a frame go in one after another at growing offsets and draws read them from
// there; at the end it starts again from the front. Where the driver offers
// persistent mapping (GL 4.4 or ARB_buffer_storage) the buffer stays mapped
// and the bytes are copied straight in, with a fence per quarter so that the
// front is written again only after the draws that read it are done; else
// each write is one glBufferSubData and a new start orphans the storage.
#pragma once

#include "platform/d3d9/GlCalls.h"

#include <cstddef>

namespace qplat::d3d9 {

class StreamRing {
public:
    StreamRing() = default;
    StreamRing(const StreamRing&) = delete;
    StreamRing& operator=(const StreamRing&) = delete;

    // Makes the buffer (context current); size is the smallest it will have.
    // bound is where the caller keeps what is bound to target, kept true here.
    void Open(GLenum target, std::size_t size, bool persistent, GLuint* bound);
    void Release();

    // Copies bytes in at an offset that is a multiple of align (any number,
    // so that the offset counts whole vertices) and returns the offset.
    std::size_t Write(const void* data, std::size_t bytes, std::size_t align);

    GLuint Name() const { return m_name; }
    bool Persistent() const { return m_map != nullptr; }

private:
    static constexpr int kQuarters = 4;
    void Allocate(std::size_t size);
    void Bind();
    // Persistent mapping: fences the quarters left since the last write and
    // waits for those the write at [begin, end) goes into.
    void Guard(std::size_t begin, std::size_t end, bool wrapped);

    GLenum m_target = GL_ARRAY_BUFFER;
    GLuint* m_bound = nullptr;
    bool m_wantPersistent = false;
    GLuint m_name = 0;
    std::size_t m_size = 0;
    std::size_t m_used = 0;
    unsigned char* m_map = nullptr;
    int m_quarter = 0; // where the last write ended
    GLsync m_fences[kQuarters] = {};
};

} // namespace qplat::d3d9
