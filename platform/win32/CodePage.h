// Code page 932 (Japanese Shift-JIS, the game's text encoding) and UTF-8.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <string_view>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_932 = 932;
constexpr UINT CP_UTF8 = 65001;

// Lead bytes of code page 932: 0x81-0x9F and 0xE0-0xFC.
BOOL IsDBCSLeadByte(BYTE b);

// Windows' conversions, with CP_ACP meaning 932. Wide characters are UTF-16.
// Lengths of -1 mean NUL-terminated (the NUL is converted and counted);
// a destination size of 0 asks for the needed size. Returns 0 on failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, WCHAR* dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* src, int srcLen, char* dst, int dstLen,
                        const char* defaultChar, BOOL* usedDefault);

namespace qplat {

// Whole-string conversions. Bytes that do not convert become '?', and a lone
// lead byte at the end is dropped, so the result is always valid text.
std::string Cp932ToUtf8(std::string_view sjis);
std::string Utf8ToCp932(std::string_view utf8);

// Length in bytes of the character starting at s[i]: 2 for a lead byte with a
// trail byte inside the string, otherwise 1.
inline std::size_t Cp932CharLength(std::string_view s, std::size_t i)
{
    return (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

} // namespace qplat
