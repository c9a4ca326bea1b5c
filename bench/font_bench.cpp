// Text frames through the glyph atlas, on a 1024 x 768 window, finished on the
// GPU.
//
// BM_WarmTextFrame: 2,000 characters of mixed Japanese and Latin text per
// frame, every glyph already in the atlas. items/s is characters per second.
// BM_FirstFrameOfNewGlyphs/<calls>: one frame that draws 500 Japanese glyphs
// none of which is cached yet (the atlas is emptied, untimed, before each
// frame), so each is rasterised and written into the atlas. With 10 calls
// (lines of 50) the atlas is uploaded once per line; with 1 call (the text
// wrapped at 50 characters) once in all.
#include "engine/core/AppWindow.h"
#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/win32/CodePage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

struct Scene {
    CAppWindow app;
    CGraphicsDevice device;
    CFontTexture font;

    bool Open()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        if (app.Create(GetModuleHandleA(nullptr), "FontBench", 0, 0, kWidth, kHeight, WS_POPUP, 105, Proc,
                       nullptr) != 1 ||
            device.Create(&app) != 1)
            return false;
        const std::string face = qplat::Utf8ToCp932("ＭＳ ゴシック");
        return font.Create(2048, 2048, D3DFMT_A8R8G8B8, face.c_str(), 24) == 1;
    }
    ~Scene()
    {
        font.Release();
        device.Release();
        if (app.GetWindow() != nullptr)
            DestroyWindow(app.GetWindow());
        app.Release();
    }
    void Begin()
    {
        device.BeginSceneAndClear();
        device.Set2DStates();
        device.SetBlendMode(1);
    }
    void End()
    {
        device.EndSceneAndPresent();
        qplat::D3D9Flush(device.GetD3DDevice());
    }
};

void BM_WarmTextFrame(benchmark::State& state)
{
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no device");
        return;
    }
    // 40 lines of 50 characters: half full width, half Latin.
    const std::string line =
        qplat::Utf8ToCp932("第１レース　ゴールまで残り３周！Lap 3/5 Time 01:23.45 Rank 2nd");
    std::vector<std::string> lines;
    int characters = 0;
    for (int i = 0; i < 40; ++i) {
        std::string l;
        int n = 0;
        for (std::size_t k = 0; n < 50; k = (k + qplat::Cp932CharLength(line, k)) % line.size(), ++n)
            l.append(line, k, qplat::Cp932CharLength(line, k));
        characters += n;
        lines.push_back(l);
    }
    s.Begin();
    for (std::size_t i = 0; i < lines.size(); ++i)
        s.font.DrawTextWrap(0, static_cast<float>(i) * 18.0f, 0, 18, 200, 0, 0xFFFFFFFF, 16, 1, lines[i].c_str(), 17,
                            nullptr, nullptr);
    s.End();
    const int entries = s.font.GetEntryCount();
    for (auto _ : state) {
        s.Begin();
        for (std::size_t i = 0; i < lines.size(); ++i)
            s.font.DrawTextWrap(0, static_cast<float>(i) * 18.0f, 0, 18, 200, 0, 0xFFFFFFFF, 16, 1,
                                lines[i].c_str(), 17, nullptr, nullptr);
        s.End();
    }
    if (s.font.GetEntryCount() != entries)
        state.SkipWithError("the atlas grew in a warm frame");
    state.counters["glyphs_cached"] = entries;
    state.SetItemsProcessed(state.iterations() * characters);
}
BENCHMARK(BM_WarmTextFrame)->Unit(benchmark::kMillisecond);

void BM_FirstFrameOfNewGlyphs(benchmark::State& state)
{
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no device");
        return;
    }
    const bool oneCall = state.range(0) == 1;
    // 500 distinct kanji of the first level, 10 lines of 50.
    std::vector<std::string> lines(10);
    int made = 0;
    for (int lead = 0x88; lead <= 0x8F && made < 500; ++lead)
        for (int trail = lead == 0x88 ? 0x9F : 0x40; trail <= 0xFC && made < 500; ++trail) {
            if (trail == 0x7F)
                continue;
            lines[static_cast<std::size_t>(made / 50)] += static_cast<char>(lead);
            lines[static_cast<std::size_t>(made / 50)] += static_cast<char>(trail);
            ++made;
        }
    if (oneCall) {
        std::string all;
        for (const std::string& l : lines)
            all += l;
        lines = {all};
    }
    for (auto _ : state) {
        state.PauseTiming();
        s.font.ClearCache();
        state.ResumeTiming();
        s.Begin();
        for (std::size_t i = 0; i < lines.size(); ++i)
            s.font.DrawTextWrap(0, static_cast<float>(i) * 26.0f, 0, 26, 100, 0, 0xFFFFFFFF, 20, 1,
                                lines[i].c_str(), 17, nullptr, nullptr);
        s.End();
    }
    // The 500 glyphs and the empty text.
    if (s.font.GetEntryCount() != 501)
        state.SkipWithError("not every glyph was cached");
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_FirstFrameOfNewGlyphs)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
