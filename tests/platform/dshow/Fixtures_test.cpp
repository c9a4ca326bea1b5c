// Films written by another program (fixtures/README.md).
#include "GraphFixture.h"

using dshowtest::GraphTest;
using dshowtest::MemoryRing;

namespace {

std::string Fixture(const char* name) { return std::string(QEN_TEST_FIXTURES) + "/" + name; }

// Blue, green, red at (x, y) of a bottom-up frame, y counted from the top.
const BYTE* Pixel(const std::vector<BYTE>& f, int w, int h, int x, int y)
{
    return f.data() + (static_cast<std::size_t>(h - 1 - y) * w + x) * 3;
}

bool Reddish(const BYTE* p) { return p[2] > 150 && p[0] < 90; }
bool Bluish(const BYTE* p) { return p[0] > 150 && p[2] < 90; }
bool White(const BYTE* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

} // namespace

TEST_F(GraphTest, OddSizedFilmOfAnotherWriterHasUnshearedRowsAndItsSound)
{
    ASSERT_EQ(Build(Fixture("odd-161x121.mpg")), S_OK);
    // 30 frames at 25 fps from 0.01 s, behind the sound; the container guesses 1.056 s.
    EXPECT_NEAR(StopTime(), 1.21, 0.001);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    const auto sound0 = MemoryRing::Play(*sound, 22050);
    std::vector<std::int16_t> body(sound0.begin() + 4410 * 2, sound0.end());
    EXPECT_NEAR(dshowtest::Peak(body, 0), 4096, 400) << "mono on both channels";
    EXPECT_NEAR(dshowtest::Peak(body, 1), 4096, 400);
    EXPECT_NEAR(dshowtest::Frequency(body, 0), 440, 6) << "48 kHz resampled";
    for (DWORD at : {100u, 900u}) {
        Advance(at == 100 ? 100 : 800);
        const auto f = Frame();
        ASSERT_EQ(f.size(), 161u * 121u * 3u);
        for (int y = 2; y < 119; ++y) {
            const BYTE* l = Pixel(f, 161, 121, 74, y);
            ASSERT_TRUE(at == 100 ? Reddish(l) : Bluish(l)) << "row " << y << " at " << at << " ms";
            ASSERT_TRUE(White(Pixel(f, 161, 121, 86, y))) << "row " << y;
        }
    }
}

TEST_F(GraphTest, FilmWithTheOtherWritersDefaultsPlaysToItsEnd)
{
    ASSERT_EQ(Build(Fixture("defaults.mpg")), S_OK);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    const auto first = Frame();
    ASSERT_EQ(first.size(), 320u * 240u * 3u);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    const auto played = MemoryRing::Play(*sound, 22050);
    std::vector<std::int16_t> body(played.begin() + 4410 * 2, played.end());
    EXPECT_NEAR(dshowtest::Frequency(body, 0), 1000, 10);
    Advance(500);
    EXPECT_NE(Frame(), first) << "the picture moves";
    Advance(1000);
    EXPECT_EQ(Position(), StopTime());
    EXPECT_NEAR(StopTime(), 1.0, 0.05);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST_F(GraphTest, OtherContainersAndCodecsPlayToo)
{
    ASSERT_EQ(Build(Fixture("other.mkv")), S_OK);
    grabber->SetBufferSamples(TRUE);
    ASSERT_EQ(control->Run(), S_OK);
    const auto f = Frame();
    ASSERT_EQ(f.size(), 176u * 144u * 3u);
    EXPECT_TRUE(Reddish(Pixel(f, 176, 144, 40, 70)));
    EXPECT_TRUE(White(Pixel(f, 176, 144, 130, 70)));
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    const auto played = MemoryRing::Play(*sound, 22050);
    std::vector<std::int16_t> body(played.begin() + 4410 * 2, played.end());
    EXPECT_NEAR(dshowtest::Frequency(body, 1), 660, 8) << "22,050 Hz Vorbis resampled";
    Advance(2000);
    EXPECT_EQ(Position(), StopTime());
}

namespace {

// The longest run of frames, in [from, to), where both channels stay within
// `quiet` of zero.
std::size_t LongestHush(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, int quiet = 64)
{
    std::size_t longest = 0, run = 0;
    for (std::size_t f = from; f < to && 2 * f + 1 < s.size(); ++f) {
        const bool hushed = std::abs(int(s[2 * f])) <= quiet && std::abs(int(s[2 * f + 1])) <= quiet;
        run = hushed ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The first frame louder than `quiet`.
std::size_t FirstSound(const std::vector<std::int16_t>& s, int quiet = 64)
{
    for (std::size_t f = 0; 2 * f + 1 < s.size(); ++f) {
        if (std::abs(int(s[2 * f])) > quiet || std::abs(int(s[2 * f + 1])) > quiet)
            return f;
    }
    return s.size() / 2;
}

} // namespace

TEST_F(GraphTest, FilmWhosePictureIsMuxedFarAheadOfItsSoundPlaysItsSoundWhole)
{
    // MPEG-2 from the other toolkit's encoder and multiplexer, which puts
    // the picture more than a second ahead of the sound it goes with.
    ASSERT_EQ(Build(Fixture("mplex-mpeg2.mpg")), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    // The sound device takes 10 ms at a time as the clock moves.
    std::vector<std::int16_t> played;
    for (int step = 0; step < 320; ++step) {
        const auto chunk = MemoryRing::Play(*sound, 441);
        played.insert(played.end(), chunk.begin(), chunk.end());
        Advance(10);
    }
    const std::size_t start = FirstSound(played);
    ASSERT_LT(start, 44100u / 2) << "the sound starts";
    // 1 kHz all through, from just after the decoder's onset to the film's
    // end at 2.5 s: no hush longer than a few samples of a sine's crossing.
    const std::size_t end = std::min<std::size_t>(played.size() / 2, 5 * 44100 / 2 - 2205);
    EXPECT_LE(LongestHush(played, start + 441, end), 4u) << "from frame " << start << " to " << end;
    std::vector<std::int16_t> body(played.begin() + 2 * start, played.begin() + 2 * end);
    EXPECT_NEAR(dshowtest::Frequency(body, 0), 1000, 10);
}

TEST_F(GraphTest, FilmWhoseSoundEndsEarlyIsNotReadAheadWhole)
{
    // 12 s of picture at 25 fps, 0.4 s of sound: waiting for sound that
    // never comes must not queue the whole picture.
    ASSERT_EQ(Build(Fixture("short-sound.mpg")), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    const std::uint64_t before = qplat::FramesPresented(graph);
    for (int step = 0; step < 30; ++step) {
        MemoryRing::Play(*sound, 4410);
        Advance(100);
    }
    // One frame shown for each step: those due together show only the latest.
    EXPECT_GE(qplat::FramesPresented(graph), before + 30) << "the picture plays on past the sound";
    // Five seconds past the sound needed, and a little more for the picture's own lead.
    EXPECT_LE(qplat::PeakQueuedPictures(graph), 25u * 6u);
    EXPECT_GT(qplat::PeakQueuedPictures(graph), 0u);
}

TEST_F(GraphTest, FilmWhoseSoundStartsLatePlaysItAtItsTime)
{
    // 9 s of picture; the sound, 1.5 s of 1 kHz, muxed 7 s after it: past
    // the stream probe's reach, where the sound stream still shows no
    // channels.
    ASSERT_EQ(Build(Fixture("late-sound.mpg")), S_OK);
    LONG volume = 0;
    ASSERT_EQ(audio->get_Volume(&volume), S_OK) << "the film's sound is rendered";
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(qplat::WaitForGraphIdle(graph));
    std::vector<std::int16_t> played;
    const std::uint64_t before = qplat::FramesPresented(graph);
    for (int step = 0; step < 900; ++step) {
        const auto chunk = MemoryRing::Play(*sound, 441);
        played.insert(played.end(), chunk.begin(), chunk.end());
        Advance(10);
    }
    EXPECT_GE(qplat::FramesPresented(graph), before + 150) << "the picture plays while the sound waits";
    // Waiting for the sound must not queue the picture up to it.
    EXPECT_LE(qplat::PeakQueuedPictures(graph), 25u * 6u);
    const std::size_t start = FirstSound(played);
    EXPECT_NEAR(static_cast<double>(start) / 44100.0, 7.0, 0.05) << "the sound comes at its time";
    ASSERT_LT(start + 44100, played.size() / 2);
    EXPECT_LE(LongestHush(played, start + 441, start + 44100), 4u);
    std::vector<std::int16_t> body(played.begin() + 2 * (start + 441), played.begin() + 2 * (start + 44100));
    EXPECT_NEAR(dshowtest::Frequency(body, 0), 1000, 10);
}
