#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

std::string Engine(const std::string& os) { return qplat::ToEnginePath(os); }

TEST(Path, BackslashesBecomeSlashesButNotInsideDoubleByteCharacters)
{
    EXPECT_EQ(qplat::MapPath("Data\\Model\\a.mdl"), "Data/Model/a.mdl");
    // 0x95 0x5C is one character whose trail byte is a backslash.
    EXPECT_EQ(qplat::MapPath("\x95\x5C\\x"), "\xE8\xA1\xA8/x");
    EXPECT_EQ(qplat::ToEnginePath("\xE8\xA1\xA8/x"), "\x95\x5C\\x");
}

TEST(Path, NamesAreFoundWithoutRegardToCase)
{
    qtest::TempDir dir;
    dir.write("Data/Sound/Bgm01.OGG", "x");
    const std::string base = Engine(dir.path());
    EXPECT_EQ(qplat::MapPath(base + "\\data\\SOUND\\bgm01.ogg"), dir.file("Data/Sound/Bgm01.OGG"));
    // A missing part keeps the rest as given, so a new file lands where asked.
    EXPECT_EQ(qplat::MapPath(base + "\\DATA\\new\\File.txt"), dir.file("Data/new/File.txt"));

    std::string content;
    ASSERT_TRUE(qplat::ReadWholeFile((base + "\\DATA\\sound\\BGM01.ogg").c_str(), content));
    EXPECT_EQ(content, "x");
    EXPECT_NE(GetFileAttributesA((base + "\\data").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesA((base + "\\nothing").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Path, NewFilesGetTheNameTheyAreGiven)
{
    qtest::TempDir dir;
    dir.write("Save/config.dat", "other");
    const std::string base = Engine(dir.path());
    // Folders that exist are found without regard to case; the file name is
    // kept, so a write never lands on a file whose name differs only in case.
    EXPECT_EQ(qplat::MapNewFilePath(base + "\\SAVE\\Config.dat"), dir.file("Save/Config.dat"));
    EXPECT_EQ(qplat::MapNewFilePath(base + "\\SAVE\\Config.dat", qplat::NewFilePath::Exact), dir.file("SAVE/Config.dat"));
    ASSERT_TRUE(qplat::WriteFileAtomically((base + "\\save\\Config.dat").c_str(), "mine", 4));
    EXPECT_EQ(dir.read("Save/Config.dat"), "mine");
    EXPECT_EQ(dir.read("Save/config.dat"), "other");
    // A name with a double-byte character whose trail byte is a backslash
    // (0x95 0x5C) is one name, not a folder and a name.
    EXPECT_EQ(qplat::MapNewFilePath(base + "\\Save\\\x95\x5C.bin"), dir.file("Save/\xE8\xA1\xA8.bin"));
    // And what is read back is the exact name first.
    std::string got;
    ASSERT_TRUE(qplat::ReadWholeFile((base + "\\save\\Config.dat").c_str(), got));
    EXPECT_EQ(got, "mine");
}

TEST(Path, CurrentFolderIsProcessWideAndReportedWithBackslashes)
{
    qtest::TempDir dir;
    dir.write("Effect/a.txt", "1");
    char saved[4096];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA((Engine(dir.path()) + "\\effect").c_str()));
    char now[4096];
    const DWORD n = GetCurrentDirectoryA(sizeof now, now);
    EXPECT_EQ(std::string(now, n), Engine(std::filesystem::canonical(dir.file("Effect")).string()));
    EXPECT_NE(GetFileAttributesA("A.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_GT(GetCurrentDirectoryA(2, now), 2u); // too small: the size needed
    ASSERT_TRUE(SetCurrentDirectoryA(saved));
}

TEST(Path, AtomicWriteReplacesWholeOrLeavesTheOldFile)
{
    qtest::TempDir dir;
    const std::string target = Engine(dir.file("Config.dat"));
    ASSERT_TRUE(qplat::WriteFileAtomically(target.c_str(), "old", 3));
    ASSERT_TRUE(qplat::WriteFileAtomically(target.c_str(), "newer", 5));
    EXPECT_EQ(dir.read("Config.dat"), "newer");
    // A folder that does not exist: failure, and no stray temporary file.
    EXPECT_FALSE(qplat::WriteFileAtomically(Engine(dir.file("no/such/x")).c_str(), "a", 1));
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Config.dat"});
}

TEST(Path, ModuleFileNameIsTheExecutable)
{
    char buf[4096];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(qplat::MapPath(std::string(buf, n)), std::filesystem::canonical("/proc/self/exe").string());
    char tiny[4];
    EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, 4), 4u);
    EXPECT_EQ(tiny[3], 0);
}

TEST(Path, UserDataFolderFollowsXdg)
{
    const char* old = getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-here/", 1);
    EXPECT_EQ(qplat::UserDataFolder(), "\\tmp\\xdg-here");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/p", 1);
    EXPECT_EQ(qplat::UserDataFolder(), "\\home\\p\\.local\\share");
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// A loader that fails tells from this what was missing: the last file read
// or folder entered that was not there, whole, on this thread only.
TEST(Path, TheLastMissingFileOrFolderIsNoted)
{
    qtest::TempDir dir;
    dir.write("Data/Console/Load.gpk", "x");
    const std::string base = Engine(dir.path());
    const std::filesystem::path was = std::filesystem::current_path();
    qplat::ClearLastMissingPath();
    EXPECT_EQ(qplat::LastMissingPath(), "");

    EXPECT_EQ(qplat::OpenFile((base + "\\Data\\Console\\Gone.gpk").c_str(), "rb"), nullptr);
    EXPECT_EQ(qplat::LastMissingPath(), dir.file("Data/Console/Gone.gpk"));
    qplat::ReadOnlyFile file;
    EXPECT_FALSE(file.Open((base + "\\Data\\Map\\0\\MapData.map").c_str()));
    EXPECT_EQ(qplat::LastMissingPath(), dir.file("Data/Map/0/MapData.map"));
    // Relative to the current folder, and a folder says it is one.
    ASSERT_TRUE(SetCurrentDirectoryA((base + "\\data").c_str()));
    EXPECT_FALSE(SetCurrentDirectoryA("Character\\Player"));
    EXPECT_EQ(qplat::LastMissingPath(), dir.file("Data/Character/Player/"));
    // What is found leaves the note; a write that makes a file is no miss.
    ASSERT_TRUE(SetCurrentDirectoryA("Console"));
    std::string content;
    EXPECT_TRUE(qplat::ReadWholeFile("load.gpk", content));
    if (std::FILE* made = qplat::OpenFile("New.bin", "wb"))
        std::fclose(made);
    EXPECT_EQ(qplat::LastMissingPath(), dir.file("Data/Character/Player/"));
    // Another thread's misses are its own.
    std::thread([] { qplat::OpenFile("Nothing.bin", "rb"); }).join();
    EXPECT_EQ(qplat::LastMissingPath(), dir.file("Data/Character/Player/"));
    qplat::ClearLastMissingPath();
    EXPECT_EQ(qplat::LastMissingPath(), "");
    std::filesystem::current_path(was);
}

// Without HOME (a service, `env -i`) the saves still go to the account's own
// folder, never a shared one another user could have made first.
TEST(Path, WithoutHomeTheAccountsOwnFolderServes)
{
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    const std::string own = account->pw_dir;
    const char* oldHome = getenv("HOME");
    const char* oldXdg = getenv("XDG_DATA_HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    const std::string savedXdg = oldXdg ? oldXdg : "";
    unsetenv("XDG_DATA_HOME");
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(home == nullptr ? "unset" : home);
        if (home == nullptr)
            unsetenv("HOME");
        else
            setenv("HOME", home, 1);
        EXPECT_EQ(qplat::HomeFolder(), own);
        EXPECT_EQ(qplat::MapPath(qplat::UserDataFolder()), own + "/.local/share");
    }
    setenv("HOME", "/home/p", 1);
    EXPECT_EQ(qplat::HomeFolder(), "/home/p");
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    if (oldXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

TEST(MessageBox, SinkRecordsUtf8TextAndAnswers)
{
    std::vector<qplat::MessageBoxRecord> seen;
    qplat::SetMessageBoxSink([&](const qplat::MessageBoxRecord& r) {
        seen.push_back(r);
        return IDCANCEL;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "\x83\x47\x83\x89\x81\x5B", "Error", MB_OK), IDCANCEL);
    qplat::ClearMessageBoxSink();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC"); // "era-"
    EXPECT_EQ(seen[0].caption, "Error");
    // Without a sink and without a display nothing blocks.
    EXPECT_EQ(MessageBoxA(nullptr, "x", nullptr, MB_OK), IDOK);
}

} // namespace
