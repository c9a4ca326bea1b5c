// Cost of the texture loader's work on the loading thread: scaling a
// picture to powers of two with a full chain, and DXT encoding.
#include "common/ByteOrder.h"
#include "platform/d3d9/ImageDecode.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void Put32(std::vector<BYTE>& v, std::size_t at, DWORD x) { StoreLe32(v.data() + at, x); }

// An uncompressed A8R8G8B8 DDS file, so that the measure is the loader's
// own work rather than a decompressor's.
std::vector<BYTE> MakeDds(UINT w, UINT h) {
    std::vector<BYTE> f(128 + std::size_t(w) * h * 4);
    std::memcpy(f.data(), "DDS ", 4);
    Put32(f, 4, 124);
    Put32(f, 8, 0x100F);
    Put32(f, 12, h);
    Put32(f, 16, w);
    Put32(f, 20, w * 4);
    Put32(f, 76, 32);
    Put32(f, 80, 0x41);
    Put32(f, 88, 32);
    Put32(f, 92, 0xFF0000);
    Put32(f, 96, 0xFF00);
    Put32(f, 100, 0xFF);
    Put32(f, 104, 0xFF000000);
    Put32(f, 108, 0x1000);
    for (std::size_t i = 128; i < f.size(); ++i) {
        f[i] = static_cast<BYTE>(i * 2654435761u >> 13);
    }
    return f;
}

void BM_EngineLoad(benchmark::State& state) {
    const UINT w = static_cast<UINT>(state.range(0)), h = static_cast<UINT>(state.range(1));
    const auto file = MakeDds(w, h);
    const qplat::TextureLoadDesc desc = qplat::EngineTextureLoadDesc();
    for (auto _ : state) {
        qplat::TextureImage tex;
        benchmark::DoNotOptimize(qplat::LoadTextureImageFromMemory(file.data(), file.size(), desc, tex, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_EngineLoad)->Args({1024, 1024})->Args({1000, 700})->Args({300, 200})->Unit(benchmark::kMillisecond);

void BM_EncodeDxt5(benchmark::State& state) {
    const UINT n = 512;
    std::vector<D3DCOLOR> pic(std::size_t(n) * n);
    for (std::size_t i = 0; i < pic.size(); ++i) {
        pic[i] = static_cast<D3DCOLOR>(i * 2654435761u);
    }
    for (auto _ : state) {
        qplat::ImageLevel level;
        benchmark::DoNotOptimize(qplat::EncodeLevel(D3DFMT_DXT5, n, n, pic.data(), level));
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_EncodeDxt5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
