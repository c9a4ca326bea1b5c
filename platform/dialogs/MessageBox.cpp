// Message boxes of the dialogs: Qt's, on the desktop; platform/win32's
// (stderr and the test sink) where no box can be shown. A program on SDL's
// window shows platform/win32's boxes through Qt as well (InstallQtMessageBoxes).
#include "platform/dialogs/Internal.h"
#include "platform/win32/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qdlg {

using namespace detail;

namespace {

// How often a box looks for a SIGTERM or a window's close meant to end the
// program (qplat::QuitAskedUnderBox): soon enough for a session's logout.
constexpr int kQuitWatchMs = 50;

bool CanShowBoxes()
{
    if (std::getenv("QUORVANE_NO_MESSAGE_BOX") != nullptr)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int RunBox(const QString& title, const QString& body, UINT type, QWidget* parent)
{
    if (qplat::QuitAskedUnderBox())
        return qplat::ClosedBoxAnswer(type);
    const UINT icon = type & MB_ICONMASK;
    const QMessageBox::Icon qtIcon = icon == MB_ICONERROR         ? QMessageBox::Critical
                                     : icon == MB_ICONWARNING     ? QMessageBox::Warning
                                     : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                                                  : QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((type & MB_TYPEMASK) == MB_OKCANCEL)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if ((type & MB_TYPEMASK) == MB_YESNO)
        buttons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(qtIcon, title, body, buttons, parent);
    // The program's own loop waits under the box; the box ends for it when
    // the program is asked to end, and the program's loop then quits.
    bool ending = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &box, [&box, &ending] {
        if (!ending && qplat::QuitAskedUnderBox()) {
            ending = true;
            box.done(0);
        }
    });
    watch.start(kQuitWatchMs);
    const int answer = box.exec();
    watch.stop();
    if (ending)
        return qplat::ClosedBoxAnswer(type);
    switch (answer) {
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

// Qt's platform for the desktop SDL's window is on, unless the user chose
// one: Qt must not go looking for a display SDL did not find (it aborts the
// process when it cannot connect). Empty when SDL is on neither.
const char* QtPlatformOfSdl()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr)
        return nullptr;
    if (std::strcmp(driver, "x11") == 0)
        return "xcb";
    if (std::strcmp(driver, "wayland") == 0)
        return "wayland;xcb";
    return nullptr;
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
    const Window* o = Find(owner);
    QWidget* parent = o != nullptr && o->widget != nullptr ? o->widget->window() : nullptr;
    return RunBox(title, body, type, parent);
}

int ShowQtMessageBox(const qplat::MessageBoxRecord& box)
{
    if (QCoreApplication::instance() == nullptr) {
        const char* platform = QtPlatformOfSdl();
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            if (platform == nullptr)
                return IDOK; // no desktop Qt could show it on; stderr has it
            setenv("QT_QPA_PLATFORM", platform, 1);
        }
    }
    EnsureApplication();
    return RunBox(QString::fromUtf8(box.caption.c_str()), QString::fromUtf8(box.text.c_str()), box.type, nullptr);
}

void InstallQtMessageBoxes() { qplat::SetMessageBoxPresenter(&ShowQtMessageBox); }

} // namespace qdlg
