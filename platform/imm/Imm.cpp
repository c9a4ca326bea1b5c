#include "platform/imm/Imm.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct HIMC__ {
    int unused;
};

namespace {

// Results that nobody reads are dropped beyond this many.
constexpr std::size_t kMaxResults = 64;

struct Message {
    Uint32 window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct Result {
    std::string text; // CP932
    bool read = false;
};

HIMC__ s_context{};

std::mutex s_mutex;
qplat::ImeMessageSink s_sink;
int s_listener = 0;
Uint32 s_applyEvent = 0; // SDL user event that carries a state change to the main thread
bool s_composing = false;
std::string s_composition;    // CP932
std::vector<BYTE> s_attributes; // one per byte of s_composition
LONG s_cursor = 0;            // byte offset in s_composition
std::deque<Result> s_results;
Uint32 s_lastWindow = 0;
// Text input starts switched off: a field switches it on (WINNLSEnableIME)
// while it takes text. An input method in kana mode swallows the keys it
// composes with, and the game reads those keys as controls.
bool s_open = true;
bool s_enabled = false;
bool s_stateDirty = true; // open/enabled changed and SDL has not been told

void Send(const std::vector<Message>& out)
{
    qplat::ImeMessageSink sink;
    {
        std::lock_guard lock(s_mutex);
        sink = s_sink;
    }
    if (!sink)
        return;
    for (const Message& m : out)
        sink(m.window, m.message, m.wParam, m.lParam);
}

// The engine's code of the last character of a CP932 text: (lead << 8) | trail.
WPARAM LastCharCode(const std::string& s)
{
    WPARAM code = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = qplat::Cp932CharLength(s, i);
        code = n == 2 ? (static_cast<WPARAM>(static_cast<BYTE>(s[i])) << 8) | static_cast<BYTE>(s[i + 1])
                      : static_cast<BYTE>(s[i]);
        i += n;
    }
    return code;
}

// The longest prefix of at most max bytes that ends on a character boundary.
std::size_t CutOnBoundary(const std::string& s, std::size_t max)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = qplat::Cp932CharLength(s, i);
        if (i + n > max)
            break;
        i += n;
    }
    return i;
}

std::size_t Utf8Length(unsigned char c)
{
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

void CancelCompositionLocked(std::vector<Message>& out)
{
    if (!s_composing)
        return;
    s_composition.clear();
    s_attributes.clear();
    s_cursor = 0;
    s_composing = false;
    out.push_back({s_lastWindow, WM_IME_COMPOSITION, 0, 0});
    out.push_back({s_lastWindow, WM_IME_ENDCOMPOSITION, 0, 0});
}

// SDL gives the caret (start) and the segment being converted (length) in
// characters. That segment is the target, the rest already converted; with
// no segment everything is still input.
void OnEditingLocked(std::string_view text, Sint32 start, Sint32 length, Uint32 window, std::vector<Message>& out)
{
    s_lastWindow = window;
    if (text.empty()) {
        CancelCompositionLocked(out);
        return;
    }
    std::string sjis;
    std::vector<BYTE> attributes;
    const long long first = std::max<Sint32>(start, 0);
    const long long end = length > 0 ? first + length : first;
    LONG cursor = -1;
    long long index = 0;
    for (std::size_t i = 0; i < text.size(); ++index) {
        const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        if (index == end)
            cursor = static_cast<LONG>(sjis.size());
        const std::string bytes = qplat::Utf8ToCp932(text.substr(i, n));
        BYTE attr = ATTR_INPUT;
        if (length > 0)
            attr = index >= first && index < end ? ATTR_TARGET_CONVERTED : ATTR_CONVERTED;
        sjis += bytes;
        attributes.insert(attributes.end(), bytes.size(), attr);
        i += n;
    }
    if (cursor < 0)
        cursor = static_cast<LONG>(sjis.size());
    if (s_composing && sjis == s_composition && attributes == s_attributes && cursor == s_cursor)
        return; // nothing changed
    if (!s_composing) {
        s_composing = true;
        out.push_back({window, WM_IME_STARTCOMPOSITION, 0, 0});
    }
    s_composition = std::move(sjis);
    s_attributes = std::move(attributes);
    s_cursor = cursor;
    out.push_back({window, WM_IME_COMPOSITION, LastCharCode(s_composition),
                   static_cast<LPARAM>(GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS)});
}

// Committed text. ASCII typed without composing is plain typing, one WM_CHAR
// a byte; everything else is a result of the input method.
void OnTextLocked(std::string_view utf8, Uint32 window, std::vector<Message>& out)
{
    s_lastWindow = window;
    if (utf8.empty())
        return;
    const std::string sjis = qplat::Utf8ToCp932(utf8);
    const bool ascii = std::all_of(sjis.begin(), sjis.end(), [](char c) { return static_cast<BYTE>(c) < 0x80; });
    if (!s_composing && ascii) {
        for (char c : sjis)
            out.push_back({window, WM_CHAR, static_cast<BYTE>(c), 1});
        return;
    }
    if (!s_composing)
        out.push_back({window, WM_IME_STARTCOMPOSITION, 0, 0});
    s_composition.clear();
    s_attributes.clear();
    s_cursor = 0;
    s_composing = false;
    // Read results make room first; unread ones only when far too many wait.
    while (!s_results.empty() && s_results.front().read)
        s_results.pop_front();
    while (s_results.size() >= kMaxResults)
        s_results.pop_front();
    s_results.push_back({sjis, false});
    out.push_back({window, WM_IME_COMPOSITION, LastCharCode(sjis), static_cast<LPARAM>(GCS_RESULTSTR)});
    out.push_back({window, WM_IME_ENDCOMPOSITION, 0, 0});
}

// The result a read hands out: the oldest unread one, else the last one.
Result* CurrentResultLocked(bool take)
{
    if (s_results.empty())
        return nullptr;
    if (s_results.front().read && s_results.size() > 1) {
        if (!take)
            return &s_results[1];
        s_results.pop_front();
    }
    Result* r = &s_results.front();
    if (take)
        r->read = true;
    return r;
}

// Tells SDL what the input method's state asks for; main thread only.
void ApplyStateLocked(std::vector<Message>& out)
{
    if (!s_stateDirty)
        return;
    s_stateDirty = false;
    const bool active = s_open && s_enabled;
    if (active) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
        CancelCompositionLocked(out);
    }
}

void RequestApplyLocked(std::vector<Message>& out)
{
    s_stateDirty = true;
    if (qplat::IsMainThread()) {
        ApplyStateLocked(out);
        return;
    }
    if (s_applyEvent != 0 && s_applyEvent != static_cast<Uint32>(-1)) {
        SDL_Event e{};
        e.type = s_applyEvent;
        SDL_PushEvent(&e); // when SDL's queue is down, the next main-thread call applies it
    }
}

// The text of an event's fixed array, which need not be terminated.
template <std::size_t N>
std::string_view FixedText(const char (&text)[N])
{
    return std::string_view(text, strnlen(text, N));
}

void OnSdlEvent(const SDL_Event& e)
{
    std::vector<Message> out;
    {
        std::lock_guard lock(s_mutex);
        if (qplat::IsMainThread())
            ApplyStateLocked(out);
        switch (e.type) {
        case SDL_TEXTEDITING:
            OnEditingLocked(FixedText(e.edit.text), e.edit.start, e.edit.length, e.edit.windowID, out);
            break;
        case SDL_TEXTEDITING_EXT:
            OnEditingLocked(e.editExt.text != nullptr ? std::string_view(e.editExt.text) : std::string_view(),
                            e.editExt.start, e.editExt.length, e.editExt.windowID, out);
            break;
        case SDL_TEXTINPUT:
            OnTextLocked(FixedText(e.text.text), e.text.windowID, out);
            break;
        default:
            break;
        }
    }
    Send(out);
}

void EnsureInstalledLocked()
{
    if (s_listener != 0)
        return;
    // Long compositions would otherwise be cut at 31 bytes.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (s_applyEvent == 0)
        s_applyEvent = SDL_RegisterEvents(1);
    s_listener = qplat::AddSdlEventListener(OnSdlEvent);
    // The layer's messages go to the windows, and their default processing
    // comes here, unless a test has put its own sink in.
    if (!s_sink)
        s_sink = qplat::PostToSdlWindow;
    qplat::SetDefaultMessageHook(qplat::ImeDefWindowProc);
    // SDL starts text input with its video; bring it to our state.
    s_stateDirty = true;
    if (qplat::IsMainThread()) {
        std::vector<Message> none;
        ApplyStateLocked(none);
    }
}

bool IsContext(HIMC context) { return context == &s_context; }

} // namespace

HIMC ImmGetContext(HWND window)
{
    if (window == nullptr)
        return nullptr;
    std::lock_guard lock(s_mutex);
    EnsureInstalledLocked();
    return &s_context;
}

BOOL ImmReleaseContext(HWND, HIMC context) { return IsContext(context) ? TRUE : FALSE; }

LONG ImmGetCompositionStringA(HIMC context, DWORD index, LPVOID buffer, DWORD bufferSize)
{
    if (!IsContext(context))
        return IMM_ERROR_GENERAL;
    std::lock_guard lock(s_mutex);
    if (index == GCS_CURSORPOS)
        return s_cursor;
    const bool take = bufferSize != 0;
    const std::string* text = nullptr;
    std::string attributeBytes;
    switch (index) {
    case GCS_COMPSTR:
        text = &s_composition;
        break;
    case GCS_COMPATTR:
        attributeBytes.assign(s_attributes.begin(), s_attributes.end());
        break;
    case GCS_RESULTSTR:
        if (take && buffer == nullptr)
            return IMM_ERROR_GENERAL;
        if (Result* r = CurrentResultLocked(take))
            text = &r->text;
        else
            return 0;
        break;
    default:
        return IMM_ERROR_GENERAL;
    }
    const std::size_t full = text != nullptr ? text->size() : attributeBytes.size();
    if (!take)
        return static_cast<LONG>(full);
    if (buffer == nullptr)
        return IMM_ERROR_GENERAL;
    // Attributes are cut where their composition bytes would be.
    const std::size_t n = CutOnBoundary(s_composition, bufferSize);
    const std::size_t count = text != nullptr ? CutOnBoundary(*text, bufferSize) : std::min(full, n);
    std::memcpy(buffer, text != nullptr ? text->data() : attributeBytes.data(), count);
    return static_cast<LONG>(count);
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open)
{
    if (!IsContext(context))
        return FALSE;
    std::vector<Message> out;
    {
        std::lock_guard lock(s_mutex);
        EnsureInstalledLocked();
        const bool now = open != FALSE;
        if (now != s_open) {
            s_open = now;
            out.push_back({s_lastWindow, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0});
        }
        std::vector<Message> cancel;
        RequestApplyLocked(cancel);
        out.insert(out.begin(), cancel.begin(), cancel.end());
    }
    Send(out);
    return TRUE;
}

BOOL ImmGetOpenStatus(HIMC context)
{
    if (!IsContext(context))
        return FALSE;
    std::lock_guard lock(s_mutex);
    return s_open ? TRUE : FALSE;
}

BOOL WINNLSEnableIME(HWND, BOOL enable)
{
    std::vector<Message> out;
    BOOL previous = FALSE;
    {
        std::lock_guard lock(s_mutex);
        EnsureInstalledLocked();
        previous = s_enabled ? TRUE : FALSE;
        s_enabled = enable != FALSE;
        RequestApplyLocked(out);
    }
    Send(out);
    return previous;
}

namespace qplat {

void SetImeMessageSink(ImeMessageSink sink)
{
    std::lock_guard lock(s_mutex);
    EnsureInstalledLocked();
    s_sink = std::move(sink);
}

LRESULT ImeDefWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::vector<Message> out;
    {
        std::lock_guard lock(s_mutex);
        if (message == WM_IME_COMPOSITION && (static_cast<DWORD>(lParam) & GCS_RESULTSTR) != 0) {
            if (Result* r = CurrentResultLocked(true))
                for (char c : r->text)
                    out.push_back({s_lastWindow, WM_CHAR, static_cast<BYTE>(c), 1});
        } else if (message == WM_IME_CHAR) {
            if (wParam > 0xFF)
                out.push_back({s_lastWindow, WM_CHAR, (wParam >> 8) & 0xFF, 1});
            out.push_back({s_lastWindow, WM_CHAR, wParam & 0xFF, 1});
        }
    }
    Send(out);
    return 0;
}

void InstallIme()
{
    std::lock_guard lock(s_mutex);
    EnsureInstalledLocked();
}

bool ImeIsComposing()
{
    std::lock_guard lock(s_mutex);
    return s_composing;
}

void ResetIme()
{
    std::lock_guard lock(s_mutex);
    if (s_listener != 0)
        qplat::RemoveSdlEventListener(s_listener);
    s_listener = 0;
    s_sink = nullptr;
    s_composing = false;
    s_composition.clear();
    s_attributes.clear();
    s_cursor = 0;
    s_results.clear();
    s_lastWindow = 0;
    s_open = true;
    s_enabled = false;
    s_stateDirty = false;
}

} // namespace qplat
