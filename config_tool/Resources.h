// The settings tool's dialog templates and control ids.
#pragma once

#include "platform/dialogs/DialogTemplate.h"

enum : int {
    IDD_MAIN = 101,
    IDD_GAME_PAGE = 1000,
    IDD_NETWORK_PAGE = 3000,
    IDD_KEY_PAGE = 4292,
    IDD_ADDRESS = 5001,
};

enum : int {
    // Main dialog.
    IDC_SAVE = 1, // IDOK
    IDC_EXIT = 2, // IDCANCEL
    IDC_TAB = 1002,
    // Game page.
    IDC_SCREEN_SIZE = 1010,
    IDC_FULL_SCREEN = 1012,
    IDC_MOVIE = 1016,
    IDC_VOICE = 1017,
    IDC_BGM_VOLUME = 2014,
    IDC_SE_VOLUME = 2015,
    IDC_VOICE_VOLUME = 2016,
    // Network page.
    IDC_KEY_RESPONSE = 1045,
    IDC_LOGIN_ID = 3009,
    IDC_PLAYER_ID = 3010,
    IDC_PORT = 3011,
    IDC_UPNP = 3012,
    IDC_HISTORY_LIST = 3013,
    IDC_ALLOW_LIST = 3014,
    IDC_DENY_LIST = 3015,
    IDC_HISTORY_ADD = 3016,
    IDC_ALLOW_ADD = 3017,
    IDC_DENY_ADD = 3018,
    IDC_HISTORY_REMOVE = 3019,
    IDC_ALLOW_REMOVE = 3020,
    IDC_DENY_REMOVE = 3021,
    // Key page.
    IDC_PLAYER = 1006,
    IDC_KEYBOARD_DEFAULTS = 4290,
    IDC_PAD_DEFAULTS = 4291,
    // IP dialog.
    IDC_OCTET1 = 5002,
    IDC_OCTET2 = 5003,
    IDC_OCTET3 = 5004,
    IDC_OCTET4 = 5005,
    IDC_ADDRESS_OK = 5006,
    IDC_ADDRESS_CANCEL = 5007,
};

// Makes the five templates the program's dialog resources.
void RegisterConfigToolDialogs();
const DialogTemplate& ConfigToolDialog(int id);
