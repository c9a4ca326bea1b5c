// Key hooks: every key that reaches a hooked control goes to its hook
// before Qt's own handling (focus moves, shortcuts, the dialog's Enter and
// Escape), as Windows' keyboard messages reach a subclassed control first.
#include "platform/dialogs/Internal.h"

#include <QApplication>
#include <QKeyEvent>

namespace qdlg::detail {
namespace {

struct KeyPair {
    int qt;
    int vk;
};

// Windows' virtual keys of Qt's keys that have one meaning on every layout
// position they may sit on. Letters and digits are their ASCII codes.
constexpr KeyPair kVirtualKeys[] = {
    {Qt::Key_Backspace, VK_BACK},   {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},      {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},      {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, VK_MENU},       {Qt::Key_Pause, VK_PAUSE},     {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, VK_ESCAPE},    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},        {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},        {Qt::Key_Print, VK_SNAPSHOT},  {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},    {Qt::Key_Meta, VK_LWIN},       {Qt::Key_Super_L, VK_LWIN},
    {Qt::Key_Super_R, VK_RWIN},     {Qt::Key_Menu, VK_APPS},       {Qt::Key_Sleep, VK_SLEEP},
    {Qt::Key_NumLock, VK_NUMLOCK},  {Qt::Key_ScrollLock, VK_SCROLL}, {Qt::Key_Plus, VK_OEM_PLUS},
    {Qt::Key_Minus, VK_OEM_MINUS}, {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Period, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2},    {Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Equal, VK_OEM_PLUS},   {Qt::Key_QuoteLeft, VK_OEM_3}, {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_Backslash, VK_OEM_5},  {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_Kanji, VK_KANJI},      {Qt::Key_Zenkaku_Hankaku, VK_KANJI}, {Qt::Key_Henkan, VK_CONVERT},
    {Qt::Key_Muhenkan, VK_NONCONVERT}, {Qt::Key_Hiragana_Katakana, VK_KANA},
};

int VirtualKeyOf(const QKeyEvent* e)
{
    const int key = e->key();
    const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    if (keypad) {
        switch (key) {
        case Qt::Key_Minus:
            return VK_SUBTRACT;
        case Qt::Key_Plus:
            return VK_ADD;
        case Qt::Key_Asterisk:
            return VK_MULTIPLY;
        case Qt::Key_Period:
        case Qt::Key_Comma:
            return VK_DECIMAL;
        case Qt::Key_Slash:
            return VK_DIVIDE;
        default:
            break;
        }
    }
    for (const KeyPair& p : kVirtualKeys)
        if (p.qt == key)
            return p.vk;
    return 0;
}

class KeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        Window* w = FindWidget(watched);
        if (w == nullptr || !w->keyHook || w->widget != watched)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (type == QEvent::ShortcutOverride) {
            // The control wants every key: no shortcut may take it first.
            key->accept();
            return true;
        }
        KeyEvent info{};
        info.control = w->handle;
        info.down = type == QEvent::KeyPress;
        info.autoRepeat = key->isAutoRepeat();
        const quint32 native = key->nativeScanCode();
        // X11, Wayland and Qt's evdev input number keys as evdev + 8.
        info.evdevCode = native >= 8 ? native - 8 : 0;
        info.virtualKey = VirtualKeyOf(key);
        info.keypad = (key->modifiers() & Qt::KeypadModifier) != 0;
        const KeyHook hook = w->keyHook; // the hook may replace itself
        if (!hook(info))
            return false;
        key->accept();
        return true;
    }
};

} // namespace

void InstallHooks()
{
    // Gone with the application it belonged to, if that was shut down.
    static QPointer<KeyFilter> filter;
    if (filter != nullptr || QCoreApplication::instance() == nullptr)
        return;
    filter = new KeyFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, filter, [](Qt::ApplicationState state) {
            BroadcastToTopLevel(WM_ACTIVATEAPP, state == Qt::ApplicationActive ? TRUE : FALSE, 0);
        });
    }
}

} // namespace qdlg::detail

namespace qdlg {

using namespace detail;

void SetKeyHook(HWND control, KeyHook hook)
{
    Window* w = Find(control);
    if (w == nullptr)
        return;
    EnsureApplication();
    w->keyHook = std::move(hook);
}

} // namespace qdlg
