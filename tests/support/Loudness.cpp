#include "support/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qtest {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double Step(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The K-weighting's two stages, designed for the given rate from their
// analogue prototypes (a high shelf of +4 dB near 1.7 kHz, then a high pass
// near 38 Hz); at 48 kHz they give the coefficients the recommendation lists.
Biquad Shelf(int rate)
{
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(kPi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Biquad HighPass(int rate)
{
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(kPi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

double ToDb(double amplitude)
{
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

// Four phases of a windowed-sinc interpolator, 12 taps a phase.
constexpr int kTaps = 12;
constexpr int kPhases = 4;

struct Interpolator {
    double h[kPhases][kTaps];
    Interpolator()
    {
        for (int p = 0; p < kPhases; ++p) {
            double sum = 0;
            for (int t = 0; t < kTaps; ++t) {
                // Tap t weighs the input sample t - kTaps/2 + 1 away from the
                // point p/4 past the current one.
                const double x = (kTaps / 2 - 1 - t) - p / double(kPhases);
                const double sinc = x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
                const double w = 0.5 + 0.5 * std::cos(kPi * x / (kTaps / 2.0 + 1.0));
                h[p][t] = sinc * w;
                sum += h[p][t];
            }
            for (int t = 0; t < kTaps; ++t)
                h[p][t] /= sum;
        }
    }
};

} // namespace

LoudnessMeasure MeasureLoudness(const std::int16_t* samples, std::size_t frames, int channels, int rate)
{
    LoudnessMeasure m;
    if (frames == 0 || channels <= 0 || rate <= 0)
        return m;
    const std::size_t ch = static_cast<std::size_t>(channels);
    // K-weighted squares, summed per 100 ms quarter of a block and channel.
    const std::size_t quarter = static_cast<std::size_t>(rate) / 10;
    const std::size_t quarters = frames / quarter;
    std::vector<double> power(quarters, 0.0); // summed over channels
    double samplePeak = 0, truePeak = 0;
    static const Interpolator interp;
    for (std::size_t c = 0; c < ch; ++c) {
        Biquad shelf = Shelf(rate), pass = HighPass(rate);
        double history[kTaps] = {};
        for (std::size_t i = 0; i < frames; ++i) {
            const double x = samples[i * ch + c] / 32768.0;
            const double y = pass.Step(shelf.Step(x));
            if (i / quarter < quarters)
                power[i / quarter] += y * y;
            samplePeak = std::max(samplePeak, std::abs(x));
            std::copy(history + 1, history + kTaps, history);
            history[kTaps - 1] = x;
            // The points between sample kTaps/2 - 1 and kTaps/2 of the history.
            for (int p = 0; p < kPhases; ++p) {
                double v = 0;
                for (int t = 0; t < kTaps; ++t)
                    v += interp.h[p][t] * history[kTaps - 1 - t];
                truePeak = std::max(truePeak, std::abs(v));
            }
        }
    }
    m.samplePeakDbfs = ToDb(samplePeak);
    m.truePeakDbtp = ToDb(std::max(truePeak, samplePeak));
    // Blocks of 400 ms every 100 ms; each block's loudness from its mean square.
    std::vector<double> blocks;
    for (std::size_t q = 0; q + 4 <= quarters; ++q)
        blocks.push_back((power[q] + power[q + 1] + power[q + 2] + power[q + 3]) / double(4 * quarter));
    const auto lufs = [](double z) { return -0.691 + 10.0 * std::log10(z); };
    const auto gatedMean = [&](double threshold, std::size_t* count) {
        double sum = 0;
        std::size_t n = 0;
        for (double z : blocks)
            if (z > 0 && lufs(z) > threshold) {
                sum += z;
                ++n;
            }
        *count = n;
        return n == 0 ? 0.0 : sum / double(n);
    };
    std::size_t n = 0;
    const double absolute = gatedMean(-70.0, &n);
    if (n == 0)
        return m;
    const double relative = gatedMean(lufs(absolute) - 10.0, &n);
    if (n == 0)
        return m;
    m.integratedLufs = lufs(relative);
    m.gatedBlocks = n;
    return m;
}

} // namespace qtest
