/*
 * Supplies the names and number mappings of the key configuration page and changes assignments in
 * a ConfigBlock. A control id becomes a row through KeyboardFieldRow or PadFieldRow, and that row
 * selects the logical button whose map entry ExchangeKeyboardKey or ExchangePadButton sets. Both
 * end in Exchange, which swaps values so that two rows do not end up sharing one. For pads,
 * PadButtonFromDirectInput first turns a joystick button index into the numbering that
 * PadButtonName and the pad map use.
 */
#include "config_tool/KeyTables.h"

#include <array>
#include <string>

// The position in this table is the row number used throughout. The two slot lists further down
// name the rows one by one, so a larger kKeyPageRows needs an entry in each of them too; a slot
// left out would be a null pointer that Exchange dereferences.
const KeyPageAction KeyPageActions[kKeyPageRows] = {
    {"上昇", 14, 4118, 4124},
    {"下段攻撃", 15, 4119, 4125},
    {"バリアー", 17, 4121, 4127},
    {"スペルカード", 16, 4120, 4126},
    {"メニュー", 23, 4116, 4122},
};

namespace {

struct NamedCode {
    int code;
    const char* name;
};

// DirectInput's key constants, primary names only.
constexpr NamedCode kKeyNames[] = {
    {0x01, "ESCAPE"},      {0x02, "1"},           {0x03, "2"},            {0x04, "3"},
    {0x05, "4"},           {0x06, "5"},           {0x07, "6"},            {0x08, "7"},
    {0x09, "8"},           {0x0A, "9"},           {0x0B, "0"},            {0x0C, "MINUS"},
    {0x0D, "EQUALS"},      {0x0E, "BACK"},        {0x0F, "TAB"},          {0x10, "Q"},
    {0x11, "W"},           {0x12, "E"},           {0x13, "R"},            {0x14, "T"},
    {0x15, "Y"},           {0x16, "U"},           {0x17, "I"},            {0x18, "O"},
    {0x19, "P"},           {0x1A, "LBRACKET"},    {0x1B, "RBRACKET"},     {0x1C, "RETURN"},
    {0x1D, "LCONTROL"},    {0x1E, "A"},           {0x1F, "S"},            {0x20, "D"},
    {0x21, "F"},           {0x22, "G"},           {0x23, "H"},            {0x24, "J"},
    {0x25, "K"},           {0x26, "L"},           {0x27, "SEMICOLON"},    {0x28, "APOSTROPHE"},
    {0x29, "GRAVE"},       {0x2A, "LSHIFT"},      {0x2B, "BACKSLASH"},    {0x2C, "Z"},
    {0x2D, "X"},           {0x2E, "C"},           {0x2F, "V"},            {0x30, "B"},
    {0x31, "N"},           {0x32, "M"},           {0x33, "COMMA"},        {0x34, "PERIOD"},
    {0x35, "SLASH"},       {0x36, "RSHIFT"},      {0x37, "MULTIPLY"},     {0x38, "LMENU"},
    {0x39, "SPACE"},       {0x3A, "CAPITAL"},     {0x3B, "F1"},           {0x3C, "F2"},
    {0x3D, "F3"},          {0x3E, "F4"},          {0x3F, "F5"},           {0x40, "F6"},
    {0x41, "F7"},          {0x42, "F8"},          {0x43, "F9"},           {0x44, "F10"},
    {0x45, "NUMLOCK"},     {0x46, "SCROLL"},      {0x47, "NUMPAD7"},      {0x48, "NUMPAD8"},
    {0x49, "NUMPAD9"},     {0x4A, "SUBTRACT"},    {0x4B, "NUMPAD4"},      {0x4C, "NUMPAD5"},
    {0x4D, "NUMPAD6"},     {0x4E, "ADD"},         {0x4F, "NUMPAD1"},      {0x50, "NUMPAD2"},
    {0x51, "NUMPAD3"},     {0x52, "NUMPAD0"},     {0x53, "DECIMAL"},      {0x56, "OEM_102"},
    {0x57, "F11"},         {0x58, "F12"},         {0x64, "F13"},          {0x65, "F14"},
    {0x66, "F15"},         {0x70, "KANA"},        {0x73, "ABNT_C1"},      {0x79, "CONVERT"},
    {0x7B, "NOCONVERT"},   {0x7D, "YEN"},         {0x7E, "ABNT_C2"},      {0x8D, "NUMPADEQUALS"},
    {0x90, "PREVTRACK"},   {0x91, "AT"},          {0x92, "COLON"},        {0x93, "UNDERLINE"},
    {0x94, "KANJI"},       {0x95, "STOP"},        {0x96, "AX"},           {0x97, "UNLABELED"},
    {0x99, "NEXTTRACK"},   {0x9C, "NUMPADENTER"}, {0x9D, "RCONTROL"},     {0xA0, "MUTE"},
    {0xA1, "CALCULATOR"},  {0xA2, "PLAYPAUSE"},   {0xA4, "MEDIASTOP"},    {0xAE, "VOLUMEDOWN"},
    {0xB0, "VOLUMEUP"},    {0xB2, "WEBHOME"},     {0xB3, "NUMPADCOMMA"},  {0xB5, "DIVIDE"},
    {0xB7, "SYSRQ"},       {0xB8, "RMENU"},       {0xC5, "PAUSE"},        {0xC7, "HOME"},
    {0xC8, "UP"},          {0xC9, "PRIOR"},       {0xCB, "LEFT"},         {0xCD, "RIGHT"},
    {0xCF, "END"},         {0xD0, "DOWN"},        {0xD1, "NEXT"},         {0xD2, "INSERT"},
    {0xD3, "DELETE"},      {0xDB, "LWIN"},        {0xDC, "RWIN"},         {0xDD, "APPS"},
    {0xDE, "POWER"},       {0xDF, "SLEEP"},       {0xE3, "WAKE"},         {0xE5, "WEBSEARCH"},
    {0xE6, "WEBFAVORITES"}, {0xE7, "WEBREFRESH"}, {0xE8, "WEBSTOP"},      {0xE9, "WEBFORWARD"},
    {0xEA, "WEBBACK"},     {0xEB, "MYCOMPUTER"},  {0xEC, "MAIL"},         {0xED, "MEDIASELECT"},
};

// Spreads the sparse list above into an array indexed by key code, so a lookup is a single access.
// Each code in the list must be below kKeyNameCount, since the index is not checked here.
struct KeyNameTable {
    std::array<const char*, kKeyNameCount> names{};
    KeyNameTable()
    {
        // Codes without an entry, such as 0x54, must give an empty string; value initialization
        // alone would leave null pointers.
        names.fill("");
        for (const NamedCode& n : kKeyNames)
            names[static_cast<std::size_t>(n.code)] = n.name;
    }
};

// 0-12 the directions, 13-23 the buttons the input manager places there,
// then BUTTON13 to BUTTON52.
struct PadButtonNameTable {
    std::array<std::string, kPadButtonNameCount> names;
    PadButtonNameTable()
    {
        // The order must agree with PadButtonFromDirectInput. Slot 8, between the stick
        // directions, holds BUTTON11 because joystick button 10 is mapped there, and slot 13 holds
        // BUTTON12 for button 11.
        static const char* const kFirst[24] = {
            "DP_UP",    "DP_DOWN",  "DP_LEFT",  "DP_RIGHT", "LS_UP",    "LS_DOWN",  "LS_LEFT",  "LS_RIGHT",
            "BUTTON11", "RS_UP",    "RS_DOWN",  "RS_LEFT",  "RS_RIGHT", "BUTTON12", "BUTTON1",  "BUTTON2",
            "BUTTON3",  "BUTTON4",  "BUTTON7",  "BUTTON5",  "BUTTON8",  "BUTTON6",  "BUTTON9",  "BUTTON10",
        };
        for (int i = 0; i < 24; ++i)
            names[static_cast<std::size_t>(i)] = kFirst[i];
        // The numbering carries on without a gap: slot 24 gives 24 - 11, so BUTTON13.
        for (int i = 24; i < kPadButtonNameCount; ++i)
            names[static_cast<std::size_t>(i)] = "BUTTON" + std::to_string(i - 11);
    }
};

const KeyNameTable& Keys()
{
    // Built at the first call and never changed afterwards, so the name pointers handed out remain
    // valid.
    static const KeyNameTable table;
    return table;
}

const PadButtonNameTable& PadButtons()
{
    static const PadButtonNameTable table;
    return table;
}

// Puts value into the given row; if another row already holds it, that row receives this row's old
// value. With 0x1E in row 0 and 0x1F in row 2, setting row 0 to 0x1F leaves 0x1E in row 2. Only
// these five slots are compared, so the same value elsewhere in the map goes unnoticed.
void Exchange(std::uint32_t* const (&slots)[kKeyPageRows], int row, std::uint32_t value)
{
    // Also takes the -1 of a failed row lookup, which then changes nothing.
    if (row < 0 || row >= kKeyPageRows)
        return;
    for (int k = 0; k < kKeyPageRows; ++k) {
        // This has to run before the final store, while the row still holds its old value. When
        // the match is the row itself, the copy has no effect.
        if (*slots[k] == value) {
            *slots[k] = *slots[row];
            // Only the first match is swapped; if the block already held the value in two other
            // rows, the later one keeps it.
            break;
        }
    }
    *slots[row] = value;
}

} // namespace

// The answer is never null: codes past the table and codes without a name both give an empty
// string.
const char* KeyName(std::uint32_t code)
{
    return code < static_cast<std::uint32_t>(kKeyNameCount) ? Keys().names[code] : "";
}

// The pointer belongs to a string in the static table, so callers may keep it but must not free
// it.
const char* PadButtonName(std::uint32_t button)
{
    return button < static_cast<std::uint32_t>(kPadButtonNameCount) ? PadButtons().names[button].c_str() : "";
}

int PadButtonFromDirectInput(int c)
{
    // The input manager reads buttons 4 to 7 as 19, 21, 18 and 20 (the
    // shoulders and triggers of a pad), 8 and 9 as 22 and 23, 10 and 11 as
    // 8 and 13; so the name shown is always BUTTON(c + 1).
    switch (c) {
    case 4:
        return 19;
    case 5:
        return 21;
    case 6:
        return 18;
    case 7:
        return 20;
    case 10:
        return 8;
    case 11:
        return 13;
    default:
        break;
    }
    // The switch has already answered 4 to 7, so this covers 0 to 3 (14 to 17) and 8 and 9 (22 and
    // 23).
    if (c >= 0 && c <= 9)
        return c + 14;
    // Button 12 becomes 24, the first of the generated names, BUTTON13.
    if (c >= 12 && c < kCapturedJoystickButtons)
        return c + 12;
    // Test for this before calling ExchangePadButton, which stores the number it is given without
    // a range check.
    return -1;
}

// Gives -1 for an id that is not one of the keyboard fields, so it also serves to tell whether a
// control is one.
int KeyboardFieldRow(int id)
{
    for (int j = 0; j < kKeyPageRows; ++j)
        if (KeyPageActions[j].keyboardField == id)
            return j;
    return -1;
}

int PadFieldRow(int id)
{
    for (int j = 0; j < kKeyPageRows; ++j)
        if (KeyPageActions[j].padField == id)
            return j;
    return -1;
}

void ExchangeKeyboardKey(ConfigBlock& block, int row, std::uint32_t code)
{
    // Pointers into the block, in row order, so Exchange changes the key map in place.
    std::uint32_t* const slots[kKeyPageRows] = {
        &block.keyMap[KeyPageActions[0].logicalButton], &block.keyMap[KeyPageActions[1].logicalButton],
        &block.keyMap[KeyPageActions[2].logicalButton], &block.keyMap[KeyPageActions[3].logicalButton],
        &block.keyMap[KeyPageActions[4].logicalButton],
    };
    Exchange(slots, row, code);
}

void ExchangePadButton(ConfigBlock& block, int player, int row, std::uint32_t button)
{
    // The player is checked here because it indexes the map while the slots are built; the row is
    // left to Exchange.
    if (player < 0 || player >= kPadMapPlayers)
        return;
    const auto p = static_cast<std::size_t>(player);
    // All slots belong to one player, so a swap stays within that player's buttons and two players
    // may use the same number.
    std::uint32_t* const slots[kKeyPageRows] = {
        &block.padMap[KeyPageActions[0].logicalButton][p], &block.padMap[KeyPageActions[1].logicalButton][p],
        &block.padMap[KeyPageActions[2].logicalButton][p], &block.padMap[KeyPageActions[3].logicalButton][p],
        &block.padMap[KeyPageActions[4].logicalButton][p],
    };
    Exchange(slots, row, button);
}
