/*
 * Builds the online settings by laying sources over the built-in values, so the last source that
 * gives a usable value wins. File lines and environment variables both end in ApplyOnlineSetting,
 * which checks a value before it changes anything, so a bad entry leaves the earlier value in
 * place and loading goes on. The overloads of LoadOnlineSettings narrow down to the one taking a
 * list of folders, where the order of the list is the order of precedence.
 */
#include "game/online/OnlineSettings.h"

#include "game/online/RankingFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

static_assert(kRankingServerPort == OnlineSettings{}.recordPort && kRankingDefaultKey == OnlineSettings{}.recordKey,
              "the built-in settings are the format's defaults");

std::string Trim(const std::string& s)
{
    // Text of nothing but blanks gives an empty string; blanks inside the text are kept.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

bool ParseNumber(const std::string& text, unsigned long limit, unsigned long* out)
{
    // strtoul takes a sign and wraps a negative number into a large one, so signs are refused
    // beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: 0x6B is 107, and a leading 0 means octal, so 010 is 8. Text
    // left over after the number, as in 12a, or an overflow reported through errno refuses the
    // value.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != 0 || v > limit)
        return false;
    *out = v;
    return true;
}

// A host is a name or dotted address: letters, digits, '.', '-', at most 253.
bool IsHostText(const std::string& text)
{
    if (text.empty() || text.size() > 253)
        return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

// The length test comes first because size() - 4 would wrap for a shorter name. Unknown names with
// this ending count too, so their values stay out of the messages as well.
bool IsSecret(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, "_key") == 0; }

void Apply(OnlineSettings& settings, const std::string& name, const std::string& value, const char* from)
{
    if (ApplyOnlineSetting(settings, name, value))
        return;
    if (IsSecret(name))
        std::fprintf(stderr, "online settings: %s: ignored %s (not a number 0..255)\n", from, name.c_str());
    else
        std::fprintf(stderr, "online settings: %s: ignored %s = \"%s\"\n", from, name.c_str(), value.c_str());
}

} // namespace

bool ApplyOnlineSetting(OnlineSettings& settings, const std::string& name, const std::string& value)
{
    // A known name with a bad value fails its own branch, falls through the others and ends at the
    // false below.
    unsigned long n = 0;
    if (name == "lobby_host" && IsHostText(value)) {
        // The record server runs on the lobby host unless set apart.
        if (settings.recordHost == settings.lobbyHost)
            settings.recordHost = value;
        // Replaced last, as the comparison above needs the old host. From the built-in values,
        // lobby_host = a sets both; after record_host = b, a later lobby_host = c leaves the
        // record host at b.
        settings.lobbyHost = value;
    } else if (name == "lobby_port" && ParseNumber(value, 65535, &n) && n != 0) {
        settings.lobbyPort = static_cast<std::uint16_t>(n);
    } else if (name == "lobby_key" && ParseNumber(value, 255, &n)) {
        settings.lobbyKey = static_cast<std::uint8_t>(n);
    } else if (name == "record_host" && IsHostText(value)) {
        settings.recordHost = value;
    } else if (name == "record_port" && ParseNumber(value, 65535, &n) && n != 0) {
        settings.recordPort = static_cast<std::uint16_t>(n);
    } else if (name == "record_key" && ParseNumber(value, 255, &n)) {
        settings.recordKey = static_cast<std::uint8_t>(n);
    } else {
        return false;
    }
    return true;
}

namespace {

// One settings file over what is there; a missing file changes nothing.
void ReadSettingsFile(OnlineSettings& settings, const std::string& folder)
{
    const std::filesystem::path path = std::filesystem::path(folder) / kOnlineSettingsFile;
    std::ifstream in(path);
    std::string line;
    const std::string from = path.string();
    // A settings file is small; anything beyond this many lines is not one.
    for (int lines = 0; in && lines < 1000 && std::getline(in, line); ++lines) {
        // Without a '#', find gives npos and substr keeps the whole line. The comment is cut
        // before the split, so no value can contain a '#'.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        // The first '=' divides the line; any further one belongs to the value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            // Not shown: the line may hold a key.
            std::fprintf(stderr, "online settings: %s: ignored line %d (no '=')\n", from.c_str(), lines + 1);
            continue;
        }
        Apply(settings, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), from.c_str());
    }
}

} // namespace

OnlineSettings LoadOnlineSettings(const std::string& folder)
{
    return LoadOnlineSettings(std::vector<std::string>{folder});
}

OnlineSettings LoadOnlineSettings(const std::vector<std::string>& folders)
{
    OnlineSettings settings;
    for (const std::string& folder : folders)
        ReadSettingsFile(settings, folder);
    static const struct {
        const char* variable;
        const char* name;
    } kEnvironment[] = {
        {"QUORVANE_LOBBY_HOST", "lobby_host"},
        {"QUORVANE_LOBBY_PORT", "lobby_port"},
        {"QUORVANE_LOBBY_KEY", "lobby_key"},
        {"QUORVANE_RECORD_HOST", "record_host"},
        {"QUORVANE_RECORD_PORT", "record_port"},
        {"QUORVANE_RECORD_KEY", "record_key"},
    };
    // A variable that is set but empty is not the same as an unset one: its empty value is refused
    // and reported.
    for (const auto& e : kEnvironment)
        if (const char* v = std::getenv(e.variable); v != nullptr)
            Apply(settings, e.name, Trim(v), e.variable);
    return settings;
}

std::string UserOnlineSettingsFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path is taken; an empty or relative one falls through to HOME.
    if (config != nullptr && config[0] == '/')
        return (std::filesystem::path(config) / "quorvane").string();
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return (std::filesystem::path(home) / ".config" / "quorvane").string();
    return {};
}

OnlineSettings LoadOnlineSettings()
{
    std::error_code error;
    // With an error code the call does not throw; if the link cannot be read, the current
    // directory stands in for the program's folder.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::string> folders{error ? std::string(".") : exe.parent_path().string()};
    // An installed program's folder is not the player's to write: the
    // player's own file comes over it.
    if (std::string user = UserOnlineSettingsFolder(); !user.empty())
        folders.push_back(std::move(user));
    return LoadOnlineSettings(folders);
}
