// The programs' message boxes under a real X server, shown as the programs
// show them, while the session ends the program: a SIGTERM (the session's
// logout, `kill`) or the close of the game's window must end it as a quit
// does, not wait for someone to press OK.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Last: Xlib's macros would rename what the headers above declare.
#include "game/desktop/DesktopProcess.h"

#include <X11/Xlib.h>

namespace {

using namespace desktop;
namespace fs = std::filesystem;

// The viewable top-level windows of that title.
std::vector<Window> ViewableWindows(Display* display, const char* title)
{
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) == 0 || name == nullptr)
            continue;
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes a{};
        if (match && XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// What a window manager sends when the person clicks the window's close box.
void ClickCloseBox(Display* display, Window window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
    XFlush(display);
}

// Names in the save folder that are no save: what a write cut short leaves.
std::vector<std::string> Leftovers(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name != "Config.dat" && name != "Record.dat")
            names.push_back(name);
    }
    return names;
}

class UnderXServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_server.Name().empty())
            GTEST_SKIP() << "Xvfb does not start here";
        m_display = XOpenDisplay(m_server.Name().c_str());
        ASSERT_NE(m_display, nullptr);
        XSetErrorHandler(IgnoreVanishedWindow);
    }
    void TearDown() override
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    std::vector<std::string> Environment() const
    {
        auto env = BareEnvironment(m_home);
        env.push_back("DISPLAY=" + m_server.Name());
        return env;
    }
    std::string SaveFolder() const { return m_home.file("share/Velmorin/ZRK"); }

    qtest::TempDir m_home;
    XServer m_server;
    Display* m_display = nullptr;
};

// ---- The game ----

enum class Ending { Sigterm, CloseWindow };

struct GameBoxCase {
    const char* name;
    const char* missing; // the data set's file taken away, under Data; null: none, and no box
    const char* text;    // what the box says (stderr has it too)
    Ending ending;
    int status; // the run's own: 1 after a failed start
};

class GameUnderItsBox : public UnderXServer, public ::testing::WithParamInterface<GameBoxCase> {
protected:
    // The build's data set, each file linked, less the one the case takes away.
    std::string DataWithout(const char* missing)
    {
        const fs::path built = fs::canonical(fs::path(QUORVANE_GAME).parent_path() / "Data");
        const fs::path copy = m_home.file("Data");
        fs::create_directories(copy);
        for (const auto& entry : fs::recursive_directory_iterator(built)) {
            const fs::path to = copy / fs::relative(entry.path(), built);
            if (entry.is_directory())
                fs::create_directories(to);
            else
                fs::create_symlink(entry.path(), to);
        }
        if (missing != nullptr) {
            EXPECT_TRUE(fs::remove(copy / missing)) << missing;
        }
        return copy.string();
    }
};

TEST_P(GameUnderItsBox, EndsAsAQuitDoesAndKeepsItsSaves)
{
    const GameBoxCase& c = GetParam();
    auto env = Environment();
    env.push_back("QUORVANE_DATA=" + DataWithout(c.missing));
    Program game(QUORVANE_GAME, {}, env, m_home.file("out.txt"));

    // The box on the screen, over the game's window; without one, the boot
    // has read the saves.
    Window window = 0;
    ASSERT_TRUE(Until(game, [&] {
        const auto windows = ViewableWindows(m_display, "ZRK");
        window = windows.empty() ? 0 : windows.front();
        if (window == 0)
            return false;
        if (c.missing == nullptr)
            return FileIdentity(SaveFolder() + "/Record.dat") != 0;
        return !ViewableWindows(m_display, "Error").empty();
    })) << game.Output();
    if (c.text != nullptr) {
        EXPECT_NE(game.Output().find(c.text), std::string::npos) << game.Output();
    }
    // The boot read the saves before the failure; the quit writes them back.
    const ino_t config = FileIdentity(SaveFolder() + "/Config.dat");
    const ino_t record = FileIdentity(SaveFolder() + "/Record.dat");

    if (c.ending == Ending::Sigterm) {
        ASSERT_TRUE(Until(game, [&] { return Catches(game.Pid(), SIGTERM); })) << game.Output();
        ASSERT_EQ(::kill(game.Pid(), SIGTERM), 0);
    } else {
        ClickCloseBox(m_display, window);
    }
    ASSERT_TRUE(game.Wait()) << "the game waits for OK under its box\n" << game.Output();
    ASSERT_TRUE(game.Exited()) << "ended by the signal, not by the game\n" << game.Output();
    // The run's own status: that of a failed start, as after OK.
    EXPECT_EQ(game.ExitCode(), c.status) << game.Output();

    const ino_t configAfter = FileIdentity(SaveFolder() + "/Config.dat");
    const ino_t recordAfter = FileIdentity(SaveFolder() + "/Record.dat");
    EXPECT_NE(configAfter, 0u);
    EXPECT_NE(recordAfter, 0u);
    EXPECT_NE(configAfter, config) << "Config.dat was not written at the end";
    EXPECT_NE(recordAfter, record) << "Record.dat was not written at the end";
    EXPECT_TRUE(SavesReadWhole(m_home.file("share"))) << "a save is damaged";
    EXPECT_TRUE(Leftovers(SaveFolder()).empty()) << Leftovers(SaveFolder()).front();
}

// The boot's own box comes from the main thread before the loading starts;
// the loading thread's box is handed to the main thread to show.
constexpr char kBootText[] = "Data\\Console\\Load.gpk\xE3\x81\x8C\xE9\x96\x8B\xE3\x81\x91\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";
constexpr char kLoadingText[] = "Console\\Data.gpk\xE3\x81\x8C\xE9\x96\x8B\xE3\x81\x91\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";

INSTANTIATE_TEST_SUITE_P(Boxes, GameUnderItsBox,
                         ::testing::Values(GameBoxCase{"NoBoxSigterm", nullptr, nullptr, Ending::Sigterm, 0},
                                           GameBoxCase{"NoBoxWindowClosed", nullptr, nullptr, Ending::CloseWindow, 0},
                                           GameBoxCase{"BootBoxSigterm", "Console/Load.gpk", kBootText,
                                                       Ending::Sigterm, 1},
                                           GameBoxCase{"BootBoxWindowClosed", "Console/Load.gpk", kBootText,
                                                       Ending::CloseWindow, 1},
                                           GameBoxCase{"LoadingBoxSigterm", "Console/Data.gpk", kLoadingText,
                                                       Ending::Sigterm, 1},
                                           GameBoxCase{"LoadingBoxWindowClosed", "Console/Data.gpk", kLoadingText,
                                                       Ending::CloseWindow, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The settings tool ----

constexpr char kToolTitle[] = "Quorvane Config Tool";

struct ToolCase {
    const char* name;
    bool damagedConfig; // Config.dat unreadable: the tool says so in a box
};

class ToolUnderSigterm : public UnderXServer, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolUnderSigterm, EndsAsWithoutABox)
{
    const ToolCase& c = GetParam();
    if (c.damagedConfig) {
        fs::create_directories(SaveFolder());
        std::ofstream(SaveFolder() + "/Config.dat", std::ios::binary) << std::string(100, '\x5A');
    }
    Program tool(QUORVANE_CONFIG, {}, Environment(), m_home.file("out.txt"));
    // The main dialog, and the box over it, which has the same title.
    const std::size_t windows = c.damagedConfig ? 2 : 1;
    ASSERT_TRUE(Until(tool, [&] { return ViewableWindows(m_display, kToolTitle).size() == windows; }))
        << tool.Output();
    if (c.damagedConfig) {
        EXPECT_NE(tool.Output().find(std::string("[") + kToolTitle + "] Config.dat"), std::string::npos)
            << tool.Output();
    }

    // SDL's handler comes with the pads' input, after the dialog shows.
    ASSERT_TRUE(Until(tool, [&] { return Catches(tool.Pid(), SIGTERM); })) << tool.Output();
    ASSERT_EQ(::kill(tool.Pid(), SIGTERM), 0);
    ASSERT_TRUE(tool.Wait()) << "the tool keeps running\n" << tool.Output();
    ASSERT_TRUE(tool.Exited()) << "ended by the signal, not by the tool\n" << tool.Output();
    EXPECT_EQ(tool.ExitCode(), 0) << tool.Output();
}

INSTANTIATE_TEST_SUITE_P(Boxes, ToolUnderSigterm,
                         ::testing::Values(ToolCase{"NoBox", false}, ToolCase{"DamagedFileBox", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
