// The dialog layer's own state: one record per window (dialog or control)
// behind each handle, and the Qt widgets that show them.
#pragma once

#include "platform/dialogs/Dialogs.h"

#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QValidator>
#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QApplication;

namespace qdlg::detail {

enum class Kind { Dialog, PushButton, CheckBox, GroupBox, Static, Edit, ComboBox, ListBox, Trackbar, Tab };

class TabControl;

struct Window {
    HWND handle = nullptr;
    Kind kind = Kind::Static;
    int id = IDC_STATIC;
    DWORD style = 0;
    // A control's dialog; a dialog's parent dialog (null for a top-level one).
    Window* owner = nullptr;
    QPointer<QWidget> widget;

    // Dialogs.
    DLGPROC proc = nullptr;
    std::vector<Window*> controls;
    std::vector<Window*> pages; // child dialogs
    Window* tab = nullptr;      // the dialog's tab control, if it has one

    // Controls.
    int textLimit = 0x7FFFFFFE; // edits: CP932 bytes
    bool modified = false;      // edits: changed by the user since the last set
    std::size_t textBytes = 0;  // edits: CP932 length of the text as it stands
    int selection = -1;         // editable combo boxes: the list item chosen, -1 after typing
    bool quiet = false;         // a message is changing it: no notification
    KeyHook keyHook;
};

// Pixels of dialog units in a font, as Windows computes them: the average
// width of the Latin letters over 4 and the line height over 8.
struct DialogUnits {
    int baseX = 6;
    int baseY = 13;
    int X(int units) const { return (units * baseX + 2) / 4; }
    int Y(int units) const { return (units * baseY + 4) / 8; }
};
DialogUnits UnitsOf(const QWidget* widget);

// The Qt application: the one that exists, or one this layer makes.
void EnsureApplication();

// Handles.
Window* Find(HWND handle);
Window* FindWidget(const QObject* object); // the nearest registered widget at or above it
Window* Register(std::unique_ptr<Window> window);
// Forgets the window and everything it holds; its widget is deleted later,
// when no Qt handler can be running on it.
void Unregister(Window* window);
void FreeDeadWidgets();
const DialogTemplate* FindResource(int id);

// Sends a message to a dialog's procedure; 0 when the dialog is gone.
LRESULT CallProc(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam);
void SendCommand(Window* control, WORD code);

// Texts.
QString FromCp932(std::string_view text);
std::string ToCp932(const QString& text);
// Copies at most size - 1 bytes and a NUL without cutting a character in
// two; answers the bytes copied.
int CopyOut(const std::string& text, char* buffer, int size);

// The top-level dialog widget: the close box and Enter and Escape become
// the dialog's messages.
class DialogWidget : public QWidget {
public:
    explicit DialogWidget(QWidget* parent) : QWidget(parent) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A tab strip over a framed display area, as a tab widget draws it; the
// pages are the dialog's child dialogs, shown and hidden by the program.
class TabControl : public QWidget {
public:
    explicit TabControl(QWidget* parent);
    QTabBar* Bar() const { return m_bar; }
    QWidget* Pane() const { return m_pane; }
    void AddPage(QWidget* page);
    // The display area in this widget's coordinates.
    QRect DisplayRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool quiet = false; // programmatic changes send no notification

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();
    QTabBar* m_bar;
    QWidget* m_pane;
    QGridLayout* m_pages;
};

// An edit: at least its template width, wider when its text needs it.
class LineEdit : public QLineEdit {
public:
    LineEdit(int minimumWidth, QWidget* parent) : QLineEdit(parent), m_minimumWidth(minimumWidth) {}
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_minimumWidth;
};

// Refuses typing that would make the text longer than the limit in CP932
// bytes; a text set by the program may be longer and can still be shortened.
class Cp932LimitValidator : public QValidator {
public:
    Cp932LimitValidator(Window* edit, QLineEdit* line) : QValidator(line), m_edit(edit->handle) {}
    State validate(QString& input, int& position) const override;

private:
    HWND m_edit;
};

// The key hooks' event filter, and WM_ACTIVATEAPP to the top-level dialogs
// when the program gains or loses the focus. Once per application.
void InstallHooks();
// Sends a message to every top-level dialog.
void BroadcastToTopLevel(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qdlg::detail
