// Running the built programs as a desktop runs them, for the tests of this
// folder: each in a process of its own with exactly the environment given,
// under a private X server where one is needed. It brings Xlib: include it
// after every header whose names Xlib's macros would rename.
#pragma once

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros would rename what the headers above declare.
#include <X11/Xlib.h>

namespace desktop {

using Clock = std::chrono::steady_clock;

// Guards against a hang only: every wait below ends long before on a sound build.
constexpr auto kGuard = std::chrono::seconds(90);

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One program started with exactly the environment given, its output kept
// in a file.
class Program {
public:
    Program(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& output)
        : m_output(output)
    {
        std::vector<char*> argv;
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        std::vector<char*> envp;
        for (auto& e : envCopy)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execve(path.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Whether it ended before `limit`.
    bool Wait(std::chrono::seconds limit = kGuard)
    {
        const auto deadline = Clock::now() + limit;
        while (!m_ended && Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                m_status = status;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_ended;
    }
    bool Running()
    {
        int status = 0;
        if (!m_ended && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            m_status = status;
        }
        return !m_ended;
    }
    bool Exited() const { return m_ended && WIFEXITED(m_status); }
    int ExitCode() const { return WEXITSTATUS(m_status); }
    std::string Output() const { return ReadAll(m_output); }
    pid_t Pid() const { return m_pid; }

private:
    std::string m_output;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
};

// A desktop session's environment without any display: the folders of a
// fresh user, sound into nothing.
inline std::vector<std::string> BareEnvironment(const qtest::TempDir& home)
{
    // The sanitizer build's programs read the suppressions; others ignore them.
    return {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.file("share"), "PATH=/usr/bin:/bin",
            "QUORVANE_SOUND_OUTPUT=null", std::string("LSAN_OPTIONS=suppressions=") + DESKTOP_LSAN_SUPPRESSIONS};
}

// Whether the process has a handler for the signal yet (the caught mask in
// /proc): before that a SIGTERM ends it whatever the program would do.
inline bool Catches(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    }
    return false;
}

// A private X server for one test; ended at the test's end unless the test
// ends it first.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-br", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number once it listens.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~XServer() { End(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Name() const { return m_display; }
    void End()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The game makes and drops windows of its own while it starts (its message
// boxes, the toolkit's helpers): one can vanish between the tree's listing
// and the look at its name. Such an error only means "not this one".
inline int IgnoreVanishedWindow(Display*, XErrorEvent* error)
{
    if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch)
        ADD_FAILURE() << "X error " << int(error->error_code) << " in request " << int(error->request_code);
    return 0;
}

// The top-level window of that title, or 0.
inline Window FindWindow(Display* display, Window under, const char* title)
{
    char* name = nullptr;
    if (XFetchName(display, under, &name) != 0 && name != nullptr) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return under;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
        found = FindWindow(display, children[i], title);
    if (children != nullptr)
        XFree(children);
    return found;
}

// Polls `done` until it holds or the game ends or the guard passes.
inline bool Until(Program& game, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + kGuard;
    while (Clock::now() < deadline && game.Running()) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The file's identity: a save is written whole under another name and
// renamed over the old one, so each write gives a new one.
inline ino_t FileIdentity(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether Config.dat and Record.dat under that data home read back as
// stored: whole, neither damaged nor missing.
bool SavesReadWhole(const std::string& dataHome);

} // namespace desktop
