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
