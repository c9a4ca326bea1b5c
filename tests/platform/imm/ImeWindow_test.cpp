// The input method and the window layer together: typed text becomes window
// messages, and the default window procedure turns a result nobody took into
// WM_CHAR bytes.
#include "platform/imm/Imm.h"

#include "platform/win32/Sdl.h"
#include "platform/win32/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

TEST(ImeWindow, TypedTextReachesTheWindowThroughTheInputMethod)
{
    qplat::ClearMessageQueue();
    qplat::ResetIme();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "ImeWindowTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, "ImeWindowTest", "Test", WS_CAPTION | WS_SYSMENU, 10, 20, 640, 480, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    qplat::InstallIme();

    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(qplat::GetSdlWindow(window));
    std::strcpy(e.text.text, "a\xE3\x81\x82"); // "a" and hiragana A (0x82 0xA0)
    qplat::DispatchSdlEvent(e);
    std::vector<WPARAM> chars;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_EQ(m.hwnd, window);
        if (m.message == WM_CHAR)
            chars.push_back(m.wParam);
        else
            DefWindowProcA(m.hwnd, m.message, m.wParam, m.lParam);
    }
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0x82, 0xA0}));
    DestroyWindow(window);
    qplat::ClearMessageQueue();
    qplat::ResetIme();
}

} // namespace
