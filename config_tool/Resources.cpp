// The dialog templates: ids, texts and rectangles in dialog units as the
// settings tool's resources have them, and the grid cells that keep their
// order. One change: the player ID's label and edit sit in the lobby server
// group, whose rectangle the resource leaves them outside of (they would
// otherwise overlap the address group's frame).
#include "config_tool/Resources.h"

#include "platform/dialogs/Dialogs.h"

namespace {

// Shared by the two framed windows, the main dialog and the address dialog. DS_SETFONT is what
// makes a template's font name and point size count, so it has to stay while those fields are
// filled in.
constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// A page is a child without caption or border, meant to sit inside another window, so the page
// builders set no caption.
constexpr DWORD kPage = WS_CHILD | DS_SETFONT;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// An auto check box flips its own state on a click, so no handler has to do it.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// CBS_DROPDOWNLIST lets the user pick an entry but not type one. The player selector on the key
// page uses CBS_DROPDOWN instead and so has its own style list.
constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kTrackbar = TBS_BOTH | TBS_NOTICKS | WS_TABSTOP;
// Read-only, so typing cannot put text into the field, yet still a tab stop, so it can take the
// focus.
constexpr DWORD kKeyField = ES_READONLY | ES_CENTER | ES_AUTOHSCROLL | WS_TABSTOP;
// LBS_NOTIFY makes the list tell its parent about selection changes and double clicks.
constexpr DWORD kList = LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP;

// Fills one entry and leaves children and stretch at their defaults; Group is the helper that sets
// those two. Positions and sizes are dialog units, while the cell places the item by row, column,
// row span and column span.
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

// Has no WS_TABSTOP, so the Tab key passes over it.
DialogItem Label(int id, const char* text, short x, short y, short cx, short cy, DialogCell cell)
{
    return Item(id, WC_STATICA, SS_LEFT, text, x, y, cx, cy, cell);
}

// Children keep page coordinates but group-local cells. The PORT label at 11,15 lies within its
// group's frame, which starts at 4,5, while its cell starts again at row 0, column 0. The lists
// are taken by value and moved in, so a call can write them inline.
DialogItem Group(int id, const char* text, short x, short y, short cx, short cy, DialogCell cell,
                 std::vector<DialogItem> children, DialogStretch stretch = {})
{
    DialogItem g = Item(id, WC_BUTTONA, BS_GROUPBOX, text, x, y, cx, cy, cell);
    g.children = std::move(children);
    g.stretch = std::move(stretch);
    return g;
}

DialogTemplate MainDialog()
{
    DialogTemplate t;
    t.style = kPopup;
    t.cx = 295;
    t.cy = 265;
    t.caption = "Quorvane Config Tool";
    t.fontName = "MS Shell Dlg";
    t.pointSize = 8;
    // The tab control fills row 0 across three columns. The buttons take columns 1 and 2 of row 1,
    // which leaves column 0 of that row empty.
    t.items = {
        Item(IDC_SAVE, WC_BUTTONA, BS_DEFPUSHBUTTON | WS_TABSTOP, "保存", 181, 244, 50, 14, {1, 1}),
        Item(IDC_EXIT, WC_BUTTONA, kButton, "終了", 238, 244, 50, 14, {1, 2}),
        Item(IDC_TAB, WC_TABCONTROLA, WS_TABSTOP, "", 6, 7, 282, 234, {0, 0, 1, 3}),
    };
    // Stretching rows come first, columns second. Row 0 gives spare height to the tab control, and
    // column 0 takes spare width, which keeps the two buttons at the right edge.
    t.stretch = {{0}, {0}};
    return t;
}

DialogTemplate GamePage()
{
    DialogTemplate t;
    t.style = kPage;
    t.cx = 228;
    t.cy = 142;
    t.fontName = "MS UI Gothic";
    t.pointSize = 9;
    // Three columns serve all rows: the check boxes use one each, while the size list and the
    // volume sliders span columns 1 and 2. A combo box's height includes its dropped list, so the
    // 71 units from y 6 reach over the rows below without clashing with them.
    t.items = {
        Label(1005, "スクリーンサイズ", 5, 9, 42, 8, {0, 0}),
        Item(IDC_SCREEN_SIZE, WC_COMBOBOXA, kDropList, "", 67, 6, 79, 71, {0, 1, 1, 2}),
        Item(IDC_FULL_SCREEN, WC_BUTTONA, kCheck, "フルスクリーン", 5, 27, 51, 10, {1, 0}),
        Item(IDC_MOVIE, WC_BUTTONA, kCheck, "ムービー表示", 65, 27, 51, 10, {1, 1}),
        Item(IDC_VOICE, WC_BUTTONA, kCheck, "ボイス", 125, 27, 32, 10, {1, 2}),
        Label(IDC_STATIC, "BGM音量", 5, 53, 29, 8, {2, 0}),
        Label(IDC_STATIC, "SE音量", 5, 69, 23, 8, {3, 0}),
        Label(IDC_STATIC, "ボイス音量", 5, 85, 31, 8, {4, 0}),
        Item(IDC_BGM_VOLUME, TRACKBAR_CLASSA, kTrackbar, "", 63, 45, 86, 15, {2, 1, 1, 2}),
        Item(IDC_SE_VOLUME, TRACKBAR_CLASSA, kTrackbar, "", 63, 63, 86, 15, {3, 1, 1, 2}),
        Item(IDC_VOICE_VOLUME, TRACKBAR_CLASSA, kTrackbar, "", 63, 81, 86, 15, {4, 1, 1, 2}),
    };
    return t;
}

DialogTemplate NetworkPage()
{
    DialogTemplate t;
    t.style = kPage;
    t.cx = 237;
    t.cy = 248;
    t.fontName = "MS UI Gothic";
    t.pointSize = 9;
    // Three groups stacked in one column, each with a grid of its own. In the address group every
    // list spans two of six columns, so its add and remove buttons fit beneath it: the allow list
    // takes columns 2 and 3, its buttons column 2 and column 3. The player ID row still has y 100,
    // below the lobby group's bottom edge at 53 + 31 = 84; its cell is what places it.
    t.items = {
        Group(IDC_STATIC, "共通設定", 4, 5, 233, 44, {0, 0},
              {
                  Label(IDC_STATIC, "PORT", 11, 15, 18, 8, {0, 0}),
                  Item(IDC_PORT, WC_EDITA, ES_AUTOHSCROLL | WS_TABSTOP, "", 55, 12, 121, 14, {0, 1, 1, 2}),
                  Label(IDC_STATIC, "キーレスポンス", 11, 31, 39, 8, {1, 0}),
                  Item(IDC_KEY_RESPONSE, WC_COMBOBOXA, kDropList, "", 55, 29, 79, 69, {1, 1}),
                  Item(IDC_UPNP, WC_BUTTONA, kCheck, "UPnPを使用する", 142, 31, 62, 10, {1, 2}),
              }),
        Group(IDC_STATIC, "ロビーサーバー設定", 4, 53, 233, 31, {1, 0},
              {
                  Label(IDC_STATIC, "ログインID", 11, 67, 36, 8, {0, 0}),
                  Item(IDC_LOGIN_ID, WC_EDITA, ES_AUTOHSCROLL | WS_TABSTOP, "", 55, 63, 120, 14, {0, 1}),
                  Label(IDC_STATIC, "プレイヤーID", 11, 101, 34, 8, {1, 0}),
                  Item(IDC_PLAYER_ID, WC_EDITA, ES_AUTOHSCROLL | WS_TABSTOP, "", 55, 100, 120, 14, {1, 1}),
              }),
        Group(IDC_STATIC, "IP指定設定", 4, 89, 233, 142, {2, 0},
              {
                  Label(IDC_STATIC, "接続", 9, 119, 18, 8, {0, 0, 1, 2}),
                  Label(IDC_STATIC, "許可", 89, 119, 18, 8, {0, 2, 1, 2}),
                  Label(IDC_STATIC, "拒否", 169, 119, 18, 8, {0, 4, 1, 2}),
                  Item(IDC_HISTORY_LIST, WC_LISTBOXA, kList, "", 4, 129, 75, 75, {1, 0, 1, 2}),
                  Item(IDC_ALLOW_LIST, WC_LISTBOXA, kList, "", 84, 129, 75, 75, {1, 2, 1, 2}),
                  Item(IDC_DENY_LIST, WC_LISTBOXA, kList, "", 164, 129, 75, 80, {1, 4, 1, 2}),
                  Item(IDC_HISTORY_ADD, WC_BUTTONA, kButton, "追加", 15, 207, 30, 14, {2, 0}),
                  Item(IDC_HISTORY_REMOVE, WC_BUTTONA, kButton, "削除", 48, 207, 30, 14, {2, 1}),
                  Item(IDC_ALLOW_ADD, WC_BUTTONA, kButton, "追加", 95, 207, 30, 14, {2, 2}),
                  Item(IDC_ALLOW_REMOVE, WC_BUTTONA, kButton, "削除", 128, 207, 30, 14, {2, 3}),
                  Item(IDC_DENY_ADD, WC_BUTTONA, kButton, "追加", 175, 207, 30, 14, {2, 4}),
                  Item(IDC_DENY_REMOVE, WC_BUTTONA, kButton, "削除", 208, 207, 30, 14, {2, 5}),
              }),
    };
    return t;
}

// KeyPageAction refers to these edits by id, so an id changed here must change in that table too.
// The ids do not follow the row order (4118, 4119, 4121, 4120, 4116), so a row cannot be worked
// out from an id by subtraction.
DialogTemplate KeyPage()
{
    DialogTemplate t;
    t.style = kPage;
    t.cx = 237;
    t.cy = 244;
    t.fontName = "MS UI Gothic";
    t.pointSize = 9;
    // Both groups list the same five actions in rows 0 to 4. The keyboard group leaves row 5 empty
    // and stretches it, which pushes the defaults button in row 6 to the bottom. The controller
    // group needs row 5 for the player selector, so there row 6 stretches and the button moves to
    // row 7. A row added to either group shifts its stretch index as well.
    t.items = {
        Group(1003, "キーボード", 3, 4, 112, 195, {0, 0},
              {
                  Label(4142, "上昇", 11, 17, 36, 8, {0, 0}),
                  Item(4118, WC_EDITA, kKeyField, "", 55, 13, 50, 14, {0, 1}),
                  Label(4143, "下段攻撃", 11, 33, 36, 8, {1, 0}),
                  Item(4119, WC_EDITA, kKeyField, "", 55, 29, 50, 14, {1, 1}),
                  Label(4145, "バリアー", 11, 49, 36, 8, {2, 0}),
                  Item(4121, WC_EDITA, kKeyField, "", 55, 45, 50, 14, {2, 1}),
                  Label(4144, "スペルカード", 11, 65, 36, 8, {3, 0}),
                  Item(4120, WC_EDITA, kKeyField, "", 55, 61, 50, 14, {3, 1}),
                  Label(4140, "メニュー", 11, 81, 36, 8, {4, 0}),
                  Item(4116, WC_EDITA, kKeyField, "", 55, 77, 50, 14, {4, 1}),
                  Item(IDC_KEYBOARD_DEFAULTS, WC_BUTTONA, kButton, "デフォルト設定に戻す", 43, 179, 64, 14,
                       {6, 0, 1, 2, true}),
              },
              {{5}, {}}),
        Group(1004, "コントローラ", 120, 4, 112, 195, {0, 1},
              {
                  Label(4148, "上昇", 131, 17, 38, 8, {0, 0}),
                  Item(4124, WC_EDITA, kKeyField, "", 175, 13, 50, 14, {0, 1}),
                  Label(4149, "下段攻撃", 131, 33, 38, 8, {1, 0}),
                  Item(4125, WC_EDITA, kKeyField, "", 175, 29, 50, 14, {1, 1}),
                  Label(4151, "バリアー", 131, 49, 38, 8, {2, 0}),
                  Item(4127, WC_EDITA, kKeyField, "", 175, 45, 50, 14, {2, 1}),
                  Label(4150, "スペルカード", 131, 65, 38, 8, {3, 0}),
                  Item(4126, WC_EDITA, kKeyField, "", 175, 61, 50, 14, {3, 1}),
                  Label(4141, "メニュー", 131, 81, 38, 8, {4, 0}),
                  Item(4122, WC_EDITA, kKeyField, "", 175, 77, 50, 14, {4, 1}),
                  Label(4152, "プレイヤー", 131, 102, 39, 8, {5, 0}),
                  Item(IDC_PLAYER, WC_COMBOBOXA, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP, "", 175, 97, 48,
                       93, {5, 1}),
                  Item(IDC_PAD_DEFAULTS, WC_BUTTONA, kButton, "デフォルト設定に戻す", 161, 179, 64, 14,
                       {7, 0, 1, 2, true}),
              },
              {{6}, {}}),
    };
    return t;
}

DialogTemplate AddressDialog()
{
    DialogTemplate t;
    t.style = kPopup;
    t.cx = 180;
    t.cy = 80;
    t.caption = "IP入力";
    t.fontName = "MS Shell Dlg";
    t.pointSize = 8;
    // The four number fields take columns 1 to 4 of row 0. OK spans columns 2 and 3, and the
    // cancel button columns 4 and 5, one column beyond the last field.
    t.items = {
        Label(IDC_STATIC, "IP", 14, 28, 14, 8, {0, 0}),
        Item(IDC_OCTET1, WC_EDITA, ES_AUTOHSCROLL | WS_GROUP | WS_TABSTOP, "", 30, 25, 30, 14, {0, 1}),
        Item(IDC_OCTET2, WC_EDITA, ES_AUTOHSCROLL | WS_TABSTOP, "", 63, 25, 30, 14, {0, 2}),
        Item(IDC_OCTET3, WC_EDITA, ES_AUTOHSCROLL | WS_TABSTOP, "", 96, 25, 30, 14, {0, 3}),
        Item(IDC_OCTET4, WC_EDITA, ES_AUTOHSCROLL | WS_TABSTOP, "", 129, 25, 30, 14, {0, 4}),
        Item(IDC_ADDRESS_OK, WC_BUTTONA, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 66, 59, 50, 14, {2, 2, 1, 2, true}),
        Item(IDC_ADDRESS_CANCEL, WC_BUTTONA, kButton, "キャンセル", 123, 59, 50, 14, {2, 4, 1, 2, true}),
    };
    // Row 1 holds nothing and takes the spare height, keeping the buttons at the bottom; column 5
    // takes the spare width, so the number fields stay together.
    t.stretch = {{1}, {5}};
    return t;
}

// The member initialisers build all five templates together, whichever one is asked for first.
struct Templates {
    DialogTemplate main = MainDialog();
    DialogTemplate game = GamePage();
    DialogTemplate network = NetworkPage();
    DialogTemplate keys = KeyPage();
    DialogTemplate address = AddressDialog();
};

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. The language runs the initialisation of a local static once, even with several threads
// calling.
const Templates& All()
{
    static const Templates templates;
    return templates;
}

} // namespace

// An id without a case gets the main template rather than an error; IDD_MAIN itself takes that
// path. A new dialog without a case here would therefore show the main dialog's contents.
const DialogTemplate& ConfigToolDialog(int id)
{
    const Templates& t = All();
    switch (id) {
    case IDD_GAME_PAGE:
        return t.game;
    case IDD_NETWORK_PAGE:
        return t.network;
    case IDD_KEY_PAGE:
        return t.keys;
    case IDD_ADDRESS:
        return t.address;
    default:
        return t.main;
    }
}

// Hands out addresses inside the static set, which outlive any dialog made from them. A new
// template needs an entry in this list as well as a case in ConfigToolDialog.
void RegisterConfigToolDialogs()
{
    for (int id : {IDD_MAIN, IDD_GAME_PAGE, IDD_NETWORK_PAGE, IDD_KEY_PAGE, IDD_ADDRESS})
        qdlg::AddDialogResource(id, &ConfigToolDialog(id));
}
