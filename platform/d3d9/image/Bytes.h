// Little- and big-endian fields of the file formats and texel layouts.
#pragma once

#include "platform/win32/Types.h"

namespace qplat::image {

// Builds and splits 16- and 32-bit values byte by byte, so neither host byte order nor pointer
// alignment matters.
inline unsigned Le16(const BYTE* p) { return p[0] | (unsigned(p[1]) << 8); }
// The cast precedes the shift because a BYTE promotes to signed int, which cannot hold 0x80 << 24.
inline DWORD Le32(const BYTE* p) { return p[0] | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
inline unsigned Be16(const BYTE* p) { return (unsigned(p[0]) << 8) | p[1]; }
inline DWORD Be32(const BYTE* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; }

// Bits above the low 16 are dropped: 0x12345 stores 0x45, then 0x23.
inline void PutLe16(BYTE* p, unsigned v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void PutLe32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

} // namespace qplat::image
