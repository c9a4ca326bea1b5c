/*
 * Brings the engine's parts up, drives them once per frame and takes them down again. Init stops
 * at the first required part that fails and leaves cleanup to Release, which copes with parts that
 * were never made. Update and Draw also tolerate missing parts. WindowProc passes device loss and
 * reset on to the virtual handlers, so a derived class reacts by overriding those.
 */
#include "engine/app/Application.h"

#include "engine/core/AppWindow.h"
#include "engine/core/ComInit.h"
#include "engine/core/FrameTimer.h"
#include "engine/input/InputManager.h"
#include "engine/sound/Sound.h"
#include "engine/graphics/TextInput.h"
#include "engine/graphics/GraphicsDevice.h"

#include <new>

namespace {

constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 768;
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kFramesPerSecond = 60;

// Releases and deletes one part the application made, and forgets it.
template <class T>
void ReleaseAndDelete(T*& part)
{
    // The pointer is taken by reference and cleared, so a second Release finds null and does
    // nothing to that part.
    if (part == nullptr)
        return;
    part->Release();
    delete part;
    part = nullptr;
}

} // namespace

int CApplication::Init(HINSTANCE instance, WNDPROC windowProc)
{
    // The window must come first: graphics and sound are given the window object, and input its
    // handle.
    m_window = new (std::nothrow) CAppWindow();
    if (m_window == nullptr ||
        !m_window->Create(instance, "ZRK", -1, -1, kClientWidth, kClientHeight, kStyle, APP_ICON_ID, windowProc, nullptr))
        return 0;
    m_graphicsDevice = new (std::nothrow) CGraphicsDevice();
    if (m_graphicsDevice == nullptr || !m_graphicsDevice->Create(m_window))
        return 0;
    m_sound = new (std::nothrow) CSound();
    if (m_sound == nullptr || !m_sound->Init(m_window))
        return 0;
    m_inputManager = new (std::nothrow) CInputManager();
    if (m_inputManager == nullptr || !m_inputManager->Init(m_window->GetWindow()))
        return 0;
    // The COM holder is optional: neither a failed allocation nor the result of its Init stops the
    // start.
    m_comInit = new (std::nothrow) CComInit();
    if (m_comInit != nullptr)
        m_comInit->Init();
    FrameTimerInit(kFramesPerSecond);
    // ShowCursor works on a counter, so one matching ShowCursor(TRUE) is needed to undo this.
    ShowCursor(FALSE);
    return 1;
}

int CApplication::Update()
{
    if (m_inputManager != nullptr)
        m_inputManager->Update();
    return 1;
}

int CApplication::OnDeviceLost() { return 1; }

int CApplication::OnDeviceReset() { return 1; }

int CApplication::Draw()
{
    // The scene is ended and presented only if it was begun, which keeps the two calls paired.
    if (m_graphicsDevice != nullptr && m_graphicsDevice->BeginSceneAndClear())
        m_graphicsDevice->EndSceneAndPresent();
    return 1;
}

int CApplication::Release()
{
    ReleaseAndDelete(m_graphicsDevice);
    ReleaseAndDelete(m_inputManager);
    ReleaseAndDelete(m_sound);
    ReleaseAndDelete(m_comInit);
    // The window would otherwise outlive the application: nothing else
    // destroys it, since WM_CLOSE only quits.
    if (m_window != nullptr && m_window->GetWindow() != nullptr && IsWindow(m_window->GetWindow()))
        DestroyWindow(m_window->GetWindow());
    // Deleted last, after its handle was used above. The text field is not freed, as it is not
    // owned.
    ReleaseAndDelete(m_window);
    FrameTimerShutdown();
    return 1;
}

LRESULT CApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A non-zero answer means the field consumed the message, so nothing below sees it.
    if (m_textInput != nullptr && m_textInput->HandleMessage(window, message, wParam, lParam) != 0)
        return 0;
    switch (message) {
    case WM_DESTROY:
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Alt and F10 would open the system menu and stop the game.
        if (wParam == static_cast<WPARAM>(VK_MENU) || wParam == static_cast<WPARAM>(VK_F10) ||
            wParam == static_cast<WPARAM>(VK_F12))
            return 0;
        break;
    case WM_SYSCOMMAND:
        // Answering here instead of calling DefWindowProcA keeps the screen saver from starting.
        if (wParam == SC_SCREENSAVE)
            return 1;
        break;
    case kDeviceLostMessage:
        OnDeviceLost();
        return 0;
    case kDeviceResetMessage:
        OnDeviceReset();
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
