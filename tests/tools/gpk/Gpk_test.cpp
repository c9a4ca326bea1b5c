// The pack tool, run as the program it is.
#include "engine/math/Crc32.h"
#include "engine/io/PackFile.h"

#include "platform/win32/File.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// What one run left behind; code is -1 when the command could not be started or did not exit
// normally.
struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

std::string ToolPath()
{
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = 0;
    // tests/test_tools_gpk beside tools/gpk/gpk in the build tree
    return (fs::path(self).parent_path().parent_path() / "tools" / "gpk" / "gpk").string();
}

// Runs the tool through the shell with dir as its working folder, so relative paths in args and in
// the tool's output stay inside it. args is not quoted: the shell splits it into words. Standard
// output comes through the pipe and standard error through a file, which keeps the two apart.
ToolRun Gpk(const qtest::TempDir& dir, const std::string& args)
{
    const std::string errFile = dir.file("stderr.txt");
    const std::string cmd = "cd '" + dir.path() + "' && '" + ToolPath() + "' " + args + " 2>'" + errFile + "'";
    ToolRun r{};
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr)
        return {-1, "", "popen failed"};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    // pclose waits for the command to end, so the error file is complete when it is read below. It
    // is then removed, so that later checks of the folder do not meet it.
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = dir.read("stderr.txt");
    fs::remove(errFile);
    return r;
}

int Lines(const std::string& s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

// Takes one folder through create, list and extract, first plain and then keyed, checking the pack
// with the engine's own reader in between. The pack is written into the folder it packs, which is
// how its own exclusion gets tested.
TEST(GpkTool, CreatesListsAndExtractsPlainAndKeyedPacks)
{
    ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
    qtest::TempDir dir;
    dir.write("Map/a.txt", "hello\n");
    // The second byte, 0x5C, is also the backslash, so code that looks for separators byte by byte
    // would split this name in two.
    dir.write("Map/sub/\xE8\xA1\xA8.bin", std::string(3000, 'x')); // a name that is 0x95 0x5C in the pack
    dir.write("Map/empty", "");

    for (const char* mode : {"", "--keyed "}) {
        SCOPED_TRACE(mode);
        ToolRun r = Gpk(dir, std::string("create ") + mode + "Map Map/Data.gpk");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");

        // The pack holds the folder's files under relative engine names, and
        // not itself; a keyed pack's tag is the CRC of its folder's name.
        CqenPackFile pack;
        const std::string path = qplat::ToEnginePath(dir.file("Map/Data.gpk"));
        // An empty mode is the plain pack; the keyed one opens only with the matching tag and key
        // byte.
        ASSERT_TRUE(*mode ? pack.OpenKeyed(path.c_str(), Crc32String("Map"), kGameKeyByte) : pack.Open(path.c_str()));
        ASSERT_EQ(pack.GetCount(), 3u);
        EXPECT_STREQ(pack.GetEntry(0)->name, "a.txt");
        EXPECT_STREQ(pack.GetEntry(1)->name, "empty");
        EXPECT_STREQ(pack.GetEntry(2)->name, "sub\\\x95\x5C.bin");

        r = Gpk(dir, std::string("list ") + mode + "Map/Data.gpk");
        ASSERT_EQ(r.code, 0) << r.err;
        // Size, CRC and name, with the name turned back into UTF-8. No bytes have a CRC of 0,
        // hence the zeros for the empty file.
        EXPECT_EQ(r.out, "         6  363A3020  a.txt\n"
                         "         0  00000000  empty\n"
                         "      3000  " + [] {
                             char b[16];
                             std::snprintf(b, sizeof b, "%08X", qen::Crc32Bytes(std::string(3000, 'x').data(), 3000));
                             return std::string(b);
                         }() + "  sub\\\xE8\xA1\xA8.bin\n");

        // Cleared so that the keyed pass cannot succeed on files the plain pass extracted.
        fs::remove_all(dir.file("out"));
        r = Gpk(dir, std::string("extract ") + mode + "Map/Data.gpk out");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(dir.read("out/a.txt"), "hello\n");
        EXPECT_EQ(dir.read("out/sub/\xE8\xA1\xA8.bin"), std::string(3000, 'x'));
        EXPECT_TRUE(fs::exists(dir.file("out/empty")));

        // A name after the output folder picks that entry alone.
        r = Gpk(dir, std::string("extract ") + mode + "Map/Data.gpk one a.txt");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(dir.read("one/a.txt"), "hello\n");
        EXPECT_FALSE(fs::exists(dir.file("one/empty")));
        // The next pass starts from the same three files, with no old pack among them.
        fs::remove(dir.file("Map/Data.gpk"));
    }

    // An explicit tag, for packs whose tag is not their folder's name.
    ASSERT_EQ(Gpk(dir, "create --tag Load Map Load.gpk").code, 0);
    CqenPackFile pack;
    EXPECT_TRUE(pack.OpenKeyed(qplat::ToEnginePath(dir.file("Load.gpk")).c_str(), Crc32String("Load"), kGameKeyByte));
    EXPECT_EQ(Gpk(dir, "list --tag Load --key 0x6b Load.gpk").code, 0);
    // The tag can also be given as its CRC in hex, the same value OpenKeyed was given above.
    EXPECT_EQ(Gpk(dir, "list --tag-crc 0x" + [] {
                  char b[16];
                  std::snprintf(b, sizeof b, "%08X", Crc32String("Load"));
                  return std::string(b);
              }() + " Load.gpk").code, 0);
}

TEST(GpkTool, ErrorsAreOneLineAndANonZeroExit)
{
    ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
    qtest::TempDir dir;
    dir.write("Map/a.txt", "a");
    // A keyed pack, so the wrong tag and wrong key below have something to fail against.
    ASSERT_EQ(Gpk(dir, "create --keyed Map Map/Data.gpk").code, 0);
    dir.write("junk.gpk", "not a pack at all");

    // Missing and unknown commands, missing arguments, unreadable packs, bad keys (300 does not
    // fit a byte), an unknown option, and names or folders that do not exist.
    const char* cases[] = {
        "",
        "frobnicate",
        "list",
        "list missing.gpk",
        "list junk.gpk",
        "list --tag Load Map/Data.gpk",   // wrong tag
        "list --key 7 Map/Data.gpk",      // wrong caller key byte
        "list --key 300 Map/Data.gpk",
        "list --bogus Map/Data.gpk",
        "extract --keyed Map/Data.gpk out nothing.txt",
        "create nothere out.gpk",
        "create Map no/such/folder/x.gpk",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        const ToolRun r = Gpk(dir, args);
        EXPECT_NE(r.code, 0);
        // Lines counts newlines, so the message has to end with one and contain no other.
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("gpk: ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("out/nothing.txt")));
    EXPECT_FALSE(fs::exists(dir.file("out.gpk")));
}

TEST(GpkTool, ExtractKeepsEveryEntryInsideTheOutputFolder)
{
    ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
    qtest::TempDir dir;
    dir.write("f", "evil");
    const std::string source = qplat::ToEnginePath(dir.file("f"));
    // Parent steps, also hidden behind a folder (down one, up two), paths from the root with
    // either slash, a drive letter, and an empty part between two separators.
    for (const char* name : {"..\\escape.txt", "a\\..\\..\\escape.txt", "\\abs.txt", "/abs.txt", "C:\\x.txt", "a\\\\b"}) {
        SCOPED_TRACE(name);
        const qen::PackSource s[] = {{name, source.c_str()}};
        // Written with the library directly, because these names have to be in the pack exactly as
        // given, whatever file the bytes come from.
        ASSERT_TRUE(qen::WritePack(s, 1, qen::PackWriteOptions{}, qplat::ToEnginePath(dir.file("bad.gpk")).c_str()));
        // The output folder is two levels deep, so a step up to sub/escape.txt would still land
        // inside dir, where the checks below can find it.
        const ToolRun r = Gpk(dir, "extract bad.gpk sub/out");
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find("refusing"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("escape.txt")));
    EXPECT_FALSE(fs::exists(dir.file("sub/escape.txt")));
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

// Needs a file system that tells case apart; on another, Tex.txt and tex.txt would be one file.
TEST(GpkTool, ExtractCreatesEachNameExactlyEvenWhenTwoDifferOnlyInCase)
{
    ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
    qtest::TempDir dir;
    dir.write("one", "first");
    dir.write("two", "second");
    dir.write("three", "third");
    const std::string a = qplat::ToEnginePath(dir.file("one"));
    const std::string b = qplat::ToEnginePath(dir.file("two"));
    const std::string c = qplat::ToEnginePath(dir.file("three"));
    // The name in the pack, then the file its bytes come from. The entries hold bare pointers, so
    // a, b and c must live until WritePack returns.
    const qen::PackSource s[] = {{"Tex.txt", a.c_str()}, {"tex.txt", b.c_str()}, {"Sub\\x.txt", c.c_str()}};
    ASSERT_TRUE(qen::WritePack(s, 3, qen::PackWriteOptions{}, qplat::ToEnginePath(dir.file("case.gpk")).c_str()));
    // A file already there under a third spelling, and a folder whose name
    // differs from an entry's folder only in case, are left alone.
    dir.write("out/TEX.TXT", "untouched");
    dir.write("out/sub/keep", "kept");

    const ToolRun r = Gpk(dir, "extract case.gpk out");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(dir.read("out/Tex.txt"), "first");
    EXPECT_EQ(dir.read("out/tex.txt"), "second");
    EXPECT_EQ(dir.read("out/TEX.TXT"), "untouched");
    EXPECT_EQ(dir.read("out/Sub/x.txt"), "third");
    EXPECT_EQ(dir.read("out/sub/keep"), "kept");
    // The entry went into a new folder Sub, not into the existing sub.
    EXPECT_FALSE(fs::exists(dir.file("out/sub/x.txt")));
}

} // namespace
