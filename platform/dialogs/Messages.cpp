// The control messages: what each control class answers to SendMessageA.
#include "platform/dialogs/Internal.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSlider>

#include <cstring>

namespace qdlg::detail {
namespace {

// Answers control messages by turning them into calls on the Qt widget behind a handle.
// SendMessageA finds the window's record, settles the three text messages for every kind of
// window, then hands the rest to a dialog's procedure or to the code for that control class. Texts
// cross the message boundary as CP932 bytes and are QString inside; a null text argument counts as
// empty. The combo, list, trackbar and tab handlers hold back notifications while they work,
// either by blocking the widget's signals or by raising a quiet flag that drops again on return.
const char* TextArg(LPARAM lParam)
{
    const char* t = reinterpret_cast<const char*>(lParam);
    return t != nullptr ? t : "";
}

// Where a sorted list puts a new line: after every line that sorts before
// it or equal to it, without regard to case.
int SortedPosition(const QStringList& lines, const QString& text)
{
    // Stops at the first line that sorts after the text, so the existing lines must already be in
    // order. With "apple", "Pear", "plum", adding "pear" gives 2; an empty list gives 0.
    int at = 0;
    while (at < lines.size() && QString::compare(lines[at], text, Qt::CaseInsensitive) <= 0)
        ++at;
    return at;
}

// The casts rely on the record's kind matching its widget's class, and the widget must not be
// null, which SendMessageA checks. Kinds without a text of their own give an empty string, hence
// length 0.
QString WidgetText(const Window* w)
{
    QWidget* widget = w->widget;
    switch (w->kind) {
    case Kind::Dialog:
        return widget->windowTitle();
    case Kind::PushButton:
    case Kind::CheckBox:
        return static_cast<QAbstractButton*>(widget)->text();
    case Kind::GroupBox:
        return static_cast<QGroupBox*>(widget)->title();
    case Kind::Static:
        return static_cast<QLabel*>(widget)->text();
    case Kind::Edit:
        return static_cast<QLineEdit*>(widget)->text();
    case Kind::ComboBox:
        return static_cast<QComboBox*>(widget)->currentText();
    case Kind::ListBox:
    case Kind::Trackbar:
    case Kind::Tab:
        break;
    }
    return {};
}

// The result says whether this window has a text that can be set; it becomes the TRUE or FALSE
// that WM_SETTEXT answers.
bool SetWidgetText(Window* w, const QString& text)
{
    QWidget* widget = w->widget;
    switch (w->kind) {
    case Kind::Dialog:
        widget->setWindowTitle(text);
        return true;
    case Kind::PushButton:
    case Kind::CheckBox:
        static_cast<QAbstractButton*>(widget)->setText(text);
        return true;
    case Kind::GroupBox:
        static_cast<QGroupBox*>(widget)->setTitle(text);
        return true;
    case Kind::Static:
        static_cast<QLabel*>(widget)->setText(text);
        return true;
    case Kind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        edit->setText(text);
        // An edit's size hint grows with its text, so the layout has to ask for it again.
        edit->updateGeometry();
        // A text set by the program is no user change. Clearing the flag after setText also undoes
        // a mark made by a handler that ran during that call.
        w->modified = false;
        return true;
    }
    case Kind::ComboBox: {
        auto* combo = static_cast<QComboBox*>(widget);
        if (!combo->isEditable())
            return false;
        combo->setEditText(text);
        return true;
    }
    case Kind::ListBox:
    case Kind::Trackbar:
    case Kind::Tab:
        break;
    }
    return false;
}

// Keeps the record's selection in step with the list, since an editable box answers CB_GETCURSEL
// from it and not from Qt's current index.
LRESULT ComboMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* combo = static_cast<QComboBox*>(w->widget.data());
    const bool editable = combo->isEditable();
    const int count = combo->count();
    // The signed cast turns a WPARAM of -1 back into -1, so the range checks below catch it.
    const auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    const QSignalBlocker quiet(combo);
    switch (message) {
    case CB_ADDSTRING: {
        const QString text = FromCp932(TextArg(lParam));
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << combo->itemText(i);
        const int at = (w->style & CBS_SORT) != 0 ? SortedPosition(lines, text) : count;
        combo->insertItem(at, text);
        // A line put at or above the chosen one pushes it down: selection 2 becomes 3 after an
        // insert at 1 or 2. With -1 nothing moves, because the position is at least 0.
        if (w->selection >= at)
            ++w->selection;
        // Qt makes the first item put into an empty box current by itself; this takes that back.
        if (count == 0)
            combo->setCurrentIndex(-1); // a new list has no selection
        return at;
    }
    case CB_DELETESTRING:
        if (index < 0 || index >= count)
            return CB_ERR;
        combo->removeItem(index);
        if (w->selection == index)
            w->selection = -1;
        else if (w->selection > index)
            --w->selection;
        return count - 1;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return editable ? w->selection : combo->currentIndex();
    case CB_SETCURSEL:
        // Passing -1 is the way to clear the selection, and it answers CB_ERR like any other index
        // outside the list.
        if (index < 0 || index >= count) {
            combo->setCurrentIndex(-1);
            w->selection = -1;
            return CB_ERR;
        }
        combo->setCurrentIndex(index);
        w->selection = index;
        return index;
    case CB_GETLBTEXTLEN:
        // Counts CP932 bytes, not characters, and leaves out the NUL: two kanji of two bytes each
        // give 4.
        return index >= 0 && index < count ? static_cast<LRESULT>(ToCp932(combo->itemText(index)).size()) : CB_ERR;
    case CB_GETLBTEXT: {
        if (index < 0 || index >= count || lParam == 0)
            return CB_ERR;
        const std::string t = ToCp932(combo->itemText(index));
        // The message carries no buffer size, so the caller must provide the length from
        // CB_GETLBTEXTLEN plus one byte for the NUL.
        std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
        return static_cast<LRESULT>(t.size());
    }
    case CB_RESETCONTENT:
        combo->clear();
        w->selection = -1;
        return 0;
    default:
        return 0;
    }
}

// Reads the selection and not Qt's current row, which can stay on a line after clearSelection.
int SelectedRow(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

LRESULT ListMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* list = static_cast<QListWidget*>(w->widget.data());
    const int count = list->count();
    const auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    // Loud lowers the flag on every way out of the switch, early returns included.
    w->quiet = true;
    struct Loud {
        Window* w;
        ~Loud() { w->quiet = false; }
    } loud{w};
    switch (message) {
    case LB_ADDSTRING: {
        const QString text = FromCp932(TextArg(lParam));
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << list->item(i)->text();
        const int at = (w->style & LBS_SORT) != 0 ? SortedPosition(lines, text) : count;
        list->insertItem(at, text);
        return at;
    }
    case LB_DELETESTRING: {
        if (index < 0 || index >= count)
            return LB_ERR;
        // Must be read before the removal: Qt may move the selection to a neighbour when the
        // current line goes, and clearSelection below undoes that.
        const bool wasSelected = SelectedRow(list) == index;
        // takeItem gives up the list's ownership of the item, so it has to be deleted here.
        delete list->takeItem(index);
        if (wasSelected)
            list->clearSelection();
        return count - 1;
    }
    case LB_GETCOUNT:
        return count;
    case LB_GETCURSEL:
        return SelectedRow(list);
    case LB_SETCURSEL:
        if (index < 0 || index >= count) {
            list->clearSelection();
            return LB_ERR;
        }
        list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        return index;
    case LB_GETTEXTLEN:
        return index >= 0 && index < count ? static_cast<LRESULT>(ToCp932(list->item(index)->text()).size()) : LB_ERR;
    case LB_GETTEXT: {
        if (index < 0 || index >= count || lParam == 0)
            return LB_ERR;
        const std::string t = ToCp932(list->item(index)->text());
        // As with combo boxes, the buffer must hold the length from LB_GETTEXTLEN plus the NUL.
        std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
        return static_cast<LRESULT>(t.size());
    }
    case LB_RESETCONTENT:
        list->clear();
        return 0;
    default:
        return 0;
    }
}

LRESULT TrackbarMessage(Window* w, UINT message, WPARAM, LPARAM lParam)
{
    auto* slider = static_cast<QSlider*>(w->widget.data());
    const QSignalBlocker quiet(slider);
    // The high end never falls below the low one: raising the minimum of 0..10 to 20 gives 20..20.
    // The page step is a fifth of the range but at least 1, so 0..100 steps by 20 and 0..3 by 1.
    const auto setRange = [slider](int low, int high) {
        slider->setRange(low, std::max(low, high));
        slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / 5));
    };
    switch (message) {
    case TBM_GETPOS:
        return slider->value();
    case TBM_GETRANGEMIN:
        return slider->minimum();
    case TBM_GETRANGEMAX:
        return slider->maximum();
    case TBM_SETPOS:
        slider->setValue(static_cast<int>(lParam));
        return 0;
    // An lParam of 0x0064FFF6 sets -10..100; without the SHORT casts the low end would read as
    // 65526.
    case TBM_SETRANGE:
        // Both ends are signed 16-bit values.
        setRange(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                 static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))));
        return 0;
    case TBM_SETRANGEMIN:
        setRange(static_cast<int>(lParam), slider->maximum());
        return 0;
    case TBM_SETRANGEMAX:
        setRange(slider->minimum(), static_cast<int>(lParam));
        return 0;
    default:
        return 0;
    }
}

LRESULT TabMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* tab = static_cast<TabControl*>(w->widget.data());
    QTabBar* bar = tab->Bar();
    // Qt also reports a change when the first tab inserted becomes current, so the flag covers
    // inserting as well as selecting.
    tab->quiet = true;
    struct Loud {
        TabControl* t;
        ~Loud() { t->quiet = false; }
    } loud{tab};
    const auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (message) {
    case TCM_GETITEMCOUNT:
        return bar->count();
    case TCM_INSERTITEMA: {
        const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
        if (item == nullptr || index < 0)
            return -1;
        // pszText counts only when the mask says so; otherwise it is not read and the tab gets an
        // empty label.
        const QString text = (item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr ? FromCp932(item->pszText) : QString();
        const int at = bar->insertTab(std::min(index, bar->count()), text);
        tab->updateGeometry();
        return at;
    }
    case TCM_GETCURSEL:
        return bar->currentIndex();
    case TCM_SETCURSEL: {
        if (index < 0 || index >= bar->count())
            return -1;
        const int previous = bar->currentIndex();
        bar->setCurrentIndex(index);
        return previous;
    }
    case TCM_ADJUSTRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        if (rc == nullptr)
            return 0;
        const QRect d = tab->DisplayRect();
        const int left = d.left();
        const int top = d.top();
        // Computed from left plus width because QRect::right() is one pixel less than the
        // exclusive edge a RECT uses.
        const int right = tab->width() - (d.left() + d.width());
        const int bottom = tab->height() - (d.top() + d.height());
        // For a 300x200 control whose display area is 292x172 at (4, 24), the margins are 4, 24, 4
        // and 4. FALSE turns 0,0,300,200 into 4,24,296,196, and TRUE turns that back.
        const int sign = wParam != 0 ? -1 : 1; // TRUE: from a display area to the window
        rc->left += sign * left;
        rc->top += sign * top;
        rc->right -= sign * right;
        rc->bottom -= sign * bottom;
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace
} // namespace qdlg::detail

namespace qdlg {

using namespace detail;

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The widget pointer becomes null once Qt deletes the widget, even if the record is still
    // there; the casts further down depend on this check.
    Window* w = Find(window);
    if (w == nullptr || w->widget == nullptr)
        return 0;
    // Handled ahead of the kinds, so a dialog's procedure does not see these three when they are
    // sent through here.
    switch (message) {
    case WM_SETTEXT:
        return SetWidgetText(w, FromCp932(TextArg(lParam))) ? TRUE : FALSE;
    case WM_GETTEXT:
        // wParam is the buffer's size with the NUL included; the answer leaves the NUL out.
        return CopyOut(ToCp932(WidgetText(w)), reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(ToCp932(WidgetText(w)).size());
    default:
        break;
    }
    switch (w->kind) {
    case Kind::Dialog:
        return CallProc(w, message, wParam, lParam);
    case Kind::CheckBox: {
        auto* check = static_cast<QAbstractButton*>(w->widget.data());
        if (message == BM_GETCHECK)
            return check->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        if (message == BM_SETCHECK)
            check->setChecked(wParam == BST_CHECKED);
        return 0;
    }
    case Kind::Edit:
        switch (message) {
        // The value is capped before it is narrowed, so a huge WPARAM cannot become a negative
        // limit. Only the limit is stored; text already in the edit stays as it is.
        case EM_LIMITTEXT:
            // 0 means as much as an edit takes.
            w->textLimit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
            return 0;
        case EM_GETLIMITTEXT:
            return w->textLimit;
        case EM_GETMODIFY:
            return w->modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            w->modified = wParam != 0;
            return 0;
        default:
            return 0;
        }
    case Kind::ComboBox:
        return ComboMessage(w, message, wParam, lParam);
    case Kind::ListBox:
        return ListMessage(w, message, wParam, lParam);
    case Kind::Trackbar:
        return TrackbarMessage(w, message, wParam, lParam);
    case Kind::Tab:
        return TabMessage(w, message, wParam, lParam);
    case Kind::PushButton:
    case Kind::GroupBox:
    case Kind::Static:
        break;
    }
    return 0;
}

} // namespace qdlg
