// A one-field editor for Shift-JIS text: a byte caret, typed characters,
// Backspace, Delete, Left, Right and Shift+Enter, and the input method's
// composition and result strings. Every public operation that touches the
// text runs under the field's own lock, because the lobby's receive thread
// sets, takes and clears the text while the main thread edits and draws it.
#pragma once

#include "platform/win32/Sync.h"
#include "platform/win32/Types.h"

#include <cstdint>

class CFontTexture;

class CTextInput {
public:
    CTextInput() = default;
    ~CTextInput() { Destroy(); }
    CTextInput(const CTextInput&) = delete;
    CTextInput& operator=(const CTextInput&) = delete;

    // Five zero-filled buffers of n bytes each.
    void Init(int n);
    void Destroy();
    void SetFont(CFontTexture* font) { m_font = font; }
    CFontTexture* GetFont() const { return m_font; }

    // Line limit, line spacing in pixels and wrap width in bytes. The text
    // holds at most bytesPerLine * lines - 1 bytes; the width is taken only
    // when it is below the capacity.
    void SetFormat(int lines, float lineHeight, int bytesPerLine);
    void SetLineWidth(int bytesPerLine);
    // Clearing it also sets the line limit to 1.
    void SetMultiLine(int flag);
    // Disabling clears every buffer; the window's input method follows.
    void SetEnabled(int flag);
    int IsEnabled();
    int IsComposing();
    void SetComposing(int flag);
    // A masked field (a password) draws one '*' per byte of its text and
    // keeps no composition: what the input method is composing is dropped
    // unseen, and only its result is taken.
    void SetMasked(int flag);
    int IsMasked();

    // The committed text with the caret at its end (cut on a character
    // boundary to capacity - 1 bytes); null clears everything.
    void SetText(const char* text);
    // Copies the committed text into a destination of capacity bytes and
    // clears it; the composition stays.
    void TakeText(char* destination);
    // The same into a destination of destinationSize bytes, cut on a
    // character boundary when it does not fit.
    void TakeText(char* destination, int destinationSize);
    int GetTotalLength();
    int GetCompositionLength();
    int CountLines(int takeLock);

    // Non-zero when the field used the message.
    int HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void InsertChar(BYTE c);
    void Backspace();
    void Delete();
    void MoveCaret(int count);
    void UpdateComposition(HWND window, LPARAM flags);

    // Nothing without a font or while disabled. Defined with the font, in
    // the graphics library (engine/graphics/TextInputDraw.cpp).
    void Draw(float x, float y, float size, float scale, float maxX, DWORD colour);
    void DrawAlt(float x, float y, float size, float scale, DWORD colour);
    void DrawWithFont(float x, float y, float size, float scale, float maxX, DWORD colour, CFontTexture* font);
    void DrawAltWithFont(float x, float y, float size, float scale, DWORD colour, CFontTexture* font);

    // Copies for tests and callers that show the field's state.
    int GetCaret();
    int GetCapacity() const { return m_capacity; }
    int GetBytesPerLine();
    int GetLineLimit();
    int IsMultiLine();
    float GetLineHeight();
    // Copies of the buffers into a destination of capacity bytes.
    void GetText(char* destination);
    void GetBeforeCaret(char* destination);
    void GetAfterCaret(char* destination);
    void GetComposition(char* destination);
    void GetAttributes(BYTE* destination);

private:
    // Inside the lock.
    void InsertText(const char* s);
    void CommitComposition();
    void MoveCaretLeft();
    void MoveCaretRight();
    void RebuildCopies();
    void ClearAll();
    void ClearComposition();
    void FreeBuffers();
    void RemoveAtCaret();
    int CharSizeAt(const char* s, int i) const;
    int TextLength() const;
    int CompositionLength() const;
    int FitOnBoundary(const char* s, int limit) const;
    int CountLinesLocked() const;
    bool CompositionTarget(int* start, int* length) const;
    // The buffer is named by reference so that its pointer is read under the
    // lock, not before it (Init and Destroy replace it).
    template <class T>
    void CopyOut(T* const& source, T* destination);
    void ReadImeString(void* context, DWORD index, char* buffer);

    std::int32_t m_caret = 0;
    std::int32_t m_capacity = 0;
    std::int32_t m_bytesPerLine = 0;
    std::int32_t m_lineLimit = 0;
    char* m_text = nullptr;
    char* m_beforeCaret = nullptr;
    char* m_afterCaret = nullptr;
    char* m_composition = nullptr;
    BYTE* m_attributes = nullptr;
    std::int32_t m_enabled = 0;
    std::int32_t m_multiLine = 0;
    std::int32_t m_composing = 0;
    std::int32_t m_masked = 0;
    float m_lineHeight = 0.0f;
    CRITICAL_SECTION m_lock;
    CFontTexture* m_font = nullptr;
    HWND m_window = nullptr;
};
