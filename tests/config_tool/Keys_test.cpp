// The key page's keyboard half: keys captured from Qt key events on the
// focused field, stored as the codes the game's input manager maps back to
// the same keys; the exchange rule, the focus walk and the reset buttons.
#include "ToolFixture.h"

#include "config_tool/KeyCapture.h"
#include "config_tool/KeyTables.h"
#include "engine/input/InputManager.h"
#include "game/save/SaveFormat.h"
#include "platform/dinput/DInput.h"
#include "platform/dinput/KeyCodes.h"

#include <QComboBox>

#include <linux/input-event-codes.h>

#include <cstring>

namespace {

using namespace tooltest;

// A made-up handle for CInputManager::Init. No window stands behind it, so the test passes it
// along and does nothing else with it.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7777)); }

// Two numberings meet here. A row indexes KeyPageActions, the order of the fields on the page; Key
// takes an index into the stored key map. Rows 0 to 4 belong to the map entries 14, 15, 17, 16 and
// 23, so the rows do not follow the map's order.
class KeysTest : public ToolTest {
protected:
    void StartOnKeyPage()
    {
        Start();
        ChooseTab(PAGE_KEYS);
    }
    HWND Field(int row) const { return qdlg::GetDlgItem(Page(PAGE_KEYS), KeyPageActions[row].keyboardField); }
    QWidget* FieldWidget(int row) const { return qdlg::WidgetForTesting(Field(row)); }
    // The pump lets the focus change arrive before it is checked. A failed ASSERT returns from
    // this helper alone; the calling test runs on.
    void FocusRow(int row)
    {
        qdlg::SetFocus(Field(row));
        qttest::Pump();
        ASSERT_EQ(qdlg::GetFocus(), Field(row));
    }
    // A key pressed and released on whatever has the focus.
    void Press(int qtKey, unsigned evdev, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The target is looked up once, before the press. A captured key moves the focus to the
        // next row, so a second lookup would send the release to a different field.
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        qttest::SendKey(target, qtKey, evdev, true, mods);
        qttest::SendKey(target, qtKey, evdev, false, mods);
        qttest::Pump();
    }
    // Reads the tool's configuration in memory, so a capture shows here before anything is saved.
    std::uint32_t Key(int logical) const { return app->GetSaveData().GetConfig()->keyMap[logical]; }
};

TEST_F(KeysTest, APressedKeyTakesTheFocusedRowAndExchangesWithTheRowThatHadIt)
{
    StartOnKeyPage();
    FocusRow(0);
    Press(Qt::Key_X, KEY_X); // X is low attack's
    EXPECT_EQ(Key(14), static_cast<std::uint32_t>(DIK_X));
    // Rise held Z by default. Taking X from low attack hands Z over in return, so no two shown
    // rows end up with the same key.
    EXPECT_EQ(Key(15), static_cast<std::uint32_t>(DIK_Z));
    EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[0].keyboardField), "X");
    EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[1].keyboardField), "Z");
    EXPECT_EQ(qdlg::GetFocus(), Field(1)) << "the focus moves on to low attack";
}

TEST_F(KeysTest, AKeyNoShownActionHoldsChangesThatRowAloneAndTheFocusWraps)
{
    StartOnKeyPage();
    // A copy, not a reference: the capture below changes the live block, and the old values are
    // needed for the comparison.
    const ConfigBlock before = *app->GetSaveData().GetConfig();
    FocusRow(4);
    Press(Qt::Key_F1, KEY_F1);
    ConfigBlock after = *app->GetSaveData().GetConfig();
    EXPECT_EQ(after.keyMap[23], static_cast<std::uint32_t>(DIK_F1));
    // Putting the one expected change back lets the comparison of the whole block prove that
    // nothing else moved.
    after.keyMap[23] = before.keyMap[23];
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "no pad map, no history, nothing else";
    // Row 4 is the last one, so the next row is 0. The next press relies on this and lands on rise
    // without a FocusRow.
    EXPECT_EQ(qdlg::GetFocus(), Field(0));

    // UP on rise: the hidden action that holds UP keeps it too.
    Press(Qt::Key_Up, KEY_UP);
    EXPECT_EQ(Key(14), static_cast<std::uint32_t>(DIK_UP));
    EXPECT_EQ(Key(0), static_cast<std::uint32_t>(DIK_UP));
}

TEST_F(KeysTest, TabEnterAndEscapeAreKeysToCaptureNotDialogKeys)
{
    StartOnKeyPage();
    // Taken after the start, which has already written a file of defaults. Any later difference
    // would mean that a key press had triggered Save.
    const std::string file = ConfigBytes();
    FocusRow(0);
    Press(Qt::Key_Tab, KEY_TAB);
    EXPECT_EQ(Key(14), static_cast<std::uint32_t>(DIK_TAB));
    // The Tab before it was captured and moved the focus to row 1. Return is menu's default key,
    // so low attack gives menu its X in exchange.
    Press(Qt::Key_Return, KEY_ENTER);
    EXPECT_EQ(Key(15), static_cast<std::uint32_t>(DIK_RETURN));
    EXPECT_EQ(Key(23), static_cast<std::uint32_t>(DIK_X)) << "menu took low attack's old key";
    Press(Qt::Key_Escape, KEY_ESC);
    EXPECT_EQ(Key(17), static_cast<std::uint32_t>(DIK_ESCAPE));
    EXPECT_TRUE(ConfigBytes() == file) << "Enter pressed no Save";
    EXPECT_TRUE(qdlg::IsWindow(app->GetMainDialog())) << "Escape closed nothing";
    EXPECT_EQ(qdlg::GetFocus(), Field(3));
}

TEST_F(KeysTest, RepeatsReleasesUnknownKeysAndOtherFieldsCaptureNothing)
{
    StartOnKeyPage();
    const ConfigBlock before = *app->GetSaveData().GetConfig();
    FocusRow(0);
    // The last argument marks the press as an auto-repeat. A held key must not run on through the
    // rows as the focus moves.
    qttest::SendKey(FieldWidget(0), Qt::Key_A, KEY_A, true, Qt::NoModifier, true);
    qttest::SendKey(FieldWidget(0), Qt::Key_A, KEY_A, false);
    // SendKey's result tells whether the field took the event; here neither the Qt key nor the
    // evdev code leads to a key the tool can store.
    EXPECT_FALSE(qttest::SendKey(FieldWidget(0), Qt::Key_unknown, KEY_MACRO)) << "a key without a code is not taken";
    EXPECT_EQ(std::memcmp(app->GetSaveData().GetConfig(), &before, sizeof before), 0);
    EXPECT_EQ(qdlg::GetFocus(), Field(0));

    // The pad fields and the player box are not keyboard fields.
    qdlg::SetFocus(qdlg::GetDlgItem(Page(PAGE_KEYS), KeyPageActions[0].padField));
    qttest::Pump();
    Press(Qt::Key_B, KEY_B);
    qdlg::SetFocus(qdlg::GetDlgItem(Page(PAGE_KEYS), IDC_PLAYER));
    qttest::Pump();
    Press(Qt::Key_N, KEY_N);
    Turn();
    EXPECT_EQ(std::memcmp(app->GetSaveData().GetConfig()->keyMap, before.keyMap, sizeof before.keyMap), 0);
}

// Every key the tool can capture is stored as the code the game's input
// manager, given that code in its key map, reads as the same SDL key.
TEST_F(KeysTest, EveryCapturedKeyIsTheKeyTheGameReads)
{
    StartOnKeyPage();
    CInputManager game;
    ASSERT_EQ(game.Init(FakeWindow()), 1);
    int keys = 0;
    // Starts at 1 because an evdev code of 0 stands for no code at all; such a press is captured
    // by its Qt key instead.
    for (UINT evdev = 1; evdev < 256; ++evdev) {
        const SDL_Scancode sc = ScancodeFromEvdev(evdev);
        // Codes without an SDL scancode, or whose scancode has no DirectInput code, cannot be
        // stored and are left out. The count after the loop makes sure that enough keys remain.
        if (sc == SDL_SCANCODE_UNKNOWN || qplat::DikFromScancode(sc) == 0)
            continue;
        // Needed on every round, since the capture of the round before moved the focus to row 1.
        FocusRow(0);
        Press(Qt::Key_unknown, evdev);
        const std::uint32_t stored = Key(14);
        // DirectInput's keyboard state has 256 entries, and the stored code is an index into it.
        ASSERT_LT(stored, 256u);
        EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[0].keyboardField), KeyName(stored));

        // The game, with the stored code as rise's key, sees SDL report the key.
        qplat::ScriptFocus(true);
        game.GetPadState(0)->keyMap[14] = static_cast<std::int32_t>(stored);
        // One update with the key still up. WasPressed reports a change between updates, so the
        // press must come after this one and before the next.
        game.Update();
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = sc;
        qplat::DispatchSdlEvent(e);
        game.Update();
        // The input manager counts the mapped actions from 8, so map entry 14 is asked for as 22.
        EXPECT_EQ(game.WasPressed(0, 8 + 14), 1) << "evdev " << evdev << " stored " << stored;
        // The key is let go and the game updated again, so that the next round starts with the key
        // up.
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        qplat::DispatchSdlEvent(e);
        game.Update();
        ++keys;
    }
    // Without a lower bound the test would also pass if the filter above skipped nearly every
    // code.
    EXPECT_GT(keys, 140);
    game.Release();
}

TEST_F(KeysTest, CapturedKeysReachTheFileTheGameReads)
{
    StartOnKeyPage();
    FocusRow(0);
    Press(Qt::Key_unknown, KEY_KATAKANAHIRAGANA);
    // The focus walks down the rows by itself: the five presses land on rows 0 to 4, which are the
    // map entries 14, 15, 17, 16 and 23. The keypad's Enter must stay distinct from Return.
    Press(Qt::Key_Enter, KEY_KPENTER, Qt::KeypadModifier);
    Press(Qt::Key_Control, KEY_RIGHTCTRL);
    Press(Qt::Key_Space, KEY_SPACE);
    // A key the window system gives no code for, by its meaning.
    Press(Qt::Key_G, 0);
    Click(app->GetMainDialog(), IDC_SAVE);
    const auto g = GameRead();
    const ConfigBlock& c = *g->GetConfig();
    EXPECT_EQ(c.keyMap[14], static_cast<std::uint32_t>(DIK_KANA));
    EXPECT_EQ(c.keyMap[15], static_cast<std::uint32_t>(DIK_NUMPADENTER));
    EXPECT_EQ(c.keyMap[17], static_cast<std::uint32_t>(DIK_RCONTROL));
    EXPECT_EQ(c.keyMap[16], static_cast<std::uint32_t>(DIK_SPACE));
    EXPECT_EQ(c.keyMap[23], static_cast<std::uint32_t>(DIK_G));
    EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[0].keyboardField), "KANA");
}

TEST_F(KeysTest, TheResetButtonsRestoreTheirOwnMapOnly)
{
    Start();
    // A reference to the live block, so the checks below see what the buttons did without fetching
    // it again.
    ConfigBlock& c = *app->GetSaveData().GetConfig();
    c.keyMap[3] = DIK_L; // a hidden action
    // Fills every player's column with the same marker, so that a reset reaching into the wrong
    // column shows up as a cell that is no longer 40.
    for (int b = 0; b < kKeyMapButtons; ++b)
        for (int p = 0; p < kPadMapPlayers; ++p)
            c.padMap[b][p] = 40;
    ChooseTab(PAGE_KEYS);
    FocusRow(2);
    Press(Qt::Key_Q, KEY_Q);
    Click(Page(PAGE_KEYS), IDC_KEYBOARD_DEFAULTS);
    for (int b = 0; b < kKeyMapButtons; ++b)
        EXPECT_EQ(c.keyMap[b], kDefaultKeyMap[b]) << b << ": hidden ones too";
    EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[2].keyboardField), "C");
    EXPECT_EQ(c.padMap[0][0], 40u) << "the pad map is not the keyboard's";

    // The controller's reset: the chosen player's column alone.
    auto* player = Get<QComboBox>(Page(PAGE_KEYS), IDC_PLAYER);
    player->setFocus();
    QTest::keyClick(player, Qt::Key_Down);
    Turn();
    ASSERT_EQ(app->GetSelectedPlayer(), 1);
    Click(Page(PAGE_KEYS), IDC_PAD_DEFAULTS);
    for (int b = 0; b < kKeyMapButtons; ++b) {
        EXPECT_EQ(c.padMap[b][1], DefaultPadButton(b));
        EXPECT_EQ(c.padMap[b][0], 40u);
        EXPECT_EQ(c.padMap[b][2], 40u);
        EXPECT_EQ(c.padMap[b][3], 40u);
    }
    // Row 2 is map entry 17. The field shows the restored button of the player chosen, so the
    // reset also refreshes the page.
    EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[2].padField), "BUTTON3");
}

TEST_F(KeysTest, ThePlayerBoxChoosesTheColumnShownAndTypingChoosesNone)
{
    Start();
    ConfigBlock& c = *app->GetSaveData().GetConfig();
    // Player 3P's rise button differs from the default, so the text must change from BUTTON1 to
    // BUTTON13 once that column is shown.
    c.padMap[14][2] = 24;
    ChooseTab(PAGE_KEYS);
    const HWND keys = Page(PAGE_KEYS);
    auto* player = Get<QComboBox>(keys, IDC_PLAYER);
    ASSERT_EQ(player->count(), 4);
    EXPECT_EQ(player->itemText(3), QStringLiteral("4P"));
    EXPECT_EQ(Text(keys, KeyPageActions[0].padField), "BUTTON1");
    player->setFocus();
    QTest::keyClick(player, Qt::Key_Down);
    QTest::keyClick(player, Qt::Key_Down);
    Turn();
    EXPECT_EQ(app->GetSelectedPlayer(), 2);
    EXPECT_EQ(Text(keys, KeyPageActions[0].padField), "BUTTON13");

    // Typing into the box leaves no player: the pad fields go blank and the
    // reset does nothing.
    player->lineEdit()->selectAll();
    qttest::Type(player->lineEdit(), QStringLiteral("9"));
    Turn();
    // With -1 there is no column to index, so whatever reads or writes the pad map has to check
    // for it first.
    EXPECT_EQ(app->GetSelectedPlayer(), -1);
    for (const KeyPageAction& a : KeyPageActions)
        EXPECT_EQ(Text(keys, a.padField), "");
    const ConfigBlock before = c;
    Click(keys, IDC_PAD_DEFAULTS);
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
}

} // namespace
