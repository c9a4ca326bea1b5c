// Qt for the dialog tests: the offscreen platform (no display needed), one
// application for the whole test program, and helpers that let Qt deliver
// what is waiting and send the key events a window system would.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>

namespace qttest {

// Before any Qt object exists: the platform is chosen at the application's start.
inline const bool kOffscreen = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}();

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "dialog-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return *app;
}

inline void Pump(int rounds = 3)
{
    App();
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// A key as X11 delivers it: the XKB key code (evdev + 8) as the native scan
// code. Qt sends the shortcut-override event first, as it does for real keys.
// Returns whether the press was accepted by someone.
inline bool SendKey(QWidget* target, int qtKey, unsigned evdev, bool down = true,
                    Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false)
{
    const quint32 native = evdev != 0 ? evdev + 8 : 0;
    if (down) {
        QKeyEvent over(QEvent::ShortcutOverride, qtKey, mods, native, 0, 0, QString(), autoRepeat);
        over.ignore();
        QCoreApplication::sendEvent(target, &over);
    }
    QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, mods, native, 0, 0, QString(), autoRepeat);
    return QCoreApplication::sendEvent(target, &e) && e.isAccepted();
}

inline void Tap(QWidget* target, int qtKey, unsigned evdev, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    SendKey(target, qtKey, evdev, true, mods);
    SendKey(target, qtKey, evdev, false, mods);
}

// Types text as a keyboard (or an input method's commit) would, one
// character a key press; works for any script.
inline void Type(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &release);
    }
}

} // namespace qttest
