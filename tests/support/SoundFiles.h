// Sound files written by the tests themselves: RIFF WAVE and Ogg Vorbis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

// A RIFF WAVE file around the given PCM bytes. A format tag other than 1
// writes cbSize and the extra bytes after the 16-byte format.
std::string MakeWave(int channels, int rate, int bits, const std::string& pcm, int formatTag = 1,
                     const std::string& extra = {});
std::string Pcm16(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> Samples16(const std::string& pcm);

// Interleaved 16-bit samples that differ from frame to frame, so that a
// frame out of place shows.
std::vector<std::int16_t> Signal(int channels, int frames, int seed = 1);

// Ogg Vorbis of interleaved 16-bit PCM, and the whole decoded PCM of an Ogg.
std::string EncodeOgg(const std::vector<std::int16_t>& pcm, int channels, int rate, float quality = 0.3f);
std::vector<std::int16_t> DecodeOgg(const std::string& ogg);
// The links of a chained Ogg file, cut before each page that begins a
// stream; empty when the bytes are not whole Ogg pages.
std::vector<std::string> OggLinks(const std::string& ogg);

// Pulls frames from the sound sink as interleaved stereo samples.
std::vector<std::int16_t> PullSink(std::size_t frames);

} // namespace qtest
