/*
 * Edits Shift-JIS text in five equally sized buffers: the committed text, its parts before and
 * after the caret, the input method's composition and its attributes. HandleMessage routes window
 * messages: typed characters and finished input method results both end in InsertText, while an
 * unfinished composition waits in its own buffer. Edits and caret moves finish in RebuildCopies,
 * which splits the text again at the caret for drawing. The private helpers expect the lock to be
 * held already, and no text can be held before Init succeeds.
 */
#include "engine/graphics/TextInput.h"

#include "engine/core/ResourceBase.h"
#include "platform/imm/Imm.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KeyState.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The caret's own lead-byte test (wider than code page 932's).
bool IsCaretLeadByte(unsigned char b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// Most bytes considered for one input method read, however large the field's buffers are.
constexpr int kImeReadLimit = 260;

// One field read under the text field's lock.
template <class T>
T ReadLocked(CRITICAL_SECTION& lock, const T& field)
{
    // The field comes in by reference so that it is read after the lock is taken; the returned
    // copy is made before the lock is released.
    qplat::CriticalSectionLock hold(lock);
    return field;
}

} // namespace

void CTextInput::Init(int n)
{
    if (n <= 0)
        return;
    // A repeated Init frees the earlier buffers and loses their text. A size of 0 or less has
    // returned above and leaves them alone.
    Destroy();
    // Typed text reaches the window only through the input method.
    qplat::InstallIme();
    qplat::CriticalSectionLock lock(m_lock);
    auto alloc = [n]() {
        void* p = AlignedAlloc(static_cast<std::size_t>(n), 16);
        if (p != nullptr)
            std::memset(p, 0, static_cast<std::size_t>(n));
        return p;
    };
    m_text = static_cast<char*>(alloc());
    m_beforeCaret = static_cast<char*>(alloc());
    m_afterCaret = static_cast<char*>(alloc());
    m_composition = static_cast<char*>(alloc());
    m_attributes = static_cast<BYTE*>(alloc());
    // All five or none: other methods test only m_text and then use the rest unchecked. m_capacity
    // is still 0 here, so FreeBuffers skips the wipe and only frees.
    if (m_text == nullptr || m_beforeCaret == nullptr || m_afterCaret == nullptr || m_composition == nullptr ||
        m_attributes == nullptr) {
        FreeBuffers();
        return;
    }
    m_capacity = n;
    m_caret = 0;
    // The starting format is one line as wide as the buffer. With n = 64 the limit in InsertText
    // is 64 * 1, which leaves room for 63 bytes and the terminator.
    m_bytesPerLine = n;
    m_lineLimit = 1;
    InitializeCriticalSection(&m_lock);
}

void CTextInput::Destroy()
{
    qplat::CriticalSectionLock lock(m_lock);
    if (m_text == nullptr)
        return;
    // Must come before m_capacity is zeroed, because the wipe takes its length from it.
    FreeBuffers();
    m_capacity = 0;
    m_caret = 0;
    DeleteCriticalSection(&m_lock);
}

void CTextInput::FreeBuffers()
{
    // The field may have held a password: nothing of it stays in freed
    // memory (a clearing the compiler may not drop before the free).
    const auto n = static_cast<std::size_t>(m_capacity);
    for (void* buffer : {static_cast<void*>(m_text), static_cast<void*>(m_beforeCaret),
                         static_cast<void*>(m_afterCaret), static_cast<void*>(m_composition),
                         static_cast<void*>(m_attributes)})
        if (buffer != nullptr && n > 0)
            explicit_bzero(buffer, n);
    AlignedFree(m_text);
    AlignedFree(m_beforeCaret);
    AlignedFree(m_afterCaret);
    AlignedFree(m_composition);
    AlignedFree(m_attributes);
    m_text = m_beforeCaret = m_afterCaret = m_composition = nullptr;
    m_attributes = nullptr;
}

void CTextInput::SetFormat(int lines, float lineHeight, int bytesPerLine)
{
    qplat::CriticalSectionLock lock(m_lock);
    m_lineLimit = lines;
    m_multiLine = lines > 1 ? 1 : 0;
    m_lineHeight = lineHeight;
    if (bytesPerLine > 0 && bytesPerLine < m_capacity)
        m_bytesPerLine = bytesPerLine;
}

void CTextInput::SetLineWidth(int bytesPerLine)
{
    qplat::CriticalSectionLock lock(m_lock);
    if (bytesPerLine > 0 && bytesPerLine < m_capacity)
        m_bytesPerLine = bytesPerLine;
}

void CTextInput::SetMultiLine(int flag)
{
    qplat::CriticalSectionLock lock(m_lock);
    // Turning the flag on leaves the line limit as it is; with a limit of 1, InsertChar still
    // refuses every line break until SetFormat raises it.
    m_multiLine = flag != 0 ? 1 : 0;
    if (flag == 0)
        m_lineLimit = 1;
}

void CTextInput::SetEnabled(int flag)
{
    qplat::CriticalSectionLock lock(m_lock);
    m_enabled = flag;
    if (flag == 0)
        ClearAll();
    // The window is known only once a message has come through HandleMessage. A field enabled
    // earlier has its input method switched on there.
    if (m_window != nullptr)
        WINNLSEnableIME(m_window, flag != 0 ? TRUE : FALSE);
}

int CTextInput::IsEnabled() { return ReadLocked(m_lock, m_enabled); }

int CTextInput::IsComposing() { return ReadLocked(m_lock, m_composing); }

void CTextInput::SetMasked(int flag)
{
    qplat::CriticalSectionLock lock(m_lock);
    m_masked = flag != 0 ? 1 : 0;
    // ClearComposition writes to its buffers unchecked, so it may run only when they exist.
    if (m_masked != 0 && m_text != nullptr) {
        ClearComposition();
        m_composing = 0;
    }
}

int CTextInput::IsMasked() { return ReadLocked(m_lock, m_masked); }

void CTextInput::SetComposing(int flag)
{
    qplat::CriticalSectionLock lock(m_lock);
    m_composing = flag;
}

void CTextInput::SetText(const char* text)
{
    qplat::CriticalSectionLock lock(m_lock);
    if (m_text == nullptr)
        return;
    if (text == nullptr) {
        ClearAll();
        return;
    }
    // One byte is held back for the terminator, which the zero fill below supplies. That fill also
    // means text must not point into m_text.
    const int n = FitOnBoundary(text, m_capacity - 1);
    std::memset(m_text, 0, static_cast<std::size_t>(m_capacity));
    std::memcpy(m_text, text, static_cast<std::size_t>(n));
    ClearComposition();
    m_caret = n;
    RebuildCopies();
}

void CTextInput::TakeText(char* destination) { TakeText(destination, m_capacity); }

void CTextInput::TakeText(char* destination, int destinationSize)
{
    qplat::CriticalSectionLock lock(m_lock);
    if (destination == nullptr || destinationSize <= 0)
        return;
    if (m_text == nullptr) {
        destination[0] = 0;
        return;
    }
    const int n = FitOnBoundary(m_text, destinationSize - 1);
    std::memcpy(destination, m_text, static_cast<std::size_t>(n));
    destination[n] = 0;
    // The whole text is cleared, so bytes that did not fit the destination are lost rather than
    // left for another call.
    std::memset(m_text, 0, static_cast<std::size_t>(m_capacity));
    m_caret = 0;
    RebuildCopies();
}

int CTextInput::GetTotalLength()
{
    qplat::CriticalSectionLock lock(m_lock);
    if (m_text == nullptr)
        return 0;
    // Both lengths are bytes, so a two-byte character counts as 2.
    return TextLength() + CompositionLength();
}

int CTextInput::GetCompositionLength()
{
    qplat::CriticalSectionLock lock(m_lock);
    if (m_composition == nullptr)
        return 0;
    return CompositionLength();
}

int CTextInput::CountLines(int takeLock)
{
    // Zero is for a caller that already holds the lock.
    if (takeLock == 0)
        return CountLinesLocked();
    qplat::CriticalSectionLock lock(m_lock);
    return CountLinesLocked();
}

// Counts breaks, not lines: text on a single line gives 0. Newlines and wraps at m_bytesPerLine
// both count.
int CTextInput::CountLinesLocked() const
{
    if (m_text == nullptr)
        return 0;
    int breaks = 0;
    int n = 0;
    // The composition continues the text's last line, so n carries over from one buffer to the
    // next.
    for (const char* s : {static_cast<const char*>(m_text), static_cast<const char*>(m_composition)}) {
        for (int i = 0; i < m_capacity && s[i] != 0;) {
            // The wrap is tested before the next character, so a line that is exactly full adds no
            // break until something follows. At width 4, "abcd" gives 0 and "abcde" gives 1.
            if (n >= m_bytesPerLine) {
                ++breaks;
                n = 0;
            }
            const auto b = static_cast<BYTE>(s[i]);
            if (IsDBCSLeadByte(b) && i + 1 < m_capacity && s[i + 1] != 0) {
                n += 2;
                i += 2;
            } else if (b == '\n') {
                ++breaks;
                n = 0;
                ++i;
            } else {
                ++n;
                ++i;
            }
        }
    }
    return breaks;
}

int CTextInput::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool switchOn = false;
    {
        qplat::CriticalSectionLock lock(m_lock);
        // A field enabled before it knew its window switches the input method
        // on now: typed text arrives only while it is on.
        switchOn = m_window != window && window != nullptr && m_enabled != 0;
        m_window = window;
    }
    // The lock has been released by now, so other threads can use the field during this call.
    if (switchOn)
        WINNLSEnableIME(window, TRUE);
    // A disabled field reports messages as unused, leaving them to the caller, but has already
    // noted the window above.
    if (IsEnabled() == 0)
        return 0;
    switch (message) {
    case WM_KEYDOWN:
        switch (static_cast<int>(wParam)) {
        case VK_BACK:
            Backspace();
            break;
        case VK_RETURN:
            // Plain Enter inserts nothing, yet still counts as used.
            if ((GetKeyState(VK_SHIFT) & 0x80) != 0)
                InsertChar('\n');
            break;
        case VK_LEFT:
            MoveCaret(-1);
            break;
        case VK_RIGHT:
            MoveCaret(1);
            break;
        case VK_DELETE:
            Delete();
            break;
        default:
            break;
        }
        // Every key press counts as used while the field is enabled, including keys with no case
        // above.
        return 1;
    case WM_IME_STARTCOMPOSITION:
        // Nothing to read yet: the strings come with WM_IME_COMPOSITION.
        return 1;
    case WM_IME_COMPOSITION:
        UpdateComposition(window, lParam);
        return 1;
    case WM_IME_NOTIFY:
        return 1;
    case WM_CHAR:
        InsertChar(static_cast<BYTE>(wParam & 0xFF));
        return 1;
    default:
        return 0;
    }
}

void CTextInput::InsertChar(BYTE c)
{
    // Backspace and Enter also arrive as WM_CHAR control codes and are dropped here, so each key
    // acts once, through WM_KEYDOWN. Bytes from 0x7F up are refused too; two-byte characters come
    // in through the input method's result.
    if (c != '\n' && (c < 0x20 || c >= 0x7F))
        return;
    // One lock for the check and the insertion, so another thread cannot
    // add a line in between.
    qplat::CriticalSectionLock lock(m_lock);
    // With a limit of 3, a break is accepted while there is one (1 + 1 < 3) and refused once there
    // are two, so typed breaks never make a fourth line.
    if (c == '\n' && (m_multiLine == 0 || CountLinesLocked() + 1 >= m_lineLimit))
        return;
    const char s[2] = {static_cast<char>(c), 0};
    InsertText(s);
}

void CTextInput::InsertText(const char* s)
{
    if (m_text == nullptr || s == nullptr || m_caret < 0 || m_caret >= m_capacity)
        return;
    const int length = TextLength();
    const int add = static_cast<int>(std::strlen(s));
    // Computed in 64 bits so that a large width times a large line count cannot overflow. For
    // width 20, 3 lines and capacity 256 the limit is 60: text may grow to 59 bytes. An insertion
    // that does not fit is refused whole, never cut.
    const long long limit = std::min<long long>(static_cast<long long>(m_bytesPerLine) * m_lineLimit, m_capacity);
    if (add == 0 || length + add >= limit)
        return;
    // The extra byte carries the terminator along. With "abcd" and the caret at 2, three bytes
    // move: 'c', 'd' and the zero.
    std::memmove(m_text + m_caret + add, m_text + m_caret, static_cast<std::size_t>(length - m_caret) + 1);
    std::memcpy(m_text + m_caret, s, static_cast<std::size_t>(add));
    m_caret += add;
    RebuildCopies();
}

void CTextInput::Backspace()
{
    qplat::CriticalSectionLock lock(m_lock);
    if (m_text == nullptr || m_caret <= 0)
        return;
    // Stepping left first puts the caret on the start of the previous character, so a two-byte
    // character is removed whole.
    MoveCaretLeft();
    RemoveAtCaret();
}

void CTextInput::Delete()
{
    qplat::CriticalSectionLock lock(m_lock);
    if (m_text == nullptr || m_caret >= TextLength())
        return;
    RemoveAtCaret();
}

void CTextInput::RemoveAtCaret()
{
    const int length = TextLength();
    if (m_caret >= length)
        return;
    const int size = CharSizeAt(m_text, m_caret);
    // Closes the gap, terminator included: length 5, caret 1 and size 2 move 5 - 1 - 2 + 1 = 3
    // bytes.
    std::memmove(m_text + m_caret, m_text + m_caret + size, static_cast<std::size_t>(length - m_caret - size) + 1);
    RebuildCopies();
}

void CTextInput::MoveCaret(int count)
{
    qplat::CriticalSectionLock lock(m_lock);
    if (m_text == nullptr || count == 0)
        return;
    const int length = TextLength();
    if (length == 0)
        return;
    // count is in characters but the caret is in bytes. Each character takes at least one byte, so
    // when the byte sum already reaches an end, the character steps would too: caret 8, count 2,
    // length 10 goes straight to 10. The capacity tests also keep the smallest int from being
    // negated in the loop below.
    const long long target = static_cast<long long>(m_caret) + count;
    if (count >= m_capacity || count <= -m_capacity || target <= 0 || target >= length) {
        m_caret = count < 0 ? 0 : length;
    } else if (count < 0) {
        for (int i = 0; i < -count; ++i)
            MoveCaretLeft();
    } else {
        for (int i = 0; i < count; ++i)
            MoveCaretRight();
    }
    RebuildCopies();
}

void CTextInput::MoveCaretLeft()
{
    if (m_caret <= 1) {
        m_caret = 0;
    } else {
        // A Shift-JIS second byte can look like a lead byte, so character starts cannot be found
        // by scanning backwards; the walk begins at 0. For a pair, 'a' and another pair with the
        // caret at 5, p goes 0, 2, 3 and stops, as 3 + 2 reaches the caret.
        int p = 0;
        while (p < m_caret) {
            const int size = CharSizeAt(m_text, p);
            if (p + size >= m_caret)
                break;
            p += size;
        }
        m_caret = p;
    }
    RebuildCopies();
}

void CTextInput::MoveCaretRight()
{
    const int length = TextLength();
    if (m_caret < length)
        m_caret = std::min(m_caret + CharSizeAt(m_text, m_caret), length);
    RebuildCopies();
}

void CTextInput::UpdateComposition(HWND window, LPARAM flags)
{
    qplat::CriticalSectionLock lock(m_lock);
    if (m_text == nullptr)
        return;
    // The context must be given back on both ways out below.
    HIMC context = ImmGetContext(window);
    if (m_masked != 0) {
        // Nothing of a masked field is ever held in clear for drawing.
        if ((flags & GCS_RESULTSTR) != 0) {
            // The result passes through m_composition because CommitComposition inserts from
            // there; it is wiped again before the lock is released.
            ReadImeString(context, GCS_RESULTSTR, m_composition);
            CommitComposition();
        }
        ClearComposition();
        m_composing = 0;
        ImmReleaseContext(window, context);
        return;
    }
    // A result wins over a composition string in the same message: it is committed and the other
    // is not read.
    if ((flags & GCS_RESULTSTR) != 0) {
        ReadImeString(context, GCS_RESULTSTR, m_composition);
        m_composing = 1;
        CommitComposition();
    } else if ((flags & GCS_COMPSTR) != 0) {
        ReadImeString(context, GCS_COMPSTR, m_composition);
        m_composing = 1;
    }
    // Tested apart from the strings, since attributes can accompany them in one message. They hold
    // one byte per composition byte, hence the shared reader.
    if ((flags & GCS_COMPATTR) != 0) {
        ReadImeString(context, GCS_COMPATTR, reinterpret_cast<char*>(m_attributes));
        m_composing = 1;
    }
    // A message without flags brings no string, so whatever was being composed is dropped.
    if (flags == 0) {
        ClearComposition();
        m_composing = 0;
    }
    ImmReleaseContext(window, context);
}

void CTextInput::ReadImeString(void* context, DWORD index, char* buffer)
{
    // The input method writes no terminator, and a shorter string would otherwise keep the tail of
    // the previous one.
    std::memset(buffer, 0, static_cast<std::size_t>(m_capacity));
    // A capacity of 64 asks for 62 bytes, one of 1000 for 258; a capacity of 2 or less reads
    // nothing.
    const int size = std::min(m_capacity, kImeReadLimit) - 2;
    if (size <= 0)
        return;
    // Asking for two bytes less than the buffer keeps the string terminated.
    ImmGetCompositionStringA(static_cast<HIMC>(context), index, buffer, static_cast<DWORD>(size));
}

void CTextInput::CommitComposition()
{
    // The composition is cleared even when InsertText refuses it for lack of room, so an oversized
    // result is discarded.
    InsertText(m_composition);
    ClearComposition();
}

void CTextInput::ClearComposition()
{
    // Cleared as a pair, because CompositionTarget uses attribute positions as offsets into the
    // composition.
    std::memset(m_composition, 0, static_cast<std::size_t>(m_capacity));
    std::memset(m_attributes, 0, static_cast<std::size_t>(m_capacity));
}

void CTextInput::RebuildCopies()
{
    if (m_text == nullptr)
        return;
    const int length = TextLength();
    // Callers may have shortened the text, so the caret is brought back into range before it
    // serves as a copy length.
    m_caret = std::clamp(m_caret, 0, length);
    // The zero fill supplies both terminators. "abcd" with the caret at 1 becomes "a" and "bcd".
    std::memset(m_beforeCaret, 0, static_cast<std::size_t>(m_capacity));
    std::memset(m_afterCaret, 0, static_cast<std::size_t>(m_capacity));
    std::memcpy(m_beforeCaret, m_text, static_cast<std::size_t>(m_caret));
    std::memcpy(m_afterCaret, m_text + m_caret, static_cast<std::size_t>(length - m_caret));
}

void CTextInput::ClearAll()
{
    if (m_text == nullptr)
        return;
    const auto n = static_cast<std::size_t>(m_capacity);
    std::memset(m_text, 0, n);
    std::memset(m_beforeCaret, 0, n);
    std::memset(m_afterCaret, 0, n);
    std::memset(m_composition, 0, n);
    std::memset(m_attributes, 0, n);
    m_caret = 0;
}

// Two bytes only when a lead byte has a follower: a lone lead byte at the end
// is one character, so nothing reads or removes past the terminator.
int CTextInput::CharSizeAt(const char* s, int i) const
{
    return IsCaretLeadByte(static_cast<unsigned char>(s[i])) && s[i + 1] != 0 ? 2 : 1;
}

int CTextInput::TextLength() const
{
    // Bounded by the capacity, so the scan stays inside the buffer even without a terminator.
    return static_cast<int>(strnlen(m_text, static_cast<std::size_t>(m_capacity)));
}

int CTextInput::CompositionLength() const
{
    return static_cast<int>(strnlen(m_composition, static_cast<std::size_t>(m_capacity)));
}

// The longest prefix of s, at most limit bytes, cut on a character boundary
// so that a pair is never split.
int CTextInput::FitOnBoundary(const char* s, int limit) const
{
    int n = 0;
    while (s[n] != 0) {
        // With a limit of 3 and two two-byte characters, the first brings n to 2 and the second
        // would reach 4, so the result is 2.
        const int size = CharSizeAt(s, n);
        if (n + size > limit)
            break;
        n += size;
    }
    return n;
}

// The segment being converted: the attributes up to their first 0 (plain
// input) name it; none means a plain composition. The length is kept within
// the composition, which an attribute read without a fresh string can pass.
bool CTextInput::CompositionTarget(int* start, int* length) const
{
    const int compLength = CompositionLength();
    int scanned = 0;
    while (scanned < m_capacity && m_attributes[scanned] != 0)
        ++scanned;
    if (scanned == 0)
        return false;
    // Two other non-zero attributes followed by two ATTR_TARGET_CONVERTED give start 2 and length
    // 2. The count assumes that the target bytes are adjacent. With none of them, start and length
    // are both 0 but the result is still true; the drawing code then boxes an empty string and
    // draws the composition plain.
    int first = -1;
    int count = 0;
    for (int i = 0; i < scanned; ++i) {
        if (m_attributes[i] == ATTR_TARGET_CONVERTED) {
            if (first < 0)
                first = i;
            ++count;
        }
    }
    *start = std::min(first < 0 ? 0 : first, compLength);
    *length = std::min(count, compLength - *start);
    return true;
}

int CTextInput::GetCaret() { return ReadLocked(m_lock, m_caret); }

int CTextInput::GetBytesPerLine() { return ReadLocked(m_lock, m_bytesPerLine); }

int CTextInput::GetLineLimit() { return ReadLocked(m_lock, m_lineLimit); }

int CTextInput::IsMultiLine() { return ReadLocked(m_lock, m_multiLine); }

float CTextInput::GetLineHeight() { return ReadLocked(m_lock, m_lineHeight); }

template <class T>
void CTextInput::CopyOut(T* const& source, T* destination)
{
    qplat::CriticalSectionLock lock(m_lock);
    // Before Init and after Destroy the capacity is 0, and the destination is left unwritten.
    if (destination == nullptr || m_capacity <= 0)
        return;
    if (source == nullptr) {
        destination[0] = 0;
        return;
    }
    // Copies the full capacity, not just the string, so a destination sized to the text length
    // would be overrun.
    std::memcpy(destination, source, static_cast<std::size_t>(m_capacity));
}

void CTextInput::GetText(char* destination) { CopyOut(m_text, destination); }
void CTextInput::GetBeforeCaret(char* destination) { CopyOut(m_beforeCaret, destination); }
void CTextInput::GetAfterCaret(char* destination) { CopyOut(m_afterCaret, destination); }
void CTextInput::GetComposition(char* destination) { CopyOut(m_composition, destination); }
void CTextInput::GetAttributes(BYTE* destination) { CopyOut(m_attributes, destination); }
