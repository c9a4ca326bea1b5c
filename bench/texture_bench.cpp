// Texture loading from a pack, and sprite frames through CTexture.
//
// BM_LoadFromPack/<dxt>/<draw>: 500 DDS textures of 256 x 256 (A8R8G8B8 or
// DXT1) loaded by name from a plain pack; with draw 1 each is also drawn once,
// which adds its GL upload. items/s is textures per second.
// BM_SpriteFrame/<mode>: one frame of 5,000 32 x 32 sprites on a 1024 x 768
// window, finished on the GPU: mode 0 from 20 textures taken in turn, mode 1
// from the same 20 textures in runs of 250, mode 2 all from one texture.
#include "common/ByteOrder.h"
#include "engine/core/AppWindow.h"
#include "engine/io/PackFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/image/PixelFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kPackTextures = 500;
// Must stay a multiple of kSpriteTextures: mode 1 divides the two to get its run length, and a
// remainder would push the last texture indices past the array.
constexpr int kSprites = 5000;
constexpr int kSpriteTextures = 20;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// The four bytes at the offset must already exist, since nothing here grows the vector.
void Put32(std::vector<BYTE>& b, std::size_t at, DWORD v)
{
    StoreLe32(b.data() + at, v);
}

// A one-level DDS file of a 2-D texture.
std::vector<BYTE> Dds(D3DFORMAT format, UINT w, UINT h, const std::vector<D3DCOLOR>& argb)
{
    // An encoding failure gives an empty vector, which MakePack checks for before it writes the
    // file.
    qplat::ImageLevel level;
    if (!qplat::EncodeLevel(format, w, h, argb.data(), level))
        return {};
    // The header is the 4-byte magic plus 124 bytes, and all offsets below count from the start of
    // the file. Fields that are not set stay zero.
    std::vector<BYTE> f(128, 0);
    std::memcpy(f.data(), "DDS ", 4);
    const bool dxt = qplat::IsBlockCompressed(format);
    Put32(f, 4, 124);
    // The flags must agree with the size field at offset 20: block-compressed data declares its
    // total size, plain data the bytes of one row. At 256 x 256, DXT1 gives 32768 and A8R8G8B8
    // gives 1024.
    Put32(f, 8, 0x1007 | (dxt ? 0x80000u : 0x8u));
    Put32(f, 12, h);
    Put32(f, 16, w);
    Put32(f, 20, dxt ? static_cast<DWORD>(level.bits.size()) : level.pitch);
    Put32(f, 28, 1);
    Put32(f, 76, 32);
    if (dxt) {
        Put32(f, 80, 0x4);
        // The value of a DXT D3DFORMAT is its four-character code, so it can be stored unchanged.
        // The other branch describes the pixel by bit count and colour masks instead.
        Put32(f, 84, format);
    } else {
        Put32(f, 80, 0x41);
        Put32(f, 88, 32);
        Put32(f, 92, 0x00FF0000);
        Put32(f, 96, 0x0000FF00);
        Put32(f, 100, 0x000000FF);
        Put32(f, 104, 0xFF000000);
    }
    Put32(f, 108, 0x1000);
    f.insert(f.end(), level.bits.begin(), level.bits.end());
    return f;
}

// Makes an opaque gradient that varies with the seed. Red at x = 10 with seed 1 is 40 + 40 = 80.
// The masks wrap each channel at 256, so seeds 256 apart give the same picture.
std::vector<D3DCOLOR> Picture(UINT w, UINT h, unsigned seed)
{
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(w) * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            px[y * w + x] = 0xFF000000u | ((x * 4 + seed * 40) & 0xFF) << 16 | ((y * 4) & 0xFF) << 8 |
                            (((x ^ y) + seed) & 0xFF);
    return px;
}

// Holds the window, the device and, once MakePack has run, the temporary folder. Textures must be
// released before it is destroyed, as they belong to its device.
struct Scene {
    CAppWindow app;
    CGraphicsDevice device;
    std::string folder;

    bool Open()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        // The window comes first because the device is created on it, and the && skips the device
        // if the window failed.
        return app.Create(GetModuleHandleA(nullptr), "TextureBench", 0, 0, kWidth, kHeight, WS_POPUP, 105, Proc,
                          nullptr) == 1 &&
               device.Create(&app) == 1;
    }
    // Takes things down in reverse order. The checks let it run after an Open that failed, when
    // there may be no window, and after a benchmark that never made a folder.
    ~Scene()
    {
        device.Release();
        if (app.GetWindow() != nullptr)
            DestroyWindow(app.GetWindow());
        app.Release();
        if (!folder.empty()) {
            const std::string cmd = "rm -rf '" + folder + "'";
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "could not remove %s\n", folder.c_str());
        }
    }

    // Writes the pack once; returns its path and the entry names.
    bool MakePack(D3DFORMAT format, std::string& pack, std::vector<std::string>& names)
    {
        char tmpl[] = "/tmp/texture_bench_XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return false;
        // Stored before any file is written, so the destructor also clears away a folder that was
        // only partly filled.
        folder = tmpl;
        std::vector<const char*> paths;
        for (int i = 0; i < kPackTextures; ++i) {
            // The full path serves as file name, as input to the pack and later as the name given
            // to LoadFromPack, so the lookup uses the same string the pack was written from.
            names.push_back(folder + "/Tex" + std::to_string(i) + ".dds");
            const auto file = Dds(format, 256, 256, Picture(256, 256, static_cast<unsigned>(i)));
            FILE* f = std::fopen(names.back().c_str(), "wb");
            // The order matters: nothing is written through a null handle or from an empty file,
            // and a short write counts as failure. The handle is closed on that way out too.
            if (f == nullptr || file.empty() || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
                if (f != nullptr)
                    std::fclose(f);
                return false;
            }
            std::fclose(f);
        }
        // The pointers are taken only now because a growing vector may move its strings, which
        // would leave earlier pointers dangling.
        for (const auto& n : names)
            paths.push_back(n.c_str());
        pack = folder + "/Textures.gpk";
        return WritePlainPack(paths.data(), static_cast<std::uint32_t>(paths.size()), pack.c_str());
    }
};

void BM_LoadFromPack(benchmark::State& state)
{
    const D3DFORMAT format = state.range(0) != 0 ? D3DFMT_DXT1 : D3DFMT_A8R8G8B8;
    const bool draw = state.range(1) != 0;
    Scene s;
    std::string packPath;
    std::vector<std::string> names;
    if (!s.Open() || !s.MakePack(format, packPath, names)) {
        state.SkipWithError("no device or no pack");
        return;
    }
    CqenPackFile pack;
    if (!pack.Open(packPath.c_str())) {
        state.SkipWithError("pack does not open");
        return;
    }
    // The texture objects are made once, outside the timing, and each pass loads into the same 500
    // again.
    std::vector<std::unique_ptr<CTexture>> textures(kPackTextures);
    for (auto& t : textures)
        t.reset(new CTexture());
    for (auto _ : state) {
        int loaded = 0;
        // Adds up the return values, so the check below holds only if each successful load returns
        // 1.
        for (int i = 0; i < kPackTextures; ++i)
            loaded += textures[i]->LoadFromPack(&pack, names[i].c_str());
        if (draw) {
            s.device.BeginSceneAndClear();
            s.device.Set2DStates();
            for (auto& t : textures)
                t->DrawSimple(0, 0);
            s.device.GetD3DDevice()->EndScene();
            // Waits for the drawing to finish inside the timed pass, so the upload cost is not
            // left for a later one.
            qplat::D3D9Flush(s.device.GetD3DDevice());
        }
        if (loaded != kPackTextures) {
            state.SkipWithError("a texture failed to load");
            break;
        }
    }
    // Released here while the device is still alive, since s is destroyed only at the end of the
    // function.
    for (auto& t : textures)
        t->Release();
    state.SetItemsProcessed(state.iterations() * kPackTextures);
}
BENCHMARK(BM_LoadFromPack)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_SpriteFrame(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<std::unique_ptr<CTexture>> textures(kSpriteTextures);
    for (int i = 0; i < kSpriteTextures; ++i) {
        textures[i].reset(new CTexture());
        const auto file = Dds(D3DFMT_A8R8G8B8, 64, 64, Picture(64, 64, static_cast<unsigned>(i)));
        if (!textures[i]->LoadFromMemory(file.data(), "Sprite", static_cast<UINT>(file.size()))) {
            state.SkipWithError("texture failed");
            return;
        }
    }
    struct Sprite {
        float x, y;
        int texture;
    };
    std::vector<Sprite> sprites;
    // The fixed seed gives all three modes the same positions, so they differ only in the order of
    // textures.
    std::srand(11);
    for (int i = 0; i < kSprites; ++i) {
        // Sprite 251 takes texture 11 in mode 0 (251 % 20), texture 1 in mode 1 (251 / 250) and
        // texture 0 in mode 2.
        const int t = mode == 0 ? i % kSpriteTextures : mode == 1 ? i / (kSprites / kSpriteTextures) : 0;
        // x reaches at most 991 and y at most 735, so a 32-pixel sprite stays inside the window.
        sprites.push_back({static_cast<float>(std::rand() % (kWidth - 32)),
                           static_cast<float>(std::rand() % (kHeight - 32)), t});
    }
    const FRect* whole = nullptr;
    for (auto _ : state) {
        s.device.BeginSceneAndClear();
        s.device.Set2DStates();
        // The pictures are 64 x 64, and the factors of 0.5 bring them to 32 x 32.
        for (const Sprite& sp : sprites)
            textures[sp.texture]->Draw(sp.x, sp.y, whole, 0.5f, 0.5f);
        s.device.EndSceneAndPresent();
        qplat::D3D9Flush(s.device.GetD3DDevice());
    }
    const auto stats = qplat::D3D9GetStats(s.device.GetD3DDevice());
    // An average over all frames presented. The lower bound of 1 avoids dividing by zero when none
    // was.
    state.counters["gl_draws_per_frame"] =
        benchmark::Counter(static_cast<double>(stats.glDraws) / static_cast<double>(std::max<std::uint64_t>(
                                                                    1, stats.presents)));
    for (auto& t : textures)
        t->Release();
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpriteFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
