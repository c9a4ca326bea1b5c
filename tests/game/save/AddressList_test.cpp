/*
 * Exercises the address lists in the saved config through CSaveData: a recency-ordered history of
 * 24 entries, and allow and deny lists that grow and shrink. Addresses are built as four octet
 * texts, added to a list, then read back as text or matched against dotted strings. Comparison
 * goes by numeric value while storage keeps the text as typed, so both forms are checked. Each
 * test works on its own save object, and indices depend on the order in which entries were added.
 */
#include "SaveFixture.h"

#include <cstring>
#include <string>

namespace {

using namespace savetest;

// Builds an entry from octet texts, not numbers, so that wildcards and leading zeros survive. Each
// text is cut to three characters: "1234" would be stored as "123".
IpEntry Ip(const char* a, const char* b, const char* c, const char* d)
{
    IpEntry e{};
    const char* octets[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k) {
        const std::string o = std::string(octets[k]).substr(0, 3);
        // The extra byte copies the terminator, which Text() relies on when it reads the octets as
        // C strings.
        std::memcpy(e.octet[k], o.c_str(), o.size() + 1);
    }
    return e;
}

std::string Text(const IpEntry& e)
{
    return std::string(e.octet[0]) + "." + e.octet[1] + "." + e.octet[2] + "." + e.octet[3];
}

class AddressTest : public SaveTest {
protected:
    void SetUp() override { save.SetConfigDefaults(); }
    CSaveData save;
};

TEST_F(AddressTest, HistoryMovesAKnownAddressToTheFrontAndKeeps24)
{
    // Exactly fills the history, so the next unknown address must push one out.
    for (int i = 0; i < 24; ++i) {
        const IpEntry e = Ip("10", "0", "0", std::to_string(i).c_str());
        ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_HISTORY, &e));
    }
    // Newest first: entry k holds address 23 - k.
    EXPECT_EQ(Text(save.GetConfig()->history[5]), "10.0.0.18");

    // "018" has to equal the stored "18" as a decimal value. That entry was added as number 18, so
    // it sits at 23 - 18 = 5.
    const IpEntry again = Ip("10", "0", "000", "018"); // typed with leading zeros
    EXPECT_EQ(save.FindConnectHistory(&again), 5);
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_HISTORY, &again));
    EXPECT_EQ(Text(save.GetConfig()->history[0]), "10.0.000.018");
    EXPECT_EQ(Text(save.GetConfig()->history[1]), "10.0.0.23");
    EXPECT_EQ(Text(save.GetConfig()->history[5]), "10.0.0.19") << "the old copy at 5 is overwritten";
    // Only entries ahead of the old copy move back by one. Entry 6 held 23 - 6 = 17 before the
    // move and still does.
    EXPECT_EQ(Text(save.GetConfig()->history[6]), "10.0.0.17");
    EXPECT_EQ(Text(save.GetConfig()->history[23]), "10.0.0.0");

    const IpEntry fresh = Ip("1", "2", "3", "4");
    EXPECT_EQ(save.FindConnectHistory(&fresh), -1);
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_HISTORY, &fresh));
    EXPECT_EQ(Text(save.GetConfig()->history[0]), "1.2.3.4");
    EXPECT_EQ(Text(save.GetConfig()->history[23]), "10.0.0.1") << "the oldest dropped out";
}

TEST_F(AddressTest, AnEmptyHistoryEntryReadsAsZero)
{
    // Every entry of the fresh history equals zero, and the search returns the first match, hence
    // 0 and not -1.
    const IpEntry zero = Ip("0", "0", "0", "0");
    EXPECT_EQ(save.FindConnectHistory(&zero), 0);
    EXPECT_EQ(save.FindConnectHistory(nullptr), -1);
}

TEST_F(AddressTest, AllowAndDenyListsGrowAndShrink)
{
    const IpEntry a = Ip("1", "1", "1", "1"), b = Ip("2", "2", "2", "2"), c = Ip("3", "3", "3", "3");
    for (const IpEntry* e : {&a, &b, &c})
        ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_DENY, e));
    ASSERT_EQ(save.GetConfig()->denyCount, 3u);
    EXPECT_EQ(save.GetConfig()->allowCount, 0u);
    EXPECT_TRUE(save.AddAddress(7, &a)) << "another list does nothing and succeeds";
    EXPECT_FALSE(save.AddAddress(ADDRESS_LIST_ALLOW, nullptr));

    EXPECT_FALSE(save.RemoveAddress(ADDRESS_LIST_DENY, 3)) << "index past the count";
    EXPECT_TRUE(save.RemoveAddress(ADDRESS_LIST_DENY, 1));
    ASSERT_EQ(save.GetConfig()->denyCount, 2u);
    EXPECT_EQ(Text(save.GetDenyList()[0]), "1.1.1.1");
    EXPECT_EQ(Text(save.GetDenyList()[1]), "3.3.3.3");
    EXPECT_TRUE(save.RemoveAddress(ADDRESS_LIST_DENY, 1));
    EXPECT_TRUE(save.RemoveAddress(ADDRESS_LIST_DENY, 0)) << "the last entry can go";
    EXPECT_EQ(save.GetConfig()->denyCount, 0u);
    EXPECT_EQ(save.GetDenyList(), nullptr);
    EXPECT_FALSE(save.RemoveAddress(ADDRESS_LIST_DENY, 0));
    EXPECT_TRUE(save.RemoveAddress(ADDRESS_LIST_HISTORY, 0)) << "the history has no removal here";
}

TEST_F(AddressTest, MatchingTakesWildcardsAndNumericValues)
{
    const IpEntry entries[] = {
        Ip("192", "168", "*", "*"), // 0
        Ip("*", "168", "1", "1"),   // 1
        Ip("192", "168", "001", "005"), // 2: typed with leading zeros
        Ip("10", "0", "0", "1"),    // 3
        Ip("*", "*", "*", "*"),     // 4
    };
    for (const IpEntry& e : entries)
        ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_DENY, &e));
    // Each index refers to the entries above in the order they were added. Index 5 is one past the
    // end, and 0xFFFFFFFF would wrap to 0 if a bounds check added one to it.
    const struct {
        const char* address;
        std::uint32_t index;
        bool match;
    } cases[] = {
        {"192.168.7.200", 0, true},
        {"192.169.7.200", 0, false},
        {"10.168.1.1", 1, true},
        {"10.168.1.2", 1, false},
        {"192.168.1.5", 2, true},       // shown as 192.168.1.5, so it blocks that peer
        {"192.168.001.005", 2, true},
        {"192.168.1.50", 2, false},
        {"10.0.0.1", 3, true},
        {"010.000.000.001", 3, true},
        {"10.0.0.10", 3, false},
        {"10.0.0", 3, false},           // an octet missing
        {"10.0.0.1234", 3, false},      // not an octet
        {"10.0.0.1a", 3, false},
        {"10.0.0.1", 4, true},
        {"", 4, true},                  // "*" takes any octet, even none
        {"10.0.0.1", 5, false},         // no such entry
        {"10.0.0.1", 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(save.MatchAddress(c.address, ADDRESS_LIST_DENY, c.index), c.match)
            << c.address << " against entry " << c.index;
    EXPECT_FALSE(save.MatchAddress(nullptr, ADDRESS_LIST_DENY, 0));
    EXPECT_FALSE(save.MatchAddress("192.168.7.200", ADDRESS_LIST_ALLOW, 0)) << "the allow list is empty";
}

TEST_F(AddressTest, AVeryLongAddressTextIsReadWithinItsOctets)
{
    const IpEntry e = Ip("1", "2", "3", "*");
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_ALLOW, &e));
    // The wildcard accepts a last octet of any length, whereas a numeric entry refuses even four
    // digits.
    const std::string longText = "1.2.3." + std::string(10000, '9');
    EXPECT_TRUE(save.MatchAddress(longText.c_str(), ADDRESS_LIST_ALLOW, 0));
    const std::string longOctet = std::string(10000, '1') + ".2.3.4";
    EXPECT_FALSE(save.MatchAddress(longOctet.c_str(), ADDRESS_LIST_ALLOW, 0));
}

TEST_F(AddressTest, ListsFreedAtExitAreNeitherWrittenNorRead)
{
    ASSERT_TRUE(save.WriteConfig());
    const IpEntry e = Ip("1", "2", "3", "4");
    ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_ALLOW, &e));
    ASSERT_TRUE(save.WriteConfig());
    // Kept to show that the refused write below leaves the existing file untouched.
    const std::string written = Read(ConfigPath());
    // The count stays 1 with no entries behind it, so matching cannot rely on the count alone.
    save.FreeAddressLists();
    EXPECT_EQ(save.GetConfig()->allowCount, 1u) << "the counts stay";
    EXPECT_FALSE(save.MatchAddress("1.2.3.4", ADDRESS_LIST_ALLOW, 0));
    EXPECT_FALSE(save.WriteConfig()) << "writing a count without its entries would damage the file";
    EXPECT_EQ(Read(ConfigPath()), written);
    EXPECT_FALSE(save.AddAddress(ADDRESS_LIST_ALLOW, &e));
}

} // namespace
