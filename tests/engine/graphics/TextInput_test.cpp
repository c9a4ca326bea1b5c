/*
 * Drives CTextInput fields without drawing them and checks their text, caret, line limits and
 * composition. Field wraps one control and turns its copy-out getters into strings, and
 * ExpectConsistent ties the text to the caret after edits. Plain keys go straight to
 * HandleMessage, while input method tests dispatch SDL events that a sink passes on to
 * HandleMessage, so the sink must be set and the field enabled before an event is sent. Lengths,
 * limits and caret positions count bytes in code page 932, so a double-byte character takes two.
 * The last tests share one field between two threads.
 */
#include "engine/graphics/TextInput.h"

#include "platform/imm/Imm.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A made-up handle with no window behind it; the tests only pass it on with messages.
HWND const kWindow = reinterpret_cast<HWND>(0x2000);

// "あ" and "い" in code page 932.
const std::string kA = "\x82\xa0";
const std::string kI = "\x82\xa2";

struct Field {
    CTextInput t;
    // The capacity includes the terminating zero: Field(6) holds at most 5 bytes of text.
    explicit Field(int capacity = 260, int enabled = 1)
    {
        t.Init(capacity);
        t.SetEnabled(enabled);
    }
    std::string Text()
    {
        // Exactly as large as the field's own capacity. The vector starts zeroed, so a getter that
        // writes nothing yields an empty string.
        std::vector<char> b(static_cast<std::size_t>(t.GetCapacity()));
        t.GetText(b.data());
        return b.data();
    }
    std::string Before()
    {
        std::vector<char> b(static_cast<std::size_t>(t.GetCapacity()));
        t.GetBeforeCaret(b.data());
        return b.data();
    }
    std::string After()
    {
        std::vector<char> b(static_cast<std::size_t>(t.GetCapacity()));
        t.GetAfterCaret(b.data());
        return b.data();
    }
    std::string Composition()
    {
        std::vector<char> b(static_cast<std::size_t>(t.GetCapacity()));
        t.GetComposition(b.data());
        return b.data();
    }
    // The caret copies always split the text at the caret.
    void ExpectConsistent()
    {
        // Before, After and Text are separate reads of the field, so this holds only while no
        // other thread changes it.
        EXPECT_EQ(Before() + After(), Text());
        EXPECT_EQ(static_cast<int>(Before().size()), t.GetCaret());
    }
    void Type(const std::string& s)
    {
        // The cast to BYTE keeps bytes from 0x80 up positive. Where char is signed, 0x82 would
        // otherwise be sign-extended to a huge WPARAM.
        for (char c : s)
            t.HandleMessage(kWindow, WM_CHAR, static_cast<BYTE>(c), 1);
    }
    // Also expects the key to be used, so call it only on an enabled field.
    void Key(int vk) { EXPECT_EQ(t.HandleMessage(kWindow, WM_KEYDOWN, static_cast<WPARAM>(vk), 1), 1); }
};

// SDL's modifier state is global, so the destructor puts it back when the scope ends and Shift
// does not leak into later key presses.
class ShiftHeld {
public:
    ShiftHeld() { SDL_SetModState(KMOD_LSHIFT); }
    ~ShiftHeld() { SDL_SetModState(KMOD_NONE); }
};

TEST(TextInput, TypingStopsOneByteBelowTheLineWidthTimesLines)
{
    Field f;
    // The limit is 1 line * 17 bytes - 1 = 16, so the seventeenth letter, q, is refused.
    f.t.SetFormat(1, 24.0f, 17);
    f.Type("abcdefghijklmnopq");
    EXPECT_EQ(f.Text(), "abcdefghijklmnop");
    EXPECT_EQ(f.t.GetCaret(), 16);
    f.ExpectConsistent();

    // A width not below the capacity is not taken.
    Field g(16);
    g.t.SetFormat(1, 24.0f, 40);
    // 40 is not below the capacity of 16, so the width stays at 16. The later width of 8 is taken
    // and leaves room for 7 bytes.
    EXPECT_EQ(g.t.GetBytesPerLine(), 16);
    g.t.SetLineWidth(8);
    EXPECT_EQ(g.t.GetBytesPerLine(), 8);
    g.Type("0123456789");
    EXPECT_EQ(g.Text(), "0123456");
}

TEST(TextInput, OnlyPrintableAsciiIsTyped)
{
    Field f;
    // The length is given because the string is full of control bytes. Space (0x20) and ~ (0x7E)
    // are the two ends of what is accepted; 0x7F and the lead byte 0x82 fall outside.
    f.Type(std::string("a\x01\x0d\x7f\x80\x82 ~", 8));
    EXPECT_EQ(f.Text(), "a ~");
    // A line feed typed into a one-line field is refused too.
    f.t.InsertChar('\n');
    EXPECT_EQ(f.Text(), "a ~");
}

TEST(TextInput, ShiftEnterAddsLinesUpToTheLineLimit)
{
    {
        Field f;
        f.t.SetFormat(1, 24.0f, 64);
        f.Type("ab");
        // Held until the end of this block only, so the next one starts with Shift up.
        ShiftHeld shift;
        f.Key(VK_RETURN);
        EXPECT_EQ(f.Text(), "ab");
    }
    {
        Field f;
        f.t.SetFormat(2, 24.0f, 64);
        EXPECT_EQ(f.t.IsMultiLine(), 1);
        f.Type("ab");
        f.Key(VK_RETURN); // without Shift: nothing
        EXPECT_EQ(f.Text(), "ab");
        ShiftHeld shift;
        f.Key(VK_RETURN);
        f.Type("c");
        // Two lines allow one line feed, and "ab\nc" already has it, so this press is refused.
        f.Key(VK_RETURN);
        EXPECT_EQ(f.Text(), "ab\nc");
        // Counts the breaks between lines, not the lines: two lines give 1.
        EXPECT_EQ(f.t.CountLines(1), 1);
        f.ExpectConsistent();
        // Back to one line: no more line feeds.
        f.t.SetText("x");
        f.t.SetMultiLine(0);
        EXPECT_EQ(f.t.GetLineLimit(), 1);
        // Shift is still held here, so it is the line limit that refuses the key.
        f.Key(VK_RETURN);
        EXPECT_EQ(f.Text(), "x");
    }
}

TEST(TextInput, CountLinesWrapsAtTheLineWidthAndKeepsPairsWhole)
{
    Field f;
    f.t.SetFormat(5, 32.0f, 4);
    // abcd | あef | (wrap, then the LF) | gh
    f.t.SetText(("abcd" + kA + "ef\ngh").c_str());
    // One wrap after abcd, one after あef, which is 2 + 1 + 1 = 4 bytes, and the line feed itself
    // make 3.
    EXPECT_EQ(f.t.CountLines(1), 3);
    // A pair that starts below the width runs over it rather than splitting.
    f.t.SetText(("abc" + kA + "d").c_str());
    // The pair starts at column 3, below the width of 4, and ends at 5. The wrap comes after it,
    // before d.
    EXPECT_EQ(f.t.CountLines(1), 1);
    f.t.SetText("abcdefgh");
    // Eight bytes fill two lines exactly. Only the wrap between them counts; reaching the width at
    // the end of the text adds none.
    EXPECT_EQ(f.t.CountLines(0), 1);
}

TEST(TextInput, CaretMovesAndDeletesWholeDoubleByteCharacters)
{
    Field f;
    f.t.SetText(("a" + kA + "b").c_str()); // a あ b, 4 bytes, caret 4
    EXPECT_EQ(f.t.GetCaret(), 4);
    f.Key(VK_LEFT);
    EXPECT_EQ(f.t.GetCaret(), 3);
    f.Key(VK_LEFT);
    EXPECT_EQ(f.t.GetCaret(), 1); // back over the pair
    f.Key(VK_RIGHT);
    EXPECT_EQ(f.t.GetCaret(), 3);
    f.ExpectConsistent();
    f.Key(VK_BACK); // removes あ
    EXPECT_EQ(f.Text(), "ab");
    EXPECT_EQ(f.t.GetCaret(), 1);
    f.ExpectConsistent();

    f.t.SetText((kA + kI + "c").c_str());
    // A move beyond the start stops at 0 and does not fail.
    f.t.MoveCaret(-100);
    EXPECT_EQ(f.t.GetCaret(), 0);
    // Delete takes both bytes of the character after the caret and leaves the caret at 0.
    f.Key(VK_DELETE);
    EXPECT_EQ(f.Text(), kI + "c");
    f.Key(VK_RIGHT);
    EXPECT_EQ(f.t.GetCaret(), 2);
    f.Type("x");
    EXPECT_EQ(f.Text(), kI + "xc");
    f.ExpectConsistent();
}

TEST(TextInput, CaretEdges)
{
    Field f;
    f.t.SetText("abc");
    f.t.MoveCaret(-1); // caret 2
    f.t.MoveCaret(1);  // at the last byte: to the end
    EXPECT_EQ(f.t.GetCaret(), 3);
    f.t.MoveCaret(-2);
    EXPECT_EQ(f.t.GetCaret(), 1);
    f.t.MoveCaret(-1); // at byte 1: to 0
    EXPECT_EQ(f.t.GetCaret(), 0);
    f.Key(VK_BACK); // at 0: nothing
    EXPECT_EQ(f.Text(), "abc");
    f.t.MoveCaret(1000);
    EXPECT_EQ(f.t.GetCaret(), 3);
    f.Key(VK_DELETE); // at the end: nothing
    EXPECT_EQ(f.Text(), "abc");
    f.ExpectConsistent();
    // An empty text has no caret to move.
    f.t.SetText("");
    f.t.MoveCaret(1);
    EXPECT_EQ(f.t.GetCaret(), 0);
}

TEST(TextInput, ALoneLeadByteAtTheEndIsOneCharacter)
{
    // Exactly sized buffers, so the sanitizer sees any read past the text.
    Field f(4);
    // Three bytes and the terminator fill the capacity of 4. Treating the last byte as half of a
    // pair would take the caret to 4, past the end of the text.
    f.t.SetText("ab\x82"); // ends in a lead byte without its follower
    EXPECT_EQ(f.t.GetCaret(), 3);
    f.Key(VK_LEFT);
    EXPECT_EQ(f.t.GetCaret(), 2);
    f.Key(VK_RIGHT);
    EXPECT_EQ(f.t.GetCaret(), 3);
    f.Key(VK_BACK);
    EXPECT_EQ(f.Text(), "ab");
    f.ExpectConsistent();

    // 0xE0 begins the second range of lead bytes in code page 932, so both ranges are tried.
    f.t.SetText("a\xe0");
    f.t.MoveCaret(-1);
    EXPECT_EQ(f.t.GetCaret(), 1);
    f.Key(VK_DELETE);
    EXPECT_EQ(f.Text(), "a");
    f.ExpectConsistent();
    EXPECT_EQ(f.t.CountLines(1), 0);
}

TEST(TextInput, SetTextAndTakeTextNeverSplitAPair)
{
    Field f(6);
    f.t.SetText(("ab" + kA + kI).c_str()); // 6 bytes into 5: the second pair goes
    // A plain cut at 5 bytes would leave the lead byte of the second pair, so the text ends at 4
    // instead.
    EXPECT_EQ(f.Text(), "ab" + kA);
    EXPECT_EQ(f.t.GetCaret(), 4);
    f.ExpectConsistent();

    // Filled with x, so the terminator checked below must come from TakeText.
    char small[4] = {'x', 'x', 'x', 'x'};
    f.t.TakeText(small, sizeof small); // "ab" fits, the pair does not
    EXPECT_STREQ(small, "ab");
    // Taking empties the field even when the destination was too small: the pair that did not fit
    // is gone.
    EXPECT_EQ(f.Text(), "");
    EXPECT_EQ(f.t.GetCaret(), 0);
    f.ExpectConsistent();

    f.t.SetText("hello");
    // Five letters and the terminator, so the buffer is exactly large enough for the call without
    // a size.
    char full[6] = {};
    f.t.TakeText(full);
    EXPECT_STREQ(full, "hello");
    f.t.SetText(nullptr);
    EXPECT_EQ(f.t.GetTotalLength(), 0);
}

TEST(TextInput, DisabledFieldIsClearedAndIgnoresMessages)
{
    Field f;
    f.t.SetText("abc");
    // Disabling throws the text away; enabling the field again would not bring it back.
    f.t.SetEnabled(0);
    EXPECT_EQ(f.Text(), "");
    EXPECT_EQ(f.t.GetCaret(), 0);
    for (UINT m : {WM_KEYDOWN, WM_CHAR, WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_NOTIFY})
        EXPECT_EQ(f.t.HandleMessage(kWindow, m, 'a', 0), 0) << m;
    EXPECT_EQ(f.Text(), "");
}

TEST(TextInput, MessagesItUsesAndLeaves)
{
    Field f;
    // A result of 1 means the field used the message. Key downs count as used even when, like F1,
    // they edit nothing; the 0 results below are left to the caller.
    EXPECT_EQ(f.t.HandleMessage(kWindow, WM_KEYDOWN, VK_F1, 0), 1); // every key down
    EXPECT_EQ(f.t.HandleMessage(kWindow, WM_IME_STARTCOMPOSITION, 0, 0), 1);
    EXPECT_EQ(f.t.HandleMessage(kWindow, WM_IME_NOTIFY, 0, 0), 1);
    EXPECT_EQ(f.t.HandleMessage(kWindow, WM_KEYUP, 'A', 0), 0);
    EXPECT_EQ(f.t.HandleMessage(kWindow, WM_SYSKEYDOWN, VK_MENU, 0), 0);
    EXPECT_EQ(f.t.HandleMessage(kWindow, WM_CLOSE, 0, 0), 0);
}

TEST(TextInput, OperationsBeforeInitDoNothing)
{
    CTextInput t;
    t.SetText("abc");
    t.InsertChar('a');
    t.Backspace();
    t.Delete();
    t.MoveCaret(1);
    t.UpdateComposition(kWindow, GCS_RESULTSTR);
    // The x shows that TakeText writes an empty string even when there is no buffer to take from.
    char out[4] = {'x', 0, 0, 0};
    t.TakeText(out, sizeof out);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(t.GetTotalLength(), 0);
    EXPECT_EQ(t.CountLines(1), 0);
    EXPECT_EQ(t.HandleMessage(kWindow, WM_CHAR, 'a', 0), 0);
}

// A field takes typed text whichever comes first: being enabled, or learning
// its window from its first message.
TEST(TextInputWindow, EnablingTakesEffectWhenTheFieldGetsItsWindow)
{
    ASSERT_TRUE(qplat::AcquireSdl(SDL_INIT_VIDEO));
    for (bool enableFirst : {true, false}) {
        SCOPED_TRACE(enableFirst ? "enabled, then a message" : "a message, then enabled");
        qplat::ResetIme();
        // Starts both rounds with text input off, so the active state checked later is the field's
        // doing.
        WINNLSEnableIME(nullptr, FALSE);
        ASSERT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
        Field f(260, enableFirst ? 1 : 0);
        if (enableFirst) {
            EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE); // no window yet
            // WM_NULL asks for nothing; it is sent only so that the field learns its window.
            f.t.HandleMessage(kWindow, WM_NULL, 0, 0);
        } else {
            f.t.HandleMessage(kWindow, WM_NULL, 0, 0);
            f.t.SetEnabled(1);
        }
        // Both orders must end in the same state, whichever half came last.
        EXPECT_EQ(SDL_IsTextInputActive(), SDL_TRUE);
        // Typed text reaches the field once the input method is on.
        qplat::SetImeMessageSink([&](Uint32, UINT m, WPARAM w, LPARAM l) { f.t.HandleMessage(kWindow, m, w, l); });
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, "ok", sizeof e.text.text - 1);
        qplat::DispatchSdlEvent(e);
        char out[16] = {};
        f.t.TakeText(out, sizeof out);
        EXPECT_STREQ(out, "ok");
        f.t.SetEnabled(0);
        EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
    }
    qplat::ResetIme();
    qplat::ReleaseSdl(SDL_INIT_VIDEO);
}

// The input method's messages, straight from SDL's text events.
class TextInputIme : public ::testing::Test {
protected:
    Field f;
    void SetUp() override
    {
        ASSERT_TRUE(qplat::AcquireSdl(SDL_INIT_VIDEO));
        qplat::ResetIme();
        qplat::SetImeMessageSink([this](Uint32, UINT m, WPARAM w, LPARAM l) { f.t.HandleMessage(kWindow, m, w, l); });
        f.t.SetEnabled(1);
        WINNLSEnableIME(nullptr, TRUE);
        // Empties the event queue, so nothing left from before reaches the field during the test.
        while (qplat::PumpSdlEvents() > 0) {
        }
    }
    void TearDown() override
    {
        qplat::ResetIme();
        qplat::ReleaseSdl(SDL_INIT_VIDEO);
    }
    // `start` and `length` count characters of the composition, not bytes.
    static void Editing(const char* utf8, Sint32 start, Sint32 length)
    {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        // The event is zeroed and the last byte is left out of the copy, so the text stays
        // terminated even if it is cut.
        std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
        e.edit.start = start;
        e.edit.length = length;
        qplat::DispatchSdlEvent(e);
    }
    static void Commit(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        qplat::DispatchSdlEvent(e);
    }
};

TEST_F(TextInputIme, CompositionIsHeldApartAndTheResultIsInsertedAtTheCaret)
{
    f.Type("ab");
    f.t.MoveCaret(-1);
    Editing("あい", 1, 1); // the second character is being converted
    EXPECT_EQ(f.t.IsComposing(), 1);
    EXPECT_EQ(f.Composition(), kA + kI);
    EXPECT_EQ(f.t.GetCompositionLength(), 4);
    // Two bytes of text and four of composition: the total includes what is not committed yet.
    EXPECT_EQ(f.t.GetTotalLength(), 6);
    BYTE attr[260] = {};
    f.t.GetAttributes(attr);
    // There is one attribute per byte, so the second character owns entries 2 and 3 and both carry
    // its state.
    EXPECT_EQ(attr[0], ATTR_CONVERTED);
    EXPECT_EQ(attr[2], ATTR_TARGET_CONVERTED);
    EXPECT_EQ(attr[3], ATTR_TARGET_CONVERTED);
    EXPECT_EQ(f.Text(), "ab");

    Commit("あい");
    EXPECT_EQ(f.Text(), "a" + kA + kI + "b");
    // The caret was at 1 and moves past the 4 inserted bytes, staying in front of b.
    EXPECT_EQ(f.t.GetCaret(), 5);
    EXPECT_EQ(f.Composition(), "");
    f.ExpectConsistent();
}

TEST_F(TextInputIme, CancelledCompositionIsCleared)
{
    Editing("か", 0, 0);
    EXPECT_EQ(f.t.IsComposing(), 1);
    // An empty editing text is how the cancel arrives.
    Editing("", 0, 0);
    EXPECT_EQ(f.t.IsComposing(), 0);
    EXPECT_EQ(f.Composition(), "");
    EXPECT_EQ(f.Text(), "");
}

TEST_F(TextInputIme, AResultLongerThanTheSpaceLeftIsRefusedWhole)
{
    f.t.SetFormat(1, 24.0f, 17);
    f.Type("abcdefghijkl"); // 12 bytes, 4 left
    Editing("あいう", 0, 0);
    Commit("あいう"); // 6 bytes
    // 12 + 6 is above the limit of 16. Two of the three characters would fit, but a result goes in
    // whole or not at all.
    EXPECT_EQ(f.Text(), "abcdefghijkl");
    EXPECT_EQ(f.Composition(), "");
    Commit("あ"); // 2 bytes fit
    EXPECT_EQ(f.Text(), "abcdefghijkl" + kA);
}

TEST_F(TextInputIme, AMaskedFieldKeepsNoCompositionButTakesTheResult)
{
    Editing("あ", 0, 0);
    ASSERT_EQ(f.t.IsComposing(), 1);
    // Masking in the middle of a composition has to drop it at once, not just ignore the next one.
    f.t.SetMasked(1);
    EXPECT_EQ(f.t.IsMasked(), 1);
    EXPECT_EQ(f.Composition(), "") << "what was being composed is dropped";
    EXPECT_EQ(f.t.IsComposing(), 0);
    Editing("あい", 0, 0);
    EXPECT_EQ(f.Composition(), "");
    // What was composed while masked must not count towards the length either.
    EXPECT_EQ(f.t.GetTotalLength(), 0);
    Commit("あい");
    EXPECT_EQ(f.Text(), kA + kI);
    EXPECT_EQ(f.t.IsComposing(), 0);
    f.Type("x");
    EXPECT_EQ(f.Text(), kA + kI + "x");
    f.t.SetMasked(0);
    Editing("い", 0, 0);
    EXPECT_EQ(f.Composition(), kI) << "unmasked, compositions are kept again";
}

TEST(TextInputThreads, ANetworkThreadSetsAndTakesWhileTheMainThreadTypes)
{
    Field f;
    f.t.SetFormat(2, 24.0f, 64);
    std::atomic<bool> stop{false};
    // Replaces and empties the text in turn, so the main thread's edits can find it changed
    // between any two calls.
    std::thread net([&] {
        char out[260];
        for (int i = 0; !stop.load(); ++i) {
            if (i % 2 == 0)
                f.t.SetText(("net" + kA).c_str());
            else
                f.t.TakeText(out, sizeof out);
        }
    });
    int worstLineFeeds = 0;
    int worstLength = 0;
    {
        ShiftHeld shift;
        for (int i = 0; i < 2000; ++i) {
            f.Type("x");
            f.Key(i % 3 == 0 ? VK_LEFT : VK_BACK);
            f.Key(VK_RETURN);
            // The interleaving is unpredictable, so the exact text cannot be checked. Only the
            // limits can: one line feed, and below 2 * 64 = 128 bytes.
            const std::string text = f.Text();
            worstLineFeeds = std::max(worstLineFeeds, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
            worstLength = std::max(worstLength, f.t.GetTotalLength());
        }
    }
    // Stop and join come before the last check, which compares several separate reads and needs
    // the field to hold still.
    stop = true;
    net.join();
    EXPECT_LE(worstLineFeeds, 1);
    EXPECT_LT(worstLength, 128);
    f.ExpectConsistent();
}

TEST(TextInputThreads, ReadersNeverSeeABufferBeingReplaced)
{
    // The lobby reads the field while the main thread may tear it down and
    // make it again: each read is the whole text, empty (just made), or
    // nothing at all (destroyed: the destination is left alone).
    CTextInput t;
    t.Init(64);
    t.SetText("abc");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        char out[64];
        while (!stop.load()) {
            // A known filling makes an untouched destination recognisable. It then has no
            // terminator, which is why its length is taken with strnlen.
            std::memset(out, 'z', sizeof out);
            t.GetText(out);
            const std::string got(out, strnlen(out, sizeof out));
            if (got != "abc" && !got.empty() && got != std::string(sizeof out, 'z'))
                ++torn;
        }
    });
    // Between Init and SetText a read may rightly find an empty text, and between Destroy and Init
    // none at all.
    for (int i = 0; i < 2000; ++i) {
        t.Destroy();
        t.Init(64);
        t.SetText("abc");
    }
    // The reader must have finished before t is destroyed for good and `torn` is judged.
    stop = true;
    reader.join();
    t.Destroy();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
