// Runs the application framework in the frame loop the game's entry runs.
//   apploop frames [skip]
// Every skip-th Draw reports a skipped frame (0), so the next frame measures
// without waiting. At the last frame the program posts WM_CLOSE to its window
// and runs until WM_QUIT. Text posted as WM_CHAR at frame 2 reaches the text
// field through the window procedure. Prints one line of what happened.
#include "engine/core/AppWindow.h"
#include "engine/app/Application.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/TextInput.h"
#include "platform/win32/Time.h"
#include "platform/win32/Window.h"

#include <cstdio>
#include <cstdlib>

namespace {

class CLoopApp : public CApplication {
public:
    long updates = 0;
    long draws = 0;
    long skip = 0;
    int Update() override
    {
        ++updates;
        return CApplication::Update();
    }
    int Draw() override
    {
        ++draws;
        CApplication::Draw();
        return skip > 0 && draws % skip == 0 ? 0 : 1;
    }
};

CLoopApp* s_app = nullptr;

LRESULT ProgramProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return s_app != nullptr ? s_app->WindowProc(w, m, wp, lp) : DefWindowProcA(w, m, wp, lp);
}

bool ParseCount(const char* s, long max, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != 0 || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    long frames = 60;
    long skip = 0;
    if ((argc > 1 && !ParseCount(argv[1], 1000000, &frames)) || (argc > 2 && !ParseCount(argv[2], 1000000, &skip)) ||
        frames == 0) {
        std::fprintf(stderr, "usage: apploop frames [skip]\n");
        return 2;
    }
    auto* app = new CLoopApp();
    app->skip = skip;
    s_app = app;
    if (!app->Init(GetModuleHandleA(nullptr), ProgramProc)) {
        std::fprintf(stderr, "apploop: init failed\n");
        app->Release();
        s_app = nullptr;
        delete app;
        return 1;
    }
    CTextInput field;
    field.Init(260);
    field.SetEnabled(1);
    app->SetTextInput(&field);

    const HWND window = app->GetAppWindow()->GetWindow();
    long waits = 0;
    long ticks = 0;
    long closePosted = 0;
    int lastDraw = 1;
    const DWORD start = timeGetTime();
    bool quit = false;
    for (;;) {
        if (!DispatchWaitingMessages()) {
            quit = true;
            break;
        }
        if (lastDraw != 0) {
            FrameTimerWait();
            ++waits;
        } else {
            FrameTimerTick();
            ++ticks;
        }
        app->Update();
        lastDraw = app->Draw();
        if (app->draws == 2) {
            for (const char* p = "hi"; *p != 0; ++p)
                PostMessageA(window, WM_CHAR, static_cast<WPARAM>(*p), 1);
        }
        if (app->draws == frames && closePosted == 0) {
            // The field does not use WM_CLOSE, so it reaches the quit handling.
            PostMessageA(window, WM_CLOSE, 0, 0);
            closePosted = 1;
        }
    }
    const DWORD elapsed = timeGetTime() - start;
    char text[260] = {};
    field.GetText(text);
    std::printf("frames=%ld updates=%ld waits=%ld ticks=%ld quit=%d elapsed_ms=%u text=%s\n", app->draws, app->updates,
                waits, ticks, quit ? 1 : 0, static_cast<unsigned>(elapsed), text);
    app->SetTextInput(nullptr);
    field.Destroy();
    app->Release();
    s_app = nullptr;
    delete app;
    return 0;
}
