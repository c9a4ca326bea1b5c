// The data folder search: its order, the XDG rules, the game's own spelling
// inside, and the boot's message with the places looked at when none is there.
#include "game/app/DataFolder.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneDirectorTesting.h"

#include "DirectorFixture.h"
#include "game/save/SaveFixture.h"
#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using directortest::CurrentFolder;
using savetest::EnvVar;

// A temporary root whose folder "start" is current, as the program's own
// folder would be; the caller's folder comes back afterwards.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before Enter moves away, since TearDown goes back to whatever is stored here.
        caller = CurrentFolder();
        Enter(root);
    }
    void TearDown() override
    {
        // The process leaves the root while it still exists: root is a member, so its destructor
        // runs after TearDown.
        SetCurrentDirectoryA(caller.c_str());
        NoteStartFolder();
    }

    // Creates "start" below the given root and makes it current. It returns void because ASSERT_NE
    // leaves with a plain return; a failure ends Enter alone, and the calling test goes on.
    static void Enter(const qtest::TempDir& at)
    {
        fs::create_directories(at.file("start"));
        ASSERT_NE(SetCurrentDirectoryA(at.file("start").c_str()), 0);
    }

    qtest::TempDir root;
    std::string caller;
};

TEST_F(DataFolderTest, TheFirstPlaceThatHoldsTheFolderWinsInTheFixedOrder)
{
    // The four values go to XDG_DATA_HOME, HOME, XDG_DATA_DIRS and QUORVANE_DATA in that order,
    // and null leaves any of them unset.
    struct Case {
        const char* what;
        std::vector<const char*> folders; // below the root
        const char* dataHome;             // null: unset
        const char* home;
        const char* dataDirs;
        const char* named;
        const char* found; // below the root; null when none
    };
    // The first three cases strip one winner after another from the top of the order: with
    // QUORVANE_DATA naming the missing ~/missing the search falls to start/Data, and with no
    // start/Data it reaches the per-user folder. Among the system folders ~/a holds nothing and
    // ~/b holds quorvane/Data, so b is expected and not c, which holds one too.
    const Case cases[] = {
        {"the folder QUORVANE_DATA names first: the user chose it",
         {"start/Data", "user/quorvane/Data", "sys/quorvane/Data", "named"},
         "~/user", "~/home", "~/sys", "~/named", "named"},
        {"then beside the program",
         {"start/Data", "user/quorvane/Data", "sys/quorvane/Data"},
         "~/user", "~/home", "~/sys", "~/missing", "start/Data"},
        {"then the per-user data folder",
         {"user/quorvane/Data", "sys/quorvane/Data"},
         "~/user", "~/home", "~/sys", "~/named", "user/quorvane/Data"},
        {"the per-user folder defaults to ~/.local/share",
         {"home/.local/share/quorvane/Data", "sys/quorvane/Data"},
         nullptr, "~/home", "~/sys", nullptr, "home/.local/share/quorvane/Data"},
        {"a relative XDG_DATA_HOME is ignored for the default",
         {"start/rel/quorvane/Data", "home/.local/share/quorvane/Data"},
         "rel", "~/home", "~/sys", nullptr, "home/.local/share/quorvane/Data"},
        {"then each system data folder in its order",
         {"b/quorvane/Data", "c/quorvane/Data"},
         "~/user", "~/home", "~/a:~/b::relative:~/c", nullptr, "b/quorvane/Data"},
        {"a QUORVANE_DATA naming no folder passes to the others",
         {"sys/quorvane/Data"},
         "~/user", "~/home", "~/sys", "~/named", "sys/quorvane/Data"},
        {"a relative QUORVANE_DATA is the start folder's",
         {"start/mine"},
         "~/user", "~/home", "~/sys", "mine", "start/mine"},
        {"names are found without regard to case",
         {"start/DATA"},
         "~/user", "~/home", "~/sys", nullptr, "start/DATA"},
        {"so are the XDG folders' names",
         {"user/Quorvane/data"},
         "~/user", "~/home", "~/sys", nullptr, "user/Quorvane/data"},
        {"a file named Data is no folder",
         {"user/quorvane/Data"},
         "~/user", "~/home", "~/sys", nullptr, "user/quorvane/Data"},
        {"none anywhere",
         {"user/quorvane", "sys/quorvane/Other"},
         "~/user", "~/home", "~/sys", "~/missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh root for each case, since folders made for an earlier one could be found ahead
        // of the expected place.
        const qtest::TempDir at;
        Enter(at);
        for (const char* f : c.folders)
            fs::create_directories(at.file(f));
        // This case needs a plain file at start/Data, which the list of folders cannot express.
        // The search has to step over it and go on to user/quorvane/Data.
        if (std::string(c.what) == "a file named Data is no folder")
            at.write("start/Data", "not a folder");
        // "~" stands for the case's root.
        auto expand = [&](const char* value) -> std::optional<std::string> {
            // Null stays without a value, so the variable ends up unset rather than set to an
            // empty text.
            if (value == nullptr)
                return std::nullopt;
            std::string v = value;
            // With the root at /t, "~/a:~/b" becomes "/t/a:/t/b": the loop goes on after the first
            // "~".
            for (std::size_t i = v.find('~'); i != std::string::npos; i = v.find('~', i))
                v.replace(i, 1, at.path());
            return v;
        };
        // The order here fixes the indexes v[0] to v[3] below. The list owns the strings and lives
        // to the end of the pass, so the c_str pointers stay valid while the variables are in use.
        const auto values = {expand(c.dataHome), expand(c.home), expand(c.dataDirs), expand(c.named)};
        const std::optional<std::string>* v = values.begin();
        EnvVar dataHome("XDG_DATA_HOME", v[0] ? v[0]->c_str() : nullptr);
        EnvVar home("HOME", v[1] ? v[1]->c_str() : nullptr);
        EnvVar dataDirs("XDG_DATA_DIRS", v[2] ? v[2]->c_str() : nullptr);
        EnvVar named("QUORVANE_DATA", v[3] ? v[3]->c_str() : nullptr);
        NoteStartFolder();

        const DataFolderSearch search = FindDataFolder();
        if (c.found == nullptr) {
            EXPECT_TRUE(search.found.empty()) << search.found;
            // The capture keeps the message of an expected failure out of the test's output.
            // GetCapturedStderr has to follow, as it also ends the capture.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(EnterDataFolder());
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(CurrentFolder(), at.file("start")) << "the current folder stays";
        } else {
            // MapPath gives the spelling on disk, so a search for Data that meets start/DATA
            // compares equal to the latter.
            EXPECT_EQ(qplat::MapPath(search.found), at.file(c.found));
            ASSERT_FALSE(search.looked.empty());
            // The places in looked are host paths, so the last one is put in the engine's form
            // first and then mapped the same way as found.
            EXPECT_EQ(qplat::MapPath(qplat::ToEnginePath(search.looked.back())), at.file(c.found))
                << "the search stops at the first found";
            ASSERT_TRUE(EnterDataFolder());
            EXPECT_EQ(CurrentFolder(), fs::canonical(at.file(c.found)).string());
        }
        // Either outcome leaves the process inside this case's root, so it moves out before `at`
        // is destroyed at the end of the pass.
        SetCurrentDirectoryA(root.file("start").c_str());
    }
}

TEST_F(DataFolderTest, ThePlacesLookedAtAreListedInOrderWithTheDefaults)
{
    EnvVar dataHome("XDG_DATA_HOME", nullptr);
    EnvVar home("HOME", root.file("home").c_str());
    EnvVar dataDirs("XDG_DATA_DIRS", "");
    EnvVar named("QUORVANE_DATA", root.file("named").c_str());
    const DataFolderSearch search = FindDataFolder();
    // Only start has been made below the root, so the first three places are missing. The last two
    // are system folders outside it, whose content depends on the machine.
    const std::vector<std::string> expected = {
        root.file("named"),
        root.file("start/Data"),
        root.file("home/.local/share/quorvane/Data"),
        "/usr/local/share/quorvane/Data",
        "/usr/share/quorvane/Data",
    };
    // A machine with the game installed stops early; the order holds all the same.
    ASSERT_LE(search.looked.size(), expected.size());
    for (std::size_t i = 0; i < search.looked.size(); ++i)
        EXPECT_EQ(search.looked[i], expected[i]) << i;
    // Only a search that finds nothing goes through all five places, so the full list and the
    // message are checked in that case alone.
    if (search.found.empty()) {
        EXPECT_EQ(search.looked, expected);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(EnterDataFolder());
        const std::string told = testing::internal::GetCapturedStderr();
        std::size_t at = 0;
        // Each find starts at the previous match, so the places must also appear in order. After a
        // missing one `at` is npos, and the places behind it are reported missing too.
        for (const std::string& place : expected) {
            at = told.find(place, at);
            EXPECT_NE(at, std::string::npos) << place << " missing from\n" << told;
        }
    }
}

// Runs the search with a plain user's rights: root reads a folder at mode
// 000 all the same.
template <class Search>
auto AsPlainUser(const qtest::TempDir& at, Search search)
{
    // The effective user decides what can be read, so only root has to step down; another user
    // runs the search as is.
    const uid_t was = ::geteuid();
    if (was == 0) {
        // Done while still root: the lowered user must be able to pass through the temporary root
        // to reach the folders below it.
        fs::permissions(at.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                       fs::perms::group_read | fs::perms::others_read);
        // seteuid changes the effective user alone, which lets the process return to 0 after the
        // search. EXPECT is used because ASSERT's plain return does not fit a function that
        // returns a value.
        EXPECT_EQ(::seteuid(65534), 0);
    }
    auto result = search();
    if (was == 0) {
        EXPECT_EQ(::seteuid(0), 0);
    }
    return result;
}

// A folder that exists but cannot be read is passed over and named, so a
// good data set further on still serves.
TEST_F(DataFolderTest, AnUnreadableFolderIsPassedOverAndTold)
{
    const qtest::TempDir at;
    Enter(at);
    fs::create_directories(at.file("user/quorvane/Data/Console"));
    fs::create_directories(at.file("sys/quorvane/Data/Console"));
    // Comes after Console is made: once Data has no rights, a plain user can create nothing below
    // it.
    fs::permissions(at.file("user/quorvane/Data"), fs::perms::none);
    EnvVar dataHome("XDG_DATA_HOME", at.file("user").c_str());
    EnvVar dataDirs("XDG_DATA_DIRS", at.file("sys").c_str());
    EnvVar named("QUORVANE_DATA", nullptr);
    // AsPlainUser hands back one value, so all that is seen under the lowered rights is gathered
    // here and checked afterwards.
    struct Seen {
        DataFolderSearch search;
        bool entered = false;
        std::string told;
        std::string current;
    };
    auto run = [] {
        Seen seen;
        // The bare search comes first, since EnterDataFolder changes the current folder when it
        // succeeds.
        seen.search = FindDataFolder();
        testing::internal::CaptureStderr();
        seen.entered = EnterDataFolder();
        seen.told = testing::internal::GetCapturedStderr();
        seen.current = CurrentFolder();
        return seen;
    };
    Seen seen = AsPlainUser(at, run);
    EXPECT_EQ(qplat::MapPath(seen.search.found), at.file("sys/quorvane/Data"));
    EXPECT_EQ(seen.search.unreadable, std::vector<std::string>{at.file("user/quorvane/Data")});
    EXPECT_TRUE(seen.entered);
    EXPECT_EQ(seen.current, at.file("sys/quorvane/Data"));
    EXPECT_NE(seen.told.find(at.file("user/quorvane/Data") + " cannot be read"), std::string::npos) << seen.told;

    // With nothing else to find, the list says which one could not be read.
    SetCurrentDirectoryA(at.file("start").c_str());
    // The first run ended inside sys/quorvane/Data, which is why the process returns to start
    // before this tree is removed.
    fs::remove_all(at.file("sys"));
    seen = AsPlainUser(at, run);
    EXPECT_TRUE(seen.search.found.empty());
    EXPECT_FALSE(seen.entered);
    EXPECT_NE(seen.told.find("no data folder"), std::string::npos) << seen.told;
    EXPECT_NE(seen.told.find(at.file("user/quorvane/Data") + " (cannot be read)"), std::string::npos) << seen.told;
    // The newline right after the path shows that a place that is merely missing is listed without
    // a remark.
    EXPECT_NE(seen.told.find(at.file("sys/quorvane/Data") + "\n"), std::string::npos) << seen.told;
    // Without rights on Data a plain user can neither list nor remove Console inside it, so they
    // are given back before the temporary root goes.
    fs::permissions(at.file("user/quorvane/Data"), fs::perms::owner_all);
    SetCurrentDirectoryA(root.file("start").c_str());
}

// Here the root itself is the current folder, not "start", and the fixture has already pointed
// XDG_DATA_HOME at root/user. The tests therefore set just the system folders and QUORVANE_DATA.
class DataFolderBootTest : public directortest::DirectorTest {};

// The boot enters the data set wherever the search finds it: the loading
// picture from the per-user data folder, the folder left there for the loading.
TEST_F(DataFolderBootTest, TheBootEntersTheDataFolderTheSearchFinds)
{
    EnvVar dataDirs("XDG_DATA_DIRS", root.file("nowhere").c_str());
    EnvVar named("QUORVANE_DATA", nullptr);
    // The root has no Data of its own, so the search passes the start folder and reaches this one
    // through XDG_DATA_HOME.
    Pack("user/quorvane/Data/Console/Load.gpk", kLoadPackTag, {{kLoadingPicture, directortest::Dds(16, 16)}});
    CSceneDirector director;
    director.SetApplication(&testApp);
    // The loading work is replaced by one that just reports success, so a single small pack is
    // enough for the boot.
    SetLoadingWorkForTesting([](CSceneDirector&) { return true; });
    EXPECT_EQ(director.ChangeScene(SCENE_BOOT), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(directortest::CurrentFolder(), fs::canonical(root.file("user/quorvane/Data")).string());
    director.Release();
    // The replacement outlives the director, so it is taken out here or later tests would boot
    // with it.
    SetLoadingWorkForTesting(nullptr);
    directortest::FreeLoadedGlobals();
}

// None found: the game's own message, the places on stderr, the folder kept.
TEST_F(DataFolderBootTest, WithNoDataFolderTheBootTellsThePlacesAndQuits)
{
    EnvVar dataDirs("XDG_DATA_DIRS", root.file("sys").c_str());
    EnvVar named("QUORVANE_DATA", root.file("named").c_str());
    CSceneDirector director;
    director.SetApplication(&testApp);
    // Emptied so that the count below covers this boot's boxes alone.
    boxes.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(director.ChangeScene(SCENE_BOOT), 0);
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Data\\Console\\Load.gpkが開けません");
    // Only the presence of each place is checked here, not the order.
    for (const char* place : {"Data", "user/quorvane/Data", "sys/quorvane/Data", "named"})
        EXPECT_NE(told.find(root.file(place)), std::string::npos) << place << " missing from\n" << told;
    EXPECT_EQ(directortest::CurrentFolder(), root.path());
    EXPECT_TRUE(directortest::TakeMessage(WM_QUIT));
}

} // namespace
