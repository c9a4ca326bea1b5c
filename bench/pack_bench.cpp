// Pack reading beside a plain read of the same file, and lookups by name.
// The packs are written to a temporary folder when the program starts.
#include "bench/PairedRatio.h"
#include "engine/io/PackFile.h"
#include "platform/win32/File.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kBigEntries = 2000;
constexpr std::size_t kBigEntrySize = 200u * 1024u * 1024u / kBigEntries; // 200 MiB in all
constexpr int kLookupEntries = 10000;

struct Fixture {
    fs::path dir;
    std::string bigPack;    // engine path
    std::string lookupPack; // engine path
    std::vector<std::string> bigNames;
    std::vector<std::string> lookupNames;

    Fixture()
    {
        std::string tmpl = (fs::temp_directory_path() / "qen-pack-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        dir = tmpl;

        // One source file serves every entry of the big pack: the writer
        // copies its bytes 2000 times.
        std::string bytes(kBigEntrySize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 2654435761u >> 13);
        const fs::path src = dir / "entry.bin";
        std::ofstream(src, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::string srcEngine = qplat::ToEnginePath(src.string());

        std::vector<qen::PackSource> sources;
        for (int i = 0; i < kBigEntries; ++i)
            bigNames.push_back("Data\\Texture\\big" + std::to_string(i) + ".png");
        for (const std::string& n : bigNames)
            sources.push_back({n.c_str(), srcEngine.c_str()});
        bigPack = qplat::ToEnginePath((dir / "Big.gpk").string());
        if (!qen::WritePack(sources.data(), kBigEntries, qen::PackWriteOptions{}, bigPack.c_str()))
            std::abort();

        const fs::path tiny = dir / "tiny.bin";
        std::ofstream(tiny, std::ios::binary).write("0123456789abcdef", 16);
        const std::string tinyEngine = qplat::ToEnginePath(tiny.string());
        sources.clear();
        for (int i = 0; i < kLookupEntries; ++i)
            lookupNames.push_back("Character\\Chara" + std::to_string(i % 37) + "\\Motion" + std::to_string(i) + ".mdl");
        for (const std::string& n : lookupNames)
            sources.push_back({n.c_str(), tinyEngine.c_str()});
        lookupPack = qplat::ToEnginePath((dir / "Lookup.gpk").string());
        if (!qen::WritePack(sources.data(), kLookupEntries, qen::PackWriteOptions{}, lookupPack.c_str()))
            std::abort();
    }

    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& Get()
{
    static Fixture f;
    return f;
}

// The whole file read front to back through one reused 1 MiB buffer: the
// fastest plain read, with no allocation to pay for. Seconds, or a negative
// value when the read fails.
double PlainRead(const std::string& os, std::size_t size, std::vector<std::uint8_t>& buffer)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(os.c_str(), "rb");
    if (f == nullptr)
        return -1.0;
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::size_t total = 0;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
        benchmark::DoNotOptimize(buffer[n - 1]);
        total += n;
    }
    std::fclose(f);
    if (total != size)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The whole file read front to back as the loaders read files: a fresh
// block (AlignedAlloc) of an entry's size for each piece, freed after it.
// Like for like with the pack's reads; seconds, or negative on a failure.
double PlainReadIntoBlocks(const std::string& os, std::size_t size, std::size_t piece)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(os.c_str(), "rb");
    if (f == nullptr)
        return -1.0;
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::size_t total = 0;
    for (;;) {
        auto* block = static_cast<std::uint8_t*>(AlignedAllocUninitialised(piece, 16));
        if (block == nullptr)
            break;
        const std::size_t n = std::fread(block, 1, piece, f);
        if (n > 0)
            benchmark::DoNotOptimize(block[n - 1]);
        AlignedFree(block);
        total += n;
        if (n < piece)
            break;
    }
    std::fclose(f);
    if (total != size)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PlainReadOfThePackFile(benchmark::State& state)
{
    Fixture& fx = Get();
    const std::string os = qplat::MapPath(fx.bigPack);
    const auto size = static_cast<std::size_t>(fs::file_size(os));
    std::vector<std::uint8_t> buffer(1u << 20);
    for (auto _ : state) {
        if (PlainRead(os, size, buffer) < 0) {
            state.SkipWithError("plain read failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PlainReadOfThePackFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every entry by name, each into its own block (and freed), as the loaders do.
// Each iteration also makes one plain read of the file, outside the timing,
// right before the pack read: the ratio compares reads made side by side on
// a shared machine, not two runs seconds apart. It is the throughput as a
// share of the plain read's (entry bytes against file bytes): the ratio of
// the totals, and the median of the per-iteration ratios.
// /blocks:0 the plain read reuses one 1 MiB buffer (the fastest read there
// is); /blocks:1 it reads each entry-sized piece into a fresh block as the
// pack side does (like for like: the ratio to hold to).
void BM_ReadEveryEntry(benchmark::State& state)
{
    const bool blocks = state.range(0) != 0;
    Fixture& fx = Get();
    const std::string os = qplat::MapPath(fx.bigPack);
    const auto fileSize = static_cast<std::size_t>(fs::file_size(os));
    const double entryBytes = static_cast<double>(kBigEntrySize) * kBigEntries;
    std::vector<std::uint8_t> buffer(1u << 20);
    bench::PairedRatio ratio; // of the rates: plain time x entry bytes over pack time x file bytes
    for (auto _ : state) {
        state.PauseTiming();
        const double plain =
            blocks ? PlainReadIntoBlocks(os, fileSize, kBigEntrySize) : PlainRead(os, fileSize, buffer);
        state.ResumeTiming();
        if (plain < 0) {
            state.SkipWithError("plain read failed");
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        CqenPackFile pack;
        if (!pack.Open(fx.bigPack.c_str()))
            state.SkipWithError("open failed");
        for (const std::string& n : fx.bigNames) {
            std::uint8_t* block = pack.ReadEntry(n.c_str());
            if (block == nullptr) {
                state.SkipWithError("entry read failed");
                break;
            }
            benchmark::DoNotOptimize(block[0]);
            AlignedFree(block);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ratio.Add(plain * entryBytes, seconds * static_cast<double>(fileSize));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(entryBytes) * static_cast<std::int64_t>(state.iterations()));
    ratio.Report(state, "vs_plain_read");
}
BENCHMARK(BM_ReadEveryEntry)->ArgName("blocks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One lookup per iteration, walking all 10,000 names: the time is ns per lookup.
void BM_FindEntryAmong10000(benchmark::State& state)
{
    Fixture& fx = Get();
    CqenPackFile pack;
    if (!pack.Open(fx.lookupPack.c_str()))
        state.SkipWithError("open failed");
    std::size_t i = 0;
    for (auto _ : state) {
        const PackEntry* e = pack.FindEntry(fx.lookupNames[i].c_str());
        benchmark::DoNotOptimize(e);
        if (++i == fx.lookupNames.size())
            i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FindEntryAmong10000)->Unit(benchmark::kNanosecond);

void BM_FindMissingNameAmong10000(benchmark::State& state)
{
    Fixture& fx = Get();
    CqenPackFile pack;
    if (!pack.Open(fx.lookupPack.c_str()))
        state.SkipWithError("open failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(pack.FindEntry("Character\\Chara1\\Motion99999.mdl"));
}
BENCHMARK(BM_FindMissingNameAmong10000)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
