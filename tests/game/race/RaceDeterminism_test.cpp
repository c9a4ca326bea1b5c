// The determinism harness: the same race (scripted pads, or four computer
// racers) in two processes at two window sizes must give the same state
// hash on every frame, and one different input must show.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 3600;

struct Run {
    std::vector<std::string> lines;
    int status = -1;
};

// The harness's lines on the sample stage with these extra arguments.
Run RaceHash(const std::string& extra)
{
    const std::string command = std::string("'") + QUORVANE_RACEHASH + "' --data '" + QUORVANE_SAMPLE_DATA +
                                "' --frames " + std::to_string(kFrames) + " " + extra;
    Run run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 128> line{};
    while (std::fgets(line.data(), line.size(), pipe) != nullptr)
        run.lines.emplace_back(line.data());
    run.status = pclose(pipe);
    return run;
}

// Both at once, as two machines would run them.
std::pair<Run, Run> RacePair(const std::string& a, const std::string& b)
{
    auto first = std::async(std::launch::async, RaceHash, a);
    Run second = RaceHash(b);
    return {first.get(), second};
}

// The first frame whose lines differ, or -1.
int FirstDifference(const Run& a, const Run& b)
{
    const std::size_t n = std::min(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a.lines[i] != b.lines[i])
            return static_cast<int>(i);
    return a.lines.size() == b.lines.size() ? -1 : static_cast<int>(n);
}

TEST(RaceDeterminism, TwoProcessesAtTwoWindowSizesHashEveryFrameAlike)
{
    for (const char* race : {"--stage 0", "--stage 5", "--stage 0 --computers", "--stage 5 --computers"}) {
        SCOPED_TRACE(race);
        const std::string s = race;
        const auto [small, large] = RacePair(s + " --size 640x480", s + " --size 1280x960");
        ASSERT_EQ(small.status, 0);
        ASSERT_EQ(large.status, 0);
        ASSERT_EQ(small.lines.size(), static_cast<std::size_t>(kFrames));
        EXPECT_EQ(FirstDifference(small, large), -1);
        // A race that stood still would pass too: the state must move.
        EXPECT_NE(small.lines.front().substr(small.lines.front().find(' ')),
                  small.lines.back().substr(small.lines.back().find(' ')));
    }
}

TEST(RaceDeterminism, OneDifferentInputShowsFromItsFrameOn)
{
    const int at = 600;
    const auto [plain, changed] =
        RacePair("--stage 0 --size 640x480", "--stage 0 --size 640x480 --perturb " + std::to_string(at) + ":2");
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(changed.status, 0);
    const int first = FirstDifference(plain, changed);
    EXPECT_GE(first, at) << "nothing may differ before the different input";
    EXPECT_NE(first, -1) << "the harness must see one different input";
}

TEST(RaceDeterminism, ALocalRaceRunThroughTheGamesScenesHashesAlikeInTwoProcesses)
{
    // The whole game: boot, title, the director's race start, its frame and HUD.
    for (const char* race : {"--scenes --stage 0", "--scenes --stage 5 --computers"}) {
        SCOPED_TRACE(race);
        const auto [first, second] = RacePair(race, race);
        ASSERT_EQ(first.status, 0);
        ASSERT_EQ(second.status, 0);
        ASSERT_EQ(first.lines.size(), static_cast<std::size_t>(kFrames));
        EXPECT_EQ(FirstDifference(first, second), -1);
        EXPECT_NE(first.lines.front().substr(first.lines.front().find(' ')),
                  first.lines.back().substr(first.lines.back().find(' ')));
    }
    const int at = 1000;
    const auto [plain, changed] = RacePair("--scenes --stage 0", "--scenes --stage 0 --perturb 1000:1");
    ASSERT_EQ(changed.status, 0);
    EXPECT_EQ(FirstDifference(plain, changed), at);
}

} // namespace
