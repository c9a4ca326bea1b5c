// Runs the application framework's frame loop program on the offscreen driver.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Finds the program relative to the running test binary, so the current directory does not matter.
// Two path parts are cut off, the file name and its folder.
std::string Program()
{
    char exe[4096] = {};
    // readlink adds no terminator, so the returned length sets the end of the path.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    // build/tests/test_engine_graphics -> build/tools/apploop/apploop
    path.erase(path.find_last_of('/'));
    path.erase(path.find_last_of('/'));
    return path + "/tools/apploop/apploop";
}

// The exit code stays -1 when the program could not be started or was ended by a signal.
struct LoopRun {
    int exitCode = -1;
    std::string out;
    long frames = 0, updates = 0, waits = 0, ticks = 0;
    int quit = 0;
    unsigned elapsed = 0;
    char text[64] = {};
};

// Runs the program through the shell with offscreen video and no sound output, collects what it
// prints and reads the counters from the summary line.
LoopRun RunLoop(const std::string& args)
{
    LoopRun r;
    const std::string program = Program();
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    const std::string cmd = "SDL_VIDEODRIVER=offscreen QUORVANE_SOUND_OUTPUT=null MESA_SHADER_CACHE_DISABLE=true '" +
                            program + "' " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), p) != nullptr)
        r.out += line.data();
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The text field may be empty, and then only six values are converted; that is why six are
    // enough below. The width 63 leaves room for the terminator.
    const int got = std::sscanf(r.out.c_str(), "frames=%ld updates=%ld waits=%ld ticks=%ld quit=%d elapsed_ms=%u text=%63s",
                                &r.frames, &r.updates, &r.waits, &r.ticks, &r.quit, &r.elapsed, r.text);
    EXPECT_GE(got, 6) << r.out;
    return r;
}

// Thirty frames have 29 gaps between them, so the run must last at least 16 * 29 = 464 ms.
TEST(AppLoop, PacedFramesThenTheCloseQuits)
{
    const LoopRun r = RunLoop("30");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.frames, 30);
    EXPECT_EQ(r.updates, 30);
    EXPECT_EQ(r.waits, 30);
    EXPECT_EQ(r.ticks, 0);
    EXPECT_EQ(r.quit, 1);
    // Typed characters went through the window procedure to the field.
    EXPECT_STREQ(r.text, "hi");
    // Each frame waited for the 16 ms period.
    EXPECT_GE(r.elapsed, 16u * 29u);
}

TEST(AppLoop, AFrameAfterASkippedDrawDoesNotWait)
{
    const LoopRun r = RunLoop("30 3");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.frames, 30);
    // Draws 3, 6, ... 27 were skipped, so the frame after each only ticked.
    EXPECT_EQ(r.ticks, 9);
    // The 30 frames split into 9 that only ticked and 21 that waited.
    EXPECT_EQ(r.waits, 21);
    EXPECT_EQ(r.quit, 1);
}

TEST(AppLoop, BadArgumentsAreRefused)
{
    const std::string cmd = "'" + Program() + "' nonsense 2>/dev/null";
    // The value from system is a wait status, so it has to be unpacked before the exit code can be
    // compared.
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
