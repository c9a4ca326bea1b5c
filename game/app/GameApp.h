// The game's application: the engine framework's window, device, input,
// sound and COM holder, plus the scene director it runs once per frame,
// the frame-skip rule that paces drawing, the rebuild after a device reset
// and the whole game's teardown in a fixed order.
#pragma once

#include "engine/app/Application.h"
#include "game/base/GameGlobals.h"

#include <cstdint>

class CSceneDirector;

class CGameApp : public CApplication {
public:
    CGameApp() = default;
    // Runs Shutdown once.
    ~CGameApp() override;

    // The framework's start-up, then the director in the boot scene. 0 on
    // failure (what the framework made stays for Shutdown).
    int Init(HINSTANCE instance, WNDPROC windowProc) override;
    // The clock into the frame accumulator, input, then the director.
    int Update() override;
    // 1 when a frame was drawn with no skip pending; 0 when it was skipped or
    // skips were pending (the next idle pass then does not wait).
    int Draw() override;
    int OnDeviceLost() override;
    // 0 when the font cannot be rebuilt.
    int OnDeviceReset() override;
    // The fixed teardown order; runs once, from the destructor.
    int Shutdown();
    int Release() override { return Shutdown(); }

    CSceneDirector* GetDirector() const { return m_director; }
    // Whether the last Draw put a frame on the window (a draw that follows
    // skipped ones does, though it returns 0).
    bool PresentedLastDraw() const { return m_presented; }

protected:
    // True when nothing the loading thread touches is still being made: no
    // director, a director never booted, or its loading finished.
    virtual bool IsLoadingFinished() const;

private:
    CSceneDirector* m_director = nullptr; // owned
    bool m_booted = false;
    bool m_shutDown = false;
    bool m_presented = false;
};

// The entry's loop, one pass at a time: every waiting message, the frame
// timer's wait (none right after a skipped draw, so the game catches up),
// one update and one draw of g_GameApp.
class CGameLoop {
public:
    // False once the quit message has come (nothing else runs then).
    bool Pass();
    // Whether the last pass put a frame on the window.
    bool Presented() const { return m_presented; }

private:
    int m_lastDraw = 1;
    bool m_presented = false;
};

// The application as the window procedure sees it (set by the entry).
extern CGameApp* g_GameApp;
// Milliseconds accumulated since the last drawn frame, the clock at the last
// update, draws skipped in a row (0-8), and milliseconds to leave out of the
// next accumulation (the online race's waits).
extern std::uint32_t g_FrameAccumMs;
extern std::uint32_t g_LastUpdateMs;
extern int g_SkippedDraws;
extern std::uint32_t g_ExcludedMs;

// The frame-skip decision alone: true when this draw is skipped (the
// accumulator above 18 ms per pending frame, fewer than 8 skips so far).
bool ShouldSkipDraw(std::uint32_t accumulatedMs, int skippedDraws);
// 1 for the exact argument list { "Y" } after the program's name (argv as
// main receives it), else 0.
int ParseAltAssets(int argc, const char* const* argv);
// The window procedure given to the framework.
LRESULT GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The program: the entry's loop from creation to the quit message; -1 when
// the application cannot be created or initialised, when the boot or the
// loading of the data set failed, or when --title-frame
// (game/app/TitleFrame.h) asked for a frame that was not written; else 0.
int RunGame(int argc, const char* const* argv);
