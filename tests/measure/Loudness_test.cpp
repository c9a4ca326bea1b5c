#include "support/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit frames of a sine at `dbfs` peak (on the channels set
// in `mask`), after what is already in `out`.
void Sine(std::vector<std::int16_t>& out, int channels, int rate, double hz, double dbfs, double seconds,
          unsigned mask = ~0u, double phase = 0)
{
    const double a = 32767.0 * std::pow(10.0, dbfs / 20.0);
    const int frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < frames; ++i) {
        const double v = a * std::sin(2 * kPi * hz * i / rate + phase);
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<std::int16_t>(mask & (1u << c) ? std::lround(v) : 0));
    }
}

TEST(Loudness, KnownSinesReadTheirLoudnessAtEitherRate)
{
    struct Case {
        int channels, rate;
        double dbfs;
        unsigned mask;
        double lufs;
    };
    // A full-scale 1 kHz sine on one channel is -3.01 LUFS; on both channels
    // of a stereo pair each at -23 dBFS it is -23.0 LUFS.
    const Case cases[] = {
        {1, 48000, 0.0, 1, -3.01},   {1, 44100, 0.0, 1, -3.01},  {2, 48000, -23.0, 3, -23.0},
        {2, 44100, -23.0, 3, -23.0}, {2, 44100, -20.0, 1, -23.01},
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> pcm;
        Sine(pcm, c.channels, c.rate, 1000, c.dbfs, 5.0, c.mask);
        const auto m = qtest::MeasureLoudness(pcm, c.channels, c.rate);
        EXPECT_NEAR(m.integratedLufs, c.lufs, 0.05) << c.channels << " channels at " << c.rate << " Hz, " << c.dbfs;
    }
}

TEST(Loudness, TheWeightingLiftsHighsAndCutsTheLowestBass)
{
    // Equal peaks: 20 Hz reads well under 1 kHz, 8 kHz a few dB over it.
    const auto at = [](double hz) {
        std::vector<std::int16_t> pcm;
        Sine(pcm, 1, 48000, hz, -20.0, 4.0);
        return qtest::MeasureLoudness(pcm, 1, 48000).integratedLufs;
    };
    const double mid = at(1000);
    EXPECT_LT(at(20), mid - 10.0);
    EXPECT_NEAR(at(8000) - mid, 3.9, 0.6);
}

TEST(Loudness, SilenceAndQuietPassagesAreGatedOut)
{
    // -72, -36, -23, -36, -72 dBFS for 10, 10, 20, 10, 10 s: the absolute gate
    // drops the -72 parts and the relative gate the -36 parts, leaving -23.
    std::vector<std::int16_t> pcm;
    for (auto [db, s] : {std::pair{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 20.0}, {-36.0, 10.0}, {-72.0, 10.0}})
        Sine(pcm, 2, 48000, 1000, db, s);
    const auto m = qtest::MeasureLoudness(pcm, 2, 48000);
    EXPECT_NEAR(m.integratedLufs, -23.0, 0.1);
    // Silence alone has no loudness at all.
    const std::vector<std::int16_t> silence(2 * 48000 * 3, 0);
    const auto s = qtest::MeasureLoudness(silence, 2, 48000);
    EXPECT_TRUE(std::isinf(s.integratedLufs) && s.integratedLufs < 0);
    EXPECT_EQ(s.gatedBlocks, 0u);
    // Too short for one block.
    std::vector<std::int16_t> blip;
    Sine(blip, 2, 48000, 1000, -10, 0.3);
    EXPECT_TRUE(std::isinf(qtest::MeasureLoudness(blip, 2, 48000).integratedLufs));
}

TEST(Loudness, TruePeakFindsThePeaksBetweenSamples)
{
    // A quarter of the rate at 45 degrees: every sample at 0.707 of the wave's
    // peak, which lies halfway between two of them.
    std::vector<std::int16_t> pcm;
    Sine(pcm, 2, 48000, 12000, -6.0, 1.0, ~0u, kPi / 4);
    auto m = qtest::MeasureLoudness(pcm, 2, 48000);
    EXPECT_NEAR(m.samplePeakDbfs, -9.03, 0.05);
    EXPECT_NEAR(m.truePeakDbtp, -6.0, 0.3);
    // A low tone has its peaks on the samples: both read the same.
    pcm.clear();
    Sine(pcm, 2, 44100, 100, -1.0, 1.0);
    m = qtest::MeasureLoudness(pcm, 2, 44100);
    EXPECT_NEAR(m.samplePeakDbfs, -1.0, 0.01);
    EXPECT_NEAR(m.truePeakDbtp, -1.0, 0.05);
}

} // namespace
