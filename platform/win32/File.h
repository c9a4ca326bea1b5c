// Files and folders with Windows paths.
//
// Engine paths keep '\' and Shift-JIS bytes. At the OS boundary they become
// UTF-8 with '/', and a name that is not found as given is looked up again
// without regard to case, folder by folder, as Windows' file system would
// find it.
#pragma once

#include "platform/win32/Types.h"

#include <cstdio>
#include <string>
#include <string_view>

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

BOOL SetCurrentDirectoryA(LPCSTR path);
// Writes the current folder with '\' separators; returns its length, or the
// size needed (with the NUL) when the buffer is too small.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
BOOL CreateDirectoryA(LPCSTR path, void* security);
BOOL RemoveDirectoryA(LPCSTR path);
DWORD GetFileAttributesA(LPCSTR path);
BOOL DeleteFileA(LPCSTR path);
// The executable's full path, with '\' separators, in Shift-JIS.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

namespace qplat {

// The OS path for an engine path. Existing entries are matched without
// regard to case; the rest of the path is kept as given.
std::string MapPath(std::string_view enginePath);
// The engine form of an OS path: '/' to '\', UTF-8 to Shift-JIS.
std::string ToEnginePath(std::string_view osPath);

// fopen over MapPath.
std::FILE* OpenFile(const char* enginePath, const char* mode);
// Reads a whole file; false when it cannot be opened or read, or exceeds maxBytes.
bool ReadWholeFile(const char* enginePath, std::string& out, std::size_t maxBytes = std::size_t(1) << 31);
// Writes a temporary file beside the target, flushes it to disk and renames it
// over the target, so a failure leaves the old file as it was.
bool WriteFileAtomically(const char* enginePath, const void* data, std::size_t size);

// The per-user data folder (XDG_DATA_HOME, or ~/.local/share), in engine form,
// without a trailing separator.
std::string UserDataFolder();

} // namespace qplat
