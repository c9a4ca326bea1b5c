// Loading a resource list of 200 textures and 20 models in plain packs and
// 50 effect containers beside them, against one plain read of the same
// number of bytes. The data is written to a temporary folder at start-up;
// the device is headless, so texture and model times are the engine's own
// decoding and building, not the GL upload.
#include "common/ByteOrder.h"
#include "engine/app/ResourceController.h"
#include "engine/core/AppWindow.h"
#include "engine/effect/EffectContainer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/io/PackFile.h"
#include "engine/model/XFileConverter.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The three counts drive the loops that write the data, and the first two are also handed to
// WritePlainPack as the length of its name array, so each must equal the number of names collected
// in Fixture.
constexpr int kTextures = 200;
constexpr int kModels = 20;
constexpr int kEffects = 50;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// A 64x64 24-bit picture whose colours follow its number.
std::string Bmp(int n)
{
    // A row is 64 * 3 = 192 bytes. BMP rows must fill a multiple of four bytes, which 192 already
    // does, so no padding is written. A width that breaks this would need pad bytes after each row
    // and a larger size field.
    const int w = 64, h = 64, row = w * 3;
    std::string b = "BM";
    auto le = [&b](std::uint32_t v, int bytes) { AppendLeN(b, v, static_cast<std::size_t>(bytes)); };
    // The file size is 54 + 192 * 64 = 12342. The 54 here and in the pixel offset below is the
    // 14-byte file header plus the 40-byte info header.
    le(54 + row * h, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(w, 4);
    le(h, 4);
    le(1, 2);
    le(24, 2);
    // Six zero fields of four bytes bring the info header to the 40 bytes it declares: 4 + 4 + 4 +
    // 2 + 2 + 24.
    for (int i = 0; i < 6; ++i)
        le(0, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // BMP stores blue, green, red, so the picture's number ends up in red. The largest
            // step is 63 * 4 = 252 and the highest number is 199, so each value fits a byte.
            b.push_back(static_cast<char>(x * 4));
            b.push_back(static_cast<char>(y * 4));
            b.push_back(static_cast<char>(n));
        }
    return b;
}

// A grid of quads, so a model has some hundreds of vertices.
std::string GridX(int n)
{
    // Twelve quads a side give 13 * 13 = 169 vertices and 144 faces.
    const int side = 12;
    std::string v, f;
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            v += std::to_string(x) + ";" + std::to_string(y) + ";" + std::to_string(n) + ";,";
    // Each vertex ends in ";,", but the last one has to close the list, so its comma becomes a
    // semicolon. The face list below is closed the same way.
    v.back() = ';';
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Vertices run row by row, 13 to a row. For x = 0, y = 1 this gives a = 13 and the
            // quad 13, 14, 27, 26, which goes round the edge and not across it.
            const int a = y * (side + 1) + x;
            f += "4;" + std::to_string(a) + "," + std::to_string(a + 1) + "," + std::to_string(a + side + 2) + "," +
                 std::to_string(a + side + 1) + ";,";
        }
    f.back() = ';';
    const int faces = side * side;
    // One material serves the whole mesh, so the list holds one index 0 per face, and the last is
    // followed by ";;" to end it.
    std::string list = "MeshMaterialList { 1; " + std::to_string(faces) + "; ";
    for (int i = 0; i < faces; ++i)
        list += i + 1 < faces ? "0," : "0;;";
    list += " Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }";
    return "xof 0303txt 0032\nMesh Grid { " + std::to_string((side + 1) * (side + 1)) + "; " + v + " " +
           std::to_string(faces) + "; " + f + " " + list + " }\n";
}

// Owns the window, the device and the folder that both benchmarks use. The stored names are
// relative to the folder, so they resolve only between Enter and Leave, and a benchmark must call
// the two as a pair.
struct Fixture {
    fs::path dir;
    std::string previous;
    std::string plainFile; // the same number of bytes in one file
    std::size_t bytes = 0;
    CAppWindow window;
    CGraphicsDevice device;

    Fixture()
    {
        // The final 0 keeps a driver already chosen in the environment, while the 1 on the next
        // call overwrites whatever was set.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("QUORVANE_NO_MESSAGE_BOX", "1", 1);
        qplat::SetMessageBoxSink([](const qplat::MessageBoxRecord&) { return IDOK; });
        // The headless choice has to be made before device.Create below.
        qplat::SetD3D9Headless(true);
        std::string tmpl = (fs::temp_directory_path() / "qen-resource-bench-XXXXXX").string();
        // mkdtemp writes the final name over the six X characters, so it needs the string's own
        // writable buffer.
        if (::mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        dir = tmpl;
        char here[4096];
        GetCurrentDirectoryA(sizeof here, here);
        previous = here;
        if (!window.Create(GetModuleHandleA(nullptr), "ResourceBench", 0, 0, 64, 48, WS_POPUP, 105, Proc, nullptr) ||
            !device.Create(&window))
            std::abort();
        // From here on the converter, the packs and the effects are given relative names, which
        // must land in the new folder.
        Enter();
        for (const char* d : {"Texture", "Mesh", "Effect", "Data"})
            fs::create_directories(dir / d);
        std::vector<std::string> textures, models;
        for (int i = 0; i < kTextures; ++i) {
            // The list keeps the engine's backslash form relative to the folder, while Put gets
            // the full native path of the same file.
            textures.push_back("Texture\\t" + std::to_string(i) + ".bmp");
            Put(dir / "Texture" / ("t" + std::to_string(i) + ".bmp"), Bmp(i));
        }
        for (int i = 0; i < kModels; ++i) {
            const std::string x = "Mesh\\m" + std::to_string(i) + ".x";
            Put(dir / "Mesh" / ("m" + std::to_string(i) + ".x"), GridX(i));
            models.push_back("Mesh\\m" + std::to_string(i) + ".mdl");
            CXFileConverter converter;
            if (!converter.ConvertToMdl(x.c_str(), models.back().c_str()))
                std::abort();
        }
        // These arrays borrow the characters of the strings in textures and models, so neither
        // vector may change until both packs are written.
        std::vector<const char*> t, m;
        for (const std::string& s : textures)
            t.push_back(s.c_str());
        for (const std::string& s : models)
            m.push_back(s.c_str());
        std::vector<std::string> records = {"Data\\Texture.gpk", "Data\\Mesh.gpk"};
        if (!WritePlainPack(t.data(), kTextures, records[0].c_str()) || !WritePlainPack(m.data(), kModels, records[1].c_str()))
            std::abort();
        for (int i = 0; i < kEffects; ++i) {
            CEffectContainer c;
            const std::string name = "E" + std::to_string(i);
            c.SetName(name.c_str());
            records.push_back("Effect\\" + name + ".efc");
            if (!c.Save(records.back().c_str()))
                std::abort();
        }
        // The list file is four zero bytes, then one record of kRecordSize bytes per name, padded
        // with zeros: two packs and 50 effects, so 52 records before the closing one. The resize
        // would also cut a longer name short.
        std::string grc(4, '\0');
        for (std::string r : records) {
            r.resize(CResourceController::kRecordSize, '\0');
            grc += r;
        }
        // The closing record has the same fixed size as the others.
        std::string end = "EOF";
        end.resize(CResourceController::kRecordSize, '\0');
        Put(dir / "zrk.grc", grc + end);
        // Every byte the list load reads from disk.
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && (e.path().extension() == ".gpk" || e.path().extension() == ".efc" ||
                                        e.path().extension() == ".grc"))
                bytes += static_cast<std::size_t>(e.file_size());
        plainFile = "plain.bin";
        // Written after the sum, and with an extension the sum does not look for, so the file
        // cannot count itself. The loose pictures and models are left out as well, since the packs
        // carry them.
        Put(dir / plainFile, std::string(bytes, 'p'));
        Leave();
    }
    // The device goes before the window it was created on. The error_code form of remove_all
    // reports a failed removal there instead of throwing out of a destructor.
    ~Fixture()
    {
        device.Release();
        window.Release();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Enter() { SetCurrentDirectoryA(qplat::ToEnginePath(dir.string()).c_str()); }
    void Leave() { SetCurrentDirectoryA(previous.c_str()); }
    static void Put(const fs::path& p, const std::string& s)
    {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and the next step can read it.
        std::ofstream(p, std::ios::binary) << s;
    }
};

Fixture& Get()
{
    // Built on the first call, outside either timed loop, and kept until the program exits, so the
    // data is written once for both benchmarks.
    static Fixture f;
    return f;
}

void BM_LoadResourceList(benchmark::State& state)
{
    Fixture& f = Get();
    f.Enter();
    for (auto _ : state) {
        // The controller lives for one pass, so the measured time covers building it, loading the
        // list and destroying it again, and no pass finds resources left by the one before.
        CResourceController c;
        if (!c.Load("zrk.grc", 1))
            state.SkipWithError("the list did not load");
        benchmark::DoNotOptimize(c.GetListForType(2)->GetCount());
    }
    f.Leave();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["textures"] = kTextures;
    state.counters["models"] = kModels;
    state.counters["effects"] = kEffects;
}
BENCHMARK(BM_LoadResourceList)->Unit(benchmark::kMillisecond);

void BM_PlainReadSameBytes(benchmark::State& state)
{
    Fixture& f = Get();
    f.Enter();
    std::string out;
    for (auto _ : state) {
        if (!qplat::ReadWholeFile(f.plainFile.c_str(), out))
            state.SkipWithError("the plain read failed");
        benchmark::DoNotOptimize(out.data());
    }
    f.Leave();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_PlainReadSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
