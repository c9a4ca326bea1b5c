// The whole game as a person plays it, in the test process: started the way
// its entry starts it (the application's initialisation, the boot scene and
// its loading thread, nothing installed by hand), on SDL's offscreen video
// driver with a real GL device and on the in-memory sound output, driven by
// keys as the window would receive them, one pass of the entry's own loop per
// frame on a stepped clock: each frame 16 ms of the game's time, whatever the
// machine's speed, so each frame is one update and one draw as on a machine
// that keeps the pace. Every frame it keeps what a person would see and hear: the frame as
// presented (read back on demand), the frame's share of the mix, its device
// counters and the time the pass took; observers see each frame as it ends,
// so further checks of the same frames and mix can be added beside the
// ones the tests make.
//
// The start-up is the entry's own: the harness installs none of the game's
// hooks, globals or racers, only the test seams a person's machine makes
// real (the offscreen window, the sound sink, the message-box sink, the
// scripted keys).
#pragma once

#include "engine/math/Math.h"
#include "game/app/GameApp.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/win32/Types.h"
#include "support/DriverCompiles.h"
#include "support/TempDir.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CActorModel;
class CRacer;
class CSaveData;
class CSceneDirector;

namespace playtest {

// How the game is started. The defaults are a player's: a real GL device,
// the window in front and the settings tool's screen size in Config.dat.
struct BootOptions {
    int width = 1024;
    int height = 768;
    // False: no Config.dat, the game's own defaults, as on a first start.
    bool writeConfig = true;
    // The device without a GL context: draws counted, no pixels (for runs
    // that look at none).
    bool headless = false;
    // The offscreen window never has the focus; a player's is in front, and
    // the game keeps its sounds down for a window behind others.
    bool windowInFront = true;
    // Full screen in Config.dat, as the settings tool saves it unticked
    // "windowed".
    bool fullScreen = false;
    // The desktop's size, as a display of that size gives it (0: the video
    // driver's own).
    int desktopWidth = 0;
    int desktopHeight = 0;
    // What earlier play left in Record.dat: given the records as the game
    // reads them on a first start, changed and written as the game writes
    // them, in the save folder the game reads (empty: no Record.dat).
    std::function<void(CSaveData&)> records;
    // False: Mix() keeps no more than the last frame's share (a long run
    // that measures the game's memory, not the harness's).
    bool keepMix = true;
};

// What one frame left for the eye and the ear.
struct FrameView {
    int index = 0;           // frames since the start
    int scene = 0;           // the director's scene after the frame
    double milliseconds = 0; // the loop pass (update, draw, present), real time
    // The same pass in the calling thread's processor time: what a loaded
    // machine's other work leaves out, and the harness's own bookkeeping
    // around the pass (the kept mix and frames growing) too.
    double cpuMilliseconds = 0;
    bool presented = false;  // whether the pass put a frame on the window
    qplat::D3D9Stats stats;  // the device's counters of this frame alone
    // Functions the GL driver compiled during the pass (support/DriverCompiles.h).
    std::uint64_t driverCompiles = 0;
    // This frame's 16 ms of the mix, interleaved left, right: valid inside
    // the observer's call only (null in Frames(); Mix() keeps it all).
    const std::int16_t* mix = nullptr;
    std::size_t mixFrames = 0;
};

class CPlayHarness {
public:
    // The game's time of one frame at its pace of 60 a second.
    static constexpr std::uint32_t kFrameMs = 16;

    CPlayHarness();
    ~CPlayHarness();
    CPlayHarness(const CPlayHarness&) = delete;
    CPlayHarness& operator=(const CPlayHarness&) = delete;

    // The settings tool's screen size written to Config.dat first, then the
    // game started and run to the title's menu (logo and film passed). False
    // with a reason.
    bool Boot(int width, int height, std::string* why);
    bool Boot(const BootOptions& options, std::string* why);
    // The steps of Boot, for tests that look between them: the game made and
    // initialised as its entry does it; run until the title scene is entered
    // and drawn (its logo still showing); the logo and the film passed.
    bool Start(const BootOptions& options, std::string* why);
    bool ReachTitle(std::string* why);
    bool PassLogo(std::string* why);
    // The window closed as a person closes it and the loop run until the
    // quit message; whether it came. Then End.
    bool CloseAndEnd();
    // The game deleted as its entry deletes it; no-op when not booted.
    void End();
    // Whether every thread the game started is gone again (after End).
    bool ThreadsBack() const;

    // One pass of the game's loop after `ms` of the game's time (a slower
    // frame than the pace makes the game skip draws to catch up); false once
    // the game quit.
    bool Frame(std::uint32_t ms = kFrameMs);
    // Whether the last frame was put on the window.
    bool Presented() const { return m_presented; }
    bool Quit() const { return m_quit; }
    // Frames until `done` (at most `limit`); whether it held.
    bool Until(const std::function<bool()>& done, int limit);
    // The scene entered and drawn once.
    bool At(int scene, int limit);
    // A key down for two frames and up for two, as a quick tap.
    void Press(BYTE dik);
    // From the title's menu to one of its items, by the keys; whether the
    // cursor got there (then confirmed).
    bool Choose(std::uint32_t titleItem);
    // A key held or let go from the next frame on.
    void Hold(BYTE dik, bool down);
    bool IsHeld(BYTE dik) const;
    void ReleaseAll();

    CSceneDirector* Director() const;
    int Scene() const;
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // The last frame, row 0 at the top, read once per frame, and its size as
    // read; empty when it cannot be read or the last frame was not drawn.
    const std::vector<D3DCOLOR>& Pixels();
    UINT PixelsWidth() { return Pixels().empty() ? 0 : m_pixelsWidth; }
    UINT PixelsHeight() { return Pixels().empty() ? 0 : m_pixelsHeight; }
    // The last frame as the window showed it, row 0 at the top: in full
    // screen on a desktop of another size the picture scaled onto it. False
    // when it cannot be read or the last frame was not drawn.
    bool WindowFrame(std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height);
    // The last presented frame as a PNG file; false when it cannot be written.
    bool SaveFrame(const std::string& path);
    // The game's last frame drawn once more (no update between), for
    // comparisons: what the window shows then (empty when not drawn).
    const std::vector<D3DCOLOR>& Redraw();
    // Window pixels around a logic-screen point that change when `model`
    // is drawn out of sight: how much of it the window shows there.
    int VisiblePixels(CActorModel* model, float logicX, float logicY, float logicHalfW, float logicHalfH);

    // Every frame's view after it ends, from now on.
    void Observe(std::function<void(const FrameView&)> observer);
    // No observer from the next frame on.
    void StopObserving() { m_observers.clear(); }
    const std::vector<FrameView>& Frames() const { return m_frames; }
    // The whole mix since the boot, interleaved left, right.
    const std::vector<std::int16_t>& Mix() const { return m_mix; }
    const std::vector<std::string>& Messages() const { return m_messages; }

private:
    void PullMix(FrameView& view, std::uint32_t ms);
    IDirect3DDevice9* Device() const;

    qtest::TempDir m_home;
    std::string m_oldHome;
    bool m_hadHome = false;
    bool m_booted = false;
    bool m_quit = false;
    bool m_presented = false;
    CGameLoop m_loop;
    BootOptions m_options;
    int m_threadsBefore = 0;
    int m_width = 1024;
    int m_height = 768;
    int m_frame = 0;
    bool m_pixelsRead = false;
    UINT m_pixelsWidth = 0;
    UINT m_pixelsHeight = 0;
    double m_mixCarry = 0;
    std::vector<D3DCOLOR> m_pixels;
    std::vector<D3DCOLOR> m_redrawn;
    std::vector<std::int16_t> m_mix;
    std::vector<FrameView> m_frames;
    std::vector<std::function<void(const FrameView&)>> m_observers;
    std::vector<std::string> m_messages;
    std::vector<BYTE> m_held;
};

// A racer's body centre on the 1024x768 logic screen (z: 0 when it is behind
// the eye or the racer is absent).
Vec3 RacerOnScreen(CRacer& racer);

} // namespace playtest
