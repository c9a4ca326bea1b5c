/*
 * Walks the bytes held by the base class with one cursor, m_position, and cuts them into tokens,
 * numbers, quoted strings and brace blocks. A load supplies m_data and m_size, the readers then
 * move the cursor forward, and PeekToken puts it back. The scans ask PairAt for the width of each
 * character, so a trail byte that equals a quote, brace or delimiter is not taken for one. Numbers
 * are tokens parsed afterwards, so SetDelimiters has to come first: with an empty set a token runs
 * to the end of the data.
 */
#include "engine/io/ReadText.h"

#include "platform/win32/CodePage.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The buffers the numbers are read into: 11, 31 and 59 characters.
constexpr std::size_t kU8Token = 12;
constexpr std::size_t kU16Token = 32;
constexpr std::size_t kWideToken = 60;

// Space and codes 9 to 13, fixed here because std::isspace follows the process locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// FindAny passes a null set with n = 0, so n is tested before memchr. The callers' counts leave
// out the terminator, so a zero byte in the data never matches.
bool InSet(const char* set, std::size_t n, std::uint8_t b) { return n > 0 && std::memchr(set, b, n) != nullptr; }

// Past the leading blanks and one sign, as both conversions start.
const char* SkipBlanksAndSign(const char* p, bool* negative)
{
    while (IsCSpace(*p))
        ++p;
    *negative = false;
    // A second sign stays at p, where ParseCInt finds no digit: "+-5" gives 0.
    if (*p == '+' || *p == '-')
        *negative = *p++ == '-';
    return p;
}

} // namespace

namespace qen {

std::int32_t ParseCInt(const char* text)
{
    if (text == nullptr)
        return 0;
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, &negative);
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Holding v at one past INT32_MAX keeps the next v * 10 far inside long long and still
        // lets a minus sign reach INT32_MIN: "99999999999" gives 2147483647, with a minus
        // -2147483648.
        if (v > 2147483648LL)
            v = 2147483648LL; // saturates below
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

double ParseCDouble(const char* text)
{
    if (text == nullptr)
        return 0.0;
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, &negative);
    // from_chars takes a minus itself, so without this test "--5" would come out as 5.
    if (*p == '+' || *p == '-')
        return 0.0; // one sign only
    const char* end = p + std::strlen(p);
    std::chars_format format = std::chars_format::general;
    char exponentMark = 'e';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // from_chars knows no "0x" prefix, so it is stepped over, but only when a hex digit
        // follows: "0x1A" gives 26, while "0xg" is read as the plain number 0.
        if (std::isxdigit(static_cast<unsigned char>(p[2])) || (p[2] == '.' && std::isxdigit(static_cast<unsigned char>(p[3])))) {
            p += 2;
            format = std::chars_format::hex;
            exponentMark = 'p';
        }
    }
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, v, format);
    if (r.ec == std::errc::result_out_of_range) {
        // Past the range of a double: a negative exponent underflows to 0,
        // anything else overflows to infinity, as strtod does.
        bool negativeExponent = false;
        // In hex an e is a digit, hence the separate mark p; subtracting 32 gives its capital.
        // "1e-400" has a minus after the mark and ends as 0, "1e400" as infinity.
        for (const char* q = p; q < r.ptr; ++q) {
            if (*q == exponentMark || *q == exponentMark - 32) {
                negativeExponent = q + 1 < r.ptr && q[1] == '-';
                break;
            }
        }
        v = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return negative ? -v : v;
}

} // namespace qen

int CqenReadText::LoadMemory(const void* buffer, std::uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    return TakeCopy(buffer, size, 0) ? 1 : 0;
}

int CqenReadText::LoadFile(const char* path)
{
    std::size_t size = 0;
    std::uint8_t* block = ReadWholeFile(path, 1, &size);
    if (block == nullptr)
        return 0;
    // Text mode on the game's own system reads CR LF as LF; a lone CR stays.
    std::size_t n = 0;
    // Compacts in place: n never passes i, so no unread byte is overwritten. "a\r\nb" shrinks from
    // 4 bytes to 3, and 4 are adopted with the NUL.
    for (std::size_t i = 0; i < size; ++i) {
        if (block[i] == '\r' && i + 1 < size && block[i + 1] == '\n')
            continue;
        block[n++] = block[i];
    }
    // Without any CR LF n equals size here, so the block must have room for size + 1 bytes.
    block[n] = 0; // the NUL counts as data
    Adopt(block, static_cast<std::uint32_t>(n + 1));
    return 1;
}

void CqenReadText::Clear()
{
    std::memset(m_delimiters, 0, sizeof m_delimiters);
    m_delimiterCount = 0;
    CqenReadFile::Clear();
}

void CqenReadText::SetDelimiters(const char* characters)
{
    if (characters == nullptr)
        return;
    // Looks at no more than 15 characters; the array has one more, which stays zero.
    const std::size_t n = strnlen(characters, kMaxDelimiters);
    std::memset(m_delimiters, 0, sizeof m_delimiters);
    std::memcpy(m_delimiters, characters, n);
    m_delimiterCount = static_cast<std::int32_t>(n);
}

bool CqenReadText::IsDelimiter(std::uint8_t b) const
{
    return InSet(m_delimiters, static_cast<std::size_t>(m_delimiterCount), b);
}

bool CqenReadText::PairAt(std::uint32_t pos) const
{
    // A lead byte that ends the data counts as a single byte. pos must be the start of a
    // character, since a Shift-JIS trail byte can itself look like a lead byte.
    return pos + 1 < m_size && IsDBCSLeadByte(m_data[pos]);
}

void CqenReadText::SkipComment()
{
    if (m_position + 1 >= m_size || m_data[m_position] != '/' || m_data[m_position + 1] != '/')
        return;
    m_position += 2;
    while (m_position < m_size && m_data[m_position] != '\n')
        m_position += PairAt(m_position) ? 2 : 1;
}

bool CqenReadText::SkipToSingleByte()
{
    // On true the byte found is not yet consumed, so the caller must step over it before calling
    // again or the scan stands still.
    while (m_position < m_size) {
        SkipComment();
        if (m_position >= m_size)
            return false;
        if (!PairAt(m_position))
            return true;
        m_position += 2;
    }
    return false;
}

int CqenReadText::ReadToken(char* destination, std::size_t capacity)
{
    // With a null destination the token is still walked over, but nothing is stored, not even a
    // NUL.
    if (destination == nullptr)
        capacity = 0;
    while (m_position < m_size) {
        SkipComment();
        if (m_position >= m_size || PairAt(m_position) || !IsDelimiter(m_data[m_position]))
            break;
        ++m_position;
    }
    if (m_position >= m_size) {
        if (capacity > 0)
            destination[0] = 0;
        return -1;
    }
    std::size_t n = 0;
    bool full = false;
    // Comments are skipped only in front of a token; within one, "//" is ordinary text, so
    // "ab//cd" is a single token.
    while (m_position < m_size) {
        const std::size_t len = PairAt(m_position) ? 2 : 1;
        if (len == 1 && IsDelimiter(m_data[m_position]))
            break;
        // Once a character does not fit, the later ones are dropped too. With capacity 4, "ab", a
        // pair and "c" give "ab"; without the flag the "c" would slip in behind the gap.
        if (!full && n + len < capacity) {
            std::memcpy(destination + n, m_data + m_position, len);
            n += len;
        } else {
            full = true;
        }
        m_position += static_cast<std::uint32_t>(len);
    }
    if (capacity > 0)
        destination[n] = 0;
    return 0;
}

int CqenReadText::PeekToken(char* destination, std::size_t capacity)
{
    const std::uint32_t saved = m_position;
    const int r = ReadToken(destination, capacity);
    m_position = saved;
    return r;
}

int CqenReadText::FindAny(const char* characters)
{
    const std::size_t n = characters == nullptr ? 0 : std::strlen(characters);
    // A failed search leaves the position at the end of the data, so what it passed is lost to
    // later reads.
    while (SkipToSingleByte()) {
        if (InSet(characters, n, m_data[m_position]))
            return 0;
        ++m_position;
    }
    return -1;
}

int CqenReadText::Expect(const char* characters)
{
    if (FindAny(characters) != 0)
        return -1;
    ++m_position;
    return 0;
}

int CqenReadText::SkipBlock()
{
    if (Expect("{") != 0 || m_position >= m_size)
        return -1;
    int depth = 1;
    // "{a{b}c}" takes depth through 1, 2, 1, 0. Quotes have no meaning here, so a brace inside a
    // quoted string counts, and data that ends before the match still returns 0.
    while (SkipToSingleByte()) {
        const std::uint8_t b = m_data[m_position++];
        if (b == '{') {
            ++depth;
        } else if (b == '}' && --depth == 0) {
            break;
        }
    }
    return 0;
}

char* CqenReadText::ReadString()
{
    if (Expect("\"") != 0)
        return nullptr;
    char buf[kMaxString + 1];
    std::size_t n = 0;
    while (m_position < m_size) {
        const std::size_t len = PairAt(m_position) ? 2 : 1;
        if (len == 1 && m_data[m_position] == '"') {
            ++m_position;
            break;
        }
        if (n + len <= kMaxString) {
            std::memcpy(buf + n, m_data + m_position, len);
            n += len;
        }
        m_position += static_cast<std::uint32_t>(len);
    }
    // An empty pair of quotes has been consumed by now, so null alone does not tell it from the
    // end of the data.
    if (n == 0)
        return nullptr;
    auto* s = static_cast<char*>(AlignedAlloc(n + 1, 16));
    if (s != nullptr)
        std::memcpy(s, buf, n);
    return s;
}

std::int32_t CqenReadText::ReadInteger(std::size_t capacity)
{
    char token[kWideToken];
    // The result can be ignored because at the end of the data the token is empty and parses as 0.
    // capacity must not exceed kWideToken, the size of the buffer.
    ReadToken(token, capacity);
    return qen::ParseCInt(token);
}

// The cast keeps the low 8 bits: "300" gives 44 and "-1" gives 255.
std::uint8_t CqenReadText::ReadU8() { return static_cast<std::uint8_t>(ReadInteger(kU8Token)); }

std::uint16_t CqenReadText::ReadU16() { return static_cast<std::uint16_t>(ReadInteger(kU16Token)); }

std::int32_t CqenReadText::ReadI32() { return ReadInteger(kWideToken); }

float CqenReadText::ReadFloat()
{
    char token[kWideToken];
    ReadToken(token, sizeof token);
    const double d = qen::ParseCDouble(token);
    // Rounded as the hardware would; beyond the float range that is infinity.
    constexpr double kFloatOverflow = 0x1.ffffffp127;
    // The limit lies halfway between the largest float and 2^128, where rounding to nearest turns
    // to infinity.
    if (std::isfinite(d) && std::fabs(d) >= kFloatOverflow)
        return std::signbit(d) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}
