/*
 * Turns engine paths into OS paths and runs the POSIX calls behind the Win32 file functions and
 * the qplat helpers. Paths of existing things go through MapPath, which repairs letter case
 * against the disk; AtomicFileWriter uses MapNewFilePath, so the last name stays as given. Paths
 * handed back to the engine pass through ToEnginePath. A read or folder change that finds nothing
 * leaves its path in a per-thread slot, which stays until replaced or cleared. AtomicFileWriter
 * needs Begin, then Write as often as wanted, then Commit.
 */
#include "platform/win32/File.h"

#include "platform/win32/CodePage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What this thread last asked for and did not find, absolute.
thread_local std::string t_lastMissing;

// Judges by errno, so it must run straight after the failed call. Failures other than a missing
// entry, such as EACCES, leave the earlier note in place.
void NoteMissing(const std::string& systemPath)
{
    if (errno != ENOENT && errno != ENOTDIR)
        return;
    const int saved = errno;
    if (!systemPath.empty() && systemPath[0] == '/') {
        t_lastMissing = systemPath;
    } else {
        // A relative path is joined to the current folder: "data/a.bin" asked for in /game is
        // noted as "/game/data/a.bin". If getcwd fails it stays relative.
        std::vector<char> cwd(4096);
        t_lastMissing = ::getcwd(cwd.data(), cwd.size()) != nullptr ? std::string(cwd.data()) + "/" + systemPath
                                                                     : systemPath;
    }
    // getcwd may have changed errno, and callers still report the failure of the open.
    errno = saved;
}

bool Exists(const std::string& p)
{
    struct stat st;
    // lstat does not follow links, so a dangling symlink counts as existing and keeps its name.
    return ::lstat(p.c_str(), &st) == 0;
}

// Finds `name` in `dir` without regard to ASCII case; empty when absent.
std::string FindInsensitive(const std::string& dir, const std::string& name)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        // The first match in directory order wins, so among names that differ only in case the
        // choice is up to the file system.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Converts the engine bytes to UTF-8 with '/', stepping over double-byte
// characters whole: a trail byte may be 0x5C and is not a separator.
std::string ToOsForm(std::string_view p)
{
    std::string out;
    std::string run;
    // Multi-byte characters gather in run and are converted together; flushing before each ASCII
    // byte keeps the output in order.
    auto flush = [&] {
        if (!run.empty()) {
            out += qplat::Cp932ToUtf8(run);
            run.clear();
        }
    };
    for (std::size_t i = 0; i < p.size();) {
        const std::size_t n = qplat::Cp932CharLength(p, i);
        if (n == 1 && p[i] == '\\') {
            flush();
            out.push_back('/');
        } else if (n == 1 && static_cast<unsigned char>(p[i]) < 0x80) {
            flush();
            out.push_back(p[i]);
        } else {
            run.append(p.substr(i, n));
        }
        // The loop advances by whole characters and relies on a length of at least 1.
        i += n;
    }
    flush();
    return out;
}

} // namespace

namespace qplat {

std::string MapPath(std::string_view enginePath)
{
    std::string path = ToOsForm(enginePath);
    // A path that exists as spelled costs one lstat and skips the walk.
    if (path.empty() || Exists(path))
        return path;

    // Walk the components, fixing the case of each one that exists.
    std::string result;
    std::size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool lost = false; // once a component is missing, keep the rest as given
    // With data/se on disk, "Data/SE/x.wav" becomes "data/", then "data/se/", then
    // "data/se/x.wav". Each lookup uses the folder already corrected, so the order from left to
    // right matters. If x.wav is absent, its name stays as asked.
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string comp = path.substr(pos, next - pos);
        if (!comp.empty()) {
            std::string candidate = result + comp;
            if (!lost && !Exists(candidate) && comp != "." && comp != "..") {
                const std::string dir = result.empty() ? std::string(".") : result;
                const std::string real = FindInsensitive(dir, comp);
                if (!real.empty())
                    candidate = result + real;
                else
                    lost = true;
            }
            result = candidate;
        }
        // A slash is added only where the input had one, so doubled and trailing slashes survive.
        // After the last component pos becomes size + 1, which ends the loop.
        if (next < path.size())
            result.push_back('/');
        pos = next + 1;
    }
    return result;
}

std::string MapNewFilePath(std::string_view enginePath, NewFilePath rule)
{
    if (rule == NewFilePath::Exact)
        return ToOsForm(enginePath);
    // The folder as MapPath finds it, the name as given.
    std::size_t cut = std::string_view::npos;
    // Finds the last separator by whole characters. "Save\Slot1.dat" with a folder named save on
    // disk gives "save/Slot1.dat", even when slot1.dat is already there.
    for (std::size_t i = 0; i < enginePath.size();) {
        const std::size_t n = Cp932CharLength(enginePath, i);
        if (n == 1 && enginePath[i] == '\\')
            cut = i;
        i += n;
    }
    if (cut == std::string_view::npos)
        return ToOsForm(enginePath);
    // For a name directly under the root, such as "\a.dat", the folder is empty and the added
    // slash makes "/a.dat".
    std::string folder = MapPath(enginePath.substr(0, cut));
    return folder + "/" + ToOsForm(enginePath.substr(cut + 1));
}

std::string ToEnginePath(std::string_view osPath)
{
    // The conversion comes first because Cp932CharLength below measures CP932 bytes, not UTF-8.
    std::string s = Utf8ToCp932(osPath);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Cp932CharLength(s, i);
        if (n == 1 && s[i] == '/')
            out.push_back('\\');
        else
            out.append(s, i, n);
        i += n;
    }
    return out;
}

std::FILE* OpenFile(const char* enginePath, const char* mode)
{
    if (enginePath == nullptr || mode == nullptr)
        return nullptr;
    const std::string path = MapPath(enginePath);
    std::FILE* f = std::fopen(path.c_str(), mode);
    // Only modes beginning with 'r' note a missing file. MapPath serves every mode, so a write can
    // land on an existing file whose name differs in case.
    if (f == nullptr && mode[0] == 'r')
        NoteMissing(path);
    return f;
}

bool ReadWholeFile(const char* enginePath, std::string& out, std::size_t maxBytes)
{
    out.clear();
    std::FILE* f = OpenFile(enginePath, "rb");
    if (f == nullptr)
        return false;
    bool ok = true;
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n > 0) {
            // Checked before appending, so out never grows past the limit. With maxBytes 10 a
            // 10-byte file passes and an 11-byte one fails with out emptied.
            if (out.size() + n > maxBytes) {
                ok = false;
                break;
            }
            out.append(buf, n);
        }
        // A short read means end of file or an error, and ferror tells which. A file of exactly
        // 65536 bytes takes a second read that returns 0.
        if (n < sizeof buf) {
            ok = std::ferror(f) == 0;
            break;
        }
    }
    std::fclose(f);
    if (!ok)
        out.clear();
    return ok;
}

bool ReadOnlyFile::Open(const char* enginePath)
{
    // The file held before is closed first, so it is gone even when the new open fails.
    Close();
    if (enginePath == nullptr)
        return false;
    const std::string path = MapPath(enginePath);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        NoteMissing(path);
        return false;
    }
    struct stat st;
    // Opening a folder with O_RDONLY succeeds on Linux, so the type has to be tested afterwards.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void ReadOnlyFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

long long ReadOnlyFile::Size() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const
{
    if (m_fd < 0)
        return false;
    auto* p = static_cast<char*>(dst);
    std::size_t done = 0;
    // pread may return less than asked and leaves the file position alone. Reaching the end early
    // gives false, with the first part of dst already overwritten.
    while (done < n) {
        const ssize_t got = ::pread(m_fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool AtomicFileWriter::Begin(const char* enginePath, NewFilePath rule)
{
    // A file begun earlier and not committed is dropped here.
    Abandon();
    if (enginePath == nullptr) {
        errno = EINVAL;
        return false;
    }
    m_target = MapNewFilePath(enginePath, rule);
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkostemp fills in the six X's in m_temp itself and creates the file for the owner only;
    // fchmod then widens that to 0644.
    m_temp = m_target + ".tmpXXXXXX";
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0)
        return false;
    ::fchmod(m_fd, 0644);
    return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t n)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = ::write(m_fd, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller.
            if (put == 0)
                errno = EIO;
            const int why = errno;
            Abandon();
            errno = why;
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool AtomicFileWriter::Commit()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // The data is flushed before the rename, so the target name is not moved onto unwritten
    // contents. close can also report a write error, so it is checked too; why keeps the first
    // failure.
    bool ok = ::fsync(m_fd) == 0;
    int why = errno;
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    // From here Abandon, also run by the destructor, has nothing to close or remove.
    m_fd = -1;
    if (ok && ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        ::unlink(m_temp.c_str());
        errno = why;
    }
    m_temp.clear();
    return ok;
}

void AtomicFileWriter::Abandon()
{
    // Closing and unlinking may change errno, so the reason for an earlier failure is put back.
    // m_target is kept, and Target still answers.
    if (m_fd >= 0) {
        const int why = errno;
        ::close(m_fd);
        ::unlink(m_temp.c_str());
        errno = why;
    }
    m_fd = -1;
    m_temp.clear();
}

bool WriteFileAtomically(const char* enginePath, const void* data, std::size_t size, NewFilePath rule)
{
    // Null data is accepted with size 0, which commits an empty file.
    if (enginePath == nullptr || (data == nullptr && size != 0))
        return false;
    AtomicFileWriter out;
    return out.Begin(enginePath, rule) && out.Write(data, size) && out.Commit();
}

std::string LastMissingPath() { return t_lastMissing; }

void ClearLastMissingPath() { t_lastMissing.clear(); }

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    // A service or `env -i` start: the account's own folder, never a shared
    // one another user could have made first.
    std::vector<char> buffer(16384);
    // The strings in entry point into buffer, so the result is copied out before buffer goes away.
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::string UserDataFolder()
{
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/') {
        base = x;
    } else if (const std::string home = HomeFolder(); !home.empty()) {
        base = home + "/.local/share";
    } else {
        return {};
    }
    // "/home/a/data//" becomes "/home/a/data", while a lone "/" is kept.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return ToEnginePath(base);
}

} // namespace qplat

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    if (path == nullptr)
        return FALSE;
    const std::string mapped = qplat::MapPath(path);
    if (::chdir(mapped.c_str()) == 0)
        return TRUE;
    // A folder keeps its trailing separator, so the name says what it was.
    NoteMissing(mapped.empty() || mapped.back() == '/' ? mapped : mapped + "/");
    return FALSE;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    std::vector<char> cwd(4096);
    // Only a buffer that is too small is retried, doubling from 4096 to 2 MiB at most. Other
    // errors, such as a removed folder, return 0 at once.
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE || cwd.size() > (1u << 20))
            return 0;
        cwd.resize(cwd.size() * 2);
    }
    const std::string engine = qplat::ToEnginePath(cwd.data());
    if (buffer == nullptr || bufferLength < engine.size() + 1)
        return static_cast<DWORD>(engine.size() + 1);
    std::memcpy(buffer, engine.c_str(), engine.size() + 1);
    return static_cast<DWORD>(engine.size());
}

BOOL CreateDirectoryA(LPCSTR path, void*)
{
    if (path == nullptr)
        return FALSE;
    // Makes one level only. Since MapPath ignores case, asking for "Save" beside an existing save
    // gives FALSE.
    return ::mkdir(qplat::MapPath(path).c_str(), 0755) == 0 ? TRUE : FALSE;
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    if (path == nullptr)
        return FALSE;
    return ::rmdir(qplat::MapPath(path).c_str()) == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributesA(LPCSTR path)
{
    if (path == nullptr)
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(qplat::MapPath(path).c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    // Asks whether this process may write, not what the mode bits say. An unwritable folder yields
    // 0x11; a writable file has no bits and yields NORMAL, which is never combined with others.
    if (::access(qplat::MapPath(path).c_str(), W_OK) != 0)
        attrs |= FILE_ATTRIBUTE_READONLY;
    return attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
}

BOOL DeleteFileA(LPCSTR path)
{
    if (path == nullptr)
        return FALSE;
    return ::unlink(qplat::MapPath(path).c_str()) == 0 ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    std::vector<char> exe(4096);
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return 0;
    exe[static_cast<std::size_t>(n)] = 0;
    const std::string engine = qplat::ToEnginePath(exe.data());
    // Like Windows: truncate to the buffer and report its size.
    if (engine.size() + 1 > size) {
        // With size 4, three bytes and the NUL are written and 4 is returned.
        std::memcpy(buffer, engine.data(), size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    std::memcpy(buffer, engine.c_str(), engine.size() + 1);
    return static_cast<DWORD>(engine.size());
}
