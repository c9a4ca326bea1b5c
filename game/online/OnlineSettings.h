// Where the online services are and the key of the record server's scramble:
// built-in values, replaced by the settings file "online.ini" beside the
// executable, then by the player's own one (XDG_CONFIG_HOME/quorvane, by
// default ~/.config/quorvane), then by the environment. The file holds "name = value" lines;
// '#' starts a comment.
//
//   name          environment                 built-in
//   lobby_host    QUORVANE_LOBBY_HOST          kBuiltInLobbyHost
//   lobby_port    QUORVANE_LOBBY_PORT          15400
//   lobby_key     QUORVANE_LOBBY_KEY           the lobby's initial connection
//                                              key (0..255)
//   record_host   QUORVANE_RECORD_HOST         the lobby host
//   record_port   QUORVANE_RECORD_PORT         15450
//   record_key    QUORVANE_RECORD_KEY          0x6B (0..255, decimal or 0x..)
//
// A value that cannot be read keeps the one before it and is reported on
// stderr; the value of a key is never shown.
#pragma once

#include "game/online/LobbyFormat.h"

#include <cstdint>
#include <string>
#include <vector>

// No record or lobby server of ours exists yet: the built-in host is one that
// never resolves (the reserved .invalid domain), so an operation fails at
// once with "cannot reach" until a real host is set.
inline constexpr const char* kBuiltInLobbyHost = "lobby.quorvane.invalid";
inline constexpr const char* kOnlineSettingsFile = "online.ini";

struct OnlineSettings {
    std::string lobbyHost = kBuiltInLobbyHost;
    std::uint16_t lobbyPort = kLobbyDefaultPort;
    std::uint8_t lobbyKey = kLobbyBuiltInConnectionKey;
    std::string recordHost = kBuiltInLobbyHost;
    std::uint16_t recordPort = 15450;
    std::uint8_t recordKey = 0x6B;
};

// The settings from the file in `folder` (none: the built-in values), then
// the environment.
OnlineSettings LoadOnlineSettings(const std::string& folder);
// The files of each folder in turn, later ones over earlier ones, then the
// environment.
OnlineSettings LoadOnlineSettings(const std::vector<std::string>& folders);
// The player's own settings folder; empty when there is no home to find.
std::string UserOnlineSettingsFolder();
// The same from the executable's own folder, then the player's.
OnlineSettings LoadOnlineSettings();
// Applies one "name = value" to the settings; false (unchanged) for an
// unknown name or a value out of range.
bool ApplyOnlineSetting(OnlineSettings& settings, const std::string& name, const std::string& value);
