// Message boxes of the dialogs: Qt's, on the desktop; platform/win32's
// (stderr and the test sink) where no box can be shown.
#include "platform/dialogs/Internal.h"
#include "platform/win32/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace qdlg {

using namespace detail;

namespace {

bool CanShowBoxes()
{
    if (std::getenv("QUORVANE_NO_MESSAGE_BOX") != nullptr)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    EnsureApplication();
    if (!CanShowBoxes())
        return ::MessageBoxA(nullptr, text, caption, type);
    const QString body = FromCp932(text != nullptr ? text : "");
    const QString title = FromCp932(caption != nullptr ? caption : "Error");
    std::fprintf(stderr, "[%s] %s\n", title.toUtf8().constData(), body.toUtf8().constData());

    const UINT icon = type & MB_ICONMASK;
    const QMessageBox::Icon qtIcon = icon == MB_ICONERROR         ? QMessageBox::Critical
                                     : icon == MB_ICONWARNING     ? QMessageBox::Warning
                                     : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                                                  : QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((type & 0xF) == MB_OKCANCEL)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if ((type & 0xF) == MB_YESNO)
        buttons = QMessageBox::Yes | QMessageBox::No;
    const Window* o = Find(owner);
    QWidget* parent = o != nullptr && o->widget != nullptr ? o->widget->window() : nullptr;
    QMessageBox box(qtIcon, title, body, buttons, parent);
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

} // namespace qdlg
