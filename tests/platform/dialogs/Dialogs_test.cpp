/*
 * Runs the qdlg window functions over real Qt widgets and checks what a Win32 program would see of
 * them: return values, texts, geometry and the messages its dialog procedure gets. The fixture
 * registers three static templates, and Make creates a dialog from one of them with Proc as its
 * procedure. Proc appends each message to the global s_messages, from which Of picks those of one
 * kind. A test acts either as the program, through qdlg calls, or as the user, through simulated
 * Qt input, and then compares the record. As that record is shared, it is emptied for each test
 * and again before a step whose messages are counted.
 */
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/DialogsTesting.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include "QtTestApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <string>
#include <vector>

namespace {

// The first three are resource ids for CreateDialogParamA, the rest are control ids inside the
// templates. The enum is unscoped so that its values pass as the int and WORD ids which the calls
// take.
enum : int {
    kDialog = 700,
    kPageTemplate = 701,
    kPlain = 702,
    kOk = 1,
    kCancel = 2,
    kOther = 10,
    kCheck = 11,
    kList = 12,
    kSortedList = 13,
    kDropList = 14,
    kDropDown = 15,
    kEdit = 16,
    kReadOnly = 17,
    kTrack = 18,
    kTab = 19,
    kGroup = 20,
    kInGroup = 21,
    kLabel = 22,
    kPageEdit = 30,
};

// Template texts are UTF-8, but the A functions take and give code page 932, so tests convert at
// each such call. The result is a temporary: its c_str() holds only until the end of the full
// expression.
std::string Sjis(const char* utf8) { return qplat::Utf8ToCp932(utf8); }
std::string Utf8(const std::string& sjis) { return qplat::Cp932ToUtf8(sjis); }

// One call of the procedure. The two notify fields are copied out during the call, because the
// header behind lParam belongs to the sender and need not outlive it.
struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    UINT notifyCode = 0; // WM_NOTIFY: the header's code
    HWND notifyFrom = nullptr;
};

// In order of arrival, for all dialogs together; the window field tells them apart.
std::vector<Message> s_messages;
// Chooses what Proc does with WM_CLOSE: leave the dialog open, or destroy it as many programs do.
bool s_destroyOnClose = false;

// Records first and acts after. DestroyWindow calls back into this procedure, so the order keeps
// WM_CLOSE ahead of the WM_DESTROY it causes.
LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Message m{window, message, wParam, lParam};
    if (message == WM_NOTIFY && lParam != 0) {
        const auto* h = reinterpret_cast<const NMHDR*>(lParam);
        m.notifyCode = h->code;
        m.notifyFrom = h->hwndFrom;
    }
    s_messages.push_back(m);
    if (message == WM_CLOSE && s_destroyOnClose)
        qdlg::DestroyWindow(window);
    return 0;
}

// Returns copies, so a result stays good after s_messages is cleared. Callers assert the size
// before they index it.
std::vector<Message> Of(UINT message)
{
    std::vector<Message> out;
    for (const Message& m : s_messages)
        if (m.message == message)
            out.push_back(m);
    return out;
}

// Positions and sizes are in dialog units, not pixels. The cell gives the row first and then the
// column, so {0, 2} is the third control of the top row.
DialogItem Item(int id, const char* cls, DWORD style, const char* text, short x, short y, short cx, short cy,
                DialogCell cell)
{
    DialogItem i;
    i.id = id;
    i.className = cls;
    i.style = style;
    i.text = text;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.cell = cell;
    return i;
}

// Built once, on the first call, and kept for the life of the process, so the address that SetUp
// registers stays good for every test.
const DialogTemplate& TestDialog()
{
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        d.cx = 260;
        d.cy = 200;
        d.caption = "テスト";
        // The order carries meaning: the first control with WS_TABSTOP is the one WM_INITDIALOG
        // names, and the tab order follows the list. The label at the end is only 10 units wide,
        // far less than its text, which the layout test depends on.
        d.items = {
            Item(kOk, WC_BUTTONA, BS_DEFPUSHBUTTON | WS_TABSTOP, "保存", 0, 0, 50, 14, {0, 0}),
            Item(kCancel, WC_BUTTONA, BS_PUSHBUTTON | WS_TABSTOP, "終了", 60, 0, 50, 14, {0, 1}),
            Item(kOther, WC_BUTTONA, BS_PUSHBUTTON | WS_TABSTOP, "他", 120, 0, 50, 14, {0, 2}),
            Item(kCheck, WC_BUTTONA, BS_AUTOCHECKBOX | WS_TABSTOP, "チェック", 0, 20, 60, 10, {1, 0}),
            Item(kList, WC_LISTBOXA, LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, "", 0, 40, 75, 60, {2, 0}),
            Item(kSortedList, WC_LISTBOXA, LBS_SORT | WS_VSCROLL, "", 80, 40, 75, 60, {2, 1}),
            Item(kDropList, WC_COMBOBOXA, CBS_DROPDOWNLIST | WS_TABSTOP, "", 0, 110, 79, 60, {3, 0}),
            Item(kDropDown, WC_COMBOBOXA, CBS_DROPDOWN | CBS_SORT | WS_TABSTOP, "", 80, 110, 48, 60, {3, 1}),
            Item(kEdit, WC_EDITA, ES_AUTOHSCROLL | WS_TABSTOP, "", 0, 130, 120, 14, {4, 0}),
            Item(kReadOnly, WC_EDITA, ES_READONLY | ES_CENTER | WS_TABSTOP, "", 130, 130, 50, 14, {4, 1}),
            Item(kTrack, TRACKBAR_CLASSA, TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, "", 0, 150, 86, 15, {5, 0}),
            Item(kLabel, WC_STATICA, SS_LEFT, "とても長いラベルの文字列です", 100, 150, 10, 8, {5, 1}),
        };
        // The button is a child of the group and its cell counts within the group's own grid, but
        // its x and y are still measured from the dialog: 180 lies inside the group, which starts
        // at 170.
        DialogItem group = Item(kGroup, WC_BUTTONA, BS_GROUPBOX, "グループ", 0, 170, 200, 40, {6, 0, 1, 2});
        group.children = {Item(kInGroup, WC_BUTTONA, BS_PUSHBUTTON | WS_TABSTOP, "中", 10, 180, 40, 14, {0, 0})};
        d.items.push_back(group);
        return d;
    }();
    return t;
}

// Holds nothing but a tab control, the host for the page dialogs. It is registered under kPlain.
const DialogTemplate& TabDialog()
{
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        d.cx = 200;
        d.cy = 150;
        d.items = {Item(kTab, WC_TABCONTROLA, WS_TABSTOP, "", 5, 5, 190, 140, {0, 0})};
        return d;
    }();
    return t;
}

// WS_CHILD makes this a page: it can be created only with a parent dialog.
const DialogTemplate& PageTemplate()
{
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.style = WS_CHILD;
        d.cx = 120;
        d.cy = 60;
        d.items = {Item(kPageEdit, WC_EDITA, WS_TABSTOP, "", 5, 5, 100, 14, {0, 0})};
        return d;
    }();
    return t;
}

// Gives each test registered templates, an empty message record and message boxes that answer
// without a screen, and takes down every window afterwards.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because Qt allows no widget before the application object exists.
        qttest::App();
        qdlg::AddDialogResource(kDialog, &TestDialog());
        qdlg::AddDialogResource(kPageTemplate, &PageTemplate());
        qdlg::AddDialogResource(kPlain, &TabDialog());
        s_messages.clear();
        s_destroyOnClose = false;
        std::vector<qplat::MessageBoxRecord>* boxes = &m_boxes;
        // The sink writes into this fixture through a pointer, so it must be removed before the
        // fixture goes; TearDown does that first. It answers IDOK at once, so no box waits for a
        // user.
        qplat::SetMessageBoxSink([boxes](const qplat::MessageBoxRecord& r) {
            boxes->push_back(r);
            return IDOK;
        });
    }
    void TearDown() override
    {
        qplat::ClearMessageBoxSink();
        // Windows are shut down before the pump, so that widgets whose deletion Qt has put off are
        // gone before the next test.
        qdlg::ShutdownDialogs();
        qttest::Pump();
        // Messages a test posted and did not take.
        MSG m;
        // The queue outlives the fixture. A message left in it would reach the next test, and the
        // message loop test starts by expecting an empty queue.
        while (qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Returns nullptr when the template is unknown or cannot stand without a parent. The param
    // arrives as the lParam of WM_INITDIALOG.
    HWND Make(int id = kDialog, HWND parent = nullptr, LPARAM param = 0)
    {
        return qdlg::CreateDialogParamA(nullptr, MAKEINTRESOURCEA(static_cast<WORD>(id)), parent, Proc, param);
    }
    // Gives nullptr both when the control does not exist and when its widget is of another class,
    // so a non-null result also proves the widget's type.
    template <typename W>
    W* Widget(HWND dialog, int id)
    {
        return dynamic_cast<W*>(qdlg::WidgetForTesting(qdlg::GetDlgItem(dialog, id)));
    }
    // Shown and active, as a window the user works in.
    void Show(HWND dialog)
    {
        // Dialogs are created hidden, and simulated keys and focus changes need an active window.
        // activateWindow only asks the window system; setActiveWindow tells Qt directly, and the
        // pump delivers the events that follow.
        qdlg::ShowWindow(dialog, SW_SHOW);
        QWidget* w = qdlg::WidgetForTesting(dialog);
        w->activateWindow();
        QApplication::setActiveWindow(w);
        qttest::Pump();
    }
    // Passes the control's own answer through, so a test can compare it with an index, a count or
    // an error code.
    LRESULT Send(HWND d, int id, UINT m, WPARAM w = 0, LPARAM l = 0) { return qdlg::SendDlgItemMessageA(d, id, m, w, l); }

    std::vector<qplat::MessageBoxRecord> m_boxes;
};

TEST_F(DialogsTest, TemplatesMakeHiddenDialogsWithTheirControlsById)
{
    EXPECT_EQ(Make(9999), nullptr) << "no such template";
    EXPECT_EQ(Make(kPageTemplate), nullptr) << "a child dialog needs a parent dialog";

    const HWND d = Make(kDialog, nullptr, 77);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Of(WM_INITDIALOG).size(), 1u);
    // The creation parameter comes through unchanged.
    EXPECT_EQ(Of(WM_INITDIALOG)[0].lParam, 77);
    EXPECT_EQ(reinterpret_cast<HWND>(Of(WM_INITDIALOG)[0].wParam), qdlg::GetDlgItem(d, kOk))
        << "the first tab stop";
    EXPECT_FALSE(qdlg::IsWindowVisible(d)) << "no WS_VISIBLE: created hidden";

    EXPECT_NE(Widget<QPushButton>(d, kOk), nullptr);
    EXPECT_NE(Widget<QCheckBox>(d, kCheck), nullptr);
    EXPECT_NE(Widget<QListWidget>(d, kList), nullptr);
    EXPECT_NE(Widget<QComboBox>(d, kDropList), nullptr);
    // CBS_DROPDOWNLIST allows only a choice from the list; CBS_DROPDOWN adds an edit field.
    EXPECT_FALSE(Widget<QComboBox>(d, kDropList)->isEditable());
    EXPECT_TRUE(Widget<QComboBox>(d, kDropDown)->isEditable());
    EXPECT_NE(Widget<QLineEdit>(d, kEdit), nullptr);
    EXPECT_TRUE(Widget<QLineEdit>(d, kReadOnly)->isReadOnly());
    EXPECT_EQ(Widget<QLineEdit>(d, kReadOnly)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_NE(Widget<QSlider>(d, kTrack), nullptr);
    EXPECT_EQ(Widget<QSlider>(d, kTrack)->tickPosition(), QSlider::NoTicks);
    EXPECT_NE(Widget<QGroupBox>(d, kGroup), nullptr);
    // A group box's controls are the dialog's, as in a resource.
    ASSERT_NE(qdlg::GetDlgItem(d, kInGroup), nullptr);
    // The control is found by its id from the dialog and names the dialog as its parent, whatever
    // widget holds it in Qt.
    EXPECT_EQ(qdlg::GetParent(qdlg::GetDlgItem(d, kInGroup)), d);
    EXPECT_EQ(qdlg::GetDlgCtrlID(qdlg::GetDlgItem(d, kInGroup)), kInGroup);
    EXPECT_EQ(qdlg::GetDlgItem(d, 4242), nullptr);

    char title[32] = {};
    qdlg::GetWindowTextA(d, title, sizeof title);
    EXPECT_EQ(Utf8(title), "テスト");
    char text[32] = {};
    // The count is in bytes without the terminator: two double-byte characters make 4.
    EXPECT_EQ(qdlg::GetDlgItemTextA(d, kOk, text, sizeof text), 4u);
    EXPECT_EQ(Utf8(text), "保存");
    EXPECT_TRUE(Widget<QPushButton>(d, kOk)->isDefault());
}

TEST_F(DialogsTest, LayoutKeepsTheTemplatesOrderAndSizes)
{
    const HWND d = Make();
    // Sizes are read only after showing, once Qt has carried out the layout.
    Show(d);
    QWidget* dialog = qdlg::WidgetForTesting(d);
    const QFontMetrics m(dialog->font());
    // The horizontal base unit is the average width of the 52 letters, rounded: an advance of 364
    // gives 364 / 26 = 14, and (14 + 1) / 2 = 7.
    const int baseX = (m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int baseY = m.height();
    // A horizontal dialog unit is a quarter of baseX, a vertical one an eighth of baseY, both
    // rounded to the nearest pixel. With a baseX of 7, 260 units are (1820 + 2) / 4 = 455 pixels.
    const auto x = [&](int dlu) { return (dlu * baseX + 2) / 4; };
    const auto y = [&](int dlu) { return (dlu * baseY + 4) / 8; };

    EXPECT_GE(dialog->width(), x(260));
    EXPECT_GE(dialog->height(), y(200));
    EXPECT_GE(Widget<QLineEdit>(d, kEdit)->width(), x(120));
    // The list and the trackbar must have exactly the template's width, while the dialog, the edit
    // field and the group may grow beyond theirs.
    EXPECT_EQ(Widget<QListWidget>(d, kList)->width(), x(75));
    EXPECT_GE(Widget<QListWidget>(d, kList)->height(), y(60));
    EXPECT_EQ(Widget<QSlider>(d, kTrack)->width(), x(86));
    EXPECT_GE(Widget<QGroupBox>(d, kGroup)->width(), x(200));
    // A text wider than the template's rectangle is shown whole.
    QLabel* label = Widget<QLabel>(d, kLabel);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));

    // Rows and columns in the template's order: left to right, top to bottom.
    const auto pos = [&](int id) { return qdlg::WidgetForTesting(qdlg::GetDlgItem(d, id))->mapTo(dialog, QPoint(0, 0)); };
    // Positions are mapped to the dialog first, so a control inside the group compares with one
    // outside it.
    EXPECT_LT(pos(kOk).x(), pos(kCancel).x());
    EXPECT_LT(pos(kCancel).x(), pos(kOther).x());
    EXPECT_LT(pos(kOk).y(), pos(kCheck).y());
    EXPECT_LT(pos(kCheck).y(), pos(kList).y());
    EXPECT_LT(pos(kList).y(), pos(kDropList).y());
    EXPECT_LT(pos(kDropList).y(), pos(kEdit).y());
    EXPECT_LT(pos(kEdit).y(), pos(kTrack).y());
    EXPECT_LT(pos(kTrack).y(), pos(kInGroup).y());
    // And the tab order is the template's.
    EXPECT_EQ(Widget<QPushButton>(d, kOk)->nextInFocusChain(), Widget<QPushButton>(d, kCancel));
}

TEST_F(DialogsTest, ButtonsAndCheckBoxesNotifyTheirDialogOnlyWhenTheUserActs)
{
    const HWND d = Make();
    Show(d);
    QTest::mouseClick(Widget<QPushButton>(d, kOther), Qt::LeftButton);
    ASSERT_EQ(Of(WM_COMMAND).size(), 1u);
    // WM_COMMAND packs the control's id into the low word of wParam and the notification code into
    // the high word; lParam is the control's handle.
    const Message c = Of(WM_COMMAND)[0];
    EXPECT_EQ(c.window, d);
    EXPECT_EQ(LOWORD(c.wParam), kOther);
    EXPECT_EQ(HIWORD(c.wParam), BN_CLICKED);
    EXPECT_EQ(reinterpret_cast<HWND>(c.lParam), qdlg::GetDlgItem(d, kOther));

    s_messages.clear();
    EXPECT_TRUE(qdlg::CheckDlgButton(d, kCheck, BST_CHECKED));
    EXPECT_EQ(qdlg::IsDlgButtonChecked(d, kCheck), BST_CHECKED);
    EXPECT_TRUE(Of(WM_COMMAND).empty()) << "the program's change does not notify";
    // The box was checked by the call above, so this click clears it, and unlike that call it
    // reports to the dialog.
    QTest::mouseClick(Widget<QCheckBox>(d, kCheck), Qt::LeftButton);
    EXPECT_EQ(qdlg::IsDlgButtonChecked(d, kCheck), BST_UNCHECKED) << "an auto check box toggles itself";
    ASSERT_EQ(Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(LOWORD(Of(WM_COMMAND)[0].wParam), kCheck);
    // An unknown id reads as unchecked, while setting it reports failure.
    EXPECT_EQ(qdlg::IsDlgButtonChecked(d, 4242), BST_UNCHECKED);
    EXPECT_FALSE(qdlg::CheckDlgButton(d, 4242, BST_CHECKED));
}

TEST_F(DialogsTest, ComboBoxesSelectSortAndLoseTheSelectionWhenTyped)
{
    const HWND d = Make();
    Show(d);
    // A drop-down list: no selection until one is set.
    EXPECT_EQ(Send(d, kDropList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("640x480")), 0);
    EXPECT_EQ(Send(d, kDropList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("800x600")), 1);
    // Adding strings selects nothing; CB_ERR is the answer for "no selection".
    EXPECT_EQ(Send(d, kDropList, CB_GETCURSEL), CB_ERR);
    EXPECT_EQ(Send(d, kDropList, CB_SETCURSEL, 1), 1);
    EXPECT_EQ(Send(d, kDropList, CB_GETCURSEL), 1);
    EXPECT_EQ(Send(d, kDropList, CB_SETCURSEL, 5), CB_ERR) << "out of range clears the selection";
    EXPECT_EQ(Send(d, kDropList, CB_GETCURSEL), CB_ERR);
    // -1 is the regular way to clear the selection, and it answers CB_ERR even though it did what
    // was asked. The items stay.
    EXPECT_EQ(Send(d, kDropList, CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR);
    EXPECT_EQ(Send(d, kDropList, CB_GETCOUNT), 2);

    // A sorted drop-down with an edit field.
    for (const char* p : {"3P", "1P", "4P", "2P"})
        Send(d, kDropDown, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
    // CB_GETLBTEXT is given no buffer size, so the buffer must be large enough beforehand: "1P"
    // needs 3 bytes.
    char item[8] = {};
    for (int i = 0; i < 4; ++i) {
        Send(d, kDropDown, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(std::string(item), std::to_string(i + 1) + "P");
    }
    // The index counts in sorted order, so 2 is "3P" although that was added first.
    EXPECT_EQ(Send(d, kDropDown, CB_SETCURSEL, 2), 2);
    EXPECT_EQ(Send(d, kDropDown, CB_GETCURSEL), 2);
    s_messages.clear();
    QComboBox* combo = Widget<QComboBox>(d, kDropDown);
    combo->lineEdit()->setFocus();
    QTest::keyClicks(combo->lineEdit(), "x");
    EXPECT_EQ(Send(d, kDropDown, CB_GETCURSEL), CB_ERR) << "typing leaves no selection";
    ASSERT_FALSE(Of(WM_COMMAND).empty());
    // Only the last command is looked at, since the focus change before the key may have brought
    // others.
    EXPECT_EQ(HIWORD(Of(WM_COMMAND).back().wParam), CBN_EDITCHANGE);

    // The user's choice from the list notifies.
    s_messages.clear();
    // Emits the signal that Qt sends when the user picks an item. Emitting it moves nothing in the
    // combo box itself, so the index read next comes from what the dialog code makes of the
    // signal.
    combo->activated(1);
    EXPECT_EQ(Send(d, kDropDown, CB_GETCURSEL), 1);
    ASSERT_EQ(Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(HIWORD(Of(WM_COMMAND)[0].wParam), CBN_SELCHANGE);
}

TEST_F(DialogsTest, ListBoxesHoldShiftJisLinesByIndex)
{
    const HWND d = Make();
    Show(d);
    EXPECT_EQ(Send(d, kList, LB_GETCURSEL), LB_ERR);
    EXPECT_EQ(Send(d, kList, LB_DELETESTRING, 0), LB_ERR) << "nothing to delete";
    const std::string jp = Sjis("接続先");
    EXPECT_EQ(Send(d, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("10.0.0.1")), 0);
    EXPECT_EQ(Send(d, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(jp.c_str())), 1);
    EXPECT_EQ(Send(d, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("1.2.3.4")), 2) << "unsorted: at the end";
    EXPECT_EQ(Send(d, kList, LB_GETCOUNT), 3);
    // Lengths are in code page 932 bytes: three double-byte characters are 6.
    EXPECT_EQ(Send(d, kList, LB_GETTEXTLEN, 1), static_cast<LRESULT>(jp.size()));
    char line[32] = {};
    EXPECT_EQ(Send(d, kList, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(line)), static_cast<LRESULT>(jp.size()));
    EXPECT_EQ(std::string(line), jp);
    // Three lines have the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(Send(d, kList, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(line)), LB_ERR);

    s_messages.clear();
    EXPECT_EQ(Send(d, kList, LB_SETCURSEL, 1), 1);
    EXPECT_TRUE(Of(WM_COMMAND).empty()) << "the program's selection does not notify";
    EXPECT_EQ(Send(d, kList, LB_GETCURSEL), 1);
    EXPECT_EQ(Send(d, kList, LB_DELETESTRING, 1), 2);
    EXPECT_EQ(Send(d, kList, LB_GETCURSEL), LB_ERR) << "the selected line went";
    Send(d, kList, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(std::string(line), "1.2.3.4");

    // The user's choice notifies a notifying list box.
    QListWidget* list = Widget<QListWidget>(d, kList);
    // An item view takes its mouse events on the viewport, and visualItemRect is in the viewport's
    // coordinates, so the click must go there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(Send(d, kList, LB_GETCURSEL), 0);
    ASSERT_FALSE(Of(WM_COMMAND).empty());
    EXPECT_EQ(LOWORD(Of(WM_COMMAND).back().wParam), kList);
    EXPECT_EQ(HIWORD(Of(WM_COMMAND).back().wParam), LBN_SELCHANGE);

    // Plain byte order would put "C" before "a" and "b"; the sorted list must give a, b, C.
    for (const char* s : {"b", "C", "a"})
        Send(d, kSortedList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    Send(d, kSortedList, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(std::string(line), "a");
    Send(d, kSortedList, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(std::string(line), "C") << "sorted without regard to case";
}

TEST_F(DialogsTest, TrackbarsTakeSignedRangesAndHoldTheirPosition)
{
    const HWND d = Make();
    EXPECT_EQ(Send(d, kTrack, TBM_GETRANGEMIN), 0);
    EXPECT_EQ(Send(d, kTrack, TBM_GETRANGEMAX), 100);
    // Both ends of the range are packed into 16-bit halves, minimum low and maximum high. -3000
    // travels as 0xF448 and must be read back with its sign, or it would become 62536.
    Send(d, kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(static_cast<WORD>(-3000), 0));
    EXPECT_EQ(Send(d, kTrack, TBM_GETRANGEMIN), -3000);
    EXPECT_EQ(Send(d, kTrack, TBM_GETRANGEMAX), 0);
    // The position has all of lParam to itself, so it needs no packing.
    Send(d, kTrack, TBM_SETPOS, TRUE, -1250);
    EXPECT_EQ(Send(d, kTrack, TBM_GETPOS), -1250);
    Send(d, kTrack, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(Send(d, kTrack, TBM_GETPOS), 0) << "held to the range";
    Send(d, kTrack, TBM_SETPOS, TRUE, -9000);
    EXPECT_EQ(Send(d, kTrack, TBM_GETPOS), -3000);
    // The user moves it.
    QSlider* slider = Widget<QSlider>(d, kTrack);
    Show(d);
    slider->setFocus();
    // The steps above left the position at the minimum. One page is 3000 / 5 = 600, and Page Up
    // raises the value to -2400.
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(Send(d, kTrack, TBM_GETPOS), -3000 + 600) << "a page is a fifth of the range";
}

TEST_F(DialogsTest, EditLimitsCountShiftJisBytesAndTheUserChangeIsMarked)
{
    const HWND d = Make();
    Show(d);
    Send(d, kEdit, EM_LIMITTEXT, 8);
    EXPECT_EQ(Send(d, kEdit, EM_GETLIMITTEXT), 8);
    QLineEdit* edit = Widget<QLineEdit>(d, kEdit);
    edit->setFocus();
    // Five characters are 10 bytes and the limit is 8, so the fifth is refused. A limit counted in
    // characters would let all five in.
    qttest::Type(edit, QStringLiteral("あいうえお"));
    EXPECT_EQ(edit->text(), QStringLiteral("あいうえ")) << "four double-byte characters fill 8 bytes";
    EXPECT_EQ(Send(d, kEdit, EM_GETMODIFY), TRUE);
    qttest::Type(edit, QStringLiteral("a"));
    EXPECT_EQ(edit->text(), QStringLiteral("あいうえ"));

    // The program may set more; the user can still shorten it.
    EXPECT_TRUE(qdlg::SetDlgItemTextA(d, kEdit, Sjis("0123456789あ").c_str()));
    // The text just set has 10 + 2 = 12 bytes, above the limit, which binds the user's typing
    // only. Setting it also clears the modified mark which the typing left.
    EXPECT_EQ(Send(d, kEdit, EM_GETMODIFY), FALSE) << "set by the program";
    // Puts the cursor at the end without selecting, so Backspace removes just the last character.
    // The 10 bytes that remain are still too many, and the next typed character is refused.
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("0123456789"));
    qttest::Type(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->text(), QStringLiteral("0123456789")) << "but not lengthen it";

    // Reading never cuts a character in two.
    qdlg::SetDlgItemTextA(d, kEdit, Sjis("aあい").c_str());
    char small[4] = {};
    // A buffer of 4 has room for 3 bytes and the terminator: one single-byte and one double-byte
    // character fit exactly.
    EXPECT_EQ(qdlg::GetDlgItemTextA(d, kEdit, small, sizeof small), 3u);
    EXPECT_EQ(std::string(small), Sjis("aあ"));
    char tiny[3] = {};
    // With room for 2 bytes, the second character would be cut after its first byte, so it is left
    // out and only 1 byte is copied.
    EXPECT_EQ(qdlg::GetDlgItemTextA(d, kEdit, tiny, sizeof tiny), 1u);
    EXPECT_EQ(std::string(tiny), "a");
    EXPECT_EQ(qdlg::SendMessageA(qdlg::GetDlgItem(d, kEdit), WM_GETTEXTLENGTH, 0, 0), 5);

    Send(d, kEdit, EM_LIMITTEXT, 0);
    EXPECT_EQ(Send(d, kEdit, EM_GETLIMITTEXT), 0x7FFFFFFE) << "0 takes as much as an edit holds";
}

// Hands everything to Proc, so messages to a tab host land in the same record as those of other
// dialogs.
LRESULT TabHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Proc(window, message, wParam, lParam);
}

TEST_F(DialogsTest, TabControlsNotifyTheUsersChoiceAndHoldChildDialogsAsPages)
{
    const HWND d = qdlg::CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kPlain), nullptr, TabHostProc, 0);
    ASSERT_NE(d, nullptr);
    const HWND tab = qdlg::GetDlgItem(d, kTab);
    // Drops the messages of the creation, so that what follows comes from the tabs alone.
    s_messages.clear();
    for (int i = 0; i < 3; ++i) {
        // pszText is a pointer to writable characters, so the text needs a named string that lives
        // through the call.
        std::string text = Sjis(i == 0 ? "ゲーム" : i == 1 ? "ネットワーク" : "キー");
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        EXPECT_EQ(qdlg::SendMessageA(tab, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)), i);
    }
    EXPECT_EQ(qdlg::SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(qdlg::SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(Of(WM_NOTIFY).empty()) << "inserting selects the first tab without notifying";

    const HWND page = Make(kPageTemplate, d);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(qdlg::GetParent(page), d);
    Show(d);
    // The page is hidden from its creation and needs its own call; showing the parent is not
    // enough.
    qdlg::ShowWindow(page, SW_SHOW);
    qttest::Pump();

    // The display area lies inside the control, and the page on it.
    RECT client{};
    ASSERT_TRUE(qdlg::GetClientRect(tab, &client));
    RECT area = client;
    // FALSE turns the control's rectangle into the display area below the tabs; TRUE, further
    // down, goes the other way. Doing both must give back the starting rectangle exactly.
    qdlg::SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    EXPECT_GT(area.top, client.top) << "below the tab strip";
    EXPECT_LT(area.bottom, client.bottom + 1);
    RECT back = area;
    qdlg::SendMessageA(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(back.left, client.left);
    EXPECT_EQ(back.top, client.top);
    EXPECT_EQ(back.right, client.right);
    EXPECT_EQ(back.bottom, client.bottom);
    POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
    // GetWindowRect answers in screen coordinates, so the display area is mapped from the control
    // to the screen before the two are compared.
    qdlg::MapWindowPoints(tab, nullptr, corners, 2);
    RECT pageRect{};
    ASSERT_TRUE(qdlg::GetWindowRect(page, &pageRect));
    EXPECT_GE(pageRect.left, corners[0].x);
    EXPECT_GE(pageRect.top, corners[0].y);
    EXPECT_LE(pageRect.right, corners[1].x);
    EXPECT_LE(pageRect.bottom, corners[1].y);
    // The move reports success but has no effect on the page's position, so a program that places
    // its pages by hand does no harm.
    EXPECT_TRUE(qdlg::MoveWindow(page, 0, 0, 10, 10, FALSE));
    RECT still{};
    qdlg::GetWindowRect(page, &still);
    EXPECT_EQ(still.left, pageRect.left) << "a page keeps its place in the display area";

    // The user's tab choice notifies; the program's does not.
    QTabBar* bar = qdlg::WidgetForTesting(tab)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tabText(1), QStringLiteral("ネットワーク"));
    // tabRect is in the tab bar's own coordinates, so the click goes to the bar found inside the
    // control.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_EQ(Of(WM_NOTIFY).size(), 1u);
    EXPECT_EQ(Of(WM_NOTIFY)[0].window, d);
    EXPECT_EQ(Of(WM_NOTIFY)[0].notifyCode, TCN_SELCHANGE);
    EXPECT_EQ(Of(WM_NOTIFY)[0].notifyFrom, tab);
    EXPECT_EQ(qdlg::SendMessageA(tab, TCM_GETCURSEL, 0, 0), 2);
    // TCM_SETCURSEL answers the tab that was selected before, here 2. The notification count stays
    // at 1, so the change was silent.
    EXPECT_EQ(qdlg::SendMessageA(tab, TCM_SETCURSEL, 0, 0), 2);
    EXPECT_EQ(Of(WM_NOTIFY).size(), 1u);
    EXPECT_EQ(qdlg::SendMessageA(tab, TCM_SETCURSEL, 7, 0), -1);
}

TEST_F(DialogsTest, CloseBoxEnterAndEscapeBecomeTheDialogsMessages)
{
    const HWND d = Make();
    Show(d);
    QWidget* w = qdlg::WidgetForTesting(d);
    // Qt's close request becomes WM_CLOSE, and the procedure alone decides. s_destroyOnClose is
    // still false, so the window stays open and visible.
    w->close();
    ASSERT_EQ(Of(WM_CLOSE).size(), 1u);
    EXPECT_TRUE(qdlg::IsWindow(d)) << "the procedure kept it";
    EXPECT_TRUE(w->isVisible());

    // Enter presses the default button; on another push button, that one.
    s_messages.clear();
    Widget<QLineEdit>(d, kEdit)->setFocus();
    QTest::keyClick(Widget<QLineEdit>(d, kEdit), Qt::Key_Return);
    ASSERT_EQ(Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(LOWORD(Of(WM_COMMAND)[0].wParam), kOk);
    s_messages.clear();
    Widget<QPushButton>(d, kOther)->setFocus();
    // Qt has two Enter keys, Key_Return on the main block and Key_Enter on the keypad; both have
    // to press a button.
    QTest::keyClick(Widget<QPushButton>(d, kOther), Qt::Key_Enter);
    ASSERT_EQ(Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(LOWORD(Of(WM_COMMAND)[0].wParam), kOther);

    // Escape is the close box.
    s_messages.clear();
    s_destroyOnClose = true;
    // The dialog is destroyed inside this key press, so neither d nor w may be used as a live
    // window afterwards.
    QTest::keyClick(Widget<QPushButton>(d, kOther), Qt::Key_Escape);
    ASSERT_EQ(Of(WM_CLOSE).size(), 1u);
    EXPECT_FALSE(qdlg::IsWindow(d)) << "this procedure destroys on close";
    ASSERT_EQ(Of(WM_DESTROY).size(), 1u);
    EXPECT_EQ(Of(WM_DESTROY)[0].window, d);
}

TEST_F(DialogsTest, DestroyedHandlesAreDeadAndNeverReused)
{
    const HWND d = qdlg::CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kPlain), nullptr, TabHostProc, 0);
    const HWND page = Make(kPageTemplate, d);
    const HWND edit = qdlg::GetDlgItem(page, kPageEdit);
    ASSERT_NE(edit, nullptr);
    // Taken while all windows exist, to show below that destroying them lowers the count.
    const int before = qdlg::LiveWindowCount();
    s_messages.clear();
    EXPECT_TRUE(qdlg::DestroyWindow(d));
    // The dialog first, then its pages.
    ASSERT_EQ(Of(WM_DESTROY).size(), 2u);
    EXPECT_EQ(Of(WM_DESTROY)[0].window, d);
    EXPECT_EQ(Of(WM_DESTROY)[1].window, page);
    for (HWND h : {d, page, edit}) {
        EXPECT_FALSE(qdlg::IsWindow(h));
        EXPECT_EQ(qdlg::WidgetForTesting(h), nullptr);
    }
    // Calls on a dead handle fail quietly: FALSE from the window functions, 0 from SendMessageA. A
    // program may keep a stale handle and still call with it.
    EXPECT_FALSE(qdlg::DestroyWindow(d));
    EXPECT_FALSE(qdlg::ShowWindow(page, SW_SHOW));
    EXPECT_FALSE(qdlg::SetDlgItemTextA(page, kPageEdit, "x"));
    EXPECT_EQ(qdlg::SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), 0);
    RECT r{};
    EXPECT_FALSE(qdlg::GetWindowRect(d, &r));
    EXPECT_LT(qdlg::LiveWindowCount(), before);

    const HWND again = Make();
    // New windows get fresh handles, so a stale one can never reach a window made later.
    EXPECT_NE(again, d);
    EXPECT_NE(again, page);
    EXPECT_NE(qdlg::GetDlgItem(again, kOk), edit);
    qttest::Pump(); // the widgets go once no handler runs
}

TEST_F(DialogsTest, MessageLoopGivesPostedMessagesThenTheQuit)
{
    const HWND d = Make();
    MSG m{};
    EXPECT_FALSE(qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // A timeout of 0 only looks, while the next call really waits 5 ms; both report a timeout when
    // nothing arrives.
    EXPECT_EQ(qdlg::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(qdlg::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_FALSE(qdlg::PostMessageA(reinterpret_cast<HWND>(0x1), WM_USER, 0, 0)) << "not a window";
    EXPECT_TRUE(qdlg::PostMessageA(d, WM_USER + 7, 3, 4));
    qdlg::PostQuitMessage(5);
    // No handles are passed, so WAIT_OBJECT_0 plus a count of 0 means that input is waiting. With
    // INFINITE the test would hang here if the posted messages did not end the wait.
    EXPECT_EQ(qdlg::MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);

    // PM_NOREMOVE leaves the message queued, which is why the next call gets the same one again.
    ASSERT_TRUE(qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 7u) << "posted messages come before the quit";
    ASSERT_TRUE(qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, d);
    s_messages.clear();
    // Taking a message from the queue does not run the procedure; dispatching it does. The record
    // is cleared just before, so the one entry comes from here.
    qdlg::DispatchMessageA(&m);
    ASSERT_EQ(Of(WM_USER + 7).size(), 1u);
    EXPECT_EQ(Of(WM_USER + 7)[0].wParam, 3u);
    EXPECT_EQ(Of(WM_USER + 7)[0].lParam, 4);
    ASSERT_TRUE(qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    // The exit code given to PostQuitMessage travels in wParam.
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "the quit is taken once";
}

TEST_F(DialogsTest, KeyHooksSeeEveryKeyOfTheirControlFirst)
{
    const HWND d = Make();
    Show(d);
    const HWND field = qdlg::GetDlgItem(d, kReadOnly);
    std::vector<qdlg::KeyEvent> keys;
    // The hook reads this by reference, so the test can switch between taking keys and letting
    // them pass without setting a new hook.
    bool take = true;
    qdlg::SetKeyHook(field, [&](const qdlg::KeyEvent& k) {
        keys.push_back(k);
        return take;
    });
    QLineEdit* edit = Widget<QLineEdit>(d, kReadOnly);
    edit->setFocus();
    qttest::Pump();
    // The hook sees only the keys of its own control, so the steps below mean something only with
    // the focus here.
    ASSERT_EQ(qdlg::GetFocus(), field);

    s_messages.clear();
    qttest::SendKey(edit, Qt::Key_Tab, KEY_TAB);
    qttest::Pump();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].control, field);
    EXPECT_TRUE(keys[0].down);
    EXPECT_EQ(keys[0].evdevCode, static_cast<UINT>(KEY_TAB));
    EXPECT_EQ(keys[0].virtualKey, VK_TAB);
    EXPECT_EQ(qdlg::GetFocus(), field) << "a taken Tab moves no focus";
    qttest::SendKey(edit, Qt::Key_Return, KEY_ENTER);
    qttest::SendKey(edit, Qt::Key_Escape, KEY_ESC);
    EXPECT_TRUE(Of(WM_COMMAND).empty()) << "a taken Enter presses no default button";
    EXPECT_TRUE(Of(WM_CLOSE).empty()) << "a taken Escape closes nothing";
    // A release reaches the hook as well, with down set to false.
    qttest::SendKey(edit, Qt::Key_X, KEY_X, false);
    EXPECT_FALSE(keys.back().down);

    // Keypad keys, and keys Qt gives without a native code.
    keys.clear();
    // The keypad's 4 must come out as VK_NUMPAD4 and not as the digit key, although Qt names both
    // Key_4.
    qttest::SendKey(edit, Qt::Key_4, KEY_KP4, true, Qt::KeypadModifier);
    // Without a native code the virtual key has to come from Qt's key alone: F5 is four past F1.
    qttest::SendKey(edit, Qt::Key_F5, 0);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].keypad);
    EXPECT_EQ(keys[0].virtualKey, VK_NUMPAD4);
    EXPECT_EQ(keys[1].evdevCode, 0u);
    EXPECT_EQ(keys[1].virtualKey, VK_F1 + 4);

    // A key the hook leaves goes on as usual: Tab moves the focus.
    take = false;
    qttest::SendKey(edit, Qt::Key_Tab, KEY_TAB);
    qttest::Pump();
    EXPECT_NE(qdlg::GetFocus(), field);
    // An unhooked control's keys never reach the hook.
    keys.clear();
    take = true;
    qttest::SendKey(Widget<QLineEdit>(d, kEdit), Qt::Key_A, KEY_A);
    EXPECT_TRUE(keys.empty());
    // An empty hook removes the old one, which holds references to keys and take, both local to
    // this test.
    qdlg::SetKeyHook(field, nullptr);
    qttest::SendKey(edit, Qt::Key_A, KEY_A);
    EXPECT_TRUE(keys.empty()) << "removed";
}

TEST_F(DialogsTest, FocusAndPlacementOfTopLevelDialogs)
{
    const HWND d = Make();
    Show(d);
    const HWND edit = qdlg::GetDlgItem(d, kEdit);
    qdlg::SetFocus(edit);
    qttest::Pump();
    EXPECT_EQ(qdlg::GetFocus(), edit);
    // The answer is the window that loses the focus, so a program can give it back later.
    EXPECT_EQ(qdlg::SetFocus(qdlg::GetDlgItem(d, kOk)), edit) << "answers the window that had the focus";
    qttest::Pump();
    EXPECT_EQ(qdlg::GetFocus(), qdlg::GetDlgItem(d, kOk));

    const int sw = qdlg::GetSystemMetrics(SM_CXSCREEN);
    const int sh = qdlg::GetSystemMetrics(SM_CYSCREEN);
    EXPECT_GT(sw, 0);
    EXPECT_GT(sh, 0);
    RECT r{};
    ASSERT_TRUE(qdlg::GetWindowRect(d, &r));
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Only the position is followed. The 1 by 1 size is ignored, since the layout sets the size of
    // such a dialog.
    EXPECT_TRUE(qdlg::MoveWindow(d, 40, 30, 1, 1, FALSE));
    qttest::Pump();
    ASSERT_TRUE(qdlg::GetWindowRect(d, &r));
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, w) << "a dialog with a modal frame keeps its layout's size";
    EXPECT_EQ(r.bottom - r.top, h);
    // ShowWindow answers whether the window was visible before the call, so hiding it twice gives
    // TRUE and then FALSE.
    EXPECT_TRUE(qdlg::ShowWindow(d, SW_HIDE));
    EXPECT_FALSE(qdlg::IsWindowVisible(d));
    EXPECT_FALSE(qdlg::ShowWindow(d, SW_HIDE));
}

TEST_F(DialogsTest, MessageBoxesWithoutAScreenGoToTheWindowLayersSink)
{
    // The call gets code page 932, while the record holds UTF-8, so the text compared below has
    // been converted on the way.
    EXPECT_EQ(qdlg::MessageBoxA(nullptr, Sjis("IPエラー").c_str(), "Error", MB_OK), IDOK);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "IPエラー");
    EXPECT_EQ(m_boxes[0].caption, "Error");
    EXPECT_EQ(m_boxes[0].type, MB_OK);
}

TEST_F(DialogsTest, TheGamesBoxesAreQtsInGlyphsOfItsFontsAndAnswerTheButton)
{
    const std::string text = "DirectSound8オブジェクトの生成に失敗しました";
    // Starts at -1, so a box whose label was never found cannot be taken for one with no dark
    // pixels.
    int dark = -1;
    bool glyphs = false;
    QString shown;
    bool looked = false;
    // The box runs its own loop: look at it from there, then press Yes.
    std::function<void()> look = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            // The box may not be up at the first call, so this tries again every 20 ms.
            QTimer::singleShot(20, look);
            return;
        }
        looked = true;
        // The name Qt gives to the text label inside its message boxes.
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        if (label != nullptr) {
            shown = label->text();
            glyphs = true;
            const QFontMetrics metrics(label->font());
            for (char32_t c : shown.toStdU32String())
                glyphs = glyphs && metrics.inFontUcs4(c);
            // Draws the label into an image and counts pixels with a grey value below 96. This
            // catches text whose glyphs exist in the font but never get painted.
            const QImage image = label->grab().toImage();
            dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
        }
        // Ends the box's loop; without this click the call that opened it would never return.
        box->button(QMessageBox::Yes)->click();
    };
    // Must be set before the box opens, because the call below does not return until a button is
    // pressed.
    QTimer::singleShot(0, look);
    qplat::MessageBoxRecord r{text, "エラー", MB_YESNO | MB_ICONERROR};
    // Calls the Qt box directly, past the sink from SetUp, so m_boxes stays empty until the later
    // call.
    EXPECT_EQ(qdlg::ShowQtMessageBox(r), IDYES);
    ASSERT_TRUE(looked);
    EXPECT_EQ(shown.toStdString(), text);
    EXPECT_TRUE(glyphs) << "every character has a glyph in the box's fonts";
    EXPECT_GT(dark, 200) << "the text is drawn";

    // Installed, it stands behind platform/win32's boxes; the sink still
    // comes first.
    qdlg::InstallQtMessageBoxes();
    EXPECT_EQ(qplat::GetMessageBoxPresenter(), &qdlg::ShowQtMessageBox);
    // This is the window layer's own function, not the one in qdlg. A single record and an answer
    // of IDOK show that the sink took the box and nothing opened on the screen.
    EXPECT_EQ(::MessageBoxA(nullptr, Sjis("IPエラー").c_str(), "Error", MB_OK), IDOK);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "IPエラー");
    // The presenter is global, so it is taken out again before another test runs.
    qplat::SetMessageBoxPresenter(nullptr);
}

} // namespace
