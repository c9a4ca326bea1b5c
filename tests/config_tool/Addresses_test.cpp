// The network page's three address lists through the IP dialog and the
// remove buttons, against the file the game's reader then reads: octets
// stored as typed and matched by value, refusals told, Cancel and the close
// box adding nothing, removals keeping the lines and the entries in step.
#include "ToolFixture.h"
#include "Ip.h"

#include "game/save/SaveFormat.h"

#include <QListWidget>

#include <cstring>

namespace {

using namespace tooltest;

// Byte offset in the settings file where the history begins. Entries are 16 bytes each, so entry 3
// starts at 584 + 3 * 16 = 632.
constexpr std::size_t kHistoryAt = 584;

// Drives the running tool through its widgets. StartWith has to come first: it writes the file,
// keeps its bytes and starts the tool, and the other helpers need the windows that start makes.
// The ASSERT macros inside the helpers leave only the helper, not the test that called it.
class AddressesTest : public ToolTest {
protected:
    // Writes a settings file with these history entries (from entry 0 on,
    // the rest empty) and list entries, and starts on the network page.
    void StartWith(std::initializer_list<IpEntry> history, std::initializer_list<IpEntry> allow,
                   std::initializer_list<IpEntry> deny)
    {
        {
            // This object lives in a scope of its own, so it is gone before the file is read back
            // and the tool starts.
            CSaveData s;
            s.SetConfigDefaults();
            int i = 0;
            // History entries go straight into their slots from 0 on with no count kept, so the
            // caller must not pass more than the array holds. The allow and deny entries go
            // through AddAddress instead, which keeps their counts.
            for (const IpEntry& e : history)
                s.GetConfig()->history[i++] = e;
            for (const IpEntry& e : allow)
                ASSERT_TRUE(s.AddAddress(ADDRESS_LIST_ALLOW, &e));
            for (const IpEntry& e : deny)
                ASSERT_TRUE(s.AddAddress(ADDRESS_LIST_DENY, &e));
            ASSERT_TRUE(s.WriteConfig());
        }
        // Taken before the tool starts, so a write made by the start itself would also show up as
        // a difference.
        m_before = ConfigBytes();
        Start();
        ChooseTab(PAGE_NETWORK);
    }
    HWND Net() const { return Page(PAGE_NETWORK); }
    HWND Ask() const { return app->GetAddressDialog(); }
    // "追加" of a list, the four octets typed, then OK (or Cancel).
    void Add(int addButton, const char* a, const char* b, const char* c, const char* d, int confirm = IDC_ADDRESS_OK)
    {
        Click(Net(), addButton);
        ASSERT_TRUE(qdlg::IsWindowVisible(Ask()));
        const char* octets[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k) {
            // Checked before each octet is typed, so text left from an earlier address, accepted
            // or cancelled, is caught. The loop relies on the four edits having consecutive ids
            // from IDC_OCTET1.
            ASSERT_EQ(Text(Ask(), IDC_OCTET1 + k), "") << "the dialog opens empty";
            TypeInto(Ask(), IDC_OCTET1 + k, QString::fromUtf8(octets[k]));
        }
        Click(Ask(), confirm);
        // OK hides the dialog even when the address is refused, so this holds for every outcome
        // the tests try.
        EXPECT_FALSE(qdlg::IsWindowVisible(Ask()));
    }
    // Selects a line of a list box as a click does, then presses "削除".
    void Remove(int listId, int line)
    {
        auto* list = Get<QListWidget>(Net(), listId);
        ASSERT_NE(list, nullptr);
        ASSERT_LT(line, list->count());
        // The item's rectangle is in viewport coordinates, so the click must go to the viewport
        // and not to the list widget itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(line)).center());
        qttest::Pump();
        // Confirms through the list box message that the click selected the line wanted, since the
        // remove button acts on the selection.
        ASSERT_EQ(qdlg::SendDlgItemMessageA(Net(), listId, LB_GETCURSEL, 0, 0), line);
        // The remove button is found by distance: the list and button ids must run in the same
        // order, so a list n ids after IDC_HISTORY_LIST uses the button n ids after
        // IDC_HISTORY_REMOVE.
        Click(Net(), listId - IDC_HISTORY_LIST + IDC_HISTORY_REMOVE);
    }
    static std::string Octets(const IpEntry& e)
    {
        return std::string(e.octet[0]) + "|" + e.octet[1] + "|" + e.octet[2] + "|" + e.octet[3];
    }
    // The file as StartWith wrote it, the base for every later comparison.
    std::string m_before;
};

TEST_F(AddressesTest, NewAddressesGoIntoTheirListsAsTypedAndTheGameMatchesThemByValue)
{
    // Three used entries make entry 3 the first empty one, which is where the new address must
    // land.
    StartWith({Ip("1", "1", "1", "1"), Ip("2", "2", "2", "2"), Ip("3", "3", "3", "3")}, {}, {});
    EXPECT_EQ(Lines(IDC_HISTORY_LIST), (std::vector<std::string>{"1.1.1.1", "2.2.2.2", "3.3.3.3"}));
    Add(IDC_HISTORY_ADD, "10", "0", "0", "1");
    EXPECT_EQ(app->GetPendingList(), ADDRESS_LIST_HISTORY);
    Add(IDC_ALLOW_ADD, "192", "168", "*", "*");
    EXPECT_EQ(app->GetPendingList(), ADDRESS_LIST_ALLOW);
    Add(IDC_DENY_ADD, "010", "0", "0", "1234"); // the edits take 3 characters
    EXPECT_EQ(app->GetPendingList(), ADDRESS_LIST_DENY);
    EXPECT_EQ(Lines(IDC_HISTORY_LIST).back(), "10.0.0.1") << "appended at the end";
    EXPECT_EQ(Lines(IDC_ALLOW_LIST), std::vector<std::string>{"192.168.*.*"});
    EXPECT_EQ(Lines(IDC_DENY_LIST), std::vector<std::string>{"10.0.0.123"});
    EXPECT_TRUE(boxes.empty());
    // Compared inside EXPECT_TRUE, so a failure does not print two binary files.
    EXPECT_TRUE(ConfigBytes() == m_before) << "nothing is written before Save";

    Click(app->GetMainDialog(), IDC_SAVE);
    const std::string after = ConfigBytes();
    // History entry 3, the two counts, and the appended entries.
    EXPECT_TRUE(Within(Differences(m_before, after), {{kHistoryAt + 3 * 16, 16}, {968, 4}, {976, 4}, {984, 32}}));
    // Read back through the game's reader, so the saved file is judged by what the game gets from
    // it and not by the tool's own memory.
    const auto game = GameRead();
    const ConfigBlock& c = *game->GetConfig();
    EXPECT_EQ(Octets(c.history[3]), "10|0|0|1") << "the first empty entry";
    EXPECT_EQ(Octets(c.history[0]), "1|1|1|1") << "not reordered";
    ASSERT_EQ(c.allowCount, 1u);
    ASSERT_EQ(c.denyCount, 1u);
    EXPECT_EQ(Octets(game->GetDenyList()[0]), "010|0|0|123") << "stored as typed";
    EXPECT_TRUE(game->MatchAddress("10.0.0.123", ADDRESS_LIST_DENY, 0)) << "and matched by value";
    EXPECT_FALSE(game->MatchAddress("10.0.0.12", ADDRESS_LIST_DENY, 0));
    EXPECT_TRUE(game->MatchAddress("192.168.40.2", ADDRESS_LIST_ALLOW, 0));
}

TEST_F(AddressesTest, RefusedEmptyAndCancelledAddressesAddNothing)
{
    StartWith({Ip("1", "1", "1", "1")}, {Ip("9", "9", "9", "9")}, {});
    // A copy of the whole block, history and counts included, compared byte for byte after each
    // case.
    const ConfigBlock before = *app->GetSaveData().GetConfig();
    // One running tool takes all the cases in turn. `told` marks those that must bring up the
    // error box; an address with nothing typed, or with every octet zero however it is written
    // ("00", "000"), is dropped without a word.
    const struct {
        const char* what;
        int add;
        const char* octets[4];
        int confirm;
        bool told;
    } cases[] = {
        {"a wildcard in the history", IDC_HISTORY_ADD, {"10", "*", "0", "1"}, IDC_ADDRESS_OK, true},
        {"letters", IDC_ALLOW_ADD, {"1a", "0", "0", "1"}, IDC_ADDRESS_OK, true},
        {"past 255", IDC_DENY_ADD, {"256", "0", "0", "1"}, IDC_ADDRESS_OK, true},
        {"an octet left empty", IDC_DENY_ADD, {"10", "", "0", "1"}, IDC_ADDRESS_OK, true},
        {"nothing typed", IDC_ALLOW_ADD, {"", "", "", ""}, IDC_ADDRESS_OK, false},
        {"0.0.0.0", IDC_HISTORY_ADD, {"0", "00", "000", "0"}, IDC_ADDRESS_OK, false},
        {"Cancel", IDC_ALLOW_ADD, {"10", "0", "0", "1"}, IDC_ADDRESS_CANCEL, false},
    };
    for (const auto& c : cases) {
        // The recorded message boxes pile up across cases, so they are cleared to let the count of
        // one below belong to this case alone.
        boxes.clear();
        Add(c.add, c.octets[0], c.octets[1], c.octets[2], c.octets[3], c.confirm);
        if (c.told) {
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            EXPECT_EQ(boxes[0].text, "IPエラー") << c.what;
            EXPECT_EQ(boxes[0].caption, "Error") << c.what;
            EXPECT_EQ(boxes[0].type, MB_OK) << c.what;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.what;
        }
        EXPECT_EQ(std::memcmp(app->GetSaveData().GetConfig(), &before, sizeof before), 0) << c.what;
        EXPECT_EQ(Lines(IDC_HISTORY_LIST).size(), 1u) << c.what;
        EXPECT_EQ(Lines(IDC_ALLOW_LIST).size(), 1u) << c.what;
        EXPECT_TRUE(Lines(IDC_DENY_LIST).empty()) << c.what;
    }

    // The close box hides the dialog as Cancel does; the tool stays open.
    Click(Net(), IDC_DENY_ADD);
    TypeInto(Ask(), IDC_OCTET1, QStringLiteral("7"));
    qdlg::WidgetForTesting(Ask())->close();
    qttest::Pump();
    // The window must outlive its closing, only hidden, so that the same dialog can be opened
    // again.
    EXPECT_TRUE(qdlg::IsWindow(Ask()));
    EXPECT_FALSE(qdlg::IsWindowVisible(Ask()));
    MSG m{};
    bool quit = false;
    // Empties the message queue and remembers whether a WM_QUIT was among the messages.
    while (qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        quit |= m.message == WM_QUIT;
    EXPECT_FALSE(quit) << "closing the small dialog loses no edits";
    EXPECT_TRUE(Lines(IDC_DENY_LIST).empty());
    EXPECT_TRUE(ConfigBytes() == m_before);
}

TEST_F(AddressesTest, AFullHistoryTakesNoMore)
{
    StartWith({}, {}, {});
    // Filled in memory behind the tool's back, so the history list box still has no lines. That is
    // why it must be empty at the end as well.
    for (IpEntry& e : app->GetSaveData().GetConfig()->history)
        e = Ip("5", "5", "5", "5");
    const ConfigBlock before = *app->GetSaveData().GetConfig();
    Add(IDC_HISTORY_ADD, "6", "6", "6", "6");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(std::memcmp(app->GetSaveData().GetConfig(), &before, sizeof before), 0);
    EXPECT_TRUE(Lines(IDC_HISTORY_LIST).empty()) << "no line for an entry not made";
}

TEST_F(AddressesTest, RemovingALineRemovesItsEntryAndNoOther)
{
    StartWith({Ip("10", "0", "0", "1"), Ip("000", "0", "0", "0"), Ip("4", "4", "4", "4"), Ip("010", "000", "0", "001")},
              {Ip("8", "8", "8", "8")}, {Ip("1", "1", "1", "1"), Ip("2", "2", "2", "2"), Ip("3", "3", "3", "3")});
    // The empty entry has no line, so the history's lines skip it.
    ASSERT_EQ(Lines(IDC_HISTORY_LIST), (std::vector<std::string>{"10.0.0.1", "4.4.4.4", "10.0.0.1"}));

    // No line chosen: nothing happens.
    Click(Net(), IDC_DENY_REMOVE);
    EXPECT_EQ(Lines(IDC_DENY_LIST).size(), 3u);

    Remove(IDC_DENY_LIST, 1);
    EXPECT_EQ(Lines(IDC_DENY_LIST), (std::vector<std::string>{"1.1.1.1", "3.3.3.3"}));
    Remove(IDC_ALLOW_LIST, 0);
    EXPECT_TRUE(Lines(IDC_ALLOW_LIST).empty());
    // The last line of the history reads as its first entry does: the first
    // entry with that text is the one emptied.
    Remove(IDC_HISTORY_LIST, 2);
    EXPECT_EQ(Lines(IDC_HISTORY_LIST), (std::vector<std::string>{"10.0.0.1", "4.4.4.4"}));

    Click(app->GetMainDialog(), IDC_SAVE);
    const auto game = GameRead();
    const ConfigBlock& c = *game->GetConfig();
    EXPECT_EQ(c.allowCount, 0u);
    ASSERT_EQ(c.denyCount, 2u);
    EXPECT_EQ(Octets(game->GetDenyList()[0]), "1|1|1|1");
    EXPECT_EQ(Octets(game->GetDenyList()[1]), "3|3|3|3");
    EXPECT_EQ(Octets(c.history[0]), "000|000|000|000");
    EXPECT_EQ(Octets(c.history[2]), "4|4|4|4");
    EXPECT_EQ(Octets(c.history[3]), "010|000|0|001");
    // The file shrinks with the lists: one allow and three deny entries made 984 + 4 * 16 = 1048
    // bytes, and the two left make 1016.
    EXPECT_EQ(ConfigBytes().size(), 984u + 2 * 16u);
    const std::string after = ConfigBytes();
    // The last range covers all four old list entries, so both the moved entry and the cut-off
    // tail fall inside it.
    EXPECT_TRUE(Within(Differences(m_before, after), {{kHistoryAt, 16}, {968, 4}, {976, 4}, {984, 4 * 16}}));
}

} // namespace
