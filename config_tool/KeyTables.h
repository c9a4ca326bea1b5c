// The key page's tables: the names shown for DirectInput key codes and for
// pad buttons, the five actions the page edits, the turn of a DirectInput
// button number into the pad button the game reads, and the exchange rule.
#pragma once

#include "game/save/SaveData.h"

#include <cstdint>

constexpr int kKeyPageRows = 5;
constexpr int kKeyNameCount = 253;       // codes 0x00..0xFC
constexpr int kPadButtonNameCount = 64;  // pad buttons 0..63
constexpr int kCapturedJoystickButtons = 32;

// One row of the key page, in focus order.
struct KeyPageAction {
    const char* label;  // UTF-8
    int logicalButton;  // entry of the keyboard map and of the pad map
    int keyboardField;  // edit ids
    int padField;
};
extern const KeyPageAction KeyPageActions[kKeyPageRows];

// DirectInput's name of a key code without its DIK_ prefix; "" for a code
// without a name or beyond the table.
const char* KeyName(std::uint32_t code);
// The name of a pad button; "" beyond the table.
const char* PadButtonName(std::uint32_t button);

// The pad button the game's input manager reads a joystick's DirectInput
// button c (0..31) as, the inverse of its mapping; -1 for other numbers.
int PadButtonFromDirectInput(int c);

// The row of KeyPageActions whose keyboard (or pad) field this is, or -1.
int KeyboardFieldRow(int id);
int PadFieldRow(int id);

// The exchange rule on one map column: the shown action of `row` takes
// `value`; a shown action that held it takes the old value of `row`.
// Hidden actions are left alone.
void ExchangeKeyboardKey(ConfigBlock& block, int row, std::uint32_t code);
// The same on player `player`'s column of the pad map (0..3; others do nothing).
void ExchangePadButton(ConfigBlock& block, int player, int row, std::uint32_t button);
