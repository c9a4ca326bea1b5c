// How loud a mix is as a listener hears it: integrated loudness with the
// K-weighting and the two gates of ITU-R BS.1770 (LUFS), true peak from
// four-times oversampling (dBTP), and the sample peak. Input is 16-bit
// interleaved PCM, full scale 32,768.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace qtest {

struct LoudnessMeasure {
    double integratedLufs = -std::numeric_limits<double>::infinity(); // -inf when every block is gated out
    double truePeakDbtp = -std::numeric_limits<double>::infinity();
    double samplePeakDbfs = -std::numeric_limits<double>::infinity();
    std::size_t gatedBlocks = 0; // 400 ms blocks that passed both gates
};

LoudnessMeasure MeasureLoudness(const std::int16_t* samples, std::size_t frames, int channels, int rate);

inline LoudnessMeasure MeasureLoudness(const std::vector<std::int16_t>& samples, int channels, int rate)
{
    return MeasureLoudness(samples.data(), samples.size() / static_cast<std::size_t>(channels), channels, rate);
}

} // namespace qtest
