// Window calls on dialogs and controls: life, visibility, place, texts,
// check state and focus.
#include "platform/dialogs/Internal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace qdlg::detail {
namespace {

// The dialog hears WM_DESTROY before its pages do. Nothing is removed here; DestroyWindow does
// that afterwards, so the records still exist when the procedure is called.
void SendDestroy(Window* dialog)
{
    const HWND h = dialog->handle;
    CallProc(dialog, WM_DESTROY, 0, 0);
    // The procedure may have destroyed its own dialog, which frees the record, so the old pointer
    // is replaced by a fresh lookup.
    dialog = Find(h);
    if (dialog == nullptr)
        return;
    const std::vector<Window*> pages = dialog->pages;
    for (Window* page : pages) {
        const HWND p = page->handle;
        if (Window* alive = Find(p))
            SendDestroy(alive);
    }
}

bool IsTopLevel(const Window* w) { return w->kind == Kind::Dialog && w->owner == nullptr; }

// An owned dialog counts as docked when its owner has a tab control; without one it is placed
// freely by MoveWindow.
bool IsDockedPage(const Window* w)
{
    return w->kind == Kind::Dialog && w->owner != nullptr && w->owner->tab != nullptr;
}

// Right and bottom are exclusive, as in a Win32 RECT. QRect::right() is one less: left 10 and
// width 100 give 110 here, not 109.
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

} // namespace
} // namespace qdlg::detail

namespace qdlg {

using namespace detail;

// Controls get no WM_DESTROY of their own. The result is TRUE even if the procedure removed the
// window first.
BOOL DestroyWindow(HWND window)
{
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    if (w->kind == Kind::Dialog)
        SendDestroy(w);
    // The procedure may have destroyed it already.
    if (Window* alive = Find(window))
        Unregister(alive);
    return TRUE;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr ? TRUE : FALSE; }

// Returns the earlier visibility, not success, so FALSE also comes back when a hidden window was
// shown. Any command other than SW_HIDE simply shows the widget.
BOOL ShowWindow(HWND window, int command)
{
    Window* w = Find(window);
    if (w == nullptr || w->widget == nullptr)
        return FALSE;
    const BOOL wasVisible = w->widget->isVisible() ? TRUE : FALSE;
    if (command == SW_HIDE) {
        w->widget->hide();
        return wasVisible;
    }
    w->widget->show();
    if (IsTopLevel(w)) {
        w->widget->raise();
        w->widget->activateWindow();
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND window)
{
    Window* w = Find(window);
    if (w == nullptr || w->widget == nullptr)
        return FALSE;
    // Only schedules a repaint; the painting happens later, from the event loop.
    w->widget->update();
    return TRUE;
}

BOOL IsWindowVisible(HWND window)
{
    Window* w = Find(window);
    // Qt's isVisible also needs the ancestors to be shown, so a control in a hidden dialog gives
    // FALSE.
    return w != nullptr && w->widget != nullptr && w->widget->isVisible() ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    Window* w = Find(window);
    if (w == nullptr || w->widget == nullptr)
        return FALSE;
    if (IsTopLevel(w)) {
        w->widget->move(x, y);
        const QLayout* layout = w->widget->layout();
        // A layout with SetFixedSize dictates the size itself, so only the position is applied
        // then. Otherwise the request is raised to the minimum: width 200 with a minimum of 320
        // becomes 320.
        if (layout == nullptr || layout->sizeConstraint() != QLayout::SetFixedSize)
            w->widget->resize(std::max(width, w->widget->minimumWidth()), std::max(height, w->widget->minimumHeight()));
    } else if (w->kind == Kind::Dialog && !IsDockedPage(w)) {
        w->widget->setGeometry(x, y, width, height);
    }
    // Pages and controls keep the place their layout gives them.
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    Window* w = Find(window);
    if (w == nullptr || w->widget == nullptr || rect == nullptr)
        return FALSE;
    QWidget* widget = w->widget;
    if (widget->isWindow()) {
        // Pages added since the last event loop turn may have grown it: the
        // size asked for is the one it is about to have.
        if (QLayout* layout = widget->layout())
            layout->activate();
        *rect = ToRect(widget->frameGeometry());
    } else {
        *rect = ToRect(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    Window* w = Find(window);
    if (w == nullptr || w->widget == nullptr || rect == nullptr)
        return FALSE;
    *rect = RECT{0, 0, w->widget->width(), w->widget->height()};
    return TRUE;
}

// A null handle stands for the screen, while an unknown one gives 0. Zero is also the result when
// both origins coincide, so it does not prove failure.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    const Window* a = Find(from);
    const Window* b = Find(to);
    if ((from != nullptr && a == nullptr) || (to != nullptr && b == nullptr))
        return 0;
    const QPoint origin(0, 0);
    const QPoint fromScreen = a != nullptr ? a->widget->mapToGlobal(origin) : origin;
    const QPoint toScreen = b != nullptr ? b->widget->mapToGlobal(origin) : origin;
    // With from at (300,200) and to at (100,150) the shift is (200,50), and the point (5,5)
    // becomes (205,55).
    const QPoint d = fromScreen - toScreen;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += d.x();
        points[i].y += d.y();
    }
    // The shift is packed as two 16-bit halves, x low and y high; a shift of -10 appears as
    // 0xFFF6.
    return static_cast<int>(MAKELPARAM(static_cast<WORD>(d.x()), static_cast<WORD>(d.y())));
}

int GetSystemMetrics(int index)
{
    // Qt has no screen to ask before an application object exists.
    EnsureApplication();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 0;
    switch (index) {
    case SM_CXSCREEN:
        return screen->geometry().width();
    case SM_CYSCREEN:
        return screen->geometry().height();
    default:
        return 0;
    }
}

HWND GetDlgItem(HWND dialog, int id)
{
    const Window* d = Find(dialog);
    if (d == nullptr || d->kind != Kind::Dialog)
        return nullptr;
    // Only the dialog's own controls are searched, not those of its pages. With duplicate ids the
    // first in the list wins.
    for (const Window* c : d->controls)
        if (c->id == id)
            return c->handle;
    return nullptr;
}

int GetDlgCtrlID(HWND control)
{
    const Window* c = Find(control);
    // 0 stands for a dialog or an unknown handle and cannot be told from a control whose id is 0.
    return c != nullptr && c->kind != Kind::Dialog ? c->id : 0;
}

HWND GetParent(HWND window)
{
    const Window* w = Find(window);
    return w != nullptr && w->owner != nullptr ? w->owner->handle : nullptr;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    return qdlg::SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int bufferSize)
{
    return static_cast<int>(qdlg::SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(bufferSize), reinterpret_cast<LPARAM>(buffer)));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    const HWND control = qdlg::GetDlgItem(dialog, id);
    return control != nullptr ? qdlg::SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferSize)
{
    const HWND control = qdlg::GetDlgItem(dialog, id);
    if (control == nullptr) {
        // Leaves an empty string for a missing control, so the caller does not read an unset
        // buffer.
        if (buffer != nullptr && bufferSize > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(qdlg::GetWindowTextA(control, buffer, bufferSize));
}

// TRUE says only that the control exists; the answer to BM_SETCHECK is dropped.
BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    const HWND control = qdlg::GetDlgItem(dialog, id);
    if (control == nullptr)
        return FALSE;
    qdlg::SendMessageA(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    const HWND control = qdlg::GetDlgItem(dialog, id);
    // A missing control looks the same as an unchecked one.
    return control != nullptr ? static_cast<UINT>(qdlg::SendMessageA(control, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND control = qdlg::GetDlgItem(dialog, id);
    return control != nullptr ? qdlg::SendMessageA(control, message, wParam, lParam) : 0;
}

HWND GetFocus()
{
    if (QCoreApplication::instance() == nullptr)
        return nullptr;
    // Focus may sit on a widget inside a control; FindWidget climbs to the registered one.
    const Window* w = FindWidget(QApplication::focusWidget());
    return w != nullptr ? w->handle : nullptr;
}

HWND SetFocus(HWND window)
{
    // Read before the focus moves. Null is returned both on failure and when nothing registered
    // had the focus.
    const HWND previous = GetFocus();
    Window* w = Find(window);
    if (w == nullptr || w->widget == nullptr)
        return nullptr;
    w->widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes)
{
    // The size check is the only use made of the structure; which classes it asks for is not
    // looked at.
    if (classes == nullptr || classes->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    EnsureApplication();
    return TRUE;
}

} // namespace qdlg
