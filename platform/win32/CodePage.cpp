/*
 * Converts text between code page 932, UTF-8 and UTF-16, with UTF-8 as the middle form: the two
 * Windows-style functions chain a CP932 step and a UTF-16 step through it. The CP932 steps walk
 * the input one character at a time and give each non-ASCII one to iconv alone, so a character
 * that fails costs one '?' and the rest still converts. The UTF-16 steps are plain bit arithmetic.
 * No state outlives a call, and no order of calls is needed.
 */
#include "platform/win32/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

// The gap between the ranges holds the half-width katakana, 0xA1 to 0xDF, which are single bytes.
BOOL IsDBCSLeadByte(BYTE b) { return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? TRUE : FALSE; }

namespace {

// iconv descriptors keep state, so each conversion takes its own; opening
// one is cheap next to the texts converted here.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    // When iconv_open failed, the callers still run: ASCII passes and every other character
    // becomes '?'.
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts one unit (1 to 4 input bytes); false when it does not convert.
    bool Unit(const char* in, std::size_t inLen, std::string& out)
    {
        char buf[16];
        char* inPtr = const_cast<char*>(in);
        char* outPtr = buf;
        std::size_t inLeft = inLen;
        std::size_t outLeft = sizeof buf;
        // Puts the descriptor back in its initial state, so a unit that failed cannot affect the
        // next one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // iconv moves outPtr past what it wrote, which gives the length below. Input left over
        // counts as failure, and out is then untouched, so the caller can add its '?'.
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return false;
        out.append(buf, static_cast<std::size_t>(outPtr - buf));
        return true;
    }

private:
    iconv_t m_cd;
};

// A stray continuation byte counts as 1, so loops that step by this length always advance.
std::size_t Utf8Length(unsigned char c)
{
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

// False when the last sequence is cut short; out then keeps the characters before it.
bool AppendUtf16(std::u16string& out, std::string_view utf8)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t n = Utf8Length(c);
        if (i + n > utf8.size())
            return false;
        char32_t cp = 0;
        if (n == 1) {
            cp = c;
        } else {
            // The shifted mask keeps the lead byte's payload bits: 0x0F for n = 3. E3 81 82 gives
            // 3, 1 and 2, joined six bits at a time to 0x3042.
            cp = c & (0x7F >> n);
            for (std::size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: 0x1F600 leaves 0xF600, whose top ten bits give 0xD83D
            // and low ten 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate followed by a low one is a single character, and the extra ++i skips
        // its second half. A surrogate without its partner has no valid UTF-8 form and becomes
        // '?'.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = '?';
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool IsCp932(UINT cp) { return cp == CP_ACP || cp == CP_932; }

} // namespace

namespace qplat {

std::string Cp932ToUtf8(std::string_view sjis)
{
    std::string out;
    out.reserve(sjis.size() * 3 / 2);
    Converter conv("UTF-8", "CP932");
    for (std::size_t i = 0; i < sjis.size();) {
        const auto c = static_cast<unsigned char>(sjis[i]);
        // A trail byte can also be below 0x80, as in 0x83 0x5C, so this test holds only because i
        // always stands at the start of a character.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (IsDBCSLeadByte(c) && i + 1 >= sjis.size())
            break; // a lone lead byte at the end carries no character
        const std::size_t n = Cp932CharLength(sjis, i);
        if (!conv.ok() || !conv.Unit(sjis.data() + i, n, out))
            out.push_back('?');
        i += n;
    }
    return out;
}

std::string Utf8ToCp932(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    Converter conv("CP932", "UTF-8");
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t n = Utf8Length(c);
        // Keeps the read inside the text when the last sequence is cut short.
        if (i + n > utf8.size())
            n = utf8.size() - i;
        if (!conv.ok() || !conv.Unit(utf8.data() + i, n, out))
            out.push_back('?');
        i += n;
    }
    return out;
}

} // namespace qplat

int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcLen, WCHAR* dst, int dstLen)
{
    if (src == nullptr || dstLen < 0 || (dst == nullptr && dstLen != 0))
        return 0;
    const std::size_t len = srcLen < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
    std::string_view in(src, len);
    std::string utf8;
    if (IsCp932(codePage))
        utf8 = qplat::Cp932ToUtf8(in);
    else if (codePage == CP_UTF8)
        utf8.assign(in);
    else
        return 0;
    std::u16string wide;
    // Fails only for UTF-8 input that ends inside a character; text from CP932 arrives whole.
    if (!AppendUtf16(wide, utf8))
        return 0;
    // The size is in UTF-16 units, so a surrogate pair counts as two.
    if (dstLen == 0)
        return static_cast<int>(wide.size());
    if (wide.size() > static_cast<std::size_t>(dstLen))
        return 0; // Windows fails with ERROR_INSUFFICIENT_BUFFER
    std::copy(wide.begin(), wide.end(), dst);
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* src, int srcLen, char* dst, int dstLen,
                        const char*, BOOL* usedDefault)
{
    if (usedDefault != nullptr)
        *usedDefault = FALSE;
    if (src == nullptr || dstLen < 0 || (dst == nullptr && dstLen != 0))
        return 0;
    std::size_t len = 0;
    if (srcLen < 0) {
        while (src[len] != 0)
            ++len;
        // Counts the terminator, so it is converted and included in the returned length.
        ++len;
    } else {
        len = static_cast<std::size_t>(srcLen);
    }
    const std::string utf8 = Utf16ToUtf8(std::u16string_view(src, len));
    std::string out;
    if (IsCp932(codePage))
        out = qplat::Utf8ToCp932(utf8);
    else if (codePage == CP_UTF8)
        out = utf8;
    else
        return 0;
    if (dstLen == 0)
        return static_cast<int>(out.size());
    // A destination that is too small is left unwritten, with no partial copy.
    if (out.size() > static_cast<std::size_t>(dstLen))
        return 0;
    // No terminator of its own: only one the source held is written.
    std::copy(out.begin(), out.end(), dst);
    return static_cast<int>(out.size());
}
