// Generated sounds of the sample data: short tones with a falling pitch
// and a noise burst, encoded as Ogg Vorbis with a fixed stream serial so
// that the same call gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sample {

// Mono 16-bit samples: `seconds` of a tone from `hertz` falling by a
// quarter, with a little noise from a fixed seed, faded in and out.
std::vector<std::int16_t> VoiceSamples(double hertz, double seconds, int rate, std::uint32_t seed);
// Ogg Vorbis of mono samples; empty when the encoder refuses.
std::string EncodeOggMono(const std::vector<std::int16_t>& samples, int rate);

} // namespace sample
