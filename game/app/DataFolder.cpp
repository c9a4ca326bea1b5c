#include "game/app/DataFolder.h"

#include "platform/win32/File.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

std::string g_startFolder;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string CurrentFolder()
{
    char buffer[4096] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (n == 0 || n >= sizeof buffer)
        return {};
    return qplat::MapPath(buffer);
}

std::string Join(std::string folder, std::string_view tail)
{
    if (folder.empty())
        return std::string(tail);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder.push_back('/');
    return folder.append(tail);
}

bool IsFolder(const std::string& osPath)
{
    const DWORD a = GetFileAttributesA(qplat::ToEnginePath(osPath).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The places in their order. Relative entries of the XDG variables are
// ignored, as the base directory rules ask; empty ones mean the defaults.
std::vector<std::string> Places()
{
    std::vector<std::string> places;
    places.push_back(Join(CurrentFolder(), "Data"));

    std::string home = Env("XDG_DATA_HOME");
    if (home.empty() || home[0] != '/') {
        const std::string user = Env("HOME");
        home = user.empty() ? std::string() : Join(user, ".local/share");
    }
    if (!home.empty())
        places.push_back(Join(home, "quorvane/Data"));

    std::string dirs = Env("XDG_DATA_DIRS");
    bool anyDir = false;
    for (std::size_t pos = 0; pos <= dirs.size();) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(pos, end - pos);
        if (!dir.empty() && dir[0] == '/') {
            places.push_back(Join(dir, "quorvane/Data"));
            anyDir = true;
        }
        pos = end + 1;
    }
    if (!anyDir) {
        places.push_back("/usr/local/share/quorvane/Data");
        places.push_back("/usr/share/quorvane/Data");
    }

    const std::string named = Env("QUORVANE_DATA");
    if (!named.empty()) {
        const std::string base = g_startFolder.empty() ? CurrentFolder() : g_startFolder;
        places.push_back(named[0] == '/' ? named : Join(base, named));
    }
    return places;
}

} // namespace

void NoteStartFolder() { g_startFolder = CurrentFolder(); }

DataFolderSearch FindDataFolder()
{
    DataFolderSearch search;
    for (const std::string& place : Places()) {
        search.looked.push_back(place);
        if (IsFolder(place)) {
            search.found = qplat::ToEnginePath(qplat::MapPath(qplat::ToEnginePath(place)));
            break;
        }
    }
    return search;
}

bool EnterDataFolder()
{
    const DataFolderSearch search = FindDataFolder();
    if (!search.found.empty() && SetCurrentDirectoryA(search.found.c_str()))
        return true;
    std::fprintf(stderr, "quorvane: no data folder (Data); looked at:\n");
    for (const std::string& place : search.looked)
        std::fprintf(stderr, "  %s\n", place.c_str());
    return false;
}
