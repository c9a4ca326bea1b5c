// Models per frame:
// 1. four racer-sized models (3,000 vertices and 60 frames each, a chain of
//    spring bones among them) advanced, posed, their palettes uploaded and
//    drawn skinned through the default effect, beside the same vertices
//    drawn static in one GL draw, apart and side by side in one loop (the
//    ratio to read), with breakdowns (the same skinned draws in the rest
//    pose, four static draws, the CPU side alone);
// 2. Advance and the world build of 100 skeletons of 60 bones, beside a
//    plain loop of the same key search, slerp and matrix work written with glm,
//    apart and side by side in one loop (the ratio to read).
#include "bench/PairedRatio.h"
#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shader.h"
#include "engine/model/AnimationController.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "engine/model/WriteMesh.h"
#include "platform/d3d9/D3D9Testing.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGridX = 50;
constexpr int kGridY = 60; // 3,000 vertices
constexpr std::uint32_t kTreeBones = 55;
constexpr std::uint32_t kSpringBones = 4;
constexpr std::uint32_t kFrames = 1 + kTreeBones + kSpringBones; // with the root: 60
constexpr int kKeys = 5;
constexpr int kModels = 4;
constexpr int kSkeletons = 100;
constexpr float kFrameSeconds = 1.0f / 60.0f;

Quaternion TurnZ(float degrees)
{
    const float h = degrees * kDegToRad * 0.5f;
    return Quaternion(0.0f, 0.0f, std::sin(h), std::cos(h));
}

// The parent of frame i: a binary tree under frame 1, then the spring chain
// hanging from frame 1.
std::uint32_t ParentOf(std::uint32_t i)
{
    if (i <= 1)
        return 0;
    if (i <= kTreeBones)
        return i / 2;
    return i == kTreeBones + 1 ? 1 : i - 1;
}

Vec3 RestTranslation(std::uint32_t i)
{
    return i <= 1 ? Vec3() : Vec3(0.05f * static_cast<float>(i % 3), 0.04f, 0.0f);
}

std::string RacerBytes(bool springs)
{
    CMesh mesh;
    auto* o = new CModelObject();
    o->SetName("Racer");
    ModelVertexList& list = o->GetVertexList();
    list.flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    for (int y = 0; y < kGridY; ++y) {
        for (int x = 0; x < kGridX; ++x) {
            ModelVertex v{};
            v.position = Vec3(static_cast<float>(x) / (kGridX - 1) * 2.0f - 1.0f,
                              static_cast<float>(y) / (kGridY - 1) * 2.0f - 1.0f, 0.0f);
            v.normal = Vec3(0.0f, 0.0f, -1.0f);
            v.colour = Vec4(static_cast<float>(x) / kGridX, static_cast<float>(y) / kGridY, 0.5f, 1.0f);
            list.vertices.Add(v);
        }
    }
    for (int y = 0; y + 1 < kGridY; ++y) {
        for (int x = 0; x + 1 < kGridX; ++x) {
            const std::int32_t a = y * kGridX + x;
            for (std::int32_t i : {a, a + 1, a + kGridX + 1, a, a + kGridX + 1, a + kGridX})
                o->GetIndexBlock().indices.Add(i);
        }
    }
    o->GetIndexBlock().subsets.Add(
        ModelSubset{0, static_cast<std::int32_t>(o->GetIndexBlock().indices.GetCount())});
    ModelMaterial m{};
    m.diffuse = m.ambient = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    o->GetMaterials().Add(m);
    mesh.GetModelObjects()->Add(o);

    auto* root = new CModelBone();
    root->SetName("root");
    mesh.GetFrameList()->Add(root);
    std::vector<Matrix4> rest(kFrames);
    for (std::uint32_t i = 1; i < kFrames; ++i) {
        auto* b = new CModelBone();
        b->SetName(("Bone" + std::to_string(i)).c_str());
        b->m_parent = static_cast<CModelBone*>(mesh.GetFrameList()->GetAt(ParentOf(i)));
        b->m_parent->m_children.Add(b);
        const Vec3 t = RestTranslation(i);
        b->m_local.m[12] = t.x;
        b->m_local.m[13] = t.y;
        rest[i] = b->m_local.Multiply(rest[ParentOf(i)]);
        b->m_offset = rest[i].Inverse();
        b->m_restRotation = b->m_offset.GetRotation();
        if (springs && i > kTreeBones) {
            b->m_spring.kind = 1;
            b->m_spring.damping = 3.0f;
        }
        b->m_index = static_cast<std::int32_t>(i);
        mesh.GetFrameList()->Add(b);
    }
    // Two influences a vertex, as a model is weighted: rows of the grid in
    // bands, one band a bone, blended with the next band's; the last four
    // columns hang on the spring chain.
    const auto weigh = [&](std::uint32_t bone, int v, float w) {
        static_cast<CModelBone*>(mesh.GetFrameList()->GetAt(bone))->m_weights.Add(BoneWeight{0, v, w});
    };
    for (int y = 0; y < kGridY; ++y) {
        for (int x = 0; x < kGridX; ++x) {
            const int v = y * kGridX + x;
            if (x >= kGridX - static_cast<int>(kSpringBones)) {
                weigh(kTreeBones + 1 + static_cast<std::uint32_t>(x - (kGridX - static_cast<int>(kSpringBones))), v,
                      1.0f);
                continue;
            }
            const std::uint32_t band = static_cast<std::uint32_t>(y) * kTreeBones / kGridY;
            weigh(1 + band, v, 0.6f);
            weigh(1 + (band + 1) % kTreeBones, v, 0.4f);
        }
    }
    auto* run = new CModelAnimation();
    run->SetName("Run");
    run->m_length = 4800;
    for (std::uint32_t i = 1; i <= kTreeBones; ++i) {
        AnimationEntry e{};
        e.bone = static_cast<CModelBone*>(mesh.GetFrameList()->GetAt(i));
        e.name = e.bone->GetName();
        e.rotation = new CKeyFrameList<Quaternion>("Rotation", kKeys);
        for (int k = 0; k < kKeys; ++k)
            *e.rotation->GetPtr(static_cast<std::uint32_t>(k)) = KeyFrame<Quaternion>{
                1200.0f * static_cast<float>(k), 0.0f, TurnZ(static_cast<float>((i * 7 + k * 13) % 10) - 5.0f)};
        run->m_entries.Add(e);
    }
    mesh.GetAnimationList()->Add(run);
    std::string bytes;
    CWriteMesh::Encode(mesh, bytes);
    return bytes;
}

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

struct Scene {
    CAppWindow window;
    CGraphicsDevice device;
    CCamera camera;
    std::vector<std::unique_ptr<CMesh>> meshes;
    std::vector<CAnimationController*> controllers;
    Matrix4 worlds[kModels];

    // Opened on GL for a benchmark, or the benchmark skipped with the reason.
    bool OpenOrSkip(benchmark::State& state, bool springs)
    {
        if (Open(springs, true))
            return true;
        state.SkipWithError("no GL device with the default effect");
        Close();
        return false;
    }

    bool Open(bool springs, bool gl)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        qplat::SetD3D9Headless(!gl);
        if (!window.Create(GetModuleHandleA(nullptr), "ModelBench", 0, 0, 1024, 768, WS_POPUP, 105, Proc, nullptr) ||
            !device.Create(&window))
            return false;
        if (gl && (!qplat::D3D9HasGl(device.GetD3DDevice()) || g_DefaultEffect == nullptr))
            return false;
        camera.SetViewport(0, 0, 1024, 768);
        camera.SetOrtho(1024.0f, 768.0f, 1.0f, 100.0f);
        const Vec3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
        camera.LookAt(&eye, &at, &up);
        camera.Apply();
        device.SetCullMode(D3DCULL_NONE);
        device.SetLighting(FALSE);
        SetFrameTime(16);
        const std::string bytes = RacerBytes(springs);
        for (int i = 0; i < kModels; ++i) {
            auto mesh = std::make_unique<CMesh>();
            if (!mesh->LoadFromMemory(bytes.data(), "racer.mdl", static_cast<std::uint32_t>(bytes.size()), nullptr,
                                      nullptr, nullptr))
                return false;
            controllers.push_back(mesh->CreateAnimationController());
            controllers.back()->Play(0, 0.0f, 1, ANIM_START_UNLESS_HELD);
            meshes.push_back(std::move(mesh));
            // 150 pixels a unit, one model a quadrant.
            Matrix4& w = worlds[i];
            w.m[0] = w.m[5] = w.m[10] = 150.0f;
            w.m[12] = (i & 1) ? 250.0f : -250.0f;
            w.m[13] = (i & 2) ? 190.0f : -190.0f;
        }
        return true;
    }
    void Close()
    {
        for (CAnimationController* c : controllers)
            c->Destroy();
        controllers.clear();
        meshes.clear();
        device.Release();
        if (window.GetWindow() != nullptr)
            DestroyWindow(window.GetWindow());
        window.Release();
        qplat::SetD3D9Headless(false);
    }
};

// One frame of the four models skinned through the default effect, each
// controller advanced first when advance is set.
void SkinnedFrame(Scene& s, const std::vector<CAnimationController*>& posed, bool advance)
{
    IDirect3DDevice9* d = s.device.GetD3DDevice();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    for (int i = 0; i < kModels; ++i) {
        CAnimationController* c = posed[static_cast<std::size_t>(i)];
        if (advance)
            c->Advance(kFrameSeconds);
        s.meshes[static_cast<std::size_t>(i)]->DrawAnimated(&s.worlds[i], nullptr, c);
    }
    d->EndScene();
    qplat::D3D9Flush(d); // the frame's GL work done
}

// Frames of SkinnedFrame.
void SkinnedFrames(benchmark::State& state, bool springs, bool advance)
{
    Scene s;
    if (!s.OpenOrSkip(state, springs))
        return;
    // Controllers that never play or advance hold the rest pose.
    std::vector<CAnimationController*> resting;
    if (!advance)
        for (const auto& mesh : s.meshes)
            resting.push_back(mesh->CreateAnimationController());
    const std::vector<CAnimationController*>& posed = advance ? s.controllers : resting;
    IDirect3DDevice9* d = s.device.GetD3DDevice();
    qplat::D3D9ResetStats(d);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        SkinnedFrame(s, posed, advance);
        ++frames;
    }
    const auto stats = qplat::D3D9GetStats(d);
    state.counters["gl_draws_per_frame"] = frames != 0 ? static_cast<double>(stats.glDraws) / frames : 0.0;
    for (CAnimationController* c : resting)
        c->Destroy();
    s.Close();
}

void BM_SkinnedModels(benchmark::State& state)
{
    SkinnedFrames(state, true, true);
}
BENCHMARK(BM_SkinnedModels)->Unit(benchmark::kMillisecond);

// The same skinned draws with nothing played: every vertex where the rest
// pose has it, so the pixels are those of the static draws below and what
// differs is the skinning program alone (the racers' poses cover the screen
// differently from their rest pose).
void BM_SkinnedModelsRestPose(benchmark::State& state)
{
    SkinnedFrames(state, false, false);
}
BENCHMARK(BM_SkinnedModelsRestPose)->Unit(benchmark::kMillisecond);

// Breakdowns of the frame above: the four models in their rest pose (four
// draws, static technique), and the CPU side alone (sampling, world build
// with springs, palette upload).
void BM_StaticModelsFourDraws(benchmark::State& state)
{
    Scene s;
    if (!s.OpenOrSkip(state, true))
        return;
    IDirect3DDevice9* d = s.device.GetD3DDevice();
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        for (int i = 0; i < kModels; ++i)
            s.meshes[static_cast<std::size_t>(i)]->Draw(&s.worlds[i], nullptr);
        d->EndScene();
        qplat::D3D9Flush(d);
    }
    s.Close();
}
BENCHMARK(BM_StaticModelsFourDraws)->Unit(benchmark::kMillisecond);

void BM_SkinnedModelsCpuSide(benchmark::State& state)
{
    Scene s;
    if (!s.OpenOrSkip(state, true))
        return;
    for (auto _ : state) {
        for (int i = 0; i < kModels; ++i) {
            CAnimationController* c = s.controllers[static_cast<std::size_t>(i)];
            c->Advance(kFrameSeconds);
            c->UpdateWorld(&s.worlds[i]);
            c->UploadPalette("g_WorldMatrixArray", g_DefaultEffect);
        }
    }
    s.Close();
}
BENCHMARK(BM_SkinnedModelsCpuSide)->Unit(benchmark::kMicrosecond);

// The same four models' vertices, in world space, in one buffer, drawn in
// one call through the default effect's static technique.
struct OneDraw {
    Scene& s;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    std::uint32_t nv = 0;
    std::uint32_t ni = 0;
    Matrix4 viewProjection;

    explicit OneDraw(Scene& scene) : s(scene)
    {
        IDirect3DDevice9* d = s.device.GetD3DDevice();
        CModelObject& o = *s.meshes[0]->GetModelObject(0);
        nv = o.GetVertexList().vertices.GetCount();
        ni = o.GetIndexBlock().indices.GetCount();
        d->CreateVertexBuffer(nv * kModels * kModelGpuStride, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
        d->CreateIndexBuffer(ni * kModels * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
        void* vbits = nullptr;
        void* src = nullptr;
        vb->Lock(0, 0, &vbits, 0);
        o.GetVertexBuffer()->Lock(0, 0, &src, 0);
        for (int m = 0; m < kModels; ++m) {
            auto* dst = static_cast<std::uint8_t*>(vbits) + static_cast<std::size_t>(m) * nv * kModelGpuStride;
            std::memcpy(dst, src, static_cast<std::size_t>(nv) * kModelGpuStride);
            for (std::uint32_t v = 0; v < nv; ++v) {
                float p[3];
                std::memcpy(p, dst + v * kModelGpuStride, 12);
                const Vec3 w = Vec3(p[0], p[1], p[2]).TransformedCoord(s.worlds[m]);
                std::memcpy(dst + v * kModelGpuStride, &w, 12);
            }
        }
        o.GetVertexBuffer()->Unlock();
        vb->Unlock();
        void* ibits = nullptr;
        ib->Lock(0, 0, &ibits, 0);
        for (int m = 0; m < kModels; ++m)
            for (std::uint32_t i = 0; i < ni; ++i)
                static_cast<std::uint16_t*>(ibits)[static_cast<std::size_t>(m) * ni + i] =
                    static_cast<std::uint16_t>(o.GetIndexBlock().indices.GetAt(i) + static_cast<std::int32_t>(m * nv));
        ib->Unlock();
        s.camera.GetViewProjection(&viewProjection);
    }
    OneDraw(const OneDraw&) = delete;
    OneDraw& operator=(const OneDraw&) = delete;
    ~OneDraw()
    {
        s.device.SetStreamSource(nullptr, 0);
        s.device.SetIndices(nullptr);
        vb->Release();
        ib->Release();
    }
    void Frame()
    {
        IDirect3DDevice9* d = s.device.GetD3DDevice();
        CShader& e = *g_DefaultEffect;
        const Matrix4 identity;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        e.SetTechnique("NonTextureVersion_20");
        e.SetMatrix("g_WorldMatrix", identity.m);
        e.SetMatrix("g_ViewProj", viewProjection.m);
        s.device.SetStreamSource(vb, kModelGpuStride);
        s.device.SetIndices(ib);
        s.device.SetVertexDeclaration(s.meshes[0]->GetModelObject(0)->GetDeclaration(), kModelDeclarationKey);
        UINT passes = 0;
        e.Begin(&passes, 0);
        e.BeginPass(0);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, nv * kModels, 0, ni * kModels / 3);
        e.EndPass();
        e.End();
        d->EndScene();
        qplat::D3D9Flush(d);
    }
};

void BM_StaticVerticesOneDraw(benchmark::State& state)
{
    Scene s;
    if (!s.OpenOrSkip(state, true))
        return;
    IDirect3DDevice9* d = s.device.GetD3DDevice();
    std::uint64_t frames = 0;
    {
        OneDraw one(s);
        qplat::D3D9ResetStats(d);
        for (auto _ : state) {
            one.Frame();
            ++frames;
        }
    }
    const auto stats = qplat::D3D9GetStats(d);
    state.counters["gl_draws_per_frame"] = frames != 0 ? static_cast<double>(stats.glDraws) / frames : 0.0;
    s.Close();
}
BENCHMARK(BM_StaticVerticesOneDraw)->Unit(benchmark::kMillisecond);

// The skinned frame and the one-draw frame side by side on one device: each
// iteration draws both, in turns (skinned first, then the one draw first),
// so that both see the same load of a shared machine, as the two benchmarks
// above run apart do not. The counters are the skinned frame's time over the
// one draw's, for the totals and as the median of the pairs.
void BM_SkinnedModelsBesideOneDraw(benchmark::State& state)
{
    Scene s;
    if (!s.OpenOrSkip(state, true))
        return;
    using Clock = std::chrono::steady_clock;
    bench::PairedRatio ratio;
    {
        OneDraw one(s);
        bool skinnedFirst = true;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            if (skinnedFirst)
                SkinnedFrame(s, s.controllers, true);
            else
                one.Frame();
            const auto t1 = Clock::now();
            if (skinnedFirst)
                one.Frame();
            else
                SkinnedFrame(s, s.controllers, true);
            const auto t2 = Clock::now();
            const double first = std::chrono::duration<double>(t1 - t0).count();
            const double second = std::chrono::duration<double>(t2 - t1).count();
            ratio.Add(skinnedFirst ? first : second, skinnedFirst ? second : first);
            skinnedFirst = !skinnedFirst;
        }
    }
    ratio.Report(state, "skinned_vs_one_draw");
    s.Close();
}
BENCHMARK(BM_SkinnedModelsBesideOneDraw)->Unit(benchmark::kMillisecond);

// --- skeletons ---

// 100 controllers on one mesh, not all in step, advanced and built each step.
struct EngineSkeletons {
    Scene scene;
    std::vector<CAnimationController*> skeletons;
    Matrix4 world;

    // False, with the benchmark skipped, without a device.
    bool Open(benchmark::State& state, bool springs)
    {
        if (!scene.Open(springs, false)) {
            state.SkipWithError("no device");
            scene.Close();
            return false;
        }
        for (int i = 0; i < kSkeletons; ++i) {
            CAnimationController* c = scene.meshes[0]->CreateAnimationController();
            c->Play(0, 0.0f, 1, ANIM_START_UNLESS_HELD);
            c->Advance(0.01f * static_cast<float>(i)); // not all in step
            skeletons.push_back(c);
        }
        world.m[12] = 3.0f;
        return true;
    }
    void Step()
    {
        for (CAnimationController* c : skeletons) {
            c->Advance(kFrameSeconds);
            c->UpdateWorld(&world);
        }
        benchmark::DoNotOptimize(skeletons.back()->GetPalette()[kFrames - 1].m[12]);
    }
    void Close()
    {
        for (CAnimationController* c : skeletons)
            c->Destroy();
        skeletons.clear();
        scene.Close();
    }
};

// The same per-bone work in glm: find the key pair, slerp, the rotation
// matrix with the rest translation, times the parent, times the offset.
struct GlmSkeleton {
    struct Bone {
        int parent;
        glm::vec3 rest;
        glm::mat4 offset;
        float times[kKeys];
        glm::quat keys[kKeys];
        bool animated;
    };
    std::vector<Bone> bones;
    std::vector<glm::mat4> world;
    std::vector<glm::mat4> palette;
    float time = 0.0f;
};

struct GlmSkeletons {
    std::vector<GlmSkeleton> skeletons;
    glm::mat4 root = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.0f, 0.0f));

    // The keys and matrices of the same racer, taken from the engine's mesh.
    explicit GlmSkeletons(const CMesh& mesh)
    {
        GlmSkeleton model;
        model.bones.resize(kFrames);
        const auto* run = static_cast<const CModelAnimation*>(mesh.GetAnimationList()->GetAt(0));
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const CModelBone& f = *mesh.GetFrame(i);
            GlmSkeleton::Bone& b = model.bones[i];
            b.parent = i == 0 ? -1 : static_cast<int>(ParentOf(i));
            b.rest = glm::vec3(f.m_local.m[12], f.m_local.m[13], f.m_local.m[14]);
            b.offset = glm::transpose(glm::make_mat4(f.m_offset.m)); // row vectors to column vectors
            b.animated = false;
        }
        for (std::uint32_t k = 0; k < run->m_entries.GetCount(); ++k) {
            const AnimationEntry& e = *run->m_entries.GetItem(k);
            GlmSkeleton::Bone& b = model.bones[static_cast<std::size_t>(e.bone->m_index)];
            b.animated = true;
            for (int j = 0; j < kKeys; ++j) {
                const auto key = e.rotation->GetAt(static_cast<std::uint32_t>(j));
                b.times[j] = key.time;
                b.keys[j] = glm::quat(key.value.w, key.value.x, key.value.y, key.value.z);
            }
        }
        skeletons.assign(kSkeletons, model);
        for (int i = 0; i < kSkeletons; ++i) {
            skeletons[static_cast<std::size_t>(i)].world.resize(kFrames);
            skeletons[static_cast<std::size_t>(i)].palette.resize(kFrames);
            skeletons[static_cast<std::size_t>(i)].time = 48.0f * static_cast<float>(i);
        }
    }
    void Step()
    {
        for (GlmSkeleton& sk : skeletons) {
            sk.time += kFrameSeconds * 4800.0f;
            const float end = sk.bones[1].times[kKeys - 1];
            const float t = sk.time > end ? sk.time - end * std::floor(sk.time / end) : sk.time;
            for (std::size_t i = 0; i < sk.bones.size(); ++i) {
                const GlmSkeleton::Bone& b = sk.bones[i];
                glm::mat4 local = glm::translate(glm::mat4(1.0f), b.rest);
                if (b.animated) {
                    int k = 1;
                    while (k < kKeys - 1 && b.times[k] < t)
                        ++k;
                    const float f = (t - b.times[k - 1]) / (b.times[k] - b.times[k - 1]);
                    local = local * glm::mat4_cast(glm::slerp(b.keys[k - 1], b.keys[k], f));
                }
                sk.world[i] = b.parent < 0 ? root * local : sk.world[static_cast<std::size_t>(b.parent)] * local;
                sk.palette[i] = sk.world[i] * b.offset;
            }
        }
        benchmark::DoNotOptimize(skeletons.back().palette.back()[3][0]);
    }
};

void BM_Skeletons(benchmark::State& state)
{
    EngineSkeletons e;
    if (!e.Open(state, state.range(0) != 0))
        return;
    for (auto _ : state)
        e.Step();
    e.Close();
}
// 0: the skeletons as the glm loop has them; 1: with the chain of four
// spring bones (no glm peer: the spring work is the engine's own).
BENCHMARK(BM_Skeletons)->ArgName("springs")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SkeletonsGlm(benchmark::State& state)
{
    EngineSkeletons e; // for the mesh the glm skeletons copy
    if (!e.Open(state, false))
        return;
    GlmSkeletons g(*e.scene.meshes[0]);
    for (auto _ : state)
        g.Step();
    e.Close();
}
BENCHMARK(BM_SkeletonsGlm)->Unit(benchmark::kMicrosecond);

// The two side by side: each iteration steps both, in turns (the engine
// first, then glm first), so that both see the same load of a shared
// machine. The time is the pair's; the counters are the engine's time over
// glm's, for the totals and as the median of the pairs.
void BM_SkeletonsBesideGlm(benchmark::State& state)
{
    EngineSkeletons e;
    if (!e.Open(state, state.range(0) != 0))
        return;
    GlmSkeletons g(*e.scene.meshes[0]);
    using Clock = std::chrono::steady_clock;
    bench::PairedRatio ratio;
    bool engineFirst = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (engineFirst)
            e.Step();
        else
            g.Step();
        const auto t1 = Clock::now();
        if (engineFirst)
            g.Step();
        else
            e.Step();
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        const double engine = engineFirst ? first : second;
        const double glmTime = engineFirst ? second : first;
        ratio.Add(engine, glmTime);
        engineFirst = !engineFirst;
    }
    ratio.Report(state, "engine_vs_glm");
    e.Close();
}
// springs:1 the engine's skeletons with their spring chains beside the same
// glm loop (whose bones have no springs): the aim is the springs' share too.
BENCHMARK(BM_SkeletonsBesideGlm)->ArgName("springs")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
