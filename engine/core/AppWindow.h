// The main window: creation, client size, style and placement, the
// executable's folder as the current folder, and the save-file dialog.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Window.h"

#include <cstdint>

class CAppWindow {
public:
    CAppWindow() = default;
    ~CAppWindow() { Release(); }
    CAppWindow(const CAppWindow&) = delete;
    CAppWindow& operator=(const CAppWindow&) = delete;

    int Create(HINSTANCE instance, const char* className, int x, int y, int clientWidth, int clientHeight,
               DWORD style, int iconId, WNDPROC proc, HWND parent);
    BOOL Resize(int clientWidth, int clientHeight, UINT flags, HWND insertAfter);
    void SetModuleDirectory(const char* path);
    // `file` holds at least MAX_PATH (260) characters, the initial name on entry.
    int SaveFileDialog(char* file, const char* title, const char* filter, const char* defaultExtension);
    void SetClassName(const char* text);
    void SetStyle(DWORD style);
    void ShowCursor(BOOL show);
    void Release();

    int GetClientWidth() const { return m_clientWidth; }
    int GetClientHeight() const { return m_clientHeight; }
    HWND GetWindow() const { return m_window; }
    HINSTANCE GetInstance() const { return m_instance; }
    const char* GetClassName() const { return m_className; }
    const char* GetModuleDirectory() const { return m_moduleDirectory; }
    DWORD GetStyle() const { return m_style; }

private:
    HINSTANCE m_instance = nullptr;
    HWND m_window = nullptr;
    char* m_className = nullptr;
    char m_moduleDirectory[MAX_PATH] = {};
    std::int32_t m_clientWidth = 0;
    std::int32_t m_clientHeight = 0;
    DWORD m_style = 0;
};
