// A burst of 4,000 live particles (the game's particle pool, full), 200 of
// them with a trail of 16 pairs, facing the camera, updated and drawn every
// frame through the effect runtime; beside the same quads and strips drawn
// in one hand-written GL draw from one buffer, in the same run.
//
// BM_EffectUpdate                  UpdateAll alone: the time per particle
// BM_EffectDraw/headless:0         DrawAll and the render list, finished on the GPU
// BM_EffectDraw/headless:1         the same on a headless device: the engine and
//                                  the layer's checks without the GL back end
// BM_EffectFrame/sorted:0          update and draw: the whole frame
// BM_EffectFrame/sorted:1          the same with every particle through the render
//                                  list's depth sort, one draw each
// BM_EffectOneDraw                 the reference: every quad and strip of the
//                                  frame refilled into one buffer, one glDrawElements
//
// Counters per frame: gl_draws, device_draws, particles.
#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/effect/Effect.h"
#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/PrimitiveList.h"
#include "engine/graphics/RenderList.h"
#include "engine/graphics/Texture.h"
#include "engine/math/Random.h"
#include "platform/d3d9/D3D9Testing.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Both the capacity given to the controller and the number of particles spawned, so the pool is
// exactly full.
constexpr std::int32_t kParticles = 4000;
constexpr std::int32_t kTrails = 200;
constexpr std::uint32_t kTrailLength = 16;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// Everything one benchmark needs, from window to effect. There is no destructor, so each benchmark
// calls Close itself, after a failed Open as well.
struct Scene {
    CAppWindow app;
    CGraphicsDevice device;
    CCamera camera;
    CTexture texture;
    CEffectController controller;
    CEffectContainer container;
    CRenderList* list = nullptr;
    CResourceList textures;

    // Builds the scene and warms it up. It returns true only when the pool ends up full, so the
    // benchmarks' "no device" message also stands for a burst that spawned too few particles.
    bool Open(bool headless, bool sorted = false)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Turns off Mesa's shader cache on disk, so programs compiled by an earlier run do not
        // shorten this one. The final 0 keeps a value the user has already set.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        // A global switch, set before the device is created. Close puts it back to false, so a
        // headless benchmark does not affect the next one.
        qplat::SetD3D9Headless(headless);
        // The order matters and the chain stops at the first failure: the device is made from the
        // window, the controller from the device.
        if (app.Create(GetModuleHandleA(nullptr), "EffectBench", 0, 0, kWidth, kHeight, WS_POPUP, 105, Proc,
                       nullptr) != 1 ||
            device.Create(&app) != 1 || controller.Create(&device, 2000, kParticles) != 1)
            return false;
        camera.SetViewport(0, 0, 0, 0);
        camera.SetPerspective(60, -1.0f, 0.1f, 1500.0f);
        const Vec3 eye(0, 0, -30), at(0, 0, 0), up(0, 1, 0);
        camera.LookAt(&eye, &at, &up);
        if (texture.Create(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED) != 1)
            return false;
        texture.Fill(0xC0FFA040);
        texture.SetName("spark.png");
        textures.Add(&texture);
        list = new CRenderList(kEffectRenderListName, kEffectRenderListCapacity, &device);

        // A spark burst in a 40 x 30 x 10 box, each about 12 pixels across,
        // and the trailing ones among them, living as long as their effect.
        container.SetName("burst");
        // Makes one group of particles with the shared look. The container receives the raw
        // pointer and nothing here deletes it; the pointer is returned so that the caller can add
        // to the object, as is done for the trails.
        const auto add = [&](const char* name, std::int32_t count) {
            auto* o = new CEffectObject();
            o->SetName(name);
            o->SetResourceName("spark.png");
            // One key at time 0 carries the whole count, so the group comes as a single burst.
            o->m_particleTrack.Add(KeyFrame<std::int32_t>{0.0f, 0.0f, count});
            const Vec3 size(0.5f, 0.5f, 0.5f);
            o->m_scalingTrack.SetDefault(&size);
            o->Params().billboardMode = BILLBOARD_FACE_CAMERA;
            o->Params().blendMode = BLENDMODE_ADD_BY_ALPHA;
            o->Params().radius = 0.5f;
            // Set on both groups, so in the sorted run the trailing particles are depth sorted
            // too.
            o->Params().depthSort = sorted ? 1 : 0;
            ParticleParams& p = o->Particles();
            p.positionJitter = Vec3(20, 15, 5);
            p.direction = Vec3(0, 1, 0);
            p.directionSpread = Vec3(1, 1, 1);
            p.speed = 0.5f;
            p.spin = Vec3(0, 10, 0);
            p.colourJitter = Vec4(0.2f, 0.2f, 0.2f, 0.0f);
            container.AddObject(o);
            return o;
        };
        // 3,800 plain particles and 200 with trails make up the 4,000 of the pool.
        add("sparks", kParticles - kTrails);
        CEffectObject* trailing = add("trails", kTrails);
        // The two edge points lie half a unit to either side, so the strip is one unit wide before
        // any scaling. The fade is 1/16, or 0.0625, so sixteen steps add up to a whole alpha.
        TracePoint t;
        t.edgeA = Vec3(-0.5f, 0, 0);
        t.edgeB = Vec3(0.5f, 0, 0);
        t.alphaFade = 1.0f / kTrailLength;
        t.length = kTrailLength;
        // The field takes a non-const pointer, but this one points to a string literal, which must
        // not be written through.
        t.textureName = const_cast<char*>("spark.png");
        trailing->AddTracePoint(t);
        // Runs once the texture is named and listed and both objects, with the trace point, are in
        // the container. Anything added later would be missed by this call.
        container.BindResources(nullptr, &textures, nullptr, nullptr);
        // Seeded right before the spawn, so every benchmark starts from the same random sequence
        // and the results can be compared.
        SeedRandom(12345);
        SetFrameTime(16);
        container.SpawnAt(&controller, nullptr, 1, nullptr);
        // Sixteen updates, one for each pair of the trail. They run before any timing, so the
        // measured frames do not include the trails' growth.
        for (std::uint32_t i = 0; i < kTrailLength; ++i)
            controller.UpdateAll(0); // the trails at their full length
        return controller.GetParticlePool().GetLiveCount() == kParticles;
    }

    // Draws one frame without moving anything. The render list is emptied first, then filled by
    // DrawAll and drawn; without the clearing, entries of the last frame would still be in it.
    void Draw()
    {
        device.BeginSceneAndClear();
        device.Set3DStates();
        camera.Apply();
        list->Clear();
        controller.DrawAll(list);
        list->Draw();
        device.GetD3DDevice()->EndScene();
        qplat::D3D9Flush(device.GetD3DDevice()); // the GL work finished, so the time is the frame's
    }

    // Takes things down from user to used: effects before the container they were spawned from,
    // the list of textures before the texture it points to, and the device after all of these. The
    // list may still be null here after a failed Open, which delete allows.
    void Close()
    {
        controller.Release(0);
        container.Release(0);
        textures.Resize(0);
        texture.Release(0);
        delete list;
        list = nullptr;
        // The camera is a member of this scene, so the device is made to let go of it before its
        // own release.
        device.SetCamera(nullptr);
        device.Release();
        if (app.GetWindow() != nullptr)
            DestroyWindow(app.GetWindow());
        app.Release();
        qplat::SetD3D9Headless(false);
    }
};

// Averages the draw counts over the frames since the last reset of the statistics, so callers
// reset them just before their loop. With no frames the divisor is 1, which avoids a division by
// zero.
void Report(benchmark::State& state, Scene& s, std::uint64_t frames)
{
    const qplat::D3D9Stats stats = qplat::D3D9GetStats(s.device.GetD3DDevice());
    const double n = frames != 0 ? static_cast<double>(frames) : 1.0;
    state.counters["gl_draws"] = static_cast<double>(stats.glDraws) / n;
    state.counters["device_draws"] = static_cast<double>(stats.draws) / n;
    state.counters["particles"] = s.controller.GetParticlePool().GetLiveCount();
}

// Runs headless, since nothing is drawn. It keeps its own clock around UpdateAll besides the
// library's, because the time per particle is worked out from the total.
void BM_EffectUpdate(benchmark::State& state)
{
    Scene s;
    if (!s.Open(true)) {
        state.SkipWithError("no device");
        s.Close();
        return;
    }
    std::uint64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.controller.UpdateAll(0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
    }
    // Seconds to nanoseconds, then per frame, then per particle: 0.5 s over 1,000 frames is
    // 500,000 ns a frame and 125 ns a particle.
    state.counters["ns_per_particle"] = seconds * 1e9 / static_cast<double>(frames) / kParticles;
    state.counters["particles"] = s.controller.GetParticlePool().GetLiveCount();
    state.SetItemsProcessed(static_cast<std::int64_t>(frames) * kParticles);
    s.Close();
}
BENCHMARK(BM_EffectUpdate)->Unit(benchmark::kMillisecond);

// The particles are not updated between frames, so every iteration draws the same picture and the
// time is that of drawing alone.
void BM_EffectDraw(benchmark::State& state)
{
    const bool headless = state.range(0) != 0;
    Scene s;
    if (!s.Open(headless)) {
        state.SkipWithError("no device");
        s.Close();
        return;
    }
    s.Draw(); // first uploads and programs
    // Reset after the first frame, so the counters leave out its draws just as the timing leaves
    // out its uploads.
    qplat::D3D9ResetStats(s.device.GetD3DDevice());
    std::uint64_t frames = 0;
    for (auto _ : state) {
        s.Draw();
        ++frames;
    }
    Report(state, s, frames);
    s.Close();
}
BENCHMARK(BM_EffectDraw)->Arg(0)->Arg(1)->ArgName("headless")->Unit(benchmark::kMillisecond);

// Unlike BM_EffectDraw it moves the particles before each draw, so the picture changes from frame
// to frame. It always uses the GL back end, and its argument chooses the depth sort.
void BM_EffectFrame(benchmark::State& state)
{
    Scene s;
    if (!s.Open(false, state.range(0) != 0)) {
        state.SkipWithError("no GL device");
        s.Close();
        return;
    }
    s.Draw();
    qplat::D3D9ResetStats(s.device.GetD3DDevice());
    std::uint64_t frames = 0;
    for (auto _ : state) {
        s.controller.UpdateAll(0);
        s.Draw();
        ++frames;
    }
    Report(state, s, frames);
    s.Close();
}
BENCHMARK(BM_EffectFrame)->Arg(0)->Arg(1)->ArgName("sorted")->Unit(benchmark::kMillisecond);

// --- the reference: one buffer, one draw ---

struct PackedVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
// The attribute pointers below use the offsets 12 and 16 with this size as the stride, so padding
// or a new field would make GL read the wrong bytes.
static_assert(sizeof(PackedVertex) == 24);

// The positions gathered are already in world space, so one view-projection matrix serves every
// quad and strip, and all of them fit into one draw.
const char* const kVs = R"(#version 330 core
uniform mat4 u_ViewProj;
in vec3 a_Position;
in vec4 a_Color0;
in vec2 a_TexCoord0;
out vec4 v_Color;
out vec2 v_Tex;
void main()
{
    gl_Position = u_ViewProj * vec4(a_Position, 1.0);
    v_Color = a_Color0;
    v_Tex = a_TexCoord0;
}
)";

const char* const kFs = R"(#version 330 core
uniform sampler2D u_Texture;
in vec4 v_Color;
in vec2 v_Tex;
out vec4 o_Color;
void main()
{
    o_Color = texture(u_Texture, v_Tex) * v_Color;
}
)";

GLuint Shader(GLenum kind, const char* src)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

// Every billboard's corners and every strip's vertices of the engine's
// frame, in world space, with their packed colours (filled each frame, as a
// batching renderer would).
void Gather(const CEffectController& controller, std::vector<PackedVertex>& out, std::vector<GLuint>& indices,
            bool indicesToo)
{
    // Clearing keeps the vectors' capacity, so refilling them with the same number of vertices
    // allocates nothing. The indices can be left alone when the number and order of quads and
    // strips have not changed since they were built.
    out.clear();
    if (indicesToo)
        indices.clear();
    const auto quadIndices = [&](GLuint base) {
        for (GLuint k : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(base + k);
    };
    // Three nested lists: the live effects, each one's chain of siblings beginning with the effect
    // itself, and the particles of each. A sibling that stood in the live list as well would be
    // gathered twice.
    for (const CEffect* e = controller.GetLiveList(); e != nullptr; e = e->m_liveNext) {
        for (const CEffect* s = e; s != nullptr; s = s->m_nextSibling) {
            for (const CParticle* p = s->m_firstParticle; p != nullptr; p = p->m_next) {
                const D3DCOLOR c = p->m_colour.ToArgb();
                // Taken before the four corners are added, so it is the index of the first of
                // them.
                const auto base = static_cast<GLuint>(out.size());
                const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
                for (int k = 0; k < 4; ++k) {
                    const Vec3 w = Vec3(corners[k][0], corners[k][1], 0).TransformedCoord(p->m_world);
                    // The texture coordinates follow from the corner, with v flipped: (-0.5, 0.5)
                    // gives (0, 0) and (0.5, -0.5) gives (1, 1).
                    out.push_back({w.x, w.y, w.z, c, corners[k][0] + 0.5f, 0.5f - corners[k][1]});
                }
                if (indicesToo)
                    quadIndices(base);
                if (p->m_trails == nullptr)
                    continue;
                for (std::uint32_t i = 0; i < p->m_trails->GetCount(); ++i) {
                    const auto* strip = static_cast<const CPrimitiveList*>(p->m_trails->GetAt(i));
                    if (strip == nullptr)
                        continue;
                    const PrimitiveEntry* v = strip->GetEntries()->GetPtr(0);
                    const std::uint32_t n = strip->GetVertexCount();
                    const auto first = static_cast<GLuint>(out.size());
                    for (std::uint32_t k = 0; k < n; ++k)
                        out.push_back({v[k].position.x, v[k].position.y, v[k].position.z, v[k].colour.ToArgb(),
                                       v[k].uv0.u, v[k].uv0.v});
                    if (indicesToo)
                        for (GLuint row = 0; row + 1 < n / 2; ++row) {
                            // For a strip starting at vertex 0, the first segment has the
                            // triangles 0, 2, 1 and 2, 3, 1. Culling is off in this benchmark, so
                            // their winding does not decide whether they show.
                            const GLuint a = first + 2 * row, b = a + 1, cc = a + 2, d = b + 2;
                            for (GLuint k : {a, cc, b, cc, d, b})
                                indices.push_back(k);
                        }
                }
            }
        }
    }
}

// Draws the scene that Open built, without updating it. The number of vertices therefore stays
// fixed, which lets the index buffer be filled once and the vertex buffer keep its first size.
void BM_EffectOneDraw(benchmark::State& state)
{
    Scene s;
    if (!s.Open(false)) {
        state.SkipWithError("no GL device");
        s.Close();
        return;
    }
    s.Draw(); // the device's context made current and set up
    GLuint prog = glCreateProgram();
    GLuint vs = Shader(GL_VERTEX_SHADER, kVs), fs = Shader(GL_FRAGMENT_SHADER, kFs);
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glBindAttribLocation(prog, 0, "a_Position");
    glBindAttribLocation(prog, 4, "a_Color0");
    glBindAttribLocation(prog, 6, "a_TexCoord0");
    glBindFragDataLocation(prog, 0, "o_Color");
    glLinkProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLuint color = 0, depth = 0, fbo = 0, vao = 0, vbo = 0, ibo = 0, tex = 0;
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // The framebuffer needs a depth buffer of its own, as the loop clears depth and draws with the
    // depth test on.
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    // The same size and colour as the texture filled in Open, so both ways of drawing sample equal
    // texels.
    std::vector<D3DCOLOR> texels(16 * 16, 0xC0FFA040);
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<PackedVertex> vertices;
    std::vector<GLuint> indices;
    // This first pass gives the sizes of both buffers and the only set of indices. The vertex
    // buffer below is just reserved; its contents are sent in every frame.
    Gather(s.controller, vertices, indices, true);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(PackedVertex)), nullptr,
                 GL_STREAM_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(PackedVertex), nullptr);
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PackedVertex),
                          reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, sizeof(PackedVertex), reinterpret_cast<const void*>(16));
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "u_Texture"), 0);
    Matrix4 viewProj;
    s.camera.GetViewProjection(&viewProj);
    // The values go up as stored, without a transpose. A matrix meant for row vectors and stored
    // by rows is read by GL as columns, which is the form needed where the shader puts the matrix
    // to the left of the vector.
    glUniformMatrix4fv(glGetUniformLocation(prog, "u_ViewProj"), 1, GL_FALSE, viewProj.m);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_BLEND);
    // Adds the source, weighted by its alpha, to what is there. A sum does not depend on the order
    // of the quads, so they can be drawn unsorted.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        // Inside the timed loop on purpose: the walk over the particles and the corner transforms
        // count towards the reference's time.
        Gather(s.controller, vertices, indices, false);
        // glClear leaves the depth buffer alone while depth writes are off, so they are turned on
        // for the clear. They go off again for the draw, so that particles do not hide one
        // another.
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthMask(GL_FALSE);
        // Writes to whatever is bound to GL_ARRAY_BUFFER, so nothing between the set-up and this
        // line may bind another buffer there.
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(PackedVertex)),
                        vertices.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glFinish();
        ++frames;
    }
    state.counters["gl_draws"] = 1;
    // The constant is enough here, since Open succeeds only with exactly this many live particles.
    state.counters["particles"] = kParticles;
    // Three indices to a triangle: the 4,000 quads give 8,000, and the strips add the rest.
    state.counters["triangles"] = static_cast<double>(indices.size()) / 3;
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &color);
    glDeleteTextures(1, &tex);
    glDeleteProgram(prog);
    s.Close();
}
BENCHMARK(BM_EffectOneDraw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
