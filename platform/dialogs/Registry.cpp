/*
 * Keeps one process-wide table from made-up window handles to owned Window records, through which
 * Win32-style calls reach Qt widgets. Register assigns the handle and takes ownership, Find and
 * FindWidget lead back to the record, and Unregister drops it at once but only queues its widget,
 * which FreeDeadWidgets deletes later. Messages for a dialog go through CallProc straight into its
 * procedure, which may destroy windows, so a Window pointer held across such a call must be looked
 * up again by handle.
 */
#include "platform/dialogs/DialogsTesting.h"
#include "platform/dialogs/Internal.h"
#include "platform/win32/CodePage.h"

#include <QApplication>
#include <QFontMetrics>

#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>

namespace qdlg::detail {
namespace {

struct Registry {
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    // Counted up and not reused, so a stale handle fails in Find instead of reaching a newer
    // window.
    std::uintptr_t nextHandle = 0x00D1A000;
    std::vector<QPointer<QWidget>> dead;
    // Borrowed pointers: a template must outlive its entry here.
    std::map<int, const DialogTemplate*> resources;
    // Null when the application was made elsewhere, so ShutdownDialogs leaves that one running.
    std::unique_ptr<QApplication> ownApp;
};

// Never destroyed: at exit Qt's own statics and the display connection may
// be gone before ours, and the application's destructor then crashed.
Registry& Get()
{
    static Registry* registry = new Registry;
    return *registry;
}

// Qt keeps argc and argv for the application's life.
int s_argc = 1;
char s_programName[64] = "quorvane-config";
char* s_argv[] = {s_programName, nullptr};

} // namespace

void EnsureApplication()
{
    if (QCoreApplication::instance() != nullptr) {
        InstallHooks(); // on an application someone else made
        return;
    }
    // Has to precede the QApplication constructor, which is given argv. strncpy zero-fills the
    // rest of the 63 bytes, so no tail of the default name shows behind a shorter one.
    std::strncpy(s_programName, program_invocation_short_name, sizeof s_programName - 1);
    Registry& r = Get();
    r.ownApp = std::make_unique<QApplication>(s_argc, s_argv);
    // The program decides when it ends (PostQuitMessage), not the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallHooks();
}

DialogUnits UnitsOf(const QWidget* widget)
{
    const QFontMetrics m(widget != nullptr ? widget->font() : QApplication::font());
    static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    DialogUnits u;
    // The width of 52 letters divided by 26 is twice the average, and the +1 before halving rounds
    // it: 390 pixels give 15, then 8.
    u.baseX = (m.horizontalAdvance(kLetters) / 26 + 1) / 2;
    u.baseY = m.height();
    if (u.baseX < 1)
        u.baseX = 1;
    if (u.baseY < 1)
        u.baseY = 1;
    return u;
}

Window* Find(HWND handle)
{
    if (handle == nullptr)
        return nullptr;
    Registry& r = Get();
    const auto it = r.windows.find(handle);
    return it == r.windows.end() ? nullptr : it->second.get();
}

// Climbs from the object through its parents, so the nearest registered ancestor wins and an inner
// part of a control resolves to that control.
Window* FindWidget(const QObject* object)
{
    Registry& r = Get();
    for (const QObject* o = object; o != nullptr; o = o->parent()) {
        for (auto& [handle, window] : r.windows)
            if (window->widget == o)
                return window.get();
    }
    return nullptr;
}

Window* Register(std::unique_ptr<Window> window)
{
    Registry& r = Get();
    window->handle = reinterpret_cast<HWND>(r.nextHandle++);
    Window* w = window.get();
    r.windows.emplace(w->handle, std::move(window));
    return w;
}

void Unregister(Window* window)
{
    if (window == nullptr)
        return;
    Registry& r = Get();
    // Pages and controls go with their dialog.
    const std::vector<Window*> pages = window->pages;
    // Runs over a copy, as each page takes itself out of its owner's list.
    for (Window* page : pages)
        Unregister(page);
    const std::vector<Window*> controls = window->controls;
    for (Window* control : controls)
        r.windows.erase(control->handle);
    if (Window* owner = window->owner; owner != nullptr) {
        std::erase(owner->pages, window);
        std::erase(owner->controls, window);
        if (owner->tab == window)
            owner->tab = nullptr;
    }
    // Controls of this dialog go with its widget.
    if (window->widget != nullptr) {
        window->widget->hide();
        r.dead.push_back(window->widget);
    }
    // Comes last, as it frees window itself.
    r.windows.erase(window->handle);
}

void FreeDeadWidgets()
{
    Registry& r = Get();
    std::vector<QPointer<QWidget>> dead;
    // Swapped out first, so widgets queued while these are being deleted wait for the next call
    // instead of changing the list under the loop.
    dead.swap(r.dead);
    for (QPointer<QWidget>& w : dead)
        delete w.data(); // a child whose parent went first is already null
}

const DialogTemplate* FindResource(int id)
{
    Registry& r = Get();
    const auto it = r.resources.find(id);
    return it == r.resources.end() ? nullptr : it->second;
}

void BroadcastToTopLevel(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handles are collected first, as a procedure that opens or destroys windows would change the
    // table during the loop.
    std::vector<HWND> tops;
    for (auto& [handle, window] : Get().windows)
        if (window->kind == Kind::Dialog && window->owner == nullptr)
            tops.push_back(handle);
    for (HWND h : tops)
        CallProc(Find(h), message, wParam, lParam); // a procedure may destroy another
}

LRESULT CallProc(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (dialog == nullptr || dialog->kind != Kind::Dialog || dialog->proc == nullptr)
        return 0;
    return dialog->proc(dialog->handle, message, wParam, lParam);
}

void SendCommand(Window* control, WORD code)
{
    if (control == nullptr || control->owner == nullptr)
        return;
    const HWND from = control->handle;
    // The id goes in the low word and the code in the high one: id 5 with code 2 gives 0x00020005.
    CallProc(control->owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), code),
             reinterpret_cast<LPARAM>(from));
}

QString FromCp932(std::string_view text)
{
    const std::string utf8 = qplat::Cp932ToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp932(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return qplat::Utf8ToCp932(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Copies whole characters only and returns the byte count without the terminator. With size 4 and
// two double-byte characters, the second would need 4 of the 3 usable bytes, so 2 is returned and
// buffer[2] is 0.
int CopyOut(const std::string& text, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    std::size_t n = 0;
    while (n < text.size()) {
        const std::size_t len = qplat::Cp932CharLength(text, n);
        if (n + len > static_cast<std::size_t>(size - 1))
            break;
        n += len;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

} // namespace qdlg::detail

namespace qdlg {

using namespace detail;

void AddDialogResource(int id, const DialogTemplate* dialogTemplate)
{
    if (dialogTemplate == nullptr)
        Get().resources.erase(id);
    else
        Get().resources[id] = dialogTemplate;
}

void ShutdownDialogs()
{
    Registry& r = Get();
    std::vector<QPointer<QWidget>> tops;
    for (auto& [handle, window] : r.windows)
        if (window->kind == Kind::Dialog && window->owner == nullptr)
            tops.push_back(window->widget);
    // Records go before widgets, so lookups made while Qt tears the widgets down find nothing; the
    // application goes last, as widgets must not outlive it.
    r.windows.clear();
    for (QPointer<QWidget>& w : tops)
        delete w.data();
    FreeDeadWidgets();
    r.ownApp.reset();
}

QWidget* WidgetForTesting(HWND window)
{
    Window* w = Find(window);
    return w != nullptr ? w->widget.data() : nullptr;
}

HWND HandleForTesting(const QWidget* widget)
{
    for (auto& [handle, window] : Get().windows)
        if (window->widget == widget)
            return handle;
    return nullptr;
}

int LiveWindowCount()
{
    return static_cast<int>(Get().windows.size());
}

} // namespace qdlg
