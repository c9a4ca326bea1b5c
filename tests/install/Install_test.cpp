// The game as a player installs it: the install rules into a scratch prefix
// and the Debian package into a scratch root, the installed programs started
// from another folder as a desktop starts them (headless here: SDL's
// offscreen driver, the null sound output), the frame the game shows read
// back from the picture it writes; and the installed settings tool, clicked
// on a virtual X display, saving the Config.dat the installed game reads.
#include "game/save/SaveData.h"
#include "game/save/SaveFixture.h"
#include "platform/d3d9/ImageDecode.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;
    std::string output; // stdout and stderr together
};

Ran Shell(const std::string& command)
{
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return ran;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        ran.output.append(buffer, n);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A start as from a desktop without a screen or a sound device: the data
// folders the test names, nothing of the machine's own.
std::string Headless(const std::string& dataDirs, const std::string& dataHome)
{
    return "env -u QUORVANE_DATA SDL_VIDEODRIVER=offscreen QT_QPA_PLATFORM=offscreen QUORVANE_SOUND_OUTPUT=null "
           "XDG_DATA_DIRS=" +
           Quote(dataDirs) + " XDG_DATA_HOME=" + Quote(dataHome) + " HOME=" + Quote(dataHome) + " ";
}

struct Picture {
    UINT width = 0;
    UINT height = 0;
    std::vector<D3DCOLOR> pixels;
    D3DCOLOR At(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

bool ReadPicture(const std::string& path, Picture* picture)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qplat::DecodedImage image;
    if (bytes.empty() || FAILED(qplat::DecodeImageFromMemory(bytes.data(), bytes.size(), image)) ||
        image.levels.empty())
        return false;
    picture->width = image.info.Width;
    picture->height = image.info.Height;
    picture->pixels = image.levels[0];
    return true;
}

// The share of a box of the 1024x768 screen (scaled to the picture) whose
// pixels pass the test.
template <typename Test>
double Share(const Picture& p, int x0, int y0, int x1, int y1, Test test)
{
    const double sx = p.width / 1024.0;
    const double sy = p.height / 768.0;
    int passed = 0;
    int all = 0;
    for (int y = static_cast<int>(y0 * sy); y < static_cast<int>(y1 * sy); ++y)
        for (int x = static_cast<int>(x0 * sx); x < static_cast<int>(x1 * sx); ++x) {
            const D3DCOLOR c = p.At(static_cast<UINT>(x), static_cast<UINT>(y));
            passed += test(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                           static_cast<int>(c & 0xFF));
            ++all;
        }
    return all == 0 ? 0.0 : static_cast<double>(passed) / all;
}

// What tells the title's menu from the maker logo on white, the opening
// film, the loading picture or an empty window: the day sky along the top,
// the tree line along the bottom and the menu's light words in their column
// (and none left of it).
testing::AssertionResult ShowsTheTitle(const Picture& p)
{
    const double sky = Share(p, 0, 2, 1024, 40, [](int r, int, int b) { return b > r + 30 && b > 150; });
    const double trees = Share(p, 0, 730, 1024, 760, [](int r, int g, int b) { return g > r + 20 && g > b; });
    auto light = [](int r, int g, int b) { return r > 200 && g > 170 && b < 150; };
    const double words = Share(p, 370, 440, 520, 720, light);
    const double besideWords = Share(p, 560, 600, 1000, 720, light);
    std::ostringstream seen;
    seen << p.width << "x" << p.height << " sky " << sky << ", trees " << trees << ", words " << words
         << ", beside the words " << besideWords;
    if (sky > 0.8 && trees > 0.8 && words > 0.04 && besideWords < 0.01)
        return testing::AssertionSuccess() << seen.str();
    return testing::AssertionFailure() << "not the title's menu: " << seen.str();
}

// The build laid out under a fresh prefix, as `cmake --install` does it.
class InstalledTest : public savetest::SaveTest {
protected:
    void SetUp() override
    {
        prefix = scratch.file("prefix");
        const Ran ran = Shell(std::string(QUORVANE_CMAKE) + " --install " + Quote(QUORVANE_BUILD_DIR) + " --prefix " +
                              Quote(prefix));
        ASSERT_EQ(ran.status, 0) << ran.output;
        fs::create_directories(scratch.file("elsewhere"));
    }

    // The installed game started from another folder with --title-frame;
    // its picture and what it said.
    Ran StartGame(const std::string& game, const std::string& dataDirs, const std::string& dataHome,
                  Picture* frame) const
    {
        const std::string file = scratch.file("title.bmp");
        fs::remove(file);
        const Ran ran = Shell("cd " + Quote(scratch.file("elsewhere")) + " && " + Headless(dataDirs, dataHome) +
                              "timeout 120 " + Quote(game) + " --title-frame title.bmp");
        const std::string written = scratch.file("elsewhere/title.bmp");
        if (frame != nullptr && ran.status == 0) {
            EXPECT_TRUE(ReadPicture(written, frame)) << "the game said it wrote " << written;
        }
        return ran;
    }

    qtest::TempDir scratch;
    std::string prefix;
};

TEST_F(InstalledTest, EverythingLandsInItsPlaceAndPassesTheDesktopsChecks)
{
    for (const char* file : {"bin/quorvane", "bin/quorvane-config"}) {
        const fs::path p = fs::path(prefix) / file;
        ASSERT_TRUE(fs::is_regular_file(p)) << p;
        EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::none) << p;
    }
    // The sample data set whole, under the name the game looks for.
    const fs::path data = fs::path(prefix) / "share/quorvane/Data";
    for (const char* file : {"Console/Load.gpk", "Console/Data.gpk", "Movie/OP.mpg", "Effect"})
        EXPECT_TRUE(fs::exists(data / file)) << file;
    std::uintmax_t installed = 0;
    std::uintmax_t built = 0;
    for (const auto& e : fs::recursive_directory_iterator(data))
        installed += e.is_regular_file() ? e.file_size() : 0;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(QUORVANE_BUILD_DIR) / "Data"))
        built += e.is_regular_file() ? e.file_size() : 0;
    EXPECT_EQ(installed, built);

    for (const char* name : {"quorvane", "quorvane-config"}) {
        SCOPED_TRACE(name);
        const std::string entry = prefix + "/share/applications/" + name + ".desktop";
        const Ran valid = Shell("desktop-file-validate " + Quote(entry));
        EXPECT_EQ(valid.status, 0) << valid.output;
        std::ifstream in(entry);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(std::string("\nExec=") + name + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\nIcon=") + name + "\n"), std::string::npos) << text;
        // The interface speaks Japanese, and so do the entries.
        for (const char* key : {"\nName[ja]=", "\nComment[ja]=", "\nKeywords=", "\nKeywords[ja]="})
            EXPECT_NE(text.find(key), std::string::npos) << key << " missing from\n" << text;
        if (std::string(name) == "quorvane") {
            EXPECT_EQ(valid.output, "") << "hints and warnings count too";
            EXPECT_NE(text.find("\nPrefersNonDefaultGPU=true\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\nCategories=Game;ArcadeGame;\n"), std::string::npos) << text;
        } else {
            // Among the games and the settings alike, as it means to be: the
            // only hint is that it shows in both menus.
            EXPECT_NE(text.find("\nCategories=Game;ArcadeGame;Settings;\n"), std::string::npos) << text;
            std::istringstream lines(valid.output);
            for (std::string line; std::getline(lines, line);)
                EXPECT_NE(line.find("contains more than one main category"), std::string::npos) << line;
        }

        const std::string page = prefix + "/share/man/man6/" + name + ".6";
        const Ran man = Shell("groff -man -Tutf8 -ww " + Quote(page) + " >/dev/null");
        EXPECT_EQ(man.status, 0) << man.output;
        EXPECT_EQ(man.output, "") << "the page formats without a warning";

        // Each hicolor size, of its size, opaque in the middle and clear in the corner.
        for (const int size : {16, 32, 48, 64, 128, 256}) {
            const std::string n = std::to_string(size);
            const std::string icon = prefix + "/share/icons/hicolor/" + n + "x" + n + "/apps/" + name + ".png";
            Picture p;
            ASSERT_TRUE(ReadPicture(icon, &p)) << icon;
            EXPECT_EQ(p.width, static_cast<UINT>(size)) << icon;
            EXPECT_EQ(p.height, static_cast<UINT>(size)) << icon;
            EXPECT_EQ(p.At(0, 0) >> 24, 0u) << icon;
            EXPECT_EQ(p.At(size / 2, size / 2) >> 24, 0xFFu) << icon;
        }
    }
    // What a software centre lists the game by, valid, launching the
    // installed entry.
    const std::string metainfo = prefix + "/share/metainfo/" QUORVANE_APPSTREAM_ID ".metainfo.xml";
    ASSERT_TRUE(fs::exists(metainfo)) << metainfo;
    const Ran checked = Shell("appstreamcli validate --no-net " + Quote(metainfo));
    EXPECT_EQ(checked.status, 0) << checked.output;
    std::ifstream metainfoIn(metainfo);
    const std::string described((std::istreambuf_iterator<char>(metainfoIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(described.find("<launchable type=\"desktop-id\">quorvane.desktop</launchable>"), std::string::npos);
    EXPECT_NE(described.find("<content_rating type=\"oars-1.1\">"), std::string::npos);
    EXPECT_NE(described.find("<category>Game</category>"), std::string::npos);

    // The two programs' icons tell apart.
    Picture game;
    Picture tool;
    ASSERT_TRUE(ReadPicture(prefix + "/share/icons/hicolor/64x64/apps/quorvane.png", &game));
    ASSERT_TRUE(ReadPicture(prefix + "/share/icons/hicolor/64x64/apps/quorvane-config.png", &tool));
    EXPECT_NE(game.pixels, tool.pixels);
}

TEST_F(InstalledTest, TheGameStartsFromAnotherFolderOnItsDataAndShowsTheTitle)
{
    Picture frame;
    const Ran ran = StartGame(prefix + "/bin/quorvane", prefix + "/share", scratch.file("home"), &frame);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(frame.width, 1024u);
    EXPECT_EQ(frame.height, 768u);
    EXPECT_TRUE(ShowsTheTitle(frame));
}

TEST_F(InstalledTest, AGameDataFolderInThePerUserFolderServesAsWell)
{
    // A player's own copy of a data folder, spelled in another case.
    const std::string home = scratch.file("home");
    fs::create_directories(home + "/quorvane");
    fs::copy(prefix + "/share/quorvane/Data", home + "/quorvane/data", fs::copy_options::recursive);
    fs::remove_all(prefix + "/share/quorvane");
    Picture frame;
    const Ran ran = StartGame(prefix + "/bin/quorvane", scratch.file("none"), home, &frame);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_TRUE(ShowsTheTitle(frame));
}

TEST_F(InstalledTest, WithoutItsDataTheGameSaysSoAndWhereItLooked)
{
    fs::remove_all(prefix + "/share/quorvane");
    const Ran ran = StartGame(prefix + "/bin/quorvane", scratch.file("none"), scratch.file("home"), nullptr);
    EXPECT_NE(ran.status, 0);
    EXPECT_NE(ran.output.find("Data\\Console\\Load.gpk"), std::string::npos) << ran.output;
    for (const std::string& place :
         {prefix + "/bin/Data", scratch.file("home") + "/quorvane/Data", scratch.file("none") + "/quorvane/Data"})
        EXPECT_NE(ran.output.find(place), std::string::npos) << place << " missing from\n" << ran.output;
    EXPECT_FALSE(fs::exists(scratch.file("elsewhere/title.bmp")));
}

// A player's copy of the data set that went wrong: the game names what is
// missing, on stderr and in its box, and ends with a failure status. The
// copy is hard links to the installed files, less the folders left out
// (linked folders would lead `..` back into the installed set).
TEST_F(InstalledTest, AnIncompleteDataFolderIsNamedAndTheStartFails)
{
    struct Case {
        std::vector<const char*> missing;
        const char* named; // what the message must name
    };
    const Case cases[] = {
        {{"Character"}, "Character\\Player\\"},
        {{"Sound", "Movie"}, "Sound\\Voice\\"},
        {{"Effect"}, "Effect"},
        {{"Arcade", "Character", "Effect", "Map", "Movie", "Sound"}, "Effect"},
    };
    const fs::path installed = fs::path(prefix) / "share/quorvane/Data";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("without ") + c.missing.front() + (c.missing.size() > 1 ? " and more" : ""));
        const std::string home = scratch.file("broken");
        fs::remove_all(home);
        fs::create_directories(home + "/quorvane/Data");
        for (const auto& e : fs::directory_iterator(installed)) {
            const std::string name = e.path().filename().string();
            if (std::find(c.missing.begin(), c.missing.end(), name) == c.missing.end())
                fs::copy(e.path(), home + "/quorvane/Data/" + name,
                         fs::copy_options::recursive | fs::copy_options::create_hard_links);
        }
        // The installed set stays where the program finds its own: the broken
        // copy comes first all the same.
        const Ran ran = Shell("cd " + Quote(scratch.file("elsewhere")) + " && " +
                              Headless(scratch.file("none"), home) + "timeout 120 " + Quote(prefix + "/bin/quorvane"));
        EXPECT_NE(ran.status, 0) << ran.output;
        EXPECT_NE(ran.status, 124) << "the game ends by itself\n" << ran.output;
        // The box's own text (its stderr echo) and the program's line with the whole path.
        EXPECT_NE(ran.output.find(std::string("[Error] ") + c.named), std::string::npos) << ran.output;
        EXPECT_NE(ran.output.find("quorvane: " + home + "/quorvane/Data"), std::string::npos) << ran.output;
    }
}

// Every start that fails ends with a failure status, without --title-frame
// to make it so: no data anywhere, an empty data folder, one whose loading
// pack cannot be opened.
TEST_F(InstalledTest, EveryFailedStartEndsWithAFailureStatus)
{
    const std::string home = scratch.file("home");
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"no data folder", [] {}},
        {"an empty data folder", [&] { fs::create_directories(home + "/quorvane/Data"); }},
        {"a broken loading pack",
         [&] {
             fs::create_directories(home + "/quorvane/Data/Console");
             std::ofstream(home + "/quorvane/Data/Console/Load.gpk") << "not a pack";
         }},
    };
    fs::remove_all(prefix + "/share/quorvane");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::create_directories(home);
        c.make();
        const Ran ran = Shell("cd " + Quote(scratch.file("elsewhere")) + " && " + Headless(scratch.file("none"), home) +
                              "timeout 120 " + Quote(prefix + "/bin/quorvane"));
        EXPECT_NE(ran.status, 0) << ran.output;
        EXPECT_NE(ran.status, 124) << ran.output;
        EXPECT_NE(ran.output.find("Load.gpk"), std::string::npos) << ran.output;
    }
}

// The data set installed with the program, found from the program's own
// place under a prefix no data folder variable names; a folder
// QUORVANE_DATA names comes before it and every other.
TEST_F(InstalledTest, TheProgramFindsItsOwnDataAndQuorvaneDataComesFirst)
{
    Picture frame;
    Ran ran = StartGame(prefix + "/bin/quorvane", scratch.file("none"), scratch.file("home"), &frame);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_TRUE(ShowsTheTitle(frame));

    // A named folder without the data set: chosen, so the start fails on it.
    fs::create_directories(scratch.file("chosen/Console"));
    ran = Shell("cd " + Quote(scratch.file("elsewhere")) + " && " + Headless(prefix + "/share", scratch.file("home")) +
                "QUORVANE_DATA=" + Quote(scratch.file("chosen")) + " timeout 120 " + Quote(prefix + "/bin/quorvane"));
    EXPECT_NE(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("Load.gpk"), std::string::npos) << ran.output;
}

TEST_F(InstalledTest, TheSettingsToolWritesTheConfigDatTheInstalledGameReads)
{
    // The installed tool on a virtual X display (Qt's own window system,
    // as on a desktop), clicked as a person does: the screen size box,
    // two steps up to 640x480, Save, Exit. No window manager runs, so keys
    // go to the window under the pointer.
    const std::string home = m_home.path();
    const std::string script =
        Quote(prefix + "/bin/quorvane-config") + " & tool=$!; " +
        "w=$(xdotool search --sync --onlyvisible --name '^Quorvane Config Tool$' | head -n 1); "
        "eval $(xdotool getwindowgeometry --shell $w); "
        "xdotool mousemove --window $w 204 57 click 1; sleep 1; xdotool key Escape; sleep 0.5; "
        "xdotool key Up Up; sleep 0.5; "
        "xdotool mousemove --window $w $((WIDTH - 143)) $((HEIGHT - 22)) click 1; sleep 1; "
        "xdotool mousemove --window $w $((WIDTH - 56)) $((HEIGHT - 22)) click 1; "
        "wait $tool";
    const Ran tool = Shell("env -u QUORVANE_DATA -u SDL_VIDEODRIVER QT_QPA_PLATFORM=xcb QUORVANE_SOUND_OUTPUT=null "
                           "XDG_DATA_HOME=" + Quote(home) + " HOME=" + Quote(home) +
                           " timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' sh -c " + Quote(script));
    ASSERT_EQ(tool.status, 0) << "the tool ends by its Exit button\n" << tool.output;
    ASSERT_TRUE(Exists(ConfigPath())) << tool.output;
    CSaveData saved;
    saved.ReadConfig();
    ASSERT_EQ(saved.GetConfig()->screenSize, 0) << "640x480 saved\n" << tool.output;

    // The installed game opens at the saved size: its title frame is 640x480.
    Picture frame;
    const Ran ran = StartGame(prefix + "/bin/quorvane", prefix + "/share", home, &frame);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(frame.width, 640u);
    EXPECT_EQ(frame.height, 480u);
    EXPECT_TRUE(ShowsTheTitle(frame));
}

// The Debian packages, made by CPack from the same build, checked by
// lintian and unpacked into a scratch root as dpkg would lay them out.
TEST(PackageTest, TheDebianPackagesPassLintianUnpackAndTheirGameShowsTheTitle)
{
    qtest::TempDir scratch;
    const std::string out = scratch.file("package");
    // The maintainer is the packager's setting; without one CPack stops.
    const Ran nobody = Shell("cd " + Quote(QUORVANE_BUILD_DIR) + " && env -u DEBEMAIL -u DEBFULLNAME " +
                             QUORVANE_CPACK + " -G DEB -B " + Quote(scratch.file("nobody")) +
                             " -D CPACK_DEBIAN_PACKAGE_MAINTAINER= -D CPACK_PACKAGE_CONTACT=");
    EXPECT_NE(nobody.status, 0) << nobody.output;
    EXPECT_NE(nobody.output.find("no maintainer"), std::string::npos) << nobody.output;

    const Ran pack = Shell("cd " + Quote(QUORVANE_BUILD_DIR) + " && " + QUORVANE_CPACK + " -G DEB -B " + Quote(out) +
                           " -D 'CPACK_DEBIAN_PACKAGE_MAINTAINER=Quorvane Packager <packager@quorvane.org>'");
    ASSERT_EQ(pack.status, 0) << pack.output;
    const std::string deb = out + "/quorvane_" QUORVANE_VERSION "_amd64.deb";
    const std::string dataDeb = out + "/quorvane-data_" QUORVANE_VERSION "_all.deb";
    ASSERT_TRUE(fs::exists(deb)) << pack.output;
    ASSERT_TRUE(fs::exists(dataDeb)) << pack.output;

    const Ran fields = Shell("dpkg-deb -f " + Quote(deb) + " Package Version Architecture Maintainer Depends Description");
    ASSERT_EQ(fields.status, 0) << fields.output;
    EXPECT_NE(fields.output.find("Package: quorvane\n"), std::string::npos) << fields.output;
    EXPECT_NE(fields.output.find("Architecture: amd64\n"), std::string::npos) << fields.output;
    EXPECT_NE(fields.output.find("Maintainer: Quorvane Packager <packager@quorvane.org>\n"), std::string::npos)
        << fields.output;
    EXPECT_NE(fields.output.find("quorvane-data (= " QUORVANE_VERSION ")"), std::string::npos) << fields.output;
    EXPECT_EQ(fields.output.find(';'), std::string::npos) << "no list separators leak into the fields\n"
                                                           << fields.output;
    // What dpkg-shlibdeps found the programs link.
    for (const char* library : {"libsdl2-2.0-0", "libepoxy0", "libqt6widgets6", "libvorbisfile3", "libavcodec59",
                                "libfreetype6", "libc6"})
        EXPECT_NE(fields.output.find(library), std::string::npos) << library << " missing from\n" << fields.output;
    const Ran dataFields = Shell("dpkg-deb -f " + Quote(dataDeb) + " Package Architecture Depends");
    EXPECT_NE(dataFields.output.find("Package: quorvane-data\n"), std::string::npos) << dataFields.output;
    EXPECT_NE(dataFields.output.find("Architecture: all\n"), std::string::npos) << dataFields.output;
    EXPECT_EQ(dataFields.output.find("Depends"), std::string::npos) << dataFields.output;

    // No error and no warning; what lintian only tells for information may
    // stay, but not that a hardening (fortified calls, bind-now) is missing.
    const Ran lintian = Shell("lintian -I --tag-display-limit 0 " + Quote(deb) + " " + Quote(dataDeb));
    std::istringstream lines(lintian.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
        EXPECT_EQ(line.find("hardening-"), std::string::npos) << line;
    }
    EXPECT_EQ(lintian.status, 0) << lintian.output;

    const std::string root = scratch.file("root");
    for (const std::string& package : {deb, dataDeb}) {
        const Ran unpack = Shell("dpkg -x " + Quote(package) + " " + Quote(root));
        ASSERT_EQ(unpack.status, 0) << unpack.output;
    }
    for (const char* file :
         {"usr/games/quorvane", "usr/games/quorvane-config", "usr/share/quorvane/Data/Console/Load.gpk",
          "usr/share/applications/quorvane.desktop", "usr/share/man/man6/quorvane.6.gz",
          "usr/share/man/man6/quorvane-config.6.gz", "usr/share/icons/hicolor/256x256/apps/quorvane.png",
          "usr/share/metainfo/" QUORVANE_APPSTREAM_ID ".metainfo.xml", "usr/share/doc/quorvane/copyright",
          "usr/share/doc/quorvane/changelog.gz", "usr/share/doc/quorvane-data/copyright",
          "usr/share/doc/quorvane-data/changelog.gz"})
        EXPECT_TRUE(fs::exists(fs::path(root) / file)) << file;
    EXPECT_FALSE(fs::exists(fs::path(root) / "usr/bin"));
    // Built with the stack protector, which lintian does not look for.
    for (const char* program : {"usr/games/quorvane", "usr/games/quorvane-config"}) {
        const Ran symbols = Shell("objdump -T " + Quote(root + "/" + program));
        EXPECT_NE(symbols.output.find("__stack_chk_fail"), std::string::npos) << program;
    }

    // Started from another folder with no data folder variable: the game in
    // /usr/games finds the data installed beside it.
    fs::create_directories(scratch.file("elsewhere"));
    const Ran ran = Shell("cd " + Quote(scratch.file("elsewhere")) + " && " +
                          Headless(scratch.file("none"), scratch.file("home")) + "timeout 120 " +
                          Quote(root + "/usr/games/quorvane") + " --title-frame title.bmp");
    ASSERT_EQ(ran.status, 0) << ran.output;
    Picture frame;
    ASSERT_TRUE(ReadPicture(scratch.file("elsewhere/title.bmp"), &frame));
    EXPECT_TRUE(ShowsTheTitle(frame));
}

} // namespace
