/*
 * Tests GetSaveFolder, which builds the save path in the caller's buffer and creates the folder,
 * and ScreenSizeOfIndex, which turns an index into a width and height. The folder tests check two
 * results: the text in the buffer and what exists on disk. Environment variables are swapped for
 * the length of a test, so the data folder always lies below a temporary home.
 */
#include "SaveFixture.h"

#include <fstream>

namespace {

using namespace savetest;

TEST_F(SaveTest, SaveFolderIsMakerThenProductBelowTheDataFolderAndIsMade)
{
    char buffer[512];
    ASSERT_TRUE(GetSaveFolder(buffer, "ZRK", sizeof buffer));
    std::string want = m_home.path() + "/Velmorin/ZRK/";
    // The path comes back with backslashes, while the disk path has forward slashes, so the
    // expected text is converted before comparing.
    for (char& c : want)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(std::string(buffer), want);
    EXPECT_TRUE(std::filesystem::is_directory(Folder()));
}

TEST_F(SaveTest, SaveFolderRefusesWhatItCannotBuildSafely)
{
    char buffer[512];
    EXPECT_FALSE(GetSaveFolder(nullptr, "ZRK", sizeof buffer));
    EXPECT_FALSE(GetSaveFolder(buffer, nullptr, sizeof buffer));
    // The product name is one folder, never a path.
    for (const char* name : {"", ".", "..", "a\\b", "a/b", "..\\..\\etc"})
        EXPECT_FALSE(GetSaveFolder(buffer, name, sizeof buffer)) << name;
    // A buffer too small for the path leaves it alone.
    char small[8] = "keep";
    EXPECT_FALSE(GetSaveFolder(small, "ZRK", sizeof small));
    EXPECT_STREQ(small, "keep");
}

TEST_F(SaveTest, SaveFolderFallsBackToHomeAndMakesEveryMissingFolder)
{
    // A fresh account has no ~/.local/share yet; a relative XDG_DATA_HOME
    // does not count.
    const EnvVar xdg("XDG_DATA_HOME", "relative/path");
    const EnvVar home("HOME", m_home.path().c_str());
    char buffer[512];
    ASSERT_TRUE(GetSaveFolder(buffer, "ZRK", sizeof buffer));
    EXPECT_TRUE(std::filesystem::is_directory(m_home.path() + "/.local/share/Velmorin/ZRK"));
}

TEST_F(SaveTest, SaveFolderFailsWhenAFileIsInTheWayOrThePathIsTooLong)
{
    { std::ofstream(m_home.path() + "/Velmorin") << "not a folder"; }
    char buffer[512];
    EXPECT_FALSE(GetSaveFolder(buffer, "ZRK", sizeof buffer));

    std::string deep = m_home.path() + "/deep";
    // Five levels of 101 characters add 505 to the path before the home, "/deep" and the product
    // folders are counted. That passes 512 although the buffer holds 2048, so the refusal cannot
    // come from the buffer size.
    for (int i = 0; i < 5; ++i)
        deep += "/" + std::string(100, 'd');
    const EnvVar xdg("XDG_DATA_HOME", deep.c_str());
    char big[2048];
    EXPECT_FALSE(GetSaveFolder(big, "ZRK", sizeof big)) << "the whole path must fit in 512 bytes";
    EXPECT_FALSE(Exists(m_home.path() + "/deep")) << "nothing is made for a path that is refused";
}

TEST(ScreenSizes, IndexToSizeAndOutOfRangeFallsBackToTheDefault)
{
    const struct {
        // Indexes 4, -1 and 127 lie outside the table and give the size of index 2.
        int index, w, h;
    } cases[] = {{0, 640, 480}, {1, 800, 600}, {2, 1024, 768}, {3, 1280, 960}, {4, 1024, 768}, {-1, 1024, 768},
                 {127, 1024, 768}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        ScreenSizeOfIndex(c.index, &w, &h);
        EXPECT_EQ(w, c.w) << c.index;
        EXPECT_EQ(h, c.h) << c.index;
    }
}

} // namespace
