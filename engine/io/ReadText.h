// Tokeniser for text files (Shift-JIS): tokens between delimiters, "//" line
// comments, quoted strings and brace blocks, with double-byte characters
// always stepped over whole.
#pragma once

#include "engine/io/ReadFile.h"

class CqenReadText : public CqenReadFile {
public:
    // A copy of the bytes; the position is left as it was (load into a fresh
    // or cleared reader). 0 for a null buffer or a size of 0.
    int LoadMemory(const void* buffer, std::uint32_t size) override;
    // The whole file with each CR LF read as LF, and a NUL appended that
    // counts as data; the position is left as it was.
    int LoadFile(const char* path) override;
    // The next double-quoted string (no escapes), or null when there is none
    // or it is empty. At most kMaxString bytes are kept; the rest is skipped.
    char* ReadString() override;
    // The next token as a C-locale decimal number, cut to the width; 0 at
    // the end of the data.
    std::uint8_t ReadU8() override;
    std::uint16_t ReadU16() override;
    std::int32_t ReadI32() override;
    float ReadFloat() override;
    // Empties the delimiter set, then frees the data.
    void Clear() override;
    const char* GetClassName() const override { return "CqenReadText"; }

    // At most kMaxDelimiters characters are kept; null changes nothing.
    void SetDelimiters(const char* characters);
    // The next token into `destination` (with its NUL, cut to capacity - 1
    // bytes, never splitting a double-byte character; the rest of a long
    // token is consumed). 0, or -1 with an empty destination when the data
    // ends before a token starts.
    int ReadToken(char* destination, std::size_t capacity);
    template <std::size_t N>
    int ReadToken(char (&destination)[N])
    {
        return ReadToken(destination, N);
    }
    // ReadToken without moving the position.
    int PeekToken(char* destination, std::size_t capacity);
    template <std::size_t N>
    int PeekToken(char (&destination)[N])
    {
        return PeekToken(destination, N);
    }
    // Moves to the next byte that is one of `characters`; 0, or -1 at the end.
    int FindAny(const char* characters);
    // FindAny, then steps over the byte found.
    int Expect(const char* characters);
    // Skips to the next "{" and past its matching "}"; -1 when no "{"
    // follows or the data ends right after it.
    int SkipBlock();
    // Skips a "//" comment that starts exactly at the position, up to (not
    // past) the line feed.
    void SkipComment();

    static constexpr std::size_t kMaxDelimiters = 15;
    static constexpr std::size_t kMaxString = 512;

private:
    bool IsDelimiter(std::uint8_t b) const;
    // A lead byte with its trail byte inside the data.
    bool PairAt(std::uint32_t pos) const;
    // Steps over comments and double-byte characters to the next single
    // byte; false at the end of the data.
    bool SkipToSingleByte();
    // Reads a token into a buffer of `capacity` (the number's width limit).
    std::int32_t ReadInteger(std::size_t capacity);

    char m_delimiters[kMaxDelimiters + 1] = {};
    std::int32_t m_delimiterCount = 0;
};

namespace qen {

// The C library's atoi and atof in the "C" locale, whatever the process
// locale is: leading blanks, a sign, digits (atoi saturates at the int range,
// as the Windows runtime does); 0 when no number starts the text.
std::int32_t ParseCInt(const char* text);
double ParseCDouble(const char* text);

} // namespace qen
