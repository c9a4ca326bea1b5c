/*
 * Builds an ordered list of places where the game data may be, picks the first that is a readable
 * folder and makes it the current directory. The search result also records the places tried and
 * the ones passed over as unreadable, which become the messages on stderr. The start folder is
 * shared state: it has to be noted before anything changes the current directory, because a
 * relative QUORVANE_DATA is resolved against it.
 */
#include "game/app/DataFolder.h"

#include "platform/win32/File.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

std::string s_startFolder;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string CurrentFolder()
{
    char buffer[4096] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // A result as large as the buffer means the path did not fit, so the buffer is not used.
    if (n == 0 || n >= sizeof buffer)
        return {};
    return qplat::MapPath(buffer);
}

std::string Join(std::string folder, std::string_view tail)
{
    if (folder.empty())
        return std::string(tail);
    // Trailing slashes go but a lone root stays: "/usr//" and "x" give "/usr/x", "/" and "x" give
    // "/x".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder.push_back('/');
    return folder.append(tail);
}

bool IsFolder(const std::string& osPath)
{
    const DWORD a = GetFileAttributesA(qplat::ToEnginePath(osPath).c_str());
    // The invalid value has all bits set, the directory bit included, so it must be ruled out
    // first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Entered and listed by this process's own rights, not its real user's.
bool CanRead(const std::string& systemPath)
{
    return ::faccessat(AT_FDCWD, systemPath.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
}

// <prefix>/share for a program in <prefix>/bin or <prefix>/games: where an
// install under any prefix put the data beside it. Empty elsewhere (a build
// tree, a copied program).
std::string ProgramShareFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute())
        return {};
    const std::filesystem::path folder = program.parent_path();
    if (folder.filename() != "bin" && folder.filename() != "games")
        return {};
    // A program at /opt/q/bin/game gives /opt/q/share.
    return (folder.parent_path() / "share").string();
}

void AddPlace(std::vector<std::string>& places, std::string place)
{
    // A repeated place keeps its earlier, higher rank. Only the text is compared, so two spellings
    // of one folder both stay.
    if (std::find(places.begin(), places.end(), place) == places.end())
        places.push_back(std::move(place));
}

// The places in their order. Relative entries of the XDG variables are
// ignored, as the base directory rules ask; empty ones mean the defaults.
std::vector<std::string> Places()
{
    std::vector<std::string> places;
    const std::string named = Env("QUORVANE_DATA");
    if (!named.empty()) {
        const std::string base = s_startFolder.empty() ? CurrentFolder() : s_startFolder;
        AddPlace(places, named[0] == '/' ? named : Join(base, named));
    }

    AddPlace(places, Join(CurrentFolder(), "Data"));

    std::string home = Env("XDG_DATA_HOME");
    if (home.empty() || home[0] != '/') {
        const std::string user = qplat::HomeFolder();
        home = user.empty() ? std::string() : Join(user, ".local/share");
    }
    if (!home.empty())
        AddPlace(places, Join(home, "quorvane/Data"));

    if (const std::string share = ProgramShareFolder(); !share.empty())
        AddPlace(places, Join(share, "quorvane/Data"));

    std::string dirs = Env("XDG_DATA_DIRS");
    bool anyDir = false;
    // An empty variable makes one pass with an empty entry, which is skipped. "/a::/b" yields
    // "/a", an empty entry and "/b"; the last step puts pos past the size and ends the loop.
    for (std::size_t pos = 0; pos <= dirs.size();) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(pos, end - pos);
        if (!dir.empty() && dir[0] == '/') {
            AddPlace(places, Join(dir, "quorvane/Data"));
            anyDir = true;
        }
        pos = end + 1;
    }
    // A variable holding only relative or empty entries gets the defaults too.
    if (!anyDir) {
        AddPlace(places, "/usr/local/share/quorvane/Data");
        AddPlace(places, "/usr/share/quorvane/Data");
    }
    return places;
}

} // namespace

void NoteStartFolder() { s_startFolder = CurrentFolder(); }

DataFolderSearch FindDataFolder()
{
    DataFolderSearch search;
    for (const std::string& place : Places()) {
        search.looked.push_back(place);
        if (!IsFolder(place))
            continue;
        const std::string spelled = qplat::MapPath(qplat::ToEnginePath(place));
        if (!CanRead(spelled)) {
            // Stored exactly as in the looked list, since EnterDataFolder matches the two by
            // string equality.
            search.unreadable.push_back(place);
            continue;
        }
        search.found = qplat::ToEnginePath(spelled);
        break;
    }
    return search;
}

bool EnterDataFolder()
{
    const DataFolderSearch search = FindDataFolder();
    auto unreadable = [&](const std::string& place) {
        return std::find(search.unreadable.begin(), search.unreadable.end(), place) != search.unreadable.end();
    };
    // If entering the folder fails, no later place is tried and the list below ends with that
    // folder.
    if (!search.found.empty() && SetCurrentDirectoryA(search.found.c_str())) {
        for (const std::string& place : search.unreadable)
            std::fprintf(stderr, "quorvane: the data folder %s cannot be read; passed over\n", place.c_str());
        return true;
    }
    std::fprintf(stderr, "quorvane: no data folder (Data); looked at:\n");
    for (const std::string& place : search.looked)
        std::fprintf(stderr, "  %s%s\n", place.c_str(), unreadable(place) ? " (cannot be read)" : "");
    return false;
}
