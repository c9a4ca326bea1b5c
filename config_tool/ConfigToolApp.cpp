/*
 * Runs a settings tool made of a main dialog with three tab pages and a separate address dialog,
 * all editing one ConfigBlock in memory that Save writes out. ConfigToolMain creates the global
 * app object, Init builds the windows and fills them from the block, and the message loop then
 * alternates between dispatching messages and idle turns. An idle turn copies the shown page's
 * controls back into the block or polls the pads, while keyboard keys and button clicks arrive as
 * messages. The config must be read before the pages are made, because their controls are filled
 * at creation.
 */
#include "config_tool/ConfigToolApp.h"

#include "config_tool/AddressText.h"
#include "config_tool/ConfigValues.h"
#include "config_tool/KeyCapture.h"
#include "config_tool/KeyTables.h"
#include "config_tool/Resources.h"
#include "engine/core/AppWindow.h"
#include "engine/input/InputManager.h"
#include "game/save/SaveFormat.h"
#include "platform/dinput/InputScript.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Owned by ConfigToolMain. While it is null, ConfigToolWindowProc answers WM_DESTROY and leaves
// the rest unhandled.
CConfigToolApp* g_ConfigToolApp = nullptr;

namespace {

constexpr const char* kToolCaption = "Quorvane Config Tool";

// The dialog layer as the engine's window class asks for it.
class CDialogWindows final : public IAppDialogs {
public:
    HWND CreateDialogWindow(HINSTANCE instance, int templateId, WNDPROC dialogProc) override
    {
        return qdlg::CreateDialogParamA(instance, MAKEINTRESOURCEA(static_cast<WORD>(templateId)), nullptr,
                                        dialogProc, 0);
    }
    BOOL GetWindowRect(HWND window, RECT* rect) override { return qdlg::GetWindowRect(window, rect); }
    int GetSystemMetrics(int index) override { return qdlg::GetSystemMetrics(index); }
    BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) override
    {
        return qdlg::MoveWindow(window, x, y, width, height, repaint);
    }
    BOOL ShowWindow(HWND window, int command) override { return qdlg::ShowWindow(window, command); }
    BOOL UpdateWindow(HWND window) override { return qdlg::UpdateWindow(window); }
};

// Init hands out this object's address, so it lives as long as the program and not inside the app
// object.
CDialogWindows s_dialogWindows;

// Texts are kept in UTF-8 here and handed over as the Shift-JIS the A calls take.
std::string Sjis(const char* utf8) { return qplat::Utf8ToCp932(utf8); }

// Only the text is converted; the caption goes through as it is, so callers pass plain ASCII
// there.
void Box(const char* utf8Text, const char* caption, UINT type)
{
    qdlg::MessageBoxA(nullptr, Sjis(utf8Text).c_str(), caption, type);
}

LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return qdlg::SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}

// Takes text that needs no conversion. The address lines it is used for are ASCII, which has the
// same bytes in UTF-8 and Shift-JIS.
void AddLine(HWND dialog, int id, const std::string& sjis)
{
    Send(dialog, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sjis.c_str()));
}

bool Checked(HWND dialog, int id) { return qdlg::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void Check(HWND dialog, int id, bool on) { qdlg::CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

// Reads an edit the user changed since it was last set or read, and marks
// it read; false when it is unchanged.
bool TakeEditedText(HWND dialog, int id, char* buffer, int size)
{
    if (Send(dialog, id, EM_GETMODIFY) == 0)
        return false;
    qdlg::GetDlgItemTextA(dialog, id, buffer, size);
    // Cleared after the read, so the next idle turn leaves the field alone until the user types
    // again.
    Send(dialog, id, EM_SETMODIFY, FALSE);
    return true;
}

// At most 3 characters and the NUL, the rest zero.
void SetOctet(IpEntry& entry, int k, const char* text)
{
    // Without the clear, "7" copied over "192" would read as "792".
    std::memset(entry.octet[k], 0, sizeof entry.octet[k]);
    std::memcpy(entry.octet[k], text, std::min<std::size_t>(std::strlen(text), sizeof entry.octet[k] - 1));
}

// Whether Config.dat is there at all: a file that the read then replaces by
// the defaults was damaged (or is a later version's), not missing.
bool ConfigFileThere()
{
    static constexpr char kName[] = "Config.dat";
    char path[kSavePathMax];
    if (!GetSaveFolder(path, kSaveProductFolder, sizeof path))
        return false;
    const std::size_t used = std::strlen(path);
    // sizeof kName counts the NUL as well, so 11 bytes must be free behind the folder. The name is
    // joined on with no separator in between, so the folder text has to bring its own.
    if (used + sizeof kName > sizeof path)
        return false;
    std::memcpy(path + used, kName, sizeof kName);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

// ConfigToolMain has already called Release by then; the pointers and the listener were reset
// there, so this second run skips them.
CConfigToolApp::~CConfigToolApp() { Release(); }

HWND CConfigToolApp::GetMainDialog() const { return m_window != nullptr ? m_window->GetWindow() : nullptr; }

// Returns 0 at the first window that cannot be made and undoes nothing itself; ConfigToolMain
// calls Release whether this succeeds or not. A missing input manager does not count as a failure.
int CConfigToolApp::Init(HINSTANCE instance, WNDPROC windowProc)
{
    m_instance = instance;
    // The templates and the dialog layer have to be in place before CreateFromDialog, which makes
    // the main dialog through them.
    RegisterConfigToolDialogs();
    CAppWindow::SetDialogs(&s_dialogWindows);
    m_window = new (std::nothrow) CAppWindow();
    // Without an instance there would be no dialog, and nothing to end the tool.
    if (m_window == nullptr || instance == nullptr || !CAppWindow::CreateFromDialog(instance, m_window, windowProc))
        return 0;

    // The keyboard comes from the dialogs' own key events; the input manager
    // serves the pads. Its failures leave the rest of the tool working.
    m_inputManager = new (std::nothrow) CInputManager();
    if (m_inputManager != nullptr) {
        m_inputManager->Init(m_window->GetWindow());
        // DirectInput's foreground rule follows the tool's windows, which
        // are not SDL's: tell the input layer where the focus is.
        qplat::ScriptFocus(qdlg::GetFocus() != nullptr);
    }

    // SDL turns SIGTERM and SIGINT into its quit event: end without saving,
    // as the close box does. Under a message box too: the box's own loop
    // pumps SDL and goes (qplat::QuitAskedUnderBox), and this loop quits.
    m_sdlListener = qplat::AddSdlEventListener([](const SDL_Event& e) {
        if (e.type == SDL_QUIT)
            qdlg::PostQuitMessage(0);
    });

    // Asked before ReadConfig, because that read can write a fresh Config.dat, and the file would
    // then be found even where there was none.
    const bool configThere = ConfigFileThere();
    m_saveData.ReadConfig();
    m_saveData.ReadRecord();

    if (!CreatePages() || !CreateAddressDialog(windowProc))
        return 0;
    // The pages' layout can make the dialog larger than its template, and
    // it was centred at the template's size.
    CAppWindow::CentreDialog(GetMainDialog());
    // Told last, when the pages already hold the values the messages speak of.
    TellReadResult(configThere);
    return 1;
}

// The cases differ in what is on disk now. After Reset the file has already been rewritten with
// the defaults; after Repaired and Unavailable the new values are only in memory until the user
// saves.
void CConfigToolApp::TellReadResult(bool configWasThere)
{
    switch (m_saveData.GetLastConfigRead()) {
    case SaveReadResult::Reset:
        // A missing file is no damage: the defaults are what the user expects.
        if (configWasThere)
            Box("Config.dat を読み込めなかった（壊れているか、新しい版のファイルです）ため、\n"
                "すべての設定を初期値に戻して Config.dat を書き直しました。",
                kToolCaption, MB_OK | MB_ICONWARNING);
        break;
    case SaveReadResult::Repaired:
        Box("Config.dat の一部の設定が壊れていたため、その設定を初期値に戻しました。\n"
            "「保存」を押すと、直した内容で Config.dat を書き直します。",
            kToolCaption, MB_OK | MB_ICONWARNING);
        break;
    case SaveReadResult::Unavailable:
        Box("Config.dat を読み込めませんでした。初期値を表示しています。\n"
            "「保存」を押すと、表示している内容で Config.dat を書き直します。",
            kToolCaption, MB_OK | MB_ICONWARNING);
        break;
    default:
        break;
    }
}

// Goes backwards through Init: the SDL listener, then the input manager, which was given the main
// window's handle, then that window. Each member is tested first, so it also serves after an Init
// that stopped halfway.
int CConfigToolApp::Release()
{
    if (m_sdlListener != 0) {
        qplat::RemoveSdlEventListener(m_sdlListener);
        m_sdlListener = 0;
    }
    if (m_inputManager != nullptr) {
        m_inputManager->Release();
        delete m_inputManager;
        m_inputManager = nullptr;
    }
    if (m_window != nullptr) {
        m_window->Release();
        delete m_window;
        m_window = nullptr;
    }
    m_saveData.FreeAddressLists();
    return 1;
}

// One idle turn. Only the shown page is read, so whoever changes the page has to read the old one
// beforehand.
int CConfigToolApp::Update()
{
    // SDL queues the pads' events; nobody else empties its queue here.
    qplat::PumpSdlEvents();
    if (m_inputManager != nullptr) {
        // Asked every turn: the activation message does not come when the
        // program was active already as its windows were made.
        qplat::ScriptFocus(qdlg::GetFocus() != nullptr);
        // Comes before the switch, because CaptureKeys compares the current pad state with the
        // previous one.
        m_inputManager->Update();
    }
    switch (m_currentPage) {
    case PAGE_GAME:
        ReadGamePage();
        break;
    case PAGE_NETWORK:
        ReadNetworkPage();
        break;
    case PAGE_KEYS:
        CaptureKeys();
        break;
    default:
        break;
    }
    return 1;
}

// Creates a page under the main dialog and fits it into the tab control's display area. Returns
// null when the dialog could not be created, which the callers turn into a failed Init.
HWND CConfigToolApp::CreatePage(int templateId, DLGPROC dialogProc)
{
    const HWND main = GetMainDialog();
    RECT rc{};
    qdlg::GetClientRect(m_tab, &rc);
    // FALSE asks for the conversion from the control's whole rectangle to the area it leaves for a
    // page.
    qdlg::SendMessageA(m_tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rc));
    // The page's parent is the main dialog and not the tab control, so the rectangle has to move
    // into the dialog's coordinates. The count of 2 converts both corners, which a RECT holds as
    // two points in a row.
    qdlg::MapWindowPoints(m_tab, main, reinterpret_cast<POINT*>(&rc), 2);
    const HWND page =
        qdlg::CreateDialogParamA(m_instance, MAKEINTRESOURCEA(static_cast<WORD>(templateId)), main, dialogProc, 0);
    if (page != nullptr)
        qdlg::MoveWindow(page, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
    return page;
}

int CConfigToolApp::CreatePages()
{
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    qdlg::InitCommonControlsEx(&classes);
    m_tab = qdlg::GetDlgItem(GetMainDialog(), IDC_TAB);
    if (m_tab == nullptr)
        return 0;
    // The order must match the PAGE_ values, because the index of the selected tab is passed to
    // ShowPage as the page number.
    const char* const names[kPageCount] = {"ゲーム", "ネットワーク", "キーコンフィグ"};
    for (int i = 0; i < kPageCount; ++i) {
        std::string text = Sjis(names[i]);
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        qdlg::SendMessageA(m_tab, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    // The tabs are inserted by now, so the display area that CreatePage asks for takes their
    // labels into account.
    if (!CreateGamePage(ConfigToolWindowProc) || !CreateNetworkPage(ConfigToolWindowProc) ||
        !CreateKeyPage(ConfigToolWindowProc))
        return 0;
    // m_currentPage decides which page Update reads and which one ShowPage hides, so it is set
    // together with the page that is made visible.
    qdlg::ShowWindow(m_gamePage, SW_SHOW);
    m_currentPage = PAGE_GAME;
    return 1;
}

int CConfigToolApp::CreateGamePage(DLGPROC dialogProc)
{
    m_gamePage = CreatePage(IDD_GAME_PAGE, dialogProc);
    if (m_gamePage == nullptr)
        return 0;
    const ConfigBlock& c = *m_saveData.GetConfig();
    // The setting is exchanged as an index into this list, so the order has to agree with
    // ScreenSizeSelection and ApplyScreenSizeSelection.
    for (const char* size : {"640x480", "800x600", "1024x768", "1280x960"})
        Send(m_gamePage, IDC_SCREEN_SIZE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
    Send(m_gamePage, IDC_SCREEN_SIZE, CB_SETCURSEL, static_cast<WPARAM>(ScreenSizeSelection(c)));
    Check(m_gamePage, IDC_FULL_SCREEN, FullScreenChecked(c));
    Check(m_gamePage, IDC_MOVIE, MovieChecked(c));
    Check(m_gamePage, IDC_VOICE, VoiceChecked(c));
    const int bars[3] = {IDC_BGM_VOLUME, IDC_SE_VOLUME, IDC_VOICE_VOLUME};
    const std::int32_t volumes[3] = {c.bgmVolume, c.seVolume, c.voiceVolume};
    for (int i = 0; i < 3; ++i) {
        // The range goes first, because a trackbar clamps a new position to the range it has at
        // that moment.
        Send(m_gamePage, bars[i], TBM_SETRANGE, TRUE,
             MAKELPARAM(static_cast<WORD>(kMinVolume), static_cast<WORD>(kMaxVolume)));
        Send(m_gamePage, bars[i], TBM_SETPOS, TRUE, volumes[i]);
    }
    return 1;
}

int CConfigToolApp::CreateNetworkPage(DLGPROC dialogProc)
{
    m_networkPage = CreatePage(IDD_NETWORK_PAGE, dialogProc);
    if (m_networkPage == nullptr)
        return 0;
    const ConfigBlock& c = *m_saveData.GetConfig();
    // Text set by the program leaves an edit's modify flag clear, so ReadNetworkPage does not take
    // these three fields for typed ones.
    qdlg::SetDlgItemTextA(m_networkPage, IDC_LOGIN_ID, c.loginId);
    Send(m_networkPage, IDC_LOGIN_ID, EM_LIMITTEXT, 8);
    qdlg::SetDlgItemTextA(m_networkPage, IDC_PLAYER_ID, c.playerId);
    Send(m_networkPage, IDC_PLAYER_ID, EM_LIMITTEXT, 17);
    qdlg::SetDlgItemTextA(m_networkPage, IDC_PORT, PortText(c).c_str());
    Check(m_networkPage, IDC_UPNP, UpnpChecked(c));
    for (const char* item : {"1", "2", "3", "4"})
        Send(m_networkPage, IDC_KEY_RESPONSE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    Send(m_networkPage, IDC_KEY_RESPONSE, CB_SETCURSEL, static_cast<WPARAM>(KeyResponseSelection(c)));

    // Empty slots get no line, so a line's number is not its slot in the history;
    // RemoveSelectedAddress finds the slot by its text for that reason.
    for (const IpEntry& e : c.history)
        if (!IsEmptyAddress(e))
            AddLine(m_networkPage, IDC_HISTORY_LIST, FormatAddress(e));
    // For the allow and deny lists line i is entry i, and RemoveSelectedAddress relies on that. A
    // list without storage shows no lines, whatever its count says.
    for (std::uint32_t i = 0; i < c.allowCount && m_saveData.GetAllowList() != nullptr; ++i)
        AddLine(m_networkPage, IDC_ALLOW_LIST, FormatAddress(m_saveData.GetAllowList()[i]));
    for (std::uint32_t i = 0; i < c.denyCount && m_saveData.GetDenyList() != nullptr; ++i)
        AddLine(m_networkPage, IDC_DENY_LIST, FormatAddress(m_saveData.GetDenyList()[i]));
    m_pendingList = ADDRESS_LIST_HISTORY;
    return 1;
}

int CConfigToolApp::CreateKeyPage(DLGPROC dialogProc)
{
    m_keyPage = CreatePage(IDD_KEY_PAGE, dialogProc);
    if (m_keyPage == nullptr)
        return 0;
    m_selectedPlayer = 0;
    for (const char* player : {"1P", "2P", "3P", "4P"})
        Send(m_keyPage, IDC_PLAYER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(player));
    // Matches m_selectedPlayer above, so the first CaptureKeys sees no change of player.
    Send(m_keyPage, IDC_PLAYER, CB_SETCURSEL, 0);
    ShowKeyboardKeys();
    ShowPadButtons(0);
    // Only the keyboard fields get a hook; the pad fields are served by CaptureKeys, which polls
    // the pads.
    for (const KeyPageAction& a : KeyPageActions)
        qdlg::SetKeyHook(qdlg::GetDlgItem(m_keyPage, a.keyboardField),
                         [this](const qdlg::KeyEvent& key) { return OnKeyboardField(key); });
    return 1;
}

// The dialog has no parent, is made once and is then reused: OK, Cancel and its close box just
// hide it.
int CConfigToolApp::CreateAddressDialog(DLGPROC dialogProc)
{
    m_addressDialog =
        qdlg::CreateDialogParamA(m_instance, MAKEINTRESOURCEA(static_cast<WORD>(IDD_ADDRESS)), nullptr, dialogProc, 0);
    if (m_addressDialog == nullptr)
        return 0;
    CAppWindow::CentreDialog(m_addressDialog);
    // This loop, like the ones in ShowAddressDialog and AcceptAddress, needs the four octet IDs to
    // be consecutive.
    for (int id = IDC_OCTET1; id <= IDC_OCTET4; ++id)
        Send(m_addressDialog, id, EM_LIMITTEXT, 3);
    return 1;
}

// Prepares the dialog without making it visible: the octets left from its last use are emptied and
// the dialog is centred. OnNetworkCommand shows it afterwards.
void CConfigToolApp::ShowAddressDialog()
{
    CAppWindow::CentreDialog(m_addressDialog);
    for (int id = IDC_OCTET1; id <= IDC_OCTET4; ++id)
        qdlg::SetDlgItemTextA(m_addressDialog, id, "");
    qdlg::SetFocus(qdlg::GetDlgItem(m_addressDialog, IDC_OCTET1));
}

HWND CConfigToolApp::GetPage(int index) const
{
    switch (index) {
    case PAGE_GAME:
        return m_gamePage;
    case PAGE_NETWORK:
        return m_networkPage;
    case PAGE_KEYS:
        return m_keyPage;
    default:
        return nullptr;
    }
}

// Writes each setting from its control on every call, changed or not. With no size selected,
// CB_GETCURSEL gives -1, and ApplyScreenSizeSelection is handed that value.
void CConfigToolApp::ReadGamePage()
{
    ConfigBlock& c = *m_saveData.GetConfig();
    ApplyScreenSizeSelection(c, static_cast<int>(Send(m_gamePage, IDC_SCREEN_SIZE, CB_GETCURSEL)));
    ApplyFullScreen(c, Checked(m_gamePage, IDC_FULL_SCREEN));
    ApplyMovie(c, Checked(m_gamePage, IDC_MOVIE));
    ApplyVoice(c, Checked(m_gamePage, IDC_VOICE));
    ApplyVolume(c.bgmVolume, static_cast<int>(Send(m_gamePage, IDC_BGM_VOLUME, TBM_GETPOS)));
    ApplyVolume(c.seVolume, static_cast<int>(Send(m_gamePage, IDC_SE_VOLUME, TBM_GETPOS)));
    ApplyVolume(c.voiceVolume, static_cast<int>(Send(m_gamePage, IDC_VOICE_VOLUME, TBM_GETPOS)));
}

void CConfigToolApp::ReadNetworkPage()
{
    ConfigBlock& c = *m_saveData.GetConfig();
    // Texts go back only once the user changed them, so an untouched ID
    // keeps its bytes whatever the conversion to the screen did to them.
    char text[100];
    // The IDs are read with their own limit, kIdTextSize, which must not exceed the 100 bytes of
    // the buffer they share with the port.
    if (TakeEditedText(m_networkPage, IDC_LOGIN_ID, text, kIdTextSize))
        ApplyIdText(c.loginId, text);
    if (TakeEditedText(m_networkPage, IDC_PLAYER_ID, text, kIdTextSize))
        ApplyIdText(c.playerId, text);
    if (TakeEditedText(m_networkPage, IDC_PORT, text, sizeof text))
        c.ownPort = PortFromText(text);
    ApplyUpnp(c, Checked(m_networkPage, IDC_UPNP));
    ApplyKeyResponseSelection(c, static_cast<int>(Send(m_networkPage, IDC_KEY_RESPONSE, CB_GETCURSEL)));
}

// The key page needs no read, because its captures go into the block at the moment they happen.
void CConfigToolApp::ReadShownPage()
{
    if (m_currentPage == PAGE_GAME)
        ReadGamePage();
    else if (m_currentPage == PAGE_NETWORK)
        ReadNetworkPage();
}

// Refreshes every row, so a caller need not say which keys have changed.
void CConfigToolApp::ShowKeyboardKeys()
{
    const ConfigBlock& c = *m_saveData.GetConfig();
    for (const KeyPageAction& a : KeyPageActions)
        qdlg::SetDlgItemTextA(m_keyPage, a.keyboardField, KeyName(c.keyMap[a.logicalButton]));
}

void CConfigToolApp::ShowPadButtons(int player)
{
    const ConfigBlock& c = *m_saveData.GetConfig();
    // Tested before the cast below: a selection of -1 would otherwise turn into a huge index.
    // padMap is indexed by button first and by player second.
    const bool shown = player >= 0 && player < kPadMapPlayers;
    // No player chosen: the fields show nothing, as nothing would be captured.
    for (const KeyPageAction& a : KeyPageActions)
        qdlg::SetDlgItemTextA(m_keyPage, a.padField,
                              shown ? PadButtonName(c.padMap[a.logicalButton][static_cast<std::size_t>(player)]) : "");
}

// Goes through all logical buttons, including any that have no row on the page. With no player
// selected it changes nothing.
void CConfigToolApp::ResetPadButtons(int player)
{
    if (player < 0 || player >= kPadMapPlayers)
        return;
    ConfigBlock& c = *m_saveData.GetConfig();
    for (int b = 0; b < kKeyMapButtons; ++b)
        c.padMap[b][static_cast<std::size_t>(player)] = DefaultPadButton(b);
    ShowPadButtons(player);
}

// True means the key has been used up here; false leaves it to the dialog's usual handling.
bool CConfigToolApp::OnKeyboardField(const qdlg::KeyEvent& key)
{
    const BYTE code = DikFromKeyEvent(key);
    // A key DirectInput has no code for does what it does elsewhere.
    if (code == 0)
        return false;
    // Releases and repeats are swallowed. Otherwise a key held down would run on through the rows,
    // since each capture moves the focus to the next field.
    if (!key.down || key.autoRepeat)
        return true;
    const int row = KeyboardFieldRow(qdlg::GetDlgCtrlID(key.control));
    if (row < 0 || qdlg::GetParent(key.control) != m_keyPage)
        return false;
    ExchangeKeyboardKey(*m_saveData.GetConfig(), row, code);
    // The focus moves one row on, and from the last row back to the first, so all actions can be
    // set by pressing one key after another.
    qdlg::SetFocus(qdlg::GetDlgItem(m_keyPage, KeyPageActions[(row + 1) % kKeyPageRows].keyboardField));
    ShowKeyboardKeys();
    return true;
}

void CConfigToolApp::CaptureKeys()
{
    // The player is polled here because WindowProc drops the combo box's notifications. With
    // nothing selected the value is -1, the fields are blanked, and the range test on p ends the
    // capture.
    const int selection = static_cast<int>(Send(m_keyPage, IDC_PLAYER, CB_GETCURSEL));
    if (selection != m_selectedPlayer) {
        m_selectedPlayer = selection;
        ShowPadButtons(m_selectedPlayer);
    }
    // Keys arrive as the fields' key events (OnKeyboardField).

    const int p = m_selectedPlayer;
    if (m_inputManager == nullptr || p < 0 || p >= kPadMapPlayers)
        return;
    const DIJOYSTATE2* now = m_inputManager->GetJoystickState(static_cast<unsigned>(p));
    const DIJOYSTATE2* before = m_inputManager->GetPreviousJoystickState(static_cast<unsigned>(p));
    if (now == nullptr || before == nullptr)
        return;
    // Finds a button that is down now and was up before, so a held button is captured once. If
    // several go down in the same turn the lowest index wins: 2 and 5 together give 2.
    int pressed = -1;
    for (int c = 0; c < kCapturedJoystickButtons && pressed < 0; ++c)
        if (now->rgbButtons[c] != 0 && before->rgbButtons[c] == 0)
            pressed = c;
    if (pressed < 0)
        return;
    const int button = PadButtonFromDirectInput(pressed);
    const HWND focus = qdlg::GetFocus();
    // The row stays -1 unless the focus is on a control of this page, so a pad press while the
    // user is elsewhere assigns nothing.
    const int row = qdlg::GetParent(focus) == m_keyPage ? PadFieldRow(qdlg::GetDlgCtrlID(focus)) : -1;
    if (row < 0 || button < 0)
        return;
    ExchangePadButton(*m_saveData.GetConfig(), p, row, static_cast<std::uint32_t>(button));
    qdlg::SetFocus(qdlg::GetDlgItem(m_keyPage, KeyPageActions[(row + 1) % kKeyPageRows].padField));
    ShowPadButtons(p);
}

// The block has one keyboard map, so its defaults apply whichever player is chosen, while the pad
// defaults go to the selected player only.
void CConfigToolApp::OnKeyCommand(int id)
{
    if (id == IDC_KEYBOARD_DEFAULTS) {
        ConfigBlock& c = *m_saveData.GetConfig();
        for (int b = 0; b < kKeyMapButtons; ++b)
            c.keyMap[b] = kDefaultKeyMap[b];
        ShowKeyboardKeys();
    } else if (id == IDC_PAD_DEFAULTS) {
        ResetPadButtons(m_selectedPlayer);
    }
}

void CConfigToolApp::OnNetworkCommand(int id)
{
    // The add buttons' IDs follow the order of the ADDRESS_LIST_ values, so the distance from the
    // first one is the list number. It is kept in m_pendingList until the address dialog is
    // confirmed. The remove buttons work the same way.
    if (id >= IDC_HISTORY_ADD && id <= IDC_DENY_ADD) {
        m_pendingList = id - IDC_HISTORY_ADD;
        ShowAddressDialog();
        qdlg::ShowWindow(m_addressDialog, SW_SHOW);
        qdlg::SetFocus(qdlg::GetDlgItem(m_addressDialog, IDC_OCTET1));
    } else if (id >= IDC_HISTORY_REMOVE && id <= IDC_DENY_REMOVE) {
        RemoveSelectedAddress(id - IDC_HISTORY_REMOVE);
    }
}

void CConfigToolApp::OnAddressCommand(int id)
{
    // The dialog is hidden after OK whether or not the address was accepted.
    if (id == IDC_ADDRESS_OK) {
        AcceptAddress(m_pendingList);
        qdlg::ShowWindow(m_addressDialog, SW_HIDE);
    } else if (id == IDC_ADDRESS_CANCEL) {
        qdlg::ShowWindow(m_addressDialog, SW_HIDE);
    }
}

void CConfigToolApp::AcceptAddress(int list)
{
    // The address is gathered in a local entry and stored only after its octets have passed, so a
    // refusal leaves the lists as they were.
    IpEntry entry{};
    bool allEmpty = true;
    for (int k = 0; k < 4; ++k) {
        char octet[4] = {};
        qdlg::GetDlgItemTextA(m_addressDialog, IDC_OCTET1 + k, octet, sizeof octet);
        SetOctet(entry, k, octet);
        // Tells an untouched dialog from a half-filled one: the first is dropped silently, while
        // the second fails CheckOctet, which takes no empty octet, and brings up the error box.
        allEmpty &= octet[0] == 0;
    }
    // An empty dialog confirmed adds nothing, as an address of 0.0.0.0 does not.
    if (allEmpty)
        return;
    for (const auto& octet : entry.octet) {
        if (CheckOctet(octet, list) != OctetCheck::Accepted) {
            Box("IPエラー", "Error", MB_OK);
            return;
        }
    }
    const std::string text = FormatAddress(entry);
    if (text == "0.0.0.0")
        return;
    if (list == ADDRESS_LIST_ALLOW || list == ADDRESS_LIST_DENY) {
        // A line is added only when the entry was stored, which keeps line numbers equal to the
        // entry indexes.
        if (m_saveData.AddAddress(list, &entry))
            AddLine(m_networkPage, list == ADDRESS_LIST_ALLOW ? IDC_ALLOW_LIST : IDC_DENY_LIST, text);
        return;
    }
    if (list != ADDRESS_LIST_HISTORY)
        return;
    // The first empty slot takes the address. The loop adds no slots, so with none empty nothing
    // is stored and no line appears.
    for (IpEntry& h : m_saveData.GetConfig()->history) {
        if (IsEmptyAddress(h)) {
            h = entry;
            AddLine(m_networkPage, IDC_HISTORY_LIST, text);
            return;
        }
    }
}

void CConfigToolApp::RemoveSelectedAddress(int list)
{
    if (list < ADDRESS_LIST_HISTORY || list > ADDRESS_LIST_DENY)
        return;
    const int box = IDC_HISTORY_LIST + list;
    const auto count = Send(m_networkPage, box, LB_GETCOUNT);
    const auto line = Send(m_networkPage, box, LB_GETCURSEL);
    // LB_GETCURSEL gives -1 when no line is selected.
    if (count <= 0 || line < 0)
        return;
    if (list != ADDRESS_LIST_HISTORY) {
        // The box keeps the line when the list could not shrink, so lines and
        // entries stay in step.
        if (!m_saveData.RemoveAddress(list, static_cast<std::uint32_t>(line)))
            return;
    } else {
        const auto length = Send(m_networkPage, box, LB_GETTEXTLEN, static_cast<WPARAM>(line));
        // LB_GETTEXTLEN does not count the NUL, hence the extra byte; a failed length of -1 is
        // treated as 0 and still leaves a valid empty string.
        std::vector<char> text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, 0);
        Send(m_networkPage, box, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.data()));
        for (IpEntry& h : m_saveData.GetConfig()->history) {
            if (FormatAddress(h) == text.data()) {
                for (int k = 0; k < 4; ++k)
                    SetOctet(h, k, "000");
                break;
            }
        }
    }
    Send(m_networkPage, box, LB_DELETESTRING, static_cast<WPARAM>(line));
}

bool CConfigToolApp::Save()
{
    // What was typed just now counts, even before the next idle turn.
    ReadShownPage();
    // The port is stored as typed, 0 for a text without digits. A failed
    // write is shown: a good save shows nothing, and a silent failure would
    // let the user leave with the changes unsaved (docs/platform-dialogs.md).
    if (!m_saveData.WriteConfig()) {
        Box("Config.dat を保存できませんでした。", "Error", MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// Does not read the page it hides. The caller does that first, because once m_currentPage has
// changed, ReadShownPage and Update look at the new page.
void CConfigToolApp::ShowPage(int index)
{
    qdlg::ShowWindow(GetPage(m_currentPage), SW_HIDE);
    m_currentPage = index;
    qdlg::ShowWindow(GetPage(m_currentPage), SW_SHOW);
}

// Serves the main dialog, the three pages and the address dialog, which share
// ConfigToolWindowProc; the window argument tells them apart.
LRESULT CConfigToolApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Other notifications, such as those of edits and combo boxes, are ignored here, because
        // the idle turn polls those controls.
        if (HIWORD(wParam) != BN_CLICKED)
            return 0;
        if (window == m_networkPage)
            OnNetworkCommand(id);
        else if (window == m_keyPage)
            OnKeyCommand(id);
        else if (window == m_addressDialog)
            OnAddressCommand(id);
        // Tested whichever window sent the command, so no control on a page or in the address
        // dialog may share these two IDs.
        if (id == IDC_SAVE)
            Save();
        else if (id == IDC_EXIT)
            qdlg::PostQuitMessage(0);
        return 0;
    }
    case WM_CLOSE:
        // The IP dialog's close box cancels it, as its Cancel button does;
        // the main dialog's ends the tool without saving.
        if (window == m_addressDialog)
            qdlg::ShowWindow(window, SW_HIDE);
        else
            qdlg::DestroyWindow(window);
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header != nullptr && header->hwndFrom == m_tab && header->code == TCN_SELCHANGE) {
            // The page left is read once more, so nothing typed into it is lost.
            ReadShownPage();
            // The control has already switched when TCN_SELCHANGE arrives, so this gives the new
            // tab while m_currentPage still names the old one.
            ShowPage(static_cast<int>(qdlg::SendMessageA(m_tab, TCM_GETCURSEL, 0, 0)));
        }
        return 0;
    }
    case WM_ACTIVATEAPP:
        qplat::ScriptFocus(wParam != 0);
        return 0;
    case kDeviceLostMessage:
        OnDeviceLost();
        return 0;
    case kDeviceResetMessage:
        OnDeviceReset();
        return 0;
    default:
        return 0;
    }
}

LRESULT ConfigToolWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The main dialog's close box ends up here through DestroyWindow, and the quit message posted
    // now ends ConfigToolMessageLoop.
    if (message == WM_DESTROY) {
        qdlg::PostQuitMessage(0);
        return 0;
    }
    // A dialog procedure leaves what it does not handle to the dialog manager.
    return g_ConfigToolApp != nullptr ? g_ConfigToolApp->WindowProc(window, message, wParam, lParam) : 0;
}

int ConfigToolMessageLoop(CConfigToolApp* app)
{
    // Set one interval back, so the first idle turn does not have to wait.
    DWORD lastTurn = timeGetTime() - kIdleTurnMs;
    for (;;) {
        MSG msg{};
        // Messages go first: each one handled leads straight back here, and an idle turn is
        // considered only when the queue is empty.
        if (qdlg::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return static_cast<int>(msg.wParam);
            qdlg::TranslateMessage(&msg);
            qdlg::DispatchMessageA(&msg);
            continue;
        }
        // One idle turn per 16 ms, waiting for the windows in between,
        // instead of turning without pause.
        const DWORD since = timeGetTime() - lastTurn;
        // The difference is unsigned and so stays right when timeGetTime wraps round: a last turn
        // at 0xFFFFFFF8 and a time of 8 give 16.
        if (since >= kIdleTurnMs) {
            app->Update();
            app->Draw();
            // Taken again after the work, so the interval runs from the end of one turn to the
            // start of the next.
            lastTurn = timeGetTime();
            continue;
        }
        // since is below the interval here, so the subtraction cannot wrap. With 5 ms gone the
        // wait is at most 11 ms, and a new message ends it sooner.
        qdlg::MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleTurnMs - since, QS_ALLINPUT);
    }
}

// Returns 0 after a normal run, whatever code the quit message carried, and -1 when the app object
// or its dialogs could not be made.
int ConfigToolMain(HINSTANCE instance)
{
    // Set before Init, because the dialogs made there already send their messages through
    // ConfigToolWindowProc, which looks the app up here.
    g_ConfigToolApp = new (std::nothrow) CConfigToolApp();
    if (g_ConfigToolApp == nullptr)
        return -1;
    int code = -1;
    if (g_ConfigToolApp->Init(instance, ConfigToolWindowProc)) {
        ConfigToolMessageLoop(g_ConfigToolApp);
        code = 0;
    }
    g_ConfigToolApp->Release();
    delete g_ConfigToolApp;
    g_ConfigToolApp = nullptr;
    // Comes after the app object is gone, since Release still works on its window.
    qdlg::ShutdownDialogs();
    return code;
}
