// The .mdl reader over arbitrary bytes, on a headless device: a damaged
// image must fail and leave the mesh empty; one that loads must write back
// to bytes that load again and write the same, and must play, pose and draw
// without reading out of bounds.
#include "FuzzQuiet.h"
#include "FuzzFile.h"

#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/io/PackFile.h"
#include "engine/model/AnimationController.h"
#include "engine/model/Mesh.h"
#include "engine/model/WriteMesh.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/win32/File.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// An empty pack: textures are looked for there, never on the disk.
CqenPackFile* Pack()
{
    static CqenPackFile* pack = [] {
        static ScratchRemover remover{FuzzScratchPath(".gpk")};
        const std::string path = qplat::ToEnginePath(remover.path);
        qen::PackWriteOptions options;
        if (!qen::WritePack(nullptr, 0, options, path.c_str()))
            std::abort();
        auto* p = new CqenPackFile();
        if (!p->Open(path.c_str()))
            std::abort();
        return p;
    }();
    return pack;
}

void Setup()
{
    static bool done = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SilenceMessageBoxes();
        qplat::SetD3D9Headless(true);
        // The window makes the executable's folder the current one; the
        // fuzzer's corpus paths may be relative to where it was started.
        char here[4096];
        if (getcwd(here, sizeof here) == nullptr)
            std::abort();
        static CAppWindow window;
        if (!window.Create(GetModuleHandleA(nullptr), "ModelFuzz", 0, 0, 64, 48, WS_POPUP, 105, Proc, nullptr))
            std::abort();
        if (chdir(here) != 0)
            std::abort();
        static CGraphicsDevice device;
        if (!device.Create(&window))
            std::abort();
        SetFrameTime(16);
        return true;
    }();
    (void)done;
}

bool Empty(const CMesh& m)
{
    return m.GetModelObjects()->GetCount() == 0 && m.GetFrameList()->GetCount() == 0 &&
           m.GetBoneGroups()->GetCount() == 0 && m.GetAnimationList()->GetCount() == 0 &&
           m.GetAnimationController() == nullptr;
}

std::string Encode(const CMesh& m)
{
    std::string out;
    if (!CWriteMesh::Encode(m, out))
        std::abort(); // whatever the reader built, the writer can write
    return out;
}

void Animate(CMesh& mesh, std::uint8_t seed)
{
    CAnimationController* c = mesh.CreateAnimationController();
    if (c == nullptr)
        return;
    Matrix4 world;
    world.SetRotationY(static_cast<float>(seed));
    world.m[12] = static_cast<float>(seed & 7);
    const std::uint32_t n = mesh.GetAnimationList()->GetCount();
    for (std::uint32_t i = 0; i < n && i < 4; ++i) {
        c->Play(i, (seed & 1) ? 0.1f : 0.0f, seed & 2, static_cast<std::int32_t>((seed >> 2) & 3));
        c->Advance(0.3f);
        c->IsFinished(0.0f);
    }
    c->UpdateWorld(&world);
    c->UpdateWorld(nullptr);
    const Vec4 colour(1.0f, 1.0f, 1.0f, 0.5f);
    mesh.DrawAnimated(&world, &colour, c);
    mesh.Draw(&world, nullptr);
    c->Destroy();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    Setup();
    CMesh mesh;
    if (!mesh.LoadFromMemory(data, "fuzz.mdl", static_cast<std::uint32_t>(size), nullptr, nullptr, Pack())) {
        if (!Empty(mesh))
            std::abort();
        return 0;
    }
    // Written, read and written again: the same bytes.
    const std::string once = Encode(mesh);
    CMesh again;
    if (!again.LoadFromMemory(once.data(), "again.mdl", static_cast<std::uint32_t>(once.size()), nullptr, nullptr,
                              Pack()))
        std::abort();
    if (Encode(again) != once)
        std::abort();
    Animate(mesh, data[size - 1]);
    return 0;
}
