// The save-file dialog: a provider set by tests or the program, else the
// desktop's own file chooser.
#include "platform/win32/Window.h"
#include "platform/win32/WindowInternal.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/File.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

using qplat::window_detail::g_mutex;

namespace {

// Guarded by g_mutex; while it is empty, GetSaveFileNameA uses DesktopDialog.
qplat::SaveFileDialogProvider s_dialog;

// The default dialog: a desktop's own file chooser, run without a shell.
bool RunProgram(const std::vector<std::string>& args, std::string& out, int& status)
{
    int fds[2];
    // O_CLOEXEC keeps both pipe ends from leaking into the child. The copy that adddup2 makes on
    // standard output does not carry the flag, so that one stays open there.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    // argv borrows the strings in args, which must stay unchanged until the spawn returns. The
    // closing null ends the list.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    // The parent's write end has to be closed before reading, or read would never see the end of
    // the output.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    char buf[512];
    ssize_t n;
    // Output is drained before waitpid: a child blocked on a full pipe would never exit.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A child ended by a signal has no exit code and is reported as -1, which DesktopDialog treats
    // like any other failure.
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return true;
}

bool InPath(const char* name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string p = path;
    std::size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) the first part ends at 8 and start becomes 9; the second
    // ends at 13 and start becomes 14, which ends the loop.
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string file = p.substr(start, end - start) + "/" + name;
        if (::access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Returns false without a display, without a known chooser, or when the user cancels; chosen is
// written only on success. Titles and names travel as separate arguments, so spaces and quotes in
// them need no escaping.
bool DesktopDialog(const qplat::SaveFileRequest& r, std::string& chosen)
{
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        return false;
    std::vector<std::string> args;
    if (InPath("zenity")) {
        args = {"zenity", "--file-selection", "--save", "--title=" + r.title};
        if (r.overwritePrompt)
            args.push_back("--confirm-overwrite");
        if (!r.initialName.empty())
            args.push_back("--filename=" + r.initialName);
        for (const auto& [desc, pattern] : r.filters)
            args.push_back("--file-filter=" + desc + " | " + pattern);
    } else if (InPath("kdialog")) {
        // This chooser takes one filter string with the pattern first: two filters become
        // "*.bmp|Bitmap", a newline, then "*.txt|Text".
        std::string filter;
        for (const auto& [desc, pattern] : r.filters)
            filter += (filter.empty() ? "" : "\n") + pattern + "|" + desc;
        args = {"kdialog", "--title", r.title, "--getsavefilename",
                r.initialName.empty() ? std::string(".") : r.initialName, filter};
    } else {
        return false;
    }
    std::string out;
    int status = -1;
    if (!RunProgram(args, out, status) || status != 0)
        return false;
    // The chooser ends the path with a line break, which would otherwise become part of the file
    // name.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out.empty())
        return false;
    chosen = out;
    return true;
}

} // namespace

BOOL GetSaveFileNameA(OPENFILENAMEA* ofn)
{
    if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0)
        return FALSE;
    qplat::SaveFileRequest r;
    r.title = qplat::Cp932ToUtf8(ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "");
    // lpstrFile is both input and output: it holds the suggested name now and receives the chosen
    // path at the end. strnlen keeps the read inside nMaxFile even when no terminator is there.
    r.initialName = qplat::MapPath(std::string_view(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)));
    if (ofn->lpstrFilter != nullptr) {
        // Pairs of NUL-terminated texts, ended by an empty one.
        const char* p = ofn->lpstrFilter;
        // "Bitmap\0*.bmp\0\0" yields one pair, Bitmap and *.bmp. A description with no pattern
        // after it is dropped, and the guard stops after 64 pairs.
        for (int guard = 0; *p != 0 && guard < 64; ++guard) {
            std::string desc = p;
            p += desc.size() + 1;
            if (*p == 0)
                break;
            std::string pattern = p;
            p += pattern.size() + 1;
            r.filters.emplace_back(qplat::Cp932ToUtf8(desc), qplat::Cp932ToUtf8(pattern));
        }
    }
    r.defaultExtension = ofn->lpstrDefExt != nullptr ? ofn->lpstrDefExt : "";
    r.overwritePrompt = (ofn->Flags & OFN_OVERWRITEPROMPT) != 0;

    // The provider is copied so that g_mutex is not held while the dialog is open, which can last
    // as long as the user likes.
    qplat::SaveFileDialogProvider provider;
    {
        std::lock_guard lock(g_mutex);
        provider = s_dialog;
    }
    std::string chosen;
    const bool ok = provider ? provider(r, chosen) : DesktopDialog(r, chosen);
    if (!ok || chosen.empty())
        return FALSE;
    // The default extension is added to a name that has none.
    const std::size_t slash = chosen.find_last_of('/');
    // A dot counts only after the last slash: in "/home/a.b/save" the dot is at 7 and the slash at
    // 9, so the extension is still added.
    const std::size_t dot = chosen.find_last_of('.');
    if (!r.defaultExtension.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
        chosen += "." + r.defaultExtension;
    const std::string engine = qplat::ToEnginePath(chosen);
    if (engine.size() + 1 > ofn->nMaxFile)
        return FALSE; // does not fit: refused rather than cut short
    std::memcpy(ofn->lpstrFile, engine.c_str(), engine.size() + 1);
    // Both offsets count from the start of the path: for "save\a.txt" the backslash is at 4 and
    // the dot at 6, giving 5 for the name and 7 for the extension. A dot that belongs to a
    // directory gives 0.
    const std::size_t bs = engine.find_last_of('\\');
    ofn->nFileOffset = static_cast<WORD>(bs == std::string::npos ? 0 : bs + 1);
    const std::size_t edot = engine.find_last_of('.');
    ofn->nFileExtension = static_cast<WORD>(edot == std::string::npos || edot < ofn->nFileOffset ? 0 : edot + 1);
    return TRUE;
}

namespace qplat {

void SetSaveFileDialogProvider(SaveFileDialogProvider provider)
{
    std::lock_guard lock(g_mutex);
    s_dialog = std::move(provider);
}

} // namespace qplat
