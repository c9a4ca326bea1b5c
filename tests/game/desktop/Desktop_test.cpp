// The built programs started as a desktop starts them, each in a process of
// its own: with no display at all, with one that cannot be reached, and under
// a real X server (Xvfb), which then goes away under the running game.
#include "game/save/SaveData.h"
#include "support/TempDir.h"
#include "tools/sampledata/Icons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Last: Xlib's macros would rename what the headers above declare.
#include "game/desktop/DesktopProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace desktop;

struct NoDisplayCase {
    const char* name;
    const char* program;
    const char* variable; // the one that would name a driver by hand
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoOnStderrAndEndsWithAFailure)
{
    qtest::TempDir home;
    Program p(GetParam().program, {}, BareEnvironment(home), home.file("out.txt"));
    ASSERT_TRUE(p.Wait()) << GetParam().name << " keeps running without a display";
    // Ended by itself, not aborted by a toolkit.
    ASSERT_TRUE(p.Exited()) << p.Output();
    EXPECT_NE(p.ExitCode(), 0);
    const std::string out = p.Output();
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    EXPECT_NE(out.find("DISPLAY"), std::string::npos) << out;
    EXPECT_NE(out.find("WAYLAND_DISPLAY"), std::string::npos) << out;
    EXPECT_NE(out.find(GetParam().variable), std::string::npos) << out;
    // Nothing was written for a start that never happened.
    EXPECT_FALSE(std::filesystem::exists(home.file("share/Velmorin")));
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDisplay,
                         ::testing::Values(NoDisplayCase{"Game", QUORVANE_GAME, "SDL_VIDEODRIVER"},
                                           NoDisplayCase{"SettingsTool", QUORVANE_CONFIG, "QT_QPA_PLATFORM"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stale DISPLAY (a session under ssh or tmux that outlived its desktop):
// each program names the display it could not reach, in the same words, and
// fails by itself, not aborted by a toolkit.
class UnreachableDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(UnreachableDisplay, NamesItAndEndsWithStatusOne)
{
    // No server listens on a display number this high.
    ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X4711"));
    qtest::TempDir home;
    auto env = BareEnvironment(home);
    env.push_back("DISPLAY=:4711");
    Program p(GetParam().program, {}, env, home.file("out.txt"));
    ASSERT_TRUE(p.Wait()) << p.Output();
    ASSERT_TRUE(p.Exited()) << p.Output();
    EXPECT_EQ(p.ExitCode(), 1) << p.Output();
    const std::string name = std::filesystem::path(GetParam().program).filename().string();
    EXPECT_NE(p.Output().find(name + ": cannot reach the display :4711."), std::string::npos) << p.Output();
    EXPECT_FALSE(std::filesystem::exists(home.file("share/Velmorin")));
}

INSTANTIATE_TEST_SUITE_P(Programs, UnreachableDisplay,
                         ::testing::Values(NoDisplayCase{"Game", QUORVANE_GAME, "SDL_VIDEODRIVER"},
                                           NoDisplayCase{"SettingsTool", QUORVANE_CONFIG, "QT_QPA_PLATFORM"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NamedDriver, OffscreenStillRunsTheGame)
{
    qtest::TempDir home;
    auto env = BareEnvironment(home);
    env.push_back("SDL_VIDEODRIVER=offscreen");
    Program p(QUORVANE_GAME, {"--title-frame", home.file("title.bmp")}, env, home.file("out.txt"));
    ASSERT_TRUE(p.Wait());
    ASSERT_TRUE(p.Exited());
    EXPECT_EQ(p.ExitCode(), 0) << p.Output();
    EXPECT_GT(std::filesystem::file_size(home.file("title.bmp")), 1024u * 768u);
}

TEST(NamedDriver, OneThatDoesNotStartIsNamedAndTheGameEnds)
{
    qtest::TempDir home;
    auto env = BareEnvironment(home);
    env.push_back("DISPLAY=:4711");
    env.push_back("SDL_VIDEODRIVER=nosuch");
    Program p(QUORVANE_GAME, {}, env, home.file("out.txt"));
    ASSERT_TRUE(p.Wait());
    ASSERT_TRUE(p.Exited()) << p.Output();
    EXPECT_EQ(p.ExitCode(), 1);
    EXPECT_NE(p.Output().find("quorvane: the video driver named in SDL_VIDEODRIVER did not start"), std::string::npos)
        << p.Output();
}

// Whether the window shows anything but black: the first frame the game
// presents is black, the boot's (after the saves are read) is not.
bool ShowsAPicture(Display* display, Window window)
{
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0 || a.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool lit = false;
    for (int y = 0; y < a.height && !lit; y += 7)
        for (int x = 0; x < a.width && !lit; x += 7)
            lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
    XDestroyImage(image);
    return lit;
}

class UnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_server.Name().empty())
            GTEST_SKIP() << "Xvfb does not start here";
        ASSERT_NO_FATAL_FAILURE(BeforeTheGame());
        auto env = BareEnvironment(m_home);
        env.push_back("DISPLAY=" + m_server.Name());
        m_game = std::make_unique<Program>(QUORVANE_GAME, std::vector<std::string>{}, env, m_home.file("out.txt"));
        m_display = XOpenDisplay(m_server.Name().c_str());
        ASSERT_NE(m_display, nullptr);
        XSetErrorHandler(IgnoreVanishedWindow);
        ASSERT_TRUE(Until(*m_game, [this] {
            m_window = FindWindow(m_display, DefaultRootWindow(m_display), "ZRK");
            return m_window != 0;
        })) << m_game->Output();
    }
    void TearDown() override
    {
        if (m_display != nullptr && !m_serverGone)
            XCloseDisplay(m_display);
    }
    // What the player had done before starting the game.
    virtual void BeforeTheGame() {}

    qtest::TempDir m_home;
    XServer m_server;
    std::unique_ptr<Program> m_game;
    Display* m_display = nullptr;
    Window m_window = 0;
    bool m_serverGone = false;
};

TEST_F(UnderX, TheWindowShowsTheGamesIcon)
{
    const Atom icon = XInternAtom(m_display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(m_display, m_window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                                 &after, &data),
              Success);
    ASSERT_NE(data, nullptr) << "the window has no icon";
    // Width, height, then ARGB rows; Xlib hands 32-bit items out as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    ASSERT_GE(count, 2u);
    const unsigned long w = items[0], h = items[1];
    ASSERT_EQ(count, 2 + w * h);
    // The desktop icon's drawing at that size, pixel for pixel.
    const auto drawn = sample::DrawIcon(sample::IconKind::Game, static_cast<int>(w));
    ASSERT_EQ(w, h);
    ASSERT_EQ(drawn.size(), w * h);
    int opaque = 0, different = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const auto shown = static_cast<std::uint32_t>(items[2 + i] & 0xFFFFFFFFu);
        different += shown != drawn[i] ? 1 : 0;
        opaque += (shown >> 24) == 0xFF ? 1 : 0;
    }
    XFree(data);
    EXPECT_EQ(different, 0);
    // A tile with transparent corners, not an empty picture.
    EXPECT_GT(opaque, static_cast<int>(w * h / 2));
    EXPECT_LT(opaque, static_cast<int>(w * h));
}

TEST_F(UnderX, WhenTheServerGoesTheGameEndsAndKeepsItsSaves)
{
    // Past the boot, which reads the saves a quit writes back.
    ASSERT_TRUE(Until(*m_game, [this] { return ShowsAPicture(m_display, m_window); })) << m_game->Output();
    const std::string saves = m_home.file("share/Velmorin/ZRK");
    const ino_t config = FileIdentity(saves + "/Config.dat");
    const ino_t record = FileIdentity(saves + "/Record.dat");
    m_serverGone = true;
    m_server.End();
    ASSERT_TRUE(m_game->Wait()) << "the game outlives its display";
    ASSERT_TRUE(m_game->Exited()) << m_game->Output();
    EXPECT_NE(m_game->ExitCode(), 0);
    EXPECT_NE(m_game->Output().find("the display went away"), std::string::npos) << m_game->Output();
    // Written again, as a quit writes them.
    const ino_t configAfter = FileIdentity(saves + "/Config.dat");
    const ino_t recordAfter = FileIdentity(saves + "/Record.dat");
    EXPECT_NE(configAfter, 0u);
    EXPECT_NE(recordAfter, 0u);
    EXPECT_NE(configAfter, config);
    EXPECT_NE(recordAfter, record);
}

// The player unticked "windowed" in the settings before: on a screen of
// 1280 x 1024 only (the X server's one mode) the game covers it, its 4:3
// picture scaled to the full width with black bars above and below.
class UnderXFullScreen : public UnderX {
protected:
    void BeforeTheGame() override
    {
        // Written as the settings tool writes it, into the player's folder.
        const char* oldHome = std::getenv("XDG_DATA_HOME");
        const std::string keep = oldHome != nullptr ? oldHome : "";
        setenv("XDG_DATA_HOME", m_home.file("share").c_str(), 1);
        CSaveData settings;
        settings.ReadConfig();
        settings.GetConfig()->windowed = 0;
        const bool written = settings.WriteConfig();
        if (oldHome != nullptr)
            setenv("XDG_DATA_HOME", keep.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        ASSERT_TRUE(written);
    }
};

TEST_F(UnderXFullScreen, TheGameCoversTheScreenWithItsPictureScaledInProportion)
{
    const int sw = DisplayWidth(m_display, DefaultScreen(m_display));
    const int sh = DisplayHeight(m_display, DefaultScreen(m_display));
    ASSERT_EQ(sw, 1280);
    ASSERT_EQ(sh, 1024);
    XWindowAttributes a{};
    ASSERT_TRUE(Until(*m_game, [&] {
        // A window gone is looked for again: the first one found may have
        // been a passing one of the same name.
        if (XGetWindowAttributes(m_display, m_window, &a) == 0) {
            m_window = FindWindow(m_display, DefaultRootWindow(m_display), "ZRK");
            return false;
        }
        return a.width == sw && a.height == sh && ShowsAPicture(m_display, m_window);
    })) << "the window stays " << a.width << " x " << a.height << "\n"
        << m_game->Output();
    int x = -1, y = -1;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // The mode stays the screen's own.
    EXPECT_EQ(DisplayWidth(m_display, DefaultScreen(m_display)), 1280);

    // 1024 x 768 at 1.25 is 1280 x 960, from row 32. The first lit frame
    // may be the loading's few words, and a black one may pass before the
    // title: the count is taken once the title's picture is up.
    int litOnBars = 0, litInside = 0;
    const auto count = [&] {
        XImage* image = XGetImage(m_display, m_window, 0, 0, 1280, 1024, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        litOnBars = 0;
        litInside = 0;
        for (int row = 0; row < 1024; ++row)
            for (int col = 0; col < 1280; ++col) {
                const bool lit = (XGetPixel(image, col, row) & 0xFFFFFF) != 0;
                if (row < 32 || row >= 992)
                    litOnBars += lit ? 1 : 0;
                else
                    litInside += lit ? 1 : 0;
            }
        XDestroyImage(image);
        return litInside > 1280 * 960 / 4;
    };
    EXPECT_TRUE(Until(*m_game, count)) << m_game->Output();
    EXPECT_EQ(litOnBars, 0);
    EXPECT_GT(litInside, 1280 * 960 / 4);
    EXPECT_TRUE(m_game->Running()) << m_game->Output();
}

} // namespace
