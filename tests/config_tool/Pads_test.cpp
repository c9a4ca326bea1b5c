// The key page's pad half: buttons of SDL virtual joysticks, polled by the
// idle turns, stored as the pad buttons that the game's input manager, given
// the file's pad map, reads back as the same physical buttons.
#include "ToolFixture.h"

#include "config_tool/KeyTables.h"
#include "engine/input/InputManager.h"
#include "platform/dinput/VirtualPad.h"

#include <QComboBox>
#include <QTimer>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tooltest;

HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7778)); }

// Pressing a button of a virtual device, as the two programs see it.
struct Press {
    const char* what;
    void (*down)(qplat::VirtualPad& pad, bool down);
};

class PadsTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        if (qplat::AcquireSdl(SDL_INIT_JOYSTICK)) {
            const bool real = SDL_NumJoysticks() > 0;
            qplat::ReleaseSdl(SDL_INIT_JOYSTICK);
            if (real)
                GTEST_SKIP() << "real controllers attached";
        }
    }
    void StartOnKeyPage(int player)
    {
        Start();
        ChooseTab(PAGE_KEYS);
        auto* box = Get<QComboBox>(Page(PAGE_KEYS), IDC_PLAYER);
        ASSERT_NE(box, nullptr);
        box->setFocus();
        for (int guard = 0; box->currentIndex() != player && guard < 8; ++guard)
            QTest::keyClick(box, box->currentIndex() < player ? Qt::Key_Down : Qt::Key_Up);
        Turn();
        ASSERT_EQ(app->GetSelectedPlayer(), player);
    }
    HWND PadField(int row) const { return qdlg::GetDlgItem(Page(PAGE_KEYS), KeyPageActions[row].padField); }
    void FocusPadRow(int row)
    {
        qdlg::SetFocus(PadField(row));
        qttest::Pump();
        ASSERT_EQ(qdlg::GetFocus(), PadField(row));
    }
    // Down for one idle turn, then up for one.
    void Tap(qplat::VirtualPad& pad, const Press& press)
    {
        press.down(pad, true);
        Turn();
        press.down(pad, false);
        Turn();
    }
    std::uint32_t PadMap(int action, int player) const
    {
        return app->GetSaveData().GetConfig()->padMap[action][player];
    }

    // The game's side: its input manager with pad p's button maps taken from
    // the file, as the game's boot hands them in; true when pressing the
    // button fires the action.
    static bool GameFires(qplat::VirtualPad& pad, const Press& press, int player, int action)
    {
        const auto saved = GameRead();
        CInputManager game;
        if (game.Init(FakeWindow()) != 1)
            return false;
        qplat::ScriptFocus(true);
        PadState* s = game.GetPadState(player);
        for (int q = 0; q < INPUT_ACTIONS; ++q) {
            s->diButtonMap[q] = static_cast<std::int32_t>(saved->GetConfig()->padMap[q][player]);
            s->xiButtonMap[q] = s->diButtonMap[q];
        }
        game.Update();
        const bool before = game.IsHeld(player, 8 + action) != 0;
        press.down(pad, true);
        game.Update();
        const bool fired = !before && game.WasPressed(player, 8 + action) != 0;
        press.down(pad, false);
        game.Update();
        game.Release();
        return fired;
    }
};

// The examples of the key page on player 2P, whose pad is the second one.
TEST_F(PadsTest, TheSecondPlayersPadTakesTheFocusedRowAndMovesOn)
{
    qplat::VirtualPad first = qplat::VirtualPad::Joystick(2, 16, 1, "First Stick");
    qplat::VirtualPad second = qplat::VirtualPad::Joystick(2, 16, 1, "Second Stick");
    ASSERT_TRUE(first.Attached() && second.Attached());
    StartOnKeyPage(1);
    const ConfigBlock before = *app->GetSaveData().GetConfig();

    const struct {
        int button;
        std::uint32_t stored;
        const char* shown;
    } cases[] = {{0, 14, "BUTTON1"}, {10, 8, "BUTTON11"}, {11, 13, "BUTTON12"}, {12, 24, "BUTTON13"}};
    for (const auto& c : cases) {
        FocusPadRow(4); // menu
        second.SetButton(c.button, true);
        Turn();
        second.SetButton(c.button, false);
        Turn();
        EXPECT_EQ(PadMap(23, 1), c.stored) << "button " << c.button;
        EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[4].padField), c.shown) << c.button;
        EXPECT_EQ(qdlg::GetFocus(), PadField(0)) << "the focus wraps to rise";
    }
    EXPECT_EQ(PadMap(14, 1), 23u) << "rise held BUTTON1 and took menu's old button";
    // The first pad is player 1P's: its buttons change nothing of 2P's.
    FocusPadRow(0);
    first.SetButton(3, true);
    Turn();
    first.SetButton(3, false);
    Turn();
    EXPECT_EQ(PadMap(14, 1), 23u);
    EXPECT_EQ(PadMap(14, 0), before.padMap[14][0]);
    EXPECT_EQ(qdlg::GetFocus(), PadField(0));

    // Rise takes what low attack holds: the two exchange.
    second.SetButton(1, true); // pad button 15, low attack's by default
    Turn();
    second.SetButton(1, false);
    Turn();
    EXPECT_EQ(PadMap(14, 1), 15u);
    EXPECT_EQ(PadMap(15, 1), 23u);
    EXPECT_EQ(qdlg::GetFocus(), PadField(1));

    ConfigBlock after = *app->GetSaveData().GetConfig();
    for (int b = 0; b < kKeyMapButtons; ++b) {
        if (b != 14 && b != 15 && b != 23) {
            EXPECT_EQ(after.padMap[b][1], before.padMap[b][1]) << b;
        }
        after.padMap[b][1] = before.padMap[b][1];
    }
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "only 2P's column changed";
}

TEST_F(PadsTest, ButtonsAwayFromThePadFieldsOrWithoutAPlayerAreDropped)
{
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 16, 1);
    StartOnKeyPage(0);
    const ConfigBlock before = *app->GetSaveData().GetConfig();
    // A keyboard field, then the player box itself.
    for (HWND focus : {qdlg::GetDlgItem(Page(PAGE_KEYS), KeyPageActions[0].keyboardField),
                       qdlg::GetDlgItem(Page(PAGE_KEYS), IDC_PLAYER)}) {
        qdlg::SetFocus(focus);
        qttest::Pump();
        stick.SetButton(5, true);
        Turn();
        stick.SetButton(5, false);
        Turn();
    }
    // A typed player: no column is chosen.
    auto* box = Get<QComboBox>(Page(PAGE_KEYS), IDC_PLAYER);
    box->lineEdit()->selectAll();
    qttest::Type(box->lineEdit(), QStringLiteral("x"));
    Turn();
    ASSERT_EQ(app->GetSelectedPlayer(), -1);
    FocusPadRow(0);
    stick.SetButton(2, true);
    Turn();
    stick.SetButton(2, false);
    Turn();
    EXPECT_EQ(std::memcmp(app->GetSaveData().GetConfig(), &before, sizeof before), 0);
    EXPECT_EQ(qdlg::GetFocus(), PadField(0));

    // A button already down when the field takes the focus is no press.
    Stop();
    qdlg::ShutdownDialogs();
    StartOnKeyPage(0);
    stick.SetButton(7, true);
    Turn();
    FocusPadRow(0);
    Turn();
    stick.SetButton(7, false);
    Turn();
    EXPECT_EQ(std::memcmp(app->GetSaveData().GetConfig(), &before, sizeof before), 0);
}

// Every button of a plain joystick, and the buttons, shoulders and triggers
// of a game controller (which the game reads through its XInput path), come
// back in the game as the button that was pressed.
TEST_F(PadsTest, EveryCapturedButtonIsTheButtonTheGameReads)
{
    static const Press kStick[32] = {
#define QBUTTON(n) {"stick button " #n, [](qplat::VirtualPad& p, bool d) { p.SetButton(n, d); }}
        QBUTTON(0),  QBUTTON(1),  QBUTTON(2),  QBUTTON(3),  QBUTTON(4),  QBUTTON(5),  QBUTTON(6),  QBUTTON(7),
        QBUTTON(8),  QBUTTON(9),  QBUTTON(10), QBUTTON(11), QBUTTON(12), QBUTTON(13), QBUTTON(14), QBUTTON(15),
        QBUTTON(16), QBUTTON(17), QBUTTON(18), QBUTTON(19), QBUTTON(20), QBUTTON(21), QBUTTON(22), QBUTTON(23),
        QBUTTON(24), QBUTTON(25), QBUTTON(26), QBUTTON(27), QBUTTON(28), QBUTTON(29), QBUTTON(30), QBUTTON(31),
#undef QBUTTON
    };
    static const Press kController[] = {
        {"A", [](qplat::VirtualPad& p, bool d) { p.SetButton(SDL_CONTROLLER_BUTTON_A, d); }},
        {"Y", [](qplat::VirtualPad& p, bool d) { p.SetButton(SDL_CONTROLLER_BUTTON_Y, d); }},
        {"left shoulder", [](qplat::VirtualPad& p, bool d) { p.SetButton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, d); }},
        {"right shoulder",
         [](qplat::VirtualPad& p, bool d) { p.SetButton(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, d); }},
        {"left trigger", [](qplat::VirtualPad& p, bool d) { p.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, d ? 32767 : 0); }},
        {"right trigger",
         [](qplat::VirtualPad& p, bool d) { p.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, d ? 32767 : 0); }},
        {"start", [](qplat::VirtualPad& p, bool d) { p.SetButton(SDL_CONTROLLER_BUTTON_START, d); }},
        {"back", [](qplat::VirtualPad& p, bool d) { p.SetButton(SDL_CONTROLLER_BUTTON_BACK, d); }},
        {"right stick button", [](qplat::VirtualPad& p, bool d) { p.SetButton(SDL_CONTROLLER_BUTTON_RIGHTSTICK, d); }},
    };
    const struct {
        bool controller;
        const Press* presses;
        int count;
    } devices[] = {{false, kStick, 32}, {true, kController, static_cast<int>(std::size(kController))}};
    for (const auto& d : devices) {
        qplat::VirtualPad pad = d.controller ? qplat::VirtualPad::Controller() : qplat::VirtualPad::Joystick(2, 32, 1);
        ASSERT_TRUE(pad.Attached());
        for (int i = 0; i < d.count; ++i) {
            const Press& press = d.presses[i];
            StartOnKeyPage(0);
            FocusPadRow(0);
            Tap(pad, press);
            const std::uint32_t stored = PadMap(14, 0);
            EXPECT_EQ(qdlg::GetFocus(), PadField(1)) << press.what << " was captured";
            EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[0].padField), PadButtonName(stored)) << press.what;
            if (!d.controller) {
                EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[0].padField), "BUTTON" + std::to_string(i + 1));
            }
            Click(app->GetMainDialog(), IDC_SAVE);
            Stop();
            qdlg::ShutdownDialogs();
            EXPECT_TRUE(GameFires(pad, press, 0, 14)) << press.what << " stored as " << stored;
        }
    }
}

// The tool's own loop polls the pads on its timer: no window event is
// needed for a press to arrive.
TEST_F(PadsTest, TheMessageLoopPollsThePadsWithoutWindowEvents)
{
    qplat::VirtualPad stick = qplat::VirtualPad::Joystick(2, 16, 1);
    StartOnKeyPage(0);
    FocusPadRow(0);
    stick.SetButton(2, true); // pad button 16
    QTimer watch;
    int polls = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Done once captured; a stuck loop ends after about ten seconds.
        if (PadMap(14, 0) == 16u || ++polls > 2000)
            qdlg::PostQuitMessage(0);
    });
    watch.start(5);
    EXPECT_EQ(ConfigToolMessageLoop(app.get()), 0);
    EXPECT_EQ(PadMap(14, 0), 16u);
    EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[0].padField), "BUTTON3");
}

} // namespace
