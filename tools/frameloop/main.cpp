// Opens the 1024 x 768 window, paces 60 frames a second and clears each frame.
//   frameloop [frames]   (default 120; 0 runs until the window is closed)
// Prints what it did as one line: frames, presents, elapsed milliseconds.
#include "engine/core/AppWindow.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/win32/Time.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool s_quit = false;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    switch (m) {
    case WM_CLOSE:
    case WM_DESTROY:
        s_quit = true;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(w, m, wp, lp);
    }
}

} // namespace

int main(int argc, char** argv)
{
    long frames = 120;
    if (argc > 1) {
        char* end = nullptr;
        frames = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != 0 || frames < 0 || frames > 1000000) {
            std::fprintf(stderr, "frameloop: bad frame count '%s'\n", argv[1]);
            return 2;
        }
    }
    CAppWindow window;
    if (!window.Create(GetModuleHandleA(nullptr), "ZRK", -1, -1, 1024, 768, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                       105, Proc, nullptr)) {
        std::fprintf(stderr, "frameloop: no window\n");
        return 1;
    }
    CGraphicsDevice device;
    if (!device.Create(&window)) {
        std::fprintf(stderr, "frameloop: no graphics device\n");
        return 1;
    }
    FrameTimerInit(60);
    const DWORD start = timeGetTime();
    long drawn = 0;
    long presented = 0;
    while (!s_quit) {
        if (!DispatchWaitingMessages() || s_quit)
            break;
        FrameTimerWait();
        if (device.BeginSceneAndClear()) {
            // A colour that changes each frame, so a viewer sees it run.
            const DWORD shade = static_cast<DWORD>(drawn % 256);
            device.GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, shade / 2, shade), 1.0f, 0);
            if (device.EndSceneAndPresent())
                ++presented;
        }
        ++drawn;
        if (frames > 0 && drawn >= frames)
            break;
    }
    const DWORD elapsed = timeGetTime() - start;
    FrameTimerShutdown();
    device.Release();
    window.Release();
    std::printf("frames=%ld presents=%ld elapsed_ms=%u period_ms=%u\n", drawn, presented, elapsed,
                GetFramePeriodMs());
    return 0;
}
