/*
 * Turns SDL text events into input-method messages and checks both the messages and what the Imm
 * calls then return. A test builds an event with Editing or Text and dispatches or pushes it; the
 * fixture's sink records what the layer sends, Take hands over the messages since the last look,
 * and Read fetches the matching string. SDL counts in UTF-8 characters while the Imm side counts
 * in CP932 bytes, so most expected numbers are conversions between the two. The state belongs to
 * the layer, not to a test, so SetUp resets it first.
 */
#include "platform/imm/Imm.h"

#include "platform/dinput/InputScript.h"

#include "platform/win32/Sdl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kWmChar = 0x0102;
// A made-up handle: the tests need a non-null value to get a context and have no window behind it.
HWND const kWindow = reinterpret_cast<HWND>(0x1000);

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Compares all three fields, so comparing two vectors checks the order of the messages and
    // their parameters too.
    bool operator==(const Posted&) const = default;
};

// gtest prints a Posted through this when a comparison fails. std::hex sticks to the stream, hence
// the std::dec at the end.
std::ostream& operator<<(std::ostream& os, const Posted& p)
{
    return os << "{0x" << std::hex << p.message << ", 0x" << p.wParam << ", 0x" << p.lParam << std::dec << "}";
}

// The lParam expected with an edit that carries text. A commit carries GCS_RESULTSTR alone and a
// cancel carries 0, which is how a handler tells the three apart.
constexpr LPARAM kCompFlags = GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS;

// Start and length count characters, not bytes: three kana with the caret behind them are 3, 0,
// although they take nine bytes of UTF-8.
SDL_Event Editing(const char* utf8, Sint32 start, Sint32 length)
{
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    // One byte less than the array is copied; the zeroed event supplies the terminator that
    // strncpy leaves out when the text fills its limit.
    std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
    e.edit.start = start;
    e.edit.length = length;
    return e;
}

SDL_Event Text(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// Reads one string as a window would. The result is built from the returned count, not up to a
// NUL, because attribute strings contain zero bytes. An error becomes "<error>", so it cannot pass
// for an empty string. Reading GCS_RESULTSTR this way also takes a queued result.
std::string Read(DWORD index, DWORD size = 258)
{
    HIMC imc = ImmGetContext(kWindow);
    std::vector<char> buf(size + 1, 0);
    const LONG n = ImmGetCompositionStringA(imc, index, buf.data(), size);
    ImmReleaseContext(kWindow, imc);
    return n < 0 ? std::string("<error>") : std::string(buf.data(), static_cast<std::size_t>(n));
}

class Ime : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qplat::AcquireSdl(SDL_INIT_VIDEO));
        qplat::ResetIme();
        qplat::SetImeMessageSink([this](Uint32, UINT m, WPARAM w, LPARAM l) { posted.push_back({m, w, l}); });
        // Text input stays off after a reset until it is enabled, as ImeStart checks.
        WINNLSEnableIME(nullptr, TRUE);
        // Events left in SDL's queue are pumped out while the sink is in place, and whatever they
        // post is dropped with the clear below, so a test starts with an empty record.
        while (qplat::PumpSdlEvents() > 0) {
        }
        posted.clear();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the layer is reset while SDL is still held.
        qplat::ResetIme();
        qplat::ReleaseSdl(SDL_INIT_VIDEO);
    }
    std::vector<Posted> Take()
    {
        // The swap leaves the record empty, so a bare Take() serves to discard the messages so
        // far.
        std::vector<Posted> p;
        p.swap(posted);
        return p;
    }
    std::vector<Posted> posted;
};

TEST_F(Ime, CompositionConversionAndResultArriveAsTheFieldReadsThem)
{
    // "かんじ" typed, caret at its end.
    qplat::DispatchSdlEvent(Editing("\xe3\x81\x8b\xe3\x82\x93\xe3\x81\x98", 3, 0));
    // The wParam is the last character of the text as a CP932 code, lead byte high: じ is 0x82
    // 0xB6, so 0x82B6.
    EXPECT_EQ(Take(), (std::vector<Posted>{{WM_IME_STARTCOMPOSITION, 0, 0}, {WM_IME_COMPOSITION, 0x82B6, kCompFlags}}));
    EXPECT_TRUE(qplat::ImeIsComposing());
    EXPECT_EQ(Read(GCS_COMPSTR), "\x82\xa9\x82\xf1\x82\xb6");
    // One attribute per byte, not per character: three characters of two bytes give six zeros,
    // plain unconverted input.
    EXPECT_EQ(Read(GCS_COMPATTR), std::string(6, '\0'));
    EXPECT_EQ(ImmGetCompositionStringA(ImmGetContext(kWindow), GCS_CURSORPOS, nullptr, 0), 6);

    // Converted into "漢字です" with "漢字" the segment being converted.
    qplat::DispatchSdlEvent(Editing("\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa7\xe3\x81\x99", 0, 2));
    // No second start message, since the composition is already open.
    EXPECT_EQ(Take(), (std::vector<Posted>{{WM_IME_COMPOSITION, 0x82B7, kCompFlags}}));
    EXPECT_EQ(Read(GCS_COMPSTR), "\x8a\xbf\x8e\x9a\x82\xc5\x82\xb7");
    // The segment covers characters 0 and 1, so the first four bytes are 1 (being converted) and
    // the other four 2 (converted).
    EXPECT_EQ(Read(GCS_COMPATTR), std::string("\x01\x01\x01\x01\x02\x02\x02\x02", 8));
    // The caret lands at the end of the segment, not at its start: two characters, four bytes.
    EXPECT_EQ(ImmGetCompositionStringA(ImmGetContext(kWindow), GCS_CURSORPOS, nullptr, 0), 4);

    // The same state again sends nothing.
    qplat::DispatchSdlEvent(Editing("\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa7\xe3\x81\x99", 0, 2));
    EXPECT_TRUE(Take().empty());

    // Committed.
    qplat::DispatchSdlEvent(Text("\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa7\xe3\x81\x99"));
    EXPECT_EQ(Take(), (std::vector<Posted>{{WM_IME_COMPOSITION, 0x82B7, static_cast<LPARAM>(GCS_RESULTSTR)},
                                           {WM_IME_ENDCOMPOSITION, 0, 0}}));
    EXPECT_FALSE(qplat::ImeIsComposing());
    EXPECT_EQ(Read(GCS_RESULTSTR), "\x8a\xbf\x8e\x9a\x82\xc5\x82\xb7");
    EXPECT_EQ(Read(GCS_COMPSTR), "");
    EXPECT_EQ(Read(GCS_COMPATTR), "");
}

TEST_F(Ime, AnEmptyEditCancelsTheComposition)
{
    qplat::DispatchSdlEvent(Editing("\xe3\x81\x82", 1, 0));
    Take();
    qplat::DispatchSdlEvent(Editing("", 0, 0));
    EXPECT_EQ(Take(), (std::vector<Posted>{{WM_IME_COMPOSITION, 0, 0}, {WM_IME_ENDCOMPOSITION, 0, 0}}));
    EXPECT_EQ(Read(GCS_COMPSTR), "");
    // With nothing composed, an empty edit sends nothing.
    qplat::DispatchSdlEvent(Editing("", 0, 0));
    EXPECT_TRUE(Take().empty());
}

TEST_F(Ime, PlainTypingIsCharactersAndOtherTextIsAResult)
{
    qplat::DispatchSdlEvent(Text("a1"));
    // ASCII typed with no composition open skips the input-method messages: one WM_CHAR per
    // character, with a repeat count of 1.
    EXPECT_EQ(Take(), (std::vector<Posted>{{kWmChar, 'a', 1}, {kWmChar, '1', 1}}));
    // A full-width letter typed without composing still comes as a result.
    qplat::DispatchSdlEvent(Text("\xef\xbc\xa1"));
    EXPECT_EQ(Take(), (std::vector<Posted>{{WM_IME_STARTCOMPOSITION, 0, 0},
                                           {WM_IME_COMPOSITION, 0x8260, static_cast<LPARAM>(GCS_RESULTSTR)},
                                           {WM_IME_ENDCOMPOSITION, 0, 0}}));
    EXPECT_EQ(Read(GCS_RESULTSTR), "\x82\x60");
    // ASCII committed out of a composition is a result too.
    qplat::DispatchSdlEvent(Editing("ab", 2, 0));
    qplat::DispatchSdlEvent(Text("ab"));
    const std::vector<Posted> p = Take();
    // Start, edit, result, end. An ASSERT, because p[2] is read next.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[2], (Posted{WM_IME_COMPOSITION, 'b', static_cast<LPARAM>(GCS_RESULTSTR)}));
    EXPECT_EQ(Read(GCS_RESULTSTR), "ab");
}

TEST_F(Ime, ResultsQueuedBeforeTheyAreReadAreEachHandedOutOnce)
{
    // Two commits before the window gets to either message.
    qplat::DispatchSdlEvent(Text("\xe3\x81\x82"));
    qplat::DispatchSdlEvent(Text("\xe3\x81\x84"));
    HIMC imc = ImmGetContext(kWindow);
    EXPECT_EQ(ImmGetCompositionStringA(imc, GCS_RESULTSTR, nullptr, 0), 2); // asking the size takes nothing
    // The results come out oldest first.
    EXPECT_EQ(Read(GCS_RESULTSTR), "\x82\xa0");
    EXPECT_EQ(Read(GCS_RESULTSTR), "\x82\xa2");
    EXPECT_EQ(Read(GCS_RESULTSTR), "\x82\xa2"); // the last result stays readable
}

TEST_F(Ime, ShortBuffersGetWholeCharactersOnly)
{
    qplat::DispatchSdlEvent(Editing("\xe3\x81\x82\xe3\x81\x84", 2, 0)); // "あい"
    HIMC imc = ImmGetContext(kWindow);
    EXPECT_EQ(ImmGetCompositionStringA(imc, GCS_COMPSTR, nullptr, 0), 4);
    // The second character would need bytes 3 and 4, so a buffer of three gets only the first one,
    // and the attributes below are cut at the same place.
    EXPECT_EQ(Read(GCS_COMPSTR, 3), "\x82\xa0");
    EXPECT_EQ(Read(GCS_COMPATTR, 3), std::string(2, '\0'));
    EXPECT_EQ(Read(GCS_COMPSTR, 1), "");
    char buf[8];
    EXPECT_EQ(ImmGetCompositionStringA(nullptr, GCS_COMPSTR, buf, sizeof buf), IMM_ERROR_GENERAL);
    // A null buffer asks for the size only when the given size is 0; with any other size it is an
    // error.
    EXPECT_EQ(ImmGetCompositionStringA(imc, GCS_COMPSTR, nullptr, 8), IMM_ERROR_GENERAL);
    EXPECT_EQ(ImmGetCompositionStringA(imc, GCS_COMPCLAUSE, buf, sizeof buf), IMM_ERROR_GENERAL);
    EXPECT_EQ(ImmGetContext(nullptr), nullptr);
}

TEST_F(Ime, OddEventsAreReadSafely)
{
    // Caret and segment far past the text, and a negative caret.
    qplat::DispatchSdlEvent(Editing("\xe3\x81\x82", 0x7FFFFFF0, 0x7FFFFFF0));
    // Start plus length would overflow 32 bits here. Both are held to the text, so no byte is left
    // in the segment, and the non-zero length still marks the text as converted (2).
    EXPECT_EQ(Read(GCS_COMPATTR), std::string(2, '\x02'));
    EXPECT_EQ(ImmGetCompositionStringA(ImmGetContext(kWindow), GCS_CURSORPOS, nullptr, 0), 2);
    qplat::DispatchSdlEvent(Editing("\xe3\x81\x84", -5, 0));
    EXPECT_EQ(ImmGetCompositionStringA(ImmGetContext(kWindow), GCS_CURSORPOS, nullptr, 0), 0);
    // A text array filled to its end without a terminator, and a cut UTF-8 sequence.
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::memset(e.text.text, 'x', sizeof e.text.text);
    // The composition from the edit above is still open, which makes this ASCII a result and not a
    // row of WM_CHARs.
    qplat::DispatchSdlEvent(e);
    EXPECT_EQ(Read(GCS_RESULTSTR), std::string(sizeof e.text.text, 'x'));
    qplat::DispatchSdlEvent(Editing("\xe3\x81", 1, 0));
    EXPECT_EQ(Read(GCS_COMPSTR), "?");
    // An extended edit without text cancels like an empty one.
    SDL_Event ext{};
    ext.type = SDL_TEXTEDITING_EXT;
    // Drops the earlier messages but leaves the "?" composition open, so there is something to
    // cancel.
    Take();
    qplat::DispatchSdlEvent(ext);
    EXPECT_EQ(Take(), (std::vector<Posted>{{WM_IME_COMPOSITION, 0, 0}, {WM_IME_ENDCOMPOSITION, 0, 0}}));
}

// The field's handler: a buffer cleared first and min(capacity, 260) - 2
// bytes asked for, so the text is always terminated.
TEST_F(Ime, PumpedSdlEventsReachAFieldThatReadsOnEachMessage)
{
    std::string field;
    std::string composition;
    // Replaces the fixture's recording sink. This one reads inside the message, so it sees the
    // string that belongs to it.
    qplat::SetImeMessageSink([&](Uint32, UINT m, WPARAM w, LPARAM l) {
        if (m == kWmChar) {
            field.push_back(static_cast<char>(w));
            return;
        }
        if (m != WM_IME_COMPOSITION)
            return;
        HIMC imc = ImmGetContext(kWindow);
        char buf[260] = {};
        // The result is tested first, and taking it also empties the shown composition, as the
        // committed text replaces it.
        if ((l & GCS_RESULTSTR) != 0) {
            ImmGetCompositionStringA(imc, GCS_RESULTSTR, buf, 258);
            field += buf;
            composition.clear();
        } else if ((l & GCS_COMPSTR) != 0) {
            ImmGetCompositionStringA(imc, GCS_COMPSTR, buf, 258);
            composition = buf;
        } else if (l == 0) {
            composition.clear();
        }
        ImmReleaseContext(kWindow, imc);
    });
    ASSERT_EQ(SDL_IsTextInputActive(), SDL_TRUE);
    SDL_Event e = Text("OK ");
    SDL_PushEvent(&e);
    e = Editing("\xe3\x81\xab", 1, 0); // "に"
    SDL_PushEvent(&e);
    // A long composition comes as the extended event, whose text SDL allocates.
    std::string longText;
    for (int i = 0; i < 20; ++i)
        longText += "\xe3\x81\xbb"; // "ほ" x 20, 60 bytes
    SDL_Event ext{};
    ext.type = SDL_TEXTEDITING_EXT;
    // By SDL's rules whoever receives the event frees this text with SDL_free, so it has to come
    // from SDL's allocator.
    ext.editExt.text = SDL_strdup(longText.c_str());
    ext.editExt.start = 20;
    SDL_PushEvent(&ext);
    // At least three, since SDL may have queued events of its own.
    EXPECT_GE(qplat::PumpSdlEvents(), 3);
    EXPECT_EQ(field, "OK ");
    // 20 characters of two bytes. The long edit replaced the "に" before it and was not added to
    // it.
    EXPECT_EQ(composition.size(), 40u);
    EXPECT_EQ(composition.substr(0, 2), "\x82\xd9");
    e = Text("\xe6\x97\xa5\xe6\x9c\xac"); // "日本"
    SDL_PushEvent(&e);
    qplat::PumpSdlEvents();
    EXPECT_EQ(field, "OK \x93\xfa\x96\x7b");
    EXPECT_TRUE(composition.empty());
}

TEST_F(Ime, UnreadResultsGoToTheWindowAsCharacterBytesByDefault)
{
    qplat::DispatchSdlEvent(Text("\xe3\x81\x82"));
    // Drops the messages only; the result itself is still unread, and the default procedure below
    // fetches it.
    Take();
    EXPECT_EQ(qplat::ImeDefWindowProc(kWindow, WM_IME_COMPOSITION, 0x82A0, GCS_RESULTSTR), 0);
    EXPECT_EQ(Take(), (std::vector<Posted>{{kWmChar, 0x82, 1}, {kWmChar, 0xA0, 1}}));
    EXPECT_EQ(qplat::ImeDefWindowProc(kWindow, WM_IME_STARTCOMPOSITION, 0, 0), 0);
    EXPECT_TRUE(Take().empty());
}

// Does not use the fixture, whose SetUp would already have enabled text input.
TEST(ImeStart, TextInputRunsOnlyOnceAFieldEnablesIt)
{
    ASSERT_TRUE(qplat::AcquireSdl(SDL_INIT_VIDEO));
    qplat::ResetIme();
    SDL_StartTextInput(); // as SDL's video start-up does
    qplat::SetImeMessageSink(nullptr);
    // Installing the layer on the main thread brings SDL to its state.
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
    // Open and enabled are separate states, and SDL's text input runs only while both hold.
    // WINNLSEnableIME returns the previous enabled state, hence FALSE first and TRUE after.
    EXPECT_TRUE(ImmGetOpenStatus(ImmGetContext(kWindow)));
    EXPECT_FALSE(WINNLSEnableIME(nullptr, TRUE));
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_TRUE);
    EXPECT_TRUE(WINNLSEnableIME(nullptr, FALSE));
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
    qplat::ResetIme();
    qplat::ReleaseSdl(SDL_INIT_VIDEO);
}

TEST_F(Ime, OpenAndCloseStartAndStopSdlTextInputOnTheMainThread)
{
    HIMC imc = ImmGetContext(kWindow);
    qplat::DispatchSdlEvent(Editing("\xe3\x81\x82", 1, 0));
    Take();
    EXPECT_TRUE(ImmSetOpenStatus(imc, FALSE));
    EXPECT_FALSE(ImmGetOpenStatus(imc));
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
    // Closing ends the composition.
    EXPECT_EQ(Take(), (std::vector<Posted>{{WM_IME_COMPOSITION, 0, 0},
                                           {WM_IME_ENDCOMPOSITION, 0, 0},
                                           {WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0}}));
    EXPECT_FALSE(qplat::ImeIsComposing());

    // From another thread the state changes at once, SDL at the next pump.
    std::thread([imc] { ImmSetOpenStatus(imc, TRUE); }).join();
    EXPECT_TRUE(ImmGetOpenStatus(imc));
    // Only the main thread starts or stops SDL's text input, so a change from elsewhere waits for
    // the pump.
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
    qplat::PumpSdlEvents();
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_TRUE);

    // Disabling stops text input while the open state stays; enabling resumes.
    EXPECT_TRUE(WINNLSEnableIME(nullptr, FALSE));
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
    EXPECT_TRUE(ImmGetOpenStatus(imc));
    EXPECT_FALSE(WINNLSEnableIME(nullptr, TRUE));
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_TRUE);
    // The lobby's thread disables its field.
    BOOL previous = FALSE;
    // The join comes before previous is read, so the captured reference is neither raced nor
    // outlived.
    std::thread([&previous] { previous = WINNLSEnableIME(nullptr, FALSE); }).join();
    EXPECT_TRUE(previous);
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_TRUE);
    qplat::PumpSdlEvents();
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
    EXPECT_FALSE(ImmSetOpenStatus(nullptr, TRUE));
    EXPECT_FALSE(ImmGetOpenStatus(nullptr));
}

// The scripted text of the input layer, which the game's scripted runs type
// with, arrives as SDL's own events would: long text whole and in order, cut
// only between characters.
TEST_F(Ime, ScriptedTextAndCompositionArriveWholeAndInOrder)
{
    const std::string ascii = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEF"; // past one event's 31 bytes
    qplat::ScriptText(ascii.c_str());
    std::vector<Posted> expected;
    for (char c : ascii)
        expected.push_back({kWmChar, static_cast<WPARAM>(c), 1});
    EXPECT_EQ(Take(), expected);

    // Twelve "あ" (36 bytes of UTF-8): two results, each of whole characters.
    std::string kana;
    for (int i = 0; i < 12; ++i)
        kana += "\xe3\x81\x82";
    qplat::ScriptText(kana.c_str());
    std::string results;
    int compositions = 0;
    for (const Posted& p : Take()) {
        if (p.message != WM_IME_COMPOSITION)
            continue;
        ++compositions;
        // Exactly one read per result message: both results are already queued, and a further read
        // would return the last one again.
        results += Read(GCS_RESULTSTR);
    }
    EXPECT_EQ(compositions, 2);
    std::string sjis;
    for (int i = 0; i < 12; ++i)
        sjis += "\x82\xa0";
    EXPECT_EQ(results, sjis);

    qplat::ScriptComposition("\xe3\x81\x8b\xe3\x82\x93"); // "かん", the caret at its end
    EXPECT_EQ(Read(GCS_COMPSTR), "\x82\xa9\x82\xf1");
    HIMC imc = ImmGetContext(kWindow);
    EXPECT_EQ(ImmGetCompositionStringA(imc, GCS_CURSORPOS, nullptr, 0), 4);
    ImmReleaseContext(kWindow, imc);
    // The same text with the caret after one character, so the position falls from 4 bytes to 2.
    qplat::ScriptComposition("\xe3\x81\x8b\xe3\x82\x93", 1);
    imc = ImmGetContext(kWindow);
    EXPECT_EQ(ImmGetCompositionStringA(imc, GCS_CURSORPOS, nullptr, 0), 2) << "after the first character";
    ImmReleaseContext(kWindow, imc);
}

} // namespace
