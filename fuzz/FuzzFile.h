// A scratch file per fuzzing process, for the parsers that read from files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>

// Named by the suffix too: a target may keep a scratch file of each kind.
inline std::string FuzzScratchPath(const char* suffix)
{
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The process id at a fixed width: a path of another length would walk
    // the path code another number of times, and a run from a fixed seed
    // would take other paths.
    char id[16];
    std::snprintf(id, sizeof id, "%010d", static_cast<int>(::getpid()));
    return std::string(dir) + "/qen-fuzz-" + id + suffix;
}

inline bool WriteScratch(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    while (size > 0 && ok) {
        const ssize_t n = ::write(fd, data, size);
        ok = n > 0;
        if (ok) {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

// Removes the scratch file when the process ends.
struct ScratchRemover {
    std::string path;
    ~ScratchRemover() { ::unlink(path.c_str()); }
};
