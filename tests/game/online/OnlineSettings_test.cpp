// The online settings: built-in values, the settings file beside the
// program, the player's own one, and the environment over them.
#include "game/online/OnlineSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each case writes settings files into a fresh temporary folder or sets environment variables,
// calls LoadOnlineSettings, and compares the result with literals or built-in defaults. Files are
// read in the order of the folders given, and the environment is applied over them. The fixture
// clears the variables on both sides of each case, because the process environment is shared by
// all tests in the program. The last test does not use the fixture: it changes XDG_CONFIG_HOME and
// HOME, and so saves and restores them itself.
class SettingsEnvironment : public ::testing::Test {
protected:
    // A variable set by a case has to be listed here, or its value stays in the process and
    // overrides the files of later cases.
    static constexpr const char* kVariables[] = {"QUORVANE_LOBBY_HOST",  "QUORVANE_LOBBY_PORT",
                                                 "QUORVANE_LOBBY_KEY",   "QUORVANE_RECORD_HOST",
                                                 "QUORVANE_RECORD_PORT", "QUORVANE_RECORD_KEY"};
    // The environment wins over the files, so a variable set in the shell that starts the tests
    // would change the expected values. Clearing happens before each case for that reason.
    void SetUp() override
    {
        for (const char* v : kVariables)
            unsetenv(v);
    }
    // The variables are cleared again, not put back to what they were before the case.
    void TearDown() override { SetUp(); }
    qtest::TempDir dir;
};

TEST_F(SettingsEnvironment, WithoutAFileTheBuiltInValuesHold)
{
    // Nothing was written to the folder, so a missing file has to count as no settings, not as a
    // failure.
    const OnlineSettings s = LoadOnlineSettings(dir.path());
    EXPECT_EQ(s.lobbyHost, kBuiltInLobbyHost);
    EXPECT_EQ(s.recordHost, kBuiltInLobbyHost);
    EXPECT_EQ(s.recordPort, 15450);
    EXPECT_EQ(s.recordKey, 0x6B);
    EXPECT_EQ(s.lobbyPort, 15400);
    EXPECT_EQ(s.lobbyKey, kLobbyBuiltInConnectionKey);
}

TEST_F(SettingsEnvironment, LobbyPortAndKeyFromTheFileAndTheEnvironment)
{
    // The key is given in hexadecimal here and in decimal in the environment below; both forms are
    // read.
    dir.write(kOnlineSettingsFile, "lobby_port = 15500\nlobby_key = 0x5A\n");
    OnlineSettings s = LoadOnlineSettings(dir.path());
    EXPECT_EQ(s.lobbyPort, 15500);
    EXPECT_EQ(s.lobbyKey, 0x5A);
    setenv("QUORVANE_LOBBY_PORT", "16000", 1);
    // Zero is a valid key, so it must replace 0x5A and not be taken for "not set". A port of 0 is
    // refused, as the next case shows.
    setenv("QUORVANE_LOBBY_KEY", "0", 1);
    s = LoadOnlineSettings(dir.path());
    EXPECT_EQ(s.lobbyPort, 16000);
    EXPECT_EQ(s.lobbyKey, 0);
}

TEST_F(SettingsEnvironment, AKeyThatCannotBeReadIsReportedWithoutItsValue)
{
    // Three faults in one file: a key that is no number, a line without an equals sign, and a port
    // out of range. The first two carry text that must not reach the log.
    dir.write(kOnlineSettingsFile, "lobby_key = secret-391\nlobby_key 0x77 secret-392\nlobby_port = 0\n");
    setenv("QUORVANE_RECORD_KEY", "secret-393", 1);
    ::testing::internal::CaptureStderr();
    // The load has to run between the start of the capture and its end, since the messages are
    // read from stderr.
    const OnlineSettings s = LoadOnlineSettings(dir.path());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.lobbyKey, kLobbyBuiltInConnectionKey);
    EXPECT_EQ(s.lobbyPort, 15400);
    EXPECT_NE(log.find("lobby_key"), std::string::npos) << log; // reported,
    EXPECT_EQ(log.find("secret-"), std::string::npos) << log;   // never shown
    // The refused port is quoted in the log, so hiding is limited to what may hold a key.
    EXPECT_NE(log.find("\"0\""), std::string::npos) << log;     // other values are
}

TEST_F(SettingsEnvironment, TheFileSetsValuesAndTheEnvironmentWins)
{
    // Covers the forms a line may take: a whole-line comment, spaces around the equals sign or
    // none, and a comment after the value.
    dir.write(kOnlineSettingsFile, "# our own server\n"
                                   "lobby_host = lobby.example.net\n"
                                   "record_port=16450   # beside it\n"
                                   "record_key = 0x21\n");
    OnlineSettings s = LoadOnlineSettings(dir.path());
    EXPECT_EQ(s.lobbyHost, "lobby.example.net");
    EXPECT_EQ(s.recordHost, "lobby.example.net"); // the record server runs on the lobby host
    EXPECT_EQ(s.recordPort, 16450);
    EXPECT_EQ(s.recordKey, 0x21);

    // An explicit record host ends its following of the lobby host; the lobby host itself must
    // stay as the file set it.
    setenv("QUORVANE_RECORD_HOST", "127.0.0.1", 1);
    setenv("QUORVANE_RECORD_KEY", "7", 1);
    s = LoadOnlineSettings(dir.path());
    EXPECT_EQ(s.lobbyHost, "lobby.example.net");
    EXPECT_EQ(s.recordHost, "127.0.0.1");
    EXPECT_EQ(s.recordKey, 7);
}

TEST_F(SettingsEnvironment, ValuesThatCannotBeReadKeepTheOnesBefore)
{
    // Ports must lie in 1 to 65535 and keys must fit a byte, so 70000 and 256 are refused. A
    // number with trailing letters is refused whole, not read as 12. Hosts with a space or a
    // semicolon are refused too, and a line with an unknown name is passed over.
    dir.write(kOnlineSettingsFile, "record_port = 0\n"
                                   "record_port = 70000\n"
                                   "record_port = -5\n"
                                   "record_key = 256\n"
                                   "record_key = 12abc\n"
                                   "record_host = bad host\n"
                                   "record_host = a;rm\n"
                                   "no equals sign\n"
                                   "unknown = 1\n");
    const OnlineSettings s = LoadOnlineSettings(dir.path());
    // A default-constructed object gives the expected values, so this case holds when the built-in
    // ones change.
    const OnlineSettings defaults;
    EXPECT_EQ(s.recordPort, defaults.recordPort);
    EXPECT_EQ(s.recordKey, defaults.recordKey);
    EXPECT_EQ(s.recordHost, defaults.recordHost);
}

TEST_F(SettingsEnvironment, ThePlayersOwnFileComesOverTheProgramsAndTheEnvironmentOverBoth)
{
    qtest::TempDir player;
    dir.write(kOnlineSettingsFile, "lobby_host = lobby.example.net\nlobby_port = 15500\nrecord_port = 16450\n");
    player.write(kOnlineSettingsFile, "lobby_port = 15600\nrecord_key = 0x21\n");
    // The later folder wins: lobby_port is 15500 in the first file and 15600 in the second, and
    // 15600 results. Names missing from the second file keep the first one's value.
    OnlineSettings s = LoadOnlineSettings(std::vector<std::string>{dir.path(), player.path()});
    EXPECT_EQ(s.lobbyHost, "lobby.example.net"); // only the program's file sets it
    EXPECT_EQ(s.lobbyPort, 15600);               // the player's file wins
    EXPECT_EQ(s.recordPort, 16450);
    EXPECT_EQ(s.recordKey, 0x21);
    setenv("QUORVANE_LOBBY_PORT", "16000", 1);
    s = LoadOnlineSettings(std::vector<std::string>{dir.path(), player.path()});
    EXPECT_EQ(s.lobbyPort, 16000);
    // A folder with no file in it changes nothing.
    s = LoadOnlineSettings(std::vector<std::string>{dir.path(), player.path() + "/none"});
    // Only the player's file set the key to 0x21. Without that file it is the built-in one again,
    // so nothing is carried over from the load before.
    EXPECT_EQ(s.recordKey, OnlineSettings().recordKey);
}

TEST(OnlineSettingsFolder, ThePlayersFolderFollowsXdgConfigHomeThenHome)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The text is copied because the pointers from getenv may no longer be valid once setenv or
    // unsetenv has run.
    const std::string savedConfig = config != nullptr ? config : "";
    const std::string savedHome = home != nullptr ? home : "";
    struct Case {
        const char* config;
        const char* home;
        const char* folder;
    } const cases[] = {
        {"/cfg", "/home/p", "/cfg/quorvane"},
        {nullptr, "/home/p", "/home/p/.config/quorvane"},
        {"relative/cfg", "/home/p", "/home/p/.config/quorvane"}, // relative entries are ignored
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // A null entry in the table means the variable is unset, which differs from being set to
        // an empty string.
        c.config != nullptr ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home != nullptr ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(UserOnlineSettingsFolder(), c.folder) << (c.config ? c.config : "-") << " " << (c.home ? c.home : "-");
    }
    // The old pointers are only compared with null here, to tell unset from empty; the text comes
    // from the saved copies.
    config != nullptr ? setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    home != nullptr ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

} // namespace
