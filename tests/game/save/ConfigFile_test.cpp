/*
 * Checks how CSaveData fills, repairs and stores the settings in Config.dat. Tests either plant a
 * file built by ConfigFileBytes at fixed offsets and inspect what ReadConfig leaves in memory, or
 * let CSaveData write and inspect the bytes on disk, so reader and writer are each held to the
 * layout and not just to each other. The offsets are file offsets: a 4-byte header (version, block
 * length), a 980-byte block, then the allow entries and the deny entries at 16 bytes each.
 * GetLastConfigRead tells the outcomes apart, because ReadConfig returns true for a file that was
 * read, repaired or replaced alike. Folder, date and clock come from the SaveTest fixture.
 */
#include "SaveFixture.h"

#include "game/save/SaveFormat.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace savetest;

// Default key code per button, indexed by button number. The values are spelled out here so that a
// changed default in the game shows up as a failure. They also serve as the expected fallback when
// a single stored key is out of range.
const std::uint32_t kKeys[24] = {0xC8, 0xD0, 0xCB, 0xCD, 0x11, 0x1F, 0x1E, 0x20, 0x14, 0x50, 0x48, 0x4B,
                                 0x4D, 0x1D, 0x2C, 0x2D, 0x2F, 0x2E, 0x10, 0x12, 0x2A, 0x13, 0x0F, 0x1C};

// Compares the settings that a reset must restore. Login id, player id and the upnp switch are
// left out on purpose: SetConfigDefaults keeps them, so callers check those themselves where they
// matter.
void ExpectDefaultSettings(const ConfigBlock& c)
{
    EXPECT_EQ(c.ownPort, 16000);
    EXPECT_EQ(c.keyResponse, 3);
    EXPECT_EQ(c.screenSize, 2);
    EXPECT_EQ(c.windowed, 1u);
    EXPECT_EQ(c.movieOff, 0u);
    EXPECT_EQ(c.bgmVolume, 0);
    EXPECT_EQ(c.seVolume, 0);
    EXPECT_EQ(c.voiceVolume, 0);
    EXPECT_EQ(c.voicesOff, 0u);
    for (int b = 0; b < 24; ++b) {
        EXPECT_EQ(c.keyMap[b], kKeys[b]) << b;
        // By default a button maps to the pad button of the same number, except that 16 and 17 are
        // swapped: button 16 gives 17, button 17 gives 16, button 5 gives 5. All four players
        // share this mapping.
        const std::uint32_t pad = b == 16 ? 17u : b == 17 ? 16u : static_cast<std::uint32_t>(b);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(c.padMap[b][p], pad) << b << "," << p;
    }
    // An unused history slot holds "000" in each octet, not an empty text, so a zero-filled block
    // would not pass as defaults.
    for (const IpEntry& e : c.history)
        for (const auto& octet : e.octet)
            EXPECT_STREQ(octet, "000");
    EXPECT_EQ(c.allowCount, 0u);
    EXPECT_EQ(c.denyCount, 0u);
}

// A first start without a file counts as success: the defaults are put in memory and also saved,
// hence true together with Reset.
TEST_F(SaveTest, AMissingConfigGetsTheDefaultsWrittenAtOnce)
{
    CSaveData save;
    EXPECT_TRUE(save.ReadConfig());
    EXPECT_EQ(save.GetLastConfigRead(), SaveReadResult::Reset);
    ExpectDefaultSettings(*save.GetConfig());
    EXPECT_STREQ(save.GetConfig()->loginId, "");
    ASSERT_TRUE(Exists(ConfigPath()));

    // The file laid out byte for byte as the format gives it.
    const std::string f = Read(ConfigPath());
    // 984 is the 4-byte header plus the 980-byte block. With both lists empty nothing follows the
    // block.
    ASSERT_EQ(f.size(), 984u);
    EXPECT_EQ(Get16(f, 0), 4096);
    // The stored length covers the block alone, without the 4 header bytes.
    EXPECT_EQ(Get16(f, 2), 980);
    EXPECT_EQ(Get16(f, 4), 16000);
    EXPECT_EQ(Get32(f, 8), 0u);
    EXPECT_EQ(f[78], 3);
    EXPECT_EQ(f[79], 2);
    EXPECT_EQ(Get32(f, 80), 1u);
    EXPECT_EQ(Get32(f, 104), 0xC8u);
    EXPECT_EQ(Get32(f, 104 + 4 * 16), 0x2Fu) << "V on button 16";
    EXPECT_EQ(Get32(f, 104 + 4 * 23), 0x1Cu);
    // The pad map is stored button by button with four players in each row, so this reads 200 +
    // 256 + 12 = 468. Storing it player by player would put another value here.
    EXPECT_EQ(Get32(f, 200 + 16 * 16 + 4 * 3), 17u) << "pad button 17 for button 16 of player 3";
    EXPECT_EQ(Get32(f, 200 + 16 * 17 + 4 * 0), 16u);
    EXPECT_EQ(Get32(f, 200 + 16 * 23 + 4 * 2), 23u);
    // The explicit length 4 keeps the closing NUL in the expected string; without it the string
    // would stop after three characters and the comparison would fail.
    EXPECT_EQ(f.substr(584, 4), std::string("000\0", 4));
    // Last octet of the last history entry: 584 + 368 + 12 = 964, so its four bytes end exactly
    // where the allow count begins at 968.
    EXPECT_EQ(f.substr(584 + 16 * 23 + 12, 4), std::string("000\0", 4));
    EXPECT_EQ(Get32(f, 968), 0u);
    EXPECT_EQ(Get32(f, 976), 0u);
    // A finished write must leave nothing but the save files in the folder.
    EXPECT_EQ(StrayFiles(), 0);
}

// A reset works on memory only here, since WriteConfig is not called. Port, one key and all three
// lists are changed first, so that a reset which skipped one of them would be noticed.
TEST_F(SaveTest, DefaultsKeepTheIdsAndTheUpnpSwitchAndEmptyTheLists)
{
    CSaveData save;
    save.ReadConfig();
    std::strcpy(save.GetConfig()->loginId, "login");
    std::strcpy(save.GetConfig()->playerId, "player");
    save.GetConfig()->upnp = 1;
    save.GetConfig()->ownPort = 4000;
    save.GetConfig()->keyMap[3] = 0x99;
    const IpEntry e = {{"1", "2", "3", "4"}};
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_ALLOW, &e));
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_DENY, &e));
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_HISTORY, &e));

    EXPECT_EQ(save.SetConfigDefaults(), 1);
    ExpectDefaultSettings(*save.GetConfig());
    // An emptied list is reported as a null pointer, so code that walks a list has to go by its
    // count.
    EXPECT_EQ(save.GetAllowList(), nullptr);
    EXPECT_EQ(save.GetDenyList(), nullptr);
    EXPECT_STREQ(save.GetConfig()->loginId, "login");
    EXPECT_STREQ(save.GetConfig()->playerId, "player");
    EXPECT_EQ(save.GetConfig()->upnp, 1u);
}

// Gives the fields values that differ from their defaults yet lie inside the accepted ranges. A
// value out of range would be corrected on reading, and the second object would then differ from
// the first.
TEST_F(SaveTest, EveryConfigFieldSurvivesAWriteAndARead)
{
    CSaveData out;
    out.ReadConfig();
    ConfigBlock& c = *out.GetConfig();
    c.ownPort = 23456;
    c.upnp = 7;
    // The longest id that fits: 32 characters and the NUL in a field of 33 bytes.
    std::memset(c.loginId, 'L', 32);
    c.loginId[32] = 0;
    std::strcpy(c.playerId, "\x83\x76\x83\x8C\x83\x43\x83\x84\x81\x5B"); // Shift-JIS kept as bytes
    c.keyResponse = 6;
    c.screenSize = 3;
    c.windowed = 0;
    c.movieOff = 5;
    // The three volumes differ from each other, so that two swapped fields are caught; -3000 is
    // the lowest value the reader accepts.
    c.bgmVolume = -1234;
    c.seVolume = -3000;
    c.voiceVolume = -1;
    c.voicesOff = 9;
    for (int b = 0; b < 24; ++b) {
        // Runs from 255 down to 232, which starts at the highest key code the reader takes and
        // gives each button its own value.
        c.keyMap[b] = static_cast<std::uint32_t>(255 - b);
        for (int p = 0; p < 4; ++p)
            c.padMap[b][p] = static_cast<std::uint32_t>((b + p * 7) % 48);
    }
    for (int i = 0; i < 24; ++i) {
        const std::string t = std::to_string(i);
        // The last two octets are filled in below. The third carries the slot number, so entries
        // stored in the wrong order do not compare equal.
        const IpEntry e = {{"10", "0", "", ""}};
        c.history[i] = e;
        std::strcpy(c.history[i].octet[2], t.c_str());
        std::strcpy(c.history[i].octet[3], "255");
    }
    const IpEntry allow[2] = {{{"192", "168", "*", "*"}}, {{"10", "*", "*", "1"}}};
    const IpEntry deny[3] = {{{"1", "2", "3", "4"}}, {{"5", "6", "7", "8"}}, {{"*", "*", "*", "*"}}};
    for (const IpEntry& e : allow)
        ASSERT_TRUE(out.AddAddress(ADDRESS_LIST_ALLOW, &e));
    for (const IpEntry& e : deny)
        ASSERT_TRUE(out.AddAddress(ADDRESS_LIST_DENY, &e));
    ASSERT_TRUE(out.WriteConfig());

    const std::string f = Read(ConfigPath());
    // Two allow and three deny entries at 16 bytes each add 80 bytes, 1064 in all.
    ASSERT_EQ(f.size(), 984u + 5 * 16);
    // Each octet takes four bytes padded with NULs, so "*" is followed by three of them.
    EXPECT_EQ(f.substr(984, 16), std::string("192\0" "168\0" "*\0\0\0" "*\0\0\0", 16));
    EXPECT_EQ(f.substr(984 + 32, 16), std::string("1\0\0\0" "2\0\0\0" "3\0\0\0" "4\0\0\0", 16)) << "deny after allow";

    CSaveData in;
    ASSERT_TRUE(in.ReadConfig());
    EXPECT_EQ(in.GetLastConfigRead(), SaveReadResult::Read);
    // Compares the whole block at once, so a field added to ConfigBlock but left out of the file
    // format fails here as soon as this test gives it a value that a fresh read would not produce.
    EXPECT_EQ(std::memcmp(in.GetConfig(), out.GetConfig(), sizeof(ConfigBlock)), 0);
    ASSERT_EQ(in.GetConfig()->allowCount, 2u);
    ASSERT_EQ(in.GetConfig()->denyCount, 3u);
    EXPECT_EQ(std::memcmp(in.GetAllowList(), allow, sizeof allow), 0);
    EXPECT_EQ(std::memcmp(in.GetDenyList(), deny, sizeof deny), 0);
}

// The version is an upper bound, not an exact match: 1 and 4096 are read with the same layout,
// while 4097 is treated as unreadable and overwritten with defaults.
TEST_F(SaveTest, ConfigVersionsUpTo4096AreReadAndLaterOnesReplaced)
{
    for (std::uint16_t version : {std::uint16_t(1), std::uint16_t(4096)}) {
        ConfigFileBytes file;
        file.version = version;
        file.Set16(4, 1234);
        Write(ConfigPath(), file.Bytes());
        CSaveData save;
        EXPECT_TRUE(save.ReadConfig());
        EXPECT_EQ(save.GetLastConfigRead(), SaveReadResult::Read) << version;
        EXPECT_EQ(save.GetConfig()->ownPort, 1234) << version;
        // An older version number stays on disk as it is; reading alone does not upgrade the file.
        EXPECT_EQ(Read(ConfigPath()), file.Bytes()) << "a read does not write";
    }
    ConfigFileBytes later;
    later.version = 4097;
    later.Set16(4, 1234);
    Write(ConfigPath(), later.Bytes());
    CSaveData save;
    EXPECT_TRUE(save.ReadConfig());
    EXPECT_EQ(save.GetLastConfigRead(), SaveReadResult::Reset);
    EXPECT_EQ(save.GetConfig()->ownPort, 16000);
    EXPECT_EQ(Get16(Read(ConfigPath()), 4), 16000) << "the defaults replaced the file";
}

// Damaged or hand-made files: each is read within its bounds, keeps the
// values that are sound and gets defaults for the rest.
struct DamagedConfig {
    // Shown by SCOPED_TRACE when a check in the case fails.
    const char* what;
    // Changes a file that starts out sound, so the outcome depends only on what is done here.
    std::function<void(ConfigFileBytes&)> damage;
    // Looks at the memory after the read; the outcome code and the unchanged file are checked by
    // the loop for all cases.
    std::function<void(const CSaveData&)> check;
};

TEST_F(SaveTest, DamagedConfigFilesCostOnlyTheDamagedValues)
{
    const std::vector<DamagedConfig> cases = {
        {"a longer block: the first 980 bytes count and the lists follow the whole block",
         [](ConfigFileBytes& f) {
             // The lists now begin at 4 + 1000 = 1004. A reader that looked for them at the usual
             // 984 would take the 0x7F filler for an entry.
             f.length = 1000;
             f.block.resize(1000, '\x7F');
             f.Set16(4, 2222);
             f.Set32(968, 1);
             f.AddEntry("9", "9", "9", "9");
         },
         [](const CSaveData& s) {
             EXPECT_EQ(s.GetConfig()->ownPort, 2222);
             ASSERT_EQ(s.GetConfig()->allowCount, 1u);
             EXPECT_STREQ(s.GetAllowList()[0].octet[0], "9");
         }},
        {"a shorter block: fields beyond it take their defaults",
         [](ConfigFileBytes& f) {
             // Covers file offsets 4 to 103, so the key map at 104 is the first field that lies
             // wholly outside the block.
             f.length = 100;
             f.block.resize(100);
             f.Set16(4, 3333);
             f.SetByte(79, 1);
         },
         [](const CSaveData& s) {
             EXPECT_EQ(s.GetConfig()->ownPort, 3333);
             EXPECT_EQ(s.GetConfig()->screenSize, 1);
             EXPECT_EQ(s.GetConfig()->keyMap[0], 0xC8u) << "default, not the zero of a missing field";
             EXPECT_EQ(s.GetConfig()->padMap[16][0], 17u);
             EXPECT_STREQ(s.GetConfig()->history[5].octet[2], "000");
             EXPECT_EQ(s.GetConfig()->allowCount, 0u);
         }},
        {"a block cut short by the end of the file, a field cut in the middle",
         [](ConfigFileBytes& f) {
             f.Set32(104, 0x30);
             f.Set32(108, 0x31);
             // The header still claims 980 bytes but only 106 follow. keyMap[1] starts at offset
             // 108 and has two of its four bytes, so it must take its default instead of a value
             // pieced together from half a field.
             f.block.resize(108 - 4 + 2); // keyMap[1] only half there
         },
         [](const CSaveData& s) {
             EXPECT_EQ(s.GetConfig()->keyMap[0], 0x30u);
             EXPECT_EQ(s.GetConfig()->keyMap[1], 0xD0u);
         }},
        {"a block length of 0",
         [](ConfigFileBytes& f) {
             // A file that is only a header is still of a known version, so it counts as Repaired
             // and is left on disk, unlike a file too short for its header.
             f.length = 0;
             f.block.clear();
         },
         [](const CSaveData& s) { ExpectDefaultSettings(*s.GetConfig()); }},
        {"counts past the end of the file: only whole entries that are there",
         [](ConfigFileBytes& f) {
             // The allow list claims 16000 bytes, while two entries and seven loose bytes are
             // there. The deny list's place follows from the claimed count, not from the entries
             // found, so it starts past the end and stays empty.
             f.Set32(968, 1000);
             f.Set32(976, 5);
             f.AddEntry("1", "1", "1", "1");
             f.AddEntry("2", "2", "2", "2");
             f.lists += "partial";
         },
         [](const CSaveData& s) {
             ASSERT_EQ(s.GetConfig()->allowCount, 2u);
             EXPECT_STREQ(s.GetAllowList()[1].octet[3], "2");
             EXPECT_EQ(s.GetConfig()->denyCount, 0u) << "the deny list lies beyond the file";
         }},
        {"counts of 2^32 - 1 (a count times 16 wraps in 32 bits)",
         [](ConfigFileBytes& f) {
             // In 32 bits this count times 16 becomes 0xFFFFFFF0, which would move the deny list
             // back to 984 - 16 = 968, inside the block. The second count would shrink to 16
             // bytes, a single entry that seems to fit. Sizes therefore have to be worked out in a
             // wider type or limited first.
             f.Set32(968, 0xFFFFFFFFu);
             f.Set32(976, 0x10000001u);
             f.AddEntry("3", "3", "3", "3");
         },
         [](const CSaveData& s) {
             ASSERT_EQ(s.GetConfig()->allowCount, 1u);
             EXPECT_EQ(s.GetConfig()->denyCount, 0u);
         }},
        {"huge counts with every entry there: each list is cut to what a list holds",
         [](ConfigFileBytes& f) {
             // All 100000 entries are in the file, so only the list limit cuts them. The deny list
             // starts at 984 + 800000 = 800984; a reader that skipped just the entries it kept
             // would find "1" there instead of "2".
             f.Set32(968, 50000);
             f.Set32(976, 50000);
             for (int i = 0; i < 50000; ++i)
                 f.AddEntry("1", "1", "1", "1");
             for (int i = 0; i < 50000; ++i)
                 f.AddEntry("2", "2", "2", "2");
         },
         [](const CSaveData& s) {
             ASSERT_EQ(s.GetConfig()->allowCount, kMaxAddressListEntries);
             ASSERT_EQ(s.GetConfig()->denyCount, kMaxAddressListEntries);
             EXPECT_STREQ(s.GetAllowList()[kMaxAddressListEntries - 1].octet[0], "1");
             EXPECT_STREQ(s.GetDenyList()[0].octet[0], "2") << "the deny list begins past the whole allow list";
         }},
        {"a count one past what a list holds",
         [](ConfigFileBytes& f) {
             f.Set32(968, kMaxAddressListEntries + 1);
             // The loop includes its upper bound, so the extra entry really is in the file and the
             // limit alone keeps it out.
             for (std::uint32_t i = 0; i <= kMaxAddressListEntries; ++i)
                 f.AddEntry("10", "0", "0", "1");
         },
         [](const CSaveData& s) { EXPECT_EQ(s.GetConfig()->allowCount, kMaxAddressListEntries); }},
        {"a deny list cut short keeps its whole entries",
         [](ConfigFileBytes& f) {
             // The deny list starts after one allow entry, at offset 1000, and has two of its
             // three claimed entries.
             f.Set32(968, 1);
             f.Set32(976, 3);
             f.AddEntry("1", "1", "1", "1");
             f.AddEntry("7", "7", "7", "7");
             f.AddEntry("8", "8", "8", "8");
         },
         [](const CSaveData& s) {
             EXPECT_EQ(s.GetConfig()->allowCount, 1u);
             ASSERT_EQ(s.GetConfig()->denyCount, 2u);
             EXPECT_STREQ(s.GetDenyList()[1].octet[0], "8");
         }},
        {"texts without a NUL end at their last byte",
         [](ConfigFileBytes& f) {
             // Fills all 33 bytes with no room for a NUL. The reader gives up the last byte to end
             // the text, which leaves 32 characters and keeps the login id from running on into
             // the player id at 45.
             f.SetText(12, std::string(33, 'A'));
             f.SetText(45, std::string(33, 'B'));
             // Sixteen digits across four octets of four bytes: "1234", "5678", "9012", "3456".
             // Each loses its last character to the NUL, which gives "123" and "345" for the first
             // and last.
             f.SetText(584 + 16 * 2, "1234567890123456");
             f.Set32(968, 1);
             f.lists = "ABCDEFGHIJKLMNOP";
         },
         [](const CSaveData& s) {
             EXPECT_EQ(std::string(s.GetConfig()->loginId), std::string(32, 'A'));
             EXPECT_EQ(std::string(s.GetConfig()->playerId), std::string(32, 'B'));
             EXPECT_STREQ(s.GetConfig()->history[2].octet[0], "123");
             EXPECT_STREQ(s.GetConfig()->history[2].octet[3], "345");
             ASSERT_EQ(s.GetConfig()->allowCount, 1u);
             EXPECT_STREQ(s.GetAllowList()[0].octet[1], "EFG");
         }},
        {"settings used as indices out of range",
         [](ConfigFileBytes& f) {
             f.SetByte(78, 9);
             f.SetByte(79, 7);
             // 256 is the first key code past the allowed range, and 48 below is the first pad
             // button past its own. Only the element at fault falls back to its default; the rest
             // of the map stays.
             f.Set32(104 + 4 * 5, 256);
             f.Set32(104 + 4 * 6, 0xFFFFFFFFu);
             f.Set32(200 + 16 * 3 + 4 * 2, 48);
             f.Set32(200 + 16 * 17 + 4 * 1, 1000000);
         },
         [](const CSaveData& s) {
             EXPECT_EQ(s.GetConfig()->keyResponse, 3);
             EXPECT_EQ(s.GetConfig()->screenSize, 2);
             EXPECT_EQ(s.GetConfig()->keyMap[5], 0x1Fu);
             EXPECT_EQ(s.GetConfig()->keyMap[6], 0x1Eu);
             EXPECT_EQ(s.GetConfig()->keyMap[7], 0x17u) << "a sound neighbour is kept";
             EXPECT_EQ(s.GetConfig()->padMap[3][2], 3u);
             EXPECT_EQ(s.GetConfig()->padMap[17][1], 16u);
             // The stored 17 differs from the default 16, which shows that the repair of player 1
             // did not reset the whole row.
             EXPECT_EQ(s.GetConfig()->padMap[17][0], 17u) << "as stored";
         }},
        {"negative indices, the edges of the ranges, volumes and port",
         [](ConfigFileBytes& f) {
             // Both settings are signed bytes, so a check of the upper bound alone would let these
             // through as negative indices.
             f.SetByte(78, 0xFF); // -1
             f.SetByte(79, 0x80); // -128
             // Volumes are moved to the nearer end of -3000 to 0 and not reset: 500 becomes 0,
             // -5000 becomes -3000. Port 0 has no nearest sound value and gets the default.
             f.Set32(88, 500);
             f.Set32(92, static_cast<std::uint32_t>(-5000));
             f.Set32(96, static_cast<std::uint32_t>(-3000));
             f.Set16(4, 0);
         },
         [](const CSaveData& s) {
             EXPECT_EQ(s.GetConfig()->keyResponse, 3);
             EXPECT_EQ(s.GetConfig()->screenSize, 2);
             EXPECT_EQ(s.GetConfig()->bgmVolume, 0) << "never louder than the settings allow";
             EXPECT_EQ(s.GetConfig()->seVolume, -3000) << "still off";
             EXPECT_EQ(s.GetConfig()->voiceVolume, -3000);
             EXPECT_EQ(s.GetConfig()->ownPort, 16000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh file and a fresh CSaveData for each case, so that no damage or loaded setting
        // carries over to the next.
        ConfigFileBytes file;
        c.damage(file);
        const std::string bytes = file.Bytes();
        Write(ConfigPath(), bytes);
        CSaveData save;
        EXPECT_TRUE(save.ReadConfig());
        // Holds even where no setting is lost, as with the longer block: a block length other than
        // 980 is enough to count as Repaired.
        EXPECT_EQ(save.GetLastConfigRead(), SaveReadResult::Repaired);
        c.check(save);
        EXPECT_EQ(Read(ConfigPath()), bytes) << "reading never rewrites the file";
    }
}

// Counterpart to the range cases above: the outermost accepted values, such as key 255 and pad
// button 47, must come back unchanged and give Read. A bound that is off by one would turn them
// into Repaired.
TEST_F(SaveTest, SoundEdgeValuesAreNotCountedAsDamage)
{
    ConfigFileBytes file;
    file.SetByte(78, 6);
    file.SetByte(79, 0);
    file.Set32(88, static_cast<std::uint32_t>(-3000));
    file.Set32(104, 255);
    file.Set32(200, 47);
    Write(ConfigPath(), file.Bytes());
    CSaveData save;
    EXPECT_TRUE(save.ReadConfig());
    EXPECT_EQ(save.GetLastConfigRead(), SaveReadResult::Read);
    EXPECT_EQ(save.GetConfig()->keyResponse, 6);
    EXPECT_EQ(save.GetConfig()->screenSize, 0);
    EXPECT_EQ(save.GetConfig()->bgmVolume, -3000);
    EXPECT_EQ(save.GetConfig()->keyMap[0], 255u);
    EXPECT_EQ(save.GetConfig()->padMap[0][0], 47u);
}

// What the settings tool can store, the reader takes as sound.
TEST_F(SaveTest, ListsFullToTheirLimitAreWrittenAndReadBackWholeAndRefuseOneMore)
{
    CSaveData save;
    ASSERT_TRUE(save.ReadConfig());
    const IpEntry e = {{"10", "0", "*", "1"}};
    // Both lists grow in turn, which shows that each has its own limit and that a full file of 984
    // + 32 * kMaxAddressListEntries bytes is still read as Read.
    for (std::uint32_t i = 0; i < kMaxAddressListEntries; ++i) {
        ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_ALLOW, &e));
        ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_DENY, &e));
    }
    EXPECT_FALSE(save.AddAddress(ADDRESS_LIST_ALLOW, &e));
    EXPECT_FALSE(save.AddAddress(ADDRESS_LIST_DENY, &e));
    ASSERT_TRUE(save.WriteConfig());
    CSaveData again;
    EXPECT_TRUE(again.ReadConfig());
    EXPECT_EQ(again.GetLastConfigRead(), SaveReadResult::Read);
    EXPECT_EQ(again.GetConfig()->allowCount, kMaxAddressListEntries);
    EXPECT_EQ(again.GetConfig()->denyCount, kMaxAddressListEntries);
}

TEST_F(SaveTest, AConfigShorterThanItsHeaderIsReplacedByTheDefaults)
{
    // These two bytes are version 4096, which is accepted, so it is the absent length field that
    // makes the file unusable.
    Write(ConfigPath(), std::string("\x00\x10", 2));
    CSaveData save;
    EXPECT_TRUE(save.ReadConfig());
    EXPECT_EQ(save.GetLastConfigRead(), SaveReadResult::Reset);
    ExpectDefaultSettings(*save.GetConfig());
    EXPECT_EQ(Read(ConfigPath()).size(), 984u);
}

// No folder can be created below a regular file, so reading and writing both fail. The game still
// gets usable defaults in memory, but the return value is false and the outcome Unavailable, not
// Reset.
TEST_F(SaveTest, WithoutASaveFolderTheDefaultsHoldAndNothingIsWritten)
{
    // A regular file where a folder of the path must be.
    Write(m_home.path() + "/blocker", "x");
    const std::string under = m_home.path() + "/blocker/data";
    // Overrides the fixture's own XDG_DATA_HOME for this test and puts it back when the scope
    // ends.
    const EnvVar xdg("XDG_DATA_HOME", under.c_str());
    CSaveData save;
    EXPECT_FALSE(save.ReadConfig());
    EXPECT_EQ(save.GetLastConfigRead(), SaveReadResult::Unavailable);
    ExpectDefaultSettings(*save.GetConfig());
    EXPECT_FALSE(save.ReadRecord());
    EXPECT_EQ(save.GetLastRecordRead(), SaveReadResult::Unavailable);
    EXPECT_EQ(save.GetRecord()->stage[0][0].score, 10000u);
    EXPECT_EQ(save.GetRecord()->local[1].score, 19000u);
    EXPECT_FALSE(save.WriteConfig());
    EXPECT_FALSE(save.WriteRecord());

    // Settings already in use are not thrown away by a later failed read.
    save.GetConfig()->ownPort = 777;
    // The first failed read filled in the defaults; this one must leave the memory alone, or the
    // changed port would fall back to 16000.
    EXPECT_FALSE(save.ReadConfig());
    EXPECT_EQ(save.GetConfig()->ownPort, 777);
}

// Reading leaves the damage on disk; a later WriteConfig is what removes it. The second read has
// to give Read, which shows that whatever the repair puts in memory also passes the reader's own
// checks.
TEST_F(SaveTest, ARepairedConfigIsWrittenBackSound)
{
    ConfigFileBytes file;
    file.SetByte(79, 9);
    file.SetText(12, std::string(33, 'Z'));
    Write(ConfigPath(), file.Bytes());
    CSaveData save;
    ASSERT_TRUE(save.ReadConfig());
    ASSERT_TRUE(save.WriteConfig());
    const std::string f = Read(ConfigPath());
    EXPECT_EQ(f[79], 2);
    // Offset 44 is the last byte of the login id, where the 33rd character was replaced by the
    // closing NUL.
    EXPECT_EQ(f[12 + 32], 0);
    CSaveData again;
    ASSERT_TRUE(again.ReadConfig());
    EXPECT_EQ(again.GetLastConfigRead(), SaveReadResult::Read);
}

} // namespace
