// Files and folders with Windows paths.
//
// Engine paths keep '\' and Shift-JIS bytes. At the OS boundary they become
// UTF-8 with '/', and a name that is not found as given is looked up again
// without regard to case, folder by folder, as Windows' file system would
// find it.
#pragma once

#include "platform/win32/Types.h"

#include <cstdint>
#include <cstdio>
#include <memory>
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

// How the path of a file about to be created is found. The case-insensitive
// lookup is for files the game asks for: a new file gets the name it is given.
enum class NewFilePath {
    // Existing folders are matched without regard to case, the file name is
    // kept exactly (so it never lands on another file whose name differs only
    // in case).
    ExactName,
    // The whole path is kept as given.
    Exact,
};
std::string MapNewFilePath(std::string_view enginePath, NewFilePath rule = NewFilePath::ExactName);
// The engine form of an OS path: '/' to '\', UTF-8 to Shift-JIS.
std::string ToEnginePath(std::string_view osPath);

// fopen over MapPath.
std::FILE* OpenFile(const char* enginePath, const char* mode);
// Reads a whole file; false when it cannot be opened or read, or exceeds maxBytes.
bool ReadWholeFile(const char* enginePath, std::string& out, std::size_t maxBytes = std::size_t(1) << 31);
// Writes a temporary file beside the target, flushes it to disk and renames it
// over the target, so a failure leaves the old file as it was.
bool WriteFileAtomically(const char* enginePath, const void* data, std::size_t size,
                         NewFilePath rule = NewFilePath::ExactName);

// A regular file opened for reading by its engine path, closed with the
// object. Reads are positioned, so one open file serves any number of reads.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile() { Close(); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False when the file cannot be opened or is not a regular file.
    bool Open(const char* enginePath);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The size now (the file may have changed since it was opened); -1 when closed.
    long long Size() const;
    // Exactly n bytes from offset, or false.
    bool ReadAt(std::uint64_t offset, void* dst, std::size_t n) const;

private:
    int m_fd = -1;
};

// A stretch of a file opened for reading, kept to be read again later: the
// file stays open while any range of it is kept, whatever became of the
// object that opened it.
struct FileRange {
    std::shared_ptr<const ReadOnlyFile> file;
    std::uint64_t offset = 0;
    std::size_t size = 0;

    explicit operator bool() const { return file != nullptr; }
    // Exactly its size in bytes into dst, or false (the file was cut short
    // or cannot be read).
    bool Read(void* dst) const { return file != nullptr && file->ReadAt(offset, dst, size); }
};

// A new file written under a temporary name beside its target: Commit flushes
// it to disk and renames it over the target; a failure anywhere, or the object
// going away uncommitted, removes the temporary file and leaves the old target
// as it was. After a failure errno tells why.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter() { Abandon(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Begin(const char* enginePath, NewFilePath rule = NewFilePath::ExactName);
    bool Write(const void* data, std::size_t n);
    bool Commit();
    void Abandon();
    // The OS path of the target.
    const std::string& Target() const { return m_target; }

private:
    int m_fd = -1;
    std::string m_temp;
    std::string m_target;
};

// The last file (opened for reading) or folder (entered) that this thread
// asked for and found missing, as an absolute system path; empty when none
// since the last clear. A loader that fails names from it what was missing.
std::string LastMissingPath();
void ClearLastMissingPath();

// The user's home folder, as the system spells it: $HOME when it is an
// absolute path, else the password database's entry for this user; empty
// when neither names one.
std::string HomeFolder();

// The per-user data folder (XDG_DATA_HOME, or ~/.local/share), in engine form,
// without a trailing separator; empty when the user has no home folder.
std::string UserDataFolder();

} // namespace qplat
