// What a device and its resources share, and what outlives both: the drawing
// thread and the GL names that wait to be deleted on it.
#pragma once

#include "platform/d3d9/GlCalls.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qplat::d3d9 {

struct Core {
    std::mutex lock;
    bool gl = false; // the GL context is alive
    std::thread::id drawThread;
    std::vector<GLuint> deadBuffers;
    std::vector<GLuint> deadTextures;
    std::vector<GLuint> deadRenderbuffers;
    std::vector<GLuint> deadPrograms;
    std::vector<GLuint> deadSamplers;
    // Sends the pending merged draw before a texture it may read changes.
    std::function<void()> flush;
    // Called with a texture GL name that goes away (framebuffers that use it).
    std::function<void(GLuint)> forgetTexture;
    // Counts the texture bindings made on the drawing thread outside the back
    // end (uploads, read-backs): what it knows of the active unit is stale.
    std::uint64_t textureBinds = 0;
    // Counts the collections that deleted GL names: a name GL forgot may come
    // back for a new object, so what the back end knows of bindings is stale.
    std::uint64_t deletions = 0;
    // Counts the scenes begun, so that a buffer can tell whether it was
    // written lately.
    std::atomic<std::uint64_t> scenes{0};

    bool OnDrawThread() const { return gl && std::this_thread::get_id() == drawThread; }
    void FlushIfDrawing()
    {
        if (OnDrawThread() && flush)
            flush();
    }
    void DeleteBuffer(GLuint name) { Defer(deadBuffers, name); }
    void DeleteTexture(GLuint name) { Defer(deadTextures, name); }
    void DeleteRenderbuffer(GLuint name) { Defer(deadRenderbuffers, name); }
    void DeleteProgram(GLuint name) { Defer(deadPrograms, name); }
    void DeleteSampler(GLuint name) { Defer(deadSamplers, name); }
    void CollectGarbage(); // draw thread only

private:
    void Defer(std::vector<GLuint>& dead, GLuint name);
};

} // namespace qplat::d3d9
