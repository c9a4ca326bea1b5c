/*
 * Checks the translation between DirectInput key codes and SDL scancodes in both directions. One
 * test starts from the named codes, one from every scancode, and both go there and back. Round
 * trips alone would miss two keys swapped in both directions, so a third test compares chosen keys
 * with fixed values and tries inputs outside the tables.
 */
#include "platform/dinput/DInput.h"
#include "platform/dinput/KeyCodes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The codes that have a name in the key list of the settings tool.
constexpr BYTE kNamedCodes[] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24,
    0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x56, 0x57, 0x58, 0x64, 0x65, 0x66, 0x70,
    0x73, 0x79, 0x7B, 0x7D, 0x7E, 0x8D, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x99, 0x9C, 0x9D, 0xA0,
    0xA1, 0xA2, 0xA4, 0xAE, 0xB0, 0xB2, 0xB3, 0xB5, 0xB7, 0xB8, 0xC5, 0xC7, 0xC8, 0xC9, 0xCB, 0xCD, 0xCF, 0xD0,
    0xD1, 0xD2, 0xD3, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE3, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED,
};
// Eight rows of 18 codes; an entry dropped or added by accident stops the build.
static_assert(sizeof kNamedCodes == 144);

// Keys of keyboards SDL does not know (NEC PC-98, J-3100, AX) and the wake key.
const std::set<BYTE> kNoSdlKey = {DIK_AT, DIK_COLON, DIK_UNDERLINE, DIK_AX, DIK_UNLABELED, DIK_NUMPADCOMMA, DIK_WAKE};

// Codes without an SDL key are not just skipped but must give SDL_SCANCODE_UNKNOWN, so mapping one
// of them later means updating kNoSdlKey too.
TEST(KeyCodes, EveryNamedCodeRoundTripsThroughItsScancode)
{
    for (BYTE code : kNamedCodes) {
        const SDL_Scancode sc = qplat::ScancodeFromDik(code);
        if (kNoSdlKey.count(code) != 0) {
            EXPECT_EQ(sc, SDL_SCANCODE_UNKNOWN) << std::hex << int(code);
            continue;
        }
        ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << std::hex << int(code);
        EXPECT_EQ(qplat::DikFromScancode(sc), code) << std::hex << int(code);
    }
}

// Several scancodes may share a code, so the scancode that comes back need not be the one started
// from. SDL_SCANCODE_NONUSHASH gives 0x2B; the test passes if the key returned for 0x2B also gives
// 0x2B.
TEST(KeyCodes, EveryMappedScancodeLandsOnACodeThatMapsBack)
{
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        const BYTE code = qplat::DikFromScancode(static_cast<SDL_Scancode>(i));
        // 0 means the scancode has no key code, so there is nothing to map back.
        if (code == 0)
            continue;
        const SDL_Scancode back = qplat::ScancodeFromDik(code);
        ASSERT_NE(back, SDL_SCANCODE_UNKNOWN) << i;
        EXPECT_EQ(qplat::DikFromScancode(back), code) << i;
    }
}

TEST(KeyCodes, ExtendedNumpadAndJapaneseKeys)
{
    struct Case {
        SDL_Scancode sc;
        BYTE dik;
    };
    // Extended keys carry the code of their plain partner plus 0x80: keypad Enter is 0x1C + 0x80 =
    // 0x9C, and the up arrow is keypad 8's 0x48 + 0x80 = 0xC8.
    const Case cases[] = {
        {SDL_SCANCODE_UP, 0xC8},          {SDL_SCANCODE_LEFT, 0xCB},          {SDL_SCANCODE_RIGHT, 0xCD},
        {SDL_SCANCODE_DOWN, 0xD0},        {SDL_SCANCODE_KP_ENTER, 0x9C},      {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_RCTRL, 0x9D},       {SDL_SCANCODE_LCTRL, 0x1D},         {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5},   {SDL_SCANCODE_SLASH, 0x35},         {SDL_SCANCODE_KP_2, 0x50},
        {SDL_SCANCODE_KP_8, 0x48},        {SDL_SCANCODE_KP_4, 0x4B},          {SDL_SCANCODE_KP_6, 0x4D},
        {SDL_SCANCODE_KP_PERIOD, 0x53},   {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
        {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
        {SDL_SCANCODE_LANG5, 0x94},       {SDL_SCANCODE_F11, 0x57},           {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_NONUSHASH, 0x2B},   {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qplat::DikFromScancode(c.sc), c.dik) << SDL_GetScancodeName(c.sc);
    // SDL_NUM_SCANCODES is one past the last valid index and -1 lies below the first; both must
    // give 0 rather than read outside a table.
    EXPECT_EQ(qplat::DikFromScancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)), 0);
    EXPECT_EQ(qplat::DikFromScancode(static_cast<SDL_Scancode>(-1)), 0);
    EXPECT_EQ(qplat::ScancodeFromDik(0x00), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(qplat::ScancodeFromDik(0xFF), SDL_SCANCODE_UNKNOWN);
}

} // namespace
