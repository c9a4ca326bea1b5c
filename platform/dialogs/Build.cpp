// Dialogs made from their templates: one Qt widget per control, laid out in
// grids that keep the template's order and sizes.
#include "platform/dialogs/Internal.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

#include <algorithm>
#include <cstring>

namespace qdlg::detail {
namespace {

// Paints the frame of a tab control's display area, as a tab widget does.
class TabFrame : public QWidget {
public:
    // Clicks and moves pass through the frame. The tab control creates it first, so it lies under
    // the bar and the pane among their parent's children.
    explicit TabFrame(TabControl* tab) : QWidget(tab), m_tab(tab) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionTabWidgetFrame opt;
        opt.initFrom(this);
        opt.rect = rect();
        opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        opt.shape = QTabBar::RoundedNorth;
        opt.tabBarSize = m_tab->Bar()->sizeHint();
        // The bar and this frame are siblings, so the bar's geometry is in the tab control's
        // coordinates. Subtracting the frame's own position gives it in the frame's: a bar at y 0
        // with the frame at y 28 becomes y -28.
        const QRect bar = m_tab->Bar()->geometry().translated(-pos());
        opt.tabBarRect = bar;
        const int current = m_tab->Bar()->currentIndex();
        // A bar without tabs answers -1 as its current index; the selected rectangle then stays
        // empty.
        if (current >= 0)
            opt.selectedTabRect = m_tab->Bar()->tabRect(current).translated(bar.topLeft());
        p.drawPrimitive(QStyle::PE_FrameTabWidget, opt);
    }

private:
    TabControl* m_tab;
};

// Maps a template's class name to the kind of widget Make builds. A null or unlisted class name
// ends as Static. It never answers Kind::Dialog; only CreateDialogParamA gives a record that kind.
Kind KindOf(const DialogItem& item)
{
    const char* c = item.className != nullptr ? item.className : "";
    if (std::strcmp(c, WC_BUTTONA) == 0) {
        // Button types are values in the low four bits, not separate flags, so they are compared
        // after masking: style 0x10003 (WS_TABSTOP and BS_AUTOCHECKBOX) leaves 3, a check box.
        // BS_DEFPUSHBUTTON (1) takes the default branch and is told apart again in Make.
        switch (item.style & BS_TYPEMASK) {
        case BS_AUTOCHECKBOX:
            return Kind::CheckBox;
        case BS_GROUPBOX:
            return Kind::GroupBox;
        default:
            return Kind::PushButton;
        }
    }
    if (std::strcmp(c, WC_EDITA) == 0)
        return Kind::Edit;
    if (std::strcmp(c, WC_COMBOBOXA) == 0)
        return Kind::ComboBox;
    if (std::strcmp(c, WC_LISTBOXA) == 0)
        return Kind::ListBox;
    if (std::strcmp(c, TRACKBAR_CLASSA) == 0)
        return Kind::Trackbar;
    if (std::strcmp(c, WC_TABCONTROLA) == 0)
        return Kind::Tab;
    return Kind::Static;
}

QString Utf8(const char* text) { return QString::fromUtf8(text != nullptr ? text : ""); }

// Here rows and columns are the counts in use, so as indexes they name the first free row and
// column. Giving that empty track the only stretch gathers the extra space below or right of the
// controls. Each direction is decided on its own: a template may name rows and leave the columns
// to the default.
void ApplyStretch(QGridLayout* grid, const DialogStretch& stretch, int rows, int columns)
{
    if (stretch.rows.empty())
        grid->setRowStretch(rows, 1);
    for (short r : stretch.rows)
        grid->setRowStretch(r, 1);
    if (stretch.columns.empty())
        grid->setColumnStretch(columns, 1);
    for (short c : stretch.columns)
        grid->setColumnStretch(c, 1);
}

// Builds the widgets and the Window records for one dialog. Fill and Make call each other for
// group boxes, so nested controls get their own grid but land in the same flat control list of the
// dialog.
class Builder {
public:
    Builder(Window* dialog, DialogUnits units) : m_dialog(dialog), m_units(units) {}

    // Adds the items in template order. That order is also the creation order, which Qt's Tab key
    // follows by default, and the order of the dialog's controls list, which CreateDialogParamA
    // searches for the first tab stop.
    void Fill(QWidget* container, QGridLayout* grid, const std::vector<DialogItem>& items, const DialogStretch& stretch)
    {
        int rows = 0;
        int columns = 0;
        for (const DialogItem& item : items) {
            QWidget* w = Make(container, item);
            if (w == nullptr)
                continue;
            const DialogCell& c = item.cell;
            // Keeps the furthest end of any cell: a control at row 2 with rowSpan 2 raises rows to
            // 4, and ApplyStretch may then use row 4 as the empty one.
            rows = std::max(rows, c.row + c.rowSpan);
            columns = std::max(columns, c.column + c.columnSpan);
            grid->addWidget(w, c.row, c.column, c.rowSpan, c.columnSpan, AlignmentOf(KindOf(item), c));
        }
        ApplyStretch(grid, stretch, rows, columns);
    }

private:
    static Qt::Alignment AlignmentOf(Kind kind, const DialogCell& cell)
    {
        const Qt::Alignment h = cell.alignRight ? Qt::AlignRight : Qt::AlignLeft;
        switch (kind) {
        case Kind::GroupBox:
        case Kind::Tab:
            // An empty alignment makes a grid item fill its cell; any flag would hold it at its
            // size hint instead.
            return {};
        case Kind::ListBox:
            return h | Qt::AlignTop;
        default:
            return h | Qt::AlignVCenter;
        }
    }

    // Records the widget as a control of the dialog. The owner is the dialog even for a control
    // inside a group box, so its notifications go to the dialog procedure. Register takes
    // ownership of the record; the controls list keeps a plain pointer to it.
    Window* Add(Kind kind, const DialogItem& item, QWidget* widget)
    {
        auto record = std::make_unique<Window>();
        record->kind = kind;
        record->id = item.id;
        record->style = item.style;
        record->owner = m_dialog;
        record->widget = widget;
        Window* w = Register(std::move(record));
        m_dialog->controls.push_back(w);
        return w;
    }

    QWidget* Make(QWidget* parent, const DialogItem& item)
    {
        const Kind kind = KindOf(item);
        const int width = m_units.X(item.cx);
        const int height = m_units.Y(item.cy);
        switch (kind) {
        case Kind::GroupBox: {
            auto* box = new QGroupBox(Utf8(item.text), parent);
            box->setMinimumSize(width, height);
            // The group box is recorded before Fill adds its children, so it comes before them in
            // the controls list, as in the template.
            Add(kind, item, box);
            auto* grid = new QGridLayout(box);
            Fill(box, grid, item.children, item.stretch);
            return box;
        }
        case Kind::CheckBox: {
            auto* check = new QCheckBox(Utf8(item.text), parent);
            check->setMinimumWidth(width);
            Window* w = Add(kind, item, check);
            // The signal handlers capture the handle, not the Window pointer, and look it up each
            // time. Handles are never reused, so a signal that arrives after the control is
            // destroyed finds no record instead of a stale one.
            const HWND h = w->handle;
            QObject::connect(check, &QCheckBox::clicked, check, [h] { SendCommand(Find(h), BN_CLICKED); });
            return check;
        }
        case Kind::PushButton: {
            auto* button = new QPushButton(Utf8(item.text), parent);
            // With auto-default off, a button does not become the default by taking the focus. The
            // default mark follows the template's style alone, the same bits
            // DialogWidget::keyPressEvent checks when Enter is pressed.
            button->setAutoDefault(false);
            button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            button->setMinimumWidth(width);
            Window* w = Add(kind, item, button);
            const HWND h = w->handle;
            QObject::connect(button, &QPushButton::clicked, button, [h] { SendCommand(Find(h), BN_CLICKED); });
            return button;
        }
        case Kind::Edit: {
            auto* edit = new LineEdit(width, parent);
            edit->setReadOnly((item.style & ES_READONLY) != 0);
            if ((item.style & ES_CENTER) != 0)
                edit->setAlignment(Qt::AlignCenter);
            Window* w = Add(kind, item, edit);
            // Set after Add because the validator needs the record, where it finds the byte limit
            // and the size of the last text.
            edit->setValidator(new Cp932LimitValidator(w, edit));
            const HWND h = w->handle;
            // textEdited comes only from the user's typing, while textChanged below also follows
            // text set by the program. Qt emits textEdited first, so the modified flag is already
            // set when the procedure gets EN_CHANGE.
            QObject::connect(edit, &QLineEdit::textEdited, edit, [h] {
                if (Window* e = Find(h))
                    e->modified = true;
            });
            QObject::connect(edit, &QLineEdit::textChanged, edit, [h](const QString& text) {
                if (Window* e = Find(h))
                    e->textBytes = ToCp932(text).size();
                SendCommand(Find(h), EN_CHANGE);
            });
            return edit;
        }
        case Kind::ComboBox: {
            auto* combo = new QComboBox(parent);
            combo->setMinimumWidth(width);
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            const bool editable = (item.style & CBS_TYPEMASK) == CBS_DROPDOWN;
            Window* w = Add(kind, item, combo);
            const HWND h = w->handle;
            if (editable) {
                // The line edit exists only once the combo box is editable, so this has to come
                // before the connection to lineEdit() below.
                combo->setEditable(true);
                // Without these two settings Qt would add the typed text to the list on Enter and
                // complete it to a matching item while the user types.
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCompleter(nullptr);
                // Typing leaves the list without a selection, as on Windows.
                QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [h] {
                    if (Window* c = Find(h)) {
                        c->selection = -1;
                        SendCommand(c, CBN_EDITCHANGE);
                    }
                });
            }
            // activated is emitted for the user's choices only, not for an index set by the
            // program. The selection is stored first, so a procedure that asks for it during
            // CBN_SELCHANGE gets the new index.
            QObject::connect(combo, &QComboBox::activated, combo, [h](int index) {
                if (Window* c = Find(h)) {
                    c->selection = index;
                    SendCommand(c, CBN_SELCHANGE);
                }
            });
            return combo;
        }
        case Kind::ListBox: {
            auto* list = new QListWidget(parent);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAsNeeded
                                                                             : Qt::ScrollBarAlwaysOff);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setFixedWidth(width);
            list->setMinimumHeight(height);
            Window* w = Add(kind, item, list);
            const HWND h = w->handle;
            if ((item.style & LBS_NOTIFY) != 0) {
                // Only the user's choices notify; the list box messages do not.
                QObject::connect(list, &QListWidget::currentRowChanged, list, [h] {
                    Window* l = Find(h);
                    if (l != nullptr && !l->quiet)
                        SendCommand(l, LBN_SELCHANGE);
                });
            }
            return list;
        }
        case Kind::Trackbar: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            slider->setTickPosition((item.style & TBS_NOTICKS) != 0 ? QSlider::NoTicks : QSlider::TicksBelow);
            slider->setRange(0, 100);
            slider->setPageStep(20);
            slider->setFixedWidth(width);
            Add(kind, item, slider);
            return slider;
        }
        case Kind::Tab: {
            auto* tab = new TabControl(parent);
            tab->setMinimumSize(width, height);
            Window* w = Add(kind, item, tab);
            // CreateDialogParamA looks here to place child dialogs as pages. The dialog holds one
            // such pointer, so a template's last tab control is the one that gets them.
            m_dialog->tab = w;
            const HWND h = w->handle;
            // currentChanged also fires for changes made by the program, and when the first tab is
            // inserted. The quiet flag keeps those from reaching the procedure as TCN_SELCHANGE.
            QObject::connect(tab->Bar(), &QTabBar::currentChanged, tab, [h](int) {
                Window* t = Find(h);
                auto* control = t != nullptr ? static_cast<TabControl*>(t->widget.data()) : nullptr;
                if (control == nullptr || control->quiet || t->owner == nullptr)
                    return;
                // The header lives on the stack and is valid only during the call, so the
                // procedure must not keep the pointer from lParam.
                NMHDR hdr{h, static_cast<UINT_PTR>(t->id), TCN_SELCHANGE};
                CallProc(t->owner, WM_NOTIFY, static_cast<WPARAM>(t->id), reinterpret_cast<LPARAM>(&hdr));
            });
            return tab;
        }
        // KindOf does not answer Dialog; it is listed so that the switch names every kind it can
        // be given. Both leave the switch and become a label.
        case Kind::Static:
        case Kind::Dialog:
            break;
        }
        auto* label = new QLabel(Utf8(item.text), parent);
        label->setMinimumWidth(width);
        Add(Kind::Static, item, label);
        return label;
    }

    Window* m_dialog;
    DialogUnits m_units;
};

} // namespace

void DialogWidget::closeEvent(QCloseEvent* event)
{
    // The dialog procedure decides (destroy, hide or keep).
    event->ignore();
    CallProc(FindWidget(this), WM_CLOSE, 0, 0);
}

// Gets the keys that the focused control left unhandled, as Qt passes them up from parent to
// parent. A page ignores them, so they go on to the top-level dialog, where Escape and Enter are
// decided.
void DialogWidget::keyPressEvent(QKeyEvent* event)
{
    Window* dialog = FindWidget(this);
    if (dialog == nullptr || dialog->owner != nullptr) {
        event->ignore(); // a page: its top-level dialog decides
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CallProc(dialog, WM_CLOSE, 0, 0);
        return;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        event->ignore();
        return;
    }
    // Enter presses the focused push button, else the default one.
    Window* focused = FindWidget(QApplication::focusWidget());
    if (focused != nullptr && focused->kind == Kind::PushButton) {
        static_cast<QPushButton*>(focused->widget.data())->click();
        return;
    }
    // Merges the dialog's own controls with those of its pages, own controls first, because a
    // default button may sit on a page. The first match in that order is pressed.
    std::vector<Window*> all = dialog->controls;
    for (Window* page : dialog->pages)
        all.insert(all.end(), page->controls.begin(), page->controls.end());
    for (Window* c : all) {
        // isVisibleTo(this) leaves out buttons on hidden pages, so the default button of an
        // unselected tab is not pressed.
        if (c->kind == Kind::PushButton && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && c->widget != nullptr &&
            c->widget->isEnabled() && c->widget->isVisibleTo(this)) {
            static_cast<QPushButton*>(c->widget.data())->click();
            return;
        }
    }
    event->ignore();
}

TabControl::TabControl(QWidget* parent) : QWidget(parent)
{
    auto* frame = new TabFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    m_bar = new QTabBar(this);
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_pane = new QWidget(this);
    m_pages = new QGridLayout(m_pane);
    m_pages->setContentsMargins(0, 0, 0, 0);
    // TabFrame paints from the current tab's rectangle, so a change of tab has to repaint it.
    QObject::connect(m_bar, &QTabBar::currentChanged, this, [this] { update(); });
    m_bar->raise();
}

// Puts each page in the same grid cell, so they lie on top of each other and the pane takes the
// largest size in each direction: pages of 300x200 and 250x240 need 300x240.
void TabControl::AddPage(QWidget* page)
{
    // Hidden pages keep their room, so the display area never jumps.
    QSizePolicy policy = page->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    page->setSizePolicy(policy);
    m_pages->addWidget(page, 0, 0);
    // The size hints may have grown, so the surrounding layout must ask again. Place runs as well
    // because a resize event comes only if the size really changes.
    updateGeometry();
    Place();
}

namespace {

// The style's rectangles of a tab widget of this size.
struct TabRects {
    QRect bar;
    QRect panel;
    QRect contents;
};

// Asks the style where a QTabWidget of the given size would put its parts, so this control matches
// the desktop's look. The answers are relative to the top left of w. The bar is cut to the
// available width, so it cannot reach past the control.
TabRects RectsOf(const QWidget* w, const QTabBar* bar, const QSize& size)
{
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(w);
    opt.rect = QRect(QPoint(0, 0), size);
    opt.lineWidth = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
    opt.shape = QTabBar::RoundedNorth;
    QSize barSize = bar->sizeHint();
    barSize.setWidth(std::min(barSize.width(), size.width()));
    opt.tabBarSize = barSize;
    TabRects r;
    r.bar = w->style()->subElementRect(QStyle::SE_TabWidgetTabBar, &opt, w);
    r.panel = w->style()->subElementRect(QStyle::SE_TabWidgetTabPane, &opt, w);
    r.contents = w->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &opt, w);
    return r;
}

// Turns a size for the pages into one for the whole control. It measures how much the style takes
// from a large sample size: if 1000x1000 leaves contents of 990x960, the borders and bar cost
// 10x40, and 300x200 of contents needs 310x240. The width also grows to hold the whole tab bar.
QSize AddBorders(const QWidget* w, const QTabBar* bar, QSize contents)
{
    const QSize probe(1000, 1000);
    const TabRects r = RectsOf(w, bar, probe);
    const QSize extra(probe.width() - r.contents.width(), probe.height() - r.contents.height());
    QSize s = contents + extra;
    s.setWidth(std::max(s.width(), bar->sizeHint().width() + extra.width()));
    return s;
}

} // namespace

// The frame, bar and pane are in no layout, so this places them by hand on every resize and after
// a page is added.
void TabControl::Place()
{
    const TabRects r = RectsOf(this, m_bar, size());
    m_bar->setGeometry(r.bar);
    m_pane->setGeometry(r.contents);
    // Only direct children are searched, so a widget with the same object name inside a page is
    // not taken for the frame.
    if (auto* frame = findChild<QWidget*>(QStringLiteral("frame"), Qt::FindDirectChildrenOnly))
        frame->setGeometry(r.panel);
    // The style may let the tabs overlap the panel's edge; the bar has to stay on top for the
    // selected tab to cover that edge.
    m_bar->raise();
}

QRect TabControl::DisplayRect() const { return RectsOf(this, m_bar, size()).contents; }

QSize TabControl::sizeHint() const { return AddBorders(this, m_bar, m_pages->sizeHint()); }

QSize TabControl::minimumSizeHint() const { return AddBorders(this, m_bar, m_pages->minimumSize()); }

void TabControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Place();
}

QSize LineEdit::sizeHint() const
{
    QSize s = QLineEdit::sizeHint();
    // The text and the frame's margins, as a line edit measures them.
    const QMargins m = textMargins() + contentsMargins();
    // Width of the current text plus its margins, with 4 pixels on each side. With no other
    // margins, a text of 120 pixels gives 128, which wins over a minimum of 100; a text of 60
    // gives 68 and the minimum stays.
    const int text = fontMetrics().horizontalAdvance(this->text()) + m.left() + m.right() + 2 * 4;
    s.setWidth(std::max(m_minimumWidth, text));
    return s;
}

QValidator::State Cp932LimitValidator::validate(QString& input, int&) const
{
    // Looked up by handle each time. Once the record is gone there is no limit to apply, so any
    // text passes.
    const Window* edit = Find(m_edit);
    if (edit == nullptr)
        return Acceptable;
    const std::size_t bytes = ToCp932(input).size();
    if (bytes <= static_cast<std::size_t>(edit->textLimit))
        return Acceptable;
    // Over the limit (a text the program set): only a change that does not
    // lengthen it. The line edit already holds the new text here.
    return bytes <= edit->textBytes ? Acceptable : Invalid;
}

} // namespace qdlg::detail

namespace qdlg {

using namespace detail;

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam)
{
    EnsureApplication();
    FreeDeadWidgets();
    // Templates are found by integer id only, carried in the pointer value as MAKEINTRESOURCEA
    // makes it; a real string name is refused.
    if (templateName == nullptr || !IS_INTRESOURCE(templateName))
        return nullptr;
    const DialogTemplate* t = FindResource(static_cast<int>(reinterpret_cast<std::uintptr_t>(templateName)));
    if (t == nullptr)
        return nullptr;
    Window* parentWindow = Find(parent);
    const bool child = (t->style & WS_CHILD) != 0;
    // Checked before anything is registered, so a refused child leaves no record behind.
    if (child && (parentWindow == nullptr || parentWindow->kind != Kind::Dialog))
        return nullptr;

    auto record = std::make_unique<Window>();
    record->kind = Kind::Dialog;
    record->style = t->style;
    record->proc = dialogProc;
    // A top-level dialog gets no owner even when a parent was passed. keyPressEvent relies on
    // this: a null owner marks the dialog that handles Escape and Enter.
    record->owner = child ? parentWindow : nullptr;
    Window* dialog = Register(std::move(record));

    QWidget* widget = nullptr;
    if (child) {
        Window* tab = parentWindow->tab;
        auto* tabControl = tab != nullptr ? static_cast<TabControl*>(tab->widget.data()) : nullptr;
        // A page lives in the tab control's pane. If the parent dialog has no tab control, the
        // child is parented to the dialog's own widget.
        widget = new DialogWidget(tabControl != nullptr ? tabControl->Pane() : parentWindow->widget.data());
        if (tabControl != nullptr)
            tabControl->AddPage(widget);
        parentWindow->pages.push_back(dialog);
    } else {
        widget = new DialogWidget(nullptr);
        // CustomizeWindowHint turns off Qt's default title bar buttons, so the close button
        // appears only when the template has WS_SYSMENU.
        widget->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               ((t->style & WS_SYSMENU) != 0 ? Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                                             : Qt::WindowFlags()));
        widget->setWindowTitle(Utf8(t->caption));
    }
    // An explicit hide keeps a page from appearing together with its parent; it then shows only
    // when asked to.
    widget->hide();
    dialog->widget = widget;

    const DialogUnits units = UnitsOf(widget);
    auto* grid = new QGridLayout(widget);
    Builder builder(dialog, units);
    builder.Fill(widget, grid, t->items, t->stretch);
    if (!child) {
        // At least the template's size, and no smaller than what it holds.
        const QMargins m = grid->contentsMargins();
        // The spacer lies inside the layout's margins, so they are taken off first: a template
        // width of 400 pixels with margins of 9 on each side gives a spacer of 382, and the dialog
        // comes to 400 again.
        const int w = std::max(0, units.X(t->cx) - m.left() - m.right());
        const int h = std::max(0, units.Y(t->cy) - m.top() - m.bottom());
        // Spans the whole grid and shares its cells with the controls, which sets a minimum for
        // the total without adding a row or column. It must follow Fill, since the row and column
        // counts are only known then.
        grid->addItem(new QSpacerItem(w, h, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 0,
                      std::max(1, grid->rowCount()), std::max(1, grid->columnCount()));
        if ((t->style & DS_MODALFRAME) != 0)
            grid->setSizeConstraint(QLayout::SetFixedSize);
        widget->adjustSize();
    }

    // Saved before the procedure runs, because the dialog pointer may be dead after WM_INITDIALOG
    // while the handle can still be looked up.
    const HWND handle = dialog->handle;
    HWND firstStop = nullptr;
    for (Window* c : dialog->controls)
        if ((c->style & WS_TABSTOP) != 0) {
            firstStop = c->handle;
            break;
        }
    // Sent once all controls exist and a top-level dialog has its size, so the procedure can fill
    // and measure them. The answer is not used: the first tab stop is passed in wParam, but no
    // focus is set here.
    CallProc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstStop), initParam);
    dialog = Find(handle); // the procedure may have destroyed it
    if (dialog == nullptr)
        return nullptr;
    if ((t->style & WS_VISIBLE) != 0)
        qdlg::ShowWindow(handle, SW_SHOW);
    return handle;
}

} // namespace qdlg
