// 2,000 trail strips of 2 x 32 vertices (the render list's capacity and the
// particles' trail shape), rewritten every frame, each added through its own
// CPrimitiveList::Draw, sorted and drawn by the render list; beside one
// hand-written GL draw of the same triangles from one buffer that is
// rewritten every frame too.
//
// BM_TrailStrips/headless:0   the engine path on the GL device, finished on the GPU
// BM_TrailStrips/headless:1   the same on a headless device: the engine and the
//                             layer's checks without the GL back end
// BM_TrailFill                only rewriting the 128,000 vertex records
// BM_TrailHandWrittenGl/mode:0  one glBufferSubData and one glDrawElements a
//                             frame: the reference
// BM_TrailHandWrittenGl/mode:1  the same upload, one glDrawElements per strip
// BM_TrailHandWrittenGl/mode:2  a buffer per strip, each refilled with
//                             glBufferData and drawn on its own with its
//                             attributes pointed again: the least GL work of
//                             one draw per strip (the layer merges the strips
//                             into one draw instead)
//
// Counters per frame: gl_draws, device_draws, and bytes_uploaded (every byte
// handed to glBufferData or glBufferSubData, counted by wrapping libepoxy's
// two entry points once they are resolved).
#include "engine/core/AppWindow.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/PrimitiveList.h"
#include "engine/graphics/RenderList.h"
#include "platform/d3d9/D3D9Testing.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kStrips = static_cast<int>(kEffectRenderListCapacity);
constexpr int kRows = 32;
constexpr int kVertices = 2 * kRows;
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct PackedVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(PackedVertex) == 24);

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// Vertex i of strip s at frame f: a ribbon winding up a column, fading along
// its length, as a particle's trail would.
void TrailVertex(int s, int i, int f, Vec3& position, Vec4& colour, float& u, float& v)
{
    const int row = i / 2;
    const float t = static_cast<float>(f) * 0.05f + static_cast<float>(row) * 0.15f + static_cast<float>(s);
    const float cx = static_cast<float>(s % 50) * 0.8f - 20.0f;
    const float cy = static_cast<float>(s / 50) * 0.6f - 12.0f;
    const float cz = 10.0f + static_cast<float>(s % 7);
    const float half = (i % 2 == 0 ? -0.2f : 0.2f) * (1.0f - static_cast<float>(row) / kRows);
    position = Vec3(cx + std::cos(t) * 0.5f + half, cy + static_cast<float>(row) * 0.02f, cz + std::sin(t) * 0.5f);
    colour = Vec4(1.0f, 0.6f, 0.3f, 1.0f - static_cast<float>(row) / kRows);
    u = static_cast<float>(row) / kRows;
    v = i % 2 == 0 ? 1.0f : 0.0f;
}

// The bytes handed to GL's buffer uploads.
std::uint64_t s_uploaded = 0;
decltype(epoxy_glBufferData) s_bufferData = nullptr;
decltype(epoxy_glBufferSubData) s_bufferSubData = nullptr;

void CountingBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    if (data != nullptr) // a null source only orphans the storage
        s_uploaded += static_cast<std::uint64_t>(size);
    s_bufferData(target, size, data, usage);
}

void CountingBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    s_uploaded += static_cast<std::uint64_t>(size);
    s_bufferSubData(target, offset, size, data);
}

// Wraps the two entry points. Both must be resolved first (libepoxy
// replaces its pointers at the first call), so a scratch buffer calls each.
void CountUploads()
{
    if (s_bufferData != nullptr)
        return;
    GLuint scratch = 0;
    glGenBuffers(1, &scratch);
    glBindBuffer(GL_ARRAY_BUFFER, scratch);
    const char byte = 0;
    glBufferData(GL_ARRAY_BUFFER, 1, &byte, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, 1, &byte);
    glDeleteBuffers(1, &scratch);
    s_bufferData = epoxy_glBufferData;
    s_bufferSubData = epoxy_glBufferSubData;
    epoxy_glBufferData = CountingBufferData;
    epoxy_glBufferSubData = CountingBufferSubData;
}

struct Scene {
    CAppWindow app;
    CGraphicsDevice device;
    CCamera camera;
    CRenderList* list = nullptr;
    std::vector<CPrimitiveList*> strips;

    bool Open(bool headless)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        qplat::SetD3D9Headless(headless);
        if (app.Create(GetModuleHandleA(nullptr), "TrailBench", 0, 0, kWidth, kHeight, WS_POPUP, 105, Proc,
                       nullptr) != 1 ||
            device.Create(&app) != 1)
            return false;
        camera.SetViewport(0, 0, 0, 0);
        camera.SetPerspective(60, -1.0f, 0.1f, 1500.0f);
        const Vec3 eye(0, 0, -15), at(0, 0, 10), up(0, 1, 0);
        camera.LookAt(&eye, &at, &up);
        list = new CRenderList(kEffectRenderListName, kEffectRenderListCapacity, &device);
        for (int s = 0; s < kStrips; ++s) {
            auto* p = new CPrimitiveList();
            if (p == nullptr || p->Create(2, kRows, sizeof(PackedVertex), kFvf, 2) != 1)
                return false;
            p->m_depthSort = 1;
            p->m_blendMode = BLENDMODE_ADD_BY_ALPHA;
            strips.push_back(p);
        }
        return true;
    }

    void Fill(int frame)
    {
        for (int s = 0; s < kStrips; ++s) {
            CPrimitiveList* p = strips[static_cast<std::size_t>(s)];
            PrimitiveEntry* e = p->GetEntries()->GetPtr(0);
            for (int i = 0; i < kVertices; ++i)
                TrailVertex(s, i, frame, e[i].position, e[i].colour, e[i].uv0.u, e[i].uv0.v);
            p->SetVertexCount(kVertices);
            p->m_position = e[0].position;
        }
    }

    void Frame(int frame)
    {
        device.BeginSceneAndClear();
        device.Set3DStates();
        camera.Apply();
        list->Clear();
        Fill(frame);
        for (CPrimitiveList* p : strips)
            p->Draw(list);
        list->Draw();
        device.GetD3DDevice()->EndScene();
        qplat::D3D9Flush(device.GetD3DDevice()); // wait for the GL work, so the time is the frame's
    }

    void Close()
    {
        for (CPrimitiveList* p : strips) {
            p->Release(0);
            delete p;
        }
        strips.clear();
        delete list;
        list = nullptr;
        device.Release();
        if (app.GetWindow() != nullptr)
            DestroyWindow(app.GetWindow());
        app.Release();
        qplat::SetD3D9Headless(false);
    }
};

void Report(benchmark::State& state, const qplat::D3D9Stats& stats, std::uint64_t uploaded, std::uint64_t frames)
{
    const double n = frames != 0 ? static_cast<double>(frames) : 1.0;
    state.counters["gl_draws"] = static_cast<double>(stats.glDraws) / n;
    state.counters["device_draws"] = static_cast<double>(stats.draws) / n;
    state.counters["triangles"] = static_cast<double>(stats.primitives) / n;
    state.counters["bytes_uploaded"] = static_cast<double>(uploaded) / n;
}

void BM_TrailStrips(benchmark::State& state)
{
    const bool headless = state.range(0) != 0;
    Scene s;
    if (!s.Open(headless)) {
        state.SkipWithError("no device");
        s.Close();
        return;
    }
    int frame = 0;
    s.Frame(frame++); // first uploads and programs
    if (!headless)
        CountUploads();
    qplat::D3D9ResetStats(s.device.GetD3DDevice());
    s_uploaded = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        s.Frame(frame++);
        ++frames;
    }
    Report(state, qplat::D3D9GetStats(s.device.GetD3DDevice()), s_uploaded, frames);
    s.Close();
}
BENCHMARK(BM_TrailStrips)->Arg(0)->Arg(1)->ArgName("headless")->Unit(benchmark::kMillisecond);

void BM_TrailFill(benchmark::State& state)
{
    Scene s;
    if (!s.Open(true)) {
        state.SkipWithError("no device");
        s.Close();
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        s.Fill(frame++);
        benchmark::ClobberMemory();
    }
    s.Close();
}
BENCHMARK(BM_TrailFill)->Unit(benchmark::kMillisecond);

const char* const kVs = R"(#version 330 core
uniform mat4 u_ViewProj;
in vec3 a_Position;
in vec4 a_Color0;
out vec4 v_Color;
void main()
{
    gl_Position = u_ViewProj * vec4(a_Position, 1.0);
    v_Color = a_Color0;
}
)";

const char* const kFs = R"(#version 330 core
in vec4 v_Color;
out vec4 o_Color;
void main()
{
    if (floor(v_Color.a * 255.0 + 0.5) <= 5.0) discard;
    o_Color = v_Color;
}
)";

GLuint Shader(GLenum kind, const char* src)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

// The same strips, their vertices packed by hand, with the engine's index
// pattern (each quad twice, culled on one side) and the same blending, depth
// and alpha test.
void BM_TrailHandWrittenGl(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    Scene s;
    if (!s.Open(false)) {
        state.SkipWithError("no GL device");
        s.Close();
        return;
    }
    s.Frame(0); // the device's context made current and set up
    CountUploads();
    GLuint prog = glCreateProgram();
    GLuint vs = Shader(GL_VERTEX_SHADER, kVs), fs = Shader(GL_FRAGMENT_SHADER, kFs);
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glBindAttribLocation(prog, 0, "a_Position");
    glBindAttribLocation(prog, 4, "a_Color0");
    glBindFragDataLocation(prog, 0, "o_Color");
    glLinkProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLuint color = 0, depth = 0, fbo = 0, vao = 0, vbo = 0, ibo = 0;
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    std::vector<PackedVertex> vertices(static_cast<std::size_t>(kStrips) * kVertices);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(PackedVertex)), nullptr,
                 GL_STREAM_DRAW);
    std::vector<GLuint> perStrip(static_cast<std::size_t>(kStrips), 0);
    if (mode == 2)
        glGenBuffers(kStrips, perStrip.data());
    // Mode 2 draws each strip from its own buffer with the indices of one.
    const GLuint indexedStrips = mode == 2 ? 1 : static_cast<GLuint>(kStrips);
    std::vector<GLuint> idx;
    for (GLuint strip = 0; strip < indexedStrips; ++strip)
        for (GLuint row = 0; row + 1 < kRows; ++row) {
            const GLuint a = strip * kVertices + row * 2, b = a + 1, c = a + 2, d = b + 2;
            for (GLuint k : {a, c, b, c, d, b, a, b, c, c, b, d})
                idx.push_back(k);
        }
    const GLsizei stripIndices = (kRows - 1) * 12;
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
    auto pointAttributes = [] {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(PackedVertex), nullptr);
        glEnableVertexAttribArray(4);
        glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PackedVertex),
                              reinterpret_cast<const void*>(12));
    };
    pointAttributes();
    glUseProgram(prog);
    Matrix4 viewProj;
    s.camera.GetViewProjection(&viewProj);
    glUniformMatrix4fv(glGetUniformLocation(prog, "u_ViewProj"), 1, GL_FALSE, viewProj.m);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    s_uploaded = 0;
    int frame = 1;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        for (int st = 0; st < kStrips; ++st) {
            for (int i = 0; i < kVertices; ++i) {
                PackedVertex& v = vertices[static_cast<std::size_t>(st) * kVertices + static_cast<std::size_t>(i)];
                Vec3 p;
                Vec4 c;
                TrailVertex(st, i, frame, p, c, v.u, v.v);
                v.x = p.x;
                v.y = p.y;
                v.z = p.z;
                v.colour = c.ToArgb();
            }
        }
        ++frame;
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthMask(GL_FALSE);
        if (mode == 2) {
            for (int st = 0; st < kStrips; ++st) {
                glBindBuffer(GL_ARRAY_BUFFER, perStrip[static_cast<std::size_t>(st)]);
                glBufferData(GL_ARRAY_BUFFER, kVertices * sizeof(PackedVertex),
                             &vertices[static_cast<std::size_t>(st) * kVertices], GL_STATIC_DRAW);
                pointAttributes();
                glDrawElements(GL_TRIANGLES, stripIndices, GL_UNSIGNED_INT, nullptr);
            }
        } else {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(PackedVertex)),
                            vertices.data());
            if (mode == 1) {
                for (int st = 0; st < kStrips; ++st)
                    glDrawElements(GL_TRIANGLES, stripIndices, GL_UNSIGNED_INT,
                                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(st) * stripIndices * 4));
            } else {
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_INT, nullptr);
            }
        }
        glFinish();
        ++frames;
    }
    state.counters["gl_draws"] = mode == 0 ? 1 : kStrips;
    state.counters["triangles"] = static_cast<double>(kStrips) * stripIndices / 3;
    state.counters["bytes_uploaded"] = frames != 0 ? static_cast<double>(s_uploaded) / static_cast<double>(frames) : 0;
    glDeleteBuffers(1, &vbo);
    if (mode == 2)
        glDeleteBuffers(kStrips, perStrip.data());
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &color);
    glDeleteProgram(prog);
    s.Close();
}
BENCHMARK(BM_TrailHandWrittenGl)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
