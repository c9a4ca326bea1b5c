// The tool's tables and value mappings on a settings block, without dialogs.
#include "Ip.h"

#include "config_tool/AddressText.h"
#include "config_tool/ConfigValues.h"
#include "config_tool/KeyCapture.h"
#include "config_tool/KeyTables.h"
#include "game/save/SaveFormat.h"
#include "platform/dinput/DInput.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstring>
#include <string>

namespace {

// Whole-block memcmp checks compare a block from one call with a block from another, so two calls
// must give the same bytes.
ConfigBlock Defaults()
{
    ConfigBlock b;
    MakeDefaultConfig(b);
    return b;
}

using tooltest::Ip;

// A code without a name gives an empty string, not a null pointer, so callers can look at the
// first character or print it without a check.
TEST(KeyNameTable, HoldsTheNamedCodesAndNothingElse)
{
    int named = 0;
    // This walks the table's full length, so adding or dropping a single name changes the total
    // below, even for codes that are not spot-checked.
    for (std::uint32_t c = 0; c < kKeyNameCount; ++c)
        named += KeyName(c)[0] != 0;
    EXPECT_EQ(named, 144);
    EXPECT_STREQ(KeyName(0x00), "");
    EXPECT_STREQ(KeyName(0x01), "ESCAPE");
    EXPECT_STREQ(KeyName(0x0B), "0");
    EXPECT_STREQ(KeyName(0x54), "") << "no constant";
    EXPECT_STREQ(KeyName(0x56), "OEM_102");
    EXPECT_STREQ(KeyName(0x70), "KANA");
    EXPECT_STREQ(KeyName(0x9C), "NUMPADENTER");
    EXPECT_STREQ(KeyName(0xC8), "UP");
    EXPECT_STREQ(KeyName(0xED), "MEDIASELECT");
    EXPECT_STREQ(KeyName(0xFC), "");
    EXPECT_STREQ(KeyName(0xFD), "") << "beyond the table";
    // The largest 32-bit value must also miss the table, so the bound has to hold for the unsigned
    // code as it stands, not for a signed or shortened copy of it.
    EXPECT_STREQ(KeyName(0xFFFFFFFFu), "");
    // Each key of the default map needs a name; otherwise an action with its default key would
    // have nothing to show.
    for (std::uint32_t code : kDefaultKeyMap)
        EXPECT_STRNE(KeyName(code), "") << code;
}

// The index order is not the button order: 8 is BUTTON11, 13 is BUTTON12, and BUTTON1 comes only
// at 14. At both tested ends of the last run the number is the index less 11: 24 gives 13 and 63
// gives 52. Index 64 is past the names and gives an empty string.
TEST(PadButtonNameTable, NamesTheDirectionsAndButtons)
{
    EXPECT_STREQ(PadButtonName(0), "DP_UP");
    EXPECT_STREQ(PadButtonName(7), "LS_RIGHT");
    EXPECT_STREQ(PadButtonName(8), "BUTTON11");
    EXPECT_STREQ(PadButtonName(12), "RS_RIGHT");
    EXPECT_STREQ(PadButtonName(13), "BUTTON12");
    EXPECT_STREQ(PadButtonName(14), "BUTTON1");
    EXPECT_STREQ(PadButtonName(18), "BUTTON7");
    EXPECT_STREQ(PadButtonName(21), "BUTTON6");
    EXPECT_STREQ(PadButtonName(23), "BUTTON10");
    EXPECT_STREQ(PadButtonName(24), "BUTTON13");
    EXPECT_STREQ(PadButtonName(63), "BUTTON52");
    EXPECT_STREQ(PadButtonName(64), "");
}

TEST(PadButtonFromDirectInput, IsNamedAfterTheButtonPressed)
{
    // The four the key page's own examples give.
    EXPECT_EQ(PadButtonFromDirectInput(0), 14);
    EXPECT_EQ(PadButtonFromDirectInput(10), 8);
    EXPECT_EQ(PadButtonFromDirectInput(11), 13);
    EXPECT_EQ(PadButtonFromDirectInput(12), 24);
    // Buttons 4 to 7 are where the input manager reads them.
    EXPECT_EQ(PadButtonFromDirectInput(4), 19);
    // Buttons 4 to 7 map to 19, 21, 18 and 20, so a plain offset such as button + 14 would be
    // wrong here, although it is right for button 0.
    EXPECT_EQ(PadButtonFromDirectInput(5), 21);
    EXPECT_EQ(PadButtonFromDirectInput(6), 18);
    EXPECT_EQ(PadButtonFromDirectInput(7), 20);
    // So the name is always the button's own number, and no two share one.
    bool seen[kPadButtonNameCount] = {};
    // Walks each capturable button through both tables. The lower bound is asserted first because
    // b is then used as an index. For c = 6 the value is 18, its name is BUTTON7, and that matches
    // 6 + 1.
    for (int c = 0; c < kCapturedJoystickButtons; ++c) {
        const int b = PadButtonFromDirectInput(c);
        ASSERT_GE(b, 0);
        ASSERT_LT(b, static_cast<int>(kPadButtonLimit)) << "a value the save data keeps";
        EXPECT_FALSE(seen[b]) << c;
        seen[b] = true;
        EXPECT_EQ(std::string(PadButtonName(static_cast<std::uint32_t>(b))), "BUTTON" + std::to_string(c + 1));
    }
    // The two numbers just outside the range give -1, which callers can tell from a real button
    // because those are zero or more.
    EXPECT_EQ(PadButtonFromDirectInput(-1), -1);
    EXPECT_EQ(PadButtonFromDirectInput(32), -1);
}

// Arguments are the block, the row on the key page and the new key code. A row is not an index
// into keyMap: row 0 stands for entry 14 and row 4 for entry 23.
TEST(ExchangeRule, KeyboardCasesOfTheKeyPage)
{
    // X on rise, which low attack holds: the two exchange.
    ConfigBlock b = Defaults();
    // By default entry 14 holds Z and entry 15 holds X. Giving X to row 0 must hand Z to entry 15,
    // so no shown action loses its key and none share one.
    ExchangeKeyboardKey(b, 0, DIK_X);
    EXPECT_EQ(b.keyMap[14], static_cast<std::uint32_t>(DIK_X));
    EXPECT_EQ(b.keyMap[15], static_cast<std::uint32_t>(DIK_Z));

    // F1 on menu, held by no shown action: only menu changes.
    b = Defaults();
    // A copy of the untouched defaults, used for the whole-block comparisons here and again at the
    // end of the test.
    const ConfigBlock before = b;
    ExchangeKeyboardKey(b, 4, DIK_F1);
    EXPECT_EQ(b.keyMap[23], static_cast<std::uint32_t>(DIK_F1));
    // Putting the one expected change back lets memcmp over the whole block show that no other
    // byte moved.
    b.keyMap[23] = before.keyMap[23];
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "nothing else in the block";

    // UP on rise: logical button 0 keeps UP too (hidden actions are not compared).
    b = Defaults();
    // Only actions with a row take part in the exchange. UP belongs to entry 0, which has none, so
    // afterwards entries 0 and 14 both hold UP; a duplicate with a hidden action is accepted.
    ExchangeKeyboardKey(b, 0, DIK_UP);
    EXPECT_EQ(b.keyMap[14], static_cast<std::uint32_t>(DIK_UP));
    EXPECT_EQ(b.keyMap[0], static_cast<std::uint32_t>(DIK_UP));

    // A row's own key changes nothing; a row outside the page does nothing.
    b = Defaults();
    // C is already the key of row 2, so the exchange must leave the block byte for byte as it was.
    ExchangeKeyboardKey(b, 2, DIK_C);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
    // The page's rows run from 0 to 4, so 5 and -1 are the nearest values outside. They must be
    // ignored, not used as an index.
    ExchangeKeyboardKey(b, 5, DIK_A);
    ExchangeKeyboardKey(b, -1, DIK_A);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
}

// The pad map is indexed by logical button first and player second. The arguments are the block,
// the player, the row and the new button, and the exchange looks for the old holder in that
// player's column alone.
TEST(ExchangeRule, PadChangesOnlyTheChosenPlayersColumn)
{
    ConfigBlock b = Defaults();
    // Barrier (row 2, logical 17) takes 14, which rise holds for player 1.
    ExchangePadButton(b, 1, 2, 14);
    // Barrier had 16 and rise had 14. After the call entry 17 holds 14 and entry 14 holds 16, for
    // player 1 only.
    EXPECT_EQ(b.padMap[17][1], 14u);
    EXPECT_EQ(b.padMap[14][1], 16u) << "rise takes barrier's old button";
    for (int p : {0, 2, 3}) {
        EXPECT_EQ(b.padMap[17][p], 16u);
        EXPECT_EQ(b.padMap[14][p], 14u);
    }
    // The copy is taken after the first exchange, so it checks that the two refused calls change
    // nothing further. Players run from 0 to 3, which makes -1 and 4 the nearest wrong numbers.
    const ConfigBlock before = b;
    ExchangePadButton(b, -1, 0, 30);
    ExchangePadButton(b, 4, 0, 30);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "no such player";
}

// A box is written back only if its state differs from what the field already shows. This keeps
// unusual stored values intact when the user just opens and closes the tool.
TEST(ConfigValues, ControlsGoBackOnlyWhenTheyChangeWhatTheFieldShows)
{
    ConfigBlock b = Defaults();
    // Values other than 0 and 1 are chosen on purpose: a needless write would turn 5, 7 or 9 into
    // 0 or 1 and be seen. Three fields store the opposite of their box, so windowed = 5 shows full
    // screen as unchecked, while upnp = 9 shows as checked.
    b.windowed = 5;
    b.movieOff = 7;
    b.voicesOff = 0;
    b.upnp = 9;
    EXPECT_FALSE(FullScreenChecked(b));
    EXPECT_FALSE(MovieChecked(b));
    EXPECT_TRUE(VoiceChecked(b));
    EXPECT_TRUE(UpnpChecked(b));
    // The states as shown: nothing is rewritten.
    ApplyFullScreen(b, false);
    ApplyMovie(b, false);
    ApplyVoice(b, true);
    ApplyUpnp(b, true);
    EXPECT_EQ(b.windowed, 5u);
    EXPECT_EQ(b.movieOff, 7u);
    EXPECT_EQ(b.voicesOff, 0u);
    EXPECT_EQ(b.upnp, 9u);
    // Changed states: the positive sense of each box.
    ApplyFullScreen(b, true);
    ApplyMovie(b, true);
    ApplyVoice(b, false);
    ApplyUpnp(b, false);
    EXPECT_EQ(b.windowed, 0u);
    EXPECT_EQ(b.movieOff, 0u);
    EXPECT_EQ(b.voicesOff, 1u);
    EXPECT_EQ(b.upnp, 0u);

    // Selections 0 to 3 are the stored value itself. Anything else, such as 4 or the -1 of an
    // empty selection, leaves the field alone.
    EXPECT_EQ(ScreenSizeSelection(b), 2);
    ApplyScreenSizeSelection(b, 3);
    EXPECT_EQ(b.screenSize, 3);
    ApplyScreenSizeSelection(b, -1);
    EXPECT_EQ(b.screenSize, 3) << "no selection is no change, never -1";
    ApplyScreenSizeSelection(b, 4);
    EXPECT_EQ(b.screenSize, 3);
    // A stored value with no matching entry shows as no selection. Together with the rule that -1
    // is not applied, it survives untouched.
    b.screenSize = 9;
    EXPECT_EQ(ScreenSizeSelection(b), -1);

    // The stored response is the selection plus 3, so selections 0 to 3 stand for 3 to 6. A stored
    // 7 would be selection 4, which does not exist, and gives -1.
    EXPECT_EQ(KeyResponseSelection(b), 0);
    ApplyKeyResponseSelection(b, 3);
    EXPECT_EQ(b.keyResponse, 6);
    ApplyKeyResponseSelection(b, -1);
    EXPECT_EQ(b.keyResponse, 6) << "not 2, as selection -1 + 3 would give";
    b.keyResponse = 7;
    EXPECT_EQ(KeyResponseSelection(b), -1);

    // Volumes are limited to the range -3000 to 0 on the way into the field: -5000 becomes -3000
    // and 40 becomes 0, while -1234 passes unchanged.
    std::int32_t v = 0;
    ApplyVolume(v, -1234);
    EXPECT_EQ(v, -1234);
    ApplyVolume(v, -5000);
    EXPECT_EQ(v, -3000);
    ApplyVolume(v, 40);
    EXPECT_EQ(v, 0);
}

// The leading number is read with fraction and exponent, the fraction is dropped, and the low 16
// bits are kept. So 1e3 gives 1000, 70000 gives 70000 - 65536 = 4464, and -1 gives 65535. Text
// without a number, infinities, not-a-number and values as large as 1e20 give 0.
TEST(ConfigValues, PortTextsAsTheBlockStoresThem)
{
    const struct {
        const char* text;
        std::uint16_t port;
    } cases[] = {
        {"16000", 16000}, {"16000.9", 16000}, {"-1", 65535}, {"70000", 4464}, {"", 0},
        {"abc", 0},       {" 42", 42},        {"+7", 7},     {"12abc", 12}, {"1e3", 1000},
        {"1e20", 0},      {"-1e20", 0},       {"nan", 0},    {"inf", 0},    {"65536", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortFromText(c.text), c.port) << c.text;
    // A null text counts as an empty one and gives port 0.
    EXPECT_EQ(PortFromText(nullptr), 0);
    ConfigBlock b = Defaults();
    EXPECT_EQ(PortText(b), "16000");
}

// The field holds up to 32 bytes of CP932 text followed by a NUL. Longer text is cut at a
// character border, because a lone lead byte would garble the end.
TEST(ConfigValues, IdTextsFitTheirFieldWithoutHalfACharacter)
{
    char field[kIdTextSize];
    // Filling the field with a visible letter first shows whether the bytes after the new text are
    // really cleared or merely left over.
    std::memset(field, 'q', sizeof field);
    ApplyIdText(field, "player");
    EXPECT_STREQ(field, "player");
    // The word has 6 bytes, so index 6 is its terminator and the rest is padding. Clearing it
    // keeps a shorter text from leaving parts of a longer one in the saved block.
    for (std::size_t i = 6; i < sizeof field; ++i)
        EXPECT_EQ(field[i], 0) << "the rest is zeroed";

    // 31 single bytes and a double-byte character: the character does not fit.
    const std::string long31 = std::string(31, 'a') + qplat::Utf8ToCp932("あ");
    // The text is 31 + 2 = 33 bytes, one more than fits. A cut at 32 bytes would keep the first
    // half of the last character, so the result must stop at 31.
    ApplyIdText(field, long31.c_str());
    EXPECT_EQ(std::string(field), std::string(31, 'a'));
    const std::string sixteen = qplat::Utf8ToCp932("あいうえおかきくけこさしすせそた");
    // Sixteen characters of two bytes each fill the 32 bytes exactly, so the border check must not
    // drop the last one.
    ApplyIdText(field, sixteen.c_str());
    EXPECT_EQ(std::string(field), sixteen) << "32 bytes fit";
    ApplyIdText(field, nullptr);
    EXPECT_STREQ(field, "");
}

// Each octet is reduced to its leading number, so 001 becomes 1 and 1a becomes 1, while an octet
// with no number becomes 0. The star is kept as it is.
TEST(AddressText, FormatsOctetsByTheirLeadingNumber)
{
    EXPECT_EQ(FormatAddress(Ip("192", "001", "7", "*")), "192.1.7.*");
    EXPECT_EQ(FormatAddress(Ip("999", "0", "0", "1")), "999.0.0.1") << "no range check";
    EXPECT_EQ(FormatAddress(Ip("1a", "", "x", "-5")), "1.0.0.-5");
    EXPECT_EQ(FormatAddress(Ip("000", "000", "000", "000")), "0.0.0.0");
    // An address is empty when all four octets read as 0, whatever their text; a single star is
    // enough to make it count as filled.
    EXPECT_TRUE(IsEmptyAddress(Ip("000", "0", "", "a")));
    EXPECT_FALSE(IsEmptyAddress(Ip("0", "0", "0", "*")));
    // An octet without its NUL (a damaged entry) is read for 3 characters.
    IpEntry raw;
    // With 9 in each byte the entry has no NUL at all, so a reader that looked for one would run
    // on into the next octet and past the entry.
    std::memset(&raw, '9', sizeof raw);
    EXPECT_EQ(FormatAddress(raw), "999.999.999.999");
}

// Accepted text is one to three digits with a value up to 255; leading zeros are allowed, as in
// 010. A lone star is accepted for the allow and deny lists and refused for the history, and null
// is refused like empty text.
TEST(AddressText, TypedOctetsAreDigitsOrTheWildcardWhereAListTakesIt)
{
    for (const char* ok : {"0", "7", "010", "255"})
        EXPECT_EQ(CheckOctet(ok, ADDRESS_LIST_HISTORY), OctetCheck::Accepted) << ok;
    for (const char* bad : {"", "256", "999", "1a", "a", " 1", "-1", "1234", "**"})
        EXPECT_EQ(CheckOctet(bad, ADDRESS_LIST_ALLOW), OctetCheck::Refused) << bad;
    EXPECT_EQ(CheckOctet("*", ADDRESS_LIST_HISTORY), OctetCheck::Refused);
    EXPECT_EQ(CheckOctet("*", ADDRESS_LIST_ALLOW), OctetCheck::Accepted);
    EXPECT_EQ(CheckOctet("*", ADDRESS_LIST_DENY), OctetCheck::Accepted);
    EXPECT_EQ(CheckOctet(nullptr, ADDRESS_LIST_DENY), OctetCheck::Refused);
}

// Builds a key press. An evdev code of 0 stands for a key without a physical code, which is the
// case where the virtual key and the keypad flag decide.
qdlg::KeyEvent Key(UINT evdev, int vk = 0, bool keypad = false)
{
    qdlg::KeyEvent k{};
    k.down = true;
    k.evdevCode = evdev;
    k.virtualKey = vk;
    k.keypad = keypad;
    return k;
}

// Checks the capture in both directions: each Linux key must give the code of the game's table,
// and each code in that table must be reachable from some Linux key.
TEST(KeyCapture, EveryKeyOfTheGamesTableComesBackAsItsCode)
{
    // The codes some Linux key gives, through the game's own table.
    bool reachable[256] = {};
    for (UINT evdev = 1; evdev < 256; ++evdev) {
        const SDL_Scancode sc = ScancodeFromEvdev(evdev);
        // Linux codes without an SDL scancode say nothing about the table and are left out.
        if (sc == SDL_SCANCODE_UNKNOWN)
            continue;
        const BYTE dik = DikFromKeyEvent(Key(evdev));
        EXPECT_EQ(dik, qplat::DikFromScancode(sc)) << evdev;
        // The code is a byte, so it fits the 256 entries. Several Linux keys may mark the same
        // one.
        reachable[dik] = true;
    }
    int known = 0;
    // Starts at 1 because 0 is the answer for no code.
    for (int dik = 1; dik < 256; ++dik) {
        if (qplat::ScancodeFromDik(static_cast<BYTE>(dik)) == SDL_SCANCODE_UNKNOWN)
            continue;
        ++known;
        // Only the browser-stop key has no Linux key that SDL reports as it.
        EXPECT_TRUE(reachable[dik] || dik == DIK_WEBSTOP) << "code " << dik << " cannot be captured";
    }
    // Without a lower limit the loop above would pass trivially if the table were empty.
    EXPECT_GT(known, 140);
}

// Most pairs keep left, right and keypad keys apart, such as the keypad's Enter from the main one.
// The relation is not one to one: the keypad comma and the muhenkan key both give DIK_NOCONVERT.
TEST(KeyCapture, PhysicalKeysOfAJapaneseKeyboardAndTheExtendedKeys)
{
    const struct {
        UINT evdev;
        int dik;
    } cases[] = {
        {KEY_KATAKANAHIRAGANA, DIK_KANA}, {KEY_RO, DIK_ABNT_C1},      {KEY_HENKAN, DIK_CONVERT},
        {KEY_MUHENKAN, DIK_NOCONVERT},    {KEY_YEN, DIK_YEN},         {KEY_ZENKAKUHANKAKU, DIK_KANJI},
        {KEY_KPENTER, DIK_NUMPADENTER},   {KEY_RIGHTCTRL, DIK_RCONTROL}, {KEY_RIGHTALT, DIK_RMENU},
        {KEY_KPSLASH, DIK_DIVIDE},        {KEY_UP, DIK_UP},           {KEY_DELETE, DIK_DELETE},
        {KEY_LEFTMETA, DIK_LWIN},         {KEY_COMPOSE, DIK_APPS},    {KEY_SYSRQ, DIK_SYSRQ},
        {KEY_102ND, DIK_OEM_102},         {KEY_F16, 0x67},            {KEY_KPJPCOMMA, DIK_NOCONVERT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DikFromKeyEvent(Key(c.evdev)), c.dik) << c.evdev;
    EXPECT_EQ(DikFromKeyEvent(Key(KEY_MACRO)), 0) << "no code";
    EXPECT_EQ(DikFromKeyEvent(Key(KEY_MACRO, 'A')), 0) << "a physical key is never guessed from its meaning";
    // A code above 255 must give 0 too, not be cut down to its low byte and taken for another key.
    EXPECT_EQ(DikFromKeyEvent(Key(0x1FF)), 0);
}

// With evdev code 0 the virtual key is translated instead. A shift without a side counts as the
// left one, and the keypad flag alone separates the two Enter keys.
TEST(KeyCapture, KeysWithoutAPhysicalCodeByTheirMeaning)
{
    EXPECT_EQ(DikFromKeyEvent(Key(0, 'A')), DIK_A);
    EXPECT_EQ(DikFromKeyEvent(Key(0, '0')), DIK_0);
    // F12 and F13 are neighbours as virtual keys but not as DirectInput codes, so the function
    // keys cannot be mapped by one fixed offset.
    EXPECT_EQ(DikFromKeyEvent(Key(0, VK_F1 + 11)), DIK_F12);
    EXPECT_EQ(DikFromKeyEvent(Key(0, VK_F1 + 12)), DIK_F13);
    EXPECT_EQ(DikFromKeyEvent(Key(0, VK_NUMPAD0, true)), DIK_NUMPAD0);
    EXPECT_EQ(DikFromKeyEvent(Key(0, VK_NUMPAD7, true)), DIK_NUMPAD7);
    EXPECT_EQ(DikFromKeyEvent(Key(0, VK_RETURN)), DIK_RETURN);
    EXPECT_EQ(DikFromKeyEvent(Key(0, VK_RETURN, true)), DIK_NUMPADENTER);
    EXPECT_EQ(DikFromKeyEvent(Key(0, VK_SHIFT)), DIK_LSHIFT);
    EXPECT_EQ(DikFromKeyEvent(Key(0, VK_LEFT)), DIK_LEFT);
    EXPECT_EQ(DikFromKeyEvent(Key(0, 0)), 0);
}

} // namespace
