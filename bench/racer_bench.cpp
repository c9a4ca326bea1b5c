// Four racers' status parts per frame, as the race scenes run them: each
// status's update (counters, gauges, bonus state, icon fade, the HUD models'
// glide and their effects' update), then every HUD drawn into the render
// list and the list drawn, with the sample data set's effects, at 1024x768.
//
// BM_StatusUpdate                   the four updates alone: us_per_racer
// BM_HudFrame/headless:0            updates and the draw on GL (llvmpipe),
//                                   finished on the GPU: ms per frame
// BM_HudFrame/headless:1            the same on a headless device
// BM_RacersFrame/headless:0|1       four racers loaded from the sample data
//                                   set, flapping in free flight: their
//                                   update (flight, motions, actions,
//                                   contact, effects) and status update, then
//                                   bodies and HUD drawn. The course
//                                   controller that moves bodies by their
//                                   velocity is not built yet, so they stay
//                                   where they were placed.
//
// Counters per frame: us_per_racer (update), device_draws.
#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderList.h"
#include "engine/graphics/Texture.h"
#include "engine/math/Random.h"
#include "engine/sound/Sound.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/Timers.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/Item.h"
#include "game/race/PlayerStatus.h"
#include "game/race/RaceTypes.h"
#include "game/race/Racer.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Each benchmark opens a scene, steps it frame by frame and closes it, even when opening failed.
// Scene holds the window, device, effects, camera and four bare statuses; RacerScene builds on it
// and adds sound and four full racers, which are updated and drawn in place of those statuses.
// Update time is taken with a separate clock inside the loop, so the counters show it apart from
// drawing, while the benchmark's own time covers the whole iteration. Opening changes process-wide
// state such as the game mode, the headless switch and g_EffectManager, so scenes should be open
// one at a time.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kRacers = 4;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Lets a status run without a racer around it: the slot given in Scene::Open is what GetIndex
// reports.
class Status : public CPlayerStatus {
public:
    std::int32_t slot = 0;
    std::int32_t GetIndex() const override { return slot; }
};

// Open returns early at the first failure and leaves what it has made so far, so Close has to cope
// with a half-built scene, including a null list, an empty camera and no window.
struct Scene {
    CAppWindow app;
    CGraphicsDevice device;
    CEffectManager manager;
    std::unique_ptr<CGameCamera> camera;
    std::unique_ptr<Status> racers[kRacers];
    // Owned here and deleted in Close, before the device it was made with is released.
    CRenderList* list = nullptr;

    bool Open(bool headless)
    {
        // The final 0 keeps a value already set in the environment, so a caller can choose another
        // driver. It has to come before app.Create, since SDL reads it when its video starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Keeps shaders cached on disk by an earlier run from shortening this one's first draws.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        qplat::SetD3D9Headless(headless);
        if (app.Create(GetModuleHandleA(nullptr), "RacerBench", 0, 0, kWidth, kHeight, WS_POPUP, 105, Proc,
                       nullptr) != 1 ||
            device.Create(&app) != 1)
            return false;
        char here[1024] = {};
        // The effect file is opened by a relative name, so the process moves into the sample data
        // directory for the load.
        if (GetCurrentDirectoryA(sizeof here, here) == 0 || !SetCurrentDirectoryA(QUORVANE_SAMPLE_DATA))
            return false;
        const bool loaded = manager.Load("zrk.grc", &device);
        // The old directory is restored before the load's result is looked at, so a failed load
        // does not leave the process in the sample directory.
        if (!SetCurrentDirectoryA(here) || !loaded)
            return false;
        g_EffectManager = &manager;
        camera = std::make_unique<CGameCamera>();
        camera->SetPreset(8);
        list = new CRenderList("hud", 2000, &device);
        // A fixed seed and a fixed 16 ms frame keep the work alike from run to run.
        SeedRandom(12345);
        SetFrameTime(16);
        // Local versus: each slot holds two barriers and both spell icons.
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        SetRaceRule(RACE_RULE_PLAIN);
        for (int r = 0; r < kRacers; ++r) {
            racers[r] = std::make_unique<Status>();
            Status& s = *racers[r];
            s.slot = r;
            s.SetCamera(camera.get());
            s.Reset();
            // A barrier takes its slot and is then held with a null item; the spells below hold a
            // real CItem.
            for (int j = 0; j < 2; ++j) {
                s.TakeBarrierSlot();
                s.HoldItem(nullptr);
            }
            for (std::int32_t kind : {ITEM_SPELL_1, ITEM_SPELL_2}) {
                s.SetIcon(kind);
                auto* icon = new CItem();
                icon->SetKind(kind);
                icon->SetCamera(camera.get());
                const Vec3 middle;
                if (icon->Spawn(&middle, nullptr, nullptr) == nullptr) {
                    // The status has not been given the icon yet, so it must be freed here.
                    delete icon;
                    return false;
                }
                s.HoldItem(icon);
            }
            s.FillGauge();
        }
        return true;
    }

    void Update()
    {
        for (int r = 0; r < kRacers; ++r) {
            racers[r]->AddScoreBonus(BONUS_SCORE); // keeps the shown score counting
            racers[r]->Update(r);
        }
    }

    // The list is emptied each frame, filled by the four DrawHud calls and then drawn in one go;
    // without the Clear, entries from earlier frames would pile up.
    void Draw()
    {
        device.BeginSceneAndClear();
        device.Set3DStates();
        camera->Apply();
        list->Clear();
        for (int r = 0; r < kRacers; ++r)
            racers[r]->DrawHud(r, list);
        list->Draw();
        device.GetD3DDevice()->EndScene();
        // Waits for the drawing to finish, so the frame's time includes it and not just the
        // issuing of commands.
        qplat::D3D9Flush(device.GetD3DDevice());
    }

    // Users go before what they use: the statuses with their held items first, then the list and
    // the effects, and the device after them. The window goes last, because the device was created
    // on it.
    void Close()
    {
        for (auto& r : racers)
            r.reset();
        delete list;
        list = nullptr;
        g_EffectManager = nullptr;
        manager.Release();
        camera.reset();
        // The camera has just been destroyed, so the device must not keep a pointer to it.
        device.SetCamera(nullptr);
        device.Release();
        if (app.GetWindow() != nullptr)
            DestroyWindow(app.GetWindow());
        app.Release();
        qplat::SetD3D9Headless(false);
    }
};

// Runs headless because nothing is drawn; only the four status updates are timed.
void BM_StatusUpdate(benchmark::State& state)
{
    Scene s;
    if (!s.Open(true)) {
        state.SkipWithError("no device or no sample data");
        s.Close();
        return;
    }
    std::uint64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.Update();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
    }
    // For example, 0.004 s over 1,000 frames is 4 us a frame, or 1 us for each of the four racers.
    state.counters["us_per_racer"] = seconds * 1e6 / static_cast<double>(frames) / kRacers;
    s.Close();
}
BENCHMARK(BM_StatusUpdate)->Unit(benchmark::kMicrosecond);

void BM_HudFrame(benchmark::State& state)
{
    Scene s;
    if (!s.Open(state.range(0) != 0)) {
        state.SkipWithError("no device or no sample data");
        s.Close();
        return;
    }
    s.Update();
    s.Draw(); // first uploads and programs
    // Cleared after the warm-up frame, so device_draws averages only the frames of the loop.
    qplat::D3D9ResetStats(s.device.GetD3DDevice());
    std::uint64_t frames = 0;
    double update = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.Update();
        update += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        s.Draw();
        ++frames;
    }
    // Falls back to 1 so that the divisions below cannot divide by zero.
    const double n = frames != 0 ? static_cast<double>(frames) : 1.0;
    state.counters["us_per_racer"] = update * 1e6 / n / kRacers;
    state.counters["device_draws"] =
        static_cast<double>(qplat::D3D9GetStats(s.device.GetD3DDevice()).draws) / n;
    s.Close();
}
BENCHMARK(BM_HudFrame)->Arg(0)->Arg(1)->ArgName("headless")->Unit(benchmark::kMillisecond);

// Four racers flown as a local versus race flies them.
struct RacerScene {
    Scene base;
    CSound sound;
    CResourceList textures;
    CRacer model;
    CRacer racers[kRacers];
    CRacer* ptrs[kRacers] = {};
    int frame = 0;

    bool Open(bool headless)
    {
        if (!base.Open(headless))
            return false;
        // Chosen before sound.Init, so the sound goes to the sink rather than to a device; Close
        // switches back.
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        static int window;
        if (sound.Init(reinterpret_cast<CAppWindow*>(&window)) != 1)
            return false;
        char here[1024] = {};
        if (GetCurrentDirectoryA(sizeof here, here) == 0 || !SetCurrentDirectoryA(QUORVANE_SAMPLE_DATA))
            return false;
        ResetRaceGlobals();
        g_ArcadeResult = 0;
        g_LocalPlayerIndex = 0;
        ResetTimers();
        g_FrameSeconds = 1.0f / 60.0f;
        model.SetCamera(base.camera.get());
        // The data is loaded once into the model and each racer copies from it. The textures
        // gathered in the list are deleted in Close.
        const bool loaded = model.Load(0, &textures);
        if (!SetCurrentDirectoryA(here) || !loaded)
            return false;
        // A separate first pass, because ResetForScene receives the whole pointer array: in a
        // single loop, racer 0 would be given null entries for the other three.
        for (int i = 0; i < kRacers; ++i) {
            ptrs[i] = &racers[i];
            racers[i].SetCamera(base.camera.get());
        }
        for (int i = 0; i < kRacers; ++i) {
            CRacer& r = racers[i];
            if (!r.CopyFrom(model))
                return false;
            r.SetControlState(RACER_HUMAN);
            r.ResetForScene(8, ptrs, i);
            r.SetAction(ACTION_FREE);
            r.UpdateAction();
            // Places the racers at x = -6, -2, 2 and 6, evenly spaced about the middle.
            r.SetBodyPosition(-6.0f + 4.0f * static_cast<float>(i), 0.0f, 0.0f);
        }
        return true;
    }

    // Each racer flaps every half second, a quarter second apart.
    double Update()
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRacers; ++i) {
            PadState& pad = racers[i].GetInputBlock();
            // The pad is cleared every frame, so a flap is pressed and held for one frame only.
            pad = PadState{};
            // Racer 0 flaps at frames 0 and 30, racer 3 at 6, racer 2 at 14 and racer 1 at 22, so
            // no two flap in the same frame.
            if ((frame + 8 * i) % 30 == 0) {
                pad.pressed[22] = 1;
                pad.held[22] = 1;
            }
            racers[i].Update();
            // The qualified name calls the status part's own update with the slot number, after
            // the racer's update; both count in the returned time.
            racers[i].CPlayerStatus::Update(i);
        }
        ++frame;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    void Draw()
    {
        base.device.BeginSceneAndClear();
        base.device.Set3DStates();
        base.camera->Apply();
        base.list->Clear();
        // The HUD parts only gather in the list here; they are drawn by list->Draw once all four
        // racers' Draw calls have run.
        for (int i = 0; i < kRacers; ++i) {
            racers[i].Draw();
            racers[i].DrawHud(i, base.list);
        }
        base.list->Draw();
        base.device.GetD3DDevice()->EndScene();
        qplat::D3D9Flush(base.device.GetD3DDevice());
    }

    void Close()
    {
        SetGameMode(GAME_MODE_LOCAL_VERSUS); // a reset hands out no barriers
        // The model and the racers let go of held items, bodies and voices while the textures,
        // effects, device and sound still exist; each of those is freed further down.
        for (CRacer* r : {&model, &racers[0], &racers[1], &racers[2], &racers[3]}) {
            r->CPlayerStatus::Reset();
            r->SetBody(nullptr);
            r->ReleaseVoices();
        }
        // Deleted one by one, and only after the bodies that may draw with them are gone.
        for (std::uint32_t t = 0; t < textures.GetCount(); ++t)
            delete textures.GetAt(t);
        base.Close();
        sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
    }
};

void BM_RacersFrame(benchmark::State& state)
{
    RacerScene s;
    if (!s.Open(state.range(0) != 0)) {
        state.SkipWithError("no device, sound sink or sample data");
        s.Close();
        return;
    }
    // One frame outside the loop takes the first uploads and shader builds, which would otherwise
    // weigh on the average.
    s.Update();
    s.Draw();
    qplat::D3D9ResetStats(s.base.device.GetD3DDevice());
    double update = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        update += s.Update();
        s.Draw();
        ++frames;
    }
    const double n = frames != 0 ? static_cast<double>(frames) : 1.0;
    // Per racer, while update_ms is for all four: 2 s over 1,000 frames gives 500 us per racer and
    // 2 ms.
    state.counters["us_per_racer"] = update * 1e6 / n / kRacers;
    state.counters["update_ms"] = update * 1e3 / n;
    state.counters["device_draws"] =
        static_cast<double>(qplat::D3D9GetStats(s.base.device.GetD3DDevice()).draws) / n;
    s.Close();
}
BENCHMARK(BM_RacersFrame)->Arg(0)->Arg(1)->ArgName("headless")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
