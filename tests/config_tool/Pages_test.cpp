// The game and network pages through their controls, against the file the
// game's reader then reads: what the user changed changes, nothing else
// does, Exit and the close box change nothing, damaged files open with
// defaults and a message, and saving writes a whole file.
#include "ToolFixture.h"

#include "config_tool/KeyTables.h"
#include "game/save/SaveFormat.h"
#include "platform/dinput/DInput.h"

#include <QCheckBox>

#include <cstring>
#include <filesystem>

namespace {

using namespace tooltest;

// The tests share one pattern: put a file in place, start the tool, work its controls, then look
// at the raw bytes and at what the game's reader makes of them. The bytes show that nothing else
// changed, the reader that the change means what it should.
class PagesTest : public ToolTest {
protected:
    // A settings file of the game's, with values away from the defaults.
    std::string WriteGameFile(void (*edit)(CSaveData&) = nullptr)
    {
        // A CSaveData apart from the tool's own writes the file, so this has to run before Start
        // for the tool to load these values.
        CSaveData s;
        s.SetConfigDefaults();
        ConfigBlock& c = *s.GetConfig();
        std::strcpy(c.loginId, "login");
        // Both texts are short enough for their fixed buffers. The player name is stored in code
        // page 932, where these two characters take four bytes.
        std::strcpy(c.playerId, qplat::Utf8ToCp932("名前").c_str());
        c.bgmVolume = -1200;
        c.seVolume = -300;
        c.voiceVolume = -2999;
        c.keyMap[3] = DIK_L;
        c.padMap[20][2] = 30;
        const IpEntry allow{{"10", "0", "*", "*"}};
        const IpEntry deny{{"1", "2", "3", "4"}};
        s.AddAddress(ADDRESS_LIST_ALLOW, &allow);
        s.AddAddress(ADDRESS_LIST_DENY, &deny);
        const IpEntry peer{{"192", "168", "001", "5"}};
        s.AddAddress(ADDRESS_LIST_HISTORY, &peer);
        // The edit runs last, so a test can overwrite any value set above before the file is
        // written.
        if (edit != nullptr)
            edit(s);
        EXPECT_TRUE(s.WriteConfig());
        return ConfigBytes();
    }
    void Choose(HWND dialog, int id, int index)
    {
        auto* combo = Get<QComboBox>(dialog, id);
        ASSERT_NE(combo, nullptr);
        combo->setFocus();
        // Moves one item at a time with the arrow keys, as a user would. The guard ends the loop
        // after ten steps if the box does not respond, and the check below then reports it.
        for (int guard = 0; combo->currentIndex() != index && guard < 10; ++guard)
            QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentIndex(), index);
    }
    bool QuitPosted()
    {
        MSG m{};
        // Takes messages off the queue without dispatching them until the quit message turns up.
        // That message is used up too, so a second call finds it only if it was posted again.
        while (qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message == WM_QUIT)
                return true;
        return false;
    }
};

TEST_F(PagesTest, AFreshStartWritesTheDefaultsAndShowsThem)
{
    ASSERT_FALSE(Exists(ConfigPath()));
    Start();
    ASSERT_TRUE(Exists(ConfigPath())) << "the defaults are written at once";
    EXPECT_TRUE(Exists(RecordPath()));
    EXPECT_TRUE(boxes.empty()) << "a missing file is no damage to tell of";
    // Kept before the block below, where the game's own reset overwrites the same file. The two
    // results can then be compared byte for byte.
    const std::string written = ConfigBytes();
    {
        CSaveData game;
        game.ResetConfig(); // what the game writes in the same case
    }
    EXPECT_TRUE(ConfigBytes() == written);
    // The size of a file whose allow and deny lists are empty; each entry in those lists adds 16
    // bytes.
    EXPECT_EQ(written.size(), 984u);

    const HWND game = Page(PAGE_GAME);
    EXPECT_EQ(Get<QComboBox>(game, IDC_SCREEN_SIZE)->currentText(), QStringLiteral("1024x768"));
    EXPECT_EQ(Get<QComboBox>(game, IDC_SCREEN_SIZE)->count(), 4);
    EXPECT_FALSE(Get<QCheckBox>(game, IDC_FULL_SCREEN)->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(game, IDC_MOVIE)->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(game, IDC_VOICE)->isChecked());
    for (int id : {IDC_BGM_VOLUME, IDC_SE_VOLUME, IDC_VOICE_VOLUME}) {
        EXPECT_EQ(Get<QSlider>(game, id)->value(), 0);
        EXPECT_EQ(Get<QSlider>(game, id)->minimum(), -3000);
        EXPECT_EQ(Get<QSlider>(game, id)->maximum(), 0);
    }
    const HWND net = Page(PAGE_NETWORK);
    EXPECT_EQ(Text(net, IDC_PORT), "16000");
    EXPECT_EQ(Get<QComboBox>(net, IDC_KEY_RESPONSE)->currentText(), QStringLiteral("1"));
    EXPECT_TRUE(Lines(IDC_HISTORY_LIST).empty());
    EXPECT_EQ(app->GetCurrentPage(), PAGE_GAME);
    EXPECT_TRUE(qdlg::IsWindowVisible(game));
    EXPECT_FALSE(qdlg::IsWindowVisible(net));
    EXPECT_FALSE(qdlg::IsWindowVisible(app->GetAddressDialog()));
}

TEST_F(PagesTest, TheGamePageChangesOnlyWhatTheUserChanged)
{
    const std::string before = WriteGameFile();
    Start();
    // Read after the start, because the start is what creates the records file when there is none.
    const std::string records = Read(RecordPath());
    EXPECT_TRUE(boxes.empty());
    const HWND game = Page(PAGE_GAME);
    EXPECT_EQ(Get<QSlider>(game, IDC_BGM_VOLUME)->value(), -1200);
    Choose(game, IDC_SCREEN_SIZE, 1);
    Click(game, IDC_FULL_SCREEN);
    Click(game, IDC_MOVIE);
    auto* bgm = Get<QSlider>(game, IDC_BGM_VOLUME);
    bgm->setFocus();
    // The range runs from -3000 to 0, so a fifth is 600 and the slider goes from -1200 to -1800.
    QTest::keyClick(bgm, Qt::Key_PageDown); // a fifth of the range
    Turn();
    Click(app->GetMainDialog(), IDC_SAVE);

    const std::string after = ConfigBytes();
    // Each pair is an offset and a length where a difference is allowed: the screen size byte at
    // 79, the two switches for window and movie at 80 and 84, and the BGM volume at 88.
    EXPECT_TRUE(Within(Differences(before, after), {{79, 1}, {80, 4}, {84, 4}, {88, 4}}));
    const auto g = GameRead();
    EXPECT_EQ(g->GetLastConfigRead(), SaveReadResult::Read);
    const ConfigBlock& c = *g->GetConfig();
    EXPECT_EQ(c.screenSize, 1);
    // The file stores the opposite of what the boxes say: checking full screen clears windowed,
    // and unchecking movie sets movieOff.
    EXPECT_EQ(c.windowed, 0u) << "full screen checked";
    EXPECT_EQ(c.movieOff, 1u) << "movie unchecked";
    EXPECT_EQ(c.voicesOff, 0u);
    EXPECT_EQ(c.bgmVolume, -1800);
    EXPECT_EQ(c.seVolume, -300);
    EXPECT_EQ(c.voiceVolume, -2999);
    EXPECT_EQ(c.keyMap[3], static_cast<std::uint32_t>(DIK_L));
    EXPECT_EQ(c.padMap[20][2], 30u);
    EXPECT_EQ(c.allowCount, 1u);
    EXPECT_TRUE(Read(RecordPath()) == records) << "the records are never written after the start";
}

TEST_F(PagesTest, TheNetworkPageTakesTextsWithinTheirByteLimits)
{
    const std::string before = WriteGameFile();
    Start();
    ChooseTab(PAGE_NETWORK);
    const HWND net = Page(PAGE_NETWORK);
    EXPECT_EQ(Text(net, IDC_LOGIN_ID), "login");
    EXPECT_EQ(Text(net, IDC_PLAYER_ID), "名前");
    TypeInto(net, IDC_LOGIN_ID, QStringLiteral("abcdefghij"));
    // Nine characters of two bytes each need 18 bytes and the limit is 17. The ninth is dropped
    // whole rather than cut in half, which leaves 16 bytes.
    TypeInto(net, IDC_PLAYER_ID, QStringLiteral("あいうえおかきくけ"));
    TypeInto(net, IDC_PORT, QStringLiteral("17000"));
    Click(net, IDC_UPNP);
    Choose(net, IDC_KEY_RESPONSE, 2);
    Turn();
    EXPECT_EQ(Text(net, IDC_LOGIN_ID), "abcdefgh") << "8 bytes";
    EXPECT_EQ(Text(net, IDC_PLAYER_ID), "あいうえおかきく") << "17 bytes hold 8 double-byte characters";
    Click(app->GetMainDialog(), IDC_SAVE);

    const std::string after = ConfigBytes();
    // The port's two bytes at 4, the UPnP switch at 8, two text fields of 33 bytes at 12 and 45,
    // and the key response at 78.
    EXPECT_TRUE(Within(Differences(before, after), {{4, 2}, {8, 4}, {12, 33}, {45, 33}, {78, 1}}));
    const auto g = GameRead();
    const ConfigBlock& c = *g->GetConfig();
    EXPECT_STREQ(c.loginId, "abcdefgh");
    EXPECT_EQ(std::string(c.playerId), qplat::Utf8ToCp932("あいうえおかきく"));
    EXPECT_EQ(c.ownPort, 17000);
    EXPECT_EQ(c.upnp, 1u);
    // The file holds the list index plus 3: index 2 is stored as 5, and the default index 0 as 3.
    EXPECT_EQ(c.keyResponse, 5);
    EXPECT_EQ(c.bgmVolume, -1200);
}

TEST_F(PagesTest, UntouchedControlsRewriteNothingEvenForOddStoredValues)
{
    const std::string before = WriteGameFile([](CSaveData& s) {
        ConfigBlock& c = *s.GetConfig();
        // Any value but 0 counts as set. A page that wrote its check boxes back as plain 0 or 1
        // would turn this 5 into a 1 and fail the comparison at the end.
        c.windowed = 5;
        c.movieOff = 7;
        c.voicesOff = 3;
        c.upnp = 9;
        // A login whose bytes do not come back from the screen as they were:
        // the NEC code of the near-equal sign turns into the JIS one.
        std::memcpy(c.loginId, "a\x87\x90z", 5);
    });
    // Makes sure that the chosen bytes really change on a round trip through UTF-8. If they did
    // not, the test would pass without trying anything.
    ASSERT_NE(qplat::Utf8ToCp932(qplat::Cp932ToUtf8("a\x87\x90z")), "a\x87\x90z") << "the case needs such bytes";
    Start();
    // Only the page on show is read back, so each page has to be visited and given an idle turn.
    // The network page, with the odd login, comes up twice.
    for (int page : {PAGE_NETWORK, PAGE_KEYS, PAGE_GAME, PAGE_NETWORK}) {
        ChooseTab(page);
        Turn();
    }
    EXPECT_TRUE(Get<QCheckBox>(Page(PAGE_NETWORK), IDC_UPNP)->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(Page(PAGE_GAME), IDC_VOICE)->isChecked());
    Click(app->GetMainDialog(), IDC_SAVE);
    EXPECT_TRUE(ConfigBytes() == before) << "byte for byte";
}

TEST_F(PagesTest, ExitAndTheCloseBoxLeaveTheFileAsItWas)
{
    const std::string before = WriteGameFile();
    Start();
    Click(Page(PAGE_GAME), IDC_FULL_SCREEN);
    Turn();
    EXPECT_EQ(app->GetSaveData().GetConfig()->windowed, 0u) << "held in memory";
    Click(app->GetMainDialog(), IDC_EXIT);
    // Exit only posts the quit message. No message loop runs here, so the main dialog still exists
    // afterwards.
    EXPECT_TRUE(QuitPosted());
    EXPECT_TRUE(qdlg::IsWindow(app->GetMainDialog()));
    EXPECT_TRUE(ConfigBytes() == before);

    // The close box is tried on a fresh run of the tool, so the first half's edit in memory cannot
    // reach it. The tool is stopped before its dialogs are shut down.
    Stop();
    qdlg::ShutdownDialogs();
    Start();
    Click(Page(PAGE_GAME), IDC_MOVIE);
    Turn();
    // The handle is kept from before the close, so that it can still be asked about once the
    // dialog is gone.
    const HWND main = app->GetMainDialog();
    qdlg::WidgetForTesting(main)->close();
    qttest::Pump();
    EXPECT_FALSE(qdlg::IsWindow(main)) << "the close box destroys the main dialog";
    EXPECT_TRUE(QuitPosted()) << "and its end ends the tool";
    EXPECT_TRUE(ConfigBytes() == before);
}

TEST_F(PagesTest, SavingTwiceWritesTheSameWholeFile)
{
    WriteGameFile();
    Start();
    Click(Page(PAGE_GAME), IDC_VOICE);
    Turn();
    Click(app->GetMainDialog(), IDC_SAVE);
    const std::string first = ConfigBytes();
    Click(app->GetMainDialog(), IDC_SAVE);
    EXPECT_TRUE(ConfigBytes() == first);
    // Two entries of 16 bytes follow the fixed part, one allowed and one denied. The history entry
    // adds nothing to the size, as it lies within the fixed 984 bytes.
    EXPECT_EQ(first.size(), 984u + 2 * 16u);
    // Saving must leave no extra file behind next to the ones the tool keeps.
    EXPECT_EQ(StrayFiles(), 0);
    EXPECT_EQ(GameRead()->GetConfig()->voicesOff, 1u);
}

TEST_F(PagesTest, OnlyTheShownPageIsReadBack)
{
    Start();
    ChooseTab(PAGE_NETWORK);
    // A change on the page left is not taken while the page is hidden.
    qdlg::CheckDlgButton(Page(PAGE_GAME), IDC_FULL_SCREEN, BST_CHECKED);
    Turn();
    // 1 is the default. The idle turn read the network page and left the hidden page's check box
    // alone.
    EXPECT_EQ(app->GetSaveData().GetConfig()->windowed, 1u);
    ChooseTab(PAGE_GAME);
    EXPECT_TRUE(Get<QCheckBox>(Page(PAGE_GAME), IDC_FULL_SCREEN)->isChecked()) << "the page kept its state";
    EXPECT_EQ(app->GetSaveData().GetConfig()->windowed, 0u) << "read again on the next visit";
    EXPECT_TRUE(qdlg::IsWindowVisible(Page(PAGE_GAME)));
    EXPECT_FALSE(qdlg::IsWindowVisible(Page(PAGE_NETWORK)));
}

TEST_F(PagesTest, WhatWasTypedJustBeforeSaveOrATabChangeCounts)
{
    Start();
    ChooseTab(PAGE_NETWORK);
    TypeInto(Page(PAGE_NETWORK), IDC_PORT, QStringLiteral("18000"));
    Click(app->GetMainDialog(), IDC_SAVE); // no idle turn in between
    EXPECT_EQ(GameRead()->GetConfig()->ownPort, 18000);

    TypeInto(Page(PAGE_NETWORK), IDC_PORT, QStringLiteral("19000"));
    // Leaving a page has to read its controls first. Without that the 19000 would be lost, as a
    // hidden page is not read.
    ChooseTab(PAGE_KEYS);
    EXPECT_EQ(app->GetSaveData().GetConfig()->ownPort, 19000);
}

TEST_F(PagesTest, APortTextWithoutDigitsStoresZeroAndSaves)
{
    const std::string before = WriteGameFile();
    Start();
    ChooseTab(PAGE_NETWORK);
    Click(Page(PAGE_NETWORK), IDC_UPNP);
    TypeInto(Page(PAGE_NETWORK), IDC_PORT, QStringLiteral("abc"));
    Turn();
    EXPECT_EQ(app->GetSaveData().GetConfig()->ownPort, 0) << "a text without digits reads as 0";
    Click(app->GetMainDialog(), IDC_SAVE);
    EXPECT_TRUE(boxes.empty());
    // The bytes differ although the port text was no number: the port is now 0 and the UPnP switch
    // was changed, so the save was not refused.
    EXPECT_FALSE(ConfigBytes() == before) << "saved";
    // The game takes a stored 0 as no port and plays on its default one.
    EXPECT_EQ(GameRead()->GetConfig()->ownPort, 16000);
    EXPECT_EQ(GameRead()->GetConfig()->upnp, app->GetSaveData().GetConfig()->upnp) << "the rest as shown";

    // -1 cut to 16 bits is 0xFFFF, which is 65535. The minus sign is accepted, and no message is
    // shown.
    TypeInto(Page(PAGE_NETWORK), IDC_PORT, QStringLiteral("-1"));
    Click(app->GetMainDialog(), IDC_SAVE);
    EXPECT_EQ(GameRead()->GetConfig()->ownPort, 65535) << "the low 16 bits, as the tool always stored them";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PagesTest, ADamagedFileOpensWithDefaultsForWhatIsDamagedAndSaysSo)
{
    savetest::ConfigFileBytes f;
    f.SetByte(78, 9); // key response out of range
    f.SetByte(79, 7); // screen size out of range
    // The key map starts at offset 104 with four bytes for each entry, so this is entry 14, rise,
    // at offset 160. The value 0x1234 is far above 255, the highest key code.
    f.Set32(104 + 4 * 14, 0x1234); // a key code past the table
    f.Set32(88, static_cast<std::uint32_t>(-700));
    f.Set32(968, 5); // five allow entries promised, two there
    f.AddEntry("1", "1", "1", "1");
    f.AddEntry("2", "2", "2", "2");
    Write(ConfigPath(), f.Bytes());
    const std::string damaged = ConfigBytes();

    Start();
    // Several values are damaged, but they are reported together in a single message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Quorvane Config Tool");
    EXPECT_NE(boxes[0].text.find("Config.dat"), std::string::npos);
    EXPECT_NE(boxes[0].type & MB_ICONWARNING, 0u);
    EXPECT_TRUE(ConfigBytes() == damaged) << "reading does not rewrite it";

    const HWND game = Page(PAGE_GAME);
    EXPECT_EQ(Get<QComboBox>(game, IDC_SCREEN_SIZE)->currentIndex(), 2) << "the default, not -1";
    EXPECT_EQ(Get<QSlider>(game, IDC_BGM_VOLUME)->value(), -700) << "sound values are kept";
    // Index 0 is the default key response; saving writes it as 3 in place of the damaged 9.
    EXPECT_EQ(Get<QComboBox>(Page(PAGE_NETWORK), IDC_KEY_RESPONSE)->currentIndex(), 0);
    EXPECT_EQ(Text(Page(PAGE_KEYS), KeyPageActions[0].keyboardField), "Z");
    EXPECT_EQ(Lines(IDC_ALLOW_LIST).size(), 2u);

    Click(app->GetMainDialog(), IDC_SAVE);
    const auto g = GameRead();
    EXPECT_EQ(g->GetLastConfigRead(), SaveReadResult::Read) << "written back whole";
    // The count of five was corrected to the two entries found, so the saved file has 984 + 32
    // bytes and reads without a complaint.
    EXPECT_EQ(ConfigBytes().size(), 984u + 2 * 16u);
    EXPECT_EQ(g->GetConfig()->keyResponse, 3);
    EXPECT_EQ(g->GetConfig()->screenSize, 2);
    EXPECT_EQ(g->GetConfig()->keyMap[14], static_cast<std::uint32_t>(DIK_Z));
    EXPECT_EQ(g->GetConfig()->bgmVolume, -700);
    EXPECT_EQ(g->GetConfig()->allowCount, 2u);
    EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(PagesTest, HugeListCountsAreRepairedAndSaidSo)
{
    // The allow entries come first in the file and the deny entries take what is left. In the
    // second case one of three entries is allowed and two remain. Its deny count times 16 is 2^32
    // + 16, which a 32-bit size would wrap to just 16, so the count cannot be checked that way.
    const struct {
        const char* what;
        std::uint32_t allow;
        std::uint32_t deny;
        int entries;
        std::size_t allowShown;
        std::size_t denyShown;
    } cases[] = {
        {"counts of 2^32 - 1 with one entry there", 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1, 0},
        {"a deny count past the file", 1, 0x10000001u, 3, 1, 2},
        {"huge counts with every entry there", 50000, 50000, 100000, kMaxAddressListEntries, kMaxAddressListEntries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        savetest::ConfigFileBytes f;
        f.Set32(968, c.allow);
        f.Set32(976, c.deny);
        // AddEntry appends the entry alone; the counts in the header stay at the false values set
        // above.
        for (int i = 0; i < c.entries; ++i)
            f.AddEntry("10", "0", "0", "1");
        Write(ConfigPath(), f.Bytes());
        const std::string damaged = ConfigBytes();
        // The boxes pile up over the rounds, so the list is emptied to count this start's message
        // alone.
        boxes.clear();
        Start();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("Config.dat"), std::string::npos);
        EXPECT_NE(boxes[0].type & MB_ICONWARNING, 0u);
        EXPECT_TRUE(ConfigBytes() == damaged) << "reading does not rewrite it";
        EXPECT_EQ(Lines(IDC_ALLOW_LIST).size(), c.allowShown);
        EXPECT_EQ(Lines(IDC_DENY_LIST).size(), c.denyShown);
        Click(app->GetMainDialog(), IDC_SAVE);
        const auto g = GameRead();
        EXPECT_EQ(g->GetLastConfigRead(), SaveReadResult::Read) << "written back whole";
        EXPECT_EQ(g->GetConfig()->allowCount, c.allowShown);
        EXPECT_EQ(g->GetConfig()->denyCount, c.denyShown);
    }
}

TEST_F(PagesTest, AFileTooShortOrOfALaterVersionIsReplacedByTheDefaultsAndSaysSo)
{
    std::string later = WriteGameFile();
    // The version is stored low byte first, so changing the second byte turns 0x1000 into 0x1100.
    later[1] = 0x11; // version 0x1100, past the one this reader knows
    // The cut file is built with an explicit length because its first byte is zero, which would
    // otherwise end the string at once.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"cut inside the header", std::string("\x00\x10", 2)},
                 {"a later version", later},
                 {"empty", std::string()}};
    for (const auto& c : cases) {
        Write(ConfigPath(), c.bytes);
        boxes.clear();
        Start();
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_NE(boxes[0].text.find("Config.dat"), std::string::npos) << c.what;
        EXPECT_NE(boxes[0].type & MB_ICONWARNING, 0u) << c.what;
        EXPECT_EQ(Get<QComboBox>(Page(PAGE_GAME), IDC_SCREEN_SIZE)->currentIndex(), 2) << c.what;
        // The later file does hold the login name, but nothing is taken over from a version the
        // reader does not know.
        EXPECT_EQ(Text(Page(PAGE_NETWORK), IDC_LOGIN_ID), "") << c.what;
        // This is checked before any Save: a file that cannot be used at all is replaced during
        // the start, whereas one with damaged values is left alone until the user saves.
        EXPECT_EQ(GameRead()->GetLastConfigRead(), SaveReadResult::Read) << c.what << ": the defaults, whole";
        EXPECT_EQ(ConfigBytes().size(), 984u) << c.what;
        EXPECT_EQ(StrayFiles(), 0) << c.what;
        // Each round needs a fresh start to read its own file, so the tool and its dialogs are
        // taken down here.
        Stop();
        qdlg::ShutdownDialogs();
    }
}

TEST_F(PagesTest, AFileThatCannotBeReadOrWrittenIsToldAndKept)
{
    // A folder where the file should be: it can be neither read nor replaced.
    std::filesystem::create_directories(ConfigPath());
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Config.dat"), std::string::npos);
    EXPECT_EQ(Get<QComboBox>(Page(PAGE_GAME), IDC_SCREEN_SIZE)->currentIndex(), 2) << "the defaults are shown";
    Click(app->GetMainDialog(), IDC_SAVE);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Error");
    // The type also carries flags for the buttons, so the icon bits are masked out before they are
    // compared.
    EXPECT_EQ(boxes[1].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_TRUE(std::filesystem::is_directory(ConfigPath()));
    EXPECT_EQ(StrayFiles(), 0);

    // The box is kept on purpose: a good save shows nothing, and a silent
    // failure would send the user off with the changes unsaved. What was
    // edited stays for the next try, which saves it.
    Click(Page(PAGE_GAME), IDC_VOICE);
    Turn();
    // Copied before the save that is about to fail, to show that the failure neither reverts nor
    // reloads what the user edited.
    const ConfigBlock edited = *app->GetSaveData().GetConfig();
    Click(app->GetMainDialog(), IDC_SAVE);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(std::memcmp(app->GetSaveData().GetConfig(), &edited, sizeof edited), 0);
    EXPECT_FALSE(QuitPosted()) << "the tool stays open";
    // With the folder gone the path is free. The same Save now works, without a restart and
    // without entering the change again.
    std::filesystem::remove(ConfigPath());
    Click(app->GetMainDialog(), IDC_SAVE);
    EXPECT_EQ(boxes.size(), 3u) << "nothing more is shown once it saves";
    EXPECT_EQ(GameRead()->GetConfig()->voicesOff, edited.voicesOff);
}

} // namespace
