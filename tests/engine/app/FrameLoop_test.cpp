// Runs the frame-loop program on the offscreen driver.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Program()
{
    char exe[4096] = {};
    // readlink writes no NUL at the end and returns the byte count, so the path is built from n
    // and one byte of the buffer is kept back.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    // build/tests/test_engine_graphics -> build/tools/frameloop/frameloop
    path.erase(path.find_last_of('/'));
    // The first cut drops the file name and this one drops the tests folder, which leaves the
    // build root.
    path.erase(path.find_last_of('/'));
    return path + "/tools/frameloop/frameloop";
}

TEST(FrameLoop, PacesAndPresentsTheRequestedFrames)
{
    const std::string program = Program();
    // Checked before the shell runs, so a program that was not built is reported by its path
    // instead of as a shell exit status.
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    const std::string cmd = "SDL_VIDEODRIVER=offscreen MESA_SHADER_CACHE_DISABLE=true '" + program + "' 30";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::array<char, 256> line{};
    std::string out;
    while (fgets(line.data(), line.size(), p) != nullptr)
        out += line.data();
    const int status = pclose(p);
    // pclose returns a wait status, not an exit code, so it is unpacked in two steps: first that
    // the program ended by itself, then its code.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;
    long frames = 0, presents = 0;
    unsigned elapsed = 0, period = 0;
    // sscanf returns how many fields it converted, so 4 means that all the fields were there in
    // this order.
    ASSERT_EQ(std::sscanf(out.c_str(), "frames=%ld presents=%ld elapsed_ms=%u period_ms=%u", &frames, &presents,
                          &elapsed, &period),
              4)
        << out;
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(presents, 30);
    // Thirty frames have 29 gaps between them, so the floor below is 16 * 29 = 464 ms. There is no
    // upper limit, because a busy machine may take longer.
    EXPECT_EQ(period, 16u);
    // Each frame waits for the period, so the run cannot be shorter than this.
    EXPECT_GE(elapsed, 16u * 29u);
}

TEST(FrameLoop, RefusesABadFrameCount)
{
    const std::string cmd = "SDL_VIDEODRIVER=offscreen MESA_SHADER_CACHE_DISABLE=true '" + Program() + "' many 2>/dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // A shell that cannot find the program exits with 127, so 2 can be told apart from a missing
    // program.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
