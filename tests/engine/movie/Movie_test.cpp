// CMovie on films written by the tests, its sound through the engine's
// sound device into the sound layer's memory output, the clock the test's.
#include "engine/movie/Movie.h"

#include "engine/sound/Sound.h"
#include "platform/dshow/DShowTesting.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/Com.h"
#include "platform/win32/Time.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"
#include "tools/moviewriter/MovieWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace {

// One set of films for the whole run, written at the first call of Get and shared by the tests
// after it. A test that changed or deleted one of these files would change what later tests see,
// so they are only read.
struct Films {
    qtest::TempDir dir;
    qtools::MovieSpec standard; // 160x120, 25 fps, 2 s, stereo tones 0.5 and 0.25
    qtools::MovieSpec odd;      // 161x121
    std::string standardPath, oddPath, damagedPath, noisePath;

    static const Films& Get()
    {
        static Films f;
        // The initialiser of a static runs once, so the films are written a single time. The
        // checks inside are EXPECT because ASSERT returns without a value, which a lambda
        // returning bool cannot do.
        static const bool written = [] {
            f.standard.width = 160;
            f.standard.height = 120;
            f.standard.frames = 50;
            f.odd = f.standard;
            f.odd.width = 161;
            f.odd.height = 121;
            f.odd.frames = 10;
            f.standardPath = f.dir.file("OP.mpg");
            f.oddPath = f.dir.file("odd.mpg");
            f.damagedPath = f.dir.file("damaged.mpg");
            f.noisePath = f.dir.file("noise.mpg");
            EXPECT_TRUE(qtools::WriteMovie(f.standardPath.c_str(), f.standard));
            EXPECT_TRUE(qtools::WriteMovie(f.oddPath.c_str(), f.odd));
            std::ifstream in(f.standardPath, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // A fixed seed gives the same damage in each run.
            std::mt19937 random(11);
            // The damaged film keeps its first 64 bytes, so it still begins as a real one does.
            // The noise film below overwrites those as well.
            for (std::size_t i = 64; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(random());
            std::ofstream(f.damagedPath, std::ios::binary) << bytes;
            for (char& c : bytes)
                c = static_cast<char>(random());
            std::ofstream(f.noisePath, std::ios::binary) << bytes;
            return true;
        }();
        (void)written;
        return f;
    }
};

// Loudest sample of one channel of interleaved stereo, 0 for left and 1 for right. Widening to int
// before abs lets -32768 count as 32768. An empty vector gives 0.
int Peak(const std::vector<std::int16_t>& s, int channel)
{
    int peak = 0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < s.size(); i += 2)
        peak = std::max(peak, std::abs(int(s[i])));
    return peak;
}

// The counts of live buffers and graphs are taken once the sound device is up, so what it holds
// itself is part of the baseline. TearDown compares them after releasing the film and before
// releasing the device.
class MovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        qplat::SetTestClock(50000, false);
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        // Only the address is used, as a pointer that is not null. There is no CAppWindow behind
        // it, so nothing may read through it.
        static int window;
        ASSERT_EQ(m_sound.Init(reinterpret_cast<CAppWindow*>(&window)), 1);
        m_buffers = qplat::LiveSoundBuffers();
        m_graphs = qplat::LiveFilterGraphs();
    }
    void TearDown() override
    {
        // The film goes first: its graph, buffer and decode thread have to be gone before the
        // counts are compared, even when a test ended early on a failed ASSERT.
        movie.Release();
        EXPECT_EQ(qplat::LiveFilterGraphs(), m_graphs) << "every graph released";
        EXPECT_EQ(qplat::LiveSoundBuffers(), m_buffers) << "the film's sound buffer released";
        EXPECT_EQ(qplat::RunningDecodeThreads(), 0);
        m_sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        qplat::ClearTestClock();
        CoUninitialize();
    }

    // Moves the clock and then waits until the decoding has settled, so the next GetFrame answers
    // for the new time and not for whatever a thread had reached. A failed ASSERT here leaves only
    // this helper; the test itself goes on.
    void Advance(DWORD ms)
    {
        qplat::AdvanceTestClock(ms);
        ASSERT_TRUE(qplat::WaitForMoviesIdle());
    }

    // Which film frame is showing, read back from the picture itself. Without a frame the answer
    // is -2, so a comparison with an expected number fails instead of reading through null.
    int Number()
    {
        const BYTE* f = movie.GetFrame();
        return f ? qtools::ReadFrameNumber(f, movie.GetVideoWidth(), movie.GetVideoHeight()) : -2;
    }

    // Declared before the film, so it is destroyed after it.
    CSound m_sound;
    CMovie movie;
    int m_buffers = 0;
    int m_graphs = 0;
};

} // namespace

TEST_F(MovieTest, IsAResourceOfTheMovieType)
{
    EXPECT_EQ(movie.GetType(), RESOURCE_MOVIE);
    // The name is the base class's; CMovie reports none of its own here, where CSoundBuffer does.
    EXPECT_STREQ(movie.GetClassName(), "CResourceBase");
    EXPECT_EQ(movie.GetState(), MovieState::Stopped);
    // Nothing opened: nothing plays, nothing shows, stopping is harmless.
    EXPECT_EQ(movie.Play(), 0);
    EXPECT_EQ(movie.GetFrame(), nullptr);
    EXPECT_EQ(movie.Stop(), 1);
    EXPECT_EQ(movie.SetVolume(0), 0);
    EXPECT_EQ(movie.GetPosition(), 0.0);
}

TEST_F(MovieTest, MissingOrDamagedFilmsDoNotOpen)
{
    const Films& films = Films::Get();
    // One CMovie takes all four paths in turn, so a failed Open must leave it fit for the next.
    // The last path is a directory, which exists but is no film.
    for (const std::string& path : {films.dir.file("none.mpg"), films.damagedPath, films.noisePath, films.dir.path()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(movie.Open(path.c_str()), 0);
        EXPECT_EQ(movie.Play(), 0);
        EXPECT_EQ(movie.GetFrame(), nullptr);
        EXPECT_EQ(qplat::RunningDecodeThreads(), 0);
    }
    EXPECT_EQ(movie.Open(nullptr), 0);
    // A path longer than the wide conversion takes fails rather than
    // opening a cut-off name.
    EXPECT_EQ(movie.Open(std::string(400, 'a').c_str()), 0);
    movie.Release();
    EXPECT_EQ(qplat::LiveFilterGraphs(), m_graphs);
    EXPECT_EQ(qplat::LiveSoundBuffers(), m_buffers);
}

TEST_F(MovieTest, OpensWithTheEnginesPathForm)
{
    const Films& films = Films::Get();
    std::string path = films.standardPath;
    // GetName is compared with the backslash form, so turning the separators for the file system
    // must not touch the stored name.
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    ASSERT_EQ(movie.Open(path.c_str()), 1);
    EXPECT_STREQ(movie.GetName(), path.c_str());
    EXPECT_EQ(movie.GetVideoWidth(), 160);
    EXPECT_EQ(movie.GetVideoHeight(), 120);
    EXPECT_NEAR(movie.GetStopTime(), 2.0, 0.05);
}

TEST_F(MovieTest, FramesFromPlayToStopAndAgain)
{
    ASSERT_EQ(movie.Open(Films::Get().standardPath.c_str()), 1);
    EXPECT_EQ(movie.GetFrame(), nullptr) << "before Play";
    ASSERT_EQ(movie.Play(), 1);
    EXPECT_EQ(movie.GetState(), MovieState::Playing);
    EXPECT_EQ(movie.GetFrameSize(), 160 * 120 * 3);
    EXPECT_EQ(Number(), 0) << "the first frame after Play";
    EXPECT_EQ(movie.Play(), 1) << "Play while playing changes nothing";
    EXPECT_EQ(Number(), 0);
    // A frame lasts 40 ms at 25 fps, so 220 ms is 5.5 frames and shows frame 5. Times in the
    // middle of a frame keep the result clear of rounding at its edges; the 100 ms further down is
    // 2.5 frames and shows frame 2.
    Advance(220);
    EXPECT_EQ(Number(), 5);
    EXPECT_NEAR(movie.GetPosition(), 0.22, 1e-9);
    ASSERT_EQ(movie.Stop(), 1);
    EXPECT_EQ(movie.GetState(), MovieState::Stopped);
    EXPECT_EQ(movie.GetFrame(), nullptr) << "after Stop";
    EXPECT_EQ(qplat::RunningDecodeThreads(), 0) << "Stop joins the decode thread";
    EXPECT_EQ(movie.GetPosition(), 0.0) << "rewound";
    EXPECT_EQ(movie.Stop(), 1) << "stopping a stopped film";
    ASSERT_EQ(movie.Play(), 1);
    EXPECT_EQ(Number(), 0) << "a restart shows frame 0 again";
    Advance(100);
    EXPECT_EQ(Number(), 2);
}

TEST_F(MovieTest, PlayedToItsEndItStaysPlayingOnItsLastFrame)
{
    ASSERT_EQ(movie.Open(Films::Get().standardPath.c_str()), 1);
    ASSERT_EQ(movie.Play(), 1);
    // At most 3 s for a film of 2 s: a position that stuck short of the end fails the checks below
    // instead of looping for ever.
    for (int i = 0; i < 30; ++i) {
        Advance(100);
        if (movie.GetPosition() >= movie.GetStopTime())
            break;
    }
    EXPECT_GE(movie.GetPosition(), movie.GetStopTime());
    EXPECT_NEAR(movie.GetStopTime(), 2.0, 0.05);
    EXPECT_EQ(movie.GetState(), MovieState::Playing);
    // A second past the end, the position is held at the stop time and the picture at frame 49,
    // the last of 50. The state does not turn to Stopped, so a caller finds the end by comparing
    // the two times.
    Advance(1000);
    EXPECT_EQ(Number(), 49);
    EXPECT_EQ(movie.GetPosition(), movie.GetStopTime());
}

TEST_F(MovieTest, OddWidthFramesAreTightlyPacked)
{
    ASSERT_EQ(movie.Open(Films::Get().oddPath.c_str()), 1);
    ASSERT_EQ(movie.Play(), 1);
    // A row is 161 * 3 = 483 bytes. Padded to a multiple of 4 it would be 484, and the frame 121
    // bytes larger.
    EXPECT_EQ(movie.GetFrameSize(), 161 * 121 * 3);
    Advance(140);
    const BYTE* f = movie.GetFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qtools::ReadFrameNumber(f, 161, 121), 3);
    // Every row: blue just left of the middle, white just right of it.
    for (int y = 121 / 4 + 2; y < 120; ++y) {
        // y counts from the top while the rows are stored from the bottom up, so y = 32 is stored
        // row 88. With padded rows the offset would slip by a byte for each row and the colours
        // would soon be read from the wrong channel.
        const BYTE* row = f + static_cast<std::size_t>(120 - y) * 161 * 3;
        ASSERT_GT(row[76 * 3], 150) << y;
        // Blue and white both have a high blue byte; the red byte tells them apart.
        ASSERT_LT(row[76 * 3 + 2], 100) << y;
        ASSERT_GT(row[84 * 3 + 2], 200) << y;
    }
}

// The film's sound reaches the sound device's output, and SetVolume scales
// it there.
TEST_F(MovieTest, SoundReachesTheDeviceAndFollowsTheVolume)
{
    ASSERT_EQ(movie.Open(Films::Get().standardPath.c_str()), 1);
    ASSERT_EQ(movie.Play(), 1);
    ASSERT_TRUE(qplat::WaitForMoviesIdle());
    qtest::PullSink(4410); // past the decoder's start
    const auto full = qtest::PullSink(8820);
    // Tones of 0.5 and 0.25 of full scale peak at 16384 and 8192. The margins leave room for the
    // lossy sound coding.
    EXPECT_NEAR(Peak(full, 0), 16384, 1200);
    EXPECT_NEAR(Peak(full, 1), 8192, 800);
    // Volume is in hundredths of a decibel, so -600 is -6 dB, a factor of 10^-0.3 or about 0.5.
    // Taking the ratio to the loud passage cancels the coding's own error in level.
    ASSERT_EQ(movie.SetVolume(-600), 1);
    const auto quieter = qtest::PullSink(8820);
    EXPECT_NEAR(double(Peak(quieter, 0)) / Peak(full, 0), std::pow(10.0, -600 / 2000.0), 0.03);
    ASSERT_EQ(movie.SetVolume(-10000), 1);
    EXPECT_EQ(Peak(qtest::PullSink(4410), 0), 0);
    // CMovie refuses a volume outside -10000 to 0, where CSoundBuffer::SetVolume clamps it.
    EXPECT_EQ(movie.SetVolume(1), 0) << "outside the range";
    EXPECT_EQ(movie.SetVolume(-10001), 0);
    ASSERT_EQ(movie.Stop(), 1);
    EXPECT_EQ(Peak(qtest::PullSink(4410), 0), 0) << "a stopped film is silent";
}

TEST_F(MovieTest, WithoutASoundDeviceTheFilmPlaysSilent)
{
    // Released before Open, so the film finds no device to attach its sound to. TearDown releases
    // the device a second time, which must do no harm.
    m_sound.Release();
    ASSERT_EQ(g_Sound, nullptr);
    ASSERT_EQ(movie.Open(Films::Get().standardPath.c_str()), 1);
    EXPECT_EQ(movie.SetVolume(-100), 0);
    ASSERT_EQ(movie.Play(), 1);
    // 420 ms is 10.5 frames, so frame 10: the picture keeps time without any sound.
    Advance(420);
    EXPECT_EQ(Number(), 10);
}

TEST_F(MovieTest, OpeningAgainReleasesTheFirstFilm)
{
    ASSERT_EQ(movie.Open(Films::Get().standardPath.c_str()), 1);
    ASSERT_EQ(movie.Play(), 1);
    ASSERT_EQ(movie.Open(Films::Get().oddPath.c_str()), 1);
    // One graph above the baseline is the second film's alone. That film starts out stopped,
    // without a thread or a frame, although the first was playing.
    EXPECT_EQ(qplat::LiveFilterGraphs(), m_graphs + 1);
    EXPECT_EQ(qplat::RunningDecodeThreads(), 0);
    EXPECT_EQ(movie.GetFrame(), nullptr);
    EXPECT_EQ(movie.GetVideoWidth(), 161);
}

// A plain TEST, because the fixture's SetUp would initialise COM. It relies on each fixture test
// balancing its CoInitialize in TearDown.
TEST(MovieNoCom, OpenFailsBeforeComIsInitialised)
{
    CMovie movie;
    EXPECT_EQ(movie.Open(Films::Get().standardPath.c_str()), 0);
}

// A film without sound from another writer, whose container guesses it
// short: the stop time at open is the whole film, so a caller that ends it
// there, as the title does, sees every frame to the last.
TEST_F(MovieTest, ASilentFilmsStopTimeAtOpenCoversItsLastFrames)
{
    ASSERT_EQ(movie.Open(QEN_TEST_FIXTURES "/silent.mpg"), 1);
    EXPECT_NEAR(movie.GetStopTime(), 2.0, 0.001) << "50 frames at 25 fps";
    ASSERT_EQ(movie.Play(), 1);
    ASSERT_EQ(movie.GetVideoWidth(), 96);
    // Blue and red at the picture's centre (rows of blue, green, red).
    auto centre = [&] {
        // Row 32, column 48 of a picture 96 wide, at 3 bytes a pixel: byte 9360.
        const BYTE* f = movie.GetFrame();
        return f ? f + (32 * 96 + 48) * 3 : nullptr;
    };
    auto blue = [](const BYTE* p) { return p[0] > 150 && p[2] < 90; };
    auto red = [](const BYTE* p) { return p[2] > 150 && p[0] < 90; };
    ASSERT_NE(centre(), nullptr);
    EXPECT_TRUE(red(centre())) << "the first frame";
    bool sawBlue = false;
    // Steps of 20 ms are half a frame, so none is skipped, and 100 of them make up the 2 s. The
    // loop ends at the stop time as a caller would, so a stop time that was too short would leave
    // sawBlue false.
    for (int i = 0; i < 100 && movie.GetPosition() < movie.GetStopTime(); ++i) {
        Advance(20);
        sawBlue = sawBlue || blue(centre());
    }
    EXPECT_TRUE(sawBlue) << "ended at " << movie.GetPosition() << " s before the last frames";
    EXPECT_NEAR(movie.GetStopTime(), 2.0, 0.001);
}

TEST_F(MovieTest, AFilmMuxedWithItsPictureFarAheadKeepsItsSoundOnTheRealClock)
{
    // The other toolkit's MPEG-2 film (the graph tests' fixture): its
    // picture is stored up to 1.5 s ahead of its sound. Played on the real
    // clock, the sound taken as a device takes it, 128 frames at a time as
    // they fall due, while the game shows the frames.
    qplat::ClearTestClock();
    ASSERT_EQ(movie.Open(QEN_TEST_FIXTURES "/../../../platform/dshow/fixtures/mplex-mpeg2.mpg"), 1);
    ASSERT_EQ(movie.Play(), 1);
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::int16_t> played;
    std::size_t pulled = 0;
    // 2.7 s is 119070 frames; rounded down to whole pulls that is 930 * 128 = 119040.
    const std::size_t total = 44100 * 27 / 10 / 128 * 128; // whole pulls
    while (pulled < total) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Takes each block of 128 once its last frame is due. After 10 ms 441 frames are due, so
        // three blocks are pulled and the fourth waits for 512. A sleep that overran is made up by
        // several pulls in a row.
        while (pulled + 128 <= std::min<std::size_t>(total, static_cast<std::size_t>(elapsed * 44100))) {
            const auto chunk = qtest::PullSink(128);
            played.insert(played.end(), chunk.begin(), chunk.end());
            pulled += 128;
        }
        movie.GetFrame();
    }
    // From just after the sound's onset to near the film's end at 2.5 s the
    // 1 kHz tone never hushes for longer than a sine's crossing.
    std::size_t start = 0;
    // Onset is the first left sample above 64, which passes over silence and faint coding noise.
    while (start < pulled && std::abs(int(played[2 * start])) <= 64)
        ++start;
    ASSERT_LT(start, 44100u / 2) << "the sound starts";
    std::size_t longest = 0;
    std::size_t at = 0;
    // Starts 10 ms after the onset and stops at 2.3 s, so neither the tone's rise nor its end is
    // taken for a gap.
    for (std::size_t f = start + 441, run = 0; f < 44100 * 23 / 10; ++f) {
        // A frame counts as hushed only when both channels are within 64 of zero; any louder frame
        // starts the run again.
        run = std::abs(int(played[2 * f])) <= 64 && std::abs(int(played[2 * f + 1])) <= 64 ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            at = f;
        }
    }
    // A period of 1 kHz is 44.1 frames, and a loud sine stays near zero for only a few of them at
    // each crossing. A longer run means that sound was missing.
    EXPECT_LE(longest, 4u) << "a hush ending " << at / 44.1 << " ms in";
}
