// The opening film of the sample data (Movie\OP.mpg): the forest at day
// panning by, the game's logo arriving over it and a racer flying past,
// with a short fanfare. The tests draw the same frames to compare what the
// game's film player shows.
#pragma once

#include <cstdint>
#include <vector>

namespace sample {

inline constexpr int kFilmWidth = 640;
inline constexpr int kFilmHeight = 480;
inline constexpr int kFilmFps = 25;
inline constexpr int kFilmFrames = 100;
inline constexpr int kFilmSampleRate = 44100;

// Frame n, top-down RGB24, kFilmWidth x kFilmHeight.
std::vector<std::uint8_t> OpeningFilmFrame(int n);
// The fanfare at a sample, full scale 32767, both channels.
double OpeningFilmSound(int channel, std::int64_t sample);

} // namespace sample
