// What one frame's input poll costs: all 16 pads, with no controller and with
// four pads and four joysticks attached.
#include "engine/core/FrameTimer.h"
#include "engine/input/InputManager.h"
#include "platform/dinput/InputScript.h"
#include "platform/dinput/VirtualPad.h"

#include "platform/win32/Sdl.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// A made-up, non-null handle value; no window is created for this benchmark.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x77)); }

// The count is of pairs: each turn of the loop adds one controller and one joystick, so 4 gives
// eight devices. They are all added before Init, and input is declared after pads, so it is
// destroyed before them.
void Poll(benchmark::State& state, int controllers)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::vector<qplat::VirtualPad> pads;
    for (int i = 0; i < controllers; ++i) {
        pads.push_back(qplat::VirtualPad::Controller());
        pads.push_back(qplat::VirtualPad::Joystick(6, 12, 1));
    }
    CInputManager input;
    if (input.Init(FakeWindow()) == 0) {
        state.SkipWithError("input manager did not start");
        return;
    }
    qplat::ScriptFocus(true);
    SetFrameTime(16);
    int frame = 0;
    for (auto _ : state) {
        // Counts polls and tests bit 3, so the button is up for polls 1 to 7, down for 8 to 15 and
        // up again for 16 to 23.
        if (!pads.empty())
            pads[0].SetButton(0, (++frame & 8) != 0);
        input.Update();
        qplat::PumpSdlEvents();
        benchmark::DoNotOptimize(input.GetPadState(0)->current[22]);
    }
}

void BM_UpdateNoControllers(benchmark::State& state) { Poll(state, 0); }
void BM_UpdateEightControllers(benchmark::State& state) { Poll(state, 4); }

BENCHMARK(BM_UpdateNoControllers);
BENCHMARK(BM_UpdateEightControllers);

} // namespace

BENCHMARK_MAIN();
