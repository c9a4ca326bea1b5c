// The base of an application: creates the window, the graphics device, the
// sound device, the input manager and the COM holder in a fixed order, and
// routes window messages (the active text field first). Applications derive
// from it and override its virtual operations. Main thread only.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Window.h"

class CAppWindow;
class CGraphicsDevice;
class CInputManager;
class CSound;
class CComInit;
class CTextInput;

// The icon resource the main window's class loads; the program adds it
// (qplat::AddIconResource) before Init.
constexpr WORD APP_ICON_ID = 105;

class CApplication {
public:
    CApplication() = default;
    // Frees nothing: owners call Release first.
    virtual ~CApplication() = default;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // 1 on success. At a failure the members made so far stay in their fields.
    virtual int Init(HINSTANCE instance, WNDPROC windowProc);
    // Polls the input devices once.
    virtual int Update();
    // Around the device's reset: default-pool resources go and come back.
    virtual int OnDeviceLost();
    virtual int OnDeviceReset();
    // Non-zero when the frame was presented or the loop should wait anyway;
    // the base always returns 1.
    virtual int Draw();
    // Releases the members that exist, device first and window last.
    virtual int Release();
    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The field that sees every window message first (null: none). Not owned.
    void SetTextInput(CTextInput* field) { m_textInput = field; }
    CTextInput* GetTextInput() const { return m_textInput; }

    CAppWindow* GetAppWindow() const { return m_window; }
    CGraphicsDevice* GetGraphicsDevice() const { return m_graphicsDevice; }
    CInputManager* GetInputManager() const { return m_inputManager; }
    CSound* GetSound() const { return m_sound; }
    CComInit* GetComInit() const { return m_comInit; }

protected:
    CAppWindow* m_window = nullptr;
    CGraphicsDevice* m_graphicsDevice = nullptr;
    CInputManager* m_inputManager = nullptr;
    CSound* m_sound = nullptr;
    CComInit* m_comInit = nullptr;
    CTextInput* m_textInput = nullptr;
};
