/*
 * Translates key identities between SDL scancodes and DirectInput codes using one constant list of
 * pairs. On first use the list is unrolled into two arrays, one indexed by scancode and one by
 * DirectInput code, so each later translation is a single array read. The two directions are not
 * exact inverses: several scancodes may share a code, and the way back yields just the one marked
 * primary. Inputs without a pair come back as 0 or SDL_SCANCODE_UNKNOWN, so callers need no
 * separate error path.
 */
#include "platform/dinput/KeyCodes.h"

#include "platform/dinput/DInput.h"

#include <array>

namespace {

// One row feeds both lookup directions, so a key is added or changed in a single place. A scancode
// should have one row only, because a second row for it would silently replace the first one's
// code when the arrays are filled.
struct KeyPair {
    SDL_Scancode scancode;
    // Also used as an index into the 256-entry reverse array, which a BYTE cannot overrun.
    BYTE dik;
    // Exactly one row per code should set this. With none, the code would map back to
    // SDL_SCANCODE_UNKNOWN; with two, the later row would win. For example, RETURN and RETURN2
    // both give DIK_RETURN, but DIK_RETURN gives RETURN, so a RETURN2 press comes back as RETURN
    // after a round trip.
    bool primary; // the scancode that the code maps back to
};

// Windows' set-1 scan codes for each SDL (USB HID) key. Keys that SDL reports
// under more than one scancode map one way only.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE, true},
    {SDL_SCANCODE_1, DIK_1, true},
    {SDL_SCANCODE_2, DIK_2, true},
    {SDL_SCANCODE_3, DIK_3, true},
    {SDL_SCANCODE_4, DIK_4, true},
    {SDL_SCANCODE_5, DIK_5, true},
    {SDL_SCANCODE_6, DIK_6, true},
    {SDL_SCANCODE_7, DIK_7, true},
    {SDL_SCANCODE_8, DIK_8, true},
    {SDL_SCANCODE_9, DIK_9, true},
    {SDL_SCANCODE_0, DIK_0, true},
    {SDL_SCANCODE_MINUS, DIK_MINUS, true},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS, true},
    {SDL_SCANCODE_BACKSPACE, DIK_BACK, true},
    {SDL_SCANCODE_TAB, DIK_TAB, true},
    {SDL_SCANCODE_Q, DIK_Q, true},
    {SDL_SCANCODE_W, DIK_W, true},
    {SDL_SCANCODE_E, DIK_E, true},
    {SDL_SCANCODE_R, DIK_R, true},
    {SDL_SCANCODE_T, DIK_T, true},
    {SDL_SCANCODE_Y, DIK_Y, true},
    {SDL_SCANCODE_U, DIK_U, true},
    {SDL_SCANCODE_I, DIK_I, true},
    {SDL_SCANCODE_O, DIK_O, true},
    {SDL_SCANCODE_P, DIK_P, true},
    {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET, true},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET, true},
    {SDL_SCANCODE_RETURN, DIK_RETURN, true},
    {SDL_SCANCODE_RETURN2, DIK_RETURN, false},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL, true},
    {SDL_SCANCODE_A, DIK_A, true},
    {SDL_SCANCODE_S, DIK_S, true},
    {SDL_SCANCODE_D, DIK_D, true},
    {SDL_SCANCODE_F, DIK_F, true},
    {SDL_SCANCODE_G, DIK_G, true},
    {SDL_SCANCODE_H, DIK_H, true},
    {SDL_SCANCODE_J, DIK_J, true},
    {SDL_SCANCODE_K, DIK_K, true},
    {SDL_SCANCODE_L, DIK_L, true},
    {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON, true},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE, true},
    {SDL_SCANCODE_GRAVE, DIK_GRAVE, true},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT, true},
    {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH, true},
    // The ISO key left of Return sits where the ANSI backslash is.
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH, false},
    {SDL_SCANCODE_Z, DIK_Z, true},
    {SDL_SCANCODE_X, DIK_X, true},
    {SDL_SCANCODE_C, DIK_C, true},
    {SDL_SCANCODE_V, DIK_V, true},
    {SDL_SCANCODE_B, DIK_B, true},
    {SDL_SCANCODE_N, DIK_N, true},
    {SDL_SCANCODE_M, DIK_M, true},
    {SDL_SCANCODE_COMMA, DIK_COMMA, true},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD, true},
    {SDL_SCANCODE_SLASH, DIK_SLASH, true},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT, true},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY, true},
    {SDL_SCANCODE_LALT, DIK_LMENU, true},
    {SDL_SCANCODE_SPACE, DIK_SPACE, true},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL, true},
    {SDL_SCANCODE_F1, DIK_F1, true},
    {SDL_SCANCODE_F2, DIK_F2, true},
    {SDL_SCANCODE_F3, DIK_F3, true},
    {SDL_SCANCODE_F4, DIK_F4, true},
    {SDL_SCANCODE_F5, DIK_F5, true},
    {SDL_SCANCODE_F6, DIK_F6, true},
    {SDL_SCANCODE_F7, DIK_F7, true},
    {SDL_SCANCODE_F8, DIK_F8, true},
    {SDL_SCANCODE_F9, DIK_F9, true},
    {SDL_SCANCODE_F10, DIK_F10, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK, true},
    {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL, true},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7, true},
    {SDL_SCANCODE_KP_8, DIK_NUMPAD8, true},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9, true},
    {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT, true},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4, true},
    {SDL_SCANCODE_KP_5, DIK_NUMPAD5, true},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6, true},
    {SDL_SCANCODE_KP_PLUS, DIK_ADD, true},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1, true},
    {SDL_SCANCODE_KP_2, DIK_NUMPAD2, true},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3, true},
    {SDL_SCANCODE_KP_0, DIK_NUMPAD0, true},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL, true},
    {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102, true},
    {SDL_SCANCODE_F11, DIK_F11, true},
    {SDL_SCANCODE_F12, DIK_F12, true},
    {SDL_SCANCODE_F13, DIK_F13, true},
    {SDL_SCANCODE_F14, DIK_F14, true},
    {SDL_SCANCODE_F15, DIK_F15, true},
    // F16 to F24 have scan codes but no named constants.
    {SDL_SCANCODE_F16, 0x67, true},
    {SDL_SCANCODE_F17, 0x68, true},
    {SDL_SCANCODE_F18, 0x69, true},
    {SDL_SCANCODE_F19, 0x6A, true},
    {SDL_SCANCODE_F20, 0x6B, true},
    {SDL_SCANCODE_F21, 0x6C, true},
    {SDL_SCANCODE_F22, 0x6D, true},
    {SDL_SCANCODE_F23, 0x6E, true},
    {SDL_SCANCODE_F24, 0x76, true},
    // Japanese keyboard: katakana/hiragana, ro, henkan, muhenkan, yen,
    // hankaku/zenkaku.
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA, true},
    {SDL_SCANCODE_LANG3, DIK_KANA, false},
    {SDL_SCANCODE_LANG4, DIK_KANA, false},
    {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1, true},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT, true},
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT, true},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN, true},
    {SDL_SCANCODE_KP_COMMA, DIK_ABNT_C2, true},
    {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS, true},
    {SDL_SCANCODE_KP_EQUALSAS400, DIK_NUMPADEQUALS, false},
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK, true},
    {SDL_SCANCODE_LANG5, DIK_KANJI, true},
    {SDL_SCANCODE_STOP, DIK_STOP, true},
    {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK, true},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER, true},
    {SDL_SCANCODE_RCTRL, DIK_RCONTROL, true},
    {SDL_SCANCODE_AUDIOMUTE, DIK_MUTE, true},
    {SDL_SCANCODE_MUTE, DIK_MUTE, false},
    {SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR, true},
    {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE, true},
    {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP, true},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN, true},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP, true},
    {SDL_SCANCODE_AC_HOME, DIK_WEBHOME, true},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE, true},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ, true},
    {SDL_SCANCODE_SYSREQ, DIK_SYSRQ, false},
    {SDL_SCANCODE_RALT, DIK_RMENU, true},
    {SDL_SCANCODE_PAUSE, DIK_PAUSE, true},
    {SDL_SCANCODE_HOME, DIK_HOME, true},
    {SDL_SCANCODE_UP, DIK_UP, true},
    {SDL_SCANCODE_PAGEUP, DIK_PRIOR, true},
    {SDL_SCANCODE_LEFT, DIK_LEFT, true},
    {SDL_SCANCODE_RIGHT, DIK_RIGHT, true},
    {SDL_SCANCODE_END, DIK_END, true},
    {SDL_SCANCODE_DOWN, DIK_DOWN, true},
    {SDL_SCANCODE_PAGEDOWN, DIK_NEXT, true},
    {SDL_SCANCODE_INSERT, DIK_INSERT, true},
    {SDL_SCANCODE_DELETE, DIK_DELETE, true},
    {SDL_SCANCODE_LGUI, DIK_LWIN, true},
    {SDL_SCANCODE_RGUI, DIK_RWIN, true},
    {SDL_SCANCODE_APPLICATION, DIK_APPS, true},
    {SDL_SCANCODE_MENU, DIK_APPS, false},
    {SDL_SCANCODE_POWER, DIK_POWER, true},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP, true},
    {SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH, true},
    {SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES, true},
    {SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH, true},
    {SDL_SCANCODE_AC_STOP, DIK_WEBSTOP, true},
    {SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD, true},
    {SDL_SCANCODE_AC_BACK, DIK_WEBBACK, true},
    {SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER, true},
    {SDL_SCANCODE_MAIL, DIK_MAIL, true},
    {SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT, true},
};

// The expanded form of kKeys. It is filled completely in the constructor and handed out only as
// const, so lookups after construction need no lock.
struct Tables {
    // The empty braces matter: they zero the entries that no row touches, and 0 is the answer for
    // a scancode without a DirectInput key.
    std::array<BYTE, SDL_NUM_SCANCODES> toDik{};
    // Sized for every value a BYTE can hold, which is why the reverse lookup has no range check.
    std::array<SDL_Scancode, 256> toScancode{};

    // Walks the pairs once. Row order has no effect as long as scancodes are unique and each code
    // has one primary row.
    Tables()
    {
        // Must come before the loop, since it overwrites the whole array. Codes that no primary
        // row claims keep this value.
        toScancode.fill(SDL_SCANCODE_UNKNOWN);
        for (const KeyPair& k : kKeys) {
            // Secondary rows are stored here too, so every listed scancode produces a code. The
            // primary flag limits the reverse direction only.
            toDik[static_cast<std::size_t>(k.scancode)] = k.dik;
            // Without this test an alias further down the list would take over the code:
            // SDL_SCANCODE_MENU follows SDL_SCANCODE_APPLICATION, and DIK_APPS would then map back
            // to MENU.
            if (k.primary)
                toScancode[k.dik] = k.scancode;
        }
    }
};

// Both public lookups go through here, so they share one set of arrays.
const Tables& GetTables()
{
    // A function-local static is built on the first call, and C++ guarantees that this happens
    // once even if threads race to it. It also lets the lookups work during the start-up of other
    // global objects, whatever the order of their initialisation.
    static const Tables tables;
    return tables;
}

} // namespace

namespace qplat {

// Accepts any value, including ones outside SDL's range, and answers 0 for those just as for
// unmapped keys.
BYTE DikFromScancode(SDL_Scancode scancode)
{
    // The unsigned cast lets one comparison reject both ends: a negative value such as -1 becomes
    // 4294967295 and fails the test below.
    const auto i = static_cast<unsigned>(scancode);
    // SDL_NUM_SCANCODES is the array's size and not a valid key, hence >= rather than >.
    if (i >= SDL_NUM_SCANCODES)
        return 0;
    // Reached with an index proven in range, so the unchecked operator[] is enough.
    return GetTables().toDik[i];
}

// Returns the primary scancode where several share the code, so the result can differ from the key
// that was physically pressed.
SDL_Scancode ScancodeFromDik(BYTE dik) { return GetTables().toScancode[dik]; }

} // namespace qplat
