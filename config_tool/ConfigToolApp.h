// The settings tool: one modeless main dialog with a tab control of three
// pages (game, network, key configuration), Save and Exit, and a small IP
// dialog for the address lists. It edits the game's Config.dat through the
// game's own save data. Main thread only.
#pragma once

#include "engine/app/Application.h"
#include "game/save/SaveData.h"
#include "platform/dialogs/Dialogs.h"

enum : int {
    PAGE_GAME = 0,
    PAGE_NETWORK = 1,
    PAGE_KEYS = 2,
};
constexpr int kPageCount = 3;
// The idle turn reads the shown page back and polls the pads this often.
constexpr DWORD kIdleTurnMs = 16;

class CConfigToolApp : public CApplication {
public:
    CConfigToolApp() = default;
    // Releases what is left.
    ~CConfigToolApp() override;

    int Init(HINSTANCE instance, WNDPROC windowProc) override;
    int Update() override;
    int OnDeviceLost() override { return 1; }
    int OnDeviceReset() override { return 1; }
    int Draw() override { return 1; }
    int Release() override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    int CreatePages();
    int CreateGamePage(DLGPROC dialogProc);
    int CreateNetworkPage(DLGPROC dialogProc);
    int CreateKeyPage(DLGPROC dialogProc);
    int CreateAddressDialog(DLGPROC dialogProc);
    void ShowAddressDialog();
    HWND GetPage(int index) const;

    void ReadGamePage();
    void ReadNetworkPage();
    void CaptureKeys();
    void ShowKeyboardKeys();
    void ShowPadButtons(int player);
    void ResetPadButtons(int player);
    void OnKeyCommand(int id);
    void OnNetworkCommand(int id);
    void OnAddressCommand(int id);
    void AcceptAddress(int list);
    void RemoveSelectedAddress(int list);
    // Writes Config.dat from what the controls show; false (after a message)
    // when it was not written.
    bool Save();

    CSaveData& GetSaveData() { return m_saveData; }
    HWND GetMainDialog() const;
    HWND GetTab() const { return m_tab; }
    HWND GetAddressDialog() const { return m_addressDialog; }
    int GetCurrentPage() const { return m_currentPage; }
    int GetSelectedPlayer() const { return m_selectedPlayer; }
    int GetPendingList() const { return m_pendingList; }

private:
    HWND CreatePage(int templateId, DLGPROC dialogProc);
    void ShowPage(int index);
    // A key on one of the five keyboard fields; true when it was taken.
    bool OnKeyboardField(const qdlg::KeyEvent& key);
    void ReadShownPage();
    // A message when Config.dat was damaged or could not be read.
    void TellReadResult(bool configWasThere);

    CSaveData m_saveData;
    HWND m_tab = nullptr;
    int m_currentPage = PAGE_GAME;
    HWND m_gamePage = nullptr;
    HWND m_networkPage = nullptr;
    HWND m_keyPage = nullptr;
    int m_selectedPlayer = 0;
    HWND m_addressDialog = nullptr;
    int m_pendingList = ADDRESS_LIST_HISTORY;
    HINSTANCE m_instance = nullptr;
    int m_sdlListener = 0;
};

// The one instance while the program runs.
extern CConfigToolApp* g_ConfigToolApp;

// The dialog procedure of all five dialogs.
LRESULT ConfigToolWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs messages and idle turns until the quit message; answers its code.
int ConfigToolMessageLoop(CConfigToolApp* app);
// The program: -1 when the tool cannot start, else 0.
int ConfigToolMain(HINSTANCE instance);
